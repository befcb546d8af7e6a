// The representatives' login and configuration status, on each ERP engine with the
// configuration database on Firebird.
#include <gtest/gtest.h>

#include <regex>

#include "crypt/hash_senha.h"
#include "data/field_types.h"
#include "data/query.h"
#include "support/leituras.h"
#include "support/servico_teste.h"

using namespace orv;

namespace {

using V = std::vector<std::string>;

// Returns now plus `dias` whole days of 86400 seconds, as a local-time YYYY-MM-DD string. The
// tests put it into Firebird date literals.
std::string Data(int dias) {
  std::time_t t = std::time(nullptr) + static_cast<std::time_t>(dias) * 86400;
  std::tm tm{};
  localtime_r(&t, &tm);
  char b[16];
  std::strftime(b, sizeof b, "%Y-%m-%d", &tm);
  return b;
}

// Reorders Data's YYYY-MM-DD into DD/MM/YYYY using fixed offsets 8, 5 and 0, which is the form the
// service replies with.
std::string DataBR(int dias) {
  const std::string d = Data(dias);
  return d.substr(8, 2) + "/" + d.substr(5, 2) + "/" + d.substr(0, 4);
}

// Same setup as the upload fixture. Here Cfg executes a statement and CfgLinhas reads rows, and
// each commits right after.
class SfaLogin : public teste::OperacoesTeste {
 protected:
  void SetUp() override {
    OperacoesTeste::SetUp();
    ComConfigurador();
    cfg_ = config_->NovaConexao();
  }
  void TearDown() override {
    cfg_.reset();
    OperacoesTeste::TearDown();
  }
  // The commit is what lets the service's own connection see the change.
  void Cfg(const std::string& sql) {
    TOrvQuery q(cfg_.get());
    q.SQL.SetText(sql);
    q.ExecSQL();
    cfg_->Commit();
  }
  V CfgLinhas(const std::string& sql) {
    auto r = teste::LinhasDe(*cfg_, sql);
    cfg_->Commit();
    return r;
  }
  std::unique_ptr<TOrvDatabase> cfg_;
};

TEST_P(SfaLogin, UpdateLoginResultCodes) {
  // Each case gives the expected result code. A user name built from quotes and OR is answered as
  // an unknown user (1), the same as "pedro".
  struct Caso {
    const char *usuario, *senha, *codrep;
    int resultado;
  } casos[] = {
      {"ana", "segredo", "0001", 0},      // both sides upper-cased
      {"ANA", "SEGREDO", "0001", 0},
      {"clara", "xyz", "0003", 0},        // the stored name is trimmed
      {"pedro", "segredo", "0001", 1},
      {"x'OR'1'='1", "segredo", "0001", 1},
      {"ana", "errada", "0001", 2},
      {"bruno", "errada", "0002", 2},     // inactive, but the password is tested first
      {"ana", "segredo", "0002", 3},
      {"bruno", "abc", "0002", 4},        // inactive
  };
  for (const auto& c : casos) {
    EXPECT_EQ(Chama("UpdateLogin", {std::string("usuario=") + c.usuario,
                                    std::string("senha=") + c.senha,
                                    std::string("codrep=") + c.codrep}),
              "[{\"resultado\":" + std::to_string(c.resultado) + "}]")
        << c.usuario << " " << c.senha << " " << c.codrep;
  }
  // Only the login that succeeds is logged. Bruno, who is inactive, never gets the success line.
  EXPECT_NE(Log().find("Usuário Logado com Sucesso: ANA"), std::string::npos);
  EXPECT_EQ(Log().find("Usuário Logado com Sucesso: BRUNO"), std::string::npos);
}

TEST_P(SfaLogin, UpdateValidaUsuarioHashesTheStoredName) {
  ConfigHashSenha cfg;
  // The hash is built from the name as stored, "Carlos". The ASSERT shows that the name's case
  // changes the hash. Logins typed as "carlos" and "CARLOS" can therefore both succeed only if the
  // service hashes the stored spelling.
  const std::string hash = GeraFBPASS(MontaEntradaHashLogin("Pw-123", "Carlos", cfg), cfg);
  ASSERT_NE(hash, GeraFBPASS(MontaEntradaHashLogin("Pw-123", "CARLOS", cfg), cfg));
  Executa("INSERT INTO ACESSO_USUARIOS (CODIGO, NOME, SENHA, TIPO) VALUES ('9', 'Carlos', '" + hash +
          "', 'R')");
  // The password keeps its case, so "pw-123" is a wrong password (2).
  const std::pair<V, int> casos[] = {
      {{"usuario=carlos", "password=Pw-123"}, 0},
      {{"usuario=CARLOS", "password=Pw-123"}, 0},
      {{"usuario=carlos", "password=pw-123"}, 2},
      {{"usuario=pedro", "password=Pw-123"}, 1},
  };
  for (const auto& [args, resultado] : casos)
    EXPECT_EQ(Chama("UpdateValidaUsuario", args), "[{\"resultado\":" + std::to_string(resultado) + "}]")
        << args[0] << " " << args[1];
}

TEST_P(SfaLogin, ServerDateNameAndVersion) {
  EXPECT_EQ(Chama("UpdateDataServidor", {"tipo=D"}), "[{\"data\":\"" + DataBR(0) + "\"}]");
  // Only an upper-case D asks for the date.
  for (const char* tipo : {"tipo=d", "tipo=H", "x=1"}) {
    const std::string r = Chama("UpdateDataServidor", {tipo});
    // Any tipo other than "D", or none at all, returns the time as HH:MM:SS.
    EXPECT_TRUE(std::regex_match(r, std::regex(R"(\[\{"data":"\d\d:\d\d:\d\d"\}\])"))) << tipo << r;
  }
  // Quotes in a name are escaped. An empty name stays an empty string, and an unknown
  // representative gives null.
  EXPECT_EQ(Chama("UpdateNomeRepresentante", {"codrep=0002"}), R"([{"nome":"Bruno \"Bê\" Lima"}])");
  EXPECT_EQ(Chama("UpdateNomeRepresentante", {"codrep=0003"}), R"([{"nome":""}])");
  EXPECT_EQ(Chama("UpdateNomeRepresentante", {"codrep=9999"}), R"([{"nome":null}])");

  // The version, quote included, is stored exactly as sent, and the reply is an empty array.
  EXPECT_EQ(Chama("PostVersaoRepresen", {"codrep=0001", "versao=2.1'b"}), "[]");
  EXPECT_EQ(CfgLinhas("SELECT CODREP, VERSAO_REP FROM REPRESEN WHERE VERSAO_REP IS NOT NULL"),
            V{"0001|2.1'b"});
}

