// The basic operations over HTTP, on each engine: login, users, parameters, codes, company
// data, access rights and the audit log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "api/json.h"
#include "crypt/hash_senha.h"
#include "data/query.h"
#include "support/servico_teste.h"

using namespace orv;

namespace {

// Runs the service's basic endpoints against a live database on each engine and compares their
// exact JSON answers: login with site-configured password hashes, user lookup, parameter reads,
// sequence counters, company data, access-right lists and audit-log queries. Every test first
// changes fixture rows where it needs to, then starts the server with Inicia (some pass ini text),
// then calls endpoints through Get or Post. Le reads one value straight from the database, and
// Coluna turns a JSON array into a sorted list of one key's text values, so tests can compare sets
// of rows without depending on row order.
class Basicos : public teste::ServicoTeste {
 protected:
  // Returns the first field of the current row after Open, as text; it is meant for single-value
  // queries such as COUNT(*) or one counter column.
  std::string Le(const std::string& sql) {
    TOrvQuery q(&Db());
    q.SQL.Add(sql);
    q.Open();
    return q.Fields(0).AsString();
  }
  // One text value of every row, sorted.
  std::vector<std::string> Coluna(const json::Value& v, const std::string& chave) {
    std::vector<std::string> r;
    // Rows without the key are skipped rather than counted as empty, so a missing field shows up
    // as a shorter list.
    for (const auto& o : v.items())
      if (const json::Value* x = o.Find(chave)) r.push_back(x->AsText());
    // Sorting makes the result the set of values, independent of the order in which the server
    // returned the rows.
    std::sort(r.begin(), r.end());
    return r;
  }
};

// The result codes checked here are 0 for success, 1 for an unknown or missing user, 2 for a wrong
// or missing password and 4 for a body with no usable object, as the exact-body checks after the
// loop spell out.
TEST_P(Basicos, Autenticar) {
  // Site values in Orv.ini, so the login must read them: hashes under the defaults would fail.
  ConfigHashSenha cfg;
  cfg.salt1 = "xY";
  cfg.salt2 = "q7";
  cfg.separador = "!*!*!*!";
  cfg.fechamento = "sitefecho2024";
  // Builds a stored hash from the password and the user name exactly as passed, under the same
  // four settings that are later written into the ini, so the case of the name changes the hash.
  auto hash = [&](const char* senha, const char* usuario) {
    return GeraFBPASS(MontaEntradaHashLogin(senha, usuario, cfg), cfg);
  };
  // The ERP hashed MARIA's short password with the name as she typed it, in lower case.
  Executa("UPDATE ACESSO_USUARIOS SET SENHA = '" + hash("abc", "maria") + "' WHERE CODIGO = '1'");
  // The second user's hash uses the upper-case name, so only an upper-case login can match it.
  Executa("UPDATE ACESSO_USUARIOS SET SENHA = '" + hash("segredo", "JOAO") +
          "' WHERE CODIGO = '2'");
  // These four ini values must match cfg field for field, or none of the hashes stored above would
  // match at login.
  Inicia("[HashSenha]\nSalt1=xY\nSalt2=q7\nSeparador=!*!*!*!\nFechamento=sitefecho2024\n");

  // A bare array or a non-object entry gives 4, a missing or unknown name gives 1, and a missing
  // or wrong password gives 2. A name made of quotes and OR is looked up as a literal name, finds
  // nobody, and also gives 1.
  struct Caso {
    const char* corpo;
    int resultado;
  } casos[] = {
      {"[]", 4},
      {"[1]", 4},
      {R"([{"senha":"abc"}])", 1},
      {R"([{"usuario":"maria"}])", 2},
      {R"([{"usuario":"pedro","senha":"abc"}])", 1},
      {R"([{"usuario":"x' OR '1'='1","senha":"abc"}])", 1},
      {R"([{"usuario":"maria","senha":"abd"}])", 2},
      {R"([{"usuario":"maria","senha":"abc"}])", 0},
      // Found by the upper-case lookup, but the typed name is part of the hash input.
      {R"([{"usuario":"MARIA","senha":"abc"}])", 2},
      {R"([{"usuario":"joao","senha":"segredo"}])", 2},
      {R"([{"usuario":"JOAO","senha":"segredo"}])", 0},
      {R"([{"usuario":"ana","senha":""}])", 2},  // no stored hash
  };
  for (const auto& c : casos) {
    auto r = Post("/Autenticar", c.corpo);
    // Failures are HTTP 200 too; the verdict lives only in resultado.
    EXPECT_EQ(r.status, 200) << c.corpo;
    auto v = Json(r);
    ASSERT_EQ(v.size(), 1u) << r.corpo;
    const json::Value* res = v[0].Find("resultado");
    // IsNumber makes sure resultado is a JSON number and not a quoted digit before its text is
    // compared.
    ASSERT_TRUE(res && res->IsNumber()) << r.corpo;
    EXPECT_EQ(res->AsText(), std::to_string(c.resultado)) << c.corpo;
  }
  // The exact bodies fix the message text paired with each code.
  EXPECT_EQ(Post("/Autenticar", R"([{"usuario":"maria","senha":"abc"}])").corpo,
            R"([{"resultado":0,"mensagem":"sucesso na autenticação."}])");
  EXPECT_EQ(Post("/Autenticar", "[]").corpo,
            R"([{"resultado":4,"mensagem":"falha na autenticação."}])");
  EXPECT_EQ(Post("/Autenticar", R"([{"usuario":"pedro","senha":"abc"}])").corpo,
            R"([{"resultado":1,"mensagem":"usuario inválido."}])");
  EXPECT_EQ(Post("/Autenticar", R"([{"usuario":"maria","senha":"x"}])").corpo,
            R"([{"resultado":2,"mensagem":"senha inválida."}])");
  // A GET carries no body.
  EXPECT_EQ(Json(Get("/Autenticar"))[0].Find("resultado")->AsText(), "4");
}

TEST_P(Basicos, FixedAnswersAndUsers) {
  Inicia();
  // Goes straight to the server's port with Requisita rather than through Get, and checks the two
  // fixed answers.
  auto r = teste::Requisita(srv_->Porta(), "GET", "/GetVersaoServ");
  EXPECT_EQ(r.corpo, R"([{"resultado":"24"}])");
  EXPECT_EQ(teste::Requisita(srv_->Porta(), "GET", "/TesteConexao").corpo,
            R"([{"resultado":"True"}])");

  EXPECT_EQ(Get("/BuscarUsuario?nome=MARIA").corpo,
            R"([{"codigo":"1","nome":"MARIA","codrep":"00001","codfun":"000101"}])");
  // The name and code filters combine: asking for one user's name and another user's code returns
  // both users.
  EXPECT_EQ(Coluna(Json(Get("/BuscarUsuario?nome=MARIA&codigo=2")), "nome"),
            (std::vector<std::string>{"JOAO", "MARIA"}));
  // A user with no representative or employee code gets empty strings, not nulls.
  EXPECT_EQ(Get("/BuscarUsuario?codigo=3").corpo,
            R"([{"codigo":"3","nome":"ANA","codrep":"","codfun":""}])");
  // With neither filter the call is refused with 400, and the same message is written to the log
  // after a bar.
  r = Get("/BuscarUsuario");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.corpo, Erro("Parâmetro de consulta inválido"));
  EXPECT_NE(Log().find("|Parâmetro de consulta inválido"), std::string::npos);
  // An unknown name gives an error body rather than an empty array.
  EXPECT_EQ(Get("/BuscarUsuario?nome=ZE").corpo, Erro("Usuário não encontrado."));
  // The encoded name decodes to a text holding quotes and OR; it is matched as a plain name and
  // finds no one.
  EXPECT_EQ(Get("/BuscarUsuario?nome=x%27%20OR%20%271%27=%271").corpo,
            Erro("Usuário não encontrado."));
}

