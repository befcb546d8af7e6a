// Storage locations on each engine: boxes, production packages and material lots placed and
// taken off by scans, the labels and lots refused without a change, the free and occupied
// lists, what one location holds, the release of an invoice's boxes, and a scan racing a
// re-post of the same box.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <thread>

#include "support/servico_teste.h"

using namespace orv;

namespace {

using V = std::vector<std::string>;

// Box 12 of order 500 (two lines, not placed, not invoiced); box 20 of order 501 invoiced in
// 000101 at B02 with one line not invoiced (QTDE_F 0); box 30 of order 501 in invoice 000102
// at B02; lot LT2401 of TEC01 on two rows (colours 020 and 030) and lot LT2402 at M01.
class Locais : public teste::OperacoesTeste {
 protected:
  void SetUp() override {
    OperacoesTeste::SetUp();
    // Each fixture statement runs on its own through Executa. Box 12 stores LOCAL as '' on one row
    // and NULL on the other, so a placement has to write both forms.
    for (const char* sql : {
             "INSERT INTO PEDIDO_001 (NUMERO, CODCLI, BLOQUEIO, FINANCEIRO) VALUES ('500', '000001', '1', '1')",
             "INSERT INTO PEDIDO_001 (NUMERO, CODCLI, BLOQUEIO, FINANCEIRO) VALUES ('501', '000001', '1', '1')",
             "INSERT INTO PEDIDO3_001 (NUMERO, CAIXA, CODIGO, COR, TAM, ORDEM, LOTE, DEPOSITO, QTDE, QTDE_F, "
             "NOTAFISCAL, LOCAL) VALUES ('500', '12', 'X100', 'C1', 'M', 1, 'L1', '01', 3, 0, '', '')",
             "INSERT INTO PEDIDO3_001 (NUMERO, CAIXA, CODIGO, COR, TAM, ORDEM, LOTE, DEPOSITO, QTDE, QTDE_F, "
             "NOTAFISCAL, LOCAL) VALUES ('500', '12', 'X200', 'C1', 'G', 2, 'L1', '01', 2, 0, '', NULL)",
             "INSERT INTO PEDIDO3_001 (NUMERO, CAIXA, CODIGO, COR, TAM, ORDEM, LOTE, DEPOSITO, QTDE, QTDE_F, "
             "NOTAFISCAL, LOCAL) VALUES ('501', '20', 'X100', 'C1', 'M', 1, 'L1', '01', 4, 4, '000101', 'B02')",
             "INSERT INTO PEDIDO3_001 (NUMERO, CAIXA, CODIGO, COR, TAM, ORDEM, LOTE, DEPOSITO, QTDE, QTDE_F, "
             "NOTAFISCAL, LOCAL) VALUES ('501', '20', 'X200', 'C1', 'G', 2, 'L1', '01', 1, 0, '000101', 'B02')",
             "INSERT INTO PEDIDO3_001 (NUMERO, CAIXA, CODIGO, COR, TAM, ORDEM, LOTE, DEPOSITO, QTDE, QTDE_F, "
             "NOTAFISCAL, LOCAL) VALUES ('501', '30', 'X100', 'C1', 'M', 1, 'L1', '01', 1, 1, '000102', 'B02')",
             "INSERT INTO MAT_ITEN_001 (CODIGO, COR, DEPOSITO, LOTE, QTDE) VALUES ('TEC01', '020', '02', 'LT2401', 5)",
             "INSERT INTO MAT_ITEN_001 (CODIGO, COR, DEPOSITO, LOTE, QTDE) VALUES ('TEC01', '030', '03', 'LT2401', 7)",
             "INSERT INTO MAT_ITEN_001 (CODIGO, COR, DEPOSITO, LOTE, QTDE, LOCAL) "
             "VALUES ('TEC01', '040', '02', 'LT2402', 1, 'M01')"})
      Executa(sql);
  }

