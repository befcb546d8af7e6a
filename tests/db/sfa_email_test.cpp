// The order e-mail of an upload with [Email] Envia=S, on each ERP engine with the
// configuration database on Firebird: the EMAILS row, the PDF's texts and grid, the e-mail
// sources and the orders that must not be mailed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>

#include "data/query.h"
#include "support/erp_home.h"
#include "support/leituras.h"
#include "support/servico_teste.h"

using namespace orv;
namespace fs = std::filesystem;

namespace {

using V = std::vector<std::string>;

// This runs a shell command through popen and returns everything it writes to standard output. If
// popen fails, it returns an empty string. pclose runs as the unique_ptr's deleter, so the pipe is
// closed on every return.
std::string Roda(const std::string& comando) {
  std::string r;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(comando.c_str(), "r"), pclose);
  if (!p) return r;
  std::array<char, 4096> b;
  while (size_t n = fread(b.data(), 1, b.size(), p.get())) r.append(b.data(), n);
  return r;
}

class SfaEmail : public teste::OperacoesTeste {
 protected:
  // Envia("S") writes the configurator's Config.ini before cfg_ connects, so each test starts with
  // mailing switched on.
  void SetUp() override {
    OperacoesTeste::SetUp();
    ComConfigurador();
    Envia("S");
    cfg_ = config_->NovaConexao();
  }
  void TearDown() override {
    cfg_.reset();
    OperacoesTeste::TearDown();
  }
  void Envia(const std::string& envia) {
    // The file always gets the database section. An empty envia writes no [Email] section at all,
    // not even an empty switch. PastaAnexo points at the Saida folder under home, with a trailing
    // slash.
    home_.Escreve("Configurador/Config.ini", teste::SecaoBanco(*config_) +
                                                 (envia.empty() ? "" : "[Email]\nEnvia=" + envia + "\nPastaAnexo=" +
                                                                           (home_.Caminho() / "Saida").string() + "/\n"));
    fs::create_directories(home_.Caminho() / "Saida");
  }
  void Cfg(const std::string& sql) {
    TOrvQuery q(cfg_.get());
    q.SQL.SetText(sql);
    q.ExecSQL();
    cfg_->Commit();
  }
  std::string Lote(const std::vector<std::string>& pedidos, const std::string& codrep = "0001") {
    std::string corpo = "[";
    for (size_t i = 0; i < pedidos.size(); ++i) corpo += (i ? "," : "") + pedidos[i];
    // The orders are joined into one JSON array and posted with the representative code and lot 9.
    return OperacoesTeste::Post("UpdateEnviaInformacoes", corpo + "]", {"codrep=" + codrep, "lote=9"});
  }
  static std::string Pedido(const std::string& numero, const std::string& ccli, const std::string& cnpj,
                            const std::string& itens, int config = 8, const std::string& extra = "") {
    // The dates, terms, 2.5 discount, CIF flag and note are the same for every order. The extra
    // text is appended raw after the items array, so it must begin with a comma, as Cliente's
    // output does.
    return R"({"ped_nume":")" + numero + R"(","ped_ccli":")" + ccli + R"(","ped_cc_cnpj":")" + cnpj +
           R"(","ped_dtem":"10/12/2026","ped_dten":"20/01/2027","ped_conp":"30/60","ped_pdesc":2.5,"ped_cif":"0",)"
           R"("ped_obse":"Entregar pela manhã","ped_config":)" + std::to_string(config) + R"(,"itens":[)" + itens + "]" +
           extra + "}";
  }
  static std::string Item(int n, const std::string& codi, const std::string& cor, const std::string& tam,
                          double qtde, double prec) {
    // std::to_string on a double writes six decimals, so a quantity of 2 travels as 2.000000.
    return R"({"pedit_item":)" + std::to_string(n) + R"(,"pedit_codi":")" + codi + R"(","pedit_cor":")" + cor +
           R"(","pedit_tam":")" + tam + R"(","pedit_qtde":)" + std::to_string(qtde) + R"(,"pedit_prec":)" +
           std::to_string(prec) + "}";
  }
  static std::string Cliente(const std::string& codi, const std::string& cnpj, const std::string& nome,
                             const std::string& mail) {
    // The leading comma lets the result be passed straight in as Pedido's extra text.
    return R"(,"cliente":{"cli_codi":")" + codi + R"(","cli_nome":")" + nome + R"(","cli_cnpj":")" + cnpj +
           R"(","cli_mail":")" + mail + R"("})";
  }
  // The ERP's customer 00003 (by its tax number) with an e-mail.
  void ClienteNoERP(const std::string& email) {
    // The ERP customer is inserted with the tax number that the orders send as 33444555000110.
    Executa("INSERT INTO ENTIDADE_001 (CODCLI, NOME, CNPJ, EMAIL) VALUES ('000170', 'Loja Enviada', "
            "'33.444.555/0001-10', '" + email + "')");
  }
  fs::path Logs() { return home_.Caminho() / "Logs_OrvServicoApl"; }
  std::vector<fs::path> PDFs(const fs::path& pasta) {
    std::vector<fs::path> r;
    // A missing folder gives an empty list. The search goes into subfolders, and the paths are
    // sorted so they can be compared with expected lists.
    if (fs::is_directory(pasta))
      for (const auto& e : fs::recursive_directory_iterator(pasta))
        if (e.path().extension() == ".pdf") r.push_back(e.path());
    std::sort(r.begin(), r.end());
    return r;
  }
  std::unique_ptr<TOrvDatabase> cfg_;
};

