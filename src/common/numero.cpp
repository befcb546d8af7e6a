#include "common/numero.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace orv {

namespace {
constexpr int kPrecision = 15;
// Smallest decimal exponent still written in fixed notation: 0.00001 is the last fixed one.
constexpr int kMinFixedExponent = -5;
}  // namespace

std::string FormataInteiro(std::int64_t n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  return std::string(buf, r.ptr);
}

std::string FormataNumeroGeral(double d, char separador) {
  if (std::isnan(d)) return "NAN";
  if (std::isinf(d)) return d > 0 ? "INF" : "-INF";
  if (d == 0) return std::signbit(d) ? "-0" : "0";
  // Whole quantities are the common case and need no decimal rounding.
  if (std::fabs(d) < 1e15 && d == std::trunc(d))
    return FormataInteiro(static_cast<std::int64_t>(d));

  // Amounts with up to four decimals (prices, quantities, rates) are most of what is written.
  // m / 10^k is correctly rounded, so when it gives d back, the decimal m * 10^-k reads back
  // as d and, having at most 15 digits, is d's 15-digit rounding (see below).
  if (std::fabs(d) < 1e11) {
    static constexpr double kPotencias[] = {10, 100, 1000, 10000};
    for (int k = 0; k < 4; ++k) {
      double m = std::nearbyint(d * kPotencias[k]);
      if (m / kPotencias[k] != d) continue;
      auto inteiro = static_cast<std::int64_t>(std::fabs(m));
      auto p = static_cast<std::int64_t>(kPotencias[k]);
      std::string out = d < 0 ? "-" : "";
      out += FormataInteiro(inteiro / p);
      std::string fracao = FormataInteiro(inteiro % p);
      out.push_back(separador);
      out.append(k + 1 - fracao.size(), '0');
      out += fracao;
      return out;
    }
  }

  // Rounded to 15 significant digits: "-d.dddddddddddddde-XX". The shortest form that reads
  // back as d is much cheaper to find, and when it has at most 15 digits it is that rounding
  // (a normal double lies closer to it than half the spacing of 15-digit decimals;
  // subnormals carry fewer bits and take the long way).
  char buf[48];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view curta(buf, r.ptr - buf);
  size_t significativos = 0;
  for (char c : curta.substr(0, curta.find('e')))
    if (c >= '0' && c <= '9') ++significativos;
  if (significativos > kPrecision || std::fabs(d) < std::numeric_limits<double>::min())
    r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, kPrecision - 1);
  std::string_view s(buf, r.ptr - buf);
  bool negative = s.front() == '-';
  if (negative) s.remove_prefix(1);
  size_t e = s.find('e');
  std::string digits;
  digits.reserve(kPrecision);
  for (char c : s.substr(0, e))
    if (c != '.') digits.push_back(c);
  int exponent = 0;
  std::string_view es = s.substr(e + 1);
  if (es.front() == '+') es.remove_prefix(1);
  std::from_chars(es.data(), es.data() + es.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out;
  out.reserve(32);
  if (negative) out.push_back('-');
  const int n = static_cast<int>(digits.size());
  if (exponent < kPrecision && exponent >= kMinFixedExponent) {
    if (exponent >= 0) {
      int whole = exponent + 1;
      out.append(digits, 0, std::min(n, whole));
      if (n < whole) out.append(whole - n, '0');
      if (n > whole) {
        out.push_back(separador);
        out.append(digits, whole, std::string::npos);
      }
    } else {
      out.push_back('0');
      out.push_back(separador);
      out.append(-exponent - 1, '0');
      out.append(digits);
    }
  } else {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back(separador);
      out.append(digits, 1, std::string::npos);
    }
    out.push_back('E');
    out.append(FormataInteiro(exponent));
  }
  return out;
}

std::string DecimalCurto(double d) {
  if (!std::isfinite(d)) return FormataNumeroGeral(d);
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::string ArredondaDecimal(std::string_view texto, int casas) {
  if (casas < 0) casas = 0;
  bool negativo = false;
  size_t i = 0;
  if (i < texto.size() && (texto[i] == '-' || texto[i] == '+')) negativo = texto[i++] == '-';
  std::string inteiro, fracao;
  while (i < texto.size() && texto[i] >= '0' && texto[i] <= '9') inteiro += texto[i++];
  if (i < texto.size() && texto[i] == '.') {
    ++i;
    while (i < texto.size() && texto[i] >= '0' && texto[i] <= '9') fracao += texto[i++];
  }
  if (i != texto.size() || (inteiro.empty() && fracao.empty())) {
    inteiro = "0";
    fracao.clear();
    negativo = false;
  }
  if (inteiro.empty()) inteiro = "0";
  bool sobe = static_cast<int>(fracao.size()) > casas && fracao[static_cast<size_t>(casas)] >= '5';
  fracao.resize(static_cast<size_t>(casas), '0');
  std::string digitos = inteiro + fracao;
  if (sobe) {
    size_t k = digitos.size();
    while (k > 0 && digitos[k - 1] == '9') digitos[--k] = '0';
    if (k == 0)
      digitos.insert(digitos.begin(), '1');
    else
      ++digitos[k - 1];
  }
  inteiro = digitos.substr(0, digitos.size() - static_cast<size_t>(casas));
  fracao = digitos.substr(digitos.size() - static_cast<size_t>(casas));
  size_t z = inteiro.find_first_not_of('0');
  inteiro = z == std::string::npos ? "0" : inteiro.substr(z);
  if (digitos.find_first_not_of('0') == std::string::npos) negativo = false;
  return (negativo ? "-" : "") + inteiro + (casas ? "." + fracao : "");
}

std::string FormataMilhar(std::string_view decimal) {
  std::string r = ArredondaDecimal(decimal, 2);
  size_t ponto = r.find('.');
  size_t ini = r[0] == '-' ? 1 : 0;
  std::string inteiro = r.substr(ini, ponto - ini), agrupado;
  for (size_t k = 0; k < inteiro.size(); ++k) {
    if (k && (inteiro.size() - k) % 3 == 0) agrupado += '.';
    agrupado += inteiro[k];
  }
  return r.substr(0, ini) + agrupado + "," + r.substr(ponto + 1);
}

}  // namespace orv
