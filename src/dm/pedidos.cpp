// Order reading: the order list, one order with its invoices, the invoices of orders, the
// electronic-invoice XML, and the delivery note of an invoice.
#include <cstdio>

#include "common/texto.h"
#include "data/memtable.h"
#include "dm/dm.h"
#include "dm/pedidos.h"

namespace orv {

// Reads a day/month/year date for the filters; text with no "/", or with any "-", is refused
// before LeDataHora sees it.
bool LeDataRegional(const std::string& texto, TDataHora& out) {
  // The regional format has "/" between day, month and year; ISO dates are not read.
  if (texto.find('/') == std::string::npos || texto.find('-') != std::string::npos) return false;
  return LeDataHora(texto, out);
}

// Writes month first, then day, then the four-digit year, each zero-padded, as the date literal
// the SQL filters compare against.
std::string DataSQL(const TDataHora& d) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d/%02d/%04d", d.mes, d.dia, d.ano);
  return b;
}

namespace {

// Blank when nothing is left after Apara, so whitespace-only input counts as absent.
bool Branco(const std::string& s) { return Apara(s).empty(); }

// One company, or the union over the companies of the user.
std::string ResolveEmpresas(TDM& dm, const std::string& sql, const std::string& pEmpresa,
                            const std::string& pTodasEmp, const std::string& pUsuario) {
  // Only "S", as Apara leaves it, unions every company of the user; any other value reads the one
  // company pEmpresa.
  if (Apara(pTodasEmp) == "S") return dm.UnionTodasEmpresas(sql, pUsuario, "PEDIDO", true);
  return dm.DBLocal_SQL(sql, "", pEmpresa);
}

}  // namespace

