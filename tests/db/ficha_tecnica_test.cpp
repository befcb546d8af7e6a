// Technical sheets, prints, combinations, parts and part prices on each engine: line numbers
// over the sheet and the production orders, the colour rows a line gains and keeps, updates
// that write numbers with a point, failures that leave nothing, two saves of one product
// racing, and the registers' checks and answers.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "data/query.h"
#include "support/servico_teste.h"

using namespace orv;

namespace {

using V = std::vector<std::string>;

// Fixture for the sheet, print, combination and part tests. Its helpers wrap the base class's
// Post, Json, Um and Linhas so that each TEST_P case compares whole answers and whole table rows.
class FichaTecnica : public teste::OperacoesTeste {
 protected:
  // Posts the body to the FichaTecnicaProduto operation and returns the raw answer text. That text
  // is a JSON array on success and an Erro-shaped array on refusal.
  std::string Grava(const std::string& corpo) { return Post("FichaTecnicaProduto", corpo); }
  // Builds the exact refusal answer for a sheet insert by putting the fixed insert prefix before
  // the case's text, so refusal cases compare the whole answer.
  static std::string Recusa(const std::string& texto) {
    return Erro("Erro ao inserir ficha técnica: " + texto);
  }
  // The IDs the answer gives its lines, in order.
  std::vector<std::string> Ids(const std::string& resposta) {
    // Returns an empty list when the answer has no elements or when the first element has no
    // "insumos" array, as in error answers.
    std::vector<std::string> r;
    const json::Value v = Json(resposta);
    if (v.items().empty()) return r;
    // Reads only the first element of the answer. The ids come back in the order of the "insumos"
    // lines.
    if (const json::Value* insumos = v.items()[0].Find("insumos"))
      for (const auto& l : insumos->items()) r.push_back(l.Find("id")->AsText());
    return r;
  }
  // Colour rows of a product's sheet as INSUMO|ID|COR|COR_I.
  V Cores(const std::string& produto) {
    return Linhas("SELECT INSUMO, ID, COR, COR_I FROM PCPFT3_001 WHERE CODIGO = '" + produto +
                  "' ORDER BY INSUMO, ID, COR");
  }
  // Lines, colour rows and audit rows, to show that a refusal or failure wrote nothing.
  std::string Contagem() {
    // Joins three counts into one string so that a single equality shows that no line, colour row
    // or audit row was added.
    return Um("SELECT COUNT(*) FROM PCPFT2_001") + "|" + Um("SELECT COUNT(*) FROM PCPFT3_001") + "|" +
           Um("SELECT COUNT(*) FROM LOG");
  }
  // Polls the engine's monitoring view until another statement is waiting on a lock. On PostgreSQL
  // it counts pg_stat_activity rows in the Lock wait state. On the other engine it counts running
  // MON$STATEMENTS from other connections whose text contains PRODUTO.
  void EsperaBloqueio() {
    const std::string sql =
        EhPG() ? "SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND datname = "
                 "current_database()"
               : "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND MON$ATTACHMENT_ID <> "
                 "CURRENT_CONNECTION AND MON$SQL_TEXT CONTAINING 'PRODUTO'";
    // Polls at most 3000 times at 10 ms each, about 30 s, then returns anyway. The caller's commit
    // therefore never waits forever if no block is seen.
    for (int i = 0; i < 3000 && Um(sql) == "0"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
};

// --- Writing the sheet -----------------------------------------------------------------

TEST_P(FichaTecnica, NovasLinhasNumeradasAposFichaEOrdens) {
  // A100's sheet goes to 7, its order 000100 to 9.
  const std::string r = Grava(
      R"([{"codigo":"A100","insumo":"TEC01","tipo":"M","parte":"02","consumo":0.5},)"
      R"({"codigo":"A100","insumo":"B200","tipo":"P","setor":"010","consumo":1}])");
  // The new ids continue after the higher of the sheet's last id (7) and the order's last (9):
  // max(7, 9) + 1 = 10, then 11 for the second line.
  EXPECT_EQ(Ids(r), (V{"10", "11"})) << r;
  EXPECT_EQ(Linhas("SELECT INSUMO, ID, TIPO, PARTE, SETOR FROM PCPFT2_001 WHERE CODIGO = 'A100' ORDER BY ID"),
            (V{"TEC01|7|M|01|020", "TEC01|10|M|02|", "B200|11|P||010"}));
  // Every colour of A100 (001, 002) gets its row on each new line, undefined for now.
  EXPECT_EQ(Cores("A100"), (V{"B200|11|001|*****", "B200|11|002|*****", "TEC01|7|001|010",
                              "TEC01|7|002|*****", "TEC01|10|001|*****", "TEC01|10|002|*****"}));
  // The same first answer element that holds "insumos" also holds the "resultado" success text.
  const json::Value v = Json(r);
  EXPECT_EQ(json::Write(*v.items()[0].Find("resultado")), "\"Ficha técnica cadastrada com sucesso.\"");
}

// Only colour 01 is sent with a cor_i. The save must still create a colour row for every colour of
// the product.
TEST_P(FichaTecnica, UmaCorEnviadaAsOutrasDoProdutoCompletadas) {
  // L200 has colours 01, 02 and 03 and no sheet nor orders: the line is number 1.
  EXPECT_EQ(Ids(Grava(R"([{"codigo":"L200","insumo":"TEC01","tipo":"M","cor":[{"cor":"01","cor_i":"010"}]}])")),
            V{"1"});
  // The sent colour keeps cor_i 010. Colours 02 and 03, which were not sent, get the *****
  // placeholder.
  EXPECT_EQ(Cores("L200"), (V{"TEC01|1|01|010", "TEC01|1|02|*****", "TEC01|1|03|*****"}));
  // One audit row per save, tagged as an inclusion and keyed by the product code.
  EXPECT_EQ(Linhas("SELECT DESCRICAO, OPERACAO, CHAVE FROM LOG"),
            V{"INCLUSAO DE CONSUMOS NO PRODUTO L200|Inclusão|L200"});
}

// Each element is checked in its own order, and a refusal names only the first failing check.
TEST_P(FichaTecnica, RecusasEmOrdemSemNadaGravado) {
  // Snapshot taken before any case, compared after all ten.
  const std::string antes = Contagem();
  // Each case pairs a second element with the exact refusal text it must cause. The cases cover
  // type, product code, insumo for type P, sector, application, part, band, an id missing from
  // A100's sheet, a colour missing from the product, and a cor_i missing from the insumo.
  const struct {
    const char* corpo;
    const char* texto;
  } casos[] = {
      {R"({"codigo":"L200","insumo":"TEC01","tipo":"X"})", "Tipo inválido."},
      {R"({"codigo":"Z'9","insumo":"TEC01","tipo":"M"})", "Codigo / Produto inválido."},
      {R"({"codigo":"L200","insumo":"TEC01","tipo":"P"})", "Insumo inválido."},
      {R"({"codigo":"L200","insumo":"TEC01","tipo":"M","setor":"999"})", "Setor inválido."},
      {R"({"codigo":"L200","insumo":"TEC01","tipo":"M","aplicacao":"9999"})", "Aplicacao inválida."},
      {R"({"codigo":"L200","insumo":"TEC01","tipo":"M","parte":"99"})", "Parte inválida."},
      {R"({"codigo":"L200","insumo":"TEC01","tipo":"M","faixa":"99"})", "Faixa inválida."},
      {R"({"codigo":"A100","insumo":"TEC01","tipo":"M","id":99})", "id inválido: 99"},
      {R"({"codigo":"L200","insumo":"TEC01","tipo":"M","cor":[{"cor":"09","cor_i":"010"}]})",
       "cor 09 não encontrada no produto L200"},
      {R"({"codigo":"L200","insumo":"TEC01","tipo":"M","cor":[{"cor":"01","cor_i":"07"}]})",
       "cor 07 não cadastrada no insumo TEC01"},
  };
  // Every case runs on top of the previous ones, so a refusal that leaked a row would show in the
  // final count.
  for (const auto& c : casos) {
    // A good first line goes with every refused one: it is not written either.
    const std::string corpo =
        std::string(R"([{"codigo":"L200","insumo":"TEC01","tipo":"M","consumo":1},)") + c.corpo + "]";
    // The answer must equal the whole Recusa text, with no success element for the valid first
    // line.
    EXPECT_EQ(Grava(corpo), Recusa(c.texto)) << c.corpo;
  }
  // The good first lines of all ten bodies were rolled back together with their colour and audit
  // rows.
  EXPECT_EQ(Contagem(), antes);
}

// Sending an existing id (7) makes the save update that line instead of adding one.
TEST_P(FichaTecnica, AlteracaoGravaNumerosComPontoEMantemOResto) {
  // 0.35 and 12.5 arrive as JSON numbers with a decimal point.
  const std::string r =
      Grava(R"([{"codigo":"A100","insumo":"TEC01","tipo":"M","id":7,"consumo":0.35,"preco":12.5}])");
  // An update answers with the same id it was given.
  EXPECT_EQ(Ids(r), V{"7"}) << r;
  // The values read back as 0,35 and 12,5 in the harness's text form. PARTE through DEPOSITO were
  // not sent and keep their stored values.
  EXPECT_EQ(Um("SELECT CONSUMO, PRECO, PARTE, SETOR, APLICACAO, FAIXA, POSICAO, DEPOSITO FROM PCPFT2_001 "
               "WHERE CODIGO = 'A100' AND ID = 7"),
            "0,35|12,5|01|020|0001|01|1|02");
  // An update writes an alteration audit row, not an inclusion one.
  EXPECT_EQ(Linhas("SELECT DESCRICAO, OPERACAO, CHAVE FROM LOG"),
            V{"ALTERACAO DE CONSUMOS NO PRODUTO A100|Alteração|A100"});
}

TEST_P(FichaTecnica, AlteracaoNaoApagaAsCoresDoInsumo) {
  // These three inserts register NVY, RED and BLK as colours of insumo TEC01, so they become valid
  // cor_i values below.
  Executa("INSERT INTO MAT_ITEN_001 (CODIGO, COR) VALUES ('TEC01', 'NVY')");
  Executa("INSERT INTO MAT_ITEN_001 (CODIGO, COR) VALUES ('TEC01', 'RED')");
  Executa("INSERT INTO MAT_ITEN_001 (CODIGO, COR) VALUES ('TEC01', 'BLK')");
  // Setting the colour rows directly gives the update something to preserve.
  Executa("UPDATE PCPFT3_001 SET COR_I = 'NVY' WHERE CODIGO = 'A100' AND COR = '001'");
  Executa("UPDATE PCPFT3_001 SET COR_I = 'RED' WHERE CODIGO = 'A100' AND COR = '002'");
  // The body has no "cor" array, so it changes only the consumption.
  const char* soConsumo = R"([{"codigo":"A100","insumo":"TEC01","tipo":"M","id":7,"consumo":0.4}])";

  EXPECT_EQ(Ids(Grava(soConsumo)), V{"7"});
  EXPECT_EQ(Um("SELECT CONSUMO FROM PCPFT2_001 WHERE CODIGO = 'A100' AND ID = 7"), "0,4");
  // A save without "cor" leaves the existing colour rows as they are.
  EXPECT_EQ(Cores("A100"), (V{"TEC01|7|001|NVY", "TEC01|7|002|RED"}));

  // A colour the client sends is changed as sent; the other stays.
  EXPECT_EQ(Ids(Grava(R"([{"codigo":"A100","insumo":"TEC01","tipo":"M","id":7,)"
                      R"("cor":[{"cor":"001","cor_i":"BLK"}]}])")),
            V{"7"});
  // Only colour 001 changed to BLK. Colour 002 keeps RED.
  EXPECT_EQ(Cores("A100"), (V{"TEC01|7|001|BLK", "TEC01|7|002|RED"}));

  // A colour the product gained since gets its undefined row.
  Executa("INSERT INTO PA_ITEN_001 (CODIGO, COR, TAM, DEPOSITO) VALUES ('A100', '003', 'M', '01')");
  // Adding a PA_ITEN_001 row gives A100 colour 003. Saving the same consumption-only body again
  // must add that row.
  EXPECT_EQ(Ids(Grava(soConsumo)), V{"7"});
  EXPECT_EQ(Cores("A100"), (V{"TEC01|7|001|BLK", "TEC01|7|002|RED", "TEC01|7|003|*****"}));
}

TEST_P(FichaTecnica, FalhaNaSegundaLinhaNaoGuardaNada) {
  // Counts taken before the batch whose second line fails in the database.
  const std::string antes = Contagem();
  // DEPOSITO holds six characters.
  const std::string r = Grava(
      R"([{"codigo":"A100","insumo":"TEC01","tipo":"M","consumo":1,"cor":[{"cor":"001","cor_i":"010"}]},)"
      R"({"codigo":"A100","insumo":"B200","tipo":"P","deposito":"DEPOSITO LONGO"}])");
  // A database failure uses the "processar" prefix, not the "inserir" refusal prefix. Only the
  // prefix is checked because the rest is the engine's own message.
  EXPECT_EQ(r.rfind(R"([{"method-error-400":"Erro ao processar ficha técnica: )", 0), 0u) << r;
  // The first line and its colour row, already written when the second failed, were undone.
  EXPECT_EQ(Contagem(), antes);
  // The same failure also reaches the service log.
  EXPECT_NE(Log().find("Erro ao processar ficha técnica: "), std::string::npos);
}

TEST_P(FichaTecnica, DuasGravacoesDoMesmoProdutoNaoRepetemOId) {
  // Another save of A100 holds the product and its line 10, uncommitted.
  auto outra = OutraConexao();
  {
    TOrvQuery q(outra.get());
    q.SQL.Add(std::string("SELECT CODIGO FROM PRODUTO_001 WHERE CODIGO = 'A100' ") +
              (EhPG() ? "FOR UPDATE" : "FOR UPDATE WITH LOCK"));
    // Opening the select takes the row lock. Closing the cursor keeps it until the transaction
    // commits.
    q.Open();
    q.Close();
    q.SQL.Clear();
    q.SQL.Add("INSERT INTO PCPFT2_001 (CODIGO, INSUMO, ID, TIPO) VALUES ('A100', 'B200', 10, 'P')");
    q.ExecSQL();
  }
  std::string resposta;
  // The save runs on its own thread because it must block on the lock held by the other
  // connection.
  std::thread t([&] { resposta = Grava(R"([{"codigo":"A100","insumo":"TEC01","tipo":"M","consumo":2}])"); });
  // Committing before the save is actually waiting would not test the race.
  EsperaBloqueio();
  outra->Commit();
  t.join();
  EXPECT_EQ(Ids(resposta), V{"11"}) << resposta;
  EXPECT_EQ(Linhas("SELECT ID FROM PCPFT2_001 WHERE CODIGO = 'A100' ORDER BY ID"), (V{"7", "10", "11"}));
}

// --- Reading the sheet and the materials -------------------------------------------------

TEST_P(FichaTecnica, LeituraDaFicha) {
  // A full read of A100's sheet. Numbers come back as JSON numbers, and each colour row is nested
  // under its line.
  EXPECT_EQ(Chama("BuscarFichaTecnicaProduto", {"codigo=A100"}),
            R"([{"codigo":"A100","insumos":[{"parte":"01","insumo":"TEC01","id":7,"consumo":0.25,)"
            R"("aplicacao":"0001","faixa":"01","preco":10,"tipo":"M","setor":"020",)"
            R"("cor":[{"cor":"001","cor_i":"010"},{"cor":"002","cor_i":"*****"}]}]}])");
  // The same no-record answer covers a product without a sheet and filters that match nothing.
  const std::string semFicha = Erro("Erro ao processar a busca de fichar técnica: Nenhum registro encontrado");
  EXPECT_EQ(Chama("BuscarFichaTecnicaProduto", {"codigo=B200"}), semFicha);
  // A quote in the parte or insumo filter matches nothing and gives the no-record answer, not a
  // database error.
  EXPECT_EQ(Chama("BuscarFichaTecnicaProduto", {"codigo=A100", "parte=A'B"}), semFicha);
  EXPECT_EQ(Chama("BuscarFichaTecnicaProduto", {"codigo=A100", "insumo=A'B"}), semFicha);
  // Without codigo, the read is refused before any query runs.
  EXPECT_EQ(Chama("BuscarFichaTecnicaProduto", {"parte=01"}), Erro("Parâmetro de consulta inválido. codigo."));
  // Dropping the colour table makes the read fail in the database.
  Executa("DROP TABLE PCPFT3_001");
  const std::string r = Chama("BuscarFichaTecnicaProduto", {"codigo=A100"});
  // Only the prefix is compared, including its "::", because the engine's message follows it.
  EXPECT_EQ(r.rfind(R"([{"method-error-400":"Erro ao processar a busca de fichar técnica:: )", 0), 0u) << r;
}

TEST_P(FichaTecnica, ListaDeMateriais) {
  // A second colour for TEC01, so the list must return "cor" as an array of both.
  Executa("INSERT INTO MAT_ITEN_001 (CODIGO, COR) VALUES ('TEC01', '020')");
  // TEC01's dt_altera (10/05/2024) is on or after the given date, so it is listed with its group,
  // subgroup and colours.
  EXPECT_EQ(Chama("MaterialLista", {"data=01/05/2024"}),
            R"([{"codigo":"TEC01","dt_altera":"10/05/2024","unidade":"M","descricao":"Malha piquet",)"
            R"("grupo":"01","sub_grupo":"001","cor":["010","020"]}])");
  const std::string nada = Erro("Erro ao processar a busca de material: Nenhum registro encontrado");
  // Page 2 is past the single row and gives the no-record answer.
  EXPECT_EQ(Chama("MaterialLista", {"data=01/05/2024", "pagina=2"}), nada);
  // A date after TEC01's last change leaves nothing to list.
  EXPECT_EQ(Chama("MaterialLista", {"data=11/05/2024"}), nada);
  EXPECT_EQ(Chama("MaterialLista", {"data=01/05/2024", "codigo=X'1"}), nada);
  // data is required even when codigo is given.
  EXPECT_EQ(Chama("MaterialLista", {"codigo=TEC01"}), Erro("Parâmetro de consulta inválido. data."));
  // An impossible day is refused with the date echoed in the message.
  EXPECT_EQ(Chama("MaterialLista", {"data=31/02/2024"}),
            Erro("Erro ao processar a busca de material: '31/02/2024' não é uma data válida"));
}

// --- Prints ------------------------------------------------------------------------------

TEST_P(FichaTecnica, EstampasETamanhos) {
  // Emptying the register makes the first generated code 00001.
  Executa("DELETE FROM ESTAMPA_001");  // numbering from an empty register
  const auto estampa = [&](const std::string& tamanho) {
    return Post("Estampa", R"([{"descricao":"Logo","tamanho":")" + tamanho + R"(","tipo":"E","area":12.5}])");
  };
  // Codes are five digits with leading zeros and count up from the register's current content.
  EXPECT_EQ(estampa("GRANDE"), R"([{"resultado":"Estampa cadastrada com sucesso.","estampa":"00001"}])");
  // The size is matched without regard to case and stored in upper case, as the table check below
  // shows.
  EXPECT_EQ(estampa("grande"), R"([{"resultado":"Estampa cadastrada com sucesso.","estampa":"00002"}])");
  // "Grandes" is not an accepted size, even though it starts with one.
  EXPECT_EQ(estampa("Grandes"), Erro("Não foi possível processar estampa: tamanho inválido."));
  EXPECT_EQ(Post("Estampa", R"([{"descricao":"Logo","tamanho":"Todo","tipo":"X"}])"),
            Erro("Não foi possível processar estampa: tipo inválido."));
  EXPECT_EQ(Post("Estampa", R"([{"tamanho":"Todo","tipo":"E"}])"),
            Erro("Não foi possível processar estampa: descricao inválida."));
  // Refused posts added nothing. The area 12.5 reads back as 12,5.
  EXPECT_EQ(Linhas("SELECT CODIGO, TAMANHO, AREA FROM ESTAMPA_001 ORDER BY CODIGO"),
            (V{"00001|GRANDE|12,5", "00002|GRANDE|12,5"}));
  // Both prints are stamped with today's date.
  EXPECT_EQ(Um("SELECT COUNT(*) FROM ESTAMPA_001 WHERE DATA = CURRENT_DATE"), "2");
}

TEST_P(FichaTecnica, EstampaNoProdutoComQuadros) {
  // The print is inserted directly so the association has a known code.
  Executa("INSERT INTO ESTAMPA_001 (CODIGO, DESCRICAO, TAMANHO, TIPO) VALUES ('00009', 'Logo', 'Todo', 'E')");
  // Builds one screen. A screen is identified here by its ordem and fundo, and camada3 is left
  // empty.
  const auto quadro = [](int ordem, const std::string& fundo) {
    return R"({"ordem":)" + std::to_string(ordem) + R"(,"parte":"01","fundo":")" + fundo +
           R"(","quadro":"Q1","obs":"Frente","camada1":"PRETO","camada2":"azul","camada3":""})";
  };
  // Screens are sent out of order (2 before 1).
  EXPECT_EQ(Post("EstampaProduto", R"([{"codigo":"A100","estampa":"00009","observacao":"Peito esquerdo",)"
                                   R"("cores":[)" + quadro(2, "BRANCO") + "," + quadro(1, "BRANCO") + "]}]"),
            R"([{"resultado":"Estampa associada ao produto com sucesso."}])");
  // Again with a new observation, one stored screen and one new: only the new one is added.
  EXPECT_EQ(Post("EstampaProduto", R"([{"codigo":"A100","estampa":"00009","observacao":"Peito direito",)"
                                   R"("cores":[)" + quadro(1, "BRANCO") + "," + quadro(1, "PRETO") + "]}]"),
            R"([{"resultado":"Estampa associada ao produto com sucesso."}])");
  // The first association logs an inclusion and the second an alteration, both keyed by the print
  // code.
  EXPECT_EQ(Linhas("SELECT DESCRICAO, OPERACAO, CHAVE FROM LOG"),
            (V{"INCLUSAO DE CADASTRO DE ESTAMPA 00009 PRODUTO A100|Inclusão|00009",
               "ALTERACAO NO CADASTRO DE ESTAMPA 00009 PRODUTO A100|Alteração|00009"}));
  // Shows how stored screens read back: obs and layers in upper case, and the empty camada3 left
  // out.
  const auto tela = [](int ordem, const std::string& fundo) {
    return R"({"ordem":)" + std::to_string(ordem) + R"(,"parte":"01","fundo":")" + fundo +
           R"(","quadro":"Q1","obs":"FRENTE","camada1":"PRETO","camada2":"AZUL"})";
  };
  // Three screens in total. The repeated (1, BRANCO) was not stored twice, and the observation is
  // the latest one sent.
  EXPECT_EQ(Chama("BuscarEstampaProduto", {"produto=A100"}),
            R"([{"produto":"A100","estampa":"00009","observacao":"Peito direito","cores":[)" + tela(1, "BRANCO") +
                "," + tela(1, "PRETO") + "," + tela(2, "BRANCO") + "]}]");
  // A quote in the estampa filter gives the no-record answer.
  EXPECT_EQ(Chama("BuscarEstampaProduto", {"produto=A100", "estampa=0'9"}),
            Erro("Não foi possível buscar estampa: Nenhum registro encontrado."));
  // produto is required.
  EXPECT_EQ(Chama("BuscarEstampaProduto", {}),
            Erro("Não foi possível buscar estampa: Parâmetro de consulta inválido: produto."));

