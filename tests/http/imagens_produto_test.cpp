// Product and print pictures over HTTP: uploads checked against the ERP and written below the
// home, downloads read below [Caminho] path and shrunk. The pictures are real JPEG and PNG
// files, and every downloaded one is decoded again to read its size.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <filesystem>
#include <set>
#include <thread>

#include "api/json.h"
#include "api/result_helpers.h"
#include "common/miniatura.h"
#include "support/erp_home.h"
#include "support/servico_teste.h"

using namespace orv;
using namespace orv::teste;
namespace fs = std::filesystem;

namespace {

// A picture of `w` × `h` whose grey level is `tom`, as JPEG or PNG bytes.
std::string Figura(int w, int h, int tom = 90, bool png = false) {
  IniciaImagens();
  VipsImage *preto = nullptr, *cinza = nullptr;
  vips_black(&preto, w, h, "bands", 3, nullptr);
  vips_linear1(preto, &cinza, 1.0, tom, "uchar", TRUE, nullptr);
  void* buf = nullptr;
  size_t n = 0;
  if (png)
    vips_pngsave_buffer(cinza, &buf, &n, nullptr);
  else
    vips_jpegsave_buffer(cinza, &buf, &n, nullptr);
  std::string bytes(static_cast<char*>(buf), n);
  g_free(buf);
  g_object_unref(cinza);
  g_object_unref(preto);
  return bytes;
}

// Width × height of a downloaded picture, which must be a JPEG ("" when it is not).
std::string TamanhoJPEG(const json::Value& imagem) {
  if (!imagem.IsString()) return "null";
  const std::string bytes = DecodificaBase64MIME(imagem.text());
  if (bytes.rfind("\xFF\xD8", 0) != 0) return "não é JPEG";
  VipsImage* img = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  if (!img) return "ilegível";
  const std::string r =
      std::to_string(vips_image_get_width(img)) + "x" + std::to_string(vips_image_get_height(img));
  g_object_unref(img);
  return r;
}

class ImagensProduto : public ServicoTeste {
 protected:
  void Poe(const std::string& relativo, const std::string& bytes) {
    home_.Escreve(relativo, bytes);
  }

  // Each entry of the download as "arquivo=WxH".
  std::vector<std::string> Baixa(const std::string& query) {
    const auto r = Get("/CarregaImagemProduto?" + query);
    EXPECT_EQ(r.status, 200) << r.corpo;
    const json::Value v = Json(r);
    std::vector<std::string> entradas;
    if (v.size() != 1) {
      ADD_FAILURE() << r.corpo;
      return entradas;
    }
    for (const json::Value& e : v[0].Find("imagens")->items())
      entradas.push_back(e.Find("arquivo")->AsText() + "=" + TamanhoJPEG(*e.Find("imagem")));
    return entradas;
  }

  // Every file below arquivos/, relative to the home.
  std::set<std::string> Arquivos() {
    std::set<std::string> r;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(home_.Caminho() / "arquivos", ec), fim;
         !ec && it != fim; it.increment(ec))
      if (it->is_regular_file()) r.insert(fs::relative(it->path(), home_.Caminho()).string());
    return r;
  }
};

using V = std::vector<std::string>;