TEST_P(Basicos, BuscarParametro) {
  Inicia();
  auto r = Get("/BuscarParametro");
  EXPECT_EQ(r.status, 400);
  // With nothing given every check reports at once: one entry for the missing tipo, one for the
  // missing codigo, and one for the failed integer parse of the empty codigo.
  EXPECT_EQ(r.corpo, R"([{"method-error-400":"Parâmetro de consulta inválido. tipo."},)"
                     R"({"method-error-400":"Parâmetro de consulta inválido. codigo."},)"
                     R"({"method-error-400":"'' is not a valid integer value"}])");
  // empresa=_002 reads the second company's value of the same parameter, and an unknown number
  // names the tipo and the number in the message. A missing tipo alone still goes on to the
  // lookup, so its message shows an empty tipo.
  struct Caso {
    const char* alvo;
    const char* corpo;
  } casos[] = {
      {"/BuscarParametro?tipo=VEN&codigo=210", R"([{"valor":"S"}])"},
      {"/BuscarParametro?tipo=VEN&codigo=210&empresa=_002", R"([{"valor":"N"}])"},
      {"/BuscarParametro?tipo=VEN&codigo=abc",
       R"([{"method-error-400":"'abc' is not a valid integer value"}])"},
      {"/BuscarParametro?tipo=VEN&codigo=999",
       R"([{"method-error-400":"Necessário fazer a conversão dos parâmetros de empresa. )"
       R"(Parâmetro tipo: VEN número: 999 não existe."}])"},
      {"/BuscarParametro?codigo=210",
       R"([{"method-error-400":"Parâmetro de consulta inválido. tipo."},)"
       R"({"method-error-400":"Necessário fazer a conversão dos parâmetros de empresa. )"
       R"(Parâmetro tipo:  número: 210 não existe."}])"},
  };
  for (const auto& c : casos) EXPECT_EQ(Get(c.alvo).corpo, c.corpo) << c.alvo;
}

