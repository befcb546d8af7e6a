#pragma once
#include "data/database.h"

namespace orv::demo {

// Stock of the demo company 001: product costs and units, every SKU (colours 010-014, sizes
// P to GG) in warehouses D00001 (the default) and D00002, and movements of the last days.
void GeraEstoque(TOrvDatabase& db, int produtos);

}  // namespace orv::demo
