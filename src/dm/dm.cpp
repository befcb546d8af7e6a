#include "dm/dm.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <filesystem>

#include "common/daily_log.h"
#include "common/ini.h"
#include "common/paths.h"
#include "common/texto.h"
#include "data/memtable.h"
#include "data/pool.h"

namespace orv {

EEmpresaInvalida::EEmpresaInvalida(const std::string& codigo)
    : std::runtime_error("Código de empresa inválido: " + codigo) {}

void ValidaEmpresa(const std::string& codigo) {
  size_t i = (!codigo.empty() && codigo[0] == '_') ? 1 : 0;
  size_t n = codigo.size() - i;
  bool ok = codigo.empty() || (n >= 1 && n <= 10);
  for (size_t k = i; ok && k < codigo.size(); ++k) {
    char c = codigo[k];
    ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  }
  if (!ok) throw EEmpresaInvalida(codigo);
}

std::string DriverERP(const std::string& banco) {
  std::string b = MaiusculasAscii(banco);
  if (b == "ORACLE") return "Ora";
  if (b == "POSTGRES") return "PG";
  return "FB";
}

void ConfiguraConexaoERP(TOrvDatabase& db, const TIniFile& ini) {
  std::string driver = DriverERP(ini.ReadString("Banco", "Banco"));
  std::string servidor = ini.ReadString("Banco", "Servidor");
  std::string base = ini.ReadString("Banco", "Base");
  auto dp = servidor.find(':');
  std::string host = dp == std::string::npos ? servidor : servidor.substr(0, dp);
  std::string porta = dp == std::string::npos ? std::string() : servidor.substr(dp + 1);

  db.DriverID = driver;
  db.Database = base;
  db.SetDatabaseName(host + ":" + base);
  db.User = ini.ReadString("Banco", "usuario");
  db.CodificacaoNone = ini.ReadString("Banco", "CodificacaoNone", "WIN1252");
  db.Password = ini.ReadString("Banco", "senha");
  if (driver == "Ora") {
    db.SetDatabaseName(base);
    db.Port = TextoParaInteiro(porta, 1521);
  } else if (driver == "PG") {
    db.SetDatabaseName(base);
    db.Database = base;
    db.Port = TextoParaInteiro(porta, 5432);
  }
  db.HostName = host;
}

void ConfiguraConexaoConfig(TOrvDatabase& db, const TIniFile& ini) {
  db.DriverID = MaiusculasAscii(ini.ReadString("Banco", "Banco")) == "ORACLE" ? "Ora" : "FB";
  std::string host = ini.ReadString("Banco", "Servidor");
  if (auto p = host.find(':'); p != std::string::npos) host.erase(p, 1);
  db.HostName = host;
  db.Database = ini.ReadString("Banco", "Base");
  db.User = ini.ReadString("Banco", "usuario");
  db.Password = ini.ReadString("Banco", "senha");
  db.SetDatabaseName(Apara(host).empty() ? db.Database : host + ":" + db.Database);
  db.CodificacaoNone = ini.ReadString("Banco", "CodificacaoNone", "WIN1252");
}

TDM::TDM() {
  // The configuration connection starts no transaction by itself.
  OrvDtConfig.Transaction().Options.AutoStart = false;
}

TDM::~TDM() { FechaConexoes(); }

void TDM::FechaConexoes() {
  // Given back to the pool rolled back (closed when the pool is off).
  auto& pool = TPoolConexoes::Global();
  pool.Devolve(OrvDtConfig);
  pool.Devolve(OrvDtERP);
}

void TDM::GeraLog(const std::string& mensagem) const { EscreveLogDiario(mensagem); }

bool TDM::ConectaBaseERP() {
  auto arquivo = CaminhoHome("Orv.ini");
  auto ini = IniEmCache(arquivo);
  bool existe = ini->Existe();
  auto& pool = TPoolConexoes::Global();
  pool.Devolve(OrvDtERP);
  if (existe) {
    ConfiguraConexaoERP(OrvDtERP, *ini);
    FEmpPat = ini->ReadString("Servico2", "Empresa", "");
    if (FEmpPat.empty()) FEmpPat = "001";
  } else {
    GeraLog("Arquivo de configuração de banco ERP (.INI) não encontrado!");
  }
  try {
    // Never wait for a connection while holding one: requests that each hold one would wait
    // for each other.
    pool.Abre(OrvDtERP, !OrvDtConfig.Connected());
    CarregaArqLocal();
  } catch (const std::exception& e) {
    GeraLog(e.what());
    return false;
  }
  return existe;
}

bool TDM::ConectaBaseConfig() {
  auto arquivo = CaminhoHome("Configurador/Config.ini");
  auto cache = IniEmCache(arquivo);
  if (!cache->Existe()) {
    GeraLog("Arquivo de configuração do banco Configurador (.INI) não encontrado!");
    return false;
  }
  auto& pool = TPoolConexoes::Global();
  pool.Devolve(OrvDtConfig);  // under the settings it was lent with
  ConfiguraConexaoConfig(OrvDtConfig, *cache);
  try {
    pool.Abre(OrvDtConfig, !OrvDtERP.Connected());
  } catch (const std::exception& e) {
    GeraLog(e.what());
    return false;
  }
  return true;
}

namespace {
struct MapaLido {
  std::chrono::steady_clock::time_point quando;
  std::vector<std::pair<std::string, std::string>> mapa;
};
std::mutex mutexMapas;
std::map<std::string, MapaLido> mapasLidos;  // by connection settings
std::atomic<int64_t> validadeMapaMs{0};
}  // namespace

void TDM::ValidadeMapa(std::chrono::milliseconds validade) {
  validadeMapaMs.store(std::max<int64_t>(0, validade.count()));
}

void TDM::CarregaArqLocal() {
  LimpaArqLocal();
  // The map changes once in a long while; reading it costs a statement on every request.
  const std::chrono::milliseconds validade(validadeMapaMs.load(std::memory_order_relaxed));
  const auto agora = std::chrono::steady_clock::now();
  std::string chave;
  if (validade.count() > 0) {
    chave = OrvDtERP.DriverID;
    for (const auto& p : OrvDtERP.ParametrosConexao()) chave += '\n' + p;
    std::lock_guard lock(mutexMapas);
    auto it = mapasLidos.find(chave);
    if (it != mapasLidos.end() && agora - it->second.quando < validade) {
      FLArqLocal = it->second.mapa;
      return;
    }
  }
  LeArqLocal();
  if (validade.count() > 0) {
    std::lock_guard lock(mutexMapas);
    mapasLidos[chave] = {agora, FLArqLocal};
  }
}

void TDM::LeArqLocal() {
  TOrvQuery q(&OrvDtERP);
  q.SQL.Add("SELECT ARQUIVO FROM ARQLOCAL ORDER BY ARQUIVO");
  q.Open();
  for (q.First(); !q.Eof(); q.Next()) {
    std::string fisico = q.FieldByName("ARQUIVO").AsString();
    std::string chave = fisico;
    if (fisico.size() >= 4 && fisico[fisico.size() - 4] == '_') {
      int n = TextoParaInteiro(fisico.substr(fisico.size() - 3), -1);
      bool numero = fisico.find_first_not_of("0123456789", fisico.size() - 3) == std::string::npos;
      if (numero && n != 999) chave = fisico.substr(0, fisico.size() - 4);
    }
    FLArqLocal.emplace_back(MaiusculasAscii(chave), fisico);
  }
}

const std::string* TDM::ArqLocal(const std::string& chave) const {
  for (const auto& [k, v] : FLArqLocal)
    if (k == chave) return &v;
  return nullptr;
}

std::string TDM::DBLocal(const std::string& Tab, const std::string& pEmp) const {
  if (auto f = ArqLocal(MaiusculasAscii(Tab))) return *f;
  ValidaEmpresa(pEmp);
  if (!pEmp.empty()) return pEmp[0] == '_' ? Tab + pEmp : Tab + "_" + pEmp;
  ValidaEmpresa(FEmpPat);
  return Tab + "_" + FEmpPat;
}

std::string TDM::DBLocal_SQL(std::string Value, const std::string& EmpBase,
                             const std::string& EmpPat) const {
  std::string base = Apara(EmpBase), pat = Apara(EmpPat), padrao = Apara(FEmpPat);
  ValidaEmpresa(pat);
  ValidaEmpresa(base);
  auto comEmpresa = [](const std::string& nome, const std::string& emp) {
    return emp[0] == '_' ? nome + emp : nome + "_" + emp;
  };
  while (true) {
    size_t a = Value.find('{'), b = Value.find('}');
    if (a == std::string::npos || b == std::string::npos) break;
    Value[a] = ' ';
    Value[b] = ' ';
    // A "}" before the "{" names nothing and deletes nothing; the replacement still goes in.
    std::string nome = b > a ? Apara(Value.substr(a, b - a)) : std::string();
    if (b >= a) Value.erase(a, b - a + 1);
    std::string troca;
    if (auto f = ArqLocal(MaiusculasAscii(nome))) troca = *f;
    else if (nome.empty() && !EmpBase.empty()) troca = EmpBase;
    else if (!pat.empty()) troca = comEmpresa(nome, pat);
    else if (!base.empty()) troca = comEmpresa(nome, base);
    else {
      ValidaEmpresa(padrao);
      troca = nome + "_" + padrao;
    }
    Value.insert(a, troca);
  }
  return Value;
}

std::string TDM::UnionTodasEmpresas(const std::string& sql, const std::string& pUsuario,
                                    const std::string& TabBase, bool bEmpresaAtiva) {
  if (!TabBase.empty()) {
    if (auto f = ArqLocal(MaiusculasAscii(TabBase))) {
      std::string emp = f->size() >= 4 ? f->substr(f->size() - 4) : *f;
      return DBLocal_SQL(sql, emp, "");
    }
  }
  TOrvQuery q(&OrvDtERP);
  auto tenta = [&](bool ativos) {
    q.Close();
    q.SQL.Clear();
    q.SQL.Add("SELECT EMPRESA.EMP_PAT AS PAT, EMPRESA.EMP_NOME AS NOME FROM ACESSO_EMPRESA");
    q.SQL.Add(std::string("INNER JOIN EMPRESA ") + (ativos ? "EMPRESA " : "") +
              "ON ('_'||ACESSO_EMPRESA.EMPRESA = EMPRESA.EMP_PAT)");
    q.SQL.Add("INNER JOIN ACESSO_USUARIOS  ON (ACESSO_EMPRESA.USUARIO = ACESSO_USUARIOS.CODIGO)");
    q.SQL.Add("WHERE ACESSO_USUARIOS.NOME = " + QuotedStr(pUsuario));
    if (ativos) q.SQL.Add("AND (ACESSO_EMPRESA.ATIVO <> 'N' OR ACESSO_EMPRESA.ATIVO IS NULL)");
    q.Open();
    return !q.IsEmpty();
  };
  bool achou = bEmpresaAtiva && (tenta(true) || tenta(false));
  if (!achou) {
    q.Close();
    q.SQL.Clear();
    q.SQL.Add("SELECT EMP_PAT AS PAT FROM EMPRESA ");
    q.Open();
  }
  // Access rows carry no key: a company granted twice would list its rows twice.
  std::string r;
  std::vector<std::string> vistas;
  for (q.First(); !q.Eof(); q.Next()) {
    std::string pat = q.FieldByName("PAT").AsString();
    if (std::find(vistas.begin(), vistas.end(), pat) != vistas.end()) continue;
    vistas.push_back(pat);
    if (!r.empty()) r += "\nUNION ALL\n";
    r += DBLocal_SQL(sql, pat, "");
  }
  return r;
}

}  // namespace orv