  // Posts one barcode to MovimentarLocal with the location as the codigo parameter, and returns
  // the raw response so tests can compare it whole.
  std::string Escaneia(const std::string& local, const std::string& barra) {
    return Post("MovimentarLocal", R"([{"barra":")" + barra + R"("}])", {"codigo=" + local});
  }
  // Builds the exact success response of a scan; the tests pass an empty local when the scan took
  // the unit off instead of placing it.
  static std::string Colocado(const std::string& numero, const std::string& pacote, const std::string& local) {
    return R"([{"resultado":"sucesso","numero":")" + numero + R"(","pacote":")" + pacote + R"(","local":")" + local +
           R"("}])";
  }
  // LOCAL of every row of box 12, "-" for null.
  V Caixa12() {
    // ORDER BY CODIGO puts X100 before X200, so the vector's order is fixed; '-' marks a NULL, and
    // '' marks a row that was cleared.
    return Linhas("SELECT COALESCE(LOCAL, '-') FROM PEDIDO3_001 WHERE NUMERO = '500' AND CAIXA = '12' ORDER BY CODIGO");
  }
  // Every place of every unit kind, to show that a refusal changed nothing.
  V Lugares() {
    // Boxes, packages and lots go into one vector in a fixed order, so comparing it with a
    // snapshot taken before a refusal catches a change in any of the three tables.
    V r = Linhas("SELECT NUMERO, CAIXA, COALESCE(LOCAL, '-') FROM PEDIDO3_001 ORDER BY NUMERO, CAIXA, CODIGO");
    for (const auto& l : Linhas("SELECT NUMERO, MOV, PACOTE, COALESCE(LOCAL, '-') FROM PCP_PACOTE_001 "
                                "ORDER BY NUMERO, MOV, PACOTE"))
      r.push_back(l);
    for (const auto& l : Linhas("SELECT CODIGO, COR, LOTE, COALESCE(LOCAL, '-') FROM MAT_ITEN_001 ORDER BY COR, LOTE"))
      r.push_back(l);
    return r;
  }
  V Auditoria(const char* colunas = "TELA, DESCRICAO, OPERACAO, CHAVE, USUARIO, EMPRESA") {
    // The column list is spliced into the SQL as given; ordering by HORA and then DESCRICAO keeps
    // rows written in the same instant in a stable order.
    return Linhas(std::string("SELECT ") + colunas + " FROM LOG ORDER BY HORA, DESCRICAO");
  }
  V Ordenadas(const std::string& resposta, const char* chave) {
    // Sorts one key's values from a JSON response, so the list tests do not depend on the order in
    // which the service returns rows.
    V v = Chaves(resposta, chave);
    std::sort(v.begin(), v.end());
    return v;
  }
};

// --- MovimentarLocal -----------------------------------------------------------------------

TEST_P(Locais, CaixaColocadaRetiradaEColocadaDeNovo) {
  // The first scan of an unplaced box writes A01 on both of its rows, including the one whose
  // LOCAL was NULL.
  EXPECT_EQ(Escaneia("A01", "500*12"), Colocado("500", "12", "A01"));
  EXPECT_EQ(Caixa12(), (V{"A01", "A01"}));
  // Placed, so any location's scan takes it off.
  EXPECT_EQ(Escaneia("B02", "500*12"), Colocado("500", "12", ""));
  // Removal writes an empty string, not NULL: the result is '' on both rows, not the '-' that
  // Caixa12 shows for a null.
  EXPECT_EQ(Caixa12(), (V{"", ""}));
  // With the box now empty, the same B02 scan places it instead of taking it off again.
  EXPECT_EQ(Escaneia("B02", "500*12"), Colocado("500", "12", "B02"));
  EXPECT_EQ(Caixa12(), (V{"B02", "B02"}));
  // Three scans leave three log rows; the removal is logged under B02, the scanning location, even
  // though the box was at A01.
  EXPECT_EQ(Linhas("SELECT DESCRICAO FROM LOG ORDER BY DESCRICAO"),
            (V{"ALTERACAO LOCAL A01 EXPEDICAO PEDIDO 500 CAIXA 12", "ALTERACAO LOCAL B02 EXPEDICAO PEDIDO 500 CAIXA 12",
               "REMOCAO LOCAL B02 EXPEDICAO PEDIDO 500 CAIXA 12"}));
  // Every row has the same screen, operation, key (the order number), user and company, so
  // DISTINCT reduces them to one.
  EXPECT_EQ(Linhas("SELECT DISTINCT TELA, OPERACAO, CHAVE, USUARIO, EMPRESA FROM LOG"),
            V{"MANUTENCAO DE LOCAL|Alteração|500|API|_001"});

  const V antes = Lugares();
  // All four are refused with the same message: an unknown box, no separator, a quote in the order
  // number, and box 12 under order 501 (it belongs to 500).
  for (const char* barra : {"500*99", "12", "500'*12", "501*12"})
    EXPECT_EQ(Escaneia("A01", barra), Erro("Pedido/Caixa inválidos.")) << barra;
  EXPECT_EQ(Lugares(), antes);
}