// Opens pQryPedido on one page of orders with their item totals, filtered by emission and change
// date, customer CNPJ, status and situation. The page's keys are chosen first, then joined to the
// full rows. Returns empty, or an error text, including when no row is found.
std::string TDM::PedidoLista(const std::string& pEmissao, const std::string& pEmpresa,
                             const std::string& pAlteracao, const std::string& pCNPJ,
                             const std::string& pStatusCom, const std::string& pStatusFin,
                             const std::string& pSituacao, const std::string& pUsuario,
                             const std::string& pTodasEmp, const std::string& pPagina,
                             TOrvQuery& pQryPedido) {
  TDataHora emissao, alteracao;
  for (const auto* t : {&pEmissao, &pAlteracao}) {
    if (Branco(*t)) continue;
    // The pointer comparison picks which date the text fills; an unreadable date ends the call
    // before any SQL runs.
    if (!LeDataRegional(*t, t == &pEmissao ? emissao : alteracao)) {
      std::string msg = "Erro ao processar a busca do pedido: Data de emissão inválida. " + *t;
      GeraLog(msg);
      return msg;
    }
  }
  // The page's keys come from the order table alone: the items are summed for the orders
  // of the page only, not for every order of the company.
  std::string filtros = "WHERE 1=1\r\n";
  if (!Branco(pEmissao)) filtros += "AND PEDIDO.DT_EMISSAO >= " + QuotedStr(DataSQL(emissao)) + "\r\n";
  if (!Branco(pAlteracao))
    filtros += "AND PEDIDO.DT_ALTERA >= " + QuotedStr(HoraSQL(alteracao.ParaTm(), true)) + "\r\n";
  if (!Branco(pCNPJ)) filtros += "AND ENTIDADE.CNPJ = " + QuotedStr(pCNPJ) + "\r\n";
  // The two status filters are alternatives: the group is seeded with 1 = 2 and each filter given
  // adds an OR, so pStatusCom "B" alone yields AND (1 = 2 OR PEDIDO.BLOQUEIO = 'B').
  if (!Branco(pStatusCom) || !Branco(pStatusFin)) {
    filtros += "AND (1 = 2\r\n";
    if (!Branco(pStatusCom)) filtros += "OR PEDIDO.BLOQUEIO = " + QuotedStr(pStatusCom) + "\r\n";
    if (!Branco(pStatusFin)) filtros += "OR PEDIDO.FINANCEIRO = " + QuotedStr(pStatusFin) + "\r\n";
    filtros += ")\r\n";
  }
  // An order without items has no sums, and NULL passes no comparison: as the outer join did.
  auto soma = [](const char* coluna) {
    return std::string("(SELECT SUM(PI.") + coluna +
           ") FROM {PED_ITEN} PI WHERE PI.NUMERO = PEDIDO.NUMERO)";
  };
  // P keeps orders whose summed QTDE is above zero, F those whose summed QTDE_F is, and C those
  // with both at zero and QTDE_CANC above zero; any other value adds no filter.
  if (pSituacao == "P") filtros += "AND " + soma("QTDE") + " > 0\r\n";
  else if (pSituacao == "F") filtros += "AND " + soma("QTDE_F") + " > 0\r\n";
  else if (pSituacao == "C")
    filtros += "AND (" + soma("QTDE") + " = 0\r\n     AND " + soma("QTDE_F") + " = 0\r\n     AND " +
               soma("QTDE_CANC") + " > 0)\r\n";
  // The customer table is joined into the key query only when a CNPJ filter needs it.
  const std::string chaves =
      "SELECT PEDIDO.NUMERO, PEDIDO.DT_EMISSAO, '{}' AS EMPRESA\r\n"
      "FROM {PEDIDO} PEDIDO\r\n" +
      std::string(Branco(pCNPJ) ? "" : "LEFT JOIN {ENTIDADE} ENTIDADE ON (ENTIDADE.CODCLI = PEDIDO.CODCLI)\r\n") +
      filtros;
  // Firebird takes the join's order number into the grouped table by itself; PostgreSQL
  // would sum the whole table first unless the page's keys are named in it.
  const bool somaDaPagina = OrvDtERP.DriverID == "PG";
  // Each order's items are summed into one row. VALOR_TOTAL_LIQ takes (QTDE + QTDE_F) times price,
  // minus the fixed discount, minus the percent discount of that gross: gross 1000, VLR_DESC 50
  // and PER_DESC 10 give 1000 - 50 - 100 = 850. COALESCE makes a missing discount zero, and MAX
  // only carries the order's single value through the grouping.
  const std::string sql =
      "SELECT PEDIDO.NUMERO, PEDIDO.PED_CLI, PEDIDO.DT_EMISSAO, PEDIDO.CODCLI, ENTIDADE.NOME,\r\n"
      "ENTIDADE.CNPJ, PEDIDO.CODREP, REPRESEN.NOME AS NOME_REP, PEDIDO.PER_DESC, PEDIDO.VLR_DESC,\r\n"
      "PEDIDO.PGTO, PEDIDO.ENTREGA, PEDIDO.BLOQUEIO, PEDIDO.FINANCEIRO, '{}' AS EMPRESA,\r\n"
      "PED_ITEN.QTDE, PED_ITEN.PRECO, PED_ITEN.VALOR, PED_ITEN.FATURADO, PED_ITEN.CANCELADO,\r\n"
      "PED_ITEN.VALOR_TOTAL_LIQ, PEDIDO.SIT_DUP, PEDIDO.COLECAO\r\n"
      "FROM CHAVES K\r\n"
      "INNER JOIN {PEDIDO} PEDIDO ON (PEDIDO.NUMERO = K.NUMERO)\r\n"
      "LEFT JOIN (SELECT PI.NUMERO, SUM(PI.QTDE) AS QTDE, SUM(PI.PRECO) AS PRECO,\r\n"
      "  SUM(PI.QTDE * PI.PRECO) AS VALOR, SUM(PI.QTDE_F) AS FATURADO, SUM(PI.QTDE_CANC) AS CANCELADO,\r\n"
      "  (SUM((PI.QTDE+PI.QTDE_F) * PI.PRECO) - COALESCE(MAX(P.VLR_DESC),0) - (SUM((PI.QTDE+PI.QTDE_F) "
      "* PI.PRECO) * COALESCE(MAX(P.PER_DESC),0) / 100))  VALOR_TOTAL_LIQ\r\n"
      "  FROM {PED_ITEN} PI\r\n"
      "  INNER JOIN {PEDIDO} P ON (P.NUMERO = PI.NUMERO)\r\n" +
      std::string(somaDaPagina ? "  INNER JOIN CHAVES K2 ON (K2.NUMERO = PI.NUMERO AND K2.EMPRESA = '{}')\r\n" : "") +
      "  GROUP BY PI.NUMERO,P.NUMERO) PED_ITEN ON (PEDIDO.NUMERO = PED_ITEN.NUMERO)\r\n"
      "LEFT JOIN {ENTIDADE} ENTIDADE ON (ENTIDADE.CODCLI = PEDIDO.CODCLI)\r\n"
      "LEFT JOIN {REPRESEN} REPRESEN ON (PEDIDO.CODREP = REPRESEN.CODREP)\r\n"
      "WHERE K.EMPRESA = '{}'\r\n";

  try {
    // Orders of one day share the date: the number, then the company, make each page's
    // rows the same on every call, so that paging lists each order once.
    const std::string pagina =
        ChavesPaginadas({chaves, "PEDIDO", "2, 1", "2, 1, 3", pEmpresa, pTodasEmp, pUsuario, pPagina});
    // Named once: PostgreSQL reads the page's keys once for both of their uses.
    pQryPedido.SQL.SetText("WITH CHAVES AS (\r\n" + pagina + "\r\n)\r\n" +
                           ResolveEmpresas(*this, sql, pEmpresa, pTodasEmp, pUsuario) +
                           "\r\nORDER BY 3, 1, 15");
    // The rows come sorted by emission date, order number and then EMPRESA, which are columns 3, 1
    // and 15 of the select.
    pQryPedido.Open();
  } catch (const std::exception& e) {
    GeraLog(std::string("Erro ao processar a busca do pedido ") + e.what());
    return std::string("Erro ao processar a busca do pedido: ") + e.what();
  }
  // An empty result is reported as an error, even though the query opened without fault.
  if (pQryPedido.IsEmpty()) return "Erro ao processar a busca do pedido: Nenhum registro encontrado";
  return {};
}

