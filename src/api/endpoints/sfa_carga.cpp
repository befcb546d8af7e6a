// The representatives' application loads its data: a whole configuration with its
// customers, the stock of the configuration's SKUs, and the report screens whose SQL it sends.
#include <charconv>
#include <cmath>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/endpoints/registro.h"
#include "api/result_helpers.h"
#include "api/server_methods.h"
#include "common/texto.h"
#include "data/query.h"
#include "dm/dm.h"
#include "dm/selects.h"
#include "dm/widgets.h"

namespace orv {
namespace {

// "true"/"false" in any case, or a number (0 false); anything else is false.
bool Booleano(const std::string& texto) {
  // e.g. " TRUE " gives true, "0.0" false, "2" true, and "yes" false because from_chars stops at
  // 'y'.
  const std::string t = MinusculasAscii(Apara(texto));
  if (t == "true") return true;
  if (t == "false" || t.empty()) return false;
  double d = 0;
  const char* fim = t.data() + t.size();
  auto [p, ec] = std::from_chars(t.data(), fim, d);
  return ec == std::errc() && p == fim && d != 0;
}

// The whole trimmed text must be one int, or the result is nullopt.
std::optional<int> Inteiro(const std::string& texto) {
  const std::string t = Apara(texto);
  int v = 0;
  const char* fim = t.data() + t.size();
  auto [p, ec] = std::from_chars(t.data(), fim, v);
  if (t.empty() || ec != std::errc() || p != fim) return std::nullopt;
  return v;
}

// JSON has no NaN or infinity, so either is written as 0.
void EscreveNumero(double d, std::string& s) { s += std::isfinite(d) ? json::FormatDouble(d) : "0"; }

// --- CarregaDados ------------------------------------------------------------------------

enum class TipoColuna { Numero, Data, Imagem, Texto };

// Built once per table so each row only appends the precomputed key.
struct TColunaCarga {
  std::string chave;  // `"name":`, written once per table
  TipoColuna tipo;
};

// CNFIMG_IMAGEM, in any case, is an image whatever its type; the listed numeric and date types map
// to their kinds, and every other type is written as quoted text.
TipoColuna TipoDaColuna(const TOrvFieldDef& d) {
  using T = TFieldType;
  if (MaiusculasAscii(d.Name) == "CNFIMG_IMAGEM") return TipoColuna::Imagem;
  switch (d.DataType) {
    case T::dtInt32:
    case T::dtSingle:
    case T::dtDouble:
    case T::dtBCD: return TipoColuna::Numero;
    case T::dtDate:
    case T::dtDateTime:
    case T::dtDateTimeStamp: return TipoColuna::Data;
    default: return TipoColuna::Texto;
  }
}

void EscreveValor(const TOrvField& f, TipoColuna tipo, std::string& s) {
  // Images are base64 text in quotes; a null image is "" rather than null.
  if (tipo == TipoColuna::Imagem) {
    s += '"';
    if (!f.IsNull()) s += Base64Bytes(f.AsString());
    s += '"';
    return;
  }
  if (f.IsNull()) {
    s += "null";
    return;
  }
  switch (tipo) {
    case TipoColuna::Numero:
      // A decimal value keeps its exact text; 32-bit integers go through the integer writer, other
      // numbers through the double writer.
      if (const auto* d = std::get_if<TDecimal>(&f.Value())) s += d->texto;
      else if (f.DataType() == TFieldType::dtInt32) s += json::FormatInt(f.AsLargeInt());
      else EscreveNumero(f.AsFloat(), s);
      break;
    // Only the date part is written, even for date-time columns.
    case TipoColuna::Data: json::WriteStringTo(TextoDaData(f.AsDateTime()), s); break;
    default: json::WriteStringTo(LimpaTextoJSON(f.AsString()), s); break;
  }
}

// One member: the table's rows, each value converted on its own. A value that does not
// convert is logged and left out; its row and the load go on.
void EscreveTabela(TDM& dm, const char* chave, TOrvQuery& q, std::string& s) {
  // Keys are quoted and escaped once, e.g. column CLI_NOME becomes "cli_nome" followed by a colon.
  std::vector<TColunaCarga> colunas;
  for (const auto& d : q.FieldDefs()) {
    std::string k;
    json::WriteStringTo(MinusculasAscii(d.Name), k);
    colunas.push_back({k + ":", TipoDaColuna(d)});
  }
  // When the table has CLI_CODI, its value names the failing row in the log; otherwise the table
  // key and the 1-based row number, as in "chave #3".
  TOrvField* codigoCliente = q.FindField("CLI_CODI");
  json::WriteStringTo(chave, s);
  s += ":[";
  std::string valor;
  int linha = 0;
  for (q.First(); !q.Eof(); q.Next(), ++linha) {
    // Rows after the first are preceded by a comma.
    s += linha ? ",{" : "{";
    bool primeira = true;
    for (int i = 0; i < q.FieldCount(); ++i) {
      const TOrvField& f = q.Fields(i);
      // The value goes to a scratch buffer so a conversion that throws leaves nothing half-written
      // in s.
      valor.clear();
      try {
        EscreveValor(f, colunas[i].tipo, valor);
      } catch (const std::exception& e) {
        // An image failure logs only the message; others also name the column and the row.
        if (colunas[i].tipo == TipoColuna::Imagem) dm.GeraLog(e.what());
        else
          dm.GeraLog(f.FieldName() + " " +
                     (codigoCliente ? codigoCliente->AsString() : std::string(chave) + " #" + std::to_string(linha + 1)) +
                     " " + e.what());
        // The column is left out of this row only; the row and later tables go on.
        continue;
      }
      // The comma is written only before a column that made it, so a skipped first column leaves
      // no stray comma.
      if (!primeira) s += ',';
      primeira = false;
      s += colunas[i].chave;
      s += valor;
    }
    s += '}';
  }
  s += ']';
}

// A configuration with its images runs to megabytes: the answer is written while the rows
// are read, with no value tree.
json::Value CarregaDados(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseConfig()) return json::Value::Array();
  const std::string config = p.Filtro("config"), codrep = p.Filtro("codrep");
  // recarga_cliente asks for a full reload; without it each table's statement is the incremental
  // one.
  const bool incremental = !Booleano(p.Filtro("recarga_cliente"));
  // somente_cliente limits the load to the customer and contact tables.
  const bool somenteCliente = Booleano(p.Filtro("somente_cliente"));
  // Parsed once but required only by statements that have a CODIGO parameter.
  const std::optional<int> codigo = Inteiro(config);

