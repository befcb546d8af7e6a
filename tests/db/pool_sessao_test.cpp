// The pool seen from requests: whatever one request does to its session, the next one gets a
// clean session of the right database; a request that holds a connection never waits for a
// second one; sessions ended from outside never reach a request.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "data/pool.h"
#include "data/query.h"
#include "support/servico_teste.h"

using namespace orv;

namespace {

class PoolSessao : public teste::ServicoTeste {
 protected:
  void SetUp() override {
    ServicoTeste::SetUp();
    antes_ = pool().Config();
    pool().Esvazia();
    ConfigPool c;
    c.maximo = 2;
    c.espera = std::chrono::seconds(10);
    pool().Configura(c);
  }
  void TearDown() override {
    pool().Esvazia();
    pool().Configura(antes_);
    ServicoTeste::TearDown();
  }
  static TPoolConexoes& pool() { return TPoolConexoes::Global(); }

  std::string Corpo(const std::string& sql, bool lista) {
    json::Value corpo = json::Value::Array(), o = json::Value::Object();
    o.Add("baseDados", json::Value::String("ERP"));
    if (lista) {
      json::Value l = json::Value::Array();
      l.Push(json::Value::String(sql));
      o.Add("sql", std::move(l));
    } else {
      o.Add("sql", json::Value::String(sql));
    }
    corpo.Push(std::move(o));
    return json::Write(corpo);
  }
  // One request running the client's statement (in a transaction, committed).
  std::string Transacao(const std::string& sql) {
    std::string corpo = Corpo(sql, true);
    return Chama("executaSQLTransaction", {}, &corpo);
  }
  // One request reading the first column of the first row.
  std::string Select(const std::string& sql) {
    std::string corpo = Corpo(sql, false);
    json::Value v = Json(Chama("executaSQLSelect", {}, &corpo));
    const json::Value* dados = v.size() == 1 ? v[0].Find("dados") : nullptr;
    if (!dados || dados->size() == 0) return "<falhou> " + json::Write(v);
    return dados->operator[](0).members().begin()->second.AsText();
  }
  std::string Sessao() {
    return Select(EhPG() ? "SELECT pg_backend_pid() AS V" : "SELECT CURRENT_CONNECTION AS V FROM RDB$DATABASE");
  }
  ConfigPool antes_;
};

// Each statement changes its session; the next request must see none of it. PostgreSQL resets
// the kept session; Firebird, which cannot, closes it.
TEST_P(PoolSessao, NoSessionStateCrossesRequests) {
  struct Caso {
    bool lista;           // executaSQLTransaction (else executaSQLSelect)
    const char* muda;
    const char* confere;  // must answer `limpo`
    const char* limpo;
  };
  const std::vector<Caso> pg = {
      {true, "SET DateStyle = 'SQL, DMY'", "SELECT current_setting('DateStyle') AS V", "ISO, YMD"},
      {true, "SET client_encoding = 'LATIN1'", "SELECT current_setting('client_encoding') AS V", "UTF8"},
      {true, "CREATE TEMP TABLE ORV_ITENS (CODIGO INTEGER, DESCRICAO VARCHAR(40))",
       "SELECT DESCRICAO AS V FROM ORV_ITENS WHERE CODIGO = 1", "Linha azul"},
      {false, "SELECT pg_advisory_lock(4242) AS V",
       "SELECT COUNT(*) AS V FROM pg_locks WHERE locktype = 'advisory'", "0"},
      {true, "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY",
       "SELECT current_setting('default_transaction_read_only') AS V", "off"},
  };
  const std::vector<Caso> fb = {
      {false, "SELECT RDB$SET_CONTEXT('USER_SESSION', 'ORV', 'sujo') AS V FROM RDB$DATABASE",
       "SELECT COALESCE(RDB$GET_CONTEXT('USER_SESSION', 'ORV'), 'nada') AS V FROM RDB$DATABASE",
       "nada"},
  };
  for (const Caso& c : EhPG() ? pg : fb) {
    SCOPED_TRACE(c.muda);
    const std::string antes = Sessao();
    if (c.lista) {
      EXPECT_EQ(Transacao(c.muda), R"([{"executou":"true"}])");
    } else {
      EXPECT_NE(Select(c.muda).rfind("<falhou>", 0), 0u);
    }
    EXPECT_EQ(pool().Ociosas(), EhPG() ? 1 : 0);  // kept reset, or closed
    EXPECT_EQ(Select(c.confere), c.limpo);
    if (EhPG()) {
      EXPECT_EQ(Sessao(), antes);  // the same session, reset
    }
  }
}

// A request that holds its ERP connection and then asks for the configuration one must not
// wait on a pool that only requests like it could free.
TEST_P(PoolSessao, ARequestHoldingAConnectionNeverWaitsForASecond) {
  ComConfigurador();
  std::atomic<int> vazias{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i)
    ts.emplace_back([&] {
      for (int k = 0; k < 3; ++k)
        if (Chama("DadosEmpresa", {"config=1"}) == "[]") ++vazias;
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(vazias.load(), 0);
  EXPECT_LE(pool().Abertas(), 2);
}

// Sessions ended from outside while idle (a server restart, an administrator) are found
// before any request gets them: with every pooled session killed between two rounds of
// concurrent requests, none of the second round fails.
TEST_P(PoolSessao, KilledSessionsReachNoRequest) {
  constexpr int kThreads = 4;
  ConfigPool c = pool().Config();
  c.maximo = kThreads;
  c.verificaApos = std::chrono::hours(1);  // only the cheap look runs
  pool().Configura(c);
  auto rodada = [&] {
    std::atomic<int> falhas{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < kThreads; ++i)
      ts.emplace_back([&] {
        for (int k = 0; k < 10; ++k)
          if (Chama("CorLista", {}) == "[]") ++falhas;
      });
    for (auto& t : ts) t.join();
    return falhas.load();
  };
  ASSERT_EQ(rodada(), 0);
  ASSERT_GT(pool().Ociosas(), 0);
  TOrvQuery q(&Db());  // the one session spared
  if (EhPG()) {
    q.SQL.Add("SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity");
    q.SQL.Add("WHERE datname = current_database() AND pid <> pg_backend_pid()");
    q.Open();
  } else {
    q.SQL.Add("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
    q.SQL.Add("AND MON$SYSTEM_FLAG = 0");
    q.ExecSQL();
    EXPECT_GT(q.RowsAffected(), 0);
  }
  Db().Commit();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the server's notice arrives
  EXPECT_EQ(rodada(), 0);
}

ORV_INSTANCIA_MOTORES(PoolSessao);

}  // namespace
