#include "dm/dm.h"

namespace orv {

TDM::TDM() = default;
TDM::~TDM() { FechaConexoes(); }

void TDM::FechaConexoes() {}

}  // namespace orv
