// Connections kept between requests: reuse, clean hand-back, replacement of a broken one,
// the bound, and settings as the key.
#include "data/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/paths.h"
#include "data/query.h"
#include "dm/dm.h"
#include "support/db_harness.h"
#include "support/erp_home.h"
#include "support/http_cliente.h"

using namespace orv;

namespace {

class Pool : public teste::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    antes_ = pool().Config();
    ConfigPool c;
    c.maximo = 2;
    c.espera = std::chrono::seconds(20);
    pool().Configura(c);
  }
  void TearDown() override {
    pool().Esvazia();
    pool().Configura(antes_);
    DbTest::TearDown();
  }
  static TPoolConexoes& pool() { return TPoolConexoes::Global(); }
  std::string Valor(TOrvDatabase& db, const std::string& sql) {
    TOrvQuery q(&db);
    q.SQL.Add(sql);
    q.Open();
    return q.Fields(0).AsString();
  }
  std::string Sessao(TOrvDatabase& db) {
    return Valor(
        db, EhPG() ? "SELECT pg_backend_pid()" : "SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
  }
  // Ends a session from another one, as a server restart or an administrator would.
  void Encerra(const std::string& sessao) {
    if (EhPG()) {
      Valor(Db(), "SELECT pg_terminate_backend(" + sessao + ")");
    } else {
      TOrvQuery q(&Db());
      q.SQL.Add("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + sessao);
      q.ExecSQL();
      ASSERT_EQ(q.RowsAffected(), 1);
      Db().Commit();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ConfigPool antes_;
};

TEST_P(Pool, ReusesAConnectionAndGivesItBackClean) {
  TOrvDatabase a;
  Erp().Configura(a);
  pool().Abre(a);
  std::string sessao = Sessao(a);
  TOrvQuery ins(&a);
  ins.SQL.Add("INSERT INTO ORV_ITENS (CODIGO, DESCRICAO) VALUES (900, 'sem commit')");
  ins.ExecSQL();
  pool().Devolve(a);
  EXPECT_FALSE(a.Connected());
  EXPECT_EQ(pool().Ociosas(), 1);

  TOrvDatabase b;
  Erp().Configura(b);
  pool().Abre(b);
  EXPECT_EQ(Sessao(b), sessao);
  EXPECT_EQ(Valor(b, "SELECT COUNT(*) FROM ORV_ITENS WHERE CODIGO = 900"), "0");
  pool().Devolve(b);

  // Other settings are another key: a connection of their own.
  TOrvDatabase c;
  Erp().Configura(c);
  c.Password = "outra";
  pool().Abre(c);
  EXPECT_NE(Sessao(c), sessao);
  pool().Devolve(c);
  EXPECT_EQ(pool().Abertas(), 2);
}

TEST_P(Pool, WaitsWhenEveryConnectionIsBusy) {
  const auto antes = pool().Le();
  TOrvDatabase a, b;
  Erp().Configura(a);
  Erp().Configura(b);
  pool().Abre(a);
  pool().Abre(b);
  EXPECT_EQ(pool().Le().emprestadas, 2);
  std::atomic<bool> conseguiu{false};
  std::thread t([&] {
    TOrvDatabase c;
    Erp().Configura(c);
    pool().Abre(c);
    conseguiu = true;
    pool().Devolve(c);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(conseguiu.load());  // the bound holds while both are out
  pool().Devolve(a);
  t.join();
  EXPECT_TRUE(conseguiu.load());
  pool().Devolve(b);
  EXPECT_LE(pool().Abertas(), 2);
  // The one wait, and at least the time it was held back, reach the metrics.
  const auto depois = pool().Le();
  EXPECT_EQ(depois.esperas, antes.esperas + 1);
  EXPECT_GE(depois.tempoEspera - antes.tempoEspera, std::chrono::milliseconds(250));
  EXPECT_EQ(depois.emprestadas, 0);
  EXPECT_EQ(depois.ociosas, depois.abertas);
}

// A session the server ended while it sat idle is replaced on lending, whether the idle
// check is due (the trivial SELECT fails) or not (something waits on its socket).
TEST_P(Pool, ASessionEndedWhileIdleIsReplaced) {
  for (auto verificaApos : {std::chrono::milliseconds(0), std::chrono::milliseconds(3600000)}) {
    ConfigPool c = pool().Config();
    c.verificaApos = verificaApos;
    pool().Configura(c);
    TOrvDatabase a;
    Erp().Configura(a);
    pool().Abre(a);
    std::string sessao = Sessao(a);
    pool().Devolve(a);
    Encerra(sessao);
    TOrvDatabase b;
    Erp().Configura(b);
    pool().Abre(b);
    EXPECT_NE(Sessao(b), sessao) << verificaApos.count();
    pool().Devolve(b);
    EXPECT_EQ(pool().Abertas(), 1) << verificaApos.count();
    pool().Esvazia();
  }
}

// A session that dies while lent is not put back: under load no connection stays idle long
// enough for the check, and every request that got it would fail.
TEST_P(Pool, AConnectionThatBrokeWhileLentIsNotKept) {
  ConfigPool c = pool().Config();
  c.verificaApos = std::chrono::hours(1);
  pool().Configura(c);
  TOrvDatabase a;
  Erp().Configura(a);
  pool().Abre(a);
  std::string sessao = Sessao(a);
  Encerra(sessao);
  EXPECT_THROW(Sessao(a), EDatabaseError);
  pool().Devolve(a);
  EXPECT_EQ(pool().Ociosas(), 0);
  EXPECT_EQ(pool().Abertas(), 0);
  TOrvDatabase b;
  Erp().Configura(b);
  pool().Abre(b);
  EXPECT_NE(Sessao(b), sessao);
  pool().Devolve(b);
}

// A session that died while lent, unnoticed by its borrower, is given back with its rollback
// unread: the next borrower finds the failure, gets a new session and is served, and the
// bound still counts right.
TEST_P(Pool, AFailedDeferredRollbackReplacesTheConnection) {
  ConfigPool c = pool().Config();
  c.verificaApos = std::chrono::hours(1);
  c.maximo = 1;
  pool().Configura(c);
  TOrvDatabase a;
  Erp().Configura(a);
  pool().Abre(a);
  std::string sessao = Sessao(a);
  TOrvQuery ins(&a);
  ins.SQL.Add("INSERT INTO ORV_ITENS (CODIGO, DESCRICAO) VALUES (901, 'perdido')");
  ins.ExecSQL();
  Encerra(sessao);
  pool().Devolve(a);
  for (int i = 0; i < 2; ++i) {
    TOrvDatabase b;
    Erp().Configura(b);
    pool().Abre(b);
    EXPECT_NE(Sessao(b), sessao);
    EXPECT_EQ(Valor(b, "SELECT COUNT(*) FROM ORV_ITENS WHERE CODIGO = 901"), "0");
    pool().Devolve(b);
  }
  EXPECT_EQ(pool().Abertas(), 1);
}

// The key is the one the connection was lent under: settings changed while it is out (a
// request switching databases) must not file it under the new ones.
TEST_P(Pool, AConnectionGoesBackUnderTheKeyItWasLentWith) {
  TOrvDatabase a;
  Erp().Configura(a);
  pool().Abre(a);
  std::string sessao = Sessao(a);
  a.Password = "outra";
  pool().Devolve(a);
  TOrvDatabase b;
  Erp().Configura(b);
  b.Password = "outra";
  pool().Abre(b);
  EXPECT_NE(Sessao(b), sessao);
  pool().Devolve(b);
  TOrvDatabase c;
  Erp().Configura(c);
  pool().Abre(c);
  EXPECT_EQ(Sessao(c), sessao);
  pool().Devolve(c);
}

// A failed connect gives its place back: a pool of one still serves after two of them, and
// its wait still ends with its text.
TEST_P(Pool, FailedConnectsGiveTheirPlaceBack) {
  ConfigPool c = pool().Config();
  c.maximo = 1;
  c.espera = std::chrono::seconds(1);
  pool().Configura(c);
  for (int i = 0; i < 2; ++i) {
    TOrvDatabase x;
    Erp().Configura(x);
    x.Database += "_nao_existe";
    EXPECT_THROW(pool().Abre(x), std::exception);
  }
  EXPECT_EQ(pool().Abertas(), 0);
  TOrvDatabase a;
  Erp().Configura(a);
  pool().Abre(a);
  EXPECT_TRUE(a.Connected());
  TOrvDatabase b;
  Erp().Configura(b);
  try {
    pool().Abre(b);
    ADD_FAILURE() << "a second connection in a pool of one";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Tempo esgotado aguardando uma conexão livre com a base de dados.");
  }
  pool().Devolve(a);
  pool().Abre(b);
  EXPECT_TRUE(b.Connected());
  pool().Devolve(b);
}

// Outside SQL marks the session: kept only where the engine resets it (PostgreSQL), whose
// reset undoes what the session was given.
TEST_P(Pool, AChangedSessionIsResetOrClosed) {
  TOrvDatabase a;
  Erp().Configura(a);
  pool().Abre(a);
  std::string sessao = Sessao(a);
  Valor(a, EhPG() ? "SELECT set_config('application_name', 'sujo', false)"
                  : "SELECT RDB$SET_CONTEXT('USER_SESSION', 'ORV', 'sujo') FROM RDB$DATABASE");
  a.Commit();
  a.MarcaSessaoAlterada();
  pool().Devolve(a);
  EXPECT_EQ(pool().Ociosas(), EhPG() ? 1 : 0);
  TOrvDatabase b;
  Erp().Configura(b);
  pool().Abre(b);
  EXPECT_EQ(Sessao(b) == sessao, EhPG());
  EXPECT_EQ(Valor(b, EhPG() ? "SELECT current_setting('application_name')"
                            : "SELECT COALESCE(RDB$GET_CONTEXT('USER_SESSION', 'ORV'), 'nada') FROM RDB$DATABASE"),
            EhPG() ? "OrvServicoApl" : "nada");
  pool().Devolve(b);
}

TEST_P(Pool, OffMeansOpenAndClose) {
  ConfigPool c = pool().Config();
  c.ativo = false;
  pool().Configura(c);
  TOrvDatabase a;
  Erp().Configura(a);
  pool().Abre(a);
  EXPECT_TRUE(a.Connected());
  pool().Devolve(a);
  EXPECT_FALSE(a.Connected());
  EXPECT_EQ(pool().Abertas(), 0);
}

// Each TDM is one request: the settings come from Orv.ini as it stands at that moment.
TEST_P(Pool, ChangedOrvIniSwitchesDatabasesOnTheNextRequest) {
  teste::HomeTemporaria home;
  SetHomeDir(home.Caminho());
  teste::BaseTeste segunda(motor(), "erp");
  {
    auto db = segunda.NovaConexao();
    TOrvQuery q(db.get());
    q.SQL.Add("UPDATE ORV_ITENS SET DESCRICAO = 'segunda base' WHERE CODIGO = 1");
    q.ExecSQL();
    db->Commit();
  }
  auto descricao = [&] {
    TDM dm;
    EXPECT_TRUE(dm.ConectaBaseERP());
    return Valor(dm.OrvDtERP, "SELECT DESCRICAO FROM ORV_ITENS WHERE CODIGO = 1");
  };
  home.Escreve("Orv.ini", teste::SecaoBanco(Erp()));
  EXPECT_EQ(descricao(), "Linha azul");
  EXPECT_EQ(descricao(), "Linha azul");
  home.Escreve("Orv.ini", teste::SecaoBanco(segunda));
  EXPECT_EQ(descricao(), "segunda base");
  home.Escreve("Orv.ini", teste::SecaoBanco(Erp()));
  EXPECT_EQ(descricao(), "Linha azul");
  EXPECT_EQ(pool().Abertas(), 2);  // one kept per database
  pool().Esvazia();
}

// ProximoERP takes a second connection while its request holds one: with every connection
// out it must not wait for one that only its own request could give back.
TEST_P(Pool, ProximoERPOnAnExhaustedPoolDoesNotWait) {
  teste::HomeTemporaria home;
  SetHomeDir(home.Caminho());
  home.Escreve("Orv.ini", teste::SecaoBanco(Erp()));
  ConfigPool c = pool().Config();
  c.maximo = 1;
  c.espera = std::chrono::seconds(1);
  pool().Configura(c);
  {
    TDM dm;
    ASSERT_TRUE(dm.ConectaBaseERP());
    EXPECT_EQ(dm.ProximoERP("001", "ORV_SEQ", "CODIGO", 5), "00001");
    EXPECT_EQ(pool().Abertas(), 1);
  }
  c.maximo = 2;
  pool().Configura(c);
  TDM dm;
  ASSERT_TRUE(dm.ConectaBaseERP());
  EXPECT_EQ(dm.ProximoERP("001", "ORV_SEQ", "CODIGO", 5), "00002");
  EXPECT_EQ(dm.ProximoERP("001", "ORV_SEQ", "CODIGO", 5), "00003");
  EXPECT_EQ(pool().Abertas(), 2);  // the sequence's connection is kept and reused
  EXPECT_EQ(pool().Ociosas(), 1);
}

ORV_INSTANCIA_MOTORES(Pool);

}  // namespace