TEST_P(ImagensProduto, ProdutoComPrincipalEDocumentosEmOrdemSemCaixa) {
  Poe("arquivos/imagens/produto/A100.jpg", Figura(1200, 900));
  const std::string doc = "arquivos/documentos/produto/A100/";
  Poe(doc + "A100.jpg", Figura(600, 400));
  Poe(doc + "A100(1).png", Figura(4000, 3000, 40, true));  // the extension only names it
  Poe(doc + "a2.jpg", Figura(400, 300));                   // lower case sorts among the upper
  Poe(doc + "B.JPG", Figura(501, 400));
  Poe(doc + "x.jpg.bak", Figura(1000, 500));  // ".JPG" anywhere in the name
  Poe(doc + "x.txt", Figura(1000, 500));
  Poe(doc + "pasta.jpg/dentro.jpg", Figura(100, 100));  // a folder is no picture
  const std::string jpeg = Figura(800, 600);
  Poe(doc + "cortada.jpg", jpeg.substr(0, jpeg.size() / 2));
  Poe(doc + "desenho.jpg",
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="800" height="600"><rect width="800" height="600"/></svg>)");
  Inicia();

  EXPECT_EQ(Baixa("codigo=A100&tipo_item=P"),
            (V{"A100.jpg=500x378", "A100(1).png=500x390", "A100.jpg=500x336", "a2.jpg=400x300",
               "B.JPG=500x400", "x.jpg.bak=500x250"}));
  // The two that cannot be read are left out, each with its line in the log.
  const std::string log = Log();
  EXPECT_NE(log.find("cortada.jpg"), std::string::npos) << log;
  EXPECT_NE(log.find("desenho.jpg"), std::string::npos) << log;

  // The main picture alone, in any case of the switch; a code in lower case finds the files.
  EXPECT_EQ(Baixa("codigo=A100&tipo_item=P&img_padrao=s"), V{"A100.jpg=500x378"});
  EXPECT_EQ(Baixa("codigo=a100&tipo_item=P&img_padrao=S"), V{"a100.jpg=500x378"});
  EXPECT_EQ(Baixa("codigo=a100&tipo_item=P").size(), 6u);
}

TEST_P(ImagensProduto, SemPrincipalNuloEMaterialSemDocumentos) {
  Poe("arquivos/documentos/produto/B200/B200.jpg", Figura(1200, 900));
  Poe("arquivos/imagens/material/A100.jpg", Figura(300, 200));
  Poe("arquivos/documentos/produto/A100/A100.jpg", Figura(300, 200));
  Inicia();
  EXPECT_EQ(Baixa("codigo=B200&tipo_item=P"), (V{"B200.jpg=null", "B200.jpg=500x378"}));
  EXPECT_EQ(
      Get("/CarregaImagemProduto?codigo=B200&tipo_item=P")
          .corpo.rfind(
              R"([{"codigo":"B200","imagens":[{"imagem":null,"arquivo":"B200.jpg"},{"imagem":"/9j/)",
              0),
      0u);
  // Any other type is a material: its own folder, never the documents.
  EXPECT_EQ(Baixa("codigo=A100&tipo_item=M"), V{"A100.jpg=300x200"});
  EXPECT_EQ(Baixa("codigo=A100"), V{"A100.jpg=300x200"});
  EXPECT_EQ(Baixa("codigo=SEMFOTO&tipo_item=P"), V{"SEMFOTO.jpg=null"});
}

TEST_P(ImagensProduto, RaizDoCaminhoNoOrvIni) {
  Poe("arquivos/imagens/produto/A100.jpg", Figura(400, 300));
  Poe("fotos/arquivos/imagens/produto/A100.jpg", Figura(1200, 900));
  Poe("outra/arquivos/imagens/produto/A100.jpg", Figura(4000, 3000));
  Inicia("[Caminho]\npath=fotos\n");
  EXPECT_EQ(Baixa("codigo=A100&tipo_item=P&img_padrao=S"), V{"A100.jpg=500x378"});
  // Read again on the next call once the file changes: an absolute root.
  home_.Escreve("Orv.ini", "[Servico2]\nPorta=0\n[Caminho]\npath=" +
                               (home_.Caminho() / "outra").string() + "\n" + SecaoBanco(Erp()));
  EXPECT_EQ(Baixa("codigo=A100&tipo_item=P&img_padrao=S"), V{"A100.jpg=500x390"});
}

