// The order e-mail of a sales-force upload: each order this lot stored is printed as a PDF with
// its size grid and queued in EMAILS for the outside mail sender. Everything is logged; nothing
// reaches the upload's answer.
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/ini.h"
#include "common/paths.h"
#include "common/texto.h"
#include "data/email.h"
#include "data/memtable.h"
#include "dm/dm.h"
#include "dm/selects.h"
#include "reports/pedido_pdf.h"

namespace fs = std::filesystem;

namespace orv {

namespace {

// A column the table lacks reads as empty text instead of raising, so the same helper serves the
// order, item and client tables and the queries.
std::string Campo(TOrvDataSet& t, const char* nome) {
  TOrvField* f = t.FindField(nome);
  return f ? f->AsString() : std::string();
}

// Same rule as `Campo`, for numbers: a missing column gives 0.0.
double Numero(TOrvDataSet& t, const char* nome) {
  TOrvField* f = t.FindField(nome);
  return f ? f->AsFloat() : 0.0;
}

// The stored tax number with its punctuation and blanks removed, compared with the one sent.
std::string CNPJSoDigitos(const std::string& coluna, const std::string& cnpj) {
  // Only the stored column is stripped of '.', '-', '/' and ' '; `cnpj` is quoted as it comes. So
  // a stored "1.2-3/4" becomes "1234" and matches only a sent value that is already "1234".
  return "WHERE REPLACE(REPLACE(REPLACE(REPLACE(" + coluna + ", '.', ''), '-', ''), '/', ''), ' ', '') = " +
         QuotedStr(cnpj);
}

// The PDF's name comes from the client: it must stay a plain name inside the log folder.
bool NomeArquivoSeguro(const std::string& nome) {
  // The name may have 1 to 100 characters, each an ASCII letter, digit, '-' or '_'. A name with
  // '/', '.', a blank or any other character fails, so it cannot name a path outside the folder.
  return !nome.empty() && nome.size() <= 100 &&
         std::all_of(nome.begin(), nome.end(), [](unsigned char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_';
         });
}

// Delphi's Insert: `sub` goes in before 1-based position `pos`, or at the end beyond it.
void Insere(std::string& s, const std::string& sub, size_t pos) {
  // Example: s "abc", Insere(s, "X", 2) gives "aXbc"; position 10 gives "abcX". Position 0 makes
  // pos - 1 wrap to the largest size_t, so the text is also appended.
  s.insert(std::min(pos - 1, s.size()), sub);
}

// Descriptions of one product and colour, keyed in the lot's map by (PROD_CODI, PAIT_COR).
struct ProdutoLote {
  std::string descricao, dsCor;
};

// One uploaded item line of the order being printed.
struct ItemPedido {
  std::string codigo, cor, tam;
  double qtde = 0, preco = 0;
};

// The size grid of one order: one row per product and colour, in order of first appearance.
std::vector<relatorio::ItemPDF> MontaGrade(TOrvDatabase& config, const std::vector<ItemPedido>& itens,
                                           const std::map<std::pair<std::string, std::string>, ProdutoLote>& produtos,
                                           int pedConfig) {
  struct Linha {
    std::string codigo, cor;
    double preco;
  };
  std::vector<Linha> grade;
  std::set<std::pair<std::string, std::string>> vistos;
  // The set keeps only the first item of each (code, colour) pair. That item's price becomes the
  // row's `preco`; later items of the pair do not change it.
  for (const auto& it : itens)
    if (vistos.insert({it.codigo, it.cor}).second) grade.push_back({it.codigo, it.cor, it.preco});

  std::vector<relatorio::ItemPDF> r;
  std::vector<std::string> tamanhos;
  TOrvQuery q(&config);
  for (size_t i = 0; i < grade.size(); ++i) {
    const Linha& g = grade[i];
    relatorio::ItemPDF row;
    row.codigo = g.codigo;
    row.cdCor = g.cor;
    // A product and colour the configuration does not have prints blank.
    auto p = produtos.find({g.codigo, g.cor});
    if (p != produtos.end()) {
      row.descricao = p->second.descricao;
      row.dsCor = p->second.dsCor;
    }
    // Sizes are read again only when the product code differs from the previous grid row. Rows are
    // in order of first appearance, so colours of one product that are not adjacent in the items
    // repeat the query. Only the first row of each run gets `tamanhos`.
    if (i == 0 || g.codigo != grade[i - 1].codigo) {
      q.Close();
      q.SQL.Clear();
      q.SQL.Add("SELECT DISTINCT PI.PAIT_CODI, PI.PAIT_TAM, PI.PAIT_POS_TAM ");
      q.SQL.Add("FROM PA_ITEN PI ");
      q.SQL.Add("WHERE PI.PAIT_CODI = " + QuotedStr(g.codigo));
      q.SQL.Add("AND PI.PAIT_CONFIG = " + std::to_string(pedConfig));
      q.SQL.Add("ORDER BY PI.PAIT_POS_TAM ");
      q.Open();
      // Sizes are inserted at 1-based positions 1, 7, 13, …, so each starts a 6-wide column.
      // Insertion pushes the padding right rather than overwriting it. Example: "P" then "M" give
      // "P     M" followed by the padding.
      std::string linha(59, ' ');
      size_t pos = 1;
      tamanhos.clear();
      for (; !q.Eof(); q.Next(), pos += 6) {
        const std::string tam = q.FieldByName("PAIT_TAM").AsString();
        Insere(linha, tam, pos);
        // The trimmed first four characters are kept. An item's PEDIT_TAM must equal exactly that
        // text to be counted under the size.
        tamanhos.push_back(Apara(tam).substr(0, 4));
      }
      row.tamanhos = linha;
    }
    // The quantity line uses the same 6-column steps as the size line, so each number sits under
    // its size.
    std::string linha(58, ' ');
    size_t pos = 1;
    // For each size, the first item with the same code, colour and size supplies the quantity; a
    // size without one prints 0. Example: sizes P and M, item P with quantity 2 at price 10:
    // quantidade 2, valor 20, and M shows 0.
    for (const std::string& tam : tamanhos) {
      const ItemPedido* achado = nullptr;
      for (const auto& it : itens)
        if (it.codigo == g.codigo && it.cor == g.cor && it.tam == tam) {
          achado = &it;
          break;
        }
      const double q = achado ? achado->qtde : 0;
      Insere(linha, relatorio::TextoNumero(q), pos);
      pos += 6;
      row.quantidade += q;
      if (achado) row.valor += q * achado->preco;
    }
    row.quantidades = linha;
    row.preco = g.preco;
    r.push_back(std::move(row));
  }
  return r;
}

// Current local date or time in the given strftime format; the 32-byte buffer holds the short
// formats used below.
std::string Hoje(const char* formato) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char b[32];
  std::strftime(b, sizeof b, formato, &tm);
  return b;
}

}  // namespace

