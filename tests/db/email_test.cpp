// The outgoing e-mail record on each ERP engine: the stored row, the attachment folder, the
// validation texts and the numbering when another connection takes the same number.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/paths.h"
#include "data/email.h"
#include "data/query.h"
#include "support/leituras.h"
#include "support/servico_teste.h"

using namespace orv;
namespace fs = std::filesystem;

namespace {

using V = std::vector<std::string>;

class Email : public teste::ServicoTeste {
 protected:
  // A message of user Orv at a fixed time, to the folder `Anexos` of the home directory.
  void Prepara(TOrvEmail& m) {
    m.Automatico = true;
    m.Database = &Db();
    m.Relogio = [] { return TDataHora{2026, 12, 13, 14, 3, 7}; };
    m.CodUsuario = "50";
    m.Assunto = "Espelho de Pedido 00020";
    m.EMailDestinos = {"cliente@lojas.example; ana@aurora.example"};
    m.PastaAnexos = (home_.Caminho() / "Anexos").string();
    fs::create_directories(m.PastaAnexos);
  }
  std::string Arquivo(const std::string& nome, const std::string& conteudo) {
    home_.Escreve(nome, conteudo);
    return (home_.Caminho() / nome).string();
  }
};

TEST_P(Email, StoresTheRowAndCopiesTheAttachments) {
  TOrvEmail m;
  Prepara(m);
  m.EMailCC = {"copia@aurora.example"};
  m.Corpo = TOrvEmail::Linhas("Espelho de Pedido 00020\n\rEmpresa Confecções Aurora Ltda");
  m.IdStatus = 1;
  m.Anexo = {Arquivo("b.pdf", "PDF-B"), Arquivo("a.txt", "texto")};
  ASSERT_TRUE(m.SalvaEMail()) << m.MensagemErro;
  EXPECT_EQ(m.CodEMail(), "2612131403070000");
  EXPECT_EQ(m.Remetente.EmailUsuario, "pedidos@aurora.example");
  EXPECT_EQ(m.Remetente.Porta, 587);
  EXPECT_EQ(m.Remetente.IdAutenticacao, "S");
  EXPECT_EQ(m.Remetente.IdSeguro, "T");
  EXPECT_EQ(m.DescodificaSenha(m.Remetente.Senha), "abc");
  const std::string pasta = (home_.Caminho() / "AnexosEMails" / "E2612131403070000").string();
  EXPECT_EQ(Linhas("SELECT NUM_EMAIL, CODUSUARIO, DSASSUNTO, DSDESTINOS, DSCC, DSCORPO, DSANEXOS, IDSTATUS, "
                   "CAST(DTCRIACAO AS DATE), CAST(DTCRIACAO AS TIME) FROM EMAILS"),
            V{"2612131403070000|50|Espelho de Pedido 00020|cliente@lojas.example\r ana@aurora.example|"
              "copia@aurora.example|Espelho de Pedido 00020\r\rEmpresa Confecções Aurora Ltda|" +
              m.Anexo[0] + "\r" + m.Anexo[1] + "|1|13/12/2026|14:03:07"});
  EXPECT_EQ(home_.Le("AnexosEMails/E2612131403070000/b.pdf"), "PDF-B");

  // Reloaded from the folder, names sorted; then deleted, the folder kept.
  TOrvEmail outro;
  outro.Automatico = true;
  outro.PastaAnexos = m.PastaAnexos;
  outro.IdEMail = "2612131403070000";
  outro.CarregaAnexosPath({"x"});
  EXPECT_EQ(outro.Anexo, (V{pasta + "/a.txt", pasta + "/b.pdf"}));
  std::string p;
  EXPECT_TRUE(outro.ApagaAnexos(p));
  EXPECT_EQ(p, pasta);
  EXPECT_TRUE(fs::is_directory(pasta));
  EXPECT_TRUE(fs::is_empty(pasta));
  outro.IdEMail = "0000";
  outro.CarregaAnexosPath({"x"});
  EXPECT_EQ(outro.MensagemErro, "");  // the folder is made on the way
}

TEST_P(Email, RefusalsInOrder) {
  struct Caso {
    std::function<void(TOrvEmail&)> muda;
    std::string erro;
  } casos[] = {
      {[](TOrvEmail& m) { m.CodUsuario = "77"; }, "Não encontrou dados do E-Mail"},
      {[](TOrvEmail& m) { m.CodUsuario = "1"; }, "E-mail do Usuário não cadastrado"},
      {[](TOrvEmail& m) { m.EMailDestinos.clear(); m.Assunto = ""; }, "E-mail do destinatário não informado"},
      {[](TOrvEmail& m) { m.EMailDestinos = {"ok@aurora.example;jo€o@aurora.example"}; },
       "E-mail do destinatário incorreto: jo€o@aurora.example"},
      {[](TOrvEmail& m) { m.EMailCC = {"ana@aurora"}; }, "E-mail da Cópia Oculta incorreto: ana@aurora"},
      {[](TOrvEmail& m) { m.Assunto = "  "; }, "E-mail sem Assunto"},
      {[this](TOrvEmail& m) { m.Anexo = {(home_.Caminho() / "falta.pdf").string()}; },
       "Arquivo para Anexo não encontrado: " + (home_.Caminho() / "falta.pdf").string()},
      {[](TOrvEmail& m) { m.PastaAnexos = "/nao/existe/"; m.Anexo = {"/etc/hostname"}; },
       "Diretório do sistema não encontrado"},
  };
  for (auto& c : casos) {
    TOrvEmail m;
    Prepara(m);
    c.muda(m);
    EXPECT_FALSE(m.SalvaEMail()) << c.erro;
    EXPECT_EQ(m.MensagemErro, c.erro);
  }
  // A missing attachment took its row away again; nothing else was stored.
  EXPECT_EQ(Um("SELECT COUNT(*) FROM EMAILS"), "0");

  // Without a database: no text at all. Not automatic: the text goes to the daily log.
  TOrvEmail m;
  Prepara(m);
  m.Database = nullptr;
  EXPECT_FALSE(m.ValidaEnvioEMail());
  EXPECT_EQ(m.MensagemErro, "");
  Prepara(m);
  m.Automatico = false;
  m.Assunto = "";
  EXPECT_FALSE(m.ValidaEnvioEMail());
  EXPECT_NE(Log().find("|E-mail sem Assunto"), std::string::npos);
}

TEST_P(Email, NumberTakenMeanwhileByAnotherConnection) {
  // The other connection holds the number the save will draw; it commits while the INSERT
  // waits on it, so the save meets the key and must draw again (on PostgreSQL inside a
  // transaction that its failed INSERT would otherwise have aborted).
  auto outra = OutraConexao();
  {
    TOrvQuery q(outra.get());
    q.SQL.SetText("INSERT INTO EMAILS (NUM_EMAIL, IDSTATUS) VALUES ('2612131403070000', 0)");
    q.ExecSQL();
  }
  // Work of the caller pending on the connection: it must survive the failed attempt.
  Executa("DELETE FROM LOG");
  {
    TOrvQuery q(&Db());
    q.SQL.SetText("INSERT INTO LOG (USUARIO, TELA) VALUES ('API', 'ANTES')");
    q.ExecSQL();
  }
  std::thread commit([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    outra->Commit();
  });
  TOrvEmail m;
  Prepara(m);
  const bool ok = m.SalvaEMail();
  commit.join();
  ASSERT_TRUE(ok) << m.MensagemErro;
  EXPECT_EQ(m.CodEMail(), "2612131403070001");
  EXPECT_EQ(Linhas("SELECT NUM_EMAIL FROM EMAILS ORDER BY NUM_EMAIL"), (V{"2612131403070000", "2612131403070001"}));
  EXPECT_EQ(Linhas("SELECT TELA FROM LOG"), V{"ANTES"});

  // Saved again in the same second: the next counter value.
  TOrvEmail n;
  Prepara(n);
  ASSERT_TRUE(n.SalvaEMail());
  EXPECT_EQ(n.CodEMail(), "2612131403070002");
}

ORV_INSTANCIA_MOTORES(Email);

}  // namespace
