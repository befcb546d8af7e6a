#include "data/query.h"

#include <chrono>
#include <thread>

#include "data/cancel_timer.h"
#include "data/ponto_salvamento.h"
#include "data/sql_log.h"
#include "data/sql_translate.h"

namespace orv {

namespace {

std::string Maiusculas(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c -= 32;
  return s;
}

bool Contem(const std::string& s, const char* p) { return s.find(p) != std::string::npos; }

// Same-named result columns get a suffix, as the platform did, so FieldByName finds each.
void NomesUnicos(std::vector<TOrvFieldDef>& defs) {
  for (size_t i = 1; i < defs.size(); ++i) {
    auto repetido = [&](const std::string& n) {
      for (size_t j = 0; j < i; ++j)
        if (Maiusculas(defs[j].Name) == Maiusculas(n)) return true;
      return false;
    };
    if (!repetido(defs[i].Name)) continue;
    for (int k = 1;; ++k) {
      std::string novo = defs[i].Name + "_" + std::to_string(k);
      if (!repetido(novo)) {
        defs[i].Name = novo;
        break;
      }
    }
  }
}

}  // namespace

// --- TLinhasSQL --------------------------------------------------------------------

void TLinhasSQL::Clear() {
  linhas_.clear();
  ++versao_;
}

TLinhasSQL& TLinhasSQL::Add(std::string_view linha) {
  linhas_.emplace_back(linha);
  ++versao_;
  return *this;
}

void TLinhasSQL::SetText(std::string_view t) {
  linhas_.clear();
  size_t i = 0;
  while (i < t.size()) {
    size_t f = t.find_first_of("\r\n", i);
    if (f == std::string_view::npos) {
      linhas_.emplace_back(t.substr(i));
      break;
    }
    linhas_.emplace_back(t.substr(i, f - i));
    i = f + ((t[f] == '\r' && f + 1 < t.size() && t[f + 1] == '\n') ? 2 : 1);
  }
  ++versao_;
}

std::string TLinhasSQL::Text() const {
  std::string r;
  for (const auto& l : linhas_) {
    r += l;
    r += "\r\n";
  }
  return r;
}

// --- TOrvQuery ---------------------------------------------------------------------

TOrvQuery::TOrvQuery(TOrvDatabase* db) : db_(db) {}

TOrvQuery::~TOrvQuery() { Close(); }

TOrvDatabase& TOrvQuery::Base() {
  if (!db_) throw EDatabaseError("TOrvQuery: nenhuma conexão (Database) atribuída");
  return *db_;
}

TOrvParams& TOrvQuery::Params() {
  if (versaoParams_ != SQL.Versao()) {
    params_.Sincroniza(AchaMarcadores(SQL.Text()).nomes);
    versaoParams_ = SQL.Versao();
  }
  return params_;
}

void TOrvQuery::Close() {
  Fecha();
  versaoAberta_ = UINT64_MAX;
}

const std::string& TOrvQuery::Traduz() {
  TOrvDatabase& db = Base();
  std::string atual = SQL.Text();
  if (atual != sqlOriginal_ || driverTraduzido_ != db.DriverID || traducoes_ == 0) {
    sqlOriginal_ = atual;
    driverTraduzido_ = db.DriverID;
    if (traduz_) {
      TOrvDatabase* base = db_;
      ConsultaMetadados consulta = [base](const std::string& sql) {
        TOrvQuery q(base);
        q.traduz_ = false;
        q.SQL.SetText(sql);
        q.AbreCursor();
        std::vector<std::string> r;
        for (q.First(); !q.Eof(); q.Next())
          if (q.FieldCount() > 0) r.push_back(q.Fields(0).AsString());
        return r;
      };
      sqlAnterior_ = TraduzSQL(atual, db.DriverID, consulta);
    } else {
      sqlAnterior_ = atual;
    }
    ++traducoes_;
  }
  if (db.GravaLog && db.DadosGravaLog())
    EscreveLogSQL(db.DadosGravaLog()->NmMaquina, db.DadosGravaLog()->NrIP, db.NmUsuario, sqlAnterior_);
  return sqlAnterior_;
}

void TOrvQuery::DefineLimite() {
  if (!TempoLimite) limiteAtual_ = 0;
  else if (LimiteComandoMs > 0) limiteAtual_ = LimiteComandoMs;
  else limiteAtual_ = Base().DriverID == "FB" ? 60000 : 30000;
}

void TOrvQuery::Executa(bool cursor, int vezes, int inicio) {
  TOrvDatabase& db = Base();
  driver::Conexao& con = db.Driver();
  const std::string& texto = sqlAnterior_;
  if (analisado_ != texto) {
    marcadores_ = AchaMarcadores(texto);
    analisado_ = texto;
  }
  std::vector<int> ordem;
  std::string textoDriver = TextoParaDriver(texto, marcadores_, con.MarcadoresNumerados(), ordem);

  TOrvParams& ps = Params();
  std::vector<TOrvParam*> ligados;
  for (const auto& nome : marcadores_.nomes) {
    TOrvParam* p = ps.FindParam(nome);
    if (!p) throw EDatabaseError("Parâmetro '" + nome + "' não encontrado");
    ligados.push_back(p);
  }
  if (inicio < 0 || vezes < 1 || inicio + vezes > ps.ArraySize())
    throw EDatabaseError("Linhas de parâmetros fora do intervalo: " + std::to_string(inicio) + "+" +
                         std::to_string(vezes) + " de " + std::to_string(ps.ArraySize()));

  const auto& opcoes = db.Transaction().Options;
  bool autoIniciou = false;
  if (!con.EmTransacao() && (opcoes.AutoStart || opcoes.AutoCommit)) {
    con.IniciaTransacao();
    autoIniciou = true;
  }

  std::vector<TOrvFieldDef> defs;
  std::vector<std::vector<TOrvValor>> linhas;
  linhasAfetadas_ = 0;
  {
    std::unique_ptr<TVigiaTempo> vigia;
    try {
      auto cmd = con.Prepara(textoDriver);
      std::vector<driver::Parametro> valores(ordem.size());
      std::vector<TOrvValor> convertidos(ordem.size());
      if (limiteAtual_ > 0) vigia = std::make_unique<TVigiaTempo>(con, limiteAtual_);
      auto liga = [&](int linha) {
        for (size_t k = 0; k < ordem.size(); ++k) {
          TOrvParam* p = ligados[ordem[k]];
          const TOrvValor* v = &p->Value(linha);
          // A date given as text to a date parameter is read as the system writes dates
          // (dd/mm/yyyy), not as each engine would guess.
          if (EhDataHora(p->DataType()) && std::holds_alternative<std::string>(*v)) {
            try {
              convertidos[k] = ConverteValor(*v, p->DataType());
              v = &convertidos[k];
            } catch (const EDatabaseError&) {  // not a date: the engine judges the text
            }
          }
          valores[k] = {p->DataType(), v};
        }
        return valores;
      };
      if (vezes == 1 || cursor) {
        for (int linha = inicio; linha < inicio + vezes; ++linha) {
          cmd->Executa(liga(linha));
          linhasAfetadas_ += cmd->LinhasAfetadas();
        }
      } else {
        std::vector<std::vector<driver::Parametro>> linhas;
        linhas.reserve(vezes);
        for (int linha = inicio; linha < inicio + vezes; ++linha) linhas.push_back(liga(linha));
        linhasAfetadas_ = cmd->ExecutaLinhas(linhas);
      }
      if (cursor) {
        const auto& cols = cmd->Colunas();
        std::vector<int> converte;  // columns whose type a rule changed
        for (size_t i = 0; i < cols.size(); ++i) {
          const auto& c = cols[i];
          TOrvFieldDef d{c.nome, c.tipo, c.tamanho, c.precisao, c.escala};
          if (db.OwnMapRules())
            for (const auto& r : db.MapRules())
              if (r.Aplica(c.tipo, c.precisao, c.escala, c.tamanho)) {
                d.DataType = r.destino;
                converte.push_back(static_cast<int>(i));
                break;
              }
          defs.push_back(std::move(d));
        }
        NomesUnicos(defs);
        tiposNativos_.clear();
        for (const auto& c : cols) tiposNativos_.push_back(c.tipo);
        std::vector<TOrvValor> linha;
        while (cmd->Busca(linha)) {
          for (int i : converte) linha[i] = ConverteValor(linha[i], defs[i].DataType, defs[i].Scale);
          linhas.push_back(std::move(linha));
          linha = {};
        }
      }
    } catch (const EDatabaseError& e) {
      bool disparou = vigia && vigia->Disparou();
      vigia.reset();
      if (disparou) con.DescartaCancelamento();
      if (autoIniciou && opcoes.AutoCommit) {
        try {
          con.Rollback(false);
        } catch (...) {
        }
      }
      if (disparou)
        throw EDatabaseError("Command timeout expired (" + std::to_string(limiteAtual_) + " ms). " + e.what());
      throw;
    }
    if (vigia && vigia->Disparou()) {
      vigia.reset();
      con.DescartaCancelamento();
    }
  }
  if (autoIniciou && opcoes.AutoCommit) con.Commit(false);
  if (cursor) {
    Carrega(std::move(defs), std::move(linhas));
    versaoAberta_ = SQL.Versao();
  }
}

namespace {
// PostgreSQL refuses every statement of a transaction after a failed one: back to the
// innermost savepoint scope, when one is open. False when none is (or the rollback failed).
bool VoltaAoPonto(TOrvDatabase& db) {
  try {
    return TPontoSalvamento::VoltaAoPonto(db);
  } catch (...) {
    return false;
  }
}
}  // namespace

void TOrvQuery::AbreCursor() {
  Traduz();
  Executa(true, 1, 0);
}

void TOrvQuery::LogErro(const std::string& linha) {
  EscreveLogSQL(NomeComputador(), IPLocal(), db_ ? db_->NmUsuario : "", linha);
}

void TOrvQuery::Open() {
  TOrvDatabase& db = Base();
  if (Active() && versaoAberta_ == SQL.Versao()) return;
  Close();
  if (!TimeOutOpen || EhPG()) limiteAtual_ = 0;
  try {
    std::string inicio = Maiusculas(SQL.Text().substr(0, 6));
    if (Contem(inicio, "UPDATE") || Contem(inicio, "INSERT") || Contem(inicio, "DELETE")) ExecSQL();
    else AbreCursor();
  } catch (const std::exception& e) {
    if (EhPG() && db.InTransaction() && !VoltaAoPonto(db)) {
      try {
        db.RollbackRetaining();
      } catch (...) {
        try {
          db.RollbackRetaining();
        } catch (const std::exception& e2) {
          throw EDatabaseError(std::string("Erro OrvQuery.Open: ") + e2.what());
        }
      }
    }
    throw EDatabaseError(std::string("Erro OrvQuery.Open: ") + e.what());
  }
}

// PostgreSQL commands open the transaction themselves; a connection in auto-commit keeps
// committing each command instead (its transaction must not stay open).
bool TOrvQuery::IniciaNoPG() {
  return EhPG() && !Base().InTransaction() && !Base().Transaction().Options.AutoCommit;
}

void TOrvQuery::ExecSQLInterno(int vezes, int inicio) {
  TOrvDatabase& db = Base();
  Close();
  const std::string texto = Traduz();
  DefineLimite();
  try {
    if (IniciaNoPG()) db.StartTransaction();
    Executa(false, vezes, inicio);
  } catch (const std::exception& e) {
    std::string msg = e.what();
    // Inside a savepoint scope only the scope's work is undone and the transaction goes on.
    if (EhPG() && !VoltaAoPonto(db)) {
      try {
        db.RollbackRetaining();
      } catch (...) {
      }
    }
    LogErro("ExecSQL (" + msg + "): " + texto);
    if (Contem(Maiusculas(msg), "TIMEOUT EXPIRED"))
      throw EDatabaseError("ERRO PROVÁVEL DE DEADLOCK :\r\r" + texto);
    throw EDatabaseError(msg);
  }
}

void TOrvQuery::ExecSQL() { ExecSQLInterno(Params().ArraySize(), 0); }

void TOrvQuery::Execute(int vezes, int inicio) { ExecSQLInterno(vezes, inicio); }

void TOrvQuery::TryExecSQL() {
  TOrvDatabase& db = Base();
  Close();
  const std::string texto = Traduz();
  DefineLimite();
  for (int tentativa = 0;;) {
    if (tentativa > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // On PostgreSQL a failed statement poisons the whole transaction; a savepoint around
    // each run keeps the transaction's earlier work and lets the retry run, as on Firebird.
    bool ponto = false;
    try {
      if (IniciaNoPG()) db.StartTransaction();
      if (EhPG() && db.InTransaction()) {
        db.Driver().Prepara("SAVEPOINT ORV_TENTATIVA")->Executa({});
        ponto = true;
      }
      Executa(false, Params().ArraySize(), 0);
      if (ponto) db.Driver().Prepara("RELEASE SAVEPOINT ORV_TENTATIVA")->Executa({});
      return;
    } catch (const std::exception& e) {
      std::string msg = e.what();
      if (ponto) {
        try {
          db.Driver().Prepara("ROLLBACK TO SAVEPOINT ORV_TENTATIVA")->Executa({});
        } catch (...) {
        }
      }
      ++tentativa;
      std::string m = Maiusculas(msg);
      bool repete = Contem(m, "TIMEOUT EXPIRED") || Contem(m, "DEADLOCK");
      if (!repete || tentativa > 3) {
        LogErro("TryExecSQL (Tentativa: " + std::to_string(tentativa) + ") (" + msg + "): " + texto);
        throw EDatabaseError(msg);
      }
    }
  }
}

void TOrvQuery::Delete() {
  if (BloqueiaDelete || linhas_.empty() || estado_ != TEstado::dsBrowse) return;
  linhas_.erase(linhas_.begin() + atual_);
  if (atual_ >= static_cast<int>(linhas_.size())) {
    atual_ = linhas_.empty() ? 0 : static_cast<int>(linhas_.size()) - 1;
    eof_ = linhas_.empty();
  }
}

}  // namespace orv
