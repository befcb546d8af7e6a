// Reading INI files as the platform does: trimmed keys and values, no inline comments, no
// continuation lines, no line length limit.
#include <gtest/gtest.h>

#include "common/ini.h"
#include "common/paths.h"

namespace {

// TIniFile::DeTexto parses the text in memory. A leading UTF-8 BOM and ';' lines are skipped, and
// section and key names match without case. Keys and values lose surrounding spaces and tabs, and
// a value wrapped in a matching pair of double quotes loses them. The first of repeated keys wins.
// Lines before any section, and lines without '=', give no key.
TEST(IniReader, ReadsAsThePlatformDoes) {
  const std::string longo(5000, 'v');
  const std::string texto =
      "\xEF\xBB\xBF; comment line\r\n"
      "solta=sem secao\n"
      "[Servico2]\r\n"
      "  LogConsumo=S  \r\n"
      "\tPorta = 8080\t\n"
      "Senha=a;b#c ; nao e comentario\n"
      "Longo=" + longo + "\n"
      "Aspas=\"  com aspas  \"\n"
      "Meia=\"sem fecho\n"
      "Vazio=\n"
      "Continua=linha \\\n"
      "  seguinte=x\n"
      "Repetida=primeira\n"
      "Repetida=segunda\n"
      "sem igual\n"
      "  [ Banco ]  \n"
      "Base=/dados/erp.fdb\n";
  auto ini = orv::TIniFile::DeTexto(texto);
  struct Caso {
    const char *secao, *chave;
    std::string valor;
  } casos[] = {
      {"Servico2", "LogConsumo", "S"},
      {"SERVICO2", "logconsumo", "S"},
      {"Servico2", "Porta", "8080"},
      {"Servico2", "Senha", "a;b#c ; nao e comentario"},
      {"Servico2", "Longo", longo},
      {"Servico2", "Aspas", "  com aspas  "},
      {"Servico2", "Meia", "\"sem fecho"},
      {"Servico2", "Vazio", ""},
      {"Servico2", "Continua", "linha \\"},
      {"Servico2", "seguinte", "x"},
      {"Servico2", "Repetida", "primeira"},
      {"Banco", "Base", "/dados/erp.fdb"},
      {"", "solta", "<ausente>"},
      {"Servico2", "sem igual", "<ausente>"},
      {"Servico2", "; comment line", "<ausente>"},
  };
  for (const auto& c : casos)
    EXPECT_EQ(ini.ReadString(c.secao, c.chave, "<ausente>"), c.valor) << c.secao << "/" << c.chave;
}

// A ".." component is refused whether '/' or '\' separates it. Dots inside a name, as in "x..y" or
// "..z", are kept.
TEST(AchaCaminho, RefusesClimbingOut) {
  for (const char* p : {"..", "../Orv.ini", "fotos/../../etc/passwd", "a\\..\\b"})
    EXPECT_THROW(orv::AchaCaminho("/tmp", p), std::invalid_argument) << p;
  EXPECT_EQ(orv::AchaCaminho("/tmp", "./x..y/..z"), std::filesystem::path("/tmp/x..y/..z"));
}

}  // namespace
