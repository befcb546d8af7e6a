#pragma once
#include "data/database.h"

namespace orv::demo {

// The shop of company 001: its products sellable at the counter, colours priced by group,
// retail prices of table SUL (every fourth product on a running promotion), the register of
// user MARIA selling from warehouse D00002, past sales and a few open quotes.
void GeraVarejo(TOrvDatabase& db, int produtos);

}  // namespace orv::demo
