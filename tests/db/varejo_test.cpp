// The retail counter on each engine: the sellable products with price, promotion and
// available quantity; the sale or quote with its checks, rows, stock exits and audit entry,
// stored whole or not at all; the sale lists, one sale, the registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <thread>

#include "api/json.h"
#include "api/result_helpers.h"
#include "api/server_methods.h"
#include "support/servico_teste.h"

using namespace orv;

namespace {

using V = std::vector<std::string>;

std::string Data(int diasAtras) {
  std::time_t t = std::time(nullptr) - static_cast<std::time_t>(diasAtras) * 86400;
  std::tm tm{};
  localtime_r(&t, &tm);
  char b[16];
  std::strftime(b, sizeof b, "%d/%m/%Y", &tm);
  return b;
}

std::string ErroVenda(const std::string& texto) {
  return json::Write(ErroCliente("Não foi possível processar venda: " + LimpaTextoJSON(texto)));
}

V Ordenadas(V v) {
  std::sort(v.begin(), v.end());
  return v;
}

class Varejo : public teste::OperacoesTeste {
 protected:
  void SetUp() override {
    OperacoesTeste::SetUp();
    // The template may be older than today: the promotions end today and yesterday.
    Executa("UPDATE TABPRECO_001 SET DT_PROMO = CURRENT_DATE WHERE CODIGO = 'CAM01' AND TIPO = 'P' AND "
            "GRUPO_COR = '1'");
    Executa("UPDATE TABPRECO_001 SET DT_PROMO = CURRENT_DATE - 1 WHERE CODIGO = 'CAM01' AND TIPO = 'P' AND "
            "GRUPO_COR = '2'");
  }
  void Parametro(const char* tipo, int codigo, const char* valor, const char* empresa = "001") {
    Executa(std::string("UPDATE EMP_PARAM SET VALOR = '") + valor + "' WHERE TIPO = '" + tipo +
            "' AND CODIGO = " + std::to_string(codigo) + " AND EMPRESA = '" + empresa + "'");
  }
  // Rows of the product list as codigo/cor/tam=preco:qtde, sorted.
  V Produtos(V args, const char* campos = "preco:qtde") {
    const std::string r = Chama("ProdutoVarejoLista", args);
    V linhas;
    const json::Value v = Json(r);
    EXPECT_TRUE(v.IsArray()) << r;
    for (const auto& o : v.items()) {
      if (!o.Find("codigo")) {
        ADD_FAILURE() << r;
        break;
      }
      std::string l = o.Find("codigo")->AsText() + "/" + o.Find("cor")->AsText() + "/" + o.Find("tam")->AsText();
      if (std::string(campos) == "preco:qtde")
        l += "=" + o.Find("preco")->AsText() + ":" + o.Find("qtde")->AsText();
      else
        l += "=" + o.Find("preco_promo")->AsText() + "@" + o.Find("dt_promo")->AsText();
      linhas.push_back(l);
    }
    return Ordenadas(linhas);
  }
  std::string Saldo(const std::string& codigo, const std::string& cor, const std::string& tam,
                    const char* tabela = "PA_ITEN_001", const char* deposito = "LJ1") {
    return Um(std::string("SELECT QUANTIDADE FROM ") + tabela + " WHERE CODIGO = '" + codigo + "' AND COR = '" +
              cor + "' AND TAM = '" + tam + "' AND DEPOSITO = '" + deposito + "' AND TIPO = '1'");
  }
  std::string Conta(const std::string& tabela) { return Um("SELECT COUNT(*) FROM " + tabela); }
  // Headers, items, movements and audit rows of company 001.
  std::string Estado() {
    return Conta("VENDA_001") + "|" + Conta("ITVENDA_001") + "|" + Conta("PA_MOV_001") + "|" + Conta("LOG");
  }
  std::string Vende(const std::string& corpo, V args = {"usuario=CAIXA1"}) {
    return Post("VendaVarejo", corpo, args);
  }
  // A released order of 7 CAM01 001 M and one not released.
  void PedidosLiberados() {
    Executa("INSERT INTO PEDIDO_001 (NUMERO, CODCLI, BLOQUEIO, FINANCEIRO) VALUES ('00010', '000001', '1', '1')");
    Executa("INSERT INTO PEDIDO_001 (NUMERO, CODCLI, BLOQUEIO, FINANCEIRO) VALUES ('00011', '000001', '0', '1')");
    Executa("INSERT INTO PED_ITEN_001 (NUMERO, CODIGO, COR, TAM, QTDE) VALUES ('00010', 'CAM01', '001', 'M', 7)");
    Executa("INSERT INTO PED_ITEN_001 (NUMERO, CODIGO, COR, TAM, QTDE) VALUES ('00011', 'CAM01', '001', 'M', 50)");
  }
};

std::string Item(const std::string& codigo, const std::string& cor, const std::string& tam, double qtde,
                 double valor = 50, const std::string& deposito = "LJ1", int coditven = 1) {
  return R"({"coditven":)" + std::to_string(coditven) + R"(,"barra":"","lote":"L1","codigo":")" + codigo +
         R"(","cor":")" + cor + R"(","tam":")" + tam + R"(","deposito":")" + deposito +
         R"(","quantidade":)" + json::Write(json::Value::Double(qtde)) +
         R"(,"valor":)" + json::Write(json::Value::Double(valor)) + R"(,"preco_orig":50,"regiao":"SUL"})";
}

