// The body conversions of the write operations: the POST body decoded into the operation's
// array, then each element into a memory table of every column kind the tables use.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "api/json.h"
#include "api/result_helpers.h"
#include "api/server_methods.h"
#include "data/memtable.h"

using orv::TFieldType;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tam) {
  const std::string corpo(reinterpret_cast<const char*>(dados), tam);
  orv::json::Document doc;
  if (orv::DecodificaCorpoPost(corpo, doc) != orv::CorpoPost::Ok) return 0;
  if (!doc.Root().IsArray()) std::abort();

  orv::TOrvMemTable tb;
  tb.AddField("CODIGO", TFieldType::dtWideString, 20);
  tb.AddField("NOME", TFieldType::dtAnsiString, 60);
  tb.AddField("QTDE", TFieldType::dtInt32);
  tb.AddField("PEQUENO", TFieldType::dtInt16);
  tb.AddField("GRANDE", TFieldType::dtInt64);
  tb.AddField("PRECO", TFieldType::dtDouble);
  tb.AddField("VALOR", TFieldType::dtCurrency);
  tb.AddField("TOTAL", TFieldType::dtFmtBCD, 18, 18, 4);
  tb.AddField("DATA", TFieldType::dtDate);
  tb.AddField("HORA", TFieldType::dtTime);
  tb.AddField("MOMENTO", TFieldType::dtDateTime);
  tb.AddField("ATIVO", TFieldType::dtBoolean);
  tb.AddField("OBS", TFieldType::dtMemo);
  tb.CreateDataSet();
  try {
    orv::CorpoParaTabela(doc.Root(), tb, 64);
  } catch (const std::runtime_error&) {
    // An element that is not an object is refused: the operation answers its own error.
  }

  for (orv::json::Node item : doc.Root().Items()) {
    const orv::json::Value v = item.ToValue();
    // What was read writes back as JSON that reads again.
    orv::json::Value relido;
    if (!orv::json::Parse(orv::json::Write(v), relido)) std::abort();
    orv::ValorJSONTexto(v, true);
    orv::ParaAscii(v);
    if (const orv::json::Value* lista = v.IsObject() ? v.Find("lista") : nullptr)
      orv::ListaJSON(orv::json::TextForm(*lista));
  }
  return 0;
}
