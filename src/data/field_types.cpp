#include "data/field_types.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace orv {

const char* NomeTipo(TFieldType t) {
  switch (t) {
    case TFieldType::dtUnknown:
      return "dtUnknown";
    case TFieldType::dtBoolean:
      return "dtBoolean";
    case TFieldType::dtInt16:
      return "dtInt16";
    case TFieldType::dtInt32:
      return "dtInt32";
    case TFieldType::dtInt64:
      return "dtInt64";
    case TFieldType::dtUInt16:
      return "dtUInt16";
    case TFieldType::dtUInt32:
      return "dtUInt32";
    case TFieldType::dtSingle:
      return "dtSingle";
    case TFieldType::dtDouble:
      return "dtDouble";
    case TFieldType::dtCurrency:
      return "dtCurrency";
    case TFieldType::dtBCD:
      return "dtBCD";
    case TFieldType::dtFmtBCD:
      return "dtFmtBCD";
    case TFieldType::dtDate:
      return "dtDate";
    case TFieldType::dtTime:
      return "dtTime";
    case TFieldType::dtDateTime:
      return "dtDateTime";
    case TFieldType::dtDateTimeStamp:
      return "dtDateTimeStamp";
    case TFieldType::dtAnsiString:
      return "dtAnsiString";
    case TFieldType::dtWideString:
      return "dtWideString";
    case TFieldType::dtMemo:
      return "dtMemo";
    case TFieldType::dtWideMemo:
      return "dtWideMemo";
    case TFieldType::dtHMemo:
      return "dtHMemo";
    case TFieldType::dtWideHMemo:
      return "dtWideHMemo";
    case TFieldType::dtBlob:
      return "dtBlob";
  }
  return "?";
}

bool EhInteiro(TFieldType t) {
  return t == TFieldType::dtInt16 || t == TFieldType::dtInt32 || t == TFieldType::dtInt64 ||
         t == TFieldType::dtUInt16 || t == TFieldType::dtUInt32;
}
bool EhPontoFlutuante(TFieldType t) {
  return t == TFieldType::dtSingle || t == TFieldType::dtDouble || t == TFieldType::dtCurrency;
}
bool EhDecimalExato(TFieldType t) {
  return t == TFieldType::dtBCD || t == TFieldType::dtFmtBCD;
}
bool EhDataHora(TFieldType t) {
  return t == TFieldType::dtDate || t == TFieldType::dtTime || t == TFieldType::dtDateTime ||
         t == TFieldType::dtDateTimeStamp;
}
bool EhMemo(TFieldType t) {
  return t == TFieldType::dtMemo || t == TFieldType::dtWideMemo || t == TFieldType::dtHMemo ||
         t == TFieldType::dtWideHMemo;
}
bool EhTexto(TFieldType t) {
  return t == TFieldType::dtAnsiString || t == TFieldType::dtWideString || EhMemo(t);
}

static std::string Dois(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

std::string TextoDaData(const TDataHora& d) {
  char b[32];
  std::snprintf(b, sizeof b, "%02d/%02d/%04d", d.dia, d.mes, d.ano);
  return b;
}

std::string TextoDaHora(const TDataHora& d) {
  return Dois(d.hora) + ":" + Dois(d.minuto) + ":" + Dois(d.segundo);
}

std::string TextoDaDataHora(const TDataHora& d) {
  if (d.hora == 0 && d.minuto == 0 && d.segundo == 0 && d.milissegundo == 0) return TextoDaData(d);
  return TextoDaData(d) + " " + TextoDaHora(d);
}

std::string TextoDoFloat(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  char b[64];
  std::snprintf(b, sizeof b, "%.15G", v);
  std::string s = b;
  // The platform writes exponents as E20 / E-7: no '+' and no leading zeros.
  auto e = s.find('E');
  std::string mant = e == std::string::npos ? s : s.substr(0, e);
  std::string exp;
  if (e != std::string::npos) {
    std::string x = s.substr(e + 1);
    bool neg = !x.empty() && x[0] == '-';
    if (!x.empty() && (x[0] == '-' || x[0] == '+')) x.erase(0, 1);
    while (x.size() > 1 && x[0] == '0') x.erase(0, 1);
    exp = std::string("E") + (neg ? "-" : "") + x;
  }
  for (auto& c : mant)
    if (c == '.') c = ',';
  return mant + exp;
}

std::string TextoDoDecimal(const TDecimal& d) {
  std::string s = d.texto;
  auto p = s.find('.');
  if (p != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.')
      s.pop_back();
    else
      s[p] = ',';
  }
  if (s.empty() || s == "-" || s == "-0") return "0";
  return s;
}

double DecimalParaDouble(const TDecimal& d) {
  // from_chars is several times faster than strtod and ignores the locale; strtod takes
  // what it does not (a leading "+" or blank).
  const char* fim = d.texto.data() + d.texto.size();
  double v = 0;
  auto r = std::from_chars(d.texto.data(), fim, v);
  if (r.ec == std::errc() && r.ptr == fim) return v;
  return std::strtod(d.texto.c_str(), nullptr);
}

TDecimal DoubleParaDecimal(double v, int escala) {
  if (escala < 0) escala = 0;
  char b[512];
  std::snprintf(b, sizeof b, "%.*f", escala > 30 ? 30 : escala, v);
  std::string s = b;
  if (s == "-0" || s.rfind("-0.", 0) == 0) {
    bool zero = s.find_first_not_of("-0.") == std::string::npos;
    if (zero) s.erase(0, 1);
  }
  return {s};
}

std::string TextoDoValor(const TOrvValor& v, TFieldType t) {
  struct V {
    TFieldType t;
    std::string operator()(std::monostate) const { return ""; }
    std::string operator()(bool b) const { return b ? "True" : "False"; }
    std::string operator()(int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return TextoDoFloat(d); }
    std::string operator()(const TDecimal& d) const { return TextoDoDecimal(d); }
    std::string operator()(const TDataHora& d) const {
      if (t == TFieldType::dtDate) return TextoDaData(d);
      if (t == TFieldType::dtTime) return TextoDaHora(d);
      return TextoDaDataHora(d);
    }
    std::string operator()(const std::string& s) const { return s; }
  };
  return std::visit(V{t}, v);
}

// Civil-from-days after H. Hinnant, shifted to the platform's day zero (30/12/1899).
int64_t DiasDesde1899(int ano, int mes, int dia) {
  int64_t y = ano - (mes <= 2);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (mes + (mes > 2 ? -3 : 9)) + 2) / 5 + dia - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int64_t desde1970 = era * 146097 + doe - 719468;
  return desde1970 + 25569;
}

