#pragma once
#include <cstdint>
#include <string>

namespace orv {

// The general number format the answers and SQL texts use: up to 15 significant digits,
// fixed notation when the integer part has at most 15 digits and the magnitude is at least
// 0.00001, otherwise d.dddE-n (no plus sign, no leading zeros in the exponent); no trailing
// zeros, no thousands separator. NaN and infinities give NAN, INF, -INF.
std::string FormataNumeroGeral(double d, char separador = '.');
std::string FormataInteiro(std::int64_t n);

}  // namespace orv
