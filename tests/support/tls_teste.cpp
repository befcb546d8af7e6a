#include "support/tls_teste.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>

namespace orv::teste {

Par Gera(const std::string& nome, const Par* emissor, const std::string& fim) {
  Par p;
  p.chave = EVP_RSA_gen(2048);
  p.cert = X509_new();
  X509_set_version(p.cert, 2);
  static long serial = 1;
  ASN1_INTEGER_set(X509_get_serialNumber(p.cert), serial++);
  if (fim.empty()) {
    X509_gmtime_adj(X509_getm_notBefore(p.cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(p.cert), 365L * 86400);
  } else {
    ASN1_TIME_set_string(X509_getm_notBefore(p.cert), "190101000000Z");
    ASN1_TIME_set_string(X509_getm_notAfter(p.cert), fim.c_str());
  }
  X509_set_pubkey(p.cert, p.chave);
  X509_NAME* n = X509_get_subject_name(p.cert);
  X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(nome.c_str()), -1, -1, 0);
  X509_set_issuer_name(p.cert, emissor ? X509_get_subject_name(emissor->cert) : n);
  X509_sign(p.cert, emissor ? emissor->chave : p.chave, EVP_sha256());
  return p;
}

namespace {

std::string TextoDoBio(BIO* b) {
  char* d;
  long n = BIO_get_mem_data(b, &d);
  std::string s(d, static_cast<size_t>(n));
  BIO_free(b);
  return s;
}

int Conecta(unsigned short porta) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(porta);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

}  // namespace

std::string Pem(X509* c) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, c);
  return TextoDoBio(b);
}

std::string Pem(EVP_PKEY* k) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr);
  return TextoDoBio(b);
}

int PortaLivre() {
  // Below the kernel's ephemeral range: a port taken from that range is free only until another
  // test's server binds port 0 or a client connects, which ctest's parallel runs do all the time.
  static std::atomic<unsigned> semente{static_cast<unsigned>(getpid()) * 7919u};
  int baixa = 32768, alta = 60999;
  if (std::ifstream f("/proc/sys/net/ipv4/ip_local_port_range"); f) f >> baixa >> alta;
  const int ini = 10000, fim = std::min(baixa, 65536) - 1;
  for (int tentativa = 0; fim > ini && tentativa < 200; ++tentativa) {
    const int porta = ini + static_cast<int>((semente += 104729u) % static_cast<unsigned>(fim - ini));
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<unsigned short>(porta));
    const bool livre = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    if (livre) return porta;
  }
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

std::string RequisitaTls(unsigned short porta, const std::string& metodo, const std::string& alvo,
                         const Par* cliente, const std::string& corpo, SSL_SESSION** sessao,
                         bool* retomada) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  if (cliente) {
    SSL_CTX_use_certificate(ctx, cliente->cert);
    SSL_CTX_use_PrivateKey(ctx, cliente->chave);
  }
  int fd = Conecta(porta);
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  if (sessao && *sessao) SSL_set_session(ssl, *sessao);
  std::string resposta;
  if (SSL_connect(ssl) == 1) {
    if (retomada) *retomada = SSL_session_reused(ssl) == 1;
    std::string req = metodo + " " + alvo + " HTTP/1.1\r\nHost: x\r\n";
    if (!corpo.empty() || metodo == "POST")
      req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(corpo.size()) +
             "\r\n";
    req += "\r\n" + corpo;
    // With TLS 1.3 a rejected client certificate shows up on the first read or write.
    if (SSL_write(ssl, req.data(), static_cast<int>(req.size())) > 0) {
      char buf[4096];
      int n;
      while ((n = SSL_read(ssl, buf, sizeof buf)) > 0) resposta.append(buf, static_cast<size_t>(n));
    }
  }
  if (sessao) {
    if (*sessao) SSL_SESSION_free(*sessao);
    *sessao = SSL_get1_session(ssl);
  }
  SSL_free(ssl);
  close(fd);
  SSL_CTX_free(ctx);
  return resposta;
}

void EscreveCertificados(const HomeTemporaria& home, const Par& ca, const Par& banco) {
  Par servidor = Gera("localhost", &ca);
  home.Escreve("Certificado/certificado_dominio.crt", Pem(servidor.cert));
  home.Escreve("Certificado/chave_dominio.key", Pem(servidor.chave));
  home.Escreve("Certificado/certificado_banco.cer", Pem(banco.cert));
  // Only its files are needed; the database tests run under the leak check.
  X509_free(servidor.cert);
  EVP_PKEY_free(servidor.chave);
}

}  // namespace orv::teste
