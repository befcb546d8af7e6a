// Shipping on each engine: the order-level refusals, the tolerance, stock and reason rules,
// re-posting to a box, a box line failing midway, two terminals on one order, and the list of
// packed orders with its weights.
#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "data/query.h"
#include "dm/dm.h"
#include "support/servico_teste.h"

using namespace orv;

namespace {

using V = std::vector<std::string>;

// X100 (net 0.25, gross 0.3) and X200 (net 0.4, gross 0.5) in lot L1 of warehouse 01; order
// E0001 has 100 X100 (line 1) and 10 X200 (line 2); E0002 is blocked by sales, E0003 by
// finance, E0004 holds a reservation not released; box 000001 of E0001 holds 3 X100 (invoiced,
// place A-01, released) and 2 X200 with the box's weights 1.1 net and 1.4 gross.
class Expedicao : public teste::OperacoesTeste {
 protected:
  void SetUp() override {
    OperacoesTeste::SetUp();
    for (const char* sql : {
             "INSERT INTO PRODUTO_001 (CODIGO, DESCRICAO, ESTOQUE, CUSTO, PRECO, UNIDADE, PESO, PESO_TALHADO) "
             "VALUES ('X100', 'Camiseta gola careca', 'S', 10, 30, 'UN', 0.3, 0.25)",
             "INSERT INTO PRODUTO_001 (CODIGO, DESCRICAO, ESTOQUE, CUSTO, PRECO, UNIDADE, PESO, PESO_TALHADO) "
             "VALUES ('X200', 'Calça jeans', 'S', 20, 80, 'UN', 0.5, 0.4)",
             "INSERT INTO PA_ITEN_001 (CODIGO, COR, TAM, TIPO, DEPOSITO, LOTE, BARRA, BARRACLI, QUANTIDADE, ATIVO) "
             "VALUES ('X100', 'C1', 'M', '1', '01', 'L1', '7895000000011', 'CLI-X100', 200, 'S')",
             "INSERT INTO PA_ITEN_001 (CODIGO, COR, TAM, TIPO, DEPOSITO, LOTE, BARRA, QUANTIDADE, ATIVO) "
             "VALUES ('X100', 'C1', 'M', '1', '01', 'L2', '7895000000011', 5, 'S')",
             "INSERT INTO PA_ITEN_001 (CODIGO, COR, TAM, TIPO, DEPOSITO, LOTE, BARRA, QUANTIDADE, ATIVO) "
             "VALUES ('X200', 'C1', 'G', '1', '01', 'L1', '7895000000028', 100, 'S')",
             "INSERT INTO PEDIDO_001 (NUMERO, CODCLI, TAB_TRANS, BLOQUEIO, FINANCEIRO) "
             "VALUES ('E0001', '000001', '0001', '1', '1')",
             "INSERT INTO PEDIDO_001 (NUMERO, CODCLI, BLOQUEIO, FINANCEIRO) VALUES ('E0002', '000001', '0', '1')",
             "INSERT INTO PEDIDO_001 (NUMERO, CODCLI, BLOQUEIO, FINANCEIRO) VALUES ('E0003', '000001', '1', '0')",
             "INSERT INTO PEDIDO_001 (NUMERO, CODCLI, BLOQUEIO, FINANCEIRO) VALUES ('E0004', '000001', '1', '1')",
             "INSERT INTO PED_ITEN_001 (NUMERO, ORDEM, CODIGO, COR, TAM, QTDE, QUALIDADE) "
             "VALUES ('E0001', 1, 'X100', 'C1', 'M', 100, '1')",
             "INSERT INTO PED_ITEN_001 (NUMERO, ORDEM, CODIGO, COR, TAM, QTDE, QUALIDADE) "
             "VALUES ('E0001', 2, 'X200', 'C1', 'G', 10, '1')",
             "INSERT INTO PED_RESERVA_001 (CODIGO, COR, TAM, DEPOSITO, LOTE, QTDE, NUMERO, RESERVA) "
             "VALUES ('X100', 'C1', 'M', '01', 'L1', 1, 'E0004', '0')",
             "INSERT INTO PEDIDO3_001 (NUMERO, CAIXA, CODIGO, COR, TAM, ORDEM, LOTE, DEPOSITO, QTDE, QTDE_F, "
             "PESO_L, PESO, DATA, TCAIXA, FUNCIONARIO, CUSTO, NOTAFISCAL, LOCAL, LIBERADO) VALUES ('E0001', "
             "'000001', 'X100', 'C1', 'M', 1, 'L1', '01', 3, 3, 1.1, 1.4, '2025-03-01', '01', '000101', 10, "
             "'101', 'A-01', 'S')",
             "INSERT INTO PEDIDO3_001 (NUMERO, CAIXA, CODIGO, COR, TAM, ORDEM, LOTE, DEPOSITO, QTDE, QTDE_F, "
             "PESO_L, PESO, DATA, TCAIXA, FUNCIONARIO, CUSTO, NOTAFISCAL, LOCAL, LIBERADO) VALUES ('E0001', "
             "'000001', 'X200', 'C1', 'G', 2, 'L1', '01', 2, 0, 1.1, 1.4, '2025-03-01', '01', '000101', 20, "
             "'', 'A-01', NULL)"})
      Executa(sql);
  }

