#include <crypt.h>  // the system's crypt(3), as the reference only
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "crypt/hash_senha.h"
#include "crypt/unixcrypt.h"

using orv::ConfigHashSenha;
using orv::Crypt;
using orv::GeraFBPASS;
using orv::kAlfabetoCrypt;

namespace {

std::string CryptDoSistema(const std::string& chave, const std::string& salt) {
  crypt_data dados{};
  const char* r = crypt_r(chave.c_str(), salt.c_str(), &dados);
  return r ? r : "(null)";
}

std::string TextoAleatorio(std::mt19937& rng, std::size_t tamanho) {
  std::uniform_int_distribution<int> ascii(1, 127);
  std::string s;
  for (std::size_t i = 0; i < tamanho; ++i) s += static_cast<char>(ascii(rng));
  return s;
}

std::string SaltAleatorio(std::mt19937& rng) {
  std::uniform_int_distribution<std::size_t> indice(0, 63);
  return {kAlfabetoCrypt[indice(rng)], kAlfabetoCrypt[indice(rng)]};
}

bool SoAlfabeto(const std::string& s) {
  return s.find_first_not_of(kAlfabetoCrypt) == std::string::npos;
}

// The ERP hash for ASCII texts, composed from the system's crypt(3) and with the eight key
// characters picked the second way they are described: H2 positions 6, 4, 2, then H1
// positions 13 down to 5 in steps of two.
std::string FBPASSReferencia(const std::string& p, const ConfigHashSenha& cfg) {
  const std::size_t l = p.size();
  const std::string h1 = CryptDoSistema(p.substr(0, std::min<std::size_t>(l, 8)), cfg.salt1);
  const std::string h2 =
      CryptDoSistema(l > 8 ? p.substr(7, std::min<std::size_t>(l - 8, 8)) : "", cfg.salt1);
  const auto em = [](const std::string& h, int posicao) { return h[posicao - 1]; };
  const std::string k = {em(h2, 6),  em(h2, 4), em(h2, 2), em(h1, 13),
                         em(h1, 11), em(h1, 9), em(h1, 7), em(h1, 5)};
  return CryptDoSistema(k, cfg.salt2).substr(2);
}

}  // namespace

TEST(CryptOracle, RandomKeysAndSaltsMatchSystemCrypt) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<std::size_t> tamanho(0, 12);
  for (int i = 0; i < 400; ++i) {
    const std::string chave = TextoAleatorio(rng, tamanho(rng));
    const std::string salt = SaltAleatorio(rng);
    EXPECT_EQ(Crypt(chave, salt), CryptDoSistema(chave, salt))
        << "key '" << chave << "' salt " << salt;
  }
}

TEST(CryptOracle, EverySaltMatchesSystemCrypt) {
  for (char a : kAlfabetoCrypt) {
    for (char b : kAlfabetoCrypt) {
      const std::string salt = {a, b};
      ASSERT_EQ(Crypt("Tecido#9", salt), CryptDoSistema("Tecido#9", salt)) << salt;
    }
  }
}

TEST(Crypt, KeyCharactersCountByLowSevenBitsOfUtf16Units) {
  const struct {
    std::u16string chave;
    std::string equivalente;
  } casos[] = {
      {u"\u00e7", "g"},
      {u"caf\u00e9", "cafi"},
      {u"\u0141", "A"},                          // U+0141: low bits 0x41
      {u"\U0001F600x", std::string("=\0x", 3)},  // two surrogates: 0xD83D -> '=', 0xDE00 -> 0
      {u"12345678\u00e7", "12345678"},           // only eight characters count
  };
  for (const auto& c : casos) {
    EXPECT_EQ(Crypt(c.chave, u"Ab"), Crypt(orv::Utf8ParaUtf16(c.equivalente), u"Ab"))
        << c.equivalente;
  }
  EXPECT_EQ(Crypt("caf\xc3\xa9", "Ab"), CryptDoSistema("cafi", "Ab"));  // UTF-8 overload
  // A trailing NUL only adds zero key bits, where the system's C string stops.
  EXPECT_EQ(Crypt(std::string("ab\0", 3), "Ab"), CryptDoSistema("ab", "Ab"));
}

