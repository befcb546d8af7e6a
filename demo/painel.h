#pragma once
#include "data/database.h"

namespace orv::demo {

// MARIA's dashboard on the demo orders (December's card, sales by collection, open orders by
// representative) in place of the test schema's reports, and receivables of the demo
// customers for every third of `pedidos` orders: open, partly paid, paid, overdue and in a
// bank batch.
void GeraPainel(TOrvDatabase& db, int pedidos);

}  // namespace orv::demo
