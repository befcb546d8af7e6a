// The standard row conversion, the body fill and the two operation skeletons on real
// databases.
#include "api/result_helpers.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/skeletons.h"
#include "common/paths.h"
#include "data/query.h"
#include "dm/dm.h"
#include "support/db_harness.h"
#include "support/http_cliente.h"
#include "support/leituras.h"

using namespace orv;

namespace {

// Empty fixture over the database harness; ORV_INSTANCIA_MOTORES at the end of the file
// instantiates its parameterised tests.
class ResultadoJSON : public teste::DbTest {};

// Each case runs through both MontaJSONConsulta and MontaJSONConsultaEscrita. Null columns read as
// 0 or "", RECNO never appears, and no rows gives "[]". Row 1 shows the clamp: SALDO_ESTOQUE holds
// -3 and comes out as 0, while QTDE keeps -3.
TEST_P(ResultadoJSON, ConversaoDeLinhas) {
  struct Caso {
    const char* sql;
    const char* json;
  } casos[] = {
      // NUMERIC(15,2) reaches the conversion as floating point on both engines
      {"SELECT VALOR FROM ORV_RESULTADO WHERE ID = 1", R"([{"valor":12.5}])"},
      {"SELECT SALDO_ESTOQUE, QTDE, ESTOQUE FROM ORV_RESULTADO WHERE ID = 1",
       R"([{"saldo_estoque":0,"qtde":-3,"estoque":4.25}])"},
      {"SELECT ID, GRANDE, VALOR, PEQUENO, NOME, DATA, XML FROM ORV_RESULTADO WHERE ID = 2",
       R"([{"id":2,"grande":0,"valor":0,"pequeno":"","nome":"","data":"","xml":""}])"},
      {"SELECT GRANDE, PEQUENO, NOME, DATA, RECNO FROM ORV_RESULTADO WHERE ID = 1",
       R"([{"grande":9000000000,"pequeno":"7","nome":"Camisa Pólo","data":"31/01/2025"}])"},
      {"SELECT OBS FROM ORV_RESULTADO WHERE ID = 1", R"([{"obs":"linha 1 \nlinha 2"}])"},
      {"SELECT XML FROM ORV_RESULTADO WHERE ID = 1", R"([{"xml":"PGE+UD9sbzwvYT4="}])"},
      {"SELECT ID FROM ORV_RESULTADO WHERE ID = 3", "[]"},
      {"SELECT ID FROM ORV_RESULTADO ORDER BY ID", R"([{"id":1},{"id":2}])"},
  };
  // A fresh query per case; both conversions read that same open query and must produce identical
  // text.
  for (const auto& c : casos) {
    TOrvQuery q(&Db());
    q.SQL.Add(c.sql);
    q.Open();
    EXPECT_EQ(json::Write(MontaJSONConsulta(q, 0)), c.json) << c.sql;
    EXPECT_EQ(json::Write(MontaJSONConsultaEscrita(q)), c.json) << c.sql;
  }
}

// LinhaTipada converts only the current row and returns an object, not an array. PEQUENO, which
// the standard conversion writes as "7", comes out here as the number 7.
TEST_P(ResultadoJSON, LinhaTipada) {
  // Narrower than the standard conversion: every integer kind is a number, no stock column
  // is clamped, and a column may be left out or kept only when it holds text.
  TOrvQuery q(&Db());
  q.SQL.Add("SELECT ID, VALOR, SALDO_ESTOQUE, GRANDE, PEQUENO, NOME, DATA, RECNO FROM ORV_RESULTADO ORDER BY ID");
  q.Open();
  // Columns this predicate accepts appear only when they hold text. Row 2's empty NOME is
  // therefore missing, while every other null keeps a 0 or "".
  auto soNome = [](std::string_view coluna) { return coluna == "nome"; };
  EXPECT_EQ(json::Write(LinhaTipada(q, {"recno"}, soNome)),
            R"({"id":1,"valor":12.5,"saldo_estoque":-3,"grande":9000000000,"pequeno":7,"nome":"Camisa Pólo",)"
            R"("data":"31/01/2025"})");
  // Moves to ID 2, the row of nulls.
  q.Next();
  EXPECT_EQ(json::Write(LinhaTipada(q, {"recno"}, soNome)),
            R"({"id":2,"valor":0,"saldo_estoque":0,"grande":0,"pequeno":0,"data":""})");
}

// Today's local date, for the case where an ISO-form date is expected to be stored as today.
// tm_year counts from 1900 and tm_mon from 0, hence the offsets.
TDataHora Hoje() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return TDataHora::Data(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// Keys match lower-cased column names only, so "NOME" leaves the column null. An empty string also
// leaves it null, while JSON null stores "". Text is upper-cased except accented letters ("ação"
// gives "AçãO"). An integer column truncates 12.7 to 12. A blank date stores 30/12/1899.
TEST_P(ResultadoJSON, CorpoParaColunas) {
  struct Caso {
    const char* objeto;
    const char* coluna;
    TOrvValor esperado;  // monostate: the column stays null
  } casos[] = {
      {R"({"nome":"abc"})", "NOME", std::string("ABC")},
      {R"({"nome":null})", "NOME", std::string("")},
      {R"({"nome":""})", "NOME", std::monostate{}},
      {R"({"NOME":"abc"})", "NOME", std::monostate{}},
      {R"({"data":"2025-01-31"})", "DATA", Hoje()},
      {R"({"data":"31/01/2025"})", "DATA", TDataHora::Data(2025, 1, 31)},
      {R"({"data":" "})", "DATA", TDataHora::Data(1899, 12, 30)},
      {R"({"qtde":12.7})", "QTDE", int64_t{12}},
      {R"({"valor":"1.50"})", "VALOR", 1.5},
      {R"({"preco":12.5})", "PRECO", 12.5},
      {R"({"hora":"10:15"})", "HORA", TDataHora::Hora(10, 15, 0)},
      {R"({"obs":"ação"})", "OBS", std::string("AçãO")},
  };
  for (const auto& c : casos) {
    // A new structure per case, so the table holds exactly the one record filled from that case's
    // object.
    auto tb = EstruturaTabela(Db(), "ORV_CORPO");
    json::Document corpo;
    // The body is an array of objects, so each object is wrapped in one.
    ASSERT_TRUE(json::Parse(std::string("[") + c.objeto + "]", corpo)) << c.objeto;
    CorpoParaTabela(corpo.Root(), *tb);
    ASSERT_EQ(tb->RecordCount(), 1);
    EXPECT_EQ(tb->FieldByName(c.coluna).Value(), c.esperado) << c.objeto;
  }
  // A table name carrying a clause and a comment marker is refused with EDatabaseError.
  EXPECT_THROW(EstruturaTabela(Db(), "ORV_CORPO WHERE 1=1 --"), EDatabaseError);
}

// The skeletons open the ERP connection from Orv.ini in the home directory, as requests do.
class Esqueletos : public teste::DbTest {
 protected:
  // The base SetUp runs first because Erp() supplies the settings copied into Orv.ini. Servidor
  // gets host:port only on PostgreSQL and is empty otherwise. The home directory is swapped before
  // the file is written, and dm_ is handed to the parameters so the skeletons connect through it.
  void SetUp() override {
    teste::DbTest::SetUp();
    anterior_ = HomeDir();
    SetHomeDir(home_.Caminho());
    TOrvDatabase db;
    Erp().Configura(db);
    std::string servidor = db.DriverID == "PG" ? db.HostName + ":" + std::to_string(db.Port) : "";
    home_.Escreve("Orv.ini", "[Banco]\nBanco=" + std::string(EhPG() ? "POSTGRES" : "FIREBIRD") +
                                 "\nServidor=" + servidor + "\nBase=" + db.Database +
                                 "\nusuario=" + db.User + "\nsenha=" + db.Password + "\n");
    p_.oDM = &dm_;
  }
  // Connections are closed before the original home directory is restored, which undoes SetUp in
  // reverse order.
  void TearDown() override {
    dm_.FechaConexoes();
    SetHomeDir(anterior_);
    teste::DbTest::TearDown();
  }
  // Log lines are searched for "|" followed by the message text.
  std::string LogDiario() const {
    return teste::LogDoDia(home_.Caminho());
  }
  static std::string Texto(const json::Value& v) { return json::Write(v); }

  teste::HomeTemporaria home_;
  std::filesystem::path anterior_;
  TDM dm_;
  // codigo is sent empty, so an Exige on it fails while one on empresa ("001") passes.
  TParametros p_{{"codigo=", "empresa=001"}};
};

// A read method that opens the given SQL; its empty return means no error, and any other text
// becomes the error answer.
MetodoLeitura Abre(const std::string& sql) {
  return [sql](TDM&, TOrvQuery& q) {
    q.SQL.Add(sql);
    q.Open();
    return std::string();
  };
}

// Requirements are checked before the method runs. The first missing one is named in the answer,
// logged, and the method is never called.
TEST_P(Esqueletos, Leitura) {
  EXPECT_EQ(Texto(Leitura(p_, {}, Abre("SELECT ID, NOME FROM ORV_RESULTADO ORDER BY ID"))),
            R"([{"id":1,"nome":"Camisa Pólo"},{"id":2,"nome":""}])");

  bool chamou = false;
  auto marca = [&](TDM&, TOrvQuery&) {
    chamou = true;
    return std::string("Erro do método.");
  };
  EXPECT_EQ(Texto(Leitura(
                p_, {Exige(p_.Filtro("empresa"), "empresa"), Exige(p_.Filtro("codigo"), "codigo")},
                marca)),
            R"([{"method-error-400":"Parâmetro de consulta inválido. codigo."}])");
  EXPECT_FALSE(chamou);
  EXPECT_NE(LogDiario().find("|Parâmetro de consulta inválido. codigo."), std::string::npos);
  EXPECT_EQ(Texto(Leitura(p_, {}, marca)), R"([{"method-error-400":"Erro do método."}])");

  // Without the member's messages an empty result is an empty array.
  EXPECT_EQ(Texto(Leitura(p_, {}, Abre("SELECT ID FROM ORV_RESULTADO WHERE ID = 3"))), "[]");
}

// With messages, an empty result is refused with the prefix and "Nenhum registro encontrado". A
// failing Open answers with the prefix and the database text. The log writes the prefix without
// its colon.
TEST_P(Esqueletos, LeituraComMensagens) {
  const TMensagens m = Mensagens("Erro ao processar a lista de Cores");
  EXPECT_EQ(
      Texto(Leitura(p_, {}, m, Abre("SELECT ID FROM ORV_RESULTADO WHERE ID = 3"))),
      R"([{"method-error-400":"Erro ao processar a lista de Cores: Nenhum registro encontrado"}])");
  EXPECT_EQ(Texto(Leitura(p_, {}, m, Abre("SELECT ID FROM ORV_RESULTADO WHERE ID = 1"))),
            R"([{"id":1}])");

  json::Value r = Leitura(p_, {}, m, Abre("SELECT * FROM ORV_NAO_EXISTE"));
  ASSERT_EQ(r.size(), 1u);
  const json::Value* erro = r[0].Find("method-error-400");
  ASSERT_NE(erro, nullptr);
  EXPECT_EQ(erro->text().rfind("Erro ao processar a lista de Cores: Erro OrvQuery.Open: ", 0), 0u)
      << erro->text();
  EXPECT_NE(LogDiario().find("|Erro ao processar a lista de Cores Erro OrvQuery.Open: "),
            std::string::npos);
}

// Without Orv.ini there is no connection. Both skeletons then answer "[]" without calling the
// method, even though codigo's requirement would fail. The generic lambda serves as both method
// kinds.
TEST_P(Esqueletos, SemConexaoRespondeVazio) {
  std::filesystem::remove(home_.Caminho() / "Orv.ini");
  bool chamou = false;
  auto marca = [&](TDM&, auto&) {
    chamou = true;
    return std::string();
  };
  EXPECT_EQ(Texto(Leitura(p_, {Exige("", "codigo")}, MetodoLeitura(marca))), "[]");
  ASSERT_TRUE(json::Parse(R"([{"numero":"1"}])", p_.oPostJSON));
  EXPECT_EQ(Texto(Escrita(p_, {.tabela = "ORV_SEQ", .prefixo = "Erro: ", .confirmacao = "ok"},
                          MetodoEscrita(marca))),
            "[]");
  EXPECT_FALSE(chamou);
}

// An empty body never reaches the method. Two objects become two records, and soPrimeiro keeps
// only the first, so the method reports 1.
TEST_P(Esqueletos, Escrita) {
  const TEscrita e{.tabela = "ORV_SEQ",
                   .prefixo = "Erro ao processar sequência: ",
                   .confirmacao = "Sequência cadastrada com sucesso."};
  int chamadas = 0;
  MetodoEscrita conta = [&](TDM&, TOrvMemTable& tb) {
    ++chamadas;
    return tb.RecordCount() == 2 ? std::string() : "registros: " + std::to_string(tb.RecordCount());
  };
  EXPECT_EQ(Texto(Escrita(p_, e, conta)), "[]");  // empty body
  EXPECT_EQ(chamadas, 0);

  ASSERT_TRUE(json::Parse(R"([{"numero":"a1","serie":""},{"codigo":"x"}])", p_.oPostJSON));
  EXPECT_EQ(Texto(Escrita(p_, e, conta)), R"([{"resultado":"Sequência cadastrada com sucesso."}])");
  TEscrita primeiro = e;
  primeiro.soPrimeiro = true;
  EXPECT_EQ(Texto(Escrita(p_, primeiro, conta)), R"([{"method-error-400":"registros: 1"}])");

  // Keys added by the method follow "resultado"; NUMERO, sent as "a1", reads back upper-cased.
  MetodoEscritaResposta comCodigo = [](TDM&, TOrvMemTable& tb, json::Value& resposta) {
    tb.First();
    resposta.Add("numero", json::Value::String(tb.FieldByName("NUMERO").AsString()));
    return std::string();
  };
  EXPECT_EQ(Texto(Escrita(p_, e, comCodigo)),
            R"([{"resultado":"Sequência cadastrada com sucesso.","numero":"A1"}])");

  // A thrown exception's text becomes the error after the prefix, with "\r\n" turned into " \n".
  MetodoEscrita falha = [](TDM&, TOrvMemTable&) -> std::string {
    throw std::runtime_error("linha 1\r\nlinha 2");
  };
  EXPECT_EQ(Texto(Escrita(p_, e, falha)),
            R"([{"method-error-400":"Erro ao processar sequência: linha 1 \nlinha 2"}])");

  // A body element that is not an object fails the fill, and that failure is both answered and
  // logged.
  ASSERT_TRUE(json::Parse(R"([{"numero":"1"},2])", p_.oPostJSON));
  EXPECT_EQ(Texto(Escrita(p_, e, conta)),
            R"([{"method-error-400":"Erro ao processar sequência: Invalid class typecast"}])");
  EXPECT_NE(LogDiario().find("|Erro ao processar sequência: Invalid class typecast"),
            std::string::npos);
}

ORV_INSTANCIA_MOTORES(ResultadoJSON);
ORV_INSTANCIA_MOTORES(Esqueletos);

}  // namespace