// A header with `codven` as its JSON text (a number, a string or nothing); the members in
// `extra` come first, so they win over the usual ones.
std::string Corpo(const std::string& codven, const std::string& tipo, const V& itens,
                  const std::string& extra = "") {
  std::string r = "[{" + extra;
  if (!codven.empty()) r += R"("codven":)" + codven + ",";
  r += R"("codcli":"000001","codrep":"00001","data":"15/03/2025","hora":"10:30","valor":100,)"
       R"("valor_bruto":100,"tabela":"SUL",)";
  if (!tipo.empty()) r += R"("tipo_venda":")" + tipo + R"(",)";
  r += R"("itens":[)";
  for (size_t i = 0; i < itens.size(); ++i) r += (i ? "," : "") + itens[i];
  return r + "]}]";
}

std::string Sucesso(const std::string& codven, bool venda = true) {
  return std::string(R"([{"resultado":")") + (venda ? "Venda gravada com sucesso" : "Prçamento gravado com sucesso") +
         R"(","codven":")" + codven + R"("}])";
}

// --- ProdutoVarejoLista ----------------------------------------------------------------

const V kBase = {"venda=0", "tipo_venda=V", "regiao=SUL", "usuario=CAIXA1"};

V Com(V args, const V& mais) {
  args.insert(args.end(), mais.begin(), mais.end());
  return args;
}

TEST_P(Varejo, ProdutosPorBarraEPorParametro) {
  const V todos = {"CAM01/001/M=50:6", "CAM01/002/G=50:6", "KIT01/001/P=30:4", "SAC01/001/U=5:5"};
  struct {
    V args;
    V linhas;
  } barras[] = {
      {{"barra=7893000000998"}, {"CAM01/002/G=50:6"}},  // further barcode
      {{"barra=7893000000011"}, {"CAM01/001/M=50:6"}},  // the stock row's
      {{"barra=KIT01"}, {"KIT01/001/P=30:4"}},          // a product code
      {{"barra=B28CAM01001M"}, {"CAM01/001/M=50:6"}},   // the 28-digit one
      {{"barra=XYZ"}, todos},                           // unknown: not narrowed
      {{}, todos},
  };
  for (const auto& c : barras) EXPECT_EQ(Produtos(Com(kBase, c.args)), c.linhas) << c.args.size();

  // Prices per colour group, per size band, or every price row of the product.
  struct {
    const char* ven190;
    const char* ven180;
    const char* loj80;
    V linhas;
  } precos[] = {
      {"S", "S", "P", {"CAM01/001/M=50:6", "CAM01/002/G=50:6"}},
      {"N", "S", "P", {"CAM01/001/M=50:6", "CAM01/002/G=60:6"}},
      {"N", "N", "P", {"CAM01/001/M=50:6", "CAM01/001/M=60:6", "CAM01/002/G=50:6", "CAM01/002/G=60:6"}},
      {"S", "N", "M", {"CAM01/001/M=40:6", "CAM01/002/G=40:6"}},
  };
  for (const auto& c : precos) {
    Parametro("VEN", 190, c.ven190);
    Parametro("VEN", 180, c.ven180);
    Parametro("LOJ", 80, c.loj80);
    EXPECT_EQ(Produtos(Com(kBase, {"barra=CAM01"})), c.linhas) << c.ven190 << c.ven180 << c.loj80;
  }
}

