// The HTTPS port: client certificate required, the bank's certificate checked by its
// signature and validity; certificates made by tests/support/tls_teste.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <openssl/x509.h>

#include "support/http_cliente.h"
#include "support/tls_teste.h"

using namespace orv::teste;

namespace {

// Concatenates every file in the home's Logs_OrvServicoApl folder. The error_code overload makes a
// missing folder give an empty string instead of throwing. Directory order is unspecified, so
// callers only search the result with find and never rely on where a line sits.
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
  // Polls at most 1000 times, 20 ms apart, so about 20 seconds. If the line never appears, the
  // last log read is still returned, and the caller's EXPECT prints it as the failure.
  for (int i = 0; i < 1000; ++i) {
    log = Log(home);
    if (log.find(linha) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return log;
}

// One server and one set of certificates are shared by every test of this suite. Tests therefore
// only add connections and log lines and never change the configuration.
class Https : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // ca_ is generated with no issuer; banco_, outro_ and vencido_ are all generated with ca_. A
    // rejection of outro_ or vencido_ therefore cannot come from an unknown chain.
    ca_ = new Par(Gera("CA de teste", nullptr));
    banco_ = new Par(Gera("banco", ca_));
    outro_ = new Par(Gera("outro", ca_));
    // The extra date argument makes this certificate expired. The rejection tests expect that
    // date, as rendered in the log message.
    vencido_ = new Par(Gera("banco vencido", ca_, "200102030405Z"));
    home_ = new HomeTemporaria();
    portaHttps_ = PortaLivre();
    // PortaHttps names the free port just found, so the TLS listener is started on a known number,
    // separate from srv_->Porta().
    home_->Escreve("Orv.ini", "[Servico2]\nPorta=0\nLogConsumo=S\nPortaHttps=" +
                                  std::to_string(portaHttps_) + "\n");
    // The expired certificate differs from this one, but validity is checked first.
    EscreveCertificados(*home_, *ca_, *banco_);
    srv_ = new ServidorTeste(home_->Caminho());
    // Streams the server's captured output so a failed start explains itself.
    ASSERT_NE(srv_->Porta(), 0) << srv_->Saida();
  }
  static void TearDownTestSuite() {
    // The server is deleted before the temporary home, which holds its configuration and logs.
    delete srv_;
    delete home_;
  }
  static inline Par *ca_, *banco_, *outro_, *vencido_;
  static inline HomeTemporaria* home_;
  static inline ServidorTeste* srv_;
  static inline int portaHttps_;
};

TEST_F(Https, BankCertificateIsServedAndOpensTheBankOperationOnly) {
  // Passing banco_ presents the bank's own certificate and key as the client certificate.
  std::string r = GetTls(static_cast<unsigned short>(portaHttps_), "/TesteConexao", banco_);
  EXPECT_NE(r.find("HTTP/1.1 200"), std::string::npos) << r;
  EXPECT_NE(r.find("[{\"resultado\":\"True\"}]"), std::string::npos) << r;
  // Without tokens the bank's operation passes the check on this port only: here it reaches
  // the operation, which finds no database configured; the plain port refuses the token.
  r = RequisitaTls(static_cast<unsigned short>(portaHttps_), "POST", "/AlterarStatusFinanceiro",
                   banco_, R"([{"id":"1","numeroConvenio":"2"}])");
  EXPECT_NE(r.find("Não foi possível estabelecer conexão com o banco de dados."), std::string::npos)
      << r;
  // The same operation on the plain port, with no token, must get the token error. This shows that
  // skipping the token holds only on the TLS port.
  EXPECT_EQ(Requisita(srv_->Porta(), "GET", "/AlterarStatusFinanceiro").corpo,
            "[{\"method-error-400\":\"Token Inválido\"}]");
  std::string linha = "Requisição https recebida na porta " + std::to_string(portaHttps_);
  EXPECT_NE(LogCom(*home_, linha).find(linha), std::string::npos);
}

