// Receivables: the list by date, state and customer, and the bank's payment notice.
#include <algorithm>

#include "common/texto.h"
#include "data/memtable.h"
#include "dm/dm.h"
#include "dm/pedidos.h"

namespace orv {

namespace {

// True when nothing is left after Apara, so a parameter made only of what Apara removes counts as
// not given.
bool Branco(const std::string& s) { return Apara(s).empty(); }

// The literal of a request date; one that cannot be read is the platform's day zero.
std::string DataLiteral(const std::string& texto) {
  TDataHora d;
  if (!LeDataRegional(Apara(texto), d)) d = TDataHora{};
  // The quoted literal goes straight into the filter text that FinanceiroLista builds.
  return QuotedStr(DataSQL(d));
}

}  // namespace

// Builds one WHERE clause from every non-blank parameter. ChavesPaginadas turns it into a page of
// receivable numbers in the CHAVES CTE, and the outer query joins each key back for its columns
// and payment sums. The query is left open in pQry. The result is an empty string only when the
// page has rows; otherwise it is a message.
std::string TDM::FinanceiroLista(const std::string& pCNPJ, const std::string& pEmissao,
                                 const std::string& pVencimento, const std::string& pPagamento,
                                 const std::string& pMovimento, const std::string& pSituacao,
                                 const std::string& pEmpresa, const std::string& pPagina,
                                 const std::string& pPedido, const std::string& pTodasEmp,
                                 const std::string& pUsuario, TOrvQuery& pQry) {
  std::string filtros = "WHERE 1 = 1\r\n";
  if (!Branco(pCNPJ)) {
    // A CNPJ under 10 characters must match exactly, and a longer one is a prefix. For example,
    // "12345678" must equal the stored value, while "1234567800" also matches "12345678000199".
    if (pCNPJ.size() < 10)
      filtros += "AND ENTIDADE.CNPJ = " + QuotedStr(pCNPJ) + "\r\n";
    else
      filtros += "AND ENTIDADE.CNPJ LIKE " + QuotedStr(pCNPJ + "%") + "\r\n";
  }
  // The latest payment on or after a date: some payment on or after it.
  auto pagoDesde = [](const std::string& d) {
    return "EXISTS (SELECT 1 FROM {RECEBERB} RB WHERE RB.NUMERO = RECEBER.NUMERO\r\n"
           "  AND (RB.VALOR_PAGO > 0 OR RB.VAL_DEV > 0) AND RB.DT_PAGTO >= " + d + ")";
  };
  // Only payment rows with a positive paid or returned value count, and the same rule holds in the
  // pagamentos sums.
  if (!Branco(pPagamento)) filtros += "AND " + pagoDesde(DataLiteral(pPagamento)) + "\r\n";
  if (!Branco(pMovimento)) {
    const std::string d = DataLiteral(pMovimento);
    // Any one of the three keeps the row: issued on or after the date, status changed on or after
    // it, or paid on or after it.
    filtros += "AND (RECEBER.DT_EMISSAO >= " + d + "\r\n     OR RECEBER.DT_STATUS >= " + d +
               "\r\n     OR " + pagoDesde(d) + ")\r\n";
  }
  if (!Branco(pEmissao)) filtros += "AND RECEBER.DT_EMISSAO >= " + DataLiteral(pEmissao) + "\r\n";
  if (!Branco(pVencimento)) filtros += "AND RECEBER.DT_VENCTO >= " + DataLiteral(pVencimento) + "\r\n";
  // Only these three STATUS values are ever listed, whatever the other filters say.
  filtros += "AND RECEBER.STATUS IN ('N', 'CD', 'CH')\r\n";
  // "0" means open: with VALOR2 100, JUROS 5, VALOR_PAGO 80, DESCONTO 10 and VAL_DEV 0, 105 > 90,
  // so the row is kept unless SITUACAO is 'P'. "1" means settled. Any other value adds no balance
  // filter.
  if (pSituacao == "0")
    filtros +=
        "AND ((RECEBER.VALOR2+RECEBER.JUROS) > (RECEBER.VALOR_PAGO + RECEBER.DESCONTO + "
        "RECEBER.VAL_DEV )) \r\nAND (RECEBER.SITUACAO <> 'P')\r\n";
  else if (pSituacao == "1")
    filtros +=
        "AND ((RECEBER.VALOR2+RECEBER.JUROS) <= (RECEBER.VALOR_PAGO + RECEBER.DESCONTO + "
        "RECEBER.VAL_DEV ))\r\n";
  if (!Branco(pPedido)) filtros += "AND RECEBER.PEDIDO = " + QuotedStr(pPedido) + "\r\n";
  // The page's keys from the receivables alone; the payments are summed for that page only.
  const std::string chaves =
      "SELECT RECEBER.NUMERO, '{}' AS EMPRESA\r\n"
      "FROM {RECEBER} RECEBER\r\n" +
      std::string(Branco(pCNPJ) ? "" : "LEFT JOIN {ENTIDADE} ENTIDADE ON (RECEBER.CODCLI = ENTIDADE.CODCLI)\r\n") +
      filtros;
  auto pagamentos = [](const char* soma) {
    return std::string("(SELECT ") + soma +
           " FROM {RECEBERB} RB WHERE RB.NUMERO = RECEBER.NUMERO AND (RB.VALOR_PAGO > 0 OR RB.VAL_DEV > 0))";
  };
  // Each company's block joins back only the keys that CHAVES tagged with that same company.
  const std::string sql =
      "SELECT ENTIDADE.CNPJ, RECEBER.NUMERO, RECEBER.FATURA, RECEBER.PEDIDO, RECEBER.DT_EMISSAO, "
      "RECEBER.DT_VENCTO,\r\n" +
      pagamentos("MAX(RB.DT_PAGTO)") + " AS DT_PAGTO, RECEBER.VALOR2 AS VALOR,\r\n"
      "(RECEBER.VALOR2 + RECEBER.JUROS - RECEBER.VALOR_PAGO - RECEBER.DESCONTO - RECEBER.VAL_DEV) "
      "AS SALDO, \r\n"
      "RECEBER.NRBANCO, RECEBER.URL_PIX, RECEBER.BANCO, BORDERO.CONTA, BORDERO.CARTEIRA, "
      "RECEBER.DT_STATUS,\r\n"
      "RECEBER.SITUACAO, RECEBER.STATUS AS TIPO, " +
      pagamentos("SUM(RB.VAL_DEV)") + " AS VAL_DEV, RECEBER.VALOR_PAGO, '{}' AS EMPRESA\r\n"
      "FROM CHAVES K\r\n"
      "INNER JOIN {RECEBER} RECEBER ON (RECEBER.NUMERO = K.NUMERO)\r\n"
      "LEFT JOIN {ENTIDADE} ENTIDADE ON (RECEBER.CODCLI = ENTIDADE.CODCLI) \r\n"
      "LEFT JOIN {BORDERO} BORDERO ON (RECEBER.BORDERO = BORDERO.NUMERO) \r\n"
      "WHERE K.EMPRESA = '{}'\r\n";

  // Only an exact "S" after Apara unions every company; anything else reads only pEmpresa's
  // tables.
  const bool todas = Apara(pTodasEmp) == "S";
  try {
    // The number, then the company: without an order an engine may hand out a page's rows
    // differently on each call.
    const std::string pagina =
        ChavesPaginadas({chaves, "RECEBER", "1", "2, 1", pEmpresa, pTodasEmp, pUsuario, pPagina});
    // ORDER BY 20, 2 sorts by the twentieth output column, EMPRESA, then by NUMERO.
    pQry.SQL.SetText("WITH CHAVES AS (\r\n" + pagina + "\r\n)\r\n" +
                     (todas ? UnionTodasEmpresas(sql, pUsuario, "RECEBER", true) : DBLocal_SQL(sql, "", pEmpresa)) +
                     "\r\nORDER BY 20, 2");
    pQry.Open();
  } catch (const std::exception& e) {
    // Exceptions are logged and returned as text, so nothing is thrown to the caller.
    GeraLog(std::string("Erro ao processar a lista Financeiro ") + e.what());
    return std::string("Erro ao processar a lista Financeiro: ") + e.what();
  }
  // An empty result comes back as a message too, just like a failure.
  if (pQry.IsEmpty()) return "Erro ao processar a lista do Financeiro: Nenhum registro encontrado";
  return {};
}

// Handles each row of the bank's notice. It looks the receivable up in every company by
// ID_REGISTRO, then by CONVENIO plus the ID's tail as NRBANCO. It sets the match to paid with
// today's status date and stamps the customer's change date. A row with no match is logged and
// skipped. The first exception ends the loop, and rows handled before it stay written.
std::string TDM::AlterarStatusFinanceiro(TOrvMemTable& pTbStatus) {
  const std::string base =
      "SELECT RECEBER.NUMERO, RECEBER.CODCLI, '{}' AS EMP\r\n"
      "FROM {RECEBER} RECEBER\r\n";
  for (pTbStatus.First(); !pTbStatus.Eof(); pTbStatus.Next()) {
    const std::string id = pTbStatus.FieldByName("ID").AsString();
    const std::string convenio = pTbStatus.FieldByName("CONVENIO").AsString();
    try {
      TOrvQuery q(&OrvDtERP);
      // Every company, whoever asks: the bank names no user.
      q.SQL.SetText(UnionTodasEmpresas(base + "WHERE RECEBER.ID_REGISTRO = " + QuotedStr(id), "",
                                       "RECEBER", false));
      q.Open();
      if (q.IsEmpty()) {
        // The last ten characters, so "000001234567890" gives "1234567890"; an ID of ten
        // characters or fewer is used whole.
        const std::string nrBanco = id.size() > 10 ? id.substr(id.size() - 10) : id;
        q.Close();
        q.SQL.SetText(UnionTodasEmpresas(
            base + "INNER JOIN {BORDERO} BORDERO ON (RECEBER.BORDERO = BORDERO.NUMERO)\r\n" +
                "INNER JOIN {CARTEIRA} CARTEIRA ON (BORDERO.CARTEIRA = CARTEIRA.CARTEIRA)\r\n" +
                "WHERE CARTEIRA.CONVENIO = " + QuotedStr(convenio) + "\r\n" +
                "AND RECEBER.NRBANCO = " + QuotedStr(nrBanco),
            "", "RECEBER", false));
        q.Open();
      }
      // Both lookups came back empty: the row is logged and the loop goes on without an error
      // result.
      if (q.IsEmpty()) {
        GeraLogERP("RECEBER", "DUPLICATA NAO ENCONTRADA PARA ALTERACAO DE SITUACAO ID: " + id,
                   oplAlteracao, id, "API", "_001");
        continue;
      }
      // When several companies hold a match, only the first row returned is changed.
      q.First();
      const std::string numero = q.FieldByName("NUMERO").AsString();
      const std::string codcli = q.FieldByName("CODCLI").AsString();
      // EMP picks which company's RECEBER and ENTIDADE tables the two updates address.
      const std::string emp = Apara(q.FieldByName("EMP").AsString());
      TOrvQuery u(&OrvDtERP);
      u.SQL.Add("UPDATE " + DBLocal("RECEBER", emp));
      u.SQL.Add("SET SITUACAO = 'P'");
      u.SQL.Add(", DT_STATUS = CURRENT_DATE");
      u.SQL.Add("WHERE NUMERO = " + QuotedStr(numero));
      u.ExecSQL();
      u.SQL.Clear();
      u.SQL.Add("UPDATE " + DBLocal("ENTIDADE", emp));
      u.SQL.Add("SET DT_ALTERA = CURRENT_DATE");
      u.SQL.Add("WHERE CODCLI = " + QuotedStr(codcli));
      u.ExecSQL();
      // The audit row commits the two updates with it: each notice element on its own.
      GeraLogERP("RECEBER", "ALTERACAO DA DUPLICATA: " + numero + " SITUACAO: P", oplAlteracao,
                 numero, "API", "_001");
    } catch (const std::exception& e) {
      const std::string msg = std::string("Erro ao alterar status do financeiro: ") + e.what();
      GeraLog(msg);
      return msg;
    }
  }
  // An empty string means the loop reached the end of the notice.
  return {};
}

}  // namespace orv
