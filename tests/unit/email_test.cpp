// The pure parts of the outgoing e-mail record and of the order PDF's formats.
#include <gtest/gtest.h>

#include "data/email.h"
#include "reports/pedido_pdf.h"

using namespace orv;

namespace {

TEST(EmailEndereco, StateMachineOverUtf16CodeUnits) {
  struct Caso {
    const char* endereco;
    bool valido;
  } casos[] = {
      {"", true},
      {"ana@aurora.example", true},
      {"ana.maria.souza@aurora.example", true},
      {"joão@aurora.example", true},   // ã is a code unit below 256
      {"jo€o@aurora.example", false},  // € is U+20AC: a byte-wise check would see three atoms
      {"\"ana maria\"@aurora.example", true},
      {"\"a\\\"b\"@aurora.example", true},
      {"ana..maria@aurora.example", false},
      {".ana@aurora.example", false},
      {"ana.@aurora.example", false},
      {"ana@aurora", false},  // one label
      {"ana@aurora.example.", false},
      {"ana@-aurora.example", false},
      {"ana@aurora-.example", false},
      {"ana@au--rora.example", true},
      {"ana@aurora.ex-ample", true},
      {"ana@auróra.example", false},  // domains are ASCII
      {"ana@@aurora.example", false},
      {"ana aurora@aurora.example", false},
      {"{ana}+x@aurora.example", true},
  };
  for (const auto& c : casos) EXPECT_EQ(TOrvEmail::EnderecoValido(c.endereco), c.valido) << c.endereco;
}

TEST(EmailTexto, ListsJoinByCrInWindows1252) {
  EXPECT_EQ(TOrvEmail::JuntaLinhas({}), "");
  EXPECT_EQ(TOrvEmail::JuntaLinhas({"a", "", "b"}), "a\r\rb");
  // Kept: Latin-1 and the code page's own extras (€, curly quotes); others become "?".
  EXPECT_EQ(TOrvEmail::JuntaLinhas({"ação € “x”", "日本 ✓"}), "ação € “x”\r?? ?");
  // LF CR is two line ends: the body's empty line between its two lines.
  EXPECT_EQ(TOrvEmail::Linhas("Espelho\n\rEmpresa"), (std::vector<std::string>{"Espelho", "", "Empresa"}));
  EXPECT_EQ(TOrvEmail::Linhas("a\r\nb\n"), (std::vector<std::string>{"a", "b"}));
}

TEST(EmailNumero, DateTimeAndCounterPadded) {
  EXPECT_EQ(NumeroEMail({2025, 1, 31, 14, 3, 7}, 0), "2501311403070000");
  EXPECT_EQ(NumeroEMail({2026, 12, 13, 9, 0, 59}, 12), "2612130900590012");
  EXPECT_EQ(NumeroEMail({2026, 12, 13, 9, 0, 59}, 10000), "26121309005910000");
}

TEST(EmailNumero, DuplicateKeyOfEveryEngine) {
  for (const char* m : {"violation of PRIMARY or UNIQUE KEY constraint \"INTEG_1\" on table \"EMAILS\"",
                        "ORA-00001: unique constraint violated",
                        "ERROR:  duplicate key value violates unique constraint \"emails_pkey\"",
                        "ERRO:  duplicar valor da chave viola a restrição de unicidade \"emails_pkey\""})
    EXPECT_TRUE(ChaveDuplicadaEMail(m)) << m;
  EXPECT_FALSE(ChaveDuplicadaEMail("value too long for type character varying(20)"));
}

TEST(EmailSenha, ScrambleIsItsOwnInverse) {
  TOrvEmail m;
  m.ChaveSenha = "DEMOCHAVEORV";
  EXPECT_EQ(m.DescodificaSenha("abc"), "%'.");
  EXPECT_EQ(m.DescodificaSenha("%'."), "abc");
  // A character equal to the key's stays; past twelve the key starts again.
  EXPECT_EQ(m.DescodificaSenha("D"), "D");
  const std::string longa = "senha-bem-mais-longa-ção";
  EXPECT_EQ(m.DescodificaSenha(m.DescodificaSenha(longa)), longa);
  m.ChaveSenha = "curta";
  EXPECT_THROW(m.DescodificaSenha("abc"), std::invalid_argument);
}

TEST(RelatorioFormatos, PtBrNumbers) {
  EXPECT_EQ(relatorio::FormataNumero(0, 0), "0");
  EXPECT_EQ(relatorio::FormataNumero(1234567.005, 2), "1.234.567,01");
  EXPECT_EQ(relatorio::FormataNumero(999.995, 2), "1.000,00");
  EXPECT_EQ(relatorio::FormataNumero(-12.5, 2), "-12,50");
  EXPECT_EQ(relatorio::FormataNumero(1500, 0), "1.500");
  EXPECT_EQ(relatorio::TextoNumero(2.5), "2,5");
  EXPECT_EQ(relatorio::TextoNumero(7), "7");
}

}  // namespace
