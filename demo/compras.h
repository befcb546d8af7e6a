#pragma once
#include "data/database.h"

namespace orv::demo {

// Company 001's purchasing: suppliers of fabric, trims and packaging, payables awaiting
// release, purchase orders awaiting approval with their items in the demo's colours, the
// approval reasons and the purchase limits of MARIA (20000) and JOAO (3000).
void GeraCompras(TOrvDatabase& db);

}  // namespace orv::demo