// Opens pQryPedido with one row per item of an order, found by number or, when no number is given,
// by the customer's order reference. EXPEDIDO sums the expedition quantity of the same code,
// colour and size, and is zero when there is none.
std::string TDM::BuscarPedido(const std::string& pPedido, const std::string& pPedCli,
                              const std::string& pEmpresa, TOrvQuery& pQryPedido) {
  try {
    const std::string pedido = DBLocal("PEDIDO", pEmpresa);
    auto& s = pQryPedido.SQL;
    s.Clear();
    s.Add("SELECT PEDIDO.NUMERO, PEDIDO.PED_CLI, PEDIDO.DT_EMISSAO, PEDIDO.DT_FATURA, PEDIDO.CODCLI,");
    s.Add("ENTIDADE.CNPJ, ENTIDADE.NOME, PEDIDO.CODREP, MOTIVO.DESCRICAO AS MOTIVO, PEDIDO.CFOP,");
    s.Add("PED_ITEN.CODIGO, PRODUTO.DESCRICAO, PED_ITEN.COR, PED_ITEN.TAM, PED_ITEN.PRECO,");
    s.Add("PED_ITEN.QTDE, PED_ITEN.QTDE_F AS FATURADO, PED_ITEN.QTDE_CANC AS CANCELADO,");
    s.Add("COALESCE((SELECT SUM(PEDIDO3.QTDE) FROM " + DBLocal("PEDIDO3", pEmpresa) + " PEDIDO3 ");
    s.Add("WHERE PEDIDO3.NUMERO = PEDIDO.NUMERO ");
    s.Add("AND PEDIDO3.CODIGO = PED_ITEN.CODIGO ");
    s.Add("AND PEDIDO3.COR = PED_ITEN.COR ");
    s.Add("AND PEDIDO3.TAM = PED_ITEN.TAM),0) AS EXPEDIDO ");
    s.Add("FROM " + pedido + " PEDIDO");
    s.Add("INNER JOIN " + DBLocal("PED_ITEN", pEmpresa) + " PED_ITEN ON (PEDIDO.NUMERO = PED_ITEN.NUMERO)");
    s.Add("LEFT JOIN " + DBLocal("PEDIDO4", pEmpresa) + " PEDIDO4 ON (PEDIDO.NUMERO = PEDIDO4.NUMERO)");
    s.Add("LEFT JOIN " + DBLocal("PRODUTO", pEmpresa) + " PRODUTO ON (PED_ITEN.CODIGO = PRODUTO.CODIGO)");
    s.Add("LEFT JOIN " + DBLocal("ENTIDADE", pEmpresa) + " ENTIDADE ON (PEDIDO.CODCLI = ENTIDADE.CODCLI)");
    s.Add("LEFT JOIN " + DBLocal("MENSAGEM", pEmpresa) + " MOTIVO ON (PEDIDO.MOTIVO = MOTIVO.CODMEN)");
    // A non-empty number wins even when a customer reference is also given; with both empty, the
    // reference is compared with empty text.
    if (!pPedido.empty()) {
      s.Add("WHERE PEDIDO.NUMERO = :NUMERO ");
      // The value goes in as a parameter, set after the statement text is complete.
      pQryPedido.ParamByName("NUMERO").SetAsString(pPedido);
    } else {
      s.Add("WHERE PEDIDO.PED_CLI = :PED_CLI ");
      pQryPedido.ParamByName("PED_CLI").SetAsString(pPedCli);
    }
    pQryPedido.Open();
  } catch (const std::exception& e) {
    GeraLog(std::string("Erro ao processar a busca do pedido ") + e.what());
    return std::string("Erro ao processar a busca do pedido: ") + e.what();
  }
  if (pQryPedido.IsEmpty()) return "Erro ao processar a busca do pedido: Nenhum registro encontrado";
  return {};
}

