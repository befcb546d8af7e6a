#pragma once
#include "data/database.h"

namespace orv::demo {

// Production of the demo company 001: `ordens` orders of the demo products with size grids,
// routes, open lots in the own plant and the two outside workshops, work prices and
// consumption sheets. Runs after the stock, whose barcodes the grids use.
void GeraProducao(TOrvDatabase& db, int ordens);

}  // namespace orv::demo
