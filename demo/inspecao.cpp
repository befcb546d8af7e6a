// Demo quality inspection: every demo product measured in each size of range 01, so that
// BuscarCargaInspecao loads a chart for every open order, and one more inspection type.
#include "inspecao.h"

#include <string>

#include "comum.h"
#include "data/query.h"

namespace orv::demo {

void GeraInspecao(TOrvDatabase& db) {
  struct Medida {
    const char *abrev, *descricao;
    double base, passo, tolerancia;
  };
  // MEDIDA = base + passo × size index + product index % 3; e.g. product 4, COMP, size G (t = 2):
  // 68 + 1.5 × 2 + 1 = 72.
  const Medida medidas[] = {{"TOR", "Tórax", 48, 2, 1},
                            {"COMP", "Comprimento", 68, 1.5, 1.5},
                            {"MANGA", "Manga", 19, 0.5, 0.5}};
  const char* tams[] = {"P", "M", "G", "GG"};

  TOrvQuery ins(&db);
  ins.SQL.SetText("INSERT INTO PCP_MEDIDAS_001 (CODIGO, PARTE, ABREV, DESCRICAO, ORDEM, TAM, MEDIDA, TOLERANCIA) "
                  "VALUES (:CODIGO, '01', :ABREV, :DESCRICAO, :ORDEM, :TAM, :MEDIDA, :TOLERANCIA)");
  // One row per product, measure and size; the parameter arrays are sized before filling, and k
  // walks them in the same nested order.
  const int n = kProdutos * 3 * 4;
  ins.Params().SetArraySize(n);
  int k = 0;
  for (int p = 0; p < kProdutos; ++p)
    for (int m = 0; m < 3; ++m)
      for (int t = 0; t < 4; ++t, ++k) {
        ins.ParamByName("CODIGO").SetAsString("P" + Zeros(p, 4), k);
        ins.ParamByName("ABREV").SetAsString(medidas[m].abrev, k);
        ins.ParamByName("DESCRICAO").SetAsString(medidas[m].descricao, k);
        ins.ParamByName("ORDEM").SetAsInteger(m + 1, k);
        ins.ParamByName("TAM").SetAsString(tams[t], k);
        // The p % 3 term gives products next to each other slightly different charts.
        ins.ParamByName("MEDIDA").SetAsFloat(medidas[m].base + medidas[m].passo * t + p % 3, k);
        ins.ParamByName("TOLERANCIA").SetAsFloat(medidas[m].tolerancia, k);
      }
  // All n rows are sent in one array execution.
  ins.Execute(n);
  Exec(db, "UPDATE PRODUTO_001 SET FAIXA = '01' WHERE CODIGO LIKE 'P%'");
  // The workshops' price per piece, by sector.
  Exec(db, "UPDATE FACCAO_001 SET PRECO = CASE OP WHEN '010' THEN 0.8 WHEN '020' THEN 2.5 ELSE 1.2 END "
           "WHERE PRECO IS NULL");

  Exec(db, "INSERT INTO DEF_TIPO_001 (CODIGO, DESCRICAO) VALUES ('04', 'Pré-embarque')");
  // Values are positional, so they follow the table's column order; the three bands 1–90, 91–280
  // and 281–1200 leave no gap between them.
  Exec(db, "INSERT INTO INSP_AMOSTRA_001 VALUES ('04', 1, 90, 13, 1)");
  Exec(db, "INSERT INTO INSP_AMOSTRA_001 VALUES ('04', 91, 280, 32, 2)");
  Exec(db, "INSERT INTO INSP_AMOSTRA_001 VALUES ('04', 281, 1200, 80, 5)");
  Exec(db, "INSERT INTO OFPADRAO_001 (CODIGO, CAMPO, DESCRICAO, ORDEM) VALUES ('I04', 'EMBALAGEM', "
           "'Embalagem íntegra?', 10)");
  Exec(db, "INSERT INTO OFPADRAO_001 (CODIGO, CAMPO, DESCRICAO, ORDEM) VALUES ('I04', 'ETIQUETA', "
           "'Etiqueta de composição?', 11)");
  db.CommitRetaining();
}

}  // namespace orv::demo
