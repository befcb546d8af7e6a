// Inspection photos and the two pieces they stand on: the MIME Base64 decoder and the
// file written under another name and renamed over its target. The photos use no database.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "api/result_helpers.h"
#include "api/server_methods.h"
#include "common/arquivo.h"
#include "common/paths.h"
#include "support/http_cliente.h"

using namespace orv;
namespace fs = std::filesystem;

namespace {

// CR, LF, spaces and tabs are skipped anywhere, even between padding signs. A short final group
// decodes from its '=' padding.
TEST(Base64MIME, DecodificaEIgnoraQuebras) {
  struct Caso {
    std::string texto, bytes;
  } casos[] = {
      {"", ""},
      {"TQ==", "M"},
      {"TWE=", "Ma"},
      {"TWFu", "Man"},
      {"TW\r\nFu\r\nTWE=\r\n", "ManMa"},
      {" T W F u\tTQ = =", "ManM"},
      {"AP8A/w==", std::string("\0\xFF\0\xFF", 4)},
      {"TWFu", "Man"},
  };
  for (const auto& c : casos) EXPECT_EQ(DecodificaBase64MIME(c.texto), c.bytes) << c.texto;
  // Round trip over every byte value.
  std::string todos;
  for (int i = 0; i < 256; ++i) todos += static_cast<char>(i);
  EXPECT_EQ(DecodificaBase64MIME(Base64Bytes(todos)), todos);
}

// Each input throws runtime_error: a character outside the alphabet, padding of the wrong length
// or before the end, data after padding, or a final group of one character.
TEST(Base64MIME, RecusaCaracteresEPreenchimento) {
  for (const char* ruim : {"TW-u", "TWFu!", "TQ=", "T===", "=TWF", "TQ==TWFu", "TWFuT", "TWFu====", "TQ=x"})
    EXPECT_THROW(DecodificaBase64MIME(ruim), std::runtime_error) << ruim;
}

// Only ASCII letters, digits, '-' and '_' are allowed, from 1 to 30 characters. Dots, separators
// and colons cannot appear, so no name can climb out of its folder.
TEST(NomeArquivoSeguro, SoLetrasDigitosHifenESublinhado) {
  EXPECT_TRUE(NomeArquivoSeguro("1234"));
  EXPECT_TRUE(NomeArquivoSeguro("OF-12_a"));
  EXPECT_TRUE(NomeArquivoSeguro(std::string(30, '9')));
  const std::vector<std::string> ruins = {"",  "..", ".",   "../x", "a/b", "a\\b", "C:x", "a b", "ç",
                                         std::string("a\0b", 3), std::string(31, '9')};
  for (const std::string& ruim : ruins)
    EXPECT_FALSE(NomeArquivoSeguro(ruim)) << ruim;
}

// The second, shorter write must leave no tail of the first. Afterwards the folder holds just that
// one file, with the daily Logs folder not counted.
TEST(GravaArquivoSubstituindo, SubstituiInteiroSemDeixarTemporario) {
  teste::HomeTemporaria h;
  const fs::path alvo = h.Caminho() / "a.jpg";
  GravaArquivoSubstituindo(alvo, "primeiro conteúdo longo");
  GravaArquivoSubstituindo(alvo, "curto");
  EXPECT_EQ(h.Le("a.jpg"), "curto");
  int arquivos = 0;
  for (const auto& e : fs::directory_iterator(h.Caminho())) arquivos += e.path().filename() != "Logs" ? 1 : 0;
  EXPECT_EQ(arquivos, 1);
  // A folder that does not exist: the error, and nothing left behind.
  EXPECT_THROW(GravaArquivoSubstituindo(h.Caminho() / "falta" / "b.jpg", "x"), std::runtime_error);
}

// The endpoint, run as the pipeline runs it, with the home inside a folder the test owns.
class FotosInspecao : public ::testing::Test {
 protected:
  // The previous home is saved so TearDown can restore it, and every file the endpoint writes then
  // lands inside raiz_.
  void SetUp() override {
    anterior_ = HomeDir();
    home_ = raiz_.Caminho() / "home";
    fs::create_directories(home_);
    SetHomeDir(home_);
  }
  void TearDown() override { SetHomeDir(anterior_); }

