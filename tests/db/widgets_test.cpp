// Dashboards on each engine: the widget list, each widget shape run from the SQL stored in
// the ERP through the dialect translation, who may run a report, and the report screen.
#include <gtest/gtest.h>

#include <map>

#include "api/json.h"
#include "common/texto.h"
#include "support/servico_teste.h"

using namespace orv;

namespace {

// Widget calls ExecutarWidget with user maria and date 01/01/2024 unless told otherwise; the codes
// and tables used below come from the fixture's data.
class Widgets : public teste::OperacoesTeste {
 protected:
  std::string Widget(const std::string& codigo, const std::string& usuario = "maria",
                     const std::string& data = "01/01/2024") {
    return Chama("ExecutarWidget", {"usuario=" + usuario, "codigo=" + codigo, "data=" + data});
  }
};

using V = std::vector<std::string>;

// maria sees seven widgets, and the user match ignores letter case, so MARIA reads the same list.
// An empty tipo stays an empty string, and a user with no rights gets an empty array.
TEST_P(Widgets, WidgetListaByUserAnyCase) {
  EXPECT_EQ(Chaves(Chama("WidgetLista", {"usuario=maria"}), "codigo"),
            (V{"ERR01", "GRF01", "LST01", "NUL01", "VAZ01", "VND01", "VND02"}));
  auto linhas = Json(Chama("WidgetLista", {"usuario=MARIA"}));
  std::map<std::string, std::string> tipos;
  for (const auto& o : linhas.items()) tipos[o.Find("codigo")->AsText()] = json::Write(*o.Find("tipo"));
  EXPECT_EQ(tipos["GRF01"], "\"G\"");
  EXPECT_EQ(tipos["VND01"], "\"V\"");
  EXPECT_EQ(tipos["LST01"], "\"L\"");
  EXPECT_EQ(tipos["NUL01"], "\"\"");
  EXPECT_EQ(Chama("WidgetLista", {"usuario=JOAO"}), "[]");

  // A blank user is refused with the reason logged. With REL_GRAFICO dropped, the listing answers
  // a 400 whose text starts with a fixed prefix; rfind at position 0 is the starts-with test.
  EXPECT_EQ(Chama("WidgetLista", {"usuario= "}), Erro("Parâmetro de consulta inválido. usuario."));
  EXPECT_NE(Log().find("Parâmetro de consulta inválido. usuario."), std::string::npos);
  Executa("DROP TABLE REL_GRAFICO");
  std::string r = Chama("WidgetLista", {"usuario=maria"});
  EXPECT_EQ(r.rfind(R"([{"method-error-400":"Erro ao buscar widgets: )", 0), 0u) << r;
  EXPECT_NE(Log().find("Erro ao buscar widgets "), std::string::npos);
}

// Cards format TOTAL with '.' for thousands and ',' for decimals, to two places. So 1234.5 gives
// 1.234,50, 1234567.125 gives 1.234.567,13, 2.345 gives 2,35, -0.004 gives 0,00 with no sign, and
// a null total gives a bare 0.
TEST_P(Widgets, ValueCard) {
  struct Caso {
    const char* total;
    const char* valor;
  } casos[] = {{"1234.5", "1.234,50"}, {"NULL", "0"}, {"2.345", "2,35"}, {"-0.004", "0,00"},
               {"1234567.125", "1.234.567,13"}};
  for (const auto& c : casos) {
    Executa(std::string("UPDATE WID_VENDA SET TOTAL = ") + c.total + " WHERE ID = 1");
    EXPECT_EQ(Widget("VND01"),
              std::string(R"([{"descricao":"Total vendido","valor":")") + c.valor + "\"}]")
        << c.total;
  }
  // :usuario bound from the request; no data row answers an empty card.
  EXPECT_EQ(Widget("VND02"), R"([{"descricao":"Vendas","valor":"2,00"}])");
  // With the only matching row gone, the card is an empty array rather than a zero value.
  Executa("DELETE FROM WID_VENDA WHERE ID = 1");
  EXPECT_EQ(Widget("VND01"), "[]");
}

// A chart carries tipo as a number, labels from the X column and one series per value column, with
// values as strings. With three labels, each colour list holds three entries.
TEST_P(Widgets, ChartColoursAndSeries) {
  const std::string tres = R"("#4bc0c0","#c9cbcf","#ff6384")";
  auto r = Json(Widget("GRF01"));
  ASSERT_EQ(r.size(), 1u) << json::Write(r);
  EXPECT_EQ(json::Write(*r[0].Find("tipo")), "2");
  EXPECT_EQ(json::Write(*r[0].Find("percentual")), "false");
  EXPECT_EQ(json::Write(*r[0].Find("legendas")), R"(["Jan","Fev","Mar"])");
  const auto& series = *r[0].Find("series");
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(json::Write(series[0]),
            R"({"descricao":"Peças","cor":[)" + tres + R"(],"valores":["1","1","2"]})");
  // Colour 9 is not in the table: the series before lends its list. A blank caption is the
  // column's name.
  EXPECT_TRUE(IguaisSemCaixaAscii(series[1].Find("descricao")->AsText(), "V2"));
  EXPECT_EQ(json::Write(*series[1].Find("cor")), "[" + tres + "]");
  EXPECT_EQ(json::Write(*series[1].Find("valores")), R"(["10","20","30"])");

  // Four more rows make seven labels. With COR_VIEW 5 or a non-number on V1, both series get seven
  // colours: six distinct ones, then the first again, so the palette repeats to cover the label
  // count.
  for (int i = 4; i <= 7; ++i)
    Executa("INSERT INTO WID_SERIE VALUES (" + std::to_string(i) + ", 'M" + std::to_string(i) +
            "', 1, 1)");
  const std::string sete =
      R"(["#4bc0c0","#c9cbcf","#ff6384","#36a2eb","#ff9f40","#ffcd56","#4bc0c0"])";
  for (const char* cor : {"5", "x"}) {
    Executa(std::string("UPDATE REL_GRAFICO SET COR_VIEW = '") + cor + "' WHERE CP_VALORX = 'V1'");
    auto s = *Json(Widget("GRF01"))[0].Find("series");
    EXPECT_EQ(json::Write(*s[0].Find("cor")), sete) << cor;
    EXPECT_EQ(json::Write(*s[1].Find("cor")), sete) << cor;
  }
  // With COR_VIEW 3 on V1, the list lent to series 1 holds a single colour.
  Executa("UPDATE REL_GRAFICO SET COR_VIEW = '3' WHERE CP_VALORX = 'V1'");
  EXPECT_EQ(json::Write(*(*Json(Widget("GRF01"))[0].Find("series"))[1].Find("cor")),
            R"(["#36a2eb"])");
}

// With PERCENTO_WID 'S', each value becomes its share of its series' total times 100, to two
// decimals with trailing zeros dropped and '.' as separator. So 1,1,2 of 4 gives 25,25,50; 1,1,1
// gives 33.33 each; an all-zero series gives zeros instead of dividing by zero. Series 1 keeps
// 10,20,30 of 60, giving 16.67,33.33,50.
TEST_P(Widgets, ChartPercentages) {
  Executa("UPDATE RELATORIO SET PERCENTO_WID = 'S' WHERE CODIGO = 'GRF01'");
  struct Caso {
    int v1[3];
    const char* valores;
  } casos[] = {{{1, 1, 2}, R"(["25","25","50"])"},
               {{1, 1, 1}, R"(["33.33","33.33","33.33"])"},
               {{0, 0, 0}, R"(["0","0","0"])"}};
  for (const auto& c : casos) {
    for (int i = 0; i < 3; ++i)
      Executa("UPDATE WID_SERIE SET V1 = " + std::to_string(c.v1[i]) +
              " WHERE ORDEM = " + std::to_string(i + 1));
    auto r = Json(Widget("GRF01"))[0];
    EXPECT_EQ(json::Write(*r.Find("percentual")), "true");
    EXPECT_EQ(json::Write(*(*r.Find("series"))[0].Find("valores")), c.valores) << c.valores;
  }
  EXPECT_EQ(json::Write(*(*Json(Widget("GRF01"))[0].Find("series"))[1].Find("valores")),
            R"(["16.67","33.33","50"])");

  // A Y column missing from the query's result fails with the field's name in the message.
  Executa("UPDATE REL_GRAFICO SET CP_VALORY = 'NADA'");
  EXPECT_EQ(Widget("GRF01"), Erro("Erro ao buscar dados widget: Campo 'NADA' não encontrado"));
}

// Rows group under a header of the group and its date, with their detail rows kept in order;
// quantities take the same format as cards.
TEST_P(Widgets, GroupedListAndDateParameter) {
  const std::string grupoA =
      R"({"cabecalho":[{"descricao":"Grupo","valor":"A"},{"descricao":"Data","valor":"31/01/2024"}],)"
      R"("detalhes":[[{"descricao":"Vendedor","valor":"MAR"},{"descricao":"Qtde","valor":"2,00"}],)"
      R"([{"descricao":"Vendedor","valor":"MAR"},{"descricao":"Qtde","valor":"1,00"}]]})";
  const std::string grupoB =
      R"({"cabecalho":[{"descricao":"Grupo","valor":"B"},{"descricao":"Data","valor":"10/02/2024"}],)"
      R"("detalhes":[[{"descricao":"Vendedor","valor":"JOA"},{"descricao":"Qtde","valor":"4,00"}]]})";
  EXPECT_EQ(Widget("LST01"), "[" + grupoA + "," + grupoB + "]");
  // From 31/01/2024 on: the day itself counts; group A keeps one line.
  auto r = Json(Widget("LST01", "maria", "31/01/2024"));
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ((*r[0].Find("detalhes")).size(), 1u);
  // A date after every row gives an empty list. An ISO-style date is refused, and the value is
  // echoed in the error.
  EXPECT_EQ(Widget("LST01", "maria", "01/03/2024"), "[]");
  std::string ruim = Widget("LST01", "maria", "2024-01-31");
  EXPECT_EQ(ruim.rfind(R"([{"method-error-400":"Erro ao buscar dados widget: )", 0), 0u) << ruim;
  EXPECT_NE(ruim.find("2024-01-31"), std::string::npos) << ruim;
}

// NUL01 has no kind and answers an empty array, while an unknown code and a code without a query
// fail with distinct messages. The injection text is matched as a literal code, so it finds
// nothing. ERR01's query fails when run, giving a 400 and a log line.
TEST_P(Widgets, KindsWithoutDataAndFailures) {
  struct Caso {
    const char* codigo;
    const char* usuario;
    std::string resposta;
  } casos[] = {
      {"NUL01", "maria", "[]"},
      {"NADA", "maria", Erro("Campos não configurados para o widget.")},
      {"VAZ01", "maria", Erro("Consulta não configurada para o widget.")},
      // Granted only with the one-letter right, a printed report, an injection attempt.
      {"VND01", "JOAO", Erro("Campos não configurados para o widget.")},
      {"REL01", "maria", Erro("Campos não configurados para o widget.")},
      {"VND01' OR '1'='1", "maria", Erro("Campos não configurados para o widget.")},
      {"VND01", " ", Erro("Parâmetro de consulta inválido. usuario.")},
  };
  for (const auto& c : casos)
    EXPECT_EQ(Widget(c.codigo, c.usuario), c.resposta) << c.codigo << " " << c.usuario;
  std::string r = Widget("ERR01");
  EXPECT_EQ(r.rfind(R"([{"method-error-400":"Erro ao buscar dados widget: )", 0), 0u) << r;
  EXPECT_NE(Log().find("Erro ao buscar dados widget: "), std::string::npos);
}

// MontaTela answers one object whose Relatorios holds the user's seven reports. Members are
// compared in order, so key order is part of the answer. ordem stays a number, and pagina is read
// from the object itself because pages are checked further down.
TEST_P(Widgets, MontaTelaRows) {
  auto r = Json(Chama("MontaTela", {"usuario=maria"}));
  ASSERT_EQ(r.size(), 1u);
  const auto& rels = *r[0].Find("Relatorios");
  std::map<std::string, const json::Value*> por;
  for (const auto& o : rels.items()) por[o.Find("codigo")->AsText()] = &o;
  ASSERT_EQ(rels.size(), 7u) << json::Write(r);
  const json::Value& v = *por["VND01"];
  std::vector<std::string> membros;
  for (const auto& [k, x] : v.members()) membros.push_back(k + "=" + json::Write(x));
  EXPECT_EQ(membros,
            (V{"codigo=\"VND01\"", "nome=\"Vendas do dia\"", "menu=\"Vendas de 15/01\"",
               "tipo_rel=\"M\"", "resumido=\"S\"",
               "sql=\"SELECT QTDE, TOTAL FROM WID_VENDA WHERE DT_VENDA = \\\"01/15/2024\\\"\"",
               "percento_wid=\"N\"", "tipo=\"V\"", "ordem=1", "colunas=\"2\"",
               "dt_criacao=\"02/01/2024\"", "codrep=\"00001\"",
               "pagina=\"" + v.Find("pagina")->AsText() + "\""}));
  // Nulls keep their column's own key.
  EXPECT_TRUE(por["VND02"]->Find("tipo")->IsNull());
  EXPECT_TRUE(por["VND02"]->Find("dt_criacao")->IsNull());
  EXPECT_EQ(por["GRF01"]->Find("tipo")->AsText(), "G");
  // The stored SQL with its line break and quotes reads back whole.
  EXPECT_NE(por["LST01"]->Find("sql")->AsText().find("AS TOTAL\nFROM WID_VENDA"), std::string::npos);
  EXPECT_EQ(por["LST01"]->Find("menu")->AsText(), "Lista \"agrupada\"");
  // Pages number the rows 1 to 7 in the order they are returned; a user without menu rights gets
  // an empty array.
  std::vector<std::string> paginas;
  for (const auto& o : rels.items()) paginas.push_back(o.Find("pagina")->AsText());
  EXPECT_EQ(paginas, (V{"1", "2", "3", "4", "5", "6", "7"}));
  EXPECT_EQ(Chama("MontaTela", {"usuario=JOAO"}), "[]");
}

// Dropping the column the query reads makes the statement fail. Over HTTP this is a 500, and the
// body holds no partial JSON array.
TEST_P(Widgets, MontaTelaBrokenStatementIsAServerError) {
  Executa("ALTER TABLE ACESSO_MENU DROP RELATORIO");
  Inicia();
  auto r = Get("/MontaTela?usuario=maria");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.corpo.find("[{"), std::string::npos) << r.corpo;
}

// Through the running server, the same call answers 200 with the body the direct call gives.
TEST_P(Widgets, OverHttp) {
  Inicia();
  auto r = Get("/ExecutarWidget?usuario=maria&codigo=VND01&data=01/01/2024");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.corpo, R"([{"descricao":"Total vendido","valor":"1.234,50"}])");
}

}  // namespace

// TEST_P suites need an instantiation; every test here runs once per engine parameter.
ORV_INSTANCIA_MOTORES(Widgets);
