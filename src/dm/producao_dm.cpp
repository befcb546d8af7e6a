// Production orders in the data module: the order list with its grid, the movement of
// returned pieces from one sector and workshop to the next, the lot totals of an order and
// the consumption sheet of an order at a sector.
#include <cmath>
#include <ctime>
#include <initializer_list>

#include "common/texto.h"
#include "data/memtable.h"
#include "data/query.h"
#include "dm/dm.h"
#include "dm/pedidos.h"
#include "dm/producao.h"

namespace orv {

namespace {

// True for text that trims to nothing through Apara, so "   " counts as blank just like "".
bool Branco(const std::string& s) { return Apara(s).empty(); }

// The first n characters of a UTF-8 text.
std::string Primeiros(const std::string& s, size_t n) {
  // Counts characters, not bytes: each outer step takes one lead byte and then skips the UTF-8
  // continuation bytes (10xxxxxx) after it. With "ção" and n = 2, 'ç' and 'ã' are two bytes each,
  // so i ends at 4 and the result is "çã". An n larger than the character count returns the whole
  // text, and n = 0 returns "".
  size_t i = 0;
  for (size_t c = 0; i < s.size() && c < n; ++c) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
}

// A column the dataset lacks reads as "" instead of failing, so a query without that column simply
// yields blank text.
std::string Campo(TOrvDataSet& t, const char* nome) {
  TOrvField* f = t.FindField(nome);
  return f ? f->AsString() : std::string();
}

// Reads the value as a float and rounds it to the nearest integer with lround, so 2.5 gives 3 and
// 2.4 gives 2. A null or missing column gives 0.
int Inteiro(TOrvDataSet& t, const char* nome) {
  TOrvField* f = t.FindField(nome);
  return f && !f->IsNull() ? static_cast<int>(std::lround(f->AsFloat())) : 0;
}

// The filters the header list and the paged key list share.
std::string Filtros(const std::string& alias, const TDataHora& emissao, const std::string& numero,
                    const std::string& tipo, const std::string& impof) {
  // The emission date is always a lower bound. Number and type are added only when not blank, and
  // are quoted. impof goes into IN (...) as it stands, so it must already be a ready list such as
  // the one ListaImpof returns. Each clause ends in "\r\n" so the caller's ORDER BY can follow
  // directly.
  std::string s = "WHERE " + alias + ".DT_INICIO >= " + QuotedStr(DataSQL(emissao)) + "\r\n";
  if (!Branco(numero)) s += "AND " + alias + ".NUMERO = " + QuotedStr(numero) + "\r\n";
  if (!Branco(tipo)) s += "AND " + alias + ".TIPO = " + QuotedStr(tipo) + "\r\n";
  if (!impof.empty()) s += "AND " + alias + ".IMPOF IN (" + impof + ")\r\n";
  return s;
}

}  // namespace

// Returns "" on success and a message otherwise. Both queries are built on the same paged key
// subquery, so pQry (one row per order) and pQryItens (its grid) always cover the same page.
std::string TDM::OPLista(const std::string& pEmissao, const std::string& pNumero,
                         const std::string& pPagina, const std::string& pTipo,
                         const std::string& pImpof, TOrvQuery& pQry, TOrvQuery& pQryItens) {
  TDataHora emissao;
  // A date that does not parse stops the call before any query is built or run.
  if (!LeDataRegional(pEmissao, emissao)) return "emissao inválida.";
  const std::string impof = ListaImpof(pImpof);
  // A non-blank impof filter that ListaImpof reduces to nothing can match no order, so the call
  // answers "not found" without touching the database.
  if (!Branco(pImpof) && impof.empty()) return "Nenhum registro encontrado";
  try {
    // The page of orders first; the headers and the grid are read for that page only.
    const std::string chaves = MontarSQLPaginacao(
        "SELECT O.NUMERO, O.DT_INICIO, O.CODIGO\r\n"
        "FROM " + DBLocal("OF1") + " O\r\n" +
            Filtros("O", emissao, pNumero, pTipo, impof) + "ORDER BY O.DT_INICIO, O.NUMERO",
        pPagina);
    pQry.Close();
    pQry.SQL.Clear();
    pQry.SQL.Add("SELECT OF1.NUMERO, OF1.PARTE, OF1.CODIGO, OF1.DT_INICIO, OF1.PERIODO,");
    // PARTES joins the distinct parts found in PCPFTOF into one text separated by ",". The LEFT
    // JOIN keeps orders that have no PCPFTOF rows. The GROUP BY repeats every header column that
    // is not aggregated.
    pQry.SQL.Add("LIST[DISTINCT PCPFTOF.PARTE,',',PCPFTOF.PARTE] AS PARTES,");
    pQry.SQL.Add("OF1.PEDIDO, OF1.TIPO, OF1.IMPOF, OF1.CODCLI, OF1.DESCRICAO, OF1.MAQUINA");
    pQry.SQL.Add("FROM (" + chaves + ") PAGINA");
    pQry.SQL.Add("INNER JOIN " + DBLocal("OF1") + " OF1 ON (OF1.NUMERO = PAGINA.NUMERO)");
    pQry.SQL.Add("LEFT JOIN " + DBLocal("PCPFTOF") + " PCPFTOF ON (OF1.NUMERO = PCPFTOF.NUMERO)");
    pQry.SQL.Add("GROUP BY OF1.NUMERO, OF1.PARTE, OF1.CODIGO, OF1.DT_INICIO, OF1.PERIODO, OF1.PEDIDO, OF1.TIPO,");
    pQry.SQL.Add("OF1.IMPOF, OF1.CODCLI, OF1.DESCRICAO, OF1.MAQUINA");
    pQry.SQL.Add("ORDER BY OF1.DT_INICIO, OF1.NUMERO");
    pQry.Open();
    // On an empty page the call returns before the grid query, so pQryItens is not reopened.
    if (pQry.IsEmpty()) return "Nenhum registro encontrado";

    pQryItens.Close();
    pQryItens.SQL.Clear();
    // One row per colour and size of each order in the page, with the planned quantity (QTDE) and
    // the quantity already settled (QTDE_B).
    pQryItens.SQL.Add("SELECT OF1.NUMERO, OF1.DT_INICIO, OF_ITEN.COR, OF_ITEN.TAM, PA_ITEN.BARRACLI, OF_ITEN.QTDE, OF_ITEN.QTDE_B,");
    pQryItens.SQL.Add("TABTAM.ACRESCIMO, PA_ITEN.BARRA");
    pQryItens.SQL.Add("FROM (" + chaves + ") OF1");
    pQryItens.SQL.Add("INNER JOIN " + DBLocal("OF_ITEN") + " OF_ITEN ON (OF1.NUMERO = OF_ITEN.NUMERO)");
    // PA_ITEN is grouped per product, colour and size, and MAX picks a single barcode of each
    // kind. Each grid row therefore joins at most one SKU row and is never duplicated.
    pQryItens.SQL.Add("LEFT JOIN (SELECT PI.CODIGO, PI.COR, PI.TAM, MAX(PI.BARRACLI) AS BARRACLI,");
    pQryItens.SQL.Add("MAX(PI.BARRA) AS BARRA");
    // Firebird takes the grid row's SKU into the grouped table by itself; PostgreSQL would
    // group every SKU of the company first unless the page's products are named in it.
    if (OrvDtERP.DriverID == "PG") {
      pQryItens.SQL.Add("FROM (" + chaves + ") K");
      pQryItens.SQL.Add("INNER JOIN " + DBLocal("PA_ITEN") + " PI ON (PI.CODIGO = K.CODIGO)");
    } else {
      pQryItens.SQL.Add("FROM " + DBLocal("PA_ITEN") + " PI");
    }
    // The grouped SKUs match on the page row's product code and on the grid row's colour and size.
    pQryItens.SQL.Add("GROUP BY PI.CODIGO, PI.COR, PI.TAM) PA_ITEN ON (OF1.CODIGO = PA_ITEN.CODIGO");
    pQryItens.SQL.Add("AND OF_ITEN.COR = PA_ITEN.COR");
    pQryItens.SQL.Add("AND OF_ITEN.TAM = PA_ITEN.TAM)");
    // TABTAM supplies ACRESCIMO, which is used here only to order the sizes within a colour.
    pQryItens.SQL.Add("LEFT JOIN " + DBLocal("TABTAM") + " TABTAM ON (PA_ITEN.TAM = TABTAM.TAM)");
    pQryItens.SQL.Add("ORDER BY OF1.DT_INICIO, OF1.NUMERO, OF_ITEN.COR, TABTAM.ACRESCIMO");
    pQryItens.Open();
    return "";
  } catch (const std::exception& e) {
    // The database error is logged and also returned to the caller as the message.
    const std::string msg = std::string("Erro ao buscar OPS: ") + e.what();
    GeraLog(msg);
    return msg;
  }
}

// Steps run in order: workshops are validated, the lot's flow is found, the next sector is chosen,
// the return date is set, barcodes are mapped to colour and size, quantities are allocated to open
// lots, and then the writes run. Every early return before the writes leaves the database
// unchanged. Returns "" on success.
std::string TDM::MovimentarOP(const std::string& pOP, const std::string& pParte,
                              const std::string& pSetorAtual, const std::string& pTerceiroAtual,
                              const std::string& pTerceiroDest, const std::string& pBaixarOP,
                              TOrvMemTable& pTbItens) {
  // Only the first two characters of the part are used. They serve every PARTE filter and every
  // inserted PARTE value.
  const std::string parte = Primeiros(pParte, 2);
  if (Branco(pOP)) return "op inválida.";
  // Settling is requested only by exactly "S"; any other value, including "s", means no.
  const bool baixar = pBaixarOP == "S";
  const std::string op = QuotedStr(pOP), pt = QuotedStr(parte), setor = QuotedStr(pSetorAtual);
  const std::string faccao = DBLocal("FACCAO");
  TOrvQuery q(&OrvDtERP);
  // Replaces the SQL of the shared query q, opens it and reports whether at least one row came
  // back. Each call discards the previous result, so any field must be read with Campo before the
  // next abre.
  auto abre = [&](std::initializer_list<std::string> linhas) {
    q.Close();
    q.SQL.Clear();
    for (const auto& l : linhas) q.SQL.Add(l);
    q.Open();
    return !q.IsEmpty();
  };

  // 1. Workshops.
  std::string terAtual = pTerceiroAtual, terDest = pTerceiroDest;
  // The loop works through pointers, so it rewrites terAtual and terDest in place. A blank
  // workshop takes parameter FAC 80 without being checked. A given workshop must exist in
  // ENTIDADE, or the call fails naming that argument.
  for (auto [valor, nome] : {std::pair{&terAtual, "terceiro_atual"}, std::pair{&terDest, "terceiro_dest"}}) {
    if (Branco(*valor)) {
      *valor = BuscaParametro("FAC", 80);
    } else if (!abre({"SELECT 1", "FROM " + DBLocal("ENTIDADE"), "WHERE CODCLI = " + QuotedStr(*valor)})) {
      return std::string(nome) + " inválido";
    }
  }
  // This uses the current workshop after defaulting, so the lot lookups below use the parameter
  // value when none was sent.
  const std::string ter = QuotedStr(terAtual);

  // 2. The order's lots at the current sector.
  if (!abre({"SELECT DISTINCT FACCAO.CODIGO, FACCAO.FLUXO, FACCAO.PEDIDO", "FROM " + faccao + " FACCAO",
             "WHERE FACCAO.NUMERO = " + op, "AND FACCAO.PARTE = " + pt, "AND FACCAO.OP = " + setor,
             "AND FACCAO.CODCLI = " + ter}))
    return "op inválida ou não localizada na facção.";
  // Only the first row is read, even when DISTINCT returns several product, flow or order
  // combinations.
  const std::string produto = Campo(q, "CODIGO"), pedido = Campo(q, "PEDIDO");
  std::string fluxo = Campo(q, "FLUXO");
  // When the lot has no flow, the product's flow for the part is used. If that is missing as well,
  // fluxo stays blank and the routing queries find no sectors.
  if (Branco(fluxo) && abre({"SELECT PRO_FLUXO.FLUXO", "FROM " + DBLocal("PRO_FLUXO") + " PRO_FLUXO",
                             "WHERE PRO_FLUXO.CODIGO = " + QuotedStr(produto), "AND PRO_FLUXO.PARTE = " + pt}))
    fluxo = Campo(q, "FLUXO");

  // 3. Next sector.
  const bool livre = abre({"SELECT BAIXALIVRE", "FROM " + DBLocal("ROTEIRO"), "WHERE CODIGO = " + QuotedStr(fluxo)}) &&
                     Apara(Campo(q, "BAIXALIVRE")) == "S";
  TProximoSetor proximo;
  // The current sector is trimmed, just like each SETOR read below, so padded codes still compare
  // equal.
  const std::string atual = Apara(pSetorAtual);
  // Without free settling of the route, only the ordered sector list goes to
  // ProximoSetorSequencial. The result of abre is ignored, so an empty flow passes an empty list.
  if (!livre) {
    std::vector<std::string> setores;
    abre({"SELECT FLUXO.SETOR, FLUXO.ORDEM", "FROM " + DBLocal("FLUXO") + " FLUXO",
          "WHERE FLUXO.CODIGO = " + QuotedStr(fluxo), "ORDER BY FLUXO.ORDEM"});
    for (q.First(); !q.Eof(); q.Next()) setores.push_back(Apara(Campo(q, "SETOR")));
    proximo = ProximoSetorSequencial(setores, atual, baixar);
  } else {
    // With free settling, each sector also carries its own BAIXALIVRE flag from CADFLUXO; a sector
    // without a CADFLUXO row reads as not free.
    std::vector<TSetorRota> setores;
    abre({"SELECT FLUXO.SETOR, CADFLUXO.BAIXALIVRE, FLUXO.ORDEM", "FROM " + DBLocal("FLUXO") + " FLUXO",
          "LEFT JOIN " + DBLocal("CADFLUXO") + " CADFLUXO ON (FLUXO.SETOR = CADFLUXO.CODIGO)",
          "WHERE FLUXO.CODIGO = " + QuotedStr(fluxo), "ORDER BY FLUXO.ORDEM"});
    for (q.First(); !q.Eof(); q.Next())
      setores.push_back({Apara(Campo(q, "SETOR")), Apara(Campo(q, "BAIXALIVRE")) == "S"});
    // Collects the sectors of this order and part whose FACCAO rows are named by another row's
    // ID_ANT under the same MOV, meaning lots have already been sent on from them.
    std::set<std::string> deixados;
    abre({"SELECT  FAC.OP AS SETOR", "FROM " + faccao + " FAC",
          "INNER JOIN " + faccao + " FAC_ANT ON (FAC.NUMERO = FAC_ANT.NUMERO ",
          "AND FAC.IDENTIFICADOR = FAC_ANT.ID_ANT ", "AND FAC.MOV = FAC_ANT.MOV ",
          "AND FAC.PARTE = FAC_ANT.PARTE) ", "WHERE FAC.NUMERO = " + op, "AND FAC.PARTE = " + pt,
          "GROUP BY FAC.OP"});
    for (q.First(); !q.Eof(); q.Next()) deixados.insert(Apara(Campo(q, "SETOR")));
    proximo = ProximoSetorLivre(setores, deixados, atual, baixar);
  }
  // A routing error stops the call before any write.
  if (!proximo.erro.empty()) return proximo.erro;
  // destino may be empty. In that case no lot is opened at a next sector, and the grid may be
  // settled instead.
  const std::string destino = proximo.setor;

  // 4. Expected return date at the next sector.
  TDataHora retorno;  // without planning: the zero of the date serial
  // Parameter FAC 100 = "S" takes the earliest planned DT_FIM of the destination sector, date
  // only. If there is no planning row or DT_FIM is null, retorno keeps its zero value.
  if (BuscaParametro("FAC", 100) == "S") {
    if (abre({"SELECT MIN(PCP_MOV.DT_FIM) DT_FIM", "FROM " + DBLocal("PCP_MOV") + " PCP_MOV",
              "WHERE PCP_MOV.NUMERO = " + op, "AND PCP_MOV.PARTE = " + pt,
              "AND PCP_MOV.SETOR = " + QuotedStr(destino)}) &&
        !q.FieldByName("DT_FIM").IsNull())
      retorno = q.FieldByName("DT_FIM").AsDateTime().SoData();
  } else {
    // Otherwise the destination's DIAS and DIAS_SEMANA are counted from today by DataPrevista. A
    // sector missing from CADFLUXO passes 0 and 0.
    int dias = 0, diasSemana = 0;
    if (abre({"SELECT DIAS, DIAS_SEMANA", "FROM " + DBLocal("CADFLUXO"), "WHERE CODIGO = " + QuotedStr(destino)})) {
      dias = Inteiro(q, "DIAS");
      diasSemana = Inteiro(q, "DIAS_SEMANA");
    }
    retorno = DataPrevista(TDataHora::Hoje(), dias, diasSemana);
  }

  // 5. Items by barcode.
  std::vector<TItemRetorno> itens;
  const std::string paItem = DBLocal("PA_ITEN");
  // Every item row must resolve to a colour and size. The first one that fails returns before
  // allocation, so nothing is written.
  for (pTbItens.First(); !pTbItens.Eof(); pTbItens.Next()) {
    TItemRetorno it;
    const std::string barraCli = Campo(pTbItens, "BARRA_CLI"), barra = Campo(pTbItens, "BARRA");
    // BARRA_CLI takes precedence. A blank BARRA_CLI falls back to BARRA, which is tried first as
    // BARRA and then as BARRACLI. The alias keeps the column names the same in both attempts.
    if (!Branco(barraCli)) {
      it.rotulo = "barracli " + barraCli;
      if (!abre({"SELECT DISTINCT BARRACLI, COR, TAM", "FROM " + paItem, "WHERE BARRACLI = " + QuotedStr(barraCli)}))
        return "barracli " + barraCli + " inválido.";
    } else {
      it.rotulo = "barra " + barra;
      if (!abre({"SELECT DISTINCT BARRA, COR, TAM", "FROM " + paItem, "WHERE BARRA = " + QuotedStr(barra)}) &&
          !abre({"SELECT DISTINCT BARRACLI AS BARRA, COR, TAM", "FROM " + paItem,
                 "WHERE BARRACLI = " + QuotedStr(barra)}))
        return "barra " + barra + " inválido.";
    }
    // q still holds the row of the lookup that succeeded. If DISTINCT gave several colour and size
    // rows, only the first one is used.
    it.cor = Apara(Campo(q, "COR"));
    it.tam = Apara(Campo(q, "TAM"));
    // Quantities are rounded to whole numbers, and a column missing from pTbItens counts as 0.
    it.qtde = Inteiro(pTbItens, "QTDE");
    it.quant_i = Inteiro(pTbItens, "QUANT_I");
    it.quant_2 = Inteiro(pTbItens, "QUANT_2");
    itens.push_back(it);
  }

  // 6. Open lots; the work price from the tables when a lot has none.
  std::vector<TLoteAberto> lotes;
  // The open balance is QT_ORIG minus QUANT, QUANT_2, QUANT_I and QUANT_F. For example, 100 − 30 −
  // 5 − 0 − 10 = 55. The same expression is selected and used as the filter, so only lots with a
  // positive balance are read, in IDENTIFICADOR order.
  const std::string saldo = "(FACCAO.QT_ORIG - FACCAO.QUANT - FACCAO.QUANT_2 - FACCAO.QUANT_I - FACCAO.QUANT_F)";
  abre({"SELECT FACCAO.COR, FACCAO.TAM, FACCAO.IDENTIFICADOR, FACCAO.UNITARIO, FACCAO.QT_ORIG,",
        "FACCAO.QUANT_2, FACCAO.QUANT_I, FACCAO.QUANT_F, FACCAO.MOV,", saldo + " AS SALDO",
        "FROM " + faccao + " FACCAO", "WHERE FACCAO.NUMERO = " + op, "AND FACCAO.OP = " + setor,
        "AND FACCAO.PARTE = " + pt, "AND FACCAO.CODCLI = " + ter, "AND " + saldo + " > 0",
        "ORDER BY FACCAO.IDENTIFICADOR"});
  for (q.First(); !q.Eof(); q.Next()) {
    TLoteAberto l;
    l.cor = Apara(Campo(q, "COR"));
    l.tam = Apara(Campo(q, "TAM"));
    l.identificador = q.FieldByName("IDENTIFICADOR").AsLargeInt();
    l.preco = q.FieldByName("UNITARIO").AsFloat();
    l.qt_orig = Inteiro(q, "QT_ORIG");
    l.quant_2_lote = Inteiro(q, "QUANT_2");
    l.quant_i_lote = Inteiro(q, "QUANT_I");
    l.quant_f = Inteiro(q, "QUANT_F");
    l.mov = Inteiro(q, "MOV");
    l.saldo = Inteiro(q, "SALDO");
    lotes.push_back(l);
  }
  // The table price is looked up at most once, on the first lot that has no price. Every other
  // priceless lot reuses it, even when the lookup found nothing.
  bool temPreco = false;
  double precoTabela = 0;
  for (auto& l : lotes) {
    if (l.preco > 0) continue;
    if (!temPreco) {
      temPreco = true;
      const std::string tabela = DBLocal("TABELA");
      // Sources in priority order: the order's price table, the current workshop's table, then the
      // default region's table. The first one that gives a positive price wins.
      const std::vector<std::vector<std::string>> consultas = {
          {"SELECT TABELA.PRECO", "FROM " + tabela + " TABELA",
           "LEFT JOIN " + DBLocal("OF1") + " OF1 ON (OF1.CODIGO = TABELA.CODIGO", "AND OF1.TABELA = TABELA.NUMERO)",
           "WHERE OF1.NUMERO = " + op, "AND TABELA.SETOR = " + setor, "AND TABELA.PARTE = " + pt},
          {"SELECT TABELA.PRECO", "FROM " + tabela + " TABELA",
           "LEFT JOIN " + DBLocal("ENTIDADE") + " ENTIDADE ON (ENTIDADE.TABELA = TABELA.NUMERO)",
           "WHERE ENTIDADE.CODCLI = " + ter, "AND TABELA.CODIGO = " + QuotedStr(produto),
           "AND TABELA.SETOR = " + setor, "AND TABELA.PARTE = " + pt},
          {"SELECT TABELA.PRECO", "FROM " + tabela + " TABELA",
           "LEFT JOIN " + DBLocal("REGIAO") + " REGIAO ON (REGIAO.REGIAO = TABELA.NUMERO)",
           "WHERE REGIAO.PADRAO = " + QuotedStr("S"), "AND TABELA.CODIGO = " + QuotedStr(produto),
           "AND TABELA.SETOR = " + setor, "AND TABELA.PARTE = " + pt},
      };
      for (const auto& linhas : consultas) {
        q.Close();
        q.SQL.Clear();
        for (const auto& l2 : linhas) q.SQL.Add(l2);
        q.Open();
        // The price is rounded to three decimals, so 12.34567 becomes 12.346. An empty result or a
        // non-positive price moves on to the next source.
        const double v = q.IsEmpty() ? 0 : std::round(q.FieldByName("PRECO").AsFloat() * 1000) / 1000;
        if (v > 0) {
          precoTabela = v;
          break;
        }
      }
    }
    // Lots with their own UNITARIO > 0 keep it. The others take precoTabela, which stays 0 when no
    // source priced the product.
    l.preco = precoTabela;
  }

  // 7. Allocation.
  for (const auto& it : itens) {
    // lotes is passed to AlocaItem, and the writes later read each lot's qtde, quant_i, quant_2
    // and item. The allocation is therefore carried in lotes, and any single item failing ends the
    // call before any write.
    switch (AlocaItem(lotes, it)) {
      case TAlocacao::Ok:
        break;
      case TAlocacao::SemLote:
        return it.rotulo + " não encontrado na facção.";
      case TAlocacao::Excedida:
        return it.rotulo + " quantidade excedida. Impossível continuar.";
    }
  }

  // The grid is settled only when there is no next sector, settling was requested, and the part's
  // TIPO_APL row has BAIXA = "S".
  bool baixaGrade = false;
  if (destino.empty() && baixar &&
      abre({"SELECT BAIXA", "FROM " + DBLocal("TIPO_APL"), "WHERE CODIGO = " + pt}))
    baixaGrade = Apara(Campo(q, "BAIXA")) == "S";

  // 8. Movement number at the next sector.
  auto numero = [&](int m) {
    // NumeroMovimento receives the source movement number, a test of whether a number is already
    // used at the destination for this order and part, and a generator of the next free number
    // there.
    return NumeroMovimento(
        m,
        [&](int n) {
          return abre({"SELECT 1", "FROM " + faccao, "WHERE NUMERO = " + op, "AND OP = " + QuotedStr(destino),
                       "AND PARTE = " + pt, "AND MOV = " + std::to_string(n)});
        },
        [&] {
          abre({"SELECT MAX(COALESCE(FACCAO.MOV,0))+1 AS MOV", "FROM " + faccao + " FACCAO",
                "WHERE FACCAO.NUMERO =" + op, "AND FACCAO.OP =" + QuotedStr(destino),
                "AND FACCAO.PARTE = " + pt});
          // With no destination rows, MAX returns null, which reads as 0 and becomes 1. For
          // example, with destination movements 1 and 3 the generator gives 4.
          const int n = q.IsEmpty() ? 0 : Inteiro(q, "MOV");
          return n > 0 ? n : 1;
        });
  };
  // The first lot (lowest IDENTIFICADOR) sets the starting movement. Inside the loop the number is
  // recomputed only when a lot's MOV differs from the previous one, so consecutive lots of one
  // source movement share a destination number.
  int movOrigem = lotes.empty() ? 0 : lotes.front().mov;
  int movDestino = numero(movOrigem);

  // 9. Writes: settle, record the return, open the next lot or finish the grid.
  const TDataHora hoje = TDataHora::Hoje();
  TOrvQuery w(&OrvDtERP);
  for (const auto& l : lotes) {
    // Lots that received nothing are skipped, so they get no settlement, return record or new lot.
    if (l.qtde <= 0) continue;
    if (l.mov != movOrigem) {
      movOrigem = l.mov;
      movDestino = numero(movOrigem);
    }
    // soma is the total allocated to the lot and serves as the minimum balance the UPDATE demands.
    const int soma = l.Alocado();
    w.Close();
    w.SQL.Clear();
    w.SQL.Add("UPDATE " + faccao + " SET ");
    w.SQL.Add("QUANT = QUANT + " + std::to_string(l.qtde));
    w.SQL.Add(", QUANT_I = QUANT_I + " + std::to_string(l.quant_i));
    w.SQL.Add(", QUANT_2 = QUANT_2 + " + std::to_string(l.quant_2));
    w.SQL.Add("WHERE IDENTIFICADOR = " + std::to_string(l.identificador));
    w.SQL.Add("AND NUMERO = " + op);
    w.SQL.Add("AND CODIGO = " + QuotedStr(produto));
    w.SQL.Add("AND OP = " + setor);
    w.SQL.Add("AND COR = " + QuotedStr(l.cor));
    w.SQL.Add("AND TAM = " + QuotedStr(l.tam));
    w.SQL.Add("AND PARTE = " + pt);
    // Another terminal may have settled the lot since it was read.
    w.SQL.Add("AND (QT_ORIG - QUANT - QUANT_2 - QUANT_I - QUANT_F) >= " + std::to_string(soma));
    w.TryExecSQL();
    if (w.RowsAffected() == 0) {
      // Rolls back the work that has not been committed, including this call's writes for earlier
      // lots, before reporting the lot's item.
      OrvDtERP.RollbackRetaining();
      return l.item + " quantidade excedida. Impossível continuar.";
    }

    w.Close();
    w.SQL.Clear();
    // The return record at the current sector stores the current workshop in CODCLI, the
    // destination workshop in CODCLI_ANT, the destination movement number and the settled lot's
    // identifier. VALOR is preco × qtde, so 2.5 × 40 = 100.
    w.SQL.Add("INSERT INTO " + DBLocal("FACCAO3"));
    w.SQL.Add("(NUMERO,PEDIDO,CODCLI,CODCLI_ANT,CODIGO,COR,TAM,QT_ORIG,QUANT,QUANT_2,");
    w.SQL.Add("QUANT_I,QUANT_F,UNITARIO,VALOR,OP,PAGO,PARTE,DT_LAN,MOV,ID_ANT,NOTA,ESTOQUE,QUAL,DEPOSITO,OBS) VALUES");
    w.SQL.Add("(:NUMERO,:PEDIDO,:CODCLI,:CODCLI_ANT,:CODIGO,:COR,:TAM,:QT_ORIG,:QUANT,:QUANT_2,");
    w.SQL.Add(":QUANT_I,:QUANT_F,:UNITARIO,:VALOR,:OP,:PAGO,:PARTE,:DT_LAN,:MOV,:ID_ANT,:NOTA,:ESTOQUE,:QUAL,:DEPOSITO,:OBS)");
    w.ParamByName("NUMERO").SetAsString(pOP);
    w.ParamByName("PEDIDO").SetAsString(pedido);
    w.ParamByName("CODCLI").SetAsString(terAtual);
    w.ParamByName("CODCLI_ANT").SetAsString(terDest);
    w.ParamByName("CODIGO").SetAsString(produto);
    w.ParamByName("COR").SetAsString(l.cor);
    w.ParamByName("TAM").SetAsString(l.tam);
    w.ParamByName("QT_ORIG").SetAsInteger(l.qt_orig);
    w.ParamByName("QUANT").SetAsInteger(l.qtde);
    w.ParamByName("QUANT_2").SetAsInteger(l.quant_2);
    w.ParamByName("QUANT_I").SetAsInteger(l.quant_i);
    w.ParamByName("QUANT_F").SetAsInteger(l.quant_f);
    w.ParamByName("UNITARIO").SetAsFloat(l.preco);
    w.ParamByName("VALOR").SetAsFloat(l.preco * l.qtde);
    w.ParamByName("OP").SetAsString(pSetorAtual);
    w.ParamByName("PAGO").SetAsString("N");
    w.ParamByName("PARTE").SetAsString(parte);
    w.ParamByName("DT_LAN").SetAsDateTime(hoje);
    w.ParamByName("MOV").SetAsInteger(movDestino);
    w.ParamByName("ID_ANT").SetAsLargeInt(l.identificador);
    w.ParamByName("NOTA").SetAsString("");
    w.ParamByName("ESTOQUE").SetAsString("N");
    w.ParamByName("QUAL").SetAsString("");
    w.ParamByName("DEPOSITO").SetAsString("");
    w.ParamByName("OBS").SetAsString("");
    w.ExecSQL();

    // The new lot at the destination starts with QT_ORIG = returned quantity and every counter at
    // 0, so its balance equals that quantity. Its ID_ANT links it back to the source lot, which is
    // the link the sector-left query follows.
    if (!destino.empty()) {
      w.Close();
      w.SQL.Clear();
      w.SQL.Add("INSERT INTO " + faccao);
      w.SQL.Add("(NUMERO,CODCLI,PEDIDO,CODIGO,COR,TAM,QT_ORIG,QUANT,QUANT_2,");
      w.SQL.Add("QUANT_I,QUANT_F,OP,FLUXO,PARTE,DT_R,DT_S,MOV,ID_ANT) VALUES");
      w.SQL.Add("(:NUMERO,:CODCLI,:PEDIDO,:CODIGO,:COR,:TAM,:QT_ORIG,0,0,");
      w.SQL.Add("0,0,:OP,:FLUXO,:PARTE,:DT_R,:DT_S,:MOV,:ID_ANT)");
      w.ParamByName("NUMERO").SetAsString(pOP);
      w.ParamByName("CODCLI").SetAsString(terDest);
      w.ParamByName("PEDIDO").SetAsString(pedido);
      w.ParamByName("CODIGO").SetAsString(produto);
      w.ParamByName("COR").SetAsString(l.cor);
      w.ParamByName("TAM").SetAsString(l.tam);
      w.ParamByName("QT_ORIG").SetAsInteger(l.qtde);
      w.ParamByName("OP").SetAsString(destino);
      w.ParamByName("FLUXO").SetAsString(fluxo);
      w.ParamByName("PARTE").SetAsString(parte);
      w.ParamByName("DT_R").SetAsDateTime(retorno);
      w.ParamByName("DT_S").SetAsDateTime(hoje);
      w.ParamByName("MOV").SetAsInteger(movDestino);
      w.ParamByName("ID_ANT").SetAsLargeInt(l.identificador);
      w.ExecSQL();
    } else if (baixaGrade) {
      w.Close();
      w.SQL.Clear();
      w.SQL.Add("UPDATE " + DBLocal("OF_ITEN") + " SET ");
      w.SQL.Add("QTDE_B = QTDE_B + " + std::to_string(l.qtde));
      w.SQL.Add(",QTDE = QTDE - " + std::to_string(l.qtde));
      w.SQL.Add("WHERE NUMERO = " + op);
      w.SQL.Add("AND COR = " + QuotedStr(l.cor));
      w.SQL.Add("AND TAM = " + QuotedStr(l.tam));
      w.ExecSQL();
    }
  }

  // A single log entry is written after all the lots. It names the destination and the movement
  // number used for the last lot that was processed.
  GeraLogERP("MOVIMENTO OF",
             "MOVIMENTO DE OF NA FACCAO NR. " + pOP + " DO SETOR " + pSetorAtual + " PARA SETOR " + destino +
                 " FACCAO " + terDest + " MOV N. " + std::to_string(movDestino) + " ABRIR SETOR S.",
             oplMovimentacao, pOP, "API", "_001");
  return "";
}

// pQryItens is used twice: first to read the order's product into pCodigo, then reopened with the
// sector's summary. Every message carries the same prefix.
std::string TDM::BuscarMovimentacaoOP(const std::string& pNumero, const std::string& pParte,
                                      const std::string& pSetor, std::string& pCodigo,
                                      TOrvQuery& pQryItens) {
  const std::string prefixo = "Erro ao buscar movimentação de op: ";
  try {
    const std::string numero = QuotedStr(pNumero);
    pQryItens.Close();
    pQryItens.SQL.Clear();
    pQryItens.SQL.Add("SELECT CODIGO");
    pQryItens.SQL.Add("FROM " + DBLocal("OF1"));
    pQryItens.SQL.Add("WHERE NUMERO = " + numero);
    pQryItens.Open();
    // An unknown order returns before pCodigo is set.
    if (pQryItens.IsEmpty()) return prefixo + "op inválida.";
    pCodigo = pQryItens.FieldByName("CODIGO").AsString();

    auto& s = pQryItens.SQL;
    pQryItens.Close();
    s.Clear();
    // Sums the lot quantities per colour, size, barcodes and workshop for the part at the sector.
    s.Add("SELECT FACCAO.COR, FACCAO.TAM, PA_ITEN.BARRACLI, PA_ITEN.BARRA, SUM(FACCAO.QT_ORIG) AS QT_ORIG,");
    s.Add("SUM(FACCAO.QUANT) AS QUANT, SUM(FACCAO.QUANT_2) AS QUANT_2, SUM(FACCAO.QUANT_I) AS QUANT_I,");
    s.Add("FACCAO.CODCLI");
    s.Add("FROM " + DBLocal("OF1") + " OF1");
    s.Add("LEFT JOIN " + DBLocal("FACCAO") + " FACCAO ON (OF1.NUMERO = FACCAO.NUMERO)");
    // The grouped PA_ITEN gives one row per colour and size, so the sums are not multiplied by
    // duplicate SKU rows.
    s.Add("LEFT JOIN (SELECT PI.CODIGO, PI.COR, PI.TAM, MAX(PI.BARRA) AS BARRA, MAX(PI.BARRACLI) AS BARRACLI");
    s.Add("FROM " + DBLocal("PA_ITEN") + " PI");
    s.Add("GROUP BY PI.CODIGO, PI.COR, PI.TAM) PA_ITEN ON (OF1.CODIGO = PA_ITEN.CODIGO");
    s.Add("AND FACCAO.COR = PA_ITEN.COR");
    s.Add("AND FACCAO.TAM = PA_ITEN.TAM)");
    s.Add("WHERE OF1.NUMERO = " + numero);
    s.Add("AND FACCAO.PARTE = " + QuotedStr(pParte));
    s.Add("AND FACCAO.OP = " + QuotedStr(pSetor));
    s.Add("GROUP BY FACCAO.COR, FACCAO.TAM, PA_ITEN.BARRACLI, PA_ITEN.BARRA, FACCAO.CODCLI");
    pQryItens.Open();
    // When no lots exist at the sector, pCodigo has already been filled.
    if (pQryItens.IsEmpty()) return prefixo + "Nenhum registro encontrado.";
    return "";
  } catch (const std::exception& e) {
    GeraLog(prefixo + e.what());
    return prefixo + e.what();
  }
}

// Lists the materials the order consumes at a sector. CONSUMO is scaled by the order's ATIVOS, for
// example 0.35 × 200 = 70. It always returns "", and errors from Open are not caught here.
std::string TDM::BuscarConsumos(const std::string& pNumero, const std::string& pSetor,
                                const std::string& pLote, const std::string& pInsumo,
                                const std::string& pCor_i, TOrvQuery& pQry) {
  auto& s = pQry.SQL;
  pQry.Close();
  s.Clear();
  s.Add("SELECT DISTINCT PCPFTOF.PARTE, PCPFTOF.INSUMO, PCPFTOF.COR_I, MAT_ITEN.LOTE,");
  s.Add("MATERIAL.LARGURA, MATERIAL.GRAMATURA, MATERIAL.CODCLI, (PCPFTOF.CONSUMO * OF1.ATIVOS) AS CONSUMO");
  s.Add("FROM " + DBLocal("OF1") + " OF1");
  s.Add("LEFT JOIN " + DBLocal("PCPFTOF") + " PCPFTOF ON (OF1.NUMERO = PCPFTOF.NUMERO)");
  s.Add("LEFT JOIN " + DBLocal("MATERIAL") + " MATERIAL ON (PCPFTOF.INSUMO = MATERIAL.CODIGO)");
  s.Add("LEFT JOIN " + DBLocal("MAT_ITEN") +
        " MAT_ITEN ON (PCPFTOF.INSUMO = MAT_ITEN.CODIGO AND PCPFTOF.COR_I = MAT_ITEN.COR)");
  s.Add("WHERE OF1.NUMERO = :NUMERO ");
  s.Add("AND PCPFTOF.SETOR = :SETOR");
  // The same Branco test guards each optional clause and its parameter binding, so every
  // placeholder present gets a value.
  if (!Branco(pLote)) s.Add("AND MAT_ITEN.LOTE = :LOTE");
  if (!Branco(pInsumo)) s.Add("AND PCPFTOF.INSUMO = :MALHA");
  if (!Branco(pCor_i)) s.Add("AND PCPFTOF.COR_I = :COR");
  pQry.ParamByName("NUMERO").SetAsString(pNumero);
  pQry.ParamByName("SETOR").SetAsString(pSetor);
  if (!Branco(pLote)) pQry.ParamByName("LOTE").SetAsString(pLote);
  if (!Branco(pInsumo)) pQry.ParamByName("MALHA").SetAsString(pInsumo);
  if (!Branco(pCor_i)) pQry.ParamByName("COR").SetAsString(pCor_i);
  pQry.Open();
  return "";
}

}  // namespace orv
