// The demo company the README's first command serves: generated, then answered over HTTP.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "api/json.h"
#include "api/result_helpers.h"
#include "common/miniatura.h"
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

  // Customers and products: every table the generator fills takes its rows (a table left with
  // its seed rows is reported as "aviso").
  EXPECT_EQ(home.Le("gerador.txt").find("aviso"), std::string::npos) << home.Le("gerador.txt");
  r = teste::Requisita(srv.Porta(), "GET", "/ProdutoLista?data=01/01/2025", {{"Token", "Tok-Aurora-001"}});
  ASSERT_TRUE(json::Parse(r.corpo, v)) << r.corpo;
  ASSERT_EQ(v.size(), 60u) << r.corpo;
  for (size_t i = 0; i < v.size(); ++i) {
    EXPECT_GE(v[i].Find("cor")->size(), 2u) << i;
    EXPECT_EQ(v[i].Find("tam")->size(), 4u) << i;
    EXPECT_NE(v[i].Find("titulo_ecommerce")->AsText(), "") << i;
  }
  // Customer 100000 owes an overdue instalment in 001 and a future one in 002, besides the
  // receivables of its orders.
  r = teste::Requisita(srv.Porta(), "GET", "/BuscarEntidade?codcli=100000", {{"Token", "Tok-Aurora-001"}});
  ASSERT_TRUE(json::Parse(r.corpo, v)) << r.corpo;
  ASSERT_EQ(v.size(), 1u) << r.corpo;
  EXPECT_EQ(v[0].Find("inadimplente")->AsText(), "S");
  EXPECT_EQ(v[0].Find("credito_utilizado")->AsText(), "2595");
  EXPECT_EQ(v[0].Find("nome_cid")->AsText(), "Blumenau");
  EXPECT_EQ(v[0].Find("contatos")->size(), 1u);
  r = teste::Requisita(srv.Porta(), "GET", "/BuscarPreco?produto=P0001", {{"Token", "Tok-Aurora-001"}});
  ASSERT_TRUE(json::Parse(r.corpo, v)) << r.corpo;
  EXPECT_EQ(v.size(), 4u);  // the two customer tables and the shop's retail and wholesale rows

  // A product's drawn pictures: the main one and two documents, each sent as 500 x 378.
  r = teste::Requisita(srv.Porta(), "GET", "/CarregaImagemProduto?codigo=P0001&tipo_item=P",
                       {{"Token", "Tok-Aurora-001"}});
  ASSERT_TRUE(json::Parse(r.corpo, v)) << r.corpo;
  ASSERT_EQ(v.size(), 1u) << r.corpo;
  std::vector<std::string> imagens;
  IniciaImagens();
  for (const json::Value& e : v[0].Find("imagens")->items()) {
    const json::Value* img = e.Find("imagem");
    ASSERT_TRUE(img && img->IsString()) << e.Find("arquivo")->AsText();
    const std::string jpeg = DecodificaBase64MIME(img->text());
    VipsImage* lida = vips_image_new_from_buffer(jpeg.data(), jpeg.size(), "", nullptr);
    ASSERT_NE(lida, nullptr);
    const char* carregador = "";
    vips_image_get_string(lida, "vips-loader", &carregador);
    imagens.push_back(e.Find("arquivo")->AsText() + " " + carregador + " " +
                      std::to_string(vips_image_get_width(lida)) + "x" +
                      std::to_string(vips_image_get_height(lida)));
    g_object_unref(lida);
  }
  EXPECT_EQ(imagens, (std::vector<std::string>{"P0001.jpg jpegload_buffer 500x378",
                                               "P0001(1).jpg jpegload_buffer 500x378",
                                               "P0001.jpg jpegload_buffer 500x378"}));
}
