#pragma once
// Runs SQL scripts written once for Firebird and PostgreSQL (the ERP schema files):
// statements end with ";" at the end of a line; "SET TERM x ;" changes that ending (for
// Firebird procedures); lines "--@FB", "--@PG" and "--@ALL" choose which engine runs the
// statements that follow; on PostgreSQL the few type names that differ are swapped
// (BLOB SUB_TYPE TEXT -> TEXT, other BLOBs -> BYTEA). Each statement commits by itself.
#include <functional>
#include <string>

#include "data/database.h"

namespace orv {

// The statement as it goes to the engine of `driverId`.
std::string TrocaTiposScript(const std::string& sql, const std::string& driverId);

// Runs `texto` on `db`. `origem` names the script in error messages ("file:line: ...").
// With `tolerante`, a failing statement is skipped instead of raising; `ajuste` may rewrite
// each statement before it runs, and skips it by answering false.
void ExecutaScriptSQL(TOrvDatabase& db, const std::string& texto, const std::string& origem,
                      bool tolerante = false, const std::function<bool(std::string&)>& ajuste = {});

}  // namespace orv