// Opens oQry on the invoices of the orders matching the filters, with their delivery dates,
// freight and the first 4000 characters of OBS. With both filters blank every invoiced order is
// read, and an empty result is not an error here.
std::string TDM::BuscarNotaEntrega(const std::string& pPedido, const std::string& pPedCli,
                                   const std::string& pEmpresa, TOrvQuery& oQry) {
  try {
    auto& s = oQry.SQL;
    s.Clear();
    s.Add("SELECT DISTINCT NOTA.FATURA, NOTA.DT_EMISSAO, NOTA_ENTREGA.DT_EXPEDICAO, NOTA_ENTREGA.DT_ENTREGA, NOTA_ENTREGA.DT_DESPACHO,");
    s.Add("NOTA_ENTREGA.VALOR_FRETE, CAST(SUBSTRING(NOTA_ENTREGA.OBS FROM 1 FOR 4000) AS VARCHAR(4000)) AS OBS,");
    s.Add("NOTA.TRANSPORT AS TRANSPORTADORA");
    s.Add("FROM " + DBLocal("PEDIDO", pEmpresa) + " PEDIDO");
    // The inner joins keep only orders that have invoice items.
    s.Add("INNER JOIN " + DBLocal("NOTAITEN", pEmpresa) + " NOTAITEN ON (PEDIDO.NUMERO = NOTAITEN.PEDIDO)");
    s.Add("INNER JOIN " + DBLocal("NOTA", pEmpresa) + " NOTA ON (NOTAITEN.FATURA = NOTA.FATURA)");
    s.Add("LEFT JOIN " + DBLocal("NOTA_ENTREGA", pEmpresa) + " NOTA_ENTREGA ON (NOTA.FATURA = NOTA_ENTREGA.FATURA)");
    s.Add("WHERE 1 = 1");
    if (!Branco(pPedido)) s.Add("AND PEDIDO.NUMERO = " + QuotedStr(pPedido));
    if (!Branco(pPedCli)) s.Add("AND PEDIDO.PED_CLI = " + QuotedStr(pPedCli));
    oQry.Open();
  } catch (const std::exception& e) {
    GeraLog(std::string("Erro ao processar a busca do pedido ") + e.what());
    return std::string("Erro ao processar a busca do pedido: ") + e.what();
  }
  return {};
}

