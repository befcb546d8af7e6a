#pragma once
#include <ostream>

namespace orv {

// The installation as the server would read it: its INI files, each configured database
// with the ERP's company map, and the HTTPS files when that port is set. One line per item,
// "OK" or "ERRO" with the reason. True when every item holds.
bool VerificaInstalacao(std::ostream& saida);

}  // namespace orv
