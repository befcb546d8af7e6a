// The configuration check (`--verifica`): every item the server would read, OK or the reason.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "common/paths.h"
#include "service/verifica.h"
#include "support/db_harness.h"
#include "support/erp_home.h"
#include "support/http_cliente.h"
#include "support/tls_teste.h"

using namespace orv;

namespace {

// Each test gets a temporary home holding Configurador/Config.ini that names a real configuration
// database, so a test only writes Orv.ini and certificates to steer the check.
class Verificacao : public teste::DbTest {
 protected:
  void SetUp() override {
    teste::DbTest::SetUp();
    // The configuration database is Firebird on every engine parameter; Configura fills d, whose
    // Database and User become Base and usuario in Config.ini.
    config_ = std::make_unique<teste::BaseTeste>(teste::Motor::Firebird, "config");
    TOrvDatabase d;
    config_->Configura(d);
    home_.Escreve("Configurador/Config.ini",
                  "[Banco]\nBanco=FIREBIRD\nBase=" + d.Database + "\nusuario=" + d.User + "\n");
  }
  // Points the home directory at the temporary home before every run, since the check reads its
  // files from there. It then hands back the printed report in texto and the overall pass or fail.
  bool Verifica(std::string& texto) {
    SetHomeDir(home_.Caminho());
    std::ostringstream o;
    const bool ok = VerificaInstalacao(o);
    texto = o.str();
    return ok;
  }
  // Replaces the value of one key in INI text. The key must follow a newline, and its line must
  // end with one. Example: [Banco]\nBase=x\n with Base and y gives i=7 and f=14, which yields
  // [Banco]\nBase=y\n.
  static std::string Troca(std::string s, const std::string& chave, const std::string& valor) {
    const auto i = s.find("\n" + chave + "=");
    const auto f = s.find('\n', i + 1);
    return s.substr(0, i + 1) + chave + "=" + valor + s.substr(f);
  }
  std::unique_ptr<teste::BaseTeste> config_;
  teste::HomeTemporaria home_;
};

// A valid Orv.ini with Porta 8211 and the engine's bank section must pass, with each item listed
// as OK. Report lines start with a six-character OK or ERRO prefix.
TEST_P(Verificacao, BancosEMapa) {
  const std::string banco = teste::SecaoBanco(Erp());
  home_.Escreve("Orv.ini", "[Servico2]\nPorta=8211\n" + banco);
  std::string texto;
  EXPECT_TRUE(Verifica(texto)) << texto;
  for (const char* linha : {"OK    Orv.ini\n", "OK    Porta: 8211\n", "OK    banco ERP: ", "OK    mapa de empresas (ARQLOCAL): ",
                            "OK    banco de configuração: FB "})
    EXPECT_NE(texto.find(linha), std::string::npos) << linha << "\n" << texto;

  // Embedded Firebird takes any password and the test cluster trusts loopback: an unknown
  // user and a database that is not there stand for what the server cannot open.
  struct Caso {
    // An empty motivo always matches, because find of an empty string returns 0.
    std::string ini, item, motivo;
  } casos[] = {
      {Troca(banco, "Base", EhPG() ? "orv_nao_existe" : "/nao/existe/erp.fdb"), "ERRO  banco ERP (",
       EhPG() ? "orv_nao_existe" : "/nao/existe/erp.fdb"},
      {EhPG() ? Troca(banco, "usuario", "ninguem") : Troca(banco, "Base", home_.Caminho().string()),
       "ERRO  banco ERP (", EhPG() ? "ninguem" : ""},
      {"[Servico2]\nPorta=70000\n" + banco, "ERRO  Porta: inválida: 70000", ""},
  };
  // Every case must make the whole check fail. The second case points Firebird's Base at a
  // directory and PostgreSQL's usuario at an unknown user; the third gives a port above 65535.
  for (const auto& c : casos) {
    home_.Escreve("Orv.ini", c.ini);
    EXPECT_FALSE(Verifica(texto)) << c.ini;
    EXPECT_NE(texto.find(c.item), std::string::npos) << texto;
    EXPECT_NE(texto.find(c.motivo), std::string::npos) << texto;
  }

  // With both files gone, each one is still reported, so one missing file does not stop the
  // remaining items being checked.
  std::filesystem::remove(home_.Caminho() / "Orv.ini");
  std::filesystem::remove(home_.Caminho() / "Configurador/Config.ini");
  EXPECT_FALSE(Verifica(texto));
  EXPECT_NE(texto.find("ERRO  Orv.ini: nem Orv.ini nem brisca.ini em "), std::string::npos) << texto;
  EXPECT_NE(texto.find("ERRO  Configurador/Config.ini: não encontrado em "), std::string::npos) << texto;
}

// Porta=0 with PortaHttps=8443 makes the check read the certificate files. The pairs are static,
// so they are generated once and shared by every engine instance. vencido's third argument,
// 200102030405Z, matches the expiry the error prints as 02/01/2020 03:04:05 UTC.
TEST_P(Verificacao, CertificadosDaPortaHttps) {
  home_.Escreve("Orv.ini", "[Servico2]\nPorta=0\nPortaHttps=8443\n" + teste::SecaoBanco(Erp()));
  static const teste::Par ca = teste::Gera("CA de teste", nullptr), banco = teste::Gera("banco", &ca),
                          vencido = teste::Gera("banco vencido", &ca, "200102030405Z");
  teste::EscreveCertificados(home_, ca, banco);
  std::string texto;
  EXPECT_TRUE(Verifica(texto)) << texto;
  for (const char* linha : {"OK    PortaHttps: 8443\n", "OK    certificado_dominio.crt\n", "OK    chave_dominio.key\n",
                            "OK    certificado_banco.cer\n"})
    EXPECT_NE(texto.find(linha), std::string::npos) << linha << "\n" << texto;

  // An expired bank certificate from the same CA, and the CA's key in place of the domain key,
  // must each fail with its own reason.
  home_.Escreve("Certificado/certificado_banco.cer", teste::Pem(vencido.cert));
  home_.Escreve("Certificado/chave_dominio.key", teste::Pem(ca.chave));
  EXPECT_FALSE(Verifica(texto));
  EXPECT_NE(texto.find("ERRO  certificado_banco.cer: vencido em 02/01/2020 03:04:05 UTC\n"), std::string::npos)
      << texto;
  EXPECT_NE(texto.find("ERRO  chave_dominio.key: não é a chave de certificado_dominio.crt\n"), std::string::npos)
      << texto;

  // A missing domain certificate and a bank file that is not PEM produce the last two reasons.
  std::filesystem::remove(home_.Caminho() / "Certificado/certificado_dominio.crt");
  home_.Escreve("Certificado/certificado_banco.cer", "não é PEM");
  EXPECT_FALSE(Verifica(texto));
  EXPECT_NE(texto.find("ERRO  certificado_dominio.crt: não encontrado em "), std::string::npos) << texto;
  EXPECT_NE(texto.find("ERRO  certificado_banco.cer: não é um certificado PEM legível\n"), std::string::npos)
      << texto;
}

// TEST_P suites need an instantiation; both tests run once per engine parameter, which is why the
// cases branch on EhPG().
ORV_INSTANCIA_MOTORES(Verificacao);

}  // namespace
