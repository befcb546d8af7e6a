// Pure parts of the data-access library: connection parameters, named-parameter scanning,
// column texts, SQL log lines and the memory table.
#include <gtest/gtest.h>

#include <fstream>

#include "data/database.h"
#include "data/memtable.h"
#include "data/params.h"
#include "data/sql_log.h"

namespace orv {
namespace {

struct CasoParametros {
  const char* nome;
  const char* driver;
  const char* databaseName;
  const char* user;
  const char* password;
  int port;
  std::vector<std::string> esperado;
};

class ParametrosDoDriver : public ::testing::TestWithParam<CasoParametros> {};

TEST_P(ParametrosDoDriver, RebuiltInOrder) {
  const auto& c = GetParam();
  TOrvDatabase db;
  db.DriverID = c.driver;
  db.SetDatabaseName(c.databaseName);
  db.User = c.user;
  db.Password = c.password;
  db.Port = c.port;
  db.Params().push_back("Database=escrito_antes");  // discarded by the rebuild
  db.MontaParametros();
  EXPECT_EQ(db.Params(), c.esperado);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, ParametrosDoDriver,
    ::testing::Values(
        CasoParametros{"FbHostPath", "FB", "srv:/dados/erp.fdb", "", "", 0,
                       {"DriverID=FB", "Server=srv", "Database=/dados/erp.fdb", "Protocol=TCPIP",
                        "PageSize=4096"}},
        CasoParametros{"FbUserPasswordPort", "FB", "srv:/dados/erp.fdb", " SYSDBA ", "masterkey", 3050,
                       {"DriverID=FB", "Server=srv", "Database=/dados/erp.fdb", "User_name=SYSDBA",
                        "Password=masterkey", "Port=3050", "Protocol=TCPIP", "PageSize=4096"}},
        CasoParametros{"FbAlias", "FB", "ERPALIAS", "", "", 0,
                       {"DriverID=FB", "Database=ERPALIAS", "PageSize=4096"}},
        CasoParametros{"OracleEndsWithAuthMode", "Ora", "orasrv:ERP", "erp", "x", 1521,
                       {"DriverID=Ora", "Server=orasrv", "Database=ERP", "User_name=erp",
                        "Password=x", "Port=1521", "AuthMode=NORMAL"}},
        CasoParametros{"PostgresNothingAfterPort", "PG", "pgsrv:erp", "postgres", "", 5432,
                       {"DriverID=PG", "Server=pgsrv", "Database=erp", "User_name=postgres",
                        "Port=5432"}},
        CasoParametros{"UnknownDriverOnlyCommon", "XX", "h:db", "", "", 0,
                       {"DriverID=XX", "Server=h", "Database=db"}}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(TOrvDatabaseTest, DatabaseNameSplit) {
  TOrvDatabase db;
  db.SetDatabaseName("servidor:C:\\dados\\ERP.FDB");
  EXPECT_EQ(db.HostName, "servidor");
  EXPECT_EQ(db.Database, "C:\\dados\\ERP.FDB");
  db.SetDatabaseName("C:\\dados\\ERP.FDB");  // no host: the drive letter becomes one
  EXPECT_EQ(db.HostName, "C");
  EXPECT_EQ(db.Database, "\\dados\\ERP.FDB");
  db.SetDatabaseName("   ");  // blank: host and database keep their values
  EXPECT_EQ(db.HostName, "C");
  EXPECT_EQ(db.Database, "\\dados\\ERP.FDB");
  EXPECT_EQ(db.DatabaseName(), "   ");
  db.SetDatabaseName("ERPALIAS");
  EXPECT_EQ(db.HostName, "");
  EXPECT_EQ(db.Database, "ERPALIAS");
  db.DriverID = "SQLite";
  db.SetDatabaseName("c:/x.db");
  EXPECT_EQ(db.Database, "c:/x.db");
}

TEST(TOrvDatabaseTest, MappingRulesInstalledOnConnectPerEngine) {
  using T = TFieldType;
  using P = std::pair<T, T>;
  // Each engine's rules as source type -> target type, in the order they are tried.
  struct Caso {
    const char* driver;
    std::vector<P> regras;
  } casos[] = {
      {"FB",
       {{T::dtBCD, T::dtDouble}, {T::dtFmtBCD, T::dtDouble}, {T::dtDateTimeStamp, T::dtTime}}},
      {"Ora",
       {{T::dtBCD, T::dtCurrency},
        {T::dtFmtBCD, T::dtDouble},
        {T::dtBCD, T::dtInt32},
        {T::dtDateTime, T::dtDate},
        {T::dtDateTimeStamp, T::dtTime},
        {T::dtWideHMemo, T::dtHMemo}}},
      {"PG",
       {{T::dtBCD, T::dtCurrency},
        {T::dtFmtBCD, T::dtDouble},
        {T::dtDateTime, T::dtDate},
        {T::dtDateTimeStamp, T::dtTime},
        {T::dtWideMemo, T::dtMemo},
        {T::dtWideHMemo, T::dtHMemo},
        {T::dtWideString, T::dtAnsiString}}},
      {"XX", {}},
  };
  for (const auto& c : casos) {
    TOrvDatabase db;
    db.DriverID = c.driver;
    db.Database = "/nao/existe/orv.fdb";
    EXPECT_THROW(db.Open(), EDatabaseError) << c.driver;
    std::vector<P> instaladas;
    for (const auto& r : db.MapRules()) instaladas.emplace_back(r.origem, r.destino);
    EXPECT_EQ(instaladas, c.regras) << c.driver;
    EXPECT_EQ(db.OwnMapRules(), std::string(c.driver) != "XX") << c.driver;
  }
}

TEST(TOrvDatabaseTest, OracleWithoutClientNamesTheLibrary) {
  TOrvDatabase db;
  db.DriverID = "Ora";
  db.SetDatabaseName("orasrv:ERP");
  try {
    db.Open();
    FAIL() << "connected without an Oracle client";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("libclntsh.so"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(db.Params().back(), "AuthMode=NORMAL");
}

TEST(TOrvDatabaseTest, GetDatabaseWithoutParent) {
  TOrvDatabase db;
  try {
    db.GetDatabase(nullptr);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Conexão pai não existe.");
  }
}

TEST(TOrvDatabaseTest, SetGravaLogManagesRecord) {
  TOrvDatabase db;
  db.GravaLog = true;  // the property alone creates no record
  EXPECT_EQ(db.DadosGravaLog(), nullptr);
  db.SetGravaLog(true);
  ASSERT_NE(db.DadosGravaLog(), nullptr);
  // The kernel's host name, cut to the 15 characters of a Windows computer name.
  std::string hostname;
  std::getline(std::ifstream("/proc/sys/kernel/hostname"), hostname);
  ASSERT_FALSE(hostname.empty());
  EXPECT_EQ(db.DadosGravaLog()->NmMaquina, hostname.substr(0, 15));
  EXPECT_FALSE(db.DadosGravaLog()->NrIP.empty());
  db.SetGravaLog(false);
  EXPECT_FALSE(db.GravaLog);
  EXPECT_EQ(db.DadosGravaLog(), nullptr);
}

// --- named parameters -----------------------------------------------------------------

struct CasoMarcadores {
  const char* sql;
  std::vector<std::string> nomes;
  const char* interrogacao;  // one '?' per occurrence
  const char* numerado;      // $n per distinct name
};

TEST(MarcadoresTest, FoundOnlyOutsideLiteralsIdentifiersAndComments) {
  const CasoMarcadores casos[] = {
      {"SELECT * FROM T WHERE A = :A AND B = :b", {"A", "B"},
       "SELECT * FROM T WHERE A = ? AND B = ?", "SELECT * FROM T WHERE A = $1 AND B = $2"},
      {"WHERE X = :CODIGO OR Y = :codigo", {"CODIGO"}, "WHERE X = ? OR Y = ?",
       "WHERE X = $1 OR Y = $1"},
      {"WHERE H = '10:30:00' AND N = :N", {"N"}, "WHERE H = '10:30:00' AND N = ?",
       "WHERE H = '10:30:00' AND N = $1"},
      {"WHERE S = 'it''s :NOT' AND \"COL:X\" = :P", {"P"}, "WHERE S = 'it''s :NOT' AND \"COL:X\" = ?",
       "WHERE S = 'it''s :NOT' AND \"COL:X\" = $1"},
      {"SELECT 1 -- :NAO\r\n/* :NEM */ FROM T WHERE V = :SIM", {"SIM"},
       "SELECT 1 -- :NAO\r\n/* :NEM */ FROM T WHERE V = ?", "SELECT 1 -- :NAO\r\n/* :NEM */ FROM T WHERE V = $1"},
      {"SELECT X::TEXT FROM T WHERE A=:A_1", {"A_1"}, "SELECT X::TEXT FROM T WHERE A=?",
       "SELECT X::TEXT FROM T WHERE A=$1"},
      {"SELECT 'sem fim :X", {}, "SELECT 'sem fim :X", "SELECT 'sem fim :X"},
  };
  for (const auto& c : casos) {
    TMarcadores m = AchaMarcadores(c.sql);
    EXPECT_EQ(m.nomes, c.nomes) << c.sql;
    std::vector<int> ordem;
    EXPECT_EQ(TextoParaDriver(c.sql, m, false, ordem), c.interrogacao);
    EXPECT_EQ(ordem.size(), m.ocorrencias.size());
    EXPECT_EQ(TextoParaDriver(c.sql, m, true, ordem), c.numerado);
    EXPECT_EQ(ordem.size(), m.nomes.size());
  }
}

TEST(TOrvParamsTest, SyncKeepsValuesOfNamesThatStay) {
  TOrvParams ps;
  ps.Sincroniza({"A", "B"});
  ps.ParamByName("a").SetAsInteger(5);
  ps.ParamByName("B").SetAsString("x");
  ps.Sincroniza({"B", "C"});
  ASSERT_EQ(ps.Count(), 2);
  EXPECT_EQ(ps[0].AsString(), "x");
  EXPECT_TRUE(ps[1].IsNull());
  EXPECT_EQ(ps.FindParam("A"), nullptr);
  EXPECT_THROW(ps.ParamByName("Z"), EDatabaseError);
  ps.SetArraySize(3);
  ps.ParamByName("C").SetAsFloat(1.5, 2);
  EXPECT_TRUE(ps.ParamByName("C").IsNull(0));
  EXPECT_EQ(ps.ParamByName("C").AsString(2), "1,5");
}

// --- column text ---------------------------------------------------------------------------

TEST(TextoDoValorTest, ColumnTextPerType) {
  using T = TFieldType;
  struct Caso {
    TOrvValor v;
    T tipo;
    const char* texto;
  } casos[] = {
      {TDataHora::Data(2025, 1, 31), T::dtDate, "31/01/2025"},
      {TDataHora::Hora(8, 5, 9, 500), T::dtTime, "08:05:09"},
      {TDataHora{2025, 1, 31, 8, 30, 15}, T::dtDateTime, "31/01/2025 08:30:15"},
      {TDataHora::Data(2025, 1, 31), T::dtDateTimeStamp, "31/01/2025"},  // midnight: date only
      {TDecimal{"12.50"}, T::dtBCD, "12,5"},
      {TDecimal{"-0.0300"}, T::dtFmtBCD, "-0,03"},
      {TDecimal{"100"}, T::dtBCD, "100"},
      {12.5, T::dtDouble, "12,5"},
      {0.1, T::dtDouble, "0,1"},
      {1e20, T::dtDouble, "1E20"},
      {1.5e-7, T::dtCurrency, "1,5E-7"},
      {int64_t{-7}, T::dtInt16, "-7"},
      {true, T::dtBoolean, "True"},
      {false, T::dtBoolean, "False"},
      {std::string("Pólo"), T::dtWideString, "Pólo"},
      {std::monostate{}, T::dtInt32, ""},
  };
  for (const auto& c : casos) EXPECT_EQ(TextoDoValor(c.v, c.tipo), c.texto) << NomeTipo(c.tipo);
}

TEST(ConverteValorTest, TextsIntoTypedColumns) {
  using T = TFieldType;
  EXPECT_EQ(std::get<double>(ConverteValor(std::string("12,5"), T::dtDouble)), 12.5);
  EXPECT_EQ(std::get<int64_t>(ConverteValor(std::string("42"), T::dtInt32)), 42);
  EXPECT_EQ(std::get<TDataHora>(ConverteValor(std::string("31/01/2025"), T::dtDate)),
            TDataHora::Data(2025, 1, 31));
  EXPECT_EQ(std::get<TDataHora>(ConverteValor(TDataHora{2025, 1, 31, 8, 30, 15}, T::dtTime)),
            TDataHora::Hora(8, 30, 15));
  EXPECT_EQ(std::get<TDecimal>(ConverteValor(12.345, T::dtBCD, 2)).texto, "12.35");
  EXPECT_THROW(ConverteValor(std::string("31/02/2025"), T::dtDate), EDatabaseError);
  // Century years leap only when divisible by 400.
  EXPECT_THROW(ConverteValor(std::string("29/02/1900"), T::dtDate), EDatabaseError);
  EXPECT_EQ(std::get<TDataHora>(ConverteValor(std::string("29/02/2000"), T::dtDate)),
            TDataHora::Data(2000, 2, 29));
  EXPECT_THROW(ConverteValor(std::string("abc"), T::dtInt32), EDatabaseError);
  EXPECT_EQ(DataDeDias1899(0), TDataHora::Data(1899, 12, 30));
  EXPECT_EQ(DiasDesde1899(2025, 1, 31), 45688);
}

// --- SQL log ---------------------------------------------------------------------------------

TEST(LogSQLTest, LineFormat) {
  EXPECT_EQ(LinhaLogSQL("10.0.0.5", "MARIA", "31/01/25 08:30:15",
                        "  ExecSQL (falhou|x): SELECT 1\r\nFROM T\r\n  "),
            "|10.0.0.5||MARIA|31/01/25 08:30:15|ExecSQL (falhoußx): SELECT 1 FROM T|");
  auto arq = ArquivoLogSQL("").filename().string();
  EXPECT_EQ(arq.rfind("MaqDesconhecida-", 0), 0u) << arq;
  EXPECT_EQ(arq.size(), std::string("MaqDesconhecida-20250131.log").size());
}

// --- memory table ----------------------------------------------------------------------------

TEST(TOrvMemTableTest, AppendPostNullsAndSortingBySeveralFields) {
  TOrvMemTable t;
  t.AddField("GRUPO", TFieldType::dtWideString, 10);
  t.AddField("QTDE", TFieldType::dtDouble);
  t.AddField("DATA", TFieldType::dtDate);
  t.CreateDataSet();
  EXPECT_TRUE(t.IsEmpty());
  struct {
    const char* grupo;
    double qtde;
  } linhas[] = {{"B", 1}, {"A", 2}, {"B", 3}, {"A", 1}};
  for (const auto& l : linhas) {
    t.Append();
    t.FieldByName("grupo").SetAsString(l.grupo);
    t.FieldByName("QTDE").SetAsString(std::to_string(static_cast<int>(l.qtde)) + ",0");
    t.Post();
  }
  EXPECT_EQ(t.RecordCount(), 4);
  EXPECT_TRUE(t.FieldByName("DATA").IsNull());
  t.SetIndexFieldNames("GRUPO;QTDE:D");
  std::vector<std::string> ordem;
  for (t.First(); !t.Eof(); t.Next())
    ordem.push_back(t.FieldByName("GRUPO").AsString() + t.FieldByName("QTDE").AsString());
  EXPECT_EQ(ordem, (std::vector<std::string>{"A2", "A1", "B3", "B1"}));
  // a posted record takes its place in the order
  t.Append();
  t.FieldByName("GRUPO").SetAsString("A");
  t.FieldByName("QTDE").SetAsFloat(5);
  t.Post();
  EXPECT_EQ(t.RecNo(), 1);
  t.Edit();
  t.FieldByName("DATA").SetAsString("31/01/2025");
  t.Cancel();
  EXPECT_TRUE(t.FieldByName("DATA").IsNull());
  EXPECT_THROW(t.FieldByName("QTDE").SetAsFloat(1), EDatabaseError);  // not in edit state
  EXPECT_THROW(t.FieldByName("NADA"), EDatabaseError);
}

}  // namespace
}  // namespace orv
