#pragma once
#include <string>
#include <utility>
#include <vector>

namespace orv {

// One request as the pipeline sees it; the HTTP library stays inside the server's files.
struct RequisicaoHttp {
  std::string metodo;      // as received, e.g. "GET"
  std::string alvo;        // request target as received: path and query string
  std::vector<std::pair<std::string, std::string>> cabecalhos;
  std::string corpo;
  unsigned short portaLocal = 0;
  std::string ipCliente;

  // Value of the first header named `nome` (any letter case); empty when absent.
  std::string Cabecalho(std::string_view nome) const;
  // Path without the query string, not URL-decoded.
  std::string Caminho() const;
  // Query string after the first '?', empty when none.
  std::string Query() const;
};

struct RespostaHttp {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> cabecalhos;  // in the order written
  std::string corpo;
  bool semCorpo = false;  // HEAD and the other methods: headers only
};

}  // namespace orv
