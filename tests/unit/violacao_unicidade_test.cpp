// What the order writer reads from an engine's unique-violation text to tell a collision on
// the order's number from any other unique rule.
#include <gtest/gtest.h>

#include "dm/pedidos.h"

using namespace orv;

TEST(LeViolacaoDeUnicidade, NamesTheColumnsOrTheIndex) {
  struct Caso {
    const char* erro;
    const char* colunas;
    const char* indice;
  } casos[] = {
      // PostgreSQL, English and Portuguese messages: the detail's columns.
      {"ERROR:  duplicate key value violates unique constraint \"pedido_001_pkey\"\r\n"
       "DETAIL:  Key (numero)=(00001) already exists.",
       "numero", ""},
      {"ERRO:  duplicar valor da chave viola a restrição de unicidade \"pedido_001_pkey\"\r\n"
       "DETALHE:  Chave (numero)=(00001) já existe.",
       "numero", ""},
      {"ERROR:  duplicate key value violates unique constraint \"pedido_001_obs\"\r\n"
       "DETAIL:  Key (numero, obs)=(00001, X) already exists.",
       "numero, obs", ""},
      // An expression with parentheses of its own, whose value holds ")=(" too.
      {"ERROR:  duplicate key value violates unique constraint \"pedido_001_obs\"\r\n"
       "DETAIL:  Key ((obs::text || \"left\"(numero::text, 0)))=(A)=(B) already exists.",
       "(obs::text || \"left\"(numero::text, 0))", ""},
      // Firebird: the constraint or the unique index.
      {"violation of PRIMARY or UNIQUE KEY constraint \"INTEG_112\" on table \"PEDIDO_001\"\r\n"
       "Problematic key value is (\"NUMERO\" = '00001')",
       "", "INTEG_112"},
      {"attempt to store duplicate value (visible to active transactions) in unique index "
       "\"PEDIDO_001_OBS\"\r\nProblematic key value is (\"OBS\" = 'X')",
       "", "PEDIDO_001_OBS"},
      // Anything else names nothing, a detail with ")=(" included.
      {"ORA-00001: unique constraint (ERP.PK_PEDIDO_001) violated", "", ""},
      {"ERROR:  new row for relation \"pedido_001\" violates check constraint \"c\"\r\n"
       "DETAIL:  Failing row contains (a)=(b).",
       "", ""},
      {"lock conflict on no wait transaction", "", ""},
      {"", "", ""},
  };
  for (const auto& c : casos) {
    const ViolacaoDeUnicidade v = LeViolacaoDeUnicidade(c.erro);
    EXPECT_EQ(v.colunas, c.colunas) << c.erro;
    EXPECT_EQ(v.indice, c.indice) << c.erro;
  }
}
