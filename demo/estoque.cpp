// Demo stock: costs and units of the demo products, balances of every SKU in two
// warehouses, and a few days of movements.
#include "estoque.h"

#include <ctime>
#include <string>
#include <vector>

#include "data/query.h"
#include "comum.h"

namespace orv::demo {

// Fills both array inserts in one pass over product, colour and size. Each pass binds one SKU row
// per warehouse and one movement, so the inserts are executed once each, with `n` and `m` as the
// row counts. For example, `produtos` = 60 gives 2400 SKU rows and 1200 movements.
void GeraEstoque(TOrvDatabase& db, int produtos) {
  // Every product whose code starts with P gets cost 18.5 and price 49.9, the same figures the
  // movement insert writes as literals.
  Exec(db, "UPDATE PRODUTO_001 SET ESTOQUE = 'S', UNIDADE = 'UN', CUSTO = 18.5, PRECO = 49.9 "
           "WHERE CODIGO LIKE 'P%'");
  Exec(db, "UPDATE DEPOSITO_001 SET PRIORIDADE = '1' WHERE CODIGO = 'D00001'");
  const std::vector<std::string> tams = {"P", "M", "G", "GG"};
  const std::vector<std::string> depositos = {"D00001", "D00002"};

  TOrvQuery sku(&db);
  sku.SQL.SetText(
      "INSERT INTO PA_ITEN_001 (CODIGO, COR, TAM, TIPO, DEPOSITO, LOTE, BARRA, QUANTIDADE, ORDEM, "
      "QTDE_MIN, QTDE_MAX, ATIVO) VALUES (:CODIGO, :COR, :TAM, '1', :DEPOSITO, '000000', :BARRA, "
      ":QUANTIDADE, :ORDEM, 5, 500, 'S')");
  TOrvQuery mov(&db);
  mov.SQL.SetText(
      "INSERT INTO PA_MOV_001 (ORDEM, NUM_DOCTO, CODIGO, COR, TAMANHO, LOTE, DEPOSITO, TIPO, QTDE, "
      "TIP_BAI, OPERACAO, DT_MVTO, DESCRICAO, TURNO, PRECO, CUSTO, CODFUN, TP_MOV, HORA) VALUES (0, "
      ":DOC, :CODIGO, :COR, :TAM, '000000', :DEPOSITO, '1', :QTDE, '01', :OPERACAO, :DT_MVTO, "
      "'API', '1', 49.9, 18.5, 'API', 'MN', :HORA)");
  int n = 0, m = 0;
  // The array sizes must equal the loop counts: 5 colours, 4 sizes and 2 warehouses for SKUs, and
  // no warehouse factor for movements. Changing a list without changing these factors makes the
  // indices `n` and `m` stop matching the arrays.
  sku.Params().SetArraySize(produtos * 5 * 4 * 2);
  mov.Params().SetArraySize(produtos * 5 * 4);
  for (int p = 0; p < produtos; ++p)
    for (int c = 0; c < 5; ++c)
      for (size_t t = 0; t < tams.size(); ++t) {
        // Colours run "010" to "014" for `c` = 0 to 4, so product 3 with colour 2 gives P0003 and
        // "012".
        const std::string codigo = "P" + Zeros(p, 4), cor = "0" + std::to_string(10 + c);
        for (size_t d = 0; d < depositos.size(); ++d, ++n) {
          sku.ParamByName("CODIGO").SetAsString(codigo, n);
          sku.ParamByName("COR").SetAsString(cor, n);
          sku.ParamByName("TAM").SetAsString(tams[t], n);
          sku.ParamByName("DEPOSITO").SetAsString(depositos[d], n);
          // 789 + product, colour, size and warehouse: unique, 13 digits.
          sku.ParamByName("BARRA").SetAsString("789" + Zeros(p, 4) + Zeros(c, 2) + Zeros(static_cast<long>(t), 2) +
                                                       Zeros(static_cast<long>(d), 2), n);
          // The quantity is spread over 0 to 59. For p=1, c=2, t=3, d=1: 7 + 10 + 9 + 11 = 37.
          sku.ParamByName("QUANTIDADE").SetAsFloat(static_cast<double>((p * 7 + c * 5 + t * 3 + d * 11) % 60), n);
          // ORDEM is the size's 1-based position, from P = 1 to GG = 4.
          sku.ParamByName("ORDEM").SetAsInteger(static_cast<int>(t + 1), n);
        }
        mov.ParamByName("DOC").SetAsString("AJ" + Zeros(m, 6), m);
        mov.ParamByName("CODIGO").SetAsString(codigo, m);
        mov.ParamByName("COR").SetAsString(cor, m);
        mov.ParamByName("TAM").SetAsString(tams[t], m);
        // The movement's warehouse alternates with `m`'s parity, independently of the SKU loop's
        // `d`.
        mov.ParamByName("DEPOSITO").SetAsString(depositos[m % 2], m);
        mov.ParamByName("QTDE").SetAsFloat(1 + m % 6, m);
        // Two of every three movements are entries. Those with `m` = 0, 3, 6 and so on are exits.
        mov.ParamByName("OPERACAO").SetAsString(m % 3 ? "E" : "S", m);
        mov.ParamByName("DT_MVTO").SetAsDate(Dia(-(m % 5)), m);
        // Hours run from 8 to 17. For m=23 the time is 11:23.
        mov.ParamByName("HORA").SetAsTime(TDataHora::Hora(8 + m % 10, m % 60, 0), m);
        ++m;
      }
  sku.Execute(n);
  mov.Execute(m);
  // The SKU rows and movements are committed together, keeping the transaction open for the
  // generators that follow.
  db.CommitRetaining();
}

}  // namespace orv::demo
