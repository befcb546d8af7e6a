#pragma once
#include <string>
#include <string_view>
#include <vector>

// The query string of a request as the operations read it.
namespace orv {

// Splits the raw query string (without "?") into its parameter lines, in order: at every "&"
// (a trailing "&" adds no line), "+" read as a space and each %XX as one byte. The bytes are
// then read in `charset`, the charset named by the request's Content-Type:
//   - none: each byte is the character of the same code (Latin-1), so %E9 gives "é";
//   - "iso-8859-1", "latin1" and their aliases: the same;
//   - "windows-1252"/"cp1252": Latin-1 except 0x80-0x9F (€, curly quotes...);
//   - "utf-8" and any charset not listed: the bytes as UTF-8, invalid sequences as U+FFFD.
// A "%" not followed by two hexadecimal digits stays as it is.
std::vector<std::string> DecodificaQuery(std::string_view rawQuery, std::string_view charset);

// The comma-list split: blanks (space and control characters) before and after a piece are
// skipped; a piece in double quotes runs to the closing quote, "" inside standing for one
// quote (without a closing quote, to the end); any other piece runs to the next comma or
// blank; one comma, with the blanks after it, separates pieces; a comma that ends the text
// adds an empty piece. A NUL byte ends the text.
std::vector<std::string> SeparaListaVirgulas(std::string_view texto);

// The request's arguments (oFiltros) from its parameter lines: lines without "=" are
// dropped, spaces removed, the kept lines joined with ", " (except after the last line of
// all) and the result split by SeparaListaVirgulas. So a value ends at its first comma or
// control character and never holds a space.
std::vector<std::string> MontaFiltros(const std::vector<std::string>& linhas);

// The text after the first "=" of the first item whose name (the part before its first "=")
// equals `nome` ignoring ASCII letter case; empty when there is none.
std::string ValorFiltro(const std::vector<std::string>& filtros, std::string_view nome);

}  // namespace orv
