#pragma once
#include <string>
#include <string_view>

#include "common/ini.h"
#include "common/paths.h"

namespace orv {

// The installation's values with which the ERP wrote ACESSO_USUARIOS.SENHA. They are site
// data, so they live in Orv.ini ([HashSenha]) and not in the code; the defaults are demo
// values that match no real installation.
struct ConfigHashSenha {
  std::string salt1 = "de";                  // first stage: two characters of kAlfabetoCrypt
  std::string salt2 = "mo";                  // final stage: two characters of kAlfabetoCrypt
  std::string separador = "#-#-#-#";         // between password and user name
  std::string fechamento = "demofecho0000";  // after the user name
};

// The ERP's 11-character password hash of `pSenha` (UTF-8, taken as UTF-16 characters):
// crypt(3) of characters 1-8 and 8-15 under salt1, then crypt(3) under salt2 of eight
// characters picked from those two results. Characters after the 15th never count, nor does
// the last one of a text of 9 to 16 characters; the ERP's stored values depend on exactly
// that selection. Throws std::invalid_argument when a salt is empty.
std::string GeraFBPASS(std::string_view pSenha, const ConfigHashSenha& pConfig);

// The text the login operations hash: password, separator, user name as typed, closing text.
std::string MontaEntradaHashLogin(std::string_view pSenha, std::string_view pUsuario,
                                  const ConfigHashSenha& pConfig);

// Empty when both salts are two characters of kAlfabetoCrypt; otherwise the reason, for the
// log, since hashes under a wrong salt silently reject every login.
std::string ValidaConfigHashSenha(const ConfigHashSenha& pConfig);

// Section [HashSenha] (keys Salt1, Salt2, Separador, Fechamento), each missing key keeping
// its default. Inline so that the crypt library itself needs nothing of orv_common.
inline ConfigHashSenha LeConfigHashSenha(const TIniFile& pIni) {
  ConfigHashSenha cfg;
  cfg.salt1 = pIni.ReadString("HashSenha", "Salt1", cfg.salt1);
  cfg.salt2 = pIni.ReadString("HashSenha", "Salt2", cfg.salt2);
  cfg.separador = pIni.ReadString("HashSenha", "Separador", cfg.separador);
  cfg.fechamento = pIni.ReadString("HashSenha", "Fechamento", cfg.fechamento);
  return cfg;
}

// Same from Orv.ini in the service's home.
inline ConfigHashSenha LeConfigHashSenha() {
  return LeConfigHashSenha(TIniFile(CaminhoHome("Orv.ini")));
}

}  // namespace orv
