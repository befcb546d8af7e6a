// The picture shrink: each case builds a real picture, and the answer is decoded again to
// read the size it really has.
#include "common/miniatura.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <string>

using namespace orv;

namespace {

// A picture of `w` × `h` with `bandas` bands (4 = RGB with alpha), saved in `formato`.
std::string Figura(int w, int h, int bandas, const char* formato) {
  IniciaImagens();
  VipsImage *preto = nullptr, *cor = nullptr;
  EXPECT_EQ(vips_black(&preto, w, h, "bands", bandas, nullptr), 0);
  // A grey ramp, so the encoders have something to encode.
  EXPECT_EQ(vips_linear1(preto, &cor, 1.0, 90.0, "uchar", TRUE, nullptr), 0);
  void* buf = nullptr;
  size_t n = 0;
  const std::string f = formato;
  const int r = f == ".png" ? vips_pngsave_buffer(cor, &buf, &n, nullptr)
                            : vips_jpegsave_buffer(cor, &buf, &n, nullptr);
  EXPECT_EQ(r, 0) << vips_error_buffer();
  std::string bytes(static_cast<char*>(buf), n);
  g_free(buf);
  g_object_unref(cor);
  g_object_unref(preto);
  return bytes;
}

struct Lida {
  int w = 0, h = 0, bandas = 0;
  std::string carregador;
};

Lida Le(const std::string& jpeg) {
  Lida l;
  VipsImage* img = vips_image_new_from_buffer(jpeg.data(), jpeg.size(), "", nullptr);
  if (!img) return l;
  l.w = vips_image_get_width(img);
  l.h = vips_image_get_height(img);
  l.bandas = vips_image_get_bands(img);
  const char* c = nullptr;
  if (vips_image_get_string(img, "vips-loader", &c) == 0) l.carregador = c;
  g_object_unref(img);
  return l;
}

TEST(Miniatura, TamanhoDeCadaFigura) {
  struct Caso {
    int w, h, bandas;
    const char* formato;
    int esperadoW, esperadoH;
  } casos[] = {
      {1200, 900, 3, ".jpg", 500, 378},  // the size clients lay out by
      {501, 400, 3, ".jpg", 500, 400},   // p = 0: nothing cut
      {4000, 3000, 3, ".jpg", 500, 390}, {10000, 10, 3, ".jpg", 500, 1},
      {400, 300, 3, ".jpg", 400, 300},   // narrow enough: unchanged
      {500, 20, 1, ".jpg", 500, 20},     // grey stays decodable and comes back in colour
      {1000, 500, 4, ".png", 500, 250},  // alpha: flattened, and sent as JPEG
      {300, 200, 4, ".png", 300, 200},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + c.formato);
    EXPECT_EQ(TamanhoMiniatura({c.w, c.h}), (TamanhoImagem{c.esperadoW, c.esperadoH}));
    const Lida l = Le(MiniaturaJPEG(Figura(c.w, c.h, c.bandas, c.formato)));
    EXPECT_EQ(l.carregador, "jpegload_buffer");
    EXPECT_EQ(l.w, c.esperadoW);
    EXPECT_EQ(l.h, c.esperadoH);
    EXPECT_EQ(l.bandas, 3);
  }
}

TEST(Miniatura, AlfaViraBrancoESemMetadados) {
  // Fully transparent black: only the flattening makes it white.
  IniciaImagens();
  VipsImage* rgba = nullptr;
  ASSERT_EQ(vips_black(&rgba, 600, 50, "bands", 4, nullptr), 0);
  void* buf = nullptr;
  size_t n = 0;
  ASSERT_EQ(vips_pngsave_buffer(rgba, &buf, &n, nullptr), 0);
  const std::string png(static_cast<char*>(buf), n);
  g_free(buf);
  g_object_unref(rgba);
  const std::string jpeg = MiniaturaJPEG(png);
  VipsImage* img = vips_image_new_from_buffer(jpeg.data(), jpeg.size(), "", nullptr);
  ASSERT_NE(img, nullptr);
  double media = 0;
  ASSERT_EQ(vips_avg(img, &media, nullptr), 0);
  EXPECT_GT(media, 250.0);
  EXPECT_FALSE(vips_image_get_typeof(img, "exif-data"));
  EXPECT_FALSE(vips_image_get_typeof(img, "icc-profile-data"));
  g_object_unref(img);
}

TEST(Miniatura, PNGComNomeDeJPEGELidoPeloConteudo) {
  // The caller never says the format: the bytes do.
  EXPECT_EQ(Le(MiniaturaJPEG(Figura(1200, 900, 3, ".png"))).h, 378);
}

TEST(Miniatura, RecusaOQueNaoForJPEGNemPNG) {
  const std::string jpeg = Figura(1200, 900, 3, ".jpg");
  const std::string svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="600" height="400"><rect width="600" height="400"/></svg>)";
  const std::string gif = std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 13);
  const std::string pdf = "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";
  for (const std::string& ruim :
       {jpeg.substr(0, jpeg.size() / 2), svg, gif, pdf, std::string("texto"), std::string()})
    EXPECT_THROW(MiniaturaJPEG(ruim), ErroImagem) << ruim.substr(0, 20);
  // A small picture is decoded without shrinking: truncation is caught there too.
  const std::string pequena = Figura(400, 300, 3, ".jpg");
  EXPECT_THROW(MiniaturaJPEG(pequena.substr(0, pequena.size() * 2 / 3)), ErroImagem);
}

}  // namespace
