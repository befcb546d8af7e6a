#include "crypt/hash_senha.h"

#include <algorithm>

#include "crypt/unixcrypt.h"

namespace orv {

std::string GeraFBPASS(std::string_view pSenha, const ConfigHashSenha& pConfig) {
  const std::u16string p = Utf8ParaUtf16(pSenha);
  const std::u16string s1 = Utf8ParaUtf16(pConfig.salt1);
  const std::u16string_view texto(p);
  const std::size_t l = texto.size();

  const std::u16string_view a = texto.substr(0, std::min<std::size_t>(l, 8));
  // Starts again at the eighth character, as the ERP's own hash does.
  const std::u16string_view b =
      l > 8 ? texto.substr(7, std::min<std::size_t>(l - 8, 8)) : std::u16string_view();
  // Counted in characters: a salt outside the alphabet may be more than one byte.
  const std::u16string c = Utf8ParaUtf16(Crypt(a, s1) + Crypt(b, s1));

  std::u16string k;
  for (std::size_t posicao = 19; posicao >= 5; posicao -= 2) k += c[posicao - 1];
  const std::string h = Crypt(k, Utf8ParaUtf16(pConfig.salt2));
  return h.substr(h.size() - 11);  // the salt in front may be more than two bytes
}

std::string MontaEntradaHashLogin(std::string_view pSenha, std::string_view pUsuario,
                                  const ConfigHashSenha& pConfig) {
  std::string s;
  s.reserve(pSenha.size() + pConfig.separador.size() + pUsuario.size() + pConfig.fechamento.size());
  s.append(pSenha).append(pConfig.separador).append(pUsuario).append(pConfig.fechamento);
  return s;
}

std::string ValidaConfigHashSenha(const ConfigHashSenha& pConfig) {
  const auto valido = [](const std::string& salt) {
    return salt.size() == 2 && kAlfabetoCrypt.find(salt[0]) != std::string_view::npos &&
           kAlfabetoCrypt.find(salt[1]) != std::string_view::npos;
  };
  if (!valido(pConfig.salt1)) return "HashSenha: Salt1 deve ter 2 caracteres de ./0-9A-Za-z";
  if (!valido(pConfig.salt2)) return "HashSenha: Salt2 deve ter 2 caracteres de ./0-9A-Za-z";
  return "";
}

}  // namespace orv
