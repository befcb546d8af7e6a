// The database goes away while requests run, then comes back (PostgreSQL: every session ended
// and new ones refused for a while; Firebird: every other attachment killed, repeatedly):
// answers during the outage stay within the contract, none hangs, the service resumes by
// itself and no write is reported as done without being stored.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>

#include "api/json.h"
#include "data/query.h"
#include "support/http_cliente.h"
#include "support/servico_teste.h"

using namespace orv::teste;
using namespace std::chrono_literals;

namespace {

class ReinicioBanco : public ServicoTeste {
 protected:
  // A connection to the cluster's maintenance database, to act on the clone from outside.
  std::unique_ptr<orv::TOrvDatabase> Administracao() {
    auto db = std::make_unique<orv::TOrvDatabase>();
    Erp().Configura(*db);
    db->Database = "postgres";
    db->Open();
    return db;
  }
  void Roda(orv::TOrvDatabase& db, const std::string& sql) {
    orv::TOrvQuery q(&db);
    q.SQL.SetText(sql);
    q.ExecSQL();
    db.Commit();
  }
  // As a restart looks from the server: every session ends and new ones are refused.
  void Derruba(orv::TOrvDatabase& adm, const std::string& base) {
    Roda(adm, "ALTER DATABASE \"" + base + "\" ALLOW_CONNECTIONS false");
    Roda(adm, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + base + "'");
  }
  void Religa(orv::TOrvDatabase& adm, const std::string& base) {
    Roda(adm, "ALTER DATABASE \"" + base + "\" ALLOW_CONNECTIONS true");
  }
};

// An answer the contract gives: the operation's own JSON (rows, `[]`, an error envelope or
// the ad-hoc SQL's "executou" object), or 503 when no worker was free.
bool DoContrato(const RespostaTeste& r) {
  if (r.status == 503) return true;
  if (r.status != 200 && r.status != 400 && r.status != 500) return false;
  orv::json::Value v;
  return orv::json::Parse(r.corpo, v) && (v.IsArray() || v.IsObject());
}

TEST_P(ReinicioBanco, AnOutageUnderLoadEndsCleanAndLosesNoWrite) {
  Executa("CREATE TABLE ORV_REINICIO (ID INTEGER NOT NULL PRIMARY KEY)");
  // The company map read on every request: a killed attachment once crashed in that read.
  Inicia("[OrvServicoApl]\nLimiteSQLSegundos=20\nMapaValidadeMs=0\n");
  std::string base;
  std::unique_ptr<orv::TOrvDatabase> adm;
  if (EhPG()) {
    base = Um("SELECT current_database()");
    adm = Administracao();
  }

  std::atomic<bool> parar{false};
  std::atomic<int> proximo{1};
  std::mutex m;
  std::set<int> confirmados;
  std::vector<std::string> fora;
  std::atomic<int> total{0}, falhas{0};
  std::atomic<long> maisLenta{0};
  const auto limite = 40s;  // the longest a request may take: connect and statement limits
  auto anota = [&](const std::string& o, const RespostaTeste& r, std::chrono::steady_clock::duration d) {
    ++total;
    const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    for (long v = maisLenta; ms > v && !maisLenta.compare_exchange_weak(v, ms);) {
    }
    if (r.status != 200 || r.corpo == "[]" || r.corpo.find(R"("executou":"false")") != std::string::npos)
      ++falhas;
    if (DoContrato(r) && d < limite) return;
    std::lock_guard g(m);
    fora.push_back(o + " " + std::to_string(r.status) + " " +
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) +
                   "ms " + r.bruta.substr(0, 300));
  };
  std::vector<std::thread> clientes;
  for (int i = 0; i < 4; ++i)
    clientes.emplace_back([&] {
      while (!parar) {
        auto t0 = std::chrono::steady_clock::now();
        auto r = Requisita(srv_->Porta(), "GET", "/CorLista", {{"Token", token_}}, "", 90s);
        anota("CorLista", r, std::chrono::steady_clock::now() - t0);
      }
    });
  for (int i = 0; i < 4; ++i)
    clientes.emplace_back([&] {
      while (!parar) {
        const int id = proximo++;
        auto t0 = std::chrono::steady_clock::now();
        auto r = Requisita(srv_->Porta(), "POST", "/executaSQLTransaction", {{"Token", token_}},
                      R"j([{"baseDados":"ERP","sql":["INSERT INTO ORV_REINICIO (ID) VALUES ()j" +
                          std::to_string(id) + R"j()"]}])j", 90s);
        anota("executaSQLTransaction", r, std::chrono::steady_clock::now() - t0);
        if (r.status == 200 && r.corpo.find(R"("executou":"true")") != std::string::npos) {
          std::lock_guard g(m);
          confirmados.insert(id);
        }
      }
    });
  std::this_thread::sleep_for(1s);
  const int antes = total;
  if (EhPG()) {
    Derruba(*adm, base);
    std::this_thread::sleep_for(3s);
    Religa(*adm, base);
  } else {
    // The embedded engine gives the file to the server alone: the server itself ends the
    // other attachments, over and over, while the statements run.
    for (int i = 0; i < 15; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      auto r = Requisita(
          srv_->Porta(), "POST", "/executaSQLTransaction", {{"Token", token_}},
          R"([{"baseDados":"ERP","sql":["DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION"]}])",
          90s);
      anota("MON$ATTACHMENTS", r, std::chrono::steady_clock::now() - t0);
      std::this_thread::sleep_for(200ms);
    }
  }
  std::this_thread::sleep_for(2s);
  parar = true;
  for (auto& t : clientes) t.join();

  EXPECT_GT(antes, 0) << "no request was served before the outage";
  EXPECT_GT(falhas, 0) << "no request met the outage";
  std::cout << total << " requests, " << falhas << " failed in the outage, slowest " << maisLenta
            << " ms\n";
  EXPECT_TRUE(fora.empty()) << fora.size() << " answers outside the contract, first: " << fora[0]
                            << "\n" << srv_->Saida();
  // Once the database is back, every request is served, first one included.
  for (int i = 0; i < 20; ++i) {
    auto r = Get("/CorLista");
    ASSERT_EQ(r.status, 200) << r.corpo;
    ASSERT_NE(r.corpo, "[]") << "request " << i << " after the restart got no rows";
  }
  // Read through the server: the embedded engine's file is the server's while it runs.
  auto lidos = Json(Post("/executaSQLSelect",
                         R"([{"baseDados":"ERP","sql":"SELECT ID FROM ORV_REINICIO"}])"));
  ASSERT_TRUE(lidos.IsArray() && lidos.size() == 1 && lidos[0].Find("dados")) << orv::json::Write(lidos);
  std::set<int> gravados;
  for (const auto& l : lidos[0].Find("dados")->items()) gravados.insert(std::stoi(l.Find("ID")->AsText()));
  std::vector<int> perdidos;
  for (int id : confirmados)
    if (!gravados.count(id)) perdidos.push_back(id);
  EXPECT_TRUE(perdidos.empty()) << perdidos.size() << " writes answered as done are missing";
  EXPECT_FALSE(confirmados.empty());
}

ORV_INSTANCIA_MOTORES(ReinicioBanco);

}  // namespace