// Words of one page of `pdftotext -bbox`: text and left edge.
struct Palavra {
  std::string texto;
  // x and y are the word's xMin and yMin, in points from the page's top-left corner, as pdftotext
  // gives them.
  double x, y;
};
std::vector<Palavra> Palavras(const fs::path& pdf) {
  // Errors from pdftotext are thrown away. A missing or unreadable file just yields no words.
  const std::string xml = Roda("pdftotext -bbox '" + pdf.string() + "' - 2>/dev/null");
  std::vector<Palavra> r;
  // The pattern needs yMin to follow xMin directly. The word text is taken as written, without
  // turning XML entities back into characters.
  static const std::regex palavra(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)"[^>]*>([^<]*)</word>)re");
  for (std::sregex_iterator it(xml.begin(), xml.end(), palavra), fim; it != fim; ++it)
    r.push_back({(*it)[3].str(), std::stod((*it)[1].str()), std::stod((*it)[2].str())});
  return r;
}

TEST_P(SfaEmail, OneOrderStoredPrintedAndHandedOver) {
  ClienteNoERP("enviada@lojas.example");
  const std::string itens = Item(1, "A100", "001", "P", 2, 10) + "," + Item(2, "A100", "001", "G", 5, 12) + "," +
                            Item(3, "A100", "002", "M", 1, 10) + "," + Item(4, "B200", "009", "U", 3, 7.5) + "," +
                            Item(5, "A100", "001", "XX", 4, 10);
  EXPECT_EQ(Lote({Pedido("00050", "00003", "33444555000110", itens)}),
            R"([{"resultado":"TRUE","pedrejeitados":"","CodClientes":[]}])");

  const V linhas = Linhas("SELECT NUM_EMAIL, CODUSUARIO, DSASSUNTO, DSDESTINOS, DSCC, DSCORPO, DSANEXOS, IDSTATUS "
                          "FROM EMAILS");
  ASSERT_EQ(linhas.size(), 1u);
  // The first 16 characters are the e-mail number: twelve digits followed by 0000.
  const std::string num = linhas[0].substr(0, 16);
  EXPECT_TRUE(std::regex_match(num, std::regex("[0-9]{12}0000"))) << num;
  const fs::path anexo = Logs() / "00050-0001.pdf";
  // The row holds user 50, the subject, and the customer's then the representative's address
  // separated by \r. CC is empty, then come the body, the attachment path in the log folder and
  // status 0.
  EXPECT_EQ(linhas[0], num + "|50|Espelho de Pedido 00050|enviada@lojas.example\rana@aurora.example||"
                             "Espelho de Pedido 00050 do Representante Ana Souza\r\rEmpresa Confecções Aurora Ltda|" +
                             anexo.string() + "|0");
  // Handed over: in the sender's folder, gone from the log folder.
  EXPECT_EQ(PDFs(Logs()), std::vector<fs::path>{});
  // The handed-over copy sits under Saida/EMails, in a folder named E plus the e-mail number.
  const fs::path pdf = home_.Caminho() / "Saida" / "EMails" / ("E" + num) / "00050-0001.pdf";
  ASSERT_TRUE(fs::exists(pdf));

  const std::string texto = Roda("pdftotext -layout '" + pdf.string() + "' -");
  // The PDF must contain the company and representative, the terms written out as days, the
  // discount, the customer, both addresses, the colours and the totals labels.
  for (const char* t : {"Confecções Aurora Ltda", "Emissão de Pedido", "Pág.: 1/1", "wEspelhoPF", "00050",
                        "10/12/2026", "20/01/2027", "Ana Souza", "ana@aurora.example", "30 e 60 dias", "2,5%", "CIF",
                        "LOJA ENVIADA", "33.444.555/0001-10", "enviada@lojas.example;ana@aurora.example",
                        "Camiseta Básica", "Branco", "Preto", "Qtde.", "Preço", "Valor", "Total do Produto:",
                        "Totais:", "Total Liquido do Pedido:", "ENTREGAR PELA MANH", "Rua das Flores Galpão 2 - Centro"})
    EXPECT_NE(texto.find(t), std::string::npos) << t << "\n" << texto;
  // Branco: 2 × 10 + 5 × 12 (size XX is not registered); Preto 1 × 10; B200 is in no
  // configuration, so it prints blank, without sizes and counts nothing. 2.5 % off 90,00.
  for (const char* t : {"80,00", "90,00", "7,50", "2,25", "87,75", "10,00"})
    EXPECT_NE(texto.find(t), std::string::npos) << t << "\n" << texto;
  // Size XX is not registered, so it must not appear anywhere in the text.
  EXPECT_EQ(texto.find("XX"), std::string::npos);

  // The quantities stand under their sizes: 2, 0, 5 under P, M, G.
  const auto w = Palavras(pdf);
  // Left edges of three words on one line, the first line below `abaixo` that has them.
  auto tres = [&](const char* a, const char* b, const char* c, double abaixo) {
    // Only a word equal to a below the limit can start a match. Same-line words are those within
    // 0.1 point of its y. The first b to its right is taken, then the first c right of that b.
    for (const auto& pa : w) {
      if (pa.texto != a || pa.y <= abaixo) continue;
      std::array<double, 4> r{pa.x, -1, -1, pa.y};
      for (const auto& o : w)
        if (std::abs(o.y - pa.y) < 0.1 && o.x > pa.x) {
          if (o.texto == b && r[1] < 0) r[1] = o.x;
          else if (o.texto == c && r[1] > 0 && o.x > r[1] && r[2] < 0) r[2] = o.x;
        }
      if (r[1] > 0 && r[2] > 0) return r;
    }
    // If no line has all three words, the sentinel's negative edges make the checks below fail.
    return std::array<double, 4>{-1, -2, -3, -4};
  };
  // The quantities are searched only below the size header's line, so the header's own words
  // cannot match.
  const auto tam = tres("P", "M", "G", 0), qtd = tres("2", "0", "5", tam[3]);
  ASSERT_GT(tam[0], 0);
  // y grows down the page, so this requires the quantities to sit on a line within 20 points below
  // the sizes.
  EXPECT_LT(qtd[3] - tam[3], 20);  // the next line
  // Each quantity's left edge lies within half a point of its size's, and the size columns are
  // evenly spaced.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(qtd[i], tam[i], 0.5) << i;
  EXPECT_NEAR(tam[1] - tam[0], tam[2] - tam[1], 0.5);

  const std::string log = Log();
  const std::string r = "Representante (0001) ";
  // pos moves to each line as it is found, so the lines must appear in this order. Each one is
  // preceded by '|' and ends in CRLF.
  size_t pos = 0;
  for (const std::string& l : {r + "Iniciando o processo de montagem da grade e envio de E-Mail com *.PDF",
                               r + "Iniciando a montagem da grade do pedido 00050",
                               r + "Iniciando a exportação do *.PDF do pedido 00050",
                               r + "Finalizando a exportação do *.PDF do pedido 00050",
                               r + "Iniciando a gravação do E-Mail do pedido 00050",
                               r + "Finalizando a gravação do E-Mail do pedido 00050",
                               r + "Finalizando a montagem da grade do pedido 00050",
                               r + "Finalizando o processo de montagem da grade e envio de E-Mail com *.PDF"}) {
    const size_t a = log.find("|" + l + "\r\n", pos);
    EXPECT_NE(a, std::string::npos) << l;
    // A missing line leaves pos where it was, so the lines after it are still checked.
    if (a != std::string::npos) pos = a;
  }
}

