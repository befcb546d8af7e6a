// Dashboards: the widgets of a user, one widget's data shaped as a value card, a chart or
// a grouped list, and the report screen of the mobile applications.
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "api/endpoints/registro.h"
#include "api/result_helpers.h"
#include "api/skeletons.h"
#include "common/numero.h"
#include "common/texto.h"
#include "dm/dm.h"
#include "dm/widgets.h"

namespace orv {
namespace {

// usuario is required through Exige; the data module returns the widget rows as they are.
json::Value WidgetLista(TParametros& p) {
  const std::string usuario = p.Filtro("usuario");
  return Leitura(p, {Exige(usuario, "usuario")}, [&](TDM& dm, TOrvQuery& q) {
    return dm.BuscarWidgetLista(usuario, q);
  });
}

// One row of the report-fields statement.
struct TCampoWidget {
  // Kept as raw column text: tipoCampo "1" selects the alternate formatting of
  // TextoValorRelatorio, nivel C, N or empty puts a value in a list header, and D puts it in a
  // detail.
  std::string campo, descricao, valorx, valory, tipoCampo, nivel;
  std::string cor;           // COR_VIEW as stored
  std::string tipoGrafico;   // TIPO_GRAFICO as text
};

// Fields keep the statement's row order, which matters because every search below takes the first
// field that matches.
std::vector<TCampoWidget> LeCampos(TOrvQuery& q) {
  std::vector<TCampoWidget> r;
  for (q.First(); !q.Eof(); q.Next()) {
    TCampoWidget c;
    c.campo = q.FieldByName("CAMPO").AsString();
    c.descricao = q.FieldByName("DESCRICAO").AsString();
    c.valorx = q.FieldByName("VALORX").AsString();
    c.valory = q.FieldByName("VALORY").AsString();
    c.tipoCampo = q.FieldByName("TIPO_CAMPO").AsString();
    c.nivel = q.FieldByName("NIVEL_CAMPO").AsString();
    c.cor = q.FieldByName("COR").AsString();
    c.tipoGrafico = q.FieldByName("TIPO_GRAFICO").AsString();
    r.push_back(std::move(c));
  }
  return r;
}

// Every text is passed through LimpaTextoJSON before it becomes a JSON string.
json::Value Texto(const std::string& s) { return json::Value::String(LimpaTextoJSON(s)); }

json::Value Item(const std::string& descricao, const std::string& valor) {
  auto o = json::Value::Object();
  o.Add("descricao", Texto(descricao));
  o.Add("valor", Texto(valor));
  return o;
}

// Only the first data row is shown, in the data's column order; a column appears when a field's
// campo equals its upper-cased name exactly, so a lower-case campo never matches, and columns
// without a field are skipped.
json::Value CartaoValor(const std::vector<TCampoWidget>& campos, TOrvQuery& dados) {
  auto r = json::Value::Array();
  if (dados.IsEmpty()) return r;
  dados.First();
  for (int i = 0; i < dados.FieldCount(); ++i) {
    const TOrvField& f = dados.Fields(i);
    const std::string nome = MaiusculasAscii(f.FieldName());
    for (const auto& c : campos) {
      if (c.campo != nome) continue;
      r.Push(Item(c.descricao, TextoValorRelatorio(f, c.tipoCampo == "1")));
      break;
    }
  }
  return r;
}

// value * 100 / total with two decimals, "." before them and no trailing zeros.
std::string Percentual(double valor, double total) {
  if (total == 0) return "0";
  return FormataNumeroGeral(std::stod(ArredondaDecimal(DecimalCurto(valor * 100 / total), 2)));
}

// The label column is the valory of the first field where it is not blank; if no field has one, or
// the data lacks that column, FieldByName fails and ExecutarWidget answers with the error.
json::Value Grafico(const std::vector<TCampoWidget>& campos, TOrvQuery& dados, bool percentual) {
  std::string rotulo;
  for (const auto& c : campos)
    if (!Apara(c.valory).empty()) {
      rotulo = c.valory;
      break;
    }
  const int colRotulo = dados.FieldByName(rotulo).Index();
  auto legendas = json::Value::Array();
  // One trimmed legend per data row, in row order, so the series values line up with them by
  // position.
  for (dados.First(); !dados.Eof(); dados.Next())
    legendas.Push(Texto(Apara(dados.Fields(colRotulo).AsString())));

  auto series = json::Value::Array();
  std::string coresAnteriores;
  // The chart type is read from campos[fim]: the field matched by the last searched column, or the
  // last field when that column matched none; with fields A, B, C and the last column matching B,
  // the type is B's.
  size_t fim = campos.size() - 1;  // the row on which the last search ended
  for (int i = 0; i < dados.FieldCount(); ++i) {
    if (i == colRotulo) continue;
    const std::string nome = dados.Fields(i).FieldName();
    const TCampoWidget* achado = nullptr;
    for (size_t k = 0; k < campos.size(); ++k) {
      fim = k;
      // Columns match valorx ignoring ASCII case; a column without a match yields no series.
      if (IguaisSemCaixaAscii(campos[k].valorx, nome)) {
        achado = &campos[k];
        break;
      }
    }
    if (!achado) continue;
    // A non-numeric cor counts as 5; when the index has no colour of its own the series reuses the
    // colours of the previous series, which start empty.
    int indice = TextoParaInteiro(achado->cor, 5);
    if (TemCorPropria(indice)) coresAnteriores = CoresGrafico(indice, dados.RecordCount());
    double total = 0;
    // Each value is shown as a share of its column's total over all rows.
    if (percentual)
      for (dados.First(); !dados.Eof(); dados.Next()) total += dados.Fields(i).AsFloat();
    auto valores = json::Value::Array();
    for (dados.First(); !dados.Eof(); dados.Next()) {
      double v = dados.Fields(i).IsNull() ? 0.0 : dados.Fields(i).AsFloat();
      valores.Push(json::Value::String(percentual ? Percentual(v, total) : FormataNumeroGeral(v)));
    }
    auto s = json::Value::Object();
    // A blank description falls back to the column name.
    s.Add("descricao", Texto(Apara(achado->descricao).empty() ? nome : achado->descricao));
    s.Add("cor", ListaJSON(coresAnteriores));
    s.Add("valores", std::move(valores));
    series.Push(std::move(s));
  }
  auto o = json::Value::Object();
  // A non-numeric TIPO_GRAFICO gives type 0.
  o.Add("tipo", json::Value::Int(TextoParaInteiro(campos[fim].tipoGrafico, 0)));
  o.Add("percentual", json::Value::Bool(percentual));
  o.Add("legendas", std::move(legendas));
  o.Add("series", std::move(series));
  auto r = json::Value::Array();
  r.Push(std::move(o));
  return r;
}

// Consecutive rows with equal first-column values form one group; with first columns 1, 1, 2 there
// are two groups, the first holding up to two detail lists.
json::Value Lista(const std::vector<TCampoWidget>& campos, TOrvQuery& dados) {
  auto r = json::Value::Array();
  if (dados.IsEmpty() || dados.FieldCount() == 0) return r;
  auto detalhes = json::Value::Array();
  std::vector<std::string> grupos;
  // The group keys are read in advance so each row can look ahead at the next one.
  for (dados.First(); !dados.Eof(); dados.Next()) grupos.push_back(dados.Fields(0).AsString());
  int linha = 0;
  for (dados.First(); !dados.Eof(); dados.Next(), ++linha) {
    // The header is rebuilt for every row, so a group's header is the one of its last row, while
    // details build up across all its rows.
    auto cabecalho = json::Value::Array();
    auto detalhe = json::Value::Array();
    for (int i = 0; i < dados.FieldCount(); ++i) {
      const TOrvField& f = dados.Fields(i);
      for (const auto& c : campos) {
        if (!IguaisSemCaixaAscii(c.campo, f.FieldName())) continue;
        auto item = Item(Apara(c.descricao).empty() ? f.FieldName() : c.descricao,
                         TextoValorRelatorio(f, !c.tipoCampo.empty() && c.tipoCampo[0] == '1'));
        // Fields of any other level are dropped.
        if (c.nivel == "C" || c.nivel == "N" || c.nivel.empty())
          cabecalho.Push(std::move(item));
        else if (c.nivel == "D")
          detalhe.Push(std::move(item));
        break;
      }
    }
    // Rows with no detail values add no empty list.
    if (detalhe.size()) detalhes.Push(std::move(detalhe));
    const size_t l = static_cast<size_t>(linha);
    // A group closes on the last row or where the next row's key differs.
    if (l + 1 == grupos.size() || grupos[l + 1] != grupos[l]) {
      auto g = json::Value::Object();
      g.Add("cabecalho", std::move(cabecalho));
      g.Add("detalhes", std::move(detalhes));
      r.Push(std::move(g));
      detalhes = json::Value::Array();
    }
  }
  return r;
}

// A blank usuario is logged and answered as a client error before any statement runs.
json::Value ExecutarWidget(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  const std::string usuario = p.Filtro("usuario");
  if (Apara(usuario).empty()) {
    const std::string msg = ParametroInvalido("usuario");
    dm.GeraLog(msg);
    return ErroCliente(msg);
  }
  TOrvQuery qCampos(&dm.OrvDtERP), qDados(&dm.OrvDtERP);
  std::string tipo;
  bool percentual = false;
  // The data module fills both queries, the widget kind and the percentage flag; any other kind
  // than V, L or G answers an empty array.
  std::string erro = dm.ExecutarWidget(usuario, p.Filtro("data"), p.Filtro("codigo"), qCampos,
                                       qDados, tipo, percentual);
  if (!erro.empty()) return ErroCliente(erro);
  const auto campos = LeCampos(qCampos);
  if (tipo == "V") return CartaoValor(campos, qDados);
  if (tipo == "L") return Lista(campos, qDados);
  if (tipo == "G") {
    // Only database errors from the chart are caught here; any other exception leaves this
    // function.
    try {
      return Grafico(campos, qDados, percentual);
    } catch (const EDatabaseError& e) {
      // A label column the data lacks is a fault of the stored report, as a failing SQL is.
      const std::string msg = std::string("Erro ao buscar dados widget: ") + e.what();
      dm.GeraLog(msg);
      return ErroCliente(msg);
    }
  }
  return json::Value::Array();
}

// Zero-padded dd/mm/yyyy; the ten characters and terminator fit the buffer.
std::string DataCurta(const TDataHora& d) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d/%02d/%04d", d.dia, d.mes, d.ano);
  return b;
}

// Integers stay JSON integers, decimals become raw numbers in the general format, dates become
// dd/mm/yyyy text, and anything else is text.
json::Value Coluna(const TOrvField& f) {
  switch (f.DataType()) {
    case TFieldType::dtInt32:
      return json::Value::Int(f.AsLargeInt());
    case TFieldType::dtDouble:
    case TFieldType::dtBCD:
      return json::Value::RawNumber(FormataNumeroGeral(f.AsFloat()));
    case TFieldType::dtDate:
    case TFieldType::dtDateTime:
    case TFieldType::dtDateTimeStamp:
      return json::Value::String(DataCurta(f.AsDateTime()));
    default:
      return json::Value::String(f.AsString());
  }
}

// The first value of a one-column statement, "" without rows.
std::string Primeiro(TDM& dm, const std::string& sql) {
  TOrvQuery q(&dm.OrvDtERP);
  q.SQL.Add(sql);
  q.Open();
  return q.IsEmpty() ? std::string() : q.Fields(0).AsString();
}

// Lists the reports the user may reach through the access joins; each column becomes a member
// named in lower case, except CODIGOSQL as sql, DESCRICAO as menu and TIPO, which is replaced.
json::Value MontaTela(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  const std::string usuario = p.Filtro("usuario");
  const std::string juncoes = JuncoesAcesso("REL", "AMENU", "ACRELATORIO", "ACUSUARIOS");
  const std::string acesso = FiltroAcesso("REL", "ACRELATORIO", "ACUSUARIOS", usuario);
  TOrvQuery q(&dm.OrvDtERP);
  q.SQL.Add("SELECT REL.* FROM RELATORIO REL " + juncoes + " WHERE " + acesso);
  q.Open();
  // No visible report gives an empty array rather than an empty Relatorios list.
  if (q.IsEmpty()) return json::Value::Array();
  auto relatorios = json::Value::Array();
  int pagina = 0;
  for (q.First(); !q.Eof(); q.Next()) {
    const std::string codigo = q.FieldByName("CODIGO").AsString();
    auto o = json::Value::Object();
    for (int i = 0; i < q.FieldCount(); ++i) {
      const TOrvField& f = q.Fields(i);
      const std::string nome = MaiusculasAscii(f.FieldName());
      // Nulls are checked before the type, so a null number or date is answered as JSON null.
      if (f.IsNull()) {
        o.Add(MinusculasAscii(nome), json::Value::Null());
      } else if (f.DataType() == TFieldType::dtInt32 || f.DataType() == TFieldType::dtDouble ||
                 f.DataType() == TFieldType::dtBCD || f.DataType() == TFieldType::dtDate ||
                 f.DataType() == TFieldType::dtDateTime ||
                 f.DataType() == TFieldType::dtDateTimeStamp) {
        o.Add(MinusculasAscii(nome), Coluna(f));
      } else if (nome == "CODIGOSQL") {
        // The stored SQL as it is, line breaks and quotes included: the writer escapes it.
        o.Add("sql", json::Value::String(f.AsString()));
      } else if (nome == "DESCRICAO") {
        o.Add("menu", json::Value::String(f.AsString()));
      } else if (nome == "TIPO") {
        // TIPO is replaced by the widget kind from a second statement; only its first distinct row
        // is used, and none gives "".
        o.Add("tipo", json::Value::String(Primeiro(
                          dm, "SELECT DISTINCT " + TipoWidgetSQL("REL", "REL_GRAFICO") +
                                  " FROM RELATORIO REL LEFT JOIN REL_GRAFICO REL_GRAFICO ON "
                                  "(REL.CODIGO = REL_GRAFICO.COD_REL) " +
                                  juncoes + " WHERE REL.TIPO_REL = 'M' AND REL.CODIGO = " +
                                  QuotedStr(codigo))));
      } else {
        o.Add(MinusculasAscii(nome), json::Value::String(f.AsString()));
      }
    }
    // One more statement per report finds the user's representative code under the same access
    // filter.
    o.Add("codrep", json::Value::String(Primeiro(
                        dm, "SELECT ACUSUARIOS.CODREP FROM RELATORIO REL " + juncoes +
                                " WHERE " + acesso + " AND REL.CODIGO = " + QuotedStr(codigo))));
    // pagina counts the reports from 1, as text.
    o.Add("pagina", json::Value::String(std::to_string(++pagina)));
    relatorios.Push(std::move(o));
  }
  auto o = json::Value::Object();
  o.Add("Relatorios", std::move(relatorios));
  auto r = json::Value::Array();
  r.Push(std::move(o));
  return r;
}

}  // namespace

// Unlike the other two, MontaTela registers usuario as optional.
void RegistraOperacoesWidgets(TabelaOperacoes& t) {
  t.Registra("WidgetLista", WidgetLista, {.query = {arg::Texto("usuario", kObrigatorio)}});
  t.Registra("ExecutarWidget", ExecutarWidget,
             {.query = {arg::Texto("usuario", kObrigatorio), arg::Data("data"), arg::Texto("codigo")}});
  t.Registra("MontaTela", MontaTela, {.query = {arg::Texto("usuario")}});
}

}  // namespace orv