// Opens pQry on the invoices of orders, each with its carrier, delivery dates, access key and
// whether all its instalments carry a bank number. Filters by order, invoice, emission date and
// CNPJ, across one company or all of the user's companies.
std::string TDM::FaturaPedidoLista(const std::string& pPedido, const std::string& pFatura,
                                   const std::string& pEmpresa, const std::string& pEmissao,
                                   const std::string& pCNPJ, const std::string& pTodasEmp,
                                   const std::string& pUsuario, TOrvQuery& pQry) {
  TDataHora emissao;  // an unreadable date stays the zero date
  // A date that is given but unreadable still filters, using the zero date's text.
  if (!Branco(pEmissao) && !LeDataRegional(pEmissao, emissao)) emissao = TDataHora{};
  // The instalments are counted for the invoices the filters can return, not for every
  // invoice of the company.
  std::string notas;
  // notas narrows both receivable counts to the invoices of the given order, invoice number and
  // emission date, repeating the outer filters inside the subqueries.
  if (!Branco(pPedido))
    notas += "  INNER JOIN (SELECT DISTINCT NI.FATURA FROM {NOTAITEN} NI WHERE NI.PEDIDO = " +
             QuotedStr(pPedido) + ") NP ON (NP.FATURA = R.FATURA)\r\n";
  if (!Branco(pFatura) || !Branco(pEmissao)) {
    notas += "  INNER JOIN {NOTA} N ON (N.FATURA = R.FATURA";
    if (!Branco(pFatura)) notas += " AND N.FATURA = " + QuotedStr(pFatura);
    if (!Branco(pEmissao)) notas += " AND N.DT_EMISSAO >= " + QuotedStr(DataSQL(emissao));
    notas += ")\r\n";
  }
  // EXISTE_NRBANCO is 'S' only when the invoice has instalments and each has a bank number: 3
  // instalments with 3 numbered give 'S', 2 of 3 give 'N', and none gives 'N'.
  std::string sql =
      "SELECT DISTINCT PEDIDO.NUMERO AS PEDIDO, NOTA.FATURA, NOTA.DT_EMISSAO,\r\n"
      "CASE WHEN DUP.QTDE IS NOT NULL AND DUP.QTDE <> 0 AND DUP.QTDE = DUP2.QTDE THEN 'S' ELSE 'N' "
      "END AS EXISTE_NRBANCO,\r\n"
      "NOTA.TRANSPORT ||' - '|| TABTRAN.NOME AS TRANSPORTADORA, NOTA_ENTREGA.DT_ENTREGA, "
      "NOTA_ENTREGA.DT_EXPEDICAO,\r\n"
      "NOTA_ENTREGA.DT_DESPACHO, NOTA.CHAVE_NFE AS CHAVE, ENTIDADE.CNPJ, NOTA.VALOR, '{}' AS EMPRESA, "
      "NOTA.VOLUMES\r\n"
      "FROM {PEDIDO} PEDIDO\r\n"
      "INNER JOIN {NOTAITEN} NOTAITEN ON (PEDIDO.NUMERO = NOTAITEN.PEDIDO)\r\n"
      "INNER JOIN {NOTA} NOTA ON (NOTAITEN.FATURA = NOTA.FATURA)\r\n"
      "LEFT JOIN {NOTA_ENTREGA} NOTA_ENTREGA ON (NOTA.FATURA = NOTA_ENTREGA.FATURA)\r\n"
      "LEFT JOIN {TABTRAN} TABTRAN ON (NOTA.TRANSPORT = TABTRAN.CODIGO)\r\n"
      "LEFT JOIN {ENTIDADE} ENTIDADE ON (NOTA.CODCLI = ENTIDADE.CODCLI)\r\n"
      "LEFT JOIN (SELECT R.FATURA, COUNT(*) AS QTDE FROM {RECEBER} R\r\n" +
      notas +
      "  GROUP BY R.FATURA) DUP ON (DUP.FATURA = NOTA.FATURA)\r\n"
      "LEFT JOIN (SELECT R.FATURA, COUNT(*) AS QTDE FROM {RECEBER} R\r\n" +
      notas +
      "  WHERE R.NRBANCO IS NOT NULL\r\n"
      "  AND R.NRBANCO <> ''\r\n"
      "  GROUP BY R.FATURA) DUP2 ON (DUP2.FATURA = NOTA.FATURA)\r\n"
      "WHERE 1 = 1\r\n";
  // These outer filters repeat those in notas; the CNPJ filter is applied only here.
  if (!Branco(pPedido)) sql += "AND PEDIDO.NUMERO = " + QuotedStr(pPedido) + "\r\n";
  if (!Branco(pFatura)) sql += "AND NOTA.FATURA = " + QuotedStr(pFatura) + "\r\n";
  if (!Branco(pEmissao)) sql += "AND NOTA.DT_EMISSAO >= " + QuotedStr(DataSQL(emissao)) + "\r\n";
  if (!Branco(pCNPJ)) sql += "AND ENTIDADE.CNPJ = " + QuotedStr(pCNPJ) + "\r\n";
  try {
    pQry.SQL.SetText(ResolveEmpresas(*this, sql, pEmpresa, pTodasEmp, pUsuario));
    pQry.Open();
  } catch (const std::exception& e) {
    GeraLog(std::string("Erro ao processar a busca ") + e.what());
    return std::string("Erro ao processar a busca: ") + e.what();
  }
  if (pQry.IsEmpty()) return "Erro ao processar a busca: Nenhum registro encontrado";
  return {};
}

