/*
 * Serves catalogue lists from one static table of list descriptions: each entry gives a table, SQL
 * lines with a %T mark for its resolved name, optional filters taken from request arguments, and
 * whether it is paged and resolved per company. MontaLista turns one entry and the request's
 * arguments into an opened query on the data module's ERP database, and MontaGrupoLista does the
 * same for the two group lists chosen by type. BuscarFuncionario fills one query with an employee
 * and another with the sectors linked to that employee.
 */
#include "dm/catalogo.h"

#include "common/texto.h"
#include "dm/dm.h"

namespace orv {

// The table is a function-local static, built on the first call and shared by every later one, so
// the returned reference stays valid for the life of the program.
const std::vector<TMembroLista>& MembrosLista() {
  // Messages spelt out in full: they are the system's texts and some are irregular. A paged
  // member ends with ORDER BY its key, so that a page holds the same rows on every call.
  static const std::vector<TMembroLista> membros = {
      {"CorLista", "CADCOR", {"SELECT * FROM %T"}, {}, false, false,
       "Erro ao processar a lista de Cores: Nenhum registro encontrado",
       "Erro ao processar a lista de Cores: ", "Erro ao processar a lista de Cores "},
      {"SubGrupoLista", "SUBGRUPO_MA", {"SELECT * FROM %T", "ORDER BY CODIGO"}, {}, true, false,
       "Erro ao processar a lista de subgrupo: Nenhum registro encontrado",
       "Erro ao processar a lista de subgrupo: ", "Erro ao processar a lista de subgrupo "},
      {"ColecaoLista", "COLECAO", {"SELECT * FROM %T"}, {}, false, false,
       "Erro ao processar a lista de Colecaos: Nenhum registro encontrado",
       "Erro ao processar a lista de Colecaos: ", "Erro ao processar a lista de Colecaos "},
      {"MarcaLista", "MARCA", {"SELECT * FROM %T"}, {}, false, false,
       "Erro ao processar a lista de Marcas: Nenhum registro encontrado",
       "Erro ao processar a lista de Marcas: ", "Erro ao processar a lista de Marcas "},
      {"LinhaLista", "TABLIN", {"SELECT * FROM %T"}, {}, false, false,
       "Erro ao processar a lista de Linhas: Nenhum registro encontrado",
       "Erro ao processar a lista de Linhas: ", "Erro ao processar a lista de Linhas "},
      {"FamiliaLista", "FAMILIA", {"SELECT * FROM %T"}, {}, false, false,
       "Erro ao processar a lista de Familias: Nenhum registro encontrado",
       "Erro ao processar a lista de Familias: ", "Erro ao processar a lista de Familias "},
      {"FaixaTamanhoLista", "FAIXA",
       {"SELECT FAIXA.CODIGO, FAIXA.DESCRICAO, FAIXA.TAMANHO", "FROM %T FAIXA"}, {}, false, false,
       "Erro ao processar a lista de Faixas de Tamanhos: Nenhum registro encontrado",
       "Erro ao processar a lista de Faixas de Tamanhos: ",
       "Erro ao processar a lista de Faixas de Tamanhos: "},
      {"CondicaoLista", "CONDICAO",
       {"SELECT CODCOND AS CODIGO, DESCRICAO, DESCMAX, TABELA, PRAZOINI, NRDIA, DIAVE, NRPAR FROM %T"},
       {}, false, false,
       "Erro ao processar a lista de condições de pagamento: Nenhum registro encontrado",
       "Erro ao processar a lista de condições de pagamento: ",
       "Erro ao processar a lista de condições de pagamento "},
      {"PrazoLista", "TABPRZ", {"SELECT * FROM %T"}, {}, false, false,
       "Erro ao processar os prazos: Nenhum registro encontrado", "Erro ao processar os prazos: ",
       "Erro ao processar os prazos "},
      {"RegiaoLista", "REGIAO", {"SELECT *", "FROM %T", "WHERE 1=1"},
       {{"regiao", "AND REGIAO = ", false}, {"liberado", "AND LIBERADO = ", false}}, false, true,
       "Erro ao buscar regiao: Nenhum registro encontrado", "Erro ao buscar regiao: ",
       "Erro ao buscar regiao: "},
      {"RepresentanteLista", "REPRESEN",
       {"SELECT CODREP,NOME,CPF, ATIVO, EMAIL, CELULAR FROM %T", "WHERE ATIVO = 'S'"},
       {{"codrep", "AND CODREP = ", false}}, false, false,
       "Erro ao processar a lista de Representantes: Nenhum registro encontrado",
       "Erro ao processar a lista de Representantes: ",
       "Erro ao processar a lista de Representantes "},
      {"TransportadoraLista", "TABTRAN",
       {"SELECT CODIGO, NOME DESCRICAO, COALESCE(ATIVO,'S') AS ATIVO", "FROM %T", "WHERE 1=1"},
       {{"codigo", "AND CODIGO = ", true}}, false, false,
       "Erro ao processar a lista de Transportadoras: Nenhum registro encontrado",
       "Erro ao processar a lista de Transportadoras: ",
       "Erro ao processar a lista de Transportadoras "},
      {"EtiquetaLista", "ETQ_PROD", {"SELECT * FROM %T"}, {}, false, false,
       "Erro ao processar a lista de Etiquetas: Nenhum registro encontrado",
       "Erro ao processar a lista de Etiquetas: ", "Erro ao processar a lista de Etiquetas "},
      {"StatusLista", "SITPROD",
       {"SELECT SITPROD.CODIGO, SITPROD.DESCRICAO, SITPROD.BLOQ_PROD, SITPROD.BLOQ_OF",
        "FROM %T SITPROD"},
       {}, false, false, "Erro ao processar a lista de Status: Nenhum registro encontrado",
       "Erro ao processar a lista de Status: ", "Erro ao processar a lista de Status: "},
      {"SetorLista", "CADFLUXO", {"SELECT CODIGO, DESCRICAO, TIPO", "FROM %T"}, {}, false, false,
       "Erro ao processar a lista de Setores: Nenhum registro encontrado",
       "Erro ao processar a lista de Setores: ", "Erro ao processar a lista de Setores "},
      {"MaquinaLista", "MAQUINA", {"SELECT MAQUINA, NOME, DESCRICAO, SETOR", "FROM %T"}, {}, false,
       false, "Erro ao processar a lista de Máquinas: Nenhum registro encontrado",
       "Erro ao processar a lista de Máquinas: ", "Erro ao processar a lista de Máquinas "},
      {"DepositoLista", "DEPOSITO", {"SELECT *", "FROM %T", "ORDER BY CODIGO"}, {}, true, false,
       "Não foi possível buscar lista de depositos: Nenhum registro encontrado.",
       "Não foi possível buscar lista de depositos: ",
       "Não foi possível buscar lista de depositos: "},
      {"AplicacaoLista", "PCPAPL", {"SELECT *", "FROM %T", "ORDER BY CODIGO"}, {}, true, false,
       "Não foi possível buscar lista de aplicações: Nenhum registro encontrado.",
       "Não foi possível buscar lista de aplicações: ",
       "Não foi possível buscar lista de aplicações: "},
      {"FuncionarioLista", "PESSOAL",
       {"SELECT CODIGO, NOME, TURNO, CARGO, SETOR", "FROM %T", "WHERE ATIVO = 'S'"}, {}, false,
       false, "Erro ao processar a busca dos funcionários: Nenhum registro encontrado",
       "Erro ao processar a busca dos funcionários: ",
       "Erro ao processar a busca dos funcionários "},
      {"DefeitoLista", "DEFEITO", {"SELECT CODIGO, SETOR, DESCRICAO, QUALIDADE", "FROM %T"},
       {{"grupo", "WHERE GRUPO = ", true}}, false, false,
       "Erro ao processar a busca dos defeitos: Nenhum registro encontrado",
       "Erro ao processar a busca dos defeitos: ", "Erro ao processar a busca dos defeitos "},
      // The answer on a database error is the bare error text.
      {"OperacaoLista", "OPERACAO",
       {"SELECT CODIGO, MAQUINA, OBSERVACAO, DESCRICAO, TIPO", "FROM %T", "ORDER BY CODIGO"}, {}, true,
       false,
       "Não foi possível buscar Operação: Nenhum registro encontrado.", "",
       "Não foi possível buscar Operação: "},
  };
  return membros;
}

// Finds an argument by linear search; with duplicate names the first wins, and a missing name
// returns a reference to a static empty string, so the result never dangles and reads as absent to
// every filter.
const std::string& TArgumentosLista::Valor(std::string_view nome) const {
  static const std::string vazio;
  for (const auto& [k, v] : filtros)
    if (k == nome) return v;
  return vazio;
}

void MontaLista(TDM& dm, const TMembroLista& m, const TArgumentosLista& a, TOrvQuery& q) {
  // The query is pointed at the ERP database on every call, so a caller's query object needs no
  // prior setup.
  q.SetDatabase(&dm.OrvDtERP);
  q.Close();
  q.SQL.Clear();
  // Only members flagged per company pass the request's company to DBLocal; the rest pass an empty
  // string.
  std::string tabela = dm.DBLocal(m.tabela, m.porEmpresa ? a.empresa : std::string());
  for (const char* l : m.sql) {
    std::string linha = l;
    // Only the first %T of a line is replaced; no line in the table carries more than one.
    if (auto p = linha.find("%T"); p != std::string::npos) linha.replace(p, 2, tabela);
    q.SQL.Add(linha);
  }
  // Filters are appended after the base lines in table order, so their text must continue what the
  // base ends with: most begin with AND after a WHERE, while the DefeitoLista filter starts its
  // own WHERE.
  for (const auto& f : m.filtros) {
    const std::string& v = a.Valor(f.argumento);
    // `aparado` decides whether whitespace counts as absent: a TransportadoraLista code of " "
    // adds nothing, while a RepresentanteLista code of " " adds the CODREP condition with a quoted
    // space.
    bool presente = f.aparado ? !Apara(v).empty() : !v.empty();
    if (presente) q.SQL.Add(f.linha + QuotedStr(v));
  }
  // Paging rewrites the complete text, filters included, through MontarSQLPaginacao with the
  // requested page.
  if (m.paginado) q.SQL.SetText(dm.MontarSQLPaginacao(q.SQL.Text(), a.pagina));
  q.Open();
}

// Builds a paged group list: type "P" in either case selects every column of GRUPO_PA, "M" the
// code and description of GRUPO_MA, both ordered by code. Any other type adds no text and skips
// paging.
void MontaGrupoLista(TDM& dm, const std::string& tipo, const std::string& pagina, TOrvQuery& q) {
  q.SetDatabase(&dm.OrvDtERP);
  q.Close();
  q.SQL.Clear();
  std::string t = MaiusculasAscii(tipo);
  if (t == "P") q.SQL.Add("SELECT * FROM " + dm.DBLocal("GRUPO_PA") + " ORDER BY CODIGO");
  else if (t == "M") q.SQL.Add("SELECT CODIGO, DESCRICAO FROM " + dm.DBLocal("GRUPO_MA") + " ORDER BY CODIGO");
  if (q.SQL.Count() > 0) q.SQL.SetText(dm.MontarSQLPaginacao(q.SQL.Text(), pagina));
  q.Open();
}

}  // namespace orv

