// The representatives' upload and the checks before it, on each ERP engine with the
// configuration database on Firebird.
#include <gtest/gtest.h>

#include <thread>

#include "data/query.h"
#include "support/leituras.h"
#include "support/servico_teste.h"

using namespace orv;

namespace {

using V = std::vector<std::string>;

// Fixture for the upload tests: after the base setup it calls ComConfigurador and then opens its
// own connection to the configurator database in cfg_. The tests use cfg_ to read back what the
// service wrote.
class SfaEnvio : public teste::OperacoesTeste {
 protected:
  void SetUp() override {
    OperacoesTeste::SetUp();
    ComConfigurador();
    cfg_ = config_->NovaConexao();
  }
  // The extra connection is released before the base teardown runs.
  void TearDown() override {
    cfg_.reset();
    OperacoesTeste::TearDown();
  }
  // Reads rows joined by '|' and then commits. A later read therefore runs in a new transaction
  // instead of the one this read used.
  V Cfg(const std::string& sql) {
    auto r = teste::LinhasDe(*cfg_, sql);
    cfg_->Commit();
    return r;
  }
  // Every upload is posted as representative 0001. The lot is "7" unless a test passes another
  // number.
  std::string Envia(const std::string& corpo, const std::string& lote = "7") {
    return Post("UpdateEnviaInformacoes", corpo, {"codrep=0001", "lote=" + lote});
  }
  // An order for a customer of the lot or of the database; `extra` ends the object.
  static std::string Pedido(const std::string& numero, const std::string& ccli, const std::string& cnpj,
                            const std::string& itens, const std::string& extra = "") {
    // Builds one order object with a fixed issue date, terms "30/60" and a discount of 2.5. Its
    // md5 is "h" followed by the number, so "00020" gets "h00020". `extra` goes after the items
    // array and before the closing brace. Passing a Cliente fragment there, which starts with a
    // comma, adds a "cliente" member to the order.
    return R"({"ped_nume":")" + numero + R"(","ped_ccli":")" + ccli + R"(","ped_cc_cnpj":")" + cnpj +
           R"(","ped_dtem":"10/12/2026","ped_conp":"30/60","ped_pdesc":2.5,"ped_md5":"h)" + numero +
           R"(","itens":[)" + itens + "]" + extra + "}";
  }
  // The item number and quantity are written unquoted, so they reach the service as JSON numbers.
  // The price is always 25.5 and the delivery date is always the same.
  static std::string Item(int n, const std::string& codi = "A100", const std::string& qtde = "2") {
    return R"({"pedit_item":)" + std::to_string(n) + R"(,"pedit_codi":")" + codi +
           R"(","pedit_cor":"001","pedit_tam":"M","pedit_qtde":)" + qtde +
           R"(,"pedit_prec":25.5,"pedit_tipo":"P","pedit_dt_entrega":"20/01/2027"})";
  }
  // Returns a fragment that begins with a comma, meant for Pedido's `extra`. The "contatos" array
  // is added only when `contatos` is not empty.
  static std::string Cliente(const std::string& codi, const std::string& cnpj, const std::string& nome,
                             const std::string& contatos = "") {
    return R"(,"cliente":{"cli_codi":")" + codi + R"(","cli_nome":")" + nome + R"(","cli_cnpj":")" + cnpj +
           R"(","cli_mail":"compras@exemplo.com")" + (contatos.empty() ? "" : R"(,"contatos":[)" + contatos + "]") +
           "}";
  }
  // Connection opened in SetUp and reset in TearDown.
  std::unique_ptr<TOrvDatabase> cfg_;
};

