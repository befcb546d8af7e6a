#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Runs a metadata SELECT on the statement's own connection and returns the values of its
// first column, in row order. Empty when no connection is at hand (the caller then leaves
// what needs the metadata as written).
using ConsultaMetadados = std::function<std::vector<std::string>(const std::string& sql)>;

// Rewrites a statement written in the Firebird dialect for the engine named by the driver
// identifier ("FB", "Ora", "PG"). Pure text processing, apart from the metadata query that
// `consulta` runs. `semMetadados` (optional) is set when a rewrite needed metadata and
// `consulta` was empty. Raises only what `consulta` raises.
std::string TraduzSQL(const std::string& sql, const std::string& driverId,
                      const ConsultaMetadados& consulta = {}, bool* semMetadados = nullptr);

// The engine a driver identifier names. Only the exact identifiers count; anything else
// gets the engine-independent rewrites only.
enum class Motor { Firebird, Oracle, PostgreSQL, Outro };
Motor MotorDoDriver(std::string_view driverId);

// The metadata query that lists the non-LOB columns of `tabela` in column order (Oracle);
// `TraduzSQL` hands exactly this text to `consulta`.
std::string SQLColunasTabela(std::string_view tabela);

}  // namespace orv
