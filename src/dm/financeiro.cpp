// Receivables: the list by date, state and customer, and the bank's payment notice.
#include <algorithm>

#include "common/texto.h"
#include "data/memtable.h"
#include "dm/dm.h"
#include "dm/pedidos.h"

namespace orv {

namespace {

bool Branco(const std::string& s) { return Apara(s).empty(); }

// The literal of a request date; one that cannot be read is the platform's day zero.
std::string DataLiteral(const std::string& texto) {
  TDataHora d;
  if (!LeDataRegional(Apara(texto), d)) d = TDataHora{};
  return QuotedStr(DataSQL(d));
}

}  // namespace

std::string TDM::FinanceiroLista(const std::string& pCNPJ, const std::string& pEmissao,
                                 const std::string& pVencimento, const std::string& pPagamento,
                                 const std::string& pMovimento, const std::string& pSituacao,
                                 const std::string& pEmpresa, const std::string& pPagina,
                                 const std::string& pPedido, const std::string& pTodasEmp,
                                 const std::string& pUsuario, TOrvQuery& pQry) {
  // Conditions on the receivable alone; they restrict the payments summed below as well.
  std::string proprios;
  if (!Branco(pEmissao)) proprios += "AND RECEBER.DT_EMISSAO >= " + DataLiteral(pEmissao) + "\r\n";
  if (!Branco(pVencimento)) proprios += "AND RECEBER.DT_VENCTO >= " + DataLiteral(pVencimento) + "\r\n";
  proprios += "AND RECEBER.STATUS IN ('N', 'CD', 'CH')\r\n";
  if (pSituacao == "0")
    proprios +=
        "AND ((RECEBER.VALOR2+RECEBER.JUROS) > (RECEBER.VALOR_PAGO + RECEBER.DESCONTO + "
        "RECEBER.VAL_DEV )) \r\nAND (RECEBER.SITUACAO <> 'P')\r\n";
  else if (pSituacao == "1")
    proprios +=
        "AND ((RECEBER.VALOR2+RECEBER.JUROS) <= (RECEBER.VALOR_PAGO + RECEBER.DESCONTO + "
        "RECEBER.VAL_DEV ))\r\n";
  if (!Branco(pPedido)) proprios += "AND RECEBER.PEDIDO = " + QuotedStr(pPedido) + "\r\n";

  std::string sql =
      "SELECT ENTIDADE.CNPJ, RECEBER.NUMERO, RECEBER.FATURA, RECEBER.PEDIDO, RECEBER.DT_EMISSAO, "
      "RECEBER.DT_VENCTO,\r\n"
      "RECEBERB.DT_PAGTO, RECEBER.VALOR2 AS VALOR,\r\n"
      "(RECEBER.VALOR2 + RECEBER.JUROS - RECEBER.VALOR_PAGO - RECEBER.DESCONTO - RECEBER.VAL_DEV) "
      "AS SALDO, \r\n"
      "RECEBER.NRBANCO, RECEBER.URL_PIX, RECEBER.BANCO, BORDERO.CONTA, BORDERO.CARTEIRA, "
      "RECEBER.DT_STATUS,\r\n"
      "RECEBER.SITUACAO, RECEBER.STATUS AS TIPO, RECEBERB.VAL_DEV, RECEBER.VALOR_PAGO, '{}' AS "
      "EMPRESA\r\n"
      "FROM {RECEBER} RECEBER \r\n"
      "LEFT JOIN {ENTIDADE} ENTIDADE ON (RECEBER.CODCLI = ENTIDADE.CODCLI) \r\n"
      "LEFT JOIN {BORDERO} BORDERO ON (RECEBER.BORDERO = BORDERO.NUMERO) \r\n"
      "LEFT JOIN (SELECT RB.NUMERO, MAX(RB.DT_PAGTO) AS DT_PAGTO, SUM(RB.VAL_DEV) AS VAL_DEV\r\n"
      "  FROM {RECEBERB} RB\r\n"
      "  INNER JOIN {RECEBER} RECEBER ON (RECEBER.NUMERO = RB.NUMERO)\r\n"
      "  WHERE (RB.VALOR_PAGO > 0 OR RB.VAL_DEV > 0)\r\n" +
      proprios +
      "  GROUP BY RB.NUMERO) RECEBERB ON (RECEBER.NUMERO = RECEBERB.NUMERO)\r\n"
      "WHERE 1 = 1\r\n";
  if (!Branco(pCNPJ)) {
    if (pCNPJ.size() < 10)
      sql += "AND ENTIDADE.CNPJ = " + QuotedStr(pCNPJ) + "\r\n";
    else
      sql += "AND ENTIDADE.CNPJ LIKE " + QuotedStr(pCNPJ + "%") + "\r\n";
  }
  if (!Branco(pPagamento)) sql += "AND RECEBERB.DT_PAGTO >= " + DataLiteral(pPagamento) + "\r\n";
  if (!Branco(pMovimento)) {
    const std::string d = DataLiteral(pMovimento);
    sql += "AND (RECEBER.DT_EMISSAO >= " + d + "\r\n     OR RECEBER.DT_STATUS >= " + d +
           "\r\n     OR RECEBERB.DT_PAGTO >= " + d + ")\r\n";
  }
  sql += proprios;

  // Without an order an engine may hand out a page's rows differently on each call.
  return ListaPaginada({sql, "RECEBER", "20, 2", pEmpresa, pTodasEmp, pUsuario, pPagina,
                        "Erro ao processar a lista Financeiro", "Erro ao processar a lista do Financeiro"},
                       pQry);
}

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
      if (q.IsEmpty()) {
        GeraLogERP("RECEBER", "DUPLICATA NAO ENCONTRADA PARA ALTERACAO DE SITUACAO ID: " + id,
                   oplAlteracao, id, "API", "_001");
        continue;
      }
      q.First();
      const std::string numero = q.FieldByName("NUMERO").AsString();
      const std::string codcli = q.FieldByName("CODCLI").AsString();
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
  return {};
}

}  // namespace orv