TEST_P(Varejo, ProdutosEstoquePromocaoFiltroEDeposito) {
  // Open quotes (900 holds 4 of CAM01 001 M) are held back, but not from the quote edited.
  const V cam = {"barra=7893000000011"};
  EXPECT_EQ(Produtos(Com({"venda=900", "tipo_venda=V", "regiao=SUL", "usuario=CAIXA1"}, cam)),
            V{"CAM01/001/M=50:10"});
  EXPECT_EQ(Produtos(Com({"venda=007", "tipo_venda=O", "regiao=SUL", "usuario=CAIXA1"}, cam)),
            V{"CAM01/001/M=50:6"});

  // A promotion ending today shows; one that ended yesterday is null. No stock filter for a
  // kind other than V or O: the sold-out and second-quality rows show.
  const V promo = {"venda=0", "tipo_venda=", "regiao=SUL", "usuario=CAIXA1", "barra=CAM01"};
  EXPECT_EQ(Produtos(promo, "promo"), (V{"CAM01/001/M=45@" + Data(0), "CAM01/001/M=45@" + Data(0),
                                         "CAM01/002/G=45@" + Data(0), "CAM01/003/G=0@"}));
  const std::string r = Chama("ProdutoVarejoLista", Com(kBase, {"barra=KIT01"}));
  EXPECT_EQ(r, R"([{"codigo":"KIT01","descricao":"Kit Ca Miseta","unidade":"KT","tam":"P","cor":"001",)"
               R"("desc_cor":"Branco","lote":"L1","deposito":"LJ1","preco":30,"preco_promo":0,"dt_promo":"",)"
               R"("barra":"7893000000042","qtde":4}])");

  // The search text as given: upper-case codes, and descriptions without blanks.
  EXPECT_EQ(Produtos(Com(kBase, {"filtro=CAM"})), (V{"CAM01/001/M=50:6", "CAM01/002/G=50:6", "KIT01/001/P=30:4"}));
  EXPECT_EQ(Chama("ProdutoVarejoLista", Com(kBase, {"filtro=cam"})), "[]");
  EXPECT_EQ(Chama("ProdutoVarejoLista", {"venda=abc", "tipo_venda=V", "regiao=SUL", "usuario=CAIXA1"}),
            Erro("'abc' is not a valid integer value"));
  EXPECT_EQ(Chama("ProdutoVarejoLista", {"tipo_venda=V", "regiao=SUL", "usuario=CAIXA1"}),
            Erro("'' is not a valid integer value"));

  // A register without a warehouse, or no register: the warehouse of priority 1.
  for (const char* usuario : {"usuario=CAIXA2", "usuario=NINGUEM"})
    EXPECT_EQ(Produtos({"venda=0", "tipo_venda=V", "regiao=SUL", usuario}), V{"CAM01/001/M=50:2"}) << usuario;
  // Company 002: its own register, stock and prices.
  EXPECT_EQ(Produtos({"venda=0", "tipo_venda=V", "regiao=CO", "usuario=CAIXA1", "empresa=002"}),
            V{"E500/01/M=70:30"});

  // LOJ 30 "S": rows without stock and of other qualities too; the quote's 4 are held back
  // from every quality of its colour, size, warehouse and lot.
  Parametro("LOJ", 30, "S");
  EXPECT_EQ(Produtos(Com(kBase, {"barra=CAM01"})),
            (V{"CAM01/001/M=50:-1", "CAM01/001/M=50:6", "CAM01/002/G=50:6", "CAM01/003/G=60:0"}));
  // LOJ 140 not "S": quotes hold nothing back.
  Parametro("LOJ", 140, "N");
  EXPECT_EQ(Produtos(Com(kBase, cam)), V{"CAM01/001/M=50:10"});
}