TEST_P(Basicos, Proximo) {
  // The service's default company is 002, yet a call without empresa counts in CODIGOS_001.
  token_ = "tok-filial-002";
  Inicia("Empresa=002\n");
  // Seen once refused with "Token Inválido" and never again: the server's words, should it recur.
  EXPECT_EQ(Get("/Proximo?tabela=ORV_SEQ&campo=NUMERO&tamanho=5").corpo, R"([{"valor":"00005"}])")
      << Log() << srv_->Saida();
  // tamanho=5 pads the counter to five digits, so 5 becomes 00005 and 1 becomes 00001. With
  // empresa=002 the second company's counter is used, and it hands out 1.
  EXPECT_EQ(Get("/Proximo?tabela=ORV_SEQ&campo=NUMERO&tamanho=5&empresa=002").corpo,
            R"([{"valor":"00001"}])");
  auto r = Get("/Proximo");
  EXPECT_EQ(r.status, 400);
  // As with BuscarParametro, every missing field is reported, followed by the failed parse of the
  // empty tamanho.
  EXPECT_EQ(r.corpo, R"([{"method-error-400":"Parâmetro de consulta inválido. tabela."},)"
                     R"({"method-error-400":"Parâmetro de consulta inválido. campo."},)"
                     R"({"method-error-400":"Parâmetro de consulta inválido. tamanho."},)"
                     R"({"method-error-400":"'' is not a valid integer value"}])");
  // tamanho must parse as an integer; 100000 parses but is still refused as out of range.
  EXPECT_EQ(Get("/Proximo?tabela=ORV_SEQ&campo=NUMERO&tamanho=x").corpo,
            Erro("'x' is not a valid integer value"));
  EXPECT_EQ(Get("/Proximo?tabela=ORV_SEQ&campo=NUMERO&tamanho=100000").corpo,
            Erro("Parâmetro de consulta inválido. tamanho."));
  // Table and column names become SQL only as plain identifiers.
  for (const char* alvo : {"/Proximo?tabela=ORV_SEQ_001%20WHERE%201=1;--&campo=NUMERO&tamanho=5",
                           "/Proximo?tabela=ORV_SEQ&campo=NUMERO)%2BX&tamanho=5",
                           "/Proximo?tabela=ORV_SEQ&campo=NUMERO&tamanho=5&empresa=001%27--"}) {
    // Only the word "inválido" is checked, not which field the message names.
    r = Get(alvo);
    EXPECT_EQ(r.status, 400) << alvo;
    EXPECT_NE(r.corpo.find("inválido"), std::string::npos) << r.corpo;
  }
  // Stops the server before reading the tables directly; Db().Open() reopens the test's own
  // connection so Le can run.
  srv_.reset();
  Db().Open();
  // The first call handed out 5 and the stored value is 6, so the refused calls did not move this
  // counter.
  EXPECT_EQ(Le("SELECT PROXIMO FROM CODIGOS_001 WHERE TABELA = 'ORV_SEQ' AND CAMPO = 'NUMERO'"),
            "6");
  // No counter was created (the ones listed are the fixtures' own).
  EXPECT_EQ(Le("SELECT COUNT(*) FROM CODIGOS_001 WHERE TABELA NOT IN ('OPERACAO', 'VENDA', 'ENTIDADE', 'PRODUTO', 'DEF_MOV', 'OF2', 'ESTAMPA')"),
            "2");
}

