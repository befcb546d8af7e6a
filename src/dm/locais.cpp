// Storage locations in the data module: the locations (free or occupied), what one holds,
// placing a scanned box, production package or material lot (or taking it off its place),
// and releasing the places of an invoice's boxes.
#include <charconv>
#include <initializer_list>
#include <vector>

#include "common/texto.h"
#include "data/query.h"
#include "dm/dm.h"
#include "dm/linhas_sql.h"

namespace orv {

namespace {

std::string Q(const std::string& s) {
  return QuotedStr(s);
}

// Pieces of a label between "*"; the last piece runs to the end.
std::vector<std::string> Pedacos(const std::string& s) {
  std::vector<std::string> r;
  size_t i = 0;
  for (size_t p; (p = s.find('*', i)) != std::string::npos; i = p + 1)
    r.push_back(s.substr(i, p - i));
  r.push_back(s.substr(i));
  return r;
}

// The movement of a package label goes into SQL as a number: only a whole integer passes,
// written back in its plain form ("03" is 3).
bool Movimento(const std::string& texto, std::string& inteiro) {
  const std::string t = Apara(texto);
  const char* fim = t.data() + t.size();
  int v = 0;
  auto [p, ec] = std::from_chars(t.data(), fim, v);
  if (t.empty() || ec != std::errc() || p != fim) return false;
  inteiro = std::to_string(v);
  return true;
}

size_t Caracteres(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string Primeiros(const std::string& s, size_t n) {
  size_t i = 0;
  for (size_t c = 0; i < s.size() && c < n; ++c) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
}

}  // namespace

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
    if (pLiberado == "S") {
      pQry.SQL.Add("AND NOT EXISTS (SELECT 1 FROM " + pedido3 +
                   " P3 WHERE P3.LOCAL = LOCAL.CODIGO)");
      pQry.SQL.Add("AND NOT EXISTS (SELECT 1 FROM " + pacote +
                   " PP WHERE PP.LOCAL = LOCAL.CODIGO)");
    } else if (pLiberado == "N") {
      pQry.SQL.Add("AND (EXISTS (SELECT 1 FROM " + pedido3 + " P3 WHERE P3.LOCAL = LOCAL.CODIGO)");
      pQry.SQL.Add("     OR EXISTS (SELECT 1 FROM " + pacote +
                   " PP WHERE PP.LOCAL = LOCAL.CODIGO))");
    }
    if (!Apara(pTipo).empty()) pQry.SQL.Add("AND LOCAL.TIPO = " + Q(pTipo));
    pQry.Open();
    return "";
  } catch (const std::exception& e) {
    GeraLog(std::string("Erro ao processar a busca de locais ") + e.what());
    return std::string("Erro ao processar a busca de locais: ") + e.what();
  }
}

std::string TDM::BuscarLocal(const std::string& pCodigo, const std::string& pEmpresa,
                             TOrvQuery& pQry, TOrvQuery& pQryItens) {
  try {
    const std::string codigo = Q(pCodigo);
    Abre(pQry, {"SELECT CODIGO, DESCRICAO, TIPO", "FROM " + DBLocal("LOCAL", pEmpresa),
                "WHERE CODIGO = " + codigo});
    if (pQry.IsEmpty()) return "Erro ao processar a busca de local: Nenhum registro encontrado";
    const std::string tipo = Apara(Texto(pQry, "TIPO"));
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

std::string TDM::MovimentarLocal(const std::string& pCodigo, const std::string& pBarra,
                                 const std::string& pEmpresa, std::string& pNumero,
                                 std::string& pPacote, std::string& pLocal) {
  try {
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
      const size_t estrela = pBarra.find('*');
      const std::string pedido =
          estrela == std::string::npos ? std::string() : pBarra.substr(0, estrela);
      const std::string caixa = estrela == std::string::npos ? pBarra : pBarra.substr(estrela + 1);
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
      std::vector<std::string> p = Pedacos(pBarra);
      std::string mov;
      if (p.size() < 5 || !Movimento(p[3], mov)) return "OF/Pacote Inválidos.";
      const std::string tabela = DBLocal("PCP_PACOTE", pEmpresa);
      const std::string &of = p[0], &setor = p[1], &parte = p[2], &pacote = p[4];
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
      const std::string& lote = pBarra;
      const size_t n = Caracteres(lote);
      if (n <= 5 || n > 15 || lote == "000000") return "Lote inválido.";
      const std::string tabela = DBLocal("MAT_ITEN", pEmpresa);
      Abre(q, {"SELECT CODIGO, COR, DEPOSITO, LOTE, LOCAL", "FROM " + tabela,
               "WHERE LOTE = " + Q(lote)});
      if (q.IsEmpty()) return "Lote inválido.";
      const std::string material = Texto(q, "CODIGO"), cor = Texto(q, "COR"),
                        deposito = Texto(q, "DEPOSITO");
      const std::string anterior = Apara(Texto(q, "LOCAL"));
      retira(anterior);
      Executa(q, {"UPDATE " + tabela, "SET LOCAL = " + Q(local), "WHERE LOTE = " + Q(lote)});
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
    pLocal = local;
    return "";
  } catch (const std::exception& e) {
    GeraLog(std::string("Erro ao processar local ") + e.what());
    return std::string("Erro ao processar local: ") + e.what();
  }
}

std::string TDM::LiberarLocalNF(const std::string& pChaveNFe, const std::string& pEmpresa) {
  try {
    // The last six digits of the key's invoice number field (characters 29 to 34).
    const std::string nota = pChaveNFe.size() > 28 ? pChaveNFe.substr(28, 6) : std::string();
    // Every box not yet invoiced has a blank number: a blank one names no invoice.
    if (Apara(nota).empty()) return "Nota fiscal não encontrada na expedição.";
    const std::string tabela = DBLocal("PEDIDO3", pEmpresa);
    TOrvQuery q(&OrvDtERP);
    Abre(q, {"SELECT 1", "FROM " + tabela, "WHERE NOTAFISCAL = " + Q(nota)});
    if (q.IsEmpty()) return "Nota fiscal não encontrada na expedição.";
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
