// The data module on a real database: connecting from Orv.ini, the shared-table map, the
// union over a user's companies, paging and the generic INSERT.
#include <gtest/gtest.h>

#include <thread>

#include "common/paths.h"
#include "common/texto.h"
#include "data/query.h"
#include "dm/dm.h"
#include "support/db_harness.h"
#include "support/erp_home.h"
#include "support/http_cliente.h"
#include "support/leituras.h"

using namespace orv;

namespace {

class DataModule : public teste::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // The home directory is set before Orv.ini is written, so a TDM created later in the test
    // reads this file.
    SetHomeDir(home_.Caminho());
    // Empresa=002 is what ConectaBaseERP later exposes as FEmpPat, and it is the suffix DBLocal
    // appends to tables that are not in the shared map.
    home_.Escreve("Orv.ini", "[Servico2]\nEmpresa=002\n" + teste::SecaoBanco(Erp()));
  }
  // Commits right away, so the data module sees the rows when it opens its own database object.
  void Executa(const std::string& sql) {
    TOrvQuery q(&Db());
    q.SQL.Add(sql);
    q.ExecSQL();
    Db().Commit();
  }
  // Returns the first column of every row as text, in the order the statement yields them. A
  // statement that returns no rows gives an empty vector.
  std::vector<std::string> Coluna(TOrvDatabase& db, const std::string& sql) {
    TOrvQuery q(&db);
    q.SQL.SetText(sql);
    q.Open();
    std::vector<std::string> r;
    for (q.First(); !q.Eof(); q.Next()) r.push_back(q.Fields(0).AsString());
    return r;
  }
  teste::HomeTemporaria home_;
};

TEST_P(DataModule, ConnectsFromOrvIniAndLoadsTheSharedTables) {
  // A mix of company-suffixed names (PRODUTO_001, CIDADE_002, CIDADE_001) and names that stay
  // whole (TABPRECO, LOG, CFG_999, X_1A2), inserted in no particular order.
  for (const char* a : {"PRODUTO_001", "TABPRECO", "CFG_999", "CIDADE_002", "CIDADE_001", "LOG", "X_1A2"})
    Executa(std::string("INSERT INTO ARQLOCAL (ARQUIVO) VALUES ('") + a + "')");
  TDM dm;
  ASSERT_TRUE(dm.ConectaBaseERP());
  EXPECT_EQ(dm.FEmpPat, "002");
  std::vector<std::pair<std::string, std::string>> esperado = {
      {"CFG_999", "CFG_999"}, {"CIDADE", "CIDADE_001"}, {"CIDADE", "CIDADE_002"}, {"LOG", "LOG"},
      {"PRODUTO", "PRODUTO_001"}, {"TABPRECO", "TABPRECO"}, {"X_1A2", "X_1A2"}};
  // The map is a sorted list of base-name and physical-name pairs. CIDADE appears twice, with
  // CIDADE_001 before CIDADE_002 even though CIDADE_001 was inserted after it.
  EXPECT_EQ(dm.FLArqLocal, esperado);
  // The lookup ignores case, and the company argument "003" has no effect when the base name is in
  // the map.
  EXPECT_EQ(dm.DBLocal("cidade", "003"), "CIDADE_001");  // the first of two equal keys wins
  // PEDIDO is not in the map, so the default company 002 from Orv.ini is appended.
  EXPECT_EQ(dm.DBLocal("PEDIDO"), "PEDIDO_002");
  // Reconnecting rebuilds the map rather than growing it.
  ASSERT_TRUE(dm.ConectaBaseERP());
  // Seven entries again, not fourteen.
  EXPECT_EQ(dm.FLArqLocal.size(), esperado.size());
}

// A map read by one request serves the next ones for its validity, then a change made in the
// ERP is in force; with 0 it is in force on the next connect.
TEST_P(DataModule, TheSharedTableMapIsKeptForItsValidity) {
  // The destructor puts the validity back to 0 even when an ASSERT leaves the test early, so later
  // tests do not read a cached map.
  struct Restaura {
    ~Restaura() { TDM::ValidadeMapa(std::chrono::milliseconds(0)); }
  } restaura;
  // Builds a fresh TDM on each call. A stale answer therefore shows that the cached map outlives a
  // single TDM instance.
  auto temLog = [] {
    TDM dm;
    EXPECT_TRUE(dm.ConectaBaseERP());
    for (const auto& [base, fisica] : dm.FLArqLocal)
      if (base == "LOG") return true;
    return false;
  };
  // Timeline: the first call reads and caches the map without LOG. The insert comes within 400 ms,
  // so the second call still gets the cache. After 450 ms the cache has expired and LOG appears.
  TDM::ValidadeMapa(std::chrono::milliseconds(400));
  ASSERT_FALSE(temLog());
  Executa("INSERT INTO ARQLOCAL (ARQUIVO) VALUES ('LOG')");
  EXPECT_FALSE(temLog());  // still the map read above
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  EXPECT_TRUE(temLog());
  // With a validity of 0 the delete is seen by the very next connect.
  TDM::ValidadeMapa(std::chrono::milliseconds(0));
  Executa("DELETE FROM ARQLOCAL WHERE ARQUIVO = 'LOG'");
  EXPECT_FALSE(temLog());
}