TEST_P(Locais, PacotePeloMovimentoNumerico) {
  // The label's fields are order, sector, part, movement and package, as the log text spells out;
  // the response reports the order and the package.
  EXPECT_EQ(Escaneia("P01", "000100*020*01*3*000001"), Colocado("000100", "000001", "P01"));
  // Only the package of movement 3; "03" is the same movement, and anything after a fifth "*"
  // is ignored.
  EXPECT_EQ(Linhas("SELECT MOV, COALESCE(LOCAL, '-') FROM PCP_PACOTE_001 WHERE PACOTE = '000001' ORDER BY MOV"),
            (V{"3|P01", "5|-"}));
  // Movement 03 matches the movement-3 row, so this scan from P02 takes off the package that P01
  // placed.
  EXPECT_EQ(Escaneia("P02", "000100*020*01*03*000001*LIXO"), Colocado("000100", "000001", ""));
  EXPECT_EQ(Um("SELECT LOCAL FROM PCP_PACOTE_001 WHERE PACOTE = '000001' AND MOV = 3"), "");
  // The log key is the production order, not the package.
  EXPECT_EQ(Linhas("SELECT DESCRICAO, CHAVE FROM LOG ORDER BY DESCRICAO"),
            (V{"ALTERACAO LOCAL P01 PRODUCAO OF 000100 SETOR 020 PARTE 01 MOV 3 PACOTE 000001|000100",
               "REMOCAO LOCAL P02 PRODUCAO OF 000100 SETOR 020 PARTE 01 MOV 3 PACOTE 000001|000100"}));

  // A movement that is not an integer would have re-placed other packages; a short label has
  // none at all.
  const V antes = Lugares();
  // Refused labels: a movement that is not an integer (text, decimal or empty), too few fields,
  // movement 4 with no package row, and a quote in the part.
  for (const char* barra : {"1*2*3*0 OR 1=1*5", "000100*020*01*0 OR 1=1*000001", "000100*020*01*3.0*000001",
                            "000100*020*01**000001", "1*2", "000100*020*01*3", "000100*020*01*4*000001",
                            "000100*020*01'*3*000001"})
    EXPECT_EQ(Escaneia("P01", barra), Erro("OF/Pacote Inválidos.")) << barra;
  EXPECT_EQ(Lugares(), antes);
  // Only the two earlier rows are in the log, so no refusal wrote one.
  EXPECT_EQ(Um("SELECT COUNT(*) FROM LOG"), "2");
}

TEST_P(Locais, LoteEmTodasAsSuasLinhas) {
  // The label is read as upper-case text.
  EXPECT_EQ(Escaneia("M01", "lt2401"), Colocado("TEC01", "LT2401", "M01"));
  // One scan of a lot places every row that carries it, here colours 020 and 030 in warehouses 02
  // and 03.
  EXPECT_EQ(Linhas("SELECT COR, LOCAL FROM MAT_ITEN_001 WHERE LOTE = 'LT2401' ORDER BY COR"),
            (V{"020|M01", "030|M01"}));
  EXPECT_EQ(Escaneia("M01", "LT2401"), Colocado("TEC01", "LT2401", ""));
  EXPECT_EQ(Linhas("SELECT LOCAL FROM MAT_ITEN_001 WHERE LOTE = 'LT2401'"), (V{"", ""}));
  // Each scan logs one row even though two rows changed, and both log rows describe the colour 020
  // row; DE and PARA hold the old and new location.
  EXPECT_EQ(Auditoria("TELA, DESCRICAO, OPERACAO, CHAVE"),
            (V{"ALTERAÇÃO DE LOCAL DO MATERIAL|CODIGO:TEC01 COR:020 LOTE:LT2401 DEPOSITO:02 DE: PARA:M01|Alteração|TEC01",
               "ALTERAÇÃO DE LOCAL DO MATERIAL|CODIGO:TEC01 COR:020 LOTE:LT2401 DEPOSITO:02 DE:M01 PARA:|Alteração|"
               "TEC01"}));

  // 000000 is every material's lot without a lot; five and sixteen characters are no lot.
  const V antes = Lugares();
  // Refused lots: the no-lot value, lengths five and sixteen, an unknown lot, and a label carrying
  // a quote.
  for (const char* lote : {"000000", "LT240", "LT24010000000000", "LT2409", "LT2401' OR ''='"})
    EXPECT_EQ(Escaneia("M01", lote), Erro("Lote inválido.")) << lote;
  EXPECT_EQ(Lugares(), antes);
}

