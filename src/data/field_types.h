#pragma once
// Column data types, values and the database error of the data-access library.
#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>
#include <variant>

namespace orv {

// The platform field data types the rest of the system reasons about. Drivers describe
// their native columns with these; the engine's mapping rules then adjust them.
enum class TFieldType {
  dtUnknown,
  dtBoolean,
  dtInt16,
  dtInt32,
  dtInt64,
  dtUInt16,
  dtUInt32,
  dtSingle,
  dtDouble,
  dtCurrency,
  dtBCD,
  dtFmtBCD,
  dtDate,
  dtTime,
  dtDateTime,
  dtDateTimeStamp,
  dtAnsiString,
  dtWideString,
  dtMemo,
  dtWideMemo,
  dtHMemo,
  dtWideHMemo,
  dtBlob,
};

const char* NomeTipo(TFieldType t);

bool EhInteiro(TFieldType t);         // the integer kinds
bool EhPontoFlutuante(TFieldType t);  // single, double, currency
bool EhDecimalExato(TFieldType t);    // BCD, FmtBCD
bool EhDataHora(TFieldType t);        // date, time, date-time, stamp
bool EhTexto(TFieldType t);           // strings and memos
bool EhMemo(TFieldType t);

// A calendar date and/or time of day. A time-only value keeps 30/12/1899 as its date, the
// platform's day zero.
struct TDataHora {
  int ano = 1899, mes = 12, dia = 30;
  int hora = 0, minuto = 0, segundo = 0, milissegundo = 0;
  auto operator<=>(const TDataHora&) const = default;

  static TDataHora Data(int ano, int mes, int dia) { return {ano, mes, dia}; }
  static TDataHora Hora(int h, int m, int s, int ms = 0) { return {1899, 12, 30, h, m, s, ms}; }
  TDataHora SoData() const { return {ano, mes, dia}; }
  TDataHora SoHora() const { return Hora(hora, minuto, segundo, milissegundo); }
  // Today's date on the local clock.
  static TDataHora Hoje();
  std::tm ParaTm() const;
};

// An exact decimal kept as its canonical text: optional '-', digits, optional '.' digits.
struct TDecimal {
  std::string texto;
  auto operator<=>(const TDecimal&) const = default;
};

// One value of a column or parameter. Integers of every width are int64; single, double
// and currency are double; BCDs are TDecimal; every date/time kind is TDataHora; strings,
// memos and blobs are bytes in std::string (UTF-8 for text).
using TOrvValor = std::variant<std::monostate, bool, int64_t, double, TDecimal, TDataHora, std::string>;

inline bool EhNulo(const TOrvValor& v) { return std::holds_alternative<std::monostate>(v); }

// The database error kind: every failure of the library that callers catch and report.
class EDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Conversions shared by fields and parameters. They follow the process-wide settings of the
// system: decimal separator ",", dates dd/mm/yyyy, times hh:mm:ss.
std::string TextoDaData(const TDataHora& d);       // dd/mm/yyyy
std::string TextoDaHora(const TDataHora& d);       // hh:mm:ss
std::string TextoDaDataHora(const TDataHora& d);   // date, or date + blank + time
std::string TextoDoFloat(double v);                // 15 significant digits, "," decimal
std::string TextoDoDecimal(const TDecimal& d);     // exact, "," decimal, no trailing zeros
double DecimalParaDouble(const TDecimal& d);
TDecimal DoubleParaDecimal(double v, int escala);  // rounded to `escala` places
// The column text of a value of type `t` (the form the JSON conversion reads).
std::string TextoDoValor(const TOrvValor& v, TFieldType t);

// Days since 30/12/1899 and back (the platform's date serial).
int64_t DiasDesde1899(int ano, int mes, int dia);
TDataHora DataDeDias1899(int64_t dias);

}  // namespace orv

namespace orv {

// `v` converted to the stored form of type `t` (see TOrvValor); `escala` serves BCDs.
// Throws EDatabaseError when a text cannot be read as the type.
TOrvValor ConverteValor(const TOrvValor& v, TFieldType t, int escala = 4);

// Reads "dd/mm/yyyy[ hh:mm[:ss]]", "yyyy-mm-dd[ hh:mm:ss[.zzz]]" or "hh:mm[:ss]";
// false when the text is none of them.
bool LeDataHora(const std::string& texto, TDataHora& out);

}  // namespace orv