TEST_P(SfaEnvio, OneLotWithTheEdgeCases) {
  const std::string contato =
      R"({"cont_ccli":"00100","cont_item":1,"cont_nome":"José","cont_nasc":"05/06/1990"})";
  // Five orders in one lot. 00020 has a lower-case product code. M0007 is one the service reports
  // as already transmitted. 00021 and 00022 both carry new customer 00100. 00023 names customer
  // 00999, which is neither in the lot nor in the database.
  const std::string corpo =
      "[" + Pedido("00020", "00003", "33444555000110", Item(1, "a100x") + "," + Item(2)) + "," +
      Pedido("M0007", "00003", "33444555000110", Item(1)) + "," +
      Pedido("00021", "00100", "66777888000199", Item(1),
             Cliente("00100", "66777888000199", "Loja Nova Ltda", contato)) + "," +
      Pedido("00022", "00100", "66777888000199", Item(1, "B200", "5"),
             Cliente("00100", "66777888000199", "Loja Nova Ltda")) + "," +
      Pedido("00023", "00999", "99999999000199", Item(1)) + "]";
  // All rejections come back as one string, each one quoted with escaped quotes and separated by a
  // comma. New customer 00100 appears once in CodClientes, mapped to 00006, even though two orders
  // carry it.
  EXPECT_EQ(Envia(corpo),
            R"([{"resultado":"TRUE","pedrejeitados":)"
            R"("\"Pedido Rejeitado: M0007 -  Já Transmitido para Empresa! Favor Verificar\",)"
            R"(\"Pedido Rejeitado: 00023 - Cliente Inexistente : 00999 | CNPJ : 99999999000199\"",)"
            R"("CodClientes":[{"codcli":"00006","codclirep":"00100"}]}])");

  // The new customer is written once and both its orders point at it.
  EXPECT_EQ(Cfg("SELECT CLI_CODI, CLI_CODREP, CLI_CODCLIREP, CLI_IDENVIADO, CLI_NOME, CLI_CNPJ FROM CLIENTE "
                "WHERE CLI_CODI > '00005'"),
            V{"00006|0001|00100|S|LOJA NOVA LTDA|66.777.888/0001-99"});
  // Decimals read back with a comma ("2,5"). The customer of 00021 and 00022 is rewritten to the
  // new code 00006. Every row's sync date must equal CURRENT_DATE as Firebird reports it.
  EXPECT_EQ(Cfg("SELECT PED_NUME, PED_CCLI, PED_NRLOTE, PED_CC_CNPJ, PED_PDESC, PED_DTSINCRONIZACAO FROM PEDIDO "
                "WHERE PED_NRLOTE = 7 ORDER BY PED_NUME"),
            (V{"00020|00003|7|33444555000110|2,5|" + Cfg("SELECT CURRENT_DATE FROM RDB$DATABASE")[0],
               "00021|00006|7|66777888000199|2,5|" + Cfg("SELECT CURRENT_DATE FROM RDB$DATABASE")[0],
               "00022|00006|7|66777888000199|2,5|" + Cfg("SELECT CURRENT_DATE FROM RDB$DATABASE")[0]}));
  // The product code keeps its case; a missing original price takes the price.
  EXPECT_EQ(Cfg("SELECT PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_QTDE, PEDIT_PREC_ORI, PEDIT_DT_ENTREGA "
                "FROM PED_ITEN WHERE PEDIT_CODREP = '0001' AND PEDIT_NUME <> 'M0007' "
                "ORDER BY PEDIT_NUME, PEDIT_ITEM"),
            (V{"00020|1|a100x|2|25,5|20/01/2027", "00020|2|A100|2|25,5|20/01/2027",
               "00021|1|A100|2|25,5|20/01/2027", "00022|1|B200|5|25,5|20/01/2027"}));
  // The contact's name is stored upper-cased, with the accented letter reading back as "?". The
  // birth date is cast to DATE so it compares without a time.
  EXPECT_EQ(Cfg("SELECT CONT_CCLI, CONT_ITEM, CONT_NOME, CAST(CONT_NASC AS DATE) FROM CONTATO_CLI WHERE CONT_CCLI = '00006'"),
            V{"00006|1|JOS?|05/06/1990"});
  // The log is read once and searched for each expected line.
  const std::string log = Log();
  for (const char* linha : {"Representante (0001) enviando pedidos com o lote 7",
                            "Representante (0001) gravando cliente novo: 00006",
                            "Representante (0001) gravando pedido: 00020",
                            "Representante (0001) gravando pedido: 00022",
                            "Representante (0001) finalizando o envio de pedidos com o lote 7"})
    EXPECT_NE(log.find(linha), std::string::npos) << linha;
  // The order with the unknown customer is never logged as being written.
  EXPECT_EQ(log.find("gravando pedido: 00023"), std::string::npos);

  // Sent again: every order was received before, nothing is written.
  const V pedidos = Cfg("SELECT PED_NUME FROM PEDIDO ORDER BY PED_CODREP, PED_NUME");
  EXPECT_EQ(Envia("[" + Pedido("00020", "00003", "33444555000110", Item(1)) + "," +
                  Pedido("00021", "00006", "66777888000199", Item(1)) + "]", "8"),
            R"([{"resultado":"TRUE","pedrejeitados":)"
            R"("\"Pedido Rejeitado: 00020 -  Já Transmitido para Empresa! Favor Verificar\",)"
            R"(\"Pedido Rejeitado: 00021 -  Já Transmitido para Empresa! Favor Verificar\"",)"
            R"("CodClientes":[]}])");
  EXPECT_EQ(Cfg("SELECT PED_NUME FROM PEDIDO ORDER BY PED_CODREP, PED_NUME"), pedidos);
}

