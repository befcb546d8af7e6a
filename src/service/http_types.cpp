#include "service/http_types.h"

#include "common/texto.h"

namespace orv {

std::string RequisicaoHttp::Cabecalho(std::string_view nome) const {
  for (const auto& [k, v] : cabecalhos)
    if (IguaisSemCaixaAscii(k, nome)) return v;
  return {};
}

std::string RequisicaoHttp::Caminho() const { return alvo.substr(0, alvo.find('?')); }

std::string RequisicaoHttp::Query() const {
  auto p = alvo.find('?');
  return p == std::string::npos ? std::string() : alvo.substr(p + 1);
}

}  // namespace orv
