// The metrics listener: the real executable, requests of known outcome on the main port, and
// the counters read back over loopback on the second one.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "api/openapi.h"
#include "service/http_server.h"
#include "support/servico_teste.h"
#include "support/tls_teste.h"

using namespace orv::teste;

namespace {

// Whether a TCP connection to `ip`:`porta` is accepted (family from the text).
bool Conecta(const std::string& ip, unsigned short porta) {
  sockaddr_storage ss{};
  socklen_t len;
  if (ip.find(':') == std::string::npos) {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    a->sin_port = htons(porta);
    inet_pton(AF_INET, ip.c_str(), &a->sin_addr);
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(porta);
    inet_pton(AF_INET6, ip.c_str(), &a->sin6_addr);
    len = sizeof *a;
  }
  int fd = socket(ss.ss_family, SOCK_STREAM, 0);
  bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&ss), len) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

// Samples of an exposition, keyed as `name{k="v",...}` with the labels in the order written.
// Every line is checked against the text format on the way; histogram series are checked for
// cumulative buckets ending in +Inf equal to _count.
std::map<std::string, double> Analisa(const std::string& texto) {
  static const std::regex amostra(R"(^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{(.*)\})? (\S+)$)");
  static const std::regex rotulo(R"re(([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)")re");
  std::map<std::string, double> r;
  std::map<std::string, std::string> tipos;
  std::map<std::string, std::vector<std::pair<std::string, double>>> buckets;  // series -> (le, n)
  std::map<std::string, double> contagens;
  size_t inicio = 0;
  EXPECT_FALSE(texto.empty());
  EXPECT_EQ(texto.back(), '\n');
  while (inicio < texto.size()) {
    size_t fim = texto.find('\n', inicio);
    if (fim == std::string::npos) fim = texto.size();
    std::string linha = texto.substr(inicio, fim - inicio);
    inicio = fim + 1;
    if (linha.rfind("# HELP ", 0) == 0) continue;
    if (linha.rfind("# TYPE ", 0) == 0) {
      std::istringstream ss(linha.substr(7));
      std::string nome, tipo;
      ss >> nome >> tipo;
      EXPECT_TRUE(tipo == "counter" || tipo == "gauge" || tipo == "histogram") << linha;
      EXPECT_TRUE(tipos.emplace(nome, tipo).second) << "family declared twice: " << linha;
      continue;
    }
    std::smatch m;
    if (!std::regex_match(linha, m, amostra)) {
      ADD_FAILURE() << "not a sample line: [" << linha << "]";
      continue;
    }
    std::string nome = m[1], rotulos = m[3], valor = m[4];
    std::string resto = rotulos, le, outros;
    for (std::smatch rm; std::regex_search(resto, rm, rotulo); resto = rm.suffix()) {
      EXPECT_TRUE(rm.prefix().str().empty() || rm.prefix().str() == ",") << linha;
      if (rm[1] == "le") le = rm[2];
      else outros += (outros.empty() ? "" : ",") + rm[1].str() + "=\"" + rm[2].str() + "\"";
    }
    EXPECT_TRUE(resto.empty()) << "labels not all read: " << linha;
    double v = valor == "+Inf" ? HUGE_VAL : std::stod(valor);
    r[rotulos.empty() ? nome : nome + "{" + rotulos + "}"] = v;
    std::string familia = std::regex_replace(nome, std::regex("_(bucket|sum|count)$"), "");
    if (!tipos.count(nome)) {
      EXPECT_EQ(tipos[familia], "histogram") << "sample before its # TYPE: " << linha;
      if (nome.size() > 7 && nome.compare(nome.size() - 7, 7, "_bucket") == 0)
        buckets[familia + "{" + outros + "}"].emplace_back(le, v);
      else if (nome.size() > 6 && nome.compare(nome.size() - 6, 6, "_count") == 0)
        contagens[familia + "{" + outros + "}"] = v;
    }
  }
  EXPECT_EQ(buckets.size(), contagens.size());
  for (const auto& [serie, bs] : buckets) {
    if (bs.empty()) continue;  // never: a series starts with its first bucket
    for (size_t i = 1; i < bs.size(); ++i) {
      EXPECT_LE(bs[i - 1].second, bs[i].second) << serie << " le=" << bs[i].first;
      if (i + 1 < bs.size()) {
        EXPECT_LT(std::stod(bs[i - 1].first), std::stod(bs[i].first)) << serie;
      }
    }
    EXPECT_EQ(bs.back().first, "+Inf") << serie;
    EXPECT_EQ(bs.back().second, contagens[serie]) << serie;
  }
  return r;
}