TEST_P(SfaEnvio, MendedFaults) {
  // A customer that cannot be written gets no code, and its order no customer.
  const std::string longo(70, 'X');
  // A 70-character name makes the customer write fail. The order is then rejected as having no
  // customer, and the error is logged.
  EXPECT_EQ(Envia("[" + Pedido("00030", "00200", "77888999000111", Item(1), Cliente("00200", "77888999000111", longo)) + "]"),
            R"([{"resultado":"TRUE","pedrejeitados":"\"Pedido Rejeitado: 00030 - Não Encontrou o Cliente!\"",)"
            R"("CodClientes":[]}])");
  EXPECT_NE(Log().find("*** ERRO CLIENTE *** Representante (0001) mensagem: "), std::string::npos);
  // Only the five customers already present remain.
  EXPECT_EQ(Cfg("SELECT COUNT(*) FROM CLIENTE"), V{"5"});

  // An item that fails takes its order with it; the next order is kept.
  EXPECT_EQ(Envia("[" + Pedido("00031", "00003", "33444555000110", Item(1) + "," + Item(1, "B200")) + "," +
                  Pedido("00032", "00003", "33444555000110", Item(1)) + "]"),
            R"([{"resultado":"TRUE","pedrejeitados":"\"Pedido Rejeitado: 00031 - Erro ao Gravar Itens! Favor Verificar\"",)"
            R"("CodClientes":[]}])");
  // Neither the header nor any item of 00031 is left behind.
  EXPECT_EQ(Cfg("SELECT PED_NUME FROM PEDIDO WHERE PED_NUME IN ('00031', '00032')"), V{"00032"});
  EXPECT_EQ(Cfg("SELECT PEDIT_NUME, PEDIT_ITEM FROM PED_ITEN WHERE PEDIT_NUME IN ('00031', '00032')"),
            V{"00032|1"});

  // The first order's customer has no contacts, a later one's has.
  const std::string contato = R"({"cont_ccli":"00300","cont_item":1,"cont_nome":"Rita","cont_fone":"(47) 9999"})";
  // 00033 has no customer object. The later order's new customer 00300 still gets a code, and its
  // contact is saved.
  EXPECT_EQ(Envia("[" + Pedido("00033", "00003", "33444555000110", Item(1)) + "," +
                  Pedido("00034", "00300", "12121212000112", Item(1), Cliente("00300", "12121212000112", "Loja Rita", contato)) + "]"),
            R"([{"resultado":"TRUE","pedrejeitados":"","CodClientes":[{"codcli":"00006","codclirep":"00300"}]}])");
  // The contact name is upper-cased and the phone is kept exactly as sent.
  EXPECT_EQ(Cfg("SELECT CONT_CCLI, CONT_ITEM, CONT_NOME, CONT_FONE FROM CONTATO_CLI WHERE CONT_CCLI = '00006'"),
            V{"00006|1|RITA|(47) 9999"});
}

