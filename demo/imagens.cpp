/*
 * Draws simple garment pictures with libvips and writes them as JPEG files for the first three
 * demo products. GeraImagens creates the product image folder and a documents folder per product,
 * then calls Desenha three times per product with views 0, 1 and 2. Desenha builds a black
 * three-band canvas, turns it into the ground colour, copies it into memory, paints rectangles on
 * it and saves it. Confere turns any non-zero libvips result into a std::runtime_error carrying
 * libvips's error text.
 */
#include "imagens.h"

#include <vips/vips.h>

#include <stdexcept>
#include <string>

#include "common/miniatura.h"
#include "comum.h"

namespace orv::demo {

namespace {

namespace fs = std::filesystem;

// Canvas size in pixels; the hard-coded rectangles fit inside it, e.g. the right sleeve ends at x
// = 800 + 150 = 950.
constexpr int kLargura = 1200, kAltura = 900;

void Confere(int r) {
  // vips_error_buffer holds the message libvips kept for the failed call, so it is read before
  // anything else can overwrite it.
  if (r != 0) throw std::runtime_error(std::string("libvips: ") + vips_error_buffer());
}

void Retangulo(VipsImage* img, const double (&cor)[3], int x, int y, int w, int h) {
  // With fill TRUE the rectangle is painted solid rather than outlined; the cast only matches the
  // non-const ink parameter.
  Confere(vips_draw_rect(img, const_cast<double*>(cor), 3, x, y, w, h, "fill", TRUE, nullptr));
}

// A shirt of colour `peca` on a ground of colour `fundo`; `vista` 1 and 2 add stripes or a
// pocket, as the detail pictures of a product would show.
void Desenha(const fs::path& arquivo, const double (&fundo)[3], const double (&peca)[3],
             int vista) {
  VipsImage* preto = nullptr;
  Confere(vips_black(&preto, kLargura, kAltura, "bands", 3, nullptr));
  VipsImage* chapa = nullptr;
  double zero[3] = {0, 0, 0};
  // vips_linear computes pixel × a + b per band; with a = 0 every pixel becomes the ground colour,
  // and "uchar" casts the result to 8-bit bands for the JPEG.
  Confere(vips_linear(preto, &chapa, zero, const_cast<double*>(fundo), 3, "uchar", TRUE, nullptr));
  g_object_unref(preto);
  // vips_draw_rect paints in place, so the lazily computed image is first copied into memory; on a
  // null result Confere(-1) throws with libvips's message.
  VipsImage* img = vips_image_copy_memory(chapa);
  g_object_unref(chapa);
  if (!img) Confere(-1);
  Retangulo(img, peca, 400, 220, 400, 560);  // body
  Retangulo(img, peca, 250, 220, 150, 220);  // sleeves
  Retangulo(img, peca, 800, 220, 150, 220);
  // The collar and pocket use 60% of the garment colour, e.g. {30, 60, 130} becomes {18, 36, 78}.
  const double escuro[3] = {peca[0] * 0.6, peca[1] * 0.6, peca[2] * 0.6};
  Retangulo(img, escuro, 540, 200, 120, 40);  // collar
  const double claro[3] = {245, 245, 240};
  // Six light stripes at y = 300, 380, 460, 540, 620 and 700, each 24 px high, all inside the
  // body, which spans y 220 to 780.
  if (vista == 1)
    for (int y = 300; y < 760; y += 80) Retangulo(img, claro, 400, y, 400, 24);
  if (vista == 2) Retangulo(img, escuro, 650, 320, 100, 110);
  // The result is kept so the image is released before Confere may throw.
  const int r = vips_jpegsave(img, arquivo.c_str(), "Q", 85, nullptr);
  g_object_unref(img);
  Confere(r);
}

}  // namespace

void GeraImagens(const fs::path& home) {
  IniciaImagens();
  const double fundos[3][3] = {{214, 226, 240}, {240, 228, 210}, {222, 240, 220}};
  const double pecas[3][3] = {{30, 60, 130}, {170, 40, 50}, {40, 110, 60}};
  const fs::path principal = home / "arquivos" / "imagens" / "produto";
  fs::create_directories(principal);
  for (int i = 0; i < 3; ++i) {
    const std::string codigo = "P" + Zeros(i, 4);
    const fs::path docs = home / "arquivos" / "documentos" / "produto" / codigo;
    fs::create_directories(docs);
    // The plain view goes to the product image folder; the striped view and the pocket view, the
    // latter with the "(1)" suffix, go to the product's documents folder.
    Desenha(principal / (codigo + ".jpg"), fundos[i], pecas[i], 0);
    Desenha(docs / (codigo + ".jpg"), fundos[i], pecas[i], 1);
    Desenha(docs / (codigo + "(1).jpg"), fundos[i], pecas[i], 2);
  }
}

}  // namespace orv::demo