double Valor(const std::map<std::string, double>& amostras, const std::string& chave) {
  auto it = amostras.find(chave);
  return it == amostras.end() ? 0 : it->second;
}

std::map<std::string, double> LeMetricas(unsigned short porta) {
  auto r = Requisita(porta, "GET", "/metrics");
  EXPECT_EQ(r.status, 200) << r.bruta;
  EXPECT_EQ(r.Cabecalho("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  return Analisa(r.corpo);
}

std::string Req(const std::string& operacao, const std::string& status) {
  return "orv_requisicoes_total{operacao=\"" + operacao + "\",status=\"" + status + "\"}";
}

class Metricas : public ServicoTeste {
 protected:
  void IniciaComMetricas(const std::string& extra = "") {
    portaMetricas_ = static_cast<unsigned short>(PortaLivre());
    Inicia("\n[OrvServicoApl]\nLimiteCorpoKB=1\nPortaMetricas=" + std::to_string(portaMetricas_) +
           "\n" + extra);
    ASSERT_NE(srv_->Saida().find("métricas em http://127.0.0.1:" + std::to_string(portaMetricas_) +
                                 "/metrics"),
              std::string::npos)
        << srv_->Saida();
  }
  std::map<std::string, double> Le() { return LeMetricas(portaMetricas_); }
  unsigned short portaMetricas_ = 0;
};

TEST_P(Metricas, RequestsOfKnownOutcomeAreCounted) {
  IniciaComMetricas();
  auto antes = Le();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Get("/CorLista").status, 200);
  EXPECT_EQ(Post("/executaSQLSelect", "isto não é JSON").status, 400);
  EXPECT_EQ(Get("/NaoExiste?x=1").status, 200);
  EXPECT_EQ(Get("/TesteConexao").status, 200);
  EXPECT_EQ(Post("/TesteConexao", std::string(4000, 'x')).status, 413);
  EXPECT_EQ(Requisita(srv_->Porta(), "GET", "/CorLista", {{"X-Grande", std::string(40000, 'a')}}).status,
            431);
  // A statement the engine refuses.
  Post("/executaSQLSelect", R"([{"baseDados":"ERP","sql":"SELECT * FROM TABELA_QUE_NAO_EXISTE"}])");
  auto depois = Le();

  auto delta = [&](const std::string& chave) { return Valor(depois, chave) - Valor(antes, chave); };
  struct {
    std::string chave;
    double esperado;
  } casos[] = {
      {Req("CorLista", "200"), 3},
      {"orv_requisicao_duracao_segundos_count{operacao=\"CorLista\"}", 3},
      {Req("executaSQLSelect", "400"), 1},
      {Req("executaSQLSelect", "200"), 1},
      {Req("TesteConexao", "200"), 1},
      // The target named the operation before the declared length was refused.
      {Req("TesteConexao", "413"), 1},
      // Any name that is no operation, and a head too large to read, share one series.
      {Req("(desconhecida)", "200"), 1},
      {Req("(desconhecida)", "431"), 1},
      {Req("NaoExiste", "200"), 0},
      {"orv_requisicoes_recusadas_tamanho_total{limite=\"corpo\"}", 1},
      {"orv_requisicoes_recusadas_tamanho_total{limite=\"cabecalho\"}", 1},
      {std::string("orv_base_erros_total{motor=\"") + (EhPG() ? "FB" : "PG") + "\"}", 0},
  };
  for (const auto& c : casos) EXPECT_EQ(delta(c.chave), c.esperado) << c.chave;
  EXPECT_GE(delta(std::string("orv_base_erros_total{motor=\"") + (EhPG() ? "PG" : "FB") + "\"}"), 1);
  // Nothing of /metrics itself reaches the main port's counters.
  EXPECT_EQ(delta(Req("metrics", "200")), 0);

  EXPECT_EQ(Valor(depois, "orv_requisicoes_em_andamento"), 0);
  EXPECT_EQ(Valor(depois, "orv_requisicoes_aguardando_trabalhador"), 0);
  EXPECT_EQ(Valor(depois, "orv_https_handshakes_recusados_total"), 0);
  EXPECT_EQ(Valor(depois, "orv_pool_conexoes_emprestadas"), 0);
  EXPECT_EQ(Valor(depois, "orv_pool_conexoes_ociosas"), Valor(depois, "orv_pool_conexoes_abertas"));
  EXPECT_GT(Valor(depois, "orv_processo_memoria_residente_bytes"), 1e6);
}

TEST_P(Metricas, ConcurrentRequestsAreCountedExactly) {
  // Two workers and one pooled connection: requests queue for both, and the pool's waits show.
  IniciaComMetricas("Trabalhadores=2\nPoolMaximo=1\n");
  auto antes = Le();
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) ok += Get("/CorLista").status == 200;
    });
  // Read while they run: the text stays well formed under load.
  for (int i = 0; i < 5; ++i) Le();
  for (auto& t : threads) t.join();
  ASSERT_EQ(ok.load(), 200);
  auto depois = Le();
  auto delta = [&](const std::string& chave) { return Valor(depois, chave) - Valor(antes, chave); };
  EXPECT_EQ(delta(Req("CorLista", "200")), 200);
  EXPECT_EQ(delta("orv_requisicao_duracao_segundos_count{operacao=\"CorLista\"}"), 200);
  EXPECT_EQ(delta("orv_requisicao_duracao_segundos_bucket{operacao=\"CorLista\",le=\"+Inf\"}"), 200);
  EXPECT_GT(delta("orv_requisicao_duracao_segundos_sum{operacao=\"CorLista\"}"), 0);
  EXPECT_EQ(Valor(depois, "orv_requisicoes_em_andamento"), 0);
  EXPECT_EQ(Valor(depois, "orv_pool_conexoes_abertas"), 1);
  EXPECT_EQ(Valor(depois, "orv_pool_esperas_total") > 0,
            Valor(depois, "orv_pool_espera_segundos_total") > 0);
}

