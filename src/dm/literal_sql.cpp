// SQL text pieces kept apart from the data module's objects: the label, filter and body
// readers use them with no database linked in.
#include "dm/dm.h"

namespace orv {

std::string QuotedStr(const std::string& s) {
  std::string r = "'";
  for (char c : s) {
    if (c == '\'') r += '\'';
    r += c;
  }
  return r + "'";
}

void ExigeIdentificador(const std::string& nome, const char* oque) {
  bool ok = !nome.empty() && nome.size() <= 63;
  for (size_t i = 0; ok && i < nome.size(); ++i) {
    char c = nome[i];
    bool letra = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    ok = letra || (i > 0 && ((c >= '0' && c <= '9') || c == '$'));
  }
  if (!ok) throw EDatabaseError(std::string(oque) + " inválido: " + nome);
}

}  // namespace orv
