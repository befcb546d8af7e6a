// Client SQL over HTTP, on each engine: one SELECT with its rows as texts, a list of
// statements in one transaction, and the error answers (status 200 throughout).
#include <gtest/gtest.h>

#include "api/json.h"
#include "data/query.h"
#include "support/servico_teste.h"

using namespace orv;

namespace {

class SqlAdhoc : public teste::ServicoTeste {
 protected:
  void SetUp() override {
    ServicoTeste::SetUp();
    ComConfigurador();
    Inicia();
  }
  teste::RespostaTeste Post(const std::string& operacao, const std::string& corpo) {
    auto r = ServicoTeste::Post("/" + operacao, corpo);
    EXPECT_EQ(r.status, 200) << r.corpo;
    return r;
  }
  std::string Select(const std::string& sql, const std::string& base = "ERP") {
    json::Value corpo = json::Value::Array(), o = json::Value::Object();
    o.Add("baseDados", json::Value::String(base));
    o.Add("sql", json::Value::String(sql));
    corpo.Push(std::move(o));
    return Post("executaSQLSelect", json::Write(corpo)).corpo;
  }
  std::string Transacao(const std::vector<std::string>& sqls) {
    json::Value corpo = json::Value::Array(), o = json::Value::Object(),
                lista = json::Value::Array();
    for (const auto& s : sqls) lista.Push(json::Value::String(s));
    o.Add("baseDados", json::Value::String("ERP"));
    o.Add("sql", std::move(lista));
    corpo.Push(std::move(o));
    return Post("executaSQLTransaction", json::Write(corpo)).corpo;
  }
  // The "erro" text of a failed answer.
  std::string Erro(const std::string& corpo) {
    json::Value v;
    EXPECT_TRUE(json::Parse(corpo, v)) << corpo;
    if (v.size() != 1 || v[0].Find("executou")->AsText() != "false") return "(não falhou) " + corpo;
    return v[0].Find("erro")->AsText();
  }
};

TEST_P(SqlAdhoc, SelectAnswersEveryValueAsText) {
  EXPECT_EQ(Select("SELECT ID, VALOR, QTDE, NOME, DATA, OBS FROM ORV_RESULTADO ORDER BY ID", "erp"),
            R"([{"executou":"true","dados":[)"
            R"({"ID":"1","VALOR":"12,5","QTDE":"-3","NOME":"  Camisa Pólo  ","DATA":"31/01/2025",)"
            R"("OBS":"linha 1 \nlinha 2"},)"
            R"({"ID":"2","VALOR":"","QTDE":"","NOME":"","DATA":"","OBS":""}]}])");
  EXPECT_EQ(Select("SELECT ID FROM ORV_RESULTADO WHERE ID = 99"),
            R"([{"executou":"true","dados":[]}])");
  // Double quotes reach the engine as apostrophes; lower-case aliases come back upper case.
  EXPECT_EQ(Select(R"(SELECT id AS codigo FROM ORV_RESULTADO WHERE NOME = "  Camisa Pólo  ")"),
            R"([{"executou":"true","dados":[{"CODIGO":"1"}]}])");
  EXPECT_EQ(Select("SELECT CODREP FROM CONFIG_REPRES WHERE CONF_CODIGO = 1", "Configurador"),
            R"([{"executou":"true","dados":[{"CODREP":"0001"}]}])");
}

TEST_P(SqlAdhoc, SelectCommitsNothing) {
  EXPECT_EQ(Select("UPDATE ORV_ITENS SET DESCRICAO = 'mudou' WHERE CODIGO = 1"),
            R"([{"executou":"true","dados":[]}])");
  EXPECT_EQ(Select("SELECT DESCRICAO FROM ORV_ITENS WHERE CODIGO = 1"),
            R"([{"executou":"true","dados":[{"DESCRICAO":"Linha azul"}]}])");
}

TEST_P(SqlAdhoc, Errors) {
  const std::string leitura = "Erro ao ler o JSON no corpo da requisição: ";
  struct Caso {
    const char* operacao;
    const char* corpo;  // nullptr: GET
    std::string erro;   // the text, or its start when it ends in ": "
  } casos[] = {
      {"executaSQLSelect", nullptr, leitura},
      {"executaSQLSelect", "[]", leitura},
      {"executaSQLSelect", "[1]", leitura},
      {"executaSQLSelect", R"([{"sql":"SELECT 1 FROM RDB$DATABASE"}])", leitura},
      {"executaSQLSelect", R"([{"baseDados":"ERP"}])", leitura},
      {"executaSQLTransaction", R"([{"baseDados":"ERP","sql":"DELETE FROM ORV_ITENS"}])", leitura},
      {"executaSQLSelect", R"([{"baseDados":"xyz","sql":"SELECT 1"}])",
       "Erro de conexão com o banco de dados: Base XYZ."},
      {"executaSQLTransaction", R"([{"baseDados":"","sql":[]}])",
       "Erro de conexão com o banco de dados: Base ."},
      {"executaSQLSelect", R"([{"baseDados":"ERP","sql":"SELECT X FROM NADA"}])",
       "Erro de execução do select: "},
  };
  for (const auto& c : casos) {
    auto r = c.corpo ? Post(c.operacao, c.corpo)
                     : teste::Requisita(srv_->Porta(), "GET", std::string("/") + c.operacao,
                                        {{"Token", "Tok-Aurora-001"}});
    EXPECT_EQ(r.status, 200) << r.corpo;
    std::string erro = Erro(r.corpo);
    if (c.erro.ends_with(": "))
      EXPECT_EQ(erro.rfind(c.erro, 0), 0u) << erro;
    else
      EXPECT_EQ(erro, c.erro);
  }
  EXPECT_TRUE(Erro(Select("SELECT X FROM NADA")).ends_with(" - SQL: SELECT X FROM NADA."));
}

TEST_P(SqlAdhoc, TransactionIsAllOrNothing) {
  const std::string falhou =
      Transacao({"INSERT INTO ORV_ITENS (CODIGO, DESCRICAO) VALUES (10, \"dez\")",
                 "INSERT INTO ORV_ITENS (CODIGO, DESCRICAO) VALUES (1, \"repetido\")",
                 "INSERT INTO ORV_ITENS (CODIGO, DESCRICAO) VALUES (11, 'onze')"});
  const std::string erro = Erro(falhou);
  EXPECT_EQ(erro.rfind("Erro de execução SQL: ", 0), 0u) << erro;
  EXPECT_TRUE(
      erro.ends_with(" - SQL: INSERT INTO ORV_ITENS (CODIGO, DESCRICAO) VALUES (1, 'repetido')."))
      << erro;
  const std::string nenhuma = R"([{"executou":"true","dados":[{"N":"0"}]}])";
  EXPECT_EQ(Select("SELECT COUNT(*) AS N FROM ORV_ITENS WHERE CODIGO >= 10"), nenhuma);

  EXPECT_EQ(Transacao({"INSERT INTO ORV_ITENS (CODIGO, DESCRICAO) VALUES (10, 'dez')",
                       "UPDATE ORV_ITENS SET QTDE = 1.5 WHERE CODIGO = 10"}),
            R"([{"executou":"true"}])");
  EXPECT_EQ(Select("SELECT DESCRICAO, QTDE FROM ORV_ITENS WHERE CODIGO = 10"),
            R"([{"executou":"true","dados":[{"DESCRICAO":"dez","QTDE":"1,5"}]}])");
  EXPECT_EQ(Transacao({}), R"([{"executou":"true"}])");
}

ORV_INSTANCIA_MOTORES(SqlAdhoc);

}  // namespace