TEST(Crypt, SaltOutsideAlphabetUsesSeventhEditionMapping) {
  // glibc refuses these salts; each is compared with the alphabet salt it maps to.
  const struct {
    std::string salt;
    std::string saltEquivalente;
    std::string prefixo;
  } casos[] = {
      {"[x", "Ux", "[x"},  // 91 - 6 - 7 - 46 = 32
      {"!a", "na", "!a"},  // 33 - 46 = -13, low six bits 51
      {"{{", "..", "{{"},  // 123 - 6 - 7 - 46 = 64, low six bits 0
      {"a", "aG", "aa"},   // missing second character: code 0, value 18; first one repeated
      {"abc", "ab", "ab"},
  };
  for (const auto& c : casos) {
    const std::string esperado = CryptDoSistema("Malha2024", c.saltEquivalente);
    EXPECT_EQ(Crypt("Malha2024", c.salt), c.prefixo + esperado.substr(2)) << c.salt;
  }
  EXPECT_THROW(Crypt("x", ""), std::invalid_argument);
}

TEST(Crypt, ConcurrentCallsAgree) {
  std::mt19937 rng(7);
  std::vector<std::pair<std::string, std::string>> entradas;
  for (int i = 0; i < 100; ++i) entradas.emplace_back(TextoAleatorio(rng, 8), SaltAleatorio(rng));
  std::vector<std::string> esperado;
  for (const auto& [k, s] : entradas) esperado.push_back(CryptDoSistema(k, s));

  std::vector<int> erros(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int volta = 0; volta < 5; ++volta)
        for (std::size_t i = 0; i < entradas.size(); ++i)
          if (Crypt(entradas[i].first, entradas[i].second) != esperado[i]) ++erros[t];
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(erros, std::vector<int>(4, 0));
}

TEST(GeraFBPASS, MatchesCompositionOfSystemCrypt) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<std::size_t> tamanho(0, 24);
  const ConfigHashSenha cfgs[] = {ConfigHashSenha{}, ConfigHashSenha{"./", "zZ", "", ""}};
  for (const auto& cfg : cfgs) {
    for (int i = 0; i < 150; ++i) {
      const std::string texto = TextoAleatorio(rng, tamanho(rng));
      const std::string h = GeraFBPASS(texto, cfg);
      EXPECT_EQ(h, FBPASSReferencia(texto, cfg)) << "'" << texto << "'";
      EXPECT_EQ(h.size(), 11u);
      EXPECT_TRUE(SoAlfabeto(h)) << h;
    }
  }
}

TEST(GeraFBPASS, CharacterSelection) {
  const ConfigHashSenha cfg;
  const std::string longo = "Senha#" + std::string(200, 'x');
  const struct {
    const char* a;
    const char* b;
    bool iguais;
  } casos[] = {
      // Only the first 15 characters count once there are 16 or more.
      {"tecidoazul12345A", "tecidoazul12345B", true},
      {"tecidoazul12345A", "tecidoazul12345A e mais texto", true},
      {longo.c_str(), "Senha#xxxxxxxxx", false},  // 15 characters: the 15th is the last, unused
      {longo.c_str(), "Senha#xxxxxxxxxy", true},
      // A sixteenth character moves the second key from characters 8-14 to 8-15.
      {"tecidoazul12345", "tecidoazul12345A", false},
      // Of 9 to 16 characters the last never counts.
      {"malhas123", "malhas12Z", true},
      {"malhas1234567", "malhas123456Q", true},
      {"malhas12", "malhas1Z", false},  // 8 characters: all count
      {"malhas123", "malhas1Z3", false},
      // The eighth character is in both keys.
      {"abcdefgXij", "abcdefgYij", false},
      // Accented letters fold onto ASCII by the low seven bits of their code.
      {"\xc3\xa7"
       "algodao",
       "galgodao", true},                          // ç = U+00E7
      {"caf\xc3\xa9", "cafi", true},               // é = U+00E9
      {"cora\xc3\xa7\xc3\xa3o", "coragco", true},  // ã = U+00E3 -> 'c'
      {"caf\xc3\xa9", "cafe", false},
      {"", "", true},
  };
  for (const auto& c : casos) {
    const std::string ha = GeraFBPASS(c.a, cfg);
    const std::string hb = GeraFBPASS(c.b, cfg);
    EXPECT_EQ(ha == hb, c.iguais) << "'" << c.a << "' / '" << c.b << "': " << ha << " " << hb;
    EXPECT_TRUE(ha.size() == 11 && SoAlfabeto(ha)) << ha;
  }
}

