// Order writing: new orders with their items, commission and delivery records, changes of a
// few header fields, the release flags and the cancellation.
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "common/texto.h"
#include "data/memtable.h"
#include "dm/dm.h"
#include "dm/pedidos.h"

namespace orv {

namespace {

// True when the text is empty after Apara, so a value of only what Apara strips counts as missing.
bool Branco(const std::string& s) { return Apara(s).empty(); }

// A field the dataset lacks reads as empty text, so callers cannot tell a missing column from an
// empty value.
std::string Texto(TOrvDataSet& t, const char* campo) {
  TOrvField* f = t.FindField(campo);
  return f ? f->AsString() : std::string();
}

// The current local time, taken through the POSIX localtime_r into a zeroed struct.
std::tm Agora() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// The match is case-sensitive; callers lowercase the text first where the wording may vary in
// case.
bool Contem(const std::string& texto, const char* parte) {
  return texto.find(parte) != std::string::npos;
}

// Every parameter of `cmd` that names a field of `origem` takes its current value.
void VinculaPorNome(TOrvQuery& cmd, TOrvDataSet& origem, int linha = 0) {
  // Parameters with no field of the same name keep whatever value they had; `linha` is the row of
  // an array-bound command that receives the value.
  for (int i = 0; i < cmd.Params().Count(); ++i) {
    TOrvParam& p = cmd.Params()[i];
    if (TOrvField* f = origem.FindField(p.Name())) p.SetValue(f->Value(), p.DataType(), linha);
  }
}

// Writes the number into rows 0 to `linhas`-1; a command without a NUMERO parameter is left as it
// is.
void DefineNumero(TOrvQuery& cmd, const std::string& numero, int linhas = 1) {
  if (TOrvParam* p = cmd.Params().FindParam("NUMERO"))
    for (int i = 0; i < linhas; ++i) p->SetValue(numero, p->DataType(), i);
}

// A one-shot statement with no parameters, run on its own query object.
void Executa(TOrvDatabase& db, const std::string& sql) {
  TOrvQuery q(&db);
  q.SQL.SetText(sql);
  q.ExecSQL();
}

}  // namespace

// The Firebird markers are tried first, and the first one found ends the search: with no closing
// quote after it, both results stay empty. For example, `violation of PRIMARY or UNIQUE KEY
// constraint "PK_X"` gives indice "PK_X".
ViolacaoDeUnicidade LeViolacaoDeUnicidade(const std::string& erro) {
  ViolacaoDeUnicidade v;
  // Firebird: the constraint (primary or unique key) or the unique index, in double quotes.
  for (const char* marca : {"UNIQUE KEY constraint \"", "in unique index \""}) {
    const size_t a = erro.find(marca);
    if (a == std::string::npos) continue;
    const size_t ini = a + std::char_traits<char>::length(marca);
    const size_t fim = erro.find('"', ini);
    if (fim != std::string::npos) v.indice = erro.substr(ini, fim - ini);
    return v;
  }
  // PostgreSQL: the detail line "Key (cols)=(values) ...", worded so in every language but
  // the word before the parenthesis; the columns may be expressions with parentheses of
  // their own.
  const std::string m = MinusculasAscii(erro);
  // The English phrase is matched in lowercase, while the Portuguese phrases are matched as
  // written.
  if (!Contem(m, "duplicate key value") && !Contem(erro, "restrição de unicidade") &&
      !Contem(erro, "restrição exclusiva"))
    return v;
  // Only the first ")=(" is used, which is the closing parenthesis of the column list.
  const size_t igual = erro.find(")=(");
  if (igual == std::string::npos) return v;
  int nivel = 0;
  // The loop walks back from that ')' and counts depth until the matching '('. In "Key
  // (lower(numero))=(x)", depth goes 1, 2, back to 1 at "(numero", and to 0 at the outer '(',
  // which gives "lower(numero)". An unbalanced text leaves colunas empty.
  for (size_t i = igual + 1; i-- > 0;) {
    if (erro[i] == ')') ++nivel;
    else if (erro[i] == '(' && --nivel == 0) {
      v.colunas = erro.substr(i + 1, igual - i - 1);
      break;
    }
  }
  return v;
}

namespace {

// Whether Firebird's constraint or unique index `nome` is the order's key: one column,
// NUMERO, of `tabela`.
bool IndiceDoNumero(TOrvDatabase& db, const std::string& tabela, const std::string& nome) {
  // The COALESCE takes the index behind the constraint when `nome` is a constraint name; otherwise
  // it treats `nome` as the index name itself. The table name is uppercased before the comparison
  // with RDB$RELATION_NAME.
  TOrvQuery q(&db);
  q.SQL.Add("SELECT TRIM(S.RDB$FIELD_NAME) AS CAMPO");
  q.SQL.Add("FROM RDB$INDICES I");
  q.SQL.Add("JOIN RDB$INDEX_SEGMENTS S ON (S.RDB$INDEX_NAME = I.RDB$INDEX_NAME)");
  q.SQL.Add("WHERE I.RDB$RELATION_NAME = :TABELA");
  q.SQL.Add("AND I.RDB$INDEX_NAME = COALESCE((SELECT C.RDB$INDEX_NAME");
  q.SQL.Add("  FROM RDB$RELATION_CONSTRAINTS C WHERE C.RDB$CONSTRAINT_NAME = :NOME), :NOME)");
  q.ParamByName("TABELA").SetAsString(MaiusculasAscii(tabela));
  q.ParamByName("NOME").SetAsString(nome);
  q.Open();
  std::vector<std::string> campos;
  for (; !q.Eof(); q.Next()) campos.push_back(q.FieldByName("CAMPO").AsString());
  // A compound key that includes NUMERO has more than one segment, so it does not count.
  return campos.size() == 1 && campos[0] == "NUMERO";
}

}  // namespace

// The decision falls through three steps: named columns, then a named Firebird constraint or
// index, then the known message texts.
bool ColisaoDeNumero(TOrvDatabase& db, const std::string& tabela, const std::string& erro) {
  // A unique violation the engine names decides by itself: only the order's key is a
  // collision on the number; any other unique column is the order's own fault, and a new
  // number would only collide again.
  const ViolacaoDeUnicidade v = LeViolacaoDeUnicidade(erro);
  if (!v.colunas.empty()) {
    // Quotes and spaces are dropped before the comparison: "\"NUMERO\"" becomes "numero", while
    // "numero, serie" becomes "numero,serie" and is not a collision.
    std::string c;
    for (char ch : v.colunas)
      if (ch != '"' && ch != ' ') c += ch;
    return MinusculasAscii(c) == "numero";
  }
  if (!v.indice.empty()) return IndiceDoNumero(db, tabela, v.indice);
  // Only texts that name neither columns nor an index reach these fixed patterns.
  const std::string m = MinusculasAscii(erro);
  return (Contem(erro, "UNIQUE KEY") && Contem(erro, "PEDIDO_")) || Contem(erro, "ORA-00001") ||
         Contem(erro, "restrição exclusiva") ||
         (Contem(m, "duplicate key") && Contem(m, "numero")) || Contem(erro, "I/O error 32");
}

// `codigo`, `cor` and `tam` are overwritten for each item visited, so on success they hold the
// last item's values. An empty item table, or a kind other than P or M, returns empty text.
std::string PreChecaItens(TDM& dm, const std::string& tipoPedido, TOrvMemTable& itens,
                          std::string& codigo, std::string& cor, std::string& tam) {
  const std::string tipo = Apara(tipoPedido);
  if (tipo != "P" && tipo != "M") return {};
  for (itens.First(); !itens.Eof(); itens.Next()) {
    codigo = Texto(itens, "CODIGO");
    cor = Texto(itens, "COR");
    tam = Texto(itens, "TAM");
    const std::string barra = Texto(itens, "BARRA");
    TOrvQuery q(&dm.OrvDtERP);
    if (tipo == "P") {
      auto conta = [&](const std::string& tabela, bool porCodigo) {
        q.Close();
        q.SQL.Clear();
        q.SQL.Add("SELECT COUNT(*) TOTAL FROM " + dm.DBLocal(tabela));
        if (porCodigo) {
          q.SQL.Add("WHERE CODIGO = " + QuotedStr(codigo));
          q.SQL.Add("  AND COR = " + QuotedStr(cor));
          q.SQL.Add("  AND TAM = " + QuotedStr(tam));
        } else {
          q.SQL.Add("WHERE BARRA = " + QuotedStr(barra));
          q.SQL.Add("  AND COALESCE(BARRA,'') <> ''");
        }
        q.Open();
        return q.FieldByName("TOTAL").AsLargeInt();
      };
      // The item is looked up by code only when it has no barcode and all three codes are filled;
      // otherwise it is looked up by barcode. An item with neither counts zero, because the
      // barcode query excludes empty barcodes.
      const bool porCodigo = barra.empty() && !codigo.empty() && !cor.empty() && !tam.empty();
      long long total = conta("PA_ITEN", porCodigo);
      // A barcode may also be one of the SKU's extra barcodes; the writer resolves those.
      if (total == 0 && !porCodigo) total = conta("PA_BARRA", false);
      if (total == 0) break;
    } else {
      // Materials match either the barcode or code plus colour; the size is not compared.
      q.SQL.Add("SELECT COUNT(*) TOTAL");
      q.SQL.Add("FROM " + dm.DBLocal("MAT_ITEN"));
      q.SQL.Add("WHERE (BARRA = " + QuotedStr(barra));
      q.SQL.Add("       AND COALESCE(BARRA,'') <> '')");
      q.SQL.Add("OR (CODIGO = " + QuotedStr(codigo));
      q.SQL.Add("    AND COR = " + QuotedStr(cor) + ")");
      q.Open();
      if (q.FieldByName("TOTAL").AsLargeInt() == 0) break;
    }
  }
  // Eof holds only when the loop ran past the last item without a break, so every item was found.
  if (itens.Eof()) return {};
  return "Erro ao processar pedido: Item não existe Codigo: " + codigo + " Cor: " + cor +
         " Tam: " + tam;
}

// Builds one cell per instalment from CONDICAO, each holding its day count padded to three
// characters. An unknown condition, or NRPAR of 0 or less, gives empty text.
std::string TDM::DescCondicao(const std::string& pCodCond) {
  TOrvQuery q(&OrvDtERP);
  q.SQL.Add("SELECT NRPAR, NRDIA, PRAZOINI FROM " + DBLocal("CONDICAO") +
            " WHERE CODCOND = " + QuotedStr(pCodCond));
  q.Open();
  if (q.IsEmpty()) return {};
  const long long nrpar = q.FieldByName("NRPAR").AsLargeInt();
  const long long nrdia = q.FieldByName("NRDIA").AsLargeInt();
  const long long prazoini = q.FieldByName("PRAZOINI").AsLargeInt();
  std::string r;
  for (long long i = 1; i <= nrpar; ++i) {
    long long dias;
    // Worked example with NRDIA 30 and PRAZOINI 0: the days are 0, 30, 60, giving "0  30 60 ".
    // With PRAZOINI 10, the first instalment is raised to 30 because 10 lies below NRDIA, then 60
    // and 90 follow. A count of more than three digits is not padded and widens its cell.
    if (i == 1) dias = (prazoini > 0 && prazoini < nrdia) ? nrdia : prazoini;
    else dias = prazoini != 0 ? nrdia * i : nrdia * (i - 1);
    std::string cel = std::to_string(dias);
    if (cel.size() < 3) cel.append(3 - cel.size(), ' ');
    r += cel;
  }
  return r;
}

// Each flag is applied only when it is "0" or "1". An invalid flag beside a valid one is skipped
// without an error, and the call is refused only when both are invalid. An unknown order throws
// instead of returning text.
std::string TDM::GravarStatusPedido(const std::string& pPedido, const std::string& pStatusCom,
                                    const std::string& pStatusFin, const std::string& pUsuario,
                                    const std::string& pEmpresa) {
  auto valido = [](const std::string& v) { return v == "0" || v == "1"; };
  if (!valido(pStatusCom) && !valido(pStatusFin)) return "status inválido.";
  const std::string tabela = DBLocal("PEDIDO", pEmpresa);
  TOrvQuery q(&OrvDtERP);
  q.SQL.Add("SELECT NUMERO, DT_FATURA, BLOQUEIO, FINANCEIRO");
  q.SQL.Add("FROM " + tabela);
  q.SQL.Add("WHERE NUMERO = " + QuotedStr(pPedido));
  q.Open();
  if (q.IsEmpty()) throw std::runtime_error("pedido inválido.");
  const std::string fatura = TextoDaData(q.FieldByName("DT_FATURA").AsDateTime());
  const std::string sufixo = " POR " + pUsuario + " DATA FATURA " + fatura + ".";

  // The UPDATE and its log entry happen only when the flag differs from the stored one, so a
  // repeated call writes and logs nothing.
  if (valido(pStatusCom) && pStatusCom != q.FieldByName("BLOQUEIO").AsString()) {
    Executa(OrvDtERP, "UPDATE " + tabela + "\r\nSET BLOQUEIO = " + QuotedStr(pStatusCom) +
                          "\r\nWHERE NUMERO = " + QuotedStr(pPedido));
    const bool bloqueia = pStatusCom == "0";
    GeraLogERP(bloqueia ? "BLOQUEIO DO PEDIDO NO COM. " : "LIBERACAO DO PEDIDO NO COM. ",
               "PEDIDO NR. " + pPedido + (bloqueia ? " BLOQUEADO COMERCIAL" : " LIBERADO COMERCIAL") +
                   sufixo,
               oplAlteracao, pPedido, pUsuario, "_001");
  }
  if (valido(pStatusFin) && pStatusFin != q.FieldByName("FINANCEIRO").AsString()) {
    Executa(OrvDtERP, "UPDATE " + tabela + "\r\nSET FINANCEIRO = " + QuotedStr(pStatusFin) +
                          "\r\nWHERE NUMERO = " + QuotedStr(pPedido));
    GeraLogERP("LIBERACAO DO PEDIDO NO FINAN. ",
               "PEDIDO NR. " + pPedido +
                   (pStatusFin == "0" ? " BLOQUEADO FINANCEIRO" : " LIBERADO FINANCEIRO") + sufixo,
               oplAlteracao, pPedido, pUsuario, "_001");
  }
  // Both updates and their logs are committed together, after both steps.
  OrvDtERP.CommitRetaining();
  return {};
}

std::string TDM::GravarCancelarPedido(const std::string& pPedido) {
  TOrvQuery q(&OrvDtERP);
  q.SQL.Add("SELECT 1");
  q.SQL.Add("FROM " + DBLocal("PEDIDO"));
  q.SQL.Add("WHERE NUMERO = " + QuotedStr(pPedido));
  q.Open();
  // The order is looked up in the default company's PEDIDO table, since no company is passed.
  if (q.IsEmpty()) return "pedido inválido.";
  // The open quantity joins what earlier cancellations already moved.
  Executa(OrvDtERP, "UPDATE " + DBLocal("PED_ITEN") +
                        "\r\nSET QTDE_CANC = COALESCE(QTDE_CANC,0) + COALESCE(QTDE,0), QTDE = 0 "
                        "\r\nWHERE NUMERO = " + QuotedStr(pPedido));
  OrvDtERP.CommitRetaining();
  // The log is written after the commit, so the cancellation stays committed even if logging
  // throws.
  GeraLogERP("PEDIDO",
             "CANCELAMENTO DE PEDIDO NR. " + pPedido + " CODIGO: " + pPedido + " CANCELA(S)" +
                 " FATURA(N)" + " EXPEDICAO(N)" + " ESTOQUE(N)" + " ROMANEIO(N)",
             oplMovimentacao, pPedido, "API", "_001");
  return {};
}

namespace {

// The available balance of an item's SKU: stock plus shipped minus the open demand of
// released orders, in the default company.
double SaldoDoItem(TDM& dm, TOrvMemTable& itens, const std::string& pColecoes) {
  const std::string codigo = Texto(itens, "CODIGO"), cor = Texto(itens, "COR"),
                    tam = Texto(itens, "TAM"), deposito = Texto(itens, "DEPOSITO"),
                    barra = Texto(itens, "BARRA");
  // `pColecoes` is inserted into the SQL as given, so it must already be a list of SQL literals;
  // blank text drops the collection filter.
  const std::string colecoes =
      Branco(pColecoes) ? std::string() : "AND PEDIDO.COLECAO IN (" + pColecoes + ")";
  // Each SKU row matched sums its stock, plus the PEDIDO3 quantities, minus the open PED_ITEN
  // quantities of orders whose BLOQUEIO is '1'. The outer SUM adds up all matched rows.
  TOrvQuery q(&dm.OrvDtERP);
  auto& s = q.SQL;
  s.Add("SELECT SUM(TAB.SALDO_ESTOQUE) AS QTDE FROM(SELECT ");
  s.Add("COALESCE(SUM(PA_ITEN.QUANTIDADE),0)");
  s.Add(" + COALESCE((SELECT SUM(PEDIDO3.QTDE) FROM " + dm.DBLocal("PEDIDO3") + " PEDIDO3");
  s.Add("    INNER JOIN " + dm.DBLocal("PEDIDO") + " PEDIDO ON (PEDIDO.NUMERO = PEDIDO3.NUMERO)");
  s.Add("    WHERE PEDIDO3.CODIGO = PA_ITEN.CODIGO AND PEDIDO3.COR = PA_ITEN.COR");
  s.Add("    AND PEDIDO3.TAM = PA_ITEN.TAM AND PEDIDO3.QTDE > 0 " + colecoes + "),0)");
  s.Add(" - COALESCE((SELECT SUM(PED_ITEN.QTDE) FROM " + dm.DBLocal("PED_ITEN") + " PED_ITEN");
  s.Add("    INNER JOIN " + dm.DBLocal("PEDIDO") + " PEDIDO ON (PEDIDO.NUMERO = PED_ITEN.NUMERO)");
  s.Add("    WHERE PEDIDO.BLOQUEIO = " + QuotedStr("1"));
  s.Add("    AND PED_ITEN.CODIGO = PA_ITEN.CODIGO AND PED_ITEN.COR = PA_ITEN.COR");
  s.Add("    AND PED_ITEN.TAM = PA_ITEN.TAM AND PED_ITEN.QTDE > 0 " + colecoes + "),0) AS SALDO_ESTOQUE");
  s.Add("FROM " + dm.DBLocal("PRODUTO") + " PRODUTO");
  s.Add("LEFT JOIN " + dm.DBLocal("PA_ITEN") + " PA_ITEN ON (PA_ITEN.CODIGO = PRODUTO.CODIGO)");
  s.Add("LEFT JOIN " + dm.DBLocal("TABTAM") + " TABTAM ON (TABTAM.TAM = PA_ITEN.TAM)");
  s.Add("WHERE PRODUTO.CODIGO = :CODIGO ");
  if (!cor.empty()) s.Add("AND PA_ITEN.COR = " + QuotedStr(cor));
  if (!tam.empty()) s.Add("AND PA_ITEN.TAM = " + QuotedStr(tam));
  // The barcode narrows the lookup only when both colour and size are empty; otherwise colour and
  // size decide alone.
  if (cor.empty() && tam.empty() && !barra.empty()) s.Add("AND PA_ITEN.BARRA = " + QuotedStr(barra));
  if (!deposito.empty()) s.Add("AND PA_ITEN.DEPOSITO = " + QuotedStr(deposito));
  s.Add("GROUP BY PRODUTO.CODIGO,  PA_ITEN.CODIGO, PA_ITEN.COR, PA_ITEN.TAM, TABTAM.ACRESCIMO) AS TAB");
  q.ParamByName("CODIGO").SetAsString(codigo);
  q.Open();
  // An empty result counts as a balance of 0.
  return q.IsEmpty() ? 0 : q.FieldByName("QTDE").AsFloat();
}

// The SKU of an item by its own kind; empty text when found (the item then carries it).
std::string ResolveItem(TDM& dm, TOrvMemTable& itens) {
  const std::string tipo = Apara(Texto(itens, "TIPO"));
  const std::string codigo = Texto(itens, "CODIGO"), cor = Texto(itens, "COR"),
                    tam = Texto(itens, "TAM"), barra = Texto(itens, "BARRA");
  const std::string naoExiste = "Erro ao processar pedido: Item não existe Codigo: " + codigo +
                                " Cor: " + cor + " Tam: " + tam;
  TOrvQuery q(&dm.OrvDtERP);
  // Reuses one query for each lookup and reports whether it returned any row. The last lookup run
  // is the one left open for the copy below.
  auto abre = [&](std::initializer_list<std::string> linhas) {
    q.Close();
    q.SQL.Clear();
    for (const auto& l : linhas) q.SQL.Add(l);
    q.Open();
    return !q.IsEmpty();
  };
  bool achou;
  if (tipo == "P") {
    // The || runs the PA_BARRA lookup only when PA_ITEN found nothing, by barcode or by full code.
    achou = abre({"SELECT DISTINCT CODIGO, COR, TAM", "FROM " + dm.DBLocal("PA_ITEN"),
                  "WHERE (BARRA = " + QuotedStr(barra), "       AND COALESCE(BARRA,'') <> '')",
                  "OR (CODIGO = " + QuotedStr(codigo), "    AND COR = " + QuotedStr(cor),
                  "    AND TAM = " + QuotedStr(tam) + ")"}) ||
            abre({"SELECT DISTINCT CODIGO, COR, TAM", "FROM " + dm.DBLocal("PA_BARRA"),
                  "WHERE BARRA = " + QuotedStr(barra), "AND COALESCE(BARRA,'') <> ''"});
  } else if (tipo == "M") {
    // Materials carry no size, so the size is fixed to '0' for the item.
    achou = abre({"SELECT DISTINCT CODIGO, COR, CAST('0' AS VARCHAR(1)) AS TAM",
                  "FROM " + dm.DBLocal("MAT_ITEN"), "WHERE (BARRA = " + QuotedStr(barra),
                  "       AND COALESCE(BARRA,'') <> '')", "OR (CODIGO = " + QuotedStr(codigo),
                  "    AND COR = " + QuotedStr(cor) + ")"});
  } else {
    return "tipo inválido";
  }
  // An item that matches no SKU would be stored under codes nobody can ship.
  if (!achou) return naoExiste;
  // Without an ORDER BY, the row taken when several distinct SKUs match is whichever the engine
  // returns first.
  q.First();
  itens.Edit();
  itens.FieldByName("CODIGO").SetAsString(q.FieldByName("CODIGO").AsString());
  itens.FieldByName("COR").SetAsString(q.FieldByName("COR").AsString());
  itens.FieldByName("TAM").SetAsString(q.FieldByName("TAM").AsString());
  itens.Post();
  return {};
}

}  // namespace

// A header that carries NUMERO changes that order; a header without one creates a new order. On
// failure the result is empty text, with the reason in sErro, and the stock failures are listed in
// oRetSaldo with bErroSaldo set.
std::string TDM::GravarPedido(const std::string& pObsProducao, const std::string& pEmpresa,
                              TOrvMemTable& pTbPedido, TOrvMemTable& pTbItens,
                              const std::string& pValidaSaldo, std::string& /*pErro*/,
                              const std::string& pColecoes) {
  // The error state is cleared on every call, so it describes only this request.
  sErro.clear();
  bErroSaldo = false;
  oRetSaldo.clear();
  pTbPedido.First();
  const std::string tabPedido = DBLocal("PEDIDO", pEmpresa);

  if (!pTbPedido.FieldByName("NUMERO").IsNull()) {
    const std::string numero = pTbPedido.FieldByName("NUMERO").AsString();
    if (Branco(numero)) {
      sErro = "pedido inválido para alteração.";
      return {};
    }
    TOrvQuery q(&OrvDtERP);
    q.SQL.Add("SELECT 1");
    q.SQL.Add("FROM " + tabPedido);
    q.SQL.Add("WHERE NUMERO = " + QuotedStr(numero));
    q.Open();
    if (q.IsEmpty()) {
      sErro = "pedido não encontrado para alteração.";
      return {};
    }
    // DT_ALTERA is always set; each of the five fields joins the UPDATE only when the header has
    // it and it is not null.
    std::string sql = "UPDATE " + tabPedido + "\r\nSET DT_ALTERA = " + QuotedStr(HoraSQL(Agora(), true));
    auto campo = [&](const char* nome) -> TOrvField* {
      TOrvField* f = pTbPedido.FindField(nome);
      return f && !f->IsNull() ? f : nullptr;
    };
    if (auto* f = campo("TAB_TRANS")) sql += ", TAB_TRANS = " + QuotedStr(f->AsString());
    if (auto* f = campo("FRETE")) sql += ", FRETE = " + PermanecePonto(f->AsFloat());
    if (auto* f = campo("ENTREGA")) sql += ", ENTREGA = " + QuotedStr(DataSQL(f->AsDateTime()));
    if (auto* f = campo("PERIODO")) sql += ", PERIODO = " + QuotedStr(f->AsString());
    if (auto* f = campo("OBS")) sql += ", OBS = " + QuotedStr(f->AsString());
    sql += "\r\nWHERE NUMERO = " + QuotedStr(numero);
    Executa(OrvDtERP, sql);
    OrvDtERP.CommitRetaining();
    return numero;
  }

  // Customer, by tax number or code.
  {
    const std::string cnpj = Texto(pTbPedido, "CNPJ"), codcli = Texto(pTbPedido, "CODCLI");
    TOrvQuery q(&OrvDtERP);
    q.SQL.Add("SELECT CODCLI, CNPJ");
    q.SQL.Add("FROM " + DBLocal("ENTIDADE"));
    // "1 = 2" matches nothing, so each key that is given adds an OR. With neither key, the lookup
    // finds nothing and the order is refused. If the two keys match different customers, the first
    // row returned wins.
    q.SQL.Add("WHERE 1 = 2");
    if (!Branco(cnpj)) q.SQL.Add("OR CNPJ = " + QuotedStr(MascaraCNPJ(cnpj)));
    if (!Branco(codcli)) q.SQL.Add("OR CODCLI = " + QuotedStr(codcli));
    q.Open();
    if (q.IsEmpty()) {
      sErro = "codcli/cnpj inválido.";
      return {};
    }
    // The stored CODCLI and CNPJ replace the request's values, so later steps use the registered
    // ones.
    pTbPedido.Edit();
    pTbPedido.FieldByName("CODCLI").SetAsString(q.FieldByName("CODCLI").AsString());
    pTbPedido.FieldByName("CNPJ").SetAsString(q.FieldByName("CNPJ").AsString());
    pTbPedido.Post();
  }

  // The customer's own order number, once per company; orders without one are not compared.
  const std::string pedCli = Texto(pTbPedido, "PED_CLI");
  if (!Branco(pedCli)) {
    TOrvQuery q(&OrvDtERP);
    q.SQL.Add("SELECT NUMERO");
    q.SQL.Add("FROM " + tabPedido);
    q.SQL.Add("WHERE PED_CLI = " + QuotedStr(pedCli));
    q.Open();
    if (!q.IsEmpty()) {
      sErro = "Erro ao processar pedido: Pedido " + pedCli +
              " já está registrado no sistema ZENDRA com o número " +
              q.FieldByName("NUMERO").AsString();
      return {};
    }
  }

  if (pTbItens.RecordCount() == 0) {
    sErro = "Pedido não pode ser gravado sem itens.";
    return {};
  }
  // A required field the header lacks reads as empty and fails the same way as a blank one.
  static const std::pair<const char*, const char*> obrigatorios[] = {
      {"CODREP", "codrep inválido"},        {"TAB_TRANS", "tab_trans inválido"},
      {"DT_EMISSAO", "dt_emissao inválido"}, {"DT_FATURA", "dt_fatura inválido"},
      {"ENTREGA", "entrega inválido"}};
  for (const auto& [campo, msg] : obrigatorios) {
    if (Branco(Texto(pTbPedido, campo))) {
      sErro = msg;
      return {};
    }
  }

  // Blank release flags take the values from BuscaParametro before the header is bound to its
  // INSERT.
  pTbPedido.Edit();
  if (Branco(Texto(pTbPedido, "FINANCEIRO")))
    pTbPedido.FieldByName("FINANCEIRO").SetAsString(BuscaParametro("VEN", 210));
  if (Branco(Texto(pTbPedido, "BLOQUEIO")))
    pTbPedido.FieldByName("BLOQUEIO").SetAsString(BuscaParametro("VEN", 160));
  pTbPedido.Post();

  // All items are resolved before anything is written; the first one that fails stops the order.
  for (pTbItens.First(); !pTbItens.Eof(); pTbItens.Next()) {
    std::string erro = ResolveItem(*this, pTbItens);
    if (!erro.empty()) {
      sErro = erro;
      return {};
    }
  }
  // Sorting by SKU keeps items of the same CODIGO next to each other, which the ORDEM numbering
  // below relies on.
  pTbItens.SetIndexFieldNames("CODIGO;COR;TAM");

  if (pValidaSaldo == "S") {
    for (pTbItens.First(); !pTbItens.Eof(); pTbItens.Next()) {
      const double qtde = pTbItens.FieldByName("QTDE").AsFloat();
      // Items without a code, or with a quantity of zero or less, are not checked.
      if (Branco(Texto(pTbItens, "CODIGO")) || qtde <= 0) continue;
      // Both sides are truncated before the comparison: a balance of 2.9 against a quantity of 3
      // gives 2 - 3 = -1, so the item is listed; a balance of 3.7 against 3.2 gives 0 and passes.
      const long long saldo = static_cast<long long>(std::trunc(SaldoDoItem(*this, pTbItens, pColecoes)));
      if (saldo - static_cast<long long>(std::trunc(qtde)) < 0)
        oRetSaldo.push_back({Texto(pTbItens, "CODIGO"), Texto(pTbItens, "COR"), Texto(pTbItens, "TAM")});
    }
    if (!oRetSaldo.empty()) {
      bErroSaldo = true;
      sErro = "Pedido inválido, Item com estoque insuficiente: ";
      return {};
    }
  }

  auto insPedido = MontaInsert(OrvDtERP, tabPedido);
  VinculaPorNome(*insPedido, pTbPedido);
  auto insItens = MontaInsert(OrvDtERP, DBLocal("PED_ITEN", pEmpresa));
  const int n = pTbItens.RecordCount();
  // One parameter row per item, so all items go in a single array execution.
  insItens->Params().SetArraySize(n);
  {
    int linha = 0, ordem = 0;
    std::string anterior;
    for (pTbItens.First(); !pTbItens.Eof(); pTbItens.Next(), ++linha) {
      const std::string codigo = Texto(pTbItens, "CODIGO");
      // ORDEM increases each time CODIGO changes: codes A, A, B get 1, 1, 2.
      if (linha == 0 || codigo != anterior) ++ordem;
      anterior = codigo;
      VinculaPorNome(*insItens, pTbItens, linha);
      if (TOrvParam* p = insItens->Params().FindParam("ORDEM")) p->SetValue(int64_t{ordem}, p->DataType(), linha);
      TOrvField* nr = pTbItens.FindField("NR_ITEM");
      // NR_ITEM takes the ORDEM value only when the item brings none of its own.
      if (TOrvParam* p = insItens->Params().FindParam("NR_ITEM"); p && (!nr || nr->IsNull()))
        p->SetValue(int64_t{ordem}, p->DataType(), linha);
    }
  }
  auto insComissao = MontaInsert(OrvDtERP, DBLocal("PED_COM", pEmpresa));
  VinculaPorNome(*insComissao, pTbPedido);

  // A number another request took first collides on the key: take the next one. The
  // savepoint keeps a failed INSERT from spoiling the transaction where the engine would.
  std::string numero;
  // Each attempt draws a fresh number. A failure that is not a number collision rethrows at once,
  // and the sixth failed attempt (tentativa 5) rethrows as well.
  for (int tentativa = 0;; ++tentativa) {
    numero = ProximoERP(pEmpresa, "PEDIDO", "NUMERO", 5);
    DefineNumero(*insPedido, numero);
    Executa(OrvDtERP, "SAVEPOINT ORV_PEDIDO");
    try {
      insPedido->ExecSQL();
      break;
    } catch (const std::exception& e) {
      try {
        // Rolling back to the savepoint may fail in turn; that failure is swallowed so the
        // original error decides.
        Executa(OrvDtERP, "ROLLBACK TO SAVEPOINT ORV_PEDIDO");
      } catch (const std::exception&) {
        // Already gone with the transaction the failed command rolled back.
      }
      if (tentativa >= 5 || !ColisaoDeNumero(OrvDtERP, tabPedido, e.what())) throw;
    }
  }
  // Items and commission receive the number only after the header INSERT has succeeded.
  DefineNumero(*insItens, numero, n);
  DefineNumero(*insComissao, numero);

  Executa(OrvDtERP, "UPDATE " + tabPedido + "\r\nSET DT_ALTERA = " +
                        QuotedStr(HoraSQL(Agora(), true)) + "\r\nWHERE NUMERO = " + QuotedStr(numero));
  insItens->Execute(n);
  insComissao->ExecSQL();

  {
    // The delivery text is written only when the customer's CEP joins both CADCEP and CIDADE;
    // otherwise no PEDIDO4 row is created.
    TOrvQuery q(&OrvDtERP);
    q.SQL.Add("SELECT ENTIDADE.END_ENT, ENTIDADE.NUM_ENT, ENTIDADE.COMP_ENT, ENTIDADE.CEP_ENT,");
    q.SQL.Add("ENTIDADE.BAIRRO_ENT, CIDADE.NOME_CID, CIDADE.COD_EST");
    q.SQL.Add("FROM " + DBLocal("ENTIDADE") + " ENTIDADE");
    q.SQL.Add("INNER JOIN " + DBLocal("CADCEP") + " CADCEP ON (ENTIDADE.CEP_ENT = CADCEP.CEP)");
    q.SQL.Add("INNER JOIN " + DBLocal("CIDADE") + " CIDADE ON (CADCEP.COD_CID = CIDADE.COD_CID)");
    q.SQL.Add("WHERE ENTIDADE.CODCLI = " + QuotedStr(Texto(pTbPedido, "CODCLI")));
    q.Open();
    if (!q.IsEmpty()) {
      auto c = [&](const char* nome) { return q.FieldByName(nome).AsString(); };
      const std::string texto = "ENDERECO DE ENTREGA:\r\n" + c("END_ENT") + " - " + c("NUM_ENT") +
                                " - " + c("COMP_ENT") + "\r\nCEP: " + c("CEP_ENT") + " - " +
                                c("BAIRRO_ENT") + "\r\n" + c("NOME_CID") + " - " + c("COD_EST");
      Executa(OrvDtERP, "INSERT INTO " + DBLocal("PEDIDO4", pEmpresa) +
                            "(NUMERO, AGENDAMENTO, OBS_PRODUCAO)\r\nVALUES(" + QuotedStr(numero) +
                            "," + QuotedStr(texto) + "," + QuotedStr(pObsProducao) + ")");
    }
  }
  // The header, items, commission and delivery row are committed together.
  OrvDtERP.CommitRetaining();
  return numero;
}

}  // namespace orv