// First there is no Orv.ini at all, and both connects fail. Then an Orv.ini points at a base that
// cannot be reached.
TEST_P(DataModule, MissingIniOrDatabaseGivesFalseAndALogLine) {
  std::filesystem::remove(home_.Caminho() / "Orv.ini");
  TDM dm;
  EXPECT_FALSE(dm.ConectaBaseERP());
  EXPECT_FALSE(dm.ConectaBaseConfig());
  // On PostgreSQL the server is port 1 on the loopback address. On Firebird the base path does not
  // exist. Either way the connect fails.
  home_.Escreve("Orv.ini", "[Banco]\nBanco=" + std::string(EhPG() ? "POSTGRES" : "FIREBIRD") +
                               "\nServidor=" + (EhPG() ? "127.0.0.1:1" : "") +
                               "\nBase=/nao/existe.fdb\nusuario=x\nsenha=y\n");
  EXPECT_FALSE(dm.ConectaBaseERP());
  const std::string log = teste::LogDoDia(home_.Caminho());
  EXPECT_NE(log.find("Arquivo de configuração de banco ERP (.INI) não encontrado!"), std::string::npos);
  EXPECT_NE(log.find("Arquivo de configuração do banco Configurador (.INI) não encontrado!"),
            std::string::npos);
  // The password given in the ini file must not appear in the log.
  EXPECT_EQ(log.find("senha=y"), std::string::npos);
}

TEST_P(DataModule, UnionOverTheUsersCompanies) {
  Executa("INSERT INTO ARQLOCAL (ARQUIVO) VALUES ('LOG')");
  TDM dm;
  ASSERT_TRUE(dm.ConectaBaseERP());
  // "{}" becomes the company suffix and {ENTIDADE} becomes the physical table, once per company,
  // as the exact text at 126 shows.
  const std::string sql = "SELECT '{}' AS EMP, CODCLI FROM {ENTIDADE}";
  // A shared base table: one SELECT.
  EXPECT_EQ(dm.UnionTodasEmpresas("SELECT * FROM {LOG}", "MARIA", "LOG"), "SELECT * FROM LOG");
  // Each case gives a user, whether only active accesses count, and the suffixes expected in the
  // union.
  struct Caso {
    const char* usuario;
    bool ativa;
    std::vector<std::string> empresas;
  } casos[] = {
      {"MARIA", true, {"_002"}},             // the active access only
      {"JOAO", true, {"_001"}},              // inactive accesses when there is no active one
      {"ANA", true, {"_001", "_002"}},       // no access rows: every company
      {"MARIA", false, {"_001", "_002"}},    // not limited to active ones: every company
      {"O'BRIEN", true, {"_001", "_002"}},   // quoted as a literal
  };
  for (const auto& c : casos) {
    std::string u = dm.UnionTodasEmpresas(sql, c.usuario, "ENTIDADE", c.ativa);
    std::vector<std::string> emps;
    // Wraps the union in a derived table and keeps the distinct EMP values, showing which
    // companies took part.
    for (auto& e : Coluna(dm.OrvDtERP, "SELECT DISTINCT EMP FROM (" + u + ") T ORDER BY 1")) emps.push_back(e);
    EXPECT_EQ(emps, c.empresas) << c.usuario << "\n" << u;
  }
  // Each company gives one SELECT, in ascending order, joined by a newline, UNION ALL and a
  // newline.
  EXPECT_EQ(dm.UnionTodasEmpresas(sql, "ANA", "ENTIDADE"),
            "SELECT '_001' AS EMP, CODCLI FROM ENTIDADE_001\nUNION ALL\n"
            "SELECT '_002' AS EMP, CODCLI FROM ENTIDADE_002");
  // Access rows have no key: a company granted twice is read once, not twice.
  Executa("INSERT INTO ACESSO_EMPRESA (USUARIO, EMPRESA, ATIVO) "
          "SELECT USUARIO, EMPRESA, ATIVO FROM ACESSO_EMPRESA WHERE USUARIO = '4'");
  // After the access rows of user '4' are duplicated, each company still appears once for PAULO.
  EXPECT_EQ(dm.UnionTodasEmpresas(sql, "PAULO", "ENTIDADE"),
            "SELECT '_001' AS EMP, CODCLI FROM ENTIDADE_001\nUNION ALL\n"
            "SELECT '_002' AS EMP, CODCLI FROM ENTIDADE_002");
}

