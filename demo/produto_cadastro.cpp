// Demo product registration: the parameters, collections, ranges, situations and units a
// new product is checked against and coded from.
#include "produto_cadastro.h"

#include "comum.h"

namespace orv::demo {

void GeraProdutoCadastro(TOrvDatabase& db) {
  // Mask GC, length 3: group G00001 in summer 2025 starts at G000015000.
  Exec(db,
       "UPDATE EMP_PARAM SET VALOR = 'GC' WHERE TIPO = 'PRO' AND CODIGO = 210 AND EMPRESA = '001'");
  Exec(db,
       "UPDATE EMP_PARAM SET VALOR = '3' WHERE TIPO = 'PRO' AND CODIGO = 50 AND EMPRESA = '001'");
  Exec(db, "UPDATE COLECAO_001 SET SEQUENCIA = '5' WHERE CODIGO = 'V25'");
  Exec(db, "UPDATE COLECAO_001 SET SEQUENCIA = '6' WHERE CODIGO = 'I25'");
  Exec(db, "UPDATE PRODUTO_001 SET FAIXA = '01' WHERE CODIGO LIKE 'P%'");
  // New balance rows go to the one main warehouse, D00001, not to the test schema's 01.
  Exec(db, "UPDATE DEPOSITO_001 SET PRIORIDADE = NULL WHERE CODIGO <> 'D00001'");
  Exec(db,
       "INSERT INTO SITPROD_001 (CODIGO, DESCRICAO, BLOQ_PROD, BLOQ_OF) VALUES ('D', 'Em "
       "desenvolvimento', 'N', "
       "'S')");
  Exec(db, "INSERT INTO UNIDADE_001 (UNIDADE, DESCRICAO, QTDE) VALUES ('PC', 'Peça', 1)");
  db.CommitRetaining();
}

}  // namespace orv::demo
