// Storage locations in the data module: the locations (free or occupied), what one holds,
// placing a scanned box, production package or material lot (or taking it off its place),
// and releasing the places of an invoice's boxes.
#include <initializer_list>
#include <vector>

#include "common/texto.h"
#include "data/query.h"
#include "dm/dm.h"
#include "dm/linhas_sql.h"
#include "dm/locais.h"

namespace orv {

namespace {

// Quotes text for SQL by doubling each apostrophe, so O'B becomes 'O''B'.
std::string Q(const std::string& s) {
  return QuotedStr(s);
}

// Keeps the first n UTF-8 characters rather than bytes: each step moves past one lead byte and its
// continuation bytes. For "AÇ" (A, then 0xC3 0x87), n = 1 stops at index 1 and gives "A"; n = 2
// runs to index 3 and keeps both.
std::string Primeiros(const std::string& s, size_t n) {
  size_t i = 0;
  for (size_t c = 0; i < s.size() && c < n; ++c) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
}

}  // namespace

// Opens pQry on the company's locations, filtered by occupancy and type; returns empty on success,
// or the error text after logging it.
std::string TDM::BuscarLocalLista(const std::string& pTipo, const std::string& pLiberado,
                                  const std::string& pEmpresa, TOrvQuery& pQry) {
  try {
    const std::string pedido3 = DBLocal("PEDIDO3", pEmpresa),
                      pacote = DBLocal("PCP_PACOTE", pEmpresa);
    pQry.Close();
    pQry.SQL.Clear();
    pQry.SQL.Add("SELECT LOCAL.CODIGO, LOCAL.DESCRICAO, LOCAL.TIPO");
    pQry.SQL.Add("FROM " + DBLocal("LOCAL", pEmpresa) + " LOCAL");
    pQry.SQL.Add("WHERE 1 = 1");
    // "S" keeps only locations that no expedition box and no production package points at.
    if (pLiberado == "S") {
      pQry.SQL.Add("AND NOT EXISTS (SELECT 1 FROM " + pedido3 +
                   " P3 WHERE P3.LOCAL = LOCAL.CODIGO)");
      pQry.SQL.Add("AND NOT EXISTS (SELECT 1 FROM " + pacote +
                   " PP WHERE PP.LOCAL = LOCAL.CODIGO)");
    } else if (pLiberado == "N") {
      // "N" keeps the locations that at least one of the two points at; any other value leaves
      // occupancy unfiltered.
      pQry.SQL.Add("AND (EXISTS (SELECT 1 FROM " + pedido3 + " P3 WHERE P3.LOCAL = LOCAL.CODIGO)");
      pQry.SQL.Add("     OR EXISTS (SELECT 1 FROM " + pacote +
                   " PP WHERE PP.LOCAL = LOCAL.CODIGO))");
    }
    // A blank type, as Apara leaves it, lists every type.
    if (!Apara(pTipo).empty()) pQry.SQL.Add("AND LOCAL.TIPO = " + Q(pTipo));
    pQry.Open();
    return "";
  } catch (const std::exception& e) {
    GeraLog(std::string("Erro ao processar a busca de locais ") + e.what());
    return std::string("Erro ao processar a busca de locais: ") + e.what();
  }
}

// Opens pQry on one location and pQryItens on what it holds, read from the table its type names;
// NUMERO and PACOTE are aliased so the three shapes share column names.
std::string TDM::BuscarLocal(const std::string& pCodigo, const std::string& pEmpresa,
                             TOrvQuery& pQry, TOrvQuery& pQryItens) {
  try {
    const std::string codigo = Q(pCodigo);
    Abre(pQry, {"SELECT CODIGO, DESCRICAO, TIPO", "FROM " + DBLocal("LOCAL", pEmpresa),
                "WHERE CODIGO = " + codigo});
    if (pQry.IsEmpty()) return "Erro ao processar a busca de local: Nenhum registro encontrado";
    const std::string tipo = Apara(Texto(pQry, "TIPO"));
    // Any other type opens nothing, leaving pQryItens as it was.
    if (tipo == "EXP")
      Abre(pQryItens, {"SELECT DISTINCT PEDIDO3.NUMERO, PEDIDO3.CAIXA AS PACOTE",
                       "FROM " + DBLocal("PEDIDO3", pEmpresa) + " PEDIDO3",
                       "WHERE PEDIDO3.LOCAL = " + codigo});
    else if (tipo == "PCP")
      Abre(pQryItens, {"SELECT DISTINCT PCP_PACOTE.NUMERO, PCP_PACOTE.PACOTE",
                       "FROM " + DBLocal("PCP_PACOTE", pEmpresa) + " PCP_PACOTE",
                       "WHERE PCP_PACOTE.LOCAL = " + codigo});
    else if (tipo == "EST")
      Abre(pQryItens, {"SELECT DISTINCT MAT_ITEN.CODIGO AS NUMERO, MAT_ITEN.LOTE AS PACOTE",
                       "FROM " + DBLocal("MAT_ITEN", pEmpresa) + " MAT_ITEN",
                       "WHERE MAT_ITEN.LOCAL = " + codigo});
    return "";
  } catch (const std::exception& e) {
    GeraLog(std::string("Erro ao processar a busca de locais ") + e.what());
    return std::string("Erro ao processar a busca de locais: ") + e.what();
  }
}

// Places the unit a scanned label names at location pCodigo, or takes it off its current place. On
// success pNumero, pPacote and pLocal report the unit and the place written, and empty is
// returned. Each check that fails returns its message before any update.
std::string TDM::MovimentarLocal(const std::string& pCodigo, const std::string& pBarra,
                                 const std::string& pEmpresa, std::string& pNumero,
                                 std::string& pPacote, std::string& pLocal) {
  try {
    // Starts as the scanned location and is cleared by retira when the unit already has a place,
    // so a second scan removes the unit instead of moving it: a box at place A scanned at B ends
    // with no place, logged as REMOCAO LOCAL B.
    std::string local = pCodigo;
    TOrvQuery q(&OrvDtERP);
    Abre(q, {"SELECT CODIGO, TIPO", "FROM " + DBLocal("LOCAL", pEmpresa),
             "WHERE CODIGO = " + Q(pCodigo)});
    if (q.IsEmpty()) return "Local inválido";
    const std::string tipo = Apara(Texto(q, "TIPO"));
    // A placed unit scanned anywhere leaves its place.
    auto retira = [&](const std::string& atual) {
      if (!Apara(atual).empty()) local.clear();
    };
    auto acao = [&] {
      return std::string(local.empty() ? "REMOCAO LOCAL " : "ALTERACAO LOCAL ") + pCodigo;
    };

    if (tipo == "EXP") {
      // Dereferenced without a check because, for EXP, the reader returns a label for any text. A
      // label without "*" gives an empty order, so only boxes with a blank order number match.
      const TEtiquetaLocal e = *LeEtiquetaLocal(tipo, pBarra);
      const std::string &pedido = e.numero, &caixa = e.pacote;
      const std::string tabela = DBLocal("PEDIDO3", pEmpresa);
      // Under the order's lock a re-post of the box either has written its lines, which are
      // then placed here, or waits and keeps the place written now.
      TravaPedido(pedido, pEmpresa);
      Abre(q, {"SELECT PEDIDO3.NUMERO, PEDIDO3.CAIXA, PEDIDO3.LOCAL", "FROM " + tabela + " PEDIDO3",
               "WHERE PEDIDO3.NUMERO = " + Q(pedido), "AND PEDIDO3.CAIXA = " + Q(caixa)});
      if (q.IsEmpty()) return "Pedido/Caixa inválidos.";
      retira(Texto(q, "LOCAL"));
      Executa(q, {"UPDATE " + tabela + " SET", "LOCAL = " + Q(local), "WHERE NUMERO = " + Q(pedido),
                  "AND CAIXA = " + Q(caixa)});
      GeraLogERP("MANUTENCAO DE LOCAL", acao() + " EXPEDICAO PEDIDO " + pedido + " CAIXA " + caixa,
                 oplAlteracao, pedido);
      pNumero = pedido;
      pPacote = caixa;
    } else if (tipo == "PCP") {
      const auto e = LeEtiquetaLocal(tipo, pBarra);
      if (!e) return "OF/Pacote Inválidos.";
      const std::string tabela = DBLocal("PCP_PACOTE", pEmpresa);
      const std::string &of = e->numero, &setor = e->setor, &parte = e->parte, &mov = e->mov,
                        &pacote = e->pacote;
      // mov goes in unquoted because Movimento lets only a whole integer through, rewritten
      // plainly, so "03" compares as 3.
      Abre(q, {"SELECT PCP_PACOTE.PACOTE, PCP_PACOTE.LOCAL", "FROM " + tabela + " PCP_PACOTE",
               "WHERE PCP_PACOTE.NUMERO = " + Q(of), "AND PCP_PACOTE.SETOR = " + Q(setor),
               "AND PCP_PACOTE.PARTE = " + Q(parte), "AND PCP_PACOTE.MOV = " + mov,
               "AND PCP_PACOTE.PACOTE = " + Q(pacote)});
      if (q.IsEmpty()) return "OF/Pacote Inválidos.";
      retira(Texto(q, "LOCAL"));
      Executa(q, {"UPDATE " + tabela + " SET", "LOCAL = " + Q(local), "WHERE NUMERO = " + Q(of),
                  "AND SETOR = " + Q(setor), "AND PARTE = " + Q(parte), "AND MOV = " + mov,
                  "AND PACOTE = " + Q(pacote)});
      GeraLogERP("MANUTENCAO DE LOCAL",
                 acao() + " PRODUCAO OF " + of + " SETOR " + setor + " PARTE " + parte + " MOV " +
                     mov + " PACOTE " + pacote,
                 oplAlteracao, of);
      pNumero = of;
      pPacote = pacote;
    } else if (tipo == "EST") {
      // The lot must be 6 to 15 characters and not "000000"; the scanned text itself, untrimmed,
      // is the key.
      if (!LeEtiquetaLocal(tipo, pBarra)) return "Lote inválido.";
      const std::string& lote = pBarra;
      const std::string tabela = DBLocal("MAT_ITEN", pEmpresa);
      Abre(q, {"SELECT CODIGO, COR, DEPOSITO, LOTE, LOCAL", "FROM " + tabela,
               "WHERE LOTE = " + Q(lote)});
      if (q.IsEmpty()) return "Lote inválido.";
      // Material, colour and deposit come from the first row found and serve only the log line.
      const std::string material = Texto(q, "CODIGO"), cor = Texto(q, "COR"),
                        deposito = Texto(q, "DEPOSITO");
      const std::string anterior = Apara(Texto(q, "LOCAL"));
      retira(anterior);
      // Every row carrying this lot gets the new place.
      Executa(q, {"UPDATE " + tabela, "SET LOCAL = " + Q(local), "WHERE LOTE = " + Q(lote)});
      // Primeiros cuts the log text to 150 characters, so an accented character is never split.
      GeraLogERP("ALTERAÇÃO DE LOCAL DO MATERIAL",
                 Primeiros("CODIGO:" + material + " COR:" + cor + " LOTE:" + lote +
                               " DEPOSITO:" + deposito + " DE:" + anterior + " PARA:" + local,
                           150),
                 oplAlteracao, material);
      pNumero = material;
      pPacote = lote;
    } else {
      return "Erro ao processar local. Tipo do local inválido.";
    }
    OrvDtERP.CommitRetaining();
    // pLocal is empty when the unit was taken off its place.
    pLocal = local;
    return "";
  } catch (const std::exception& e) {
    GeraLog(std::string("Erro ao processar local ") + e.what());
    return std::string("Erro ao processar local: ") + e.what();
  }
}

// Clears the place of the expedition boxes of the invoice named in an access key, logs it and
// commits; returns empty on success.
std::string TDM::LiberarLocalNF(const std::string& pChaveNFe, const std::string& pEmpresa) {
  try {
    // The last six digits of the key's invoice number field (characters 29 to 34).
    const std::string nota = NotaDaChaveNFe(pChaveNFe);
    // Every box not yet invoiced has a blank number: a blank one names no invoice.
    if (Apara(nota).empty()) return "Nota fiscal não encontrada na expedição.";
    const std::string tabela = DBLocal("PEDIDO3", pEmpresa);
    TOrvQuery q(&OrvDtERP);
    Abre(q, {"SELECT 1", "FROM " + tabela, "WHERE NOTAFISCAL = " + Q(nota)});
    // The invoice must have at least one expedition row, or nothing is changed.
    if (q.IsEmpty()) return "Nota fiscal não encontrada na expedição.";
    // Only boxes that have a place and a QTDE_F above zero are cleared; the rest keep theirs.
    Executa(q, {"UPDATE " + tabela + " SET LOCAL = " + Q(""), "WHERE LOCAL <> " + Q(""),
                "AND QTDE_F > 0", "AND NOTAFISCAL = " + Q(nota)});
    GeraLogERP("MANUTENCAO DE LOCAL", "REMOCAO LOCAL NOTA FISCAL " + nota, oplAlteracao, nota);
    OrvDtERP.CommitRetaining();
    return "";
  } catch (const std::exception& e) {
    GeraLog(std::string("Erro ao liberar nf: ") + e.what());
    return std::string("Erro ao liberar nf: ") + e.what();
  }
}

}  // namespace orv
