// Lists whose SQL was rewritten to compute only the page they return: each rewritten statement
// against the text it replaced, over the fixture and a few more rows, on each engine; and
// paging through many orders of one day.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "common/paths.h"
#include "common/texto.h"
#include "data/query.h"
#include "dm/dm.h"
#include "dm/pedidos.h"
#include "support/servico_teste.h"

using namespace orv;

namespace {

using V = std::vector<std::string>;
using Args = std::map<std::string, std::string>;

// True when `Apara` leaves nothing of `s`, so a value of only spaces counts as absent. The filters
// below then add no condition for it.
bool Branco(const std::string& s) { return Apara(s).empty(); }

// The order list as it was written before: the items of every order summed, then filtered.
std::string PedidoListaAntes(TDM& dm, Args a) {
  // Each date is parsed only when its argument is given, and it is read only under the same
  // condition further down.
  TDataHora emissao, alteracao;
  if (!Branco(a["emissao"])) LeDataRegional(a["emissao"], emissao);
  if (!Branco(a["alteracao"])) LeDataRegional(a["alteracao"], alteracao);
  // Reference order-list SQL. The subquery sums the items of every order before any filter, and
  // the LEFT JOIN keeps orders without items with NULL sums. For E00001 of `MaisPedidos`:
  // (2+0)*10.25 + (1+3)*11 = 64.5, so VALOR_TOTAL_LIQ = 64.5 - 2 - 64.5*5/100 = 59.275. MAX of the
  // discounts is only needed because of the grouping, since each group holds one order.
  std::string sql =
      "SELECT PEDIDO.NUMERO, PEDIDO.PED_CLI, PEDIDO.DT_EMISSAO, PEDIDO.CODCLI, ENTIDADE.NOME,\r\n"
      "ENTIDADE.CNPJ, PEDIDO.CODREP, REPRESEN.NOME AS NOME_REP, PEDIDO.PER_DESC, PEDIDO.VLR_DESC,\r\n"
      "PEDIDO.PGTO, PEDIDO.ENTREGA, PEDIDO.BLOQUEIO, PEDIDO.FINANCEIRO, '{}' AS EMPRESA,\r\n"
      "PED_ITEN.QTDE, PED_ITEN.PRECO, PED_ITEN.VALOR, PED_ITEN.FATURADO, PED_ITEN.CANCELADO,\r\n"
      "PED_ITEN.VALOR_TOTAL_LIQ, PEDIDO.SIT_DUP, PEDIDO.COLECAO\r\n"
      "FROM {PEDIDO} PEDIDO\r\n"
      "LEFT JOIN (SELECT PI.NUMERO, SUM(PI.QTDE) AS QTDE, SUM(PI.PRECO) AS PRECO,\r\n"
      "  SUM(PI.QTDE * PI.PRECO) AS VALOR, SUM(PI.QTDE_F) AS FATURADO, SUM(PI.QTDE_CANC) AS CANCELADO,\r\n"
      "  (SUM((PI.QTDE+PI.QTDE_F) * PI.PRECO) - COALESCE(MAX(P.VLR_DESC),0) - (SUM((PI.QTDE+PI.QTDE_F) "
      "* PI.PRECO) * COALESCE(MAX(P.PER_DESC),0) / 100))  VALOR_TOTAL_LIQ\r\n"
      "  FROM {PED_ITEN} PI\r\n"
      "  INNER JOIN {PEDIDO} P ON (P.NUMERO = PI.NUMERO)\r\n"
      "  GROUP BY PI.NUMERO,P.NUMERO) PED_ITEN ON (PEDIDO.NUMERO = PED_ITEN.NUMERO)\r\n"
      "LEFT JOIN {ENTIDADE} ENTIDADE ON (ENTIDADE.CODCLI = PEDIDO.CODCLI)\r\n"
      "LEFT JOIN {REPRESEN} REPRESEN ON (PEDIDO.CODREP = REPRESEN.CODREP)\r\n"
      "WHERE 1=1\r\n";
  // DT_ALTERA is compared with a timestamp from `HoraSQL`, while DT_EMISSAO is compared with a
  // plain date.
  if (!Branco(a["emissao"])) sql += "AND PEDIDO.DT_EMISSAO >= " + QuotedStr(DataSQL(emissao)) + "\r\n";
  if (!Branco(a["alteracao"]))
    sql += "AND PEDIDO.DT_ALTERA >= " + QuotedStr(TDM::HoraSQL(alteracao.ParaTm(), true)) + "\r\n";
  if (!Branco(a["cnpj"])) sql += "AND ENTIDADE.CNPJ = " + QuotedStr(a["cnpj"]) + "\r\n";
  // The seed `1 = 2` is false, so only the OR terms decide. With both statuses given, an order
  // passes when either one matches.
  if (!Branco(a["status_com"]) || !Branco(a["status_fin"])) {
    sql += "AND (1 = 2\r\n";
    if (!Branco(a["status_com"])) sql += "OR PEDIDO.BLOQUEIO = " + QuotedStr(a["status_com"]) + "\r\n";
    if (!Branco(a["status_fin"])) sql += "OR PEDIDO.FINANCEIRO = " + QuotedStr(a["status_fin"]) + "\r\n";
    sql += ")\r\n";
  }
  // The comparison is case-sensitive, so the test's "p" adds no filter. Orders without items have
  // NULL sums and fail every one of these three conditions.
  if (a["situacao"] == "P") sql += "AND PED_ITEN.QTDE > 0\r\n";
  else if (a["situacao"] == "F") sql += "AND PED_ITEN.FATURADO > 0\r\n";
  else if (a["situacao"] == "C")
    sql += "AND (PED_ITEN.QTDE = 0\r\n     AND PED_ITEN.FATURADO = 0\r\n     AND PED_ITEN.CANCELADO > 0)\r\n";
  // The company column and table names are resolved by one of two `dm` calls. `todas_empresas`
  // must be exactly "S" after `Apara` for the all-companies union to be used.
  sql = Apara(a["todas_empresas"]) == "S" ? dm.UnionTodasEmpresas(sql, a["usuario"], "PEDIDO", true)
                                          : dm.DBLocal_SQL(sql, "", a["empresa"]);
  // Without `ordem`, rows are sorted by column 3 (DT_EMISSAO) alone. Ties are left to the engine,
  // which is why `ComparaPedidos` checks for shared dates.
  return dm.MontarSQLPaginacao(sql + "\r\nORDER BY " + (a["ordem"].empty() ? "3" : a["ordem"]), a["pagina"]);
}

// The receivables list as it was written before: the payments of every receivable summed.
std::string FinanceiroListaAntes(TDM& dm, Args a) {
  // Text that `LeDataRegional` cannot read becomes a default `TDataHora` before it is quoted. A
  // bad date therefore still yields a condition, never an error.
  auto data = [](const std::string& t) {
    TDataHora d;
    if (!LeDataRegional(Apara(t), d)) d = TDataHora{};
    return QuotedStr(DataSQL(d));
  };
  // Reference receivables SQL. The subquery groups the payment rows of every receivable, keeping
  // only rows with a payment or a return, and gives the latest payment date and the summed
  // returns.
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
      "  WHERE RB.VALOR_PAGO > 0 OR RB.VAL_DEV > 0\r\n"
      "  GROUP BY RB.NUMERO) RECEBERB ON (RECEBER.NUMERO = RECEBERB.NUMERO)\r\n"
      "WHERE 1 = 1\r\n";
  // A CNPJ shorter than 10 characters must match exactly. From 10 characters up it is a prefix:
  // "11.222.333/000" (14 characters) becomes LIKE '11.222.333/000%'.
  const std::string cnpj = a["cnpj"];
  if (!Branco(cnpj)) {
    if (cnpj.size() < 10)
      sql += "AND ENTIDADE.CNPJ = " + QuotedStr(cnpj) + "\r\n";
    else
      sql += "AND ENTIDADE.CNPJ LIKE " + QuotedStr(cnpj + "%") + "\r\n";
  }
  if (!Branco(a["emissao"])) sql += "AND RECEBER.DT_EMISSAO >= " + data(a["emissao"]) + "\r\n";
  if (!Branco(a["vencimento"])) sql += "AND RECEBER.DT_VENCTO >= " + data(a["vencimento"]) + "\r\n";
  // DT_PAGTO comes from the LEFT JOIN, so a receivable without any qualifying payment has NULL
  // here and drops out under this filter.
  if (!Branco(a["pagamento"])) sql += "AND RECEBERB.DT_PAGTO >= " + data(a["pagamento"]) + "\r\n";
  // One movement date keeps a receivable when it was issued, changed status or was paid on or
  // after that date.
  if (!Branco(a["movimento"])) {
    const std::string d = data(a["movimento"]);
    sql += "AND (RECEBER.DT_EMISSAO >= " + d + "\r\n     OR RECEBER.DT_STATUS >= " + d +
           "\r\n     OR RECEBERB.DT_PAGTO >= " + d + ")\r\n";
  }
  // Only these three statuses are ever listed, whatever else is asked.
  sql += "AND RECEBER.STATUS IN ('N', 'CD', 'CH')\r\n";
  // "0" keeps receivables whose value plus interest exceeds what was paid, discounted and
  // returned, and whose SITUACAO is not 'P'. "1" keeps those already covered. Any other value adds
  // nothing.
  if (a["situacao"] == "0")
    sql +=
        "AND ((RECEBER.VALOR2+RECEBER.JUROS) > (RECEBER.VALOR_PAGO + RECEBER.DESCONTO + "
        "RECEBER.VAL_DEV )) \r\nAND (RECEBER.SITUACAO <> 'P')\r\n";
  else if (a["situacao"] == "1")
    sql +=
        "AND ((RECEBER.VALOR2+RECEBER.JUROS) <= (RECEBER.VALOR_PAGO + RECEBER.DESCONTO + "
        "RECEBER.VAL_DEV ))\r\n";
  if (!Branco(a["pedido"])) sql += "AND RECEBER.PEDIDO = " + QuotedStr(a["pedido"]) + "\r\n";
  sql = Apara(a["todas_empresas"]) == "S" ? dm.UnionTodasEmpresas(sql, a["usuario"], "RECEBER", true)
                                          : dm.DBLocal_SQL(sql, "", a["empresa"]);
  // Column 20 is EMPRESA and column 2 is NUMERO, so rows over several companies come grouped by
  // company, then by number.
  return dm.MontarSQLPaginacao(sql + "\r\nORDER BY 20, 2", a["pagina"]);
}

// The entity page as it was written before: the overdue receivables of every customer of
// every company grouped, the representatives read for every entity the filters let through.
std::string BuscarEntidadeAntes(TDM& dm, Args a) {
  // Unlike the other helpers, presence here is tested with `empty()`, so a value of spaces is
  // still applied as a filter.
  TDataHora data;
  const bool comData = !a["data"].empty();
  if (comData) LeDataRegional(a["data"], data);
  // Same rule as the receivables list: under 10 characters an exact match, otherwise a LIKE
  // prefix.
  auto cnpj = [](const std::string& coluna, const std::string& c) {
    if (c.size() < 10) return "AND " + coluna + " = " + QuotedStr(c) + "\r\n";
    return "AND " + coluna + " LIKE " + QuotedStr(c + "%") + "\r\n";
  };
  // The entity type always filters. It defaults to the pattern '%C%', and a given type is wrapped
  // in % on both sides.
  auto filtros = [&](const std::string& t) {
    std::string s = "WHERE 1=1\r\nAND " + t + ".TIPO_ENTIDADE LIKE " +
                    QuotedStr(a["tipo_entidade"].empty() ? std::string("%C%") : "%" + a["tipo_entidade"] + "%") +
                    "\r\n";
    if (!a["cnpj"].empty()) s += cnpj(t + ".CNPJ", a["cnpj"]);
    if (!a["codcli"].empty()) s += "AND " + t + ".CODCLI = " + QuotedStr(a["codcli"]) + "\r\n";
    if (comData) s += "AND " + t + ".DT_ALTERA >= " + QuotedStr(DataSQL(data)) + "\r\n";
    if (!a["ativo"].empty()) s += "AND " + t + ".ATIVO = " + QuotedStr(a["ativo"]) + "\r\n";
    return s;
  };
  // CODREP is a per-entity subquery over CLI_COM, listing that customer's distinct
  // representatives.
  std::string sql =
      "SELECT ENTIDADE.NOME, ENTIDADE.FANTASIA, ENTIDADE.TELEFONE, ENTIDADE.FAX AS TELEFONE2,\r\n"
      "ENTIDADE.EMAIL, ENTIDADE.ENDERECO, ENTIDADE.BAIRRO, ENTIDADE.CEP, CIDADE.NOME_CID, CIDADE.COD_EST, \r\n"
      "ENTIDADE.NUM_END, ENTIDADE.COMPLEMENTO, ENTIDADE.CNPJ, ENTIDADE.CODCLI, ENTIDADE.DATA_CAD, \r\n"
      "ENTIDADE.SIT_CLI, ENTIDADE.GRUPO, ENTIDADE.INSCRICAO, ENTIDADE.INSC_EST AS INSC_MUN, ENTIDADE.ATIVO, "
      "ENTIDADE.BLOQUEIO,\r\n"
      "ENTIDADE.DT_ALTERA, ENTIDADE.CONDICAO,\r\n"
      "(SELECT LIST[DISTINCT CLI_COM.CODREP," + QuotedStr(",") + ",CLI_COM.CODREP] FROM " + dm.DBLocal("CLI_COM") +
      " CLI_COM\r\n WHERE ENTIDADE.CODCLI = CLI_COM.CODCLI) AS CODREP, \r\nENTIDADE.CREDITO,\r\n";
  // CREDITO_UTILIZADO exists only when a CNPJ or code is given, so the column set differs between
  // cases. `Filas` records names, so a missing column in either statement fails the comparison.
  if (!a["cnpj"].empty() || !a["codcli"].empty())
    sql += dm.ValorEmAberto(a["cnpj"], a["codcli"]) + " AS CREDITO_UTILIZADO,\r\n";
  // DUP_ATRASO joins the highest overdue receivable number per customer, taken from the
  // `UnionTodasEmpresas` text over RECEBER. The test's X1, due 2025-01-31, is overdue for 500010.
  sql +=
      "MENSAGEM.DESCRICAO AS MOTIVO, ENTIDADE.TRANSPORTE, ENTIDADE.OBS, ENTIDADE.OBS_FINAN, ENTIDADE.BANCO, "
      "ENTIDADE.AGENCIA,\r\n"
      "ENTIDADE.CONTA, ENTIDADE.TABELA, ENTIDADE.DATA_FUND, DUP_ATRASO.NUMERO AS DUP_ATRASO\r\n"
      "FROM " + dm.DBLocal("ENTIDADE") + " ENTIDADE\r\n"
      "LEFT JOIN " + dm.DBLocal("CADCEP") + " CADCEP ON (ENTIDADE.CEP = CADCEP.CEP) \r\n"
      "LEFT JOIN " + dm.DBLocal("CIDADE") + " CIDADE ON (CADCEP.COD_CID = CIDADE.COD_CID) \r\n"
      "LEFT JOIN " + dm.DBLocal("MENSAGEM") + " MENSAGEM ON (MENSAGEM.CODMEN = ENTIDADE.COD_MOT) \r\n"
      "LEFT JOIN (SELECT ATRASO.CODCLI, MAX(ATRASO.NUMERO) AS NUMERO FROM (" +
      dm.UnionTodasEmpresas("SELECT RECEBER.CODCLI, RECEBER.NUMERO\r\n"
                            "FROM {RECEBER} RECEBER\r\n"
                            "WHERE (RECEBER.VALOR2 - RECEBER.DESCONTO + RECEBER.JUROS - RECEBER.VAL_DEV - "
                            "RECEBER.VALOR_PAGO) > 0\r\n"
                            "AND RECEBER.STATUS = 'N'\r\n"
                            "AND RECEBER.SITUACAO <> 'P'\r\n"
                            "AND RECEBER.DT_VENCTO < CURRENT_DATE",
                            "", "RECEBER") +
      ") AS ATRASO GROUP BY ATRASO.CODCLI) DUP_ATRASO ON (ENTIDADE.CODCLI = DUP_ATRASO.CODCLI)\r\n" +
      filtros("ENTIDADE") + "ORDER BY ENTIDADE.DT_ALTERA, ENTIDADE.CODCLI";
  // Entities are sorted by DT_ALTERA then CODCLI before paging, which gives a full order that
  // `Iguais` can compare row by row.
  return dm.MontarSQLPaginacao(sql, a["pagina"]);
}

// The invoices of orders as they were read before: the instalments of every invoice counted.
std::string FaturaPedidoListaAntes(TDM& dm, Args a) {
  // An unreadable emission date is reset to a default `TDataHora`, and the filter is still added
  // with that value.
  TDataHora emissao;
  if (!Branco(a["emissao"]) && !LeDataRegional(a["emissao"], emissao)) emissao = TDataHora{};
  // DISTINCT folds the one row per invoice item that the NOTAITEN join gives. EXISTE_NRBANCO is
  // 'S' only when the invoice has receivables and all of them carry a non-empty NRBANCO: 3 of 3
  // gives 'S', 2 of 3 gives 'N', none gives NULL and so 'N'.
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
      "LEFT JOIN (SELECT R.FATURA, COUNT(*) AS QTDE FROM {RECEBER} R\r\n"
      "  GROUP BY R.FATURA) DUP ON (DUP.FATURA = NOTA.FATURA)\r\n"
      "LEFT JOIN (SELECT R.FATURA, COUNT(*) AS QTDE FROM {RECEBER} R\r\n"
      "  WHERE R.NRBANCO IS NOT NULL\r\n"
      "  AND R.NRBANCO <> ''\r\n"
      "  GROUP BY R.FATURA) DUP2 ON (DUP2.FATURA = NOTA.FATURA)\r\n"
      "WHERE 1 = 1\r\n";
  if (!Branco(a["pedido"])) sql += "AND PEDIDO.NUMERO = " + QuotedStr(a["pedido"]) + "\r\n";
  if (!Branco(a["fatura"])) sql += "AND NOTA.FATURA = " + QuotedStr(a["fatura"]) + "\r\n";
  if (!Branco(a["emissao"])) sql += "AND NOTA.DT_EMISSAO >= " + QuotedStr(DataSQL(emissao)) + "\r\n";
  if (!Branco(a["cnpj"])) sql += "AND ENTIDADE.CNPJ = " + QuotedStr(a["cnpj"]) + "\r\n";
  // This statement has neither ORDER BY nor a page, so callers compare its rows as multisets.
  return Apara(a["todas_empresas"]) == "S" ? dm.UnionTodasEmpresas(sql, a["usuario"], "PEDIDO", true)
                                           : dm.DBLocal_SQL(sql, "", a["empresa"]);
}

// The grid of a page of production orders as it was read before: the bar codes of every SKU
// of the company grouped.
std::string OPListaItensAntes(TDM& dm, Args a) {
  // The emission date is parsed unconditionally, and DT_INICIO is always filtered by whatever it
  // holds.
  TDataHora emissao;
  LeDataRegional(a["emissao"], emissao);
  std::string filtros = "WHERE O.DT_INICIO >= " + QuotedStr(DataSQL(emissao)) + "\r\n";
  if (!Branco(a["tipo"])) filtros += "AND O.TIPO = " + QuotedStr(a["tipo"]) + "\r\n";
  // The page is taken over order keys first and only then joined to their items. A page therefore
  // holds whole orders, not a count of item rows.
  const std::string chaves = dm.MontarSQLPaginacao(
      "SELECT O.NUMERO, O.DT_INICIO, O.CODIGO\r\nFROM " + dm.DBLocal("OF1") + " O\r\n" + filtros +
          "ORDER BY O.DT_INICIO, O.NUMERO",
      a["pagina"]);
  // PA_ITEN is grouped per product, colour and size with MAX bar codes. A SKU stored in two
  // DEPOSITO rows thus gives one row with the greater codes, and the INNER JOIN drops orders
  // without items.
  return "SELECT OF1.NUMERO, OF1.DT_INICIO, OF_ITEN.COR, OF_ITEN.TAM, PA_ITEN.BARRACLI, OF_ITEN.QTDE, "
         "OF_ITEN.QTDE_B,\r\nTABTAM.ACRESCIMO, PA_ITEN.BARRA\r\nFROM (" +
         chaves + ") OF1\r\nINNER JOIN " + dm.DBLocal("OF_ITEN") +
         " OF_ITEN ON (OF1.NUMERO = OF_ITEN.NUMERO)\r\n"
         "LEFT JOIN (SELECT PI.CODIGO, PI.COR, PI.TAM, MAX(PI.BARRACLI) AS BARRACLI,\r\nMAX(PI.BARRA) AS BARRA\r\n"
         "FROM " + dm.DBLocal("PA_ITEN") + " PI\r\n"
         "GROUP BY PI.CODIGO, PI.COR, PI.TAM) PA_ITEN ON (OF1.CODIGO = PA_ITEN.CODIGO\r\n"
         "AND OF_ITEN.COR = PA_ITEN.COR\r\nAND OF_ITEN.TAM = PA_ITEN.TAM)\r\n"
         "LEFT JOIN " + dm.DBLocal("TABTAM") + " TABTAM ON (PA_ITEN.TAM = TABTAM.TAM)\r\n"
         "ORDER BY OF1.DT_INICIO, OF1.NUMERO, OF_ITEN.COR, TABTAM.ACRESCIMO";
}

// Every row as "COLUMN:type=value|...", in the order read.
V Filas(TOrvQuery& q) {
  // Each field is written as name, numeric `DataType` and value, so a change of column type
  // between the two statements fails too. NULL is written as "<null>", apart from any text value.
  V r;
  for (q.First(); !q.Eof(); q.Next()) {
    std::string l;
    for (int i = 0; i < q.FieldCount(); ++i) {
      const TOrvField& f = q.Fields(i);
      l += q.FieldDefs()[i].Name + ":" + std::to_string(static_cast<int>(f.DataType())) + "=" +
           (f.IsNull() ? "<null>" : f.AsString()) + "|";
    }
    r.push_back(l);
  }
  return r;
}

// Runs `sql` on the connection of `dm` and returns its rows as `Filas` writes them.
V Abre(TDM& dm, const std::string& sql) {
  TOrvQuery q(&dm.OrvDtERP);
  q.SQL.SetText(sql);
  q.Open();
  return Filas(q);
}

// The same rows, in the same order where the old statement defined it (`definida`), else as
// multisets.
void Iguais(V antes, V depois, bool definida, const std::string& caso) {
  // Where the order is undefined, both sides are sorted, so only the multiset of rows is compared.
  if (!definida) {
    std::sort(antes.begin(), antes.end());
    std::sort(depois.begin(), depois.end());
  }
  EXPECT_EQ(depois, antes) << caso;
}

// Failure label listing the arguments of a case, in the map's key order.
std::string Caso(const Args& a) {
  std::string caso;
  for (const auto& [k, v] : a) caso += k + "=" + v + " ";
  return caso;
}

// Each comparison gives the number of rows the old statements returned.
size_t ComparaPedidos(TDM& dm, const std::vector<Args>& casos) {
  // `a` is copied per case because `operator[]` inserts missing keys as empty strings. That cannot
  // be done on the const vector, and it lets every absent argument reach both statements as "".
  size_t linhas = 0;
  for (Args a : casos) {
    const V antes = Abre(dm, PedidoListaAntes(dm, a));
    TOrvQuery q(&dm.OrvDtERP);
    dm.PedidoLista(a["emissao"], a["empresa"], a["alteracao"], a["cnpj"], a["status_com"],
                   a["status_fin"], a["situacao"], a["usuario"], a["todas_empresas"], a["pagina"], q);
    // The old order was the date alone: defined only where no two rows share one.
    std::set<std::string> datas;
    // Each row holds a "DT_EMISSAO:type=value" piece, found in the `MaiusculasAscii` form of the
    // row and cut at the next '|'. As many distinct pieces as rows means no tie on the date.
    for (const auto& l : antes) {
      const size_t i = MaiusculasAscii(l).find("DT_EMISSAO");
      datas.insert(l.substr(i, l.find('|', i) - i));
    }
    // The order is compared only when `ordem` fixes it or no two rows share a date; otherwise the
    // rows are compared as multisets.
    Iguais(antes, Filas(q), !a["ordem"].empty() || datas.size() == antes.size(), Caso(a));
    linhas += antes.size();
  }
  return linhas;
}

// Receivables are always compared in order, since ORDER BY 20, 2 fixes it for these fixtures.
size_t ComparaFinanceiro(TDM& dm, const std::vector<Args>& casos) {
  size_t linhas = 0;
  for (Args a : casos) {
    const V antes = Abre(dm, FinanceiroListaAntes(dm, a));
    TOrvQuery q(&dm.OrvDtERP);
    dm.FinanceiroLista(a["cnpj"], a["emissao"], a["vencimento"], a["pagamento"], a["movimento"],
                       a["situacao"], a["empresa"], a["pagina"], a["pedido"], a["todas_empresas"],
                       a["usuario"], q);
    // Every case must return rows, so an equal but empty pair cannot pass unnoticed.
    EXPECT_FALSE(antes.empty()) << Caso(a);
    Iguais(antes, Filas(q), true, Caso(a));
    linhas += antes.size();
  }
  return linhas;
}

// Only the item grid filled in `itens` is compared; `q` is not read.
size_t ComparaOPs(TDM& dm, const std::vector<Args>& casos) {
  size_t linhas = 0;
  for (Args a : casos) {
    const V antes = Abre(dm, OPListaItensAntes(dm, a));
    TOrvQuery q(&dm.OrvDtERP), itens(&dm.OrvDtERP);
    dm.OPLista(a["emissao"], "", a["pagina"], a["tipo"], "", q, itens);
    // Sizes of one colour may share their rank.
    Iguais(antes, Filas(itens), false, Caso(a));
    linhas += antes.size();
  }
  return linhas;
}

// Fixture for the list comparisons, running on each engine like the rest of the suite.
class Listas : public teste::OperacoesTeste {
 protected:
  // Orders sharing one date, with items invoiced, open, cancelled and none: a tie the old
  // order left undefined and every situation the items give.
  void MaisPedidos() {
    // Four orders on one date, inserted out of numeric order, all with a 5% and a 2 discount. The
    // date alone cannot order them.
    for (const char* n : {"E00003", "E00001", "E00002", "E00004"})
      Executa(std::string("INSERT INTO PEDIDO_001 (NUMERO, DT_EMISSAO, DT_ALTERA, CODCLI, CODREP, "
                          "PER_DESC, VLR_DESC, BLOQUEIO, FINANCEIRO) VALUES ('") +
              n + "', '2031-05-05', '2031-05-05 10:00:00', '000002', '00001', 5, 2, '1', 'L')");
    // Values go in the order QTDE, QTDE_F, QTDE_CANC, PRECO. E00001 has open and invoiced items,
    // E00002 only invoiced ones, E00003 only cancelled ones, and E00004 has none.
    const char* itens[] = {
        "'E00001', 'A100', '001', 'M', 2, 0, 0, 10.25",   "'E00001', 'A100', '001', 'G', 1, 3, 0, 11",
        "'E00002', 'A100', '001', 'M', 0, 4, 0, 9.9",     "'E00003', 'A100', '001', 'M', 0, 0, 5, 7",
        "'E00003', 'A100', '001', 'P', 0, 0, 1, 7.5",
    };
    for (const char* i : itens)
      Executa(std::string("INSERT INTO PED_ITEN_001 (NUMERO, CODIGO, COR, TAM, QTDE, QTDE_F, "
                          "QTDE_CANC, PRECO) VALUES (") +
              i + ")");
  }
};

TEST_P(Listas, OrderListRewriteReturnsTheRowsOfTheOldStatement) {
  MaisPedidos();
  // The cases cover a lowercase situation that filters nothing, a CNPJ full of quotes that both
  // statements must treat alike, another company, all companies and a second page.
  const std::vector<Args> casos = {
      {{"emissao", "01/01/2000"}},
      {{"emissao", "01/02/2025"}},
      {{"emissao", "05/05/2031"}},
      {{"emissao", "01/01/2000"}, {"situacao", "P"}},
      {{"emissao", "01/01/2000"}, {"situacao", "F"}},
      {{"emissao", "01/01/2000"}, {"situacao", "C"}},
      {{"emissao", "01/01/2000"}, {"situacao", "p"}},
      {{"emissao", "01/01/2000"}, {"status_com", "B"}, {"status_fin", "L"}},
      {{"alteracao", "10/02/2025"}},
      {{"emissao", "01/01/2000"}, {"cnpj", "44.555.666/0001-02"}},
      {{"emissao", "01/01/2000"}, {"cnpj", "'OR'1'='1"}},
      {{"emissao", "01/01/2000"}, {"empresa", "002"}},
      {{"emissao", "01/01/2000"}, {"todas_empresas", "S"}, {"usuario", "PAULO"}},
      {{"emissao", "01/01/2000"}, {"pagina", "2"}},
  };
  TDM dm;
  ASSERT_TRUE(dm.ConectaBaseERP());
  // The cases must return more than 40 rows in all, so the comparisons cover real data.
  EXPECT_GT(ComparaPedidos(dm, casos), 40u);
  // The orders of one date by number.
  TOrvQuery q(&dm.OrvDtERP);
  // The four orders share 05/05/2031, yet they come out by number, not in the order they were
  // inserted.
  dm.PedidoLista("05/05/2031", "", "", "", "", "", "", "", "", "", q);
  V numeros;
  for (q.First(); !q.Eof(); q.Next()) numeros.push_back(q.FieldByName("NUMERO").AsString());
  EXPECT_EQ(numeros, (V{"E00001", "E00002", "E00003", "E00004"}));
}

TEST_P(Listas, ReceivablesListRewriteReturnsTheRowsOfTheOldStatement) {
  const std::vector<Args> casos = {
      {{"emissao", "01/01/2000"}},
      {{"emissao", "01/01/2000"}, {"cnpj", "11.222.333/000"}},
      {{"emissao", "01/01/2000"}, {"situacao", "0"}},
      {{"emissao", "01/01/2000"}, {"situacao", "1"}},
      {{"emissao", "01/01/2000"}, {"pedido", "00001"}},
      {{"vencimento", "01/04/2025"}},
      {{"pagamento", "16/03/2025"}},
      {{"movimento", "15/03/2025"}},
      {{"movimento", "01/03/2025"}, {"situacao", "0"}},
      {{"emissao", "01/01/2000"}, {"todas_empresas", "S"}, {"usuario", "PAULO"}},
      {{"emissao", "01/01/2000"}, {"empresa", "002"}},
      {{"pagamento", "16/03/2025"}, {"situacao", "0"}},
      {{"movimento", "15/03/2025"}, {"cnpj", "11.222.333/000"}},
  };
  TDM dm;
  ASSERT_TRUE(dm.ConectaBaseERP());
  // No total is checked here. Each case must return rows, and the order of those rows must match.
  ComparaFinanceiro(dm, casos);
}

// Pages over both companies: each company hands over only the rows the pages up to the one
// asked for can hold, so the second page must still come out as the old statement's.
TEST_P(Listas, ReceivablePagesOverBothCompaniesAreTheOldStatementsPages) {
  // Company 001 gets 250 receivables and 002 gets 400. Since 37 shares no factor with either
  // count, `(i * 37) % n` yields each number from P1000 once, in scrambled order. P1000 to P1249
  // exist in both companies.
  for (const char* emp : {"001", "002"}) {
    TOrvQuery ins(&Db());
    ins.SQL.Add(std::string("INSERT INTO RECEBER_") + emp +
                " (NUMERO, FATURA, CODCLI, DT_EMISSAO, DT_VENCTO, VALOR2, STATUS, SITUACAO) "
                "VALUES (:N, 'P', '000001', '2030-01-01', '2030-02-01', 10, 'N', 'A')");
    // `emp[2]` is '1' only for "001".
    const int n = emp[2] == '1' ? 250 : 400;
    ins.Params().SetArraySize(n);
    for (int i = 0; i < n; ++i) ins.ParamByName("N").SetAsString("P" + std::to_string(1000 + (i * 37) % n), i);
    ins.Execute(n);
    Db().Commit();
  }
  // A payment on P1050 of company 002 gives that company's rows a value through the RECEBERB join.
  Executa("INSERT INTO RECEBERB_002 (NUMERO, SEQ, DT_PAGTO, VALOR_PAGO) VALUES ('P1050', 1, '2030-01-15', 4)");
  TDM dm;
  ASSERT_TRUE(dm.ConectaBaseERP());
  std::vector<Args> casos;
  for (const char* pagina : {"1", "2", "3"})
    casos.push_back({{"emissao", "01/01/2030"}, {"todas_empresas", "S"}, {"usuario", "PAULO"}, {"pagina", pagina}});
  casos.push_back({{"emissao", "01/01/2030"}, {"pagina", "1"}});
  // Over both companies there are 650 rows, so pages 1 to 3 hold 300, 300 and 50. Company 001
  // alone on page 1 holds its 250.
  EXPECT_EQ(ComparaFinanceiro(dm, casos), 300u + 300u + 50u + 250u);
}

// The grid of a page of production orders: SKUs kept in two stores (their bar codes the
// greater of the two), a product on two orders of the page, and a second page.
TEST_P(Listas, ProductionGridRewriteReturnsTheRowsOfTheOldStatement) {
  // A second store row for A100/001/M, with greater bar codes, checks the MAX grouping. Order
  // 000101 gets an item.
  Executa("INSERT INTO OF_ITEN_001 VALUES ('000101', '001', 'M', 3, 0)");
  Executa("INSERT INTO PA_ITEN_001 (CODIGO, COR, TAM, BARRA, BARRACLI, DEPOSITO) "
          "VALUES ('A100', '001', 'M', '7890000000999', 'CLI-Z', '02')");
  TOrvQuery ins(&Db());
  // 310 orders of product B200 on one date push the grid past its first page. Only Q10305 gets an
  // item, so the INNER JOIN drops the others.
  ins.SQL.Add("INSERT INTO OF1_001 (NUMERO, PARTE, CODIGO, DT_INICIO, TIPO) VALUES (:N, '01', 'B200', '2030-05-05', 'N')");
  ins.Params().SetArraySize(310);
  for (int i = 0; i < 310; ++i) ins.ParamByName("N").SetAsString("Q" + std::to_string(10000 + i), i);
  ins.Execute(310);
  Db().Commit();
  Executa("INSERT INTO OF_ITEN_001 VALUES ('Q10305', '003', 'G', 2, 0)");
  TDM dm;
  ASSERT_TRUE(dm.ConectaBaseERP());
  // The three cases together must return exactly 8 item rows.
  EXPECT_EQ(ComparaOPs(dm, {{{"emissao", "01/01/2000"}},
                            {{"emissao", "01/01/2000"}, {"tipo", "N"}},
                            {{"emissao", "01/01/2000"}, {"pagina", "2"}}}),
            8u);
}

// Entities and invoices are compared with the same helpers used for orders.
TEST_P(Listas, EntityAndInvoiceListRewritesReturnTheRowsOfTheOldStatements) {
  // A second page, and an overdue receivable of a customer of the first one.
  for (int i = 0; i < 299; ++i) {
    const std::string c = std::to_string(500000 + i);
    Executa("INSERT INTO ENTIDADE_001 (CODCLI, NOME, TIPO_ENTIDADE, DT_ALTERA) VALUES ('" + c + "', 'E" + c +
            "', 'C', '2025-03-01')");
  }
  // Due 2025-01-31 and unpaid, X1 makes customer 500010 overdue for the DUP_ATRASO join.
  Executa("INSERT INTO RECEBER_001 (NUMERO, FATURA, CODCLI, DT_EMISSAO, DT_VENCTO, VALOR2, JUROS, DESCONTO, "
          "VAL_DEV, VALOR_PAGO, STATUS, SITUACAO) VALUES ('X1', 'X1', '500010', '2025-01-01', '2025-01-31', "
          "10, 0, 0, 0, 0, 'N', 'A')");
  TDM dm;
  ASSERT_TRUE(dm.ConectaBaseERP());
  size_t linhas = 0;
  const std::vector<Args> entidades = {
      {{"codcli", "000030"}},
      {{"cnpj", "31.000.000"}},
      {{"data", "01/01/2025"}},
      {{"data", "01/01/2025"}, {"pagina", "2"}},
      {{"data", "01/01/2025"}, {"tipo_entidade", "F"}},
      {{"data", "01/01/2025"}, {"ativo", "N"}},
  };
  for (Args a : entidades) {
    const std::string caso = Caso(a);
    const V antes = Abre(dm, BuscarEntidadeAntes(dm, a));
    TOrvQuery q(&dm.OrvDtERP), contatos(&dm.OrvDtERP);
    dm.BuscarEntidade(a["cnpj"], a["codcli"], a["data"], a["ativo"], a["tipo_entidade"], a["pagina"], q,
                      contatos);
    Iguais(antes, Filas(q), true, caso);
    linhas += antes.size();
  }
  // Over 300 rows in total shows that the second page was reached.
  EXPECT_GT(linhas, 300u);

  const std::vector<Args> faturas = {
      {{"pedido", "00002"}},
      {{"fatura", "000103"}},
      {{"emissao", "01/01/2000"}},
      {{"emissao", "01/01/2000"}, {"pedido", "00001"}},
      {{"emissao", "01/01/2000"}, {"todas_empresas", "S"}, {"usuario", "PAULO"}},
      {{"emissao", "01/01/2000"}, {"cnpj", "44.555.666/0001-02"}},
  };
  linhas = 0;
  for (Args a : faturas) {
    const std::string caso = Caso(a);
    const V antes = Abre(dm, FaturaPedidoListaAntes(dm, a));
    TOrvQuery q(&dm.OrvDtERP);
    dm.FaturaPedidoLista(a["pedido"], a["fatura"], a["empresa"], a["emissao"], a["cnpj"], a["todas_empresas"],
                         a["usuario"], q);
    // No order was ever asked for.
    Iguais(antes, Filas(q), false, caso);
    linhas += antes.size();
  }
  EXPECT_GT(linhas, 5u);
}

// A client paging through one busy day sees each order once: the date alone would let the
// engine hand out ties differently from one page to the next.
TEST_P(Listas, PagingThroughOneDaysOrdersListsEachOnce) {
  // 1000 orders of one date are added with an array insert of one batch.
  TOrvQuery ins(&Db());
  ins.SQL.Add("INSERT INTO PEDIDO_001 (NUMERO, DT_EMISSAO, CODCLI) VALUES (:N, '2031-07-07', :C)");
  ins.Params().SetArraySize(1000);
  // Numbers inserted out of their order, so that the storage order is no help.
  for (int i = 0; i < 1000; ++i) {
    // 379 shares no factor with 1000, so `n` takes each value 0 to 999 once: D10000 to D10999, out
    // of order. Customers alternate by the parity of `n`.
    const int n = (i * 379) % 1000;
    ins.ParamByName("N").SetAsString("D" + std::to_string(10000 + n), i);
    ins.ParamByName("C").SetAsString(n % 2 ? "000001" : "000002", i);
  }
  ins.Execute(1000);
  Db().Commit();
  // One item, on D10500, so the list joins items for one order.
  Executa(
      "INSERT INTO PED_ITEN_001 (NUMERO, CODIGO, COR, TAM, QTDE, QTDE_F, QTDE_CANC, PRECO) "
      "VALUES ('D10500', 'A100', '001', 'M', 1, 0, 0, 10)");

  std::vector<size_t> tamanhos;
  std::multiset<std::string> vistos;
  // Four pages of 300, 300, 300 and 100. The multiset holding 1000 entries with 1000 distinct ones
  // means no order was repeated or skipped.
  for (int pagina = 1; pagina <= 4; ++pagina) {
    const auto v = Json(Chama("PedidoLista", {"emissao=07/07/2031", "pagina=" + std::to_string(pagina)}));
    tamanhos.push_back(v.size());
    for (const auto& o : v.items()) vistos.insert(o.Find("numero")->AsText());
  }
  EXPECT_EQ(tamanhos, (std::vector<size_t>{300, 300, 300, 100}));
  EXPECT_EQ(vistos.size(), 1000u);
  EXPECT_EQ(std::set<std::string>(vistos.begin(), vistos.end()).size(), 1000u);
  // A page past the last one gives this error rather than an empty list.
  EXPECT_EQ(Chama("PedidoLista", {"emissao=07/07/2031", "pagina=5"}),
            Erro("Erro ao processar a busca do pedido: Nenhum registro encontrado"));

  // Over both companies, the second with numbers the first has too: pages interleave them.
  TOrvQuery ins2(&Db());
  // Company 002 gets D10000, D10005 … D10995 (i*5), all of which company 001 also has.
  ins2.SQL.Add("INSERT INTO PEDIDO_002 (NUMERO, DT_EMISSAO, CODCLI) VALUES (:N, '2031-07-07', '000001')");
  ins2.Params().SetArraySize(200);
  for (int i = 0; i < 200; ++i) ins2.ParamByName("N").SetAsString("D" + std::to_string(10000 + i * 5), i);
  ins2.Execute(200);
  Db().Commit();
  TDM dm;
  ASSERT_TRUE(dm.ConectaBaseERP());
  V lidos;
  // 1200 rows over pages of 300. Reading them in sorted "NUMERO/EMPRESA" order means the list
  // interleaves companies within a number: D10000/001, D10000/002, D10001/001 …
  for (int pagina = 1; pagina <= 5; ++pagina) {
    TOrvQuery q(&dm.OrvDtERP);
    dm.PedidoLista("07/07/2031", "", "", "", "", "", "", "PAULO", "S", std::to_string(pagina), q);
    for (q.First(); !q.Eof(); q.Next())
      lidos.push_back(q.FieldByName("NUMERO").AsString() + "/" + q.FieldByName("EMPRESA").AsString());
  }
  ASSERT_EQ(lidos.size(), 1200u);
  V esperados = lidos;
  std::sort(esperados.begin(), esperados.end());
  EXPECT_EQ(lidos, esperados);
  EXPECT_EQ(std::set<std::string>(lidos.begin(), lidos.end()).size(), 1200u);
}

// The same comparisons over a generated demo company, whose home ORV_LISTAS_DEMO names
// (`bench/listas.sh equivalencia` makes one per engine); skipped without it. Its orders share
// dates, so the old order statement is compared with the order completed by its key.
TEST(ListasDemo, RewritesReturnTheRowsOfTheOldStatements) {
  // Without ORV_LISTAS_DEMO set and non-empty, the test is skipped rather than failed.
  const char* home = std::getenv("ORV_LISTAS_DEMO");
  if (!home || !*home) GTEST_SKIP() << "ORV_LISTAS_DEMO names no demo home";
  SetHomeDir(home);
  TDM dm;
  ASSERT_TRUE(dm.ConectaBaseERP());
  // Columns 3, 1 and 15 are DT_EMISSAO, NUMERO and EMPRESA of the reference order list. Passing
  // `ordem` makes `ComparaPedidos` compare row order.
  const std::string ordem = "3, 1, 15";
  EXPECT_GT(ComparaPedidos(dm, {{{"emissao", "28/12/2025"}, {"ordem", ordem}},
                                {{"emissao", "01/06/2025"}, {"pagina", "2"}, {"ordem", ordem}},
                                {{"emissao", "01/06/2025"}, {"situacao", "P"}, {"pagina", "2"}, {"ordem", ordem}},
                                {{"emissao", "01/01/2025"}, {"situacao", "F"}, {"ordem", ordem}},
                                {{"emissao", "01/01/2025"}, {"situacao", "C"}, {"ordem", ordem}},
                                {{"alteracao", "01/12/2025"}, {"ordem", ordem}},
                                {{"emissao", "01/06/2025"},
                                 {"todas_empresas", "S"},
                                 {"usuario", "PAULO"},
                                 {"pagina", "2"},
                                 {"ordem", ordem}}}),
            500u);
  EXPECT_GT(ComparaFinanceiro(dm, {{{"emissao", "01/01/2025"}, {"pagina", "2"}},
                                   {{"emissao", "01/01/2025"}, {"situacao", "0"}},
                                   {{"emissao", "01/01/2025"}, {"todas_empresas", "S"}, {"usuario", "PAULO"}, {"pagina", "2"}},
                                   {{"pagamento", "01/06/2025"}},
                                   {{"movimento", "01/11/2025"}, {"pagina", "2"}}}),
            1000u);
  EXPECT_GT(ComparaOPs(dm, {{{"emissao", "01/01/2025"}}, {{"emissao", "01/01/2025"}, {"pagina", "2"}}}), 300u);
  // Entity pages are compared in order, since the reference sorts by DT_ALTERA and CODCLI.
  for (Args a : std::vector<Args>{{{"data", "01/01/2000"}, {"pagina", "2"}}, {{"data", "01/06/2025"}}}) {
    TOrvQuery q(&dm.OrvDtERP), contatos(&dm.OrvDtERP);
    dm.BuscarEntidade(a["cnpj"], a["codcli"], a["data"], a["ativo"], a["tipo_entidade"], a["pagina"], q, contatos);
    Iguais(Abre(dm, BuscarEntidadeAntes(dm, a)), Filas(q), true, Caso(a));
  }
  // Invoices again have no defined order, so their rows are compared as multisets.
  for (Args a : std::vector<Args>{{{"emissao", "01/12/2025"}},
                                  {{"emissao", "01/12/2025"}, {"todas_empresas", "S"}, {"usuario", "PAULO"}}}) {
    TOrvQuery q(&dm.OrvDtERP);
    dm.FaturaPedidoLista(a["pedido"], a["fatura"], a["empresa"], a["emissao"], a["cnpj"], a["todas_empresas"],
                         a["usuario"], q);
    Iguais(Abre(dm, FaturaPedidoListaAntes(dm, a)), Filas(q), false, Caso(a));
  }
  // The connections of `dm` are closed after the last comparison.
  dm.FechaConexoes();
}

}  // namespace

// Instantiates the TEST_P cases of `Listas` through `ORV_INSTANCIA_MOTORES`.
ORV_INSTANCIA_MOTORES(Listas);