// --- VendaVarejo -----------------------------------------------------------------------

TEST_P(Varejo, RecusasNaoGravamNada) {
  PedidosLiberados();
  const std::string cam = Item("CAM01", "001", "M", 5);
  struct {
    std::string corpo, erro;
  } casos[] = {
      // Stock 10, quotes 4, released orders 7: each reservation is compared alone.
      {Corpo("5000", "V", {cam}),
       "Produto com estoque reservado em pedidos.\r\nQuantidade reservada:: 7\r\nProduto: CAM01\r\nCor: 001\r\n"
       "Tamanho: M"},
      {Corpo("5000", "V", {Item("CAM01", "001", "M", 11)}),
       "Item com estoque insuficiente.\r\nProduto: CAM01\r\nCor: 001\r\nTamanho: M\r\nDeposito: LJ1"},
      {Corpo("5000", "V", {Item("CAM01", "001", "M", 7)}),
       "Item com estoque insuficiente.\r\nProduto: CAM01\r\nCor: 001\r\nTamanho: M"},
      {Corpo("5000", "V", {Item("KIT01", "001", "P", 2)}),
       "Produto com quantidade reservada.\r\nQuantidade reservada:: 3\r\nProduto: KIT01\r\nCor: 001\r\nTamanho: P"},
      {Corpo("5000", "V", {cam}, R"("codcli":"999999",)"), "Cliente inexistente. Impossível continuar."},
      {Corpo("5000", "V", {cam}, R"("codrep":"99999",)"), "Vendedor inválido. codrep 99999"},
      {Corpo("5000", "V", {}), "Venda sem itens, impossível continuar."},
      {Corpo("5000", "V", {Item("KIT01", "001", "P", 1), Item("CAM01", "002", "G", 1, 0)}),
       "Itens possui preço zerado. Impossível continuar.\r\nProduto: CAM01\r\nCor: 002\r\nTamanho: G"},
      {Corpo("5000", "", {cam}), "Tipo de venda inválido. tipo_venda "},
      {Corpo("5000", "X", {cam}), "Tipo de venda inválido. tipo_venda X"},
  };
  for (const auto& c : casos) EXPECT_EQ(Vende(c.corpo), ErroVenda(c.erro)) << c.erro;
  // The code is checked before anything else: the column would take it as 0.
  EXPECT_EQ(Vende(Corpo(R"("abc")", "V", {cam})),
            Erro("Não foi possível processar venda: 'abc' is not a valid integer value"));
  EXPECT_EQ(Vende(Corpo("", "V", {cam})), Erro("Não foi possível processar venda: '' is not a valid integer value"));
  EXPECT_EQ(Vende("[]"), "[]");
  EXPECT_EQ(Estado(), "5|6|0|0");
  EXPECT_EQ(Saldo("CAM01", "001", "M"), "10");
  EXPECT_NE(Log().find("Não foi possível processar venda: 'abc' is not a valid integer value"), std::string::npos);

  // 3 passes every test, although the reservations together exceed the stock.
  EXPECT_EQ(Vende(Corpo("5000", "V", {Item("CAM01", "001", "M", 3)})), Sucesso("5000"));
  EXPECT_EQ(Saldo("CAM01", "001", "M"), "7");
  EXPECT_EQ(Estado(), "6|7|1|1");
}

