// The request pipeline end to end: the real executable on a temporary home, over loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>

#include "support/http_cliente.h"

using namespace orv::teste;

namespace {

// The five headers every JSON answer opens with, in the order the server writes them; tests
// compare them by position, so a change of order fails them, and the first three alone are what
// OPTIONS, PUT and DELETE get.
const std::vector<std::pair<std::string, std::string>> kCabecalhosJson = {
    {"Access-Control-Allow-Origin", "*"},
    {"Access-Control-Allow-Methods", "PUT, POST, GET, DELETE"},
    {"Access-Control-Allow-Headers", "Content-Type, accept, authorization, origin, token"},
    {"Content-Type", "application/json; charset=utf-8"},
    {"Content-Encoding", "raw"},
};

// Joins every file under Logs_OrvServicoApl, so no test needs the log file's name; with the
// error_code overload a missing directory ends the loop at once and the result is empty.
std::string LogDoDia(const HomeTemporaria& home) {
  std::string todo;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(home.Caminho() / "Logs_OrvServicoApl", ec))
    todo += home.Le("Logs_OrvServicoApl/" + e.path().filename().string());
  return todo;
}

// One server runs for the whole suite, shared through the static members, so each test must leave
// it running; LimiteCorpoKB=1 backs the 413 test, TempoLeitura=1 the slow-client test and
// LogConsumo=S the log-line test.
class Pipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new HomeTemporaria();
    // Mixed letter case on purpose: file, section and key names are found without regard to it.
    home_->Escreve("orv.INI",
                   "[servico2]\nporta=0\nLogConsumo=S\n[OrvServicoApl]\nLimiteCorpoKB=1\nTempoLeitura=1\n");
    servidor_ = new ServidorTeste(home_->Caminho());
    // porta=0 lets the server take any free port; a Porta() of 0 means it did not start, as the
    // port-in-use test below shows.
    ASSERT_NE(servidor_->Porta(), 0) << servidor_->Saida();
  }
  static void TearDownTestSuite() {
    delete servidor_;
    delete home_;
  }
  static unsigned short Porta() { return servidor_->Porta(); }

  static HomeTemporaria* home_;
  static ServidorTeste* servidor_;
};
HomeTemporaria* Pipeline::home_;
ServidorTeste* Pipeline::servidor_;

// Headers are checked index by index, so any others may only come after the five.
TEST_F(Pipeline, AnswersWithTheFiveHeadersInOrderAndCloses) {
  auto r = Requisita(Porta(), "GET", "/TesteConexao");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.corpo, R"([{"resultado":"True"}])");
  ASSERT_GE(r.cabecalhos.size(), kCabecalhosJson.size());
  for (size_t i = 0; i < kCabecalhosJson.size(); ++i) EXPECT_EQ(r.cabecalhos[i], kCabecalhosJson[i]);
  EXPECT_EQ(r.Cabecalho("Connection"), "close");
  EXPECT_TRUE(r.fechadaPeloServidor);
}

// Names match without regard to case and the query string is ignored; unknown names, a prefixed
// path, the root and a 300-character name all get 200 with an empty array, not 404.
TEST_F(Pipeline, DispatchByName) {
  struct Caso {
    std::string alvo;
    int status;
    std::string corpo;
  } casos[] = {
      {"/testeconexao", 200, R"([{"resultado":"True"}])"},
      {"/GETVERSAOSERV?x=1", 200, R"([{"resultado":"24"}])"},
      {"/NaoExiste", 200, "[]"},
      {"/api/TesteConexao", 200, "[]"},
      {"/", 200, "[]"},
      {"/" + std::string(300, 'A'), 200, "[]"},
      // Without tokens every operation is open but this one, which only the HTTPS port opens.
      {"/AlterarStatusFinanceiro", 400, "[{\"method-error-400\":\"Token Inválido\"}]"},
  };
  for (const auto& c : casos) {
    auto r = Requisita(Porta(), "GET", c.alvo);
    EXPECT_EQ(r.status, c.status) << c.alvo;
    EXPECT_EQ(r.corpo, c.corpo) << c.alvo;
    EXPECT_EQ(r.Cabecalho("Access-Control-Allow-Origin"), "*") << c.alvo;
  }
}

// ORV_VERSION_FOR_TESTS is a string literal joined to the surrounding text by literal
// concatenation.
TEST_F(Pipeline, VersionReportsBuildVersionAndDate) {
  auto r = Requisita(Porta(), "GET", "/versao");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.corpo.find("\"versao\":\"" ORV_VERSION_FOR_TESTS "\""), std::string::npos) << r.corpo;
  EXPECT_NE(r.corpo.find("\"data\":\""), std::string::npos) << r.corpo;
}

