// Stock operations of the data module: the manual stock movement, the recent movements of
// a warehouse and the stock quantity that shipping and the retail sale check.
#include <chrono>
#include <ctime>

#include "common/texto.h"
#include "data/memtable.h"
#include "data/query.h"
#include "dm/dm.h"
#include "dm/estoque.h"
#include "dm/pedidos.h"

namespace orv {

namespace {

// A missing field reads as empty text, so an absent header or item column fails the checks below.
std::string Campo(TOrvDataSet& t, const char* nome) {
  TOrvField* f = t.FindField(nome);
  return f ? f->AsString() : std::string();
}

// The first n characters of a UTF-8 text.
std::string Primeiros(const std::string& s, size_t n) {
  // i advances one byte per character and then over continuation bytes (10xxxxxx), so the cut
  // never splits a multibyte sequence: for ação with n = 2 the result is aç, three bytes long.
  size_t i = 0;
  for (size_t c = 0; i < s.size() && c < n; ++c) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
}

// Writes the verdict on the current row only, so callers must position the cursor before calling.
void Marca(TOrvMemTable& itens, bool valido, const std::string& motivo) {
  itens.Edit();
  itens.FieldByName("VALIDO").SetAsBoolean(valido);
  itens.FieldByName("MOTIVO").SetAsString(motivo);
  itens.Post();
}

// Dates become day counts, so subtracting two of them gives a number of days.
int64_t DiasDe(const TDataHora& d) { return DiasDesde1899(d.ano, d.mes, d.dia); }

}  // namespace

std::string TDM::Estoque(TOrvMemTable& pTbCapa, TOrvMemTable& pTbItens) {
  try {
    // Only the first header row is read, and any header fault returns its message before any item
    // is looked at.
    pTbCapa.First();
    const std::string documento = Campo(pTbCapa, "DOCUMENTO"), operacao = Campo(pTbCapa, "OPERACAO"),
                      tipoBai = Campo(pTbCapa, "TIPO_BAI"), funcionario = Campo(pTbCapa, "FUNCIONARIO");
    if (Apara(documento).empty()) return "documento inválido.";
    if (operacao != "S" && operacao != "E") return "operacao inválida.";
    const bool saida = operacao == "S";
    TOrvQuery q(&OrvDtERP);
    // abre shares q, so each check replaces the previous result; it reports whether any row came
    // back.
    auto abre = [&](std::initializer_list<std::string> linhas) {
      q.Close();
      q.SQL.Clear();
      for (const auto& l : linhas) q.SQL.Add(l);
      q.Open();
      return !q.IsEmpty();
    };
    if (!abre({"SELECT CODIGO", "FROM " + DBLocal("TABBAI"), "WHERE CODIGO = " + QuotedStr(tipoBai)}))
      return "tipo_bai inválido.";
    if (!abre({"SELECT CODIGO", "FROM " + DBLocal("PESSOAL"), "WHERE CODIGO = " + QuotedStr(funcionario)}))
      return "funcionario inválido.";

    const std::string selecao = "SELECT PA_ITEN.CODIGO, PA_ITEN.COR, PA_ITEN.TAM, PA_ITEN.QUANTIDADE ";
    const std::string origem = "FROM " + DBLocal("PA_ITEN") + " PA_ITEN";
    // This first pass resolves and validates every item before anything moves.
    for (pTbItens.First(); !pTbItens.Eof(); pTbItens.Next()) {
      const std::string barra = QuotedStr(Campo(pTbItens, "BARRA"));
      // The barcode is looked up as BARRA first, then as BARRACLI. When several rows match, the
      // first row returned supplies the code, colour and size.
      if (!abre({selecao, origem, "WHERE PA_ITEN.BARRA = " + barra}) &&
          !abre({selecao, origem, "WHERE PA_ITEN.BARRACLI = " + barra})) {
        Marca(pTbItens, false, "Item não encontrado.");
        continue;
      }
      // Code, colour and size come from the balance row, while lot, warehouse and quality stay as
      // the item gave them.
      pTbItens.Edit();
      pTbItens.FieldByName("CODIGO").SetAsString(q.FieldByName("CODIGO").AsString());
      pTbItens.FieldByName("COR").SetAsString(q.FieldByName("COR").AsString());
      pTbItens.FieldByName("TAM").SetAsString(q.FieldByName("TAM").AsString());
      pTbItens.Post();
      // A negative exit would add stock, a negative entry take it away.
      if (pTbItens.FieldByName("QTDE").AsFloat() <= 0) {
        Marca(pTbItens, false, "Quantidade inválida.");
        continue;
      }
      // Marking the item valid here also clears any earlier reason on its row.
      Marca(pTbItens, true, "");
    }

    if (saida) {
      for (pTbItens.First(); !pTbItens.Eof(); pTbItens.Next()) {
        if (!pTbItens.FieldByName("VALIDO").AsBoolean()) continue;
        double saldo = 0;
        // The pre-check reads the balance row of this SKU, lot, warehouse and quality. With no
        // such row the balance is 0, so any exit fails.
        if (abre({selecao, origem, "WHERE PA_ITEN.CODIGO = " + QuotedStr(Campo(pTbItens, "CODIGO")),
                  "AND PA_ITEN.COR = " + QuotedStr(Campo(pTbItens, "COR")),
                  "AND PA_ITEN.TAM = " + QuotedStr(Campo(pTbItens, "TAM")),
                  "AND PA_ITEN.LOTE = " + QuotedStr(Campo(pTbItens, "LOTE")),
                  "AND PA_ITEN.DEPOSITO = " + QuotedStr(Campo(pTbItens, "DEPOSITO")),
                  "AND PA_ITEN.TIPO = " + QuotedStr(Campo(pTbItens, "QUALIDADE"))}))
          saldo = q.FieldByName("QUANTIDADE").AsFloat();
        if (pTbItens.FieldByName("QTDE").AsFloat() > saldo) Marca(pTbItens, false, "Estoque insuficiente.");
      }
    }
    q.Close();
    // The checks read only; each item then moves in a transaction of its own.
    OrvDtERP.CommitRetaining();

    for (pTbItens.First(); !pTbItens.Eof(); pTbItens.Next()) {
      if (!pTbItens.FieldByName("VALIDO").AsBoolean()) continue;
      const std::string codigo = Campo(pTbItens, "CODIGO");
      try {
        // A fresh TEstoque is built for each item, so nothing filled for one item carries into the
        // next.
        TEstoque e(*this);
        e.ECodigo = codigo;
        e.ECor = Campo(pTbItens, "COR");
        e.ETamanho = Campo(pTbItens, "TAM");
        e.EDeposito = Campo(pTbItens, "DEPOSITO");
        e.ELote = Campo(pTbItens, "LOTE");
        e.EQualidade = Campo(pTbItens, "QUALIDADE");
        e.EQuantidade = pTbItens.FieldByName("QTDE").AsFloat();
        e.EFuncionario = funcionario;
        e.EDocumento = documento;
        e.ETipoBaixa = tipoBai;
        e.EDescricao = "API";
        e.EData = TDataHora::Hoje();
        e.ETipo = "MN";
        e.EOperacao = saida ? opSaida : opEntrada;
        // The check above counts neither earlier items nor other requests; the move does.
        e.EExigeSaldo = saida;
        // Comita is false because the commit below keeps the movement and its log row together.
        e.MovimentaEstoqueProduto(false);
        InsereLogERP("ESTOQUE DE PRODUTO",
                     std::string(saida ? "SAIDA" : "ENTRADA") + " DE ESTOQUE DE PRODUTO " + codigo +
                         " - " + documento,
                     oplMovimentacao, codigo, "API", "_001");
        OrvDtERP.CommitRetaining();
      } catch (const std::exception& ex) {
        // Nothing of this item may reach the next item's commit.
        try {
          // A failing rollback is swallowed so the item still gets marked.
          OrvDtERP.RollbackRetaining();
        } catch (...) {
        }
        // The reason keeps at most 100 characters of the error text.
        Marca(pTbItens, false, Primeiros(ex.what(), 100));
      }
    }
    // The result is empty even when items failed, because each item's VALIDO and MOTIVO carry its
    // outcome.
    return "";
  } catch (const std::exception& e) {
    const std::string msg = std::string("Não foi possível processar estoque: ") + e.what();
    GeraLog(msg);
    return msg;
  }
}

std::string TDM::MovimentacaoLista(const std::string& sData, const std::string& sHora,
                                   const std::string& sDeposito, const std::string& sOperacao,
                                   const std::string& sPagina, TOrvQuery& oQry) {
  const std::string prefixo = "Não foi possível buscar movimentação: ";
  try {
    TDataHora data;
    if (!LeDataRegional(sData, data)) data = TDataHora{};
    data = data.SoData();
    // Dates 6 or more days back are refused: 5 days before today passes and 6 fails. A future date
    // gives a negative difference and passes.
    if (DiasDe(TDataHora::Hoje()) - DiasDe(data) >= 6) return prefixo + "data inválida.";
    TDataHora inicio;
    // The start moment joins the same date text with the time; an unreadable pair falls back to a
    // default TDataHora.
    if (!LeDataRegional(sData + " " + sHora, inicio)) inicio = TDataHora{};
    // A movement is at or after the moment when its day is later, or the same day at or
    // after that time: the date and time columns compared as they are.
    std::string sql = "SELECT NUM_DOCTO, CODIGO, COR, TAMANHO, QTDE, OPERACAO, DT_MVTO\r\n";
    sql += "FROM " + DBLocal("PA_MOV") + "\r\n";
    sql += "WHERE DT_MVTO >= " + QuotedStr(DataSQL(data)) + "\r\n";
    sql += "AND (DT_MVTO > " + QuotedStr(DataSQL(inicio)) + " OR (DT_MVTO = " +
           QuotedStr(DataSQL(inicio)) + " AND HORA >= " + QuotedStr(HoraSQL(inicio.ParaTm(), false)) +
           "))\r\n";
    sql += "AND DEPOSITO = " + QuotedStr(sDeposito) + "\r\n";
    // The operation filter applies only when the value is not blank, and the value is compared
    // untrimmed.
    if (!Apara(sOperacao).empty()) sql += "AND OPERACAO = " + QuotedStr(sOperacao) + "\r\n";
    // The table has no key: a movement's number and its SKU and lot tell its rows apart, so
    // that a page holds the same rows on every call.
    sql += "ORDER BY DT_MVTO, HORA, ORDEM, NUM_DOCTO, CODIGO, COR, TAMANHO, LOTE";
    oQry.Close();
    oQry.SQL.SetText(MontarSQLPaginacao(sql, sPagina));
    oQry.Open();
    // An empty page comes back as an error message, not as an empty success.
    if (oQry.IsEmpty()) return prefixo + "Nenhum registro encontrado.";
    return "";
  } catch (const std::exception& e) {
    GeraLog(prefixo + e.what());
    return prefixo + e.what();
  }
}

double TDM::QtdeEstoque(const std::string& Empresa, const std::string& Codigo, const std::string& Cor,
                        const std::string& Tam, const std::string& Lote, const std::string& Deposito,
                        const std::string& Qualidade, const std::string& Tipo) {
  TOrvQuery q(&OrvDtERP);
  // Tipo P reads product balances, matching Qualidade against TIPO. Any other value reads
  // materials, where Qualidade is ignored. An empty lot, warehouse or quality drops that filter,
  // so the sum covers every value of it.
  if (Tipo == "P") {
    q.SQL.Add("SELECT SUM(QUANTIDADE) AS QTDE FROM " + DBLocal("PA_ITEN", Empresa));
    q.SQL.Add("WHERE CODIGO = " + QuotedStr(Codigo));
    q.SQL.Add("AND COR = " + QuotedStr(Cor));
    q.SQL.Add("AND TAM = " + QuotedStr(Tam));
    if (!Lote.empty()) q.SQL.Add("AND LOTE = " + QuotedStr(Lote));
    if (!Deposito.empty()) q.SQL.Add("AND DEPOSITO = " + QuotedStr(Deposito));
    if (!Qualidade.empty()) q.SQL.Add("AND TIPO = " + QuotedStr(Qualidade));
  } else {
    q.SQL.Add("SELECT SUM(QTDE) AS QTDE FROM " + DBLocal("MAT_ITEN", Empresa));
    q.SQL.Add("WHERE CODIGO = " + QuotedStr(Codigo));
    q.SQL.Add("AND COR = " + QuotedStr(Cor));
    if (!Lote.empty()) q.SQL.Add("AND LOTE = " + QuotedStr(Lote));
    if (!Deposito.empty()) q.SQL.Add("AND DEPOSITO = " + QuotedStr(Deposito));
  }
  q.Open();
  return q.IsEmpty() ? 0.0 : q.FieldByName("QTDE").AsFloat();
}

}  // namespace orv
