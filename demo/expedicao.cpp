// Demo shipping: box types, weights, packed boxes of a few hundred orders, some invoiced.
#include "expedicao.h"

#include <map>
#include <string>
#include <vector>

#include "comum.h"
#include "data/query.h"

namespace orv::demo {

// Reads the lines of a range of orders joined to their products and groups them per order in
// memory, summing net and gross weight. It then writes one packing row per order line, all in one
// array execution.
void GeraExpedicao(TOrvDatabase& db, int pedidos) {
  Exec(db, "INSERT INTO CAIXA_001 (CODIGO, DESCRICAO) VALUES ('CX1', 'Caixa de papelão pequena')");
  Exec(db, "INSERT INTO CAIXA_001 (CODIGO, DESCRICAO) VALUES ('CX2', 'Caixa de papelão grande')");
  // The net weight is 90% of the gross weight. It is summed below as PESO_L.
  Exec(db, "UPDATE PRODUTO_001 SET PESO_TALHADO = PESO * 0.9 WHERE CODIGO LIKE 'P%'");
  // This touches every order line of company 001, not only those of the packed range.
  Exec(db, "UPDATE PED_ITEN_001 SET QUALIDADE = '1'");
  // The last ten products also come in lot LT2601 in the default warehouse.
  Exec(db, "INSERT INTO PA_ITEN_001 (CODIGO, COR, TAM, TIPO, DEPOSITO, LOTE, BARRA, QUANTIDADE, ORDEM, QTDE_MIN, "
           "QTDE_MAX, ATIVO) SELECT CODIGO, COR, TAM, TIPO, DEPOSITO, 'LT2601', BARRA, 40, ORDEM, QTDE_MIN, QTDE_MAX, "
           "ATIVO FROM PA_ITEN_001 WHERE CODIGO BETWEEN 'P0050' AND 'P0059' AND DEPOSITO = 'D00001' AND LOTE = '000000'");

  // Each packed order's lines with the products' weights, then its box.
  const std::string primeiro = "1" + Zeros(100, 5), ultimo = "1" + Zeros(100 + pedidos - 1, 5);
  TOrvQuery q(&db);
  // All numbers are six characters, so the text BETWEEN is numeric order. For example, `pedidos` =
  // 300 selects 100100 to 100399. The inner join leaves out lines whose product is not in
  // PRODUTO_001.
  q.SQL.SetText("SELECT I.NUMERO, I.CODIGO, I.COR, I.TAM, I.ORDEM, I.QTDE, P.PESO, P.PESO_TALHADO, P.CUSTO "
                "FROM PED_ITEN_001 I INNER JOIN PRODUTO_001 P ON (P.CODIGO = I.CODIGO) "
                "WHERE I.NUMERO BETWEEN '" + primeiro + "' AND '" + ultimo + "' ORDER BY I.NUMERO, I.ORDEM");
  q.Open();
  struct TLinha {
    std::string codigo, cor, tam;
    int ordem;
    double qtde, custo;
  };
  // The map is ordered by order number, so `k` below counts orders in ascending number.
  std::map<std::string, std::vector<TLinha>> caixas;
  std::map<std::string, std::pair<double, double>> pesos;  // net, gross
  for (q.First(); !q.Eof(); q.Next()) {
    const std::string numero = q.FieldByName("NUMERO").AsString();
    const double qtde = q.FieldByName("QTDE").AsFloat();
    caixas[numero].push_back({q.FieldByName("CODIGO").AsString(), q.FieldByName("COR").AsString(),
                              q.FieldByName("TAM").AsString(), q.FieldByName("ORDEM").AsInteger(), qtde,
                              q.FieldByName("CUSTO").AsFloat()});
    // For example, 3 units at PESO 0.2 add 0.6 to the gross weight and 0.54 to the net weight.
    pesos[numero].first += qtde * q.FieldByName("PESO_TALHADO").AsFloat();
    pesos[numero].second += qtde * q.FieldByName("PESO").AsFloat();
  }
  q.Close();

  TOrvQuery ins(&db);
  ins.SQL.SetText(
      "INSERT INTO PEDIDO3_001 (CAIXA, CODIGO, COR, NUMERO, QTDE, QTDE_F, PESO_L, PESO, TAM, ORDEM, DEPOSITO, LOTE, "
      "DATA, TCAIXA, FUNCIONARIO, CUSTO, NOTAFISCAL, LOCAL, LIBERADO) VALUES (:CAIXA, :CODIGO, :COR, :NUMERO, :QTDE, "
      ":QTDE_F, :PESO_L, :PESO, :TAM, :ORDEM, 'D00001', '000000', :DATA, 'CX1', :FUNC, :CUSTO, :NF, :LOCAL, :LIB)");
  int n = 0;
  // The total number of lines across all orders sizes the insert array.
  for (const auto& [numero, linhas] : caixas) n += static_cast<int>(linhas.size());
  ins.Params().SetArraySize(n);
  int i = 0, k = 0;
  for (const auto& [numero, linhas] : caixas) {
    // Orders with `k` = 0, 5, 10 and so on, the first of every five, are invoiced.
    const bool faturado = k % 5 == 0;
    for (const TLinha& l : linhas) {
      // The box number is "0" plus the order's last five digits, so order 100123 goes in box
      // 000123, below the next box number 100000 registered further down.
      ins.ParamByName("CAIXA").SetAsString("0" + numero.substr(1), i);
      ins.ParamByName("CODIGO").SetAsString(l.codigo, i);
      ins.ParamByName("COR").SetAsString(l.cor, i);
      ins.ParamByName("NUMERO").SetAsString(numero, i);
      ins.ParamByName("QTDE").SetAsFloat(l.qtde, i);
      ins.ParamByName("QTDE_F").SetAsFloat(faturado ? l.qtde : 0, i);
      // Every line of an order carries the order's total weights, not its own.
      ins.ParamByName("PESO_L").SetAsFloat(pesos[numero].first, i);
      ins.ParamByName("PESO").SetAsFloat(pesos[numero].second, i);
      ins.ParamByName("TAM").SetAsString(l.tam, i);
      ins.ParamByName("ORDEM").SetAsInteger(l.ordem, i);
      ins.ParamByName("DATA").SetAsDate(Dia(-(k % 10)), i);
      // Employee codes cycle from 000200 to 000224, the 25 staff codes the general generator
      // creates.
      ins.ParamByName("FUNC").SetAsString(Zeros(200 + k % 25, 6), i);
      ins.ParamByName("CUSTO").SetAsFloat(l.custo, i);
      // Invoiced orders get invoice 5000 + `k`, padded to six digits. The others get an empty
      // string.
      ins.ParamByName("NF").SetAsString(faturado ? Zeros(5000 + k, 6) : "", i);
      ins.ParamByName("LOCAL").SetAsString("A-" + Zeros(k % 20, 2), i);
      if (faturado) ins.ParamByName("LIB").SetAsString("S", i);
      else ins.ParamByName("LIB").Clear(i);
      ++i;
    }
    ++k;
  }
  // The range can match no lines, and then nothing is executed.
  if (n > 0) ins.Execute(n);
  // New boxes are numbered past every order's box.
  Exec(db, "INSERT INTO CODIGOS_001 (TABELA, CAMPO, PROXIMO, TAMANHO) VALUES ('PEDIDO3', 'CAIXA', 100000, 6)");
  // The boxes and the box counter are committed together.
  db.CommitRetaining();
}

}  // namespace orv::demo
