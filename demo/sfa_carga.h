#pragma once
#include "data/database.h"

namespace orv::demo {

// Configuration 1 of the sales force in full: 300 products per unit of `escala` (up to ten),
// each in five colours and four sizes with two prices, collections, conditions, terms, quotas
// of 0001 and pictures; the production periods of the demo orders open, so the stock counts
// them; and the representatives' two report screens (a value card and a list by collection).
void GeraSFACarga(TOrvDatabase& config, TOrvDatabase& erp, int escala);

}  // namespace orv::demo
