// Demo shop: the counter's products, prices and promotions, a register, sales and quotes.
#include "varejo.h"

#include <string>
#include <vector>

#include "data/query.h"
#include "comum.h"

namespace orv::demo {

namespace {

// Price of product p's first colour group; the second costs 5 more.
double Preco(int p) { return 49.9 + (p % 5) * 10; }

}  // namespace

void GeraVarejo(TOrvDatabase& db, int produtos) {
  Exec(db, "UPDATE PRODUTO_001 SET ATIVO = 'S', UNI_VENDA = 'UN' WHERE CODIGO LIKE 'P%'");
  Exec(db, "UPDATE CADCOR_001 SET COR = CODIGO, GRUPO = '1' WHERE COR IS NULL");
  Exec(db, "UPDATE CADCOR_001 SET GRUPO = '2' WHERE CODIGO IN ('013', '014')");
  // The shop sells from its own warehouse: the company's thousands of released orders
  // (PRO 30 "N" would hold them back) are the factory's business.
  Exec(db, "UPDATE EMP_PARAM SET VALOR = 'S' WHERE TIPO = 'PRO' AND CODIGO = 30 AND EMPRESA = '001'");
  Exec(db, "INSERT INTO VENDA_CAIXA_001 (USUARIO, CONTA, DEPOSITO) VALUES ('MARIA', '0010', 'D00002')");
  Exec(db, "INSERT INTO CAIXA_001 (CODIGO, DESCRICAO, CONTA, SALDO) VALUES ('10', 'Caixa loja Aurora', '0010', 0)");

  TOrvQuery preco(&db);
  preco.SQL.SetText(
      "INSERT INTO TABPRECO_001 (CODIGO, REGIAO, TIPO, GRUPO_COR, FAIXA_PRECO, PRECO_00, PRECO_PROMO, DT_PROMO) "
      "VALUES (:CODIGO, 'SUL', 'P', :GRUPO, '1', :PRECO, :PROMO, :DT_PROMO)");
  preco.Params().SetArraySize(produtos * 2);
  int n = 0;
  for (int p = 0; p < produtos; ++p)
    for (int g = 1; g <= 2; ++g, ++n) {
      preco.ParamByName("CODIGO").SetAsString("P" + Zeros(p, 4), n);
      preco.ParamByName("GRUPO").SetAsString(std::to_string(g), n);
      const double valor = Preco(p) + (g - 1) * 5;
      preco.ParamByName("PRECO").SetAsFloat(valor, n);
      if (p % 4 == 0) {
        preco.ParamByName("PROMO").SetAsFloat(valor - 10, n);
        preco.ParamByName("DT_PROMO").SetAsDate(Dia(15), n);
      } else {
        preco.ParamByName("PROMO").Clear(n);
        preco.ParamByName("DT_PROMO").Clear(n);
      }
    }
  preco.Execute(n);

  // Sales 2000 onward from the shop's warehouse, the last eight still open quotes; each
  // item is a demo SKU with its barcode (product, colour, size, warehouse 01).
  const std::vector<std::string> tams = {"P", "M", "G", "GG"};
  const int vendas = 48, orcamentos = 8;
  TOrvQuery cab(&db);
  cab.SQL.SetText(
      "INSERT INTO VENDA_001 (CODVEN, CODCLI, CODREP, CODREP2, DATA, HORA, DESCO, ACRES, TIPO, VALOR, VALOR_BRUTO, "
      "BASE_DESC, TABELA, PRAZO, CANCELADA, TROCA, DEVOLUCAO, FECHADA, ORCAMENTO, NRCAIXA, CONDICAO) VALUES "
      "(:CODVEN, :CODCLI, '00001', '00001', :DATA, :HORA, 0, 0, 'N', :VALOR, :VALOR, 0, 'SUL', 0, '0', '0', '0', "
      "'0', :ORCAMENTO, '0010', '')");
  TOrvQuery ite(&db);
  ite.SQL.SetText(
      "INSERT INTO ITVENDA_001 (CODITVEN, CODVEN, BARRA, LOTE, CODIGO, COR, TAM, DEPOSITO, PROMOCAO, QUANTIDADE, "
      "VALOR, TROCA, VOLUME, PRECO_ORIG, REGIAO) VALUES (:CODITVEN, :CODVEN, :BARRA, '000000', :CODIGO, :COR, :TAM, "
      "'D00002', 'N', :QTDE, :VALOR, 'N', 1, :VALOR, 'SUL')");
  cab.Params().SetArraySize(vendas);
  ite.Params().SetArraySize(vendas * 2);
  int i = 0;
  for (int v = 0; v < vendas; ++v) {
    double total = 0;
    for (int k = 0; k < 2; ++k, ++i) {
      // Product 1 stays out of the sales: the README reads its stock.
      const int p = 2 + (v * 3 + k * 7) % (produtos - 2), c = (v + k) % 3, t = (v + 2 * k) % 4;
      const double valor = Preco(p), qtde = 1 + (v + k) % 2;
      total += valor * qtde;
      ite.ParamByName("CODITVEN").SetAsInteger(k + 1, i);
      ite.ParamByName("CODVEN").SetAsInteger(2000 + v, i);
      ite.ParamByName("BARRA").SetAsString("789" + Zeros(p, 4) + Zeros(c, 2) + Zeros(t, 2) + "01", i);
      ite.ParamByName("CODIGO").SetAsString("P" + Zeros(p, 4), i);
      ite.ParamByName("COR").SetAsString("0" + std::to_string(10 + c), i);
      ite.ParamByName("TAM").SetAsString(tams[static_cast<size_t>(t)], i);
      ite.ParamByName("QTDE").SetAsFloat(qtde, i);
      ite.ParamByName("VALOR").SetAsFloat(valor, i);
    }
    cab.ParamByName("CODVEN").SetAsInteger(2000 + v, v);
    cab.ParamByName("CODCLI").SetAsString("1" + Zeros(v * 7 % 200, 5), v);
    cab.ParamByName("DATA").SetAsDate(Dia(-(vendas - v) / 4), v);
    cab.ParamByName("HORA").SetAsTime(TDataHora::Hora(9 + v % 9, v * 7 % 60, 0), v);
    cab.ParamByName("VALOR").SetAsFloat(total, v);
    cab.ParamByName("ORCAMENTO").SetAsString(v >= vendas - orcamentos ? "1" : "0", v);
  }
  cab.Execute(vendas);
  ite.Execute(i);
  Exec(db, "UPDATE CODIGOS_001 SET PROXIMO = " + std::to_string(2000 + vendas) +
               " WHERE TABELA = 'VENDA' AND CAMPO = 'CODVEN'");
  db.CommitRetaining();
}

}  // namespace orv::demo
