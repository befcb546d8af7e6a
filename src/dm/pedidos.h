#pragma once
// Order helpers shared by the order operations and their data-module methods.
#include <string>

#include "data/field_types.h"

namespace orv {

class TDM;
class TOrvDatabase;
class TOrvMemTable;

// A date (and optional time) as the service reads it: dd/mm/yyyy[ hh:mm[:ss]]; false for
// anything else, an impossible day included.
bool LeDataRegional(const std::string& texto, TDataHora& out);

// "MM/DD/YYYY", the date literal form the statements use.
std::string DataSQL(const TDataHora& d);

// The pre-check of the body's items against the header's kind (P: finished products, M:
// materials; any other kind checks nothing). Returns the "Item não existe" text for the
// first item that is not registered, with `codigo`, `cor` and `tam` of that item.
std::string PreChecaItens(TDM& dm, const std::string& tipoPedido, TOrvMemTable& itens,
                          std::string& codigo, std::string& cor, std::string& tam);

// What a unique violation in an engine's error text names: the columns of PostgreSQL's
// detail ("Key (numero)=(00005) already exists." gives "numero") or the constraint or
// index Firebird names. Both empty for any other text.
struct ViolacaoDeUnicidade {
  std::string colunas;
  std::string indice;
};
ViolacaoDeUnicidade LeViolacaoDeUnicidade(const std::string& erro);

// Whether a failed INSERT of an order header into `tabela` collided on its number. A unique
// violation the engine names counts only when it is on the key NUMERO (Firebird's
// constraint or index is looked up on `db`); other texts count when they carry one of the
// known collision messages.
bool ColisaoDeNumero(TOrvDatabase& db, const std::string& tabela, const std::string& erro);

}  // namespace orv
