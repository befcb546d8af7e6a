// Payables and purchase orders on each engine: the lists with their dates, companies and
// pages, one order with its items, and the release and approval writes with the users'
// purchase limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "api/json.h"
#include "support/servico_teste.h"

using namespace orv;

namespace {

using V = std::vector<std::string>;

// Drives the payables and purchase-order endpoints through OperacoesTeste's Chama and Post, and
// checks both the JSON answers and what the calls leave in the database. Numeros flattens an
// answer into empresa/key pairs in the order received, so a test can check the ordering and which
// company each row came from; Membros lists an object's keys with their encoded values. Ordens and
// LogErp read the order table and the audit table back with Linhas, so the write tests can compare
// the state before and after a call. StatusOC is the write call for an order's state.
class Compras : public teste::OperacoesTeste {
 protected:
  // "empresa/<chave>" of every row, in answer order.
  V Numeros(const std::string& resposta, const char* chave) {
    V r;
    const json::Value v = Json(resposta);
    for (const auto& o : v.items()) {
      const json::Value *e = o.Find("empresa"), *n = o.Find(chave);
      // A row lacking either key is written out whole instead, so the mismatch shows in the
      // failure message.
      r.push_back(e && n ? e->AsText() + "/" + n->AsText() : json::Write(o));
    }
    return r;
  }
  static V Membros(const json::Value& o) {
    V r;
    for (const auto& [k, x] : o.members()) r.push_back(k + "=" + json::Write(x));
    return r;
  }
  V Ordens() {
    // COALESCE turns a null state or reason into '-', which keeps null apart from an empty state
    // in the expectations.
    return Linhas("SELECT NUMERO, COALESCE(TRIM(LIBERADO), '-'), COALESCE(MOTIVO, '-'), CLASSE "
                  "FROM COMPRA_001 ORDER BY NUMERO");
  }
  V LogErp() {
    // Ordered by DESCRICAO so the comparison does not depend on the order of insertion.
    return Linhas("SELECT TELA, DESCRICAO, EMPRESA, CHAVE, USUARIO FROM LOG ORDER BY DESCRICAO");
  }
  std::string StatusOC(const std::vector<std::string>& args, const std::string& corpo) {
    return Post("StatusOrdemCompra", corpo, args);
  }
};

TEST_P(Compras, PayablesList) {
  // An empty emissao counts as missing, and the refusal is also logged.
  EXPECT_EQ(Chama("PagarLista", {"emissao="}), Erro("Parâmetro de consulta inválido. emissao."));
  // todas_empresas needs a usuario; the all-companies cases below return different companies for
  // different users.
  EXPECT_EQ(Chama("PagarLista", {"emissao=01/01/2025", "todas_empresas=S"}),
            Erro("Parâmetro de consulta inválido. Obrigatorio informar usuario para consultar "
                 "com todas_empresas."));
  // A calendar date that does not exist is refused, with the date echoed in the message.
  EXPECT_EQ(Chama("PagarLista", {"emissao=31/02/2025"}),
            Erro("Erro ao processar a busca de contas a pagar: Data de emissão inválida. 31/02/2025"));
  EXPECT_NE(Log().find("Parâmetro de consulta inválido. emissao."), std::string::npos);
  EXPECT_NE(Log().find("Data de emissão inválida. 31/02/2025"), std::string::npos);

  struct Caso {
    V args;
    V linhas;
  } casos[] = {
      // Held or awaiting, with a balance, issued from the day on; by due date, then number.
      {{"emissao=01/03/2025"}, {"_001/AP0002", "_001/AP0006", "_001/AP0001"}},
      {{"emissao=01/01/2025"}, {"_001/AP0005", "_001/AP0002", "_001/AP0006", "_001/AP0001"}},
      {{"emissao=01/03/2025", "empresa=002"}, {"_002/AP0001"}},
      // The order runs over the union, not within each company.
      {{"emissao=01/03/2025", "todas_empresas=S", "usuario=PAULO"},
       {"_001/AP0002", "_001/AP0006", "_002/AP0001", "_001/AP0001"}},
      {{"emissao=01/03/2025", "todas_empresas=S", "usuario=MARIA"}, {"_002/AP0001"}},
      {{"emissao=01/01/2030"}, {}},
  };
  // An empty expected list stands for the no-rows error body, not for an empty array.
  for (const auto& c : casos) {
    const std::string r = Chama("PagarLista", c.args);
    if (c.linhas.empty())
      EXPECT_EQ(r, Erro("Erro ao processar a busca de contas a pagar: Nenhum registro encontrado"));
    else
      EXPECT_EQ(Numeros(r, "num_ap"), c.linhas) << c.args.back() << " " << r;
  }

  // A bound on this one day picks out AP0002 alone.
  auto v = Json(Chama("PagarLista", {"emissao=05/03/2025"}));
  ASSERT_EQ(v.size(), 1u);
  // 300.50 + 10 - (100 + 5 + 5).
  EXPECT_EQ(Membros(v[0]),
            (V{"num_ap=\"AP0002\"", "docto=\"NF 1202\"", "classe=\"02\"",
               "desc_classe=\"Embalagens\"", "codcre=\"000002\"", "nome=\"Loja Praia\"",
               "valor=200.5", "dt_ven=\"01/04/2025\"", "dt_emi=\"05/03/2025\"",
               "historico=\"002\"", "desc_historico=\"Frete\"", "obs=\"\"", "empresa=\"_001\""}));

  // Dropping the history table turns the same query into a database error under a fixed prefix;
  // the log carries the prefix with a space instead of the colon.
  Executa("DROP TABLE HISTCP_001");
  const std::string r = Chama("PagarLista", {"emissao=01/03/2025"});
  EXPECT_EQ(r.rfind(R"([{"method-error-400":"Erro ao processar a busca de contas a pagar: )", 0), 0u)
      << r;
  EXPECT_NE(Log().find("Erro ao processar a busca de contas a pagar "), std::string::npos);
}

TEST_P(Compras, PayableStatus) {
  // Lower-case s and X are refused as values of bloqueio, a blank one counts as missing, and an
  // empty array body answers an empty array. The checks after the loop show that none of these
  // refusals changed the stored state or wrote to the audit table.
  struct Caso {
    V args;
    std::string corpo, resposta;
  } recusas[] = {
      {{"empresa=001"}, R"([{"bloqueio":"N"}])", Erro("Parâmetro inválido. numero.")},
      {{"numero=AP0002"}, R"([{"outro":"N"}])", Erro("Parâmetro inválido. bloqueio.")},
      {{"numero=AP0002"}, R"([{"bloqueio":" "}])", Erro("Parâmetro inválido. bloqueio.")},
      {{"numero=AP0002"}, R"([{"bloqueio":"s"}])", Erro("bloqueio inválido.")},
      {{"numero=AP0002"}, R"([{"bloqueio":"X"}])", Erro("bloqueio inválido.")},
      {{"numero=AP9999"}, R"([{"bloqueio":"N"}])", Erro("numero inválido.")},
      {{"numero=AP0002"}, "[]", "[]"},
  };
  for (const auto& c : recusas) EXPECT_EQ(Post("StatusPagar", c.corpo, c.args), c.resposta) << c.corpo;
  EXPECT_NE(Log().find("Parâmetro inválido. bloqueio."), std::string::npos);
  // AP0002 still holds its fixture value A.
  EXPECT_EQ(Um("SELECT BLOQUEIO FROM PAGTO_001 WHERE NUM_AP = 'AP0002'"), "A");
  EXPECT_EQ(LogErp(), V{});

  // Blank user is the API's; the balance keeps its decimals with a comma.
  EXPECT_EQ(Post("StatusPagar", R"([{"bloqueio":"N"}])", {"numero=AP0002", "empresa=001"}),
            R"([{"resultado":"Status pagar alterado com sucesso","numero":"AP0002","bloqueio":"N"}])");
  // empresa=001 wrote the first company's row.
  EXPECT_EQ(Um("SELECT BLOQUEIO FROM PAGTO_001 WHERE NUM_AP = 'AP0002'"), "N");
  // The lower-case user name is accepted; only the second company's AP0001 changes.
  EXPECT_EQ(Post("StatusPagar", R"([{"bloqueio":"A"}])",
                 {"numero=AP0001", "empresa=002", "usuario=maria"}),
            R"([{"resultado":"Status pagar alterado com sucesso","numero":"AP0001","bloqueio":"A"}])");
  // UNION ALL lists the first company first, so the first company's AP0001 kept S and the second
  // one now holds A.
  EXPECT_EQ(Linhas("SELECT BLOQUEIO FROM PAGTO_001 WHERE NUM_AP = 'AP0001' UNION ALL "
                   "SELECT BLOQUEIO FROM PAGTO_002 WHERE NUM_AP = 'AP0001'"),
            (V{"S", "A"}));
  // The user is stored in upper case and a missing one as API. Both rows carry _001 even for the
  // second company's payable, whose company appears in the text; the balance 750 prints with no
  // decimals.
  EXPECT_EQ(LogErp(),
            (V{"PAGAR|LIBERAÇÃO DA A.P. AP0001 SALDO 750 EMPRESA 002 STATUS PARA A VENCTO "
               "05/04/2025|_001|AP0001|MARIA",
               "PAGAR|LIBERAÇÃO DA A.P. AP0002 SALDO 200,5 EMPRESA 001 STATUS PARA N VENCTO "
               "01/04/2025|_001|AP0002|API"}));
  // Every audit row written by this endpoint is marked as a change.
  EXPECT_EQ(Um("SELECT DISTINCT OPERACAO FROM LOG"), "Alteração");
}

TEST_P(Compras, PurchaseOrderList) {
  // Without emissao the message names no field, unlike the payables list.
  EXPECT_EQ(Chama("OrdemCompraLista", {"empresa=001"}), Erro("Parâmetro de consulta inválido"));
  EXPECT_EQ(Chama("OrdemCompraLista", {"emissao=01/01/2025", "todas_empresas=S"}),
            Erro("Parâmetro de consulta inválido. Obrigatorio informar usuario para consultar "
                 "com todas_empresas."));
  EXPECT_EQ(Chama("OrdemCompraLista", {"emissao=31/02/2025"}),
            Erro("Erro ao processar a busca de ordem de compra: Data de emissão inválida. 31/02/2025"));

  // A partial CNPJ matches nothing, so the filter needs the whole number.
  struct Caso {
    V args;
    V linhas;
  } casos[] = {
      // Blank (000001) and NULL (000002) both await; approved and rejected do not.
      {{"emissao=01/03/2025"}, {"_001/000001", "_001/000002", "_001/000005"}},
      {{"emissao=01/01/2025"}, {"_001/000001", "_001/000002", "_001/000005", "_001/000006"}},
      {{"emissao=01/03/2025", "cnpj=44.555.666/0001-02"}, {"_001/000002"}},
      {{"emissao=01/03/2025", "cnpj=44.555.666"}, {}},
      {{"emissao=01/03/2025", "todas_empresas=S", "usuario=PAULO"},
       {"_001/000001", "_002/000001", "_001/000002", "_001/000005"}},
      {{"emissao=01/01/2030"}, {}},
  };
  for (const auto& c : casos) {
    const std::string r = Chama("OrdemCompraLista", c.args);
    if (c.linhas.empty())
      EXPECT_EQ(r, Erro("Erro ao processar a busca de ordem de compra: Nenhum registro encontrado"))
          << c.args.back();
    else
      EXPECT_EQ(Numeros(r, "numero"), c.linhas) << c.args.back() << " " << r;
  }

  // Only the items still open count: 40 x 25.50 + 400 x 0.25, not the cancelled zippers.
  auto v = Json(Chama("OrdemCompraLista", {"emissao=10/03/2025", "cnpj=11.222.333/0001-81"}));
  ASSERT_EQ(v.size(), 1u);
  // 40 × 25.50 = 1020 plus 400 × 0.25 = 100 gives 1120; the desconto of 5 is not taken off
  // valor_total.
  EXPECT_EQ(Membros(v[0]),
            (V{"numero=\"000001\"", "dt_emissao=\"10/03/2025\"", "codfor=\"000001\"",
               "nome_for=\"Loja Centro\"", "classe=\"01\"", "desc_classe=\"Matéria-prima\"",
               "desconto=5", "condicao=\"030\"", "dt_entrega=\"10/04/2025\"", "valor_total=1120",
               "empresa=\"_001\""}));

  // 301 orders inserted against their order; the pages follow the numbers.
  for (int i = 301; i >= 1; --i) {
    // Inserting from 301 down to 1 means a page in insertion order would start with P00301, while
    // the check below expects P00001 first.
    char n[16];
    std::snprintf(n, sizeof n, "P%05d", i);
    // A blank LIBERADO puts each order among the awaiting ones, and each gets one open item.
    Executa(std::string("INSERT INTO COMPRA_002 (NUMERO, DT_EMISSAO, CODFOR, CLASSE, LIBERADO) "
                        "VALUES ('") + n + "', '2030-01-01', '000001', '01', '')");
    Executa(std::string("INSERT INTO CO_ITEN_002 (NUMERO, CODIGO, PRECO, QTDE, SITUACAO) "
                        "VALUES ('") + n + "', 'FIO01', 1, 1, 'A')");
  }
  auto pagina = [&](const char* p) {
    // All in the second company on a later day than every fixture, so only these 301 rows match.
    return Numeros(Chama("OrdemCompraLista", {"emissao=01/01/2030", "empresa=002",
                                              std::string("pagina=") + p}),
                   "numero");
  };
  // Page one holds exactly 300 orders in number order; page two holds the single remaining one.
  V um = pagina("1");
  ASSERT_EQ(um.size(), 300u);
  for (size_t i = 0; i < um.size(); ++i) {
    char n[16];
    std::snprintf(n, sizeof n, "P%05d", static_cast<int>(i) + 1);
    ASSERT_EQ(um[i], std::string("_002/") + n);
  }
  EXPECT_EQ(pagina("2"), (V{"_002/P00301"}));
}

TEST_P(Compras, PurchaseOrderReading) {
  // Without numero the request is refused before any lookup.
  EXPECT_EQ(Chama("BuscarOrdemCompra", {"empresa=001"}), Erro("Parâmetro de consulta inválido"));
  // The order's own text gives way to the items'.
  EXPECT_EQ(Chama("BuscarOrdemCompra", {"numero=999999"}),
            Erro("Erro ao processar a busca dos itens da ordem de compra: Nenhum registro encontrado"));

  // Items are sorted as encoded text so their order in the answer does not matter.
  auto itens = [](const json::Value& o) {
    V r;
    for (const auto& i : o.Find("itens")->items()) r.push_back(json::Write(i));
    std::sort(r.begin(), r.end());
    return r;
  };
  auto v = Json(Chama("BuscarOrdemCompra", {"numero=000001", "empresa=001"}));
  ASSERT_EQ(v.size(), 1u);
  V membros;
  // itens is left out here and checked separately.
  for (const auto& [k, x] : v[0].members())
    if (k != "itens") membros.push_back(k + "=" + json::Write(x));
  // Every item counts in the total here, the cancelled one too; the integer kind is a number.
  EXPECT_EQ(membros,
            (V{"numero=\"000001\"", "dt_emissao=\"10/03/2025\"", "dt_entrega=\"10/04/2025\"",
               "codfor=\"000001\"", "desc_for=\"Loja Centro\"", "classe=\"01\"",
               "desc_classe=\"Matéria-prima\"", "desconto=5", "condicao=\"030\"",
               "obs=\"Entregar na doca 2\"", "valor_total=1230"}));
  // The three items add up as 1020 + 100 + 110 = 1230, the total above.
  EXPECT_EQ(itens(v[0]),
            (V{R"({"codigo":"AVI01","descricao":"Botão 4 furos","preco":0.25,"qtde":400,"tp_item":2,"valor":100,"cor":"002","desc_cor":"Azul Marinho","obs":"Entregar na doca 2"})",
               R"({"codigo":"AVI02","descricao":"Zíper 15 cm","preco":1.1,"qtde":100,"tp_item":2,"valor":110,"cor":"003","desc_cor":"Vermelho Cereja","obs":"Entregar na doca 2"})",
               R"({"codigo":"TEC01","descricao":"Malha piquet","preco":25.5,"qtde":40,"tp_item":1,"valor":1020,"cor":"001","desc_cor":"Branco","obs":"Entregar na doca 2"})"}));

  // No colour, no note, no class description: empty texts.
  v = Json(Chama("BuscarOrdemCompra", {"numero=000002"}));
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].Find("obs")->AsText(), "");
  EXPECT_EQ(itens(v[0]),
            (V{R"({"codigo":"EMB01","descricao":"Caixa de papelão","preco":5000.01,"qtde":1,"tp_item":3,"valor":5000.01,"cor":"","desc_cor":"","obs":""})"}));

