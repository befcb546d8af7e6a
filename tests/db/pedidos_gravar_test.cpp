// Order writing on each engine: release flags, cancellation, new orders and changes, run
// through the operation table as the service runs them; concurrent orders and one pass
// over HTTP.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "api/json.h"
#include "api/server_methods.h"
#include "common/paths.h"
#include "data/query.h"
#include "data/sql_script.h"
#include "dm/dm.h"
#include "support/servico_teste.h"

using namespace orv;

namespace {

using V = std::vector<std::string>;

class PedidoGravar : public teste::OperacoesTeste {
 protected:
  // A new order for customer 000001 with three items sent as B, A, A; `troca` replaces
  // members of the header (a null value removes one).
  static std::string Corpo(const std::vector<std::pair<std::string, std::string>>& troca = {},
                           const std::string& itens = "") {
    std::vector<std::pair<std::string, std::string>> m = {
        {"codcli", "\"000001\""},
        {"codrep", "\"00001\""},
        {"tab_trans", "\"0001\""},
        {"dt_emissao", "\"10/03/2025\""},
        {"dt_fatura", "\"20/03/2025\""},
        {"entrega", "\"25/03/2025\""},
        {"tipo", "\"P\""},
        {"ped_cli", "\"NOVO-1\""},
        {"colecao", "\"V25\""},
        {"obs_producao", "\"Costura reforçada\""},
        {"itens",
         itens.empty()
             ? R"([{"codigo":"B200","cor":"003","tam":"G","qtde":2,"preco":40,"tipo":"P","qtde_f":5,"desconto":3,"qualidade":7},)"
               R"({"codigo":"A100","cor":"002","tam":"P","qtde":1,"preco":25.5,"tipo":"P"},)"
               R"({"codigo":"A100","cor":"001","tam":"M","qtde":3,"preco":25.5,"tipo":"P","nr_item":9}])"
             : itens}};
    for (const auto& [k, v] : troca) {
      bool achou = false;
      for (auto& par : m)
        if (par.first == k) par.second = v, achou = true;
      if (!achou) m.emplace_back(k, v);
    }
    std::string s = "[{";
    bool primeiro = true;
    for (const auto& [k, v] : m) {
      if (v == "null" && k != "numero") continue;
      s += (primeiro ? "" : ",") + ("\"" + k + "\":" + v);
      primeiro = false;
    }
    return s + "}]";
  }
  // Other subsystems' fixtures keep their orders at 90000 and above, out of the writer's range.
  size_t Pedidos() { return Linhas("SELECT NUMERO FROM PEDIDO_001 WHERE NUMERO < '90000'").size(); }
  // A trigger that turns an order's number into the existing 00001 when `quando` holds: a
  // true collision on the key, whatever number the counter handed out.
  void Gatilho(const std::string& quando) {
    ExecutaScriptSQL(
        Db(),
        "--@FB\nSET TERM ^ ;\nCREATE TRIGGER PEDIDO_001_COLIDE FOR PEDIDO_001 BEFORE "
        "INSERT AS BEGIN IF (" +
            quando +
            ") THEN NEW.NUMERO = '00001'; END^\n"
            "SET TERM ; ^\n"
            "--@PG\nCREATE FUNCTION PEDIDO_001_COLIDE() RETURNS TRIGGER AS $$ BEGIN IF " +
            quando +
            " THEN NEW.NUMERO := '00001'; END IF; RETURN NEW; END $$ "
            "LANGUAGE plpgsql;\n"
            "CREATE TRIGGER PEDIDO_001_COLIDE BEFORE INSERT ON PEDIDO_001 FOR EACH "
            "ROW EXECUTE FUNCTION PEDIDO_001_COLIDE();\n",
        "gatilho");
  }
};

// --- Release flags and cancellation ---------------------------------------------------

TEST_P(PedidoGravar, StatusPedido) {
  // Order 00003 is already blocked (0): nothing written, success all the same.
  EXPECT_EQ(
      Post("StatusPedido", R"([{"bloqueio":"0"}])", {"numero=00003"}),
      R"([{"resultado":"Status do pedido alterado com sucesso","pedido":"00003","bloqueio":"0","financeiro":""}])");
  EXPECT_TRUE(Linhas("SELECT * FROM LOG").empty());

  EXPECT_EQ(Post("StatusPedido", R"([{"bloqueio":"2"}])", {"numero=00001"}),
            Erro("status inválido."));
  EXPECT_EQ(Post("StatusPedido", R"([{"bloqueio":"0","financeiro":"0"}])", {"numero=99999"}),
            Erro("Erro ao atualizar status pedido: pedido inválido."));
  EXPECT_EQ(Log().find("Status do Pedido 99999 alterado com sucesso"), std::string::npos);
  EXPECT_NE(Log().find("Erro ao atualizar status pedido. pedido inválido."), std::string::npos);

  EXPECT_EQ(
      Post("StatusPedido", R"([{"bloqueio":"0","financeiro":0}])",
           {"numero=00001", "usuario=maria"}),
      R"([{"resultado":"Status do pedido alterado com sucesso","pedido":"00001","bloqueio":"0","financeiro":"0"}])");
  EXPECT_EQ(Um("SELECT BLOQUEIO, FINANCEIRO FROM PEDIDO_001 WHERE NUMERO = '00001'"), "0|0");
  EXPECT_EQ(
      Linhas("SELECT TELA, DESCRICAO, OPERACAO, CHAVE, USUARIO FROM LOG ORDER BY TELA"),
      (V{"BLOQUEIO DO PEDIDO NO COM. |PEDIDO NR. 00001 BLOQUEADO COMERCIAL POR MARIA DATA "
         "FATURA 01/03/2025.|Alteração|00001|MARIA",
         "LIBERACAO DO PEDIDO NO FINAN. |PEDIDO NR. 00001 BLOQUEADO FINANCEIRO POR MARIA DATA "
         "FATURA 01/03/2025.|Alteração|00001|MARIA"}));
  // Releasing again, in another company, as the default user.
  EXPECT_EQ(
      Post("StatusPedido", R"([{"bloqueio":"0","financeiro":"2"}])",
           {"numero=00001", "empresa=002"}),
      R"([{"resultado":"Status do pedido alterado com sucesso","pedido":"00001","bloqueio":"0","financeiro":"2"}])");
  EXPECT_EQ(Um("SELECT BLOQUEIO, FINANCEIRO FROM PEDIDO_002"), "0|1");
  EXPECT_EQ(Um("SELECT DESCRICAO, USUARIO FROM LOG WHERE DESCRICAO LIKE '%API%'"),
            "PEDIDO NR. 00001 BLOQUEADO COMERCIAL POR API DATA FATURA 15/02/2025.|API");
}

TEST_P(PedidoGravar, CancelarPedido) {
  EXPECT_EQ(Chama("CancelarPedido", {"numero=00001"}),
            R"([{"resultado":"Pedido cancelado com sucesso","pedido":"00001"}])");
  // The open quantity joins what was cancelled before (B200 had 1 cancelled already).
  EXPECT_EQ(Linhas("SELECT CODIGO, QTDE, QTDE_CANC FROM PED_ITEN_001 WHERE NUMERO = '00001' ORDER "
                   "BY CODIGO"),
            (V{"A100|0|4", "B200|0|3"}));
  EXPECT_EQ(Um("SELECT TELA, DESCRICAO, OPERACAO FROM LOG"),
            "PEDIDO|CANCELAMENTO DE PEDIDO NR. 00001 CODIGO: 00001 CANCELA(S) FATURA(N) "
            "EXPEDICAO(N) ESTOQUE(N) ROMANEIO(N)|Movimentação");
  EXPECT_NE(Log().find("Pedido 00001 cancelado com sucesso"), std::string::npos);

  EXPECT_EQ(Chama("CancelarPedido", {"numero=99999"}),
            R"([{"method-error-400":"pedido inválido.","pedido":"99999"}])");
  EXPECT_EQ(Log().find("Pedido 99999 cancelado com sucesso"), std::string::npos);
  EXPECT_EQ(Linhas("SELECT * FROM LOG").size(), 1u);
}

// --- New orders ----------------------------------------------------------------------

TEST_P(PedidoGravar, NewOrderIsWrittenWhole) {
  ASSERT_EQ(Post("Pedido", Corpo({{"pgto", "\"ignorado\""}, {"codcond", "\"002\""}})),
            R"([{"resultado":"Pedido cadastrado com sucesso","pedido":"00005"}])");
  // Counter created at 1, advanced past the numbers already taken.
  EXPECT_EQ(Um("SELECT PROXIMO, TAMANHO FROM CODIGOS_001 WHERE TABELA = 'PEDIDO'"), "6|5");
  EXPECT_EQ(
      Um("SELECT CODCLI, CODREP, PED_CLI, TAB_TRANS, DT_EMISSAO, DT_FATURA, ENTREGA, "
         "FINANCEIRO, BLOQUEIO, PGTO, FATURA, COLECAO FROM PEDIDO_001 WHERE NUMERO = '00005'"),
      "000001|00001|NOVO-1|0001|10/03/2025|20/03/2025|25/03/2025|S|0|30 60 90 |100|V25");
  EXPECT_EQ(Um("SELECT COUNT(*) FROM PEDIDO_001 WHERE NUMERO = '00005' AND DT_ALTERA IS NOT NULL"),
            "1");
  // Sorted by code, colour and size; ORDEM counts products; forced columns.
  EXPECT_EQ(
      Linhas("SELECT CODIGO, COR, TAM, ORDEM, NR_ITEM, QTDE, PRECO, QTDE_F, DESCONTO, QUALIDADE, "
             "QTDE_CANC FROM PED_ITEN_001 WHERE NUMERO = '00005' ORDER BY CODIGO, COR, TAM"),
      (V{"A100|001|M|1|9|3|25,5|0|0|1|0", "A100|002|P|1|1|1|25,5|0|0|1|0",
         "B200|003|G|2|2|2|40|0|0|1|0"}));
  EXPECT_EQ(Um("SELECT NUMERO, CODREP, CODCLI, DT_EMISSAO FROM PED_COM_001"),
            "00005|00001|000001|10/03/2025");
  EXPECT_EQ(Um("SELECT NUMERO, AGENDAMENTO, OBS_PRODUCAO FROM PEDIDO4_001"),
            "00005|ENDERECO DE ENTREGA:\r\nRua das Flores - 120 - Sala 2\r\nCEP: 89010-000 - "
            "Centro\r\nBlumenau - SC|Costura reforçada");
  EXPECT_EQ(
      Um("SELECT TELA, DESCRICAO, OPERACAO, CHAVE, USUARIO, EMPRESA FROM LOG"),
      "PEDIDO|CADASTRO PEDIDO 00005, CLIENTE 000001, DT FAT 20/03/2025|Inclusão|00005|API|_001");
  EXPECT_NE(Log().find("Pedido 00005 inserido com sucesso"), std::string::npos);
}

TEST_P(PedidoGravar, RefusedOrdersWriteNothing) {
  struct Caso {
    std::string corpo;
    std::string resposta;
  } casos[] = {
      {Corpo({{"ped_cli", "\"PC-77\""}}), Erro("Erro ao processar pedido: Pedido PC-77 já está "
                                               "registrado no sistema ZENDRA com o número 00001")},
      {Corpo({{"codcli", "\"999999\""}}), Erro("codcli/cnpj inválido.")},
      {Corpo({{"codcli", "null"}, {"cnpj", "\"99.999.999/0001-99\""}}),
       Erro("codcli/cnpj inválido.")},
      {Corpo({{"codrep", "\"\""}}), Erro("codrep inválido")},
      {Corpo({{"codrep", "\"  \""}}), Erro("codrep inválido")},
      {Corpo({{"tab_trans", "null"}}), Erro("tab_trans inválido")},
      {Corpo({{"entrega", "\"\""}}), Erro("entrega inválido")},
      {Corpo({{"itens", "null"}}), Erro("Pedido não pode ser gravado sem itens.")},
      {Corpo({{"itens", "[]"}}), Erro("Pedido não pode ser gravado sem itens.")},
      {Corpo({}, R"([{"codigo":"Z9","cor":"001","tam":"M","qtde":1,"tipo":"P"}])"),
       R"([{"method-error-400":"Erro ao processar pedido: Item não existe Codigo: Z9 Cor: 001 Tam: M","itens":[{"codigo":"Z9","cor":"001","tam":"M"}]}])"},
      {Corpo({}, R"([{"codigo":"A100","cor":"001","tam":"M","qtde":1,"tipo":""}])"),
       Erro("tipo inválido")},
      // A header of another kind checks nothing first; the item's own kind still resolves it.
      {Corpo({{"tipo", "\"X\""}}, R"([{"codigo":"Z9","cor":"001","tam":"M","qtde":1,"tipo":"P"}])"),
       Erro("Erro ao processar pedido: Item não existe Codigo: Z9 Cor: 001 Tam: M")},
      {Corpo({{"tipo", "\"M\""}}, R"([{"codigo":"TEC02","cor":"010","qtde":1,"tipo":"M"}])"),
       R"([{"method-error-400":"Erro ao processar pedido: Item não existe Codigo: TEC02 Cor: 010 Tam: ","itens":[{"codigo":"TEC02","cor":"010","tam":""}]}])"},
      // Stock: 10 in stock + 2 shipped - 4 open in released orders = 8.
      {Corpo(
           {{"validar_estoque", "\"S\""}},
           R"([{"codigo":"A100","cor":"001","tam":"M","qtde":9,"tipo":"P"},{"codigo":"B200","cor":"003","tam":"G","qtde":1,"tipo":"P"}])"),
       R"([{"method-error-400":"Pedido inválido, Item com estoque insuficiente: ","itens":[{"codigo":"A100","cor":"001","tam":"M"}]}])"},
      {Corpo({{"validar_estoque", "\"S\""}, {"colecao_estoque", "\"V25,X'Y\""}},
             R"([{"codigo":"A100","cor":"001","tam":"M","qtde":9,"tipo":"P"}])"),
       R"([{"method-error-400":"Pedido inválido, Item com estoque insuficiente: ","itens":[{"codigo":"A100","cor":"001","tam":"M"}]}])"},
      {Corpo({{"empresa", "\"001'--\""}}), ""},
  };
  for (const auto& c : casos) {
    std::string r = Post("Pedido", c.corpo);
    if (c.resposta.empty())
      EXPECT_EQ(r.rfind("[{\"method-error-400\":\"Erro ao processar Pedido: ", 0), 0u) << r;
    else
      EXPECT_EQ(r, c.resposta) << c.corpo;
  }
  EXPECT_EQ(Pedidos(), 4u);
  EXPECT_TRUE(Linhas("SELECT * FROM CODIGOS_001 WHERE TABELA = 'PEDIDO'").empty());
  EXPECT_TRUE(Linhas("SELECT * FROM LOG").empty());
}

TEST_P(PedidoGravar, AcceptedVariants) {
  struct Caso {
    const char* nome;
    std::string corpo;
    std::string consulta;  // of the new order 00005, 00006, ...
    V esperado;
  } casos[] = {
      // Only the tax number, unformatted.
      {"cnpj",
       Corpo({{"codcli", "null"}, {"cnpj", "\"11222333000181\""}, {"ped_cli", "\"C1\""}}),
       "SELECT CODCLI FROM PEDIDO_001 WHERE PED_CLI = 'C1'",
       {"000001"}},
      // Orders without a customer number are not duplicates of each other.
      {"sem ped_cli 1",
       Corpo({{"ped_cli", "null"}}),
       "SELECT COUNT(*) FROM PEDIDO_001 WHERE PED_CLI IS NULL",
       {"2"}},
      {"sem ped_cli 2",
       Corpo({{"ped_cli", "\"\""}}),
       "SELECT COUNT(*) FROM PEDIDO_001 WHERE PED_CLI IS NULL",
       {"3"}},
      // A barcode registered as an extra barcode of the SKU.
      {"pa_barra",
       Corpo({{"ped_cli", "\"C2\""}}, R"([{"barra":"1234567890128","qtde":1,"tipo":"P"}])"),
       "SELECT I.CODIGO, I.COR, I.TAM FROM PED_ITEN_001 I JOIN PEDIDO_001 P ON P.NUMERO = I.NUMERO "
       "WHERE P.PED_CLI = 'C2'",
       {"B200|003|G"}},
      // A main barcode, and a material by code and colour.
      {"barra",
       Corpo({{"ped_cli", "\"C3\""}}, R"([{"barra":"7890000000028","qtde":1,"tipo":"P"}])"),
       "SELECT I.CODIGO, I.COR, I.TAM FROM PED_ITEN_001 I JOIN PEDIDO_001 P ON P.NUMERO = I.NUMERO "
       "WHERE P.PED_CLI = 'C3'",
       {"A100|002|P"}},
      {"material",
       Corpo({{"ped_cli", "\"C8\""}, {"tipo", "\"M\""}},
             R"([{"codigo":"TEC01","cor":"010","qtde":2,"tipo":"M"}])"),
       "SELECT I.CODIGO, I.COR, I.TAM FROM PED_ITEN_001 I JOIN PEDIDO_001 P ON P.NUMERO = I.NUMERO "
       "WHERE P.PED_CLI = 'C8'",
       {"TEC01|010|0"}},
      // Within the stock, with only the collections asked for (order 00001 is V25).
      {"estoque",
       Corpo({{"ped_cli", "\"C4\""},
              {"validar_estoque", "\"S\""},
              {"colecao_estoque", "[\"I25\",\"\"]"}},
             R"([{"codigo":"A100","cor":"001","tam":"M","qtde":9,"tipo":"P"}])"),
       "SELECT COUNT(*) FROM PEDIDO_001 WHERE PED_CLI = 'C4'",
       {"1"}},
      // Lower-case "s" runs no check.
      {"estoque s",
       Corpo({{"ped_cli", "\"C5\""}, {"validar_estoque", "\"s\""}},
             R"([{"codigo":"A100","cor":"001","tam":"M","qtde":900,"tipo":"P"}])"),
       "SELECT COUNT(*) FROM PEDIDO_001 WHERE PED_CLI = 'C5'",
       {"1"}},
      // Given flags win over the defaults; no address, no delivery record.
      {"flags",
       Corpo({{"ped_cli", "\"C6\""},
              {"codcli", "\"000002\""},
              {"bloqueio", "\"1\""},
              {"financeiro", "\"1\""}}),
       "SELECT P.BLOQUEIO, P.FINANCEIRO, (SELECT COUNT(*) FROM PEDIDO4_001 D WHERE D.NUMERO = "
       "P.NUMERO) "
       "FROM PEDIDO_001 P WHERE P.PED_CLI = 'C6'",
       {"1|1|0"}},
      // Another company.
      {"empresa",
       Corpo({{"ped_cli", "\"C7\""}, {"empresa", "\"002\""}}),
       "SELECT NUMERO, (SELECT COUNT(*) FROM PED_ITEN_002 I WHERE I.NUMERO = P.NUMERO) FROM "
       "PEDIDO_002 P "
       "WHERE PED_CLI = 'C7'",
       {"00002|3"}},
  };
  for (const auto& c : casos) {
    std::string r = Post("Pedido", c.corpo);
    EXPECT_EQ(r.rfind(R"([{"resultado":"Pedido cadastrado com sucesso","pedido":")", 0), 0u)
        << c.nome << ": " << r;
    EXPECT_EQ(Linhas(c.consulta), c.esperado) << c.nome;
  }
}

TEST_P(PedidoGravar, PaymentScheduleFromTheCondition) {
  {
    TOrvQuery q(&Db());
    q.SQL.Add(
        "INSERT INTO CONDICAO_001 (CODCOND, DESCRICAO, PRAZOINI, NRDIA, NRPAR) VALUES ('003', "
        "'15/28', 15, 28, 2)");
    q.ExecSQL();
    Db().Commit();
  }
  struct Caso {
    const char* codcond;
    const char* pgto;
  } casos[] = {
      {"001", "0  "},        // cash: the initial term alone
      {"002", "30 60 90 "},  // initial term equal to the interval
      {"003", "28 56 "},     // an initial term shorter than the interval gives way to it
      {"9'9", ""},           // unknown (and quoted) code: empty schedule
  };
  int n = 0;
  for (const auto& c : casos) {
    std::string pedCli = "\"CC" + std::to_string(++n) + "\"";
    std::string r = Post("Pedido", Corpo({{"ped_cli", pedCli},
                                          {"codcond", std::string("\"") + c.codcond + "\""},
                                          {"pgto", "\"ignorado\""}}));
    EXPECT_NE(r.find("Pedido cadastrado com sucesso"), std::string::npos) << r;
    EXPECT_EQ(Um("SELECT COALESCE(PGTO, '') FROM PEDIDO_001 WHERE PED_CLI = 'CC" +
                 std::to_string(n) + "'"),
              c.pgto)
        << c.codcond;
  }
}

TEST_P(PedidoGravar, FailureAfterNumberingStoresNothing) {
  // The delivery record fails (production note too long) after header and items went in.
  std::string r = Post("Pedido", Corpo({{"obs_producao", "\"" + std::string(300, 'x') + "\""}}));
  EXPECT_EQ(r.rfind("[{\"method-error-400\":\"Erro ao processar Pedido: ", 0), 0u) << r;
  EXPECT_EQ(Pedidos(), 4u);
  EXPECT_TRUE(Linhas("SELECT * FROM PED_ITEN_001 WHERE NUMERO = '00005'").empty());
  EXPECT_TRUE(Linhas("SELECT * FROM PED_COM_001").empty());
  // The number is gone for good: the next order leaves a gap.
  EXPECT_EQ(Post("Pedido", Corpo()),
            R"([{"resultado":"Pedido cadastrado com sucesso","pedido":"00006"}])");
}

TEST_P(PedidoGravar, KeyCollisionsTakeANewNumberAtMostFiveTimes) {
  // Every number handed out lands on the existing 00001 by the time the key is checked: a
  // real collision on the key each time. The header is tried six times, each time with a
  // fresh number, then the error ends the order.
  Gatilho("'1' = '1'");
  std::string r = Post("Pedido", Corpo());
  EXPECT_EQ(r.rfind("[{\"method-error-400\":\"Erro ao processar Pedido: ", 0), 0u) << r;
  EXPECT_EQ(Um("SELECT PROXIMO FROM CODIGOS_001 WHERE TABELA = 'PEDIDO'"), "11");
  EXPECT_EQ(Pedidos(), 4u);
  EXPECT_TRUE(Linhas("SELECT * FROM PED_ITEN_001 WHERE NUMERO BETWEEN '00005' AND '89999'").empty());
}

TEST_P(PedidoGravar, ACollisionTakesTheNextNumber) {
  // 00005 collides with the existing 00001 on the key; 00006 does not.
  Gatilho("NEW.NUMERO = '00005'");
  EXPECT_EQ(Post("Pedido", Corpo()),
            R"([{"resultado":"Pedido cadastrado com sucesso","pedido":"00006"}])");
  EXPECT_EQ(Linhas("SELECT NUMERO FROM PEDIDO_001 WHERE NUMERO BETWEEN '00005' AND '89999'"), (V{"00006"}));
  EXPECT_EQ(
      Linhas("SELECT NUMERO, COUNT(*) FROM PED_ITEN_001 WHERE NUMERO BETWEEN '00005' AND '89999' GROUP BY NUMERO"),
      (V{"00006|3"}));
  EXPECT_EQ(Linhas("SELECT NUMERO FROM PED_COM_001"), (V{"00006"}));
  EXPECT_EQ(Linhas("SELECT NUMERO FROM PEDIDO4_001"), (V{"00006"}));
}

TEST_P(PedidoGravar, AnotherUniqueRuleEndsTheOrderAtOnce) {
  // Two orders with the same OBS under a unique rule other than the key: the second fails on
  // its first attempt with the engine's text, and the counter moves by one only.
  struct Caso {
    const char* nome;
    std::string cria, remove;
  } casos[] = {
      {"unique index", "CREATE UNIQUE INDEX PEDIDO_001_OBS ON PEDIDO_001 (OBS)",
       "DROP INDEX PEDIDO_001_OBS"},
      // Firebird words it "UNIQUE KEY constraint ... on table PEDIDO_001".
      {"unique constraint", "ALTER TABLE PEDIDO_001 ADD CONSTRAINT PEDIDO_001_OBS UNIQUE (OBS)",
       "ALTER TABLE PEDIDO_001 DROP CONSTRAINT PEDIDO_001_OBS"},
      // An expression that names NUMERO is still not the key.
      {"expression",
       EhPG() ? "CREATE UNIQUE INDEX PEDIDO_001_OBS ON PEDIDO_001 ((COALESCE(OBS, NUMERO)))"
              : "CREATE UNIQUE INDEX PEDIDO_001_OBS ON PEDIDO_001 COMPUTED BY "
                "(COALESCE(OBS, NUMERO))",
       "DROP INDEX PEDIDO_001_OBS"},
  };
  int n = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string k = std::to_string(++n);
    Executa(c.cria);
    ASSERT_NE(Post("Pedido", Corpo({{"ped_cli", "\"U" + k + "A\""}, {"obs", "\"Mesma\""}}))
                  .find("Pedido cadastrado com sucesso"),
              std::string::npos);
    const int proximo = std::stoi(Um("SELECT PROXIMO FROM CODIGOS_001 WHERE TABELA = 'PEDIDO'"));
    const std::string r =
        Post("Pedido", Corpo({{"ped_cli", "\"U" + k + "B\""}, {"obs", "\"Mesma\""}}));
    EXPECT_EQ(r.rfind("[{\"method-error-400\":\"Erro ao processar Pedido: ", 0), 0u) << r;
    EXPECT_NE(r.find(EhPG() ? "duplicate key value" : "PEDIDO_001_OBS"), std::string::npos) << r;
    EXPECT_EQ(Um("SELECT PROXIMO FROM CODIGOS_001 WHERE TABELA = 'PEDIDO'"),
              std::to_string(proximo + 1));
    EXPECT_EQ(Um("SELECT COUNT(*) FROM PEDIDO_001 WHERE PED_CLI LIKE 'U" + k + "%'"), "1");
    Executa("DELETE FROM PEDIDO_001 WHERE OBS = 'MESMA'");
    // The last rule stays: the clone is dropped with the test, and the embedded engine fails
    // to drop an expression index when it runs inside the sanitizer build.
    if (&c != &casos[std::size(casos) - 1]) Executa(c.remove);
  }
}

TEST_P(PedidoGravar, ConcurrentNewOrdersGetTheirOwnNumbers) {
  std::string r1, r2;
  std::thread t1([&] { r1 = Post("Pedido", Corpo({{"ped_cli", "\"T1\""}})); });
  std::thread t2([&] { r2 = Post("Pedido", Corpo({{"ped_cli", "\"T2\""}})); });
  t1.join();
  t2.join();
  EXPECT_NE(r1.find("Pedido cadastrado com sucesso"), std::string::npos) << r1;
  EXPECT_NE(r2.find("Pedido cadastrado com sucesso"), std::string::npos) << r2;
  EXPECT_NE(r1, r2);
  EXPECT_EQ(
      Linhas("SELECT PED_CLI, (SELECT COUNT(*) FROM PED_ITEN_001 I WHERE I.NUMERO = P.NUMERO) "
             "FROM PEDIDO_001 P WHERE NUMERO BETWEEN '00005' AND '89999' ORDER BY PED_CLI"),
      (V{"T1|3", "T2|3"}));
}

// --- Changes -------------------------------------------------------------------------

TEST_P(PedidoGravar, ChangeTouchesOnlyItsFields) {
  EXPECT_EQ(
      Post("Pedido", R"([{"numero":"00001","tab_trans":"0002","ped_cli":"OUTRO","itens":[]}])"),
      R"([{"resultado":"Pedido alterado com sucesso","pedido":"00001"}])");
  EXPECT_EQ(Um("SELECT TAB_TRANS, PED_CLI, FRETE, PERIODO, OBS, ENTREGA FROM PEDIDO_001 WHERE "
               "NUMERO = '00001'"),
            "0002|PC-77||||10/03/2025");
  EXPECT_EQ(
      Um("SELECT COUNT(*) FROM PEDIDO_001 WHERE NUMERO = '00001' AND DT_ALTERA > '2025-02-11'"),
      "1");
  EXPECT_EQ(Linhas("SELECT CODIGO, QTDE FROM PED_ITEN_001 WHERE NUMERO = '00001' ORDER BY CODIGO"),
            (V{"A100|4", "B200|2"}));
  EXPECT_EQ(Um("SELECT DESCRICAO, OPERACAO FROM LOG"),
            "ALTERACAO PEDIDO 00001, TRANSP 0002|Inclusão");

  EXPECT_EQ(
      Post(
          "Pedido",
          R"([{"numero":"00002","frete":"12.75","entrega":"01/04/2025","periodo":"manhã","obs":"d'água"}])"),
      R"([{"resultado":"Pedido alterado com sucesso","pedido":"00002"}])");
  EXPECT_EQ(
      Um("SELECT TAB_TRANS, FRETE, ENTREGA, PERIODO, OBS FROM PEDIDO_001 WHERE NUMERO = '00002'"),
      "0002|12,75|01/04/2025|MANHã|D'áGUA");

  EXPECT_EQ(Post("Pedido", R"([{"numero":"99999","tab_trans":"0002"}])"),
            Erro("pedido não encontrado para alteração."));
  EXPECT_EQ(Post("Pedido", R"([{"numero":"  ","tab_trans":"0002"}])"),
            Erro("pedido inválido para alteração."));
}

// --- Over HTTP -----------------------------------------------------------------------

TEST_P(PedidoGravar, OverHttp) {
  Db().Close();  // the embedded engine gives the file to one process at a time
  teste::ServidorTeste srv(home_.Caminho());
  ASSERT_NE(srv.Porta(), 0) << srv.Saida();
  auto chama = [&](const std::string& metodo, const std::string& alvo,
                   const std::string& corpo = "") {
    return teste::Requisita(srv.Porta(), metodo, alvo, {{"Token", "Tok-Aurora-001"}}, corpo);
  };
  auto r = chama("POST", "/Pedido", Corpo());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.corpo, R"([{"resultado":"Pedido cadastrado com sucesso","pedido":"00005"}])");
  r = chama("GET", "/BuscarPedido?numero=00005");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.corpo.find(
                R"({"descricao":"Camiseta Básica","codigo":"A100","cor":"001","tam":"M","qtde":3)"),
            std::string::npos)
      << r.corpo;
  r = chama("POST", "/Pedido", Corpo());
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.corpo, Erro("Erro ao processar pedido: Pedido NOVO-1 já está registrado no sistema "
                          "ZENDRA com o número 00005"));
  r = chama("GET", "/PedidoLista?emissao=10/03/2025");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.corpo.find(R"("numero":"00005")"), std::string::npos) << r.corpo;
  r = chama("GET", "/CancelarPedido?numero=00005");
  EXPECT_EQ(r.corpo, R"([{"resultado":"Pedido cancelado com sucesso","pedido":"00005"}])");
}

ORV_INSTANCIA_MOTORES(PedidoGravar);

}  // namespace
