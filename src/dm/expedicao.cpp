// Shipping: scanned pieces packed into an order's boxes (PEDIDO3 lines) with their stock
// exits, and the list of packed orders with their box weights.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "common/texto.h"
#include "data/memtable.h"
#include "data/ponto_salvamento.h"
#include "data/query.h"
#include "dm/dm.h"
#include "dm/estoque.h"
#include "dm/linhas_sql.h"
#include "dm/pedidos.h"

namespace orv {

namespace {

// Packs scanned pieces into a box of an order and lists packed orders with their box weights.
// Expedicao checks the order and its companions, identifies each scanned barcode against the
// order's lines and the stock balance rows, and locks the order. It then places pieces against
// each order line's remaining quantity, checks stock, and rewrites the box's PEDIDO3 rows one line
// at a time under a savepoint together with that line's stock exit; each piece's outcome is
// written back into the caller's memtable. BuscarExpedicao builds one paged list of orders and
// reuses that same page as a derived table in two weight queries, so the three result sets
// describe the same orders.
std::string Q(const std::string& s) { return QuotedStr(s); }
// SQL text of a number as PermanecePonto formats it; used for every quantity, weight and cost
// written into PEDIDO3.
std::string N(double v) { return TDM::PermanecePonto(v); }

// A missing column or a NULL reads as 0: for example, QTDE_B is a SUM over a LEFT JOIN and is NULL
// for an order line no box holds yet, so it counts as nothing boxed.
double Numero(TOrvQuery& q, const char* campo) {
  TOrvField* f = q.FindField(campo);
  return f && !f->IsNull() ? f->AsFloat() : 0.0;
}

// The first n characters of a UTF-8 text.
std::string Primeiros(const std::string& s, size_t n) {
  // i advances byte by byte and skips continuation bytes (10xxxxxx), so the cut never splits a
  // character. For "aé", n = 1 stops at byte 1 and gives "a"; n = 2 skips é's second byte and
  // gives the whole text. A shorter text comes back whole.
  size_t i = 0;
  for (size_t c = 0; i < s.size() && c < n; ++c) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
}

// A parameter that is not a number counts as 0.
double NumeroOuZero(const std::string& texto) {
  // Comma and point both work as the decimal mark, so "1,5" gives 1.5. Trailing text such as
  // "12abc", "inf", "nan" or a blank value all give 0.
  std::string t = Apara(texto);
  std::replace(t.begin(), t.end(), ',', '.');
  if (t.empty()) return 0;
  char* fim = nullptr;
  const double v = std::strtod(t.c_str(), &fim);
  return fim && *fim == '\0' && std::isfinite(v) ? v : 0;
}

// One scanned piece. Barcode, lot, deposit and quantity come from pTbItens; product key, weights
// and cost come from the lookup. valido and motivo are written back to the caller at the end.
struct TItem {
  std::string barra, lote, deposito;
  double qtde = 0;
  bool valido = false;
  std::string motivo;
  std::string codigo, cor, tam;
  int ordem = 0;
  double peso = 0, pesoB = 0, custo = 0;
  int linha = -1;  // box line it went into
};

// One order line. qtdeB starts as what every box of the order already holds and grows as pieces
// are placed, so a later piece sees the earlier ones.
struct TLinhaPedido {
  std::string codigo, cor, tam;
  int ordem = 0;
  double qtde = 0, qtdeB = 0;
};

// One box line, keyed by product, colour, size, order line, lot and deposit. qtdeBai is what the
// box already stored and qtde what this call adds; the row written holds their sum.
struct TLinhaCaixa {
  std::string codigo, cor, tam, lote, deposito;
  int ordem = 0;
  double qtde = 0, qtdeBai = 0;
  double pesoNovo = 0, pesoBNovo = 0, custo = 0;
  // New lines always carry today's date; old lines keep a NULL date when they were stored with
  // one.
  bool temData = true;
  TDataHora data;
  // Kept from the box as it was: invoice, place and release stay with its pieces.
  bool antiga = false;
  // Carried unchanged into the rewritten row, so invoiced quantity, invoice, place and release
  // survive the DELETE and INSERT.
  double qtdeF = 0;
  std::string notaFiscal, local;
  bool liberadoNulo = true;
  std::string liberado;
  // Set when the line's savepoint failed; its added weights are then removed before the totals are
  // recomputed.
  bool falhou = false;

