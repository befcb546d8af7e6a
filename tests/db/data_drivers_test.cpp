// Driver behaviour on both engines: write parameters typed by the column, text in character
// set NONE, bounded cancels, and the smaller error paths.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "data/memtable.h"
#include "data/query.h"
#include "dm/dm.h"
#include "support/db_harness.h"

namespace orv {
namespace {

class Drivers : public teste::DbTest {
 protected:
  void Executa(const std::string& sql) {
    TOrvQuery q(&Db());
    q.SQL.SetText(sql);
    q.ExecSQL();
    Db().Commit();
  }
  std::string Um(const std::string& sql) {
    TOrvQuery q(&Db());
    q.SQL.SetText(sql);
    q.Open();
    std::string r;
    for (int i = 0; i < q.FieldCount(); ++i) r += (i ? "|" : "") + q.Fields(i).AsString();
    return r;
  }
};

// The mapping rules make a TIMESTAMP column a time of day for reading; writing through
// MontaInsert must still send the whole date-time, whether the value comes as text (as the
// order endpoint binds it) or as a date-time.
TEST_P(Drivers, MontaInsertWritesATimestampWithItsDate) {
  Executa("CREATE TABLE ORV_TS (ID INTEGER NOT NULL, DT_ALTERA TIMESTAMP)");
  auto ins = TDM::MontaInsert(Db(), "ORV_TS");
  EXPECT_EQ(ins->ParamByName("DT_ALTERA").DataType(), TFieldType::dtDateTimeStamp);
  struct Caso {
    int id;
    TOrvValor valor;
  } casos[] = {{1, std::string("22/12/2025 10:30:00")},
               {2, TDataHora{2025, 12, 22, 10, 30, 0, 0}}};
  for (const auto& c : casos) {
    ins->ParamByName("ID").SetValue(int64_t{c.id}, ins->ParamByName("ID").DataType());
    TOrvParam& p = ins->ParamByName("DT_ALTERA");
    p.SetValue(c.valor, p.DataType());
    ins->ExecSQL();
  }
  Db().Commit();
  for (int id : {1, 2})
    EXPECT_EQ(Um("SELECT EXTRACT(YEAR FROM DT_ALTERA), EXTRACT(MONTH FROM DT_ALTERA), "
                 "EXTRACT(DAY FROM DT_ALTERA), EXTRACT(HOUR FROM DT_ALTERA), "
                 "EXTRACT(MINUTE FROM DT_ALTERA) FROM ORV_TS WHERE ID = " + std::to_string(id)),
              "2025|12|22|10|30")
        << id;
}

// Older ERP databases keep text in CHARSET NONE, in the code page of CodificacaoNone: it is
// read and written as UTF-8 here, stored in that code page there.
TEST_P(Drivers, CharsetNoneTextRoundTrip) {
  if (EhPG()) GTEST_SKIP() << "PostgreSQL has no character set NONE";
  Executa("CREATE TABLE ORV_NONE (ID INTEGER, NOME VARCHAR(20) CHARACTER SET NONE, "
          "FIXO CHAR(6) CHARACTER SET NONE, OBS BLOB SUB_TYPE TEXT CHARACTER SET NONE)");
  TOrvQuery ins(&Db());
  ins.SQL.Add("INSERT INTO ORV_NONE (ID, NOME, FIXO, OBS) VALUES (1, :NOME, :FIXO, :OBS)");
  ins.ParamByName("NOME").SetAsString("Café");
  ins.ParamByName("FIXO").SetAsString("Pão");
  ins.ParamByName("OBS").SetAsMemo("Ação rápida");
  ins.ExecSQL();
  Db().Commit();
  EXPECT_EQ(Um("SELECT NOME, FIXO, OBS FROM ORV_NONE"), "Café|Pão|Ação rápida");
  // One byte per letter: stored in WIN1252, not as UTF-8.
  EXPECT_EQ(Um("SELECT OCTET_LENGTH(NOME), OCTET_LENGTH(TRIM(FIXO)) FROM ORV_NONE"), "4|3");
  // A search by a NONE column finds the text as the ERP wrote it.
  TOrvQuery q(&Db());
  q.SQL.Add("SELECT ID FROM ORV_NONE WHERE NOME = :NOME");
  q.ParamByName("NOME").SetAsString("Café");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 1);
  // A character the code page lacks becomes "?".
  Executa("UPDATE ORV_NONE SET NOME = NULL");
  TOrvQuery upd(&Db());
  upd.SQL.Add("UPDATE ORV_NONE SET NOME = :NOME");
  upd.ParamByName("NOME").SetAsString("a\xE2\x88\x9E" "b");  // "a∞b"
  upd.ExecSQL();
  Db().Commit();
  EXPECT_EQ(Um("SELECT NOME FROM ORV_NONE"), "a?b");
}

// Accepts connections and forwards the first one to the server; later ones (the cancel) are
// taken and never answered, as a broken network or a stuck server would.
class ProxyMudo {
 public:
  ProxyMudo(const std::string& host, int porta) {
    escuta_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(escuta_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(escuta_, 16);
    socklen_t n = sizeof a;
    ::getsockname(escuta_, reinterpret_cast<sockaddr*>(&a), &n);
    porta_ = ntohs(a.sin_port);
    t_ = std::thread([this, host, porta] {
      int cli = ::accept(escuta_, nullptr, nullptr);
      int srv = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in s{};
      s.sin_family = AF_INET;
      s.sin_port = htons(static_cast<uint16_t>(porta));
      ::inet_pton(AF_INET, host.c_str(), &s.sin_addr);
      if (::connect(srv, reinterpret_cast<sockaddr*>(&s), sizeof s) != 0) return;
      char buf[16384];
      while (!fim_) {
        pollfd p[2] = {{cli, POLLIN, 0}, {srv, POLLIN, 0}};
        if (::poll(p, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i)
          if (p[i].revents) {
            ssize_t r = ::read(p[i].fd, buf, sizeof buf);
            if (r <= 0) {
              fim_ = true;
              break;
            }
            (void)!::write(i == 0 ? srv : cli, buf, r);
          }
      }
      ::close(cli);
      ::close(srv);
    });
  }
  ~ProxyMudo() {
    fim_ = true;
    ::shutdown(escuta_, SHUT_RDWR);
    t_.join();
    ::close(escuta_);
  }
  int Porta() const { return porta_; }

 private:
  int escuta_ = -1, porta_ = 0;
  std::atomic<bool> fim_{false};
  std::thread t_;
};

// A cancel that never gets an answer holds up no other statement's time limit.
TEST_P(Drivers, AnUnansweredCancelKeepsOtherLimits) {
  if (!EhPG()) GTEST_SKIP() << "the embedded engine cancels in process";
  const char* host = std::getenv("ORV_PG_HOST");
  const char* porta = std::getenv("ORV_PG_PORT");
  ASSERT_TRUE(host && porta);
  ProxyMudo proxy(host, std::atoi(porta));
  TOrvDatabase mudo;
  Erp().Configura(mudo);
  mudo.HostName = "127.0.0.1";
  mudo.Port = proxy.Porta();
  mudo.Open();
  std::thread t([&] {
    TOrvQuery q(&mudo);
    q.LimiteComandoMs = 100;
    q.SQL.Add("SELECT pg_sleep(1.5)");
    EXPECT_NO_THROW(q.ExecSQL());  // its cancel never arrives: the statement just ends
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its cancel is out
  TOrvQuery q(&Db());
  q.LimiteComandoMs = 300;
  q.SQL.Add("SELECT pg_sleep(30)");
  try {
    q.ExecSQL();
    ADD_FAILURE() << "the limit was not kept";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("ERRO PROVÁVEL DE DEADLOCK"), std::string::npos) << e.what();
  }
  t.join();
  mudo.Close();
}

TEST_P(Drivers, SmallerErrorPaths) {
  if (EhPG()) {  // a result the driver does not read still explains itself
    Um("SELECT COUNT(*) FROM ORV_ITENS");  // the transaction is open: COPY runs on its own
    TOrvQuery q(&Db());
    q.SQL.Add("COPY ORV_ITENS TO STDOUT");
    try {
      q.Open();
      ADD_FAILURE();
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("PGRES_COPY_OUT"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Um("SELECT COUNT(*) FROM ORV_ITENS WHERE CODIGO = 1"), "1");  // still usable
  }
  // A failed prepare on a long-lived attachment: the statement is freed and the
  // connection keeps working.
  for (int i = 0; i < 50; ++i) {
    TOrvQuery q(&Db());
    q.SQL.Add("SELECT NAO_EXISTE FROM ORV_ITENS");
    EXPECT_THROW(q.Open(), EDatabaseError);
  }
  EXPECT_EQ(Um("SELECT COUNT(*) FROM ORV_ITENS WHERE CODIGO = 1"), "1");
  // Fields looked up before the table exists are simply not there yet.
  TOrvMemTable t;
  t.AddField("CODIGO", TFieldType::dtInt32);
  EXPECT_EQ(t.FindField("CODIGO"), nullptr);
  t.CreateDataSet();
  EXPECT_NE(t.FindField("CODIGO"), nullptr);
}

ORV_INSTANCIA_MOTORES(Drivers);

}  // namespace
}  // namespace orv