TEST_P(Basicos, DadosEmpresa) {
  // 002's logo set aside: an empty one must read as an empty text.
  Executa("UPDATE EMPRESA SET EMP_LOGO = NULL WHERE EMP_PAT = '_002'");
  // Without this call the endpoint answers an empty array and logs a connection error, as the next
  // test shows.
  ComConfigurador();
  Inicia();
  // emp_numero comes back as a JSON number while every other field is text, and the address keeps
  // its embedded line break.
  EXPECT_EQ(
      Get("/DadosEmpresa?config=1").corpo,
      R"([{"emp_nome":"Confecções Aurora Ltda","emp_endereco":"Rua das Flores \nGalpão 2",)"
      R"("emp_bairro":"Centro","emp_cidade":"Blumenau","emp_estado":"SC",)"
      R"("emp_email":"contato@aurora.example","emp_telefone":"(47) 3333-0000",)"
      R"("emp_pat":"_001","emp_cep":"89010-000","emp_numero":120,"emp_logo":"iVBORw0KGgoA/xA="}])");
  // Nulls stay null, texts keep their blanks, an empty logo is an empty text.
  EXPECT_EQ(Get("/DadosEmpresa?config=2").corpo,
            R"([{"emp_nome":"Aurora Malhas Filial","emp_endereco":null,"emp_bairro":null,)"
            R"("emp_cidade":" Pomerode ","emp_estado":null,"emp_email":null,"emp_telefone":null,)"
            R"("emp_pat":"_002","emp_cep":null,"emp_numero":null,"emp_logo":""}])");
  // An unknown config, a non-numeric one or none at all each give 200 with an empty array, not an
  // error.
  for (const char* alvo : {"/DadosEmpresa?config=3", "/DadosEmpresa?config=x", "/DadosEmpresa"}) {
    auto r = Get(alvo);
    EXPECT_EQ(r.status, 200) << alvo;
    EXPECT_EQ(r.corpo, "[]") << alvo;
  }
}

TEST_P(Basicos, DadosEmpresaWithoutConfiguration) {
  Inicia();
  // The same request as above, but without ComConfigurador.
  EXPECT_EQ(Get("/DadosEmpresa?config=1").corpo, "[]");
  EXPECT_NE(Log().find("Erro ao tentar conectar no ERP."), std::string::npos);
}

TEST_P(Basicos, AcessoLista) {
  Inicia();
  // form takes several names separated by semicolons and matches them whatever their case; each
  // row echoes the form name as stored, which is why one comes back upper-case and the other
  // mixed-case.
  auto v = Json(Get("/AcessoLista?usuario=MARIA&form=cadpedido;cadcliente"));
  EXPECT_EQ(Coluna(v, "form"), (std::vector<std::string>{"CADCLIENTE", "CadPedido"}));
  std::vector<std::string> chaves;
  // The comparison is ordered, so it also fixes the order of the fields in each row.
  for (const auto& [k, x] : v[0].members()) chaves.push_back(k);
  EXPECT_EQ(chaves, (std::vector<std::string>{"usuario", "tipo", "form", "desc_form", "consulta",
                                              "altera", "exclui"}));
  EXPECT_EQ(
      Get("/AcessoLista?usuario=MARIA&form=cadproduto").corpo,
      R"([{"usuario":"MARIA","tipo":"A","form":"CADPRODUTO","desc_form":"Cadastro de produtos",)"
      R"("consulta":"S","altera":"S","exclui":"S"}])");
  // Three forms and the menu entries of her eight dashboard reports.
  EXPECT_EQ(Json(Get("/AcessoLista?usuario=MARIA")).size(), 11u);
  // No rows is reported as an error body, whether the user has no right to the form or the form
  // text holds quotes.
  const std::string vazio =
      Erro("Erro ao processar a busca dos acessos: Nenhum registro encontrado");
  EXPECT_EQ(Get("/AcessoLista?usuario=JOAO&form=cadpedido").corpo, vazio);
  EXPECT_EQ(Get("/AcessoLista?usuario=MARIA&form=x%27)%20OR%20(%271%27=%271").corpo, vazio);
  // A missing usuario gives 400 with a message naming Usuario.
  auto r = Get("/AcessoLista?form=cadpedido");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.corpo, Erro("Parâmetro de consulta inválido. Usuario."));
}

