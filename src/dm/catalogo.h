#pragma once
// The catalogue lists: read-only pick lists over the ERP's master-data tables. Every member
// is one row of a table run by the same code.
#include <string>
#include <string_view>
#include <vector>

namespace orv {

class TDM;
class TOrvQuery;

// A filter line added when its query argument is given.
struct TFiltroLista {
  const char* argumento;  // query argument
  const char* linha;      // "AND CODIGO = ": the quoted value follows
  bool aparado;           // blank after trimming counts as absent (else: empty only)
};

struct TMembroLista {
  const char* endpoint;        // published operation
  const char* tabela;          // base table, resolved by DBLocal
  std::vector<const char*> sql;  // lines; "%T" stands for the physical table name
  std::vector<TFiltroLista> filtros;
  bool paginado;
  bool porEmpresa;             // the table of the `empresa` argument, not the default company's
  // Messages: no rows; answer prefix on a database error; log prefix on a database error.
  const char* vazio;
  const char* erro;
  const char* log;
};

// Every flat member, in the order the operations are published.
const std::vector<TMembroLista>& MembrosLista();

// Argument values of one call, by argument name.
struct TArgumentosLista {
  std::string pagina, empresa;
  std::vector<std::pair<std::string, std::string>> filtros;
  const std::string& Valor(std::string_view nome) const;
};

// Builds the member's SELECT on dm.OrvDtERP into `q` and opens it. Database errors raise.
void MontaLista(TDM& dm, const TMembroLista& m, const TArgumentosLista& a, TOrvQuery& q);
// GrupoLista: product groups (tipo P, all columns) or material groups (tipo M); any other
// tipo leaves the query without SQL, so the open fails.
void MontaGrupoLista(TDM& dm, const std::string& tipo, const std::string& pagina, TOrvQuery& q);

}  // namespace orv

namespace orv {

// One employee and the production sectors where the employee may record work. Returns the
// error text, empty for success; with no employee row the text is set and the sectors are
// still read.
std::string BuscarFuncionario(TDM& dm, const std::string& pCodigo, const std::string& pEmpresa,
                              TOrvQuery& pQrySetores, TOrvQuery& pQryFun);

}  // namespace orv
