// TOrvQuery and the transaction defaults on both engines: parameters, Open/ExecSQL/
// TryExecSQL with their error texts, time limits, array execution and the SQL log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "common/paths.h"
#include "common/texto.h"
#include "data/query.h"
#include "data/sql_log.h"
#include "support/db_harness.h"
#include "support/leituras.h"

namespace orv {
namespace {

using teste::DbTest;

std::string Um(TOrvDatabase& db, const std::string& sql) { return teste::PrimeiroValor(db, sql); }

std::string Descricao(TOrvDatabase& db, int codigo) {
  return Um(db, "SELECT DESCRICAO FROM ORV_ITENS WHERE CODIGO = " + std::to_string(codigo));
}

std::string Mensagem(const std::function<void()>& f) {
  try {
    f();
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  return "<sem erro>";
}

class QueryTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    home_ = std::filesystem::temp_directory_path() / ("orv-home-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home_);
    SetHomeDir(home_);
  }
  void TearDown() override {
    DbTest::TearDown();
    std::filesystem::remove_all(home_);
  }
  std::string LogSQL() {
    std::ifstream f(ArquivoLogSQL(NomeComputador()), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // A second connection holds an uncommitted update of item 1, so that writers of that row
  // wait for its lock.
  std::unique_ptr<TOrvDatabase> TravaItem1() {
    auto outra = OutraConexao();
    TOrvQuery q(outra.get());
    q.SQL.SetText("UPDATE ORV_ITENS SET DESCRICAO = 'travado' WHERE CODIGO = 1");
    q.ExecSQL();
    return outra;
  }
  std::filesystem::path home_;
};

TEST_P(QueryTest, NavigationAndFieldsInColumnOrder) {
  TOrvQuery q(&Db());
  q.SQL.Add("SELECT CODIGO, DESCRICAO, QTDE").Add("FROM ORV_ITENS").Add("ORDER BY CODIGO");
  EXPECT_EQ(q.SQL.Text(), "SELECT CODIGO, DESCRICAO, QTDE\r\nFROM ORV_ITENS\r\nORDER BY CODIGO\r\n");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 3);
  EXPECT_FALSE(q.IsEmpty());
  ASSERT_EQ(q.FieldCount(), 3);
  EXPECT_STRCASEEQ(q.Fields(1).FieldName().c_str(), "DESCRICAO");
  std::vector<std::string> lidas;
  for (q.First(); !q.Eof(); q.Next()) lidas.push_back(q.FieldByName("descricao").AsString());
  EXPECT_EQ(lidas, (std::vector<std::string>{"Linha azul", "Botão 12 mm", "Etiqueta: tamanho"}));
  EXPECT_THROW(q.FieldByName("NAO_EXISTE"), EDatabaseError);

  q.First();
  q.Delete();  // BloqueiaDelete: silently refused
  EXPECT_EQ(q.RecordCount(), 3);
  EXPECT_EQ(q.FieldByName("CODIGO").AsInteger(), 1);
}

TEST_P(QueryTest, NamedParameterReuseAndColonInsideLiteral) {
  TOrvQuery q(&Db());
  q.SQL.Add("SELECT CODIGO FROM ORV_ITENS")
      .Add("WHERE (CODIGO = :COD OR CODIGO = :cod + 1 OR DESCRICAO = 'Etiqueta: tamanho')")
      .Add("  AND CODIGO <> :OUTRO -- :COMENTARIO")
      .Add("ORDER BY CODIGO");
  ASSERT_EQ(q.Params().Count(), 2);
  q.ParamByName("COD").SetAsInteger(1);
  q.ParamByName("OUTRO").SetAsInteger(0);
  q.Open();
  std::vector<int> codigos;
  for (q.First(); !q.Eof(); q.Next()) codigos.push_back(q.Fields(0).AsInteger());
  EXPECT_EQ(codigos, (std::vector<int>{1, 2, 3}));

  // Open is a no-op while open with the same text; Close and Open re-read with new values.
  q.ParamByName("OUTRO").SetAsInteger(2);
  q.Open();
  EXPECT_EQ(q.RecordCount(), 3);
  q.Close();
  q.Open();
  EXPECT_EQ(q.RecordCount(), 2);
}

TEST_P(QueryTest, OpenOfAnUpdateExecutesItAndLeadingCommentOpensAResultSet) {
  TOrvQuery q(&Db());
  q.SQL.SetText("update ORV_ITENS set DESCRICAO = 'novo' where CODIGO = 2");
  q.Open();
  EXPECT_FALSE(q.Active());
  EXPECT_EQ(q.RowsAffected(), 1);
  EXPECT_EQ(Descricao(Db(), 2), "novo");

  q.SQL.SetText("  SELECT 1 FROM ORV_ITENS");  // blanks first: not a command
  q.Open();
  EXPECT_TRUE(q.Active());
  EXPECT_EQ(q.LimiteAtualMs(), 0);

  q.SQL.SetText("SELECT * FROM TABELA_INEXISTENTE");
  std::string m = Mensagem([&] { q.Open(); });
  EXPECT_EQ(m.rfind("Erro OrvQuery.Open: ", 0), 0u) << m;
}

TEST_P(QueryTest, TimeLimitsPerEngineAndTranslationCache) {
  TOrvQuery q(&Db());
  q.SQL.SetText("UPDATE ORV_ITENS SET QTDE = QTDE + 1 WHERE CODIGO = 1");
  q.ExecSQL();
  EXPECT_EQ(q.LimiteAtualMs(), EhPG() ? 30000 : 60000);
  q.ExecSQL();
  EXPECT_EQ(q.Traducoes(), 1);  // same text: the cached translation
  q.TempoLimite = false;
  q.ExecSQL();
  EXPECT_EQ(q.LimiteAtualMs(), 0);
  q.TempoLimite = true;
  q.ExecSQL();
  q.SQL.SetText("SELECT QTDE FROM ORV_ITENS WHERE CODIGO = 1");
  q.TimeOutOpen = true;  // keeps the command limit, except on PostgreSQL
  q.Open();
  EXPECT_EQ(q.LimiteAtualMs(), EhPG() ? 0 : 60000);
  EXPECT_EQ(q.Traducoes(), 2);
  EXPECT_EQ(q.FieldByName("QTDE").AsFloat(), 14);  // 10 + four runs
  EXPECT_EQ(q.SQLOriginal(), q.SQL.Text());
}

TEST_P(QueryTest, TransactionDefaults) {
  TOrvQuery w(&Db());
  w.SQL.SetText("UPDATE ORV_ITENS SET DESCRICAO = :D WHERE CODIGO = 1");
  w.ParamByName("D").SetAsString("primeira");
  w.ExecSQL();
  EXPECT_TRUE(Db().InTransaction());  // auto-start, no auto-commit
  auto outra = OutraConexao();
  EXPECT_EQ(Descricao(*outra, 1), "Linha azul");

  Db().CommitRetaining();  // committed, and the transaction goes on
  EXPECT_TRUE(Db().InTransaction());
  outra->Rollback();  // a fresh snapshot for the reader
  EXPECT_EQ(Descricao(*outra, 1), "primeira");

  w.ParamByName("D").SetAsString("segunda");
  w.ExecSQL();
  Db().Close();  // rollback on disconnect
  Db().Open();
  EXPECT_EQ(Descricao(Db(), 1), "primeira");

  {
    auto curta = OutraConexao();
    TOrvQuery q(curta.get());
    q.SQL.SetText("DELETE FROM ORV_ITENS");
    q.ExecSQL();
    EXPECT_EQ(q.RowsAffected(), 3);
  }  // destroyed uncommitted: rolled back
  EXPECT_EQ(Um(Db(), "SELECT COUNT(*) FROM ORV_ITENS"), "3");

  auto autoCommit = OutraConexao();
  autoCommit->Transaction().Options.AutoCommit = true;
  TOrvQuery a(autoCommit.get());
  a.SQL.SetText("UPDATE ORV_ITENS SET DESCRICAO = 'auto' WHERE CODIGO = 3");
  a.ExecSQL();
  EXPECT_FALSE(autoCommit->InTransaction());
  Db().Rollback();
  EXPECT_EQ(Descricao(Db(), 3), "auto");
}

TEST_P(QueryTest, GetDatabaseCopiesAndReportsOpenFailures) {
  TOrvDatabase copia;
  copia.GetDatabase(&Db());
  EXPECT_TRUE(copia.Connected());
  EXPECT_EQ(copia.DriverID, Db().DriverID);
  EXPECT_EQ(Descricao(copia, 1), "Linha azul");

  TOrvDatabase quebrada;
  Erp().Configura(quebrada);
  quebrada.Database += "_inexistente";
  TOrvDatabase filha;
  std::string m = Mensagem([&] { filha.GetDatabase(&quebrada); });
  EXPECT_EQ(m.rfind("Erro ao abrir a base \r", 0), 0u) << m;
  EXPECT_GT(m.size(), std::string("Erro ao abrir a base \r").size());
}

TEST_P(QueryTest, ExecSQLErrorIsLoggedAndOnPostgresRollsBackRetaining) {
  Db().NmUsuario = "MARIA";
  TOrvQuery w(&Db());
  w.SQL.SetText("UPDATE ORV_ITENS SET DESCRICAO = 'antes do erro' WHERE CODIGO = 1");
  w.ExecSQL();
  TOrvQuery q(&Db());
  q.SQL.SetText("INSERT INTO ORV_ITENS (CODIGO) VALUES (1)");  // duplicate key
  std::string m = Mensagem([&] { q.ExecSQL(); });
  EXPECT_NE(m, "<sem erro>");
  EXPECT_EQ(m.find("ERRO PROVÁVEL"), std::string::npos);
  EXPECT_TRUE(Db().InTransaction());
  // PostgreSQL undid the transaction's work and goes on; Firebird keeps it
  EXPECT_EQ(Descricao(Db(), 1), EhPG() ? "Linha azul" : "antes do erro");

  std::string log = LogSQL();
  std::regex linha(R"(\|[0-9.]+\|\|MARIA\|\d\d/\d\d/\d\d \d\d:\d\d:\d\d\|ExecSQL \(.+\): INSERT INTO ORV_ITENS \(CODIGO\) VALUES \(1\)\|\r\n)");
  EXPECT_TRUE(std::regex_search(log, linha)) << log;
}

TEST_P(QueryTest, StatementsTracedWhenGravaLogIsOn) {
  Db().SetGravaLog(true);
  Db().NmUsuario = "JOAO";
  Um(Db(), "SELECT CODIGO,\r\n'a|b' AS X FROM ORV_ITENS");
  std::string log = LogSQL();
  EXPECT_NE(log.find("|JOAO|"), std::string::npos) << log;
  EXPECT_NE(log.find("|SELECT CODIGO, 'aßb' AS X FROM ORV_ITENS|"), std::string::npos) << log;
}

TEST_P(QueryTest, LockWaitPastTheLimitGivesTheDeadlockText) {
  auto outra = TravaItem1();
  TOrvQuery q(&Db());
  q.LimiteComandoMs = 300;
  q.SQL.SetText("UPDATE ORV_ITENS SET DESCRICAO = 'espera' WHERE CODIGO = 1");
  std::string m = Mensagem([&] { q.ExecSQL(); });
  EXPECT_EQ(m, "ERRO PROVÁVEL DE DEADLOCK :\r\r" + q.SQL.Text());
  EXPECT_NE(LogSQL().find("timeout expired"), std::string::npos);  // the driver message is logged

  // the connection stays usable once the lock is gone
  outra->Rollback();
  q.ExecSQL();
  EXPECT_EQ(q.RowsAffected(), 1);
}

TEST_P(QueryTest, TryExecSQLRetriesLockTimeoutsAndRaisesPlainErrorsAtOnce) {
  TOrvQuery antes(&Db());
  antes.SQL.SetText("UPDATE ORV_ITENS SET DESCRICAO = 'trabalho anterior' WHERE CODIGO = 2");
  antes.ExecSQL();
  auto outra = TravaItem1();
  TOrvQuery q(&Db());
  q.LimiteComandoMs = 200;
  q.SQL.SetText("UPDATE ORV_ITENS SET DESCRICAO = 'tenta' WHERE CODIGO = 1");
  std::string m = Mensagem([&] { q.TryExecSQL(); });
  EXPECT_NE(m.find("timeout expired"), std::string::npos) << m;  // the driver's message
  std::string log = LogSQL();
  EXPECT_NE(log.find("TryExecSQL (Tentativa: 4) ("), std::string::npos) << log;
  EXPECT_EQ(log.find("Tentativa: 1"), std::string::npos);  // only the final failure logs
  EXPECT_EQ(Descricao(Db(), 2), "trabalho anterior");      // never rolls back

  TOrvQuery erro(&Db());
  erro.SQL.SetText("UPDATE TABELA_INEXISTENTE SET X = 1");
  EXPECT_NE(Mensagem([&] { erro.TryExecSQL(); }), "<sem erro>");
  EXPECT_NE(LogSQL().find("TryExecSQL (Tentativa: 1) ("), std::string::npos);

  outra->Rollback();
  q.TryExecSQL();
  EXPECT_EQ(Descricao(Db(), 1), "tenta");
}

// The first statement of a transaction carries the transaction's start with it; its failure
// must still be its own, and a transaction that ran nothing ends cleanly.
TEST_P(QueryTest, FirstStatementOfATransactionFailsOnItsOwn) {
  Db().StartTransaction();
  EXPECT_TRUE(Db().InTransaction());
  TOrvQuery q(&Db());
  q.SQL.SetText("SELECT * FROM ORV_NAO_EXISTE");
  std::string erro = Mensagem([&] { q.Open(); });
  EXPECT_NE(MaiusculasAscii(erro).find("ORV_NAO_EXISTE"), std::string::npos) << erro;
  Db().Rollback();
  EXPECT_FALSE(Db().InTransaction());
  EXPECT_EQ(Descricao(Db(), 1), "Linha azul");

  Db().Rollback();
  Db().StartTransaction();
  Db().CommitRetaining();
  EXPECT_TRUE(Db().InTransaction());
  Db().Commit();
  EXPECT_FALSE(Db().InTransaction());
  TOrvQuery w(&Db());
  w.SQL.SetText("UPDATE ORV_ITENS SET DESCRICAO = 'nova' WHERE CODIGO = 2");
  w.ExecSQL();
  Db().Rollback();
  EXPECT_EQ(Descricao(Db(), 2), Descricao(*OutraConexao(), 2));
}

TEST_P(QueryTest, ArrayExecutionOfAThousandRows) {
  TOrvQuery q(&Db());
  q.SQL.SetText("INSERT INTO ORV_ITENS (CODIGO, DESCRICAO, QTDE) VALUES (:CODIGO, :DESCRICAO, :QTDE)");
  q.Params().SetArraySize(1000);
  for (int i = 0; i < 1000; ++i) {
    q.ParamByName("CODIGO").SetAsInteger(100 + i, i);
    q.ParamByName("DESCRICAO").SetAsString("item " + std::to_string(i), i);
    if (i % 2) q.ParamByName("QTDE").SetAsFloat(i * 0.5, i);  // even rows stay null
  }
  q.ExecSQL();
  EXPECT_EQ(q.RowsAffected(), 1000);
  EXPECT_EQ(Um(Db(), "SELECT COUNT(*) FROM ORV_ITENS WHERE CODIGO >= 100"), "1000");
  EXPECT_EQ(Um(Db(), "SELECT COUNT(*) FROM ORV_ITENS WHERE CODIGO >= 100 AND QTDE IS NULL"), "500");
  EXPECT_EQ(Um(Db(), "SELECT DESCRICAO FROM ORV_ITENS WHERE CODIGO = 1099"), "item 999");

  // a failing row stops the batch with the engine's message
  q.Params().SetArraySize(2);
  q.ParamByName("CODIGO").SetAsInteger(5000, 0);
  q.ParamByName("CODIGO").SetAsInteger(100, 1);  // duplicate
  EXPECT_NE(Mensagem([&] { q.ExecSQL(); }), "<sem erro>");
}

TEST_P(QueryTest, ConfigurationSchemaHasItsOwnDatabase) {
  EXPECT_EQ(Um(Config(), "SELECT CODREP FROM CONFIG_REPRES WHERE CONF_CODIGO = 1"), "0001");
  TOrvQuery q(&Db());
  q.SQL.SetText("SELECT * FROM CONFIG_REPRES");
  EXPECT_NE(Mensagem([&] { q.Open(); }), "<sem erro>");
}

TEST_P(QueryTest, ConnectionHandedOverRolledBackAndReusable) {
  TOrvQuery w(&Db());
  w.SQL.SetText("UPDATE ORV_ITENS SET DESCRICAO = 'pendente' WHERE CODIGO = 1");
  w.ExecSQL();
  Db().SetGravaLog(true);
  auto con = Db().ExtraiConexao();
  ASSERT_NE(con, nullptr);
  EXPECT_FALSE(con->EmTransacao());
  EXPECT_FALSE(Db().Connected());
  EXPECT_FALSE(Db().GravaLog);

  TOrvDatabase outra;
  Erp().Configura(outra);
  outra.AdotaConexao(std::move(con));
  EXPECT_TRUE(outra.Connected());
  EXPECT_EQ(outra.Params(), Db().Params());
  EXPECT_EQ(Descricao(outra, 1), "Linha azul");
}

ORV_INSTANCIA_MOTORES(QueryTest);

}  // namespace
}  // namespace orv
