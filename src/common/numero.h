#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

// The general number format the answers and SQL texts use: up to 15 significant digits,
// fixed notation when the integer part has at most 15 digits and the magnitude is at least
// 0.00001, otherwise d.dddE-n (no plus sign, no leading zeros in the exponent); no trailing
// zeros, no thousands separator. NaN and infinities give NAN, INF, -INF.
std::string FormataNumeroGeral(double d, char separador = '.');
std::string FormataInteiro(std::int64_t n);

// The shortest fixed-notation text that reads back as `d` ("2.345", "0.1", "-3").
std::string DecimalCurto(double d);

// A plain decimal text ("-1234.5", "7") rounded half away from zero to `casas` decimals
// and written with exactly that many: the digits as written decide, so 2.345 gives 2.35
// where the binary double would give 2.34. Text that is not such a decimal gives "0".
std::string ArredondaDecimal(std::string_view texto, int casas);

// The value pattern "###,##0.00" with "." between thousands and "," before the two
// decimals: "1234.5" gives "1.234,50", "-0.004" gives "0,00".
std::string FormataMilhar(std::string_view decimal);

}  // namespace orv
