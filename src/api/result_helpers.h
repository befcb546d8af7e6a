#pragma once
// The shared result helpers: rows of a query become JSON objects through one standard
// conversion, and body values reach a table through one text form and one typed conversion.
// None of them keeps state.
//
//   q.Open();
//   json::Value linhas = MontaJSONConsulta(q, 0);   // [{"codigo":"01","valor":12.5}, ...]
//
//   auto tb = EstruturaTabela(dm.OrvDtERP, dm.DBLocal("ESTAMPA"));
//   CorpoParaTabela(p.oPostJSON, *tb);               // one record per body object
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/json.h"
#include "data/dataset.h"
#include "data/memtable.h"

namespace orv {

class TOrvDatabase;

// The standard conversion: one object per row (at most `limite` rows when > 0), keys the
// lower-case column names. 32/64-bit integers and floating-point/currency columns become
// numbers (a negative "saldo_estoque" or "estoque" becomes 0); "xml" is sent in Base64;
// everything else as its column text, trimmed and cleaned. Nulls become 0 or "".
// A data set that is closed or empty gives [].
json::Value MontaJSONConsulta(TOrvDataSet& consulta, int limite = 0);
// The same answer already written as JSON text, for an answer that goes out as it is: a
// list of many rows costs a third of the time without the tree.
json::Value MontaJSONConsultaEscrita(TOrvDataSet& consulta);

// One purchase order as an object: the first row of `ordem` with its items' rows under
// "itens". Columns are typed more narrowly than the standard conversion: 32-bit integers as
// integers, float and currency as numbers, everything else as its trimmed text; nulls 0 or "".
json::Value MontaJSONOrdemCompra(TOrvDataSet& ordem, TOrvDataSet& itens);

// The current row as an object, typed: integer columns as JSON integers, floating-point,
// currency and decimal columns as numbers, everything else as its trimmed, cleaned text
// (nulls 0 or ""). Columns named in `fora` (lower case) are left out; a column for which
// `soPreenchida` holds is kept only when its text is not empty.
json::Value LinhaTipada(TOrvDataSet& linha, std::initializer_list<std::string_view> fora = {},
                        const std::function<bool(std::string_view)>& soPreenchida = nullptr);

// The current row with every column as its trimmed, cleaned text (nulls as ""), keyed by the
// lower-case column name: the form of answers that promise strings whatever the column type.
json::Value LinhaComoTexto(TOrvDataSet& linha);

// Every CR becomes a blank and every NUL goes; line feeds stay (the writer escapes them).
std::string LimpaTextoJSON(std::string_view texto);

// Body-value conversion, as text, from a value's text form (json::TextForm): one leading and
// one trailing double quote dropped; the JSON null gives ""; with `maiusculas` the letters a
// to z are upper-cased.
std::string ValorJSONTexto(std::string_view textoJSON, bool maiusculas);
inline std::string ValorJSONTexto(const json::Value& v, bool maiusculas) {
  return ValorJSONTexto(json::TextForm(v), maiusculas);
}
inline std::string ValorJSONTexto(const json::Node& v, bool maiusculas) {
  return ValorJSONTexto(json::TextForm(v), maiusculas);
}

// Body-value conversion into a column of type `tipo`: the upper-case text read as the
// column's kind (integers truncated, numbers by TextoParaNumero, dates dd/mm/yyyy with blank
// as 30/12/1899 and anything unreadable as today, times with the current time as fallback).
// 64-bit integers, booleans, strings and memos keep the text.
TOrvValor ValorJSONCampo(TFieldType tipo, std::string_view textoJSON);

// First "." read as ",", one trailing "," dropped, then a decimal number with "," as the
// decimal separator and no thousands separator; 0 when it cannot be read.
double TextoParaNumero(std::string_view texto);

// One leading and one trailing double quote removed.
std::string TiraAspas(std::string_view texto);

// SQL text sent in a body: the value's text without upper case, backslashes removed,
// double quotes turned into apostrophes, CR and LF into blanks.
std::string LimpaSQLJSON(std::string_view textoJSON);

// The structure copy: an empty memory table with the columns (names, types, sizes) of
// `tabela`, a physical table name. Raises EDatabaseError for a name that is not a plain
// identifier.
std::unique_ptr<TOrvMemTable> EstruturaTabela(TOrvDatabase& conexao, const std::string& tabela);

// The body-to-table fill: one record per element of `corpo` (every element must be an
// object, std::runtime_error "Invalid class typecast" otherwise). Each column takes the
// member named as the column in lower case through ValorJSONCampo; a missing member or an
// empty JSON string leaves it null. `maximo` > 0 stops after that many elements.
void CorpoParaTabela(const json::Node& corpo, TOrvMemTable& tabela, int maximo = 0);
// One record from one object (same rules); appended and posted.
void ObjetoParaTabela(const json::Value& objeto, TOrvMemTable& tabela);

// A comma list (the query-argument list rules) as an array of strings; a blank last piece
// is dropped.
json::Value ListaJSON(std::string_view texto);

// Split at every occurrence of `separador`, each piece cleaned by LimpaItemLista; an empty
// remainder is not added ("A;B;" gives A, B; ";A" gives "", A).
std::vector<std::string> SeparaLista(std::string_view texto, std::string_view separador);

// Every "[", "]" and double quote removed.
std::string LimpaItemLista(std::string_view texto);

// Standard Base64 (with padding, no line breaks) of the text taken as 7-bit ASCII: every
// character outside ASCII becomes "?".
std::string CodificaBase64(std::string_view texto);

// Standard Base64 of raw bytes.
std::string Base64Bytes(std::string_view bytes);

// MIME Base64 to raw bytes: CR, LF, blanks and tabs between the characters are skipped; any
// other character outside the alphabet, a "=" before the last group or a group cut short
// raises std::runtime_error.
std::string DecodificaBase64MIME(std::string_view texto);

// Body text as ASCII: each character outside it becomes "?"; a value's texts and keys alike.
std::string ParaAscii(const std::string& s);
json::Value ParaAscii(const json::Value& v);

// One column as DadosEmpresa and GetCfgDisponivel answer it: null as null, integers and
// decimals as numbers, dates as dd/mm/yyyy, everything else as its cleaned text.
json::Value ValorDadosEmpresa(const TOrvField& f);

}  // namespace orv