  // Builds one item object with deposito fixed to "01"; barra and lote are pasted into the JSON
  // text as given, so a value with a single quote such as AB'C goes through unchanged.
  static std::string Item(const std::string& barra, const std::string& lote, int qtde) {
    return R"({"barra":")" + barra + R"(","lote":")" + lote + R"(","deposito":"01","qtde":)" +
           std::to_string(qtde) + "}";
  }
  // A post to order E0001 (a new box unless `caixa`).
  std::string Posta(const std::vector<std::string>& itens, const std::string& caixa = "",
                    const std::string& extra = "") {
    std::string lista;
    // Joins the items with commas and no leading one, e.g. two items give "{...},{...}".
    for (const auto& i : itens) lista += (lista.empty() ? "" : ",") + i;
    // The caixa field is written only when non-empty, which makes the service open a new box;
    // `extra` goes in verbatim right after the header fields, so it must start with a comma, e.g.
    // R"(,"tipo_baixa":"01")".
    return Post("Expedicao", R"([{"pedido":"E0001","tp_caixa":"01","funcionario":"000101")" +
                                 (caixa.empty() ? "" : R"(,"caixa":")" + caixa + "\"") + extra +
                                 R"(,"itens":[)" + lista + "]}]");
  }
  // "barra/lote: motivo" of each refused item.
  std::vector<std::string> Recusados(const std::string& resposta) {
    std::vector<std::string> r;
    const json::Value v = Json(resposta);
    // Reads only the first order of the response array; a refusal of the whole order has no
    // itens_erro.
    const json::Value* erros = v.size() ? v[0].Find("itens_erro") : nullptr;
    // Returns one entry holding the whole response, so a comparison with an empty list fails and
    // prints what the service answered.
    if (!erros) return {"sem itens_erro: " + resposta};
    for (const auto& o : erros->items())
      r.push_back(o.Find("barra")->AsText() + "/" + o.Find("lote")->AsText() + ": " + o.Find("motivo")->AsText());
    return r;
  }
  std::string Saldo(const std::string& codigo, const std::string& lote) {
    // Filters by code and lot only, which is enough while each code has one colour and size per
    // lot.
    return Um("SELECT QUANTIDADE FROM PA_ITEN_001 WHERE CODIGO = '" + codigo + "' AND LOTE = '" + lote + "'");
  }
  // The box's lines, in product and lot order.
  std::vector<std::string> Caixa(const std::string& caixa, const char* colunas = "CODIGO, LOTE, QTDE") {
    // Limited to order E0001; each row comes back as its columns joined by "|", which is the form
    // the expectations below compare against.
    return Linhas(std::string("SELECT ") + colunas + " FROM PEDIDO3_001 WHERE NUMERO = 'E0001' AND CAIXA = '" +
                  caixa + "' ORDER BY CODIGO, LOTE");
  }
  void Parametro(const char* tipo, int codigo, const std::string& valor) {
    // An UPDATE only, so a parameter whose row was deleted stays missing.
    Executa("UPDATE EMP_PARAM SET VALOR = '" + valor + "' WHERE TIPO = '" + tipo +
            "' AND CODIGO = " + std::to_string(codigo) + " AND EMPRESA = '001'");
  }
};

// The X100 barcode is shared by lots L1 and L2, so the lot sent with an item picks the balance
// row.
const std::string kX100 = "7895000000011", kX200 = "7895000000028";

// --- Order-level refusals ------------------------------------------------------------------

