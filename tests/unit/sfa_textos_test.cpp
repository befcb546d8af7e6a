// Text the sales-force operations build: IN lists for many values, the comma text of the
// rejections and the one-line form of the configuration statements.
#include <gtest/gtest.h>

#include "dm/dm.h"
#include "dm/selects.h"

using namespace orv;

namespace {

std::vector<std::string> Valores(size_t n) {
  std::vector<std::string> v;
  for (size_t i = 1; i <= n; ++i) v.push_back(std::to_string(i));
  return v;
}

size_t Conta(const std::string& s, const std::string& parte) {
  size_t n = 0;
  for (size_t p = s.find(parte); p != std::string::npos; p = s.find(parte, p + 1)) ++n;
  return n;
}

TEST(ListaIN, EveryListHoldsAtMost999AndNoneIsEmpty) {
  EXPECT_EQ(ListaIN("C", {}), "(1 = 2)");
  EXPECT_EQ(ListaIN("C", {"'a'"}), "(C IN ('a'))");
  EXPECT_EQ(ListaIN("C", {"'a'", "'b'"}), "(C IN ('a', 'b'))");
  const struct {
    size_t valores, listas;
  } casos[] = {{998, 1}, {999, 1}, {1000, 2}, {1998, 2}, {1999, 3}};
  for (const auto& c : casos) {
    const std::string s = ListaIN("T.C", Valores(c.valores));
    EXPECT_EQ(Conta(s, "T.C IN ("), c.listas) << c.valores;
    EXPECT_EQ(Conta(s, ") OR T.C IN ("), c.listas - 1) << c.valores;
    EXPECT_EQ(s.find("()"), std::string::npos) << c.valores;
    // One pair of parentheses around the whole group, so an AND after it binds to all lists.
    EXPECT_EQ(s.substr(0, 8), "(T.C IN ") << c.valores;
    EXPECT_EQ(s.substr(s.size() - 2), "))") << c.valores;
  }
  const std::string s = ListaIN("C", Valores(1000));
  EXPECT_NE(s.find(", 999) OR C IN (1000))"), std::string::npos);
}

TEST(TextoVirgulas, QuotesWhatNeedsIt) {
  EXPECT_EQ(TextoVirgulas({}), "");
  EXPECT_EQ(TextoVirgulas({"a", "b"}), "a,b");
  EXPECT_EQ(TextoVirgulas({"Pedido Rejeitado: 1", "x,y", R"(diz "oi")", ""}),
            R"("Pedido Rejeitado: 1","x,y","diz ""oi""","")");
}

TEST(Selects, OneLineWithTrailingBlank) {
  EXPECT_EQ(selects::LoginRepresentante(),
            "SELECT CODREP, DSSENHA, IDATIVO FROM REPRESEN WHERE TRIM(UPPER(NMUSUARIO)) = :USUARIO ");
  EXPECT_EQ(selects::DataHoraServidor("FB"),
            "SELECT CURRENT_DATE AS DTATUAL, CURRENT_TIME AS HRATUAL FROM  RDB$Database ");
  EXPECT_EQ(selects::DataHoraServidor("Ora"),
            "SELECT CURRENT_DATE AS DTATUAL, CURRENT_TIME AS HRATUAL FROM DUAL ");
  EXPECT_EQ(selects::ClientesRecebidos("0'1"),
            "UPDATE CLIENTE SET CLI_IDENVIADO = 'S' WHERE CLI_IDENVIADO = 'R' AND CLI_CODREP = '0''1' ");
  for (const std::string& s : {selects::ConfigAtual(), selects::ClienteContato(true),
                               selects::ClienteContato(false), selects::ClientePorCNPJ()}) {
    EXPECT_EQ(s.find('\n'), std::string::npos) << s;
    EXPECT_EQ(s.back(), ' ') << s;
  }
}

}  // namespace