TEST_P(Basicos, AcessoEmpresaListaFallbacks) {
  Inicia();
  struct Caso {
    const char* usuario;
    std::vector<std::string> pats;
  } casos[] = {
      {"MARIA", {"_002"}},        // active accesses only
      {"JOAO", {"_001"}},         // only inactive ones: those
      {"ANA", {"_001", "_002"}},  // none: every company
      {"NINGUEM", {"_001", "_002"}},
  };
  // Each user's companies are compared as a sorted set of pat values; an unknown user falls back
  // the same way as a user with no accesses.
  for (const auto& c : casos) {
    auto v = Json(Get(std::string("/AcessoEmpresaLista?usuario=") + c.usuario));
    EXPECT_EQ(Coluna(v, "pat"), c.pats) << c.usuario;
  }
  // Each row carries only pat and nome.
  EXPECT_EQ(Get("/AcessoEmpresaLista?usuario=MARIA").corpo,
            R"([{"pat":"_002","nome":"Aurora Malhas Filial"}])");
  EXPECT_EQ(Get("/AcessoEmpresaLista").corpo, Erro("Parâmetro de consulta inválido. Usuario."));
}

TEST_P(Basicos, AcessoEmpresaListaEmptyAndErrors) {
  // With EMPRESA empty, even the every-company fallback has nothing to return.
  Executa("DELETE FROM EMPRESA");
  // Without ACESSO the access list meets a database error instead of an empty result.
  Executa("DROP TABLE ACESSO");
  Inicia();
  // An empty company list is an error, not an empty array.
  EXPECT_EQ(Get("/AcessoEmpresaLista?usuario=ANA").corpo,
            Erro("Erro ao processar a busca das empresas: Nenhum registro encontrado"));
  auto r = Get("/AcessoLista?usuario=MARIA");
  EXPECT_EQ(r.status, 400);
  const std::string prefixo = "Erro ao processar a busca dos acessos: ";
  // rfind at position 0 tests for a prefix, because the driver's error text that follows is not
  // fixed here.
  EXPECT_EQ(r.corpo.rfind("[{\"method-error-400\":\"" + prefixo, 0), 0u) << r.corpo;
  EXPECT_NE(Log().find("|" + prefixo), std::string::npos);
}

TEST_P(Basicos, LogLista) {
  Executa("INSERT INTO ARQLOCAL (ARQUIVO) VALUES ('LOG')");
  Inicia();
  // data is a lower bound in day/month/year form: a bound on an entry's own day still returns that
  // entry, a later bound drops the earlier one, and an unreadable or ISO-style date applies no
  // bound. The case of tela in the request does not matter.
  struct Caso {
    const char* filtros;
    std::vector<std::string> chaves;
  } casos[] = {
      {"data=01/03/2025&tela=pedido", {"000010"}},
      {"data=01/01/2025&tela=pedido", {"000009", "000010"}},  // not the lower-case screen
      {"data=01/01/2025&tela=pedido&chave=000009", {"000009"}},
      {"data=10/03/2025&tela=PEDIDO", {"000010"}},
      {"data=x&tela=pedido", {"000009", "000010"}},  // unreadable date: all days
      {"data=2025-03-01&tela=pedido", {"000009", "000010"}},
      {"data=01/01/2025&tela=cliente", {"000001"}},
  };
  for (const auto& c : casos)
    EXPECT_EQ(Coluna(Json(Get(std::string("/LogLista?") + c.filtros)), "chave"), c.chaves)
        << c.filtros;

  // Dates come back in day/month/year form and times as hh:mm:ss, with the stored operation and
  // form names.
  EXPECT_EQ(Get("/LogLista?data=01/03/2025&tela=pedido").corpo,
            R"([{"usuario":"MARIA","data":"10/03/2025","hora":"09:00:00","tela":"PEDIDO",)"
            R"("descricao":"PEDIDO 10 INCLUÍDO","empresa":"_001","chave":"000010",)"
            R"("operacao":"Inclusão","formulario":"OrvQuillon"}])");
  const std::string vazio = Erro("Erro ao processar a lista de logs: Nenhum registro encontrado");
  // Quotes in tela or chave are matched as plain text and find nothing.
  EXPECT_EQ(Get("/LogLista?data=01/01/2025&tela=web").corpo, vazio);
  EXPECT_EQ(Get("/LogLista?data=01/01/2025&tela=%27)%20OR%20(1=1").corpo, vazio);
  EXPECT_EQ(Get("/LogLista?data=01/01/2025&tela=pedido&chave=%27%20OR%20%27%27=%27").corpo, vazio);
  // Both data and tela are required; leaving out either one gives 400.
  for (const char* alvo : {"/LogLista?tela=pedido", "/LogLista?data=01/01/2025"}) {
    auto r = Get(alvo);
    EXPECT_EQ(r.status, 400) << alvo;
    EXPECT_EQ(r.corpo, Erro("Parâmetro de consulta inválido")) << alvo;
  }
}

ORV_INSTANCIA_MOTORES(Basicos);

}  // namespace
