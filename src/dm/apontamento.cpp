#include "dm/apontamento.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include <vector>

namespace orv {

namespace {

std::mutex relogioMutex;
std::optional<TDataHora> relogioFixo;

// The first n characters of a UTF-8 text.
std::string Primeiros(const std::string& s, size_t n) {
  size_t i = 0;
  for (size_t c = 0; i < s.size() && c < n; ++c) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
}

}  // namespace

TEtiquetaOP LeEtiquetaM(const std::string& barra) {
  std::vector<std::string> campos(1);
  for (char c : barra) {
    if (c == '*') campos.emplace_back();
    else if (c != '[' && c != ']' && c != '"') campos.back() += c;
  }
  // A label that ends in "*" has no sixth field.
  if (campos.back().empty()) campos.pop_back();
  if (campos.size() < 5) throw std::runtime_error("etiqueta com menos de cinco campos.");
  return {campos[0], campos[1], campos[2], campos[3], campos[4]};
}

std::string NumeroEtiquetaT(const std::string& barra) { return Primeiros(barra, 6); }

std::string SituacaoBaixa(double produzido, double qtde, double aProduzir) {
  return produzido + qtde >= aProduzir ? "B" : "P";
}

std::string TempoDecorrido(const TDataHora& inicio, const TDataHora& agora) {
  constexpr long kDia = 24 * 3600;
  const long i = inicio.hora * 3600L + inicio.minuto * 60L + inicio.segundo;
  const long a = agora.hora * 3600L + agora.minuto * 60L + agora.segundo;
  // (23:59 - start) + now + 00:01 when the clock went past midnight.
  const long s = ((a >= i ? a - i : kDia - i + a) % kDia + kDia) % kDia;
  char b[16];
  std::snprintf(b, sizeof b, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return b;
}

TDataHora AgoraApontamento() {
  {
    std::lock_guard<std::mutex> l(relogioMutex);
    if (relogioFixo) return *relogioFixo;
  }
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
}

void FixaRelogioApontamento(std::optional<TDataHora> momento) {
  std::lock_guard<std::mutex> l(relogioMutex);
  relogioFixo = momento;
}

}  // namespace orv
