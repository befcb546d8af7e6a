#include <gtest/gtest.h>

#include <fstream>

#include "service/certificados.h"
#include "service/identidade.h"
#include "support/http_cliente.h"

using namespace orv;

namespace {

TEST(IdentidadeServico, AdoptsTheUnitThatRunsExactlyThisExecutable) {
  teste::HomeTemporaria d;
  d.Escreve("admin/a-args.service", "[Unit]\nDescription=Com argumentos\n[Service]\nExecStart=/opt/orv/OrvServicoApl --home /x\n");
  d.Escreve("admin/b-quoted.service", "[Unit]\nDescription=Entre aspas\n[Service]\nExecStart=\"/opt/orv/OrvServicoApl\"\n");
  d.Escreve("vendor/erp-api.service", "[Unit]\nDescription=API do ERP\n[Service]\nExecStart=-/opt/orv/OrvServicoApl\n");
  d.Escreve("vendor/outro.txt", "ExecStart=/opt/orv/OrvServicoApl\n");
  auto pastas = std::vector<std::filesystem::path>{d.Caminho() / "admin", d.Caminho() / "nada",
                                                    d.Caminho() / "vendor"};
  auto id = ProcuraUnidade("/opt/orv/OrvServicoApl", pastas);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->nome, "erp-api");
  EXPECT_EQ(id->exibicao, "API do ERP");
  EXPECT_FALSE(ProcuraUnidade("/opt/outra/OrvServicoApl", pastas));
  EXPECT_FALSE(ProcuraUnidade("/opt/orv/OrvServicoApl", {d.Caminho() / "admin"}));
}

TEST(DataCertificado, ReadsBothAsn1TimeForms) {
  auto g = DataCertificado("20301231235958Z");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->tm_year, 130);
  EXPECT_EQ(g->tm_mon, 11);
  EXPECT_EQ(g->tm_mday, 31);
  EXPECT_EQ(g->tm_hour, 23);
  EXPECT_EQ(g->tm_min, 59);
  EXPECT_EQ(g->tm_sec, 58);
  auto u = DataCertificado("300102030405Z");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->tm_year + 1900, 2030);  // the current century
  EXPECT_EQ(u->tm_mday, 2);
  for (const char* ruim : {"", "3001020304Z", "2030123123595Z", "20301231235958+0000", "30AB02030405Z"})
    EXPECT_FALSE(DataCertificado(ruim)) << ruim;
}

}  // namespace
