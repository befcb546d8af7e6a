#pragma once
#include <chrono>
#include <cstdint>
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
  int trabalhadores = 128;        // most pipeline threads; started on demand, ended when idle
  std::chrono::seconds esperaMaxima{30};  // longest wait for a worker before a 503
  std::chrono::seconds ociosoTrabalhador{30};  // an idle worker beyond this ends
  size_t limiteCabecalho = 16 * 1024;
  size_t limiteCorpo = 32 * 1024 * 1024;
  std::chrono::seconds tempoCabecalho{10};  // request head
  std::chrono::seconds tempoLeitura{30};    // body, and the answer's write
  int maxConexoes = 1000;         // beyond this, new connections are closed at once
  int maxConexoesPorIP = 64;      // one address cannot hold every connection
  int filaAceite = 512;           // listen backlog
  std::chrono::seconds tempoParada{10};    // requests in flight get this long to be answered
  std::chrono::seconds tempoFimTrabalho{5};  // then the workers this long to end
  bool soLoopback = false;        // a peer from any other address is closed at once
};

// 127.0.0.0/8, ::1, and IPv4 loopback mapped into IPv6; false for text that is no address.
bool EhLoopback(const std::string& ip);

// HTTP/1.1 server: one request per connection, answered then closed. The request is read on
// the I/O threads and handled on a worker pool that grows on demand; requests that
// `semTrabalhador` picks (cheap ones that must answer under load) run on a thread of their
// own instead.
class ServidorHttp {
 public:
  using Manipulador = std::function<RespostaHttp(RequisicaoHttp&)>;
  // Called on the handling thread before the handler (not on an I/O thread).
  using AoReceberCabecalhos = std::function<void(const RequisicaoHttp&)>;
  // Called when an error ends a connection outside the handler (network, TLS, limits).
  using AoErroConexao =
      std::function<void(unsigned short portaLocal, const std::string& ip, const std::string& erro)>;
  // Called for every connection accepted on a TLS port, before the handshake.
  using AoConexaoTls = std::function<void(unsigned short portaLocal)>;
  using SemTrabalhador = std::function<bool(const RequisicaoHttp&)>;
  // Called on an I/O thread as each answer is about to be written, with the time since the
  // request's head arrived. It must be cheap: it runs for every request.
  using AoResponder =
      std::function<void(const RequisicaoHttp&, int status, std::chrono::nanoseconds duracao)>;

  ServidorHttp(ConfigServidorHttp config, Manipulador manipulador,
               AoReceberCabecalhos aoCabecalhos = {}, AoErroConexao aoErro = {},
               AoConexaoTls aoTls = {}, SemTrabalhador semTrabalhador = {});
  ~ServidorHttp();
  ServidorHttp(const ServidorHttp&) = delete;
  ServidorHttp& operator=(const ServidorHttp&) = delete;

  // Binds a listener on all local addresses; with `tls` the connections speak TLS.
  // Throws std::runtime_error when the port cannot be bound. Returns the bound port
  // (useful when 0 asked for any free port).
  unsigned short Escuta(unsigned short porta, std::shared_ptr<boost::asio::ssl::context> tls = {});
  // Binds 127.0.0.1 and, where the host has IPv6, ::1 on the same port.
  unsigned short EscutaLocal(unsigned short porta);
  // Set before Inicia.
  void DefineAoResponder(AoResponder aoResponder);
  void Inicia();
  // Stops accepting, gives the requests in flight tempoParada to be answered, then ends the
  // workers (waiting at most tempoFimTrabalho) and the I/O threads. Idempotent. False when a
  // worker is still stuck: its state is then left allocated and the process must end without
  // running destructors (std::_Exit).
  bool Para();
  // The server's heartbeat, for a watchdog called at a steady pace: true when the I/O threads
  // run a posted task within `limite` and the workers are idle or have finished some request
  // since the previous call.
  bool Pulsa(std::chrono::milliseconds limite);

  struct Estatisticas {
    int conexoes = 0;
    int emAndamento = 0;   // read whole, not yet answered
    size_t aguardando = 0;  // of those, waiting for a worker
    uint64_t handshakesRecusados = 0;
    uint64_t corposGrandes = 0;      // 413
    uint64_t cabecalhosGrandes = 0;  // 431
  };
  Estatisticas Le() const;

  struct Impl;  // public only so the sessions in the .cpp can name it

 private:
  std::unique_ptr<Impl> impl_;
  bool limpo_ = true;
};

}  // namespace orv
