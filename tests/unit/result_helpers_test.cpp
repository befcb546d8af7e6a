// Text helpers of the result envelope and the body-value conversion.
#include "api/result_helpers.h"

#include <gtest/gtest.h>

#include <ctime>

#include "api/skeletons.h"
#include "common/paths.h"
#include "dm/dm.h"

using namespace orv;

namespace {

TDataHora Hoje() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return TDataHora::Data(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

TEST(ValorJSON, TextoDeUmValor) {
  struct Caso {
    const char* forma;
    bool maiusculas;
    const char* esperado;
  } casos[] = {
      {R"("abc")", true, "ABC"},
      {R"("abc")", false, "abc"},
      {"null", true, ""},  // the JSON null
      {"NULL", false, ""},
      {R"("null")", false, "null"},  // a string that says null is text
      {R"("null")", true, "NULL"},
      {"1.50", true, "1.50"},       // a number keeps its digits
      {R"("ação")", true, "AçãO"},  // accented letters keep their case
      {R"("a\"b")", false, R"(a\"b)"},
      {R"(")", false, ""},
      {"true", true, "TRUE"},
  };
  for (const auto& c : casos)
    EXPECT_EQ(ValorJSONTexto(c.forma, c.maiusculas), c.esperado) << c.forma;
  EXPECT_EQ(TiraAspas(R"(""x"")"), R"("x")");
}

TEST(ValorJSON, TextoParaNumero) {
  struct Caso {
    const char* texto;
    double esperado;
  } casos[] = {
      {"1.5", 1.5}, {"1,5", 1.5},     {"10.", 10},   {"1.234,5", 0}, {"abc", 0},
      {"", 0},      {"-2.25", -2.25}, {"1E3", 1000}, {" 7 ", 7},     {",5", 0.5},
      {"1.5.3", 0}, {"12abc", 0},     {"-", 0},      {"1E", 0},
  };
  for (const auto& c : casos) EXPECT_DOUBLE_EQ(TextoParaNumero(c.texto), c.esperado) << c.texto;
}

TEST(ValorJSON, ValorDaColunaPorTipo) {
  using T = TFieldType;
  const TOrvValor hoje = Hoje();
  struct Caso {
    T tipo;
    const char* forma;
    TOrvValor esperado;
  } casos[] = {
      {T::dtInt32, "12.7", int64_t{12}},
      {T::dtInt16, "-12.7", int64_t{-12}},
      {T::dtInt32, R"("abc")", int64_t{0}},
      {T::dtDouble, "1.50", 1.5},
      {T::dtCurrency, R"("1,25")", 1.25},
      {T::dtFmtBCD, "null", 0.0},
      {T::dtWideString, R"("abc")", std::string("ABC")},
      {T::dtMemo, "null", std::string("")},
      {T::dtInt64, R"("12.7")", std::string("12.7")},  // 64-bit integers keep the text
      {T::dtBoolean, "true", std::string("TRUE")},
      {T::dtDate, R"("31/01/2025")", TDataHora::Data(2025, 1, 31)},
      {T::dtDate, R"("1/2/2025")", TDataHora::Data(2025, 2, 1)},
      {T::dtDateTimeStamp, R"("31/01/2025")", TDataHora::Data(2025, 1, 31)},
      {T::dtDate, R"("  ")", TDataHora::Data(1899, 12, 30)},
      {T::dtDate, "null", TDataHora::Data(1899, 12, 30)},
      {T::dtDate, R"("2025-01-31")", hoje},
      {T::dtDate, R"("31/01/2025 10:00")", hoje},  // a time part makes it unreadable
      {T::dtDate, R"("31/02/2025")", hoje},
      {T::dtDate, R"("29/02/1900")", hoje},  // century years leap only by 400
      {T::dtDate, R"("29/02/2000")", TDataHora::Data(2000, 2, 29)},
      {T::dtTime, R"("10:30")", TDataHora::Hora(10, 30, 0)},
      {T::dtTime, R"("08:05:09")", TDataHora::Hora(8, 5, 9)},
  };
  for (const auto& c : casos)
    EXPECT_EQ(ValorJSONCampo(c.tipo, c.forma), c.esperado) << NomeTipo(c.tipo) << " " << c.forma;
}

TEST(TextoJSON, Limpezas) {
  EXPECT_EQ(LimpaTextoJSON(std::string("a\r\nb\0c\t", 7)), "a \nbc\t");
  EXPECT_EQ(LimpaSQLJSON(R"("SELECT \"A\" FROM T\\X)"
                         "\r\n"
                         R"(WHERE 1=1")"),
            "SELECT 'A' FROM TX  WHERE 1=1");
  EXPECT_EQ(LimpaItemLista(R"(["a","b"])"), "a,b");
}

TEST(TextoJSON, Listas) {
  EXPECT_EQ(json::Write(ListaJSON(R"( 01, 02 "a b",)")), R"(["01","02","a b"])");
  EXPECT_EQ(json::Write(ListaJSON("")), "[]");
  EXPECT_EQ(json::Write(ListaJSON("x\r,y")), R"(["x","y"])");

  struct Caso {
    const char* texto;
    const char* separador;
    std::vector<std::string> esperado;
  } casos[] = {
      {"A;B;", ";", {"A", "B"}}, {";A", ";", {"", "A"}}, {R"(["x"];[y])", ";", {"x", "y"}},
      {"A", ";", {"A"}},         {"", ";", {}},          {"A||B", "||", {"A", "B"}},
      {"A;B", "", {"A;B"}},
  };
  for (const auto& c : casos) EXPECT_EQ(SeparaLista(c.texto, c.separador), c.esperado) << c.texto;
}

TEST(TextoJSON, Base64) {
  struct Caso {
    const char* texto;
    const char* esperado;
  } casos[] = {
      {"", ""},
      {"M", "TQ=="},
      {"Ma", "TWE="},
      {"Man", "TWFu"},
      {"Pólo", "UD9sbw=="},          // ó travels as "?"
      {"\xF0\x9F\x98\x80", "Pz8="},  // outside the BMP: two "?"
  };
  for (const auto& c : casos) EXPECT_EQ(CodificaBase64(c.texto), c.esperado) << c.texto;
}

// A memory table stands in for a query: the conversion reads any data set.
TEST(MontaJSONConsulta, RecnoLimiteENulos) {
  TOrvMemTable t;
  t.AddField("RECNO", TFieldType::dtInt32);
  t.AddField("CODIGO", TFieldType::dtWideString, 10);
  t.AddField("PESO", TFieldType::dtSingle);
  t.AddField("ESTOQUE", TFieldType::dtCurrency);
  t.AddField("ATIVO", TFieldType::dtBoolean);
  t.CreateDataSet();
  EXPECT_EQ(json::Write(MontaJSONConsulta(t, 0)), "[]");
  for (int i = 1; i <= 3; ++i) {
    t.Append();
    t.FieldByName("RECNO").SetAsInteger(i);
    t.FieldByName("CODIGO").SetAsString("  0" + std::to_string(i) + "\t");
    if (i == 1) {
      t.FieldByName("ESTOQUE").SetAsFloat(-1.5);
      t.FieldByName("PESO").SetAsFloat(0.5);
      t.FieldByName("ATIVO").SetAsBoolean(true);
    }
    t.Post();
  }
  EXPECT_EQ(json::Write(MontaJSONConsulta(t, 2)),
            R"([{"codigo":"01","peso":0.5,"estoque":0,"ativo":"True"},)"
            R"({"codigo":"02","peso":0,"estoque":0,"ativo":""}])");
  EXPECT_EQ(MontaJSONConsulta(t).size(), 3u);
  TOrvMemTable fechada;
  EXPECT_EQ(json::Write(MontaJSONConsulta(fechada)), "[]");
}

TEST(CorpoParaTabela, ColunasPorNomeEElementosQueNaoSaoObjetos) {
  TOrvMemTable t;
  t.AddField("NOME", TFieldType::dtWideString, 20);
  t.AddField("QTDE", TFieldType::dtInt32);
  t.CreateDataSet();
  json::Document corpo;
  ASSERT_TRUE(
      json::Parse(R"([{"nome":"abc","QTDE":5,"extra":1},{"nome":"","qtde":"2,9"}])", corpo));
  CorpoParaTabela(corpo.Root(), t);
  ASSERT_EQ(t.RecordCount(), 2);
  t.First();
  EXPECT_EQ(t.FieldByName("NOME").AsString(), "ABC");
  EXPECT_TRUE(t.FieldByName("QTDE").IsNull());  // keys are the lower-case column names
  t.Next();
  EXPECT_TRUE(t.FieldByName("NOME").IsNull());  // "" leaves the column null
  EXPECT_EQ(t.FieldByName("QTDE").AsInteger(), 2);

  ASSERT_TRUE(json::Parse(R"([{"nome":"x"},[1]])", corpo));
  try {
    CorpoParaTabela(corpo.Root(), t);
    FAIL() << "an array element must be refused";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Invalid class typecast");
  }
}

TEST(Envelope, TextosDeParametro) {
  EXPECT_EQ(ParametroInvalido("codigo"), "Parâmetro de consulta inválido. codigo.");
  EXPECT_EQ(ParametroInvalidoRegra(kUsuarioTodasEmpresas),
            "Parâmetro de consulta inválido. Obrigatorio informar usuario para consultar com "
            "todas_empresas.");
  EXPECT_TRUE(Exige(" \t", "codigo").falhou);
  EXPECT_EQ(Exige(" \t", "codigo").mensagem, "Parâmetro de consulta inválido. codigo.");
  EXPECT_FALSE(Exige("1", "codigo").falhou);
  EXPECT_TRUE(ExigeUsuarioTodasEmpresas("S", "").falhou);
  EXPECT_FALSE(ExigeUsuarioTodasEmpresas("N", "").falhou);
  TMensagens m = Mensagens("Erro ao processar a lista de Cores");
  EXPECT_EQ(m.vazio, "Erro ao processar a lista de Cores: Nenhum registro encontrado");
  EXPECT_EQ(m.erro, "Erro ao processar a lista de Cores: ");
  EXPECT_EQ(m.log, "Erro ao processar a lista de Cores ");
}

TEST(Sequencias, MascaraCodigoEAspas) {
  EXPECT_EQ(TDM::MascaraCodigo(7, 3), "007");
  EXPECT_EQ(TDM::MascaraCodigo(1234, 3), "1234");
  EXPECT_EQ(QuotedStr("D'Ávila"), "'D''Ávila'");
  EXPECT_STREQ(TextoOperacaoLog(TDM::oplMovimentacao), "Movimentação");
}

TEST(Sequencias, Versao) {
  EXPECT_EQ(TDM::VersaoInfo(CaminhoExecutavel().string()), ORV_VERSION_FOR_TESTS);
  EXPECT_EQ(TDM::VersaoInfo("/etc/hostname"), "");  // no version stamped there
  EXPECT_EQ(TDM::VersaoInfo("/nao/existe"), "");
  std::string numero;
  std::string data = TDM::GetVersao(numero);
  EXPECT_EQ(numero, ORV_VERSION_FOR_TESTS);
  ASSERT_EQ(data.size(), 10u);
  EXPECT_EQ(data[2], '/');
  EXPECT_EQ(data[5], '/');
}

}  // namespace
