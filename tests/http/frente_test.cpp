// The HTTP front under stop, overload and hostile callers: the real executable over loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "data/query.h"
#include "support/http_cliente.h"
#include "support/servico_teste.h"

using namespace orv::teste;
using namespace std::chrono_literals;

namespace {

// One raw client connection, from a chosen loopback address.
class Conexao {
 public:
  explicit Conexao(unsigned short porta, const char* origem = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in o{};
    o.sin_family = AF_INET;
    inet_pton(AF_INET, origem, &o.sin_addr);
    bind(fd_, reinterpret_cast<sockaddr*>(&o), sizeof o);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(porta);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Conexao() {
    if (fd_ >= 0) close(fd_);
  }
  bool Aberta() const { return fd_ >= 0; }
  bool Envia(const std::string& s) {
    size_t feito = 0;
    while (feito < s.size()) {
      ssize_t n = send(fd_, s.data() + feito, s.size() - feito, MSG_NOSIGNAL);
      if (n <= 0) return false;
      feito += static_cast<size_t>(n);
    }
    return true;
  }
  // Reads until `fim` shows up, the server closes, or `limite` passes (only a hang is caught).
  std::string Le(const std::string& fim = "", std::chrono::seconds limite = 20s) {
    auto ate = std::chrono::steady_clock::now() + limite;
    char buf[8192];
    while (std::chrono::steady_clock::now() < ate) {
      if (!fim.empty() && lido_.find(fim) != std::string::npos) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        fechada_ = true;
        break;
      }
      lido_.append(buf, static_cast<size_t>(n));
    }
    return lido_;
  }
  bool Fechada() const { return fechada_; }
  // Goes away with a reset, as a client killed mid-answer does.
  void Reinicia() {
    linger l{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::string lido_;
  bool fechada_ = false;
};

int Status(const std::string& resposta) {
  return resposta.size() > 12 && resposta.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(resposta.substr(9, 3)) : 0;
}

std::string Corpo(const std::string& resposta) {
  auto p = resposta.find("\r\n\r\n");
  return p == std::string::npos ? "" : resposta.substr(p + 4);
}

std::string LogDoDia(const HomeTemporaria& home) {
  std::string todo;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(home.Caminho() / "Logs_OrvServicoApl", ec))
    todo += home.Le("Logs_OrvServicoApl/" + e.path().filename().string());
  return todo;
}

// Peak resident memory of a process, in MB.
long PicoMemoriaMB(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string linha;
  while (std::getline(f, linha))
    if (linha.rfind("VmHWM:", 0) == 0) return std::stol(linha.substr(6)) / 1024;
  return -1;
}

// Waits until the listener is closed, which is the first thing stopping does.
bool EsperaEscutaFechar(unsigned short porta) {
  for (int i = 0; i < 500; ++i) {
    if (!Conexao(porta).Aberta()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// ---- Without a database -------------------------------------------------------------------

class Frente : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new HomeTemporaria();
    home_->Escreve("Orv.ini", "[Servico2]\nPorta=0\nLogConsumo=S\n[OrvServicoApl]\nLimiteCorpoKB=1\n");
    srv_ = new ServidorTeste(home_->Caminho());
    ASSERT_NE(srv_->Porta(), 0) << srv_->Saida();
  }
  static void TearDownTestSuite() {
    delete srv_;
    delete home_;
  }
  static unsigned short Porta() { return srv_->Porta(); }
  static inline HomeTemporaria* home_;
  static inline ServidorTeste* srv_;
};

std::string Chunked(size_t tamanho) {
  std::string r = "POST /NaoExiste HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  char hex[32];
  size_t resta = tamanho;
  while (resta > 0) {
    size_t n = std::min<size_t>(resta, 300);
    snprintf(hex, sizeof hex, "%zx\r\n", n);
    r += hex + std::string(n, 'a') + "\r\n";
    resta -= n;
  }
  return r + "0\r\n\r\n";
}

TEST_F(Frente, ChunkedBodyIsHeldToTheLimit) {
  // LimiteCorpoKB is 1 here.
  EXPECT_EQ(EnviaBruto(Porta(), Chunked(1024)).status, 200);
  auto r = EnviaBruto(Porta(), Chunked(1025));
  EXPECT_EQ(r.status, 413) << r.bruta;
}

TEST_F(Frente, MalformedRequestsGet400) {
  struct Caso {
    const char* nome;
    std::string bytes;
  } casos[] = {
      {"request line", "GARBAGE\r\n\r\n"},
      {"duplicate length", "POST /TesteConexao HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab"},
      {"chunk size", "POST /TesteConexao HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n"},
  };
  for (const auto& c : casos) EXPECT_EQ(EnviaBruto(Porta(), c.bytes).status, 400) << c.nome;
}

TEST_F(Frente, AbsoluteFormTargetDispatchesItsPath) {
  auto r = EnviaBruto(Porta(), "GET http://h:80/TesteConexao?x=1 HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.corpo, R"([{"resultado":"True"}])");
}

TEST_F(Frente, ExpectContinueIsAnswered) {
  Conexao c(Porta());
  ASSERT_TRUE(c.Aberta());
  c.Envia("POST /TesteConexao HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
  EXPECT_EQ(c.Le("\r\n\r\n").rfind("HTTP/1.1 100 Continue\r\n\r\n", 0), 0u);
  c.Envia("[]");
  std::string r = c.Le();
  EXPECT_NE(r.find("HTTP/1.1 200"), std::string::npos) << r;
}

TEST_F(Frente, ProbesDoNotParseTheBody) {
  auto r = Requisita(Porta(), "POST", "/TesteConexao", {}, "isto não é JSON");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.corpo, R"([{"resultado":"True"}])");
}

TEST_F(Frente, EndlessChunkLineKeepsMemoryBounded) {
  Conexao c(Porta());
  ASSERT_TRUE(c.Aberta());
  c.Envia("POST /NaoExiste HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5;");
  std::string pedaco(1 << 20, 'e');
  int enviados = 0;
  while (enviados < 256 && c.Envia(pedaco)) ++enviados;
  EXPECT_LT(enviados, 256) << "the server read 256 MB of one chunk line";
  EXPECT_LT(PicoMemoriaMB(srv_->Pid()), 200);
  EXPECT_EQ(Requisita(Porta(), "GET", "/TesteConexao").status, 200);
}

TEST_F(Frente, LoggedPathIsBoundedAndEscaped) {
  auto antes = LogDoDia(*home_).size();
  std::string caminho = "/" + std::string(12000, 'A') + "\xff\xfe";
  for (int i = 0; i < 10; ++i) Requisita(Porta(), "GET", caminho);
  Requisita(Porta(), "GET", "/ok\xc3\xa7\xff");
  std::string log = LogDoDia(*home_);
  EXPECT_LT(log.size() - antes, 11u * 800) << "the log grew by the whole path";
  EXPECT_NE(log.find(". Método: /okç\\xFF Token: ''"), std::string::npos) << log.substr(antes);
}

TEST(FrenteConexoes, OneAddressCannotHoldEveryConnection) {
  HomeTemporaria home;
  home.Escreve("Orv.ini", "[Servico2]\nPorta=0\n");
  ServidorTeste srv(home.Caminho());
  ASSERT_NE(srv.Porta(), 0);
  std::vector<std::unique_ptr<Conexao>> ociosas;
  for (int i = 0; i < 1000; ++i) ociosas.push_back(std::make_unique<Conexao>(srv.Porta()));
  // Another client (127.0.0.2 is loopback too) is served while they stay open.
  Conexao outro(srv.Porta(), "127.0.0.2");
  ASSERT_TRUE(outro.Aberta());
  outro.Envia("GET /TesteConexao HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(Status(outro.Le()), 200);
  // The same address beyond its cap is closed at once.
  Conexao mais(srv.Porta());
  mais.Envia("GET /TesteConexao HTTP/1.1\r\nHost: x\r\n\r\n");
  mais.Le("", 20s);
  EXPECT_TRUE(mais.Fechada());
  EXPECT_EQ(Status(mais.Le("", 1s)), 0);
}

// Raises this process's descriptor limit (the server started after inherits it); false when
// the hard limit is below `n`.
bool DescritoresAte(rlim_t n) {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return false;
  if (r.rlim_cur >= n) return true;
  if (r.rlim_max != RLIM_INFINITY && r.rlim_max < n) return false;
  r.rlim_cur = n;
  return setrlimit(RLIMIT_NOFILE, &r) == 0;
}

// Descriptors the process holds now.
int Descritores(int pid) {
  int n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

TEST(FrenteConexoes, TrickledHeadsDoNotKeepOthersOut) {
  // 2,000 connections from 32 addresses stay under the per-address cap but twice over the
  // connection cap of a default installation.
  constexpr int kLentas = 2000, kOrigens = 32;
  if (!DescritoresAte(3 * kLentas + 512)) GTEST_SKIP() << "descriptor limit below " << 3 * kLentas + 512;
  HomeTemporaria home;
  home.Escreve("Orv.ini", "[Servico2]\nPorta=0\n");
  ServidorTeste srv(home.Caminho());
  ASSERT_NE(srv.Porta(), 0);

  std::vector<std::unique_ptr<Conexao>> lentas;
  std::atomic<bool> fim{false};
  std::mutex m;
  std::thread atacante([&] {
    for (int i = 0; i < kLentas && !fim; ++i) {
      const std::string origem = "127.0.0." + std::to_string(10 + i % kOrigens);
      auto c = std::make_unique<Conexao>(srv.Porta(), origem.c_str());
      c->Envia("GET /TesteConexao HTTP/1.1\r\nHost: x\r\n");
      std::lock_guard lk(m);
      lentas.push_back(std::move(c));
    }
    // One more header byte to each, every half second: the head never ends.
    while (!fim) {
      {
        std::lock_guard lk(m);
        for (auto& c : lentas) c->Envia("X");
      }
      std::this_thread::sleep_for(500ms);
    }
  });

  // Another client is answered, promptly, all through the attack.
  int servidas = 0, lentasRespostas = 0;
  const auto ate = std::chrono::steady_clock::now() + 8s;
  while (std::chrono::steady_clock::now() < ate) {
    const auto t0 = std::chrono::steady_clock::now();
    Conexao c(srv.Porta(), "127.0.0.2");
    ASSERT_TRUE(c.Aberta());
    c.Envia("GET /TesteConexao HTTP/1.1\r\nHost: x\r\n\r\n");
    const std::string r = c.Le("", 5s);
    EXPECT_EQ(Status(r), 200) << "request " << servidas << ": " << r;
    if (std::chrono::steady_clock::now() - t0 > 1s) ++lentasRespostas;
    ++servidas;
    std::this_thread::sleep_for(100ms);
  }
  size_t abertas;
  {
    std::lock_guard lk(m);
    abertas = lentas.size();
  }
  fim = true;
  atacante.join();
  EXPECT_GE(abertas, static_cast<size_t>(kLentas)) << "the attack did not reach its size";
  EXPECT_GE(servidas, 20);
  EXPECT_LE(lentasRespostas, 1);
  lentas.clear();
  EXPECT_EQ(Status(EnviaBruto(srv.Porta(), "GET /TesteConexao HTTP/1.1\r\nHost: x\r\n\r\n").bruta), 200);
}

TEST_F(Frente, HeadsOverTheLimitGet431) {
  // The head limit is 16 KB by default.
  struct Caso {
    const char* nome;
    std::string bytes;
  } casos[] = {
      {"one long header", "GET /TesteConexao HTTP/1.1\r\nHost: x\r\nX-A: " + std::string(20000, 'a') + "\r\n\r\n"},
      {"many headers", [] {
         std::string r = "GET /TesteConexao HTTP/1.1\r\nHost: x\r\n";
         for (int i = 0; i < 2000; ++i) r += "X-" + std::to_string(i) + ": b\r\n";
         return r + "\r\n";
       }()},
      {"long target", "GET /TesteConexao?x=" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"head never ending", "GET /TesteConexao HTTP/1.1\r\nX-A: " + std::string(40000, 'a')},
  };
  for (const auto& c : casos) {
    auto r = EnviaBruto(Porta(), c.bytes);
    EXPECT_EQ(r.status, 431) << c.nome << ": " << r.bruta.substr(0, 200);
  }
  // Just under the limit is served.
  auto r = EnviaBruto(Porta(), "GET /TesteConexao HTTP/1.1\r\nHost: x\r\nX-A: " + std::string(15000, 'a') + "\r\n\r\n");
  EXPECT_EQ(r.status, 200) << r.bruta.substr(0, 200);
}

TEST_F(Frente, DeclaredBodyOverTheLimitGets413Unread) {
  // LimiteCorpoKB is 1 here; the client sends nothing past the head and still hears the 413.
  Conexao c(Porta());
  ASSERT_TRUE(c.Aberta());
  c.Envia("POST /TesteConexao HTTP/1.1\r\nHost: x\r\nContent-Length: 1025\r\n\r\n");
  const std::string r = c.Le("", 5s);
  EXPECT_EQ(Status(r), 413) << r;
  EXPECT_EQ(EnviaBruto(Porta(), "POST /TesteConexao HTTP/1.1\r\nHost: x\r\nContent-Length: 1024\r\n\r\n" +
                                    std::string(1024, ' ')).status, 200);
}

TEST(FrenteCorpo, ALargeBodyIsParsedLean) {
  HomeTemporaria home;
  home.Escreve("Orv.ini", "[Servico2]\nPorta=0\n");
  ServidorTeste srv(home.Caminho());
  ASSERT_NE(srv.Porta(), 0);
  // About 31 MB of small members, the costliest shape for a parsed tree; the unknown database
  // ends the operation once the body has been read.
  std::string corpo = R"([{"baseDados":"NENHUMA","sql":[)";
  while (corpo.size() < 31u * 1024 * 1024) corpo += R"({"codigo":"12345","cor":"01","tam":"M","qtde":1},)";
  corpo += R"({}]}])";
  auto r = Requisita(srv.Porta(), "POST", "/executaSQLTransaction", {}, corpo);
  EXPECT_EQ(r.corpo, R"([{"executou":"false","erro":"Erro de conexão com o banco de dados: Base NENHUMA."}])");
  EXPECT_LT(PicoMemoriaMB(srv.Pid()), 200) << "peak RSS in MB";
}

// ---- Stopping -----------------------------------------------------------------------------

TEST(Parada, RequestsDuringTheGracePeriodNeedATokenStill) {
  HomeTemporaria home;
  // No database: the token list is empty, which opens every operation while running.
  home.Escreve("Orv.ini", "[Servico2]\nPorta=0\n");
  ServidorTeste srv(home.Caminho());
  ASSERT_NE(srv.Porta(), 0);
  Conexao aberta(srv.Porta()), sonda(srv.Porta());
  aberta.Envia("GET /NaoExiste HTTP/1.1\r\nHost: x\r\n");
  sonda.Envia("GET /TesteConexao HTTP/1.1\r\nHost: x\r\n");
  EXPECT_EQ(Status(Requisita(srv.Porta(), "GET", "/NaoExiste").bruta), 200);
  srv.Sinaliza();
  ASSERT_TRUE(EsperaEscutaFechar(srv.Porta()));
  // Both heads end at once: each has 10 s from its connection to be complete.
  aberta.Envia("\r\n");
  sonda.Envia("\r\n");
  std::string r = aberta.Le();
  EXPECT_EQ(Status(r), 400) << r;
  EXPECT_EQ(Corpo(r), R"([{"method-error-400":"Token Inválido"}])");
  EXPECT_EQ(Corpo(sonda.Le()), R"([{"resultado":"True"}])");
  EXPECT_EQ(srv.EsperaFim(60s), 0);
}

TEST(Parada, ConnectionErrorLinesAreAllWrittenBeforeTheExit) {
  HomeTemporaria home;
  home.Escreve("Orv.ini", "[Servico2]\nPorta=0\nLogConsumo=S\n");
  ServidorTeste srv(home.Caminho());
  ASSERT_NE(srv.Porta(), 0);
  // Each malformed request is logged by the log's own thread, not by the I/O thread.
  constexpr int kN = 200;
  for (int i = 0; i < kN; ++i) ASSERT_EQ(EnviaBruto(srv.Porta(), "GARBAGE\r\n\r\n").status, 400);
  srv.Sinaliza();
  EXPECT_EQ(srv.EsperaFim(60s), 0);
  std::string log = LogDoDia(home);
  int linhas = 0;
  for (size_t p = 0; (p = log.find("ERRO - Requisição na porta: ", p)) != std::string::npos; ++p) ++linhas;
  EXPECT_EQ(linhas, kN);
}

// ---- Slow statements on PostgreSQL --------------------------------------------------------

class FrenteCarga : public ServicoTeste {
 protected:
  std::string CorpoSelect(const std::string& sql) {
    return R"([{"baseDados":"ERP","sql":")" + sql + R"("}])";
  }
  // Sessions of the clone running `trecho`, seen from a connection of the test.
  int Rodando(orv::TOrvDatabase& db, const std::string& trecho) {
    orv::TOrvQuery q(&db);
    q.SQL.SetText("SELECT COUNT(*) AS N FROM pg_stat_activity WHERE state = 'active' AND query LIKE '%" +
                  trecho + "%' AND pid <> pg_backend_pid()");
    q.Open();
    int n = q.FieldByName("N").AsInteger();
    q.Close();
    db.Commit();
    return n;
  }
  bool EsperaRodando(orv::TOrvDatabase& db, const std::string& trecho, int n) {
    for (int i = 0; i < 1500; ++i) {
      if (Rodando(db, trecho) >= n) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  void Cancela(orv::TOrvDatabase& db, const std::string& trecho) {
    orv::TOrvQuery q(&db);
    q.SQL.SetText("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query LIKE '%" + trecho +
                  "%' AND pid <> pg_backend_pid()");
    q.Open();
    q.Close();
    db.Commit();
  }
};

TEST_P(FrenteCarga, InFlightRequestsAreAnsweredAtStop) {
  Inicia();
  auto db = OutraConexao();
  constexpr int kN = 26;
  std::vector<RespostaTeste> respostas(kN);
  std::vector<std::thread> clientes;
  for (int i = 0; i < kN; ++i)
    clientes.emplace_back([&, i] {
      respostas[i] = Post("/executaSQLSelect", CorpoSelect("SELECT pg_sleep(2) AS ESPERA_PARADA"));
    });
  ASSERT_TRUE(EsperaRodando(*db, "ESPERA_PARADA", kN));
  srv_->Sinaliza();
  for (auto& t : clientes) t.join();
  for (const auto& r : respostas) {
    EXPECT_EQ(r.status, 200) << r.bruta;
    EXPECT_NE(r.corpo.find("\"dados\""), std::string::npos) << r.corpo;
  }
  EXPECT_EQ(srv_->EsperaFim(60s), 0) << srv_->Saida();
}

TEST_P(FrenteCarga, AStuckStatementDoesNotHoldTheExit) {
  Inicia("[OrvServicoApl]\nLimiteSQLSegundos=3600\n");
  auto db = OutraConexao();
  std::thread cliente([&] { Post("/executaSQLSelect", CorpoSelect("SELECT pg_sleep(300) AS PRESA")); });
  ASSERT_TRUE(EsperaRodando(*db, "PRESA", 1));
  srv_->Sinaliza();
  EXPECT_EQ(srv_->EsperaFim(90s), 0) << "the stop waited for the statement";
  Cancela(*db, "PRESA");
  cliente.join();
}

TEST_P(FrenteCarga, SlowStatementsLeaveProbesAnsweredAndQueuedRequestsGet503) {
  Inicia("[OrvServicoApl]\nTrabalhadores=16\nEsperaMaximaSegundos=1\n");
  auto db = OutraConexao();
  std::vector<std::thread> lentos;
  for (int i = 0; i < 16; ++i)
    lentos.emplace_back([&] { Post("/executaSQLSelect", CorpoSelect("SELECT pg_sleep(120) AS LENTO")); });
  ASSERT_TRUE(EsperaRodando(*db, "LENTO", 16));
  auto r = Get("/TesteConexao");
  EXPECT_EQ(r.corpo, R"([{"resultado":"True"}])");
  EXPECT_EQ(Requisita(srv_->Porta(), "GET", "/GetVersaoServ").status, 200);
  // Every worker is busy: a request that needs one waits its limit, then is told to retry.
  auto ocupado = Get("/CorLista");
  EXPECT_EQ(ocupado.status, 503);
  EXPECT_FALSE(ocupado.Cabecalho("Retry-After").empty());
  EXPECT_EQ(Rodando(*db, "LENTO"), 16) << "the probes were answered only after the statements";
  Cancela(*db, "LENTO");
  for (auto& t : lentos) t.join();
}

TEST_P(FrenteCarga, ClientSqlRunsUnderTheTimeLimit) {
  Inicia("[OrvServicoApl]\nLimiteSQLSegundos=1\n");
  auto r = Post("/executaSQLTransaction", R"j([{"baseDados":"ERP","sql":["SELECT pg_sleep(60)"]}])j");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.corpo.find("DEADLOCK"), std::string::npos) << r.corpo;
}

TEST_P(FrenteCarga, ClientsLeavingMidAnswerLeaveNothingBehind) {
  Inicia("[OrvServicoApl]\nTrabalhadores=4\nEsperaMaximaSegundos=3\nTempoLeitura=2\n");
  auto db = OutraConexao();
  auto naoOciosas = [&] {
    return Linhas("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() "
                  "AND state <> 'idle' AND pid <> pg_backend_pid()")[0];
  };
  // Four requests at once first, so that the pool already holds a connection per worker.
  {
    std::vector<std::thread> aquece;
    for (int i = 0; i < 4; ++i)
      aquece.emplace_back([&] { Post("/executaSQLSelect", CorpoSelect("SELECT PG_SLEEP(0.5) AS AQUECE")); });
    for (auto& t : aquece) t.join();
  }
  const std::string naoOciosasAntes = naoOciosas();
  const int descritoresAntes = Descritores(srv_->Pid());

  // About 5 MB of answer each: some clients reset the connection after its first bytes, the
  // others never read and go away after the write limit.
  const std::string corpo = CorpoSelect("SELECT G AS N, REPEAT('x', 100) AS T FROM GENERATE_SERIES(1, 50000) G");
  const std::string req = "POST /executaSQLSelect HTTP/1.1\r\nHost: x\r\nToken: " + token_ +
                          "\r\nContent-Length: " + std::to_string(corpo.size()) + "\r\n\r\n" + corpo;
  std::vector<std::thread> clientes;
  for (int i = 0; i < 24; ++i)
    clientes.emplace_back([&, i] {
      Conexao c(srv_->Porta());
      if (!c.Aberta() || !c.Envia(req)) return;
      if (i % 2 == 0) {
        c.Le("HTTP/1.1", 30s);
        c.Reinicia();
      } else {
        std::this_thread::sleep_for(4s);
      }
    });
  for (auto& t : clientes) t.join();

  // Every descriptor of those connections is given back, and the pool's sessions are idle.
  int descritores = 0;
  for (int i = 0; i < 100; ++i) {
    descritores = Descritores(srv_->Pid());
    if (descritores <= descritoresAntes && naoOciosas() == naoOciosasAntes) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_LE(descritores, descritoresAntes);
  EXPECT_EQ(naoOciosas(), naoOciosasAntes);
  // All four workers are free: as many requests at once are served without a 503.
  std::vector<RespostaTeste> depois(4);
  std::vector<std::thread> outros;
  for (auto& r : depois) outros.emplace_back([&] { r = Post("/executaSQLSelect", CorpoSelect("SELECT 2 AS DOIS")); });
  for (auto& t : outros) t.join();
  for (const auto& r : depois) EXPECT_EQ(r.status, 200) << r.bruta;
}

INSTANTIATE_TEST_SUITE_P(PG, FrenteCarga, ::testing::Values(Motor::Postgres), NomeDoMotor);

}  // namespace