TEST_P(Expedicao, RecusasDoPedidoNaoGravamNada) {
  // One valid item for every case, so each refusal can only come from the header fields.
  const std::string item = Item(kX100, "L1", 1);
  const std::string prefixo = "Não foi possível processar expedição: ";
  struct {
    const char* cabecalho;
    std::string erro;
    // The statement stays in effect for all later cases, which is why the case that deletes the
    // FAT 60 parameter comes last.
    const char* antes = nullptr;  // a statement that sets the case up
  } casos[] = {
      {R"("tp_caixa":"01","funcionario":"000101")", "pedido inválido."},
      {R"("pedido":"E0001","funcionario":"000101")", "tp_caixa inválido."},
      {R"("pedido":"E0001","tp_caixa":"01")", "funcionario inválido."},
      {R"("pedido":" ","tp_caixa":"01","funcionario":"000101")", "pedido inválido."},
      {R"("pedido":"E0002","tp_caixa":"01","funcionario":"000101")",
       "Pedido bloqueado no Comercial. Impossível fazer expedição."},
      {R"("pedido":"E0003","tp_caixa":"01","funcionario":"000101")",
       "Pedido bloqueado no Financeiro. Impossível fazer expedição."},
      {R"("pedido":"E0001","tp_caixa":"01","funcionario":"000101","caixa":"000009")", "caixa inválida."},
      {R"("pedido":"E0001","tp_caixa":"ZZ","funcionario":"000101")", "tp_caixa inválido"},
      {R"("pedido":"E0001","tp_caixa":"01","funcionario":"X'1")", "funcionario inválido."},
      {R"("pedido":"E0004","tp_caixa":"01","funcionario":"000101")",
       "Reserva do pedido não liberada para expedição. Impossível continuar."},
      {R"("pedido":"E0001","tp_caixa":"01","funcionario":"000101","tipo_baixa":"99")", "tipo_baixa inválido."},
      {R"("pedido":"E0001","tp_caixa":"01","funcionario":"000101")",
       prefixo + "Necessário fazer a conversão dos parâmetros de empresa. Parâmetro tipo: FAT número: 60 não existe.",
       "DELETE FROM EMP_PARAM WHERE TIPO = 'FAT' AND CODIGO = 60"},
  };
  for (const auto& c : casos) {
    if (c.antes) Executa(c.antes);
    // Each case posts a one-order array; the error is compared with the full refusal text the Erro
    // helper builds.
    EXPECT_EQ(Post("Expedicao", "[{" + std::string(c.cabecalho) + ",\"itens\":[" + item + "]}]"), Erro(c.erro))
        << c.cabecalho;
  }
  const std::string cabecalho = R"([{"pedido":"E0001","tp_caixa":"01","funcionario":"000101")";
  // A missing itens field and an empty itens array get the same refusal.
  EXPECT_EQ(Post("Expedicao", cabecalho + "}]"), Erro(prefixo + "itens inválidos."));
  EXPECT_EQ(Post("Expedicao", cabecalho + R"(,"itens":[]}])"), Erro(prefixo + "itens inválidos."));
  // An empty order array is answered with an empty array, not an error.
  EXPECT_EQ(Post("Expedicao", "[]"), "[]");
  // The missing-parameter refusal is also written to the service log.
  EXPECT_NE(Log().find(prefixo + "Necessário fazer"), std::string::npos);
  // Only the two setup box lines exist, no movement was written and the LOG table is empty, so no
  // refused order left a trace; a successful post does add a LOG row, as IdentificacaoEMotivo
  // shows.
  EXPECT_EQ(Um("SELECT COUNT(*) FROM PEDIDO3_001 WHERE NUMERO LIKE 'E%'"), "2");
  EXPECT_EQ(Um("SELECT COUNT(*) FROM PA_MOV_001"), "0");
  EXPECT_TRUE(Linhas("SELECT * FROM LOG").empty());
}

TEST_P(Expedicao, LiberacoesIgnoradasComEXP40) {
  // With EXP 40 set to "S" the sales and finance blocks no longer stop the post.
  Parametro("EXP", 40, "S");
  // E0002 and E0003 have no order lines, so the only way for the item to get a refusal is for the
  // order to pass the checks.
  for (const char* pedido : {"E0002", "E0003"}) {
    const std::string r = Post("Expedicao", std::string(R"([{"pedido":")") + pedido +
                                                R"(","tp_caixa":"01","funcionario":"000101","itens":[)" +
                                                Item(kX100, "L1", 1) + "]}]");
    // Past the release checks: the order has no lines.
    EXPECT_EQ(Recusados(r), V{kX100 + "/L1: Item não encontrado."}) << pedido;
  }
}

// --- Items --------------------------------------------------------------------------------

TEST_P(Expedicao, ToleranciaSobreOJaEncaixotado) {
  struct {
    int encaixotado, qtde;
    bool aceito;
  } casos[] = {{91, 10, true}, {91, 11, false}, {95, 6, false}, {95, 5, true}};
  for (const auto& c : casos) {
    // Each case starts from a single box 000007 holding `encaixotado` pieces, without the setup
    // boxes.
    Executa("DELETE FROM PEDIDO3_001 WHERE NUMERO = 'E0001'");
    Executa("INSERT INTO PEDIDO3_001 (NUMERO, CAIXA, CODIGO, COR, TAM, ORDEM, LOTE, DEPOSITO, QTDE) VALUES "
            "('E0001', '000007', 'X100', 'C1', 'M', 1, 'L1', '01', " + std::to_string(c.encaixotado) + ")");
    const std::string r = Posta({Item(kX100, "L1", c.qtde)});
    EXPECT_EQ(Recusados(r), c.aceito ? V{} : V{kX100 + "/L1: Sem quantidades disponíveis para Baixa."})
        << c.encaixotado << " + " << c.qtde;
  }
  // Items of one post count against each other: 91 + 9 fills the line, the next piece has no room.
  Executa("DELETE FROM PEDIDO3_001 WHERE NUMERO = 'E0001'");
  // With nothing boxed, exactly one of the three items must be refused.
  EXPECT_EQ(Recusados(Posta({Item(kX100, "L1", 9), Item(kX100, "L1", 91), Item(kX100, "L1", 1)})),
            V{kX100 + "/L1: Sem quantidades disponíveis para Baixa."});
}

TEST_P(Expedicao, IdentificacaoEMotivo) {
  // A lot L7 balance row whose barcode has a quote in it, to show that the lookup keeps the quote
  // intact.
  Executa("INSERT INTO PA_ITEN_001 (CODIGO, COR, TAM, TIPO, DEPOSITO, LOTE, BARRA, QUANTIDADE) "
          "VALUES ('X200', 'C1', 'G', '1', '01', 'L7', 'AB''C', 9)");
  // CLI-X100 is X100's customer barcode in L1 and is accepted; AB'C exists only in lot L7, so the
  // same barcode with L1 is refused; X100 has no lot L9 row.
  const std::string r = Posta({Item("CLI-X100", "L1", 1), Item("0000", "L1", 1), Item("AB'C", "L7", 1),
                               Item("AB'C", "L1", 1), Item(kX100, "L9", 1)});
  EXPECT_EQ(Chaves(r, "resultado"), V{"Movimentação concluída."});
  EXPECT_EQ(Chaves(r, "numero"), V{"E0001"});
  // The new box takes the next number after setup's 000001.
  EXPECT_EQ(Chaves(r, "caixa"), V{"000002"});
  EXPECT_EQ(Recusados(r), (V{"0000/L1: Item não encontrado.", "AB'C/L1: Item não encontrado.",
                             kX100 + "/L9: Item não encontrado."}));
  // New lines start with nothing invoiced, an empty invoice and an empty place.
  EXPECT_EQ(Caixa("000002", "CODIGO, LOTE, QTDE, QTDE_F, TCAIXA, FUNCIONARIO, NOTAFISCAL, LOCAL"),
            (V{"X100|L1|1|0|01|000101||", "X200|L7|1|0|01|000101||"}));
  // New lines are dated today and are not released.
  EXPECT_EQ(Um("SELECT COUNT(*) FROM PEDIDO3_001 WHERE CAIXA = '000002' AND DATA = CURRENT_DATE "
               "AND LIBERADO IS NULL"),
            "2");
  // A blank reason takes the one flagged for shipping exits; the movement as the engine writes it.
  EXPECT_EQ(Linhas("SELECT CODIGO, LOTE, QTDE, OPERACAO, TIP_BAI, TP_MOV, NUM_DOCTO, CODCLI, CODFUN, OBSERVACAO "
                   "FROM PA_MOV_001 ORDER BY CODIGO"),
            (V{"X100|L1|1|S|02|EX|E0001|000001|000101|Pedido - E0001 Caixa - 000002",
               "X200|L7|1|S|02|EX|E0001|000001|000101|Pedido - E0001 Caixa - 000002"}));
  // 200 minus the one accepted X100 piece.
  EXPECT_EQ(Saldo("X100", "L1"), "199");
  // One LOG row for the post, keyed by the order, with the box number in its description.
  EXPECT_EQ(Linhas("SELECT TELA, DESCRICAO, OPERACAO, CHAVE, USUARIO, EMPRESA FROM LOG"),
            V{"EXPEDICAO|GRAVACAO DA CAIXA 000002 NO PEDIDO E0001 LOCAL  LIBERADO |Movimentação|E0001|API|_001"});

  // A reason given is kept; with none given and none flagged the engine's default stays.
  Executa("DELETE FROM PA_MOV_001");
  // This movement must carry TIP_BAI "01", the reason sent.
  Posta({Item(kX100, "L1", 1)}, "", R"(,"tipo_baixa":"01")");
  // With no reason flagged for shipping, the blank reason in the next post falls back to the
  // engine's default, "0".
  Executa("UPDATE TABBAI_001 SET TIPO = NULL");
  Posta({Item(kX100, "L1", 1)}, "", R"(,"tipo_baixa":" ")");
  EXPECT_EQ(Linhas("SELECT TIP_BAI FROM PA_MOV_001 ORDER BY TIP_BAI"), (V{"0", "01"}));
}

TEST_P(Expedicao, EstoqueNaFaturaNaoLeNemMove) {
  // X200 has no stock at all in any lot.
  Executa("UPDATE PA_ITEN_001 SET QUANTIDADE = 0 WHERE CODIGO = 'X200'");
  // With FAT 60 set to "S" the post neither checks the stock nor moves it: 3 pieces are boxed
  // although the balance is 0.
  Parametro("FAT", 60, "S");
  EXPECT_EQ(Recusados(Posta({Item(kX200, "L1", 3)})), V{});
  EXPECT_EQ(Caixa("000002"), V{"X200|L1|3"});
  EXPECT_EQ(Saldo("X200", "L1"), "0");
  EXPECT_EQ(Um("SELECT COUNT(*) FROM PA_MOV_001"), "0");

  Parametro("FAT", 60, "N");
  // Back at "N", the same zero balance refuses the item and the balance stays at 0.
  EXPECT_EQ(Recusados(Posta({Item(kX200, "L1", 1)})), V{kX200 + "/L1: Estoque insuficiente."});
  EXPECT_EQ(Saldo("X200", "L1"), "0");
}

// --- Re-posting to a box -------------------------------------------------------------------

TEST_P(Expedicao, RepostagemSomaEGuardaFaturaELocal) {
  // Goes to the existing box 000001: X100 L1 and X200 L1 already have lines there, and X100 L2
  // does not.
  const std::string r = Posta({Item(kX100, "L1", 2), Item(kX100, "L2", 1), Item(kX200, "L1", 1)}, "000001");
  EXPECT_EQ(Chaves(r, "caixa"), V{"000001"});
  EXPECT_EQ(Recusados(r), V{});
  // The old total once plus each new item's weight: 1.1 + 0.25 + 0.25 + 0.4, 1.4 + 0.3 + 0.3 + 0.5.
  EXPECT_EQ(Caixa("000001", "CODIGO, LOTE, QTDE, QTDE_F, NOTAFISCAL, LOCAL, COALESCE(LIBERADO, '-'), PESO_L, PESO"),
            (V{"X100|L1|5|3|101|A-01|S|2|2,5", "X100|L2|1|0||A-01|-|2|2,5", "X200|L1|3|0||A-01|-|2|2,5"}));
  // Only the new L2 line gets today's date; the two existing lines keep their date.
  EXPECT_EQ(Um("SELECT COUNT(*) FROM PEDIDO3_001 WHERE CAIXA = '000001' AND DATA = '2025-03-01'"), "2");
  // Movements record only the new pieces, not the summed line quantities.
  EXPECT_EQ(Linhas("SELECT CODIGO, LOTE, QTDE FROM PA_MOV_001 ORDER BY CODIGO, LOTE"),
            (V{"X100|L1|2", "X100|L2|1", "X200|L1|1"}));
  // 200 minus the 2 new L1 pieces.
  EXPECT_EQ(Saldo("X100", "L1"), "198");

  // More of a boxed line than the stock holds: only the new pieces are refused.
  Executa("UPDATE PA_ITEN_001 SET QUANTIDADE = 1 WHERE CODIGO = 'X100' AND LOTE = 'L1'");
  // Two new pieces against a balance of 1 refuses the whole item, and the line stays at 5.
  EXPECT_EQ(Recusados(Posta({Item(kX100, "L1", 2)}, "000001")), V{kX100 + "/L1: Estoque insuficiente."});
  EXPECT_EQ(Caixa("000001", "CODIGO, LOTE, QTDE, QTDE_F, NOTAFISCAL, PESO_L"),
            (V{"X100|L1|5|3|101|2", "X100|L2|1|0||2", "X200|L1|3|0||2"}));
  EXPECT_EQ(Saldo("X100", "L1"), "1");
}

TEST_P(Expedicao, LinhaQueFalhaNoMeioGuardaAsDemais) {
  struct {
    const char* caso;
    const char* preparo;
    std::string item;
    const char* motivo;  // the start of the refusal
  } casos[] = {
      {"no balance row for the lot", "INSERT INTO PA_ITEN_001 (CODIGO, COR, TAM, TIPO, DEPOSITO, LOTE, BARRA, "
                                     "QUANTIDADE) VALUES ('X200', 'C1', 'G', '1', '01', '', '7895000000028', 0)",
       Item(kX200, "", 1), "Saída de Estoque não encontrada. Produto X200, Cor C1, Tamanho G, Qualidade 1"},
      {"history refuses the product", "ALTER TABLE PA_MOV_001 ADD CONSTRAINT SEM_X200 CHECK (CODIGO <> 'X200')",
       Item(kX200, "L1", 1), ""},
  };
  for (const auto& c : casos) {
    Executa(c.preparo);
    // The X200 item fails between two X100 items that must still be saved.
    const std::string r = Posta({Item(kX100, "L1", 1), c.item, Item(kX100, "L2", 1)}, "000001");
    const auto recusados = Recusados(r);
    ASSERT_EQ(recusados.size(), 1u) << c.caso << ": " << r;
    // The entry must start with "barra/lote: motivo"; the lot is L1 or empty, depending on the
    // item sent. The second case has an empty motivo, so only the prefix is checked there.
    EXPECT_EQ(recusados[0].rfind(kX200 + "/" + (c.item.find("\"L1\"") != std::string::npos ? "L1" : "") + ": " +
                                     c.motivo, 0),
              0u)
        << recusados[0];
    EXPECT_LE(recusados[0].size(), kX200.size() + 6 + 101) << c.caso;
    // The old pieces stay boxed; the weights count the accepted pieces only.
    EXPECT_EQ(Caixa("000001", "CODIGO, LOTE, QTDE, PESO_L, PESO"),
              (V{"X100|L1|4|1,6|2", "X100|L2|1|1,6|2", "X200|L1|2|1,6|2"}))
        << c.caso;
    // The X200 stock is untouched by the failed line.
    EXPECT_EQ(Saldo("X200", "L1"), "100") << c.caso;
    EXPECT_EQ(Linhas("SELECT CODIGO, LOTE, QTDE FROM PA_MOV_001 ORDER BY LOTE"), (V{"X100|L1|1", "X100|L2|1"}))
        << c.caso;
    EXPECT_EQ(Saldo("X100", "L1"), "199") << c.caso;
    // Back to the box as it was for the next case.
    Executa("DELETE FROM PA_MOV_001");
    Executa("UPDATE PA_ITEN_001 SET QUANTIDADE = 200 WHERE CODIGO = 'X100' AND LOTE = 'L1'");
    Executa("UPDATE PA_ITEN_001 SET QUANTIDADE = 5 WHERE CODIGO = 'X100' AND LOTE = 'L2'");
    Executa("DELETE FROM PEDIDO3_001 WHERE CAIXA = '000001' AND LOTE = 'L2'");
    // X100 L1 goes back to 3 pieces, since the case added one.
    Executa("UPDATE PEDIDO3_001 SET QTDE = 3, PESO_L = 1.1, PESO = 1.4 WHERE CAIXA = '000001' AND CODIGO = 'X100'");
    // Restores the box weights on all lines. The case's extra row or constraint is not removed.
    Executa("UPDATE PEDIDO3_001 SET PESO_L = 1.1, PESO = 1.4 WHERE CAIXA = '000001'");
  }
}

// --- Two terminals on one order ------------------------------------------------------------

TEST_P(Expedicao, DoisOperadoresNoMesmoPedido) {
  // EXP 20 is set to "0" for both terminals.
  Parametro("EXP", 20, "0");
  // Line 2 holds 10 X200; each terminal scans 8 single pieces into a box of its own.
  std::string oito;
  // Eight separate one-piece items, so each piece is accepted or refused on its own.
  for (int i = 0; i < 8; ++i) oito += (i ? "," : "") + Item(kX200, "L1", 1);
  const std::string corpo =
      R"([{"pedido":"E0001","tp_caixa":"01","funcionario":"000101","itens":[)" + oito + "]}]";
  // Three rounds give the two posts more chances to overlap.
  for (int rodada = 0; rodada < 3; ++rodada) {
    // Each round starts with no boxes, no movements and 100 X200.
    Executa("DELETE FROM PEDIDO3_001 WHERE NUMERO = 'E0001'");
    Executa("DELETE FROM PA_MOV_001");
    Executa("UPDATE PA_ITEN_001 SET QUANTIDADE = 100 WHERE CODIGO = 'X200'");
    // Both threads wait here so their posts start at the same time.
    std::barrier juntos(2);
    std::string respostas[2];
    std::thread outro([&] {
      juntos.arrive_and_wait();
      respostas[1] = Post("Expedicao", corpo);
    });
    juntos.arrive_and_wait();
    respostas[0] = Post("Expedicao", corpo);
    outro.join();
    // 16 pieces against a line of 10: whatever the interleaving, 6 are refused in total.
    EXPECT_EQ(Recusados(respostas[0]).size() + Recusados(respostas[1]).size(), 6u) << rodada;
    // The two new boxes get different numbers.
    EXPECT_NE(Chaves(respostas[0], "caixa"), Chaves(respostas[1], "caixa"));
    // Boxed pieces, the stock taken (100 - 10 = 90) and the movements all agree on 10.
    EXPECT_EQ(Um("SELECT SUM(QTDE) FROM PEDIDO3_001 WHERE NUMERO = 'E0001'"), "10") << rodada;
    EXPECT_EQ(Saldo("X200", "L1"), "90") << rodada;
    EXPECT_EQ(Um("SELECT SUM(QTDE) FROM PA_MOV_001"), "10") << rodada;
  }

  // Both add to box 000001 at once: both additions are there.
  Executa("DELETE FROM PEDIDO3_001 WHERE NUMERO = 'E0001'");
  // A single box line of 3 X100 L1 that both terminals post to.
  Executa("INSERT INTO PEDIDO3_001 (NUMERO, CAIXA, CODIGO, COR, TAM, ORDEM, LOTE, DEPOSITO, QTDE, QTDE_F) "
          "VALUES ('E0001', '000001', 'X100', 'C1', 'M', 1, 'L1', '01', 3, 0)");
  std::barrier juntos(2);
  std::string b;
  std::thread outro([&] {
    juntos.arrive_and_wait();
    b = Posta({Item(kX100, "L2", 1)}, "000001");
  });
  juntos.arrive_and_wait();
  // This terminal adds 2 to the existing L1 line while the other opens an L2 line in the same box.
  const std::string a = Posta({Item(kX100, "L1", 2)}, "000001");
  outro.join();
  EXPECT_EQ(Recusados(a), V{});
  EXPECT_EQ(Recusados(b), V{});
  // 3 + 2 = 5 on L1 and 1 on L2, so neither addition was lost.
  EXPECT_EQ(Caixa("000001"), (V{"X100|L1|5", "X100|L2|1"}));
}

// --- BuscarExpedicao -----------------------------------------------------------------------

TEST_P(Expedicao, BuscarExpedicao) {
  // Without numero or data the query is refused and the message is logged.
  EXPECT_EQ(Chama("BuscarExpedicao", {"liberado=S"}),
            Erro("Parâmetro de consulta inválido. obrigatório informar numero ou data."));
  EXPECT_NE(Log().find("obrigatório informar numero ou data."), std::string::npos);

  // One object per order: qtde 3 + 2 = 5, qtde_f 3 + 0, only the non-empty invoice, the date as
  // dd/mm/yyyy, and the box weight 1.4 counted once, although both lines carry it.
  EXPECT_EQ(Chama("BuscarExpedicao", {"numero=E0001"}),
            R"([{"numero":"E0001","codcli":"000001","tab_trans":"0001","notafiscal":["101"],"qtde":5,)"
            R"("qtde_f":3,"data":"01/03/2025","peso":1.4,"peso_f":1.4}])");
  // A missing flag counts as "N"; the box's one released line is "S".
  EXPECT_EQ(Chaves(Chama("BuscarExpedicao", {"numero=E0001", "liberado=N"}), "qtde"), V{"2"});
  // Only the X100 line has LIBERADO S.
  EXPECT_EQ(Chaves(Chama("BuscarExpedicao", {"numero=E0001", "liberado=S"}), "qtde"), V{"3"});
  // A quote in numero only leads to no records found.
  EXPECT_EQ(Chama("BuscarExpedicao", {"numero=E0001'"}),
            Erro("Erro ao processar a busca da expedição: Nenhum registro encontrado"));
  EXPECT_EQ(Chama("BuscarExpedicao", {"data=02/03/2025"}),
            Erro("Erro ao processar a busca da expedição: Nenhum registro encontrado"));
  EXPECT_EQ(Chaves(Chama("BuscarExpedicao", {"data=01/03/2025"}), "numero"), V{"E0001"});
  // Company 002 reads its own table; the invoice ' 77' is returned without its leading space.
  Executa("INSERT INTO PEDIDO3_002 (NUMERO, CAIXA, CODIGO, COR, TAM, QTDE, QTDE_F, PESO, DATA, NOTAFISCAL) "
          "VALUES ('00001', '000001', 'A100', '001', 'M', 4, 4, 2.5, '2025-02-01', ' 77')");
  EXPECT_EQ(Chama("BuscarExpedicao", {"numero=00001", "empresa=002"}),
            R"([{"numero":"00001","codcli":"000001","tab_trans":"","notafiscal":["77"],"qtde":4,)"
            R"("qtde_f":4,"data":"01/02/2025","peso":2.5,"peso_f":2.5}])");

  // 310 packed orders; the one invoiced on page 2 gets its box weight there.
  TOrvQuery q(&Db());
  // Both statements are bound as arrays of 310 rows and run in one Execute each.
  q.SQL.Add("INSERT INTO PEDIDO_001 (NUMERO, CODCLI) VALUES (:N, '000002')");
  TOrvQuery c(&Db());
  c.SQL.Add("INSERT INTO PEDIDO3_001 (NUMERO, CAIXA, CODIGO, COR, TAM, QTDE, QTDE_F, PESO, DATA) "
            "VALUES (:N, :C, 'X100', 'C1', 'M', 1, :F, :P, '2026-01-02')");
  // The array size is set before the parameters are filled by index.
  q.Params().SetArraySize(310);
  c.Params().SetArraySize(310);
  for (int i = 0; i < 310; ++i) {
    const std::string n = "F" + std::to_string(10000 + i);
    q.ParamByName("N").SetAsString(n, i);
    c.ParamByName("N").SetAsString(n, i);
    // Each order gets its own box number.
    c.ParamByName("C").SetAsString(std::to_string(100000 + i), i);
    // Only F10305 has an invoiced piece, so only it can show a non-zero peso_f.
    c.ParamByName("F").SetAsFloat(i == 305 ? 1 : 0, i);
    // Weight 1 + i / 100, e.g. i = 305 gives 4.05 and i = 300 gives 4, which prints as "4".
    c.ParamByName("P").SetAsFloat(1 + i / 100.0, i);
  }
  q.Execute(310);
  c.Execute(310);
  // Committed so that the service's own reads see the rows.
  Db().Commit();
  // The rows are dated 02/01/2026, one day after the date asked for, and are still listed, so the
  // date is not matched exactly; the first page holds 300 orders.
  EXPECT_EQ(Json(Chama("BuscarExpedicao", {"data=01/01/2026"})).size(), 300u);
  // Page 2 holds the last 10 orders, in number order.
  const json::Value pagina2 = Json(Chama("BuscarExpedicao", {"data=01/01/2026", "pagina=2"}));
  ASSERT_EQ(pagina2.size(), 10u);
  std::vector<std::string> pesos;
  for (const auto& o : pagina2.items())
    pesos.push_back(o.Find("numero")->AsText() + "=" + o.Find("peso")->AsText() + "/" + o.Find("peso_f")->AsText());
  EXPECT_EQ(pesos, (V{"F10300=4/0", "F10301=4.01/0", "F10302=4.02/0", "F10303=4.03/0", "F10304=4.04/0",
                      "F10305=4.05/4.05", "F10306=4.06/0", "F10307=4.07/0", "F10308=4.08/0", "F10309=4.09/0"}));
}

}  // namespace

// Runs every test above once per engine.
ORV_INSTANCIA_MOTORES(Expedicao);
