#pragma once
// Small helpers and sizes the demo generator's files share.
#include <ctime>
#include <string>

#include "data/field_types.h"
#include "data/query.h"

namespace orv::demo {

// Products P0000 onward; stock and production orders are made for each of them.
inline constexpr int kProdutos = 60;

// Orders of company 001 at scale `escala` (their numbers have five digits after a "1").
inline int Pedidos(int escala) { return escala < 30 ? 3000 * escala : 89999; }

inline std::string Zeros(long n, int largura) {
  std::string s = std::to_string(n);
  return s.size() >= static_cast<size_t>(largura) ? s : std::string(largura - s.size(), '0') + s;
}

inline void Exec(TOrvDatabase& db, const std::string& sql) {
  TOrvQuery q(&db);
  q.SQL.SetText(sql);
  q.ExecSQL();
}

// Today plus `dias` (negative: in the past).
inline TDataHora Dia(int dias) {
  std::time_t t = std::time(nullptr) + static_cast<std::time_t>(dias) * 86400;
  std::tm tm{};
  localtime_r(&t, &tm);
  return TDataHora::Data(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

}  // namespace orv::demo
