#include "support/leituras.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "data/query.h"

namespace orv::teste {

std::string LogDoDia(const std::filesystem::path& home) {
  std::vector<std::filesystem::path> arquivos;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(home / "Logs_OrvServicoApl", ec))
    arquivos.push_back(e.path());
  std::sort(arquivos.begin(), arquivos.end());
  std::string tudo;
  for (const auto& p : arquivos) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    tudo += ss.str();
  }
  return tudo;
}

std::vector<std::string> LinhasDe(TOrvDatabase& db, const std::string& sql) {
  TOrvQuery q(&db);
  q.SQL.SetText(sql);
  q.Open();
  std::vector<std::string> r;
  for (q.First(); !q.Eof(); q.Next()) {
    std::string l;
    for (int i = 0; i < q.FieldCount(); ++i) l += (i ? "|" : "") + q.Fields(i).AsString();
    r.push_back(l);
  }
  return r;
}

std::string PrimeiroValor(TOrvDatabase& db, const std::string& sql, const std::string& seVazia) {
  TOrvQuery q(&db);
  q.SQL.SetText(sql);
  q.Open();
  return q.Eof() ? seVazia : q.Fields(0).AsString();
}

}  // namespace orv::teste
