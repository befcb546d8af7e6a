// The two file pieces the picture uploads add: the code check that keeps a code inside its
// folder, and the new file that never replaces another.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/arquivo.h"
#include "support/http_cliente.h"

using namespace orv;
namespace fs = std::filesystem;

namespace {

// CodigoArquivoSeguro accepts an ASCII letter or digit followed by at most 39 letters, digits,
// '.', '-' or '_', 40 in all. It refuses separators, drive colons, quotes, spaces, non-ASCII text,
// an embedded NUL and a leading dot. So "A..B" passes but "..", ".jpg" and "../x" do not.
TEST(CodigoArquivoSeguro, LetraOuDigitoEDepoisAte39) {
  const std::vector<std::string> bons = {
      "A100", "a", "9", "P0001.A", "A-1_b.c", "A..B", std::string(40, 'Z')};
  for (const std::string& bom : bons) EXPECT_TRUE(CodigoArquivoSeguro(bom)) << bom;
  const std::vector<std::string> ruins = {"",
                                          ".",
                                          "..",
                                          ".jpg",
                                          "-A",
                                          "_A",
                                          "../x",
                                          "..\\x",
                                          "a/b",
                                          "a\\b",
                                          "E'1",
                                          "a b",
                                          "C:x",
                                          "ç",
                                          std::string("a\0b", 3),
                                          std::string(41, 'Z')};
  for (const std::string& ruim : ruins) EXPECT_FALSE(CodigoArquivoSeguro(ruim)) << ruim;
}

// GravaArquivoNovo asks the naming function for n = 0, 1, 2 and so on, and writes to the first
// name that no file already has in any letter case. Here p1.JPG blocks P1.jpg and P1(2).jpg is
// taken, so the two writes land on P1(1) and P1(3). Files already there keep their content, no
// temporary file remains, and a missing folder throws runtime_error.
TEST(GravaArquivoNovo, PrimeiroNomeLivreEmQualquerCaixa) {
  teste::HomeTemporaria h;
  const fs::path pasta = h.Caminho() / "docs";
  fs::create_directories(pasta);
  h.Escreve("docs/p1.JPG", "de outro sistema");
  h.Escreve("docs/P1(2).jpg", "antigo");
  auto nome = [](int n) {
    return n == 0 ? std::string("P1.jpg") : "P1(" + std::to_string(n) + ").jpg";
  };
  EXPECT_EQ(GravaArquivoNovo(pasta, nome, "um").filename(), "P1(1).jpg");
  EXPECT_EQ(GravaArquivoNovo(pasta, nome, "dois").filename(), "P1(3).jpg");
  EXPECT_EQ(h.Le("docs/p1.JPG"), "de outro sistema");
  EXPECT_EQ(h.Le("docs/P1(2).jpg"), "antigo");
  EXPECT_EQ(h.Le("docs/P1(3).jpg"), "dois");
  std::set<std::string> nomes;
  for (const auto& e : fs::directory_iterator(pasta)) nomes.insert(e.path().filename().string());
  EXPECT_EQ(nomes, (std::set<std::string>{"p1.JPG", "P1(1).jpg", "P1(2).jpg",
                                          "P1(3).jpg"}));  // no temporary left
  EXPECT_THROW(GravaArquivoNovo(h.Caminho() / "falta", nome, "x"), std::runtime_error);
}

}  // namespace