TEST(GeraFBPASS, SaltsChangeTheHash) {
  const std::string base = GeraFBPASS("Tricoline", ConfigHashSenha{});
  EXPECT_NE(GeraFBPASS("Tricoline", ConfigHashSenha{"dE", "mo", "", ""}), base);
  EXPECT_NE(GeraFBPASS("Tricoline", ConfigHashSenha{"de", "mO", "", ""}), base);
}

TEST(GeraFBPASS, LoginInputDependsOnStartOfUserName) {
  // With the 7-character separator and a 3-character password, the user name counts
  // up to its fifth character.
  const ConfigHashSenha cfg;
  const auto hash = [&](const char* senha, const char* usuario) {
    return GeraFBPASS(orv::MontaEntradaHashLogin(senha, usuario, cfg), cfg);
  };
  EXPECT_EQ(orv::MontaEntradaHashLogin("abc", "Maria", cfg),
            "abc" + cfg.separador + "Maria" + cfg.fechamento);
  EXPECT_EQ(hash("abc", "MARIANA"), hash("abc", "MARIAZINHA"));
  EXPECT_NE(hash("abc", "MARIA"), hash("abc", "MARIO"));
  EXPECT_NE(hash("abc", "maria"), hash("abc", "MARIA"));  // the name as typed, not upper-cased
  EXPECT_NE(hash("abc", "MARIA"), hash("abd", "MARIA"));
}

TEST(GeraFBPASSConfig, ReadFromIniWithDefaultsForMissingKeys) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("orv_hash_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto arquivo = dir / "Orv.ini";
  {
    std::ofstream f(arquivo);
    f << "[Servico2]\nPorta=211\n[HashSenha]\nSalt1=Q7\nsalt2=z.\nSeparador==;!$%&*\n";
  }
  const ConfigHashSenha padrao;
  const ConfigHashSenha lido = orv::LeConfigHashSenha(orv::TIniFile(arquivo));
  EXPECT_EQ(lido.salt1, "Q7");
  EXPECT_EQ(lido.salt2, "z.");
  EXPECT_EQ(lido.separador, "=;!$%&*");
  EXPECT_EQ(lido.fechamento, padrao.fechamento);

  const ConfigHashSenha ausente = orv::LeConfigHashSenha(orv::TIniFile(dir / "nao_existe.ini"));
  EXPECT_EQ(ausente.salt1, padrao.salt1);
  EXPECT_EQ(ausente.separador, padrao.separador);
  std::filesystem::remove_all(dir);
}

TEST(GeraFBPASSConfig, Validation) {
  const struct {
    ConfigHashSenha cfg;
    bool valida;
  } casos[] = {
      {ConfigHashSenha{}, true},
      {ConfigHashSenha{"./", "zZ", "", ""}, true},
      {ConfigHashSenha{"a", "zZ", "", ""}, false},
      {ConfigHashSenha{"ab", "z!", "", ""}, false},
      {ConfigHashSenha{"abc", "zZ", "", ""}, false},
  };
  for (const auto& c : casos)
    EXPECT_EQ(orv::ValidaConfigHashSenha(c.cfg).empty(), c.valida)
        << c.cfg.salt1 << " " << c.cfg.salt2;
}
