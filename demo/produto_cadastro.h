#pragma once
#include "data/database.h"

namespace orv::demo {

// Product registration of company 001: codes made of the group and the collection's sequence
// plus three digits, collections with their sequence, the demo products on range 01, a
// situation and a unit of their own.
void GeraProdutoCadastro(TOrvDatabase& db);

}  // namespace orv::demo
