// Reporting rules without a database: label fields and the time worked across midnight.
#include <gtest/gtest.h>

#include <stdexcept>

#include "dm/apontamento.h"

using namespace orv;

TEST(ApontamentoRegras, Etiquetas) {
  const TEtiquetaOP e = LeEtiquetaM(R"(["000100"]*[A100]*"TEC 01"*01*020*resto)");
  EXPECT_EQ(e.numero + "|" + e.produto + "|" + e.insumo + "|" + e.posicao + "|" + e.setor,
            "000100|A100|TEC 01|01|020");
  EXPECT_EQ(LeEtiquetaM("1*2**4*5").insumo, "");  // an empty field between stars still counts
  for (const char* curta : {"", "1*2*3*4", "1*2*3*4*"})
    EXPECT_THROW(LeEtiquetaM(curta), std::runtime_error) << curta;
  EXPECT_EQ(NumeroEtiquetaT("000100*A100"), "000100");
  EXPECT_EQ(NumeroEtiquetaT("ÓP0001X"), "ÓP0001");  // characters, not bytes
  EXPECT_EQ(NumeroEtiquetaT("123"), "123");
}

TEST(ApontamentoRegras, TempoDecorrido) {
  struct {
    TDataHora inicio, agora;
    const char* tempo;
  } casos[] = {
      {TDataHora::Hora(8, 0, 0), TDataHora::Hora(9, 30, 15), "01:30:15"},
      {TDataHora::Hora(23, 0, 0), TDataHora::Hora(1, 30, 0), "02:30:00"},
      {TDataHora::Hora(23, 59, 30), TDataHora::Hora(0, 0, 10), "00:00:40"},
      {TDataHora::Hora(10, 0, 0), TDataHora::Hora(10, 0, 0), "00:00:00"},
      // Only the time of day counts.
      {TDataHora{2024, 3, 9, 8, 0, 0, 0}, TDataHora{2024, 3, 12, 8, 45, 0, 0}, "00:45:00"},
  };
  for (const auto& c : casos) EXPECT_EQ(TempoDecorrido(c.inicio, c.agora), c.tempo) << c.tempo;
}
