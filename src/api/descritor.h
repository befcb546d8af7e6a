#pragma once
// What an operation takes and answers, kept beside its registration: the machine-readable
// description of the API is built from these, so it cannot drift from the dispatch table.
#include <string>
#include <vector>

namespace orv {

// How a value is written by the caller. Every query value travels as text; the type says
// what the operation accepts in it.
enum class TipoValor {
  Texto,
  Inteiro,
  Numero,   // decimal, point or comma
  Data,     // dd/mm/yyyy
  Flag,     // S or N
  Lista,    // a JSON array (body members only)
  Objeto,   // a JSON object (body members only)
  Sql,      // a statement the operation runs as given
};

struct TArgumento {
  std::string nome;
  TipoValor tipo = TipoValor::Texto;
  bool obrigatorio = false;
};

inline constexpr bool kObrigatorio = true;

namespace arg {
inline TArgumento Texto(std::string n, bool o = false) { return {std::move(n), TipoValor::Texto, o}; }
inline TArgumento Inteiro(std::string n, bool o = false) { return {std::move(n), TipoValor::Inteiro, o}; }
inline TArgumento Numero(std::string n, bool o = false) { return {std::move(n), TipoValor::Numero, o}; }
inline TArgumento Data(std::string n, bool o = false) { return {std::move(n), TipoValor::Data, o}; }
inline TArgumento Flag(std::string n, bool o = false) { return {std::move(n), TipoValor::Flag, o}; }
inline TArgumento Lista(std::string n, bool o = false) { return {std::move(n), TipoValor::Lista, o}; }
inline TArgumento Objeto(std::string n, bool o = false) { return {std::move(n), TipoValor::Objeto, o}; }
inline TArgumento Sql(std::string n, bool o = false) { return {std::move(n), TipoValor::Sql, o}; }
}  // namespace arg

struct TDescritor {
  // Writes take a POST with a JSON array of objects; reads a GET (a POST is answered alike).
  bool escrita = false;
  std::vector<TArgumento> query{};
  // Members of each body object. Bodies that fill a table row also take that table's other
  // columns, so objects stay open to members not listed.
  std::vector<TArgumento> corpo{};
  // Keys of the answer's objects where they are fixed; empty: objects of any members.
  std::vector<std::string> resposta{};
  // Also takes query arguments named at run time (the parameters of a stored statement).
  bool argumentosLivres = false;
  std::string resumo{};
};

}  // namespace orv