// Product descriptions and the ERP user are loaded once for the lot; any failure there aborts it.
// Each stored order then goes through company, e-mail lookup, grid, header data, PDF and EMAILS
// record. A failed step logs, sets the result to false and moves on to the next order; a full pass
// sets it to true.
bool TDM::MontaGradeEmail(TOrvMemTable& poCDSPedidos, TOrvMemTable& poCDSItensNovos,
                          TOrvMemTable& poCDSClientes, const std::string& psCodRep,
                          const std::vector<std::string>& psGravados) {
  const std::string rep = "Representante (" + psCodRep;
  GeraLog(rep + ") Iniciando o processo de montagem da grade e envio de E-Mail com *.PDF");
  bool resultado = false;
  // Every exit closes the order and item tables; the client table is left open.
  auto fecha = [&] {
    poCDSPedidos.Close();
    poCDSItensNovos.Close();
    return resultado;
  };

  // Products and colours of the whole lot, under the configuration of the current order.
  std::map<std::pair<std::string, std::string>, ProdutoLote> produtos;
  try {
    std::vector<std::string> codigos;
    // Codes are quoted and deduplicated in first-seen order to build the IN list.
    for (poCDSItensNovos.First(); !poCDSItensNovos.Eof(); poCDSItensNovos.Next()) {
      const std::string c = QuotedStr(Campo(poCDSItensNovos, "PEDIT_CODI"));
      if (std::find(codigos.begin(), codigos.end(), c) == codigos.end()) codigos.push_back(c);
    }
    std::string lista;
    for (const auto& c : codigos) lista += (lista.empty() ? "" : ", ") + c;
    TOrvQuery q(&OrvDtConfig);
    q.SQL.Add("SELECT DISTINCT PROD_CODI, PROD_DESC, PROD_UNID, PROD_PESO, PROD_COLECAO, PAIT_COR, PAIT_DSCOR");
    q.SQL.Add("FROM PRODUTO PR");
    q.SQL.Add("LEFT JOIN PA_ITEN PAIT ON (PAIT.PAIT_CODI = PR.PROD_CODI AND PAIT.PAIT_CONFIG = PR.PROD_CONF)");
    q.SQL.Add("WHERE PROD_CODI IN (" + lista + ")");
    q.SQL.Add("AND PROD_CONF = :CODIGO");
    // An empty order table, or a PED_CONFIG that is not a number, gives configuration 0.
    q.ParamByName("CODIGO").SetAsInteger(poCDSPedidos.IsEmpty() ? 0 : TextoParaInteiro(Campo(poCDSPedidos, "PED_CONFIG"), 0));
    q.Open();
    // emplace keeps the first row of a repeated (code, colour) pair.
    for (; !q.Eof(); q.Next())
      produtos.emplace(std::make_pair(q.FieldByName("PROD_CODI").AsString(), q.FieldByName("PAIT_COR").AsString()),
                       ProdutoLote{q.FieldByName("PROD_DESC").AsString(), q.FieldByName("PAIT_DSCOR").AsString()});
  } catch (const std::exception& e) {
    GeraLog(rep + ") Erro na consulta das descrições dos produtos e cores. Erro: " + e.what());
    return fecha();
  }

  std::string usuario;
  try {
    // A closed ERP connection is reopened here. If that fails, the exception goes to the catch
    // below and ends the whole lot.
    if (!OrvDtERP.Connected() && !ConectaBaseERP()) throw EDatabaseError("Sem conexão com o ERP");
    TOrvQuery q(&OrvDtERP);
    q.SQL.Add("SELECT");
    q.SQL.Add("CODIGO, ");
    q.SQL.Add("NOME ");
    q.SQL.Add("FROM ACESSO_USUARIOS");
    q.SQL.Add("WHERE NOME = :NOME");
    q.ParamByName("NOME").SetAsString("Orv");
    q.Open();
    // Without a user named "Orv", `usuario` stays empty and the e-mails are recorded with an empty
    // CodUsuario.
    if (!q.IsEmpty()) usuario = q.FieldByName("CODIGO").AsString();
  } catch (const std::exception& e) {
    GeraLog(rep + ") Erro na consulta do código do usuário Orv no banco do ERP. Erro: " + e.what());
    return fecha();
  }

  // A set, so `erase` below both tests and consumes a stored number: each one is handled once.
  std::set<std::string> gravados(psGravados.begin(), psGravados.end());
  // The attachment folder is read once per call from the cached Config.ini.
  const std::string pastaAnexo = IniEmCache(CaminhoHome("Configurador/Config.ini"))->ReadString("Email", "PastaAnexo");
  for (poCDSPedidos.First(); !poCDSPedidos.Eof(); poCDSPedidos.Next()) {
    const std::string numero = Campo(poCDSPedidos, "PED_NUME");
    // An order the writer refused is not this lot's: its number may belong to another order
    // (a second copy of a number in one lot is one of those).
    if (!gravados.erase(numero)) continue;
    const std::string ccli = Campo(poCDSPedidos, "PED_CCLI"), cnpj = Campo(poCDSPedidos, "PED_CC_CNPJ");
    const int pedConfig = TextoParaInteiro(Campo(poCDSPedidos, "PED_CONFIG"), 0);

    // Stays empty when the configuration row is missing. The entity table name and the EMPRESA
    // lookup below then use an empty company.
    std::string empPat;
    try {
      TOrvQuery q(&OrvDtConfig);
      q.SQL.Add("SELECT");
      q.SQL.Add("CONF_EMPPAT,");
      q.SQL.Add("CONF_IDTPITEM");
      q.SQL.Add("FROM CONFIG");
      q.SQL.Add("WHERE CONF_CODIGO = :CONFIG");
      q.ParamByName("CONFIG").SetAsInteger(pedConfig);
      q.Open();
      if (!q.IsEmpty()) empPat = q.FieldByName("CONF_EMPPAT").AsString();
    } catch (const std::exception& e) {
      GeraLog(rep + ") Erro na consulta do EMPPAT da empresa no Configurador. Pedido " + numero + " Erro: " + e.what());
      resultado = false;
      continue;
    }

    std::string emailCliente;
    bool achou = false;
    // The customer's e-mail comes from the upload's own clients first, matched by code.
    for (poCDSClientes.First(); !poCDSClientes.Eof(); poCDSClientes.Next())
      if (Campo(poCDSClientes, "CLI_CODI") == ccli) {
        emailCliente = Campo(poCDSClientes, "CLI_MAIL");
        achou = true;
        break;
      }
    if (!achou) {
      try {
        TOrvQuery a(&OrvDtERP);
        // The first ARQLOCAL name containing ENTIDADE_0 is the entity table. Without one, the name
        // is "ENTIDADE" plus the company, e.g. CONF_EMPPAT "001" gives ENTIDADE001.
        a.SQL.Add("SELECT ARQUIVO FROM ARQLOCAL WHERE ARQUIVO LIKE " + QuotedStr("%ENTIDADE_0%"));
        a.Open();
        const std::string tabela = a.IsEmpty() ? "ENTIDADE" + empPat : Apara(a.FieldByName("ARQUIVO").AsString());
        // The table name must pass the identifier check before it enters SQL; a failing name skips
        // the order through the catch.
        ExigeIdentificador(tabela, "Tabela");
        TOrvQuery q(&OrvDtERP);
        q.SQL.Add("SELECT CODCLI, EMAIL FROM " + tabela);
        q.SQL.Add(CNPJSoDigitos("CNPJ", cnpj));
        q.Open();
        if (!q.IsEmpty()) {
          emailCliente = q.FieldByName("EMAIL").AsString();
          // A row found in the ERP counts even if its EMAIL is empty, so the configuration
          // database is then not asked.
          achou = true;
        }
      } catch (const std::exception& e) {
        GeraLog(rep + ") Erro na consulta do E-Mail do cliente no ERP. Pedido " + numero + " Erro: " + e.what());
        resultado = false;
        continue;
      }
    }
    // Last source: the configuration's CLIENTE, by the same digits-only CNPJ match.
    if (!achou) {
      try {
        TOrvQuery q(&OrvDtConfig);
        q.SQL.Add("SELECT CLI_CODI, CLI_MAIL FROM CLIENTE");
        q.SQL.Add(CNPJSoDigitos("CLI_CNPJ", cnpj));
        q.Open();
        if (!q.IsEmpty()) emailCliente = q.FieldByName("CLI_MAIL").AsString();
      } catch (const std::exception& e) {
        GeraLog(rep + ") Erro na consulta do E-Mail do cliente no Configurador. Pedido " + numero + " Erro: " +
                e.what());
        resultado = false;
        continue;
      }
    }

    std::string emailRep;
    try {
      TOrvQuery q(&OrvDtConfig);
      q.SQL.Add("SELECT CODREP, NMUSUARIO, DSEMAIL");
      q.SQL.Add("FROM REPRESEN");
      q.SQL.Add("WHERE CODREP = :CODREP");
      q.ParamByName("CODREP").SetAsString(psCodRep);
      q.Open();
      if (!q.IsEmpty()) emailRep = q.FieldByName("DSEMAIL").AsString();
    } catch (const std::exception& e) {
      GeraLog(rep + ") Erro na consulta do E-Mail do representante no Configurador. Pedido " + numero + " Erro: " +
              e.what());
      resultado = false;
      continue;
    }
    // An order with no customer e-mail is skipped without touching `resultado`.
    if (emailCliente.empty()) continue;
    // The representative's address follows after ';' only when it is not blank.
    const std::string destinos = emailCliente + (Apara(emailRep).empty() ? "" : ";" + emailRep);

    GeraLog(rep + ") Iniciando a montagem da grade do pedido " + numero);
    relatorio::DadosPDF dados;
    try {
      std::vector<ItemPedido> itens;
      // The whole item table is scanned for this order's number on every order.
      for (poCDSItensNovos.First(); !poCDSItensNovos.Eof(); poCDSItensNovos.Next())
        if (Campo(poCDSItensNovos, "PEDIT_NUME") == numero)
          itens.push_back({Campo(poCDSItensNovos, "PEDIT_CODI"), Campo(poCDSItensNovos, "PEDIT_COR"),
                           Campo(poCDSItensNovos, "PEDIT_TAM"), Numero(poCDSItensNovos, "PEDIT_QTDE"),
                           Numero(poCDSItensNovos, "PEDIT_PREC")});
      dados.itens = MontaGrade(OrvDtConfig, itens, produtos, pedConfig);
    } catch (const std::exception& e) {
      GeraLog(rep + ") Não foi possível fazer a montagem da grade " + numero + "Erro: " + e.what());
      resultado = false;
      continue;
    }

    try {
      TOrvQuery q(&OrvDtERP);
      for (const char* linha :
           {"SELECT", "EMP_NOME,", "EMP_ENDERECO,", "EMP_BAIRRO,", "EMP_CIDADE,", "EMP_ESTADO,", "EMP_EMAIL,",
            "EMP_TELEFONE,", "EMP_PAT,", "EMP_CEP,", "EMP_NUMERO,", "EMP_LOGO", "FROM EMPRESA", "WHERE EMP_PAT = :EMPPAT"})
        q.SQL.Add(linha);
      q.ParamByName("EMPPAT").SetAsString(empPat);
      q.Open();
      auto& e = dados.empresa;
      e.nome = Campo(q, "EMP_NOME");
      e.endereco = Campo(q, "EMP_ENDERECO");
      e.bairro = Campo(q, "EMP_BAIRRO");
      e.cidade = Campo(q, "EMP_CIDADE");
      e.estado = Campo(q, "EMP_ESTADO");
      e.email = Campo(q, "EMP_EMAIL");
      e.telefone = Campo(q, "EMP_TELEFONE");
      // The logo is taken only when the field's value holds a string; any other kind leaves it
      // empty.
      if (!q.IsEmpty()) e.logo = std::get_if<std::string>(&q.FieldByName("EMP_LOGO").Value())
                                     ? std::get<std::string>(q.FieldByName("EMP_LOGO").Value())
                                     : std::string();
    } catch (const std::exception& e) {
      GeraLog(rep + ") Erro na consulta do EMPPAT da Empresa no ERP. Pedido " + numero + "Erro: " + e.what());
      resultado = false;
      continue;
    }
    try {
      TOrvQuery q(&OrvDtConfig);
      q.SQL.SetText(selects::NomeRepresentante());
      q.ParamByName("CODREP").SetAsString(psCodRep);
      q.Open();
      dados.representante = {Campo(q, "CODREP"), Campo(q, "DSEMAIL"), Campo(q, "NMREPRESENTANTE")};
    } catch (const std::exception& e) {
      GeraLog(rep + ") Erro na consulta do Código do Representante. Pedido " + numero + "Erro: " + e.what());
      resultado = false;
      continue;
    }
    try {
      TOrvQuery q(&OrvDtConfig);
      q.SQL.Add("SELECT DISTINCT PD.PED_NUME, PD.PED_CCLI, PD.PED_DTEM, PD.PED_DTEN, PD.PED_CONP, PD.PED_PDESC,");
      q.SQL.Add("PD.PED_CIF, PD.PED_OBSE, PD.PED_TABPRE, PD.PED_NRLOTE, PD.PED_DTSINCRONIZACAO,");
      q.SQL.Add("CL.CLI_NOME, CL.CLI_CNPJ, CL.CLI_IEST, CL.CLI_TELE, CL.CLI_MAIL, CL.CLI_ENDE, CL.CLI_NEND,");
      q.SQL.Add("CL.CLI_COMP, CL.CLI_BAIR, CL.CLI_CEP, CL.CLI_UF, CL.CLI_NOMCID,");
      q.SQL.Add("CASE CL.CLI_IDENVIADO ");
      q.SQL.Add("WHEN " + QuotedStr("S") + " THEN " + QuotedStr("TRANSMITIDO"));
      q.SQL.Add("WHEN " + QuotedStr("T") + " THEN " + QuotedStr("NÃO TRANSMITIR"));
      q.SQL.Add("ELSE " + QuotedStr("NÃO TRANSMITIDO") + " END AS CLI_SITUACAO,");
      q.SQL.Add("CD.COND_DESCRICAO,");
      q.SQL.Add(QuotedStr("F") + "AS IDSITUACAO");
      q.SQL.Add(",PD.PED_CODREP");
      q.SQL.Add("FROM PEDIDO PD");
      q.SQL.Add("LEFT JOIN CLIENTE CL ON CL.CLI_CODI = PD.PED_CCLI");
      q.SQL.Add("LEFT JOIN CONDICAO CD ON (CD.COND_CODCOND = PD.PED_CONP AND CD.COND_CONF = PD.PED_CONFIG)");
      q.SQL.Add("WHERE PD.PED_NUME = :PEDIDO");
      q.SQL.Add("AND PD.PED_CODREP = :CODREP");
      // The number is trimmed for this query, while the stored-number and item matches above use
      // it as uploaded.
      q.ParamByName("PEDIDO").SetAsString(Apara(numero));
      q.ParamByName("CODREP").SetAsString(psCodRep);
      q.Open();
      auto& p = dados.pedido;
      p.numero = Campo(q, "PED_NUME");
      p.pedCliente = Campo(q, "PED_CCLI");
      p.emissao = Campo(q, "PED_DTEM");
      p.entrega = Campo(q, "PED_DTEN");
      p.condicao = Campo(q, "COND_DESCRICAO");
      p.desconto = Numero(q, "PED_PDESC");
      p.cif = Campo(q, "PED_CIF");
      p.observacao = Campo(q, "PED_OBSE");
      p.cliNome = Campo(q, "CLI_NOME");
      p.cliCnpj = Campo(q, "CLI_CNPJ");
      p.cliIest = Campo(q, "CLI_IEST");
      p.cliTele = Campo(q, "CLI_TELE");
      // The header shows the delivery list built above, not CLI_MAIL.
      p.cliMail = destinos;
      p.cliEnde = Campo(q, "CLI_ENDE");
      p.cliCep = Campo(q, "CLI_CEP");
      p.cliCidade = Campo(q, "CLI_NOMCID");
      p.cliUf = Campo(q, "CLI_UF");
    } catch (const std::exception& e) {
      GeraLog(rep + ") Erro na consulta/transferência dos dados para montagem do layout para exportação para *.PDF. Pedido " +
              numero + "Erro: " + e.what());
      resultado = false;
      continue;
    }
    dados.data = Hoje("%d/%m/%y");
    dados.hora = Hoje("%H:%M:%S");

    GeraLog(rep + ") Iniciando a exportação do *.PDF do pedido " + numero);
    // The PDF is named "<order>-<representative>". The name is checked before any file work, so an
    // order whose number or code has other characters is skipped.
    const std::string nome = numero + "-" + psCodRep;
    const fs::path pasta = CaminhoHome("Logs_OrvServicoApl");
    const fs::path pdf = pasta / (nome + ".pdf");
    try {
      if (!NomeArquivoSeguro(nome)) throw std::invalid_argument("nome de arquivo inválido: " + nome);
      // Does nothing when the folder already exists.
      fs::create_directories(pasta);
      const std::string erro = relatorio::GeraPedidoPDF(dados, pdf.string());
      if (!erro.empty()) throw std::runtime_error(erro);
      GeraLog(rep + ") Finalizando a exportação do *.PDF do pedido " + numero);
    } catch (const std::exception& e) {
      GeraLog(rep + ") Problema ao exportar o *.PDF do pedido " + numero + " Erro: " + e.what());
      resultado = false;
      continue;
    }

    GeraLog(rep + ") Iniciando a gravação do E-Mail do pedido " + numero);
    // A fresh record per order: its error text is never cleared, so a reused one would
    // carry the last refusal into later orders.
    TOrvEmail email;
    bool gravou = false;
    try {
      email.Automatico = true;
      email.Database = &OrvDtERP;
      email.CodUsuario = usuario;
      email.EMailDestinos.push_back(destinos);
      email.Assunto = "Espelho de Pedido " + numero;
      email.Corpo = TOrvEmail::Linhas("Espelho de Pedido " + numero + " do Representante " + dados.representante.nome +
                                      "\n\rEmpresa " + dados.empresa.nome);
      email.Anexo.push_back(pdf.string());
      email.PastaAnexos = pastaAnexo;
      // A refusal comes back as false with the reason in MensagemErro; exceptions are handled
      // separately.
      gravou = email.SalvaEMail();
    } catch (const std::exception& e) {
      GeraLog(rep + ") Problema na gravação do E-Mail do pedido " + numero + "Erro: " + e.what());
      resultado = false;
      continue;
    }
    if (!gravou) {
      GeraLog(rep + ") Problema na gravação do E-Mail do pedido " + numero + " Erro: " + email.MensagemErro);
      resultado = false;
      continue;
    }
    std::error_code ec;
    // The PDF is removed only after its e-mail is recorded, using the non-throwing overload.
    // Orders that fail after export leave their file in the folder.
    fs::remove(pdf, ec);
    GeraLog(rep + ") Finalizando a gravação do E-Mail do pedido " + numero);
    GeraLog(rep + ") Finalizando a montagem da grade do pedido " + numero);
    resultado = true;
  }
  // The closing line is logged only when the last handled order succeeded.
  if (resultado) GeraLog(rep + ") Finalizando o processo de montagem da grade e envio de E-Mail com *.PDF");
  return fecha();
}

}  // namespace orv
