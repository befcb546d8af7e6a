/*
 * Checks the request dispatch layer: method lookup by name, decoding a POST body into a JSON
 * document, turning a method's JSON answer into an HTTP status and body, and what ExecMethod and
 * ExecMethodPost return for a name with no operation. Each status case runs twice: once on a
 * parsed tree and once on a value wrapped as already-written text. Both forms must map to the same
 * status and print the same body.
 */
#include <gtest/gtest.h>

#include "api/server_methods.h"

using namespace orv;

namespace {

// Lookup ignores letter case and nothing else. A trailing space, a path prefix or an empty name
// finds no operation.
TEST(Dispatch, NamesMatchWithoutRegardToAsciiCase) {
  const auto& ops = Operacoes();
  EXPECT_NE(ops.Acha("TesteConexao"), nullptr);
  EXPECT_NE(ops.Acha("tESTEcONEXAO"), nullptr);
  EXPECT_EQ(ops.Acha("TesteConexao "), nullptr);
  EXPECT_EQ(ops.Acha("api/TesteConexao"), nullptr);
  EXPECT_EQ(ops.Acha(""), nullptr);
}

// Each case gives a body, the result DecodificaCorpoPost must return and, for Ok, the text the
// first element's "v" member must have. An escaped quote comes back as an apostrophe. A backslash
// that is no valid JSON escape, as in C:\dados, is kept as a literal backslash. A number keeps its
// written digits, so 1.50 stays "1.50". A body that is a single JSON string gives
// NaoArraySegundaLeitura.
TEST(Dispatch, PostBodyDecoding) {
  struct Caso {
    const char* corpo;
    CorpoPost esperado;
    const char* valor;  // text of the first element's "v" member, when Ok
  } casos[] = {
      {R"([{"v":"a\"b"}])", CorpoPost::Ok, "a'b"},
      {R"([{"v":"C:\dados\arquivo.txt"}])", CorpoPost::Ok, "C:\\dados\\arquivo.txt"},
      {R"([{"v":"linha1\nlinha2\ttab"}])", CorpoPost::Ok, "linha1\nlinha2\ttab"},
      {R"([{"v":"1.50"}])", CorpoPost::Ok, "1.50"},
      {R"([{"v":1.50}])", CorpoPost::Ok, "1.50"},
      {"[]", CorpoPost::Ok, nullptr},
      {R"({"v":1})", CorpoPost::NaoArray, nullptr},
      {"42", CorpoPost::NaoArray, nullptr},
      {"[1,", CorpoPost::Invalido, nullptr},
      {"\xff\xfe", CorpoPost::Invalido, nullptr},
      {R"("C:\dados")", CorpoPost::NaoArraySegundaLeitura, nullptr},
  };
  for (const auto& c : casos) {
    json::Document v;
    EXPECT_EQ(DecodificaCorpoPost(c.corpo, v), c.esperado) << c.corpo;
    if (c.valor) {
      // Only cases with an expected value get here. The one-element check comes before v[0], so
      // the index cannot go past the end.
      ASSERT_TRUE(v.Root().IsArray() && v.size() == 1) << c.corpo;
      const auto m = v[0].Find("v");
      ASSERT_TRUE(m.has_value()) << c.corpo;
      EXPECT_EQ(m->text(), c.valor) << c.corpo;
    }
  }
}

// MapeiaStatus returns the status and may rewrite the body. A non-empty "method-error" text
// replaces the written JSON, while an empty one leaves the body as written. "method-error-400"
// anywhere in the written text gives 400, even inside a data value, and it wins over 500.
TEST(Dispatch, StatusMapping) {
  struct Caso {
    const char* resposta;
    int status;
    const char* corpo;
  } casos[] = {
      {R"([{"resultado":"ok"}])", 200, nullptr},
      {R"([{"method-error-400":"x"}])", 400, nullptr},
      {R"([{"method-error-500":"falhou"}])", 500, nullptr},
      {R"([{"method-error-500":"falhou","method-error":"texto simples"}])", 500, "texto simples"},
      {R"([{"method-error-500":"falhou","method-error":""}])", 500, nullptr},
      // 400 wins when both occur; a data value that mentions the key counts too.
      {R"([{"method-error-500":"a"},{"method-error-400":"b"}])", 400, nullptr},
      {R"([{"obs":"method-error-400 no texto"}])", 400, nullptr},
  };
  for (const auto& c : casos) {
    json::Value v;
    ASSERT_TRUE(json::Parse(c.resposta, v));
    std::string corpo = json::Write(v);
    EXPECT_EQ(MapeiaStatus(v, corpo), c.status) << c.resposta;
    EXPECT_EQ(corpo, c.corpo ? std::string(c.corpo) : json::Write(v)) << c.resposta;
    // The same answer written straight from rows maps the same way.
    json::Value escrita = json::Value::Written(json::Write(v));
    std::string corpoEscrito = json::Write(escrita);
    EXPECT_EQ(MapeiaStatus(escrita, corpoEscrito), c.status) << c.resposta;
    EXPECT_EQ(corpoEscrito, corpo) << c.resposta;
  }
}

// An unknown name answers an empty array instead of throwing. The POST path gives the same answer
// even with a body that is not JSON.
TEST(Dispatch, ExecMethodAnswersEmptyArrayForUnknownNames) {
  TServerMethods1 m;
  EXPECT_EQ(json::Write(m.ExecMethod("NaoExiste", {}, &m.oDM())), "[]");
  std::string corpo = "nao json";
  EXPECT_EQ(json::Write(m.ExecMethodPost("NaoExiste", {}, &m.oDM(), &corpo)), "[]");
}

}  // namespace