  // The answer is one object whose members are the tables that returned rows, each an array of row
  // objects.
  std::string s = "[{";
  bool vazio = true;
  TOrvQuery q(&dm.OrvDtConfig);
  for (int t = 0; t < selects::kTabelasCarga; ++t) {
    if (somenteCliente && t != selects::kCargaCliente && t != selects::kCargaContato) continue;
    const char* chave = selects::ChaveCarga(t);
    // One query object serves every table; it is closed before new SQL is set.
    q.Close();
    q.SQL.SetText(selects::TabelaCarga(t, incremental));
    if (TOrvParam* c = q.Params().FindParam("CODIGO")) {
      // An invalid config fails as soon as the first table needs it; the exception is not caught
      // in this handler.
      if (!codigo) throw std::invalid_argument("'" + config + "' is not a valid integer value");
      c->SetAsInteger(*codigo);
    }
    if (TOrvParam* r = q.Params().FindParam("CODREP")) r->SetAsString(codrep);
    dm.GeraLog("Representante " + codrep + " baixando carga de dados " + config + " - tabela " + chave);
    q.Open();
    // A table with no rows adds no member, so an empty load answers [{}].
    if (q.IsEmpty()) continue;
    if (!vazio) s += ',';
    vazio = false;
    EscreveTabela(dm, chave, q, s);
  }
  s += "}]";
  // The finished text is handed over as already-written JSON.
  return json::Value::Written(std::move(s));
}

// --- ProdutoEstoqueSFA --------------------------------------------------------------------

json::Value ProdutoEstoqueSFA(TParametros& p) {
  // Answers one object per SKU of the configuration with codigo, cor, tam and qtde, the quantity
  // assembled from the QTDE_ columns as the letters of the VEN parameter select.
  TDM& dm = *p.oDM;
  // Both databases must connect.
  if (!dm.ConectaBaseERP() || !dm.ConectaBaseConfig()) return json::Value::Array();
  const std::string composicao = dm.BuscaParametro("VEN", 20);
  TOrvQuery q(&dm.OrvDtERP);
  // Fills q on the ERP connection; a non-blank error text becomes the client's error.
  const std::string erro = dm.BuscarProdutoEstoqueSFA(p.Filtro("config"), q);
  if (!Apara(erro).empty()) return ErroCliente(LimpaTextoJSON(erro));

  auto tem = [&](char c) { return composicao.find(c) != std::string::npos; };
  // S or N keeps all four quantities; J replaces QTDE_PED with QTDE_PROJ. Otherwise each letter
  // keeps one term, P QTDE_PED, O QTDE_PROD, X QTDE_EXP, E QTDE_EST, and missing ones count 0.
  const bool todas = tem('S') || tem('N');
  const bool projetado = tem('J');
  // Field references are taken once and read on each row as the cursor moves.
  TOrvField &codigo = q.FieldByName("CODIGO"), &cor = q.FieldByName("COR"), &tam = q.FieldByName("TAM");
  TOrvField &est = q.FieldByName("QTDE_EST"), &prod = q.FieldByName("QTDE_PROD"), &exp = q.FieldByName("QTDE_EXP"),
            &ped = q.FieldByName("QTDE_PED"), &proj = q.FieldByName("QTDE_PROJ");
  std::string s = "[";
  for (q.First(); !q.Eof(); q.Next()) {
    double qEst = est.AsFloat(), qProd = prod.AsFloat(), qExp = exp.AsFloat(), qPed = ped.AsFloat();
    if (projetado) qPed = proj.AsFloat();
    if (!todas) {
      // With J, the projected orders stay even without P.
      if (!tem('P') && !projetado) qPed = 0;
      if (!tem('O')) qProd = 0;
      if (!tem('X')) qExp = 0;
      if (!tem('E')) qEst = 0;
    }
    // e.g. with "S": 10 stock + 2 + 5 − 12 orders = 5; with "EP" the same row gives 10 − 12 = −2,
    // clamped to 0.
    double disponivel = qEst + qExp + qProd - qPed;
    if (disponivel < 0) disponivel = 0;
    // s holds only "[" until a row is written, so its size tells whether a comma is needed.
    s += s.size() > 1 ? ",{\"codigo\":" : "{\"codigo\":";
    json::WriteStringTo(LimpaTextoJSON(codigo.AsString()), s);
    s += ",\"cor\":";
    json::WriteStringTo(LimpaTextoJSON(cor.AsString()), s);
    s += ",\"tam\":";
    json::WriteStringTo(LimpaTextoJSON(tam.AsString()), s);
    s += ",\"qtde\":";
    EscreveNumero(disponivel, s);
    s += '}';
  }
  s += ']';
  return json::Value::Written(std::move(s));
}

// --- UpdateCarregaDados -------------------------------------------------------------------

// One row of the report-fields statement.
struct TCampoRelatorio {
  std::string campo, descricao, tipo, tipoGrafico, valorx, valory, cor, tipoCampo, nivel;
  // Numeric when TIPO_CAMPO starts with '1'; this picks how TextoValorRelatorio formats the value.
  bool Numerico() const { return !tipoCampo.empty() && tipoCampo[0] == '1'; }
  // Empty or "N" level is a plain value; "C" and "D" are used by the chart and the list.
  bool NivelSimples() const { return nivel.empty() || nivel == "N"; }
};

// Rows are kept in query order; the first row's TIPO chooses the report's form.
std::vector<TCampoRelatorio> LeCampos(TOrvQuery& q) {
  std::vector<TCampoRelatorio> r;
  for (q.First(); !q.Eof(); q.Next()) {
    auto t = [&](const char* n) { return q.FieldByName(n).AsString(); };
    r.push_back({t("CAMPO"), t("DESCRICAO"), t("TIPO"), t("TIPO_GRAFICO"), t("VALORX"), t("VALORY"), t("COR"),
                 t("TIPO_CAMPO"), t("NIVEL_CAMPO")});
  }
  return r;
}

// The row of column `nome` (CAMPO in upper case, compared exactly), or -1.
int Campo(const std::vector<TCampoRelatorio>& campos, const std::string& nome) {
  // With duplicate CAMPO values the first row wins.
  const std::string m = MaiusculasAscii(nome);
  for (size_t i = 0; i < campos.size(); ++i)
    if (campos[i].campo == m) return static_cast<int>(i);
  return -1;
}

// A blank description falls back to the lower-case column name.
std::string Legenda(const TCampoRelatorio& c, const TOrvField& f) {
  return Apara(c.descricao).empty() ? MinusculasAscii(f.FieldName()) : c.descricao;
}

std::string ValorTexto(const TCampoRelatorio& c, const TOrvField& f) {
  return LimpaTextoJSON(TextoValorRelatorio(f, c.Numerico()));
}

// Cleans the text before wrapping it.
json::Value Texto(const std::string& s) { return json::Value::String(LimpaTextoJSON(s)); }

// Only ASCII digits pass, so a sign or a space rejects the part.
bool Digitos(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// yyyy-mm-dd with the current year, month or day for a part that is not a number; a date
// that does not exist is today.
TDataHora DataISO(const std::string& v) {
  const TDataHora hoje = TDataHora::Hoje();
  auto parte = [&](size_t de, size_t n, int atual) {
    // The clamped start keeps substr from throwing on short text; a text of only four digits keeps
    // its year and takes the current month and day.
    const std::string t = v.substr(std::min(de, v.size()), n);
    // At most four digits, so stoi cannot overflow.
    return Digitos(t) ? std::stoi(t) : atual;
  };
  const int ano = parte(0, 4, hoje.ano), mes = parte(5, 2, hoje.mes), dia = parte(8, 2, hoje.dia);
  // e.g. a month of 13 or a day of 00 gives today.
  if (mes < 1 || mes > 12 || dia < 1 || ano < 1) return hoje;
  static const int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool bissexto = (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
  // February gets 29 days only in a leap year; a 31st in April gives today.
  if (dia > dias[mes - 1] + (mes == 2 && bissexto ? 1 : 0)) return hoje;
  return TDataHora::Data(ano, mes, dia);
}

// With no field rows every column goes out as cleaned text under its lower-case name, one object
// per row.
json::Value LinhasSimples(TOrvQuery& dados) {
  auto r = json::Value::Array();
  for (dados.First(); !dados.Eof(); dados.Next()) {
    auto o = json::Value::Object();
    for (int i = 0; i < dados.FieldCount(); ++i)
      o.Add(MinusculasAscii(dados.Fields(i).FieldName()), Texto(dados.Fields(i).AsString()));
    r.Push(std::move(o));
  }
  return r;
}

// Cards are per column, not per row: a row of three configured columns adds three cards.
json::Value Cartoes(const std::vector<TCampoRelatorio>& campos, TOrvQuery& dados) {
  auto r = json::Value::Array();
  for (dados.First(); !dados.Eof(); dados.Next())
    for (int i = 0; i < dados.FieldCount(); ++i) {
      const TOrvField& f = dados.Fields(i);
      const int k = Campo(campos, f.FieldName());
      if (k < 0) {
        // A column without a field row joins the card built last.
        if (r.size()) r[r.size() - 1].Add(MinusculasAscii(f.FieldName()), Texto(f.AsString()));
        continue;
      }
      const TCampoRelatorio& c = campos[static_cast<size_t>(k)];
      auto o = json::Value::Object();
      o.Add("descricao", Texto(Legenda(c, f)));
      o.Add("valor", json::Value::String(ValorTexto(c, f)));
      if (!c.cor.empty()) o.Add("cor", Texto(c.cor));
      r.Push(std::move(o));
    }
  return r;
}

json::Value Grafico(const std::vector<TCampoRelatorio>& campos, TOrvQuery& dados) {
  // Each column's axis: the field rows are searched on from where the last search stopped.
  auto info = json::Value::Array();
  size_t atual = 0;
  std::string descricao, cor, eixo;
  for (int i = 0; i < dados.FieldCount(); ++i) {
    const std::string nome = dados.Fields(i).FieldName();
    bool achou = false;
    for (size_t k = atual; k < campos.size(); ++k) {
      // atual stays at the matching row, so the next column searches from it and columns are
      // expected in the field rows' order.
      atual = k;
      const bool x = IguaisSemCaixaAscii(campos[k].valorx, nome);
      if (x || IguaisSemCaixaAscii(campos[k].valory, nome)) {
        descricao = campos[k].descricao;
        cor = campos[k].cor;
        eixo = x ? "X" : "Y";
        achou = true;
        break;
      }
    }
    // Grafico runs only when field rows exist, so size − 1 is valid; an unmatched column keeps the
    // previous column's descricao, cor and eixo, all empty before the first match.
    if (!achou) atual = campos.size() - 1;
    auto o = json::Value::Object();
    o.Add("campo", Texto(MinusculasAscii(nome)));
    o.Add("descricao", Texto(descricao));
    o.Add("cor", Texto(cor));
    o.Add("eixo", json::Value::String(eixo));
    info.Push(std::move(o));
  }

  auto pontos = json::Value::Array();
  std::string ultimo;
  for (dados.First(); !dados.Eof(); dados.Next()) {
    auto o = json::Value::Object();
    for (int i = 0; i < dados.FieldCount(); ++i) {
      const TOrvField& f = dados.Fields(i);
      // A column with its own field row moves atual; others use the row atual last pointed at.
      if (const int k = Campo(campos, f.FieldName()); k >= 0) atual = static_cast<size_t>(k);
      const TCampoRelatorio& c = campos[atual];
      // Level D columns are left out of the points.
      if (c.NivelSimples() || c.nivel == "C")
        o.Add(MinusculasAscii(f.FieldName()), json::Value::String(ValorTexto(c, f)));
    }
    // Consecutive rows with one first-column value make one point.
    const std::string primeiro = dados.FieldCount() ? dados.Fields(0).AsString() : std::string();
    if (IguaisSemCaixaAscii(primeiro, ultimo)) continue;
    // Only the first row of each run is kept; the values of the others are dropped.
    ultimo = primeiro;
    pontos.Push(std::move(o));
  }

  auto o = json::Value::Object();
  // Title and chart type come from the first field row; the type goes through TextoParaInteiro
  // with 0 as its second argument.
  o.Add("grafico", Texto(campos[0].descricao));
  o.Add("tipo_grafico", json::Value::Int(TextoParaInteiro(Apara(campos[0].tipoGrafico), 0)));
  o.Add("dados", std::move(pontos));
  o.Add("infoCampos", std::move(info));
  auto r = json::Value::Array();
  r.Push(std::move(o));
  return r;
}

// Groups rows into entries, each with a CABECALHO list holding one header object and, for grouping
// rows, a DETALHES list.
json::Value Lista(const std::vector<TCampoRelatorio>& campos, TOrvQuery& dados) {
  auto entradas = json::Value::Array();
  int grupo = -1;  // the entry whose DETALHES take the rows' details
  std::string valorGrupo;
  const int ultima = dados.FieldCount() - 1;
  for (dados.First(); !dados.Eof(); dados.Next()) {
    auto cabecalho = json::Value::Object(), detalhe = json::Value::Object();
    // The entry this row opens gets its header once the row is read: later columns fill it.
    int abre = -1;
    bool novoGrupo = false, fechaDetalhe = false;
    for (int i = 0; i <= ultima; ++i) {
      const TOrvField& f = dados.Fields(i);
      const int k = Campo(campos, f.FieldName());
      if (k < 0) {
        // Set rather than Add, so a repeated key keeps the last value.
        cabecalho.Set(MinusculasAscii(f.FieldName()), Texto(f.AsString()));
        continue;
      }
      const TCampoRelatorio& c = campos[static_cast<size_t>(k)];
      const std::string legenda = LimpaTextoJSON(Legenda(c, f));
      if (c.NivelSimples()) {
        // A simple-level first column opens a new entry for every row, without details.
        if (i == 0) abre = static_cast<int>(entradas.size());
        cabecalho.Set(legenda, json::Value::String(ValorTexto(c, f)));
        continue;
      }
      // A C or D first column opens a group only when its value changes, compared without case;
      // e.g. rows (A,x), (A,y), (B,z) with column 0 at C and column 1 at D give two entries, A
      // with details x and y, B with z.
      if (i == 0 && !IguaisSemCaixaAscii(f.AsString(), valorGrupo)) {
        abre = static_cast<int>(entradas.size());
        novoGrupo = true;
        valorGrupo = f.AsString();
      }
      if (c.nivel == "C") cabecalho.Set(legenda, json::Value::String(ValorTexto(c, f)));
      else if (c.nivel == "D") detalhe.Set(legenda, json::Value::String(ValorTexto(c, f)));
      // A detail is stored only when the last column is a C or D field.
      if (i == ultima) fechaDetalhe = true;
    }
    // A row that opens nothing loses its header; only its details are kept.
    if (abre >= 0) {
      auto e = json::Value::Object();
      auto lista = json::Value::Array();
      lista.Push(std::move(cabecalho));
      e.Add("CABECALHO", std::move(lista));
      if (novoGrupo) {
        e.Add("DETALHES", json::Value::Array());
        grupo = abre;
      }
      entradas.Push(std::move(e));
    }
    // Details go to the open group even from rows that did not open it; before any group exists
    // they are dropped.
    if (fechaDetalhe && grupo >= 0)
      entradas[static_cast<size_t>(grupo)].Find("DETALHES")->Push(std::move(detalhe));
  }
  auto o = json::Value::Object();
  o.Add("LISTA", std::move(entradas));
  auto r = json::Value::Array();
  r.Push(std::move(o));
  return r;
}

// Runs a report whose SQL the client sends: its field rows, found by codigo, decide how that SQL
// is wrapped and the answer's form.
json::Value UpdateCarregaDados(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseERP() || p.oPostJSON.size() == 0) return json::Value::Array();
  const json::Node primeiro = p.oPostJSON[0];
  // sql is read from the first body element; when missing, the report SQL is empty.
  const auto sql = primeiro.IsObject() ? primeiro.Find("sql") : std::nullopt;
  const std::string relatorio = sql ? LimpaSQLJSON(json::TextForm(*sql)) : std::string();

  TOrvQuery qCampos(&dm.OrvDtERP);
  qCampos.SQL.SetText(SQLCamposRelatorio(p.Filtro("codigo")));
  qCampos.Open();
  const std::vector<TCampoRelatorio> campos = LeCampos(qCampos);
  const std::string tipo = campos.empty() ? std::string() : campos[0].tipo;

  std::string sqlDados = relatorio;
  // For a list or card form the client's SQL is wrapped to select just the configured columns, in
  // field-row order; a chart or an empty TIPO keeps the SQL as sent.
  if (!campos.empty() && !tipo.empty() && tipo != "G") {
    std::string lista;
    for (const auto& c : campos)
      if (!Apara(c.campo).empty()) lista += (lista.empty() ? "" : ",") + c.campo;
    // PostgreSQL refuses a derived table without a name; Oracle's translation drops the AS.
    sqlDados = "SELECT " + lista + " FROM ( " + relatorio + ") AS TAB";
  }

  TOrvQuery dados(&dm.OrvDtERP);
  try {
    dados.SQL.SetText(sqlDados);
    // Each SQL parameter takes the query argument of the same name.
    for (int i = 0; i < dados.Params().Count(); ++i) {
      TOrvParam& par = dados.Params()[i];
      const std::string v = p.Filtro(par.Name());
      // Text shaped like yyyy-mm-dd binds as a date through DataISO; anything else binds as text.
      if (v.size() >= 8 && v[4] == '-' && v[7] == '-') par.SetAsDate(DataISO(v));
      else par.SetAsString(v);
    }
    // The client's SQL may change the session: the connection is not lent again unless its
    // engine can reset it. Nothing here commits; the request's end rolls back.
    dm.OrvDtERP.MarcaSessaoAlterada();
    dados.Open();
  } catch (const std::exception& e) {
    dm.GeraLog(std::string("Erro ao carregar dados do relatório: ") + e.what());
    // Any failure while setting, binding or opening gives this one server error; the detail goes
    // to the log only.
    return ErroServidor("Campos não configurados no relatório. Impossível continuar.");
  }
  if (dados.IsEmpty()) return json::Value::Array();
  // No field rows gives plain rows; V gives cards, G a chart, and any other form the grouped list.
  if (campos.empty()) return LinhasSimples(dados);
  if (tipo == "V") return Cartoes(campos, dados);
  if (tipo == "G") return Grafico(campos, dados);
  return Lista(campos, dados);
}

}  // namespace

void RegistraOperacoesSFACarga(TabelaOperacoes& t) {
  // config is declared an integer and the two flags as flags; the handler itself parses them with
  // Inteiro and Booleano.
  t.Registra("CarregaDados", CarregaDados,
             {.query = {arg::Inteiro("config"), arg::Texto("codrep"), arg::Flag("recarga_cliente"),
                        arg::Flag("somente_cliente")}});
  t.Registra("ProdutoEstoqueSFA", ProdutoEstoqueSFA, {.query = {arg::Inteiro("config")}});
  // argumentosLivres lets the report's SQL parameters arrive as arguments not listed here.
  t.Registra("UpdateCarregaDados", UpdateCarregaDados,
             {.escrita = true,
              .query = {arg::Texto("codigo")},
              .corpo = {arg::Sql("sql")},
              .argumentosLivres = true,
              .resumo = "Os parâmetros do SQL do relatório chegam como argumentos de mesmo nome."});
}

}  // namespace orv
