#include "common/miniatura.h"

#include <vips/vips.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

namespace orv {

namespace {

constexpr int kLarguraMaxima = 500;
constexpr int kQualidade = 50;
// Loader options: libjpeg only warns about a file cut short and fills the rest with grey.
constexpr const char* kOpcoesLeitura = "fail_on=truncated";

// One reference to a libvips image, released with it.
class Imagem {
 public:
  Imagem() = default;
  ~Imagem() {
    if (img_) g_object_unref(img_);
  }
  Imagem(const Imagem&) = delete;
  Imagem& operator=(const Imagem&) = delete;
  VipsImage* get() const { return img_; }
  VipsImage** saida() { return &img_; }
  // Takes the result of an operation that read this image.
  void Troca(Imagem& outra) { std::swap(img_, outra.img_); }

 private:
  VipsImage* img_ = nullptr;
};

[[noreturn]] void Falha() {
  char* texto = vips_error_buffer_copy();
  std::string msg = texto ? texto : "";
  g_free(texto);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  if (msg.empty()) msg = "imagem inválida";
  throw ErroImagem(msg);
}

// Blocking alone is not enough: libvips picks a loader by content and a blocked one may still
// parse the file before it refuses (poppler reads a PDF whole). Only bytes that open as a
// JPEG or a PNG ever reach libvips, where those two loaders are the first to claim them.
bool JPEGouPNG(std::string_view b) {
  static constexpr unsigned char kPNG[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF &&
      static_cast<unsigned char>(b[1]) == 0xD8 && static_cast<unsigned char>(b[2]) == 0xFF)
    return true;
  return b.size() >= sizeof kPNG && std::memcmp(b.data(), kPNG, sizeof kPNG) == 0;
}

}  // namespace

void IniciaImagens() {
  static std::once_flag uma;
  std::call_once(uma, [] {
    if (VIPS_INIT("OrvServicoApl") != 0) Falha();
    // A cached load would serve a picture overwritten since as it was.
    vips_cache_set_max(0);
    // Requests already run side by side; more threads per picture only contend.
    vips_concurrency_set(1);
    // The distribution's build carries ImageMagick, PDF and SVG loaders too: none of them
    // may ever see an uploaded file.
    vips_operation_block_set("VipsForeignLoad", TRUE);
    vips_operation_block_set("VipsForeignLoadJpeg", FALSE);
    vips_operation_block_set("VipsForeignLoadPng", FALSE);
  });
}

TamanhoImagem TamanhoMiniatura(TamanhoImagem original) {
  const int64_t w = original.largura, h = original.altura;
  if (w <= kLarguraMaxima) return original;
  const int64_t p = (100 * w - 100 * kLarguraMaxima) / w;
  const int64_t corte = p * h / 100;
  return {kLarguraMaxima, static_cast<int>(h - corte)};
}

std::string MiniaturaJPEG(std::string_view bytes) {
  if (!JPEGouPNG(bytes)) throw ErroImagem("imagem não é JPEG nem PNG");
  IniciaImagens();
  Imagem img;
  // Only the header is read here: the size decides whether to shrink.
  *img.saida() = vips_image_new_from_buffer(bytes.data(), bytes.size(), kOpcoesLeitura, "access",
                                            VIPS_ACCESS_SEQUENTIAL, nullptr);
  if (!img.get()) Falha();
  const TamanhoImagem alvo =
      TamanhoMiniatura({vips_image_get_width(img.get()), vips_image_get_height(img.get())});
  if (alvo.largura != vips_image_get_width(img.get())) {
    // From the bytes again, so that a JPEG can be shrunk while it is decoded.
    Imagem menor;
    if (vips_thumbnail_buffer(const_cast<char*>(bytes.data()), bytes.size(), menor.saida(),
                              alvo.largura, "height", alvo.altura, "size", VIPS_SIZE_FORCE,
                              "no_rotate", TRUE, "option_string", kOpcoesLeitura, nullptr) != 0)
      Falha();
    img.Troca(menor);
  }
  {
    Imagem srgb;
    if (vips_colourspace(img.get(), srgb.saida(), VIPS_INTERPRETATION_sRGB, nullptr) != 0) Falha();
    img.Troca(srgb);
  }
  if (vips_image_hasalpha(img.get())) {
    Imagem plana;
    VipsArrayDouble* branco = vips_array_double_newv(1, 255.0);
    const int r = vips_flatten(img.get(), plana.saida(), "background", branco, nullptr);
    vips_area_unref(VIPS_AREA(branco));
    if (r != 0) Falha();
    img.Troca(plana);
  }
  void* buf = nullptr;
  size_t tamanho = 0;
  if (vips_jpegsave_buffer(img.get(), &buf, &tamanho, "Q", kQualidade, "strip", TRUE, nullptr) != 0)
    Falha();
  std::string jpeg(static_cast<const char*>(buf), tamanho);
  g_free(buf);
  return jpeg;
}

}  // namespace orv
