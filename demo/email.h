#pragma once
#include "data/database.h"

namespace orv::demo {

// The order e-mail of the demo: company 001 gets a logo for the order PDF, and the customer of
// the README's sample lot an address in the ERP. The mail account "Orv" comes with the schema.
void GeraEmail(TOrvDatabase& erp);

}  // namespace orv::demo