  // The header's note stops at 4000 characters (the accent counts as one).
  v = Json(Chama("BuscarOrdemCompra", {"numero=000005"}));
  ASSERT_EQ(v.size(), 1u);
  const std::string obs = v[0].Find("obs")->AsText();
  // Counts characters, not bytes: a UTF-8 continuation byte has 10 as its top two bits, so only
  // lead and single bytes are counted.
  size_t caracteres = 0;
  for (unsigned char c : obs) caracteres += (c & 0xC0) != 0x80;
  EXPECT_EQ(caracteres, 4000u);
  // The cut note still starts with the stored text and ends on a full stop.
  EXPECT_EQ(obs.rfind("Bordar conforme ficha técnica.", 0), 0u);
  EXPECT_EQ(obs.back(), '.');

  // The same number in the second company reads that company's supplier and colour names.
  v = Json(Chama("BuscarOrdemCompra", {"numero=000001", "empresa=002"}));
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].Find("desc_for")->AsText(), "Malharia Norte");
  EXPECT_EQ(v[0].Find("itens")->items()[0].Find("desc_cor")->AsText(), "Preto");
}

TEST_P(Compras, PurchaseOrderRefusalsWriteNothing) {
  // Snapshot of every order, so the test can show afterwards that no refusal wrote anything.
  const V antes = Ordens();
  struct Caso {
    V args;
    std::string corpo, texto;
  } casos[] = {
      {{"usuario=MARIA"}, R"([{"liberado":"S"}])", "Parâmetro inválido. numero."},
      {{"numero=000001"}, R"([{"liberado":"S"}])", "Parâmetro inválido. usuario."},
      {{"numero=000001", "usuario=MARIA"}, R"([{"liberado":"X"}])", "liberado inválido"},
      {{"numero=000001", "usuario=MARIA"}, R"([{"liberado":"s"}])", "liberado inválido"},
      {{"numero=999999", "usuario=MARIA"}, R"([{"liberado":"S"}])", "ordem de compra inválida"},
      {{"numero=000001", "usuario=MARIA"}, R"([{"liberado":"S","motivo":"99"}])", "motivo inválido"},
      {{"numero=000001", "usuario=MARIA"}, R"([{"liberado":"S","classe":"99"}])", "classe inválida"},
      // 5000.01 against MARIA's 5000, whatever the state.
      {{"numero=000002", "usuario=MARIA"}, R"([{"liberado":"S"}])",
       "Ordem de compra excedeu o valor máximo permitido."},
      {{"numero=000002", "usuario=MARIA"}, R"([{"liberado":"N"}])",
       "Ordem de compra excedeu o valor máximo permitido."},
      {{"numero=000002", "usuario=MARIA"}, R"([{}])",
       "Ordem de compra excedeu o valor máximo permitido."},
      // Nobody of that name, and the name compared as the limit query compares it.
      {{"numero=000005", "usuario=NINGUEM"}, R"([{"liberado":"S"}])", "Parâmetro inválido. usuario."},
      {{"numero=000005", "usuario=maria"}, R"([{"liberado":"S"}])", "Parâmetro inválido. usuario."},
      // PAULO's only limit does not read as a number: no approval at all, not an unlimited one.
      {{"numero=000005", "usuario=PAULO"}, R"([{"liberado":"S"}])",
       "Ordem de compra excedeu o valor máximo permitido."},
  };
  for (const auto& c : casos)
    EXPECT_EQ(StatusOC(c.args, c.corpo), Erro(c.texto)) << c.args[0] << " " << c.corpo;
  // An empty array body is answered with an empty array and writes nothing.
  EXPECT_EQ(StatusOC({"numero=000001", "usuario=MARIA"}, "[]"), "[]");
  EXPECT_EQ(Ordens(), antes);
  EXPECT_EQ(LogErp(), V{});
  EXPECT_NE(Log().find("Parâmetro inválido. usuario."), std::string::npos);
}

