// The representatives' stock: what each SKU of a configuration has available for sale, read
// from the default company's tables.
#include <charconv>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/texto.h"
#include "dm/dm.h"
#include "dm/selects.h"

namespace orv {

namespace {

// A whole integer or nothing: the code is bound, never spliced into the text.
std::optional<int> CodigoConfig(const std::string& texto) {
  // Accepts only a text that is wholly an integer after trimming. Example: " 17 " gives 17, while
  // "17x" and "" give nothing.
  const std::string t = Apara(texto);
  int v = 0;
  const char* fim = t.data() + t.size();
  auto [p, ec] = std::from_chars(t.data(), fim, v);
  if (t.empty() || ec != std::errc() || p != fim) return std::nullopt;
  return v;
}

// Builds a correlated total that reads 0 when no row matches, as "COALESCE((SELECT soma de
// onde),0) AS nome". Callers put the trailing comma inside nome.
std::string SomaCorrelata(const std::string& soma, const std::string& de, const std::string& onde,
                          const char* nome) {
  return "COALESCE((SELECT " + soma + " " + de + " " + onde + "),0) AS " + nome;
}

// Ties alias to the current PI row by code, color and size. The trailing space lets callers append
// "AND" directly.
std::string MesmoSKU(const std::string& alias) {
  return alias + ".CODIGO = PI.CODIGO AND " + alias + ".COR = PI.COR AND " + alias +
         ".TAM = PI.TAM ";
}

}  // namespace

std::string ListaCodigosEstoqueSFA(const std::vector<std::string>& codigos) {
  // Oracle takes at most 1,000 values in one list: each list closes after 999 codes and the
  // next one opens with the same code again.
  std::string r;
  for (size_t i = 0; i < codigos.size(); ++i) {
    if (i) r += ",";
    r += QuotedStr(codigos[i]);
    // Example with 1,000 codes: after the 999th the text gets ") OR PI.CODIGO IN (" with that code
    // again, and the 1,000th follows after a comma. The caller's parentheses close the last list.
    if ((i + 1) % 999 == 0) r += ") OR PI.CODIGO IN (" + QuotedStr(codigos[i]);
  }
  return r;
}

// Fills and opens pQry with stock per SKU of configuration pConfig. The code must be a whole
// integer. The configuration's item type chooses the statement, and its products limit the rows.
// Returns an empty string, or the logged error text.
std::string TDM::BuscarProdutoEstoqueSFA(const std::string& pConfig, TOrvQuery& pQry) {
  try {
    const std::optional<int> codigo = CodigoConfig(pConfig);
    if (!codigo) throw std::invalid_argument("Parâmetro inválido: config");

    TOrvQuery tipo(&OrvDtConfig);
    tipo.SQL.SetText(selects::TipoItemConfig());
    tipo.ParamByName("CODIGO").SetAsInteger(*codigo);
    tipo.Open();
    // A configuration with no row gives an empty type, which is refused below.
    const std::string tipoItem = tipo.IsEmpty() ? std::string() : tipo.FieldByName("CONF_IDTPITEM").AsString();

    TOrvQuery produtos(&OrvDtConfig);
    produtos.SQL.SetText(selects::ProdutosConfig());
    produtos.ParamByName("CODIGO").SetAsInteger(*codigo);
    produtos.Open();
    std::vector<std::string> codigos;
    codigos.reserve(static_cast<size_t>(produtos.RecordCount()));
    for (produtos.First(); !produtos.Eof(); produtos.Next()) codigos.push_back(produtos.Fields(0).AsString());
    // A configuration without products matches nothing rather than failing on "IN ()".
    const std::string filtro =
        codigos.empty() ? "AND (1 = 2)" : "AND (PI.CODIGO IN (" + ListaCodigosEstoqueSFA(codigos) + "))";
    // Only deposits whose PRIORIDADE is one of the two quoted values count.
    const std::string deposito = "INNER JOIN " + DBLocal("DEPOSITO") +
                                 " DEPOSITO ON (PI.DEPOSITO = DEPOSITO.CODIGO AND DEPOSITO.PRIORIDADE IN (" +
                                 QuotedStr("1") + "," + QuotedStr("7") + "))";

    // The previous statement is dropped before building, so a refused type leaves pQry closed and
    // empty.
    pQry.Close();
    pQry.SQL.Clear();
    if (tipoItem == "P") {
      const std::string pedidos = "FROM " + DBLocal("PEDIDO") + " PEDIDO INNER JOIN " + DBLocal("PED_ITEN") +
                                  " PED_ITEN ON (PEDIDO.NUMERO = PED_ITEN.NUMERO)";
      pQry.SQL.Add("SELECT PI.CODIGO, PI.COR, PI.TAM, ");
      pQry.SQL.Add("COALESCE(SUM(PI.QUANTIDADE),0) AS QTDE_EST,");
      // Production totals need an active TABPRZ row; the WHERE test on ATIVO drops rows the left
      // join left unmatched.
      pQry.SQL.Add(SomaCorrelata("SUM(OF_ITEN.QTDE)",
                                 "FROM " + DBLocal("OF1") + " OF1 INNER JOIN " + DBLocal("OF_ITEN") +
                                     " OF_ITEN ON (OF1.NUMERO = OF_ITEN.NUMERO) LEFT JOIN " + DBLocal("TABPRZ") +
                                     " TABPRZ ON (OF1.PERIODO = TABPRZ.PRAZO)",
                                 "WHERE OF1.CODIGO = PI.CODIGO AND OF_ITEN.COR = PI.COR AND OF_ITEN.TAM = PI.TAM "
                                 "AND OF_ITEN.QTDE > 0 AND TABPRZ.ATIVO = " + QuotedStr("S"),
                                 "QTDE_PROD,"));
      pQry.SQL.Add(SomaCorrelata("SUM(P3.QTDE)", "FROM " + DBLocal("PEDIDO3") + " P3",
                                 "WHERE " + MesmoSKU("P3") + "AND P3.QTDE > 0", "QTDE_EXP,"));
      // Order totals take periods that are active or have no TABPRZ row at all.
      pQry.SQL.Add(SomaCorrelata("SUM(PED_ITEN.QTDE)",
                                 pedidos + " LEFT JOIN " + DBLocal("TABPRZ") +
                                     " TABPRZ ON (PEDIDO.PERIODO_PROD = TABPRZ.PRAZO) ",
                                 "WHERE " + MesmoSKU("PED_ITEN") + "AND PED_ITEN.QTDE > 0 AND (TABPRZ.ATIVO = " +
                                     QuotedStr("S") + " OR TABPRZ.ATIVO IS NULL)",
                                 "QTDE_PED,"));
      // Projection example: QTDE 10, QTDE_F 2 and INDICE 1.5 give (12 × 1.5) − 2 = 16. A missing
      // collection index counts as 1. Only orders with FINANCEIRO '1' in the product's collection
      // count.
      pQry.SQL.Add(SomaCorrelata(
          "SUM(((PED_ITEN.QTDE + PED_ITEN.QTDE_F) * COALESCE(COLECAO.INDICE,1)) - PED_ITEN.QTDE_F)",
          pedidos + " LEFT JOIN " + DBLocal("COLECAO") + " COLECAO ON (PEDIDO.COLECAO = COLECAO.CODIGO)",
          "WHERE PEDIDO.FINANCEIRO = " + QuotedStr("1") + " AND PEDIDO.COLECAO = PRODUTO.COLECAO AND " +
              MesmoSKU("PED_ITEN") + "AND (PED_ITEN.QTDE + PED_ITEN.QTDE_F) > 0",
          "QTDE_PROJ"));
      pQry.SQL.Add("FROM " + DBLocal("PA_ITEN") + " PI ");
      pQry.SQL.Add("INNER JOIN " + DBLocal("PRODUTO") + " PRODUTO ON (PI.CODIGO = PRODUTO.CODIGO)");
      pQry.SQL.Add(deposito);
      pQry.SQL.Add("WHERE PI.QUANTIDADE >= 0");
      pQry.SQL.Add(filtro);
      pQry.SQL.Add("AND PI.TIPO = " + QuotedStr("1"));
      // PRODUTO.COLECAO joins the grouping because the projection subquery refers to it.
      pQry.SQL.Add("GROUP BY PI.CODIGO, PI.COR, PI.TAM, PRODUTO.COLECAO");
    } else if (tipoItem == "M") {
      // Materials report stock by code and color only, with size and every other total fixed at 0.
      pQry.SQL.Add("SELECT PI.CODIGO, PI.COR, 0 AS TAM, ");
      pQry.SQL.Add("COALESCE(SUM(PI.QTDE),0) AS QTDE_EST,");
      pQry.SQL.Add("0 AS QTDE_PROD,");
      pQry.SQL.Add("0 AS QTDE_EXP,");
      pQry.SQL.Add("0 AS QTDE_PED,");
      pQry.SQL.Add("0 AS QTDE_PROJ");
      pQry.SQL.Add("FROM " + DBLocal("MAT_ITEN") + " PI ");
      pQry.SQL.Add(deposito);
      pQry.SQL.Add("WHERE PI.QTDE > 0");
      pQry.SQL.Add(filtro);
      pQry.SQL.Add("GROUP BY PI.CODIGO, PI.COR");
    } else {
      // An empty statement would fail on one engine and open on another.
      throw std::invalid_argument("Tipo de item da configuração inválido: '" + tipoItem + "'");
    }
    pQry.Open();
  } catch (const std::exception& e) {
    const std::string msg = std::string("Erro ao processar a busca de estoques: ") + e.what();
    GeraLog(msg);
    return msg;
  }
  return {};
}

}  // namespace orv