  // Missing or unknown product, missing or unknown print, and a screen without camada1 are each
  // refused with their own text.
  const struct {
    const char* corpo;
    const char* texto;
  } recusas[] = {
      {R"({"estampa":"00009"})", "codigo inválido."},
      {R"({"codigo":"A100"})", "estampa inválida."},
      {R"({"codigo":"ZZZ","estampa":"00009"})", "codigo inválido."},
      {R"({"codigo":"A100","estampa":"00010"})", "estampa inválida."},
      {R"({"codigo":"A100","estampa":"00009","cores":[{"ordem":3,"parte":"01","fundo":"AZUL","quadro":"Q2","obs":"X"}]})",
       "camada1 inválida."},
  };
  for (const auto& c : recusas)
    EXPECT_EQ(Post("EstampaProduto", std::string("[") + c.corpo + "]"),
              Erro(std::string("Não foi possível processar estampa: ") + c.texto))
        << c.corpo;
  // Still three screens: the refusals wrote none.
  EXPECT_EQ(Um("SELECT COUNT(*) FROM EST_QUADRO_001"), "3");
}

// --- Combinations ----------------------------------------------------------------------

TEST_P(FichaTecnica, CombinacoesTodasGravadasOuNenhuma) {
  // Builds one combination of A100. cor05 is always empty, and cor01 is the varying colour.
  const auto combinacao = [](int ordem, const std::string& cor01) {
    return R"({"codigo":"A100","ordem":)" + std::to_string(ordem) +
           R"(,"parte":"01","malha":"TEC01","descricao":"Lisa","tipo":"1","cor":"001","cor01":")" + cor01 +
           R"(","cor02":"002","cor05":""})";
  };
  // One element with an empty cor01 refuses the whole batch.
  EXPECT_EQ(Post("Combinacao", "[" + combinacao(1, "010") + "," + combinacao(2, "020") + "," +
                                   combinacao(3, "") + "]"),
            Erro("Erro ao inserir combinação: cor01 inválido."));
  // Neither of the two valid combinations before it was written.
  EXPECT_EQ(Um("SELECT COUNT(*) FROM COMBINACAO_001"), "0");
  EXPECT_EQ(Post("Combinacao", "[" + combinacao(1, "010") + "," + combinacao(2, "020") + "," +
                                   combinacao(3, "030") + "]"),
            R"([{"resultado":"Combinação cadastrada com sucesso."}])");
  // The batch writes one audit row for the product, not one per combination.
  EXPECT_EQ(Linhas("SELECT DESCRICAO, OPERACAO, CHAVE FROM LOG"),
            V{"ALTERAÇÃO NAS COMBINAÇÕES DO PRODUTO A100|Alteração|A100"});
  const std::string r = Chama("BuscarCombinacao", {"codigo=A100"});
  // The combinations come back in ordem order.
  EXPECT_EQ(Chaves(r, "cor01"), (V{"010", "020", "030"}));
  // An empty colour slot is left out of the answer instead of being returned as "".
  EXPECT_EQ(Json(r).items()[0].Find("cor05"), nullptr);
  // descricao is returned in upper case and ordem as a number.
  EXPECT_EQ(json::Write(Json(r).items()[0]),
            R"({"codigo":"A100","ordem":1,"parte":"01","malha":"TEC01","descricao":"LISA","tipo":"1",)"
            R"("cor":"001","cor01":"010","cor02":"002"})");
  EXPECT_EQ(Chama("BuscarCombinacao", {"codigo=B200"}),
            Erro("Erro ao buscar combinações: Nenhum registro encontrado"));
  EXPECT_EQ(Chama("BuscarCombinacao", {}),
            Erro("Erro ao buscar combinações: Parâmetro de consulta inválido. codigo."));
  // An unknown product code is refused.
  EXPECT_EQ(Post("Combinacao", R"([{"codigo":"ZZZ","ordem":1,"parte":"01","malha":"M","descricao":"D",)"
                               R"("tipo":"1","cor01":"010"}])"),
            Erro("Erro ao inserir combinação: codigo inválido."));
}

