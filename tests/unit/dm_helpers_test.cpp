// The data module's pure helpers: connection settings, company mapping, SQL text helpers.
#include <gtest/gtest.h>

#include "common/ini.h"
#include "common/paths.h"
#include "dm/dm.h"
#include "support/http_cliente.h"
#include "support/leituras.h"

using namespace orv;

namespace {

// Each case writes an Orv.ini with a [Banco] section into a temporary home and checks what
// ConfiguraConexaoERP sets. Banco is matched without case, and an unknown value gets the FB
// driver. For PG and Ora, "host:port" splits in two; a missing or non-numeric port gives 5432 for
// PG and 1521 for Ora. For FB the port stays 0 and DatabaseName() is host, colon, Base:
// "dbsrv:3051" with Base erp gives "dbsrv:erp", and an empty Servidor gives ":erp".
TEST(ConexaoERP, SettingsFromBanco) {
  struct Caso {
    const char* banco;
    const char* servidor;
    const char* driver;
    const char* host;
    int porta;
    const char* databaseName;
  } casos[] = {
      {"POSTGRES", "dbsrv:3051", "PG", "dbsrv", 3051, "erp"},
      {"postgres", "dbsrv", "PG", "dbsrv", 5432, "erp"},
      {"POSTGRES", "dbsrv:abc", "PG", "dbsrv", 5432, "erp"},
      {"FIREBIRD", "dbsrv:3051", "FB", "dbsrv", 0, "dbsrv:erp"},
      {"FIREBIRD", "", "FB", "", 0, ":erp"},
      {"qualquer", "srv", "FB", "srv", 0, "srv:erp"},
      {"ORACLE", "ora1", "Ora", "ora1", 1521, "erp"},
      {"Oracle", "ora1:1600", "Ora", "ora1", 1600, "erp"},
  };
  for (const auto& c : casos) {
    // A fresh temporary home for each case keeps one case's Orv.ini from being read by the next.
    teste::HomeTemporaria h;
    h.Escreve("Orv.ini", std::string("[Banco]\nBanco=") + c.banco + "\nServidor=" + c.servidor +
                             "\nBase=erp\nusuario=u\nsenha=s\n");
    TIniFile ini(h.Caminho() / "Orv.ini");
    TOrvDatabase db;
    ConfiguraConexaoERP(db, ini);
    EXPECT_EQ(db.DriverID, c.driver) << c.banco << " " << c.servidor;
    EXPECT_EQ(db.HostName, c.host) << c.banco << " " << c.servidor;
    EXPECT_EQ(db.Port, c.porta) << c.banco << " " << c.servidor;
    EXPECT_EQ(db.Database, "erp") << c.banco << " " << c.servidor;
    EXPECT_EQ(db.DatabaseName(), c.databaseName) << c.banco << " " << c.servidor;
    EXPECT_EQ(db.User, "u");
    EXPECT_EQ(db.Password, "s");
  }
}

// DBLocal appends a company suffix to a table name. A code with or without its leading underscore
// gives the same "_002", and an empty code falls back to FEmpPat. A table listed in FLArqLocal
// maps to its fixed name in any letter case, so "Produto" with 002 still gives "PRODUTO_001". An
// unlisted table keeps the caller's spelling: "Pedido" with "3" gives "Pedido_3".
TEST(Empresas, DBLocal) {
  TDM dm;
  dm.FEmpPat = "001";
  dm.FLArqLocal = {{"LOG", "LOG"}, {"PRODUTO", "PRODUTO_001"}};
  struct Caso {
    const char* tab;
    const char* emp;
    const char* esperado;
  } casos[] = {
      {"PEDIDO", "_002", "PEDIDO_002"}, {"PEDIDO", "002", "PEDIDO_002"}, {"PEDIDO", "", "PEDIDO_001"},
      {"log", "002", "LOG"},           {"Produto", "002", "PRODUTO_001"}, {"Pedido", "3", "Pedido_3"},
  };
  for (const auto& c : casos) EXPECT_EQ(dm.DBLocal(c.tab, c.emp), c.esperado) << c.tab << c.emp;
}

// DBLocal_SQL replaces each {TABLE} with DBLocal's name and "{}" with the bare suffix. The third
// argument, trimmed, overrides the second: base "_003" with pat " _002 " gives PEDIDO_002. With
// both empty, FEmpPat "001" is used. A name padded inside the braces is trimmed before the suffix
// goes on.
TEST(Empresas, DBLocalSQL) {
  TDM dm;
  dm.FEmpPat = "001";
  dm.FLArqLocal = {{"LOG", "LOG"}};
  struct Caso {
    const char* sql;
    const char* base;
    const char* pat;
    const char* esperado;
  } casos[] = {
      {"SELECT * FROM {PEDIDO} P", "", "002", "SELECT * FROM PEDIDO_002 P"},
      {"SELECT '{}' AS EMPRESA FROM {PEDIDO}", "_002", "", "SELECT '_002' AS EMPRESA FROM PEDIDO_002"},
      {"SELECT * FROM { pedido } JOIN {LOG}", "", "", "SELECT * FROM pedido_001 JOIN LOG"},
      {"SELECT 1 FROM X", "", "002", "SELECT 1 FROM X"},
      {"SELECT {PEDIDO}", "_003", " _002 ", "SELECT PEDIDO_002"},
      {"SELECT {PEDIDO}", " 003 ", "", "SELECT PEDIDO_003"},
      // A closing brace before the opening one: both become blanks, the replacement goes in.
      {"A } B { C", "", "002", "A   B _002  C"},
  };
  for (const auto& c : casos) EXPECT_EQ(dm.DBLocal_SQL(c.sql, c.base, c.pat), c.esperado) << c.sql;
}

// Both helpers refuse with EEmpresaInvalida any code carrying quotes, comments, spaces or
// separators. So do an underscore not in first place, a bare underscore and eleven characters. The
// check also covers FEmpPat when no code is passed, yet an explicit valid code such as "_A01"
// still works with a bad FEmpPat.
TEST(Empresas, CodesFromOutsideNeverReachSql) {
  TDM dm;
  for (const char* ruim : {"001'--", "001 OR 1=1", "0/**/01", "_", "12345678901", "00;1", "_0_1"}) {
    EXPECT_THROW(dm.DBLocal("PEDIDO", ruim), EEmpresaInvalida) << ruim;
    EXPECT_THROW(dm.DBLocal_SQL("SELECT * FROM {PEDIDO}", "", ruim), EEmpresaInvalida) << ruim;
  }
  dm.FEmpPat = "x y";
  EXPECT_THROW(dm.DBLocal("PEDIDO"), EEmpresaInvalida);
  EXPECT_NO_THROW(dm.DBLocal("PEDIDO", "_A01"));
}

// HoraSQL writes month/day/year, the time, and a trailing -1 or 0 from its bool. The fields follow
// std::tm, where tm_year counts from 1900 and tm_mon from 0.
TEST(TextoSQL, Helpers) {
  std::tm t{};
  t.tm_year = 125;
  t.tm_mon = 0;
  t.tm_mday = 31;
  t.tm_hour = 14;
  t.tm_min = 3;
  t.tm_sec = 7;
  EXPECT_EQ(TDM::HoraSQL(t, true), "HORA[01/31/2025 14:03:07,-1]");
  EXPECT_EQ(TDM::HoraSQL(t, false), "HORA[01/31/2025 14:03:07,0]");

  // PermanecePonto keeps a dot as decimal separator and writes large values with an uppercase E,
  // e.g. 1e20 gives "1E20".
  struct {
    double v;
    const char* t;
  } pontos[] = {{1234.5, "1234.5"}, {0.1, "0.1"}, {0.5, "0.5"}, {-3, "-3"}, {1e20, "1E20"}, {1234567.25, "1234567.25"}};
  for (auto& p : pontos) EXPECT_EQ(TDM::PermanecePonto(p.v), p.t);

  // MascaraCNPJ first keeps only the digits. Fourteen digits get the CNPJ mask, and any other
  // count gets the CPF mask filled as far as the digits go. So "1234" gives "123.4.-" and "" gives
  // "..-".
  struct {
    const char* in;
    const char* out;
  } cnpj[] = {{"12345678000190", "12.345.678/0001-90"},
              {"12.345.678/0001-90", "12.345.678/0001-90"},
              {"123.456.789-01", "123.456.789-01"},
              {"12345678901", "123.456.789-01"},
              {"", "..-"},
              {"1234", "123.4.-"}};
  for (auto& c : cnpj) EXPECT_EQ(TDM::MascaraCNPJ(c.in), c.out) << c.in;
  EXPECT_EQ(TDM::SomenteNumeros("12.a-3/4 5"), "12345");
}

// TempoNumerico turns hh:mm:ss into minutes when the flag is true and into hours when it is false,
// with four decimals: 20 s gives 0.3333 min. A non-numeric hour counts as zero and writes a line
// to the day's log, which is why the home points at a temporary folder first.
TEST(TextoSQL, TempoNumerico) {
  teste::HomeTemporaria h;
  SetHomeDir(h.Caminho());
  TDM dm;
  EXPECT_DOUBLE_EQ(dm.TempoNumerico("01:30:00", true), 90);
  EXPECT_DOUBLE_EQ(dm.TempoNumerico("01:30:00", false), 1.5);
  EXPECT_DOUBLE_EQ(dm.TempoNumerico("00:00:20", true), 0.3333);
  EXPECT_DOUBLE_EQ(dm.TempoNumerico("xx:10:00", true), 10);
  EXPECT_NE(teste::LogDoDia(h.Caminho()).find("Hora cadastrada de forma incorreta."),
            std::string::npos);
}

}  // namespace