TEST_P(Varejo, VendaGravaCabecalhoItensSaidaELog) {
  const std::string r = Vende(Corpo("123", "V", {Item("CAM01", "001", "M", 2, 47.5), Item("KIT01", "001", "P", 1, 30, "LJ1", 2)},
                                    R"("valor_bruto":125.12346,)"),
                              {"usuario=CAIXA1", "empresa=_001"});
  EXPECT_EQ(r, Sucesso("123"));
  EXPECT_EQ(Um("SELECT CODCLI, CODREP, CODREP2, DATA, HORA, DESCO, ACRES, TIPO, VALOR, VALOR_BRUTO, BASE_DESC, "
               "TABELA, PRAZO, CANCELADA, TROCA, DEVOLUCAO, FECHADA, ORCAMENTO, NRCAIXA FROM VENDA_001 WHERE "
               "CODVEN = 123"),
            "000001|00001|00001|15/03/2025|10:30:00|0|0|N|100|125,1235|0|SUL|0|0|0|0|0|0|0101");
  EXPECT_EQ(Linhas("SELECT CODITVEN, CODIGO, COR, TAM, DEPOSITO, LOTE, PROMOCAO, QUANTIDADE, VALOR, TROCA, VOLUME, "
                   "PRECO_ORIG, REGIAO FROM ITVENDA_001 WHERE CODVEN = 123 ORDER BY CODITVEN"),
            (V{"1|CAM01|001|M|LJ1|L1|N|2|47,5|N|1|50|SUL", "2|KIT01|001|P|LJ1|L1|N|1|30|N|1|50|SUL"}));
  // One exit per item, the document being the code and the company's digits.
  EXPECT_EQ(Linhas("SELECT NUM_DOCTO, CODIGO, QTDE, OPERACAO, TP_MOV, PRECO, DEPOSITO, LOTE FROM PA_MOV_001 "
                   "ORDER BY CODIGO"),
            (V{"123001|CAM01|2|S|LJ|47,5|LJ1|L1", "123001|KIT01|1|S|LJ|30|LJ1|L1"}));
  EXPECT_EQ(Saldo("CAM01", "001", "M"), "8");
  EXPECT_EQ(Saldo("KIT01", "001", "P"), "3");
  EXPECT_EQ(Linhas("SELECT USUARIO, TELA, DESCRICAO, EMPRESA, CHAVE, OPERACAO FROM LOG"),
            V{"API|LOJA|GRAVACAO DA VENDA 123|_001|123|Inclusão"});

  // The header's date in dd/mm/yyyy only; anything else is day 0.
  struct {
    const char* data;
    const char* gravada;
  } datas[] = {{"31/01/2025", "31/01/2025"}, {"2025-01-31", "30/12/1899"}};
  int codven = 200;
  for (const auto& d : datas) {
    const std::string c = std::to_string(++codven);
    EXPECT_EQ(Vende(Corpo(c, "O", {Item("CAM01", "001", "M", 1)}, std::string(R"("data":")") + d.data + "\",")),
              Sucesso(c, false));
    EXPECT_EQ(Um("SELECT DATA FROM VENDA_001 WHERE CODVEN = " + c), d.gravada) << d.data;
  }
}