TEST_P(ImagensProduto, CodigoQueSaiDaPastaNaoLeNada) {
  // A picture waits at every place each code would reach.
  Poe("arquivos/imagens/x.jpg", Figura(300, 200));
  Poe("arquivos/documentos/x/x.jpg", Figura(300, 200));
  Poe("arquivos/imagens/produto/a/b.jpg", Figura(300, 200));
  Poe("arquivos/documentos/produto/a/b/b.jpg", Figura(300, 200));
  Poe("arquivos/imagens/produto/.jpg", Figura(300, 200));
  Poe("arquivos/documentos/produto/solta.jpg", Figura(300, 200));
  const std::string longo(41, 'A');
  Poe("arquivos/imagens/produto/" + longo + ".jpg", Figura(300, 200));
  Poe("arquivos/documentos/produto/" + longo + "/" + longo + ".jpg", Figura(300, 200));
  Inicia();
  struct Caso {
    std::string query, codigo;
  } casos[] = {
      {"..%2Fx", "../x"}, {"..%5Cx", "..\\x"}, {"a%2Fb", "a/b"},
      {"", ""},           {longo, longo},      {".jpg", ".jpg"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.codigo);
    EXPECT_EQ(Baixa("codigo=" + c.query + "&tipo_item=P"), V{c.codigo + ".jpg=null"});
  }
  EXPECT_NE(Log().find("../x"), std::string::npos);
  // Forty characters is still a code.
  Poe("arquivos/imagens/produto/" + longo.substr(1) + ".jpg", Figura(300, 200));
  EXPECT_EQ(Baixa("codigo=" + longo.substr(1) + "&tipo_item=P&img_padrao=S"),
            V{longo.substr(1) + ".jpg=300x200"});
}

TEST_P(ImagensProduto, UploadsDoProduto) {
  Inicia();
  const std::string ok = R"([{"resultado":"Imagem gravada com sucesso."}])";
  const std::string a = Figura(1200, 900, 10), b = Figura(600, 400, 200);
  EXPECT_EQ(
      Post("/ImagemProduto", R"([{"codigo":"a100","imagem":")" + Base64Bytes(a) + R"("}])").corpo,
      ok);
  EXPECT_EQ(
      Post("/ImagemProduto", R"([{"codigo":"A100","imagem":")" + Base64Bytes(b) + R"("}])").corpo,
      ok);
  EXPECT_EQ(home_.Le("arquivos/documentos/produto/A100/A100.jpg"), a);
  EXPECT_EQ(home_.Le("arquivos/documentos/produto/A100/A100(1).jpg"), b);
  EXPECT_EQ(Baixa("codigo=A100&tipo_item=P"),
            (V{"A100.jpg=null", "A100(1).jpg=500x336", "A100.jpg=500x378"}));

  // "s" is the main picture, replaced whole; the download shows the new one.
  EXPECT_EQ(Post("/ImagemProduto",
                 R"([{"codigo":"A100","padrao":"s","imagem":")" + Base64Bytes(a) + R"("}])")
                .corpo,
            ok);
  EXPECT_EQ(Baixa("codigo=A100&tipo_item=P&img_padrao=S"), V{"A100.jpg=500x378"});
  // Line breaks of a MIME encoder are skipped.
  std::string quebrado = Base64Bytes(b);
  for (size_t i = 76; i < quebrado.size(); i += 78) quebrado.insert(i, "\\r\\n");
  EXPECT_EQ(
      Post("/ImagemProduto", R"([{"codigo":"A100","padrao":"S","imagem":")" + quebrado + R"("}])")
          .corpo,
      ok);
  EXPECT_EQ(home_.Le("arquivos/imagens/produto/A100.jpg"), b);
  EXPECT_EQ(Baixa("codigo=A100&tipo_item=P&img_padrao=S"), V{"A100.jpg=500x336"});

  const std::string antes = home_.Le("arquivos/imagens/produto/A100.jpg");
  const std::string prefixo = "Erro ao processar imagem do produto: ";
  struct Caso {
    std::string corpo, resposta;
  } casos[] = {
      {R"([{"codigo":"Z999","imagem":"TWFu"}])", Erro(prefixo + "codigo inválido.")},
      {R"([{"imagem":"TWFu"}])", Erro(prefixo + "codigo inválido.")},
      {R"([{"codigo":"A100"}])", Erro(prefixo + "imagem inválida.")},
      {R"([{"codigo":"A100","imagem":""}])", Erro(prefixo + "imagem inválida.")},
      {R"([{"codigo":"A100","padrao":"S","imagem":"TW!u"}])",
       Erro(prefixo + "Base64 inválido: caractere \\\"!\\\"")},
      {R"([{"codigo":"A100/../B200","padrao":"S","imagem":"TWFu"}])",
       Erro(prefixo + "codigo inválido.")},
      {"[]", "[]"},
  };
  for (const auto& c : casos)
    EXPECT_EQ(Post("/ImagemProduto", c.corpo).corpo, c.resposta) << c.corpo;
  EXPECT_EQ(home_.Le("arquivos/imagens/produto/A100.jpg"), antes);
  EXPECT_EQ(Arquivos(), (std::set<std::string>{"arquivos/documentos/produto/A100/A100(1).jpg",
                                               "arquivos/documentos/produto/A100/A100.jpg",
                                               "arquivos/imagens/produto/A100.jpg"}));
}

