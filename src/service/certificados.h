#pragma once
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

typedef struct x509_st X509;

namespace boost::asio::ssl {
class context;
}

namespace orv {

// Reads a certificate validity end (ASN.1 UTCTime "YYMMDDHHMMSSZ" or GeneralizedTime
// "YYYYMMDDHHMMSSZ") as a local moment; a UTCTime takes the current century.
// Any other length is no valid time: nullopt.
std::optional<std::tm> DataCertificado(const std::string& texto);

// The bank's certificate that the HTTPS port accepts, and the TLS settings of that port.
class CertificadosHttps {
 public:
  using Log = std::function<void(const std::string&)>;
  explicit CertificadosHttps(Log log);
  ~CertificadosHttps();

  // Loads Certificado/certificado_dominio.crt, chave_dominio.key and certificado_banco.cer
  // from the home directory, logging what is missing. Never throws.
  void CarregaCertificados();
  bool TemCertificadoBanco() const { return banco_ != nullptr; }

  // The peer check: the presented certificate must not be expired and must be the bank's,
  // byte for byte.
  bool VerificaPar(X509* apresentado) const;

  std::shared_ptr<boost::asio::ssl::context> Contexto() const { return ctx_; }

 private:
  Log log_;
  X509* banco_ = nullptr;
  std::shared_ptr<boost::asio::ssl::context> ctx_;
};

}  // namespace orv