TEST_P(SfaEmail, TwoPagesSmallGridAndTheLogo) {
  // Seventy colours of A100 run onto a second page; C300's eleven sizes print small.
  std::string itens = Item(1, "C300", "005", "ESPEC", 1, 200);
  // Seventy A100 items with colours 100 to 169, plus C300's one item, fill more than one page.
  for (int i = 0; i < 70; ++i) itens += "," + Item(2 + i, "A100", std::to_string(100 + i), "M", 1, 10);
  // 00051 is accepted while its customer has no address anywhere, so it produces neither a row nor
  // a PDF.
  ASSERT_EQ(Json(Lote({Pedido("00051", "00003", "33444555000110", itens)}))[0].Find("resultado")->AsText(), "TRUE");
  // 00051's customer had an address nowhere: no PDF, no e-mail. Now the ERP has one.
  ClienteNoERP("enviada@lojas.example");
  EXPECT_EQ(Um("SELECT COUNT(*) FROM EMAILS"), "0");
  EXPECT_EQ(PDFs(Logs()), std::vector<fs::path>{});
  ASSERT_EQ(Lote({Pedido("00052", "00003", "33444555000110", itens)}),
            R"([{"resultado":"TRUE","pedrejeitados":"","CodClientes":[]}])");
  // Only 00052's PDF is in Saida.
  auto pdfs = PDFs(home_.Caminho() / "Saida");
  ASSERT_EQ(pdfs.size(), 1u);
  const std::string texto = Roda("pdftotext -layout '" + pdfs[0].string() + "' -");
  EXPECT_NE(texto.find("Pág.: 1/2"), std::string::npos) << texto;
  EXPECT_NE(texto.find("Pág.: 2/2"), std::string::npos);
  EXPECT_NE(texto.find("Vestido Longo"), std::string::npos);
  EXPECT_NE(texto.find("ESPEC"), std::string::npos);
  EXPECT_NE(texto.find("70"), std::string::npos);  // A100's pieces
  const std::string info = Roda("pdfinfo '" + pdfs[0].string() + "'");
  // pdfinfo must report two pages of A4 size.
  EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +2\n"))) << info;
  // The A4 size is checked in the exact text pdfinfo prints.
  EXPECT_NE(info.find("595.276 x 841.89 pts (A4)"), std::string::npos) << info;
  // 001's logo bytes do not decode: left out.
  EXPECT_EQ(Roda("pdfimages -list '" + pdfs[0].string() + "' | tail -n +3 | wc -l"), "0\n");
  // The small grid: C300's size words are shorter than A100's.
  const auto w = Palavras(pdfs[0]);
  // C300's size word must be a word of its own in the bounding-box output.
  EXPECT_TRUE(std::any_of(w.begin(), w.end(), [](const auto& p) { return p.texto == "ESPEC"; }));

  // Company 002 (configuration 9) prints its logo.
  ASSERT_EQ(Lote({Pedido("00053", "00300", "12121212000112", Item(1, "A100", "001", "P", 1, 10), 9,
                         Cliente("00300", "12121212000112", "Loja Filial", "filial@lojas.example"))}),
            R"([{"resultado":"TRUE","pedrejeitados":"","CodClientes":[{"codcli":"00006","codclirep":"00300"}]}])");
  // The customer sent with 00053 becomes ERP customer 00006, and its PDF must embed one image and
  // print company 002's name.
  pdfs = PDFs(home_.Caminho() / "Saida");
  const auto logo = std::find_if(pdfs.begin(), pdfs.end(), [](const fs::path& p) {
    return p.filename() == "00053-0001.pdf";
  });
  ASSERT_NE(logo, pdfs.end());
  // pdfimages -list prints two header lines. tail drops them, and wc counts the images that
  // remain.
  EXPECT_EQ(Roda("pdfimages -list '" + logo->string() + "' | tail -n +3 | wc -l"), "1\n");
  EXPECT_NE(Roda("pdftotext '" + logo->string() + "' -").find("Aurora Malhas Filial"), std::string::npos);
}