  // Compares the same six-part key used to merge duplicate rows and in the DELETE, so a piece
  // lands on the row it will replace.
  bool Mesma(const TItem& i) const {
    return codigo == i.codigo && cor == i.cor && tam == i.tam && ordem == i.ordem && lote == i.lote &&
           deposito == i.deposito;
  }
};

}  // namespace

// Returns "" on success or a message. pCaixa is in and out: empty asks for a new box, whose number
// is written back. Every early return happens before the order lock and before any write. Refused
// pieces do not fail the call; they are reported per record in pTbItens.
std::string TDM::Expedicao(const std::string& pPedido, const std::string& pTipoCaixa,
                           const std::string& pFuncionario, const std::string& pTipoBaixa, std::string& pCaixa,
                           TOrvMemTable& pTbItens) {
  // 1. Parameters.
  BuscaParametro("EXP", 10);
  // A percentage of each piece's quantity that may exceed the order line; see the placement check.
  const double tolerancia = NumeroOuZero(BuscaParametro("EXP", 20));
  // When "S", the commercial and financial blocks are not checked.
  const bool semLiberacao = BuscaParametro("EXP", 40) == "S";
  const bool exigeReserva = BuscaParametro("EXP", 170) == "S";
  // When "S", this post neither checks stock nor makes exits.
  const bool estoqueNaFatura = BuscaParametro("FAT", 60) == "S";

  const std::string pedido = Q(pPedido);
  const std::string tabPedido3 = DBLocal("PEDIDO3");
  TOrvQuery q(&OrvDtERP);

  // 2.-8. The order, its releases, box, box type, employee, reservation and reason.
  Abre(q, {"SELECT NUMERO, BLOQUEIO, FINANCEIRO, CODCLI", "FROM " + DBLocal("PEDIDO"), "WHERE NUMERO = " + pedido});
  if (q.IsEmpty()) return "pedido inválido.";
  if (!semLiberacao) {
    // A flag of "0" means blocked and refuses the whole post.
    if (Texto(q, "BLOQUEIO") == "0") return "Pedido bloqueado no Comercial. Impossível fazer expedição.";
    if (Texto(q, "FINANCEIRO") == "0") return "Pedido bloqueado no Financeiro. Impossível fazer expedição.";
  }
  const std::string cliente = Texto(q, "CODCLI");
  const bool caixaNova = pCaixa.empty();
  if (!caixaNova) {
    // An existing box must already have at least one row in this order.
    Abre(q, {"SELECT CAIXA", "FROM " + tabPedido3, "WHERE NUMERO = " + pedido, "AND CAIXA = " + Q(pCaixa)});
    if (q.IsEmpty()) return "caixa inválida.";
  }
  Abre(q, {"SELECT CODIGO", "FROM " + DBLocal("CAIXA"), "WHERE CODIGO = " + Q(pTipoCaixa)});
  if (q.IsEmpty()) return "tp_caixa inválido";
  Abre(q, {"SELECT CODIGO", "FROM " + DBLocal("PESSOAL"), "WHERE CODIGO = " + Q(pFuncionario)});
  if (q.IsEmpty()) return "funcionario inválido.";
  if (exigeReserva) {
    Abre(q, {"SELECT NUMERO", "FROM " + DBLocal("PED_RESERVA"), "WHERE NUMERO = " + pedido,
             "AND RESERVA = " + Q("0")});
    // Any reservation row of the order still at '0' refuses the whole post.
    if (!q.IsEmpty()) return "Reserva do pedido não liberada para expedição. Impossível continuar.";
  }
  // A blank type falls back to the stock module's code for shipping exits; a non-blank one must
  // exist in TABBAI and is used as given.
  std::string motivo = pTipoBaixa;
  if (!Apara(pTipoBaixa).empty()) {
    Abre(q, {"SELECT CODIGO", "FROM " + DBLocal("TABBAI"), "WHERE CODIGO = " + Q(pTipoBaixa)});
    if (q.IsEmpty()) return "tipo_baixa inválido.";
  } else {
    motivo = TEstoque(*this).CodigoTipoMovEstoque(tmeSEXP);
  }

  // 9. Identify the items; a piece scanned again reuses its lookup. The conditions on the
  // balance row make its join an inner one: written so, Firebird starts from the barcode.
  std::vector<TItem> itens;
  // Copied out first because the lookups below reuse q and the memtable cursor, and the results
  // are written back in this same order at the end.
  itens.reserve(static_cast<size_t>(pTbItens.RecordCount()));
  for (pTbItens.First(); !pTbItens.Eof(); pTbItens.Next()) {
    TItem i;
    i.barra = pTbItens.FieldByName("BARRA").AsString();
    i.lote = pTbItens.FieldByName("LOTE").AsString();
    i.deposito = pTbItens.FieldByName("DEPOSITO").AsString();
    i.qtde = pTbItens.FieldByName("QTDE").AsFloat();
    itens.push_back(std::move(i));
  }
  // Lookup cache keyed by barcode, lot and deposit. An empty optional means "not found", so a
  // repeated unknown piece is not queried again either.
  std::map<std::tuple<std::string, std::string, std::string>, std::optional<TItem>> identificados;
  for (TItem& i : itens) {
    // novo is true only the first time a key is seen; a repeat takes the stored result.
    auto [it, novo] = identificados.try_emplace({i.barra, i.lote, i.deposito});
    if (novo) {
      const std::string barra = Q(i.barra);
      Abre(q, {"SELECT DISTINCT PED_ITEN.CODIGO, PED_ITEN.COR, PED_ITEN.TAM, PED_ITEN.ORDEM, PRODUTO.PESO AS PESO_B,",
               "PRODUTO.PESO_TALHADO AS PESO, PRODUTO.CUSTO", "FROM " + DBLocal("PED_ITEN") + " PED_ITEN",
               "LEFT JOIN " + DBLocal("PRODUTO") + " PRODUTO ON (PED_ITEN.CODIGO = PRODUTO.CODIGO)",
               "INNER JOIN " + DBLocal("PA_ITEN") + " PA_ITEN ON (PED_ITEN.CODIGO = PA_ITEN.CODIGO",
               "AND PED_ITEN.COR = PA_ITEN.COR", "AND PED_ITEN.TAM = PA_ITEN.TAM",
               "AND PED_ITEN.QUALIDADE = PA_ITEN.TIPO)", "WHERE PED_ITEN.NUMERO = " + pedido,
               "AND PA_ITEN.LOTE = " + Q(i.lote), "AND PA_ITEN.DEPOSITO = " + Q(i.deposito),
               "AND (PA_ITEN.BARRA = " + barra, "OR PA_ITEN.BARRACLI = " + barra + ")"});
      // Only the row the query stands on after opening is used, even if the barcode matches more
      // than one order line.
      if (!q.IsEmpty()) {
        TItem achado;
        achado.codigo = Texto(q, "CODIGO");
        achado.cor = Texto(q, "COR");
        achado.tam = Texto(q, "TAM");
        achado.ordem = static_cast<int>(Numero(q, "ORDEM"));
        achado.pesoB = Numero(q, "PESO_B");
        achado.peso = Numero(q, "PESO");
        achado.custo = Numero(q, "CUSTO");
        it->second = achado;
      }
    }
    // The piece is refused and keeps linha = -1, so no later step touches it.
    if (!it->second) {
      i.valido = false;
      i.motivo = "Item não encontrado.";
      continue;
    }
    const TItem& a = *it->second;
    i.valido = true;
    i.motivo.clear();
    i.codigo = a.codigo;
    i.cor = a.cor;
    i.tam = a.tam;
    i.ordem = a.ordem;
    i.pesoB = a.pesoB;
    i.peso = a.peso;
    i.custo = a.custo;
  }

  // From here on the order is locked: another terminal packing it waits, then sees these
  // boxes in the quantities it reads.
  TravaPedido(pPedido);

  // 10. Order lines with what every box of the order already holds.
  std::vector<TLinhaPedido> linhasPedido;
  // The SUM covers every box of the order, including the box being edited, so its old lines
  // already count as boxed. Lines with QTDE ≤ 0 are left out, and their pieces are refused at
  // placement.
  Abre(q, {"SELECT PED_ITEN.CODIGO, PED_ITEN.COR, PED_ITEN.TAM, PED_ITEN.QUALIDADE,",
           "PED_ITEN.ORDEM, PED_ITEN.QTDE, SUM(PEDIDO3.QTDE) AS QTDE_B", "FROM " + DBLocal("PED_ITEN") + " PED_ITEN",
           "LEFT JOIN " + tabPedido3 + " PEDIDO3 ON (PED_ITEN.NUMERO  = PEDIDO3.NUMERO ",
           "AND PED_ITEN.CODIGO = PEDIDO3.CODIGO", "AND PED_ITEN.COR = PEDIDO3.COR", "AND PED_ITEN.TAM = PEDIDO3.TAM",
           "AND PED_ITEN.ORDEM = PEDIDO3.ORDEM)", "WHERE PED_ITEN.NUMERO = " + pedido, "AND PED_ITEN.QTDE > 0",
           "GROUP BY PED_ITEN.CODIGO, PED_ITEN.COR, PED_ITEN.TAM, PED_ITEN.QUALIDADE,", "PED_ITEN.ORDEM, PED_ITEN.QTDE",
           "ORDER BY PED_ITEN.CODIGO, PED_ITEN.COR"});
  for (q.First(); !q.Eof(); q.Next())
    linhasPedido.push_back({Texto(q, "CODIGO"), Texto(q, "COR"), Texto(q, "TAM"), static_cast<int>(Numero(q, "ORDEM")),
                            Numero(q, "QTDE"), Numero(q, "QTDE_B")});

  // 11. The box as it is. Its lines carry the box's total weights, taken once.
  std::vector<TLinhaCaixa> linhas;
  // Every PEDIDO3 row carries its box's total weights. Taking the MAX counts them once: three rows
  // at 12.5 give 12.5, not 37.5.
  double pesoAntigo = 0, pesoBAntigo = 0;
  std::string localCaixa;
  if (!caixaNova) {
    Abre(q, {"SELECT PEDIDO3.CODIGO, PEDIDO3.COR, PEDIDO3.TAM, PEDIDO3.ORDEM, PEDIDO3.LOTE,",
             "PEDIDO3.DEPOSITO, PEDIDO3.QTDE AS QTDE_BAI, PEDIDO3.PESO AS PESO_B,",
             "PEDIDO3.PESO_L AS PESO, PEDIDO3.CUSTO, PEDIDO3.DATA,",
             "PEDIDO3.QTDE_F, PEDIDO3.NOTAFISCAL, PEDIDO3.LOCAL, PEDIDO3.LIBERADO", "FROM " + tabPedido3 + " PEDIDO3",
             "WHERE PEDIDO3.NUMERO = " + pedido, "AND PEDIDO3.CAIXA = " + Q(pCaixa)});
    for (q.First(); !q.Eof(); q.Next()) {
      TLinhaCaixa l;
      l.codigo = Texto(q, "CODIGO");
      l.cor = Texto(q, "COR");
      l.tam = Texto(q, "TAM");
      l.ordem = static_cast<int>(Numero(q, "ORDEM"));
      l.lote = Texto(q, "LOTE");
      l.deposito = Texto(q, "DEPOSITO");
      l.qtdeBai = Numero(q, "QTDE_BAI");
      l.custo = Numero(q, "CUSTO");
      TOrvField& data = q.FieldByName("DATA");
      l.temData = !data.IsNull();
      if (l.temData) l.data = data.AsDateTime().SoData();
      l.antiga = true;
      l.qtdeF = Numero(q, "QTDE_F");
      l.notaFiscal = Texto(q, "NOTAFISCAL");
      l.local = Texto(q, "LOCAL");
      l.liberadoNulo = q.FieldByName("LIBERADO").IsNull();
      l.liberado = Texto(q, "LIBERADO");
      pesoAntigo = std::max(pesoAntigo, Numero(q, "PESO"));
      pesoBAntigo = std::max(pesoBAntigo, Numero(q, "PESO_B"));
      // The first row with a non-blank LOCAL gives the box's place, which new lines inherit.
      if (localCaixa.empty()) localCaixa = Apara(l.local);
      // One line per key: a duplicate row joins the first, as the box is rewritten by key.
      auto igual = std::find_if(linhas.begin(), linhas.end(), [&](const TLinhaCaixa& o) {
        return o.codigo == l.codigo && o.cor == l.cor && o.tam == l.tam && o.ordem == l.ordem && o.lote == l.lote &&
               o.deposito == l.deposito;
      });
      if (igual == linhas.end()) {
        linhas.push_back(std::move(l));
      } else {
        // Only quantities merge; the duplicate's date, invoice, place and release are dropped.
        igual->qtdeBai += l.qtdeBai;
        igual->qtdeF += l.qtdeF;
      }
    }
  }

  // 12. Place the items.
  const TDataHora hoje = TDataHora::Hoje();
  for (TItem& i : itens) {
    if (!i.valido) continue;
    // The allowance is floor(tolerance% × piece quantity). With tolerance 10, a piece of 25 gives
    // 2 and a piece of 10 gives 1. The 1e-9 keeps a product such as 0.9999999 from rounding down
    // to 0.
    const double t = std::floor(tolerancia * i.qtde / 100.0 + 1e-9);
    auto lp = std::find_if(linhasPedido.begin(), linhasPedido.end(), [&](const TLinhaPedido& l) {
      return l.codigo == i.codigo && l.cor == i.cor && l.tam == i.tam && l.ordem == i.ordem;
    });
    // A piece is accepted only if it fits in ordered + allowance − already boxed. Ordered 100,
    // boxed 95, piece 6: refused when the allowance is 0, accepted when it is 1 (6 > 6 is false).
    if (lp == linhasPedido.end() || i.qtde > lp->qtde + t - lp->qtdeB) {
      i.valido = false;
      i.motivo = "Sem quantidades disponíveis para Baixa.";
      continue;
    }
    // Reuses an old line or a line created for an earlier piece with the same key, so several
    // pieces of one key add up on one row.
    auto lc = std::find_if(linhas.begin(), linhas.end(), [&](const TLinhaCaixa& l) { return l.Mesma(i); });
    if (lc == linhas.end()) {
      TLinhaCaixa l;
      l.codigo = i.codigo;
      l.cor = i.cor;
      l.tam = i.tam;
      l.ordem = i.ordem;
      l.lote = i.lote;
      l.deposito = i.deposito;
      l.custo = i.custo;
      l.data = hoje;
      l.local = localCaixa;
      linhas.push_back(std::move(l));
      // lc is reset after push_back, which can move the vector. Items keep an index rather than an
      // iterator, so it stays valid as the vector grows.
      lc = std::prev(linhas.end());
    }
    lc->qtde += i.qtde;
    lc->pesoNovo += i.peso;
    lc->pesoBNovo += i.pesoB;
    i.linha = static_cast<int>(lc - linhas.begin());
    // Later pieces of the same order line see this one.
    lp->qtdeB += i.qtde;
  }

  // Refuses every still-valid piece placed in line `linha`. A piece refused earlier keeps its
  // first reason.
  auto recusa = [&](int linha, const std::string& texto) {
    for (TItem& i : itens)
      if (i.valido && i.linha == linha) {
        i.valido = false;
        i.motivo = texto;
      }
  };

  // 13. Only the new pieces need stock; what the box already holds left stock before.
  if (!estoqueNaFatura) {
    for (size_t n = 0; n < linhas.size(); ++n) {
      TLinhaCaixa& l = linhas[n];
      // Only added quantity is checked; old lines with nothing new are skipped.
      if (l.qtde <= 0) continue;
      // The line's whole added quantity is compared with stock, so if it is short, every new piece
      // of the line is refused, even ones that alone would fit.
      if (l.qtde > QtdeEstoque("", l.codigo, l.cor, l.tam, l.lote, l.deposito, "1", "P")) {
        recusa(static_cast<int>(n), "Estoque insuficiente.");
        // With qtde 0, an old line is rewritten as it was and a new line is skipped in the write
        // loop.
        l.qtde = 0;
        l.pesoNovo = l.pesoBNovo = 0;
      }
    }
  }

  // 14. Box weights: the old total once, plus what is added now.
  auto totais = [&](double& peso, double& pesoB) {
    // Old box total plus each line's added weights; lines zeroed by refusal add nothing.
    peso = pesoAntigo;
    pesoB = pesoBAntigo;
    for (const TLinhaCaixa& l : linhas) {
      peso += l.pesoNovo;
      pesoB += l.pesoBNovo;
    }
  };
  double peso = 0, pesoB = 0;
  // Computed before writing because every inserted row carries the box total. If a line then
  // fails, the totals are recomputed and rewritten across the box.
  totais(peso, pesoB);

  // 15. A new box's number.
  if (caixaNova) pCaixa = ProximoERP("", "PEDIDO3", "CAIXA", 6);
  const std::string caixa = Q(pCaixa);

  // 16.-17. The box is rewritten line by line, each line with its stock exit whole or not at
  // all: a failed line keeps what the box held and refuses only its new pieces.
  bool algumaFalhou = false;
  // Each line runs in its own savepoint, so one failing line does not undo lines already written.
  for (size_t n = 0; n < linhas.size(); ++n) {
    TLinhaCaixa& l = linhas[n];
    // The row's new quantity: for example, 4 already stored plus 3 scanned gives 7.
    const double total = l.qtdeBai + l.qtde;
    // New lines with nothing to add write nothing. Old lines are always deleted and re-inserted
    // only if their total is above 0.
    if (!l.antiga && total <= 0) continue;
    try {
      TPontoSalvamento ponto(OrvDtERP);
      // COALESCE lets rows stored with NULL order line, lot or deposit match the 0 or empty key
      // read back from them.
      if (l.antiga)
        Executa(q, {"DELETE FROM " + tabPedido3, "WHERE NUMERO = " + pedido, "AND CAIXA = " + caixa,
                    "AND CODIGO = " + Q(l.codigo), "AND COR = " + Q(l.cor), "AND TAM = " + Q(l.tam),
                    "AND COALESCE(ORDEM, 0) = " + std::to_string(l.ordem), "AND COALESCE(LOTE, '') = " + Q(l.lote),
                    "AND COALESCE(DEPOSITO, '') = " + Q(l.deposito)});
      // Every row gets the box totals in PESO_L and PESO, and keeps QTDE_F, invoice, place and
      // release from the old row. New rows get 0, empty texts and a NULL release.
      if (total > 0)
        Executa(q, {"INSERT INTO " + tabPedido3,
                    "(CAIXA, CODIGO, COR, NUMERO, QTDE, QTDE_F, PESO_L, PESO, TAM, ORDEM, DEPOSITO, LOTE, DATA, "
                    "TCAIXA, FUNCIONARIO, CUSTO, NOTAFISCAL, LOCAL, LIBERADO)",
                    "VALUES (" + caixa + ", " + Q(l.codigo) + ", " + Q(l.cor) + ", " + pedido + ", " + N(total) + ", " +
                        N(l.qtdeF) + ", " + N(peso) + ", " + N(pesoB) + ", " + Q(l.tam) + ", " +
                        std::to_string(l.ordem) + ", " + Q(l.deposito) + ", " + Q(l.lote) + ", " +
                        (l.temData ? Q(DataSQL(l.data)) : "NULL") + ", " + Q(pTipoCaixa) + ", " + Q(pFuncionario) +
                        ", " + N(l.custo) + ", " + Q(l.notaFiscal) + ", " + Q(l.local) + ", " +
                        (l.liberadoNulo ? "NULL" : Q(l.liberado)) + ")"});
      // Only the quantity added now leaves stock; the stored part already did.
      if (!estoqueNaFatura && l.qtde > 0) {
        TEstoque e(*this);
        e.ECodigo = l.codigo;
        e.ECor = l.cor;
        e.ETamanho = l.tam;
        e.EDeposito = l.deposito;
        e.ELote = l.lote;
        e.EQualidade = "1";
        e.EOperacao = opSaida;
        e.EUnidade = "";
        e.EQuantidade = l.qtde;
        e.EDocumento = pPedido;
        e.ECliente = cliente;
        e.EDescricao = "API";
        e.ETipoBaixa = motivo;
        e.ETipo = "EX";
        e.EObservacao = "Pedido - " + pPedido + " Caixa - " + pCaixa;
        e.EFuncionario = pFuncionario;
        e.ECusto = l.custo;
        // The check above does not see other orders' exits since: the move does.
        e.EExigeSaldo = true;
        e.MovimentaEstoqueProduto(false);
      }
      ponto.Confirma();
    } catch (const std::exception& ex) {
      // The exception text, cut to 100 characters, becomes the motive of the line's new pieces.
      recusa(static_cast<int>(n), Primeiros(ex.what(), 100));
      l.falhou = true;
      // Only the added weights go, since the line kept its old rows and their weight.
      l.pesoNovo = l.pesoBNovo = 0;
      algumaFalhou = true;
    }
  }
  // Rewrites the weights on all the box's rows so that surviving rows no longer count pieces that
  // were refused.
  if (algumaFalhou) {
    totais(peso, pesoB);
    Executa(q, {"UPDATE " + tabPedido3 + " SET PESO_L = " + N(peso) + ", PESO = " + N(pesoB),
                "WHERE NUMERO = " + pedido, "AND CAIXA = " + caixa});
  }

  // Walks pTbItens in the same order and count as it was read, one record per item.
  for (pTbItens.First(); const TItem& i : itens) {
    pTbItens.Edit();
    pTbItens.FieldByName("VALIDO").SetAsBoolean(i.valido);
    pTbItens.FieldByName("MOTIVO").SetAsString(i.motivo);
    // An unidentified piece has no code, so its identification columns stay as sent.
    if (!i.codigo.empty()) {
      pTbItens.FieldByName("CODIGO").SetAsString(i.codigo);
      pTbItens.FieldByName("COR").SetAsString(i.cor);
      pTbItens.FieldByName("TAM").SetAsString(i.tam);
      pTbItens.FieldByName("ORDEM").SetAsInteger(i.ordem);
      pTbItens.FieldByName("PESO").SetAsFloat(i.peso);
      pTbItens.FieldByName("PESO_B").SetAsFloat(i.pesoB);
      pTbItens.FieldByName("CUSTO").SetAsFloat(i.custo);
    }
    pTbItens.Post();
    pTbItens.Next();
  }

  // 18. The audit entry is the post's one commit.
  GeraLogERP("EXPEDICAO",
             Primeiros("GRAVACAO DA CAIXA " + pCaixa + " NO PEDIDO " + pPedido + " LOCAL  LIBERADO ", 150),
             oplMovimentacao, pPedido, "API", "_001");
  // Success, even when some pieces were refused; each piece's VALIDO and MOTIVO tell which.
  return "";
}

// Fills pQry with one page of orders that have box rows matching the filters, with their invoices,
// summed quantities and latest date. pQryPeso and pQryPesoF get one weight per box of those
// orders, for rows with quantity and with invoiced quantity. Returns "" or a message.
std::string TDM::BuscarExpedicao(const std::string& pNumero, const std::string& pEmpresa,
                                 const std::string& pData, const std::string& pLiberado,
                                 const std::string& pPagina, TOrvQuery& pQry, TOrvQuery& pQryPeso,
                                 TOrvQuery& pQryPesoF) {
  const std::string prefixo = "Erro ao processar a busca da expedição: ";
  try {
    const std::string tabPedido3 = DBLocal("PEDIDO3", pEmpresa), tabPedido = DBLocal("PEDIDO", pEmpresa);
    std::string data;
    if (!Apara(pData).empty()) {
      TDataHora d;
      // A date that does not parse falls back to a default TDataHora instead of refusing the
      // search.
      if (!LeDataRegional(pData, d)) d = TDataHora{};
      data = Q(DataSQL(d.SoData()));
    }
    // The same filters go into the list and into both weight queries, so the weights cover exactly
    // the rows listed. NULL LIBERADO compares as 'N'.
    auto filtros = [&](const std::string& a) {
      std::string s;
      if (!Apara(pNumero).empty()) s += "AND " + a + ".NUMERO = " + Q(pNumero) + "\r\n";
      if (!data.empty()) s += "AND " + a + ".DATA >= " + data + "\r\n";
      if (!Apara(pLiberado).empty())
        s += "AND COALESCE(" + a + ".LIBERADO," + Q("N") + ") = " + Q(pLiberado) + "\r\n";
      return s;
    };
    // "WHERE 1 = 1" lets every filter start with AND.
    const std::string corpo = "FROM " + tabPedido + " PEDIDO\r\n" + "INNER JOIN " + tabPedido3 +
                              " PEDIDO3 ON (PEDIDO.NUMERO = PEDIDO3.NUMERO)\r\n" + "WHERE 1 = 1\r\n" +
                              filtros("PEDIDO3");
    // The weights are summed for the orders of pQry's page: the same page of the same list.
    const std::string pagina = MontarSQLPaginacao(
        "SELECT PEDIDO.NUMERO\r\n" + corpo + "GROUP BY PEDIDO.NUMERO\r\nORDER BY PEDIDO.NUMERO\r\n", pPagina);
    // MAX(PESO) per box, because Expedicao writes the box total on every row of the box.
    auto pesos = [&](TOrvQuery& qry, const char* coluna) {
      qry.Close();
      qry.SQL.SetText("SELECT PEDIDO3.NUMERO, PEDIDO3.CAIXA, MAX(PEDIDO3.PESO) AS PESO\r\n"
                      "FROM " + tabPedido3 + " PEDIDO3\r\n" +
                      "INNER JOIN (" + pagina + ") PEDIDOS ON (PEDIDO3.NUMERO = PEDIDOS.NUMERO)\r\n" +
                      "WHERE PEDIDO3." + coluna + " > 0\r\n" + filtros("PEDIDO3") +
                      "GROUP BY PEDIDO3.NUMERO, PEDIDO3.CAIXA\r\nORDER BY PEDIDO3.NUMERO, PEDIDO3.CAIXA\r\n");
      qry.Open();
    };
    pesos(pQryPeso, "QTDE");
    pesos(pQryPesoF, "QTDE_F");
    pQry.Close();
    pQry.SQL.SetText(MontarSQLPaginacao(
        "SELECT PEDIDO.NUMERO, PEDIDO.CODCLI, PEDIDO.TAB_TRANS,\r\n"
        "LIST[DISTINCT PEDIDO3.NOTAFISCAL," + Q(",") + ",PEDIDO3.NOTAFISCAL] AS NOTAFISCAL,\r\n" +
            "SUM(PEDIDO3.QTDE) AS QTDE, SUM(PEDIDO3.QTDE_F) AS QTDE_F, MAX(PEDIDO3.DATA) AS DATA\r\n" + corpo +
            "GROUP BY PEDIDO.NUMERO, PEDIDO.CODCLI, PEDIDO.TAB_TRANS\r\nORDER BY PEDIDO.NUMERO\r\n",
        pPagina));
    pQry.Open();
    // An empty page gives a message, although the weight queries have already been opened.
    if (pQry.IsEmpty()) return prefixo + "Nenhum registro encontrado";
    return "";
  } catch (const std::exception& e) {
    GeraLog(prefixo + e.what());
    return prefixo + e.what();
  }
}

}  // namespace orv