TEST_P(ImagensProduto, UploadDeEstampa) {
  Inicia();
  const std::string prefixo = "Não foi possível processar imagem estampa: ";
  const std::string img = Base64Bytes(Figura(300, 200));
  // E'1 is a print in the table: only the pattern keeps it out of SQL text and paths.
  for (const std::string codigo : {"E'1", "../09001", "09001/..", "99999"})
    EXPECT_EQ(
        Post("/EstampaImagem", R"([{"codigo":")" + codigo + R"(","imagem":")" + img + R"("}])")
            .corpo,
        Erro(prefixo + "codigo inválido."))
        << codigo;
  EXPECT_EQ(Post("/EstampaImagem", R"([{"codigo":"09001"}])").corpo,
            Erro(prefixo + "imagem inválida."));
  EXPECT_EQ(Arquivos(), std::set<std::string>{});

  EXPECT_EQ(Post("/EstampaImagem", R"([{"codigo":"09001","imagem":")" + img + R"("}])").corpo,
            R"([{"resultado":"Imagem gravada com sucesso."}])");
  EXPECT_EQ(Arquivos(), std::set<std::string>{"arquivos/imagens/estampa/09001.jpg"});
}

TEST_P(ImagensProduto, OitoDocumentosAoMesmoTempoOitoArquivos) {
  Inicia();
  std::vector<std::string> figuras, respostas(8);
  for (int i = 0; i < 8; ++i) figuras.push_back(Figura(64, 48, 20 + 25 * i));
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i)
    ts.emplace_back([&, i] {
      respostas[i] = Post("/ImagemProduto",
                          R"([{"codigo":"B200","imagem":")" + Base64Bytes(figuras[i]) + R"("}])")
                         .corpo;
    });
  for (auto& t : ts) t.join();
  for (const auto& r : respostas) EXPECT_EQ(r, R"([{"resultado":"Imagem gravada com sucesso."}])");
  std::set<std::string> nomes, conteudos;
  for (const auto& e :
       fs::directory_iterator(home_.Caminho() / "arquivos/documentos/produto/B200")) {
    nomes.insert(e.path().filename().string());
    conteudos.insert(home_.Le(fs::relative(e.path(), home_.Caminho()).string()));
  }
  EXPECT_EQ(nomes,
            (std::set<std::string>{"B200.jpg", "B200(1).jpg", "B200(2).jpg", "B200(3).jpg",
                                   "B200(4).jpg", "B200(5).jpg", "B200(6).jpg", "B200(7).jpg"}));
  EXPECT_EQ(conteudos, std::set<std::string>(figuras.begin(), figuras.end()));
}

ORV_INSTANCIA_MOTORES(ImagensProduto);

}  // namespace
