#pragma once
// Certificates made on the spot for the HTTPS port, and requests over TLS presenting one.
//
//   Par ca = Gera("CA de teste", nullptr), banco = Gera("banco", &ca);
//   home.Escreve("Certificado/certificado_banco.cer", Pem(banco.cert));
//   std::string bruta = RequisitaTls(porta, "POST", "/AlterarStatusFinanceiro", &banco, corpo);
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string>

#include "support/http_cliente.h"

namespace orv::teste {

// A key and its certificate; owned for the test run (never freed).
struct Par {
  EVP_PKEY* chave = nullptr;
  X509* cert = nullptr;
};

// A certificate for `nome`, signed by `emissor` (itself when null), valid until `fim`
// ("YYMMDDHHMMSSZ"; empty = one year from now).
Par Gera(const std::string& nome, const Par* emissor, const std::string& fim = "");

std::string Pem(X509* c);
std::string Pem(EVP_PKEY* k);

// A loopback port free at the time of the call.
int PortaLivre();

// One request over TLS presenting `cliente` (or no certificate): the raw answer, "" when
// the handshake fails. With `sessao`, the connection offers that session and leaves its
// own there.
std::string RequisitaTls(unsigned short porta, const std::string& metodo, const std::string& alvo,
                         const Par* cliente, const std::string& corpo = "",
                         SSL_SESSION** sessao = nullptr, bool* retomada = nullptr);
inline std::string GetTls(unsigned short porta, const std::string& alvo, const Par* cliente,
                          SSL_SESSION** sessao = nullptr, bool* retomada = nullptr) {
  return RequisitaTls(porta, "GET", alvo, cliente, "", sessao, retomada);
}

// The server side of the HTTPS port in `home`: a CA, the domain's certificate and key, and
// `banco` as the bank's certificate.
void EscreveCertificados(const HomeTemporaria& home, const Par& ca, const Par& banco);

}  // namespace orv::teste
