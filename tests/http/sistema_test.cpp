// What the service tells its supervisor and log shippers: systemd's readiness and watchdog
// messages over a notify socket the test reads, and the JSON form of the log on stdout.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

#include "api/json.h"
#include "support/http_cliente.h"

using namespace orv;
using namespace orv::teste;

namespace {

// A datagram socket standing in for systemd's, named by NOTIFY_SOCKET while the server starts.
class SocketAviso {
 public:
  explicit SocketAviso(const std::filesystem::path& caminho) : caminho_(caminho) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", caminho.c_str());
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    timeval t{0, 100 * 1000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  }
  ~SocketAviso() { close(fd_); }
  // Messages received until one holds `texto` or the time is up; all of them, in order.
  std::string EsperaPor(const std::string& texto, std::chrono::seconds limite = std::chrono::seconds(10)) {
    const auto fim = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fim) {
      char b[512];
      const ssize_t n = recv(fd_, b, sizeof b, 0);
      if (n > 0) {
        recebidas_ += std::string(b, static_cast<size_t>(n)) + "\n";
        if (recebidas_.find(texto) != std::string::npos) break;
      }
    }
    return recebidas_;
  }

 private:
  std::filesystem::path caminho_;
  int fd_ = -1;
  std::string recebidas_;
};

TEST(Sistema, ProntoVigiaEParada) {
  HomeTemporaria home;
  home.Escreve("Orv.ini", "[Servico2]\nPorta=0\n");
  SocketAviso aviso(home.Caminho() / "notify.sock");
  setenv("NOTIFY_SOCKET", (home.Caminho() / "notify.sock").c_str(), 1);
  setenv("WATCHDOG_USEC", "400000", 1);
  auto srv = std::make_unique<ServidorTeste>(home.Caminho());
  unsetenv("NOTIFY_SOCKET");
  unsetenv("WATCHDOG_USEC");
  ASSERT_NE(srv->Porta(), 0) << srv->Saida();
  EXPECT_NE(aviso.EsperaPor("READY=1").find("READY=1"), std::string::npos);
  // Fed at half the interval while the workers answer.
  EXPECT_NE(aviso.EsperaPor("WATCHDOG=1").find("WATCHDOG=1"), std::string::npos);
  EXPECT_EQ(Requisita(srv->Porta(), "GET", "/NaoExiste").status, 200);
  EXPECT_EQ(srv->Para(), 0);
  const std::string todas = aviso.EsperaPor("STOPPING=1", std::chrono::seconds(2));
  EXPECT_NE(todas.find("STOPPING=1"), std::string::npos) << todas;
  EXPECT_LT(todas.find("READY=1"), todas.find("STOPPING=1"));
}

TEST(Sistema, SemSystemdNadaMuda) {
  HomeTemporaria home;
  home.Escreve("Orv.ini", "[Servico2]\nPorta=0\n");
  ServidorTeste srv(home.Caminho());
  ASSERT_NE(srv.Porta(), 0) << srv.Saida();
  EXPECT_EQ(srv.Para(), 0);
  EXPECT_EQ(srv.Saida().find('{'), std::string::npos) << srv.Saida();
}

TEST(Sistema, LogJsonNaSaida) {
  HomeTemporaria home;
  home.Escreve("Orv.ini", "[Servico2]\nPorta=0\nLogConsumo=S\n\n[OrvServicoApl]\nLogJson=S\n");
  ServidorTeste srv(home.Caminho());
  ASSERT_NE(srv.Porta(), 0) << srv.Saida();
  Requisita(srv.Porta(), "GET", "/NaoExiste?x=1", {{"Token", "Tok-Secreto-123"}});
  srv.Para();
  // One object per line; the request's carries its outcome, never the token itself.
  std::istringstream linhas(srv.Saida());
  std::string linha;
  int objetos = 0;
  bool requisicao = false;
  while (std::getline(linhas, linha)) {
    if (linha.empty() || linha[0] != '{') continue;
    ++objetos;
    json::Value v;
    ASSERT_TRUE(json::Parse(linha, v)) << linha;
    ASSERT_NE(v.Find("time"), nullptr);
    ASSERT_NE(v.Find("level"), nullptr);
    ASSERT_NE(v.Find("message"), nullptr);
    if (!v.Find("operation")) continue;
    requisicao = true;
    EXPECT_EQ(v.Find("operation")->text(), "NaoExiste");
    EXPECT_EQ(v.Find("status")->AsText(), "200");
    EXPECT_EQ(v.Find("level")->text(), "info");
    EXPECT_EQ(v.Find("client")->text(), "127.0.0.1");
    EXPECT_EQ(v.Find("token")->text(), "Tok-***(15)");
    EXPECT_NE(v.Find("duration_ms"), nullptr);
    EXPECT_EQ(linha.find("Secreto"), std::string::npos);
  }
  EXPECT_TRUE(requisicao) << srv.Saida();
  // The file keeps its own form: the request's line once.
  const std::string log = [&] {
    std::string t;
    for (auto& e : std::filesystem::directory_iterator(home.Caminho() / "Logs_OrvServicoApl"))
      t += home.Le("Logs_OrvServicoApl/" + e.path().filename().string());
    return t;
  }();
  EXPECT_NE(log.find("|Requisição recebida na porta "), std::string::npos) << log;
  EXPECT_EQ(log.find('{'), std::string::npos) << log;
  EXPECT_GE(objetos, 1);
}

}  // namespace