TEST_P(Locais, RecusasDoLocalEDosParametros) {
  const V antes = Lugares();
  // A01 under company 002 is refused, so locations are looked up per company; Q01 exists
  // (BuscarLocal reports it as QLD), but its type is refused for scanning.
  struct {
    std::vector<std::string> args;
    std::string corpo, erro;
  } casos[] = {
      {{"codigo=ZZZ"}, R"([{"barra":"500*12"}])", "Local inválido"},
      {{"codigo=A01'"}, R"([{"barra":"500*12"}])", "Local inválido"},
      {{"codigo=A01", "empresa=002"}, R"([{"barra":"500*12"}])", "Local inválido"},
      {{"codigo=Q01"}, R"([{"barra":"500*12"}])", "Erro ao processar local. Tipo do local inválido."},
      {{}, R"([{"barra":"500*12"}])", "Parâmetro inválido. codigo."},
      {{"codigo="}, R"([{"barra":"500*12"}])", "Parâmetro inválido. codigo."},
      {{"codigo=A01"}, R"([{"barra":"  "}])", "Parâmetro inválido. barra."},
      {{"codigo=A01"}, R"([{"outro":"500*12"}])", "Parâmetro inválido. barra."},
  };
  for (const auto& c : casos) EXPECT_EQ(Post("MovimentarLocal", c.corpo, c.args), Erro(c.erro)) << c.corpo;
  // Missing or blank parameters go to the service log, while the LOG table stays empty, as the
  // count below shows.
  EXPECT_NE(Log().find("Parâmetro inválido. codigo."), std::string::npos);
  EXPECT_NE(Log().find("Parâmetro inválido. barra."), std::string::npos);
  // An empty body is not an error: the answer is an empty array and nothing changes.
  EXPECT_EQ(Post("MovimentarLocal", "", {"codigo=A01"}), "[]");
  EXPECT_EQ(Lugares(), antes);
  EXPECT_EQ(Um("SELECT COUNT(*) FROM LOG"), "0");

  // Company 002 has its own locations and boxes.
  Executa("INSERT INTO PEDIDO_002 (NUMERO, CODCLI) VALUES ('700', '000001')");
  Executa("INSERT INTO PEDIDO3_002 (NUMERO, CAIXA, CODIGO, COR, TAM, QTDE) VALUES ('700', '1', 'A100', '001', 'M', 1)");
  // Z01 exists only for company 002 (BuscarLocal without empresa does not find it), and the scan
  // writes PEDIDO3_002.
  EXPECT_EQ(Post("MovimentarLocal", R"([{"barra":"700*1"}])", {"codigo=Z01", "empresa=002"}),
            Colocado("700", "1", "Z01"));
  EXPECT_EQ(Um("SELECT LOCAL FROM PEDIDO3_002"), "Z01");
}

// --- Lists ---------------------------------------------------------------------------------