TEST_P(Compras, PurchaseOrderStatusWrites) {
  auto ok = [](const std::string& numero, const std::string& liberado) {
    return R"([{"resultado":"Status da ordem de compra alterado com sucesso","numero":")" + numero +
           R"(","liberado":")" + liberado + R"("}])";
  };
  // Exactly MARIA's limit; ANA has no purchase limit at all; JOAO's larger limit is 5000.
  EXPECT_EQ(StatusOC({"numero=000003", "usuario=MARIA"}, R"([{"liberado":"S"}])"), ok("000003", "S"));
  // The success is also logged with the order number.
  EXPECT_NE(Log().find("Status da Ordem de Compra 000003 alterado com sucesso"), std::string::npos);
  EXPECT_EQ(StatusOC({"numero=000002", "usuario=ANA"}, R"([{"liberado":"S"}])"), ok("000002", "S"));
  EXPECT_EQ(StatusOC({"numero=000005", "usuario=JOAO", "empresa=001"}, R"([{"liberado":"N"}])"),
            ok("000005", "N"));
  // No state: back to analysis, with the reason's code stored and its text logged.
  EXPECT_EQ(StatusOC({"numero=000001", "usuario=MARIA"}, R"([{"motivo":"02","classe":"02"}])"),
            ok("000001", ""));
  // A long reason: the audit text stops at its 150th character.
  EXPECT_EQ(StatusOC({"numero=000004", "usuario=MARIA"}, R"([{"liberado":"N","motivo":"03"}])"),
            ok("000004", "N"));

  // The blank state with reason and class 02 was stored for 000001, 000004 keeps reason 03, and
  // 000006 was not touched by any call.
  EXPECT_EQ(Ordens(), (V{"000001||02|02", "000002|S|-|02", "000003|S|-|01", "000004|N|03|01",
                         "000005|N|-|03", "000006||-|01"}));
  // The audit text carries the reason's description, not its code, and an absent reason or class
  // leaves its label empty.
  EXPECT_EQ(LogErp(),
            (V{"LIBERACAO DE OC|EM ANALISE OC: 000001 MOTIVO: PREÇO ACIMA DA TABELA CLASSE: 02|_001|000001|MARIA",
               "LIBERACAO DE OC|LIBERADO OC: 000002 MOTIVO:  CLASSE: |_001|000002|ANA",
               "LIBERACAO DE OC|LIBERADO OC: 000003 MOTIVO:  CLASSE: |_001|000003|MARIA",
               "LIBERACAO DE OC|REJEITADO OC: 000004 MOTIVO: FORNECEDOR COM ENTREGAS ATRASADAS NOS TRÊS ÚLTIMOS PEDIDOS, AGUARDAR NOVA COTAÇÃO DE PELO MENOS DOIS CONCORRENTES ANTES D|_001|000004|MARIA",
               "LIBERACAO DE OC|REJEITADO OC: 000005 MOTIVO:  CLASSE: |_001|000005|JOAO"}));
}

}  // namespace

ORV_INSTANCIA_MOTORES(Compras);