namespace orv {

// Opens the employee in `pQryFun` and that employee's sectors in `pQrySetores`, both on the
// company's tables. A missing employee is not fatal: the sector query still runs and the not-found
// message is returned at the end. An exception in either step is logged and returned at once with
// a prefix naming that step.
std::string BuscarFuncionario(TDM& dm, const std::string& pCodigo, const std::string& pEmpresa,
                              TOrvQuery& pQrySetores, TOrvQuery& pQryFun) {
  std::string erro;
  try {
    pQryFun.SetDatabase(&dm.OrvDtERP);
    pQryFun.Close();
    pQryFun.SQL.Clear();
    pQryFun.SQL.Add("SELECT CODIGO, NOME");
    pQryFun.SQL.Add("FROM " + dm.DBLocal("PESSOAL", pEmpresa));
    pQryFun.SQL.Add("WHERE CODIGO = " + QuotedStr(pCodigo));
    pQryFun.Open();
    if (pQryFun.IsEmpty()) erro = "Erro ao processar a busca de funcionário: Nenhum registro encontrado";
  } catch (const std::exception& e) {
    dm.GeraLog(std::string("Erro ao processar a busca de funcionário ") + e.what());
    return std::string("Erro ao processar a busca de funcionário: ") + e.what();
  }
  try {
    pQrySetores.SetDatabase(&dm.OrvDtERP);
    pQrySetores.Close();
    pQrySetores.SQL.Clear();
    // Only access rows of type 'F' joined to CADFLUXO rows with BAIXAMOV 'S' and TIPO 'A' are
    // listed; a sector without a CADFLUXO row is left out by the inner join.
    pQrySetores.SQL.Add("SELECT ACESSO_SETOR.SETOR, CADFLUXO.DESCRICAO AS DESC_SETOR");
    pQrySetores.SQL.Add("FROM " + dm.DBLocal("ACESSO_SETOR", pEmpresa) + " ACESSO_SETOR");
    pQrySetores.SQL.Add("INNER JOIN " + dm.DBLocal("CADFLUXO", pEmpresa) +
                        " CADFLUXO ON (CADFLUXO.CODIGO = ACESSO_SETOR.SETOR)");
    pQrySetores.SQL.Add("WHERE ACESSO_SETOR.CODIGO = " + QuotedStr(pCodigo));
    pQrySetores.SQL.Add("AND ACESSO_SETOR.TIPO = 'F'");
    pQrySetores.SQL.Add("AND CADFLUXO.BAIXAMOV = 'S'");
    pQrySetores.SQL.Add("AND CADFLUXO.TIPO = 'A'");
    pQrySetores.Open();
  } catch (const std::exception& e) {
    dm.GeraLog(std::string("Erro ao processar a busca dos setores do funcionário ") + e.what());
    return std::string("Erro ao processar a busca dos setores do funcionário: ") + e.what();
  }
  // Empty on success, or the not-found message from the first step.
  return erro;
}

}  // namespace orv