TEST_P(SfaLogin, GetCfgDisponivelOnlyAReleasedValidConfiguration) {
  // Configurations 1 and 4 expired yesterday, and configuration 5 is valid for thirty more days.
  Cfg("UPDATE CONFIG SET CONF_DTVALIDADE = '" + Data(-1) + "' WHERE CONF_CODIGO IN (1, 4)");
  Cfg("UPDATE CONFIG SET CONF_DTVALIDADE = '" + Data(30) + "' WHERE CONF_CODIGO = 5");
  // Expired yesterday, and the valid one is not released: no current configuration.
  EXPECT_EQ(Chama("GetCfgDisponivel", {"config=4", "codrep=0001"}),
            R"([{"carga":{"conf_descricao":"Inverno","conf_dtliberacao":"01/04/2025",)"
            R"("conf_dtvalidade":")" + DataBR(-1) + R"(","conf_idtpitem":"P"}}])");
  // A non-numeric config gives one empty object.
  EXPECT_EQ(Chama("GetCfgDisponivel", {"config=x", "codrep=0001"}), "[{}]");

  // With config 1 valid today and config 4 valid for ten days, "carga" describes the requested
  // config 1. "configuracao" holds config 4.
  Cfg("UPDATE CONFIG SET CONF_DTVALIDADE = CURRENT_DATE WHERE CONF_CODIGO = 1");
  Cfg("UPDATE CONFIG SET CONF_DTVALIDADE = '" + Data(10) + "' WHERE CONF_CODIGO = 4");
  const std::string r = Chama("GetCfgDisponivel", {"config=1", "codrep=0001"});
  json::Value v = Json(r);
  ASSERT_EQ(v.size(), 1u) << r;
  EXPECT_EQ(json::Write(*v[0].Find("carga")),
            R"({"conf_descricao":"Coleção Verão","conf_dtliberacao":"10/01/2025","conf_dtvalidade":")" +
                DataBR(0) + R"(","conf_idtpitem":"P"})");
  const json::Value* c = v[0].Find("configuracao");
  ASSERT_TRUE(c) << r;
  // The highest configuration wins; numbers stay numbers, nulls null, dates without time.
  EXPECT_EQ(json::Write(*c->Find("conf_codigo")), "4");
  EXPECT_EQ(json::Write(*c->Find("conf_vlrminimo")), "350.5");
  EXPECT_EQ(json::Write(*c->Find("conf_qtdemaxitem")), "40");
  EXPECT_EQ(json::Write(*c->Find("conf_vlrminimoped")), "null");
  EXPECT_EQ(c->Find("conf_dtvalidade")->AsText(), DataBR(10));
  EXPECT_EQ(c->Find("conf_ultimo_ped_m")->AsText(), "M0007");
  // The configuration object has exactly 21 members.
  EXPECT_EQ(c->size(), 21u);

  // A representative without an order numbered M...
  Cfg("INSERT INTO CONFIG_REPRES (CONF_CODIGO, CODREP) VALUES (4, '0002')");
  v = Json(Chama("GetCfgDisponivel", {"codrep=0002"}));
  EXPECT_EQ(json::Write(*v[0].Find("configuracao")->Find("conf_ultimo_ped_m")), "null");
}

