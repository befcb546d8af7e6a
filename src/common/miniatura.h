#pragma once
// Pictures as clients download them: a JPEG at most 500 pixels wide, decoded from a stored
// JPEG or PNG. Built on libvips, which stays inside miniatura.cpp.
//
//   std::string jpeg = MiniaturaJPEG(bytesDoArquivo);   // throws on anything undecodable
#include <stdexcept>
#include <string>
#include <string_view>

namespace orv {

struct TamanhoImagem {
  int largura = 0, altura = 0;
  bool operator==(const TamanhoImagem&) const = default;
};

// The size a picture is shrunk to. Up to 500 pixels wide it keeps its size; wider, it becomes
// 500 wide and loses trunc(p × h / 100) rows, p = trunc((100w − 50000) / w). Not proportional
// (1200 × 900 gives 500 × 378), and clients lay their pages out by it.
TamanhoImagem TamanhoMiniatura(TamanhoImagem original);

// Decodes `bytes` by their content (JPEG or PNG only; nothing else reaches a decoder),
// shrinks by area averaging to TamanhoMiniatura, flattens alpha onto white, converts to
// sRGB and encodes as a JPEG of quality 50 without metadata. Raises ErroImagem with the
// decoder's message for anything it cannot read, a truncated JPEG included.
std::string MiniaturaJPEG(std::string_view bytes);

class ErroImagem : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Starts libvips once per process with the settings the service needs (no operation cache,
// one worker thread per picture, only the JPEG and PNG loaders). MiniaturaJPEG calls it; code
// that draws pictures with libvips itself calls it first.
void IniciaImagens();

}  // namespace orv
