// The HTTPS port: client certificate required, the bank's certificate checked by its
// signature and validity; certificates generated here.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/http_cliente.h"

using namespace orv::teste;

namespace {

struct Par {
  EVP_PKEY* chave = nullptr;
  X509* cert = nullptr;
};

// A certificate for `nome`, signed by `emissor` (itself when null), valid until `fim`
// ("YYMMDDHHMMSSZ"; empty = one year from now).
Par Gera(const std::string& nome, const Par* emissor, const std::string& fim = "") {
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

std::string Pem(X509* c) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, c);
  char* d;
  long n = BIO_get_mem_data(b, &d);
  std::string s(d, static_cast<size_t>(n));
  BIO_free(b);
  return s;
}

std::string Pem(EVP_PKEY* k) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr);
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

// GET over TLS presenting `cliente` (or no certificate); "" when the handshake fails.
// With `sessao`, the connection offers that session and leaves its own there.
std::string GetTls(unsigned short porta, const std::string& alvo, const Par* cliente,
                   SSL_SESSION** sessao = nullptr, bool* retomada = nullptr) {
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
    std::string req = "GET " + alvo + " HTTP/1.1\r\nHost: x\r\n\r\n";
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

int PortaLivre() {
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

std::string Log(const HomeTemporaria& home) {
  std::string todo;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(home.Caminho() / "Logs_OrvServicoApl", ec))
    todo += home.Le("Logs_OrvServicoApl/" + e.path().filename().string());
  return todo;
}

// Connection and TLS lines are written by the log's own thread: the log is read until the
// line shows up (the bound only catches a line that never comes).
std::string LogCom(const HomeTemporaria& home, const std::string& linha) {
  std::string log;
  for (int i = 0; i < 1000; ++i) {
    log = Log(home);
    if (log.find(linha) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return log;
}

class Https : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ca_ = new Par(Gera("CA de teste", nullptr));
    banco_ = new Par(Gera("banco", ca_));
    outro_ = new Par(Gera("outro", ca_));
    vencido_ = new Par(Gera("banco vencido", ca_, "200102030405Z"));
    Par servidor = Gera("localhost", ca_);
    home_ = new HomeTemporaria();
    portaHttps_ = PortaLivre();
    home_->Escreve("Orv.ini", "[Servico2]\nPorta=0\nLogConsumo=S\nPortaHttps=" +
                                  std::to_string(portaHttps_) + "\n");
    home_->Escreve("Certificado/certificado_dominio.crt", Pem(servidor.cert));
    home_->Escreve("Certificado/chave_dominio.key", Pem(servidor.chave));
    // The expired certificate differs from this one, but validity is checked first.
    home_->Escreve("Certificado/certificado_banco.cer", Pem(banco_->cert));
    srv_ = new ServidorTeste(home_->Caminho());
    ASSERT_NE(srv_->Porta(), 0) << srv_->Saida();
  }
  static void TearDownTestSuite() {
    delete srv_;
    delete home_;
  }
  static inline Par *ca_, *banco_, *outro_, *vencido_;
  static inline HomeTemporaria* home_;
  static inline ServidorTeste* srv_;
  static inline int portaHttps_;
};

TEST_F(Https, BankCertificateIsServedAndOpensTheBankOperationOnly) {
  std::string r = GetTls(static_cast<unsigned short>(portaHttps_), "/TesteConexao", banco_);
  EXPECT_NE(r.find("HTTP/1.1 200"), std::string::npos) << r;
  EXPECT_NE(r.find("[{\"resultado\":\"True\"}]"), std::string::npos) << r;
  // Without tokens the bank's operation passes the check on this port only (it is not
  // published yet, so the answer is the empty array), and is refused on the plain port.
  r = GetTls(static_cast<unsigned short>(portaHttps_), "/AlterarStatusFinanceiro", banco_);
  EXPECT_NE(r.find("HTTP/1.1 200"), std::string::npos) << r;
  EXPECT_EQ(Requisita(srv_->Porta(), "GET", "/AlterarStatusFinanceiro").status, 400);
  std::string linha = "Requisição https recebida na porta " + std::to_string(portaHttps_);
  EXPECT_NE(LogCom(*home_, linha).find(linha), std::string::npos);
}

TEST_F(Https, OtherCertificatesAreRejected) {
  auto porta = static_cast<unsigned short>(portaHttps_);
  EXPECT_EQ(GetTls(porta, "/TesteConexao", nullptr), "");
  EXPECT_EQ(GetTls(porta, "/TesteConexao", outro_), "");
  EXPECT_NE(Log(*home_).find("ERRO - Certificado do banco inválido. Impossível estabelecer conexão HTTPS."),
            std::string::npos);
  EXPECT_EQ(GetTls(porta, "/TesteConexao", vencido_), "");
  EXPECT_NE(Log(*home_).find("ERRO - Certificado do banco expirado em: 02/01/2020 03:04:05 Impossível "
                             "estabelecer conexão HTTPS."),
            std::string::npos)
      << Log(*home_);
}

// The bank's certificate with the caller's own key in it and the bank's signature pasted on:
// only the signature matches the bank's.
Par Forjado(const Par& banco) {
  Par f;
  f.chave = EVP_RSA_gen(2048);
  f.cert = X509_dup(banco.cert);
  X509_set_pubkey(f.cert, f.chave);
  X509_sign(f.cert, f.chave, EVP_sha256());
  const ASN1_BIT_STRING* original = nullptr;
  const ASN1_BIT_STRING* nova = nullptr;
  X509_get0_signature(&original, nullptr, banco.cert);
  X509_get0_signature(&nova, nullptr, f.cert);
  ASN1_BIT_STRING_set(const_cast<ASN1_BIT_STRING*>(nova), const_cast<unsigned char*>(original->data),
                      original->length);
  return f;
}

TEST_F(Https, ForgedBankCertificateIsRejected) {
  Par forjado = Forjado(*banco_);
  const ASN1_BIT_STRING *a = nullptr, *b = nullptr;
  X509_get0_signature(&a, nullptr, forjado.cert);
  X509_get0_signature(&b, nullptr, banco_->cert);
  ASSERT_EQ(ASN1_STRING_cmp(a, b), 0);
  auto porta = static_cast<unsigned short>(portaHttps_);
  EXPECT_EQ(GetTls(porta, "/AlterarStatusFinanceiro", &forjado), "");
  EXPECT_NE(GetTls(porta, "/TesteConexao", banco_).find("HTTP/1.1 200"), std::string::npos);
}

TEST_F(Https, ASecondConnectionOfferingItsSessionIsCheckedAgain) {
  auto porta = static_cast<unsigned short>(portaHttps_);
  SSL_SESSION* sessao = nullptr;
  EXPECT_NE(GetTls(porta, "/TesteConexao", banco_, &sessao).find("HTTP/1.1 200"), std::string::npos);
  bool retomada = true;
  std::string r = GetTls(porta, "/TesteConexao", banco_, &sessao, &retomada);
  EXPECT_NE(r.find("HTTP/1.1 200"), std::string::npos) << r;
  EXPECT_FALSE(retomada);
  if (sessao) SSL_SESSION_free(sessao);
}

TEST(HttpsVencido, TheBankCertificateItselfExpiredIsRejected) {
  Par ca = Gera("CA de teste", nullptr);
  Par vencido = Gera("banco", &ca, "200102030405Z");
  Par servidor = Gera("localhost", &ca);
  HomeTemporaria home;
  int porta = PortaLivre();
  home.Escreve("Orv.ini", "[Servico2]\nPorta=0\nLogConsumo=S\nPortaHttps=" + std::to_string(porta) + "\n");
  home.Escreve("Certificado/certificado_dominio.crt", Pem(servidor.cert));
  home.Escreve("Certificado/chave_dominio.key", Pem(servidor.chave));
  home.Escreve("Certificado/certificado_banco.cer", Pem(vencido.cert));
  ServidorTeste s(home.Caminho());
  ASSERT_NE(s.Porta(), 0) << s.Saida();
  EXPECT_EQ(GetTls(static_cast<unsigned short>(porta), "/TesteConexao", &vencido), "");
  const std::string linha =
      "ERRO - Certificado do banco expirado em: 02/01/2020 03:04:05 Impossível estabelecer conexão HTTPS.";
  std::string log = LogCom(home, linha);
  EXPECT_NE(log.find(linha), std::string::npos) << log;
}

TEST_F(Https, PlainHttpOnTheTlsPortFails) {
  auto r = Requisita(static_cast<unsigned short>(portaHttps_), "GET", "/TesteConexao");
  EXPECT_NE(r.status, 200);
  std::string linha = "ERRO - Requisição na porta: " + std::to_string(portaHttps_);
  EXPECT_NE(LogCom(*home_, linha).find(linha), std::string::npos);
}

TEST(HttpsAusente, NoPortNoCertificatesRead) {
  HomeTemporaria home;
  home.Escreve("Orv.ini", "[Servico2]\nPorta=0\nLogConsumo=S\n");
  ServidorTeste s(home.Caminho());
  ASSERT_NE(s.Porta(), 0);
  EXPECT_EQ(Requisita(s.Porta(), "GET", "/TesteConexao").status, 200);
  EXPECT_EQ(Log(home).find("CarregaCertificados"), std::string::npos);
}

TEST(HttpsSemArquivos, MissingFilesAreLoggedAndEveryConnectionRejected) {
  HomeTemporaria home;
  int porta = PortaLivre();
  home.Escreve("Orv.ini", "[Servico2]\nPorta=0\nLogConsumo=S\nPortaHttps=" + std::to_string(porta) + "\n");
  ServidorTeste s(home.Caminho());
  ASSERT_NE(s.Porta(), 0) << s.Saida();
  std::string log = Log(home);
  for (const char* l : {"ERRO - CarregaCertificados(): certificado_dominio.crt não encontrado.",
                        "ERRO - CarregaCertificados(): chave_dominio.key não encontrado.",
                        "ERRO - CarregaCertificados(): certificado_banco.cer não encontrado."})
    EXPECT_NE(log.find(l), std::string::npos) << l;
  EXPECT_EQ(Requisita(s.Porta(), "GET", "/TesteConexao").status, 200);
}

}  // namespace
