#include "data/drivers/driver.h"

#include <strings.h>

namespace orv::driver {

std::unique_ptr<Conexao> CriaConexao(const std::string& driverId) {
  if (driverId == "FB") return CriaConexaoFirebird();
  if (driverId == "PG") return CriaConexaoPostgres();
  if (driverId == "Ora") return CriaConexaoOracle();
  throw EDatabaseError("Driver de banco de dados desconhecido: \"" + driverId + "\"");
}

int64_t Comando::ExecutaLinhas(const std::vector<std::vector<Parametro>>& linhas) {
  int64_t total = 0;
  for (const auto& l : linhas) {
    Executa(l);
    total += LinhasAfetadas();
  }
  return total;
}

std::string ValorParametro(const std::vector<std::string>& params, const std::string& chave) {
  for (const auto& p : params) {
    auto eq = p.find('=');
    if (eq == std::string::npos || eq != chave.size()) continue;
    if (strncasecmp(p.c_str(), chave.c_str(), eq) == 0) return p.substr(eq + 1);
  }
  return "";
}

}  // namespace orv::driver
