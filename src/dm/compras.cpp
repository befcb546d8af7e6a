// Payables and purchase orders: the lists awaiting release or approval, one order with its
// items, and the release and approval writes with the user's purchase limit.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "common/numero.h"
#include "common/texto.h"
#include "dm/dm.h"
#include "dm/pedidos.h"

namespace orv {

namespace {

bool Branco(const std::string& s) { return Apara(s).empty(); }

std::string DataBR(const TDataHora& d) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d/%02d/%04d", d.dia, d.mes, d.ano);
  return b;
}

// The first `n` characters of UTF-8 text (a continuation byte never starts one).
std::string PrimeirosCaracteres(const std::string& s, size_t n) {
  size_t i = 0;
  for (size_t contados = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (contados++ == n) break;
  }
  return s.substr(0, i);
}

// A limit kept as text: an optional sign, digits and at most one decimal separator ("," or
// "."). Thousands separators make it unreadable, so "5.000,00" is no limit anyone set.
std::optional<double> LeLimite(const std::string& texto) {
  std::string s = Apara(texto);
  bool separador = false, digitos = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char& c = s[i];
    if (c >= '0' && c <= '9') {
      digitos = true;
    } else if ((c == ',' || c == '.') && !separador) {
      separador = true;
      c = '.';
    } else if (!((c == '-' || c == '+') && i == 0)) {
      return std::nullopt;
    }
  }
  if (!digitos) return std::nullopt;
  const char* ini = s.data() + (s[0] == '+' ? 1 : 0);
  double v = 0;
  auto [fim, ec] = std::from_chars(ini, s.data() + s.size(), v);
  if (ec != std::errc() || fim != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The lists' emission date as a statement literal; false when the text is no date.
bool DataEmissao(const std::string& texto, std::string& literal) {
  TDataHora d;
  if (!LeDataRegional(texto, d)) return false;
  literal = QuotedStr(DataSQL(d));
  return true;
}

}  // namespace

std::string TDM::BuscarPagarLista(const std::string& pEmpresa, const std::string& pUsuario,
                                  const std::string& pTodasEmp, const std::string& pEmissao,
                                  const std::string& pPagina, TOrvQuery& pQry) {
  const std::string prefixo = "Erro ao processar a busca de contas a pagar";
  std::string data;
  if (!DataEmissao(pEmissao, data)) {
    const std::string msg = prefixo + ": Data de emissão inválida. " + pEmissao;
    GeraLog(msg);
    return msg;
  }
  std::string sql =
      "SELECT PAGTO.NUM_AP,\r\n"
      "PAGTO.DOCTO,\r\n"
      "PAGTO.NUM_OS AS CLASSE,\r\n"
      "SUBGRUPO.DESCRICAO AS DESC_CLASSE,\r\n"
      "PAGTO.CODCRE,\r\n"
      "ENTIDADE.NOME,\r\n"
      "(PAGTO.VALOR + PAGTO.JUROS) - (PAGTO.VAL_PAG + PAGTO.DESCONTO + PAGTO.VAL_DEV) AS VALOR,\r\n"
      "PAGTO.DT_VEN,\r\n"
      "PAGTO.DT_EMI,\r\n"
      "PAGTO.HISTORICO,\r\n"
      "HISTORICO.DESCRICAO AS DESC_HISTORICO,\r\n"
      "PAGTO.OBS,\r\n"
      "'{}' AS EMPRESA\r\n"
      "FROM {PAGTO} PAGTO\r\n"
      "INNER JOIN {ENTIDADE} ENTIDADE ON (PAGTO.CODCRE = ENTIDADE.CODCLI)\r\n"
      "INNER JOIN {SUBGRUPO} SUBGRUPO ON (PAGTO.NUM_OS = SUBGRUPO.CODIGO)\r\n"
      "INNER JOIN {HISTCP} HISTORICO ON (PAGTO.HISTORICO = HISTORICO.HISTORICO)\r\n"
      "WHERE (PAGTO.BLOQUEIO = 'S' OR PAGTO.BLOQUEIO = 'A')\r\n"
      "AND PAGTO.DT_EMI >= " + data + "\r\n"
      "AND ((PAGTO.VALOR + PAGTO.JUROS) > (PAGTO.VAL_PAG + PAGTO.DESCONTO + PAGTO.VAL_DEV))\r\n";
  // Due date, then the bill and its company: bills of one day page in one order.
  return ListaPaginada({sql, "PAGTO", "8, 1, 13", pEmpresa, pTodasEmp, pUsuario, pPagina, prefixo, {}},
                       pQry);
}

std::string TDM::GravarStatusPagar(const std::string& pNumero, const std::string& pBloqueio,
                                   const std::string& pUsuario, const std::string& pEmpresa) {
  if (pBloqueio != "S" && pBloqueio != "N" && pBloqueio != "A") return "bloqueio inválido.";
  const std::string tabela = DBLocal("PAGTO", pEmpresa);
  TOrvQuery q(&OrvDtERP);
  q.SQL.Add("SELECT PAGTO.NUM_AP, PAGTO.DT_VEN,");
  q.SQL.Add("((PAGTO.VALOR + PAGTO.JUROS) - (PAGTO.VAL_PAG + PAGTO.DESCONTO + PAGTO.VAL_DEV)) AS SALDO");
  q.SQL.Add("FROM " + tabela + " PAGTO");
  q.SQL.Add("WHERE PAGTO.NUM_AP = " + QuotedStr(pNumero));
  q.Open();
  if (q.IsEmpty()) return "numero inválido.";
  const double saldo = q.FieldByName("SALDO").AsFloat();
  const TOrvField& venc = q.FieldByName("DT_VEN");
  const std::string vencimento = venc.IsNull() ? std::string() : DataBR(venc.AsDateTime());

  TOrvQuery u(&OrvDtERP);
  u.SQL.Add("UPDATE " + tabela + " SET");
  u.SQL.Add("BLOQUEIO = " + QuotedStr(pBloqueio));
  u.SQL.Add("WHERE NUM_AP = " + QuotedStr(pNumero));
  u.ExecSQL();
  GeraLogERP("PAGAR",
             "LIBERAÇÃO DA A.P. " + pNumero + " SALDO " + FormataNumeroGeral(saldo, ',') +
                 " EMPRESA " + pEmpresa + " STATUS PARA " + pBloqueio + " VENCTO " + vencimento,
             oplAlteracao, pNumero, pUsuario, "_001");
  OrvDtERP.CommitRetaining();
  return {};
}

std::string TDM::BuscarOrdemCompraLista(const std::string& pCNPJ, const std::string& pEmpresa,
                                        const std::string& pEmissao, const std::string& pUsuario,
                                        const std::string& pPagina, const std::string& pTodasEmp,
                                        TOrvQuery& pQry) {
  const std::string prefixo = "Erro ao processar a busca de ordem de compra";
  std::string data;
  if (!DataEmissao(pEmissao, data)) {
    const std::string msg = prefixo + ": Data de emissão inválida. " + pEmissao;
    GeraLog(msg);
    return msg;
  }
  std::string sql =
      "SELECT COMPRA.NUMERO, COMPRA.DT_EMISSAO, COMPRA.CODFOR, ENTIDADE.NOME AS NOME_FOR, "
      "COMPRA.CLASSE, \r\n"
      "SUBGRUPO.DESCRICAO AS DESC_CLASSE, COMPRA.DESCONTO, COMPRA.CONDICAO, COMPRA.DT_ENTREGA,\r\n"
      "SUM(CO_ITEN.PRECO * CO_ITEN.QTDE) AS VALOR_TOTAL, '{}' AS EMPRESA\r\n"
      "FROM {COMPRA} COMPRA\r\n"
      "INNER JOIN {CO_ITEN} CO_ITEN ON (CO_ITEN.NUMERO = COMPRA.NUMERO AND CO_ITEN.SITUACAO = 'A')\r\n"
      "INNER JOIN {ENTIDADE} ENTIDADE ON (ENTIDADE.CODCLI = COMPRA.CODFOR)\r\n"
      "INNER JOIN {SUBGRUPO} SUBGRUPO ON (SUBGRUPO.CODIGO = COMPRA.CLASSE)\r\n"
      // A blank state and no state both mean awaiting; TRIM alone drops the NULLs.
      "WHERE COALESCE(TRIM(COMPRA.LIBERADO), '') = ''\r\n"
      "AND COMPRA.DT_EMISSAO >= " + data + "\r\n";
  if (!Branco(pCNPJ)) sql += "AND ENTIDADE.CNPJ = " + QuotedStr(pCNPJ) + "\r\n";
  sql +=
      "GROUP BY COMPRA.NUMERO, COMPRA.DT_EMISSAO, COMPRA.CODFOR, ENTIDADE.NOME, COMPRA.CLASSE,\r\n"
      "SUBGRUPO.DESCRICAO, COMPRA.DESCONTO, COMPRA.CONDICAO, COMPRA.DT_ENTREGA\r\n";
  // Pages of an unordered statement may repeat or skip orders.
  return ListaPaginada({sql, "COMPRA", "1, 11", pEmpresa, pTodasEmp, pUsuario, pPagina, prefixo, {}},
                       pQry);
}

std::string TDM::BuscarOrdemCompra(const std::string& pNumero, const std::string& pEmpresa,
                                   TOrvQuery& pQryOrdem, TOrvQuery& pQryItens) {
  std::string erro;
  try {
    const std::string compra = DBLocal("COMPRA", pEmpresa), itens = DBLocal("CO_ITEN", pEmpresa);
    pQryOrdem.SQL.Clear();
    pQryOrdem.SQL.Add(
        "SELECT COMPRA.NUMERO, COMPRA.DT_EMISSAO, COMPRA.DT_ENTREGA, COMPRA.CODFOR, "
        "ENTIDADE.NOME AS DESC_FOR,");
    pQryOrdem.SQL.Add(
        "COMPRA.CLASSE, SUBGRUPO.DESCRICAO AS DESC_CLASSE, COMPRA.DESCONTO, COMPRA.CONDICAO,");
    pQryOrdem.SQL.Add("CAST(SUBSTRING(COMPRA.OBS FROM 1 FOR 4000) AS VARCHAR(4000)) AS OBS,");
    pQryOrdem.SQL.Add("SUM(CO_ITEN.PRECO * CO_ITEN.QTDE) AS VALOR_TOTAL");
    pQryOrdem.SQL.Add("FROM " + compra + " COMPRA");
    pQryOrdem.SQL.Add("INNER JOIN " + itens + " CO_ITEN ON (COMPRA.NUMERO = CO_ITEN.NUMERO)");
    pQryOrdem.SQL.Add("LEFT JOIN " + DBLocal("ENTIDADE", pEmpresa) +
                      " ENTIDADE ON (COMPRA.CODFOR = ENTIDADE.CODCLI)");
    pQryOrdem.SQL.Add("LEFT JOIN " + DBLocal("SUBGRUPO", pEmpresa) +
                      " SUBGRUPO ON (COMPRA.CLASSE = SUBGRUPO.CODIGO)");
    pQryOrdem.SQL.Add("WHERE COMPRA.NUMERO = " + QuotedStr(pNumero));
    pQryOrdem.SQL.Add(
        "GROUP BY COMPRA.NUMERO, COMPRA.DT_EMISSAO, COMPRA.DT_ENTREGA, COMPRA.CODFOR, "
        "ENTIDADE.NOME,");
    pQryOrdem.SQL.Add(
        "COMPRA.CLASSE, SUBGRUPO.DESCRICAO, COMPRA.DESCONTO, COMPRA.CONDICAO,");
    pQryOrdem.SQL.Add("CAST(SUBSTRING(COMPRA.OBS FROM 1 FOR 4000) AS VARCHAR(4000))");
    pQryOrdem.Open();
  } catch (const std::exception& e) {
    const std::string msg = std::string("Erro ao processar a busca da ordem de compra: ") + e.what();
    GeraLog(msg);
    return msg;
  }
  // The items are read even for an order not found, whose text the items' own may replace.
  if (pQryOrdem.IsEmpty()) erro = "Erro ao processar a busca da ordem de compra: Nenhum registro encontrado";
  try {
    pQryItens.SQL.Clear();
    pQryItens.SQL.Add(
        "SELECT CO_ITEN.CODIGO, CO_ITEN.DESCRICAO, CO_ITEN.PRECO, CO_ITEN.QTDE, ");
    pQryItens.SQL.Add(
        "CO_ITEN.TP_ITEM, CO_ITEN.VALOR, CO_ITEN.COR, CADCOR.DESCRICAO AS DESC_COR, COMPRA.OBS");
    pQryItens.SQL.Add("FROM " + DBLocal("COMPRA", pEmpresa) + " COMPRA");
    pQryItens.SQL.Add("INNER JOIN " + DBLocal("CO_ITEN", pEmpresa) +
                      " CO_ITEN ON (COMPRA.NUMERO = CO_ITEN.NUMERO)");
    pQryItens.SQL.Add("LEFT JOIN " + DBLocal("CADCOR", pEmpresa) +
                      " CADCOR ON (CO_ITEN.COR = CADCOR.COR)");
    pQryItens.SQL.Add("WHERE CO_ITEN.NUMERO = " + QuotedStr(pNumero));
    pQryItens.Open();
  } catch (const std::exception& e) {
    const std::string msg =
        std::string("Erro ao processar a busca dos itens da ordem de compra: ") + e.what();
    GeraLog(msg);
    return msg;
  }
  if (pQryItens.IsEmpty())
    return "Erro ao processar a busca dos itens da ordem de compra: Nenhum registro encontrado";
  return erro;
}

std::string TDM::GravarStatusOrdemCompra(const std::string& pNumero, const std::string& pLiberado,
                                         const std::string& pUsuario, const std::string& pEmpresa,
                                         const std::string& pClasse, const std::string& pMotivo) {
  if (!pLiberado.empty() && pLiberado != "S" && pLiberado != "N") return "liberado inválido";
  const std::string compra = DBLocal("COMPRA", pEmpresa);
  TOrvQuery q(&OrvDtERP);
  q.SQL.Add("SELECT COMPRA.NUMERO, SUM(CO_ITEN.QTDE * CO_ITEN.PRECO) AS VALOR_TOTAL");
  q.SQL.Add("FROM " + compra + " COMPRA");
  q.SQL.Add("INNER JOIN " + DBLocal("CO_ITEN", pEmpresa) +
            " CO_ITEN ON (COMPRA.NUMERO = CO_ITEN.NUMERO)");
  q.SQL.Add("WHERE COMPRA.NUMERO = " + QuotedStr(pNumero));
  q.SQL.Add("GROUP BY COMPRA.NUMERO");
  q.Open();
  if (q.IsEmpty()) return "ordem de compra inválida";
  const double total = q.FieldByName("VALOR_TOTAL").AsFloat();

  const bool comMotivo = !Branco(pMotivo), comClasse = !Branco(pClasse);
  std::string textoMotivo;
  if (comMotivo) {
    q.Close();
    q.SQL.Clear();
    q.SQL.Add("SELECT CODMEN, DESCRICAO");
    q.SQL.Add("FROM " + DBLocal("MENSAGEM", pEmpresa));
    q.SQL.Add("WHERE CODMEN = " + QuotedStr(pMotivo));
    q.Open();
    if (q.IsEmpty()) return "motivo inválido";
    textoMotivo = q.FieldByName("DESCRICAO").AsString();
  }
  if (comClasse) {
    q.Close();
    q.SQL.Clear();
    q.SQL.Add("SELECT 1");
    q.SQL.Add("FROM " + DBLocal("SUBGRUPO", pEmpresa));
    q.SQL.Add("WHERE CODIGO = " + QuotedStr(pClasse));
    q.Open();
    if (q.IsEmpty()) return "classe inválida";
  }

  // A name the limit query cannot find would have no limit, and the audit row would name
  // nobody: the same exact comparison decides both.
  q.Close();
  q.SQL.Clear();
  q.SQL.Add("SELECT 1 FROM ACESSO_USUARIOS WHERE ACESSO_USUARIOS.NOME = " + QuotedStr(pUsuario));
  q.Open();
  if (q.IsEmpty()) return "Parâmetro inválido. usuario.";

  // The limits are text: MAX over them is alphabetical ('900' beats '5000'), so each is read
  // as a number and the largest taken. Rows none of which reads leave no limit to apply,
  // which must not mean "unlimited".
  const std::string excedeu = "Ordem de compra excedeu o valor máximo permitido.";
  q.Close();
  q.SQL.Clear();
  q.SQL.Add("SELECT VALIDA_CAMPO.VALOR AS LIMITE_USUARIO");
  q.SQL.Add("FROM VALIDA_CAMPO VALIDA_CAMPO");
  q.SQL.Add("INNER JOIN ACESSO_USUARIOS ACESSO_USUARIOS ON (ACESSO_USUARIOS.NOME = " +
            QuotedStr(pUsuario) + " AND VALIDA_CAMPO.USUARIO = ACESSO_USUARIOS.CODIGO)");
  q.SQL.Add("WHERE VALIDA_CAMPO.TIPO = '2'");
  q.Open();
  if (!q.IsEmpty()) {
    std::optional<double> limite;
    for (q.First(); !q.Eof(); q.Next()) {
      const TOrvField& f = q.FieldByName("LIMITE_USUARIO");
      if (f.IsNull()) continue;
      if (auto v = LeLimite(f.AsString()); v && (!limite || *v > *limite)) limite = v;
    }
    if (!limite || (*limite > 0 && *limite < total)) return excedeu;
  }

  TOrvQuery u(&OrvDtERP);
  u.SQL.Add("UPDATE " + compra);
  u.SQL.Add("SET LIBERADO = " + QuotedStr(pLiberado));
  if (comMotivo) u.SQL.Add(", MOTIVO = " + QuotedStr(pMotivo));
  if (comClasse) u.SQL.Add(", CLASSE = " + QuotedStr(pClasse));
  u.SQL.Add("WHERE NUMERO = " + QuotedStr(pNumero));
  u.ExecSQL();

  const std::string estado = pLiberado.empty() ? "EM ANALISE OC: "
                             : pLiberado == "S" ? "LIBERADO OC: "
                                                : "REJEITADO OC: ";
  GeraLogERP("LIBERACAO DE OC",
             PrimeirosCaracteres(
                 estado + pNumero + " MOTIVO: " + textoMotivo + " CLASSE: " + pClasse, 150),
             oplAlteracao, pNumero, pUsuario, "_001");
  OrvDtERP.CommitRetaining();
  return {};
}

}  // namespace orv
