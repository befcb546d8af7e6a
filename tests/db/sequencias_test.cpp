// Record codes from the counter table, company parameters and the audit log.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "data/query.h"
#include "dm/dm.h"
#include "support/db_harness.h"

using namespace orv;

namespace {

// Each test opens a TDM on the harness ERP database, reads results on a connection of its own and
// makes its setup changes through the harness connection, committed at once.
class Sequencias : public teste::DbTest {
 protected:
  // The order matters: the DM's ERP connection is configured, then opened, and only then does
  // CarregaArqLocal run. TabelaCompartilhadaContaNaSuaEmpresa therefore adds its ARQLOCAL row
  // before calling this.
  std::unique_ptr<TDM> NovoDM() {
    auto dm = std::make_unique<TDM>();
    Erp().Configura(dm->OrvDtERP);
    dm->OrvDtERP.Open();
    dm->CarregaArqLocal();
    return dm;
  }
  // One value read on a connection of its own, so only committed work is seen.
  std::string Le(const std::string& sql) {
    auto db = OutraConexao();
    TOrvQuery q(db.get());
    q.SQL.Add(sql);
    q.Open();
    // The marker text for an empty result keeps a missing row apart from a row whose value is
    // empty text.
    return q.IsEmpty() ? "<nenhuma linha>" : q.Fields(0).AsString();
  }
  // The statement is committed at once, so Le, on its own connection, and the DM's connection both
  // see the change.
  void Executa(const std::string& sql) {
    TOrvQuery q(&Db());
    q.SQL.Add(sql);
    q.ExecSQL();
    Db().Commit();
  }
  // This reads PROXIMO for table ORV_SEQ and the given field from the counter table named in
  // codigos, for example CODIGOS_001.
  std::string Contador(const std::string& codigos, const std::string& campo) {
    return Le("SELECT PROXIMO FROM " + codigos + " WHERE TABELA = 'ORV_SEQ' AND CAMPO = '" + campo +
              "'");
  }
};

TEST_P(Sequencias, PrimeiroCodigoCriaOContadorEAvancaForaDaTransacao) {
  auto dm = NovoDM();
  // Work of the request that will be rolled back: the counter must move anyway.
  TOrvQuery q(&dm->OrvDtERP);
  q.SQL.Add("INSERT INTO ORV_SEQ_001 (CODIGO) VALUES ('pendente')");
  q.ExecSQL();

  // The field has no counter row yet. The first call creates it with TAMANHO 5 and leaves PROXIMO
  // at 2, which is already visible to the other connection.
  EXPECT_EQ(dm->ProximoERP("001", "ORV_SEQ", "CODIGO", 5), "00001");
  EXPECT_EQ(Contador("CODIGOS_001", "CODIGO"), "2");
  EXPECT_EQ(Le("SELECT TAMANHO FROM CODIGOS_001 WHERE TABELA = 'ORV_SEQ' AND CAMPO = 'CODIGO'"),
            "5");
  // The leading underscore in "_001" still reaches company 001's counter, so the next code is
  // 00002 and PROXIMO becomes 3.
  EXPECT_EQ(dm->ProximoERP("_001", "ORV_SEQ", "CODIGO", 5), "00002");
  // Rolling back removes the pending insert but not the counter moves, as the next two checks
  // show.
  dm->OrvDtERP.Rollback();
  EXPECT_EQ(Contador("CODIGOS_001", "CODIGO"), "3");
  EXPECT_EQ(Le("SELECT COUNT(*) FROM ORV_SEQ_001 WHERE CODIGO = 'pendente'"), "0");
}

TEST_P(Sequencias, ContadoresGravados) {
  auto dm = NovoDM();
  // The answer has six digits although a width of 5 is passed, so the argument does not decide the
  // length for this stored counter.
  EXPECT_EQ(dm->ProximoERP("001", "ORV_SEQ", "SERIE", 5), "000007");
  // NUMERO points at 3; 00003 and 00004 exist in ORV_SEQ_001.
  EXPECT_EQ(dm->ProximoERP("001", "ORV_SEQ", "NUMERO", 5), "00005");
  EXPECT_EQ(Contador("CODIGOS_001", "NUMERO"), "6");
  // A counter row without PROXIMO starts at 1 instead of never advancing.
  Executa(
      "INSERT INTO CODIGOS_001 (TABELA, CAMPO, PROXIMO, TAMANHO) VALUES ('ORV_SEQ', 'CODIGO', "
      "NULL, 3)");
  // The stored TAMANHO of 3 wins over the argument of 5, giving "001". PROXIMO is then 2.
  EXPECT_EQ(dm->ProximoERP("001", "ORV_SEQ", "CODIGO", 5), "001");
  EXPECT_EQ(Contador("CODIGOS_001", "CODIGO"), "2");
}

TEST_P(Sequencias, TabelaCompartilhadaContaNaSuaEmpresa) {
  Executa("INSERT INTO ARQLOCAL (ARQUIVO) VALUES ('ORV_SEQ_002')");
  auto dm = NovoDM();
  Executa("INSERT INTO ORV_SEQ_002 (CODIGO) VALUES ('0001')");
  // An empty company with a table listed in ARQLOCAL counts in company 002: after the existing
  // 0001 comes 0002, and CODIGOS_002 then holds 3.
  EXPECT_EQ(dm->ProximoERP("", "ORV_SEQ", "CODIGO", 4), "0002");
  EXPECT_EQ(Contador("CODIGOS_002", "CODIGO"), "3");
}

TEST_P(Sequencias, NomesQueNaoSaoIdentificadores) {
  auto dm = NovoDM();
  // Table or field names that are not identifiers raise EDatabaseError. A company code containing
  // an apostrophe raises EEmpresaInvalida instead.
  EXPECT_THROW(dm->ProximoERP("001", "ORV_SEQ", "CODIGO FROM X --", 5), EDatabaseError);
  EXPECT_THROW(dm->ProximoERP("001", "ORV_SEQ;DROP", "CODIGO", 5), EDatabaseError);
  EXPECT_THROW(dm->ProximoERP("0'1", "ORV_SEQ", "CODIGO", 5), EEmpresaInvalida);
}

// Two DMs, each with its own connection, take six codes each at the same time. Together they must
// get exactly 00001 to 00012 with no repeats, and the counter must end at 13.
TEST_P(Sequencias, ChamadasConcorrentesNuncaRepetemCodigo) {
  constexpr int kPorThread = 6;
  // Each thread writes only its own slot of these arrays. The slots are read only after join.
  std::vector<std::string> codigos[2];
  std::string erros[2];
  std::vector<std::unique_ptr<TDM>> dms;
  dms.push_back(NovoDM());
  dms.push_back(NovoDM());
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      try {
        for (int i = 0; i < kPorThread; ++i)
          codigos[t].push_back(dms[t]->ProximoERP("001", "ORV_SEQ", "CODIGO", 5));
      } catch (const std::exception& e) {
        erros[t] = e.what();
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(erros[0], "");
  EXPECT_EQ(erros[1], "");
  std::set<std::string> todos(codigos[0].begin(), codigos[0].end());
  todos.insert(codigos[1].begin(), codigos[1].end());
  // The set is as large as both vectors together only if no code was handed out twice.
  EXPECT_EQ(todos.size(), codigos[0].size() + codigos[1].size());
  std::set<std::string> esperado;
  // MascaraCodigo pads the number to the width. For example, 1 with width 5 gives "00001", as
  // ProximoERP returns.
  for (int i = 1; i <= 2 * kPorThread; ++i) esperado.insert(TDM::MascaraCodigo(i, 5));
  EXPECT_EQ(todos, esperado);
  EXPECT_EQ(Contador("CODIGOS_001", "CODIGO"), std::to_string(2 * kPorThread + 1));
}

TEST_P(Sequencias, Proximo) {
  auto dm = NovoDM();
  // The DM's configuration connection is given the harness configuration database before Proximo
  // reads from it.
  dm->OrvDtConfig.GetDatabase(&Config());
  // The highest configuration in the fixture is 5.
  EXPECT_EQ(dm->Proximo("CONFIG_REPRES", "CONF_CODIGO", 4), "0006");
  TOrvQuery q(&Config());
  q.SQL.Add("CREATE TABLE ORV_VAZIA (CODIGO INTEGER)");
  q.ExecSQL();
  // The new table is committed before Proximo looks at it. An empty table starts at 1, padded here
  // to "001".
  Config().Commit();
  EXPECT_EQ(dm->Proximo("ORV_VAZIA", "CODIGO", 3), "001");
}

TEST_P(Sequencias, BuscaParametro) {
  auto dm = NovoDM();
  // "_001" and the empty company both resolve to company 001 and get "S", while 002 has "N". An
  // unknown type and number raise a runtime_error whose message names both.
  EXPECT_EQ(dm->BuscaParametro("VEN", 210, "_001"), "S");
  EXPECT_EQ(dm->BuscaParametro("VEN", 210, "002"), "N");
  EXPECT_EQ(dm->BuscaParametro("VEN", 210, ""), "S");  // the default company
  try {
    dm->BuscaParametro("FAC", 99, "001");
    FAIL() << "a missing parameter must raise";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "Necessário fazer a conversão dos parâmetros de empresa. Parâmetro tipo: FAC "
                 "número: 99 não existe.");
  }
}

TEST_P(Sequencias, GeraLogERPGravaEConfirmaOTrabalhoPendente) {
  auto dm = NovoDM();
  TOrvQuery q(&dm->OrvDtERP);
  q.SQL.Add("INSERT INTO ORV_SEQ_001 (CODIGO) VALUES ('pendente')");
  q.ExecSQL();

  // The log entry commits the DM's pending insert. The screen and description are stored in upper
  // case, with the apostrophe turned into an acute accent. The key is kept as given, and the user
  // defaults to API.
  dm->GeraLogERP("Alteração de local", "Inclusão do pedido d'água", TDM::oplInclusao, "Ped'1");
  // The given user is stored in upper case, and company "_0_02" is stored as "_002".
  dm->GeraLogERP("x", "y", TDM::oplExclusao, "k", "maria", "_0_02");
  dm->OrvDtERP.Rollback();  // too late: the log entry committed everything before it

  EXPECT_EQ(Le("SELECT COUNT(*) FROM ORV_SEQ_001 WHERE CODIGO = 'pendente'"), "1");
  const std::string linha1 =
      "SELECT USUARIO || '|' || TELA || '|' || DESCRICAO || '|' || EMPRESA || '|' || CHAVE || '|' "
      "|| OPERACAO || '|' || FORMULARIO FROM LOG WHERE CHAVE = ";
  // The lookup doubles the key's apostrophe inside the SQL literal. The operation is stored as a
  // word, and the form column holds one fixed name.
  EXPECT_EQ(Le(linha1 + "'Ped''1'"),
            "API|ALTERAÇÃO DE LOCAL|INCLUSÃO DO PEDIDO D´ÁGUA|_001|Ped'1|Inclusão|OrvQuillon");
  EXPECT_EQ(Le(linha1 + "'k'"), "MARIA|X|Y|_002|k|Exclusão|OrvQuillon");
  // Both entries get the current date in DATA and a value in HORA.
  EXPECT_EQ(Le("SELECT COUNT(*) FROM LOG WHERE DATA = CURRENT_DATE AND HORA IS NOT NULL"), "2");
}

ORV_INSTANCIA_MOTORES(Sequencias);

}  // namespace
