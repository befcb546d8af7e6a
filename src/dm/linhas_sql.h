#pragma once
// Statements written line by line, as the ERP's own code writes them, and column reads that take
// a missing or null column as empty.
#include <initializer_list>
#include <string>

#include "data/query.h"

namespace orv {

// Replaces the query's text with `linhas`, then opens it or executes it.
void Abre(TOrvQuery& q, std::initializer_list<std::string> linhas);
void Executa(TOrvQuery& q, std::initializer_list<std::string> linhas);
// The column's text; empty when the column is missing or null.
std::string Texto(TOrvQuery& q, const char* campo);

}  // namespace orv
