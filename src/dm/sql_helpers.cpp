// SQL text helpers of the data module: paging, the generic INSERT, time literals, numbers
// and document masks.
#include <cmath>

#include "common/numero.h"
#include "common/texto.h"
#include "dm/dm.h"

namespace orv {

namespace {
// Rows per page for every paging statement here.
constexpr int kLinhasPagina = 300;
}

// Wraps pSQL so it returns one page, in the syntax of the ERP driver. Example: page 3 skips 600
// rows and returns rows 601 to 900. A page that cannot be read counts as 1.
std::string TDM::MontarSQLPaginacao(const std::string& pSQL, const std::string& pPagina) {
  // A page below 1 would give a negative skip, which no engine takes.
  int pagina = TextoParaInteiro(pPagina, 1);
  if (pagina < 1) pagina = 1;
  long long pular = static_cast<long long>(pagina) * kLinhasPagina - kLinhasPagina;
  const std::string& drv = OrvDtERP.DriverID;
  if (drv == "PG")
    return "SELECT * FROM (" + pSQL + ") AS TAB LIMIT " + std::to_string(kLinhasPagina) +
           " OFFSET " + std::to_string(pular);
  // Oracle: a probe learns the column names, the inner query numbers rows as RECNO, and the outer
  // one keeps RECNO above the skip, up to 300 rows.
  if (drv == "Ora") {
    std::string plano = pSQL;
    // Line breaks become spaces only in the probe; the page itself wraps the original text.
    for (size_t p; (p = plano.find("\r\n")) != std::string::npos;) plano.replace(p, 2, " ");
    TOrvQuery q(&OrvDtERP);
    q.SQL.Add("SELECT * FROM (" + plano + ") TAB WHERE 1=2");
    q.Open();
    std::string colunas;
    for (int i = 0; i < q.FieldCount(); ++i) {
      if (i) colunas += ", ";
      colunas += "TAB." + q.FieldDefs()[i].Name;
    }
    return "SELECT * FROM (  SELECT ROWNUM AS RECNO, " + colunas + "  FROM (" + pSQL +
           ") TAB) WHERE ROWNUM <= " + std::to_string(kLinhasPagina) + " AND RECNO > " +
           std::to_string(pular);
  }
  // Any other driver gets FIRST and SKIP.
  return "SELECT FIRST " + std::to_string(kLinhasPagina) + " SKIP " + std::to_string(pular) +
         " * FROM (" + pSQL + ") ";
}

// With one company, its SQL is localized and paged. With every company, each company's part is
// first cut to its first pagina × 300 rows in its own order. The union of those parts is then
// ordered by ordemGeral and paged. Example: page 2 keeps up to 600 rows per company, and the outer
// page takes rows 301 to 600 of the union.
std::string TDM::ChavesPaginadas(const TChavesPaginadas& c) {
  if (Apara(c.todasEmp) != "S")
    return MontarSQLPaginacao(DBLocal_SQL(c.sql, "", c.empresa) + "\r\nORDER BY " + c.ordem, c.pagina);
  int pagina = TextoParaInteiro(c.pagina, 1);
  if (pagina < 1) pagina = 1;
  const std::string ate = std::to_string(static_cast<long long>(pagina) * kLinhasPagina);
  const std::string ordenado = c.sql + "\r\nORDER BY " + c.ordem;
  const std::string& drv = OrvDtERP.DriverID;
  std::string primeiras;
  if (drv == "PG")
    primeiras = "SELECT * FROM (SELECT * FROM (" + ordenado + ") AS C LIMIT " + ate + ") AS E";
  else if (drv == "Ora")
    primeiras = "SELECT * FROM (SELECT * FROM (" + ordenado + ") WHERE ROWNUM <= " + ate + ")";
  else
    primeiras = "SELECT * FROM (SELECT FIRST " + ate + " * FROM (" + ordenado + "))";
  return MontarSQLPaginacao(UnionTodasEmpresas(primeiras, c.usuario, c.tabela, true) + "\r\nORDER BY " +
                                c.ordemGeral,
                            c.pagina);
}

// Opens one page into pQry. Returns an empty string on success, l.erro with the error text on
// failure, or vazio (or erro when vazio is empty) with a no-record note when the page is empty.
std::string TDM::ListaPaginada(const TListaPaginada& l, TOrvQuery& pQry) {
  try {
    std::string sql = Apara(l.todasEmp) == "S" ? UnionTodasEmpresas(l.sql, l.usuario, l.tabela, true)
                                               : DBLocal_SQL(l.sql, "", l.empresa);
    pQry.SQL.SetText(MontarSQLPaginacao(sql + "\r\nORDER BY " + l.ordem, l.pagina));
    pQry.Open();
  } catch (const std::exception& e) {
    GeraLog(l.erro + " " + e.what());
    return l.erro + ": " + e.what();
  }
  if (pQry.IsEmpty()) return (l.vazio.empty() ? l.erro : l.vazio) + ": Nenhum registro encontrado";
  return {};
}

// Builds an INSERT with one named parameter per column of pTabela; the caller owns the returned
// query.
std::unique_ptr<TOrvQuery> TDM::MontaInsert(TOrvDatabase& pDatabase, const std::string& pTabela) {
  TOrvQuery estrutura(&pDatabase);
  estrutura.SQL.Add("SELECT * FROM " + pTabela + " WHERE 1=2");
  estrutura.Open();
  auto q = std::make_unique<TOrvQuery>(&pDatabase);
  const auto& defs = estrutura.FieldDefs();
  q->SQL.Add("INSERT INTO " + pTabela + " (");
  for (size_t i = 0; i < defs.size(); ++i) {
    if (i) q->SQL.Add(",");
    q->SQL.Add(defs[i].Name);
  }
  q->SQL.Add(") VALUES (");
  for (size_t i = 0; i < defs.size(); ++i) {
    if (i) q->SQL.Add(",");
    q->SQL.Add(":" + defs[i].Name);
  }
  q->SQL.Add(")");
  // Typed by the column itself: the mapping rules make a TIMESTAMP a time of day, which
  // would write the time alone.
  const auto& nativos = estrutura.TiposNativos();
  for (size_t i = 0; i < defs.size(); ++i)
    q->ParamByName(defs[i].Name).SetDataType(i < nativos.size() ? nativos[i] : defs[i].DataType);
  return q;
}

// Writes the time as month/day/year hour:minute:second inside HORA[...], followed by -1 for a
// timestamp or 0 otherwise.
std::string TDM::HoraSQL(const std::tm& Hora, bool bTimestamp) {
  char buf[32];
  std::strftime(buf, sizeof buf, "%m/%d/%Y %H:%M:%S", &Hora);
  return std::string("HORA[") + buf + "," + (bTimestamp ? "-1" : "0") + "]";
}

// Formats a number with a dot as decimal mark, so 2,5 becomes 2.5.
std::string TDM::PermanecePonto(double varriavel) {
  // The general format never writes a thousands separator, so the only comma is the decimal one.
  std::string s = FormataNumeroGeral(varriavel, ',');
  if (auto p = s.find(','); p != std::string::npos) s[p] = '.';
  return s;
}

// Reads "HH:MM:SS" at positions 0, 3 and 6, two characters each. The leading "0" makes a missing
// part read 0, and a non-digit part is logged and counts as 0. Example: "01:30:15" gives 90.25 in
// minutes, or 1 + 30.25/60 rounded to 1.5042 in hours.
double TDM::TempoNumerico(const std::string& Tempo, bool Format_Min) {
  auto parte = [&](size_t pos, const char* mensagem) {
    std::string t = "0" + (pos < Tempo.size() ? Tempo.substr(pos, 2) : std::string());
    bool ok = t.find_first_not_of("0123456789") == std::string::npos;
    if (!ok) {
      GeraLog(std::string("ZENDRA Duvovede: ") + mensagem);
      return 0;
    }
    return TextoParaInteiro(t, 0);
  };
  double h = parte(0, "Hora cadastrada de forma incorreta.");
  double m = parte(3, "Minuto cadastrado de forma incorreta.");
  double s = parte(6, "Segundo cadastrada de forma incorreta.");
  double v = Format_Min ? h * 60 + m + s / 60 : h + (m + s / 60) / 60;
  return std::round(v * 10000) / 10000;
}

// Keeps only the ASCII digits, so "12.345/67-8" gives "12345678".
std::string TDM::SomenteNumeros(const std::string& Texto) {
  std::string r;
  for (char c : Texto)
    if (c >= '0' && c <= '9') r += c;
  return r;
}

// Strips dots, dashes, slashes and spaces. Fourteen characters get the 2.3.3/4-2 mask and anything
// else gets 3.3.3-2; copia returns empty past the end. Example: "12345678901234" gives
// "12.345.678/9012-34", and "12345678901" gives "123.456.789-01".
std::string TDM::MascaraCNPJ(const std::string& pCNPJ) {
  std::string s;
  for (char c : pCNPJ)
    if (c != '.' && c != '-' && c != '/' && c != ' ') s += c;
  auto copia = [&](size_t inicio, size_t n) {
    return inicio - 1 < s.size() ? s.substr(inicio - 1, n) : std::string();
  };
  if (s.size() == 14)
    return copia(1, 2) + "." + copia(3, 3) + "." + copia(6, 3) + "/" + copia(9, 4) + "-" + copia(13, 2);
  return copia(1, 3) + "." + copia(4, 3) + "." + copia(7, 3) + "-" + copia(10, 2);
}

}  // namespace orv
