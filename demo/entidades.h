#pragma once
#include "data/database.h"

namespace orv::demo {

// Customers with addresses, contacts, representatives and receivables (some overdue) in both
// companies; representatives with CPF and phone; products P0000 onward (60 per scale unit)
// with e-commerce texts, 2 to 5 colours, prices and display-grid positions.
void GeraEntidades(TOrvDatabase& erp, int escala);

}  // namespace orv::demo
