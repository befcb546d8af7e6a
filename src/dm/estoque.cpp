// The stock movement engine. Statements are built as text with quoted literals; every
// movement runs in a savepoint scope after locking the product (or material) row.
#include "dm/estoque.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

#include "common/texto.h"
#include "data/ponto_salvamento.h"
#include "data/query.h"
#include "dm/dm.h"
#include "dm/linhas_sql.h"
#include "dm/pedidos.h"

namespace orv {

namespace {

// A text counts as blank when Apara leaves nothing of it, so a value of only spaces is treated
// like an empty one.
bool Branco(const std::string& s) { return Apara(s).empty(); }

// Reads the clock once and breaks it into local time with localtime_r, which fills the caller's
// struct; the result feeds only the HORA column of history rows.
std::tm Agora() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

std::string Q(const std::string& s) { return QuotedStr(s); }
// Every number written into a statement goes through N and every text through Q, so literals are
// formatted in one place.
std::string N(double v) { return TDM::PermanecePonto(v); }

// Rounds to four decimals with std::round, which takes halves away from zero: 1.23456 becomes
// 12345.6, rounds to 12346, and gives 1.2346.
double Quatro(double v) { return std::round(v * 10000.0) / 10000.0; }

// A missing field or a NULL reads as 0, so a SUM over no rows or an unmatched LEFT JOIN yields 0.
double Numero(TOrvQuery& q, const char* campo) {
  TOrvField* f = q.FindField(campo);
  return f && !f->IsNull() ? f->AsFloat() : 0.0;
}

// SQL.Add appends lines, so each statement built after Prepara starts from empty text instead of
// following the previous one.
void Prepara(TOrvQuery& q) {
  q.Close();
  q.SQL.Clear();
}

// The message is upper-cased first, so the three markers match in any case. Any other error is not
// treated as a lock conflict and is not retried.
bool ConflitoDeBloqueio(const std::string& erro) {
  std::string m = MaiusculasAscii(erro);
  return m.find("DEADLOCK") != std::string::npos || m.find("CONFLICT") != std::string::npos ||
         m.find("TIMEOUT EXPIRED") != std::string::npos;
}

}  // namespace

// Enumerators 0 to 8 are entries and map to 1 to 9. From tmeSMAN (9) on they are exits and map to
// 11 upward: tmeSFNF is 10, giving 10 - 9 + 11 = 12. Position 10 is never returned.
int PosicaoTipoMovEstoque(TTipoMovimentoEstoque Tipo) {
  int i = static_cast<int>(Tipo);
  return i < static_cast<int>(tmeSMAN) ? i + 1 : i - static_cast<int>(tmeSMAN) + 11;
}

double CustoMedioProduto(double Q, double C, double t, double u, TOperacaoEstoque op) {
  // With no stock or no cost, the new cost is the movement's own unit cost: 3 units worth 12 give
  // 4. A movement of no units gives 0.
  if (Q <= 0 || C <= 0) return t > 0 ? u / t : 0;
  // An entry takes the weighted average: 10 at 5 plus 2 worth 14 gives (50 + 14) / 12 = 5.3333.
  if (op == opEntrada) return (Q * C + u) / (Q + t);
  const double R = Q - t;
  // An exit costed at or above the stock's whole value would leave what remains valued at
  // nothing: the cost stays, as when nothing remains.
  if (R <= 0.01 || Q * C - u < 0.01) return C;
  // An exit divides the remaining value by the remaining units: 10 at 5 less 2 worth 8 gives (50 -
  // 8) / 8 = 5.25.
  return (Q * C - u) / R;
}

double PrecoMedioMaterial(double Q, double M, double V, double q, TOperacaoEstoque op) {
  // Unlike the product cost, the exit cases below give 0 instead of keeping M. With no stock or no
  // price, the result is the movement's unit price: 40 over 3 units gives 13.3333.
  if (Q <= 0 || M <= 0) return q > 0 ? Quatro(V / q) : 0;
  if (op == opEntrada) return Quatro((Q * M + V) / (Q + q));
  if (Q * M - V < 0.01) return 0;
  // An exit of exactly the whole quantity gives 0 rather than dividing by zero.
  if (Q - q == 0) return 0;
  // For example, 100 at 2 less 20 worth 30 gives (200 - 30) / 80 = 2.125.
  return Quatro((Q * M - V) / (Q - q));
}

// Every query runs on the data module's ERP connection, and dm_ is held by reference, so the data
// module must outlive this object.
TEstoque::TEstoque(TDM& pDM) : EDatabase(&pDM.OrvDtERP), dm_(pDM) {}

// Table names are resolved for EEmpresa on each call, so changing EEmpresa between movements moves
// stock in another company's tables.
std::string TEstoque::Tab(const char* base) const { return dm_.DBLocal(base, EEmpresa); }

// The factor applies only when a unit is given and differs from the registered one, and a factor
// of 0 counts as 1. For example, unit CX against UN with EUnQtde 12 turns 2 into 24. Only
// CompletaDadosProduto fills EUnCad and EUnQtde, so on the product path it must run first.
double TEstoque::QuantidadeConvertida() const {
  double fator = (!EUnidade.empty() && EUnidade != EUnCad) ? EUnQtde : 0;
  if (fator == 0) fator = 1;
  return EQuantidade * fator;
}

std::string TEstoque::TravaCadastro(TOrvQuery& q, const char* tabela) {
  // A lock by SELECT, not by a dummy UPDATE: the ERP's triggers on these tables must not fire.
  const std::string trava =
      EDatabase->DriverID == "FB" ? "FOR UPDATE WITH LOCK" : "FOR UPDATE";
  // At most four attempts are made. A lock conflict on attempts 1 to 3 waits and retries, while
  // any other error, or a conflict on the fourth attempt, propagates to the caller.
  for (int tentativa = 1;; ++tentativa) {
    // Each attempt gets its own savepoint scope, confirmed only after the SELECT succeeds, so a
    // failed attempt is left unconfirmed before the next one.
    TPontoSalvamento ponto(*EDatabase);
    try {
      Abre(q, {"SELECT ESTOQUE", "FROM " + Tab(tabela), "WHERE CODIGO = " + Q(ECodigo), trava});
      ponto.Confirma();
      // A code with no row returns empty, which does not match the callers' check for N, so the
      // movement goes ahead as a stocked item.
      return q.IsEmpty() ? std::string() : Texto(q, "ESTOQUE");
    } catch (const std::exception& e) {
      if (tentativa >= 4 || !ConflitoDeBloqueio(e.what())) throw;
    }
    // The wait grows linearly: 200, 400, then 600 ms. No wait follows the fourth attempt because
    // it has already rethrown.
    std::this_thread::sleep_for(std::chrono::milliseconds(200 * tentativa));
  }
}

void TEstoque::CompletaComuns(TOrvQuery& q) {
  // A blank warehouse becomes the first row returned with PRIORIDADE 1, or 0000 when no row has
  // that priority.
  if (Branco(EDeposito)) {
    Abre(q, {"SELECT CODIGO", "FROM " + Tab("DEPOSITO"), "WHERE PRIORIDADE = " + Q("1")});
    EDeposito = q.IsEmpty() ? "0000" : Texto(q, "CODIGO");
  }
  if (EQualidade.empty()) EQualidade = "1";
  if (ETipoBaixa.empty()) ETipoBaixa = "0";
  // Year 0 marks an unset date, which becomes today. The other defaults fill only empty texts,
  // while the warehouse and the employee also replace whitespace-only values.
  if (EData.ano == 0) EData = TDataHora::Hoje();
  if (EDescricao.empty()) EDescricao = "API";
  if (Branco(EFuncionario)) EFuncionario = "API";
}

void TEstoque::CompletaDadosProduto(TOrvQuery& q) {
  if (ECor.empty()) ECor = "0";
  if (ETamanho.empty()) ETamanho = "0";
  // The INNER JOIN and the MAX aggregates take this colour and size's balance rows across every
  // warehouse, lot and quality. With no such rows nothing is read, and the members keep their
  // values. The unit is joined on EUnidade, so an empty or unknown unit leaves UN_QTDE NULL, which
  // reads as 0.
  Abre(q, {"SELECT PR.CUSTO, PR.PRECO, MAX(PA.COMPOSICAO) AS COMPOSICAO, MAX(PA.BARRA) AS BARRA,",
           "MAX(PA.BARRA28) AS BARRA28, MAX(PA.BARRACLI) AS BARRACLI, MAX(PA.ORDEM) AS ORDEM,",
           "PR.UNIDADE, UN.QTDE AS UN_QTDE, MAX(PA.QTDE_MIN) AS QTDE_MIN, MAX(PA.QTDE_MAX) AS QTDE_MAX",
           "FROM " + Tab("PRODUTO") + " PR ",
           "INNER JOIN " + Tab("PA_ITEN") + " PA ON (PR.CODIGO = PA.CODIGO)",
           "LEFT JOIN " + Tab("UNIDADE") + " UN ON (UN.UNIDADE = " + Q(EUnidade) + ")",
           "WHERE PR.CODIGO = " + Q(ECodigo), "AND PA.COR = " + Q(ECor),
           "AND PA.TAM = " + Q(ETamanho), "GROUP BY PR.CUSTO, PR.PRECO, PR.UNIDADE, UN.QTDE"});
  if (!q.IsEmpty()) {
    // Barcodes and unit data are always overwritten from the row. The value fields below are read
    // only when the caller left them at 0 or empty, so values the caller set win.
    EBarra = Texto(q, "BARRA");
    EBarra28 = Texto(q, "BARRA28");
    EBarraCli = Texto(q, "BARRACLI");
    EUnCad = Texto(q, "UNIDADE");
    EUnQtde = Numero(q, "UN_QTDE");
    if (int ordem = static_cast<int>(Numero(q, "ORDEM")); ordem > 0) EOrdem = ordem;
    if (EPreco == 0) EPreco = Numero(q, "PRECO");
    if (ECusto == 0) ECusto = Numero(q, "CUSTO");
    if (EQtdeMin == 0) EQtdeMin = Numero(q, "QTDE_MIN");
    if (EQtdeMax == 0) EQtdeMax = Numero(q, "QTDE_MAX");
    if (EComposicao.empty()) EComposicao = Texto(q, "COMPOSICAO");
  }
  if (ELote.empty()) ELote = "000000";
  CompletaComuns(q);
  if (ETurno.empty()) ETurno = "1";
}

double TEstoque::CalculaCustoMedioProduto(TOrvQuery& q) {
  // QTDE sums every balance row of the product (all colours, sizes, warehouses, lots and
  // qualities), which is the stock CustoMedioProduto expects.
  Abre(q, {"SELECT SUM(PA_ITEN.QUANTIDADE) AS QTDE, MAX(PRODUTO.CUSTO) AS CUSTO, "
           "PRODUTO.UNIDADE AS UNIDADE, UNIDADE.QTDE AS QTDE_UNI",
           "FROM " + Tab("PRODUTO") + " PRODUTO ",
           "INNER JOIN " + Tab("PA_ITEN") + " PA_ITEN ON (PA_ITEN.CODIGO = PRODUTO.CODIGO)",
           "LEFT OUTER JOIN " + Tab("UNIDADE") + " UNIDADE ON (UNIDADE.UNIDADE = " + Q(EUnidade) + ")",
           "WHERE PRODUTO.CODIGO = " + Q(ECodigo), "GROUP BY PRODUTO.UNIDADE, UNIDADE.QTDE"});
  double estoque = 0, custo = 0, fator = 1;
  if (!q.IsEmpty()) {
    estoque = Numero(q, "QTDE");
    custo = Numero(q, "CUSTO");
    // An unknown unit moves unconverted here as in the balance.
    if (!Branco(EUnidade) && Apara(EUnidade) != Texto(q, "UNIDADE") && Numero(q, "QTDE_UNI") != 0)
      fator = Numero(q, "QTDE_UNI");
  }
  const double t = EQuantidade * fator;
  // The value is the converted quantity times ECusto: 2 boxes of 12 at cost 1.5 give t = 24 and u
  // = 36.
  return CustoMedioProduto(estoque, custo, t, t * ECusto, EOperacao);
}

void TEstoque::MovimentaEstoqueProduto(bool Comita) {
  TOrvQuery q(EDatabase);
  // One savepoint scope covers the lock, the balance, the cost and the history; a throw before
  // Confirma leaves the scope unconfirmed.
  TPontoSalvamento ponto(*EDatabase);
  // The lock comes before any read, so the balance and cost below are read while the product is
  // held. A product whose ESTOQUE is N is only logged, and the scope is confirmed without moving
  // stock.
  if (TravaCadastro(q, "PRODUTO") == "N") {
    dm_.InsereLogERP("OBJETO ESTOQUE",
                     "MOVIMENTO DE PRODUTO SEM CONTROLE DE ESTOQUE - " + ECodigo + " TIPO - " + ETipo + ".",
                     TDM::oplMovimentacao, ECodigo, "API", "_001");
    ponto.Confirma();
    if (Comita) EDatabase->CommitRetaining();
    return;
  }
  CompletaDadosProduto(q);
  // A movement with no cost leaves the product's cost alone (it would become 0).
  const bool temCusto = ECusto > 0;
  // The average is computed before the balance changes, so it uses the stock as it stood before
  // this movement.
  const double custo = temCusto ? CalculaCustoMedioProduto(q) : 0;
  const double quantidade = QuantidadeConvertida();
  // The balance row's key is code, quality, colour, size, warehouse and lot, and both UPDATEs
  // below share it.
  const std::string chave[] = {"WHERE CODIGO   = " + Q(ECodigo), "AND TIPO     = " + Q(EQualidade),
                               "AND COR      = " + Q(ECor),     "AND TAM      = " + Q(ETamanho),
                               "AND DEPOSITO = " + Q(EDeposito), "AND LOTE     = " + Q(ELote)};

  Abre(q, {"SELECT 1", "FROM " + Tab("PA_ITEN"), "WHERE CODIGO = " + Q(ECodigo), "AND COR = " + Q(ECor),
           "AND TAM = " + Q(ETamanho), "AND TIPO = " + Q(EQualidade), "AND DEPOSITO = " + Q(EDeposito),
           "AND LOTE = " + Q(ELote)});
  const bool existe = !q.IsEmpty();
  if (EOperacao == opSaida) {
    if (!existe)
      throw std::runtime_error("Saída de Estoque não encontrada. Produto " + ECodigo + ", Cor " + ECor +
                               ", Tamanho " + ETamanho + ", Qualidade " + EQualidade + ", Deposito " +
                               EDeposito + ", Lote " + ELote);
    Prepara(q);
    q.SQL.Add("UPDATE " + Tab("PA_ITEN") + " SET ");
    // Balance rows written without a quantity count as zero.
    q.SQL.Add("QUANTIDADE = COALESCE(QUANTIDADE, 0) - " + N(quantidade));
    for (const auto& l : chave) q.SQL.Add(l);
    // With EExigeSaldo the balance test sits in the WHERE clause, so a short balance makes the
    // UPDATE touch no row. Without it, the balance may go negative.
    if (EExigeSaldo) q.SQL.Add("AND QUANTIDADE >= " + N(quantidade));
    q.TryExecSQL();
    // The row was found to exist above, so zero affected rows here come from the balance test.
    if (EExigeSaldo && q.RowsAffected() == 0) throw EEstoqueInsuficiente();
  } else if (!existe) {
    // CadastraEstoque inserts the row with the converted quantity already in it, so no UPDATE
    // follows.
    CadastraEstoque();
  } else {
    Prepara(q);
    q.SQL.Add("UPDATE " + Tab("PA_ITEN") + " SET ");
    q.SQL.Add("QUANTIDADE = COALESCE(QUANTIDADE, 0) + " + N(quantidade));
    // An entry also rewrites BARRA with the barcode that CompletaDadosProduto read.
    q.SQL.Add(",BARRA = " + Q(EBarra));
    for (const auto& l : chave) q.SQL.Add(l);
    q.TryExecSQL();
  }

  if (temCusto) {
    Prepara(q);
    q.SQL.Add("UPDATE " + Tab("PRODUTO") + " SET ");
    // CUSTO is product-wide, not per colour or size, which matches the sum over all balance rows
    // used to compute it.
    q.SQL.Add("CUSTO = " + N(custo));
    q.SQL.Add("WHERE CODIGO = " + Q(ECodigo));
    q.TryExecSQL();
  }

  Prepara(q);
  // History rows get ORDEM 0. QTDE is the converted quantity, and CUSTO is the movement's own
  // cost, not the new average.
  q.SQL.Add("INSERT INTO " + Tab("PA_MOV"));
  q.SQL.Add("(ORDEM, NUM_DOCTO, CODIGO, COR, TAMANHO, LOTE, DEPOSITO, TIPO, QTDE, TIP_BAI,");
  q.SQL.Add("OPERACAO, DT_MVTO, DESCRICAO, OBSERVACAO, TURNO, PRECO, CUSTO, CODCLI, CODFUN, TP_MOV, HORA)");
  q.SQL.Add("VALUES");
  q.SQL.Add("(0, " + Q(EDocumento) + ", " + Q(ECodigo) + ", " + Q(ECor) + ", " + Q(ETamanho) + ", " +
            Q(ELote) + ", " + Q(EDeposito) + ", " + Q(EQualidade) + ", " + N(quantidade) + ", " +
            Q(ETipoBaixa) + ", " + Q(TextoOperacao()) + ", " + Q(DataSQL(EData)) + ", " + Q(EDescricao) +
            ", " + Q(EObservacao) + ", " + Q(ETurno) + ", " + N(EPreco) + ", " + N(ECusto) + ", " +
            Q(ECliente) + ", " + Q(EFuncionario) + ", " + Q(ETipo) + ", " +
            Q(TDM::HoraSQL(Agora(), false)) + ")");
  q.ExecSQL();
  ponto.Confirma();
  // One commit for the whole movement: balance, cost and history go in together.
  if (Comita) EDatabase->CommitRetaining();

  // Clears the value fields that CompletaDadosProduto fills only when they are zero or empty. A
  // reused object then reads the next product's price, cost, limits and composition instead of
  // keeping these.
  EPreco = 0;
  EQtdeMin = 0;
  EQtdeMax = 0;
  ECusto = 0;
  EComposicao.clear();
}

// Runs CompletaDadosProduto itself with its own query, so a direct caller gets the defaults too.
// It takes no lock and opens no savepoint of its own.
void TEstoque::CadastraEstoque() {
  TOrvQuery q(EDatabase);
  CompletaDadosProduto(q);
  // A non-blank EBarraMat replaces the barcode read from the product.
  if (!Branco(EBarraMat)) EBarra = EBarraMat;
  Prepara(q);
  q.SQL.Add("INSERT INTO " + Tab("PA_ITEN") + "(");
  q.SQL.Add("CODIGO, COR, TAM, TIPO, LOTE, DEPOSITO, BARRA, BARRA28, BARRACLI, QUANTIDADE, ORDEM, "
            "COMPOSICAO, QTDE_MIN, QTDE_MAX, ATIVO) VALUES (");
  q.SQL.Add(Q(ECodigo) + ", " + Q(ECor) + ", " + Q(ETamanho) + ", " + Q(EQualidade) + ", " + Q(ELote) +
            ", " + Q(EDeposito) + ", " + Q(EBarra) + ", " + Q(EBarra28) + ", " + Q(EBarraCli) + ", " +
            N(QuantidadeConvertida()) + ", " + std::to_string(EOrdem) + ", " + Q(EComposicao) + ", " +
            N(EQtdeMin) + ", " + N(EQtdeMax) + ", " + Q("S") + ")");
  q.ExecSQL();
}

// --- Materials ------------------------------------------------------------------------

void TEstoque::CompletaDadosMaterial(TOrvQuery& q) {
  if (ECor.empty()) ECor = "0";
  if (ELote.empty()) ELote = "000000";
  // le reads this code and colour aggregated with MAX over every warehouse and lot, optionally
  // only rows with a positive balance, and reports whether it found any.
  auto le = [&](bool comSaldo) {
    q.Close();
    q.SQL.Clear();
    q.SQL.Add("SELECT MAT_ITEN.CODIGO, MAX(MATERIAL.PRECO) AS PRECO, MAX(MAT_ITEN.PRECO_MED) AS PRECO_MED,");
    q.SQL.Add("MAX(MAT_ITEN.LOCAL) AS LOCAL, MAX(MAT_ITEN.QTD_MINIMA) AS QTD_MINIMA,");
    q.SQL.Add("MAX(MAT_ITEN.QTD_MAXIMA) AS QTD_MAXIMA");
    q.SQL.Add("FROM " + Tab("MAT_ITEN") + " MAT_ITEN ");
    q.SQL.Add("INNER JOIN " + Tab("MATERIAL") + " MATERIAL ON (MATERIAL.CODIGO = MAT_ITEN.CODIGO) ");
    q.SQL.Add("WHERE MAT_ITEN.CODIGO = " + Q(ECodigo));
    q.SQL.Add("AND MAT_ITEN.COR = " + Q(ECor));
    if (comSaldo) q.SQL.Add("AND MAT_ITEN.QTDE > 0");
    q.SQL.Add("GROUP BY MAT_ITEN.CODIGO");
    q.Open();
    return !q.IsEmpty();
  };
  // Rows with a positive balance are preferred. All rows are read only when none has a balance,
  // because || skips le(false) once le(true) is true.
  if (le(true) || le(false)) {
    if (EPreco == 0) EPreco = Numero(q, "PRECO");
    if (ECusto == 0) ECusto = Numero(q, "PRECO_MED");
    if (ELocal.empty()) ELocal = Texto(q, "LOCAL");
    if (EQtdeMin == 0) EQtdeMin = Numero(q, "QTD_MINIMA");
    if (EQtdeMax == 0) EQtdeMax = Numero(q, "QTD_MAXIMA");
    // When a row is found, ECustoAtual is always replaced by the stored average; when none is, it
    // keeps its earlier value. It is the reference for the cost warning.
    ECustoAtual = Numero(q, "PRECO_MED");
  }
  CompletaComuns(q);
}

// Only rows with a positive balance count: Q is their total and M the highest PRECO_MED among
// them. For example, 100 at 2 plus an entry of 50 worth 150 gives (200 + 150) / 150 = 2.3333.
double TEstoque::CalculaPrecoMedioMaterial(TOrvQuery& q, double valor, double quantidade) {
  Abre(q, {"SELECT SUM(QTDE) AS QTDE, MAX(PRECO_MED) AS PRECO_MED FROM " + Tab("MAT_ITEN"),
           "WHERE CODIGO = " + Q(ECodigo), "AND COR = " + Q(ECor), "AND QTDE > 0"});
  return PrecoMedioMaterial(Numero(q, "QTDE"), Numero(q, "PRECO_MED"), valor, quantidade, EOperacao);
}

void TEstoque::CadastraEstoqueMaterial(TOrvQuery& q, double preco) {
  // The new row's QTDE is EQuantidade as given, QTDE_R starts at 0, and PRECO_MED takes the
  // computed average.
  Prepara(q);
  q.SQL.Add("INSERT INTO " + Tab("MAT_ITEN"));
  q.SQL.Add("(CODIGO, COR, DEPOSITO, LOTE, LOCAL, QTD_MINIMA, PRECO_MED, QTDE,");
  q.SQL.Add("QTDE_R, BARRA, QTD_MAXIMA, LARGURA, ATIVO, QUALIDADE)");
  q.SQL.Add("VALUES (");
  q.SQL.Add(Q(ECodigo) + ", " + Q(ECor) + ", " + Q(EDeposito) + ", " + Q(ELote) + ", " + Q(ELocal) + ", " +
            N(EQtdeMin) + ", " + N(preco) + ", " + N(EQuantidade) + ", 0, " + Q(EBarra) + ", " +
            N(EQtdeMax) + ", " + N(ELargura) + ", " + Q("S") + ", " + Q(EQualidade) + ")");
  q.ExecSQL();
}

void TEstoque::MovimentaEstoqueMaterial(bool Comita, bool AtualizaPreco) {
  TOrvQuery q(EDatabase);
  TPontoSalvamento ponto(*EDatabase);
  if (TravaCadastro(q, "MATERIAL") == "N") {
    dm_.InsereLogERP("OBJETO ESTOQUE",
                     "MOVIMENTO DE MATERIAL SEM CONTROLE DE ESTOQUE - " + ECodigo + " TIPO - " + ETipo + ".",
                     TDM::oplMovimentacao, ECodigo, "API", "_001");
    ponto.Confirma();
    if (Comita) EDatabase->CommitRetaining();
    return;
  }
  CompletaDadosMaterial(q);
  // The warning fires only when committing. A cost above 1.5 times the current average is logged:
  // with a current average of 2.00, a new cost of 3.10 exceeds 3.00. With no current average, any
  // positive cost is logged, and the movement still proceeds.
  if (Comita && ECusto > 1.5 * ECustoAtual) {
    std::string texto = "CUSTO FORA DOS PADROES DOCTO:" + EDocumento + " LOTE:" + ELote +
                        " MATERIAL:" + ECodigo + " COR:" + ECor + " CUSTO ATUAL:" +
                        TextoDoFloat(ECustoAtual) + " CUSTO NOVO:" + TextoDoFloat(ECusto) +
                        " QTDE:" + TextoDoFloat(EQuantidade) + " OPERACAO:" + TextoOperacao();
    // The log text is cut to its first 150 bytes.
    dm_.InsereLogERP("OBJETO ESTOQUE", texto.substr(0, 150), TDM::oplMovimentacao, ECodigo, "API", "_001");
  }
  // The average is taken before the balance changes, from the unconverted quantity and its value,
  // ECusto times EQuantidade.
  const double preco = CalculaPrecoMedioMaterial(q, ECusto * EQuantidade, EQuantidade);
  // CompletaDadosMaterial does not set EUnCad or EUnQtde, so the conversion here uses whatever the
  // caller set.
  const double quantidade = QuantidadeConvertida();
  const std::string chave[] = {"WHERE CODIGO  = " + Q(ECodigo), "AND COR       = " + Q(ECor),
                               "AND DEPOSITO  = " + Q(EDeposito), "AND LOTE      = " + Q(ELote)};
  Abre(q, {"SELECT 1", "FROM " + Tab("MAT_ITEN"), "WHERE CODIGO = " + Q(ECodigo), "AND COR = " + Q(ECor),
           "AND DEPOSITO = " + Q(EDeposito), "AND LOTE = " + Q(ELote)});
  const bool existe = !q.IsEmpty();
  if (EOperacao == opSaida) {
    if (!existe)
      throw std::runtime_error("Saída de Estoque não encontrada. Material " + ECodigo + ", Cor " + ECor +
                               ", Deposito " + EDeposito + ", Lote " + ELote);
    Prepara(q);
    q.SQL.Add("UPDATE " + Tab("MAT_ITEN") + " SET ");
    q.SQL.Add("QTDE = COALESCE(QTDE, 0) - " + N(quantidade));
    for (const auto& l : chave) q.SQL.Add(l);
    if (EExigeSaldo) q.SQL.Add("AND QTDE >= " + N(quantidade));
    q.TryExecSQL();
    if (EExigeSaldo && q.RowsAffected() == 0) throw EEstoqueInsuficiente();
  } else if (!existe) {
    CadastraEstoqueMaterial(q, preco);
  } else {
    Prepara(q);
    q.SQL.Add("UPDATE " + Tab("MAT_ITEN") + " SET ");
    q.SQL.Add("QTDE = COALESCE(QTDE, 0) + " + N(quantidade));
    q.SQL.Add(",LOCAL = " + Q(ELocal));
    for (const auto& l : chave) q.SQL.Add(l);
    q.TryExecSQL();
  }
  // The average goes to every row of this code and colour that still has a balance after the move,
  // so a row an exit has just emptied keeps its old price.
  if (AtualizaPreco) {
    Prepara(q);
    q.SQL.Add("UPDATE " + Tab("MAT_ITEN") + " SET ");
    q.SQL.Add("PRECO_MED = " + N(preco));
    q.SQL.Add("WHERE CODIGO = " + Q(ECodigo));
    q.SQL.Add("AND COR      = " + Q(ECor));
    q.SQL.Add("AND QTDE > 0");
    q.TryExecSQL();
  }
  Prepara(q);
  q.SQL.Add("INSERT INTO " + Tab("MAT_MOV"));
  q.SQL.Add("(ORDEM, NUM_DOCTO, CODIGO, COR, LOTE, DEPOSITO, TIPO, QTDE, OPERACAO, DT_MOVTO, DESCRICAO,");
  q.SQL.Add("CODCRE, PRECO, CUSTO, C_CUSTO, MAQUINA, FUNCIONARIO, TP_MOV, GRUPO, HORA)");
  q.SQL.Add("VALUES");
  // Unlike product history, ORDEM here is EOrdem. TIPO takes ETipoBaixa, CODCRE takes ECliente and
  // GRUPO takes EParte.
  q.SQL.Add("(" + std::to_string(EOrdem) + ", " + Q(EDocumento) + ", " + Q(ECodigo) + ", " + Q(ECor) + ", " +
            Q(ELote) + ", " + Q(EDeposito) + ", " + Q(ETipoBaixa) + ", " + N(quantidade) + ", " +
            Q(TextoOperacao()) + ", " + Q(DataSQL(EData)) + ", " + Q(EDescricao) + ", " + Q(ECliente) +
            ", " + N(EPreco) + ", " + N(ECusto) + ", " + Q(ECentroCusto) + ", " + Q(EMaquina) + ", " +
            Q(EFuncionario) + ", " + Q(ETipo) + ", " + Q(EParte) + ", " + Q(TDM::HoraSQL(Agora(), false)) +
            ")");
  q.ExecSQL();
  ponto.Confirma();
  if (Comita) EDatabase->CommitRetaining();
}

int TEstoque::SequenciaMovimento() {
  TOrvQuery q(EDatabase);
  // Returns one past the highest ORDEM among the last 30 days of product history rows. With no
  // rows, NULL reads as 0 and the result is 1.
  Abre(q, {"SELECT MAX(ORDEM) AS ORDEM FROM " + Tab("PA_MOV"), "WHERE DT_MVTO > CURRENT_DATE-30"});
  return static_cast<int>(Numero(q, "ORDEM")) + 1;
}

std::string TEstoque::CodigoTipoMovEstoque(TTipoMovimentoEstoque Tipo) {
  TOrvQuery q(EDatabase);
  // The flag is read at the type's position, so tmeSFNF reads character 12 of TIPO. The first code
  // flagged S is returned, or empty when none is.
  Abre(q, {"SELECT CODIGO FROM " + Tab("TABBAI"),
           "WHERE SUBSTRING(TIPO FROM " + std::to_string(PosicaoTipoMovEstoque(Tipo)) + " FOR 1) = " +
               Q("S")});
  return q.IsEmpty() ? std::string() : Texto(q, "CODIGO");
}

}  // namespace orv
