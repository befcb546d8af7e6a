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

  // The README's production calls: the fixture's order first, then the demo's own orders with
  // their grids; a return that the demo's lots take.
  r = teste::Requisita(srv.Porta(), "GET", "/OPLista?emissao=01/01/2024&impof=A;B", {{"Token", "Tok-Aurora-001"}});
  ASSERT_TRUE(json::Parse(r.corpo, v)) << r.corpo;
  ASSERT_GT(v.size(), 100u) << r.corpo;
  EXPECT_EQ(v[0].Find("numero")->AsText(), "000100");
  EXPECT_EQ(v[v.size() - 1].Find("itens")->size(), 8u);
  const std::string retorno =
      R"([{"op":"000100","parte":"01","setor_atual":"020","terceiro_atual":"000011","terceiro_dest":"000012",)"
      R"("itens":[{"barra":"7890000000011","qtde":10,"quant_i":1}]}])";
  EXPECT_EQ(teste::Requisita(srv.Porta(), "POST", "/MovimentarOP", {{"Token", "Tok-Aurora-001"}}, retorno).corpo,
            R"([{"resultado":"OP movimentada com sucesso"}])");
  r = teste::Requisita(srv.Porta(), "POST", "/MovimentarOP", {{"Token", "Tok-Aurora-001"}},
                       R"([{"op":"001001","parte":"01","setor_atual":"020","terceiro_dest":"000011",)"
                       R"("itens":[{"barra_cli":"CLI-P0001-011M","qtde":3}]}])");
  EXPECT_EQ(r.corpo, R"([{"resultado":"OP movimentada com sucesso"}])");
}
