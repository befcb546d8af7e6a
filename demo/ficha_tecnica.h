#pragma once
#include "data/database.h"

namespace orv::demo {

// Product engineering of company 001: materials with their colours, technical sheets for the
// first dozen demo products, prints linked to products with their screens, combinations of
// parts, and parts with their prices per sector.
void GeraFichaTecnica(TOrvDatabase& db);

}  // namespace orv::demo
