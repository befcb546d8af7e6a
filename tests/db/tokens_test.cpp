// The token list read at start, and the access rule with tokens loaded, over real HTTP.
#include <gtest/gtest.h>

#include "common/paths.h"
#include "service/quillon.h"
#include "support/db_harness.h"
#include "support/erp_home.h"
#include "support/http_cliente.h"
#include "support/leituras.h"

using namespace orv;

namespace {

class Tokens : public teste::DbTest {
 protected:
  std::string Log() {
    return teste::LogDoDia(home_.Caminho());
  }
  teste::HomeTemporaria home_;
};

TEST_P(Tokens, LoadedFromTheDefaultCompanysEntities) {
  SetHomeDir(home_.Caminho());
  TQuillon s;
  s.FGeraLog = true;
  struct Caso {
    std::string ini;
    std::vector<std::string> tokens;
  } casos[] = {
      {"[Servico2]\n" + teste::SecaoBanco(Erp()), {"Tok-Aurora-001", "tok-com-brancos"}},
      {"[Servico2]\nEmpresa=002\n" + teste::SecaoBanco(Erp()), {"tok-filial-002"}},
      {"[Servico2]\nEmpresa=009\n" + teste::SecaoBanco(Erp()), {}},
      {"[Servico2]\nEmpresa=0'1\n" + teste::SecaoBanco(Erp()), {}},
  };
  for (const auto& c : casos) {
    home_.Escreve("Orv.ini", c.ini);
    auto t = CarregaTokens(s);
    std::sort(t.begin(), t.end());
    EXPECT_EQ(t, c.tokens) << c.ini;
  }
  EXPECT_NE(Log().find("ERRO - CarregaTokens(): Erro ao carregar os tokens. "), std::string::npos);
  EXPECT_EQ(Log().find("Erro ao conectar"), std::string::npos);

  home_.Escreve("Orv.ini", "[Banco]\nBanco=FIREBIRD\nBase=/nao/existe.fdb\n");
  EXPECT_TRUE(CarregaTokens(s).empty());
  EXPECT_NE(Log().find("ERRO - CarregaTokens(): Erro ao conectar com a base de dados. "), std::string::npos);

  // Only brisca.ini: no list and no line.
  std::filesystem::remove(home_.Caminho() / "Orv.ini");
  home_.Escreve("brisca.ini", "[Servico2]\nPorta=0\n" + teste::SecaoBanco(Erp()));
  std::string antes = Log();
  EXPECT_TRUE(CarregaTokens(s).empty());
  EXPECT_EQ(Log(), antes);
}

TEST_P(Tokens, AccessRuleWithTokensLoaded) {
  home_.Escreve("Orv.ini", "[Servico2]\nPorta=0\n" + teste::SecaoBanco(Erp()));
  Db().Close();  // the embedded engine gives the file to one process at a time
  teste::ServidorTeste srv(home_.Caminho());
  ASSERT_NE(srv.Porta(), 0) << srv.Saida();
  const std::string invalido = "[{\"method-error-400\":\"Token Inválido\"}]";
  struct Caso {
    std::string alvo;
    std::string token;
    int status;
    std::string corpo;
  } casos[] = {
      {"/versao", "", 400, invalido},
      {"/versao", "errado", 400, invalido},
      {"/GetVersaoServ", "", 200, "[{\"resultado\":\"24\"}]"},
      {"/TesteConexao", "errado", 200, "[{\"resultado\":\"True\"}]"},
      {"/NaoExiste", "TOK-AURORA-001", 200, "[]"},
      {"/NaoExiste", "tok-com-brancos", 200, "[]"},
      {"/AlterarStatusFinanceiro", "", 400, invalido},
  };
  for (const auto& c : casos) {
    std::vector<std::pair<std::string, std::string>> cab;
    if (!c.token.empty()) cab.emplace_back("Token", c.token);
    auto r = teste::Requisita(srv.Porta(), "GET", c.alvo, cab);
    EXPECT_EQ(r.status, c.status) << c.alvo << " " << c.token;
    EXPECT_EQ(r.corpo, c.corpo) << c.alvo << " " << c.token;
    EXPECT_EQ(r.Cabecalho("Access-Control-Allow-Origin"), "*") << c.alvo;
  }
  auto v = teste::Requisita(srv.Porta(), "GET", "/versao", {{"token", "tok-aurora-001"}});
  EXPECT_EQ(v.status, 200);
  EXPECT_NE(v.corpo.find("\"versao\""), std::string::npos);
}

ORV_INSTANCIA_MOTORES(Tokens);

}  // namespace