TEST_P(SfaEmail, EachEmailSourceAndAnAddressFoundNowhere) {
  ClienteNoERP("enviada@lojas.example");
  // This gives the configuration's customer 00002 an address.
  Cfg("UPDATE CLIENTE SET CLI_MAIL = 'recebida@lojas.example' WHERE CLI_CODI = '00002'");
  const std::string item = Item(1, "A100", "001", "P", 1, 10);
  // The four orders each take their address from a different place. The customer sent with 00060
  // becomes ERP customer 00006.
  EXPECT_EQ(Lote({Pedido("00060", "00100", "66777888000199", item,
                         1, Cliente("00100", "66777888000199", "Loja do Lote", "lote@lojas.example")),
                  Pedido("00061", "00003", "33444555000110", item),    // the ERP's
                  Pedido("00062", "00004", "44555666000102", item),    // the ERP's, without one
                  Pedido("00063", "00002", "22333444000105", item)}),  // the configuration's
            R"([{"resultado":"TRUE","pedrejeitados":"","CodClientes":[{"codcli":"00006","codclirep":"00100"}]}])");
  // The rows follow NUM_EMAIL order. The address that came with the upload is stored in upper
  // case, and 00062, which has no address anywhere, is missing.
  EXPECT_EQ(Linhas("SELECT DSASSUNTO, DSDESTINOS FROM EMAILS ORDER BY NUM_EMAIL"),
            (V{"Espelho de Pedido 00060|LOTE@LOJAS.EXAMPLE\rana@aurora.example",  // the upload's upper case
               "Espelho de Pedido 00061|enviada@lojas.example\rana@aurora.example",
               "Espelho de Pedido 00063|recebida@lojas.example\rana@aurora.example"}));
  // An order without any address never starts its grid, so the log does not mention it.
  EXPECT_EQ(Log().find("grade do pedido 00062"), std::string::npos);
  EXPECT_EQ(PDFs(Logs()), std::vector<fs::path>{});
  // Three PDFs, one per mailed order, were handed over to Saida.
  EXPECT_EQ(PDFs(home_.Caminho() / "Saida").size(), 3u) << Log();
}

