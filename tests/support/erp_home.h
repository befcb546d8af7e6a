#pragma once
#include <string>

#include "support/db_harness.h"

namespace orv::teste {

// The [Banco] section of an Orv.ini that points at the test's database clone.
std::string SecaoBanco(const BaseTeste& base);

}  // namespace orv::teste
