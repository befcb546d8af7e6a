#include "data/sql_translate_texto.h"

#include <algorithm>
#include <cstring>

namespace orv::sqltxt {

std::string Maiusculas(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Maius(c);
  return r;
}

BuscaCI::BuscaCI(std::string_view s, std::string_view agulha) : s_(s), agulha_(agulha) {
  if (!agulha.empty()) {
    mai_ = Maius(agulha[0]);
    min_ = (mai_ >= 'A' && mai_ <= 'Z') ? static_cast<char>(mai_ - 'A' + 'a') : mai_;
  }
}

// Candidates by the first character in either case (memchr is vectorised); the next position
// of each case is remembered, so repeated calls over one text stay linear.
std::size_t BuscaCI::Proxima(std::size_t de) {
  const std::size_t m = agulha_.size();
  if (m == 0) return de <= s_.size() ? de : npos;
  if (s_.size() < m || de > s_.size() - m) return npos;
  const std::size_t fim = s_.size() - m + 1;  // last start + 1
  auto proxima = [&](char c, std::size_t& cache, std::size_t a) {
    if (cache != npos && cache >= a) return cache;
    const void* r = std::memchr(s_.data() + a, c, fim - a);
    cache = r ? static_cast<std::size_t>(static_cast<const char*>(r) - s_.data()) : fim;
    return cache;
  };
  for (std::size_t a = de; a < fim;) {
    std::size_t c = proxima(mai_, proxMai_, a);
    if (min_ != mai_) c = std::min(c, proxima(min_, proxMin_, a));
    if (c >= fim) return npos;
    std::size_t k = 1;
    while (k < m && Maius(s_[c + k]) == Maius(agulha_[k])) ++k;
    if (k == m) return c;
    a = c + 1;
  }
  return npos;
}

std::size_t AchaCI(std::string_view s, std::string_view agulha, std::size_t de) {
  return BuscaCI(s, agulha).Proxima(de);
}

bool ContemCI(std::string_view s, std::string_view agulha) { return AchaCI(s, agulha) != npos; }

bool IgualCI(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Maius(a[i]) != Maius(b[i])) return false;
  return true;
}

std::string TrocaTodos(std::string_view s, std::string_view de, std::string_view para,
                       bool ci) {
  if (de.empty()) return std::string(s);
  BuscaCI busca(s, de);
  auto acha = [&](std::size_t a) { return ci ? busca.Proxima(a) : s.find(de, a); };
  std::size_t p = acha(0);
  if (p == npos) return std::string(s);
  std::string r;
  r.reserve(s.size() + (para.size() > de.size() ? s.size() / 4 : 0));
  std::size_t pos = 0;
  while (p != npos) {
    r.append(s, pos, p - pos);
    r.append(para);
    pos = p + de.size();
    p = acha(pos);
  }
  r.append(s, pos);
  return r;
}

bool TrocaEm(std::string& s, std::string_view de, std::string_view para, bool ci) {
  if (de.empty() || (ci ? AchaCI(s, de) : s.find(de)) == npos) return false;
  s = TrocaTodos(s, de, para, ci);
  return true;
}

std::string_view AparaEsquerda(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  return s.substr(i);
}

std::string_view Apara(std::string_view s) {
  s = AparaEsquerda(s);
  std::size_t n = s.size();
  while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ') --n;
  return s.substr(0, n);
}

std::size_t ContaOcorrencias(std::string_view s, std::string_view agulha, bool ci) {
  BuscaCI busca(s, agulha);
  auto acha = [&](std::size_t a) { return ci ? busca.Proxima(a) : s.find(agulha, a); };
  std::size_t n = 0;
  for (std::size_t p = acha(0); p != npos; p = acha(p + agulha.size())) ++n;
  return n;
}

}  // namespace orv::sqltxt
