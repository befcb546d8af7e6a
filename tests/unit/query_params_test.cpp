#include "api/query_params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Lines = std::vector<std::string>;

TEST(QueryDecode, SplitsAndDecodesInTheRequestCharset) {
  const struct {
    const char* raw;
    const char* charset;
    Lines lines;
  } cases[] = {
      {"", "", {}},
      {"cores=01,02&empresa=001", "", {"cores=01,02", "empresa=001"}},
      {"nome=JOAO+SILVA", "", {"nome=JOAO SILVA"}},
      {"a&&b&", "", {"a", "", "b"}},
      {"c=%2B%26%3d%25", "", {"c=+&=%"}},
      {"nome=Jos%E9", "", {"nome=José"}},
      {"nome=Jos%e9", "ISO-8859-1", {"nome=José"}},
      {"nome=Jos%E9", "latin1", {"nome=José"}},
      {"nome=Jos%C3%A9", "", {"nome=JosÃ©"}},
      {"nome=Jos%C3%A9", "UTF-8", {"nome=José"}},
      {"nome=Jos%E9", "utf-8", {"nome=Jos\uFFFD"}},
      {"nome=Jos%C3%A9", "koi8-r", {"nome=José"}},  // unknown: read as UTF-8
      {"v=%80%93", "windows-1252", {"v=€“"}},
      {"raw=\xE9", "", {"raw=é"}},
      {"a=%zz&b=%4&c=%", "", {"a=%zz", "b=%4", "c=%"}},
      {"t=%09x%00y", "", {std::string("t=\tx\0y", 6)}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(orv::DecodificaQuery(c.raw, c.charset), c.lines) << c.raw << " / " << c.charset;
}

TEST(QueryCommaList, SplitsByTheCommaTextRules) {
  const struct {
    std::string text;
    Lines items;
  } cases[] = {
      {"", {}},
      {" \t\r\n", {}},
      {"a,b", {"a", "b"}},
      {"  a ,  b  ", {"a", "b"}},
      {"a b", {"a", "b"}},
      {"a\tb,c", {"a", "b", "c"}},
      {"a,", {"a", ""}},
      {"a, ", {"a"}},
      {"a,,b", {"a", "", "b"}},
      {",a", {"", "a"}},
      {R"("a, b",c)", {"a, b", "c"}},
      {R"("say ""hi""")", {R"(say "hi")"}},
      {R"("ab"cd,e)", {"ab", "cd", "e"}},
      {R"("",x)", {"", "x"}},
      {R"("open, to the end)", {"open, to the end"}},
      {R"("open ""q)", {R"(open "q)"}},
      {R"(a"b,c)", {R"(a"b)", "c"}},
      {std::string("a,b\0,c", 6), {"a", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(orv::SeparaListaVirgulas(c.text), c.items) << c.text;
}

TEST(QueryFilters, BuildsItemsFromParameterLines) {
  const struct {
    Lines lines;
    Lines items;
  } cases[] = {
      {{}, {}},
      {{"cores=01,02", "empresa=001"}, {"cores=01", "02", "empresa=001"}},
      {{"nome=JOAO SILVA"}, {"nome=JOAOSILVA"}},
      {{"semigual", "a=1"}, {"a=1"}},
      {{"a=1", "semigual"}, {"a=1"}},
      {{"a=1,"}, {"a=1", ""}},
      {{"a=1,", "b"}, {"a=1", ""}},
      {{"a=x\ty", "b=2"}, {"a=x", "y", "b=2"}},
      {{"a=x\r\ny"}, {"a=x", "y"}},
      {{R"("a=1,2")", "b=3"}, {"a=1,2", "b=3"}},
      {{R"("a=x""y")"}, {R"(a=x"y)"}},
      {{R"(a="x,y")"}, {R"(a="x)", R"(y")"}},
      {{"=5", "=", "x="}, {"=5", "=", "x="}},
      {{std::string("a=1\0z", 5), "b=2"}, {"a=1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(orv::MontaFiltros(c.lines), c.items);
}

TEST(QueryFilters, ValueByNameIgnoresCaseAndTakesTheFirst) {
  const Lines filtros = {"Empresa=001", "cores=01", "02", "empresa=002", "x==y", "vazio=", "=anon"};
  const struct {
    const char* nome;
    const char* valor;
  } cases[] = {
      {"empresa", "001"}, {"EMPRESA", "001"}, {"cores", "01"}, {"02", ""},      {"x", "=y"},
      {"vazio", ""},      {"ausente", ""},    {"", "anon"},    {"empres", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(orv::ValorFiltro(filtros, c.nome), c.valor) << c.nome;
}

TEST(QueryFilters, FromRawQueryToValues) {
  const struct {
    const char* raw;
    const char* nome;
    const char* valor;
  } cases[] = {
      {"cores=01,02&empresa=001", "cores", "01"},
      {"cores=01,02&empresa=001", "empresa", "001"},
      {"nome=JOAO+SILVA", "nome", "JOAOSILVA"},
      {"nome=JOAO%20SILVA&pagina=2", "pagina", "2"},
      {"semigual&codigo=7", "codigo", "7"},
      {"semigual", "semigual", ""},
      {"nome=Jos%E9", "nome", "José"},
      {"obs=linha1%0Alinha2", "obs", "linha1"},
      {"%22lista=A,B%22&x=1", "lista", "A,B"},
  };
  for (const auto& c : cases) {
    auto filtros = orv::MontaFiltros(orv::DecodificaQuery(c.raw, ""));
    EXPECT_EQ(orv::ValorFiltro(filtros, c.nome), c.valor) << c.raw << " / " << c.nome;
  }
}