  // Runs GravaImagensInspecao through ExecMethodPost with no query parameters, as a POST request
  // would, and returns the written JSON answer.
  std::string Post(const std::string& corpo) {
    TServerMethods1 sm;
    return json::Write(sm.ExecMethodPost("GravaImagensInspecao", {}, &sm.oDM(), &corpo));
  }
  std::string Le(const std::string& relativo) {
    std::ifstream f(home_ / relativo, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Every path below the test's folder with its size, the daily log aside.
  std::map<std::string, uintmax_t> Arvore() {
    std::map<std::string, uintmax_t> r;
    for (const auto& e : fs::recursive_directory_iterator(raiz_.Caminho())) {
      const std::string rel = fs::relative(e.path(), raiz_.Caminho()).string();
      // Any path containing Logs is skipped, so writing the daily log does not change the tree.
      if (rel.find("Logs") != std::string::npos) continue;
      // Folders are recorded with size 0, so only a file's size or a new path can make two trees
      // differ.
      r[rel] = e.is_regular_file() ? e.file_size() : 0;
    }
    return r;
  }

  teste::HomeTemporaria raiz_;
  fs::path home_, anterior_;
  const std::string ok_ = R"([{"executou":"true"}])";
};

// Images go to arquivos/inspecao/<order> as order_launch_n.jpg, with n counting from 1 in the
// array's order. A second post overwrites only the positions it sends, so image 2 keeps its first
// content. An empty or missing launch number drops that part of the name.
TEST_F(FotosInspecao, GravaSobrescreveESemLancamento) {
  const std::string jpeg1 = std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), jpeg2 = "segunda imagem";
  EXPECT_EQ(Post(R"([{"numeroOrdemFabricacao":"1234","numeroLancamento":"000045","imagens":[")" +
                 Base64Bytes(jpeg1) + R"(",")" + Base64Bytes(jpeg2) + R"("]}])"),
            ok_);
  EXPECT_EQ(Le("arquivos/inspecao/1234/1234_000045_1.jpg"), jpeg1);
  EXPECT_EQ(Le("arquivos/inspecao/1234/1234_000045_2.jpg"), jpeg2);

  // Posted again: overwritten, with the Base64 broken into MIME lines.
  EXPECT_EQ(Post(R"([{"numeroOrdemFabricacao":"1234","numeroLancamento":"000045","imagens":["c2Vn\r\ndW5k\r\nYQ=="]}])"),
            ok_);
  EXPECT_EQ(Le("arquivos/inspecao/1234/1234_000045_1.jpg"), "segunda");
  EXPECT_EQ(Le("arquivos/inspecao/1234/1234_000045_2.jpg"), jpeg2);

  // An empty numeroLancamento and none at all must give the same name. The file is removed after
  // each pass, so the second pass proves its own write.
  for (const char* semLancamento : {R"("numeroLancamento":"",)", ""}) {
    EXPECT_EQ(Post(std::string(R"([{"numeroOrdemFabricacao":"1234",)") + semLancamento + R"("imagens":["TWFu"]}])"),
              ok_);
    EXPECT_EQ(Le("arquivos/inspecao/1234/1234_1.jpg"), "Man");
    fs::remove(home_ / "arquivos/inspecao/1234/1234_1.jpg");
  }
  EXPECT_EQ(Arvore().size(), 6u);  // home, arquivos, inspecao, 1234 and the two images
}

// Images are decoded and written one at a time. The first is on disk when the second fails, and
// the third is never reached. The answer carries executou false and the decoder's message.
TEST_F(FotosInspecao, Base64RuimParaNaImagem) {
  EXPECT_EQ(Post(R"([{"numeroOrdemFabricacao":"77","imagens":["TWFu","TW*u","TWFu"]}])"),
            R"([{"executou":"false","erro":"Erro na gravação das imagens: Base64 inválido: caractere \"*\"."}])");
  // The image before it stays; none after it is written.
  EXPECT_EQ(Le("arquivos/inspecao/77/77_1.jpg"), "Man");
  EXPECT_FALSE(fs::exists(home_ / "arquivos/inspecao/77/77_3.jpg"));
}

TEST_F(FotosInspecao, NomesHostisNaoCriamNada) {
  const std::string erro = R"([{"executou":"false","erro":"Erro ao ler o JSON no corpo da requisição: )";
  const auto antes = Arvore();
  // The raw-string values are JSON escapes, so the server sees a real backslash in one case and a
  // NUL in another. Each bad order or launch is refused while the body is read, with the field
  // named in the error. The tree compared before and after shows no folder or file was made.
  struct Caso {
    std::string ordem, lancamento, campo;
  } casos[] = {
      {"..", "1", "numeroOrdemFabricacao"},
      {"../x", "1", "numeroOrdemFabricacao"},
      {"a/b", "1", "numeroOrdemFabricacao"},
      {R"(a\\b)", "1", "numeroOrdemFabricacao"},
      {"C:x", "1", "numeroOrdemFabricacao"},
      {"", "1", "numeroOrdemFabricacao"},
      {R"(a\u0000b)", "1", "numeroOrdemFabricacao"},
      {std::string(31, '1'), "1", "numeroOrdemFabricacao"},
      {"1234", "../../x", "numeroLancamento"},
      {"1234", "..", "numeroLancamento"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(Post(R"([{"numeroOrdemFabricacao":")" + c.ordem + R"(","numeroLancamento":")" + c.lancamento +
                   R"(","imagens":["TWFu"]}])"),
              erro + c.campo + R"( inválido."}])")
        << c.ordem << " " << c.lancamento;
  }
  EXPECT_EQ(Arvore(), antes);
  // A missing order is a body error as well.
  EXPECT_EQ(Post(R"([{"imagens":["TWFu"]}])"), erro + R"(numeroOrdemFabricacao inválido."}])");
  EXPECT_EQ(Arvore(), antes);
}

}  // namespace
