#include "common/texto.h"

#include <charconv>
#include <stdexcept>

namespace orv {

std::string MaiusculasAscii(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

std::string MinusculasAscii(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

std::string MaiusculasLocale(std::string_view s) {
  std::string r(s);
  for (size_t i = 0; i < r.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(r[i]);
    if (c >= 'a' && c <= 'z') {
      r[i] = static_cast<char>(c - 'a' + 'A');
    } else if (c == 0xC3 && i + 1 < r.size()) {
      // U+00E0..U+00FE are C3 A0..C3 BE; their capitals are 0x20 lower. ÷ (C3 B7) has none.
      unsigned char d = static_cast<unsigned char>(r[i + 1]);
      if (d >= 0xA0 && d <= 0xBE && d != 0xB7) r[i + 1] = static_cast<char>(d - 0x20);
      ++i;
    }
  }
  return r;
}

bool IguaisSemCaixaLocale(std::string_view a, std::string_view b) {
  return a.size() == b.size() && MaiusculasLocale(a) == MaiusculasLocale(b);
}

bool IguaisSemCaixaAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

std::string Apara(std::string_view s) {
  size_t i = 0, j = s.size();
  while (i < j && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  while (j > i && static_cast<unsigned char>(s[j - 1]) <= ' ') --j;
  return std::string(s.substr(i, j - i));
}

int TextoParaInteiro(std::string_view s, int padrao) {
  std::string t = Apara(s);
  std::string_view v = t;
  if (!v.empty() && v[0] == '+') v.remove_prefix(1);
  if (v.empty()) return padrao;
  int valor = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), valor);
  if (ec != std::errc() || p != v.data() + v.size()) return padrao;
  return valor;
}

int InteiroOuErro(const std::string& texto) {
  int a = TextoParaInteiro(texto, 0), b = TextoParaInteiro(texto, 1);
  if (a != b) throw std::invalid_argument("'" + texto + "' is not a valid integer value");
  return a;
}

}  // namespace orv