TEST_P(SfaEnvio, ConcurrentUploadsOfOneOrderStoreOneCopy) {
  // Builds a lot holding order 00040 with three items that all carry the same quantity, so each
  // thread's upload can be told apart by its quantities.
  auto lote = [&](const std::string& qtde) {
    return "[" + Pedido("00040", "00003", "33444555000110",
                        Item(1, "A100", qtde) + "," + Item(2, "A100", qtde) + "," + Item(3, "A100", qtde)) + "]";
  };
  std::string r1, r2;
  // The two uploads run at the same time, one in lot 20 with quantity 1 and one in lot 21 with
  // quantity 2.
  std::thread a([&] { r1 = Envia(lote("1"), "20"); });
  std::thread b([&] { r2 = Envia(lote("2"), "21"); });
  a.join();
  b.join();
  const std::string rejeitado = "Pedido Rejeitado: 00040";
  // Each bool adds 0 or 1. Exactly one of the two replies must reject order 00040.
  EXPECT_EQ((r1.find(rejeitado) != std::string::npos) + (r2.find(rejeitado) != std::string::npos), 1) << r1 << "\n" << r2;
  const V cabecalho = Cfg("SELECT PED_NRLOTE FROM PEDIDO WHERE PED_NUME = '00040'");
  ASSERT_EQ(cabecalho.size(), 1u);
  // The stored header's lot shows which upload won: lot 20 means quantity 1. All three items must
  // carry that same quantity, so a header from one upload never ends up with items from the other.
  const std::string qtde = cabecalho[0] == "20" ? "1" : "2";
  EXPECT_EQ(Cfg("SELECT PEDIT_ITEM, PEDIT_QTDE FROM PED_ITEN WHERE PEDIT_NUME = '00040' ORDER BY PEDIT_ITEM"),
            (V{"1|" + qtde, "2|" + qtde, "3|" + qtde}));
}

TEST_P(SfaEnvio, ValidarEntidadeSFA) {
  // CNPJs are accepted with or without a mask and always come back masked. Each trailing comment
  // gives the reason for its flag.
  EXPECT_EQ(Post("ValidarEntidadeSFA",
                 R"([{"cnpj":"20000000000120"},{"cnpj":"21.000.000/0001-21"},{"cnpj":"22000000000122"},)"
                 R"({"cnpj":"23000000000123"},{"cnpj":"24000000000124"},{"cnpj":"98765432000110"}])",
                 {"codrep=0001"}),
            R"([{"cnpj":"20.000.000/0001-20","entidade_valida":true},)"    // its own
            R"({"cnpj":"21.000.000/0001-21","entidade_valida":true},)"     // linked in CLI_COM
            R"({"cnpj":"22.000.000/0001-22","entidade_valida":false},)"    // another's
            R"({"cnpj":"23.000.000/0001-23","entidade_valida":false},)"    // inactive
            R"({"cnpj":"24.000.000/0001-24","entidade_valida":false},)"    // blocked
            R"({"cnpj":"98.765.432/0001-10","entidade_valida":true}])");   // new to the ERP
  // An empty list and a missing codrep each give an error reply instead of a list.
  EXPECT_EQ(Post("ValidarEntidadeSFA", "[]", {"codrep=0001"}), Erro("Entidade(s) inválida(s)."));
  EXPECT_EQ(Post("ValidarEntidadeSFA", R"([{"cnpj":"1"}])"), Erro("Parâmetro inválido: codrep"));

  // 999 values fill one list exactly; the 1,000th starts a second, under the same conditions.
  for (size_t n : {999u, 1000u}) {
    std::string corpo = "[";
    // Generates n-2 numbers from 50000000000000 upward and then appends two known CNPJs. For n=999
    // that is 997 generated plus 2, so the known pair ends the single list. For n=1000 the last
    // known one is the 1,000th value, and it must keep the same flag.
    for (size_t i = 0; i + 2 < n; ++i) corpo += R"({"cnpj":")" + std::to_string(50000000000000 + i) + R"("},)";
    corpo += R"({"cnpj":"20000000000120"},{"cnpj":"22000000000122"}])";
    const json::Value v = Json(Post("ValidarEntidadeSFA", corpo, {"codrep=0001"}));
    ASSERT_EQ(v.size(), n);
    EXPECT_EQ(json::Write(v[n - 2]), R"({"cnpj":"20.000.000/0001-20","entidade_valida":true})") << n;
    EXPECT_EQ(json::Write(v[n - 1]), R"({"cnpj":"22.000.000/0001-22","entidade_valida":false})") << n;
    // The first generated number, 50000000000000, comes back masked as "50.000.000/0000-00" and is
    // valid as new to the ERP.
    EXPECT_EQ(json::Write(v[0]), R"({"cnpj":"50.000.000/0000-00","entidade_valida":true})") << n;
  }
}