TEST_P(SfaLogin, UpdateRetornaCodCliRepIsAllOrNothing) {
  const V antes = CfgLinhas("SELECT CLI_CODI, CLI_CODCLIREP, CLI_IDENVIADO FROM CLIENTE ORDER BY CLI_CODI");
  // "123456" fails for 00002, so the reply is FALSE. The earlier "a7" for 00001 is not kept
  // either, as the next check shows.
  EXPECT_EQ(Post("UpdateRetornaCodCliRep",
                 R"([{"CodCliEmp":"00001","CodCli":"a7"},{"CodCliEmp":"00002","CodCli":"123456"}])"),
            R"([{"resultado":"FALSE"}])");
  EXPECT_EQ(CfgLinhas("SELECT CLI_CODI, CLI_CODCLIREP, CLI_IDENVIADO FROM CLIENTE ORDER BY CLI_CODI"), antes);
  // An entry without CodCli fails, and an empty list returns an empty array with no result.
  EXPECT_EQ(Post("UpdateRetornaCodCliRep", R"([{"CodCliEmp":"00001"}])"), R"([{"resultado":"FALSE"}])");
  EXPECT_EQ(Post("UpdateRetornaCodCliRep", "[]"), "[]");

  // Both JSON null and the text "NULL" clear the code. "a7" is stored upper-cased. Every updated
  // customer is flagged S, while 00003 and 00005 keep their rows.
  EXPECT_EQ(Post("UpdateRetornaCodCliRep",
                 R"([{"CodCliEmp":"00001","CodCli":"a7"},{"CodCliEmp":"00002","CodCli":null},)"
                 R"({"CodCliEmp":"00004","CodCli":"NULL"}])"),
            R"([{"resultado":"TRUE"}])");
  EXPECT_EQ(CfgLinhas("SELECT CLI_CODI, CLI_CODCLIREP, CLI_IDENVIADO FROM CLIENTE ORDER BY CLI_CODI"),
            (V{"00001|A7|S", "00002||S", "00003|00003|S", "00004||S", "00005|00001|R"}));
}

