#pragma once
// Order helpers shared by the order operations and their data-module methods.
#include <string>

#include "data/field_types.h"

namespace orv {

class TDM;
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

// Whether a failed INSERT of an order header is a collision on its number.
bool ColisaoDeNumero(const std::string& erro);

}  // namespace orv
