// orvdemo: creates the demo apparel company "Confecções Aurora" — an ERP database with
// companies 001 and 002, the sales-force configuration database and a home directory for
// the server. Deterministic: the same scale gives the same rows. The schema is the tests'
// (tests/fixtures) plus demo/esquema; a table the rows do not fit is reported on standard
// error as "aviso:", which the demo's tests treat as a fault.
//
//   orvdemo --home DIR [--escala N] [--porta P] [--porta-metricas P] [--motor FB|PG --base NAME]
//
// Firebird (default) databases are files below DIR/dados, opened by the embedded engine.
// PostgreSQL takes host, port and user from ORV_PG_HOST, ORV_PG_PORT, ORV_PG_USER; the
// database NAME is dropped and created anew.
#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "data/query.h"
#include "data/sql_script.h"
#include "apontamento.h"
#include "comum.h"
#include "compras.h"
#include "email.h"
#include "entidades.h"
#include "estoque.h"
#include "expedicao.h"
#include "imagens.h"
#include "ficha_tecnica.h"
#include "painel.h"
#include "producao.h"
#include "produto_cadastro.h"
#include "inspecao.h"
#include "locais.h"
#include "sfa.h"
#include "sfa_carga.h"
#include "varejo.h"

namespace fs = std::filesystem;
using namespace orv;
using demo::Zeros;