TEST_P(SfaEmail, NoRepresentativeCopyAndNoSendingUser) {
  // 0003 has no DSEMAIL: the customer alone.
  Cfg("UPDATE CLIENTE SET CLI_MAIL = 'clara@lojas.example' WHERE CLI_CODI = '00005'");
  const std::string item = Item(1, "A100", "001", "P", 1, 10);
  Lote({Pedido("00070", "00005", "55666777000150", item)}, "0003");
  // Representative 0003 has no address of its own, so the customer's address is the only
  // destination.
  EXPECT_EQ(Linhas("SELECT DSDESTINOS FROM EMAILS"), V{"clara@lojas.example"});

  // Without the user Orv the record is refused and the PDF stays in the log folder.
  Executa("DELETE FROM ACESSO_USUARIOS WHERE NOME = 'Orv'");
  Lote({Pedido("00071", "00005", "55666777000150", item)}, "0003");
  // With the sending user deleted, the e-mail row is refused. The count stays at the earlier
  // order's one row, and 00071's PDF stays in the log folder.
  EXPECT_EQ(Um("SELECT COUNT(*) FROM EMAILS"), "1");
  EXPECT_EQ(PDFs(Logs()), std::vector<fs::path>{Logs() / "00071-0003.pdf"});
  EXPECT_NE(Log().find("|Representante (0003) Problema na gravação do E-Mail do pedido 00071 Erro: "
                       "Não encontrou dados do E-Mail\r\n"),
            std::string::npos);
  // The search starts at the first mention of 00071, so only a closing line after that order
  // counts.
  EXPECT_EQ(Log().find("Finalizando o processo de montagem da grade e envio de E-Mail com *.PDF\r\n",
                       Log().find("pedido 00071")),
            std::string::npos);
}

