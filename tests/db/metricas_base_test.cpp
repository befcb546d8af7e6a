// Engine errors as the metrics count them: one per error the engine reports, on its own engine.
#include <gtest/gtest.h>

#include "common/metricas.h"
#include "data/query.h"
#include "support/db_harness.h"

using namespace orv;

namespace {

class ErrosBase : public teste::DbTest {};

TEST_P(ErrosBase, EachRefusedStatementCountsOnceOnItsEngine) {
  const auto meu = EhPG() ? metricas::Motor::PG : metricas::Motor::FB;
  const auto outro = EhPG() ? metricas::Motor::FB : metricas::Motor::PG;
  const uint64_t antesMeu = metricas::ErrosBase(meu), antesOutro = metricas::ErrosBase(outro);
  for (const char* sql : {"SELECT X FROM TABELA_QUE_NAO_EXISTE", "SELEC 1"}) {
    TOrvQuery q(&Db());
    q.SQL.Add(sql);
    EXPECT_THROW(q.Open(), std::exception) << sql;
  }
  // A statement that runs after them counts nothing: the transaction recovered.
  TOrvQuery q(&Db());
  q.SQL.Add(EhPG() ? "SELECT 1" : "SELECT 1 FROM RDB$DATABASE");
  q.Open();
  EXPECT_EQ(metricas::ErrosBase(meu) - antesMeu, 2u);
  EXPECT_EQ(metricas::ErrosBase(outro), antesOutro);
}

ORV_INSTANCIA_MOTORES(ErrosBase);

}  // namespace