TEST_P(SfaEnvio, ValidarPedidoSFA) {
  // The reply is sorted by number, not kept in input order. An md5 found in the configuration sets
  // existe and gives the stored number: md5-m0007 sent as 00099 maps to M0007. renumerar does not
  // follow existe, since M0007 is not found by its md5 yet is flagged.
  EXPECT_EQ(Post("ValidarPedidoSFA",
                 R"([{"numero":"M0007","md5":"outro"},{"numero":"00010","md5":"md5-00010"},)"
                 R"({"numero":"00099","md5":"md5-m0007"},{"numero":"00098","md5":"novo"},)"
                 R"({"numero":"M0009","md5":"md5-clara"}])",
                 {"codrep=0001"}),
            R"([{"numero":"00010","md5":"md5-00010","existe":true,"numero_config":"00010","renumerar":true},)"
            R"({"numero":"00098","md5":"novo","existe":false,"numero_config":"","renumerar":false},)"
            R"({"numero":"00099","md5":"md5-m0007","existe":true,"numero_config":"M0007","renumerar":false},)"
            R"({"numero":"M0007","md5":"outro","existe":false,"numero_config":"","renumerar":true},)"
            R"({"numero":"M0009","md5":"md5-clara","existe":false,"numero_config":"","renumerar":false}])");
  EXPECT_EQ(Post("ValidarPedidoSFA", "[]", {"codrep=0001"}), Erro("Pedido(s) inválido(s)."));
  // A codrep of only a space counts as missing.
  EXPECT_EQ(Post("ValidarPedidoSFA", R"([{"numero":"1"}])", {"codrep= "}), Erro("Parâmetro inválido: codrep"));

  // The last value sorted is the 999th, then the 1,000th: both lists are searched.
  for (size_t n : {999u, 1000u}) {
    std::string corpo = "[";
    // The generated numbers are "0000-0" upward, and '-' sorts before '1', so every one of them
    // sorts before "00010". "00010" is therefore the 999th value when n=999 and the 1,000th when
    // n=1000. Its md5 must still be found in both cases.
    for (size_t i = 0; i + 1 < n; ++i) corpo += R"({"numero":"0000-)" + std::to_string(i) + R"(","md5":"x"},)";
    corpo += R"({"numero":"00010","md5":"md5-m0007"}])";
    const json::Value v = Json(Post("ValidarPedidoSFA", corpo, {"codrep=0001"}));
    ASSERT_EQ(v.size(), n);
    EXPECT_EQ(json::Write(v[n - 1]),
              R"({"numero":"00010","md5":"md5-m0007","existe":true,"numero_config":"M0007","renumerar":true})")
        << n;
    // The generated numbers are never flagged for renumbering.
    EXPECT_EQ(json::Write(*v[0].Find("renumerar")), "false");
  }
}

// Runs every test of this fixture once per ERP engine.
ORV_INSTANCIA_MOTORES(SfaEnvio);

}  // namespace