TEST_P(Metricas, ListensOnLoopbackOnlyAndAnswersItsOwnPathsOnly) {
  IniciaComMetricas();
  EXPECT_TRUE(Conecta("127.0.0.1", portaMetricas_));
  // Where the host has IPv6 loopback (the main port answers there), so does this one.
  if (Conecta("::1", srv_->Porta())) {
    EXPECT_TRUE(Conecta("::1", portaMetricas_));
  }
  // Every address of this host that is not loopback: nothing listens there.
  ifaddrs* lista = nullptr;
  ASSERT_EQ(getifaddrs(&lista), 0);
  std::set<std::string> enderecos;
  for (auto* i = lista; i; i = i->ifa_next) {
    if (!i->ifa_addr) continue;
    char buf[INET6_ADDRSTRLEN] = {};
    if (i->ifa_addr->sa_family == AF_INET)
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, buf, sizeof buf);
    else if (i->ifa_addr->sa_family == AF_INET6 &&
             !IN6_IS_ADDR_LINKLOCAL(&reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr))
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr, buf, sizeof buf);
    if (*buf && !orv::EhLoopback(buf)) enderecos.insert(buf);
  }
  freeifaddrs(lista);
  for (const auto& ip : enderecos) EXPECT_FALSE(Conecta(ip, portaMetricas_)) << ip;
  // The main port still answers on them all, as before.
  for (const auto& ip : enderecos) EXPECT_TRUE(Conecta(ip, srv_->Porta())) << ip;

  struct {
    std::string metodo, alvo;
    int status;
  } casos[] = {
      {"GET", "/metrics?x=1", 200}, {"HEAD", "/metrics", 200}, {"POST", "/metrics", 405},
      {"GET", "/CorLista", 404},    {"GET", "/", 404},         {"GET", "/metrics/", 404},
  };
  for (const auto& c : casos)
    EXPECT_EQ(Requisita(portaMetricas_, c.metodo, c.alvo).status, c.status) << c.metodo << " " << c.alvo;
  // The main port's answers are its own: /metrics there is no operation.
  EXPECT_EQ(Get("/metrics").corpo, "[]");
  // The description of the operations is served here too, as --openapi prints it.
  auto doc = Requisita(portaMetricas_, "GET", "/openapi.json");
  EXPECT_EQ(doc.status, 200);
  EXPECT_EQ(doc.Cabecalho("Content-Type"), "application/json");
  EXPECT_EQ(doc.corpo, orv::DocumentoOpenApi());
}

