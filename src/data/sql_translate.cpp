#include "data/sql_translate.h"

namespace orv {

std::string TraduzSQL(const std::string& sql, const std::string&, const ConsultaMetadados&,
                      bool*) {
  return sql;
}

}  // namespace orv
