// Retail counter: the products a shop may sell with price, promotion and available quantity,
// the sale or quote with its stock exits, the sales since a date, one sale, the registers.
#include <cstdint>
#include <string>
#include <vector>

#include "common/texto.h"
#include "data/memtable.h"
#include "data/query.h"
#include "dm/dm.h"
#include "dm/estoque.h"
#include "dm/pedidos.h"

namespace orv {

namespace {

// Every literal placed into the SQL text below goes through this alias, so a value is always
// quoted the same way as a string.
std::string Q(const std::string& s) { return QuotedStr(s); }

// The query is closed before its text is cleared, so one query object can be reused for each
// statement; the caller then chooses Open or ExecSQL.
void Linhas(TOrvQuery& q, const std::vector<std::string>& linhas) {
  q.Close();
  q.SQL.Clear();
  for (const auto& l : linhas) q.SQL.Add(l);
}

// Returns true when at least one row came back, so callers use it both as an existence test and to
// load rows they read afterwards from the same query.
bool Abre(TOrvQuery& q, const std::vector<std::string>& linhas) {
  Linhas(q, linhas);
  q.Open();
  return !q.IsEmpty();
}

// A column the dataset lacks gives an empty string instead of an exception, so input tables
// without an optional column such as LOTE or REGIAO still pass.
std::string Campo(TOrvDataSet& t, const char* nome) {
  TOrvField* f = t.FindField(nome);
  return f ? f->AsString() : std::string();
}

// A missing column or a null gives 0; this is how a SUM over no matching rows, which is null,
// counts as nothing reserved.
double Numero(TOrvDataSet& t, const char* nome) {
  TOrvField* f = t.FindField(nome);
  return f && !f->IsNull() ? f->AsFloat() : 0.0;
}

// The stored-header kinds are compared on their five flags.
const char* const kFlags[] = {"CANCELADA", "FECHADA", "TROCA", "DEVOLUCAO", "ORCAMENTO"};

// Columns of a stock row as SQL expressions: the product list correlates them with its row,
// the sale check passes an item's quoted values.
struct TLinhaEstoque {
  // These hold SQL expressions rather than values: column names when correlated with the product
  // list's row, quoted literals when checking one sale item.
  std::string codigo, cor, tam, deposito, lote;
};

// What the open quotes other than `venda` (a code as text) hold of one stock row. The
// product list subtracts it from each row; the sale check compares an item with it.
std::vector<std::string> ReservaOrcamentos(const TDM& dm, const std::string& empresa,
                                           const std::string& venda, const TLinhaEstoque& l,
                                           const std::string& recuo) {
  // An open quote is a header with CANCELADA, FECHADA, TROCA and DEVOLUCAO at '0' and ORCAMENTO at
  // '1'. Excluding `venda` keeps a quote being rewritten from counting its own earlier items
  // against itself. `recuo` is only indentation and is not put before the first line.
  return {"SELECT SUM(COALESCE(ITVENDA.QUANTIDADE,0)) AS QTDE ",
          recuo + "FROM " + dm.DBLocal("ITVENDA", empresa) + " ITVENDA ",
          recuo + "INNER JOIN  " + dm.DBLocal("VENDA", empresa) + " VEN  ON (VEN.CODVEN = ITVENDA.CODVEN)",
          recuo + "WHERE VEN.CODVEN <> " + Q(venda),
          recuo + "AND ITVENDA.CODIGO = " + l.codigo,
          recuo + "AND ITVENDA.COR = " + l.cor,
          recuo + "AND ITVENDA.TAM = " + l.tam,
          recuo + "AND ITVENDA.DEPOSITO = " + l.deposito,
          recuo + "AND ITVENDA.LOTE = " + l.lote,
          recuo + "AND VEN.CANCELADA = " + Q("0"),
          recuo + "AND VEN.FECHADA   = " + Q("0"),
          recuo + "AND VEN.TROCA     = " + Q("0"),
          recuo + "AND VEN.DEVOLUCAO = " + Q("0"),
          recuo + "AND VEN.ORCAMENTO = " + Q("1")};
}

// The same block as a term of the product list's quantity.
std::vector<std::string> ReservaNaLista(const TDM& dm, const std::string& empresa, const std::string& venda) {
  // Indentation only, so the subquery lines up inside the list's SELECT.
  const std::string recuo = "            ";
  auto linhas = ReservaOrcamentos(dm, empresa, venda,
                                  {"PRODUTO.CODIGO", "CADCOR.COR", "PA_ITEN.TAM", "PA_ITEN.DEPOSITO",
                                   "PA_ITEN.LOTE"},
                                  recuo);
  // Prefixing the first line and closing the last turns the block into "- COALESCE((SELECT
  // ...),0)", a term subtracted from PA_ITEN.QUANTIDADE. With 10 in stock and 3 in other open
  // quotes the row shows 10 - 3 = 7; with no quotes the null sum becomes 0 and the row shows 10.
  linhas.front() = "- COALESCE((" + linhas.front();
  linhas.push_back("          ),0) ");
  return linhas;
}

std::string Quantidade(double v) { return TextoDoFloat(v); }

// Each detail of an error message starts on a new line with CRLF.
std::string Linha(const std::string& texto) { return "\r\n" + texto; }

// Amounts and quantities travel as fixed point with four decimals; a null stays null.
void Decimal(TOrvQuery& q, const char* nome, TOrvField& f) {
  // A non-null amount is converted to a decimal with four places before binding.
  if (f.IsNull())
    q.ParamByName(nome).Clear();
  else
    q.ParamByName(nome).SetAsBCD(DoubleParaDecimal(f.AsFloat(), 4));
}

}  // namespace

// --- Product list ----------------------------------------------------------------------

std::string TDM::ProdutoVarejoLista(const std::string& pVenda, const std::string& pTipoVenda,
                                    const std::string& pRegiao, const std::string& pUsuario,
                                    const std::string& pEmpresa, const std::string& pBarra,
                                    const std::string& pFiltro, TOrvQuery& pQry) {
  // Failures are not thrown: the exception text is the return value, and an empty string means the
  // query in pQry is open.
  try {
    const std::string pa_barra = DBLocal("PA_BARRA", pEmpresa), pa_iten = DBLocal("PA_ITEN", pEmpresa),
                      produto = DBLocal("PRODUTO", pEmpresa);
    std::string condicaoBarra;
    // The code is looked for as PA_BARRA.BARRA, then PA_ITEN.BARRA, then PRODUTO.CODIGO, then
    // PA_ITEN.BARRA28; the first table holding it picks the filter column. If none holds it,
    // condicaoBarra stays empty and the list is not filtered by pBarra at all.
    if (!pBarra.empty()) {
      TOrvQuery b(&OrvDtERP);
      const std::string barra = Q(pBarra);
      if (Abre(b, {"SELECT BARRA", "FROM " + pa_barra, "WHERE BARRA = " + barra}))
        condicaoBarra = "AND PA_BARRA.BARRA = " + barra;
      else if (Abre(b, {"SELECT BARRA", "FROM " + pa_iten, "WHERE BARRA = " + barra}))
        condicaoBarra = "AND PA_ITEN.BARRA = " + barra;
      else if (Abre(b, {"SELECT CODIGO", "FROM " + produto, "WHERE CODIGO = " + barra}))
        condicaoBarra = "AND PRODUTO.CODIGO = " + barra;
      else if (Abre(b, {"SELECT BARRA28", "FROM " + pa_iten, "WHERE BARRA28 = " + barra}))
        condicaoBarra = "AND PA_ITEN.BARRA28 = " + barra;
    }

    // LOJ 140 'S' subtracts open quotes from the quantity; VEN 190 and VEN 180 pick the price join
    // by colour group or by size price range; LOJ 80 'M' selects price type 'M', anything else
    // 'P'; LOJ 30 'S' drops the stock filter.
    const bool reservaOrcamentos = BuscaParametro("LOJ", 140, pEmpresa) == "S";
    const bool porGrupo = BuscaParametro("VEN", 190, pEmpresa) == "S";
    const bool porFaixa = BuscaParametro("VEN", 180, pEmpresa) == "S";
    const std::string tp = Q(BuscaParametro("LOJ", 80, pEmpresa) == "M" ? "M" : "P");
    const bool semControle = BuscaParametro("LOJ", 30, pEmpresa) == "S";
    // pVenda goes through an integer conversion and back to text, so only digits reach the SQL
    // built from it.
    const std::string venda = std::to_string(InteiroOuErro(pVenda));

    // The deposit is the one on the user's register row; when that is absent or blank, the deposit
    // with PRIORIDADE '1'. With neither, it stays empty and the list matches only items whose
    // DEPOSITO is an empty string.
    std::string deposito;
    if (Abre(pQry, {"SELECT DEPOSITO", "FROM " + DBLocal("VENDA_CAIXA", pEmpresa),
                    "WHERE USUARIO = " + Q(pUsuario)}))
      deposito = pQry.FieldByName("DEPOSITO").AsString();
    // Clearing here keeps a whitespace-only value from being used if no priority deposit is found.
    if (Apara(deposito).empty()) {
      deposito.clear();
      if (Abre(pQry, {"SELECT CODIGO", "FROM " + DBLocal("DEPOSITO", pEmpresa),
                      "WHERE PRIORIDADE = " + Q("1")}))
        deposito = pQry.FieldByName("CODIGO").AsString();
    }

    // When quote reservation is off, this is empty, both insertions add nothing, and QTDE is plain
    // PA_ITEN.QUANTIDADE.
    const std::vector<std::string> reserva =
        reservaOrcamentos ? ReservaNaLista(*this, pEmpresa, venda) : std::vector<std::string>{};
    // A promotion row applies while today is on or before its DT_PROMO.
    const std::string t = DBLocal("TABPRECO", pEmpresa), rg = Q(pRegiao), hoje = Q(DataSQL(TDataHora::Hoje()));

    // The quantity column is assembled as "(PA_ITEN.QUANTIDADE" plus the reservation term plus ")
    // AS QTDE".
    std::vector<std::string> sql = {
        "SELECT PRODUTO.CODIGO, PRODUTO.DESCRICAO, PRODUTO.UNI_VENDA AS UNIDADE, PA_ITEN.TAM, CADCOR.COR,",
        "CADCOR.DESCRICAO AS DESC_COR, PA_ITEN.LOTE, PA_ITEN.DEPOSITO, TABPRECO.PRECO_00 AS PRECO, "
        "TABPRECO_PROMO.PRECO_PROMO,",
        "TABPRECO_PROMO.DT_PROMO, PA_ITEN.BARRA,", "(PA_ITEN.QUANTIDADE "};
    sql.insert(sql.end(), reserva.begin(), reserva.end());
    sql.insert(sql.end(),
               {") AS QTDE", "FROM " + produto + " PRODUTO ",
                "INNER JOIN " + pa_iten + " PA_ITEN  ON (PRODUTO.CODIGO = PA_ITEN.CODIGO)",
                "INNER JOIN " + DBLocal("CADCOR", pEmpresa) + " CADCOR   ON (CADCOR.COR = PA_ITEN.COR)",
                "INNER JOIN " + DBLocal("DEPOSITO", pEmpresa) + " DEPOSITO ON (DEPOSITO.CODIGO = PA_ITEN.DEPOSITO)",
                "LEFT JOIN " + pa_barra +
                    " PA_BARRA ON (PA_BARRA.CODIGO = PRODUTO.CODIGO AND PA_BARRA.COR = PA_ITEN.COR AND "
                    "PA_BARRA.TAM = PA_ITEN.TAM)"});
    // Price rows match by product and colour group, by product and the size's price range through
    // TABTAM, or by product alone. The WHERE below requires TABPRECO's region and type, so a
    // product without a price row for them drops out despite the LEFT JOIN.
    if (porGrupo) {
      sql.push_back("LEFT JOIN " + t +
                    " TABPRECO ON (PRODUTO.CODIGO = TABPRECO.CODIGO AND TABPRECO.GRUPO_COR = CADCOR.GRUPO)");
      sql.push_back("LEFT JOIN " + t +
                    " TABPRECO_PROMO ON (PRODUTO.CODIGO = TABPRECO_PROMO.CODIGO AND TABPRECO_PROMO.REGIAO = " + rg +
                    " AND TABPRECO_PROMO.GRUPO_COR = CADCOR.GRUPO AND " + hoje +
                    " <= TABPRECO_PROMO.DT_PROMO AND TABPRECO_PROMO.TIPO = " + tp + ")");
    } else if (porFaixa) {
      sql.push_back("LEFT JOIN " + DBLocal("TABTAM", pEmpresa) + " TABTAM ON (PA_ITEN.TAM = TABTAM.TAM) ");
      sql.push_back("LEFT JOIN " + t +
                    " TABPRECO ON (PRODUTO.CODIGO = TABPRECO.CODIGO AND TABPRECO.FAIXA_PRECO = TABTAM.FAIXA_PRECO)");
      sql.push_back("LEFT JOIN " + t +
                    " TABPRECO_PROMO ON (PRODUTO.CODIGO = TABPRECO_PROMO.CODIGO AND TABPRECO_PROMO.REGIAO = " + rg +
                    " AND TABPRECO_PROMO.FAIXA_PRECO = TABTAM.FAIXA_PRECO AND " + hoje +
                    " <= TABPRECO_PROMO.DT_PROMO AND TABPRECO_PROMO.TIPO = " + tp + ")");
    } else {
      sql.push_back("LEFT JOIN " + t + " TABPRECO ON (PRODUTO.CODIGO = TABPRECO.CODIGO)");
      sql.push_back("LEFT JOIN " + t +
                    " TABPRECO_PROMO ON (PRODUTO.CODIGO = TABPRECO_PROMO.CODIGO AND TABPRECO_PROMO.REGIAO = " + rg +
                    " AND " + hoje + " <= TABPRECO_PROMO.DT_PROMO AND TABPRECO_PROMO.TIPO = " + tp + ")");
    }
    sql.insert(sql.end(), {"WHERE PRODUTO.ATIVO = " + Q("S"), "AND PA_ITEN.DEPOSITO = " + Q(deposito),
                           "AND TABPRECO.REGIAO = " + rg, "AND TABPRECO.TIPO = " + tp});
    if (!condicaoBarra.empty()) sql.push_back(condicaoBarra);
    // Available stock is filtered for a sale always, for a quote only when quotes reserve stock,
    // and never when LOJ 30 is 'S'. The filter repeats the QTDE expression, so rows whose quantity
    // after reservations is zero or less disappear.
    const bool checaEstoque = pTipoVenda == "V" || (pTipoVenda == "O" && reservaOrcamentos);
    if (checaEstoque && !semControle) {
      sql.push_back("AND (PA_ITEN.QUANTIDADE ");
      sql.insert(sql.end(), reserva.begin(), reserva.end());
      sql.push_back(") > 0");
      sql.push_back("AND PA_ITEN.TIPO = " + Q("1"));
    }
    // The filter matches a code prefix, or any part of the description with its spaces removed.
    if (!Apara(pFiltro).empty())
      sql.push_back("AND (UPPER(PRODUTO.CODIGO) LIKE " + Q(pFiltro + "%") +
                    " OR REPLACE(UPPER(PRODUTO.DESCRICAO)," + std::string("' '") + "," + "''" + ") LIKE " +
                    Q("%" + pFiltro + "%") + ")");
    // An empty result is not an error here; pQry is simply left open with no rows.
    Abre(pQry, sql);
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// --- Sale or quote ---------------------------------------------------------------------

std::string TDM::VendaVarejo(const std::string& pUsuario, const std::string& pEmpresa,
                             TOrvMemTable& pTbItens, TOrvMemTable& pTbVenda) {
  // The header is the first row of pTbVenda.
  pTbVenda.First();
  const std::string tipo = Campo(pTbVenda, "TIPO_VENDA");
  // Any other kind would be stored as a sale that neither checks nor moves stock.
  if (tipo != "V" && tipo != "O") return "Tipo de venda inválido. tipo_venda " + tipo;
  const bool venda = tipo == "V";

  // This one query serves every lookup and write until the items are inserted.
  TOrvQuery q(&OrvDtERP);
  try {
    const std::string codcli = Campo(pTbVenda, "CODCLI"), codrep = Campo(pTbVenda, "CODREP");
    // All of these checks return before anything is written, so an early return needs no rollback.
    if (!Abre(q, {"SELECT CODCLI", "FROM " + DBLocal("ENTIDADE", pEmpresa), "WHERE CODCLI = " + Q(codcli)}))
      return "Cliente inexistente. Impossível continuar.";
    if (!Abre(q, {"SELECT CODREP", "FROM " + DBLocal("REPRESEN", pEmpresa), "WHERE CODREP = " + Q(codrep)}))
      return "Vendedor inválido. codrep " + codrep;
    if (pTbItens.IsEmpty()) return "Venda sem itens, impossível continuar.";
    for (pTbItens.First(); !pTbItens.Eof(); pTbItens.Next()) {
      TOrvField& valor = pTbItens.FieldByName("VALOR");
      // A null price passes; only an explicit zero is rejected.
      if (!valor.IsNull() && valor.AsFloat() == 0)
        return "Itens possui preço zerado. Impossível continuar." + Linha("Produto: " + Campo(pTbItens, "CODIGO")) +
               Linha("Cor: " + Campo(pTbItens, "COR")) + Linha("Tamanho: " + Campo(pTbItens, "TAM"));
    }

    const bool reservaOrcamentos = BuscaParametro("LOJ", 140, pEmpresa) == "S";
    const bool semControle = BuscaParametro("LOJ", 30, pEmpresa) == "S";
    const bool pedidosLiberados = BuscaParametro("PRO", 30, pEmpresa) == "N";
    // The caller's code is kept for now; it is replaced below when the stored header is not an
    // open quote.
    std::string codigo = std::to_string(pTbVenda.FieldByName("CODVEN").AsLargeInt());

    // Stock checks return at the first failing item. After the plain balance check, each later
    // check compares the quantity with the balance minus one source only: other open quotes, then
    // PED_RESERVA, then open orders. With balance 10 and 4 held in other quotes, an item of 7
    // fails because 7 > 6.
    if ((venda || reservaOrcamentos) && !semControle) {
      for (pTbItens.First(); !pTbItens.Eof(); pTbItens.Next()) {
        const std::string cod = Campo(pTbItens, "CODIGO"), cor = Campo(pTbItens, "COR"),
                          tam = Campo(pTbItens, "TAM"), lote = Campo(pTbItens, "LOTE"),
                          dep = Campo(pTbItens, "DEPOSITO");
        const double qtde = Numero(pTbItens, "QUANTIDADE");
        // `codigo` is passed as the excluded quote, so rewriting an open quote does not count its
        // old items against the new ones.
        const double saldo = QtdeEstoque(pEmpresa, cod, cor, tam, lote, dep, "1", "P");
        const std::string item = Linha("Produto: " + cod) + Linha("Cor: " + cor) + Linha("Tamanho: " + tam);
        if (qtde > saldo) return "Item com estoque insuficiente." + item + Linha("Deposito: " + dep);
        if (reservaOrcamentos) {
          Abre(q, ReservaOrcamentos(*this, pEmpresa, codigo, {Q(cod), Q(cor), Q(tam), Q(dep), Q(lote)}, ""));
          if (qtde > saldo - Numero(q, "QTDE")) return "Item com estoque insuficiente." + item;
        }
        // Quotes stop here; only sales are checked against stock reservations and orders.
        if (!venda) continue;
        Abre(q, {"SELECT SUM(PED_RESERVA.QTDE) AS QTDE", "FROM " + DBLocal("PED_RESERVA", pEmpresa) + " PED_RESERVA ",
                 "WHERE PED_RESERVA.CODIGO = " + Q(cod), "AND PED_RESERVA.COR = " + Q(cor),
                 "AND PED_RESERVA.TAM = " + Q(tam), "AND PED_RESERVA.DEPOSITO = " + Q(dep),
                 "AND PED_RESERVA.LOTE = " + Q(lote)});
        const double reservado = Numero(q, "QTDE");
        if (qtde > saldo - reservado)
          return "Produto com quantidade reservada." + Linha("Quantidade reservada:: " + Quantidade(reservado)) +
                 Linha("Produto: " + cod) + Linha("Cor: " + cor) + Linha("Tamanho: " + tam);
        if (!pedidosLiberados) continue;
        // Quantities in orders with BLOQUEIO and FINANCEIRO at '1' are matched by code, colour and
        // size only, across every deposit and lot, and only when PRO 30 is 'N'.
        Abre(q, {"SELECT SUM(PED_ITEN.QTDE) AS QTDE", "FROM " + DBLocal("PEDIDO", pEmpresa) + " PEDIDO ",
                 "INNER JOIN " + DBLocal("PED_ITEN", pEmpresa) + " PED_ITEN ON (PEDIDO.NUMERO = PED_ITEN.NUMERO)",
                 "WHERE PED_ITEN.CODIGO = " + Q(cod), "AND PED_ITEN.COR = " + Q(cor), "AND PED_ITEN.TAM = " + Q(tam),
                 "AND PEDIDO.BLOQUEIO = " + Q("1"), "AND PEDIDO.FINANCEIRO = " + Q("1"), "AND PED_ITEN.QTDE > 0"});
        const double emPedidos = Numero(q, "QTDE");
        if (qtde > saldo - emPedidos)
          return "Produto com estoque reservado em pedidos." +
                 Linha("Quantidade reservada:: " + Quantidade(emPedidos)) + Linha("Produto: " + cod) +
                 Linha("Cor: " + cor) + Linha("Tamanho: " + tam);
      }
    }

    // Only an open quote is rewritten under its own code; a sale, or a quote given the code
    // of anything else, is stored under a new code and leaves that header as it was.
    const std::string venda_t = DBLocal("VENDA", pEmpresa), itvenda = DBLocal("ITVENDA", pEmpresa);
    bool reescreve = false;
    if (Abre(q, {"SELECT CANCELADA, FECHADA, TROCA, DEVOLUCAO, ORCAMENTO", "FROM " + venda_t,
                 "WHERE CODVEN = " + Q(codigo)})) {
      // The five flags are compared as text: ORCAMENTO must be '1' and the rest '0'. When no
      // header has this code, nothing here runs and the caller's code is used as given for a new
      // header.
      bool orcamentoAberto = true;
      for (const char* f : kFlags)
        orcamentoAberto = orcamentoAberto && Campo(q, f) == (std::string(f) == "ORCAMENTO" ? "1" : "0");
      reescreve = !venda && orcamentoAberto;
      if (!reescreve) codigo = std::to_string(InteiroOuErro(ProximoERP(pEmpresa, "VENDA", "CODVEN", 1)));
    }
    // `codigo` comes from std::to_string in every path, so it always parses.
    const int64_t codven = std::stoll(codigo);

    // CONTA is stored as the sale's NRCAIXA; it stays empty when the user has no register row.
    std::string conta;
    if (Abre(q, {"SELECT CONTA", "FROM " + DBLocal("VENDA_CAIXA"), "WHERE USUARIO = " + Q(pUsuario)}))
      conta = q.FieldByName("CONTA").AsString();

    // The old header and items are deleted inside the same transaction as the inserts, so a
    // rollback restores them.
    if (reescreve) {
      Linhas(q, {"DELETE FROM " + venda_t, "WHERE CODVEN = " + codigo});
      q.ExecSQL();
      Linhas(q, {"DELETE FROM " + itvenda, "WHERE CODVEN = " + codigo});
      q.ExecSQL();
    }

    Linhas(q, {"INSERT INTO " + venda_t, "(CODVEN, CODCLI, CODREP, CODREP2, DATA, DESCO, ACRES, TIPO,",
               "VALOR, VALOR_BRUTO, BASE_DESC, TABELA, PRAZO, CANCELADA, TROCA,",
               "DEVOLUCAO, FECHADA, ORCAMENTO, NRCAIXA, HORA, CONDICAO)", "VALUES ",
               "(:CODVEN, :CODCLI, :CODREP, :CODREP2, :DATA, :DESCO, :ACRES, :TIPO,",
               ":VALOR, :VALOR_BRUTO, :BASE_DESC, :TABELA, :PRAZO, :CANCELADA, :TROCA,",
               ":DEVOLUCAO, :FECHADA, :ORCAMENTO, :NRCAIXA, :HORA, :CONDICAO)"});
    q.ParamByName("CODVEN").SetAsInteger(codven);
    q.ParamByName("CODCLI").SetAsString(codcli);
    q.ParamByName("CODREP").SetAsString(codrep);
    // The second representative is stored as the same representative.
    q.ParamByName("CODREP2").SetAsString(codrep);
    q.ParamByName("TABELA").SetAsString(Campo(pTbVenda, "TABELA"));
    TOrvField& data = pTbVenda.FieldByName("DATA");
    // A missing date or time is stored as null.
    if (data.IsNull())
      q.ParamByName("DATA").Clear();
    else
      q.ParamByName("DATA").SetAsDate(data.AsDateTime());
    TOrvField& hora = pTbVenda.FieldByName("HORA");
    if (hora.IsNull())
      q.ParamByName("HORA").Clear();
    else
      q.ParamByName("HORA").SetAsTime(hora.AsDateTime());
    Decimal(q, "VALOR", pTbVenda.FieldByName("VALOR"));
    Decimal(q, "VALOR_BRUTO", pTbVenda.FieldByName("VALOR_BRUTO"));
    // Discount, surcharge and discount base are always zero, TIPO is always 'N' and PRAZO is
    // always 0.
    for (const char* zero : {"DESCO", "ACRES", "BASE_DESC"}) q.ParamByName(zero).SetAsBCD(TDecimal{"0"});
    q.ParamByName("TIPO").SetAsString("N");
    q.ParamByName("PRAZO").SetAsInteger(0);
    // The flags are CHAR(1): text, which every engine takes into them.
    for (const char* f : {"CANCELADA", "FECHADA", "TROCA", "DEVOLUCAO"}) q.ParamByName(f).SetAsString("0");
    q.ParamByName("ORCAMENTO").SetAsString(venda ? "0" : "1");
    q.ParamByName("NRCAIXA").SetAsString(conta);
    q.ParamByName("CONDICAO").SetAsString("");
    q.ExecSQL();

    // The item INSERT text is set once; only its parameters change from item to item.
    TOrvQuery item(&OrvDtERP);
    Linhas(item, {"INSERT INTO " + itvenda, "(CODITVEN, CODVEN, BARRA, LOTE,", "CODIGO, COR, TAM, DEPOSITO, PROMOCAO,",
                  "QUANTIDADE, VALOR, TROCA, VOLUME, PRECO_ORIG, REGIAO)",
                  "VALUES (:CODITVEN, :CODVEN, :BARRA, :LOTE,", ":CODIGO, :COR, :TAM, :DEPOSITO, :PROMOCAO,",
                  ":QUANTIDADE, :VALOR, :TROCA, :VOLUME, :PRECO_ORIG, :REGIAO)"});
    // The stock document is the sale code followed by the company with underscores removed; code
    // 125 and company "01_A" give "12501A".
    const std::string documento = [&] {
      std::string d = codigo;
      for (char c : pEmpresa)
        if (c != '_') d += c;
      return d;
    }();
    for (pTbItens.First(); !pTbItens.Eof(); pTbItens.Next()) {
      TOrvField& coditven = pTbItens.FieldByName("CODITVEN");
      if (coditven.IsNull())
        item.ParamByName("CODITVEN").Clear();
      else
        item.ParamByName("CODITVEN").SetAsInteger(coditven.AsLargeInt());
      item.ParamByName("CODVEN").SetAsInteger(codven);
      // Through Campo, a column missing from the items table is stored as an empty string.
      for (const char* c : {"BARRA", "LOTE", "CODIGO", "COR", "TAM", "DEPOSITO", "REGIAO"})
        item.ParamByName(c).SetAsString(Campo(pTbItens, c));
      item.ParamByName("PROMOCAO").SetAsString("N");
      item.ParamByName("TROCA").SetAsString("N");
      item.ParamByName("VOLUME").SetAsInteger(1);
      for (const char* c : {"QUANTIDADE", "VALOR", "PRECO_ORIG"}) Decimal(item, c, pTbItens.FieldByName(c));
      item.ExecSQL();
      // A quote stores its items only; a sale also records one stock exit per item, typed "LJ",
      // with the item's quantity and price.
      if (!venda) continue;
      TEstoque e(*this);
      e.EEmpresa = pEmpresa;
      e.ECodigo = Campo(pTbItens, "CODIGO");
      e.ECor = Campo(pTbItens, "COR");
      e.ETamanho = Campo(pTbItens, "TAM");
      e.ELote = Campo(pTbItens, "LOTE");
      e.EDeposito = Campo(pTbItens, "DEPOSITO");
      e.EQuantidade = Numero(pTbItens, "QUANTIDADE");
      e.EDocumento = documento;
      e.EPreco = Numero(pTbItens, "VALOR");
      e.ETipo = "LJ";
      e.EOrdem = 1;
      e.EOperacao = opSaida;
      e.MovimentaEstoqueProduto(false);
    }
    InsereLogERP("LOJA", "GRAVACAO DA VENDA " + codigo, oplInclusao, codigo, "API", pEmpresa);
    // One commit: a sale is stored with its items, exits and audit entry, or not at all.
    OrvDtERP.Commit();

    // The caller's header gets the code actually stored, which differs from the one sent when a
    // new code was drawn.
    pTbVenda.Edit();
    pTbVenda.FieldByName("CODVEN").SetAsLargeInt(codven);
    pTbVenda.Post();
    return "";
  } catch (...) {
    try {
      OrvDtERP.Rollback();
    } catch (...) {
    }
    throw;
  }
}

// --- Lists -----------------------------------------------------------------------------

std::string TDM::VendaVarejoLista(const std::string& pData, const std::string& pStatus,
                                  const std::string& pEmpresa, TOrvQuery& pQry) {
  try {
    TDataHora data;
    // An unreadable date falls back to a default-constructed date rather than failing.
    if (!LeDataRegional(pData, data)) data = TDataHora{};
    const std::string z = Q("0"), u = Q("1");
    // VALOR_LIQ sums quantity times value truncated to two decimals, negated for items with TROCA
    // 'S': 3 × 1.999 gives 5.99, or -5.99 as an exchange. TIPO is 'V' for a plain sale, 'O' for an
    // open quote, and empty otherwise.
    std::vector<std::string> sql = {
        "SELECT VEN.CODVEN, VEN.CODCLI, CLI.NOME, REP.NOME AS NOME_REP, VEN.VALOR, ",
        "VEN.DATA, VEN.VALOR_BRUTO,",
        "(SELECT SUM(ITVENDA.QUANTIDADE) AS QTDE",
        "FROM " + DBLocal("ITVENDA", pEmpresa) + " ITVENDA",
        "WHERE VEN.CODVEN = ITVENDA.CODVEN) QUANTIDADE, ",
        "(SELECT SUM(CASE WHEN ITVENDA.TROCA <> " + Q("S") + " THEN ",
        "          TRUNC(ITVENDA.QUANTIDADE * ITVENDA.VALOR,2)",
        "        ELSE",
        "          TRUNC((ITVENDA.QUANTIDADE * -1) * ITVENDA.VALOR,2)",
        "        END) AS VALOR ",
        "FROM " + DBLocal("ITVENDA", pEmpresa) + " ITVENDA ",
        "WHERE VEN.CODVEN = ITVENDA.CODVEN ) AS VALOR_LIQ, ",
        "CASE WHEN (VEN.CANCELADA = " + z + " AND VEN.FECHADA = " + z + " AND VEN.TROCA = " + z +
            " AND VEN.DEVOLUCAO = " + z + " AND VEN.ORCAMENTO = " + z + ") THEN" + Q("V") +
            " ELSE CASE WHEN (VEN.CANCELADA = " + z + " AND VEN.FECHADA = " + z + " AND VEN.TROCA = " + z +
            " AND VEN.DEVOLUCAO = " + z + " AND VEN.ORCAMENTO = " + u + ") THEN" + Q("O") + " ELSE " + Q("") +
            " END END AS TIPO",
        "FROM " + DBLocal("VENDA", pEmpresa) + " VEN ",
        "INNER JOIN " + DBLocal("ENTIDADE", pEmpresa) + " CLI ON (VEN.CODCLI = CLI.CODCLI)",
        "LEFT OUTER JOIN " + DBLocal("REPRESEN", pEmpresa) + " REP ON (VEN.CODREP = REP.CODREP)",
        "LEFT OUTER JOIN " + DBLocal("REPRESEN", pEmpresa) + " REP2 ON (VEN.CODREP2 = REP2.CODREP)",
        "WHERE VEN.DATA >= " + Q(DataSQL(data))};
    // Status "0" lists plain sales only, "7" lists sales and open quotes, and any other value adds
    // no status filter.
    if (pStatus == "0" || pStatus == "7") {
      sql.insert(sql.end(), {"AND VEN.CANCELADA = " + z, "AND VEN.FECHADA   = " + z, "AND VEN.TROCA     = " + z,
                             "AND VEN.DEVOLUCAO = " + z});
      sql.push_back(pStatus == "0" ? "AND VEN.ORCAMENTO = " + z
                                   : "AND (VEN.ORCAMENTO = " + z + " OR VEN.ORCAMENTO = " + u + ")");
    }
    Abre(pQry, sql);
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// The left joins give one row per item; a sale without items still gives one row with null item
// columns, and only an unknown code reports no record.
std::string TDM::BuscarVendaVarejo(const std::string& pVenda, const std::string& pEmpresa, TOrvQuery& pQry) {
  try {
    if (!Abre(pQry,
              {"SELECT VENDA.CODVEN, VENDA.CODCLI, ENTIDADE.NOME, VENDA.CODREP, REPRESEN.NOME AS NOME_REP, ",
               "VENDA.TIPO, VENDA.TABELA, REGIAO.DESCRICAO AS DESC_TABELA, ITVENDA.CODIGO, PRODUTO.DESCRICAO, "
               "ITVENDA.COR, CADCOR.DESCRICAO AS DESC_COR,",
               "ITVENDA.TAM, ITVENDA.PRECO_ORIG, ITVENDA.QUANTIDADE, ITVENDA.VALOR, ITVENDA.LOTE, ITVENDA.DEPOSITO",
               "FROM " + DBLocal("VENDA", pEmpresa) + " VENDA",
               "LEFT JOIN " + DBLocal("ENTIDADE", pEmpresa) + " ENTIDADE ON (VENDA.CODCLI = ENTIDADE.CODCLI)",
               "LEFT JOIN " + DBLocal("REPRESEN", pEmpresa) + " REPRESEN ON (VENDA.CODREP = REPRESEN.CODREP)",
               "LEFT JOIN " + DBLocal("REGIAO", pEmpresa) + " REGIAO ON (VENDA.TABELA = REGIAO.REGIAO)",
               "LEFT JOIN " + DBLocal("ITVENDA", pEmpresa) + " ITVENDA ON (VENDA.CODVEN = ITVENDA.CODVEN)",
               "LEFT JOIN " + DBLocal("PRODUTO", pEmpresa) + " PRODUTO ON (ITVENDA.CODIGO = PRODUTO.CODIGO)",
               "LEFT JOIN " + DBLocal("CADCOR", pEmpresa) + " CADCOR ON (ITVENDA.COR = CADCOR.COR)",
               "WHERE VENDA.CODVEN = " + Q(pVenda)}))
      return "Nenhum registro encontrado.";
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// The page is applied by MontarSQLPaginacao; an empty page is reported as an error, and exceptions
// are logged as well as returned.
std::string TDM::CaixaLista(const std::string& pPagina, TOrvQuery& pQry) {
  const std::string prefixo = "Não foi possível buscar lista de caixas: ";
  try {
    pQry.Close();
    pQry.SQL.SetText(MontarSQLPaginacao("SELECT *\r\nFROM " + DBLocal("CAIXA") + "\r\nORDER BY CODIGO", pPagina));
    pQry.Open();
    if (pQry.IsEmpty()) return prefixo + "Nenhum registro encontrado.";
    return "";
  } catch (const std::exception& e) {
    GeraLog(prefixo + e.what());
    return prefixo + e.what();
  }
}

}  // namespace orv