// --- Parts and their prices ------------------------------------------------------------

TEST_P(FichaTecnica, PartesDoProduto) {
  // An empty fluxo on the second part refuses both parts.
  EXPECT_EQ(Post("ParteProduto", R"([{"codigo":"B200","parte":"01","fluxo":"R1","padrao":"S"},)"
                                 R"({"codigo":"B200","parte":"02","fluxo":"","padrao":"N"}])"),
            Erro("Não foi possível processar parte produto: fluxo inválido."));
  EXPECT_EQ(Post("ParteProduto", R"([{"codigo":"B200","parte":"01","fluxo":"R1","padrao":"S"},)"
                                 R"({"codigo":"B200","parte":"02","fluxo":"RL","padrao":"N"}])"),
            R"([{"resultado":"Parte cadastrada com sucesso."}])");
  // padrao is returned under the name "principal", and each part's descricao comes from the part
  // register.
  EXPECT_EQ(Chama("ParteProdutoLista", {"codigo=B200"}),
            R"([{"codigo":"B200","parte":"01","descricao":"Corpo","fluxo":"R1","principal":"S","estoque":"S"},)"
            R"({"codigo":"B200","parte":"02","descricao":"Manga","fluxo":"RL","principal":"N","estoque":"N"}])");
  // A quote in codigo gives the no-record answer.
  EXPECT_EQ(Chama("ParteProdutoLista", {"codigo=Z'Z"}),
            Erro("Erro ao processar a lista de Partes: Nenhum registro encontrado"));
}