TDataHora DataDeDias1899(int64_t dias) {
  int64_t z = dias - 25569 + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  return TDataHora::Data(static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d));
}

}  // namespace orv

namespace orv {

namespace {

bool LeNumeros(const std::string& s, size_t& i, int& v, int maxDig) {
  int n = 0;
  v = 0;
  while (i < s.size() && n < maxDig && s[i] >= '0' && s[i] <= '9') {
    v = v * 10 + (s[i++] - '0');
    ++n;
  }
  return n > 0;
}

bool LeHoraEm(const std::string& s, size_t& i, TDataHora& d) {
  if (!LeNumeros(s, i, d.hora, 2) || i >= s.size() || s[i] != ':') return false;
  ++i;
  if (!LeNumeros(s, i, d.minuto, 2)) return false;
  if (i < s.size() && s[i] == ':') {
    ++i;
    if (!LeNumeros(s, i, d.segundo, 2)) return false;
    if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
      ++i;
      int ms = 0, n = 0;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        if (n < 3) ms = ms * 10 + (s[i] - '0');
        ++n;
        ++i;
      }
      while (n++ < 3) ms *= 10;
      d.milissegundo = ms;
    }
  }
  return d.hora < 24 && d.minuto < 60 && d.segundo < 60;
}

bool DataValida(const TDataHora& d) {
  static const int dias[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (d.ano < 1 || d.ano > 9999 || d.mes < 1 || d.mes > 12 || d.dia < 1) return false;
  bool bissexto = (d.ano % 4 == 0 && d.ano % 100 != 0) || d.ano % 400 == 0;
  int max = d.mes == 2 && !bissexto ? 28 : dias[d.mes - 1];
  return d.dia <= max;
}

[[noreturn]] void Invalido(const std::string& texto, const char* oque) {
  throw EDatabaseError("'" + texto + "' não é " + oque + " válido");
}

double TextoParaDouble(const std::string& s) {
  std::string t = s;
  for (auto& c : t)
    if (c == ',') c = '.';
  char* fim = nullptr;
  double d = std::strtod(t.c_str(), &fim);
  while (fim && *fim == ' ') ++fim;
  if (t.empty() || !fim || *fim) Invalido(s, "um número");
  return d;
}

}  // namespace

bool LeDataHora(const std::string& texto, TDataHora& out) {
  std::string s = texto;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t i = s.find_first_not_of(' ');
  if (i == std::string::npos) return false;
  TDataHora d;
  size_t j = i;
  int a, b, c;
  if (!LeNumeros(s, j, a, 4)) return false;
  if (j < s.size() && s[j] == ':') {  // time only
    j = i;
    if (!LeHoraEm(s, j, d) || j != s.size()) return false;
    out = d;
    return true;
  }
  if (j >= s.size()) return false;
  char sep = s[j];
  if (sep != '/' && sep != '-' && sep != '.') return false;
  ++j;
  if (!LeNumeros(s, j, b, 2) || j >= s.size() || s[j] != sep) return false;
  ++j;
  if (!LeNumeros(s, j, c, 4)) return false;
  if (j - i >= 10 && sep == '-' && a > 31) {
    d.ano = a, d.mes = b, d.dia = c;  // yyyy-mm-dd
  } else {
    d.dia = a, d.mes = b, d.ano = c;  // dd/mm/yyyy
  }
  if (!DataValida(d)) return false;
  if (j < s.size()) {
    if (s[j] != ' ' && s[j] != 'T') return false;
    ++j;
    if (!LeHoraEm(s, j, d) || j != s.size()) return false;
  }
  out = d;
  return true;
}

