#pragma once
#include <string>
#include <string_view>

namespace orv {

// The executable's version, "major.minor.release.build", set at build time.
std::string VersaoExecutavel();
// The executable file's modification date as dd/mm/yyyy (empty when unknown).
std::string DataExecutavel();

// Appends "hh:mm:ss|message" + CRLF to the daily log
// (Logs_OrvServicoApl/OrvServicoApl_YYMMDD_<version>.log below the home directory).
// Line breaks in the message become blanks. Appends are serialised so no line is lost;
// an error drops the line silently. Callers decide whether to log at all.
void EscreveLogDiario(std::string_view mensagem);
// The same line, stamped now and written by a thread of its own: for the I/O threads, which
// must not wait on the disk. Lines beyond a bounded backlog are dropped, so a flood of
// callers cannot grow memory either.
void EscreveLogDiarioAdiado(std::string_view mensagem);
// Returns once every line handed over before the call is written (at stop).
void DescarregaLogDiario();

}  // namespace orv
