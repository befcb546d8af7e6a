#pragma once
// Text primitives of the dialect translation: ASCII case folding only, so byte positions in a
// folded copy are positions in the original (UTF-8 bytes above 0x7F are left alone).
#include <cstddef>
#include <string>
#include <string_view>

namespace orv::sqltxt {

inline constexpr std::size_t npos = std::string_view::npos;

inline char Maius(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Maiusculas(std::string_view s);

// Case-insensitive search; `agulha` in any case. Repeated searches over one text go through
// one BuscaCI, with growing start positions.
class BuscaCI {
 public:
  BuscaCI(std::string_view s, std::string_view agulha);
  std::size_t Proxima(std::size_t de);

 private:
  std::string_view s_, agulha_;
  char mai_ = 0, min_ = 0;
  std::size_t proxMai_ = npos, proxMin_ = npos;
};

std::size_t AchaCI(std::string_view s, std::string_view agulha, std::size_t de = 0);
bool ContemCI(std::string_view s, std::string_view agulha);
inline bool Contem(std::string_view s, std::string_view agulha) {
  return s.find(agulha) != npos;
}
bool IgualCI(std::string_view a, std::string_view b);

// Every occurrence, left to right, without looking at what was written.
std::string TrocaTodos(std::string_view s, std::string_view de, std::string_view para,
                       bool ci);

// The same in place; false (and no copy) when `de` does not occur.
bool TrocaEm(std::string& s, std::string_view de, std::string_view para, bool ci);

// Removes leading and trailing control characters and blanks (everything up to ' ').
std::string_view Apara(std::string_view s);
std::string_view AparaEsquerda(std::string_view s);

std::size_t ContaOcorrencias(std::string_view s, std::string_view agulha, bool ci);

}  // namespace orv::sqltxt