TOrvValor ConverteValor(const TOrvValor& v, TFieldType t, int escala) {
  if (EhNulo(v)) return v;
  using T = TFieldType;
  if (t == T::dtBoolean) {
    if (auto* b = std::get_if<bool>(&v)) return *b;
    if (auto* i = std::get_if<int64_t>(&v)) return *i != 0;
    if (auto* d = std::get_if<double>(&v)) return *d != 0;
    if (auto* s = std::get_if<std::string>(&v)) {
      std::string u;
      for (char c : *s) u += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      if (u == "TRUE" || u == "T" || u == "1" || u == "S" || u == "Y") return true;
      if (u == "FALSE" || u == "F" || u == "0" || u == "N" || u.empty()) return false;
      Invalido(*s, "um booleano");
    }
    throw EDatabaseError("Conversão inválida para booleano");
  }
  if (EhInteiro(t)) {
    if (auto* i = std::get_if<int64_t>(&v)) return *i;
    if (auto* b = std::get_if<bool>(&v)) return static_cast<int64_t>(*b);
    if (auto* d = std::get_if<double>(&v)) return static_cast<int64_t>(std::llround(*d));
    if (auto* dec = std::get_if<TDecimal>(&v))
      return static_cast<int64_t>(std::llround(DecimalParaDouble(*dec)));
    if (auto* s = std::get_if<std::string>(&v)) {
      char* fim = nullptr;
      long long x = std::strtoll(s->c_str(), &fim, 10);
      if (s->empty() || *fim) Invalido(*s, "um valor inteiro");
      return static_cast<int64_t>(x);
    }
    throw EDatabaseError("Conversão inválida para inteiro");
  }
  if (EhPontoFlutuante(t)) {
    if (auto* d = std::get_if<double>(&v)) return *d;
    if (auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
    if (auto* dec = std::get_if<TDecimal>(&v)) return DecimalParaDouble(*dec);
    if (auto* b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
    if (auto* s = std::get_if<std::string>(&v)) return TextoParaDouble(*s);
    throw EDatabaseError("Conversão inválida para número");
  }
  if (EhDecimalExato(t)) {
    if (auto* dec = std::get_if<TDecimal>(&v)) return *dec;
    if (auto* i = std::get_if<int64_t>(&v)) return TDecimal{std::to_string(*i)};
    if (auto* d = std::get_if<double>(&v)) return DoubleParaDecimal(*d, escala);
    if (auto* s = std::get_if<std::string>(&v))
      return DoubleParaDecimal(TextoParaDouble(*s), escala);
    throw EDatabaseError("Conversão inválida para decimal");
  }
  if (EhDataHora(t)) {
    TDataHora d;
    if (auto* x = std::get_if<TDataHora>(&v))
      d = *x;
    else if (auto* s = std::get_if<std::string>(&v)) {
      if (!LeDataHora(*s, d)) Invalido(*s, t == T::dtTime ? "uma hora" : "uma data");
    } else if (auto* f = std::get_if<double>(&v)) {  // the platform's serial: days.fraction
      double dias = std::floor(*f);
      d = DataDeDias1899(static_cast<int64_t>(dias));
      int64_t ms = std::llround((*f - dias) * 86400000.0);
      d.hora = static_cast<int>(ms / 3600000);
      d.minuto = static_cast<int>(ms / 60000 % 60);
      d.segundo = static_cast<int>(ms / 1000 % 60);
      d.milissegundo = static_cast<int>(ms % 1000);
    } else {
      throw EDatabaseError("Conversão inválida para data");
    }
    if (t == T::dtDate) return d.SoData();
    if (t == T::dtTime) return d.SoHora();
    return d;
  }
  // strings, memos and blobs keep the text
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  return TextoDoValor(v, std::holds_alternative<TDataHora>(v) ? T::dtDateTime : t);
}

TDataHora TDataHora::Hoje() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return Data(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::tm TDataHora::ParaTm() const {
  std::tm t{};
  t.tm_year = ano - 1900;
  t.tm_mon = mes - 1;
  t.tm_mday = dia;
  t.tm_hour = hora;
  t.tm_min = minuto;
  t.tm_sec = segundo;
  return t;
}

}  // namespace orv
