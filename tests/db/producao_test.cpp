// Production orders on each engine: returns moved through the route, refused returns that
// write nothing, a return racing another terminal, the order list, lot totals and
// consumption.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "data/query.h"
#include "dm/dm.h"
#include "dm/producao.h"
#include "support/servico_teste.h"

using namespace orv;

namespace {

using V = std::vector<std::string>;

// Tests production-order returns through the MovimentarOP service and the OPLista,
// BuscarMovimentacaoOP and BuscarConsumos queries on each engine, checking both the JSON answers
// and the rows left in FACCAO_001 (lots), FACCAO3_001 (moved pieces), OF_ITEN_001 and LOG. Every
// test starts from order 000100 part 01 with two lots at sector 020, of 6 and 8 pieces. Tests
// reshape that data with Executa before posting, then compare rows read back through Lotes, Linhas
// and Um. Hoje and Iso compute the expected return date that MovimentarOP writes from the local
// calendar day.
TDataHora Hoje() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return TDataHora::Data(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// Renders a date as YYYY-MM-DD so it can be compared in SQL; the 16-byte buffer holds the 10
// characters plus the terminator.
std::string Iso(const TDataHora& d) {
  char b[16];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", d.ano, d.mes, d.dia);
  return b;
}

// The helpers only build request text and read rows, so a test's whole state lives in the database
// the fixture provides.
class Producao : public teste::OperacoesTeste {
 protected:
  // A return of order 000100 part 01 at sector 020 from Alfa to Beta.
  std::string Movimenta(const std::string& itens, const std::string& extra = "") {
    // `extra` goes in right after terceiro_dest and before the item list, so it must begin with a
    // comma, as in `,"baixar_op":"S"`.
    return Post("MovimentarOP", R"([{"op":"000100","parte":"01","setor_atual":"020","terceiro_atual":"000011",)"
                                R"("terceiro_dest":"000012")" +
                                    extra + R"(,"itens":[)" + itens + "]}]");
  }
  // An item by product barcode: qtde pieces, of which quant_i go in the QUANT_I column; the
  // refusal cases show quant_i also counts against the lot's balance.
  static std::string Barra(int qtde, int quantI = 0) {
    return R"({"barra":"7890000000011","qtde":)" + std::to_string(qtde) + R"(,"quant_i":)" +
           std::to_string(quantI) + "}";
  }
  // Lot rows as IDENTIFICADOR|OP|CODCLI|QT_ORIG|QUANT|QUANT_I|MOV|ID_ANT.
  V Lotes() {
    // NULL columns come back empty, so a lot with no ID_ANT ends in a bare "|".
    return Linhas("SELECT IDENTIFICADOR, OP, CODCLI, QT_ORIG, QUANT, QUANT_I, MOV, ID_ANT FROM FACCAO_001 "
                  "ORDER BY IDENTIFICADOR");
  }
  // Polls every 10 ms, up to 3000 times (about 30 s), until some other session is blocked on a
  // lock; on Firebird it matches an UPDATE of FACCAO_001 by its text. It returns silently on
  // timeout, so the caller's later checks are what fail.
  void EsperaBloqueio() {
    const std::string sql =
        EhPG() ? "SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND datname = "
                 "current_database()"
               : "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND MON$ATTACHMENT_ID <> "
                 "CURRENT_CONNECTION AND MON$SQL_TEXT CONTAINING 'FACCAO_001 SET'";
    for (int i = 0; i < 3000 && Um(sql) == "0"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string ok_ = R"([{"resultado":"OP movimentada com sucesso"}])";
};

// Part "01XYZ" is accepted and the rows carry PARTE 01. The 10 pieces fill lot 1 first (6) and
// then lot 2 (4), and each new lot at 030 points back to its source through ID_ANT.
TEST_P(Producao, RetornoNoMeioDaRota) {
  EXPECT_EQ(Post("MovimentarOP", R"([{"op":"000100","parte":"01XYZ","setor_atual":"020","terceiro_atual":"000011",)"
                                 R"("terceiro_dest":"000012","itens":[)" + Barra(10, 3) + "]}]"),
            ok_);
  // 6 and 4 good pieces, the 3 of quant_i in the second lot; only the good ones move on.
  EXPECT_EQ(Lotes(), (V{"1|020|000011|6|6|0|1|", "2|020|000011|8|4|3|2|", "3|030|000012|6|0|0|1|1",
                        "4|030|000012|4|0|0|2|2"}));
  // The order's own price table (1.5); CODCLI the workshop it came from, CODCLI_ANT the next.
  EXPECT_EQ(Linhas("SELECT NUMERO, PEDIDO, CODCLI, CODCLI_ANT, CODIGO, COR, TAM, QT_ORIG, QUANT, QUANT_2, QUANT_I, "
                   "UNITARIO, VALOR, OP, PAGO, PARTE, MOV, ID_ANT, ESTOQUE FROM FACCAO3_001 ORDER BY ID_ANT"),
            (V{"000100|000001|000011|000012|A100|001|M|6|6|0|0|1,5|9|020|N|01|1|1|N",
               "000100|000001|000011|000012|A100|001|M|8|4|0|3|1,5|6|020|N|01|2|2|N"}));
  // DataPrevista comes from the production header; the expected date is recomputed from today so
  // the test passes on any day.
  const std::string previsto = Iso(DataPrevista(Hoje(), 3, 5));
  EXPECT_EQ(Um("SELECT COUNT(*) FROM FACCAO_001 WHERE OP = '030' AND PARTE = '01' AND FLUXO = 'R1' AND "
               "PEDIDO = '000001' AND DT_S = CURRENT_DATE AND DT_R = '" + previsto + "'"),
            "2");
  EXPECT_EQ(Um("SELECT COUNT(*) FROM FACCAO3_001 WHERE DT_LAN = CURRENT_DATE"), "2");
  EXPECT_EQ(Linhas("SELECT TELA, DESCRICAO, CHAVE FROM LOG"),
            V{"MOVIMENTO OF|MOVIMENTO DE OF NA FACCAO NR. 000100 DO SETOR 020 PARA SETOR 030 FACCAO 000012 MOV "
              "N. 2 ABRIR SETOR S.|000100"});
  // The grid keeps 14 pieces (6 + 8) in QTDE and nothing in QTDE_B, because 020 is not the last
  // sector.
  EXPECT_EQ(Um("SELECT QTDE || '|' || QTDE_B FROM OF_ITEN_001 WHERE COR = '001' AND TAM = 'M'"), "14|0");
}

// Sets parameter 100 of type FAC to 'S'; the DT_R checks below then expect a date from the
// planning table PCP_MOV_001.
TEST_P(Producao, DataDoPlanejamentoENumeroDeMovimentoOcupado) {
  Executa("UPDATE EMP_PARAM SET VALOR = 'S' WHERE CODIGO = 100 AND TIPO = 'FAC'");
  // Sector 030 already holds movements 1 and 3 of this order and part: the next is 4.
  for (const char* mov : {"1", "3"})
    Executa(std::string("INSERT INTO FACCAO_001 (NUMERO, PARTE, OP, CODCLI, CODIGO, COR, TAM, MOV, QT_ORIG) VALUES "
                        "('000100', '01', '030', '000012', 'A100', '001', 'M', ") + mov + ", 1)");
  // The two pieces come from lot 1, so the new lot is IDENTIFICADOR 5 (the 2 original lots plus
  // the 2 inserted), with ID_ANT 1 and QT_ORIG 2.
  EXPECT_EQ(Movimenta(Barra(2)), ok_);
  EXPECT_EQ(Um("SELECT MOV || '|' || ID_ANT || '|' || QT_ORIG FROM FACCAO_001 WHERE IDENTIFICADOR = 5"), "4|1|2");
  EXPECT_EQ(Um("SELECT COUNT(*) FROM FACCAO_001 WHERE IDENTIFICADOR = 5 AND DT_R = '2024-06-20'"), "1");
  // The moved-piece row shares the lot's movement number, 4: one past the highest already at 030,
  // not the gap at 2.
  EXPECT_EQ(Um("SELECT MOV FROM FACCAO3_001"), "4");
  // No planning row for the next sector: the zero of the date serial.
  Executa("DELETE FROM PCP_MOV_001");
  EXPECT_EQ(Movimenta(Barra(1)), ok_);
  // The second return makes lot 6.
  EXPECT_EQ(Um("SELECT COUNT(*) FROM FACCAO_001 WHERE IDENTIFICADOR = 6 AND DT_R = '1899-12-30'"), "1");
}

// Each preparation is applied on top of the earlier ones, so every case removes one more price
// source. VALOR is UNITARIO times the 2 pieces, written with a decimal comma.
TEST_P(Producao, PrecoDeCadaTabela) {
  struct {
    const char* preparo;
    const char* unitarioValor;
  } casos[] = {
      {"UPDATE OF1_001 SET TABELA = '001'", "1,5|3"},  // the order's table
      {"UPDATE OF1_001 SET TABELA = NULL", "2,25|4,5"},  // the workshop's
      {"UPDATE ENTIDADE_001 SET TABELA = NULL", "0,75|1,5"},  // the default region's, three places
      {"UPDATE REGIAO_001 SET PADRAO = 'N'", "0|0"},
  };
  for (const auto& c : casos) {
    Executa(c.preparo);
    // Clearing FACCAO3_001 before every return leaves one row for Um to read.
    Executa("DELETE FROM FACCAO3_001");
    EXPECT_EQ(Movimenta(Barra(2)), ok_) << c.preparo;
    EXPECT_EQ(Um("SELECT UNITARIO, VALOR FROM FACCAO3_001"), c.unitarioValor) << c.preparo;
  }
  // A lot's own price wins.
  Executa("UPDATE FACCAO_001 SET UNITARIO = 3.2 WHERE IDENTIFICADOR = 2");
  Executa("DELETE FROM FACCAO3_001");
  // By now the returns of 2 have used up lot 1's 6 pieces, so this single piece is drawn from lot
  // 2, whose own price of 3.2 overrides every table.
  EXPECT_EQ(Movimenta(Barra(1)), ok_);
  EXPECT_EQ(Um("SELECT UNITARIO, VALOR FROM FACCAO3_001"), "3,2|3,2");
}

TEST_P(Producao, UltimoSetor) {
  // Lots of parts 01 (finishes the grid) and 02 at 030, the last sector of R1.
  for (const char* parte : {"01", "02"})
    Executa(std::string("INSERT INTO FACCAO_001 (NUMERO, PARTE, OP, CODCLI, CODIGO, FLUXO, COR, TAM, MOV, QT_ORIG) "
                        "VALUES ('000100', '") + parte + "', '030', '000012', 'A100', 'R1', '001', 'M', 1, 5)");
  // This body has no terceiro_dest. `baixar` must be empty or end with a comma, because it sits
  // right before "itens".
  auto corpo = [](const char* parte, const char* baixar) {
    return std::string(R"([{"op":"000100","parte":")") + parte +
           R"(","setor_atual":"030","terceiro_atual":"000012",)" + baixar +
           R"("itens":[{"barra_cli":"CLI-A100-001M","qtde":3}]}])";
  };
  // Without baixar_op, a return from the last sector is refused, and the zero count below confirms
  // it wrote nothing.
  EXPECT_EQ(Post("MovimentarOP", corpo("01", "")), Erro("último setor do fluxo, impossível continuar."));
  EXPECT_EQ(Um("SELECT COUNT(*) FROM FACCAO3_001"), "0");
  EXPECT_EQ(Post("MovimentarOP", corpo("01", R"("baixar_op":"S",)")), ok_);
  EXPECT_EQ(Post("MovimentarOP", corpo("02", R"("baixar_op":"S",)")), ok_);
  EXPECT_EQ(Linhas("SELECT PARTE, QUANT FROM FACCAO_001 WHERE OP = '030' ORDER BY PARTE"), (V{"01|3", "02|3"}));
  // The 2 original lots plus the 2 inserted: closing the order adds no lot.
  EXPECT_EQ(Um("SELECT COUNT(*) FROM FACCAO_001"), "4");  // no lot opened
  EXPECT_EQ(Um("SELECT COUNT(*) FROM FACCAO3_001 WHERE CODCLI_ANT = '000010'"), "2");  // FAC 80
  // Only part 01 finishes the grid, so only its 3 pieces move from QTDE to QTDE_B: 14 - 3 = 11,
  // and 0 + 3 = 3.
  EXPECT_EQ(Um("SELECT QTDE || '|' || QTDE_B FROM OF_ITEN_001 WHERE COR = '001' AND TAM = 'M'"), "11|3");
}

// Each body is malformed in exactly one way, and the checks run in order: header fields, then
// items, then each barcode's balance.
TEST_P(Producao, RecusasNaoGravamNada) {
  const std::string cab = R"("op":"000100","parte":"01","setor_atual":"020","terceiro_atual":"000011")";
  struct {
    std::string corpo;
    std::string erro;
  } casos[] = {
      {R"([{"parte":"01","itens":[]}])", "setor_atual inválido."},
      {R"([{"op":"000100","setor_atual":"020","itens":[]}])", "parte inválida."},
      {"[{" + cab + "}]", "Impossível movimentar OP sem itens."},
      {R"([{"op":" ","parte":"01","setor_atual":"020","itens":[]}])", "op inválida."},
      {"[{" + cab + R"(,"terceiro_dest":"999999","itens":[]}])", "terceiro_dest inválido"},
      {R"([{"op":"000100","parte":"01","setor_atual":"020","terceiro_atual":"9'9","itens":[]}])",
       "terceiro_atual inválido"},
      {R"([{"op":"00'100","parte":"01","setor_atual":"020","terceiro_atual":"000011","itens":[]}])",
       "op inválida ou não localizada na facção."},
      {"[{" + cab + R"(,"itens":[{"barra":"000","qtde":1}]}])", "barra 000 inválido."},
      {"[{" + cab + R"(,"itens":[{"barra_cli":"X'X","qtde":1}]}])", "barracli X'X inválido."},
      {"[{" + cab + R"(,"itens":[{"barra":"7890000000035","qtde":1}]}])",
       "barra 7890000000035 não encontrado na facção."},
      {"[{" + cab + R"(,"itens":[)" + Barra(10) + "," + Barra(5) + "]}]",
       "barra 7890000000011 quantidade excedida. Impossível continuar."},
      {"[{" + cab + R"(,"itens":[)" + Barra(14, 1) + "]}]",
       "barra 7890000000011 quantidade excedida. Impossível continuar."},
      {"[{" + cab + R"(,"itens":[)" + Barra(-2) + "]}]",
       "barra 7890000000011 quantidade excedida. Impossível continuar."},
  };
  // After every refusal, the lots must still show no returns, FACCAO3_001 and LOG must be empty,
  // and only the service's own log may hold a message.
  for (const auto& c : casos) EXPECT_EQ(Post("MovimentarOP", c.corpo), Erro(c.erro)) << c.corpo;
  EXPECT_EQ(Lotes(), (V{"1|020|000011|6|0|0|1|", "2|020|000011|8|0|0|2|"}));
  EXPECT_EQ(Um("SELECT COUNT(*) FROM FACCAO3_001"), "0");
  EXPECT_TRUE(Linhas("SELECT * FROM LOG").empty());
  EXPECT_NE(Log().find("Impossível movimentar OP sem itens."), std::string::npos);
}

// terceiro_dest equals terceiro_atual, so each return only moves the pieces to the next sector of
// the free route.
TEST_P(Producao, RotaLivre) {
  // Part 02 follows the free route RL from the part's route: F2 first, then F1, then N3.
  Executa("INSERT INTO FACCAO_001 (NUMERO, PARTE, OP, CODCLI, CODIGO, COR, TAM, MOV, QT_ORIG) VALUES "
          "('000100', '02', 'F2', '000011', 'A100', '001', 'M', 1, 4)");
  auto move = [&](const char* setor) {
    return Post("MovimentarOP", std::string(R"([{"op":"000100","parte":"02","setor_atual":")") + setor +
                                    R"(","terceiro_atual":"000011","terceiro_dest":"000011","itens":[)" +
                                    Barra(4) + "]}]");
  };
  // Each return opens the lot for the next sector, so three returns leave four lots, ending at N4.
  EXPECT_EQ(move("F2"), ok_);
  EXPECT_EQ(move("F1"), ok_);
  EXPECT_EQ(move("N3"), ok_);
  EXPECT_EQ(Linhas("SELECT OP FROM FACCAO_001 WHERE PARTE = '02' ORDER BY IDENTIFICADOR"),
            (V{"F2", "F1", "N3", "N4"}));
}

// Lot 1 is left alone with 10 pieces. The other connection's uncommitted +8 holds its row locked,
// so the request thread blocks until that commit.
TEST_P(Producao, RetornoConcorrenteNaoUltrapassaOSaldo) {
  Executa("UPDATE FACCAO_001 SET QT_ORIG = 10 WHERE IDENTIFICADOR = 1");
  Executa("DELETE FROM FACCAO_001 WHERE IDENTIFICADOR = 2");
  auto outra = OutraConexao();
  outra->StartTransaction();
  TOrvQuery w(outra.get());
  w.SQL.Add("UPDATE FACCAO_001 SET QUANT = QUANT + 8 WHERE IDENTIFICADOR = 1");
  w.ExecSQL();
  std::string resposta;
  std::thread b([&] { resposta = Movimenta(Barra(5)); });
  // Committing before the request is blocked would turn this into a plain sequential test. Once
  // blocked, the request must read the committed 8, find 2 pieces left, and refuse the 5.
  EsperaBloqueio();
  outra->Commit();
  b.join();
  EXPECT_EQ(resposta, Erro("barra 7890000000011 quantidade excedida. Impossível continuar."));
  // Only the other connection's 8 reached the lot; the refused request wrote neither pieces nor a
  // log row.
  EXPECT_EQ(Lotes(), V{"1|020|000011|10|8|0|1|"});
  EXPECT_EQ(Um("SELECT COUNT(*) FROM FACCAO3_001"), "0");
  EXPECT_TRUE(Linhas("SELECT * FROM LOG").empty());
}

TEST_P(Producao, OPLista) {
  // emissao is required and must be dd/mm/yyyy; an ISO date is refused.
  EXPECT_EQ(Chama("OPLista", {}), Erro("Parâmetro de consulta inválido. emissao."));
  EXPECT_EQ(Chama("OPLista", {"emissao=2024-01-01"}), Erro("emissao inválida."));
  const std::string r = Chama("OPLista", {"emissao=01/01/2024"});
  EXPECT_EQ(Chaves(r, "numero"), (V{"000100", "000101", "000102"}));
  const json::Value v = Json(r);
  EXPECT_EQ(json::Write(*v[0].Find("partes")), R"(["01","02"])");
  // Order 000101 has no parts and no grid, but it is still listed, with empty arrays.
  EXPECT_EQ(json::Write(*v[1].Find("partes")), "[]");
  EXPECT_EQ(json::Write(*v[0].Find("itens")),
            R"([{"cor":"001","tam":"M","barracli":"CLI-A100-001M","qtde":14,"qtde_b":0,"barra":"7890000000011"},)"
            R"({"cor":"001","tam":"G","barracli":"CLI-A100-001G","qtde":5,"qtde_b":0,"barra":"7890000000035"}])");
  EXPECT_EQ(json::Write(*v[1].Find("itens")), "[]");
  EXPECT_EQ(json::Write(*v[2].Find("itens")),
            R"([{"cor":"003","tam":"G","barracli":"","qtde":5,"qtde_b":0,"barra":""}])");
  EXPECT_EQ(v[0].Find("descricao")->AsText(), "Camiseta básica - lote março");

  struct {
    std::vector<std::string> args;
    V numeros;
  } casos[] = {
      {{"impof='A';'B'"}, {"000100", "000101"}},
      {{"impof=A;C"}, {"000100", "000102"}},
      {{"impof='1')OR('1'='1"}, {}},
      {{"numero=000102"}, {"000102"}},
      {{"tipo=E"}, {"000101"}},
      {{"numero=0'1"}, {}},
  };
  // Every case also needs emissao, which is appended after the case's own filter so c.args[0]
  // still names the filter in the trace.
  for (auto& c : casos) {
    c.args.push_back("emissao=01/01/2024");
    const std::string rc = Chama("OPLista", c.args);
    // The injected impof and the quoted numero return no records instead of widening or breaking
    // the query.
    if (c.numeros.empty()) EXPECT_EQ(rc, Erro("Nenhum registro encontrado")) << c.args[0];
    else EXPECT_EQ(Chaves(rc, "numero"), c.numeros) << c.args[0];
  }

  // 300 orders without grid before one with a grid: that one is alone on page 2.
  for (int i = 0; i < 300; ++i)
    Executa("INSERT INTO OF1_001 (NUMERO, CODIGO, DT_INICIO) VALUES ('" + std::to_string(200000 + i) +
            "', 'A100', '2024-02-01')");
  // The 300 earlier orders have no grid, so this is the only order issued in the range that has
  // grid lines.
  Executa("INSERT INTO OF1_001 (NUMERO, CODIGO, DT_INICIO) VALUES ('900000', 'A100', '2024-12-01')");
  Executa("INSERT INTO OF_ITEN_001 VALUES ('900000', '002', 'P', 7, 2)");
  const std::string p2 = Chama("OPLista", {"emissao=01/02/2024", "pagina=2"});
  EXPECT_EQ(Chaves(p2, "numero"), (V{"000100", "000101", "000102", "900000"}));
  const json::Value v2 = Json(p2);
  ASSERT_GT(v2.size(), 0u);
  // The last entry of page 2 must be 900000, with its grid line and the barcode of its color and
  // size.
  const json::Value& ultimo = v2[v2.size() - 1];
  EXPECT_EQ(ultimo.Find("numero")->AsText(), "900000");
  EXPECT_EQ(json::Write(*ultimo.Find("itens")),
            R"([{"cor":"002","tam":"P","barracli":"","qtde":7,"qtde_b":2,"barra":"7890000000028"}])");
}

// Each missing parameter is named in the answer, behind the common prefix; the log records the
// same check with a period in place of the colon.
TEST_P(Producao, BuscarMovimentacaoOP) {
  const std::string base = "Erro ao buscar movimentação de op: ";
  EXPECT_EQ(Chama("BuscarMovimentacaoOP", {"parte=01", "setor=020"}),
            Erro(base + "Parâmetro de consulta inválido: numero."));
  EXPECT_EQ(Chama("BuscarMovimentacaoOP", {"numero=000100", "setor=020"}),
            Erro(base + "Parâmetro de consulta inválido: parte."));
  EXPECT_EQ(Chama("BuscarMovimentacaoOP", {"numero=000100", "parte=01"}),
            Erro(base + "Parâmetro de consulta inválido: setor."));
  EXPECT_NE(Log().find("Parâmetro de consulta inválido. setor."), std::string::npos);
  EXPECT_EQ(Chama("BuscarMovimentacaoOP", {"numero=0'1", "parte=01", "setor=020"}), Erro(base + "op inválida."));
  // Unlike MovimentarOP, which cut "01XYZ" to 01, this query takes parte as given, so "01X" finds
  // nothing.
  EXPECT_EQ(Chama("BuscarMovimentacaoOP", {"numero=000100", "parte=01X", "setor=020"}),
            Erro(base + "Nenhum registro encontrado."));
  EXPECT_EQ(Chama("BuscarMovimentacaoOP", {"numero=000100", "parte=01", "setor=020"}),
            R"([{"numero":"000100","parte":"01","setor":"020","codigo":"A100","itens":[{"cor":"001","tam":"M",)"
            R"("barracli":"CLI-A100-001M","barra":"7890000000011","qt_orig":14,"quant":0,"quant_2":0,"quant_i":0,)"
            R"("codcli":"000011"}]}])");
}

TEST_P(Producao, BuscarConsumos) {
  const std::string base = "Erro ao processar a busca dos consumos";
  // numero is checked before setor.
  EXPECT_EQ(Chama("BuscarConsumos", {"setor=020"}), Erro("Parâmetro de consulta inválido. Numero."));
  EXPECT_EQ(Chama("BuscarConsumos", {"numero=000100"}), Erro("Parâmetro de consulta inválido. Setor."));
  EXPECT_EQ(Chama("BuscarConsumos", {"numero=000100", "setor=020"}),
            R"([{"parte":"01","insumo":"TEC01","cor_i":"010","lote":"000000","largura":1.8,"gramatura":180,)"
            R"("codcli":"000011","consumo":5},{"parte":"02","insumo":"TEC01","cor_i":"010","lote":"000000",)"
            R"("largura":1.8,"gramatura":180,"codcli":"000011","consumo":2}])");
  // Each filter, on its own, either keeps both parts' rows or none; a quote in insumo just finds
  // nothing.
  struct {
    std::vector<std::string> extra;
    size_t linhas;
  } casos[] = {{{"lote=000000"}, 2}, {{"lote=L9"}, 0},     {{"insumo=TEC01"}, 2},
               {{"insumo=T'1"}, 0},   {{"cor_i=010"}, 2},   {{"cor_i=011"}, 0}};
  for (auto& c : casos) {
    // The required parameters go first, so c.extra[2] is the filter under test in the trace.
    c.extra.insert(c.extra.begin(), {"numero=000100", "setor=020"});
    const std::string r = Chama("BuscarConsumos", c.extra);
    if (c.linhas == 0) EXPECT_EQ(r, Erro(base + ": Nenhum registro encontrado")) << c.extra[2];
    else EXPECT_EQ(Chaves(r, "parte").size(), c.linhas) << c.extra[2];
  }
}

}  // namespace

// Instantiates the parameterized tests above for the engines; their engine-specific SQL branches
// on EhPG.
ORV_INSTANCIA_MOTORES(Producao);
