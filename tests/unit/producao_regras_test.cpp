// Production-order movement rules: next sector, expected return date, allocation over open
// lots, destination movement number and the impof filter list.
#include <gtest/gtest.h>

#include "dm/producao.h"

using namespace orv;

namespace {

const char* kUltimo = "último setor do fluxo, impossível continuar.";

TEST(ProximoSetor, Sequencial) {
  const std::vector<std::string> rota = {"010", "020", "030"};
  struct {
    const char* atual;
    bool baixar;
    const char* setor;
    const char* erro;
  } casos[] = {
      {"010", false, "020", ""},
      {"020", true, "030", ""},
      {"030", true, "", ""},
      {"030", false, "", kUltimo},
      {"099", true, "", ""},  // not in the route: as the last sector
      {"099", false, "", kUltimo},
  };
  for (const auto& c : casos) {
    const TProximoSetor r = ProximoSetorSequencial(rota, c.atual, c.baixar);
    EXPECT_EQ(r.setor, c.setor) << c.atual << " " << c.baixar;
    EXPECT_EQ(r.erro, c.erro) << c.atual << " " << c.baixar;
  }
}

TEST(ProximoSetor, Livre) {
  const std::vector<TSetorRota> rota = {{"F1", true}, {"F2", true}, {"N3", false}, {"N4", false}};
  using S = std::set<std::string>;
  struct {
    const char* atual;
    S deixados;
    bool baixar;
    const char* setor;
    const char* erro;
  } casos[] = {
      {"F1", {}, false, "F2", ""},          // the first free one that is not the current
      {"F2", {}, false, "F1", ""},
      {"F2", {"F1"}, false, "N3", ""},      // all free ones left: the start of the final run
      {"F1", {"F1", "F2"}, false, "N3", ""},
      {"N3", {"F1", "F2"}, false, "N4", ""},  // inside the run: the sector after it
      {"N4", {"F1", "F2"}, true, "", ""},
      {"N4", {"F1", "F2"}, false, "", kUltimo},
  };
  for (const auto& c : casos) {
    const TProximoSetor r = ProximoSetorLivre(rota, c.deixados, c.atual, c.baixar);
    EXPECT_EQ(r.setor, c.setor) << c.atual << " " << c.deixados.size();
    EXPECT_EQ(r.erro, c.erro) << c.atual << " " << c.deixados.size();
  }
  // The last sector free: it is the run; none free: the first sector.
  EXPECT_EQ(ProximoSetorLivre({{"N1", false}, {"F2", true}}, {"F2"}, "N1", false).setor, "F2");
  EXPECT_EQ(ProximoSetorLivre({{"N1", false}, {"N2", false}}, {}, "X", false).setor, "N1");
}

TEST(DataPrevista, DiasUteis) {
  const TDataHora sexta = TDataHora::Data(2024, 5, 10);
  ASSERT_EQ(DiaDaSemana(sexta), 6);
  ASSERT_EQ(DiaDaSemana(TDataHora::Data(2024, 5, 12)), 1);  // Sunday
  struct {
    int dias, diasSemana;
    TDataHora esperado;
  } casos[] = {
      {3, 5, TDataHora::Data(2024, 5, 15)},  // Mon, Tue, Wed
      {3, 6, TDataHora::Data(2024, 5, 14)},  // Sat, Mon, Tue
      {3, 7, TDataHora::Data(2024, 5, 13)},  // every day
      {0, 5, sexta},
      {3, 0, TDataHora::Data(2024, 5, 13)},  // outside 1..7 counts every day
      {2, -1, TDataHora::Data(2024, 5, 12)},
      {1, 9, TDataHora::Data(2024, 5, 11)},
  };
  for (const auto& c : casos)
    EXPECT_EQ(DataPrevista(sexta, c.dias, c.diasSemana), c.esperado) << c.dias << " " << c.diasSemana;
  // Across a month end on a five-day week.
  EXPECT_EQ(DataPrevista(TDataHora::Data(2024, 2, 28), 3, 5), TDataHora::Data(2024, 3, 4));
}

std::vector<TLoteAberto> Lotes(std::initializer_list<std::pair<int, int>> movSaldo) {
  std::vector<TLoteAberto> r;
  for (auto [mov, saldo] : movSaldo) {
    TLoteAberto l;
    l.cor = "01";
    l.tam = "M";
    l.mov = mov;
    l.saldo = saldo;
    r.push_back(l);
  }
  return r;
}

TItemRetorno Item(int q, int i = 0, int s = 0) {
  TItemRetorno r;
  r.rotulo = "barra X";
  r.cor = "01";
  r.tam = "M";
  r.qtde = q;
  r.quant_i = i;
  r.quant_2 = s;
  return r;
}

TEST(AlocaItem, Casos) {
  struct Aloc {
    int q, i, s;
    bool operator==(const Aloc&) const = default;
  };
  struct {
    const char* nome;
    std::vector<TLoteAberto> lotes;
    std::vector<TItemRetorno> itens;
    TAlocacao resultado;  // of the last item
    std::vector<Aloc> esperado;
  } casos[] = {
      {"10 over 6 and 8", Lotes({{1, 6}, {2, 8}}), {Item(10)}, TAlocacao::Ok, {{6, 0, 0}, {4, 0, 0}}},
      {"with 3 quant_i", Lotes({{1, 6}, {2, 8}}), {Item(10, 3)}, TAlocacao::Ok, {{6, 0, 0}, {4, 3, 0}}},
      {"quant_2 after quant_i", Lotes({{1, 10}}), {Item(5, 2, 3)}, TAlocacao::Ok, {{5, 2, 3}}},
      {"lots by movement number", Lotes({{2, 8}, {1, 6}}), {Item(7)}, TAlocacao::Ok, {{1, 0, 0}, {6, 0, 0}}},
      {"5 + 2 quant_i over 5", Lotes({{1, 5}}), {Item(5, 2)}, TAlocacao::Excedida, {{0, 0, 0}}},
      {"only quant_i", Lotes({{1, 5}}), {Item(0, 1)}, TAlocacao::Excedida, {{0, 0, 0}}},
      {"all zero", Lotes({{1, 5}}), {Item(0)}, TAlocacao::Ok, {{0, 0, 0}}},
      {"5 + 3 add up", Lotes({{1, 6}, {2, 8}}), {Item(5), Item(3)}, TAlocacao::Ok, {{6, 0, 0}, {2, 0, 0}}},
      {"8 + 8 over 10", Lotes({{1, 10}}), {Item(8), Item(8)}, TAlocacao::Excedida, {{8, 0, 0}}},
      {"negative", Lotes({{1, 10}}), {Item(-3)}, TAlocacao::Excedida, {{0, 0, 0}}},
      {"negative quant_i", Lotes({{1, 10}}), {Item(3, -1)}, TAlocacao::Excedida, {{0, 0, 0}}},
  };
  for (auto& c : casos) {
    TAlocacao r = TAlocacao::Ok;
    for (const auto& it : c.itens) r = AlocaItem(c.lotes, it);
    EXPECT_EQ(r, c.resultado) << c.nome;
    std::vector<Aloc> obtido;
    for (const auto& l : c.lotes) obtido.push_back({l.qtde, l.quant_i, l.quant_2});
    EXPECT_EQ(obtido, c.esperado) << c.nome;
  }
  // No lot of the item's colour and size.
  auto lotes = Lotes({{1, 10}});
  TItemRetorno outra = Item(1);
  outra.cor = "02";
  EXPECT_EQ(AlocaItem(lotes, outra), TAlocacao::SemLote);
}

TEST(NumeroMovimento, Casos) {
  struct {
    int atual;
    int ocupadoAte;  // numbers up to this one are taken at the next sector
    int esperado;
  } casos[] = {{0, 0, 1}, {3, 0, 3}, {0, 1, 9}, {2, 2, 9}, {3, 2, 3}};
  for (const auto& c : casos)
    EXPECT_EQ(NumeroMovimento(c.atual, [&](int m) { return m <= c.ocupadoAte; }, [] { return 9; }),
              c.esperado)
        << c.atual << " " << c.ocupadoAte;
}

TEST(ListaImpof, ItensCitados) {
  struct {
    const char* entrada;
    const char* sql;
  } casos[] = {
      {"'A';'B'", "'A','B'"},
      {"A;B", "'A','B'"},
      {" A , 'B' ", "'A','B'"},
      {"'1')OR('1'='1", "'''1'')OR(''1''=''1'"},
      {"O'Neil", "'O''Neil'"},
      {";;", ""},
      {"''", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(ListaImpof(c.entrada), c.sql) << c.entrada;
}

}  // namespace
