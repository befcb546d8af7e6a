#include "data/sql_script.h"

#include <regex>
#include <sstream>
#include <stdexcept>

namespace orv {

std::string TrocaTiposScript(const std::string& sql, const std::string& driverId) {
  if (driverId != "PG") return sql;
  static const std::regex texto(
      R"(BLOB\s+SUB_TYPE\s+(TEXT|1)(\s+SEGMENT\s+SIZE\s+\d+)?(\s+CHARACTER\s+SET\s+\w+)?)",
      std::regex::icase);
  static const std::regex binario(R"(\bBLOB(\s+SUB_TYPE\s+(BINARY|0))?(\s+SEGMENT\s+SIZE\s+\d+)?)",
                                  std::regex::icase);
  return std::regex_replace(std::regex_replace(sql, texto, "TEXT"), binario, "BYTEA");
}

void ExecutaScriptSQL(TOrvDatabase& db, const std::string& texto, const std::string& origem,
                      bool tolerante, const std::function<bool(std::string&)>& ajuste) {
  static const std::regex setTerm(R"(^\s*SET\s+TERM\s+(\S+)\s*(\S*)\s*$)", std::regex::icase);
  std::istringstream in(texto);
  std::string linha, comando, fim = ";";
  bool ativo = true;
  int numero = 0;
  auto executa = [&] {
    std::string sql = TrocaTiposScript(comando, db.DriverID);
    comando.clear();
    if (sql.find_first_not_of(" \t\r\n") == std::string::npos) return;
    if (ajuste && !ajuste(sql)) return;
    auto& con = db.Driver();
    try {
      con.IniciaTransacao();
      con.Prepara(sql)->Executa({});
      con.Commit(false);
    } catch (const std::exception& e) {
      try {
        con.Rollback(false);
      } catch (...) {
      }
      if (!tolerante)
        throw std::runtime_error(origem + ":" + std::to_string(numero) + ": " + e.what() + "\n" + sql);
    }
  };
  while (std::getline(in, linha)) {
    ++numero;
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    std::string t = linha;
    t.erase(0, t.find_first_not_of(" \t"));
    if (t.rfind("--@", 0) == 0) {
      std::string alvo = t.substr(3);
      alvo.erase(alvo.find_last_not_of(" \t") + 1);
      ativo = alvo == "ALL" || alvo == db.DriverID;
      continue;
    }
    std::smatch m;
    if (std::regex_match(linha, m, setTerm)) {
      std::string novo = m[1].str();
      if (m[2].length() == 0 && novo.size() > fim.size() &&
          novo.compare(novo.size() - fim.size(), fim.size(), fim) == 0)
        novo.erase(novo.size() - fim.size());
      fim = novo;
      continue;
    }
    if (!ativo) continue;
    if (comando.empty() && (t.empty() || t.rfind("--", 0) == 0)) continue;
    std::string semFim = linha;
    semFim.erase(semFim.find_last_not_of(" \t") + 1);
    if (semFim.size() >= fim.size() &&
        semFim.compare(semFim.size() - fim.size(), fim.size(), fim) == 0) {
      comando += semFim.substr(0, semFim.size() - fim.size());
      executa();
    } else {
      comando += linha + "\n";
    }
  }
  executa();
}

}  // namespace orv