TEST_P(DataModule, PagingCutsPagesOf300) {
  TDM dm;
  ASSERT_TRUE(dm.ConectaBaseERP());
  {
    TOrvQuery ins(&dm.OrvDtERP);
    ins.SQL.Add("INSERT INTO ORV_ITENS (CODIGO, DESCRICAO) VALUES (:C, :D)");
    // Array binding: 650 rows with codes 1000 to 1649 are filled by row index and sent in one
    // Execute.
    ins.Params().SetArraySize(650);
    for (int i = 0; i < 650; ++i) {
      ins.ParamByName("C").SetAsInteger(1000 + i, i);
      ins.ParamByName("D").SetAsString("item " + std::to_string(i), i);
    }
    ins.Execute(650);
    dm.OrvDtERP.Commit();
  }
  const std::string base = "SELECT CODIGO FROM ORV_ITENS WHERE CODIGO >= 1000 ORDER BY CODIGO";
  struct Caso {
    const char* pagina;
    size_t linhas;
    const char* primeira;
  } casos[] = {{"", 300, "1000"}, {"1", 300, "1000"}, {"2", 300, "1300"}, {"3", 50, "1600"},
               {"4", 0, nullptr},  {"x", 300, "1000"}, {"0", 300, "1000"}, {"-2", 300, "1000"}};
  for (const auto& c : casos) {
    auto v = Coluna(dm.OrvDtERP, dm.MontarSQLPaginacao(base, c.pagina));
    EXPECT_EQ(v.size(), c.linhas) << c.pagina;
    // Page 4 has no expected first value and returns no rows, so only its size is checked.
    if (c.primeira && !v.empty()) {
      EXPECT_EQ(v.front(), c.primeira) << c.pagina;
    }
  }
  // Offset is (page - 1) x 300: page 3 gives 600. The wrapper uses LIMIT/OFFSET on PostgreSQL and
  // FIRST/SKIP on Firebird.
  EXPECT_EQ(dm.MontarSQLPaginacao(base, "3"),
            EhPG() ? "SELECT * FROM (" + base + ") AS TAB LIMIT 300 OFFSET 600"
                   : "SELECT FIRST 300 SKIP 600 * FROM (" + base + ") ");
}

TEST_P(DataModule, MontaInsertLinesAndTypes) {
  // The statement is built from the table's columns. Each name, each comma and each parameter is
  // its own SQL line, with parameters named after their columns.
  auto q = TDM::MontaInsert(Db(), "ORV_ITENS");
  std::vector<std::string> linhas;
  // PostgreSQL reports the names in lower case; either works in the statement.
  for (int i = 0; i < q->SQL.Count(); ++i) linhas.push_back(MaiusculasAscii(q->SQL[i]));
  std::vector<std::string> esperado = {"INSERT INTO ORV_ITENS (", "CODIGO", ",", "DESCRICAO", ",", "QTDE", ",",
                                       "CRIADO", ") VALUES (", ":CODIGO", ",", ":DESCRICAO", ",",
                                       ":QTDE", ",", ":CRIADO", ")"};
  EXPECT_EQ(linhas, esperado);
  q->ParamByName("CODIGO").SetAsInteger(77);
  q->ParamByName("DESCRICAO").SetAsString("Zíper");
  q->ParamByName("QTDE").SetAsFloat(2.5);
  q->ExecSQL();
  Db().Commit();
  EXPECT_EQ(Coluna(Db(), "SELECT DESCRICAO FROM ORV_ITENS WHERE CODIGO = 77"),
            std::vector<std::string>{"Zíper"});
  // A table that does not exist makes MontaInsert throw instead of returning an empty statement.
  EXPECT_THROW(TDM::MontaInsert(Db(), "NAO_EXISTE"), std::exception);
}

// Instantiates the parameterised fixture over the engines; EhPG() tells the tests which engine
// they are running on.
ORV_INSTANCIA_MOTORES(DataModule);

}  // namespace
