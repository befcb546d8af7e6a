#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "service/http_types.h"

namespace boost::asio::ssl {
class context;
}

namespace orv {

struct ConfigServidorHttp {
  int threadsIO = 2;              // accept, read and write
  int trabalhadores = 16;         // run the pipeline; database calls block, so more than cores
  size_t limiteCabecalho = 16 * 1024;
  size_t limiteCorpo = 32 * 1024 * 1024;
  std::chrono::seconds tempoLeitura{30};  // whole request, headers and body
  int maxConexoes = 1000;         // beyond this, new connections are closed at once
  int filaAceite = 512;           // listen backlog
};

// HTTP/1.1 server: one request per connection, answered then closed. The request is read on
// the I/O threads and handled on the worker pool.
class ServidorHttp {
 public:
  using Manipulador = std::function<RespostaHttp(RequisicaoHttp&)>;
  // Called on the I/O thread as soon as the headers of a request are in.
  using AoReceberCabecalhos = std::function<void(const RequisicaoHttp&)>;
  // Called when an error ends a connection outside the handler (network, TLS, limits).
  using AoErroConexao =
      std::function<void(unsigned short portaLocal, const std::string& ip, const std::string& erro)>;
  // Called for every connection accepted on a TLS port, before the handshake.
  using AoConexaoTls = std::function<void(unsigned short portaLocal)>;

  ServidorHttp(ConfigServidorHttp config, Manipulador manipulador,
               AoReceberCabecalhos aoCabecalhos = {}, AoErroConexao aoErro = {},
               AoConexaoTls aoTls = {});
  ~ServidorHttp();
  ServidorHttp(const ServidorHttp&) = delete;
  ServidorHttp& operator=(const ServidorHttp&) = delete;

  // Binds a listener on all local addresses; with `tls` the connections speak TLS.
  // Throws std::runtime_error when the port cannot be bound. Returns the bound port
  // (useful when 0 asked for any free port).
  unsigned short Escuta(unsigned short porta, std::shared_ptr<boost::asio::ssl::context> tls = {});
  void Inicia();
  // Stops accepting, ends open connections and joins every thread. Idempotent.
  void Para();

  struct Impl;  // public only so the sessions in the .cpp can name it

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace orv
