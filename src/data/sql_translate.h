#pragma once
#include <functional>
#include <string>
#include <vector>

namespace orv {

// Runs a metadata SELECT on the statement's own connection and returns the values of its
// first column, in row order. Empty when no connection is at hand (the caller then leaves
// what needs the metadata as written).
using ConsultaMetadados = std::function<std::vector<std::string>(const std::string& sql)>;

// Rewrites a statement written in the Firebird dialect for the engine named by the driver
// identifier ("FB", "Ora", "PG"). Pure text processing, apart from the metadata query that
// `consulta` runs. `semMetadados` (optional) is set when a rewrite needed metadata and
// `consulta` was empty.
std::string TraduzSQL(const std::string& sql, const std::string& driverId,
                      const ConsultaMetadados& consulta = {}, bool* semMetadados = nullptr);

}  // namespace orv
