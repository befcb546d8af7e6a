// The catalogue lists over HTTP, on each engine.
#include <gtest/gtest.h>

#include "api/json.h"
#include "data/query.h"
#include "support/servico_teste.h"

using namespace orv;

namespace {

// Checks the catalogue list endpoints on each engine: the exact content and key names of the flat
// lists, paging in blocks of 300, error bodies for empty or missing tables, and the handling of
// quotes and malformed company codes. Every test starts the server with Inicia after any fixture
// changes. Insere650Depositos seeds extra rows beforehand with a single array-bound insert.
class Catalogo : public teste::ServicoTeste {
 protected:
  // Binds 650 rows, with codes D0 to D649, into one parameter array and sends them in a single
  // execute.
  void Insere650Depositos() {
    TOrvQuery q(&Db());
    q.SQL.Add("INSERT INTO DEPOSITO_001 (CODIGO, DESCRICAO, TIPO) VALUES (:C, :D, 'P')");
    q.Params().SetArraySize(650);
    for (int i = 0; i < 650; ++i) {
      q.ParamByName("C").SetAsString("D" + std::to_string(i), i);
      q.ParamByName("D").SetAsString("Depósito " + std::to_string(i), i);
    }
    // The count passed to Execute matches the array size set above.
    q.Execute(650);
    // Committed before Inicia so the rows are already there when the server starts reading.
    Db().Commit();
  }
};

TEST_P(Catalogo, FlatListsAnswerTheirRows) {
  Inicia();
  auto r = Get("/CorLista");
  EXPECT_EQ(r.status, 200);
  auto v = Json(r);
  ASSERT_EQ(v.size(), 3u) << r.corpo;
  // Writing the whole row fixes both its values and the order of its keys.
  EXPECT_EQ(json::Write(v[1]),
            R"({"codigo":"002","descricao":"Azul Marinho","cor_rgb":"#1B2A49","ativo":"S","cor":"002",)"
            R"("grupo":"1"})");
  // Aliases become the keys; null ATIVO reads as "S".
  r = Get("/TransportadoraLista?codigo=0002");
  EXPECT_EQ(r.corpo, R"([{"codigo":"0002","descricao":"Rodoviário Litoral","ativo":"S"}])");
  r = Get("/CondicaoLista");
  // descmax comes back as a JSON number.
  EXPECT_NE(r.corpo.find(R"("codigo":"002","descricao":"30/60/90","descmax":0,)"),
            std::string::npos)
      << r.corpo;
  // Inactive representatives are never listed.
  r = Get("/RepresentanteLista?codrep=00002");
  EXPECT_EQ(r.corpo,
            Erro("Erro ao processar a lista de Representantes: Nenhum registro encontrado"));
  // A blank code filter is ignored; a given one applies.
  EXPECT_EQ(Json(Get("/DefeitoLista")).size(), 2u);
  EXPECT_EQ(Json(Get("/DefeitoLista?grupo=ACB")).size(), 1u);
}

TEST_P(Catalogo, PagesOf300) {
  Insere650Depositos();
  Inicia();
  struct Caso {
    const char* alvo;
    size_t linhas;
  } casos[] = {{"/DepositoLista", 300},
               {"/DepositoLista?pagina=2", 300},
               {"/DepositoLista?pagina=3", 53},
               {"/DepositoLista?pagina=x", 300}};
  for (const auto& c : casos) EXPECT_EQ(Json(Get(c.alvo)).size(), c.linhas) << c.alvo;
  // A page past the end is an error body.
  EXPECT_EQ(Get("/DepositoLista?pagina=4").corpo,
            Erro("Não foi possível buscar lista de depositos: Nenhum registro encontrado."));
}

TEST_P(Catalogo, EmptyTableAndDatabaseErrors) {
  Executa("DELETE FROM CADCOR_001");
  Executa("DROP TABLE MARCA_001");
  Executa("DROP TABLE OPERACAO_001");
  Inicia();
  auto r = Get("/CorLista");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.corpo, Erro("Erro ao processar a lista de Cores: Nenhum registro encontrado"));
  // Error answers still carry the CORS header.
  EXPECT_EQ(r.Cabecalho("Access-Control-Allow-Origin"), "*");

