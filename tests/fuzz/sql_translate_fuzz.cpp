// libFuzzer target for the dialect translation: the first byte picks the driver identifier,
// the rest is the statement. Besides crashes and sanitizer reports, any difference between
// the single-pass loops and the plain ones is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "data/sql_translate.h"
#include "data/sql_translate_detail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tam) {
  if (tam == 0 || tam > 4096) return 0;  // the plain loops are quadratic by design
  static const char* const kDrivers[] = {"FB", "Ora", "PG", "XX", "OraPG"};
  const std::string driver = kDrivers[dados[0] % 5];
  const std::string sql(reinterpret_cast<const char*>(dados + 1), tam - 1);

  // Column lists that depend on the table asked for, including one that holds ".*".
  const orv::ConsultaMetadados consulta = [](const std::string& q) {
    switch (q.size() % 3) {
      case 0: return std::vector<std::string>{};
      case 1: return std::vector<std::string>{"A", "B"};
      default: return std::vector<std::string>{"*", "C"};
    }
  };
  bool semA = false, semB = false;
  const std::string a = orv::TraduzSQL(sql, driver, (dados[0] & 8) ? consulta : nullptr, &semA);
  const std::string b =
      orv::detail::TraduzSQLLiteral(sql, driver, (dados[0] & 8) ? consulta : nullptr, &semB);
  if (a != b || semA != semB) {
    std::fprintf(stderr, "single pass and plain loops differ on %s\n", driver.c_str());
    std::abort();
  }
  return 0;
}
