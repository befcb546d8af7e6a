// Product reading on each engine: pages of products with their colours and sizes, prices,
// and the stock and available balance per SKU.
#include <gtest/gtest.h>

#include "support/servico_teste.h"

using namespace orv;

namespace {

using V = std::vector<std::string>;

class Produtos : public teste::ServicoTeste {
 protected:
  // One key of every object, each value written as JSON.
  std::vector<std::string> Valores(const std::string& resposta, const char* chave) {
    std::vector<std::string> r;
    const json::Value v = Json(resposta);
    for (const auto& o : v.items())
      if (const json::Value* x = o.Find(chave)) r.push_back(json::Write(*x));
    return r;
  }
};

TEST_P(Produtos, ProdutoLista) {
  EXPECT_EQ(Chama("ProdutoLista", {}), Erro("Parâmetro de consulta inválido"));
  // The day itself counts; a product without SKUs has empty arrays; a colour with both flags
  // appears twice, one without a flag reads "N"; sizes by ACRESCIMO, then by name.
  const std::string r = Chama("ProdutoLista", {"data=31/01/2024"});
  EXPECT_EQ(Chaves(r, "codigo"), (V{"L200", "L300"}));
  EXPECT_EQ(Valores(r, "cor"), (V{R"(["01","02","03","03"])", "[]"}));
  EXPECT_EQ(Valores(r, "cor_ativa"), (V{R"(["S","N","N","S"])", "[]"}));
  EXPECT_EQ(Valores(r, "tam"), (V{R"(["M","P","G"])", "[]"}));
  EXPECT_EQ(json::Write(Json(r)[0]),
            R"({"data_cad":"01/11/2023","codigo":"L200","descricao":"Camiseta Gola V","codigo2":"","etiqueta":"",)"
            R"("unidade":"UN","titulo_ecommerce":"Camiseta gola V","descricao_ecommerce":"Malha 100% algodão",)"
            R"("grupo":"","linha":"","familia":"","status":"","ativo":"S","colecao":"V24","dt_altera":"31/01/2024",)"
            R"("fornecedor":"","largura":0,"compri":0,"espessura":0,"peso":0.25,"estilista":"","modelista":"",)"
            R"("marca":"","codfis":"","codsped":"","cor":["01","02","03","03"],"cor_ativa":["S","N","N","S"],)"
            R"("tam":["M","P","G"]})");
  EXPECT_EQ(Chaves(Chama("ProdutoLista", {"data=01/01/2024", "colecao=I24"}), "codigo"), V{"L300"});
  EXPECT_EQ(Chama("ProdutoLista", {"data=01/01/2024", "colecao=V'24"}),
            Erro("Erro ao processar a busca do produto: Nenhum registro encontrado"));
  EXPECT_EQ(Chaves(Chama("BuscarProduto", {"codigo=A100"}), "codigo"), V{"A100"});
  EXPECT_EQ(Chama("BuscarProduto", {}), Erro("Parâmetro de consulta inválido"));
}

TEST_P(Produtos, PaginasDeProdutosInteiros) {
  // 305 products, the first with two e-commerce rows: a page still holds 300 products, and
  // the next page's products find their colours.
  for (int i = 0; i < 305; ++i) {
    const std::string c = "X" + std::to_string(1000 + i);
    Executa("INSERT INTO PRODUTO_001 (CODIGO, DESCRICAO, DT_ALTERA) VALUES ('" + c + "', 'Peça', '2030-01-01')");
    Executa("INSERT INTO PA_ITEN_001 (CODIGO, COR, TAM, DEPOSITO, ATIVO) VALUES ('" + c + "', '07', 'G', '01', 'S')");
  }
  Executa("INSERT INTO PRODUTO_ECOM_001 VALUES ('X1000', 1, 'Primeiro', 'a')");
  Executa("INSERT INTO PRODUTO_ECOM_001 VALUES ('X1000', 2, 'Segundo', 'b')");
  const std::string p1 = Chama("ProdutoLista", {"data=01/01/2030"});
  EXPECT_EQ(Chaves(p1, "codigo").size(), 300u);
  EXPECT_EQ(Chaves(p1, "codigo")[1], "X1001");
  const std::string p2 = Chama("ProdutoLista", {"data=01/01/2030", "pagina=2"});
  EXPECT_EQ(Chaves(p2, "codigo"), (V{"X1300", "X1301", "X1302", "X1303", "X1304"}));
  EXPECT_EQ(Valores(p2, "cor"), V(5, R"(["07"])"));
  EXPECT_EQ(Valores(p2, "tam"), V(5, R"(["G"])"));
}

TEST_P(Produtos, BuscarPreco) {
  // The table wins over the product; neither finds nothing.
  EXPECT_EQ(Chama("BuscarPreco", {"codigo=T01", "produto=L200"}),
            R"([{"codigo":"T01","descricao":"Varejo","produto":"L100","desc_produto":"Camiseta Lisa","preco_00":39.9},)"
            R"({"codigo":"T01","descricao":"Varejo","produto":"L200","desc_produto":"Camiseta Gola V","preco_00":59.9}])");
  EXPECT_EQ(Chaves(Chama("BuscarPreco", {"produto=L200"}), "codigo"), (V{"T01", "T02"}));
  EXPECT_EQ(Chama("BuscarPreco", {}), Erro("Erro ao processar a busca do preco: Nenhum registro encontrado"));
}

TEST_P(Produtos, ProdutoEstoque) {
  // S100 01 M: 2 separated for shipping on order 09001, 1 on the released 09001 (collection A),
  // 4 on the unreleased 09002, 1 on 002's released 09001. S100 01 P: 1 on 09003 (collection
  // B'C), 3 on 09004 (collection Z).
  for (const char* sql :
       {"INSERT INTO PEDIDO_001 (NUMERO, BLOQUEIO, COLECAO) VALUES ('09001', '1', 'A')",
        "INSERT INTO PEDIDO_001 (NUMERO, BLOQUEIO, COLECAO) VALUES ('09002', '0', 'A')",
        "INSERT INTO PEDIDO_001 (NUMERO, BLOQUEIO, COLECAO) VALUES ('09003', '1', 'B''C')",
        "INSERT INTO PEDIDO_001 (NUMERO, BLOQUEIO, COLECAO) VALUES ('09004', '1', 'Z')",
        "INSERT INTO PED_ITEN_001 (NUMERO, CODIGO, COR, TAM, QTDE) VALUES ('09001', 'S100', '01', 'M', 1)",
        "INSERT INTO PED_ITEN_001 (NUMERO, CODIGO, COR, TAM, QTDE) VALUES ('09002', 'S100', '01', 'M', 4)",
        "INSERT INTO PED_ITEN_001 (NUMERO, CODIGO, COR, TAM, QTDE) VALUES ('09003', 'S100', '01', 'P', 1)",
        "INSERT INTO PED_ITEN_001 (NUMERO, CODIGO, COR, TAM, QTDE) VALUES ('09004', 'S100', '01', 'P', 3)",
        "INSERT INTO PEDIDO3_001 (NUMERO, CODIGO, COR, TAM, QTDE) VALUES ('09001', 'S100', '01', 'M', 2)",
        "INSERT INTO PEDIDO_002 (NUMERO, BLOQUEIO, COLECAO) VALUES ('09001', '1', 'A')",
        "INSERT INTO PED_ITEN_002 (NUMERO, CODIGO, COR, TAM, QTDE) VALUES ('09001', 'S100', '01', 'M', 1)"})
    Executa(sql);
  const std::string semItem = Erro("Erro ao processar a busca do estoque: Nenhum item encontrado");
  EXPECT_EQ(Chama("ProdutoEstoque", {}), Erro("Erro ao processar a busca do estoque: Parametro codigo invalido"));
  EXPECT_EQ(Chama("ProdutoEstoque", {"codigo=S100", "todas_empresas=S"}),
            Erro("Parâmetro de consulta inválido. Obrigatorio informar usuario para consultar com todas_empresas."));
  // 01/M: 5 in stock + 2 separated - 1 released (the unreleased 4 do not count); 01/P: 3 - 1 - 3
  // reads 0. Grid positions, 0 where the grid has none.
  EXPECT_EQ(Chama("ProdutoEstoque", {"codigo=S100"}),
            R"([{"barra":"7892000000016","cor":"01","tam":"M","estoque":5,"saldo_estoque":6,"grade_v":1,)"
            R"("grade_v1":3,"grade_v2":0,"barracli":"C-S100M"},{"barra":"7892000000023","cor":"01","tam":"P",)"
            R"("estoque":3,"saldo_estoque":0,"grade_v":2,"grade_v1":0,"grade_v2":0,"barracli":""}])");
  struct {
    std::vector<std::string> args;
    V saldos;
  } casos[] = {
      {{"colecao=A;B'C"}, {"6", "2"}},
      {{"colecao=Z"}, {"5", "0"}},
      {{"todas_empresas=S", "usuario=PAULO"}, {"5", "0"}},  // 002's released piece too
      {{"todas_empresas=S", "usuario=MARIA"}, {"4", "3"}},  // 002 only
      {{"deposito=02"}, {"2"}},
      {{"tamanho=P"}, {"0"}},
      {{"cor=01", "tamanho=M"}, {"6"}},
  };
  for (auto& c : casos) {
    c.args.insert(c.args.begin(), "codigo=S100");
    EXPECT_EQ(Chaves(Chama("ProdutoEstoque", c.args), "saldo_estoque"), c.saldos) << c.args[1];
  }
  EXPECT_EQ(Chama("ProdutoEstoque", {"codigo=S100", "cor=0'1"}), semItem);
  EXPECT_EQ(Chama("ProdutoEstoque", {"codigo=S100", "deposito=0'2"}), semItem);
  EXPECT_EQ(Chama("ProdutoEstoque", {"codigo=NAOHA"}), semItem);
  // A failing statement answers the database's text.
  Executa("DROP TABLE PRODUTO_ORDEM_001");
  const std::string r = Chama("ProdutoEstoque", {"codigo=S100"});
  EXPECT_EQ(r.rfind(R"([{"method-error-400":"Erro ao processar a busca do estoque: )", 0), 0u) << r;
  EXPECT_NE(r, semItem);
  EXPECT_NE(r.find("PRODUTO_ORDEM_001"), std::string::npos) << r;
}

}  // namespace

ORV_INSTANCIA_MOTORES(Produtos);
