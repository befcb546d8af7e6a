#pragma once
#include "data/database.h"

namespace orv::demo {

// Shop-floor reporting of the demo company 001: the body fabric of the first `ordens` demo
// orders as work items at their sectors, the employees' minute values, the operations'
// efficiency, two process steps per product and yesterday's time records. Runs after the
// production orders and the registers.
void GeraApontamento(TOrvDatabase& db, int ordens);

}  // namespace orv::demo
