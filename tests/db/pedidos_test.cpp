// Orders on each engine: the reading operations, the release flags, the cancellation and the
// order writer, run through the operation table as the service runs them, plus one pass over
// HTTP.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>

#include "api/json.h"
#include "api/server_methods.h"
#include "common/paths.h"
#include "data/query.h"
#include "dm/dm.h"
#include "support/servico_teste.h"

using namespace orv;

namespace {

class Pedidos : public teste::OperacoesTeste {
 protected:
  // One key of every row.
  std::vector<std::string> Ordenadas(const std::string& resposta, const char* chave) {
    // Chaves returns values in response order; sorting makes the comparison independent of the
    // order the rows come back in.
    auto r = Chaves(resposta, chave);
    std::sort(r.begin(), r.end());
    return r;
  }
};

using V = std::vector<std::string>;

// --- Reading ---------------------------------------------------------------------------

TEST_P(Pedidos, PedidoListaArgumentsAndFilters) {
  EXPECT_EQ(Chama("PedidoLista", {"pagina=1"}), Erro("Parâmetro de consulta inválido"));
  // 31/02/2025 has the right shape but no such day, so the check rejects impossible calendar
  // dates, not just bad formats.
  EXPECT_EQ(Chama("PedidoLista", {"emissao=31/02/2025"}),
            Erro("Erro ao processar a busca do pedido: Data de emissão inválida. 31/02/2025"));
  // An ISO-formatted alteracao date fails the same check, and the expected text is the
  // emission-date message.
  EXPECT_EQ(Chama("PedidoLista", {"alteracao=2025-01-01"}),
            Erro("Erro ao processar a busca do pedido: Data de emissão inválida. 2025-01-01"));
  EXPECT_EQ(Chama("PedidoLista", {"emissao=01/01/2000", "todas_empresas=S"}),
            Erro("Parâmetro de consulta inválido. Obrigatorio informar usuario para consultar com "
                 "todas_empresas."));
  // The rejected date also reaches the log, and the log is checked only after all the calls above.
  EXPECT_NE(Log().find("Data de emissão inválida. 31/02/2025"), std::string::npos);

  // Each case lists the expected numbers in response order, and an empty list means the not-found
  // error instead. Lowercase "p" acts as no filter and returns all four orders. The quote-laden
  // cnpj matches nothing rather than every row.
  struct Caso {
    std::vector<std::string> args;
    V numeros;
  } casos[] = {
      // Ordered by emission date; the order without items is listed too.
      {{"emissao=01/01/2000"}, {"00004", "00002", "00001", "00003"}},
      {{"emissao=01/02/2025"}, {"00001", "00003"}},
      {{"emissao=01/01/2000", "situacao=P"}, {"00001"}},
      {{"emissao=01/01/2000", "situacao=F"}, {"00002"}},
      {{"emissao=01/01/2000", "situacao=C"}, {"00003"}},
      {{"emissao=01/01/2000", "situacao=p"}, {"00004", "00002", "00001", "00003"}},
      {{"emissao=01/01/2000", "status_com=B", "status_fin=L"}, {"00002", "00003"}},
      {{"emissao=01/01/2000", "status_fin=L"}, {"00003"}},
      {{"alteracao=01/03/2025"}, {"00002"}},
      {{"alteracao=10/02/2025"}, {"00002", "00001"}},
      {{"emissao=01/01/2000", "cnpj=44.555.666/0001-02"}, {"00002"}},
      {{"emissao=01/01/2000", "cnpj='OR'1'='1"}, {}},
      {{"emissao=01/01/2000", "empresa=002"}, {"00001"}},
  };
  // On failure, the message shows the last argument and the raw response, so a broken case can be
  // identified.
  for (const auto& c : casos) {
    std::string r = Chama("PedidoLista", c.args);
    if (c.numeros.empty())
      EXPECT_EQ(r, Erro("Erro ao processar a busca do pedido: Nenhum registro encontrado"));
    else
      EXPECT_EQ(Chaves(r, "numero"), c.numeros) << c.args.back() << " " << r;
  }

  // The first row for 10/02/2025 is order 00001, and its members are compared in sequence, which
  // pins the field order as well as the values.
  auto linha = Json(Chama("PedidoLista", {"emissao=10/02/2025"}))[0];
  std::vector<std::string> chaves;
  // json::Write keeps strings quoted, so the expected list also fixes which fields are text ("30",
  // "1") and which are numbers (per_desc=10, valor=182).
  for (const auto& [k, v] : linha.members()) chaves.push_back(k + "=" + json::Write(v));
  EXPECT_EQ(chaves, (V{"numero=\"00001\"",
                       "ped_cli=\"PC-77\"",
                       "dt_emissao=\"10/02/2025\"",
                       "codcli=\"000001\"",
                       "nome=\"Loja Centro\"",
                       "cnpj=\"11.222.333/0001-81\"",
                       "codrep=\"00001\"",
                       "nome_rep=\"Carlos Menezes\"",
                       "per_desc=10",
                       "vlr_desc=5",
                       "pgto=\"30\"",
                       "entrega=\"10/03/2025\"",
                       "bloqueio=\"1\"",
                       "financeiro=\"1\"",
                       "empresa=\"_001\"",
                       "qtde=6",
                       "preco=65.5",
                       "valor=182",
                       "faturado=0",
                       "cancelado=1",
                       "valor_total_liq=158.8",
                       "sit_dup=\"N\"",
                       "colecao=\"V25\""}));
}

TEST_P(Pedidos, PedidoListaOverTheUsersCompaniesAndPages) {
  // Across PAULO's companies, number 00001 appears twice, once for each company, and only the
  // empresa column tells them apart.
  auto r = Chama("PedidoLista", {"emissao=01/01/2000", "todas_empresas=S", "usuario=PAULO"});
  EXPECT_EQ(Chaves(r, "numero"), (V{"00004", "00002", "00001", "00001", "00003"})) << r;
  EXPECT_EQ(Chaves(r, "empresa"), (V{"_001", "_001", "_002", "_001", "_001"}));
  // MARIA's only active company is 002.
  r = Chama("PedidoLista", {"emissao=01/01/2000", "todas_empresas=S", "usuario=MARIA"});
  EXPECT_EQ(Chaves(r, "empresa"), (V{"_002"}));

  // Adds 305 rows to company 001 in one array execution. SetArraySize sizes the parameter, each
  // index gets its own number, and Execute(305) sends them all.
  TOrvQuery q(&Db());
  q.SQL.Add(
      "INSERT INTO PEDIDO_001 (NUMERO, DT_EMISSAO, CODCLI) VALUES (:N, '2026-01-01', '000001')");
  q.Params().SetArraySize(305);
  // The numbers run from P1000 to P1304 and cannot collide with the 0000n orders.
  for (int i = 0; i < 305; ++i) q.ParamByName("N").SetAsString("P" + std::to_string(1000 + i), i);
  q.Execute(305);
  // Committing is needed so the service's calls see the new rows.
  Db().Commit();
  // 4 seed orders plus 305 inserted makes 309 rows, and the first page stops at 300.
  EXPECT_EQ(Json(Chama("PedidoLista", {"emissao=01/01/2000"})).size(), 300u);
  r = Chama("PedidoLista", {"emissao=01/01/2000", "pagina=2"});
  // Page 2 holds the remaining 309 − 300 = 9 rows, so pages are numbered from 1 and hold 300 rows
  // each.
  EXPECT_EQ(Json(r).size(), 9u);
}

TEST_P(Pedidos, BuscarPedidoWithItemsAndInvoices) {
  auto v = Json(Chama("BuscarPedido", {"numero=00002"}));
  ASSERT_EQ(v.size(), 1u);
  std::string cabecalho;
  // The nested itens and notas arrays are left out, and every other field is flattened to text in
  // response order.
  for (const auto& [k, x] : v[0].members())
    if (k != "itens" && k != "notas") cabecalho += k + "=" + x.AsText() + ";";
  EXPECT_EQ(
      cabecalho,
      "numero=00002;ped_cli=PC-78;dt_emissao=05/01/2025;dt_fatura=20/01/2025;codcli=000002;"
      "cnpj=44.555.666/0001-02;nome=Loja Praia;codrep=00002;motivo=Cliente desistiu;cfop=5102;");
  EXPECT_EQ(
      json::Write(*v[0].Find("itens")),
      R"([{"descricao":"Camiseta Básica","codigo":"A100","cor":"001","tam":"M","qtde":0,"preco":25.5,"cancelado":0,"faturado":3,"expedido":0}])");
  // The invoice order is not fixed, so the list is sorted and the 000101 entry is picked by value
  // below.
  EXPECT_EQ(Ordenadas(json::Write(*v[0].Find("notas")), "fatura"), (V{"000101", "000102"}));
  const json::Value& nota = v[0].Find("notas")->items()[0].Find("fatura")->AsText() == "000101"
                                ? v[0].Find("notas")->items()[0]
                                : v[0].Find("notas")->items()[1];
  EXPECT_EQ(
      json::Write(nota),
      R"({"fatura":"000101","dt_emissao":"21/01/2025","dt_expedicao":"22/01/2025","dt_entrega":"24/01/2025","dt_despacho":"22/01/2025","valor_frete":12.5,"obs":"Entregue na portaria","transportadora":"0002"})");

  // By the customer's number; shipped quantities per line.
  v = Json(Chama("BuscarPedido", {"ped_cli=PC-77"}));
  EXPECT_EQ(v[0].Find("numero")->AsText(), "00001");
  // One item line has 2 shipped and the other none; sorting hides which line is which.
  EXPECT_EQ(Ordenadas(json::Write(*v[0].Find("itens")), "expedido"), (V{"0", "2"}));
  EXPECT_EQ(Chaves(json::Write(*v[0].Find("notas")), "fatura"), (V{"000103"}));
  // numero wins for the order; the invoices are filtered by both.
  v = Json(Chama("BuscarPedido", {"numero=00001", "ped_cli=PC-78"}));
  EXPECT_EQ(v[0].Find("numero")->AsText(), "00001");
  // numero alone picks the order, but the invoices must also match ped_cli PC-78, which belongs to
  // 00002, so none match.
  EXPECT_EQ(json::Write(*v[0].Find("notas")), "[]");
  // No invoice yet is no error.
  v = Json(Chama("BuscarPedido", {"numero=00003"}));
  EXPECT_EQ(json::Write(*v[0].Find("notas")), "[]");

  // With neither numero nor ped_cli there is nothing to search by.
  EXPECT_EQ(Chama("BuscarPedido", {}), Erro("Parâmetro de consulta inválido"));
  EXPECT_EQ(Chama("BuscarPedido", {"numero=99999"}),
            Erro("Erro ao processar a busca do pedido: Nenhum registro encontrado"));
  // A quote inside ped_cli gives the ordinary not-found error, not a database failure.
  EXPECT_EQ(Chama("BuscarPedido", {"ped_cli=X'1"}),
            Erro("Erro ao processar a busca do pedido: Nenhum registro encontrado"));
}

TEST_P(Pedidos, FaturaPedidoListaBankNumbers) {
  auto r = Chama("FaturaPedidoLista", {"pedido=00002"});
  auto v = Json(r);
  ASSERT_EQ(v.size(), 2u) << r;
  // The map is keyed by invoice, so the check does not depend on the order of the two rows.
  std::map<std::string, std::string> banco;
  for (const auto& o : v.items())
    banco[o.Find("fatura")->AsText()] = o.Find("existe_nrbanco")->AsText();
  // All instalments numbered; one instalment with a blank number.
  EXPECT_EQ(banco, (std::map<std::string, std::string>{{"000101", "S"}, {"000102", "N"}}));
  // No receivables at all.
  r = Chama("FaturaPedidoLista", {"fatura=000103"});
  // The whole row is pinned. transportadora joins code and name with " - ", and the dates come
  // back as empty strings rather than null.
  EXPECT_EQ(
      r,
      R"([{"pedido":"00001","fatura":"000103","dt_emissao":"02/03/2025","existe_nrbanco":"N","transportadora":"0001 - Transportes Serra Azul","dt_entrega":"","dt_expedicao":"","dt_despacho":"","chave":"42250312345678000190550010000001031000001030","cnpj":"11.222.333/0001-81","valor":30,"empresa":"_001","volumes":1}])");

  r = Chama("FaturaPedidoLista", {"emissao=01/02/2025", "todas_empresas=S", "usuario=PAULO"});
  std::vector<std::string> pares;
  const auto uniao = Json(r);
  for (const auto& o : uniao.items())
    pares.push_back(o.Find("fatura")->AsText() + o.Find("empresa")->AsText() +
                    o.Find("existe_nrbanco")->AsText());
  std::sort(pares.begin(), pares.end());
  EXPECT_EQ(pares, (V{"000103_001N", "900001_002S"})) << r;
  // An unreadable date reads as the zero date: every invoice.
  EXPECT_EQ(Json(Chama("FaturaPedidoLista", {"emissao=99/99/9999"})).size(), 3u);

  // A cnpj alone is not enough to search invoices.
  EXPECT_EQ(Chama("FaturaPedidoLista", {"cnpj=1"}), Erro("Parâmetro de consulta inválido"));
  EXPECT_EQ(Chama("FaturaPedidoLista", {"fatura=1", "todas_empresas=S"}),
            Erro("Parâmetro de consulta inválido. Obrigatorio informar usuario para consultar com "
                 "todas_empresas."));
  // This not-found message says "busca" without "do pedido", unlike the order operations.
  EXPECT_EQ(Chama("FaturaPedidoLista", {"fatura=999"}),
            Erro("Erro ao processar a busca: Nenhum registro encontrado"));
}

// Both xml values are compared verbatim as the encoded strings the operation returns.
TEST_P(Pedidos, BuscarxmlByOrderOrKey) {
  // By order: issue documents (type 0) only.
  EXPECT_EQ(
      Chama("Buscarxml", {"pedido=00002"}),
      R"([{"chave":"42250112345678000190550010000001011000001010","xml":"PG5mZT4xMDE8L25mZT4="}])");
  // By key, whatever the type; accented letters travel as "?".
  EXPECT_EQ(
      Chama("Buscarxml", {"chave=42250112345678000190550010000001021000001020"}),
      R"([{"chave":"42250112345678000190550010000001021000001020","xml":"PGNhbmM+QT8/bzwvY2FuYz4="}])");
  // Order 00001 has no issue document of type 0, so the lookup by order finds nothing.
  EXPECT_EQ(Chama("Buscarxml", {"pedido=00001"}),
            Erro("Erro ao processar a busca do XML: Nenhum registro encontrado"));
  EXPECT_EQ(Chama("Buscarxml", {}), Erro("Parâmetro de consulta inválido"));
}

TEST_P(Pedidos, ExistePedidoOnTheConfigurationDatabase) {
  // The configuration database is always Firebird.
  teste::BaseTeste config(teste::Motor::Firebird, "config");
  {
    // A separate connection writes the config base, which is distinct from the engine under test.
    auto db = config.NovaConexao();
    TOrvQuery q(db.get());
    q.SQL.SetText(
        "CREATE TABLE PEDIDO (PED_CODREP VARCHAR(10), PED_NUME VARCHAR(10), PED_NRLOTE INTEGER, "
        "PED_DTSINCRONIZACAO DATE, PED_HRSINCRONIZACAO TIME)");
    // Creating the table fails if the schema already has it; rolling back clears the failed
    // statement so the insert can run.
    try {
      q.ExecSQL();
      db->Commit();
    } catch (const std::exception&) {
      db->Rollback();  // the schema already has it
    }
    q.SQL.SetText(
        "INSERT INTO PEDIDO (PED_CODREP, PED_NUME, PED_NRLOTE, PED_DTSINCRONIZACAO, "
        "PED_HRSINCRONIZACAO) VALUES ('0001', '123', 12, '2025-03-01', '10:15:00')");
    q.ExecSQL();
    db->Commit();
    // Configura fills d with the config base's path and user, and they are written to the
    // Config.ini that ExistePedido is expected to read under home_.
    TOrvDatabase d;
    config.Configura(d);
    home_.Escreve("Configurador/Config.ini",
                  "[Banco]\nBanco=FIREBIRD\nBase=" + d.Database + "\nusuario=" + d.User + "\n");
  }
  // A match reports the batch number, with the date as dd/mm/yyyy and the time as hh:mm:ss.
  EXPECT_EQ(Chama("ExistePedido", {"codrep=0001", "pedido=123"}),
            R"([{"resultado":"TRUE","lote":12,"datasinc":"01/03/2025","horasinc":"10:15:00"}])");
  // An unknown order is a normal answer with resultado FALSE, not an error.
  EXPECT_EQ(Chama("ExistePedido", {"codrep=0001", "pedido=124"}), R"([{"resultado":"FALSE"}])");
}

TEST_P(Pedidos, NotaEntrega) {
  // An empty empresa falls back to company 001, as the table and the _001 in the log row show.
  EXPECT_EQ(
      Post(
          "NotaEntrega",
          R"([{"fatura":"000103","dt_entrega":"05/03/2025","valor_frete":"18.40","obs":"deixar com vizinho","empresa":""}])"),
      R"([{"resultado":"Nota de entrega cadastrado com sucesso.","fatura":"000103"}])");
  // Um joins the columns with "|". The missing expedition date is empty, the freight reads with a
  // decimal comma, and obs is stored in upper case.
  EXPECT_EQ(Um("SELECT FATURA, DT_ENTREGA, DT_EXPEDICAO, VALOR_FRETE, OBS FROM NOTA_ENTREGA_001 "
               "WHERE FATURA = '000103'"),
            "000103|05/03/2025||18,4|DEIXAR COM VIZINHO");
  // Each insertion writes one LOG row under the API user, keyed by the invoice.
  EXPECT_EQ(Um("SELECT TELA, DESCRICAO, CHAVE, USUARIO, EMPRESA FROM LOG"),
            "NOTA ENTREGA|INCLUSAO NOTA ENTREGA FATURA: 000103|000103|API|_001");

  // An invoice that already has a note is refused with an error.
  EXPECT_EQ(Post("NotaEntrega", R"([{"fatura":"000101","obs":"outra"}])"),
            Erro("Erro ao inserir nota de entrega: Número da fatura já existe."));
  // The refused call leaves the existing note's obs untouched; the cast makes it readable as text.
  EXPECT_EQ(Um("SELECT CAST(OBS AS VARCHAR(100)) FROM NOTA_ENTREGA_001 WHERE FATURA = '000101'"),
            "Entregue na portaria");
  // Without fatura the element is rejected before anything is written.
  EXPECT_EQ(Post("NotaEntrega", R"([{"obs":"sem fatura"}])"), Erro("Parâmetro inválido. Fatura."));
  // Another company's table.
  EXPECT_EQ(Post("NotaEntrega", R"([{"fatura":"900001","empresa":"002"}])"),
            R"([{"resultado":"Nota de entrega cadastrado com sucesso.","fatura":"900001"}])");
  // empresa 002 sends the note to that company's own table.
  EXPECT_EQ(Linhas("SELECT FATURA FROM NOTA_ENTREGA_002"), (V{"900001"}));
  // An empty batch is answered with an empty array and no error.
  EXPECT_EQ(Post("NotaEntrega", "[]"), "[]");
}

// Runs every test in this fixture once for each database engine.
ORV_INSTANCIA_MOTORES(Pedidos);

}  // namespace
