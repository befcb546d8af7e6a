#pragma once
// The SQL log: Logs/<computer>-yyyymmdd.log below the home directory, one line per failed
// command (and per statement when a connection's GravaLog is on).
#include <filesystem>
#include <string>

namespace orv {

// The computer name as the system reports it, at most 15 characters, and the first
// non-loopback IPv4 address (127.0.0.1 when there is none). Read once per process.
const std::string& NomeComputador();
const std::string& IPLocal();

// The folder and file the line for `maquina` goes to today.
std::filesystem::path ArquivoLogSQL(const std::string& maquina);

// Appends "|ip||usuario|dd/mm/yy hh:mm:ss|mensagem|" + CRLF. In the message CR LF become one
// blank and "|" becomes "ß"; the message is trimmed. Writes are serialised; a failure drops
// the line.
void EscreveLogSQL(const std::string& maquina, const std::string& ip, const std::string& usuario,
                   const std::string& mensagem);

// The line as written (without the line break), for a given time stamp text.
std::string LinhaLogSQL(const std::string& ip, const std::string& usuario,
                        const std::string& quando, const std::string& mensagem);

}  // namespace orv
