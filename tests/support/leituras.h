#pragma once
// Reading back what a test's server and databases hold.
#include <filesystem>
#include <string>
#include <vector>

#include "data/database.h"

namespace orv::teste {

// Every daily log file of a home directory, in name (day) order, as one text; empty while
// there is none.
std::string LogDoDia(const std::filesystem::path& home);

// Rows of a query, each as its column texts joined by "|".
std::vector<std::string> LinhasDe(TOrvDatabase& db, const std::string& sql);

// The first column of the first row, `seVazia` when there is no row.
std::string PrimeiroValor(TOrvDatabase& db, const std::string& sql,
                          const std::string& seVazia = "<nenhuma linha>");

}  // namespace orv::teste
