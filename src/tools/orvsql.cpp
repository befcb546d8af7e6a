// orvsql FB|PG|Ora: reads one statement on standard input and writes what the translation
// makes of it for that engine on standard output. There is no connection, so a qualified
// star that needs the table's columns (Oracle, DISTINCT / GROUP BY) stays as written, and
// standard error says so.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "data/sql_translate.h"

namespace {

// The query component keeps statements as CR LF lines with a CR LF at the end.
std::string ComoComando(const std::string& entrada) {
  std::string r;
  r.reserve(entrada.size() + entrada.size() / 16 + 2);
  for (std::size_t i = 0; i < entrada.size(); ++i) {
    const char c = entrada[i];
    if (c == '\r') {
      if (i + 1 < entrada.size() && entrada[i + 1] == '\n') ++i;
      r += "\r\n";
    } else if (c == '\n') {
      r += "\r\n";
    } else {
      r += c;
    }
  }
  if (!r.ends_with("\r\n")) r += "\r\n";
  return r;
}

std::string ParaTerminal(const std::string& s) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    r += s[i];
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string motor = argc == 2 ? argv[1] : "";
  if (motor != "FB" && motor != "PG" && motor != "Ora") {
    std::cerr << "usage: orvsql FB|PG|Ora < statement.sql\n"
                 "Writes the statement as the server sends it to that engine "
                 "(line ends shown as LF).\n";
    return 2;
  }
  std::ios::sync_with_stdio(false);
  const std::string entrada{std::istreambuf_iterator<char>(std::cin),
                            std::istreambuf_iterator<char>()};
  bool semMetadados = false;
  const std::string saida = orv::TraduzSQL(ComoComando(entrada), motor, {}, &semMetadados);
  std::cout << ParaTerminal(saida);
  std::cout.flush();
  if (semMetadados)
    std::cerr << "orvsql: no database connection: qualified star(s) left as written; on a "
                 "connection each becomes the table's non-LOB columns\n";
  return std::cout ? 0 : 1;
}
