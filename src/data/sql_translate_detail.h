#pragma once
// For tests and the fuzzer only.
#include "data/sql_translate.h"

namespace orv::detail {

// The same translation with every rewrite loop run in its plain form (find the first
// occurrence in the current text, splice, search again). Quadratic, but obviously what the
// rules say; the single-pass loops that `TraduzSQL` uses must give the same text.
std::string TraduzSQLLiteral(const std::string& sql, const std::string& driverId,
                             const ConsultaMetadados& consulta = {},
                             bool* semMetadados = nullptr);

}  // namespace orv::detail
