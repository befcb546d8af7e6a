// The stock engine's cost arithmetic and movement-type flag positions.
#include <gtest/gtest.h>

#include "dm/estoque.h"

using namespace orv;

TEST(CustoMedioProduto, Casos) {
  struct {
    double Q, C, t, u;
    TOperacaoEstoque op;
    double esperado;
  } casos[] = {
      {100, 10, 100, 2000, opEntrada, 15},     // 100 at 10 + 100 at 20
      {200, 15, 100, 1500, opSaida, 15},       // half of the stock out at the average
      {100, 10, 99.99, 999.9, opSaida, 10},    // 0.01 left: the cost stays
      {100, 10, 100, 1000, opSaida, 10},       // nothing left
      {0, 10, 50, 600, opEntrada, 12},         // no stock: the movement's own cost
      {-5, 10, 50, 600, opSaida, 12},
      {100, 0, 50, 600, opEntrada, 12},        // no cost yet
      {0, 0, 0, 0, opEntrada, 0},              // t = 0
      {10, 1, 5, 9.995, opSaida, 1},           // QC - u below 0.01: the rest keeps its cost
      {10, 10, 9, 108, opSaida, 10},           // 9 of 10 out at 12: not valued at nothing
      {10, 10, 5, 50, opSaida, 10},            // out at the current cost
      {10, 10, 5, 40, opSaida, 12},            // out below it
  };
  for (const auto& c : casos)
    EXPECT_NEAR(CustoMedioProduto(c.Q, c.C, c.t, c.u, c.op), c.esperado, 1e-9)
        << c.Q << " " << c.C << " " << c.t << " " << c.u << " " << c.op;
}

TEST(PrecoMedioMaterial, QuocientesEmQuatroCasas) {
  struct {
    double Q, M, V, q;
    TOperacaoEstoque op;
    double esperado;
  } casos[] = {
      {100, 20, 600, 30, opEntrada, 20},
      {3, 1, 1, 3, opEntrada, 0.6667},         // 4 / 6
      {0, 0, 10, 3, opEntrada, 3.3333},
      {0, 5, 10, 0, opEntrada, 0},
      {100, 20, 600, 30, opSaida, 20},
      {10, 1, 9.995, 5, opSaida, 0},
      {10, 2, 5, 10, opSaida, 0},              // Q - q = 0
      {7, 1, 1, 4, opSaida, 2},
      {9, 1, 2, 3, opSaida, 1.1667},
  };
  for (const auto& c : casos)
    EXPECT_NEAR(PrecoMedioMaterial(c.Q, c.M, c.V, c.q, c.op), c.esperado, 1e-9)
        << c.Q << " " << c.M << " " << c.V << " " << c.q << " " << c.op;
}

TEST(TipoMovimentoEstoque, PosicaoDaMarca) {
  EXPECT_EQ(PosicaoTipoMovEstoque(tmeEMAN), 1);
  EXPECT_EQ(PosicaoTipoMovEstoque(tmeEREC), 9);
  EXPECT_EQ(PosicaoTipoMovEstoque(tmeSMAN), 11);
  EXPECT_EQ(PosicaoTipoMovEstoque(tmeSEXP), 15);
  EXPECT_EQ(PosicaoTipoMovEstoque(tmeSREC), 19);
}