ORV_INSTANCIA_MOTORES(Metricas);

TEST(MetricasServico, OffByDefaultAndAPortInUseStopsTheStart) {
  HomeTemporaria home;
  home.Escreve("Orv.ini", "[Servico2]\nPorta=0\n");
  {
    ServidorTeste s(home.Caminho());
    ASSERT_NE(s.Porta(), 0) << s.Saida();
    EXPECT_EQ(s.Saida().find("métricas"), std::string::npos) << s.Saida();
  }
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  // As for the main port: a port that cannot be bound stops the start.
  for (std::string porta : {std::to_string(ntohs(a.sin_port)), std::string("70000")}) {
    HomeTemporaria outra;  // a fresh output file: the last run's line is not read as this one's
    outra.Escreve("Orv.ini", "[Servico2]\nPorta=0\n[OrvServicoApl]\nPortaMetricas=" + porta + "\n");
    ServidorTeste s(outra.Caminho());
    EXPECT_EQ(s.Porta(), 0) << s.Saida();
    EXPECT_NE(s.Para(), 0) << porta;
  }
  close(fd);
}

TEST(MetricasServico, RefusedTlsHandshakesAreCounted) {
  Par ca = Gera("CA de teste", nullptr), banco = Gera("banco", &ca), outro = Gera("outro", &ca);
  HomeTemporaria home;
  const int portaHttps = PortaLivre(), portaMetricas = PortaLivre();
  home.Escreve("Orv.ini", "[Servico2]\nPorta=0\nPortaHttps=" + std::to_string(portaHttps) +
                              "\n[OrvServicoApl]\nPortaMetricas=" + std::to_string(portaMetricas) + "\n");
  EscreveCertificados(home, ca, banco);
  ServidorTeste s(home.Caminho());
  ASSERT_NE(s.Porta(), 0) << s.Saida();
  const auto https = static_cast<unsigned short>(portaHttps);
  const auto metricas = static_cast<unsigned short>(portaMetricas);
  EXPECT_EQ(GetTls(https, "/TesteConexao", nullptr), "");
  EXPECT_EQ(GetTls(https, "/TesteConexao", &outro), "");
  EXPECT_NE(Requisita(https, "GET", "/TesteConexao").status, 200);
  EXPECT_NE(GetTls(https, "/TesteConexao", &banco).find("HTTP/1.1 200"), std::string::npos);
  // The server counts a failed handshake once its side of it ends, which the client may not
  // wait for.
  std::map<std::string, double> m;
  for (int i = 0; i < 100; ++i) {
    m = LeMetricas(metricas);
    if (Valor(m, "orv_https_handshakes_recusados_total") >= 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(Valor(m, "orv_https_handshakes_recusados_total"), 3);
  EXPECT_EQ(Valor(m, Req("TesteConexao", "200")), 1);
}

}  // namespace
