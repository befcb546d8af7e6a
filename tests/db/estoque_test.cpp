// The stock engine, the stock operations and the stock quantity on each engine: balances,
// costs, history rows, failures midway, concurrent movements of one product.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <set>
#include <thread>

#include "data/ponto_salvamento.h"
#include "data/query.h"
#include "dm/dm.h"
#include "dm/estoque.h"
#include "support/servico_teste.h"

using namespace orv;

namespace {

using V = std::vector<std::string>;

// Gives the local date diasAtras days before now as dd/mm/yyyy, counting 86400 seconds per day. A
// negative count gives a future date; MovimentacaoLista uses Data(-3).
std::string Data(int diasAtras) {
  std::time_t t = std::time(nullptr) - static_cast<std::time_t>(diasAtras) * 86400;
  std::tm tm{};
  localtime_r(&t, &tm);
  char b[16];
  std::strftime(b, sizeof b, "%d/%m/%Y", &tm);
  return b;
}

// Besides the base fixture's connection, each test has its own TDM connected to the ERP base. The
// stock objects and the paging and quantity helpers run on it.
class Estoque : public teste::OperacoesTeste {
 protected:
  void SetUp() override {
    OperacoesTeste::SetUp();
    dm_ = std::make_unique<TDM>();
    // If the connect fails the test stops here, and dm_ is never used unconnected.
    ASSERT_TRUE(dm_->ConectaBaseERP());
  }
  void TearDown() override {
    // The data module's connection is dropped before the base fixture tears down the database.
    dm_.reset();
    OperacoesTeste::TearDown();
  }
  // An entry (or exit) of E500 colour 01 size M, warehouse 01, as the tests vary it.
  std::unique_ptr<TEstoque> Movimento(double qtde, TOperacaoEstoque op, const std::string& lote = "L1",
                                      double custo = 0) {
    // The caller owns the returned object. Each field can be changed before
    // MovimentaEstoqueProduto is called.
    auto e = std::make_unique<TEstoque>(*dm_);
    e->ECodigo = "E500";
    e->ECor = "01";
    e->ETamanho = "M";
    e->EDeposito = "01";
    e->ELote = lote;
    e->EQuantidade = qtde;
    e->ECusto = custo;
    e->EOperacao = op;
    e->ETipo = "MN";
    e->EDocumento = "DOC1";
    return e;
  }
  std::string Saldo(const std::string& cor, const std::string& tam, const std::string& lote,
                    const char* tabela = "PA_ITEN_001") {
    return Um(std::string("SELECT QUANTIDADE FROM ") + tabela + " WHERE CODIGO = 'E500' AND COR = '" + cor +
              "' AND TAM = '" + tam + "' AND LOTE = '" + lote + "'");
  }
  std::string Custo() { return Um("SELECT CUSTO FROM PRODUTO_001 WHERE CODIGO = 'E500'"); }
  // Counts the history rows of company 001 only; company 002 writes to PA_MOV_002.
  size_t Movimentos() { return Linhas("SELECT CODIGO FROM PA_MOV_001").size(); }
  // Makes the next PA_MOV insert fail.
  void QuebraHistorico() { Executa("ALTER TABLE PA_MOV_001 ADD CONSTRAINT SEM_DOC CHECK (NUM_DOCTO <> 'RUIM')"); }
  // Waits until another session of this database waits for a lock.
  void EsperaBloqueio() {
    // On PostgreSQL it counts sessions waiting on a lock in this database. On Firebird it counts
    // active statements of other attachments whose text contains PRODUTO.
    const std::string sql =
        EhPG() ? "SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND datname = "
                 "current_database()"
               : "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND MON$ATTACHMENT_ID <> "
                 "CURRENT_CONNECTION AND MON$SQL_TEXT CONTAINING 'PRODUTO'";
    // Polls every 10 ms, at most 3000 times (about 30 s), then returns whether or not a waiter was
    // seen.
    for (int i = 0; i < 3000 && Um(sql) == "0"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::unique_ptr<TDM> dm_;
};

// --- The engine ------------------------------------------------------------------------

TEST_P(Estoque, EntradaEmLoteNovoCopiaOsDadosDoTamanho) {
  // Lot L9 has no row yet. The new row takes the barcodes, order, composition, limits and type
  // from the existing E500/01/M row, and its quantity is 5.
  auto e = Movimento(5, opEntrada, "L9", 16);
  e->MovimentaEstoqueProduto(true);
  EXPECT_EQ(Um("SELECT BARRA, BARRA28, BARRACLI, ORDEM, COMPOSICAO, QTDE_MIN, QTDE_MAX, ATIVO, TIPO, "
               "QUANTIDADE FROM PA_ITEN_001 WHERE CODIGO = 'E500' AND LOTE = 'L9'"),
            "7891000000017|B28-E500-01-M|CLI-E500-01M|2|100% algodão|5|200|S|1|5");
  // 100 at 10 + 5 at 16.
  EXPECT_EQ(Custo(), "10,2857");
  // The history row has operation E, the product's price 39,9, the entry cost 16, CODFUN API and
  // TP_MOV taken from ETipo "MN".
  EXPECT_EQ(Um("SELECT ORDEM, NUM_DOCTO, COR, TAMANHO, LOTE, DEPOSITO, TIPO, QTDE, TIP_BAI, OPERACAO, "
               "DESCRICAO, TURNO, PRECO, CUSTO, CODFUN, TP_MOV FROM PA_MOV_001"),
            "0|DOC1|01|M|L9|01|1|5|0|E|API|1|39,9|16|API|MN");
  EXPECT_EQ(Um("SELECT COUNT(*) FROM PA_MOV_001 WHERE DT_MVTO = CURRENT_DATE AND HORA IS NOT NULL"), "1");
  // A reused object reloads the product's values for its next item.
  EXPECT_EQ(e->ECusto, 0);
  EXPECT_EQ(e->EPreco, 0);
}

// Only DZ converts: 2 DZ = 24 units, so 60 + 24 = 84. XX, UN and an empty unit move 2 as given,
// giving 62.
TEST_P(Estoque, UnidadeConvertidaOuNao) {
  struct {
    const char* unidade;
    const char* saldo;
    const char* qtdeMov;
  } casos[] = {{"DZ", "84", "24"}, {"XX", "62", "2"}, {"UN", "62", "2"}, {"", "62", "2"}};
  for (const auto& c : casos) {
    // Each case starts again from balance 60 and an empty history.
    Executa("UPDATE PA_ITEN_001 SET QUANTIDADE = 60 WHERE CODIGO = 'E500' AND LOTE = 'L1' AND TAM = 'M'");
    Executa("DELETE FROM PA_MOV_001");
    auto e = Movimento(2, opEntrada);
    e->EUnidade = c.unidade;
    e->MovimentaEstoqueProduto(true);
    EXPECT_EQ(Saldo("01", "M", "L1"), c.saldo) << c.unidade;
    EXPECT_EQ(Um("SELECT QTDE FROM PA_MOV_001"), c.qtdeMov) << c.unidade;
  }
}

// An exit from lot L7, which has no balance row, throws a message naming the product, colour,
// size, quality, warehouse and lot.
TEST_P(Estoque, SaidaSemLinhaNaoGravaNada) {
  auto e = Movimento(1, opSaida, "L7");
  try {
    e->MovimentaEstoqueProduto(true);
    // Reaching this line means no exception was thrown.
    FAIL();
  } catch (const std::exception& ex) {
    EXPECT_STREQ(ex.what(),
                 "Saída de Estoque não encontrada. Produto E500, Cor 01, Tamanho M, Qualidade 1, Deposito "
                 "01, Lote L7");
  }
  EXPECT_EQ(Movimentos(), 0u);
  EXPECT_EQ(Custo(), "10");
}

TEST_P(Estoque, CasosDoProduto) {
  // No stock control: one log row, nothing else.
  auto n = Movimento(3, opEntrada);
  // E600 has no stock control. The false argument leaves the commit to the caller, done at 731.
  n->ECodigo = "E600";
  n->ECor = "01";
  n->ETamanho = "U";
  n->MovimentaEstoqueProduto(false);
  dm_->OrvDtERP.Commit();
  EXPECT_EQ(Linhas("SELECT TELA, DESCRICAO, EMPRESA FROM LOG"),
            V{"OBJETO ESTOQUE|MOVIMENTO DE PRODUTO SEM CONTROLE DE ESTOQUE - E600 TIPO - MN.|_001"});
  // E600's balance stays at 7 and no history row is written.
  EXPECT_EQ(Um("SELECT QUANTIDADE FROM PA_ITEN_001 WHERE CODIGO = 'E600'"), "7");
  EXPECT_EQ(Movimentos(), 0u);

  // A balance written without a quantity counts from zero.
  auto z = Movimento(5, opEntrada);
  z->ETamanho = "G";
  z->MovimentaEstoqueProduto(true);
  EXPECT_EQ(Saldo("01", "G", "L1"), "5");

  // An entry with no cost into a size with no balance row leaves the product's cost alone.
  auto c = Movimento(4, opEntrada, "L1");
  c->ETamanho = "GG";
  c->MovimentaEstoqueProduto(true);
  EXPECT_EQ(Saldo("01", "GG", "L1"), "4");
  // Cost stays 10: with no cost the weighted average is not touched.
  EXPECT_EQ(Custo(), "10");

  // Company 002 moves only its own tables.
  auto f = Movimento(10, opSaida);
  // Company 002: 30 - 10 = 20 in PA_ITEN_002, while company 001 keeps its 60. The two PA_MOV_001
  // rows come from the G and GG entries above.
  f->EEmpresa = "002";
  f->MovimentaEstoqueProduto(true);
  EXPECT_EQ(Saldo("01", "M", "L1", "PA_ITEN_002"), "20");
  EXPECT_EQ(Saldo("01", "M", "L1"), "60");
  EXPECT_EQ(Um("SELECT COUNT(*) FROM PA_MOV_002"), "1");
  EXPECT_EQ(Movimentos(), 2u);
  // Company 002's product cost stays 12, because an exit does not change the average.
  EXPECT_EQ(Um("SELECT CUSTO FROM PRODUTO_002 WHERE CODIGO = 'E500'"), "12");

  TEstoque t(*dm_);
  // The stock movement types map to codes: SEXP is "02", SMAN is "01", and EMAN has no code.
  EXPECT_EQ(t.CodigoTipoMovEstoque(tmeSEXP), "02");
  EXPECT_EQ(t.CodigoTipoMovEstoque(tmeSMAN), "01");
  EXPECT_EQ(t.CodigoTipoMovEstoque(tmeEMAN), "");
  EXPECT_EQ(t.SequenciaMovimento(), 1);
}

TEST_P(Estoque, Material) {
  TEstoque e(*dm_);
  e.ECodigo = "TEC01";
  e.ECor = "010";
  e.EDeposito = "02";
  e.ELote = "000000";
  e.EQuantidade = 50;
  e.ECusto = 26;
  e.ETipo = "MN";
  // (100 x 20 + 50 x 26) / 150 = 3300 / 150 = 22.
  e.MovimentaEstoqueMaterial(true, true);
  // 100 at 20 + 50 at 26.
  EXPECT_EQ(Um("SELECT QTDE, PRECO_MED, LOCAL FROM MAT_ITEN_001"), "150|22|A1");
  // PRECO in the history is 20, the average before this entry.
  EXPECT_EQ(Um("SELECT QTDE, OPERACAO, CUSTO, PRECO, FUNCIONARIO FROM MAT_MOV_001"), "50|E|26|20|API");
  // 26 > 1.5 x 20 is not out of bounds; 40 is.
  EXPECT_TRUE(Linhas("SELECT * FROM LOG").empty());

  TEstoque n(*dm_);
  n.ECodigo = "TEC01";
  n.ECor = "010";
  n.EDeposito = "02";
  n.ELote = "L5";
  n.EQuantidade = 10;
  n.ECusto = 40;
  // A new lot L5 of 10 at 40 averages over the colour's 150 units at 22: (3300 + 400) / 160 =
  // 23,125. Lot 000000 keeps 22, and the cost out of bounds writes one log row.
  n.MovimentaEstoqueMaterial(true, false);
  EXPECT_EQ(Um("SELECT QTDE, PRECO_MED, ATIVO FROM MAT_ITEN_001 WHERE LOTE = 'L5'"), "10|23,125|S");
  EXPECT_EQ(Um("SELECT PRECO_MED FROM MAT_ITEN_001 WHERE LOTE = '000000'"), "22");
  EXPECT_EQ(Linhas("SELECT TELA FROM LOG").size(), 1u);

  TEstoque s(*dm_);
  s.ECodigo = "TEC01";
  s.ECor = "010";
  s.EDeposito = "02";
  s.ELote = "L6";
  s.EQuantidade = 1;
  s.EOperacao = opSaida;
  // An exit from lot L6, which has no row, throws runtime_error and leaves only the two earlier
  // history rows.
  EXPECT_THROW(s.MovimentaEstoqueMaterial(true, true), std::runtime_error);
  EXPECT_EQ(Linhas("SELECT * FROM MAT_MOV_001").size(), 2u);
}

// --- Failure midway ------------------------------------------------------------------

TEST_P(Estoque, FalhaNoHistoricoComCommitNaoDeixaNada) {
  // With the commit argument true, the failed history insert also undoes the balance and the cost:
  // 60, 10 and no rows.
  QuebraHistorico();
  auto e = Movimento(100, opEntrada, "L1", 20);
  e->EDocumento = "RUIM";
  EXPECT_THROW(e->MovimentaEstoqueProduto(true), std::exception);
  dm_->OrvDtERP.Commit();
  EXPECT_EQ(Saldo("01", "M", "L1"), "60");
  EXPECT_EQ(Custo(), "10");
  EXPECT_EQ(Movimentos(), 0u);
}

// With false, only the movement's own work is undone. The caller's UNIDADE row stays, and the next
// movement adds 1 to reach 61.
TEST_P(Estoque, FalhaSemCommitGuardaOTrabalhoAnteriorDoChamador) {
  QuebraHistorico();
  TOrvQuery q(&dm_->OrvDtERP);
  q.SQL.Add("INSERT INTO UNIDADE_001 (UNIDADE, QTDE) VALUES ('CX', 6)");
  q.ExecSQL();
  auto e = Movimento(100, opEntrada, "L3", 20);
  e->EDocumento = "RUIM";
  EXPECT_THROW(e->MovimentaEstoqueProduto(false), std::exception);
  // The transaction goes on: the caller's row is still there and commits.
  auto ok = Movimento(1, opEntrada);
  ok->MovimentaEstoqueProduto(false);
  dm_->OrvDtERP.Commit();
  EXPECT_EQ(Um("SELECT QTDE FROM UNIDADE_001 WHERE UNIDADE = 'CX'"), "6");
  EXPECT_EQ(Um("SELECT COUNT(*) FROM PA_ITEN_001 WHERE LOTE = 'L3'"), "0");
  EXPECT_EQ(Saldo("01", "M", "L1"), "61");
  EXPECT_EQ(Custo(), "10");
  EXPECT_EQ(Movimentos(), 1u);
}

// The inner point is destroyed without Confirma, so it rolls back to itself and B1 is lost. The
// outer point is still active afterwards, and Confirma on it keeps A1 and C1.
TEST_P(Estoque, PontoDeSalvamentoAninhado) {
  TOrvQuery q(&dm_->OrvDtERP);
  auto insere = [&](const char* u) {
    q.SQL.Clear();
    q.SQL.Add(std::string("INSERT INTO UNIDADE_001 (UNIDADE, QTDE) VALUES ('") + u + "', 1)");
    q.ExecSQL();
  };
  {
    TPontoSalvamento fora(dm_->OrvDtERP);
    insere("A1");
    {
      TPontoSalvamento dentro(dm_->OrvDtERP);
      insere("B1");
      // Inserting B1 a second time fails with a duplicate key.
      EXPECT_THROW(insere("B1"), std::exception);  // duplicate key
    }
    EXPECT_TRUE(TPontoSalvamento::Ativo(dm_->OrvDtERP));
    insere("C1");
    fora.Confirma();
  }
  EXPECT_FALSE(TPontoSalvamento::Ativo(dm_->OrvDtERP));
  dm_->OrvDtERP.Commit();
  EXPECT_EQ(Linhas("SELECT UNIDADE FROM UNIDADE_001 WHERE UNIDADE IN ('A1', 'B1', 'C1') ORDER BY 1"),
            (V{"A1", "C1"}));
}

// A1 is before the point and D1 after it, so both stay. Desfaz removes B1 and C1, even though C1
// was inserted after the failure.
TEST_P(Estoque, FalhaDentroDoPontoVoltaSoAoPonto) {
  TOrvQuery q(&dm_->OrvDtERP);
  auto insere = [&](const char* u) {
    q.SQL.Clear();
    q.SQL.Add(std::string("INSERT INTO UNIDADE_001 (UNIDADE, QTDE) VALUES ('") + u + "', 1)");
    q.ExecSQL();
  };
  insere("A1");
  {
    TPontoSalvamento ponto(dm_->OrvDtERP);
    insere("B1");
    EXPECT_THROW(insere("B1"), std::exception);  // duplicate key
    // The transaction goes on inside the scope, on PostgreSQL too.
    EXPECT_NO_THROW(insere("C1"));
    ponto.Desfaz();
  }
  insere("D1");
  dm_->OrvDtERP.Commit();
  EXPECT_EQ(Linhas("SELECT UNIDADE FROM UNIDADE_001 WHERE UNIDADE IN ('A1', 'B1', 'C1', 'D1') ORDER BY 1"),
            (V{"A1", "D1"}));
}

// --- Concurrency ---------------------------------------------------------------------

TEST_P(Estoque, EntradasConcorrentesVeemUmaAOutra) {
  // Average over the whole product, starting from 100 units at 10. A adds 100 at 20, giving 200 at
  // 15. B waits for A's lock and then sees A's entry, so adding 100 at 40 gives (3000 + 4000) /
  // 300 = 23,3333.
  auto a = Movimento(100, opEntrada, "L1", 20);
  a->MovimentaEstoqueProduto(false);  // held uncommitted: the product row stays locked
  std::thread b([&] {
    TDM outro;
    ASSERT_TRUE(outro.ConectaBaseERP());
    TEstoque e(outro);
    e.ECodigo = "E500";
    e.ECor = "01";
    e.ETamanho = "M";
    e.EDeposito = "01";
    e.ELote = "L1";
    e.EQuantidade = 100;
    e.ECusto = 40;
    e.MovimentaEstoqueProduto(true);
  });
  // The commit waits until B is actually blocked, so the test proves that B waited instead of
  // racing ahead.
  EsperaBloqueio();
  dm_->OrvDtERP.Commit();
  b.join();
  EXPECT_EQ(Um("SELECT SUM(QUANTIDADE) FROM PA_ITEN_001 WHERE CODIGO = 'E500'"), "300");
  EXPECT_EQ(Custo(), "23,3333");
  EXPECT_EQ(Movimentos(), 2u);
}

// A takes 3 of 5 and holds the lock. The service call then finds 2 < 4, refuses the item, and
// writes no movement.
TEST_P(Estoque, SaidaConcorrenteRecusadaPeloSaldo) {
  Executa("UPDATE PA_ITEN_001 SET QUANTIDADE = 5 WHERE CODIGO = 'E500' AND COR = '01' AND TAM = 'M'");
  auto a = Movimento(3, opSaida);
  a->MovimentaEstoqueProduto(false);
  std::string resposta;
  std::thread b([&] {
    resposta = Post("Estoque",
                    R"([{"documento":"D2","operacao":"S","tipo_bai":"01","funcionario":"000101",)"
                    R"("itens":[{"barra":"7891000000017","lote":"L1","qualidade":"1","deposito":"01","qtde":4}]}])");
  });
  EsperaBloqueio();
  dm_->OrvDtERP.Commit();
  b.join();
  EXPECT_EQ(resposta,
            R"([{"resultado":"Movimentação concluída.","documento":"D2","itens_erro":[{"barra":"7891000000017",)"
            R"("lote":"L1","qualidade":"1","deposito":"01","motivo":"Estoque insuficiente."}]}])");
  EXPECT_EQ(Saldo("01", "M", "L1"), "2");
  EXPECT_EQ(Movimentos(), 1u);
}

// --- Estoque ---------------------------------------------------------------------------

std::string Corpo(const std::string& cabecalho, const std::string& itens) {
  // A JSON array with one header object; the "itens" key is left out when no items are given.
  return "[{" + cabecalho + (itens.empty() ? "" : ",\"itens\":[" + itens + "]") + "}]";
}
const char* kCabecalhoSaida = R"("documento":"D1","operacao":"S","tipo_bai":"01","funcionario":"000101")";
// std::to_string writes the quantity with six decimals, such as 3.000000.
std::string Item(const std::string& barra, const std::string& lote, double qtde) {
  return R"({"barra":")" + barra + R"(","lote":")" + lote + R"(","qualidade":"1","deposito":"01","qtde":)" +
         std::to_string(qtde) + "}";
}

// Each case corrects one more field than the last, so the message names the first invalid field in
// the order documento, operacao, tipo_bai, funcionario.
TEST_P(Estoque, CabecalhoRecusadoNaOrdem) {
  const std::string item = Item("7891000000017", "L1", 1);
  struct {
    const char* cabecalho;
    const char* erro;
  } casos[] = {
      {R"("documento":" ","operacao":"X","tipo_bai":"99","funcionario":"9")", "documento inválido."},
      {R"("documento":"D1","operacao":"X","tipo_bai":"99","funcionario":"9")", "operacao inválida."},
      {R"("documento":"D1","operacao":"S","tipo_bai":"99","funcionario":"9")", "tipo_bai inválido."},
      {R"("documento":"D1","operacao":"S","tipo_bai":"01","funcionario":"9")", "funcionario inválido."},
  };
  for (const auto& c : casos) EXPECT_EQ(Post("Estoque", Corpo(c.cabecalho, item)), Erro(c.erro));
  EXPECT_EQ(Post("Estoque", Corpo(kCabecalhoSaida, "")),
            Erro("Não foi possível processar estoque: itens inválidos."));
  // An empty array gives an empty array back, with no error.
  EXPECT_EQ(Post("Estoque", "[]"), "[]");
  EXPECT_EQ(Saldo("01", "M", "L1"), "60");
  EXPECT_EQ(Movimentos(), 0u);
  EXPECT_TRUE(Linhas("SELECT * FROM LOG").empty());
}

TEST_P(Estoque, ItensDaSaida) {
  const std::string r = Post(
      "Estoque", Corpo(kCabecalhoSaida, Item("7891000000017", "L1", 3) + "," +   // moves
                                            Item("7891000000017", "L1", 58) + "," +  // 60 - 3 < 58
                                            Item("CLI-E500-02M", "L2", 1) + "," +    // customer's barcode
                                            Item("0000", "L1", 1) + "," +            // unknown
                                            Item("7891000000017", "L8", 1) + "," +   // no such lot
                                            Item("7891000000017", "L1", -2)));
  // The document is reported as concluded even when some items fail; the failures are listed in
  // itens_erro, in the order the items were sent.
  EXPECT_EQ(Chaves(r, "resultado"), V{"Movimentação concluída."});
  const json::Value v = Json(r);
  std::vector<std::string> motivos;
  for (const auto& o : v[0].Find("itens_erro")->items())
    motivos.push_back(o.Find("barra")->AsText() + "/" + o.Find("lote")->AsText() + ": " + o.Find("motivo")->AsText());
  EXPECT_EQ(motivos, (V{"7891000000017/L1: Estoque insuficiente.", "0000/L1: Item não encontrado.",
                        "7891000000017/L8: Estoque insuficiente.", "7891000000017/L1: Quantidade inválida."}));
  // Only the first item moves from L1: 60 - 3 = 57, and 58 > 57 is refused. The customer barcode
  // moves colour 02 in L2 from 40 to 39.
  EXPECT_EQ(Saldo("01", "M", "L1"), "57");
  EXPECT_EQ(Saldo("02", "M", "L2"), "39");
  // One log row is written for each item that moved.
  EXPECT_EQ(Linhas("SELECT DESCRICAO FROM LOG ORDER BY DESCRICAO"),
            (V{"SAIDA DE ESTOQUE DE PRODUTO E500 - D1", "SAIDA DE ESTOQUE DE PRODUTO E500 - D1"}));
  EXPECT_EQ(Um("SELECT COUNT(*) FROM PA_MOV_001 WHERE TP_MOV = 'MN' AND TIP_BAI = '01' AND CODFUN = '000101'"),
            "2");
}

// The first 3 brings the balance from 5 to 2, so the second 3 is refused.
TEST_P(Estoque, DuasSaidasContraOMesmoSaldo) {
  Executa("UPDATE PA_ITEN_001 SET QUANTIDADE = 5 WHERE CODIGO = 'E500' AND COR = '01' AND TAM = 'M'");
  const std::string r =
      Post("Estoque", Corpo(kCabecalhoSaida, Item("7891000000017", "L1", 3) + "," + Item("7891000000017", "L1", 3)));
  EXPECT_EQ(Chaves(json::Write(*Json(r)[0].Find("itens_erro")), "motivo"), V{"Estoque insuficiente."});
  EXPECT_EQ(Saldo("01", "M", "L1"), "2");
}

// The constraint makes every history insert for colour 01 fail.
TEST_P(Estoque, EntradaEmMinusculasEItemQueFalha) {
  // The first item (colour 01) fails at the history insert; the second moves all the same.
  Executa("ALTER TABLE PA_MOV_001 ADD CONSTRAINT SEM_COR01 CHECK (COR <> '01')");
  const std::string r = Post(
      "Estoque",
      Corpo(R"("documento":"d5","operacao":"e","tipo_bai":"01","funcionario":"000101")",
            Item("7891000000017", "L1", 5) + "," + Item("CLI-E500-02M", "L2", 5)));
  EXPECT_EQ(Chaves(r, "resultado"), V{"Movimentação concluída."});
  // The lower-case document and operation are accepted, and the document comes back upper-cased.
  EXPECT_EQ(Chaves(r, "documento"), V{"D5"});
  const auto erros = Chaves(json::Write(*Json(r)[0].Find("itens_erro")), "motivo");
  ASSERT_EQ(erros.size(), 1u);
  EXPECT_FALSE(erros[0].empty());
  size_t caracteres = 0;
  // Counts UTF-8 characters by skipping continuation bytes, so the limit of 100 is on characters,
  // not bytes.
  for (unsigned char c : erros[0]) caracteres += (c & 0xC0) != 0x80;
  EXPECT_LE(caracteres, 100u);
  // The failed item's balance change is undone (60), while the second item goes from 40 to 45.
  EXPECT_EQ(Saldo("01", "M", "L1"), "60");
  EXPECT_EQ(Saldo("02", "M", "L2"), "45");
  EXPECT_EQ(Linhas("SELECT COR FROM PA_MOV_001"), V{"02"});
  EXPECT_EQ(Custo(), "10");
  EXPECT_EQ(Linhas("SELECT DESCRICAO FROM LOG"), V{"ENTRADA DE ESTOQUE DE PRODUTO E500 - D5"});
}

// --- MovimentacaoLista and QtdeEstoque -------------------------------------------------

TEST_P(Estoque, MovimentacaoLista) {
  // The parameters are checked in the order data, hora, deposito. Only the data refusal reaches
  // the daily log.
  EXPECT_EQ(Chama("MovimentacaoLista", {"hora=00:00", "deposito=01"}),
            Erro("Não foi possível buscar movimentação: Parâmetro de consulta inválido: data."));
  EXPECT_EQ(Chama("MovimentacaoLista", {"data=" + Data(0), "deposito=01"}),
            Erro("Não foi possível buscar movimentação: Parâmetro de consulta inválido: hora."));
  EXPECT_EQ(Chama("MovimentacaoLista", {"data=" + Data(0), "hora=00:00"}),
            Erro("Não foi possível buscar movimentação: Parâmetro de consulta inválido: deposito."));
  EXPECT_NE(Log().find("Parâmetro de consulta inválido: data."), std::string::npos);
  EXPECT_EQ(Log().find("Parâmetro de consulta inválido: hora."), std::string::npos);

  // Five days back is still accepted and six days back is not.
  EXPECT_EQ(Chama("MovimentacaoLista", {"data=" + Data(6), "hora=00:00", "deposito=01"}),
            Erro("Não foi possível buscar movimentação: data inválida."));
  EXPECT_EQ(Chama("MovimentacaoLista", {"data=" + Data(5), "hora=00:00", "deposito=01"}),
            Erro("Não foi possível buscar movimentação: Nenhum registro encontrado."));

  // 301 movements five days back at 10:00:00, one at 09:59:59.
  for (int i = 0; i < 301; ++i)
    Executa("INSERT INTO PA_MOV_001 (NUM_DOCTO, CODIGO, COR, TAMANHO, QTDE, OPERACAO, DT_MVTO, HORA, "
            "DEPOSITO) VALUES ('" + std::to_string(i) + "', 'E500', '01', 'M', 1, 'E', CURRENT_DATE - 5, "
            "'10:00:00', '01')");
  // One exit one second before the 301 entries, used to test the hora and operacao filters.
  Executa("INSERT INTO PA_MOV_001 (NUM_DOCTO, CODIGO, COR, TAMANHO, QTDE, OPERACAO, DT_MVTO, HORA, DEPOSITO) "
          "VALUES ('ANTES', 'E500', '01', 'M', 1, 'S', CURRENT_DATE - 5, '09:59:59', '01')");
  const std::string args[] = {"data=" + Data(5), "hora=10:00:00", "deposito=01"};
  auto pagina1 = Chaves(Chama("MovimentacaoLista", {args[0], args[1], args[2]}), "num_docto");
  const auto pagina2 = Chaves(Chama("MovimentacaoLista", {args[0], args[1], args[2], "pagina=2"}), "num_docto");
  EXPECT_EQ(pagina1.size(), 300u);
  EXPECT_EQ(pagina2.size(), 1u);
  // Movements of one moment: each on one page only.
  pagina1.insert(pagina1.end(), pagina2.begin(), pagina2.end());
  // 301 distinct documents over the two pages: movements sharing one moment are neither repeated
  // nor lost across the page edge.
  EXPECT_EQ(std::set<std::string>(pagina1.begin(), pagina1.end()).size(), 301u);
  // Hora 09:59:59 takes in the exit, and operacao=S keeps only that exit; from 10:00:00 on, no
  // exits are left.
  EXPECT_EQ(Chaves(Chama("MovimentacaoLista", {args[0], "hora=09:59:59", args[2], "operacao=S"}), "num_docto"),
            V{"ANTES"});
  EXPECT_EQ(Chama("MovimentacaoLista", {args[0], args[1], args[2], "operacao=S"}),
            Erro("Não foi possível buscar movimentação: Nenhum registro encontrado."));
  // A future date is accepted and simply finds nothing.
  EXPECT_EQ(Chama("MovimentacaoLista", {"data=" + Data(-3), "hora=00:00", "deposito=01"}),
            Erro("Não foi possível buscar movimentação: Nenhum registro encontrado."));

  // An entry made now is listed from today.
  auto e = Movimento(1, opEntrada);
  e->EDocumento = "AGORA";
  e->MovimentaEstoqueProduto(true);
  EXPECT_EQ(Chaves(Chama("MovimentacaoLista", {"data=" + Data(0), "hora=00:00:00", "deposito=01"}), "num_docto"),
            V{"AGORA"});
}

TEST_P(Estoque, QtdeEstoque) {
  Executa("INSERT INTO PA_ITEN_001 (CODIGO, COR, TAM, DEPOSITO, LOTE, QUANTIDADE) VALUES ('E500', '01', 'M', "
          "'01', 'L4', 15)");
  // With the empty filters every E500/01/M row counts: 60 + 15 = 75. Narrowing to lot L4 gives 15,
  // and changing the following filter from "1" to "2" gives 0.
  EXPECT_EQ(dm_->QtdeEstoque("", "E500", "01", "M", "", "", "", "P"), 75);
  EXPECT_EQ(dm_->QtdeEstoque("", "E500", "01", "M", "L4", "01", "1", "P"), 15);
  EXPECT_EQ(dm_->QtdeEstoque("", "E500", "01", "M", "L4", "01", "2", "P"), 0);
  // Company 002 reads its own tables and gives 30; kind "M" reads the material stock and gives
  // 100.
  EXPECT_EQ(dm_->QtdeEstoque("002", "E500", "01", "M", "", "", "", "P"), 30);
  EXPECT_EQ(dm_->QtdeEstoque("", "TEC01", "010", "", "", "02", "", "M"), 100);
  EXPECT_EQ(dm_->QtdeEstoque("", "E500", "09", "M", "", "", "", "P"), 0);
}

}  // namespace

// Instantiates the parameterised stock fixture over the engines.
ORV_INSTANCIA_MOTORES(Estoque);
