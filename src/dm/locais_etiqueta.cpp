#include <charconv>
#include <vector>

#include "common/texto.h"
#include "dm/locais.h"

namespace orv {

namespace {

// Pieces of a label between "*"; the last piece runs to the end.
std::vector<std::string> Pedacos(const std::string& s) {
  std::vector<std::string> r;
  size_t i = 0;
  for (size_t p; (p = s.find('*', i)) != std::string::npos; i = p + 1)
    r.push_back(s.substr(i, p - i));
  r.push_back(s.substr(i));
  return r;
}

// The movement of a package label goes into SQL as a number: only a whole integer passes,
// written back in its plain form ("03" is 3).
bool Movimento(const std::string& texto, std::string& inteiro) {
  const std::string t = Apara(texto);
  const char* fim = t.data() + t.size();
  int v = 0;
  auto [p, ec] = std::from_chars(t.data(), fim, v);
  if (t.empty() || ec != std::errc() || p != fim) return false;
  inteiro = std::to_string(v);
  return true;
}

size_t Caracteres(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

std::optional<TEtiquetaLocal> LeEtiquetaLocal(const std::string& tipo, const std::string& barra) {
  TEtiquetaLocal e;
  if (tipo == "EXP") {
    const size_t estrela = barra.find('*');
    if (estrela != std::string::npos) e.numero = barra.substr(0, estrela);
    e.pacote = estrela == std::string::npos ? barra : barra.substr(estrela + 1);
    return e;
  }
  if (tipo == "PCP") {
    std::vector<std::string> p = Pedacos(barra);
    if (p.size() < 5 || !Movimento(p[3], e.mov)) return std::nullopt;
    e.numero = p[0];
    e.setor = p[1];
    e.parte = p[2];
    e.pacote = p[4];
    return e;
  }
  if (tipo == "EST") {
    const size_t n = Caracteres(barra);
    if (n <= 5 || n > 15 || barra == "000000") return std::nullopt;
    e.pacote = barra;
    return e;
  }
  return std::nullopt;
}

std::string NotaDaChaveNFe(const std::string& chave) {
  return chave.size() > 28 ? chave.substr(28, 6) : std::string();
}

}  // namespace orv
