#pragma once
#include "data/database.h"

namespace orv::demo {

// Shipping in company 001: box types CX1 and CX2, product net weights, quality "1" on every
// order line, a second lot of a few products, and `pedidos` orders from 100100 on packed in
// one box each (box "0" + the order's last five digits), every fifth one invoiced.
void GeraExpedicao(TOrvDatabase& db, int pedidos);

}  // namespace orv::demo
