// The translated statements run: each portable construct, written once in the Firebird
// dialect, goes through TOrvQuery on embedded Firebird and on PostgreSQL over the same seed
// rows, and both engines must return the expected rows. (Oracle output is checked as text in
// the unit tests.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data/query.h"
#include "support/db_harness.h"

namespace orv {
namespace {

using teste::BaseTeste;
using teste::Motor;

const char* const kTabela =
    "CREATE TABLE ORV_TRADUZ (\n"
    "  ID        INTEGER NOT NULL PRIMARY KEY,\n"
    "  CODIGO    VARCHAR(20),\n"
    "  COR       VARCHAR(20),\n"
    "  QTDE      NUMERIC(15,2),\n"
    "  DTEMISSAO DATE,\n"
    "  DTENTREGA DATE,\n"
    "  HORA      TIME,\n"
    "  MOMENTO   TIMESTAMP,\n"
    "  EMAIL     VARCHAR(60),\n"
    "  OBS       BLOB SUB_TYPE TEXT\n"
    ")";

const char* const kLinhas[] = {
    "INSERT INTO ORV_TRADUZ VALUES (1, 'AB-123', 'AZUL', 10.50, '2020-01-15', '2020-01-20', "
    "'08:05:00', '2020-01-15 08:05:00', 'a@x.com', 'obs um')",
    "INSERT INTO ORV_TRADUZ VALUES (2, 'CD-45', 'VERDE', NULL, '2020-02-29', '2020-02-28', "
    "'14:30:00', '2020-01-15 10:00:00', '', NULL)",
    "INSERT INTO ORV_TRADUZ VALUES (3, 'EF678', 'AZUL', 3, '2020-12-31', '2021-01-01', "
    "'23:59:00', '2020-01-16 00:00:00', NULL, 'obs tres')",
    "INSERT INTO ORV_TRADUZ VALUES (4, 'GH-9', 'BRANCO', 7.25, '2021-01-04', '2021-01-04', "
    "'00:00:00', NULL, 'b@y.com', '')",
};

// Cells compare as numbers when they are numbers (NUMERIC(15,2) against DOUBLE PRECISION,
// '03' from TO_CHAR against 3 from EXTRACT), trailing blanks aside.
std::string Celula(TOrvField& f) {
  if (f.IsNull()) return "<null>";
  std::string t = f.AsString();
  t.erase(t.find_last_not_of(' ') + 1);
  std::string ponto = t;
  std::replace(ponto.begin(), ponto.end(), ',', '.');
  char* fim = nullptr;
  const double v = std::strtod(ponto.c_str(), &fim);
  if (!t.empty() && fim && *fim == '\0') {
    std::ostringstream o;
    o << v;
    return o.str();
  }
  return t;
}

// Rows joined by "; ", cells by "|"; an engine's error as the result, so that one failing
// construct does not hide the others.
std::string Linhas(TOrvDatabase& db, const std::string& sql) {
  try {
    TOrvQuery q(&db);
    q.SQL.SetText(sql);
    q.Open();
    std::string r;
    for (q.First(); !q.Eof(); q.Next()) {
      if (!r.empty()) r += "; ";
      for (int i = 0; i < q.FieldCount(); ++i) r += (i ? "|" : "") + Celula(q.Fields(i));
    }
    return r;
  } catch (const std::exception& e) {
    if (db.InTransaction()) db.Rollback();
    return std::string("<error> ") + e.what();
  }
}

// An aggregated list comes in no fixed order: its items are sorted before comparing.
std::string ItensOrdenados(std::string s, char sep) {
  std::vector<std::string> itens;
  std::stringstream ss(s);
  for (std::string i; std::getline(ss, i, sep);) itens.push_back(i);
  std::sort(itens.begin(), itens.end());
  std::string r;
  for (const auto& i : itens) r += (r.empty() ? "" : std::string(1, sep)) + i;
  return r;
}

class TraduzExecucao : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (Motor m : {Motor::Firebird, Motor::Postgres}) {
      auto base = std::make_unique<BaseTeste>(m, "erp");
      auto db = base->NovaConexao();
      TOrvQuery q(db.get());
      q.SQL.SetText(teste::TrocaTipos(kTabela, m));
      q.ExecSQL();
      db->Commit();  // Firebird uses a new table only after its creation commits
      for (const char* l : kLinhas) {
        q.SQL.SetText(l);
        q.ExecSQL();
      }
      db->Commit();
      bases_.push_back(std::move(base));
      dbs_.push_back(std::move(db));
    }
  }
  static void TearDownTestSuite() {
    dbs_.clear();
    bases_.clear();
  }
  static TOrvDatabase& Fb() { return *dbs_[0]; }
  static TOrvDatabase& Pg() { return *dbs_[1]; }

  static std::vector<std::unique_ptr<BaseTeste>> bases_;
  static std::vector<std::unique_ptr<TOrvDatabase>> dbs_;
};

std::vector<std::unique_ptr<BaseTeste>> TraduzExecucao::bases_;
std::vector<std::unique_ptr<TOrvDatabase>> TraduzExecucao::dbs_;

struct Caso {
  const char* construcao;
  const char* sql;
  const char* esperado;
};

