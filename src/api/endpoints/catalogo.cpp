// The catalogue lists: one registration per member of the table in dm/catalogo.
#include "api/endpoints/registro.h"
#include "api/result_helpers.h"
#include "api/skeletons.h"
#include "common/texto.h"
#include "dm/catalogo.h"
#include "dm/dm.h"

namespace orv {
namespace {

// Builds and registers the catalogue list operations: one per member returned by MembrosLista,
// plus the group list and the employee lookup. For each member, the registration step builds a
// descriptor from the member's flags and filters, then registers a lambda that calls Lista with
// that member. Lista reads only the arguments the member declares and lets MontaLista write the
// query inside Leitura, using the member's own messages. BuscarFuncionarioOp answers one employee
// object, with the employee's sectors nested under setores.
json::Value Lista(const TMembroLista& m, TParametros& p) {
  TArgumentosLista a;
  // Only what the member uses is read, so its description lists exactly these.
  if (m.paginado) a.pagina = p.Filtro("pagina");
  if (m.porEmpresa) a.empresa = p.Filtro("empresa");
  for (const auto& f : m.filtros) a.filtros.emplace_back(f.argumento, p.Filtro(f.argumento));
  // There are no checks here: every argument is optional, and the texts for an empty result, an
  // error and the log come from the member.
  return Leitura(p, {}, TMensagens{m.vazio, m.erro, m.log}, [&](TDM& dm, TOrvQuery& q) {
    MontaLista(dm, m, a, q);
    return std::string();
  });
}

json::Value GrupoLista(TParametros& p) {
  std::string tipo = p.Filtro("tipo");
  // A tipo that is not given defaults to "P".
  if (tipo.empty()) tipo = "P";
  std::string pagina = p.Filtro("pagina");
  return Leitura(p, {}, Mensagens("Erro ao processar a lista de Grupos"),
                 [&](TDM& dm, TOrvQuery& q) {
                   MontaGrupoLista(dm, tipo, pagina, q);
                   return std::string();
                 });
}

json::Value BuscarFuncionarioOp(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  std::string codigo = p.Filtro("codigo");
  // A blank code is logged and answered as a client error before any query runs.
  if (Apara(codigo).empty()) {
    std::string msg = ParametroInvalido("codigo");
    dm.GeraLog(msg);
    return ErroCliente(msg);
  }
  TOrvQuery setores, fun;
  // A non-empty text from BuscarFuncionario is the error the client gets.
  std::string erro = BuscarFuncionario(dm, codigo, p.Filtro("empresa"), setores, fun);
  if (!erro.empty()) return ErroCliente(erro);
  // The employee row becomes one object with every value as text. The sector rows are added to it
  // as an array under setores.
  auto o = LinhaComoTexto(fun);
  auto lista = json::Value::Array();
  // The sector query is walked from its first row, whatever row it was left on.
  for (setores.First(); !setores.Eof(); setores.Next()) lista.Push(LinhaComoTexto(setores));
  o.Set("setores", std::move(lista));
  auto r = json::Value::Array();
  r.Push(std::move(o));
  return r;
}

}  // namespace

void RegistraOperacoesCatalogo(TabelaOperacoes& t) {
  for (const auto& m : MembrosLista()) {
    TDescritor d;
    // The descriptor lists the arguments in the order Lista reads them: empresa, pagina, then the
    // member's filters.
    if (m.porEmpresa) d.query.push_back(arg::Texto("empresa"));
    if (m.paginado) d.query.push_back(arg::Inteiro("pagina"));
    for (const auto& f : m.filtros) d.query.push_back(arg::Texto(f.argumento));
    // The lambda keeps a reference to the member, so the list MembrosLista returns must live as
    // long as the registered operations.
    t.Registra(m.endpoint, [&m](TParametros& p) { return Lista(m, p); }, std::move(d));
  }
  t.Registra("GrupoLista", GrupoLista, {.query = {arg::Texto("tipo"), arg::Inteiro("pagina")}});
  t.Registra("BuscarFuncionario", BuscarFuncionarioOp,
             {.query = {arg::Texto("codigo", kObrigatorio), arg::Texto("empresa")}});
}

}  // namespace orv