TEST_F(Pipeline, OtherMethodsGetCorsHeadersOnly) {
  for (std::string metodo : {"OPTIONS", "PUT", "DELETE"}) {
    auto r = Requisita(Porta(), metodo, "/CorLista");
    EXPECT_EQ(r.status, 200) << metodo;
    EXPECT_EQ(r.corpo, "") << metodo;
    ASSERT_GE(r.cabecalhos.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(r.cabecalhos[i], kCabecalhosJson[i]) << metodo;
    EXPECT_EQ(r.Cabecalho("Content-Type"), "") << metodo;
  }
}

// HEAD still runs the token check: the operation that only the HTTPS port opens answers 400 here
// as it does to GET.
TEST_F(Pipeline, HeadRunsTheCheckOnly) {
  auto r = Requisita(Porta(), "HEAD", "/TesteConexao");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.corpo, "");
  EXPECT_EQ(r.Cabecalho("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(Requisita(Porta(), "HEAD", "/AlterarStatusFinanceiro").status, 400);
}

// An empty resposta accepts any status-matching body that lacks "JSON com formato".
TEST_F(Pipeline, PostBodyErrors) {
  // An operation that reads its body (the probes never parse theirs). A body that decodes
  // reaches the operation, which answers in its own shape: no JSON error.
  struct Caso {
    std::string corpo;
    int status;
    std::string resposta;  // empty: any answer but a JSON error
  } casos[] = {
      {R"({"a":1})", 400,
       R"([{"method-error-400":"JSON com formato inválido. Erro: Invalid class typecast"}])"},
      {"isto não é JSON", 400,
       R"([{"method-error-400":"JSON com formato inválido ou com erros na estrutura."}])"},
      {"[]", 200, ""},
      {R"([{"caminho":"C:\dados\x"}])", 200, ""},
      // Valid only once backslashes are doubled, and then not an array: the plain-text 500.
      {R"("C:\dados")", 500, "Invalid class typecast"},
  };
  for (const auto& c : casos) {
    auto r = Requisita(Porta(), "POST", "/executaSQLSelect", {{"Content-Type", "application/json"}},
                       c.corpo);
    EXPECT_EQ(r.status, c.status) << c.corpo;
    if (c.resposta.empty())
      EXPECT_EQ(r.corpo.find("JSON com formato"), std::string::npos) << c.corpo << " " << r.corpo;
    else
      EXPECT_EQ(r.corpo, c.resposta) << c.corpo;
  }
}

// The body is 4004 bytes, over the suite's 1 KB limit; the status is 413 while the body keeps the
// method-error-400 envelope.
TEST_F(Pipeline, BodyOverTheLimitIsRefusedInTheEnvelope) {
  std::string grande = "[\"" + std::string(4000, 'x') + "\"]";
  auto r = Requisita(Porta(), "POST", "/TesteConexao", {}, grande);
  EXPECT_EQ(r.status, 413);
  EXPECT_NE(r.corpo.find("method-error-400"), std::string::npos) << r.corpo;
  // The server is still there.
  EXPECT_EQ(Requisita(Porta(), "GET", "/TesteConexao").status, 200);
}

// The raw bytes open like a TLS record sent to the plain port; any status but 200 is accepted, and
// the last GET shows the server outlived both.
TEST_F(Pipeline, OversizedHeadersAndGarbageDoNotHurtTheServer) {
  auto r = Requisita(Porta(), "GET", "/TesteConexao", {{"X-Grande", std::string(40000, 'a')}});
  EXPECT_EQ(r.status, 431);
  r = EnviaBruto(Porta(), "\x16\x03\x01 not http at all\r\n\r\n");
  EXPECT_NE(r.status, 200);
  EXPECT_EQ(Requisita(Porta(), "GET", "/TesteConexao").status, 200);
}

// The headers never end with a blank line; the client waits up to 8 s, well past the 1 s limit, so
// a close by the server with no status line (status 0) shows the cut.
TEST_F(Pipeline, SlowClientIsCut) {
  // TempoLeitura is 1 s here; a client that never finishes its headers is disconnected.
  auto r = EnviaBruto(Porta(), "GET /TesteConexao HTTP/1.1\r\nHost: x\r\n", std::chrono::seconds(8));
  EXPECT_TRUE(r.fechadaPeloServidor);
  EXPECT_EQ(r.status, 0);
}

// The token is 19 characters long, and the log keeps its first four and its length as
// 'segr***(19)'; the quote inside it must not show through, and "segredo" must appear nowhere in
// the log.
TEST_F(Pipeline, RequestLogLineMasksTheToken) {
  Requisita(Porta(), "GET", "/TesteConexao?a=1", {{"token", "segredo'muito-longo"}});
  std::string log = LogDoDia(*home_);
  std::string esperado = "Requisição recebida na porta " + std::to_string(Porta()) +
                         ". IP client: 127.0.0.1. Método";
  EXPECT_NE(log.find(esperado), std::string::npos) << log;
  EXPECT_NE(log.find(". Método: /TesteConexao Token: 'segr***(19)'\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("segredo"), std::string::npos);
}

TEST(Servico, ConfigFromBriscaWhenOrvIniIsAbsent) {
  HomeTemporaria home;
  home.Escreve("BRISCA.ini", "[Servico2]\nPorta=0\n");
  ServidorTeste s(home.Caminho());
  ASSERT_NE(s.Porta(), 0) << s.Saida();
  EXPECT_NE(s.Porta(), 211);
  EXPECT_EQ(Requisita(s.Porta(), "GET", "/TesteConexao").status, 200);
  // LogConsumo is not "S": the service writes no request lines.
  EXPECT_EQ(LogDoDia(home).find("Requisição recebida"), std::string::npos);
  EXPECT_EQ(s.Para(), 0);
}

// Binding port 0 on every address makes the kernel choose a free port, which getsockname reads
// back; the socket stays open until the end, so the server cannot bind that port, reports 0, stops
// with a non-zero code and logs the failure.
TEST(Servico, PortInUseLogsAndExitsNonZero) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  HomeTemporaria home;
  home.Escreve("Orv.ini", "[Servico2]\nPorta=" + std::to_string(ntohs(a.sin_port)) + "\n");
  ServidorTeste s(home.Caminho());
  EXPECT_EQ(s.Porta(), 0);
  EXPECT_NE(s.Para(), 0);
  EXPECT_NE(LogDoDia(home).find("ERRO - Falha ao iniciar o serviço"), std::string::npos);
  close(fd);
}

}  // namespace
