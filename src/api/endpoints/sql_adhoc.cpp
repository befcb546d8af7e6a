// SQL of the trusted client's own on either database: one SELECT with its rows, or a list of
// statements in one transaction. The token rule of the pipeline is their only guard; the
// statements are translated for the engine but name physical tables. Every answer is one
// object {"executou": "true"/"false", ...} with status 200.
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "api/endpoints/registro.h"
#include "api/result_helpers.h"
#include "api/server_methods.h"
#include "common/ini.h"
#include "common/paths.h"
#include "common/texto.h"
#include "data/query.h"
#include "dm/dm.h"

namespace orv {
namespace {

json::Value Resposta(bool executou, json::Value detalhe = {}, std::string_view chave = {}) {
  auto o = json::Value::Object();
  o.Add("executou", json::Value::String(executou ? "true" : "false"));
  if (!chave.empty()) o.Add(std::string(chave), std::move(detalhe));
  auto a = json::Value::Array();
  a.Push(std::move(o));
  return a;
}

json::Value Falha(const std::string& erro) { return Resposta(false, json::Value::String(erro), "erro"); }

struct TPedidoSQL {
  std::string base;            // "ERP", "CONFIGURADOR" or what the client sent, upper case
  std::optional<json::Node> sql;
};

// The first body object's members; std::runtime_error names what is missing.
TPedidoSQL LeCorpo(const json::Document& corpo) {
  if (corpo.size() == 0) throw std::runtime_error("o corpo não tem elementos");
  const json::Node o = corpo[0];
  if (!o.IsObject()) throw std::runtime_error("o primeiro elemento não é um objeto");
  const auto base = o.Find("baseDados");
  if (!base) throw std::runtime_error("membro baseDados ausente");
  TPedidoSQL r;
  r.base = ValorJSONTexto(MaiusculasLocale(json::TextForm(*base)), true);
  r.sql = o.Find("sql");
  if (!r.sql) throw std::runtime_error("membro sql ausente");
  return r;
}

// The request's connection of that name, opened; null when the name is unknown or the
// connection cannot be opened.
// The client's statements may change the session: the connection is marked so that it is
// not lent again unless its engine can reset it.
TOrvDatabase* Conexao(TDM& dm, const std::string& base) {
  TOrvDatabase* db = nullptr;
  if (base == "ERP") db = dm.ConectaBaseERP() ? &dm.OrvDtERP : nullptr;
  else if (base == "CONFIGURADOR") db = dm.ConectaBaseConfig() ? &dm.OrvDtConfig : nullptr;
  if (db) db->MarcaSessaoAlterada();
  return db;
}

// Client SQL runs under [OrvServicoApl] LimiteSQLSegundos (60 by default): a statement that
// never ends would hold its worker for good.
int LimiteSQLMs() {
  auto orv = CaminhoHome("Orv.ini");
  auto ini = IniEmCache(std::filesystem::exists(orv) ? orv : CaminhoHome("brisca.ini"));
  int s = TextoParaInteiro(Apara(ini->ReadString("OrvServicoApl", "LimiteSQLSegundos")), 60);
  return (s < 1 ? 60 : s) * 1000;
}

void ComLimite(TOrvQuery& q) {
  q.TempoLimite = true;
  q.TimeOutOpen = true;
  q.LimiteComandoMs = LimiteSQLMs();
}

std::string ErroConexao(const std::string& base) {
  return "Erro de conexão com o banco de dados: Base " + base + ".";
}

constexpr const char* kErroCorpo = "Erro ao ler o JSON no corpo da requisição: ";

// Every column as its text (decimals with ",", dates dd/mm/yyyy, null as ""), untrimmed.
json::Value SelectInterno(TParametros& p) {
  TPedidoSQL pedido;
  std::string sql;
  try {
    pedido = LeCorpo(p.oPostJSON);
    sql = LimpaSQLJSON(json::TextForm(*pedido.sql));
  } catch (const std::exception& e) {
    return Falha(kErroCorpo + std::string(e.what()));
  }
  TOrvDatabase* db = Conexao(*p.oDM, pedido.base);
  if (!db) return Falha(ErroConexao(pedido.base));

  json::Value dados = json::Value::Array();
  {
    // Nothing is committed here: a data-changing statement is undone when the request ends.
    TOrvQuery q(db);
    ComLimite(q);
    q.SQL.Add(sql);
    try {
      q.Open();
    } catch (const std::exception& e) {
      return Falha("Erro de execução do select: " + std::string(e.what()) + " - SQL: " + sql + ".");
    }
    try {
      if (q.Active())
        for (q.First(); !q.Eof(); q.Next()) {
          auto linha = json::Value::Object();
          for (int i = 0; i < q.FieldCount(); ++i)
            linha.Add(MaiusculasAscii(q.Fields(i).FieldName()),
                      json::Value::String(LimpaTextoJSON(q.Fields(i).AsString())));
          dados.Push(std::move(linha));
        }
    } catch (const std::exception& e) {
      return Falha("Erro de montagem do JSON: " + std::string(e.what()) + ".");
    }
  }
  return Resposta(true, std::move(dados), "dados");
}

// All statements or none: the first failure rolls back what the earlier ones did and the
// rest never run.
json::Value TransacaoInterna(TParametros& p) {
  TPedidoSQL pedido;
  try {
    pedido = LeCorpo(p.oPostJSON);
    if (!pedido.sql->IsArray()) throw std::runtime_error("o membro sql não é uma lista");
  } catch (const std::exception& e) {
    return Falha(kErroCorpo + std::string(e.what()));
  }
  TOrvDatabase* db = Conexao(*p.oDM, pedido.base);
  if (!db) return Falha(ErroConexao(pedido.base));

  {
    TOrvQuery q(db);
    ComLimite(q);
    for (json::Node item : pedido.sql->Items()) {
      const std::string sql = LimpaSQLJSON(json::TextForm(item));
      try {
        q.SQL.Clear();
        q.SQL.Add(sql);
        q.ExecSQL();
      } catch (const std::exception& e) {
        std::string erro = "Erro de execução SQL: " + std::string(e.what()) + " - SQL: " + sql + ".";
        try {
          if (db->Transaction().Active()) db->RollbackRetaining();
        } catch (const std::exception&) {
          // The request's end closes the connection, which rolls back all the same.
        }
        return Falha(erro);
      }
    }
  }
  try {
    db->CommitRetaining();
  } catch (const std::exception& e) {
    return Falha("Erro no commit da transação: " + std::string(e.what()) + ".");
  }
  return Resposta(true);
}

// Whatever else goes wrong still answers in the operation's own shape, with status 200.
json::Value ComTextoPadrao(TParametros& p, json::Value (*op)(TParametros&)) {
  try {
    return op(p);
  } catch (const std::exception&) {
    return Falha("Erro de execução do serviço.");
  }
}

json::Value executaSQLSelect(TParametros& p) { return ComTextoPadrao(p, SelectInterno); }
json::Value executaSQLTransaction(TParametros& p) { return ComTextoPadrao(p, TransacaoInterna); }

}  // namespace

void RegistraOperacoesSQLAdhoc(TabelaOperacoes& t) {
  const std::vector<TArgumento> corpo = {arg::Texto("baseDados", kObrigatorio), arg::Sql("sql", kObrigatorio)};
  t.Registra("executaSQLSelect", executaSQLSelect,
             {.escrita = true, .corpo = corpo, .resposta = {"executou", "erro", "dados"}});
  t.Registra("executaSQLTransaction", executaSQLTransaction,
             {.escrita = true, .corpo = corpo, .resposta = {"executou", "erro"}});
}

}  // namespace orv
