#include "service/verifica.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "common/ini.h"
#include "common/paths.h"
#include "common/texto.h"
#include "data/database.h"
#include "data/query.h"
#include "dm/dm.h"

namespace orv {

namespace {

class Relato {
 public:
  explicit Relato(std::ostream& o) : o_(o) {}
  void Ok(const std::string& item, const std::string& detalhe = "") {
    o_ << "OK    " << item << (detalhe.empty() ? "" : ": " + detalhe) << "\n";
  }
  void Erro(const std::string& item, const std::string& motivo) {
    todos_ = false;
    o_ << "ERRO  " << item << ": " << motivo << "\n";
  }
  bool Todos() const { return todos_; }

 private:
  std::ostream& o_;
  bool todos_ = true;
};

std::string UmaLinha(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return Apara(s);
}

std::string Descricao(const TOrvDatabase& db) {
  return db.DriverID + " " + (db.HostName.empty() ? "" : db.HostName + ":") + db.Database;
}

// Opens the database; on the ERP also reads the company map as each request does.
void VerificaBanco(Relato& r, const std::string& item, TOrvDatabase& db, bool mapa) {
  try {
    db.Open();
  } catch (const std::exception& e) {
    r.Erro(item + " (" + Descricao(db) + ")", UmaLinha(e.what()));
    return;
  }
  r.Ok(item, Descricao(db));
  if (!mapa) return;
  try {
    TOrvQuery q(&db);
    q.SQL.Add("SELECT ARQUIVO FROM ARQLOCAL ORDER BY ARQUIVO");
    q.Open();
    int n = 0;
    for (q.First(); !q.Eof(); q.Next()) ++n;
    r.Ok("mapa de empresas (ARQLOCAL)", std::to_string(n) + (n == 1 ? " tabela" : " tabelas"));
  } catch (const std::exception& e) {
    r.Erro("mapa de empresas (ARQLOCAL)", UmaLinha(e.what()));
  }
}

struct LiberaX509 {
  void operator()(X509* c) const { X509_free(c); }
};
struct LiberaChave {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

std::unique_ptr<X509, LiberaX509> LeCertificado(const std::filesystem::path& arquivo) {
  FILE* f = std::fopen(arquivo.c_str(), "rb");
  if (!f) return nullptr;
  X509* c = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  return std::unique_ptr<X509, LiberaX509>(c);
}

// Empty when the certificate is in force; else the reason.
std::string Vigencia(X509* c) {
  const ASN1_TIME* fim = X509_get0_notAfter(c);
  if (X509_cmp_current_time(fim) > 0) return {};
  std::tm t{};
  char texto[32] = "?";
  if (ASN1_TIME_to_tm(fim, &t) == 1) std::strftime(texto, sizeof texto, "%d/%m/%Y %H:%M:%S UTC", &t);
  return std::string("vencido em ") + texto;
}

void VerificaHttps(Relato& r) {
  const auto crt = CaminhoHome("Certificado/certificado_dominio.crt");
  const auto key = CaminhoHome("Certificado/chave_dominio.key");
  const auto banco = CaminhoHome("Certificado/certificado_banco.cer");
  auto dominio = LeCertificado(crt);
  if (!std::filesystem::exists(crt)) r.Erro("certificado_dominio.crt", "não encontrado em " + crt.string());
  else if (!dominio) r.Erro("certificado_dominio.crt", "não é um certificado PEM legível");
  else if (auto v = Vigencia(dominio.get()); !v.empty()) r.Erro("certificado_dominio.crt", v);
  else r.Ok("certificado_dominio.crt");

  std::unique_ptr<EVP_PKEY, LiberaChave> chave;
  if (FILE* f = std::fopen(key.c_str(), "rb")) {
    chave.reset(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
    std::fclose(f);
  }
  if (!std::filesystem::exists(key)) r.Erro("chave_dominio.key", "não encontrada em " + key.string());
  else if (!chave) r.Erro("chave_dominio.key", "não é uma chave PEM legível (ou pede senha)");
  else if (dominio && X509_check_private_key(dominio.get(), chave.get()) != 1)
    r.Erro("chave_dominio.key", "não é a chave de certificado_dominio.crt");
  else r.Ok("chave_dominio.key");

  auto cb = LeCertificado(banco);
  if (!std::filesystem::exists(banco)) r.Erro("certificado_banco.cer", "não encontrado em " + banco.string());
  else if (!cb) r.Erro("certificado_banco.cer", "não é um certificado PEM legível");
  else if (auto v = Vigencia(cb.get()); !v.empty()) r.Erro("certificado_banco.cer", v);
  else r.Ok("certificado_banco.cer");
}

}  // namespace

bool VerificaInstalacao(std::ostream& saida) {
  Relato r(saida);
  r.Ok("pasta", HomeDir().string());
  auto orv = CaminhoHome("Orv.ini");
  if (!std::filesystem::exists(orv)) orv = CaminhoHome("brisca.ini");
  const TIniFile ini(orv);
  if (!ini.Existe()) {
    r.Erro("Orv.ini", "nem Orv.ini nem brisca.ini em " + HomeDir().string());
  } else {
    r.Ok(orv.filename().string());
    const std::string texto = ini.ReadString("Servico2", "Porta", "211");
    const int porta = TextoParaInteiro(texto, -1);
    if (porta < 0 || porta > 65535) r.Erro("Porta", "inválida: " + texto);
    else r.Ok("Porta", std::to_string(porta));
    TOrvDatabase erp;
    ConfiguraConexaoERP(erp, ini);
    VerificaBanco(r, "banco ERP", erp, true);
  }

  const TIniFile config(CaminhoHome("Configurador/Config.ini"));
  if (!config.Existe()) {
    r.Erro("Configurador/Config.ini", "não encontrado em " + HomeDir().string());
  } else {
    TOrvDatabase db;
    ConfiguraConexaoConfig(db, config);
    VerificaBanco(r, "banco de configuração", db, false);
  }

  const std::string https = ini.ReadString("Servico2", "PortaHttps", "0");
  const int portaHttps = TextoParaInteiro(https, -1);
  if (portaHttps < 0 || portaHttps > 65535) r.Erro("PortaHttps", "inválida: " + https);
  else if (portaHttps > 0) {
    r.Ok("PortaHttps", std::to_string(portaHttps));
    VerificaHttps(r);
  }
  return r.Todos();
}

}  // namespace orv
