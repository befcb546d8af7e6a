// The representatives' data load: a configuration with its customers, the stock of its SKUs
// and the report screens, on each ERP engine with the configuration database on Firebird.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "data/query.h"
#include "dm/dm.h"
#include "support/leituras.h"
#include "support/servico_teste.h"

using namespace orv;

namespace {

using V = std::vector<std::string>;

// The fixture runs the service with the configurator. cfg_ is a connection of its own to the
// configuration database, used for setup statements.
class SfaCarga : public teste::OperacoesTeste {
 protected:
  // The base SetUp runs first, then ComConfigurador. Only after that does cfg_ connect through
  // config_.
  void SetUp() override {
    OperacoesTeste::SetUp();
    ComConfigurador();
    cfg_ = config_->NovaConexao();
  }
  // cfg_ is closed before the base TearDown takes the databases down.
  void TearDown() override {
    cfg_.reset();
    OperacoesTeste::TearDown();
  }
  // The statement is committed at once, so the service's own connection sees the change.
  void Cfg(const std::string& sql) {
    TOrvQuery q(cfg_.get());
    q.SQL.SetText(sql);
    q.ExecSQL();
    cfg_->Commit();
  }
  // The members of the load's one object, in order.
  V Membros(const std::string& resposta) {
    // This expects an array holding exactly one object. On any other size it records a failure and
    // returns no names.
    V r;
    const json::Value v = Json(resposta);
    EXPECT_EQ(v.size(), 1u) << resposta;
    if (v.size() == 1)
      for (const auto& [k, _] : v[0].members()) r.push_back(k);
    return r;
  }
  // One key of every row of one member.
  V Coluna(const std::string& resposta, const char* membro, const char* chave) {
    // An empty answer or an absent member gives an empty list. Every row of the member must have
    // the key, because the Find result is dereferenced.
    V r;
    const json::Value v = Json(resposta);
    if (const json::Value* m = v.size() ? v[0].Find(membro) : nullptr)
      for (const auto& o : m->items()) r.push_back(o.Find(chave)->AsText());
    return r;
  }
  std::string Carga(std::vector<std::string> args) {
    // Representative 0001 always goes first, ahead of the case's own arguments.
    args.insert(args.begin(), "codrep=0001");
    return Chama("CarregaDados", args);
  }
  std::string Estoque(const std::string& config) { return Chama("ProdutoEstoqueSFA", {"config=" + config}); }
  // The answer's row of one SKU as written.
  std::string Sku(const std::string& resposta, const std::string& codigo) {
    // This returns the first row whose codigo matches, written back as JSON. If none matches, it
    // returns a marker followed by the whole answer, so the failure message shows what came back.
    const json::Value v = Json(resposta);
    for (const auto& o : v.items())
      if (const json::Value* c = o.Find("codigo"); c && c->AsText() == codigo) return json::Write(o);
    return "<ausente> " + resposta;
  }
  std::string Relatorio(const std::string& codigo, const std::string& sql, std::vector<std::string> args = {}) {
    args.insert(args.begin(), "codigo=" + codigo);
    // The body is the array built by Corpo, and the report code goes first among the URL
    // arguments.
    return Post("UpdateCarregaDados", json::Write(Corpo(sql)), args);
  }
  static json::Value Corpo(const std::string& sql) {
    // Corpo builds a one-element array holding an object with the SQL under "sql".
    auto o = json::Value::Object();
    o.Add("sql", json::Value::String(sql));
    auto a = json::Value::Array();
    a.Push(std::move(o));
    return a;
  }
  std::unique_ptr<TOrvDatabase> cfg_;
};

// These are the member names of a full load for configuration 1, in the order the answer must list
// them.
const V kTodas = {"PRODUTO", "PRODUTO_ORDEM", "COLECAO", "CONDICAO", "COTAS", "TABPRECO",
                  "TABPRE_PRODUTO", "CLIENTE", "CONTATO_CLI", "PA_ITEN", "CONFIG_IMAGEM", "TABPRZ"};

// --- CarregaDados ---------------------------------------------------------------------------

TEST_P(SfaCarga, MembersAndCustomersByArguments) {
  const V clientes = {"CLIENTE", "CONTATO_CLI"};
  const V todosClientes = {"00001", "00002", "00003", "00004"}, incrementais = {"00001", "00002"};
  // Each case holds its arguments, the expected member names, the sorted customer codes and the
  // sorted customer codes of the contacts. Without a reload only 00001 and 00002 come; a reload
  // sends all four customers.
  struct Caso {
    V args;
    V membros, clientes, contatos;
  } casos[] = {
      {{"config=1"}, kTodas, incrementais, {"00001"}},
      {{"config=1", "somente_cliente=true"}, clientes, incrementais, {"00001"}},
      {{"config=1", "somente_cliente=TRUE", "recarga_cliente=True"}, clientes, todosClientes,
       {"00001", "00002", "00003"}},
      {{"config=1", "somente_cliente=2", "recarga_cliente=1"}, clientes, todosClientes,
       {"00001", "00002", "00003"}},
      // "S" and "N" are not booleans: false, an incremental full load.
      {{"config=1", "somente_cliente=S", "recarga_cliente=S"}, kTodas, incrementais, {"00001"}},
      {{"config=1", "somente_cliente=0", "recarga_cliente=false"}, kTodas, incrementais, {"00001"}},
      // No collections, prices, quotas, terms or images.
      {{"config=2"}, {"PRODUTO", "CONDICAO", "CLIENTE", "CONTATO_CLI", "PA_ITEN"}, incrementais, {"00001"}},
  };
  for (const auto& c : casos) {
    // The case's last argument labels its failures.
    const std::string r = Carga(c.args);
    const std::string rotulo = c.args.back();
    EXPECT_EQ(Membros(r), c.membros) << rotulo;
    V codigos = Coluna(r, "CLIENTE", "cli_codi");
    // The order of the rows is not part of the contract, so both lists are sorted before
    // comparing.
    std::sort(codigos.begin(), codigos.end());
    EXPECT_EQ(codigos, c.clientes) << rotulo;
    V contatos = Coluna(r, "CONTATO_CLI", "cont_ccli");
    std::sort(contatos.begin(), contatos.end());
    EXPECT_EQ(contatos, c.contatos) << rotulo;
  }
  // Another representative's configuration without rows: an empty object.
  EXPECT_EQ(Chama("CarregaDados", {"config=77", "codrep=0009"}), "[{}]");
}

TEST_P(SfaCarga, IdenticalCustomersArriveOnceWithTheLowestCode) {
  for (const char* codigo : {"00120", "00095"})
    Cfg(std::string("INSERT INTO CLIENTE (CLI_CODI, CLI_CODREP, CLI_CODCLIREP, CLI_IDENVIADO, CLI_NOME, "
                    "CLI_CNPJ, CLI_DTCA, CLI_NRDIAS, CLI_OBSERVACAO) VALUES ('") +
        codigo + "', '0001', '" + codigo + "', 'N', 'LOJA GÊMEA', '66.777.888/0001-99', '2025-02-03', 30, 'Obs')");
  // Two rows share name and CNPJ, with codes 00120 and 00095.
  const std::string r = Carga({"config=1", "somente_cliente=true"});
  const json::Value v = Json(r);
  const json::Value* gemea = nullptr;
  for (const auto& o : v[0].Find("CLIENTE")->items())
    if (o.Find("cli_nome")->AsText() == "LOJA GÊMEA") {
      // A second row with the twin name fails here, because one was already found.
      EXPECT_EQ(gemea, nullptr) << r;
      gemea = &o;
    }
  ASSERT_NE(gemea, nullptr) << r;
  // The survivor carries the lower code 00095. Its date comes out as dd/mm/yyyy, cli_idenviado
  // reads "S" although 'N' was inserted, and empty columns stay null.
  EXPECT_EQ(json::Write(*gemea),
            R"({"cli_codi":"00095","cli_nome":"LOJA GÊMEA","cli_fant":null,"cli_cnpj":"66.777.888/0001-99",)"
            R"("cli_iest":null,"cli_tele":null,"cli_mail":null,"cli_ende":null,"cli_nend":null,"cli_comp":null,)"
            R"("cli_bair":null,"cli_tipo":null,"cli_cep":null,"cli_uf":null,"cli_dtca":"03/02/2025",)"
            R"("cli_nomcid":null,"cli_observacao":"Obs","cli_nrdias":30,"cli_idstatus":null,)"
            R"("cli_idenviado":"S","cli_przmedio":null})");
}

TEST_P(SfaCarga, ValuesByColumnKind) {
  // Columns the order PDF reads: the load hands over every column the table has.
  const std::string kColunasPDF = R"("prod_desc":null,"prod_unid":null,"prod_peso":null,"prod_colecao":null)";
  // Text is cleaned but not trimmed.
  Cfg("UPDATE PRODUTO SET PROD_DESCRICAO = '  Camiseta' || ASCII_CHAR(13) || 'Básica ' WHERE PROD_CODI = 'A100'");
  // The carriage return inside the description becomes a space, while the leading and trailing
  // spaces stay.
  const std::string r = Carga({"config=1"});
  const json::Value v = Json(r);
  ASSERT_EQ(v.size(), 1u) << r;
  auto membro = [&](const char* m) { return json::Write(*v[0].Find(m)); };
  // The products come as SF10 first, then A100. Prices are JSON numbers and empty columns are
  // null.
  EXPECT_EQ(membro("PRODUTO"),
            R"([{"prod_conf":1,"prod_codi":"SF10","prod_descricao":"Saia Plissada","prod_preco":89.9,)"
            R"("prod_dtlanc":"10/01/2025","prod_composicao":"100% viscose",)" + kColunasPDF + "},"
            R"({"prod_conf":1,"prod_codi":"A100","prod_descricao":"  Camiseta Básica ","prod_preco":25.5,)"
            R"("prod_dtlanc":null,"prod_composicao":null,)" + kColunasPDF + "}]");
  // A SMALLINT is not one of the number kinds: it travels as text.
  EXPECT_EQ(json::Write(v[0].Find("PA_ITEN")->items()[0]),
            R"({"pait_codi":"SF10","pait_cor":"010","pait_dscor":"Preto","pait_tam":"M","pait_idesgotado":"N",)"
            R"("pait_faixa_tam":"PMG","pait_pos_tam":"2","pait_bloqueia_est":"N"})");
  // Integer and decimal columns of the condition travel as numbers, and the text columns as
  // strings.
  EXPECT_EQ(membro("CONDICAO"),
            R"([{"cond_codcond":"002","cond_descricao":"30/60/90","cond_nrpar":3,"cond_diave":30,)"
            R"("cond_nrdia":30,"cond_entrada":"N","cond_descmax":5,"cond_prazoini":30,"cond_taxa":1.5,)"
            R"("cond_tabela":"SUL"}])");
  EXPECT_EQ(membro("COTAS"), R"([{"cotas_produto":"SF10","cotas_qtdcota":40}])");
  // The second image row has an empty string where the first has its stored value.
  EXPECT_EQ(membro("CONFIG_IMAGEM"),
            R"([{"cnfimg_config":1,"cnfimg_imagem":"iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP438DwHwAGgAJ/EEwb4QAAAABJRU5ErkJggg=="},)"
            R"({"cnfimg_config":1,"cnfimg_imagem":""}])");
  EXPECT_EQ(membro("TABPRZ"), R"([{"tabp_prazo":"P01","tabp_descricao":"Entrega imediata"}])");
  // The log must hold one download line for each table of kTodas.
  const std::string log = Log();
  for (const auto& t : kTodas)
    EXPECT_NE(log.find("Representante 0001 baixando carga de dados 1 - tabela " + t), std::string::npos) << t;
}

TEST_P(SfaCarga, ConfigNotAnIntegerEndsWithStatus500) {
  // cfg_ is closed before Inicia starts the server process, because that process takes the
  // configuration file.
  cfg_.reset();  // the server's process takes the configuration file
  Inicia();
  const auto r = Get("/CarregaDados?config=abc&codrep=0001");
  // A config that is not an integer ends with status 500, and the body mentions the value that was
  // sent.
  EXPECT_EQ(r.status, 500) << r.corpo;
  EXPECT_NE(r.corpo.find("abc"), std::string::npos) << r.corpo;
}

// --- ProdutoEstoqueSFA ----------------------------------------------------------------------

TEST_P(SfaCarga, StockByCompositionParameter) {
  // SF10 010 M: stock 10, shipping 3, production 5, orders 12, projected orders 5.
  const std::pair<const char*, const char*> casos[] = {
      {"EOP", "3"}, {"S", "6"}, {"N", "6"}, {"", "0"},  {"X", "3"},  {"J", "0"},
      {"EJ", "5"},  {"EXO", "18"}, {"SP", "6"}, {"EP", "0"},  // orders above stock: never negative
  };
  // The expected figures fit adding stock (E), shipping (X) and production (O), and subtracting
  // orders (P) and projected orders (J), with a floor of 0. For example, EOP gives 10 + 5 − 12 =
  // 3, EXO gives 18, EJ gives 5 and EP gives −2, reported as 0.
  for (const auto& [valor, qtde] : casos) {
    // The composition parameter is company parameter VEN 20. It is rewritten and committed before
    // each call.
    Executa(std::string("UPDATE EMP_PARAM SET VALOR = '") + valor + "' WHERE TIPO = 'VEN' AND CODIGO = 20");
    EXPECT_EQ(Sku(Estoque("1"), "SF10"), std::string(R"({"codigo":"SF10","cor":"010","tam":"M","qtde":)") + qtde + "}")
        << valor;
  }
  // Every SKU of the configuration's products in warehouses of priority 1 or 7, none twice.
  V codigos;
  // Each row is reduced to code, colour and size, so any duplicate would show up as an extra
  // entry.
  const json::Value v = Json(Estoque("1"));
  for (const auto& o : v.items())
    codigos.push_back(o.Find("codigo")->AsText() + " " + o.Find("cor")->AsText() + " " + o.Find("tam")->AsText());
  std::sort(codigos.begin(), codigos.end());
  EXPECT_EQ(codigos, (V{"A100 001 G", "A100 001 M", "A100 002 P", "SF10 010 M"}));
}

TEST_P(SfaCarga, StockOfMaterialsAndOfConfigurationsWithoutProducts) {
  // Configuration 3's material: 7.5 in stock; an empty colour does not count.
  Executa("INSERT INTO MAT_ITEN_001 (CODIGO, COR, DEPOSITO, LOTE, QTDE) VALUES ('TEC02', '020', '01', '000000', 7.5)");
  Executa("INSERT INTO MAT_ITEN_001 (CODIGO, COR, DEPOSITO, LOTE, QTDE) VALUES ('TEC02', '021', '01', '000000', 0)");
  EXPECT_EQ(Estoque("3"), R"([{"codigo":"TEC02","cor":"020","tam":"0","qtde":7.5}])");
  // Released but empty: no "IN ()" for the engine to refuse.
  EXPECT_EQ(Estoque("5"), "[]");
}

TEST_P(SfaCarga, StockOfAThousandAndFiveHundredProducts) {
  std::vector<std::string> codigos;
  for (int i = 1; i <= 1500; ++i) codigos.push_back("K" + std::to_string(10000 + i));
  // ListaCodigosEstoqueSFA turns the 1500 codes into IN lists joined by the given text.
  const std::string lista = ListaCodigosEstoqueSFA(codigos);
  const std::string emenda = ") OR PI.CODIGO IN (";
  // The joining text holds the only '(', so exactly one '(' means 1500 codes are split into
  // exactly two lists.
  ASSERT_EQ(std::count(lista.begin(), lista.end(), '('), 1) << "one list joins the next";
  // This pins down where the split falls, between the lists that hold K10999 and K11000.
  EXPECT_NE(lista.find("'K10999'" + emenda + "'K10999','K11000'"), std::string::npos);

  Cfg("INSERT INTO CONFIG (CONF_CODIGO, CONF_DESCRICAO, CONF_IDTPITEM) VALUES (6, 'Grande', 'P')");
  {
    TOrvQuery q(cfg_.get());
    q.SQL.SetText("INSERT INTO PRODUTO (PROD_CONF, PROD_CODI) VALUES (6, :C)");
    // This is an array insert: the array size is set to 1500, each row's value is set by index,
    // and Execute(1500) sends all the rows in one call.
    q.Params().SetArraySize(1500);
    for (int i = 0; i < 1500; ++i) q.ParamByName("C").SetAsString(codigos[static_cast<size_t>(i)], i);
    q.Execute(1500);
    cfg_->Commit();
  }
  // Only these four codes get ERP products and stock. They are the first and the last code and the
  // codes on each side of the split, and all four must come back.
  for (const char* c : {"K10001", "K10999", "K11000", "K11500"}) {
    Executa(std::string("INSERT INTO PRODUTO_001 (CODIGO, DESCRICAO) VALUES ('") + c + "', 'Kit')");
    Executa(std::string("INSERT INTO PA_ITEN_001 (CODIGO, COR, TAM, QUANTIDADE, DEPOSITO) VALUES ('") + c +
            "', '001', 'U', 2, '01')");
  }
  V achados;
  const json::Value v = Json(Estoque("6"));
  for (const auto& o : v.items()) achados.push_back(o.Find("codigo")->AsText());
  std::sort(achados.begin(), achados.end());
  EXPECT_EQ(achados, (V{"K10001", "K10999", "K11000", "K11500"}));
}

TEST_P(SfaCarga, StockRefusals) {
  // Configuration 2 gets item kind X, which the stock lookup does not take.
  Cfg("UPDATE CONFIG SET CONF_IDTPITEM = 'X' WHERE CONF_CODIGO = 2");
  const std::string prefixo = "Erro ao processar a busca de estoques: ";
  // Any config that is not a plain integer, including an empty one, gets the same
  // invalid-parameter answer.
  for (const char* config : {"1/**/OR/**/1=1", "abc", "", "1.5"})
    EXPECT_EQ(Estoque(config), Erro(prefixo + "Parâmetro inválido: config")) << config;
  for (const char* config : {"2", "99"}) {
    const std::string r = Estoque(config);
    // rfind with position 0 checks only that the answer starts with the error-400 member and the
    // prefix. Both an unknown item kind and an unknown configuration qualify.
    EXPECT_EQ(r.rfind(R"([{"method-error-400":")" + prefixo, 0), 0u) << config << " " << r;
  }
  EXPECT_NE(Log().find(prefixo + "Parâmetro inválido: config"), std::string::npos);
}

TEST_P(SfaCarga, StockOfAProductCodeWithAnApostrophe) {
  // The apostrophe is doubled in the SQL literals. The answer must carry the code with a single
  // apostrophe.
  Cfg("INSERT INTO PRODUTO (PROD_CONF, PROD_CODI) VALUES (1, 'D''A1')");
  Executa("INSERT INTO PRODUTO_001 (CODIGO, DESCRICAO) VALUES ('D''A1', 'Regata')");
  Executa("INSERT INTO PA_ITEN_001 (CODIGO, COR, TAM, QUANTIDADE, DEPOSITO) VALUES ('D''A1', '001', 'P', 4, '01')");
  EXPECT_EQ(Sku(Estoque("1"), "D'A1"), R"({"codigo":"D'A1","cor":"001","tam":"P","qtde":4})");
}

// --- UpdateCarregaDados ---------------------------------------------------------------------

TEST_P(SfaCarga, ReportParametersFromTheQuery) {
  Executa("INSERT INTO WID_VENDA (ID, GRUPO, DT_VENDA, VENDEDOR, QTDE, TOTAL) VALUES (9, 'C', CURRENT_DATE, 'ANA', 1, 1)");
  const std::string porData = "SELECT ID FROM WID_VENDA WHERE DT_VENDA = :data";
  // The :data argument in yyyy-mm-dd form is bound as a date and matches row 2 of the fixture.
  EXPECT_EQ(Relatorio("XXX", porData, {"data=2024-01-31"}), R"([{"id":"2"}])");
  // The impossible date 2024-02-30 matches only row 9, which is dated CURRENT_DATE.
  EXPECT_EQ(Relatorio("XXX", porData, {"data=2024-02-30"}), R"([{"id":"9"}])");
  EXPECT_EQ(Relatorio("XXX", porData, {"data=2024-01-01"}), "[]");
  // Any other form is text, as the client sent it.
  const std::string texto = "SELECT ID FROM WID_VENDA WHERE VENDEDOR || '' = :data";
  // Concatenating '' makes the column text, so the value is compared as the client sent it. The
  // slashed date then matches nothing.
  EXPECT_EQ(Relatorio("XXX", texto, {"data=31/01/2024"}), "[]");
  EXPECT_EQ(Relatorio("XXX", texto, {"data=JOAO"}), R"([{"id":"3"}])");
  // The lower-case argument name "grupo" fills the upper-case parameter :GRUPO.
  EXPECT_EQ(Relatorio("XXX", "SELECT ID FROM WID_VENDA WHERE GRUPO = :GRUPO ORDER BY ID", {"grupo=A"}),
            R"([{"id":"1"},{"id":"2"}])");
}

// Report code SFA01 formats values with a dot for thousands and a comma for decimals, and gives
// zero as "0". SFA02 builds a chart with one field entry per column, and SFA03 groups its list
// under headers taken from the first column.
TEST_P(SfaCarga, ReportShapes) {
  // Value cards, wrapped in a derived table that PostgreSQL takes only with a name.
  EXPECT_EQ(Relatorio("SFA01", "SELECT TOTAL, QTDE FROM WID_VENDA WHERE ID IN (1, 2) ORDER BY ID"),
            R"([{"descricao":"Total vendido","valor":"1.234,50"},{"descricao":"Total vendido","valor":"0"}])");
  // A chart: consecutive rows of one group are one point; the columns' axes.
  EXPECT_EQ(Relatorio("SFA02", "SELECT GRUPO, QTDE, ID FROM WID_VENDA ORDER BY ID"),
            R"([{"grafico":"Peças por grupo","tipo_grafico":3,)"
            R"("dados":[{"grupo":"A","qtde":"2","id":"1"},{"grupo":"B","qtde":"4","id":"3"}],)"
            R"("infoCampos":[{"campo":"grupo","descricao":"Peças por grupo","cor":"2","eixo":"Y"},)"
            R"({"campo":"qtde","descricao":"Peças por grupo","cor":"2","eixo":"X"},)"
            R"({"campo":"id","descricao":"Peças por grupo","cor":"2","eixo":"X"}]}])");
  // A list grouped by its first column: A, A, B.
  EXPECT_EQ(Relatorio("SFA03", "SELECT GRUPO, VENDEDOR, QTDE FROM WID_VENDA ORDER BY ID"),
            R"([{"LISTA":[{"CABECALHO":[{"Grupo":"A"}],"DETALHES":[{"Vendedor":"MARIA","Qtde":"2,00"},)"
            R"({"Vendedor":"MARIA","Qtde":"1,00"}]},{"CABECALHO":[{"Grupo":"B"}],)"
            R"("DETALHES":[{"Vendedor":"JOAO","Qtde":"4,00"}]}]}])");
  // A code without fields: the rows as they are.
  EXPECT_EQ(Relatorio("NADA", "SELECT GRUPO, QTDE FROM WID_VENDA WHERE ID < 3 ORDER BY ID"),
            R"([{"grupo":"A","qtde":"2"},{"grupo":"A","qtde":"1"}])");
  // A report query with no rows, or a body with no query, answers with an empty array.
  EXPECT_EQ(Relatorio("SFA01", "SELECT TOTAL FROM WID_VENDA WHERE ID = 0"), "[]");
  EXPECT_EQ(Post("UpdateCarregaDados", "[]", {"codigo=SFA01"}), "[]");
}

TEST_P(SfaCarga, FailingReportSqlAnswers500) {
  const std::string erro = R"([{"method-error-500":"Campos não configurados no relatório. Impossível continuar."}])";
  // A query that fails gets the message that the report's fields are not configured.
  EXPECT_EQ(Relatorio("SFA01", "SELECT NADA FROM WID_INEXISTENTE"), erro);
  // Whatever the client's SQL does is rolled back with the request.
  Relatorio("XXX", "DELETE FROM WID_VENDA");
  // The DELETE sent as a report query was rolled back, so the fixture's three rows remain.
  EXPECT_EQ(Um("SELECT COUNT(*) FROM WID_VENDA"), "3");
  cfg_.reset();
  Inicia();
  // Through the running server the same failure answers with HTTP status 500 and the same body.
  const auto r = ServicoTeste::Post("/UpdateCarregaDados?codigo=SFA01", json::Write(Corpo("SELECT NADA FROM WID_INEXISTENTE")));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.corpo, erro);
}

ORV_INSTANCIA_MOTORES(SfaCarga);

}  // namespace
