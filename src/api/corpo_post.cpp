// The POST body's decoding stands alone: it needs neither the operation table nor the data
// module, so the fuzzer links it by itself.
#include <string>

#include "api/json.h"
#include "api/server_methods.h"

namespace orv {

namespace {

// The body's text as the platform's reader saw it, in one pass and one copy: \" becomes ',
// \n \r \t become the raw characters (`dobraBarras` then doubles every backslash left), and
// raw control characters inside strings are escaped again, since a strict JSON reader refuses
// them. Each step works on what the step before gave, as one replacement after another would.
std::string PreparaCorpo(const std::string& corpo, bool dobraBarras) {
  std::string r;
  r.reserve(corpo.size() + 64);
  bool emString = false, escape = false;
  auto emite = [&](char ch) {
    auto c = static_cast<unsigned char>(ch);
    if (!emString) {
      if (c == '"') emString = true;
      r += ch;
    } else if (escape) {
      escape = false;
      r += ch;
    } else if (c == '\\') {
      escape = true;
      r += ch;
    } else if (c == '"') {
      emString = false;
      r += ch;
    } else if (c < 0x20) {
      static const char* hex = "0123456789abcdef";
      r += "\\u00";
      r += hex[c >> 4];
      r += hex[c & 15];
    } else {
      r += ch;
    }
  };
  auto passa = [&](char ch) {
    emite(ch);
    if (dobraBarras && ch == '\\') emite(ch);
  };
  for (size_t i = 0; i < corpo.size(); ++i) {
    char c = corpo[i];
    if (c == '\\' && i + 1 < corpo.size()) {
      char troca = 0;
      switch (corpo[i + 1]) {
        case '"': troca = '\''; break;
        case 'n': troca = '\n'; break;
        case 'r': troca = '\r'; break;
        case 't': troca = '\t'; break;
      }
      if (troca) {
        passa(troca);
        ++i;
        continue;
      }
    }
    passa(c);
  }
  return r;
}

}  // namespace

CorpoPost DecodificaCorpoPost(const std::string& corpo, json::Document& saida) {
  json::Document v;
  if (json::ParseInPlace(PreparaCorpo(corpo, false), v)) {
    if (!v.Root().IsArray()) return CorpoPost::NaoArray;
  } else {
    // Windows paths arrive with single backslashes; doubled they parse as written.
    if (!json::ParseInPlace(PreparaCorpo(corpo, true), v)) return CorpoPost::Invalido;
    if (!v.Root().IsArray()) return CorpoPost::NaoArraySegundaLeitura;
  }
  saida = std::move(v);
  return CorpoPost::Ok;
}

}  // namespace orv
