// The demo company the README's first command serves: generated, then answered over HTTP.
#include <gtest/gtest.h>

#include <cstdlib>

#include "api/json.h"
#include "support/http_cliente.h"

using namespace orv;

TEST(Demo, GeneratorBuildsACompanyTheServerAnswersFrom) {
  teste::HomeTemporaria home;
  std::string cmd = std::string(ORV_DEMO_EXE) + " --home '" + home.Caminho().string() +
                    "' --porta 0 > '" + (home.Caminho() / "gerador.txt").string() + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << home.Le("gerador.txt");
  teste::ServidorTeste srv(home.Caminho());
  ASSERT_NE(srv.Porta(), 0) << srv.Saida();
  auto r = teste::Requisita(srv.Porta(), "GET", "/CorLista", {{"Token", "Tok-Aurora-001"}});
  EXPECT_EQ(r.status, 200) << r.corpo;
  json::Value v;
  ASSERT_TRUE(json::Parse(r.corpo, v));
  EXPECT_GT(v.size(), 20u);
  // Company 002 has its own tables.
  r = teste::Requisita(srv.Porta(), "GET", "/RegiaoLista?empresa=002", {{"Token", "Tok-Aurora-001"}});
  EXPECT_EQ(r.status, 200) << r.corpo;
  EXPECT_EQ(teste::Requisita(srv.Porta(), "GET", "/CorLista").status, 400);  // token required
}