TEST_P(SfaLogin, UpdateAtualizaConfigRepresCommitsBothOrNeither) {
  const std::string consulta =
      "SELECT CONF_CODIGO, CODREP, DTSINCRONIZACAO FROM CONFIG_REPRES ORDER BY CONF_CODIGO, CODREP";
  const V antes = CfgLinhas(consulta);
  // A non-numeric config returns FALSE and changes neither table, yet the finishing line is still
  // logged.
  EXPECT_EQ(Chama("UpdateAtualizaConfigRepres", {"codrep=0001", "config=abc"}), R"([{"resultado":"FALSE"}])");
  EXPECT_EQ(CfgLinhas("SELECT CLI_CODI FROM CLIENTE WHERE CLI_IDENVIADO = 'R'"), (V{"00002", "00005"}));
  EXPECT_EQ(CfgLinhas(consulta), antes);
  EXPECT_NE(Log().find("Representante (0001) finalizando atualização da config: abc"), std::string::npos);

  // No assignment to stamp is no failure.
  EXPECT_EQ(Chama("UpdateAtualizaConfigRepres", {"codrep=0001", "config=99"}), R"([{"resultado":"TRUE"}])");
  EXPECT_EQ(CfgLinhas("SELECT CLI_CODI FROM CLIENTE WHERE CLI_IDENVIADO = 'R'"), V{"00005"});
  EXPECT_EQ(Chama("UpdateAtualizaConfigRepres", {"codrep=0001", "config=4"}), R"([{"resultado":"TRUE"}])");
  // Only the 4|0001 row gets today's date. The other rows keep what they had.
  EXPECT_EQ(CfgLinhas(consulta), (V{"1|0001|01/03/2025", "4|0001|" + DataBR(0), "4|0003|", "5|0001|"}));
}

TEST_P(SfaLogin, DataHoraCargaSFABindsTheConfiguration) {
  const std::string consulta =
      "SELECT CONF_CODIGO, CODREP, DTSINCRONIZACAO FROM CONFIG_REPRES ORDER BY CONF_CODIGO, CODREP";
  const V antes = CfgLinhas(consulta);
  // Each malformed body gets its own error text and writes nothing. A config with SQL appended
  // counts as invalid.
  const std::pair<const char*, const char*> erros[] = {
      {"[]", "Parâmetros inválidos."},
      {R"([{"config":"1 OR 1=1","codrep":"0001"}])", "Parâmetro inválido: config"},
      {R"([{"config":"4) OR (1=1","codrep":"0001"}])", "Parâmetro inválido: config"},
      {R"([{"codrep":"0001"}])", "Parâmetro inválido: config"},
      {R"([{"config":4,"codrep":" "}])", "Parâmetro inválido: codrep"},
  };
  for (const auto& [corpo, erro] : erros) EXPECT_EQ(Post("DataHoraCargaSFA", corpo), Erro(erro)) << corpo;
  EXPECT_EQ(CfgLinhas(consulta), antes);

  // A codrep with SQL appended matches no row: the reply is an empty array and the table is
  // unchanged.
  EXPECT_EQ(Post("DataHoraCargaSFA", R"([{"config":4,"codrep":"0001' OR '1'='1"}])"), "[]");
  EXPECT_EQ(CfgLinhas(consulta), antes);
  // config is accepted both as the string "4" and as the number 4.
  EXPECT_EQ(Post("DataHoraCargaSFA", R"([{"config":"4","codrep":"0001"}])"), "[]");
  EXPECT_EQ(CfgLinhas(consulta), (V{"1|0001|01/03/2025", "4|0001|" + DataBR(0), "4|0003|", "5|0001|"}));
}

ORV_INSTANCIA_MOTORES(SfaLogin);

// Fixture that never calls ComConfigurador, so the service runs without the configuration
// database.
class SfaSemConfigurador : public teste::OperacoesTeste {};

TEST_P(SfaSemConfigurador, AnswersWithoutTheConfigurationDatabase) {
  // Each service's reply when it has no configuration database. UpdateLogin answers 4 even for
  // valid credentials.
  const std::pair<std::string, std::string> casos[] = {
      {Chama("UpdateLogin", {"usuario=ana", "senha=segredo", "codrep=0001"}), R"([{"resultado":4}])"},
      {Chama("UpdateAtualizaConfigRepres", {"codrep=0001", "config=4"}), R"([{"resultado":"FALSE"}])"},
      {Chama("GetCfgDisponivel", {"config=4", "codrep=0001"}), "[]"},
      {Chama("UpdateDataServidor", {"tipo=D"}), "[]"},
      {Post("DataHoraCargaSFA", R"([{"config":4,"codrep":"0001"}])"),
       Erro("Não foi possível conectar a base de dados do configurador.")},
      {Post("UpdateEnviaInformacoes", R"([{"ped_nume":"1"}])", {"codrep=0001", "lote=1"}), "[]"},
  };
  for (const auto& [resposta, esperada] : casos) EXPECT_EQ(resposta, esperada);
}

// Runs the no-configurator test once per ERP engine.
ORV_INSTANCIA_MOTORES(SfaSemConfigurador);

}  // namespace
