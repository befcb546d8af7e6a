#pragma once
// The second listener, for the people who run the server: bound to loopback only, it answers
// GET on a few fixed paths (/metrics, and whatever else is routed to it) and nothing else.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/metricas.h"
#include "data/pool.h"
#include "service/http_server.h"

namespace orv {

class ServidorMetricas {
 public:
  using Gerador = std::function<std::string()>;

  ServidorMetricas();
  ~ServidorMetricas();

  // Answers GET `caminho` (exact, query string ignored) with what `gera` returns then.
  // May be called at any time; a later call for the same path replaces it.
  void Rota(std::string caminho, std::string tipoConteudo, Gerador gera);
  // Binds 127.0.0.1 and ::1; throws when the port cannot be bound. Returns the bound port.
  unsigned short Escuta(unsigned short porta);
  void Inicia();
  void Para();

  // The answer for one request (what the listener runs; tests call it too).
  RespostaHttp Atende(const RequisicaoHttp& req);

 private:
  struct Rota_ {
    std::string tipoConteudo;
    Gerador gera;
  };
  std::mutex m_;
  std::map<std::string, Rota_, std::less<>> rotas_;
  std::unique_ptr<ServidorHttp> servidor_;
};

// The /metrics text of the main listener, its pool and the process.
std::string TextoMetricas(const metricas::ContadoresRequisicoes& requisicoes,
                          const ServidorHttp::Estatisticas& http,
                          const TPoolConexoes::Estatisticas& pool);

}  // namespace orv
