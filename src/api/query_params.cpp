#include "api/query_params.h"

#include <array>
#include <cstdint>

#include "api/json.h"
#include "common/texto.h"

namespace orv {

namespace {

enum class Charset { Latin1, Windows1252, Utf8 };

Charset CharsetByName(std::string_view name) {
  while (!name.empty() && (name.front() == ' ' || name.front() == '"')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == ' ' || name.back() == '"')) name.remove_suffix(1);
  if (name.empty()) return Charset::Latin1;
  for (std::string_view alias : {"iso-8859-1", "iso_8859-1", "iso8859-1", "latin1", "latin-1",
                                 "l1", "cp819", "ibm819", "iso-ir-100", "csisolatin1",
                                 "iso_8859-1:1987"})
    if (IguaisSemCaixaAscii(name, alias)) return Charset::Latin1;
  for (std::string_view alias : {"windows-1252", "cp1252", "x-cp1252"})
    if (IguaisSemCaixaAscii(name, alias)) return Charset::Windows1252;
  return Charset::Utf8;
}

// Code points of 0x80-0x9F in windows-1252; its five unassigned bytes keep their Latin-1 code.
constexpr std::array<std::uint16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string BytesToUtf8(const std::string& bytes, Charset charset) {
  if (charset == Charset::Utf8) return json::RepairUtf8(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    char32_t cp = c;
    if (charset == Charset::Windows1252 && c >= 0x80 && c < 0xA0) cp = kWindows1252High[c - 0x80];
    AppendUtf8(cp, out);
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string DecodeItem(std::string_view item, Charset charset) {
  std::string bytes;
  bytes.reserve(item.size());
  for (size_t i = 0; i < item.size(); ++i) {
    char c = item[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < item.size() && HexValue(item[i + 1]) >= 0 &&
               HexValue(item[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(HexValue(item[i + 1]) * 16 + HexValue(item[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  return BytesToUtf8(bytes, charset);
}

// Space and the control characters: what the list split treats as blank.
bool IsBlank(char c) { return c != '\0' && static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::vector<std::string> DecodificaQuery(std::string_view rawQuery, std::string_view charset) {
  const Charset cs = CharsetByName(charset);
  std::vector<std::string> linhas;
  size_t i = 0;
  while (i < rawQuery.size()) {
    size_t amp = rawQuery.find('&', i);
    if (amp == std::string_view::npos) amp = rawQuery.size();
    linhas.push_back(DecodeItem(rawQuery.substr(i, amp - i), cs));
    i = amp + 1;
  }
  return linhas;
}

std::vector<std::string> SeparaListaVirgulas(std::string_view texto) {
  // The text ends at a NUL, as it did for the C-string scan these rules come from.
  if (size_t nul = texto.find('\0'); nul != std::string_view::npos) texto = texto.substr(0, nul);
  std::vector<std::string> itens;
  size_t p = 0;
  const size_t n = texto.size();
  auto skipBlanks = [&] {
    while (p < n && IsBlank(texto[p])) ++p;
  };
  skipBlanks();
  while (p < n) {
    std::string item;
    if (texto[p] == '"') {
      ++p;
      while (p < n) {
        if (texto[p] == '"') {
          if (p + 1 < n && texto[p + 1] == '"') {
            item.push_back('"');
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item.push_back(texto[p++]);
      }
    } else {
      size_t start = p;
      while (p < n && !IsBlank(texto[p]) && texto[p] != ',') ++p;
      item.assign(texto, start, p - start);
    }
    itens.push_back(std::move(item));
    skipBlanks();
    if (p < n && texto[p] == ',') {
      if (p + 1 == n) itens.emplace_back();
      ++p;
      skipBlanks();
    }
  }
  return itens;
}

std::vector<std::string> MontaFiltros(const std::vector<std::string>& linhas) {
  std::string texto;
  for (size_t i = 0; i < linhas.size(); ++i) {
    const std::string& linha = linhas[i];
    if (linha.find('=') == std::string::npos) continue;
    for (char c : linha)
      if (c != ' ') texto.push_back(c);
    if (i + 1 < linhas.size()) texto.append(", ");
  }
  return SeparaListaVirgulas(texto);
}

std::string ValorFiltro(const std::vector<std::string>& filtros, std::string_view nome) {
  for (const std::string& item : filtros) {
    size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    if (IguaisSemCaixaAscii(std::string_view(item).substr(0, eq), nome)) return item.substr(eq + 1);
  }
  return {};
}

}  // namespace orv