TEST_P(Varejo, OrcamentosEOsCodigos) {
  // LOJ 140 other than "S": a quote is neither checked nor moves stock.
  Parametro("LOJ", 140, "N");
  EXPECT_EQ(Vende(Corpo("5001", "O", {Item("CAM01", "001", "M", 50)})), Sucesso("5001", false));
  EXPECT_EQ(Um("SELECT ORCAMENTO FROM VENDA_001 WHERE CODVEN = 5001"), "1");
  // Sent again: header and items replaced.
  EXPECT_EQ(Vende(Corpo("5001", "O", {Item("KIT01", "001", "P", 1), Item("SAC01", "001", "U", 2, 5, "LJ1", 2)},
                        R"("codcli":"000002",)")),
            Sucesso("5001", false));
  EXPECT_EQ(Um("SELECT CODCLI FROM VENDA_001 WHERE CODVEN = 5001"), "000002");
  EXPECT_EQ(Linhas("SELECT CODIGO FROM ITVENDA_001 WHERE CODVEN = 5001 ORDER BY CODIGO"), (V{"KIT01", "SAC01"}));
  EXPECT_EQ(Saldo("CAM01", "001", "M"), "10");
  EXPECT_EQ(Conta("PA_MOV_001"), "0");

  // A sale with a quote's code: a new code, stock moved, the quote as it was.
  EXPECT_EQ(Vende(Corpo("900", "V", {Item("CAM01", "001", "M", 2)})), Sucesso("1000"));
  EXPECT_EQ(Saldo("CAM01", "001", "M"), "8");
  EXPECT_EQ(Um("SELECT ORCAMENTO, VALOR FROM VENDA_001 WHERE CODVEN = 900"), "1|200");
  EXPECT_EQ(Linhas("SELECT QUANTIDADE FROM ITVENDA_001 WHERE CODVEN = 900"), V{"4"});
  EXPECT_EQ(Um("SELECT NUM_DOCTO FROM PA_MOV_001"), "1000");

  // A quote with the code of a sale, a cancelled sale or a closed quote: a new code, the
  // header and its items untouched, no stock moved.
  const std::string antes = Linhas("SELECT COUNT(*) FROM PA_MOV_001")[0];
  int proximo = 1001;
  for (const char* codigo : {"901", "902", "903"}) {
    const V cabecalho = Linhas(std::string("SELECT * FROM VENDA_001 WHERE CODVEN = ") + codigo);
    const V itens = Linhas(std::string("SELECT * FROM ITVENDA_001 WHERE CODVEN = ") + codigo + " ORDER BY CODITVEN");
    EXPECT_EQ(Vende(Corpo(codigo, "O", {Item("CAM01", "001", "M", 1)})), Sucesso(std::to_string(proximo++), false))
        << codigo;
    EXPECT_EQ(Linhas(std::string("SELECT * FROM VENDA_001 WHERE CODVEN = ") + codigo), cabecalho) << codigo;
    EXPECT_EQ(Linhas(std::string("SELECT * FROM ITVENDA_001 WHERE CODVEN = ") + codigo + " ORDER BY CODITVEN"),
              itens)
        << codigo;
  }
  EXPECT_EQ(Conta("PA_MOV_001"), antes);
}

TEST_P(Varejo, VendaDeOutraEmpresaMoveSoOSeuEstoque) {
  const std::string r = Vende(Corpo("7", "V", {Item("E500", "01", "M", 4, 70, "01")}), {"usuario=CAIXA1", "empresa=002"});
  EXPECT_EQ(r, Sucesso("7"));
  EXPECT_EQ(Saldo("E500", "01", "M", "PA_ITEN_002", "01"), "26");
  EXPECT_EQ(Saldo("E500", "01", "M", "PA_ITEN_001", "01"), "60");
  EXPECT_EQ(Linhas("SELECT NUM_DOCTO, QTDE, TP_MOV FROM PA_MOV_002"), V{"7002|4|LJ"});
  EXPECT_EQ(Conta("PA_MOV_001"), "0");
  EXPECT_EQ(Um("SELECT CUSTO FROM PRODUTO_002 WHERE CODIGO = 'E500'"), "12");
  EXPECT_EQ(Um("SELECT CUSTO FROM PRODUTO_001 WHERE CODIGO = 'E500'"), "10");
  EXPECT_EQ(Um("SELECT NRCAIXA FROM VENDA_002 WHERE CODVEN = 7"), "0101");  // the default company's register
  EXPECT_EQ(Conta("VENDA_001"), "5");
  EXPECT_EQ(Linhas("SELECT EMPRESA FROM LOG"), V{"_002"});
}

