#include "data/sql_translate_texto.h"

namespace orv::sqltxt {

std::string Maiusculas(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Maius(c);
  return r;
}

std::size_t AchaCI(std::string_view s, std::string_view agulha, std::size_t de) {
  const std::size_t m = agulha.size();
  if (m == 0) return de <= s.size() ? de : npos;
  if (s.size() < m || de > s.size() - m) return npos;
  const char p0 = Maius(agulha[0]);
  const std::size_t ultimo = s.size() - m;
  for (std::size_t i = de; i <= ultimo; ++i) {
    if (Maius(s[i]) != p0) continue;
    std::size_t k = 1;
    while (k < m && Maius(s[i + k]) == Maius(agulha[k])) ++k;
    if (k == m) return i;
  }
  return npos;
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
  std::size_t p = ci ? AchaCI(s, de) : s.find(de);
  if (p == npos) return std::string(s);
  std::string r;
  r.reserve(s.size() + (para.size() > de.size() ? s.size() / 4 : 0));
  std::size_t pos = 0;
  while (p != npos) {
    r.append(s, pos, p - pos);
    r.append(para);
    pos = p + de.size();
    p = ci ? AchaCI(s, de, pos) : s.find(de, pos);
  }
  r.append(s, pos);
  return r;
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
  std::size_t n = 0;
  for (std::size_t p = ci ? AchaCI(s, agulha) : s.find(agulha); p != npos;
       p = ci ? AchaCI(s, agulha, p + agulha.size()) : s.find(agulha, p + agulha.size()))
    ++n;
  return n;
}

}  // namespace orv::sqltxt
