/*
 * Query helpers: a statement's text is replaced line by line, then opened or executed, and a
 * column is read as text, with a missing or null column giving empty.
 */
#include "dm/linhas_sql.h"

namespace orv {

namespace {
void Substitui(TOrvQuery& q, std::initializer_list<std::string> linhas) {
  q.Close();
  q.SQL.Clear();
  for (const auto& l : linhas) q.SQL.Add(l);
}
}  // namespace

void Abre(TOrvQuery& q, std::initializer_list<std::string> linhas) {
  Substitui(q, linhas);
  q.Open();
}

void Executa(TOrvQuery& q, std::initializer_list<std::string> linhas) {
  Substitui(q, linhas);
  q.ExecSQL();
}

std::string Texto(TOrvQuery& q, const char* campo) {
  TOrvField* f = q.FindField(campo);
  return f && !f->IsNull() ? f->AsString() : std::string();
}

}  // namespace orv