// Opens pQryXML on stored invoice XML, either by order, through the invoices holding its items, or
// by access key. The order wins over the key; with both blank, every stored XML is read.
std::string TDM::BuscarXML(const std::string& pPedido, const std::string& pChave,
                           const std::string& pEmpresa, TOrvQuery& pQryXML) {
  try {
    auto& s = pQryXML.SQL;
    s.Clear();
    s.Add("SELECT NOTA_XML.CHAVE, NOTA_XML.XML");
    s.Add("FROM " + DBLocal("NOTA_XML", pEmpresa) + " NOTA_XML");
    if (!Branco(pPedido)) {
      // Although NOTA is left-joined, the inner join on NOTA.FATURA drops any XML with no matching
      // invoice.
      s.Add("LEFT JOIN " + DBLocal("NOTA", pEmpresa) + " NOTA ON (NOTA_XML.CHAVE = NOTA.CHAVE_NFE)");
      s.Add("INNER JOIN (SELECT DISTINCT NI.FATURA, NI.PEDIDO");
      s.Add("            FROM " + DBLocal("NOTAITEN", pEmpresa) + " NI");
      // The order's own items only, not the distinct pairs of every invoice.
      s.Add("            WHERE NI.PEDIDO IS NOT NULL");
      s.Add("            AND NI.PEDIDO = " + QuotedStr(pPedido) + ") NOTAITEN ON (NOTA.FATURA = NOTAITEN.FATURA)");
      // Only XML rows with TIPO_EMISSAO '0' are read for an order; the key search has no such
      // filter.
      s.Add("WHERE NOTA_XML.TIPO_EMISSAO = " + QuotedStr("0"));
      s.Add("AND NOTAITEN.PEDIDO = " + QuotedStr(pPedido));
    } else if (!Branco(pChave)) {
      s.Add("WHERE NOTA_XML.CHAVE = " + QuotedStr(pChave));
    }
    pQryXML.Open();
  } catch (const std::exception& e) {
    GeraLog(std::string("Erro ao processar a busca do XML ") + e.what());
    return std::string("Erro ao processar a busca do XML: ") + e.what();
  }
  if (pQryXML.IsEmpty()) return "Erro ao processar a busca do XML: Nenhum registro encontrado";
  return {};
}

// Inserts the delivery note held in the first row of the memory table, then logs and commits.
// There is no try block, so an error from the queries reaches the caller.
std::string TDM::NotaEntrega(TOrvMemTable& pTbNotaEntrega, const std::string& pEmpresa) {
  const std::string tabela = DBLocal("NOTA_ENTREGA", pEmpresa);
  pTbNotaEntrega.First();
  // The invoice number keys both the duplicate check and the log.
  const std::string fatura = pTbNotaEntrega.FieldByName("FATURA").AsString();
  TOrvQuery q(&OrvDtERP);
  q.SQL.Add("SELECT 1");
  q.SQL.Add("FROM " + tabela);
  q.SQL.Add("WHERE FATURA = " + QuotedStr(fatura));
  q.Open();
  // A second note for the same invoice is refused before any insert.
  if (!q.IsEmpty()) return "Número da fatura já existe.";

  auto ins = MontaInsert(OrvDtERP, tabela);
  // Each parameter of the insert takes the value of the same-named field of the current row,
  // converted to the parameter's type; a parameter with no such field is left as MontaInsert made
  // it.
  for (int i = 0; i < ins->Params().Count(); ++i) {
    TOrvParam& p = ins->Params()[i];
    if (TOrvField* f = pTbNotaEntrega.FindField(p.Name())) p.SetValue(f->Value(), p.DataType());
  }
  ins->ExecSQL();
  // The log text is cut to 150 bytes. The company is given as "_001", which InsereLogERP reduces
  // to 001 and then prefixes with "_" again.
  GeraLogERP("NOTA ENTREGA", ("INCLUSAO NOTA ENTREGA FATURA: " + fatura).substr(0, 150), oplInclusao,
             fatura, "API", "_001");
  OrvDtERP.CommitRetaining();
  return {};
}

}  // namespace orv