namespace {

std::string Le(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<fs::path> Scripts(const std::string& esquema) {
  std::vector<fs::path> r;
  for (const auto& e : fs::directory_iterator(fs::path(ORV_SCHEMA_DIR) / esquema))
    if (e.path().extension() == ".sql") r.push_back(e.path());
  std::sort(r.begin(), r.end());
  return r;
}

void Substitui(std::string& s, const std::string& de, const std::string& para) {
  for (size_t p = 0; (p = s.find(de, p)) != std::string::npos; p += para.size()) s.replace(p, de.size(), para);
}

std::string Env(const char* nome, const char* padrao) {
  const char* v = std::getenv(nome);
  return v && *v ? v : padrao;
}

void ExecPG(const std::string& sql, const std::string& base = "postgres") {
  std::string conninfo = "host=" + Env("ORV_PG_HOST", "127.0.0.1") + " port=" + Env("ORV_PG_PORT", "5432") +
                         " user=" + Env("ORV_PG_USER", "postgres") + " dbname=" + base;
  PGconn* c = PQconnectdb(conninfo.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    std::string m = PQerrorMessage(c);
    PQfinish(c);
    throw std::runtime_error("PostgreSQL: " + m);
  }
  // "does not exist, skipping" and the like are no news to the person running the demo.
  PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
  PGresult* r = PQexec(c, sql.c_str());
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  std::string m = PQerrorMessage(c);
  PQclear(r);
  PQfinish(c);
  if (!ok) throw std::runtime_error(sql + ": " + m);
}

// Rows for one table through one array execution. A column named "NAME:D" takes dates
// written yyyy-mm-dd, "NAME:N" numbers, "NAME:I" integers; the others text.
class Lote {
 public:
  Lote(TOrvDatabase& db, const std::string& tabela, std::vector<std::string> colunas)
      : tabela_(tabela), q_(&db) {
    for (auto& c : colunas) {
      auto p = c.find(':');
      tipos_.push_back(p == std::string::npos ? 'S' : c[p + 1]);
      colunas_.push_back(c.substr(0, p));
    }
    std::string sql = "INSERT INTO " + tabela + " (";
    std::string valores;
    for (size_t i = 0; i < colunas_.size(); ++i) {
      sql += (i ? ", " : "") + colunas_[i];
      valores += (i ? ", :" : ":") + colunas_[i];
    }
    q_.SQL.Add(sql + ") VALUES (" + valores + ")");
  }
  void Linha(const std::vector<std::string>& valores) { linhas_.push_back(valores); }
  // A table whose columns another part of the schema shaped differently is reported and
  // left with its seed rows; the demo goes on.
  void Grava(TOrvDatabase& db) {
    try {
      GravaTudo(db);
    } catch (const std::exception& e) {
      db.Rollback();
      std::cerr << "aviso: " << tabela_ << ": " << e.what() << "\n";
    }
    linhas_.clear();
  }

 private:
  void GravaTudo(TOrvDatabase& db) {
    if (linhas_.empty()) return;
    q_.Params().SetArraySize(static_cast<int>(linhas_.size()));
    for (size_t l = 0; l < linhas_.size(); ++l)
      for (size_t c = 0; c < colunas_.size(); ++c) {
        auto& p = q_.ParamByName(colunas_[c]);
        const std::string& v = linhas_[l][c];
        int i = static_cast<int>(l);
        if (tipos_[c] == 'D')
          p.SetAsDate(TDataHora::Data(std::stoi(v.substr(0, 4)), std::stoi(v.substr(5, 2)),
                                      std::stoi(v.substr(8, 2))), i);
        else if (tipos_[c] == 'N') p.SetAsFloat(std::stod(v), i);
        else if (tipos_[c] == 'I') p.SetAsInteger(std::stoll(v), i);
        else p.SetAsString(v, i);
      }
    q_.Execute(static_cast<int>(linhas_.size()));
    db.Commit();
  }

  std::string tabela_;
  TOrvQuery q_;
  std::vector<std::string> colunas_;
  std::vector<char> tipos_;
  std::vector<std::vector<std::string>> linhas_;
};

// A small deterministic generator, so the same scale always gives the same company.
struct Sorteio {
  unsigned long long x = 88172645463325252ull;
  unsigned long long Proximo() {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  }
  template <class T>
  const T& De(const std::vector<T>& v) { return v[Proximo() % v.size()]; }
};

const std::vector<std::string> kCores = {
    "Preto", "Cinza Mescla", "Off White", "Bege Areia", "Marrom Café", "Verde Militar",
    "Verde Água", "Azul Royal", "Azul Céu", "Jeans Claro", "Jeans Escuro", "Rosa Chá",
    "Pink", "Lilás", "Amarelo Ouro", "Mostarda", "Laranja Coral", "Vinho", "Terracota",
    "Caqui", "Chumbo", "Grafite", "Verde Oliva", "Azul Petróleo", "Salmão", "Goiaba"};
const std::vector<std::string> kPecas = {
    "Camiseta", "Camisa", "Blusa", "Regata", "Calça", "Bermuda", "Short", "Saia",
    "Vestido", "Jaqueta", "Moletom", "Cardigã", "Macacão", "Polo", "Legging", "Blazer"};
const std::vector<std::string> kDetalhes = {
    "básica", "estampada", "listrada", "com bolso", "slim", "reta", "cropped", "oversized",
    "canelada", "em linho", "em malha", "de sarja", "infantil", "plus size", "gola V", "manga longa"};
const std::vector<std::string> kNomes = {
    "Ana", "Bruno", "Camila", "Diego", "Eduarda", "Felipe", "Gabriela", "Heitor", "Isabela",
    "João", "Larissa", "Marcos", "Natália", "Otávio", "Patrícia", "Renato", "Sílvia", "Tiago"};
const std::vector<std::string> kSobrenomes = {
    "Almeida", "Barbosa", "Cardoso", "Duarte", "Esteves", "Fonseca", "Gonçalves", "Henriques",
    "Lima", "Moreira", "Nogueira", "Oliveira", "Pacheco", "Queiroz", "Ribeiro", "Teixeira"};

void Gera(TOrvDatabase& db, int escala) {
  Sorteio s;
  for (const char* emp : {"001", "002"}) {
    std::string e = std::string("_") + emp;
    Lote cores(db, "CADCOR" + e, {"CODIGO", "DESCRICAO", "ATIVO"});
    for (size_t i = 0; i < kCores.size(); ++i) cores.Linha({Zeros(static_cast<long>(10 + i), 3), kCores[i], "S"});
    cores.Grava(db);

    // The paged lists get tens of thousands of rows at benchmark scale.
    int grupos = 300 * escala;
    Lote gpa(db, "GRUPO_PA" + e, {"CODIGO", "DESCRICAO", "MARGEM", "ATIVO"});
    for (int i = 0; i < grupos; ++i)
      gpa.Linha({"G" + Zeros(i, 5), s.De(kPecas) + " " + s.De(kDetalhes),
                 std::to_string(30 + s.Proximo() % 40) + ".5", i % 9 ? "S" : "N"});
    gpa.Grava(db);

    Lote sub(db, "SUBGRUPO_MA" + e, {"CODIGO", "GRUPO", "DESCRICAO"});
    for (int i = 0; i < 150 * escala; ++i)
      sub.Linha({"S" + Zeros(i, 5), i % 2 ? "10" : "20", "Material " + s.De(kDetalhes) + " " + std::to_string(i)});
    sub.Grava(db);

    Lote dep(db, "DEPOSITO" + e, {"CODIGO", "DESCRICAO", "TIPO"});
    for (int i = 0; i < 100 * escala; ++i)
      dep.Linha({"D" + Zeros(i, 5), "Depósito " + s.De(kSobrenomes) + " " + std::to_string(i), i % 3 ? "P" : "M"});
    dep.Grava(db);

    Lote apl(db, "PCPAPL" + e, {"CODIGO", "DESCRICAO"});
    for (int i = 0; i < 100 * escala; ++i) apl.Linha({"A" + Zeros(i, 5), "Aplicação " + s.De(kDetalhes)});
    apl.Grava(db);

    Lote ope(db, "OPERACAO" + e, {"CODIGO", "MAQUINA", "DESCRICAO", "TIPO"});
    for (int i = 0; i < 200 * escala; ++i)
      ope.Linha({"O" + Zeros(i, 5), "M01", "Operação " + std::to_string(i) + " de " + s.De(kPecas), "C"});
    ope.Grava(db);

    Lote rep(db, "REPRESEN" + e, {"CODREP", "NOME", "ATIVO", "EMAIL"});
    for (int i = 0; i < 12; ++i) {
      std::string nome = s.De(kNomes) + " " + s.De(kSobrenomes);
      rep.Linha({Zeros(100 + i, 5), nome, i % 5 ? "S" : "N", "rep" + std::to_string(i) + "@aurora.example"});
    }
    rep.Grava(db);

    Lote fun(db, "PESSOAL" + e, {"CODIGO", "NOME", "TURNO", "CARGO", "SETOR", "ATIVO"});
    for (int i = 0; i < 25; ++i)
      fun.Linha({Zeros(200 + i, 6), s.De(kNomes) + " " + s.De(kSobrenomes), i % 2 ? "1" : "2",
                 i % 3 ? "Costureira" : "Cortador", i % 3 ? "020" : "010", "S"});
    fun.Grava(db);
  }
}

// Customers, products and a few thousand orders of company 001 with their items.
void GeraPedidos(TOrvDatabase& db, int escala) {
  Sorteio s;
  const int clientes = 200, produtos = demo::kProdutos;
  const int pedidos = demo::Pedidos(escala);
  Lote cli(db, "ENTIDADE_001", {"CODCLI", "NOME", "CNPJ"});
  for (int i = 0; i < clientes; ++i)
    cli.Linha({"1" + Zeros(i, 5), "Loja " + s.De(kSobrenomes) + " " + s.De(kNomes),
               Zeros(10 + i % 90, 2) + "." + Zeros(100 + i, 3) + ".200/0001-" + Zeros(i % 100, 2)});
  cli.Grava(db);
  Lote pro(db, "PRODUTO_001", {"CODIGO", "DESCRICAO"});
  std::vector<std::string> codigos;
  for (int i = 0; i < produtos; ++i) {
    codigos.push_back("P" + Zeros(i, 4));
    pro.Linha({codigos.back(), s.De(kPecas) + " " + s.De(kDetalhes)});
  }
  pro.Grava(db);
  const std::vector<std::string> tams = {"P", "M", "G", "GG"};
  Lote ped(db, "PEDIDO_001", {"NUMERO", "PED_CLI", "DT_EMISSAO:D", "DT_FATURA:D", "CODCLI", "CODREP",
                              "BLOQUEIO", "FINANCEIRO", "COLECAO", "TIPO", "CFOP", "TAB_TRANS"});
  Lote ite(db, "PED_ITEN_001", {"NUMERO", "ORDEM:I", "NR_ITEM:I", "CODIGO", "COR", "TAM", "TIPO",
                                "QTDE:N", "QTDE_F:N", "QTDE_CANC:N", "PRECO:N"});
  for (int n = 0; n < pedidos; ++n) {
    std::string numero = "1" + Zeros(n, 5);
    int mes = 1 + static_cast<int>(s.Proximo() % 12), dia = 1 + static_cast<int>(s.Proximo() % 28);
    std::string emissao = "2025-" + Zeros(mes, 2) + "-" + Zeros(dia, 2);
    std::string fatura = "2025-" + Zeros(mes, 2) + "-28";
    ped.Linha({numero, "PC-" + std::to_string(5000 + n), emissao, fatura,
               "1" + Zeros(static_cast<long>(s.Proximo() % clientes), 5), "00001",
               n % 10 ? "1" : "B", n % 7 ? "1" : "L", n % 2 ? "V25" : "I25", "P", "5101", "0001"});
    int itens = 2 + static_cast<int>(s.Proximo() % 3);
    for (int k = 0; k < itens; ++k)
      ite.Linha({numero, std::to_string(k + 1), std::to_string(k + 1), codigos[(n * 7 + k * 13) % produtos],
                 "0" + std::to_string(10 + k), tams[static_cast<size_t>(k) % tams.size()], "P",
                 std::to_string(1 + s.Proximo() % 24), "0", "0", std::to_string(19 + s.Proximo() % 180) + ".9"});
    if (n % 2000 == 1999) {  // keep each array execution a sensible size
      ped.Grava(db);
      ite.Grava(db);
    }
  }
  ped.Grava(db);
  ite.Grava(db);
}

int Uso() {
  std::cerr << "uso: orvdemo --home DIR [--escala N] [--porta P] [--porta-metricas P] "
               "[--motor FB|PG --base NOME]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path home;
  int escala = 1, porta = 8211, portaMetricas = 0;
  std::string motor = "FB", base = "orv_demo";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto valor = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--home") home = valor();
    else if (a == "--escala") escala = std::max(1, std::atoi(valor().c_str()));
    else if (a == "--porta") porta = std::atoi(valor().c_str());
    else if (a == "--porta-metricas") portaMetricas = std::atoi(valor().c_str());
    else if (a == "--motor") motor = valor();
    else if (a == "--base") base = valor();
    else return Uso();
  }
  if (home.empty() || (motor != "FB" && motor != "PG")) return Uso();
  for (char c : base)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return Uso();
  try {
    home = fs::absolute(home);
    fs::create_directories(home / "dados");
    fs::create_directories(home / "Configurador");

    TOrvDatabase erp, config;
    config.DriverID = "FB";
    config.Database = (home / "dados" / "CONFIG.FDB").string();
    config.User = "SYSDBA";
    fs::remove(config.Database);
    if (motor == "FB") {
      erp.DriverID = "FB";
      erp.Database = (home / "dados" / "ERP.FDB").string();
      erp.User = "SYSDBA";
      fs::remove(erp.Database);
      erp.CreateDatabase();
    } else {
      ExecPG("DROP DATABASE IF EXISTS " + base + " WITH (FORCE)");
      ExecPG("CREATE DATABASE " + base + " ENCODING 'UTF8' TEMPLATE template0");
      erp.DriverID = "PG";
      erp.HostName = Env("ORV_PG_HOST", "127.0.0.1");
      erp.Port = std::atoi(Env("ORV_PG_PORT", "5432").c_str());
      erp.User = Env("ORV_PG_USER", "postgres");
      erp.Database = base;
      erp.Open();
    }
    config.CreateDatabase();

    for (const auto& p : Scripts("erp")) ExecutaScriptSQL(erp, Le(p), p.filename().string());
    for (const auto& p : Scripts("config")) ExecutaScriptSQL(config, Le(p), p.filename().string());
    // Company 002 gets the tables 001 has; what the schema already gives it stays. Only the
    // statements about 002 run again: shared tables without a key (company access, for one)
    // would take their rows twice.
    for (const auto& p : Scripts("erp"))
      ExecutaScriptSQL(erp, Le(p), p.filename().string() + " (002)", true, [](std::string& sql) {
        if (sql.find("_001") == std::string::npos) return false;
        Substitui(sql, "_001", "_002");
        return true;
      });
    // What the demo adds to the test schema: shared tables, company 002's representatives,
    // the sales-force tables with uploaded orders.
    const fs::path demo(ORV_DEMO_SCHEMA_DIR);
    ExecutaScriptSQL(erp, Le(demo / "erp.sql"), "erp.sql");
    ExecutaScriptSQL(config, Le(demo / "config.sql"), "config.sql");
    Gera(erp, escala);
    GeraPedidos(erp, escala);
    demo::GeraEstoque(erp, demo::kProdutos);
    demo::GeraProducao(erp, 300 * escala);
    demo::GeraInspecao(erp);
    demo::GeraPainel(erp, demo::Pedidos(escala));
    demo::GeraSFA(config, erp);
    demo::GeraSFACarga(config, erp, escala);
    demo::GeraEntidades(erp, escala);
    demo::GeraVarejo(erp, demo::kProdutos);
    demo::GeraApontamento(erp, 60);
    demo::GeraCompras(erp);
    demo::GeraProdutoCadastro(erp);
    demo::GeraFichaTecnica(erp);
    demo::GeraExpedicao(erp, std::min(300 * escala, demo::Pedidos(escala) - 100));
    demo::GeraEmail(erp);
    demo::GeraLocais(erp, escala);
    erp.Close();
    config.Close();
    // Fresh bulk-loaded tables have neither statistics nor hint bits: the first readers would
    // pay for both, and benchmarks would measure that instead of the server.
    if (motor != "FB") ExecPG("VACUUM ANALYZE", base);

    demo::GeraImagens(home);

    std::ofstream ini(home / "Orv.ini");
    // Pictures are read where the uploads write them.
    ini << "[Servico2]\nPorta=" << porta
        << "\nLogConsumo=S\nEmpresa=001\n\n[Caminho]\npath=" << home.string() << "\n\n[Banco]\n";
    if (motor == "FB")
      ini << "Banco=FIREBIRD\nServidor=\nBase=" << erp.Database << "\nusuario=SYSDBA\nsenha=\n";
    else
      ini << "Banco=POSTGRES\nServidor=" << erp.HostName << ":" << erp.Port << "\nBase=" << base
          << "\nusuario=" << erp.User << "\nsenha=\n";
    // Last, where scripts that rewrite the server's own section find it.
    if (portaMetricas > 0) ini << "\n[OrvServicoApl]\nPortaMetricas=" << portaMetricas << "\n";
    std::ofstream cfg(home / "Configurador" / "Config.ini");
    cfg << "[Banco]\nBanco=FIREBIRD\nServidor=\nBase=" << config.Database
        << "\nusuario=SYSDBA\nsenha=\n\n[Email]\nEnvia=S\n";
    std::cout << "demo criada em " << home.string() << " (motor " << motor << ", escala " << escala << ")\n";
  } catch (const std::exception& e) {
    std::cerr << "orvdemo: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