TEST_P(Varejo, FalhaNoMeioNaoDeixaNada) {
  // No check: the third item has no stock row and fails in its exit, after the first
  // moved and the second (no stock control) wrote its log line.
  Parametro("LOJ", 30, "S");
  const std::string r =
      Vende(Corpo("5002", "V", {Item("CAM01", "001", "M", 2), Item("SAC01", "001", "U", 1, 5, "LJ1", 2),
                                Item("KIT01", "002", "P", 1, 30, "LJ1", 3)}));
  EXPECT_EQ(r.rfind(R"([{"method-error-400":"Não foi possível processar venda: Saída de Estoque não encontrada. )"
                    R"(Produto KIT01)",
                    0),
            0u)
      << r;
  EXPECT_EQ(Estado(), "5|6|0|0");
  EXPECT_EQ(Saldo("CAM01", "001", "M"), "10");
  EXPECT_EQ(Um("SELECT CUSTO FROM PRODUTO_001 WHERE CODIGO = 'CAM01'"), "20");
  // A retry stores it once.
  EXPECT_EQ(Vende(Corpo("5002", "V", {Item("CAM01", "001", "M", 2), Item("SAC01", "001", "U", 1, 5, "LJ1", 2)})),
            Sucesso("5002"));
  EXPECT_EQ(Estado(), "6|8|1|2");
  EXPECT_EQ(Saldo("CAM01", "001", "M"), "8");
}

TEST_P(Varejo, VendasConcorrentesComOCodigoDoOrcamento) {
  std::string respostas[2];
  std::thread t[2];
  for (int i = 0; i < 2; ++i)
    t[i] = std::thread([&, i] { respostas[i] = Vende(Corpo("900", "V", {Item("CAM01", "001", "M", 2)})); });
  for (auto& x : t) x.join();
  V codigos;
  for (const auto& r : respostas) {
    const V c = Chaves(r, "codven");
    ASSERT_EQ(c.size(), 1u) << r;
    codigos.push_back(c[0]);
  }
  EXPECT_NE(codigos[0], codigos[1]);
  EXPECT_EQ(std::count(codigos.begin(), codigos.end(), "900"), 0);
  EXPECT_EQ(Saldo("CAM01", "001", "M"), "6");
  EXPECT_EQ(Conta("PA_MOV_001"), "2");
  EXPECT_EQ(Um("SELECT ORCAMENTO FROM VENDA_001 WHERE CODVEN = 900"), "1");
}

// --- Lists -----------------------------------------------------------------------------

TEST_P(Varejo, VendaVarejoLista) {
  auto lista = [&](V args) {
    V r;
    const json::Value v = Json(Chama("VendaVarejoLista", args));
    for (const auto& o : v.items()) r.push_back(o.Find("codven")->AsText() + ":" + o.Find("tipo")->AsText());
    return Ordenadas(r);
  };
  EXPECT_EQ(lista({"data=01/03/2025", "status=0"}), V{"901:V"});
  EXPECT_EQ(lista({"data=01/03/2025", "status=7"}), (V{"900:O", "901:V"}));
  EXPECT_EQ(lista({"data=01/03/2025", "status=5"}), (V{"900:O", "901:V", "902:", "903:"}));
  EXPECT_EQ(lista({"data=xx"}), (V{"900:O", "901:V", "902:", "903:", "904:V"}));
  EXPECT_EQ(Chama("VendaVarejoLista", {"data=01/01/2030"}), "[]");
  EXPECT_EQ(Chama("VendaVarejoLista", {"status=0"}), Erro("Parâmetro de consulta inválido. data."));

  // An exchanged item counts negatively; each product is cut, not rounded, to two decimals.
  const json::Value v = Json(Chama("VendaVarejoLista", {"data=11/03/2025", "status=0"}));
  ASSERT_EQ(v.size(), 1u);
  V chaves;
  for (const auto& [k, x] : v[0].members()) chaves.push_back(k);
  EXPECT_EQ(chaves, (V{"codven", "codcli", "nome", "nome_rep", "valor", "data", "valor_bruto", "quantidade",
                       "valor_liq", "tipo"}));
  EXPECT_EQ(v[0].Find("valor_liq")->AsText(), "49.99");
  EXPECT_EQ(v[0].Find("quantidade")->AsText(), "4");
  EXPECT_EQ(v[0].Find("nome_rep")->AsText(), "Beatriz Lopes");
}

