/*
 * Runs the service's life cycle. ServiceStart reads Orv.ini or brisca.ini, sets up logging,
 * tokens, the connection pool and the main HTTP server, binds the HTTP and optional HTTPS ports,
 * optionally starts the loopback metrics listener, then starts serving, tells systemd it is ready
 * and starts the watchdog thread. Requests reach the pipeline through lambdas that capture this.
 * ServiceShutdown stops things in an order that keeps the token list and counters alive while
 * anything can still read them, and the destructor runs it again, skipping what is already
 * stopped.
 */
#include "service/quillon.h"

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "api/openapi.h"
#include "api/server_methods.h"
#include "common/daily_log.h"
#include "common/ini.h"
#include "common/metricas.h"
#include "common/paths.h"
#include "common/texto.h"
#include "data/pool.h"
#include "dm/dm.h"
#include "service/certificados.h"
#include "service/identidade.h"
#include "service/metricas_servidor.h"
#include "service/notifica.h"

namespace orv {

TQuillon::TQuillon() = default;
TQuillon::~TQuillon() { ServiceShutdown(); }

std::string TQuillon::LeParametroINI(const std::string& objeto, const std::string& parametro) {
  auto orv = CaminhoHome("Orv.ini");
  // The file is reopened and parsed on each call; Orv.ini is used whenever it exists, even without
  // the key, and brisca.ini is then never read.
  TIniFile ini(std::filesystem::exists(orv) ? orv : CaminhoHome("brisca.ini"));
  return ini.ReadString(objeto, parametro);
}

void TQuillon::GeraLogServico(const std::string& mensagem) const {
  if (FGeraLog) EscreveLogDiario(mensagem);
}

void TQuillon::GeraLogServicoAdiado(const std::string& mensagem) const {
  if (FGeraLog) EscreveLogDiarioAdiado(mensagem);
}

void TQuillon::ServiceCreate() { IdentificaServico(); }

void TQuillon::IdentificaServico() {
  auto exe = CaminhoExecutavel();
  // Without a resolvable executable path the default names stay.
  if (exe.empty()) return;
  if (auto id = ProcuraUnidade(exe, PastasUnidades())) {
    Name = id->nome;
    // A display name is taken only when the unit gives one; otherwise the default DisplayName
    // stays beside the unit's name.
    if (!id->exibicao.empty()) DisplayName = id->exibicao;
  }
}

namespace {

ConfigServidorHttp LeConfigServidor() {
  // Settings of our own server; the defaults suit a small installation.
  ConfigServidorHttp c;
  auto inteiro = [](const char* chave, int padrao, int minimo) {
    int v = TextoParaInteiro(TQuillon::LeParametroINI("OrvServicoApl", chave), padrao);
    // A value below the minimum falls back to the default rather than being clamped: ThreadsIO=0
    // gives the built-in thread count, not 1.
    return v < minimo ? padrao : v;
  };
  c.threadsIO = inteiro("ThreadsIO", c.threadsIO, 1);
  c.trabalhadores = inteiro("Trabalhadores", c.trabalhadores, 1);
  c.esperaMaxima = std::chrono::seconds(
      inteiro("EsperaMaximaSegundos", static_cast<int>(c.esperaMaxima.count()), 1));
  c.maxConexoes = inteiro("MaxConexoes", c.maxConexoes, 1);
  c.maxConexoesPorIP = inteiro("MaxConexoesPorIP", c.maxConexoesPorIP, 1);
  // The INI gives kilobytes: LimiteCorpoKB=512 gives 524288 bytes; the default is turned into KB
  // first so it comes back unchanged when the key is missing.
  c.limiteCorpo = static_cast<size_t>(inteiro("LimiteCorpoKB", static_cast<int>(c.limiteCorpo / 1024), 1)) * 1024;
  c.limiteCabecalho =
      static_cast<size_t>(inteiro("LimiteCabecalhoKB", static_cast<int>(c.limiteCabecalho / 1024), 1)) * 1024;
  c.tempoLeitura = std::chrono::seconds(inteiro("TempoLeitura", static_cast<int>(c.tempoLeitura.count()), 1));
  return c;
}

// The operation a target names: its path without the leading slash and the query string.
std::string_view OperacaoDoAlvo(std::string_view alvo) {
  // Example: /Consulta?x=1 gives Consulta; a target of just / gives an empty name.
  alvo = alvo.substr(0, alvo.find('?'));
  if (!alvo.empty() && alvo.front() == '/') alvo.remove_prefix(1);
  return alvo;
}

}  // namespace

void TQuillon::IniciaMetricas(ServidorHttp& servidor, int porta) {
  // One counter set per operation name in the table, fixed from here on.
  auto contadores = std::make_unique<metricas::ContadoresRequisicoes>(Operacoes().Nomes());
  auto srv = std::make_unique<ServidorMetricas>();
  // Bound before anything else is wired, so a taken port throws before the main server gets the
  // counting callback, and the unique_ptrs free what was built.
  portaMetricasReal_ = srv->Escuta(static_cast<unsigned short>(porta));
  metricas::ContadoresRequisicoes* c = contadores.get();
  ServidorHttp* principal = &servidor;
  // Captures raw pointers: the counters are owned by contadores_ and the main server by Server1,
  // and ServiceShutdown stops this listener before resetting Server1.
  srv->Rota("/metrics", std::string(metricas::Exposicao::kTipoConteudo), [c, principal] {
    return TextoMetricas(*c, principal->Le(), TPoolConexoes::Global().Le());
  });
  // Built once: the operation table does not change while the server runs.
  srv->Rota("/openapi.json", "application/json", [doc = DocumentoOpenApi()] { return doc; });
  // Every answer of the main server is counted, whatever its status, under the operation its
  // target names.
  servidor.DefineAoResponder([c](const RequisicaoHttp& r, int status, std::chrono::nanoseconds d) {
    c->Conta(OperacaoDoAlvo(r.alvo), status, d);
  });
  srv->Inicia();
  // Ownership moves to the members only after every step succeeded.
  contadores_ = std::move(contadores);
  metricas_ = std::move(srv);
}

void TQuillon::ServiceStart(bool& Started) {
  // A second call while the server exists does nothing and leaves Started as the caller set it.
  if (Server1) return;
  if (!std::filesystem::exists(CaminhoHome("Orv.ini")) &&
      !std::filesystem::exists(CaminhoHome("brisca.ini")))
    EscreveLogDiario("Orv.ini e brisca.ini não encontrados em " + HomeDir().string() +
                     ": serviço iniciado com os valores padrão.");
  FGeraLog = LeParametroINI("Servico2", "LogConsumo") == "S";
  DefineLogJson(MaiusculasAscii(Apara(LeParametroINI("OrvServicoApl", "LogJson"))) == "S");
  // Cleared because an earlier ServiceShutdown sets it and, with Server1 reset, the service can be
  // started again.
  parando_ = false;
  oListaTokens = ListaTokens(CarregaTokens(*this));

  ConfigPool pool;
  pool.ativo = MaiusculasAscii(Apara(LeParametroINI("OrvServicoApl", "Pool"))) != "N";
  // Values below 1 are raised to 1; a missing key keeps the pool's own default.
  pool.maximo = std::max(1, TextoParaInteiro(LeParametroINI("OrvServicoApl", "PoolMaximo"), pool.maximo));
  pool.ocioso = std::chrono::seconds(
      std::max(1, TextoParaInteiro(LeParametroINI("OrvServicoApl", "PoolOcioso"), 60)));
  TPoolConexoes::Global().Configura(pool);
  TDM::ValidadeMapa(std::chrono::milliseconds(
      TextoParaInteiro(LeParametroINI("OrvServicoApl", "MapaValidadeMs"), 1000)));

  // Porta defaults to 211; 0 binds any free port and is then replaced by the port actually bound.
  httpPort = TextoParaInteiro(LeParametroINI("Servico2", "Porta"), 211);
  httpsPort = TextoParaInteiro(LeParametroINI("Servico2", "PortaHttps"), 0);

  // Range checked before the cast to unsigned short, which would otherwise wrap a value such as
  // 70000.
  if (httpPort < 0 || httpPort > 65535)
    throw std::runtime_error("Porta inválida: " + std::to_string(httpPort));
  auto servidor = std::make_unique<ServidorHttp>(
      LeConfigServidor(), [this](RequisicaoHttp& r) {
        std::string m = MaiusculasAscii(r.metodo);
        return (m == "GET" || m == "POST" || m == "HEAD") ? Server1CommandGet(r)
                                                          : Server1CommandOther(r);
      },
      [this](const RequisicaoHttp& r) { Server1HeadersAvailable(r); },
      [this](unsigned short porta, const std::string& ip, const std::string& erro) {
        Server1Exception(porta, ip, erro);
      },
      [this](unsigned short porta) { Server1QuerySSLPort(porta); },
      [](const RequisicaoHttp& r) {
        std::string c = r.Caminho();
        return EhSonda(c.empty() ? c : c.substr(1));
      });
  portaHttpReal_ = servidor->Escuta(static_cast<unsigned short>(httpPort));
  if (httpPort == 0) httpPort = portaHttpReal_;
  // HTTPS listens only with PortaHttps above 0; the certificates are loaded before that port is
  // bound and their context goes to the same server, so both ports share workers and handlers.
  if (httpsPort > 0) {
    if (httpsPort > 65535) throw std::runtime_error("PortaHttps inválida: " + std::to_string(httpsPort));
    certificados_ = std::make_unique<CertificadosHttps>([this](const std::string& m) { GeraLogServicoAdiado(m); });
    certificados_->CarregaCertificados();
    servidor->Escuta(static_cast<unsigned short>(httpsPort), certificados_->Contexto());
  }
  const int portaMetricas = TextoParaInteiro(LeParametroINI("OrvServicoApl", "PortaMetricas"), 0);
  if (portaMetricas < 0 || portaMetricas > 65535)
    throw std::runtime_error("PortaMetricas inválida: " + std::to_string(portaMetricas));
  // Wired before Inicia, so the counting callback is in place before the first request is
  // answered.
  if (portaMetricas > 0) IniciaMetricas(*servidor, portaMetricas);
  servidor->Inicia();
  // Stored before the watchdog starts, since its thread reads Server1.
  Server1 = std::move(servidor);
  Started = true;
  NotificaPronto();
  IniciaVigia();
}

void TQuillon::IniciaVigia() {
  const auto intervalo = IntervaloVigia();
  if (intervalo.count() <= 0 || vigia_.joinable()) return;
  fimVigia_ = false;
  // Half the interval between feeds, and the heartbeat gets a quarter to come back, so one
  // slow beat does not cost the process.
  const auto passo = std::chrono::duration_cast<std::chrono::milliseconds>(intervalo / 2);
  // Example: WatchdogSec=10 gives intervalo 10000000 µs, passo 5000 ms and limite 2500 ms; the max
  // keeps limite at least 1 ms for very short intervals.
  const auto limite = std::max(std::chrono::milliseconds(1), passo / 2);
  vigia_ = std::thread([this, passo, limite] {
    std::unique_lock lk(mVigia_);
    while (!fimVigia_) {
      // The mutex is released during Pulsa so ParaVigia can set the flag without waiting for a
      // slow heartbeat.
      lk.unlock();
      const bool vivo = Server1 && Server1->Pulsa(limite);
      lk.lock();
      // A heartbeat that fails or comes back late skips this feed, and the flag is checked again
      // so no feed is sent once stopping began.
      if (vivo && !fimVigia_) NotificaVigia();
      // Sleeps one step but wakes at once when ParaVigia sets the flag.
      cvVigia_.wait_for(lk, passo, [this] { return fimVigia_; });
    }
  });
}

void TQuillon::ParaVigia() {
  {
    std::lock_guard lk(mVigia_);
    fimVigia_ = true;
  }
  cvVigia_.notify_all();
  // Joined here so the thread cannot read Server1 after ServiceShutdown resets it.
  if (vigia_.joinable()) vigia_.join();
}

void TQuillon::Server1QuerySSLPort(unsigned short porta) const {
  GeraLogServicoAdiado("Requisição https recebida na porta " + std::to_string(porta));
}

void TQuillon::ServiceShutdown() {
  // An empty list opens every operation: it is emptied last, once listeners and workers are
  // gone. Until then the flag closes whatever needs a token.
  parando_ = true;
  // The watchdog stops first, so systemd gets no feed while the listeners are stopping.
  ParaVigia();
  if (Server1) NotificaParando();
  if (metricas_) {
    // Stopped before Server1 is reset because its /metrics route reads the main server through a
    // raw pointer.
    metricas_->Para();
    metricas_.reset();
    portaMetricasReal_ = 0;
  }
  if (Server1) {
    // Para returning false means requests still ran past the stop time; _Exit then ends the
    // process at once, with status 0 and without running destructors.
    if (!Server1->Para()) {
      DescarregaLogDiario();
      EscreveLogDiario("ERRO - Parada: requisições ainda em execução após o prazo; processo encerrado.");
      std::_Exit(0);
    }
    Server1.reset();
  }
  DescarregaLogDiario();
  oListaTokens.clear();
  // Closes the database connections kept by the shared pool, now that no request can borrow one.
  TPoolConexoes::Global().Esvazia();
}

void ReduzMemoria() {
  // malloc_trim walks every arena and madvises each free page, which shoots down TLB entries on
  // every core: once per request it cost more than the request itself. Freed memory is still
  // handed back, at most once a second, by whichever request finishes first after that.
  using namespace std::chrono;
  // The steady_clock millisecond before which no trim may start; shared by all threads and 0 at
  // first, so the first call always trims.
  static std::atomic<long long> proximo{0};
  long long agora = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  long long previsto = proximo.load(std::memory_order_relaxed);
  if (agora < previsto) return;
  // Only the thread whose compare-exchange moves the deadline trims: with proximo at 6000, two
  // requests ending at 6000 both read 6000, one stores 7000 and trims, the other fails and
  // returns.
  if (!proximo.compare_exchange_strong(previsto, agora + 1000, std::memory_order_relaxed)) return;
  // Never fails a request; malloc_trim reports nothing worth logging.
  malloc_trim(0);
}

}  // namespace orv