TEST_P(FichaTecnica, PrecosDasPartes) {
  // Builds a price table with six sector prices over two parts. Prices are sent as a JSON number
  // (12.5), as a comma string ("12,5") and as the given raw value on the last sector, which also
  // carries cor, tam and observacao.
  const auto corpo = [](const std::string& preco) {
    return R"([{"codigo":"B200","numero":"1","partes":[{"parte":"01","setores":[)"
           R"({"setor":"010","preco":12.5},{"setor":"020","preco":"12,5"},{"setor":"030","preco":3,"obs":"x"}]},)"
           R"({"parte":"02","setores":[{"setor":"010","preco":1},{"setor":"020","preco":2},)"
           R"({"setor":"030","preco":)" + preco + R"(,"cor":"003","tam":"G","observacao":"Bolso"}]}]}])";
  };
  const std::string precoInvalido = Erro("Não foi possível processar preco parte produto: preco inválido.");
  // An empty string, a non-numeric string and null are each refused.
  for (const char* ruim : {"\"\"", "\"abc\"", "null"})
    EXPECT_EQ(Post("PrecoParteProduto", corpo(ruim)), precoInvalido) << ruim;
  // None of the refused bodies wrote a price row.
  EXPECT_EQ(Um("SELECT COUNT(*) FROM TABELA_001 WHERE CODIGO = 'B200'"), "0");
  // Zero is a valid price.
  EXPECT_EQ(Post("PrecoParteProduto", corpo("0")),
            R"([{"resultado":"Preco Parte Produto cadastrado com sucesso."}])");
  // The number 12.5 and the string "12,5" store the same value, 12,5. Only the last sector has
  // cor, tam and observacao.
  EXPECT_EQ(Linhas("SELECT NUMERO, PARTE, SETOR, PRECO, COR, TAM, OBSERVACAO FROM TABELA_001 "
                   "WHERE CODIGO = 'B200' ORDER BY PARTE, SETOR"),
            (V{"1|01|010|12,5|||", "1|01|020|12,5|||", "1|01|030|3|||", "1|02|010|1|||", "1|02|020|2|||",
               "1|02|030|0|003|G|Bolso"}));

  // A second list for part 01: both lists come back under the first row's.
  Executa("INSERT INTO TABELA_001 (NUMERO, CODIGO, SETOR, PARTE, PRECO) VALUES ('2', 'B200', '040', '01', 7)");
  // The row inserted under list 2 must come back with list 1's rows.
  const std::string r = Chama("BuscarPrecoParteProduto", {"codigo=B200"});
  const json::Value v = Json(r);
  // The answer carries the first row's numero, "1", for the whole product.
  EXPECT_EQ(json::Write(*v.items()[0].Find("numero")), "\"1\"");
  EXPECT_EQ(Chaves(json::Write(*v.items()[0].Find("partes")), "parte"), (V{"01", "02"}));
  // Sector 040 from list 2 appears among part 01's sectors. Empty cor, tam and observacao come
  // back as "".
  EXPECT_EQ(json::Write(*v.items()[0].Find("partes")->items()[0].Find("setores")),
            R"([{"setor":"010","cor":"","tam":"","preco":12.5,"observacao":""},)"
            R"({"setor":"020","cor":"","tam":"","preco":12.5,"observacao":""},)"
            R"({"setor":"030","cor":"","tam":"","preco":3,"observacao":""},)"
            R"({"setor":"040","cor":"","tam":"","preco":7,"observacao":""}])");
  EXPECT_EQ(Chama("BuscarPrecoParteProduto", {}),
            Erro("Não foi possível buscar preco parte produto: Parâmetro de consulta inválido: codigo."));
  EXPECT_EQ(Chama("BuscarPrecoParteProduto", {"codigo=Z'Z"}),
            Erro("Não foi possível buscar preço parte produto: Nenhum registro encontrado."));
  // A body without codigo is refused before any part is read.
  EXPECT_EQ(Post("PrecoParteProduto", R"([{"numero":"1","partes":[]}])"),
            Erro("Não foi possível processar preco parte produto: codigo inválido."));
}

// Instantiates the parameterised FichaTecnica tests.
ORV_INSTANCIA_MOTORES(FichaTecnica);

}  // namespace