TEST_P(Locais, LivresOcupadosEPorTipo) {
  Executa("UPDATE PEDIDO3_001 SET LOCAL = 'A01' WHERE NUMERO = '500'");
  // Clearing order 501 frees B02, which the fixture had filled, so A01 is the only occupied
  // expedition location.
  Executa("UPDATE PEDIDO3_001 SET LOCAL = '' WHERE NUMERO = '501'");
  // P02 holds one package, A01 a box; M01 holds only a lot, which the lists do not count.
  EXPECT_EQ(Ordenadas(Chama("LocalLista", {"liberado=S"}), "codigo"), (V{"B02", "M01", "P01", "Q01"}));
  // liberado=N lists only occupied locations: A01 for the box and P02 for a package.
  EXPECT_EQ(Ordenadas(Chama("LocalLista", {"liberado=N"}), "codigo"), (V{"A01", "P02"}));
  // Any liberado other than exactly S or N, lower-case s included, applies no filter and lists all
  // six locations.
  for (const char* liberado : {"liberado=", "liberado=X", "liberado=s"})
    EXPECT_EQ(Ordenadas(Chama("LocalLista", {liberado}), "codigo"), (V{"A01", "B02", "M01", "P01", "P02", "Q01"}))
        << liberado;
  // tipo narrows the list to one location type and combines with liberado.
  EXPECT_EQ(Chama("LocalLista", {"tipo=PCP", "liberado=N"}),
            R"([{"codigo":"P02","descricao":"Corredor do corte","tipo":"PCP"}])");
  EXPECT_EQ(Ordenadas(Chama("LocalLista", {"tipo=EXP", "liberado=S"}), "codigo"), V{"B02"});
  // A type containing a quote matches nothing and returns an empty array, not an error.
  EXPECT_EQ(Chama("LocalLista", {"tipo=EXP'"}), "[]");
  EXPECT_EQ(Chama("LocalLista", {"empresa=002"}), R"([{"codigo":"Z01","descricao":"Doca da filial","tipo":"EXP"}])");
  const std::string r = Chama("LocalLista", {"empresa=0;1"});
  // Only the error prefix is checked, not the text that follows it.
  EXPECT_EQ(r.rfind(R"([{"method-error-400":"Erro ao processar a busca de locais: )", 0), 0u) << r;
}

TEST_P(Locais, BuscarLocalPorTipo) {
  Executa("UPDATE PEDIDO3_001 SET LOCAL = 'A01' WHERE NUMERO = '500'");
  // Items use numero and pacote for every kind of unit: order and box, production order and
  // package, or material code and lot.
  EXPECT_EQ(Chama("BuscarLocal", {"codigo=A01"}),
            R"([{"codigo":"A01","descricao":"Prateleira A01","tipo":"EXP","itens":[{"numero":"500","pacote":"12"}]}])");
  EXPECT_EQ(Chama("BuscarLocal", {"codigo=P02"}),
            R"([{"codigo":"P02","descricao":"Corredor do corte","tipo":"PCP","itens":[)"
            R"({"numero":"000100","pacote":"000002"}]}])");
  // M01 lists lot LT2402 here although LocalLista counted M01 as free, so the lists ignore lots
  // while this lookup includes them.
  EXPECT_EQ(Chama("BuscarLocal", {"codigo=M01"}),
            R"([{"codigo":"M01","descricao":"Almoxarifado de malhas","tipo":"EST","itens":[)"
            R"({"numero":"TEC01","pacote":"LT2402"}]}])");
  // A location with nothing in it returns an empty items array, not an error.
  EXPECT_EQ(Chama("BuscarLocal", {"codigo=P01"}),
            R"([{"codigo":"P01","descricao":"Corredor da costura","tipo":"PCP","itens":[]}])");
  EXPECT_EQ(Chama("BuscarLocal", {"codigo=Q01"}),
            R"([{"codigo":"Q01","descricao":"Quarentena","tipo":"QLD","itens":[]}])");
  EXPECT_EQ(Chama("BuscarLocal", {"codigo=Z01", "empresa=002"}),
            R"([{"codigo":"Z01","descricao":"Doca da filial","tipo":"EXP","itens":[]}])");
  // An unknown code, a quote, and another company's location all give the same not-found error.
  for (const char* codigo : {"codigo=ZZZ", "codigo=A01'", "codigo=Z01"})
    EXPECT_EQ(Chama("BuscarLocal", {codigo}), Erro("Erro ao processar a busca de local: Nenhum registro encontrado"))
        << codigo;
  // A request without codigo is refused and written to the service log.
  EXPECT_EQ(Chama("BuscarLocal", {"empresa=001"}), Erro("Parâmetro de consulta inválido. codigo."));
  EXPECT_NE(Log().find("Parâmetro de consulta inválido. codigo."), std::string::npos);
}

// --- LiberarLocalNF ------------------------------------------------------------------------

TEST_P(Locais, NotaLiberaSoAsCaixasFaturadas) {
  // Order 500's box is placed so the test can show that releasing the invoice leaves it alone.
  Executa("UPDATE PEDIDO3_001 SET LOCAL = 'A01' WHERE NUMERO = '500'");
  // State, year and month, CNPJ, model, series, then the invoice number 000000101.
  const std::string chave101 = "35241212345678000195550010000001011000000011";
  ASSERT_EQ(chave101.size(), 44u);
  const V antes = Lugares();
  // Another invoice number, a truncated key, an empty key and a missing key are all reported as
  // not found, and nothing changes.
  for (const char* corpo :
       {R"([{"chave_nfe":"35241212345678000195550010000009991000000011"}])",
        R"([{"chave_nfe":"35241212345678000195"}])", R"([{"chave_nfe":""}])", R"([{"outra":"x"}])"})
    EXPECT_EQ(Post("LiberarLocalNF", corpo), Erro("Nota fiscal não encontrada na expedição.")) << corpo;
  EXPECT_EQ(Lugares(), antes);

  // Of invoice 000101 only X100 (QTDE_F 4) is cleared; X200 with QTDE_F 0 keeps B02, and box 30 of
  // invoice 000102 is untouched.
  EXPECT_EQ(Post("LiberarLocalNF", R"([{"chave_nfe":")" + chave101 + R"("}])"), R"([{"resultado":"sucesso"}])");
  EXPECT_EQ(Linhas("SELECT NUMERO, CAIXA, CODIGO, COALESCE(LOCAL, '-') FROM PEDIDO3_001 WHERE NUMERO IN ('500', '501') "
                   "ORDER BY NUMERO, CAIXA, CODIGO"),
            (V{"500|12|X100|A01", "500|12|X200|A01", "501|20|X100|", "501|20|X200|B02", "501|30|X100|B02"}));
  // One audit row covers the whole invoice, keyed by its six-digit number.
  EXPECT_EQ(Auditoria("TELA, DESCRICAO, OPERACAO, CHAVE, USUARIO, EMPRESA"),
            V{"MANUTENCAO DE LOCAL|REMOCAO LOCAL NOTA FISCAL 000101|Alteração|000101|API|_001"});
  EXPECT_EQ(Post("LiberarLocalNF", ""), "[]");
}

// --- A scan racing a re-post of the same box -----------------------------------------------

TEST_P(Locais, EscaneioEReposicaoDaMesmaCaixa) {
  // A product, its barcode row and an order item let the Expedicao post below accept the barcode
  // in box 12.
  for (const char* sql :
       {"INSERT INTO PRODUTO_001 (CODIGO, DESCRICAO, ESTOQUE, CUSTO, PRECO, UNIDADE, PESO, PESO_TALHADO) "
        "VALUES ('X100', 'Camiseta gola careca', 'S', 10, 30, 'UN', 0.3, 0.25)",
        "INSERT INTO PA_ITEN_001 (CODIGO, COR, TAM, TIPO, DEPOSITO, LOTE, BARRA, QUANTIDADE, ATIVO) "
        "VALUES ('X100', 'C1', 'M', '1', '01', 'L1', '7895000000011', 200, 'S')",
        "INSERT INTO PED_ITEN_001 (NUMERO, ORDEM, CODIGO, COR, TAM, QTDE, QUALIDADE) "
        "VALUES ('500', 1, 'X100', 'C1', 'M', 100, '1')",
        // Stock leaves at invoicing: the post writes the box and nothing else.
        "UPDATE EMP_PARAM SET VALOR = 'S' WHERE TIPO = 'FAT' AND CODIGO = 60 AND EMPRESA = '001'"})
    Executa(sql);
  // Each post adds one unit of X100 to box 12.
  const std::string reposicao =
      R"([{"pedido":"500","tp_caixa":"01","funcionario":"000101","caixa":"12","itens":[)"
      R"({"barra":"7895000000011","lote":"L1","deposito":"01","qtde":1}]}])";
  for (int rodada = 0; rodada < 4; ++rodada) {
    // Every round starts with box 12 unplaced, so the scan always places it rather than taking it
    // off.
    Executa("UPDATE PEDIDO3_001 SET LOCAL = '' WHERE NUMERO = '500'");
    // The barrier releases both threads together, so the scan and the re-post reach the database
    // at about the same time.
    std::barrier juntos(2);
    std::string escaneio;
    std::thread outro([&] {
      juntos.arrive_and_wait();
      escaneio = Escaneia("A01", "500*12");
    });
    juntos.arrive_and_wait();
    const std::string r = Post("Expedicao", reposicao);
    // The other thread writes escaneio, so it is read only after join.
    outro.join();
    EXPECT_EQ(Chaves(r, "caixa"), V{"12"}) << r;
    // Whatever the interleaving, the scan must succeed, and the re-post must not clear the
    // location the scan set.
    EXPECT_EQ(escaneio, Colocado("500", "12", "A01")) << rodada;
    EXPECT_EQ(Caixa12(), (V{"A01", "A01"})) << rodada;
    // QTDE starts at 3 and grows by one per round, 4 after round 0 and 7 after round 3, so no post
    // was lost or applied twice.
    EXPECT_EQ(Um("SELECT QTDE FROM PEDIDO3_001 WHERE NUMERO = '500' AND CODIGO = 'X100'"), std::to_string(4 + rodada))
        << rodada;
  }
}

}  // namespace

ORV_INSTANCIA_MOTORES(Locais);
