// Dashboards: the widget list and the run of one widget's stored SQL.
#include "dm/widgets.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "common/numero.h"
#include "common/texto.h"
#include "dm/dm.h"
#include "dm/pedidos.h"

namespace orv {

// 'G' when a chart row with a non-empty COD_REL exists, otherwise 'V' for RESUMIDO 'S' and 'L' for
// 'N'; any other RESUMIDO leaves the type null.
std::string TipoWidgetSQL(const std::string& rel, const std::string& grafico) {
  return "CASE WHEN " + grafico + ".COD_REL IS NOT NULL AND " + grafico +
         ".COD_REL <> '' THEN 'G' ELSE CASE WHEN " + rel + ".RESUMIDO = 'S' THEN 'V' " +
         "ELSE CASE WHEN " + rel + ".RESUMIDO = 'N' THEN 'L' END END END";
}

// The aliases come from the caller, so the same chain (report, menu entry, access level, user) can
// be joined under different names in different queries.
std::string JuncoesAcesso(const std::string& rel, const std::string& menu,
                          const std::string& acesso, const std::string& usuarios) {
  return "LEFT JOIN ACESSO_MENU " + menu + " ON (" + rel + ".CODIGO = " + menu +
         ".RELATORIO) LEFT JOIN ACESSO " + acesso + " ON (" + menu + ".NIVEL = " + acesso +
         ".LOCAL) LEFT JOIN ACESSO_USUARIOS " + usuarios + " ON (" + acesso + ".USUARIO = " +
         usuarios + ".CODIGO)";
}

// The report must have TIPO_REL 'M', the user name is compared case-insensitively, and CONSULTA
// must read SIM in any case.
std::string FiltroAcesso(const std::string& rel, const std::string& acesso,
                         const std::string& usuarios, const std::string& usuario) {
  return rel + ".TIPO_REL = 'M' AND UPPER(" + usuarios + ".NOME) = UPPER(" + QuotedStr(usuario) +
         ") AND UPPER(" + acesso + ".CONSULTA) = UPPER('SIM')";
}

// One row per parameter and chart row of the report; DESCRICAO comes from the chart whenever one
// exists.
std::string SQLCamposRelatorio(const std::string& codigo) {
  const std::string grafico = "REL_GRAFICOS.COD_REL IS NOT NULL AND REL_GRAFICOS.COD_REL <> ''";
  return "SELECT  REL_PARAM.CAMPO, CASE WHEN " + grafico +
         " THEN REL_GRAFICOS.DESC_VIEW ELSE REL_PARAM.LABEL END AS DESCRICAO, " +
         TipoWidgetSQL("REL", "REL_GRAFICOS") +
         " AS TIPO, REL_GRAFICOS.TIPO AS TIPO_GRAFICO, REL_GRAFICOS.CP_VALORX AS VALORX, "
         "REL_GRAFICOS.CP_VALORY AS VALORY, REL_GRAFICOS.COR_VIEW AS COR, REL_PARAM.TIPO AS "
         "TIPO_CAMPO, REL_PARAM.NIVEL_CAMPO FROM RELATORIO REL LEFT JOIN REL_PARAM REL_PARAM ON "
         "(REL.CODIGO = REL_PARAM.COD_REL) LEFT JOIN REL_GRAFICO REL_GRAFICOS ON (REL.CODIGO = "
         "REL_GRAFICOS.COD_REL) WHERE REL.CODIGO = " +
         QuotedStr(codigo);
}

// A string is trimmed and must parse completely as a double: " 12.5 " gives the short form of
// 12.5, while "12abc" or a blank string throws. A null gives "0"; any other kind throws.
std::string DecimalDoValor(const TOrvValor& v) {
  if (const auto* d = std::get_if<TDecimal>(&v)) return d->texto;
  if (const auto* i = std::get_if<int64_t>(&v)) return FormataInteiro(*i);
  if (const auto* f = std::get_if<double>(&v)) return DecimalCurto(*f);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "1" : "0";
  if (const auto* s = std::get_if<std::string>(&v)) {
    std::string t = Apara(*s);
    double d = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), d);
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size())
      throw std::runtime_error("'" + *s + "' is not a valid floating point value");
    return DecimalCurto(d);
  }
  if (EhNulo(v)) return "0";
  throw std::runtime_error("Valor não numérico");
}

// A null numeric field gives a plain "0" without the thousands formatting applied to other values.
std::string TextoValorRelatorio(const TOrvField& campo, bool numerico) {
  if (!numerico) return campo.AsString();
  if (campo.IsNull()) return "0";
  return FormataMilhar(DecimalDoValor(campo.Value()));
}

namespace {

// Index 5 and unknown indexes have no single colour and give null.
const char* CorDoIndice(int i) {
  switch (i) {
    case 0: return "#4bc0c0";
    case 1: return "#c9cbcf";
    case 2: return "#ff6384";
    case 3: return "#36a2eb";
    case 4: return "#ff9f40";
    case 6: return "#ffcd56";
    default: return nullptr;
  }
}

}  // namespace

// The range includes 5, which has no colour of its own but cycles through the others.
bool TemCorPropria(int indice) { return indice >= 0 && indice <= 6; }

// Index 5 gives one colour per row, cycling through the six others: 8 rows give the colours of 0,
// 1, 2, 3, 4, 6, 0, 1. Any other unknown index, such as 7, gives an empty string, and zero rows
// give an empty list.
std::string CoresGrafico(int indice, int linhas) {
  if (indice != 5) {
    const char* c = CorDoIndice(indice);
    return c ? c : "";
  }
  static const int ciclo[] = {0, 1, 2, 3, 4, 6};
  std::string r;
  for (int i = 0; i < linhas; ++i) {
    if (i) r += ",";
    r += CorDoIndice(ciclo[i % 6]);
  }
  return r;
}

