#pragma once
#include <string>

#include "api/json.h"
#include "api/server_methods.h"

namespace orv {

// The OpenAPI 3.1 description of every operation in `tabela`, from their descriptors.
json::Value DescricaoOpenApi(const TabelaOperacoes& tabela);

// DescricaoOpenApi(Operacoes()) as JSON text.
std::string DocumentoOpenApi();

}  // namespace orv
