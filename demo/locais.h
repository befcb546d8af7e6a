#pragma once
#include "data/database.h"

namespace orv::demo {

// Storage locations of the demo company 001: shelves for the packed boxes (those the shipping
// demo placed and free ones), production aisles holding packages of the first production
// orders, and material stores holding lots of the body fabric; 10 × `escala` free places of
// each type beside the occupied ones. Runs after production and shipping.
void GeraLocais(TOrvDatabase& db, int escala);

}  // namespace orv::demo
