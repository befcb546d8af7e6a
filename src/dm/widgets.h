#pragma once
// Reports stored in the ERP (RELATORIO, REL_PARAM, REL_GRAFICO): the statements and value
// texts that the dashboards and the sales-force load share.
#include <string>
#include <string_view>

#include "data/dataset.h"

namespace orv {

// The widget kind as a nested CASE over the report alias `rel` and the chart alias
// `grafico`: 'G' with a chart row, else 'V' for a summary, 'L' for a list, else null.
std::string TipoWidgetSQL(const std::string& rel, const std::string& grafico);

// The joins from the report alias `rel` through the menu entry, the rights and the users.
std::string JuncoesAcesso(const std::string& rel, const std::string& menu,
                          const std::string& acesso, const std::string& usuarios);
// The conditions that grant a report of kind 'M' to `usuario`, letter case ignored
// (without WHERE or AND in front).
std::string FiltroAcesso(const std::string& rel, const std::string& acesso,
                         const std::string& usuarios, const std::string& usuario);

// One row per parameter row and chart row of the report `codigo`: CAMPO, DESCRICAO, TIPO,
// TIPO_GRAFICO, VALORX, VALORY, COR, TIPO_CAMPO, NIVEL_CAMPO. A report without parameter
// rows still gives its chart rows.
std::string SQLCamposRelatorio(const std::string& codigo);

// A value as plain decimal text: exact decimals as stored, doubles in their shortest form,
// texts when they read as a number; std::runtime_error for a text that does not.
std::string DecimalDoValor(const TOrvValor& v);

// What a report shows for a column: with `numerico`, "0" for null and otherwise the value
// by FormataMilhar; else the column's text.
std::string TextoValorRelatorio(const TOrvField& campo, bool numerico);

// The colour list of chart colour `indice` for `linhas` data rows, comma-joined; "" for an
// index the table does not have (the series then takes the list of the one before).
std::string CoresGrafico(int indice, int linhas);
// Whether `indice` has its own entry in the colour table.
bool TemCorPropria(int indice);

}  // namespace orv