TEST_P(SfaEmail, OnlyOrdersThisLotStoredAndSafeNames) {
  ClienteNoERP("enviada@lojas.example");
  const std::string item = Item(1, "A100", "001", "P", 1, 10);
  // Refused, then stored: the second keeps no PDF behind although the first left a text.
  // 00081 twice: the second copy is not stored and not mailed again. 00082's customer cannot
  // be written: not stored, not mailed. "../.." would write outside the log folder.
  const std::string r = Lote({Pedido("00080", "00100", "66777888000199", item, 1,
                                     Cliente("00100", "66777888000199", "Loja Errada", "jo€o@lojas.example")),
                              Pedido("00081", "00003", "33444555000110", item),
                              Pedido("00081", "00003", "33444555000110", Item(2, "A100", "002", "G", 9, 10)),
                              Pedido("00082", "00200", "77888999000111", item, 1,
                                     Cliente("00200", "77888999000111", std::string(70, 'X'), "x@lojas.example")),
                              Pedido("../..", "00003", "33444555000110", item)});
  // The repeated 00081 is rejected as already stored, and 00082 is rejected because its
  // 70-character name cannot be written.
  EXPECT_NE(r.find("Pedido Rejeitado: 00081 - Já cadastrado na Empresa! Favor Verificar"), std::string::npos) << r;
  EXPECT_NE(r.find("Pedido Rejeitado: 00082 - Não Encontrou o Cliente!"), std::string::npos) << r;
  // Only the first 00081 reaches EMAILS.
  EXPECT_EQ(Linhas("SELECT DSASSUNTO FROM EMAILS"), V{"Espelho de Pedido 00081"});
  // 00080's e-mail record is refused over its non-ASCII address, so its PDF stays in the log
  // folder.
  EXPECT_EQ(PDFs(Logs()), std::vector<fs::path>{Logs() / "00080-0001.pdf"});
  const std::string log = Log();
  EXPECT_NE(log.find("|Representante (0001) Problema na gravação do E-Mail do pedido 00080 Erro: "
                     "E-mail do destinatário incorreto: JO€O@LOJAS.EXAMPLE\r\n"),
            std::string::npos) << log.substr(log.find("pedido 00080"), 400);
  // The order numbered ../.. fails at the PDF export, and no file lands in home itself.
  EXPECT_NE(log.find("|Representante (0001) Problema ao exportar o *.PDF do pedido ../.. Erro: "), std::string::npos);
  EXPECT_EQ(log.find("grade do pedido 00082"), std::string::npos);
  EXPECT_FALSE(fs::exists(home_.Caminho() / "..-0001.pdf"));
  // Under home there are just 00080's PDF in the log folder and 00081's in Saida.
  EXPECT_EQ(PDFs(home_.Caminho()).size(), 2u);
  // The last order handled failed: no closing line.
  EXPECT_EQ(log.find("Finalizando o processo de montagem"), std::string::npos);
}

TEST_P(SfaEmail, SwitchAbsentSendsNothing) {
  ClienteNoERP("enviada@lojas.example");
  // Config.ini is rewritten without the [Email] section after SetUp.
  Envia("");
  Lote({Pedido("00090", "00003", "33444555000110", Item(1, "A100", "001", "P", 1, 10))});
  EXPECT_EQ(Um("SELECT COUNT(*) FROM EMAILS"), "0");
  EXPECT_EQ(Log().find("montagem da grade"), std::string::npos);
  // Neither home nor any folder under it holds a PDF.
  EXPECT_EQ(PDFs(home_.Caminho()), std::vector<fs::path>{});
}

// Each test of the fixture runs once for each ERP engine.
ORV_INSTANCIA_MOTORES(SfaEmail);

}  // namespace