  r = Get("/MarcaLista");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.corpo.rfind("[{\"method-error-400\":\"Erro ao processar a lista de Marcas: ", 0), 0u)
      << r.corpo;
  // The log line has a space where the answer has a colon.
  EXPECT_NE(Log().find("Erro ao processar a lista de Marcas "), std::string::npos);

  // The bare error text in the answer; the prefix in the log only.
  r = Get("/OperacaoLista");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.corpo.find("Não foi possível"), std::string::npos) << r.corpo;
  EXPECT_NE(Log().find("Não foi possível buscar Operação: "), std::string::npos);
}

TEST_P(Catalogo, GruposRegioesAndQuoting) {
  // A colour whose description equals the error key; the last check of this test depends on it.
  Executa("INSERT INTO CADCOR_001 (CODIGO, DESCRICAO) VALUES ('999', 'method-error-400')");
  Inicia();
  EXPECT_EQ(Get("/GrupoLista?tipo=m").corpo,
            R"([{"codigo":"10","descricao":"Tecidos"},{"codigo":"20","descricao":"Aviamentos"}])");
  // FindNoCase leaves the key's case open; the value is 45.5.
  EXPECT_EQ(Json(Get("/GrupoLista"))[0].FindNoCase("margem")->AsText(), "45.5");
  // An unknown tipo ends in 400; the text after the prefix is not fixed here.
  auto r = Get("/GrupoLista?tipo=x");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.corpo.rfind("[{\"method-error-400\":\"Erro ao processar a lista de Grupos: ", 0), 0u)
      << r.corpo;

  // With empresa=002 the company's own regions are read, and those rows carry no padrao field.
  EXPECT_EQ(Get("/RegiaoLista?empresa=002").corpo,
            R"x([{"regiao":"CO","descricao":"Centro-Oeste (filial)","liberado":"S"}])x");
  EXPECT_EQ(Json(Get("/RegiaoLista?liberado=S")).size(), 2u);
  // D%27A decodes to a code holding an apostrophe, and it is matched exactly as stored.
  EXPECT_EQ(Get("/RegiaoLista?regiao=D%27A").corpo,
            R"([{"regiao":"D'A","descricao":"Região d'Água","liberado":"S","padrao":""}])");
  EXPECT_EQ(Get("/RegiaoLista?regiao=%27%20OR%201=1--").corpo,
            Erro("Erro ao buscar regiao: Nenhum registro encontrado"));
  // A company code that is not one never reaches the SQL.
  r = Get("/RegiaoLista?empresa=001%27--");
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(r.corpo.find("Código de empresa inválido"), std::string::npos) << r.corpo;
  // A data value holding the error key turns the status.
  r = Get("/CorLista");
  EXPECT_EQ(r.status, 400);
  // All four rows still come back, the three fixtures and the inserted one; only the status turns
  // to 400.
  EXPECT_EQ(Json(r).size(), 4u);
}

TEST_P(Catalogo, BuscarFuncionario) {
  Inicia();
  // Only sectors of kind A that record movement, granted to the employee (F).
  auto v = Json(Get("/BuscarFuncionario?codigo=000101"));
  ASSERT_EQ(v.size(), 1u);
  std::vector<std::string> chaves, setores;
  for (const auto& [k, x] : v[0].members()) chaves.push_back(k);
  EXPECT_EQ(chaves, (std::vector<std::string>{"codigo", "nome", "setores"}));
  for (const auto& s : v[0].Find("setores")->items())
    setores.push_back(s.Find("setor")->AsText() + "=" + s.Find("desc_setor")->AsText());
  std::sort(setores.begin(), setores.end());
  EXPECT_EQ(setores, (std::vector<std::string>{"010=Corte", "020=Costura"}));
  // An employee with no matching sector still comes back, with an empty setores array.
  EXPECT_EQ(Get("/BuscarFuncionario?codigo=000102").corpo,
            R"([{"codigo":"000102","nome":"Rafael Souza","setores":[]}])");
  EXPECT_EQ(Get("/BuscarFuncionario?codigo=999").corpo,
            Erro("Erro ao processar a busca de funcionário: Nenhum registro encontrado"));
  EXPECT_EQ(Get("/BuscarFuncionario").corpo, Erro("Parâmetro de consulta inválido. codigo."));
}

ORV_INSTANCIA_MOTORES(Catalogo);

}  // namespace
