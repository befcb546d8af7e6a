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
// The same line to the file alone, never as JSON (a request's own line: its JSON object is
// written once the answer is known).
void EscreveLogDiarioSoArquivo(std::string_view mensagem);
// The same line, stamped now and written by a thread of its own: for the I/O threads, which
// must not wait on the disk. Lines beyond a bounded backlog are dropped, so a flood of
// callers cannot grow memory either.
void EscreveLogDiarioAdiado(std::string_view mensagem);
// Returns once every line handed over before the call is written (at stop).
void DescarregaLogDiario();

// With it on, every daily-log line is also written to standard output as one JSON object
// (time, level, message), for journald and log shippers; the file is written as before.
void DefineLogJson(bool ativo);
bool LogJsonLigado();
struct RequisicaoLogJson {
  std::string operacao;
  int status = 0;
  double duracaoMs = 0;
  std::string cliente;
  std::string token;  // already masked
};
// One request's object: its arrival text as the message, with its outcome.
void EscreveLogJsonRequisicao(std::string_view mensagem, const RequisicaoLogJson& r);
// The object's text without its line break (for tests).
std::string ObjetoLogJson(std::string_view nivel, std::string_view mensagem,
                          const RequisicaoLogJson* r = nullptr);

}  // namespace orv
