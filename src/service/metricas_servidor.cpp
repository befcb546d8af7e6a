/*
 * Serves the loopback listener's routes and builds the /metrics text. The constructor creates a
 * small ServidorHttp whose handler is Atende; Rota fills a path-keyed map under a mutex, Escuta
 * binds, Inicia starts serving and Para stops it. Atende copies the matching route out under that
 * mutex and runs its generator with the lock released. TextoMetricas is a free function that takes
 * the request counters, the main listener's statistics and the pool's statistics passed to it and
 * writes each as a metric family on one Exposicao.
 */
#include "service/metricas_servidor.h"

#include "common/texto.h"

namespace orv {

namespace {

// Plain-text answer used for the 404 and 405 errors; the last field set to false means the body is
// sent.
RespostaHttp Texto(int status, std::string corpo) {
  return RespostaHttp{status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(corpo), false};
}

}  // namespace

ServidorMetricas::ServidorMetricas() {
  ConfigServidorHttp c;
  // A scraper or two, now and then: a small server that never competes with the main one.
  c.threadsIO = 1;
  c.trabalhadores = 2;
  c.maxConexoes = 32;
  c.maxConexoesPorIP = 32;
  c.limiteCorpo = 64 * 1024;
  c.limiteCabecalho = 16 * 1024;
  c.tempoParada = std::chrono::seconds(2);
  c.tempoFimTrabalho = std::chrono::seconds(2);
  // Atende checks no token, so binding to loopback is what limits who can read these paths.
  c.soLoopback = true;
  // The handler captures this; servidor_ is declared after m_ and rotas_, so it is destroyed
  // before the map and mutex it reaches through Atende.
  servidor_ = std::make_unique<ServidorHttp>(c, [this](RequisicaoHttp& r) { return Atende(r); });
}

ServidorMetricas::~ServidorMetricas() { Para(); }

void ServidorMetricas::Rota(std::string caminho, std::string tipoConteudo, Gerador gera) {
  std::lock_guard lk(m_);
  rotas_[std::move(caminho)] = Rota_{std::move(tipoConteudo), std::move(gera)};
}

unsigned short ServidorMetricas::Escuta(unsigned short porta) { return servidor_->EscutaLocal(porta); }

void ServidorMetricas::Inicia() { servidor_->Inicia(); }

void ServidorMetricas::Para() {
  if (servidor_) servidor_->Para();
}

RespostaHttp ServidorMetricas::Atende(const RequisicaoHttp& req) {
  const std::string metodo = MaiusculasAscii(req.metodo);
  Rota_ rota;
  {
    std::lock_guard lk(m_);
    // The route is looked up before the method is checked, so an unknown path gets 404 whatever
    // its method, and only a known path can get 405.
    auto it = rotas_.find(req.Caminho());
    if (it == rotas_.end()) return Texto(404, "Não encontrado\n");
    // The route is copied and the lock released before gera runs, so a slow generator neither
    // blocks Rota nor holds up a concurrent request for another path.
    rota = it->second;
  }
  if (metodo != "GET" && metodo != "HEAD") {
    RespostaHttp r = Texto(405, "Método não permitido\n");
    r.cabecalhos.emplace_back("Allow", "GET, HEAD");
    return r;
  }
  // For HEAD the generator still runs and Content-Type still comes from the route; only the body
  // is withheld, through the last field.
  RespostaHttp r{200, {{"Content-Type", rota.tipoConteudo}}, rota.gera(), metodo == "HEAD"};
  // no-store keeps browsers and proxies from serving an earlier snapshot of the values.
  r.cabecalhos.emplace_back("Cache-Control", "no-store");
  return r;
}

std::string TextoMetricas(const metricas::ContadoresRequisicoes& requisicoes,
                          const ServidorHttp::Estatisticas& http,
                          const TPoolConexoes::Estatisticas& pool) {
  using metricas::Exposicao;
  Exposicao e;
  // Read once, so the counter samples and the histograms below come from the same snapshot of
  // every operation.
  const auto amostras = requisicoes.Le();
  e.Familia("orv_requisicoes_total", "counter",
            "Requisições respondidas na porta principal, por operação e status HTTP.");
  // One sample per operation and status pair present in porStatus: two operations each answered
  // with 200 and 404 give four orv_requisicoes_total lines.
  for (const auto& a : amostras)
    for (const auto& [status, n] : a.porStatus)
      e.Amostra("orv_requisicoes_total", {{"operacao", a.operacao}, {"status", status}},
                static_cast<double>(n));
  e.Familia("orv_requisicao_duracao_segundos", "histogram",
            "Tempo da chegada do cabeçalho até a resposta, por operação.");
  for (const auto& a : amostras)
    e.Histograma("orv_requisicao_duracao_segundos", {{"operacao", a.operacao}},
                 metricas::ContadoresRequisicoes::kLimites, a.buckets, a.somaSegundos);

  e.Familia("orv_requisicoes_em_andamento", "gauge", "Requisições lidas e ainda não respondidas.");
  e.Amostra("orv_requisicoes_em_andamento", http.emAndamento);
  e.Familia("orv_requisicoes_aguardando_trabalhador", "gauge",
            "Requisições na fila, à espera de um trabalhador livre.");
  e.Amostra("orv_requisicoes_aguardando_trabalhador", static_cast<double>(http.aguardando));
  e.Familia("orv_conexoes_http_abertas", "gauge", "Conexões abertas na porta principal.");
  e.Amostra("orv_conexoes_http_abertas", http.conexoes);
  e.Familia("orv_https_handshakes_recusados_total", "counter",
            "Conexões HTTPS cujo handshake TLS falhou.");
  e.Amostra("orv_https_handshakes_recusados_total", static_cast<double>(http.handshakesRecusados));
  e.Familia("orv_requisicoes_recusadas_tamanho_total", "counter",
            "Requisições recusadas por tamanho: corpo (413) ou cabeçalhos (431).");
  e.Amostra("orv_requisicoes_recusadas_tamanho_total", {{"limite", "corpo"}},
            static_cast<double>(http.corposGrandes));
  e.Amostra("orv_requisicoes_recusadas_tamanho_total", {{"limite", "cabecalho"}},
            static_cast<double>(http.cabecalhosGrandes));

  e.Familia("orv_pool_conexoes_abertas", "gauge", "Conexões com a base no pool, ociosas e emprestadas.");
  e.Amostra("orv_pool_conexoes_abertas", pool.abertas);
  e.Familia("orv_pool_conexoes_ociosas", "gauge", "Conexões com a base à espera de uso.");
  e.Amostra("orv_pool_conexoes_ociosas", pool.ociosas);
  e.Familia("orv_pool_conexoes_emprestadas", "gauge", "Conexões com a base em uso por requisições.");
  e.Amostra("orv_pool_conexoes_emprestadas", pool.emprestadas);
  e.Familia("orv_pool_esperas_total", "counter", "Pedidos de conexão que esperaram por uma livre.");
  e.Amostra("orv_pool_esperas_total", static_cast<double>(pool.esperas));
  e.Familia("orv_pool_espera_segundos_total", "counter", "Tempo somado dessas esperas.");
  e.Amostra("orv_pool_espera_segundos_total",
            std::chrono::duration<double>(pool.tempoEspera).count());

  e.Familia("orv_base_erros_total", "counter", "Erros informados pelo motor de base de dados.");
  // Both engines are always written, so an engine with no errors still appears with a sample of
  // zero.
  for (auto m : {metricas::Motor::FB, metricas::Motor::PG})
    e.Amostra("orv_base_erros_total", {{"motor", metricas::NomeMotor(m)}},
              static_cast<double>(metricas::ErrosBase(m)));

  e.Familia("orv_processo_memoria_residente_bytes", "gauge", "Memória residente do processo.");
  e.Amostra("orv_processo_memoria_residente_bytes",
            static_cast<double>(metricas::MemoriaResidente()));
  return e.Texto();
}

}  // namespace orv
