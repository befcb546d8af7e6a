// Receivables on each engine: the list with its filters, companies and pages, and the bank's
// payment notice, in this process and over the HTTPS port without a token.
#include <gtest/gtest.h>

#include <cstdio>

#include "api/json.h"
#include "support/servico_teste.h"
#include "support/tls_teste.h"

using namespace orv;

namespace {

using V = std::vector<std::string>;

// Fixture for the receivables list and the bank's payment notice. Its helpers read back the
// receivable state, client changes and audit rows that a notice writes.
class Financeiro : public teste::OperacoesTeste {
 protected:
  // Calls the FinanceiroLista operation with the given "name=value" query arguments.
  std::string Lista(std::vector<std::string> args) { return Chama("FinanceiroLista", args); }
  // "empresa/numero" of every row, in answer order.
  V Numeros(const std::string& resposta) {
    V r;
    const json::Value v = Json(resposta);
    for (const auto& o : v.items()) {
      // Any row without both fields is kept as its whole JSON, so an error answer shows in a
      // failed comparison.
      const json::Value *e = o.Find("empresa"), *n = o.Find("numero");
      r.push_back(e && n ? e->AsText() + "/" + n->AsText() : json::Write(o));
    }
    return r;
  }
  std::string Situacao(const std::string& empresa, const std::string& numero) {
    // Gives the receivable's SITUACAO and whether DT_STATUS is today, for example "P|hoje" right
    // after a notice.
    return Um("SELECT SITUACAO, CASE WHEN DT_STATUS = CURRENT_DATE THEN 'hoje' ELSE 'antes' END "
              "FROM RECEBER_" + empresa + " WHERE NUMERO = '" + numero + "'");
  }
  std::string AlteradoHoje(const std::string& empresa, const std::string& codcli) {
    // Counts the company's client rows changed today, which shows that a notice also touched the
    // client.
    return Um("SELECT COUNT(*) FROM ENTIDADE_" + empresa + " WHERE CODCLI = '" + codcli +
              "' AND DT_ALTERA = CURRENT_DATE");
  }
  V LogErp() {
    // Ordering by DESCRICAO keeps the expected audit rows in a fixed order.
    return Linhas("SELECT TELA, DESCRICAO, EMPRESA, CHAVE, USUARIO FROM LOG ORDER BY DESCRICAO");
  }
  // The success answer shared by every accepted notice.
  const std::string ok_ = R"([{"result":"Operação concluída."}])";
};

TEST_P(Financeiro, ListArgumentsAndFilters) {
  // A list without any date filter is refused.
  EXPECT_EQ(Lista({"empresa=001"}),
            Erro("Parâmetro de consulta inválido. Necessário informar data para consulta."));
  // todas_empresas needs usuario.
  EXPECT_EQ(Lista({"emissao=01/01/2000", "todas_empresas=S"}),
            Erro("Parâmetro de consulta inválido. Obrigatorio informar usuario para consultar "
                 "com todas_empresas."));
  // A refusal is also written to the service log.
  EXPECT_NE(Log().find("Necessário informar data para consulta."), std::string::npos);

  struct Caso {
    std::vector<std::string> args;
    V linhas;
  } casos[] = {
      {{"emissao=01/01/2000"},
       {"_001/R000001", "_001/R000002", "_001/R000003", "_001/R000005", "_001/R000006"}},
      // Eight characters compare whole; fourteen are a prefix.
      {{"emissao=01/01/2000", "cnpj=11.222.3"}, {}},
      {{"emissao=01/01/2000", "cnpj=11.222.333/000"}, {"_001/R000001", "_001/R000003"}},
      {{"emissao=01/01/2000", "situacao=0"}, {"_001/R000001", "_001/R000002", "_001/R000005"}},
      {{"emissao=01/01/2000", "situacao=1"}, {"_001/R000003"}},
      {{"emissao=01/01/2000", "situacao=2"},
       {"_001/R000001", "_001/R000002", "_001/R000003", "_001/R000005", "_001/R000006"}},
      {{"emissao=01/01/2000", "pedido=00001"}, {"_001/R000001", "_001/R000003"}},
      {{"vencimento=01/04/2025"}, {"_001/R000001"}},
      {{"pagamento=16/03/2025"}, {"_001/R000002"}},
      // Issued, state changed or paid since the day.
      {{"movimento=15/03/2025"}, {"_001/R000002", "_001/R000003"}},
      {{"movimento=01/03/2025"}, {"_001/R000001", "_001/R000002", "_001/R000003"}},
      {{"emissao=01/01/2000", "empresa=002"}, {"_002/R000001"}},
      {{"emissao=01/01/2000", "todas_empresas=S", "usuario=PAULO"},
       {"_001/R000001", "_001/R000002", "_001/R000003", "_001/R000005", "_001/R000006",
        "_002/R000001"}},
      {{"emissao=01/01/2000", "todas_empresas=S", "usuario=MARIA"}, {"_002/R000001"}},
      {{"emissao=01/01/2000", "todas_empresas=s", "usuario=PAULO", "empresa=002"},
       {"_002/R000001"}},
      {{"emissao=01/01/2030"}, {}},
  };
  // An empty expected list stands for the no-record error answer, not an empty array.
  for (const auto& c : casos) {
    std::string r = Lista(c.args);
    if (c.linhas.empty())
      EXPECT_EQ(r, Erro("Erro ao processar a lista do Financeiro: Nenhum registro encontrado"))
          << c.args.back();
    else
      EXPECT_EQ(Numeros(r), c.linhas) << c.args.back() << " " << r;
  }
}

TEST_P(Financeiro, ListRowOfAPartlyPaidReceivable) {
  auto v = Json(Lista({"emissao=01/01/2000", "pedido=00002"}));
  // Stops the test before v[0] is read when the filter does not match exactly one row.
  ASSERT_EQ(v.size(), 1u);
  std::vector<std::string> membros;
  // Keeping key and JSON value together in answer order also checks the order of the fields.
  for (const auto& [k, x] : v[0].members()) membros.push_back(k + "=" + json::Write(x));
  // Balance 200 + 10 - 50 - 5 - 15; the latest payment that moved money; returns summed.
  EXPECT_EQ(membros,
            (V{"cnpj=\"44.555.666/0001-02\"", "numero=\"R000002\"", "fatura=\"000202\"",
               "pedido=\"00002\"", "dt_emissao=\"01/02/2025\"", "dt_vencto=\"01/03/2025\"",
               "dt_pagto=\"20/03/2025\"", "valor=200", "saldo=140", "nrbanco=\"\"",
               "url_pix=\"\"", "banco=\"\"", "conta=\"\"", "carteira=\"\"", "dt_status=\"\"",
               "situacao=\"A\"", "tipo=\"CD\"", "val_dev=15", "valor_pago=50",
               "empresa=\"_001\""}));
}

TEST_P(Financeiro, ListFailureAndPages) {
  // 301 rows of both companies, inserted against their order.
  for (int i = 300; i >= 1; --i) {
    char n[16];
    // P%05d gives fixed-width numbers, P00001 to P00300, that sort as text.
    std::snprintf(n, sizeof n, "P%05d", i);
    Executa(std::string("INSERT INTO RECEBER_002 (NUMERO, FATURA, DT_EMISSAO, VALOR2, STATUS) "
                        "VALUES ('") + n + "', 'F', '2030-01-01', 1, 'N')");
  }
  Executa("INSERT INTO RECEBER_001 (NUMERO, FATURA, DT_EMISSAO, VALOR2, STATUS) "
          "VALUES ('Z00001', 'F', '2030-01-01', 1, 'N')");
  const std::vector<std::string> args = {"emissao=01/01/2030", "todas_empresas=S",
                                         "usuario=PAULO"};
  auto pagina = [&](const char* p) {
    auto a = args;
    a.push_back(std::string("pagina=") + p);
    return Numeros(Lista(a));
  };
  V um = pagina("1");
  // Page 1 holds 300 rows: company 001's row first, then P00001 to P00299 of company 002.
  ASSERT_EQ(um.size(), 300u);
  EXPECT_EQ(um[0], "_001/Z00001");
  EXPECT_EQ(um[1], "_002/P00001");
  EXPECT_EQ(um[299], "_002/P00299");
  // The 301st row is alone on page 2.
  EXPECT_EQ(pagina("2"), (V{"_002/P00300"}));

  // Dropping RECEBERB_001 makes the list query fail in the database.
  Executa("DROP TABLE RECEBERB_001");
  std::string r = Lista({"emissao=01/01/2000"});
  // The failure prefix is "lista Financeiro", not "lista do Financeiro" as in the no-record
  // answer.
  EXPECT_EQ(r.rfind(R"([{"method-error-400":"Erro ao processar a lista Financeiro: )", 0), 0u) << r;
  EXPECT_NE(Log().find("Erro ao processar a lista Financeiro "), std::string::npos);
}

TEST_P(Financeiro, NoticeMarksByIdOrBankNumber) {
  // REG-0001 is the id of company 001's R000001.
  EXPECT_EQ(Post("AlterarStatusFinanceiro", R"([{"id":"REG-0001","numeroConvenio":"1"}])"), ok_);
  EXPECT_EQ(Situacao("001", "R000001"), "P|hoje");
  // A notice also stamps the client's DT_ALTERA.
  EXPECT_EQ(AlteradoHoje("001", "000001"), "1");
  // The same number in company 002 stays as it was.
  EXPECT_EQ(Situacao("002", "R000001"), "A|antes");
  EXPECT_EQ(AlteradoHoje("002", "000001"), "0");
  // The audit row names the screen, the new state, the company, the document and the user API.
  EXPECT_EQ(LogErp(), (V{"RECEBER|ALTERACAO DA DUPLICATA: R000001 SITUACAO: P|_001|R000001|API"}));
  EXPECT_EQ(Um("SELECT OPERACAO FROM LOG"), "Alteração");

  // No such id: its last ten characters are company 002's bank number under the agreement
  // (company 001 has the same bank number under another one). The id is not cut to 20.
  Executa("UPDATE RECEBER_001 SET SITUACAO = 'A', DT_STATUS = NULL WHERE NUMERO = 'R000001'");
  EXPECT_EQ(Post("AlterarStatusFinanceiro",
                 R"([{"id":"ABCDEFGHIJKLMNO0000098765","numeroConvenio":"1234567"}])"),
            ok_);
  // The bank-number match marked company 002's receivable.
  EXPECT_EQ(Situacao("002", "R000001"), "P|hoje");
  EXPECT_EQ(AlteradoHoje("002", "000001"), "1");
  // Company 001's row with the same bank number stays unmarked.
  EXPECT_EQ(Situacao("001", "R000001"), "A|antes");
}

TEST_P(Financeiro, NoticeElements) {
  // The unknown middle element is logged and the others marked.
  EXPECT_EQ(Post("AlterarStatusFinanceiro",
                 R"([{"id":"REG-0001","numeroConvenio":"1"},{"id":"NAO-EXISTE","numeroConvenio":"1"},)"
                 R"({"id":"REG-2001","numeroConvenio":"1"}])"),
            ok_);
  EXPECT_EQ(Situacao("001", "R000001"), "P|hoje");
  EXPECT_EQ(Situacao("002", "R000001"), "P|hoje");
  // Sorted by description, the two marks come before the not-found row, which is keyed by the
  // unknown id.
  EXPECT_EQ(LogErp(),
            (V{"RECEBER|ALTERACAO DA DUPLICATA: R000001 SITUACAO: P|_001|R000001|API",
               "RECEBER|ALTERACAO DA DUPLICATA: R000001 SITUACAO: P|_001|R000001|API",
               "RECEBER|DUPLICATA NAO ENCONTRADA PARA ALTERACAO DE SITUACAO ID: NAO-EXISTE|_001|"
               "NAO-EXISTE|API"}));

  struct Caso {
    const char* corpo;
    std::string resposta;
  } casos[] = {
      {"[]", Erro("Corpo da requisição inválido.")},
      {R"([{"id":"REG-0001"},{"numeroConvenio":"1"},5])", Erro("Parâmetro inválido: id")},
      // Blank is absent: R000005, whose id is '', is not marked.
      {R"([{"id":"  ","numeroConvenio":"1"}])", Erro("Parâmetro inválido: id")},
      {R"([{"id":"","numeroConvenio":"1"},{"id":"REG-0001","numeroConvenio":" "}])",
       Erro("Parâmetro inválido: id")},
  };
  // Each body is refused as a whole with the message for its first bad element.
  for (const auto& c : casos) EXPECT_EQ(Post("AlterarStatusFinanceiro", c.corpo), c.resposta) << c.corpo;
  // The blank-id bodies did not mark R000005.
  EXPECT_EQ(Situacao("001", "R000005"), "A|antes");
}

TEST_P(Financeiro, NoticeFailureKeepsEarlierElements) {
  // Dropping company 002's client table makes the second element fail when the client is updated.
  Executa("DROP TABLE ENTIDADE_002");
  std::string r = Post("AlterarStatusFinanceiro",
                       R"([{"id":"REG-0001","numeroConvenio":"1"},{"id":"REG-2001","numeroConvenio":"1"}])");
  EXPECT_EQ(r.rfind(R"([{"method-error-400":"Erro ao alterar status do financeiro: )", 0), 0u) << r;
  EXPECT_NE(Log().find("Erro ao alterar status do financeiro: "), std::string::npos);
  // The first element's mark stays after the second fails.
  EXPECT_EQ(Situacao("001", "R000001"), "P|hoje");
  // The failing element left its receivable unmarked.
  EXPECT_EQ(Situacao("002", "R000001"), "A|antes");
}

TEST_P(Financeiro, NoticeOverTlsWithoutToken) {
  using namespace teste;
  // Static, so the CA and the bank certificate are generated once for all engine runs.
  static const Par ca = Gera("CA de teste", nullptr);
  static const Par banco = Gera("banco", &ca);
  // Writes the CA and the bank's certificate into the service home before it starts.
  EscreveCertificados(home_, ca, banco);
  int portaHttps = PortaLivre();
  // Starts the service with an HTTPS port as well as its plain port.
  Inicia("PortaHttps=" + std::to_string(portaHttps) + "\n");
  const std::string corpo = R"([{"id":"REG-0001","numeroConvenio":"1"}])";

  // The embedded engine lends the database to the server alone: the list reads it back.
  auto situacao = [&] {
    auto v = Json(Get("/FinanceiroLista?emissao=01/01/2000&pedido=00001&situacao=2"));
    // Returns "?" when the list answers with no rows.
    return v.size() ? v[0].Find("situacao")->AsText() : "?";
  };
  // On the plain port, a request without a token is refused.
  auto http = Requisita(srv_->Porta(), "POST", "/AlterarStatusFinanceiro", {}, corpo);
  EXPECT_EQ(http.corpo, Erro("Token Inválido"));
  // The refused request changed nothing.
  EXPECT_EQ(situacao(), "A");

  // Over TLS with the bank certificate signed by the test CA, the same request without a token is
  // accepted.
  std::string tls = RequisitaTls(static_cast<unsigned short>(portaHttps), "POST",
                                 "/AlterarStatusFinanceiro", &banco, corpo);
  EXPECT_NE(tls.find("HTTP/1.1 200"), std::string::npos) << tls;
  EXPECT_NE(tls.find(ok_), std::string::npos) << tls;
  // The accepted notice marked the receivable as paid.
  EXPECT_EQ(situacao(), "P");
}

}  // namespace

// Instantiates the parameterised Financeiro tests.
ORV_INSTANCIA_MOTORES(Financeiro);
