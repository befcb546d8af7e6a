// Demo dashboard and receivables.
#include "painel.h"

#include <string>
#include <vector>

#include "data/query.h"
#include "comum.h"

namespace orv::demo {

namespace {

// One dashboard report: its code, name, the RESUMIDO flag, its SQL and its parameter rows, each
// with four strings in the order noted below.
struct TRelatorio {
  std::string codigo, nome, resumido, sql;
  // CAMPO, LABEL, TIPO, NIVEL_CAMPO
  std::vector<std::vector<std::string>> campos;
};

// Stored as the ERP stores it: its own dialect, double quotes for apostrophes.
const std::vector<TRelatorio> kRelatorios = {
    {"PNL01", "Pedidos de dezembro", "S",
     "SELECT COUNT(DISTINCT P.NUMERO) AS PEDIDOS, SUM(I.QTDE) AS PECAS, SUM(I.QTDE * I.PRECO) AS "
     "VALOR FROM PEDIDO_001 P INNER JOIN PED_ITEN_001 I ON (I.NUMERO = P.NUMERO) WHERE "
     "P.DT_EMISSAO BETWEEN \"12/01/2025\" AND \"12/31/2025\"",
     {{"PEDIDOS", "Pedidos", "1", "N"}, {"PECAS", "Peças", "1", "N"}, {"VALOR", "Valor (R$)", "1", "N"}}},
    {"PNL02", "Vendas por coleção", "N",
     "SELECT P.COLECAO, SUM(I.QTDE * I.PRECO) AS VALOR, SUM(I.QTDE) AS PECAS FROM PEDIDO_001 P "
     "INNER JOIN PED_ITEN_001 I ON (I.NUMERO = P.NUMERO) WHERE P.DT_EMISSAO >= :data GROUP BY "
     "P.COLECAO ORDER BY P.COLECAO",
     {}},
    {"PNL03", "Pedidos em aberto por representante", "N",
     "SELECT COALESCE(R.NOME, \"Sem representante\") AS REPRESENTANTE, P.COLECAO, COUNT(DISTINCT "
     "P.NUMERO) AS PEDIDOS, SUM(I.QTDE) AS PECAS FROM PEDIDO_001 P INNER JOIN PED_ITEN_001 I ON "
     "(I.NUMERO = P.NUMERO) LEFT JOIN REPRESEN_001 R ON (R.CODREP = P.CODREP) WHERE I.QTDE > "
     "I.QTDE_F + I.QTDE_CANC GROUP BY R.NOME, P.COLECAO ORDER BY 1, 2",
     {{"REPRESENTANTE", "Representante", "N", "C"},
      {"COLECAO", "Coleção", "N", "D"},
      {"PEDIDOS", "Pedidos", "1", "D"},
      {"PECAS", "Peças", "1", "D"}}},
};

// Replaces every report with those in kRelatorios; each report gets its parameters, a menu entry
// at level 10.nn, and consultation access for user '1'.
void Relatorios(TOrvDatabase& db) {
  // The test schema's reports are cases, not a dashboard.
  Exec(db, "DELETE FROM ACESSO WHERE LOCAL IN (SELECT NIVEL FROM ACESSO_MENU WHERE RELATORIO IS NOT NULL)");
  // Runs after the ACESSO delete, whose subquery needs these menu rows to find the levels to
  // remove.
  Exec(db, "DELETE FROM ACESSO_MENU WHERE RELATORIO IS NOT NULL");
  Exec(db, "DELETE FROM REL_PARAM");
  Exec(db, "DELETE FROM REL_GRAFICO");
  // Child tables are emptied before RELATORIO itself.
  Exec(db, "DELETE FROM RELATORIO");
  // Each statement is prepared once and re-executed with new parameter values for every report.
  TOrvQuery rel(&db), par(&db), menu(&db), acesso(&db);
  rel.SQL.SetText(
      "INSERT INTO RELATORIO (CODIGO, NOME, DESCRICAO, TIPO_REL, RESUMIDO, CODIGOSQL, PERCENTO_WID, "
      "TIPO, ORDEM) VALUES (:CODIGO, :NOME, :NOME, 'M', :RESUMIDO, :SQL, 'N', 'W', :ORDEM)");
  par.SQL.SetText(
      "INSERT INTO REL_PARAM (COD_REL, CAMPO, LABEL, TIPO, NIVEL_CAMPO, COD_CAMPO) VALUES (:COD, "
      ":CAMPO, :LABEL, :TIPO, :NIVEL, :ORDEM)");
  menu.SQL.SetText(
      "INSERT INTO ACESSO_MENU (NIVEL, NOME_FORM, DESCRICAO, RELATORIO) VALUES (:NIVEL, 'WIDGET', "
      ":NOME, :COD)");
  acesso.SQL.SetText("INSERT INTO ACESSO (USUARIO, LOCAL, CONSULTA) VALUES ('1', :NIVEL, 'SIM')");
  int ordem = 0;
  for (const auto& r : kRelatorios) {
    // ordem numbers the reports from 1 in list order, giving levels such as "10.01", "10.02" and
    // "10.03".
    const std::string nivel = "10." + Zeros(++ordem, 2);
    rel.ParamByName("CODIGO").SetAsString(r.codigo);
    rel.ParamByName("NOME").SetAsString(r.nome);
    rel.ParamByName("RESUMIDO").SetAsString(r.resumido);
    // The SQL text is bound as a memo, since it is long.
    rel.ParamByName("SQL").SetAsMemo(r.sql);
    rel.ParamByName("ORDEM").SetAsInteger(ordem);
    rel.ExecSQL();
    int k = 0;
    for (const auto& c : r.campos) {
      par.ParamByName("COD").SetAsString(r.codigo);
      par.ParamByName("CAMPO").SetAsString(c[0]);
      par.ParamByName("LABEL").SetAsString(c[1]);
      par.ParamByName("TIPO").SetAsString(c[2]);
      par.ParamByName("NIVEL").SetAsString(c[3]);
      // COD_CAMPO takes the field's 1-based position within its report; PNL02 has no fields, so it
      // gets no REL_PARAM rows.
      par.ParamByName("ORDEM").SetAsInteger(++k);
      par.ExecSQL();
    }
    menu.ParamByName("NIVEL").SetAsString(nivel);
    menu.ParamByName("NOME").SetAsString(r.nome);
    menu.ParamByName("COD").SetAsString(r.codigo);
    menu.ExecSQL();
    acesso.ParamByName("NIVEL").SetAsString(nivel);
    acesso.ExecSQL();
  }
  // Both charts belong to PNL02 and name its result columns VALOR, PECAS and COLECAO.
  Exec(db, "INSERT INTO REL_GRAFICO (COD_REL, DESC_VIEW, TIPO, CP_VALORX, CP_VALORY, COR_VIEW) "
           "VALUES ('PNL02', 'Vendas (R$)', 1, 'VALOR', 'COLECAO', '5')");
  Exec(db, "INSERT INTO REL_GRAFICO (COD_REL, DESC_VIEW, TIPO, CP_VALORX, CP_VALORY, COR_VIEW) "
           "VALUES ('PNL02', 'Peças', 1, 'PECAS', 'COLECAO', '3')");
}

// Builds one receivable for every third order, plus one payment row for each partly or fully paid
// one, sharing a bank portfolio and a bank batch.
void Receber(TOrvDatabase& db, int pedidos) {
  Exec(db, "INSERT INTO CARTEIRA_001 (CARTEIRA, CONVENIO) VALUES ('11', '3456789')");
  Exec(db, "INSERT INTO BORDERO_001 (NUMERO, CONTA, CARTEIRA) VALUES ('000010', '40312-7', '11')");
  TOrvQuery r(&db), b(&db);
  r.SQL.SetText(
      "INSERT INTO RECEBER_001 (NUMERO, FATURA, PEDIDO, CODCLI, DT_EMISSAO, DT_VENCTO, VALOR2, "
      "VALOR_PAGO, NRBANCO, BANCO, BORDERO, DT_STATUS, SITUACAO, STATUS, ID_REGISTRO) VALUES "
      "(:NUMERO, :FATURA, :PEDIDO, :CODCLI, :EMISSAO, :VENCTO, :VALOR, :PAGO, :NRBANCO, :BANCO, "
      ":BORDERO, :DT_STATUS, :SITUACAO, :STATUS, :ID)");
  b.SQL.SetText(
      "INSERT INTO RECEBERB_001 (NUMERO, SEQ, DT_PAGTO, VALOR_PAGO, VAL_DEV) VALUES (:NUMERO, 1, "
      ":DT_PAGTO, :PAGO, 0)");
  // Integer division, e.g. 300 orders give 100 receivables; fewer than 3 orders give none.
  const int n = pedidos / 3;
  r.Params().SetArraySize(n);
  b.Params().SetArraySize(n);
  int pagos = 0;
  for (int k = 0; k < n; ++k) {
    // Kinds in turn: open in the bank batch, partly paid, paid, overdue, open by cheque.
    const int tipo = k % 5;
    // FATURA and PEDIDO point at every third order number, e.g. k = 2 gives "1" + Zeros(6, 5).
    const std::string numero = "D" + Zeros(k, 6), pedido = "1" + Zeros(k * 3, 5);
    // Spreads values over 100.5 to 999.5, e.g. k = 3: 100 + 111 + 0.5 = 211.5.
    const double valor = 100 + (k * 37) % 900 + 0.5;
    // Partly paid receivables have 50 paid, paid ones their whole value, all others nothing.
    const double pago = tipo == 1 ? 50 : tipo == 2 ? valor : 0;
    r.ParamByName("NUMERO").SetAsString(numero, k);
    r.ParamByName("FATURA").SetAsString(pedido, k);
    r.ParamByName("PEDIDO").SetAsString(pedido, k);
    // 199 customers in turn: each gets receivables of every kind.
    r.ParamByName("CODCLI").SetAsString("1" + Zeros(k % 199, 5), k);
    // Day 1 + k % 28 stays at or below 28, so every month gets a valid date.
    r.ParamByName("EMISSAO").SetAsDate(TDataHora::Data(2025, 1 + k % 12, 1 + k % 28), k);
    // Overdue receivables fell due 10 to 59 days ago; all others are due 5 to 64 days ahead.
    r.ParamByName("VENCTO").SetAsDate(tipo == 3 ? Dia(-(10 + k % 50)) : Dia(5 + k % 60), k);
    r.ParamByName("VALOR").SetAsFloat(valor, k);
    r.ParamByName("PAGO").SetAsFloat(pago, k);
    r.ParamByName("BANCO").SetAsString(tipo == 0 ? "001" : "", k);
    r.ParamByName("BORDERO").SetAsString(tipo == 0 ? "000010" : "", k);
    r.ParamByName("NRBANCO").SetAsString(tipo == 0 ? Zeros(500000 + k, 10) : "", k);
    r.ParamByName("ID").SetAsString(tipo == 0 ? "AUR" + Zeros(k, 8) : "", k);
    // Only paid receivables carry a status date; the other rows clear the slot so it holds no
    // date.
    if (tipo == 2) r.ParamByName("DT_STATUS").SetAsDate(Dia(-(k % 30)), k);
    else r.ParamByName("DT_STATUS").Clear(k);
    r.ParamByName("SITUACAO").SetAsString(tipo == 2 ? "P" : "A", k);
    r.ParamByName("STATUS").SetAsString(tipo == 4 ? "CH" : tipo == 2 ? "CD" : "N", k);
    // Payment rows are packed by pagos, so the payment array is filled only up to that count.
    if (tipo == 1 || tipo == 2) {
      b.ParamByName("NUMERO").SetAsString(numero, pagos);
      b.ParamByName("DT_PAGTO").SetAsDate(Dia(-(k % 20)), pagos);
      b.ParamByName("PAGO").SetAsFloat(pago, pagos);
      ++pagos;
    }
  }
  r.Execute(n);
  // With no partly or fully paid receivable, the payment statement is not run.
  if (pagos) b.Execute(pagos);
}

}  // namespace

void GeraPainel(TOrvDatabase& db, int pedidos) {
  Relatorios(db);
  Receber(db, pedidos);
  // Reports and receivables are committed together.
  db.CommitRetaining();
}

}  // namespace orv::demo