TEST_P(Varejo, BuscarVendaVarejoECaixaLista) {
  const json::Value v = Json(Chama("BuscarVendaVarejo", {"venda=901"}));
  ASSERT_EQ(v.size(), 1u);
  V chaves;
  for (const auto& [k, x] : v[0].members()) chaves.push_back(k);
  EXPECT_EQ(chaves, (V{"codven", "codcli", "nome", "codrep", "nome_rep", "tipo", "tabela", "desc_tabela", "itens"}));
  const std::string itens = json::Write(*v[0].Find("itens"));
  EXPECT_TRUE(v[0].Find("codven")->IsNumber());
  EXPECT_EQ(v[0].Find("codven")->AsText(), "901");
  EXPECT_EQ(v[0].Find("nome")->AsText(), "Loja Praia");
  EXPECT_EQ(v[0].Find("tipo")->AsText(), "N");
  EXPECT_EQ(v[0].Find("desc_tabela")->AsText(), "Região Sul");
  V linhas;
  for (const auto& i : v[0].Find("itens")->items()) linhas.push_back(json::Write(i));
  EXPECT_EQ(Ordenadas(linhas),
            (V{R"({"codigo":"CAM01","descricao":"Camisa Manga Curta","cor":"001","desc_cor":"Branco","tam":"M",)"
               R"("preco_orig":50,"quantidade":3,"valor":19.999,"lote":"L1","deposito":"LJ1"})",
               R"({"codigo":"CAM01","descricao":"Camisa Manga Curta","cor":"002","desc_cor":"Azul Marinho",)"
               R"("tam":"G","preco_orig":50,"quantidade":1,"valor":10.005,"lote":"L1","deposito":"LJ1"})"}))
      << itens;
  // A cancelled sale with no seller: null texts are "".
  EXPECT_EQ(Json(Chama("BuscarVendaVarejo", {"venda=902"}))[0].Find("nome_rep")->AsText(), "");
  EXPECT_EQ(Chama("BuscarVendaVarejo", {"venda=4242"}), Erro("Nenhum registro encontrado."));
  EXPECT_EQ(Chama("BuscarVendaVarejo", {}), Erro("Parâmetro de consulta inválido. venda."));

  EXPECT_EQ(Chama("CaixaLista", {}),
            R"([{"codigo":"01","descricao":"Caixa balcão","conta":"0101","saldo":150.5},)"
            R"({"codigo":"02","descricao":"Caixa provador","conta":"0102","saldo":0}])");
  for (int i = 0; i < 300; ++i)
    Executa("INSERT INTO CAIXA_001 (CODIGO, DESCRICAO) VALUES ('C" + std::to_string(i) + "', 'Caixa')");
  EXPECT_EQ(Json(Chama("CaixaLista", {})).size(), 300u);
  EXPECT_EQ(Json(Chama("CaixaLista", {"pagina=2"})).size(), 2u);
  Executa("DELETE FROM CAIXA_001");
  EXPECT_EQ(Chama("CaixaLista", {}),
            Erro("Não foi possível buscar lista de caixas: Nenhum registro encontrado."));
}

}  // namespace

ORV_INSTANCIA_MOTORES(Varejo);