TEST_F(TraduzExecucao, MesmasLinhasNosDoisMotores) {
  const Caso casos[] = {
      {"FIRST I", "FIRST[(SELECT CODIGO FROM ORV_TRADUZ ORDER BY CODIGO) X, 'I', 2]",
       "AB-123; CD-45"},
      {"FIRST I with WHERE",
       "FIRST[(SELECT CODIGO FROM ORV_TRADUZ WHERE COR = 'AZUL' ORDER BY CODIGO DESCENDING) X, "
       "'I', 1]",
       "EF678"},
      {"FIRST E", "FIRST[(SELECT CODIGO FROM ORV_TRADUZ ORDER BY CODIGO DESCENDING) X, 'E', 2]",
       "GH-9; EF678"},
      {"SUBSTRING FROM FOR", "SELECT SUBSTRING(CODIGO FROM 1 FOR 2) FROM ORV_TRADUZ ORDER BY ID",
       "AB; CD; EF; GH"},
      {"date literal",
       "SELECT ID FROM ORV_TRADUZ WHERE DTEMISSAO >= '02/29/2020' AND DTEMISSAO < '01/01/2021' "
       "ORDER BY ID",
       "2; 3"},
      {"date-time literal",
       "SELECT ID FROM ORV_TRADUZ WHERE MOMENTO <= '01/15/2020 10:00:00' ORDER BY ID", "1; 2"},
      {"UDF_DAYSBETWEEN",
       "SELECT ID, UDF_DAYSBETWEEN(DTENTREGA, DTEMISSAO), UDF_DAYSBETWEEN(DTEMISSAO, "
       "'01/10/2020') FROM ORV_TRADUZ ORDER BY ID",
       "1|5|5; 2|-1|50; 3|1|356; 4|0|360"},
      {"UDF_DAYSPAN", "SELECT UDF_DAYSPAN('03/01/2020', '02/01/2020') FROM ORV_TRADUZ WHERE ID = 1",
       "29"},
      {"UDF_WEEKDAY", "SELECT ID, UDF_WEEKDAY(DTEMISSAO) FROM ORV_TRADUZ ORDER BY ID",
       "1|3; 2|6; 3|4; 4|1"},
      {"WEEK_NUMBER", "SELECT ID, WEEK_NUMBER[DTEMISSAO] FROM ORV_TRADUZ ORDER BY ID",
       "1|3; 2|9; 3|53; 4|1"},
      {"HORA, time of day",
       "SELECT ID FROM ORV_TRADUZ WHERE HORA >= 'HORA[12/30/1899 14:30:00,0]' ORDER BY ID",
       "2; 3"},
      {"HORA, date and time",
       "SELECT ID FROM ORV_TRADUZ WHERE MOMENTO >= 'HORA[01/15/2020 10:00:00,-1]' ORDER BY ID",
       "2; 3"},
      {"POSITION", "SELECT ID, POSITION('-' IN CODIGO) FROM ORV_TRADUZ ORDER BY ID",
       "1|3; 2|3; 3|0; 4|3"},
      {"UDF_NVL", "SELECT ID, UDF_NVL(QTDE) FROM ORV_TRADUZ ORDER BY ID",
       "1|10.5; 2|0; 3|3; 4|7.25"},
      {"UDF_COPY", "SELECT UDF_COPY(CODIGO, 2, 3) FROM ORV_TRADUZ ORDER BY ID",
       "B-1; D-4; F67; H-9"},
      {"ORV_BLOB", "SELECT ID, ORV_BLOB(OBS) AS OBS FROM ORV_TRADUZ ORDER BY ID",
       "1|obs um; 2|<null>; 3|obs tres; 4|"},
      {"dbms_lob.substr", "SELECT dbms_lob.substr(OBS) FROM ORV_TRADUZ WHERE ID = 3", "obs tres"},
      {"UDF_HOUR, UDF_MINUTE",
       "SELECT ID, UDF_HOUR(HORA), UDF_MINUTE(HORA) FROM ORV_TRADUZ ORDER BY ID",
       "1|8|5; 2|14|30; 3|23|59; 4|0|0"},
      {"UDF_DAYNAME",
       "SELECT ID, UDF_DAYNAME(DTEMISSAO) FROM ORV_TRADUZ WHERE ID IN (1, 2) ORDER BY ID",
       "1|WEDNESDAY; 2|SATURDAY"},
      {"UDF_ROUNDDEC", "SELECT UDF_ROUNDDEC(QTDE / 4, 1) FROM ORV_TRADUZ WHERE ID = 1", "2.6"},
      {"empty string, equal", "SELECT ID FROM ORV_TRADUZ WHERE EMAIL = '' ORDER BY ID", "2"},
      {"empty string, different", "SELECT ID FROM ORV_TRADUZ WHERE EMAIL <> '' ORDER BY ID",
       "1; 4"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.construcao);
    const std::string sql = std::string(c.sql) + "\r\n";
    EXPECT_EQ(Linhas(Fb(), sql), c.esperado) << "Firebird: " << c.sql;
    EXPECT_EQ(Linhas(Pg(), sql), c.esperado) << "PostgreSQL: " << c.sql;
  }
}

TEST_F(TraduzExecucao, ListaAgregaNosDoisMotores) {
  const std::string sql =
      "SELECT COR, LIST[DISTINCT CODIGO, ',', CODIGO], LIST[COR, ';', COR]\r\n"
      "FROM ORV_TRADUZ GROUP BY COR ORDER BY COR\r\n";
  for (TOrvDatabase* db : {&Fb(), &Pg()}) {
    SCOPED_TRACE(db->DriverID);
    TOrvQuery q(db);
    q.SQL.SetText(sql);
    q.Open();
    std::vector<std::string> linhas;
    for (q.First(); !q.Eof(); q.Next())
      linhas.push_back(q.Fields(0).AsString() + "|" +
                       ItensOrdenados(q.Fields(1).AsString(), ',') + "|" + q.Fields(2).AsString());
    EXPECT_EQ(linhas, (std::vector<std::string>{"AZUL|AB-123,EF678|AZUL;AZUL", "BRANCO|GH-9|BRANCO",
                                                "VERDE|CD-45|VERDE"}));
  }
}

}  // namespace
}  // namespace orv
