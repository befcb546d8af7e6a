#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <string_view>
#include <string>
#include <vector>

#include "service/http_server.h"
#include "service/http_types.h"

namespace orv {

class CertificadosHttps;
class ServidorMetricas;
namespace metricas {
class ContadoresRequisicoes;
}

// Accepted access tokens, kept as SHA-256 digests of their case-folded text: every
// comparison then takes the same time whatever the token sent.
class ListaTokens {
 public:
  ListaTokens() = default;
  explicit ListaTokens(const std::vector<std::string>& tokens);
  bool empty() const { return digestos_.empty(); }
  size_t size() const { return digestos_.size(); }
  bool Contem(std::string_view token) const;
  void clear() { digestos_.clear(); }

 private:
  std::vector<std::array<unsigned char, 32>> digestos_;
};

// The access rule. While the service stops, nothing that needs a token passes.
bool RegraAcesso(const ListaTokens& lista, std::string_view operacao, std::string_view token,
                 bool portaHttps, bool parando);

// The two probes: answered on a thread of their own, never queued behind slow requests.
bool EhSonda(std::string_view operacao);

// The service object: configuration read at start, the listeners, the token list.
class TQuillon {
 public:
  TQuillon();
  ~TQuillon();

  // Names the service reports; replaced by the installed unit's names when one runs this
  // executable.
  std::string Name = "Quillon";
  std::string DisplayName = "OrvQuillon";

  bool FGeraLog = false;
  int httpPort = 0;
  int httpsPort = 0;
  ListaTokens oListaTokens;  // emptied only once no request can read it

  void ServiceCreate();
  // Reads the configuration, loads the tokens and binds the listeners. Throws when a port
  // cannot be bound.
  void ServiceStart(bool& Started);
  // Refuses token-needing requests from its first moment, lets what runs be answered,
  // then empties the token list.
  void ServiceShutdown();

  // Key of a section of Orv.ini, or of brisca.ini when Orv.ini does not exist; "" when missing.
  static std::string LeParametroINI(const std::string& objeto, const std::string& parametro);
  void GeraLogServico(const std::string& mensagem) const;
  // The same, written by the log's own thread: for lines logged on the I/O threads.
  void GeraLogServicoAdiado(const std::string& mensagem) const;

  // The request pipeline.
  RespostaHttp Server1CommandGet(RequisicaoHttp& req);
  RespostaHttp Server1CommandOther(RequisicaoHttp& req);
  void Server1HeadersAvailable(const RequisicaoHttp& req) const;
  void Server1QuerySSLPort(unsigned short porta) const;
  void Server1Exception(unsigned short porta, const std::string& ip, const std::string& erro) const;
  bool AcessoPermitido(const std::string& operacao, const std::string& token,
                       unsigned short portaLocal) const;

  // The bound ports (for logs and tests: `Porta` = 0 binds any free port).
  unsigned short PortaHttpReal() const { return portaHttpReal_; }
  // 0 when `[OrvServicoApl] PortaMetricas` is 0 (the default).
  unsigned short PortaMetricasReal() const { return portaMetricasReal_; }
  // The loopback listener, to route more paths to it; null when it is off.
  ServidorMetricas* Metricas() { return metricas_.get(); }

 private:
  void IdentificaServico();
  std::unique_ptr<CertificadosHttps> certificados_;  // outlives Server1: its TLS uses it
  std::unique_ptr<ServidorHttp> Server1;
  std::atomic<bool> parando_{false};
  unsigned short portaHttpReal_ = 0;
  // Counted only while the metrics listener is on; it reads Server1, so it goes first.
  std::unique_ptr<metricas::ContadoresRequisicoes> contadores_;
  std::unique_ptr<ServidorMetricas> metricas_;
  unsigned short portaMetricasReal_ = 0;
  void IniciaMetricas(ServidorHttp& servidor, int porta);
  // systemd's watchdog: fed only while the worker pool answers its heartbeat.
  void IniciaVigia();
  void ParaVigia();
  std::thread vigia_;
  std::mutex mVigia_;
  std::condition_variable cvVigia_;
  bool fimVigia_ = false;
};

// Gives memory freed by requests back to the system (at most once a second).
void ReduzMemoria();

// Accepted access tokens, read from the ERP when the service starts. Never throws: a failure
// gives an empty list and a line in the service log.
std::vector<std::string> CarregaTokens(const TQuillon& servico);

}  // namespace orv
