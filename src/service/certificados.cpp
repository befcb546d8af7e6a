/*
 * Builds the TLS server context for the HTTPS port and pins it to one bank certificate.
 * CarregaCertificados creates the context, loads the domain chain and key, and reads the bank
 * certificate into banco_, which this class owns and frees. On each handshake OpenSSL calls
 * VerificaCallback, and VerificaPar accepts only an unexpired certificate, its end read by
 * DataCertificado, whose DER bytes equal banco_'s. The object must outlive every connection using
 * the context, since the callback holds its address.
 */
#include "service/certificados.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/ssl.hpp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/paths.h"

namespace orv {

// The last character, the zone letter, is not part of t. A UTCTime borrows the first two digits of
// the current year, so in 2025 "301231235959Z" becomes "20301231235959". The digit check keeps the
// std::stoi calls from throwing.
std::optional<std::tm> DataCertificado(const std::string& texto) {
  std::string t;
  if (texto.size() == 13) {
    std::time_t agora = std::time(nullptr);
    std::tm hoje{};
    localtime_r(&agora, &hoje);
    t = std::to_string(1900 + hoje.tm_year).substr(0, 2) + texto.substr(0, 12);
  } else if (texto.size() == 15) {
    t = texto.substr(0, 14);
  } else {
    return std::nullopt;
  }
  for (char c : t)
    if (c < '0' || c > '9') return std::nullopt;
  auto n = [&](size_t pos, size_t len) { return std::stoi(t.substr(pos, len)); };
  std::tm m{};
  m.tm_year = n(0, 4) - 1900;
  m.tm_mon = n(4, 2) - 1;
  m.tm_mday = n(6, 2);
  m.tm_hour = n(8, 2);
  m.tm_min = n(10, 2);
  m.tm_sec = n(12, 2);
  m.tm_isdst = -1;
  return m;
}

CertificadosHttps::CertificadosHttps(Log log) : log_(std::move(log)) {}

CertificadosHttps::~CertificadosHttps() {
  if (banco_) X509_free(banco_);
}

namespace {

// arg is the object passed to SSL_CTX_set_cert_verify_callback; 1 accepts the peer, 0 fails the
// handshake.
int VerificaCallback(X509_STORE_CTX* ctx, void* arg) {
  auto* self = static_cast<const CertificadosHttps*>(arg);
  // Our check replaces the library's chain verification: no authority is trusted here.
  return self->VerificaPar(X509_STORE_CTX_get0_cert(ctx)) ? 1 : 0;
}

// i2d_X509 allocates each buffer; an encoding that fails returns zero or less, which makes the
// result false.
bool MesmoDer(X509* a, X509* b) {
  unsigned char* da = nullptr;
  unsigned char* db = nullptr;
  int na = i2d_X509(a, &da);
  int nb = i2d_X509(b, &db);
  bool igual = na > 0 && na == nb && std::memcmp(da, db, static_cast<size_t>(na)) == 0;
  OPENSSL_free(da);
  OPENSSL_free(db);
  return igual;
}

}  // namespace

// Each call builds a fresh context in ctx_; a missing or unreadable domain file is only logged and
// loading goes on.
void CertificadosHttps::CarregaCertificados() {
  namespace ssl = boost::asio::ssl;
  ctx_ = std::make_shared<ssl::context>(ssl::context::tls_server);
  SSL_CTX* c = ctx_->native_handle();
  // Only TLS 1.2 and 1.3: older versions are unsafe and gone from current OpenSSL.
  SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
  // A client that presents no certificate fails the handshake before the callback runs.
  SSL_CTX_set_verify(c, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  SSL_CTX_set_verify_depth(c, 0);
  SSL_CTX_set_cert_verify_callback(c, VerificaCallback, this);
  // No resumption: the peer check must run on every connection (a resumed session skips it,
  // and without a session id context resumption fails anyway).
  SSL_CTX_set_session_cache_mode(c, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_options(c, SSL_OP_NO_TICKET);
  SSL_CTX_set_num_tickets(c, 0);

  auto crt = CaminhoHome("Certificado/certificado_dominio.crt");
  if (std::filesystem::exists(crt)) {
    if (SSL_CTX_use_certificate_chain_file(c, crt.c_str()) != 1)
      log_("ERRO - CarregaCertificados(): certificado_dominio.crt inválido.");
  } else {
    log_("ERRO - CarregaCertificados(): certificado_dominio.crt não encontrado.");
  }
  auto key = CaminhoHome("Certificado/chave_dominio.key");
  if (std::filesystem::exists(key)) {
    if (SSL_CTX_use_PrivateKey_file(c, key.c_str(), SSL_FILETYPE_PEM) != 1)
      log_("ERRO - CarregaCertificados(): chave_dominio.key inválida.");
  } else {
    log_("ERRO - CarregaCertificados(): chave_dominio.key não encontrado.");
  }
  auto banco = CaminhoHome("Certificado/certificado_banco.cer");
  if (!std::filesystem::exists(banco)) {
    log_("ERRO - CarregaCertificados(): certificado_banco.cer não encontrado.");
    return;
  }
  try {
    std::ifstream f(banco, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string pem = ss.str();
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio) return;
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    // A file holding no parsable PEM certificate leaves the previous banco_ in place, unlogged.
    if (cert) {
      if (banco_) X509_free(banco_);
      banco_ = cert;
    }
  } catch (const std::exception& e) {
    log_(std::string("ERRO - CarregaCertificados(): Erro ao carregar certificado do banco. ") +
         e.what());
  }
}

// Checks run in order: no bank certificate, no presented one (refused without a log), an
// unreadable or past end date, then the byte comparison.
bool CertificadosHttps::VerificaPar(X509* apresentado) const {
  if (!banco_) {
    log_("ERRO - Certificado do banco não atribuído. Impossível estabelecer conexão HTTPS.");
    return false;
  }
  if (!apresentado) return false;
  const ASN1_TIME* fim = X509_get0_notAfter(apresentado);
  std::string texto(reinterpret_cast<const char*>(ASN1_STRING_get0_data(fim)),
                    static_cast<size_t>(ASN1_STRING_length(fim)));
  auto validade = DataCertificado(texto);
  if (!validade) {
    log_("ERRO - Certificado do banco com validade ilegível: " + texto +
         ". Impossível estabelecer conexão HTTPS.");
    return false;
  }
  std::tm v = *validade;
  // std::mktime may rewrite its argument, hence the copy v; the log formats the untouched
  // original.
  if (std::time(nullptr) > std::mktime(&v)) {
    char buf[32];
    std::strftime(buf, sizeof buf, "%d/%m/%Y %H:%M:%S", &*validade);
    log_(std::string("ERRO - Certificado do banco expirado em: ") + buf +
         " Impossível estabelecer conexão HTTPS.");
    return false;
  }
  // The whole certificate, not its signature alone: the bank's certificate is public, and its
  // signature pasted onto a certificate with another key would pass.
  if (MesmoDer(apresentado, banco_)) return true;
  log_("ERRO - Certificado do banco inválido. Impossível estabelecer conexão HTTPS.");
  return false;
}

}  // namespace orv
