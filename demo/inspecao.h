#pragma once
#include "data/database.h"

namespace orv::demo {

// Quality inspection of the demo company 001: the demo products' size range and measurement
// charts, work prices on the open lots, and a pre-shipment inspection type with its sampling
// plan and checklist beside the fixture's. Runs after the production orders.
void GeraInspecao(TOrvDatabase& db);

}  // namespace orv::demo