TEST_F(Https, OtherCertificatesAreRejected) {
  auto porta = static_cast<unsigned short>(portaHttps_);
  // With no client certificate the connection yields no HTTP answer, seen as an empty string.
  EXPECT_EQ(GetTls(porta, "/TesteConexao", nullptr), "");
  EXPECT_EQ(GetTls(porta, "/TesteConexao", outro_), "");
  EXPECT_NE(Log(*home_).find("ERRO - Certificado do banco inválido. Impossível estabelecer conexão HTTPS."),
            std::string::npos);
  // Signed by the same CA as banco_, so only its validity dates can cause the rejection.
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
  // A fresh key replaces the bank's public key, so the signed certificate body no longer matches
  // the bank's signature.
  f.chave = EVP_RSA_gen(2048);
  f.cert = X509_dup(banco.cert);
  X509_set_pubkey(f.cert, f.chave);
  // Signing with the new key builds a well-formed SHA-256 signature field, which is then
  // overwritten.
  X509_sign(f.cert, f.chave, EVP_sha256());
  const ASN1_BIT_STRING* original = nullptr;
  const ASN1_BIT_STRING* nova = nullptr;
  X509_get0_signature(&original, nullptr, banco.cert);
  X509_get0_signature(&nova, nullptr, f.cert);
  // Copies the bank's signature bytes over the new one, so the forgery carries a signature that is
  // genuine but covers different contents.
  ASN1_BIT_STRING_set(const_cast<ASN1_BIT_STRING*>(nova), const_cast<unsigned char*>(original->data),
                      original->length);
  return f;
}

TEST_F(Https, ForgedBankCertificateIsRejected) {
  Par forjado = Forjado(*banco_);
  const ASN1_BIT_STRING *a = nullptr, *b = nullptr;
  X509_get0_signature(&a, nullptr, forjado.cert);
  X509_get0_signature(&b, nullptr, banco_->cert);
  // Confirms the forgery really carries the bank's signature before its rejection is taken as
  // meaningful.
  ASSERT_EQ(ASN1_STRING_cmp(a, b), 0);
  auto porta = static_cast<unsigned short>(portaHttps_);
  EXPECT_EQ(GetTls(porta, "/AlterarStatusFinanceiro", &forjado), "");
  // The genuine certificate still works after the forgery, so the port was not left broken.
  EXPECT_NE(GetTls(porta, "/TesteConexao", banco_).find("HTTP/1.1 200"), std::string::npos);
}

TEST_F(Https, ASecondConnectionOfferingItsSessionIsCheckedAgain) {
  auto porta = static_cast<unsigned short>(portaHttps_);
  SSL_SESSION* sessao = nullptr;
  // The first connection stores its TLS session in sessao; the second offers that session back.
  EXPECT_NE(GetTls(porta, "/TesteConexao", banco_, &sessao).find("HTTP/1.1 200"), std::string::npos);
  // Starts true, so EXPECT_FALSE passes only when GetTls reports a full handshake instead of a
  // resumed one.
  bool retomada = true;
  std::string r = GetTls(porta, "/TesteConexao", banco_, &sessao, &retomada);
  EXPECT_NE(r.find("HTTP/1.1 200"), std::string::npos) << r;
  EXPECT_FALSE(retomada);
  if (sessao) SSL_SESSION_free(sessao);
}

// Here the server's own configured bank certificate is the expired one, not just the certificate
// the client presents.
TEST(HttpsVencido, TheBankCertificateItselfExpiredIsRejected) {
  Par ca = Gera("CA de teste", nullptr);
  Par vencido = Gera("banco", &ca, "200102030405Z");
  HomeTemporaria home;
  int porta = PortaLivre();
  home.Escreve("Orv.ini", "[Servico2]\nPorta=0\nLogConsumo=S\nPortaHttps=" + std::to_string(porta) + "\n");
  EscreveCertificados(home, ca, vencido);
  ServidorTeste s(home.Caminho());
  ASSERT_NE(s.Porta(), 0) << s.Saida();
  EXPECT_EQ(GetTls(static_cast<unsigned short>(porta), "/TesteConexao", &vencido), "");
  const std::string linha =
      "ERRO - Certificado do banco expirado em: 02/01/2020 03:04:05 Impossível estabelecer conexão HTTPS.";
  std::string log = LogCom(home, linha);
  EXPECT_NE(log.find(linha), std::string::npos) << log;
}

TEST_F(Https, PlainHttpOnTheTlsPortFails) {
  // A plain HTTP request on the TLS port must not get a 200, and its failure must be logged.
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
  // Without a PortaHttps key, loading certificates is never attempted, so no log line mentions it.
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
  // Missing certificate files do not stop the plain port, which still answers 200.
  EXPECT_EQ(Requisita(s.Porta(), "GET", "/TesteConexao").status, 200);
}

}  // namespace
