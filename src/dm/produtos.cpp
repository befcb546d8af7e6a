// Product reading in the data module: products changed since a date with their colours and
// sizes, price-table rows, and the stock and available balance of a product per SKU.
#include "common/texto.h"
#include "data/query.h"
#include "dm/dm.h"
#include "dm/pedidos.h"

namespace orv {

namespace {

// True when the text is empty or Apara leaves nothing of it, so a blank filter argument adds no
// SQL condition.
bool Branco(const std::string& s) { return Apara(s).empty(); }

}  // namespace

// Builds one paged statement of product codes and embeds it as a subquery in the product, colour
// and size queries, so all three cover the same products. The caller owns the three queries; each
// is closed, rewritten and opened here. Returns an empty string on success. With no product it
// returns a message, but still opens the colour and size queries. On a database error it logs and
// returns the error text.
std::string TDM::BuscarProduto(const std::string& pCodigo, const std::string& pData, const std::string& pPagina,
                               const std::string& pColecao, TOrvQuery& pQryProduto, TOrvQuery& pQryCor,
                               TOrvQuery& pQryTam) {
  TDataHora data;
  const bool comData = !Branco(pData);
  // An unreadable date does not drop the filter: comData stays true and the comparison uses a
  // default-constructed TDataHora.
  if (comData && !LeDataRegional(Apara(pData), data)) data = TDataHora{};
  // The WHERE is always present, so each optional filter is appended with AND. It also leaves out
  // products with an empty code.
  std::string filtros = "WHERE P.CODIGO <> ''\r\n";
  if (!Branco(pCodigo)) filtros += "AND P.CODIGO = " + QuotedStr(pCodigo) + "\r\n";
  if (comData) filtros += "AND P.DT_ALTERA >= " + QuotedStr(DataSQL(data)) + "\r\n";
  if (!Branco(pColecao)) filtros += "AND P.COLECAO = " + QuotedStr(pColecao) + "\r\n";
  const std::string tabProduto = DBLocal("PRODUTO"), tabPaIten = DBLocal("PA_ITEN");
  // Ordering by DT_ALTERA and then CODIGO gives a total order, so consecutive pages neither
  // overlap nor skip products that share a change date.
  const std::string pagina = MontarSQLPaginacao(
      "SELECT P.CODIGO, P.DT_ALTERA\r\nFROM " + tabProduto + " P\r\n" + filtros + "ORDER BY P.DT_ALTERA, P.CODIGO",
      pPagina);
  std::string erro;
  try {
    // The page is one of products, not of joined rows: a product with several e-commerce
    // rows must not push others off the page, away from their colours and sizes.
    pQryProduto.Close();
    pQryProduto.SQL.Clear();
    pQryProduto.SQL.Add("SELECT PRODUTO.DATA_CAD, PRODUTO.CODIGO, PRODUTO.DESCRICAO, PRODUTO.CODIGO2, PRODUTO.ETIQUETA, PRODUTO.UNIDADE,");
    pQryProduto.SQL.Add("PRODUTO_ECOM.TITULO AS TITULO_ECOMMERCE, PRODUTO_ECOM.DESCRICAO AS DESCRICAO_ECOMMERCE, PRODUTO.GRUPO,");
    pQryProduto.SQL.Add("PRODUTO.LINHA, PRODUTO.FAMILIA, PRODUTO.STATUS, PRODUTO.ATIVO, PRODUTO.COLECAO, PRODUTO.DT_ALTERA,");
    pQryProduto.SQL.Add("PRODUTO.FORNECEDOR, PRODUTO.LARGURA, PRODUTO.COMPRI, PRODUTO.ESPESSURA, PRODUTO.PESO,");
    pQryProduto.SQL.Add("PRODUTO.ESTILISTA, PRODUTO.MODELISTA, PRODUTO.MARCA, PRODUTO.CODFIS, PRODUTO.CODSPED");
    pQryProduto.SQL.Add("FROM (" + pagina + ") P");
    pQryProduto.SQL.Add("INNER JOIN " + tabProduto + " PRODUTO ON (PRODUTO.CODIGO = P.CODIGO)");
    pQryProduto.SQL.Add("LEFT JOIN " + DBLocal("PRODUTO_ECOM") + " PRODUTO_ECOM ON (PRODUTO.CODIGO = PRODUTO_ECOM.CODIGO)");
    pQryProduto.SQL.Add("ORDER BY PRODUTO.DT_ALTERA, PRODUTO.CODIGO");
    pQryProduto.Open();
    // No early return: the colour and size queries are still opened, so the caller always receives
    // three opened queries.
    if (pQryProduto.IsEmpty()) erro = "Erro ao processar a busca do produto: Nenhum registro encontrado";

    // Each product's rows together, as the answer takes one run of rows per product.
    pQryCor.Close();
    pQryCor.SQL.Clear();
    // DISTINCT collapses the PA_ITEN rows of a colour to one per active flag. A colour with both
    // active and inactive items yields two rows. A null flag counts as 'N'.
    pQryCor.SQL.Add("SELECT DISTINCT PRODUTO.CODIGO, PA_ITEN.COR, COALESCE(PA_ITEN.ATIVO,'N') AS ATIVO");
    pQryCor.SQL.Add("FROM (" + pagina + ") AS PRODUTO");
    pQryCor.SQL.Add("INNER JOIN " + tabPaIten + " PA_ITEN ON (PRODUTO.CODIGO = PA_ITEN.CODIGO)");
    // The 3 orders by the third column, ATIVO.
    pQryCor.SQL.Add("ORDER BY PRODUTO.CODIGO, PA_ITEN.COR, 3");
    pQryCor.Open();

    // Sizes of equal ACRESCIMO by name, so that both engines answer alike.
    pQryTam.Close();
    pQryTam.SQL.Clear();
    // The inner join to TABTAM drops sizes that have no TABTAM row.
    pQryTam.SQL.Add("SELECT DISTINCT PRODUTO.CODIGO, PRODUTO.DT_ALTERA, PA_ITEN.TAM, TABTAM.ACRESCIMO");
    pQryTam.SQL.Add("FROM (" + pagina + ") AS PRODUTO");
    pQryTam.SQL.Add("INNER JOIN " + tabPaIten + " PA_ITEN ON (PRODUTO.CODIGO = PA_ITEN.CODIGO)");
    pQryTam.SQL.Add("INNER JOIN " + DBLocal("TABTAM") + " TABTAM ON (PA_ITEN.TAM = TABTAM.TAM)");
    // Leading with DT_ALTERA and CODIGO keeps the size runs in the same product order as the
    // product query.
    pQryTam.SQL.Add("ORDER BY PRODUTO.DT_ALTERA, PRODUTO.CODIGO, TABTAM.ACRESCIMO, PA_ITEN.TAM");
    pQryTam.Open();
  } catch (const EDatabaseError& e) {
    GeraLog(std::string("Erro ao processar a busca do produto ") + e.what());
    return std::string("Erro ao processar a busca do produto: ") + e.what();
  }
  return erro;
}

// pProduto picks the filter. When true, pCodigo is a product, and its rows from every region come
// back. When false, pCodigo is a region, and all its products come back. Returns an empty string
// on success.
std::string TDM::BuscarPreco(bool pProduto, const std::string& pCodigo, TOrvQuery& pQryPreco) {
  try {
    pQryPreco.Close();
    pQryPreco.SQL.Clear();
    pQryPreco.SQL.Add("SELECT TABPRECO.REGIAO AS CODIGO, TABPRECO.DESCRICAO, TABPRECO.CODIGO AS PRODUTO, "
                      "TABPRECO.DESC_PRODUTO, TABPRECO.PRECO_00 ");
    pQryPreco.SQL.Add("FROM " + DBLocal("TABPRECO") + " TABPRECO ");
    pQryPreco.SQL.Add(pProduto ? "WHERE TABPRECO.CODIGO = :PRODUTO " : "WHERE TABPRECO.REGIAO = :REGIAO ");
    // The parameter name must match the placeholder chosen on the line above.
    pQryPreco.ParamByName(pProduto ? "PRODUTO" : "REGIAO").SetAsString(pCodigo);
    pQryPreco.Open();
    if (pQryPreco.IsEmpty()) return "Erro ao processar a busca do preco: Nenhum registro encontrado";
  } catch (const EDatabaseError& e) {
    GeraLog(std::string("Erro ao processar a busca do preco ") + e.what());
    return std::string("Erro ao processar a busca do preco: ") + e.what();
  }
  return {};
}

// Returns one row per barcode, colour and size of pCodigo. Each row holds the summed stock and an
// available balance: stock plus separated quantities (PEDIDO3) minus quantities on orders with
// BLOQUEIO '1'. Example: QUANTIDADE sums to 10, PEDIDO3 to 3 and PEDIDO to 5, giving SALDO_ESTOQUE
// 8. With no colour, size or deposit filter, a product without PA_ITEN rows still yields one row
// of nulls. An empty result then means the code does not exist.
std::string TDM::ProdutoEstoque(const std::string& pColecoes, const std::string& pCodigo, const std::string& pCor,
                                const std::string& pTamanho, const std::string& pDeposito,
                                const std::string& pTodasEmp, const std::string& pUsuario, TOrvQuery& pQryEstoque) {
  try {
    // Only a trimmed "S" selects every company. resolve passes the text, with its {TABLE}
    // placeholders, to UnionTodasEmpresas or to DBLocal_SQL accordingly.
    const bool todas = Apara(pTodasEmp) == "S";
    auto resolve = [&](const std::string& sql, const char* base) {
      return todas ? UnionTodasEmpresas(sql, pUsuario, base, true) : DBLocal_SQL(sql, "", "");
    };
    // pColecoes goes inside IN (...) as it stands, so it must already be a list of quoted values.
    // Empty means no collection filter.
    const std::string colecao = pColecoes.empty() ? "" : "AND PEDIDO.COLECAO IN (" + pColecoes + ")\r\n";
    const std::string pedidos = resolve(
        "SELECT PED_ITEN.CODIGO, PED_ITEN.COR, PED_ITEN.TAM, SUM(PED_ITEN.QTDE) AS QTDE\r\n"
        "FROM {PEDIDO} PEDIDO\r\n"
        "INNER JOIN {PED_ITEN} PED_ITEN ON (PEDIDO.NUMERO = PED_ITEN.NUMERO)\r\n"
        "WHERE PEDIDO.BLOQUEIO = '1'\r\n"
        "AND PED_ITEN.QTDE > 0\r\n" + colecao +
            "GROUP BY PED_ITEN.CODIGO, PED_ITEN.COR, PED_ITEN.TAM",
        "PEDIDO");
    // PEDIDO3 is joined to PEDIDO only so the collection filter on PEDIDO.COLECAO applies to
    // separated items too.
    const std::string separados = resolve(
        "SELECT PEDIDO3.CODIGO, PEDIDO3.COR, PEDIDO3.TAM, SUM(PEDIDO3.QTDE) AS QTDE\r\n"
        "FROM {PEDIDO3} PEDIDO3\r\n"
        "INNER JOIN {PEDIDO} PEDIDO ON (PEDIDO.NUMERO = PEDIDO3.NUMERO)\r\n"
        "WHERE PEDIDO3.QTDE > 0\r\n" + colecao +
            "GROUP BY PEDIDO3.CODIGO, PEDIDO3.COR, PEDIDO3.TAM",
        "PEDIDO3");
    const std::string tabOrdem = DBLocal("PRODUTO_ORDEM");
    // Reads the ORDEM of the row's SKU for one TIPO. The outer COALESCE gives 0 when no
    // PRODUTO_ORDEM row exists; the inner one gives 0 when ORDEM is null.
    auto grade = [&](const char* tipo, const char* coluna) {
      return "COALESCE((SELECT COALESCE(PRODUTO_ORDEM.ORDEM, 0) AS ORDEM\r\n"
             "FROM " + tabOrdem + " PRODUTO_ORDEM\r\n"
             "WHERE PRODUTO_ORDEM.CODIGO = PA_ITEN.CODIGO\r\n"
             "AND PRODUTO_ORDEM.COR = PA_ITEN.COR\r\n"
             "AND PRODUTO_ORDEM.TAM = PA_ITEN.TAM\r\n"
             "AND TIPO = " + QuotedStr(tipo) + "), 0) AS " + coluna;
    };
    auto q = [&](const std::string& s) { pQryEstoque.SQL.Add(s); };
    pQryEstoque.Close();
    pQryEstoque.SQL.Clear();
    q("SELECT PA_ITEN.BARRA, PA_ITEN.COR, PA_ITEN.TAM, ");
    q("SUM(PA_ITEN.QUANTIDADE) AS ESTOQUE, ");
    // PEDIDO.QTDE and PEDIDO3.QTDE are in the GROUP BY, so each is a single value per SKU and is
    // added once, not once per PA_ITEN row.
    q("SUM(PA_ITEN.QUANTIDADE) + COALESCE(PEDIDO3.QTDE,0) - COALESCE(PEDIDO.QTDE,0) AS SALDO_ESTOQUE,");
    q(grade("V", "GRADE_V") + ",");
    q(grade("V1", "GRADE_V1") + ",");
    q(grade("V2", "GRADE_V2") + ",");
    q("MAX(PA_ITEN.BARRACLI) AS BARRACLI");
    q("FROM " + DBLocal("PRODUTO") + " PRODUTO ");
    q("LEFT JOIN " + DBLocal("PA_ITEN") + " PA_ITEN ON (PRODUTO.CODIGO = PA_ITEN.CODIGO) ");
    q("LEFT JOIN " + DBLocal("TABTAM") + " TABTAM ON (PA_ITEN.TAM = TABTAM.TAM) ");
    // The inner statement may return several rows for one SKU. Regrouping leaves at most one, so
    // the LEFT JOIN cannot multiply the stock rows and their sum.
    q("LEFT JOIN (SELECT CODIGO, COR, TAM, SUM(QTDE) AS QTDE FROM (" + pedidos + ") TAB");
    q("GROUP BY CODIGO, COR, TAM");
    q(") PEDIDO ON (PRODUTO.CODIGO = PEDIDO.CODIGO");
    q("AND PA_ITEN.COR = PEDIDO.COR");
    q("AND PA_ITEN.TAM = PEDIDO.TAM)");
    q("LEFT JOIN (SELECT CODIGO, COR, TAM, SUM(QTDE) AS QTDE FROM (" + separados + ") TAB");
    q("GROUP BY CODIGO, COR, TAM");
    q(") PEDIDO3 ON (PRODUTO.CODIGO = PEDIDO3.CODIGO");
    q("AND PA_ITEN.COR = PEDIDO3.COR");
    q("AND PA_ITEN.TAM = PEDIDO3.TAM)");
    q("WHERE PRODUTO.CODIGO = :CODIGO");
    // A colour, size or deposit filter in WHERE also discards the null-item row of a product
    // without PA_ITEN.
    if (!pCor.empty()) q("AND PA_ITEN.COR = " + QuotedStr(pCor));
    if (!pTamanho.empty()) q("AND PA_ITEN.TAM = " + QuotedStr(pTamanho));
    if (!pDeposito.empty()) q("AND PA_ITEN.DEPOSITO = " + QuotedStr(pDeposito));
    // TABTAM.ACRESCIMO is grouped so it can be used in the ORDER BY.
    q("GROUP BY PRODUTO.CODIGO, PA_ITEN.BARRA, PA_ITEN.CODIGO, PA_ITEN.COR, PA_ITEN.TAM, TABTAM.ACRESCIMO, PEDIDO.QTDE, "
      "PEDIDO3.QTDE");
    q("ORDER BY PRODUTO.CODIGO, PA_ITEN.COR, TABTAM.ACRESCIMO, PA_ITEN.TAM");
    pQryEstoque.ParamByName("CODIGO").SetAsString(pCodigo);
    pQryEstoque.Open();
    if (pQryEstoque.IsEmpty()) return "Erro ao processar a busca do estoque: Nenhum item encontrado";
  } catch (const EDatabaseError& e) {
    GeraLog(std::string("Erro ao processar a busca do estoque ") + e.what());
    return std::string("Erro ao processar a busca do estoque: ") + e.what();
  }
  return {};
}

}  // namespace orv
