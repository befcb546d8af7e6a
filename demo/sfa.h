#pragma once
#include "data/database.h"

namespace orv::demo {

// The sales force: representatives 0001 (carlos / aurora) and 0002 active, 0003 inactive;
// configuration 1 valid for the next months for both active ones; their customers in every
// transmission state, linked in the ERP for ValidarEntidadeSFA; and a lot 0002 uploaded.
void GeraSFA(TOrvDatabase& config, TOrvDatabase& erp);

}  // namespace orv::demo
