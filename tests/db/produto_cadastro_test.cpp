// Product registration on each engine: the checks of a new product in their order, generated
// codes, changes, the balance rows the stock engine then moves, a failure midway and two
// registrations racing for one code.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "data/query.h"
#include "dm/dm.h"
#include "dm/estoque.h"
#include "support/servico_teste.h"

using namespace orv;

namespace {

using V = std::vector<std::string>;
using Campos = std::map<std::string, std::string>;  // key -> JSON value as written

class ProdutoCadastro : public teste::OperacoesTeste {
 protected:
  // A product every catalogue of the fixture accepts; `mudancas` replace or add keys, and an
  // empty value drops the key.
  static std::string Corpo(const Campos& mudancas = {}) {
    Campos c = {{"descricao", "\"Vestido Midi\""},
                {"grupo", "\"02\""},
                {"colecao", "\"V25\""},
                {"faixa", "\"03\""},
                {"familia", "\"01\""},
                {"etiqueta", "\"01\""},
                {"marca", "\"01\""},
                {"linha", "\"01\""},
                {"status", "\"Ativo\""},
                {"unidade", "\"UN\""},
                {"ativo", "\"S\""},
                {"estoque", "\"S\""},
                {"custo", "20"},
                {"preco", "59.9"},
                {"cor", "[\"001\",\"002\"]"}};
    for (const auto& [k, v] : mudancas) {
      if (v.empty())
        c.erase(k);
      else
        c[k] = v;
    }
    std::string s;
    for (const auto& [k, v] : c) s += (s.empty() ? "[{\"" : ",\"") + k + "\":" + v;
    return s + "}]";
  }
  std::string Grava(const Campos& mudancas = {}) { return Post("Produto", Corpo(mudancas)); }
  static std::string Novo(const std::string& codigo) {
    return R"([{"resultado":"Produto cadastrado com sucesso.","produto":")" + codigo + "\"}]";
  }
  static std::string Alterado(const std::string& codigo) {
    return R"([{"resultado":"Produto alterado com sucesso.","produto":")" + codigo + "\"}]";
  }
  static std::string Recusa(const std::string& texto) {
    return Erro("Erro ao inserir Produto: " + texto);
  }
  void Parametro(int codigo, const std::string& valor) {
    Executa("UPDATE EMP_PARAM SET VALOR = '" + valor +
            "' WHERE TIPO = 'PRO' AND EMPRESA = '001' AND CODIGO = " + std::to_string(codigo));
  }
  // Products, balance rows and audit rows, to show that a refusal wrote nothing.
  std::string Contagem() {
    return Um("SELECT COUNT(*) FROM PRODUTO_001") + "|" + Um("SELECT COUNT(*) FROM PA_ITEN_001") +
           "|" + Um("SELECT COUNT(*) FROM LOG");
  }
  // Balance rows of a product as COR|TAM|ORDEM|DEPOSITO|LOTE|ATIVO|TIPO|QUANTIDADE.
  V Saldos(const std::string& codigo) {
    return Linhas(
        "SELECT COR, TAM, ORDEM, DEPOSITO, LOTE, ATIVO, TIPO, QUANTIDADE FROM PA_ITEN_001 WHERE "
        "CODIGO = '" +
        codigo + "' ORDER BY COR, TAM");
  }
  void EsperaBloqueio() {
    const std::string sql =
        EhPG()
            ? "SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND datname = "
              "current_database()"
            : "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND MON$ATTACHMENT_ID <> "
              "CURRENT_CONNECTION AND MON$SQL_TEXT CONTAINING 'INSERT INTO PRODUTO_001'";
    for (int i = 0; i < 3000 && Um(sql) == "0"; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
};

// --- New products --------------------------------------------------------------------

TEST_P(ProdutoCadastro, ChecagensDoProdutoNovoEmOrdem) {
  // Everything wrong at once: each answer names the first check that fails, and fixing that
  // value moves on to the next. The apostrophe reaches the SQL as a literal, not as syntax.
  Campos corpo = {{"grupo", "\"0'2\""},  {"colecao", "\"X25\""},  {"faixa", "\"99\""},
                  {"familia", "\"99\""}, {"etiqueta", "\"99\""},  {"marca", "\"99\""},
                  {"linha", "\"99\""},   {"status", "\"ativo\""}, {"unidade", "\"XX\""},
                  {"cor", "[]"}};
  const struct {
    const char* texto;
    const char* chave;
    const char* correto;
  } passos[] = {
      {"Grupo inválido.", "grupo", "\"02\""},
      {"Coleção Inválida.", "colecao", "\"V25\""},
      {"Faixa inválida", "faixa", "\"03\""},
      {"Família Inválida.", "familia", "\"01\""},
      {"Etiqueta Inválida.", "etiqueta", "\"01\""},
      {"Marca Inválida.", "marca", "\"01\""},
      {"Linha Inválida.", "linha", "\"01\""},
      {"Status inválido.", "status", "\"Ativo\""},
      {"Unidade inválida.", "unidade", "\"UN\""},
      {"Cor inválida.", "cor", "[\"001\",\"99\"]"},
      {"Cor inválida: 99", "cor", "[\"001\",\"0\"]"},
      {"Cor inválida: 0", "cor", "[\"001\",\"002\"]"},
  };
  const std::string antes = Contagem();
  for (const auto& p : passos) {
    EXPECT_EQ(Grava(corpo), Recusa(p.texto)) << p.chave;
    corpo[p.chave] = p.correto;
  }
  EXPECT_EQ(Contagem(), antes);
  EXPECT_EQ(Grava(corpo), Novo("025000"));
  // The situation keeps its case; other texts are upper-cased.
  EXPECT_EQ(Um("SELECT STATUS, DESCRICAO, PRECO FROM PRODUTO_001 WHERE CODIGO = '025000'"),
            "Ativo|VESTIDO MIDI|59,9");
}

TEST_P(ProdutoCadastro, CatalogosDesligadosLimpamOValor) {
  for (int p : {10, 20, 60, 120, 130}) Parametro(p, "N");
  // Values no catalogue holds: they are not checked and not stored; the collection leaves
  // the code's prefix too.
  EXPECT_EQ(Grava({{"etiqueta", "\"99\""},
                   {"marca", "\"99\""},
                   {"familia", "\"99\""},
                   {"colecao", "\"X'9\""},
                   {"linha", "\"99\""}}),
            Novo("02000"));
  EXPECT_EQ(Um("SELECT COUNT(*) FROM PRODUTO_001 WHERE CODIGO = '02000' AND ETIQUETA IS NULL AND "
               "MARCA IS NULL AND "
               "FAMILIA IS NULL AND COLECAO IS NULL AND LINHA IS NULL"),
            "1");
}

TEST_P(ProdutoCadastro, CodigoDeDezesseisCaracteresRecusadoAntesDeQualquerConsulta) {
  EXPECT_EQ(Grava({{"codigo", "\"ABCDEFGHIJKLMNO\""}}), Novo("ABCDEFGHIJKLMNO"));
  // An unknown code is a new product under that code, checked like any other.
  EXPECT_EQ(Um("SELECT GRUPO || '|' || FAIXA FROM PRODUTO_001 WHERE CODIGO = 'ABCDEFGHIJKLMNO'"),
            "02|03");
  EXPECT_EQ(Grava({{"codigo", "\"x1\""}, {"grupo", "\"77\""}}), Recusa("Grupo inválido."));
  Executa("DROP TABLE PRODUTO_001");
  EXPECT_EQ(Grava({{"codigo", "\"ABCDEFGHIJKLMNOP\""}}), Recusa("codigo inválido."));
}

// --- Generated codes -----------------------------------------------------------------

TEST_P(ProdutoCadastro, CodigosGerados) {
  struct {
    const char* preparo;
    Campos corpo;
    const char* codigo;
  } casos[] = {
      // Group 02 + V25's sequence 5 + three digits. A product coded as the bare prefix has
      // nothing behind it: the count starts at 0.
      {"INSERT INTO PRODUTO_001 (CODIGO) VALUES ('025')", {}, "025000"},
      {"", {}, "025001"},
      // 015000 is L200's prototype and 015001 is registered elsewhere.
      {"", {{"grupo", "\"01\""}}, "015002"},
      // A collection without a sequence gives its own code.
      {"", {{"colecao", "\"I25\""}}, "02I25000"},
      // Length 0: the prefix alone.
      {"UPDATE EMP_PARAM SET VALOR = '0' WHERE TIPO = 'PRO' AND CODIGO = 50",
       {{"colecao", "\"I25\""}},
       "02I25"},
      // Mask N: the counter, at its stored width.
      {"UPDATE EMP_PARAM SET VALOR = CASE CODIGO WHEN 50 THEN '3' ELSE 'N' END WHERE TIPO = 'PRO' "
       "AND CODIGO IN "
       "(50, 210)",
       {},
       "000500"},
      {"", {}, "000501"},
  };
  for (const auto& c : casos) {
    if (*c.preparo) Executa(c.preparo);
    EXPECT_EQ(Grava(c.corpo), Novo(c.codigo)) << c.codigo;
  }
  EXPECT_EQ(Um("SELECT PROXIMO FROM CODIGOS_001 WHERE TABELA = 'PRODUTO'"), "502");
}

TEST_P(ProdutoCadastro, CodigoQueNaoSePodeGerar) {
  // Letters behind the prefix: the running number cannot go on.
  Executa("INSERT INTO PRODUTO_001 (CODIGO, DESCRICAO) VALUES ('025AB', 'Manual')");
  EXPECT_EQ(
      Grava(),
      Recusa("Sequencial do código com letras AB. O código deve ser cadastrado manualmente."));
  // A length that is no number gives no code: refused, since a product under an empty code
  // could never be changed here.
  Executa("DELETE FROM PRODUTO_001 WHERE CODIGO = '025AB'");
  Parametro(50, "X");
  EXPECT_EQ(Grava(), Recusa("codigo inválido."));
  // Nor an empty prefix with no running number.
  Parametro(50, "0");
  Parametro(210, "N");
  EXPECT_EQ(Grava(), Recusa("codigo inválido."));
  EXPECT_EQ(Um("SELECT COUNT(*) FROM PRODUTO_001 WHERE CODIGO = '' OR CODIGO IS NULL"), "0");
  EXPECT_EQ(Um("SELECT COUNT(*) FROM PA_ITEN_001 WHERE CODIGO = ''"), "0");
  EXPECT_EQ(Um("SELECT COUNT(*) FROM LOG"), "0");
}

// --- Changes -------------------------------------------------------------------------

TEST_P(ProdutoCadastro, AlteracaoMudaSoAsColunasDescritivas) {
  EXPECT_EQ(Post("Produto", R"([{"codigo":"L100","preco":12.5,"cor":[]}])"), Alterado("L100"));
  EXPECT_EQ(Um("SELECT PRECO FROM PRODUTO_001 WHERE CODIGO = 'L100'"), "12,5");
  // Group and range are sent but never changed here.
  EXPECT_EQ(Post("Produto",
                 R"([{"codigo":"L100","descricao":"Camiseta O'Neill","grupo":"02","faixa":"03"}])"),
            Alterado("L100"));
  EXPECT_EQ(
      Linhas("SELECT CODIGO, DESCRICAO, GRUPO, FAIXA, UNIDADE, COLECAO, PRECO FROM PRODUTO_001 "
             "WHERE CODIGO = 'L100'"),
      V{"L100|CAMISETA O'NEILL|||UN|V24|12,5"});
  EXPECT_EQ(
      Um("SELECT COUNT(*) FROM PRODUTO_001 WHERE CODIGO = 'L100' AND DT_ALTERA = CURRENT_DATE"),
      "1");
  // The audit text is the request's, group and range included.
  EXPECT_EQ(
      Linhas("SELECT TELA, OPERACAO, CHAVE, DESCRICAO FROM LOG WHERE DESCRICAO LIKE '%GRUPO: 02%'"),
      V{"PRODUTO|Alteração|L100|ALTERACAO PRODUTO(PRODUTOORDEM) COD.: L100 STATUS:  ATIVO:  CONT. "
        "ESTOQUE:  "
        "CUSTO:  GRUPO: 02 FAIXA TAM: 03"});
  // Checked: the situation by its description, and every colour.
  const std::string antes = Contagem();
  EXPECT_EQ(Post("Produto", R"([{"codigo":"L100","status":"Inativo"}])"),
            Recusa("Status inválido"));
  EXPECT_EQ(Post("Produto", R"([{"codigo":"L100","cor":["001","9'9"]}])"),
            Recusa("Cor inválida: 99"));
  EXPECT_EQ(Contagem(), antes);
  EXPECT_EQ(Post("Produto", R"([{"codigo":"L100","status":"Fora de linha"}])"), Alterado("L100"));
  EXPECT_EQ(Um("SELECT STATUS, PRECO FROM PRODUTO_001 WHERE CODIGO = 'L100'"),
            "Fora de linha|12,5");
}

// --- Balance rows --------------------------------------------------------------------

TEST_P(ProdutoCadastro, SaldosDeCadaCorETamanho) {
  ASSERT_EQ(Grava(), Novo("025000"));
  const V seis = {"001|G|0|01|000000|S|1|0", "001|M|0|01|000000|S|1|0", "001|P|0|01|000000|S|1|0",
                  "002|G|1|01|000000|S|1|0", "002|M|1|01|000000|S|1|0", "002|P|1|01|000000|S|1|0"};
  EXPECT_EQ(Saldos("025000"), seis);
  EXPECT_EQ(Linhas("SELECT TELA, OPERACAO, CHAVE, DESCRICAO FROM LOG"),
            V{"PRODUTO|Inclusão|025000|INCLUSAO PRODUTO(PRODUTOORDEM) COD.: 025000 STATUS: ATIVO "
              "ATIVO: S CONT. "
              "ESTOQUE: S CUSTO: 20 GRUPO: 02 FAIXA TAM: 03"});
  // Again for the same product: every row is there.
  EXPECT_EQ(Post("Produto", R"([{"codigo":"025000","cor":["002","001"]}])"), Alterado("025000"));
  EXPECT_EQ(Saldos("025000"), seis);
  // A row of another quality does not stand in for quality 1; a new colour gets its own.
  Executa("DELETE FROM PA_ITEN_001 WHERE CODIGO = '025000' AND COR = '002' AND TAM = 'M'");
  Executa(
      "INSERT INTO PA_ITEN_001 (CODIGO, COR, TAM, TIPO, DEPOSITO, LOTE, QUANTIDADE) VALUES "
      "('025000', '002', 'M', "
      "'2', '01', '000000', 3)");
  EXPECT_EQ(Post("Produto", R"([{"codigo":"025000","cor":["003","002"]}])"), Alterado("025000"));
  EXPECT_EQ(Linhas("SELECT COR, TAM, ORDEM, TIPO FROM PA_ITEN_001 WHERE CODIGO = '025000' AND (COR "
                   "= '003' OR TAM = "
                   "'M') ORDER BY COR, TAM, TIPO"),
            (V{"001|M|0|1", "002|M|1|1", "002|M||2", "003|G|0|1", "003|M|0|1", "003|P|0|1"}));
}

TEST_P(ProdutoCadastro, CorZeroEDepositoPadrao) {
  Executa("UPDATE DEPOSITO_001 SET PRIORIDADE = NULL");
  for (const char* p100 : {"0", "1"}) {
    Parametro(100, p100);
    Executa("DELETE FROM PA_ITEN_001 WHERE CODIGO IN ('025000', 'L100')");
    Executa("DELETE FROM PRODUTO_001 WHERE CODIGO = '025000'");
    EXPECT_EQ(Grava({{"cor", "[\"0\"]"}}), Novo("025000")) << p100;
    EXPECT_EQ(Saldos("025000"),
              (V{"0|G|0|0000|000000|S|1|0", "0|M|0|0000|000000|S|1|0", "0|P|0|0000|000000|S|1|0"}));
    EXPECT_EQ(Post("Produto", R"([{"codigo":"L100","cor":["0"]}])"), Alterado("L100")) << p100;
  }
  Parametro(100, "2");
  EXPECT_EQ(Post("Produto", R"([{"codigo":"L100","cor":["0"]}])"), Recusa("Cor inválida: 0"));
}

TEST_P(ProdutoCadastro, TextoDoLogCortadoEm150) {
  Executa(
      "INSERT INTO SITPROD_001 (CODIGO, DESCRICAO) VALUES ('D', 'Em desenvolvimento para coleção "
      "de verão')");
  ASSERT_EQ(Grava({{"status", "\"Em desenvolvimento para coleção de verão\""}}), Novo("025000"));
  // 152 characters cut to 150, each accented letter counted once.
  EXPECT_EQ(Um("SELECT DESCRICAO FROM LOG"),
            "INCLUSAO PRODUTO(PRODUTOORDEM) COD.: 025000 STATUS: EM DESENVOLVIMENTO PARA COLEÇÃO "
            "DE VERÃO ATIVO: S "
            "CONT. ESTOQUE: S CUSTO: 20 GRUPO: 02 FAIXA TAM: ");
}

TEST_P(ProdutoCadastro, OMotorDeEstoqueMoveOsSaldosCriados) {
  ASSERT_EQ(Grava(), Novo("025000"));
  EXPECT_EQ(Um("SELECT COUNT(*) FROM PA_ITEN_001 WHERE CODIGO = '025000' AND QUANTIDADE = 0"), "6");
  {
    TDM dm;
    ASSERT_TRUE(dm.ConectaBaseERP());
    TEstoque e(dm);
    e.ECodigo = "025000";
    e.ECor = "002";
    e.ETamanho = "M";
    e.EQuantidade = 5;
    e.ETipo = "MN";
    e.MovimentaEstoqueProduto(true);
  }
  EXPECT_EQ(Um("SELECT COUNT(*) FROM PA_ITEN_001 WHERE CODIGO = '025000'"), "6");
  EXPECT_EQ(Um("SELECT QUANTIDADE, ORDEM FROM PA_ITEN_001 WHERE CODIGO = '025000' AND COR = '002' "
               "AND TAM = "
               "'M'"),
            "5|1");
}

// --- Failures and concurrency --------------------------------------------------------

TEST_P(ProdutoCadastro, FalhaNoMeioNaoGuardaNada) {
  // PA_ITEN.TAM holds four characters.
  Executa("INSERT INTO FAIXA_ITEN_001 (FAIXA, TAMANHO, POSICAO) VALUES ('03', 'XXXGG', 4)");
  const std::string antes = Contagem();
  const std::string r = Grava();
  EXPECT_EQ(r.rfind(R"([{"method-error-400":"Erro ao processar produto: )", 0), 0u) << r;
  EXPECT_EQ(Contagem(), antes);
  EXPECT_NE(Log().find("Erro ao processar produto: "), std::string::npos);
  // The code was never taken: the next product gets it.
  Executa("DELETE FROM FAIXA_ITEN_001 WHERE TAMANHO = 'XXXGG'");
  EXPECT_EQ(Grava(), Novo("025000"));
}

TEST_P(ProdutoCadastro, CodigoTomadoPorOutraGravacaoEmCurso) {
  // Another registration holds 025000 uncommitted: this one waits for it, then takes the next.
  auto outra = OutraConexao();
  {
    TOrvQuery q(outra.get());
    q.SQL.Add(
        "INSERT INTO PRODUTO_001 (CODIGO, DESCRICAO, GRUPO) VALUES ('025000', 'Outra', '02')");
    q.ExecSQL();
  }
  std::string resposta;
  std::thread t([&] { resposta = Grava(); });
  EsperaBloqueio();
  outra->Commit();
  t.join();
  EXPECT_EQ(resposta, Novo("025001"));
  EXPECT_EQ(Um("SELECT COUNT(*) FROM PA_ITEN_001 WHERE CODIGO = '025001'"), "6");
}

TEST_P(ProdutoCadastro, DuasGravacoesSimultaneas) {
  std::string respostas[2];
  std::thread t[2];
  for (int i = 0; i < 2; ++i) t[i] = std::thread([&, i] { respostas[i] = Grava(); });
  for (auto& x : t) x.join();
  // Both stored under distinct codes, or one refused with nothing of it stored.
  const V produtos =
      Linhas("SELECT CODIGO FROM PRODUTO_001 WHERE CODIGO LIKE '025%' ORDER BY CODIGO");
  const size_t ok = (respostas[0] == Novo("025000") || respostas[0] == Novo("025001")) +
                    (respostas[1] == Novo("025000") || respostas[1] == Novo("025001"));
  EXPECT_NE(respostas[0], respostas[1]);
  ASSERT_GE(ok, 1u) << respostas[0] << respostas[1];
  EXPECT_EQ(produtos.size(), ok);
  EXPECT_EQ(Um("SELECT COUNT(*) FROM PA_ITEN_001 WHERE CODIGO LIKE '025%'"),
            std::to_string(6 * ok));
  EXPECT_EQ(Um("SELECT COUNT(*) FROM LOG"), std::to_string(ok));
}

ORV_INSTANCIA_MOTORES(ProdutoCadastro);

}  // namespace