// DISTINCT is needed because a report reached through several menu or access rows would otherwise
// appear once per row.
std::string TDM::BuscarWidgetLista(const std::string& pUsuario, TOrvQuery& pQry) {
  try {
    pQry.SQL.Clear();
    pQry.SQL.Add("SELECT DISTINCT RELATORIO.CODIGO, RELATORIO.NOME, RELATORIO.DESCRICAO,");
    pQry.SQL.Add(TipoWidgetSQL("RELATORIO", "REL_GRAFICO") + " AS TIPO");
    pQry.SQL.Add("FROM RELATORIO RELATORIO");
    pQry.SQL.Add(JuncoesAcesso("RELATORIO", "ACESSO_MENU", "ACESSO", "ACESSO_USUARIOS"));
    pQry.SQL.Add("LEFT JOIN REL_GRAFICO REL_GRAFICO ON (RELATORIO.CODIGO = REL_GRAFICO.COD_REL)");
    pQry.SQL.Add("WHERE " + FiltroAcesso("RELATORIO", "ACESSO", "ACESSO_USUARIOS", pUsuario));
    pQry.Open();
  } catch (const std::exception& e) {
    GeraLog(std::string("Erro ao buscar widgets ") + e.what());
    return std::string("Erro ao buscar widgets: ") + e.what();
  }
  return {};
}

std::string TDM::ExecutarWidget(const std::string& pUsuario, const std::string& pData,
                                const std::string& pCodigo, TOrvQuery& pQryCampos,
                                TOrvQuery& pQryDados, std::string& pTipo, bool& pPercentual) {
  // Outputs are reset first, so any failure leaves an empty type and no percentage.
  pTipo.clear();
  pPercentual = false;
  auto falha = [&](const std::string& msg) {
    GeraLog(msg);
    return msg;
  };
  const std::string semCampos = "Campos não configurados para o widget.";
  try {
    // Only a report the user may see runs: its SQL is the ERP's, not the caller's.
    TOrvQuery acesso(&OrvDtERP);
    acesso.SQL.Add("SELECT REL.CODIGO FROM RELATORIO REL " +
                   JuncoesAcesso("REL", "AMENU", "ACRELATORIO", "ACUSUARIOS") + " WHERE " +
                   FiltroAcesso("REL", "ACRELATORIO", "ACUSUARIOS", pUsuario) +
                   " AND REL.CODIGO = " + QuotedStr(pCodigo));
    acesso.Open();
    // A report the user may not see returns the same message as one with no configured fields.
    if (acesso.IsEmpty()) return falha(semCampos);

    pQryCampos.SQL.SetText(SQLCamposRelatorio(pCodigo));
    pQryCampos.Open();
    if (pQryCampos.IsEmpty()) return falha(semCampos);
    pQryCampos.First();
    // The widget type is read from the first field row.
    pTipo = pQryCampos.FieldByName("TIPO").AsString();

    TOrvQuery rel(&OrvDtERP);
    rel.SQL.Add("SELECT CODIGOSQL, PERCENTO_WID");
    rel.SQL.Add("FROM RELATORIO");
    rel.SQL.Add("WHERE CODIGO = " + QuotedStr(pCodigo));
    rel.Open();
    std::string sql = rel.IsEmpty() ? std::string() : rel.FieldByName("CODIGOSQL").AsString();
    if (Apara(sql).empty()) return falha("Consulta não configurada para o widget.");
    // Every double quote in the stored SQL becomes a single quote before it runs.
    for (auto& c : sql)
      if (c == '"') c = '\'';
    pPercentual = !rel.FieldByName("PERCENTO_WID").IsNull() &&
                  rel.FieldByName("PERCENTO_WID").AsString() == "S";

    TOrvQuery campos(&OrvDtERP);
    campos.SQL.Add("SELECT CAMPO");
    campos.SQL.Add("FROM REL_PARAM");
    campos.SQL.Add("WHERE COD_REL = " + QuotedStr(pCodigo));
    campos.SQL.Add("ORDER BY COD_CAMPO");
    campos.Open();
    // When fields are configured, the stored SQL is wrapped and only those columns are selected,
    // in COD_CAMPO order: fields A and B give "SELECT A, B FROM (<sql>) AS TAB".
    if (!campos.IsEmpty()) {
      std::string lista;
      for (campos.First(); !campos.Eof(); campos.Next())
        lista += (lista.empty() ? "" : ", ") + campos.FieldByName("CAMPO").AsString();
      sql = "SELECT " + lista + " FROM (" + sql + ") AS TAB";
    }

    pQryDados.SQL.SetText(sql);
    // The date is bound only when the SQL declares :data and pData is not blank; otherwise the
    // parameter is left unset.
    if (auto* p = pQryDados.Params().FindParam("data"); p && !Apara(pData).empty()) {
      // Bound as a date: a text in the client's order would depend on the engine's date style.
      TDataHora d;
      if (!LeDataRegional(Apara(pData), d))
        throw std::runtime_error("'" + pData + "' is not a valid date");
      p->SetAsDate(d.SoData());
    }
    // Likewise, :usuario is bound only when present and the user name is not blank.
    if (auto* p = pQryDados.Params().FindParam("usuario"); p && !Apara(pUsuario).empty())
      p->SetAsString(pUsuario);
    // Stored report SQL may change the session (context variables, for one): the connection
    // is not lent again unless its engine can reset it.
    OrvDtERP.MarcaSessaoAlterada();
    pQryDados.Open();
  } catch (const std::exception& e) {
    return falha(std::string("Erro ao buscar dados widget: ") + e.what());
  }
  return {};
}

}  // namespace orv
