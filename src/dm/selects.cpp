/*
 * Returns the SQL text of the configuration database's fixed statements as strings, each built by
 * joining pieces with Junta. Apart from ClientesRecebidos, which embeds the representative's code
 * as a quoted literal, values are left as named placeholders for the caller to bind. The load of a
 * configuration is addressed by table index: ChaveCarga gives the table name and TabelaCarga the
 * statement for the same index. Customers and contacts are built by their own helpers, which
 * narrow to pending rows when incremental. The tax-number condition is shared by two customer
 * lookups.
 */
#include "dm/selects.h"

#include <initializer_list>
#include <stdexcept>

#include "dm/dm.h"

namespace orv::selects {

namespace {

// A blank follows every piece, so pieces need no separators of their own; {"SELECT", "X"} gives
// "SELECT X ".
std::string Junta(std::initializer_list<std::string> linhas) {
  std::string r;
  for (const auto& l : linhas) r += l + " ";
  return r;
}

// The stored tax number with its punctuation and blanks removed.
const char* const kCNPJSoDigitos =
    "WHERE REPLACE(REPLACE(REPLACE(REPLACE(CLI_CNPJ, '.', ''), '-', ''), '/', ''), ' ', '') = :CNPJ";

}  // namespace

// The password and active flag are returned, not compared; checking them is left to the caller.
std::string LoginRepresentante() {
  return Junta({"SELECT", "CODREP,", "DSSENHA,", "IDATIVO", "FROM REPRESEN",
                "WHERE TRIM(UPPER(NMUSUARIO)) = :USUARIO"});
}

std::string NomeRepresentante() {
  return Junta({"SELECT", "CODREP,", "DSEMAIL,", "NMREPRESENTANTE", "FROM REPRESEN",
                "WHERE CODREP = :CODREP"});
}

// Any driver other than exactly "Ora" reads from RDB$Database.
std::string DataHoraServidor(const std::string& driver) {
  return Junta({"SELECT", "CURRENT_DATE AS DTATUAL,", "CURRENT_TIME AS HRATUAL",
                driver == "Ora" ? "FROM DUAL" : "FROM  RDB$Database"});
}

std::string CabecalhoConfig() {
  return Junta({"SELECT", "CONF_DESCRICAO,", "CONF_DTLIBERACAO,", "CONF_DTVALIDADE,",
                "CONF_IDTPITEM", "FROM CONFIG", "WHERE CONF_CODIGO = :CODIGO"});
}

// The subquery keeps configurations linked to :CODREP that are released and valid today or later,
// then takes the highest code. MAX(PED_NUME) compares text, so "M9" beats "M10".
std::string ConfigAtual() {
  return Junta({"SELECT", "C.CONF_CODIGO,", "C.CONF_DESCRICAO,", "C.CONF_DTLIBERACAO,",
                "C.CONF_DTVALIDADE,", "C.CONF_IDTPITEM,", "C.CONF_EMPPAT,", "C.CONF_VLRMINIMO,",
                "C.CONF_VLRMINIMOPED,", "C.CONF_IDBLOQPEDDTSUP,", "C.CONF_NRREFER,",
                "C.CONF_IDCONVERTE,", "C.CONF_IDDIGPRECO,", "C.CONF_IDCLIEMAILOBR,",
                "C.CONF_IDRELESTOQUE,", "C.CONF_IDIMGPRODUTO,", "C.CONF_OBSERVACAO,",
                "C.CONF_DTDEENTREGA,", "C.CONF_DTATEENTREGA,", "C.CONF_IDDIGCOLECAO,",
                "C.CONF_QTDEMAXITEM,", "(SELECT MAX(P.PED_NUME)", " FROM PEDIDO P",
                " WHERE P.PED_NUME LIKE " + QuotedStr("M%"),
                " AND P.PED_CODREP = :CODREP) AS CONF_ULTIMO_PED_M", "FROM CONFIG C ",
                "WHERE C.CONF_CODIGO = ", "(SELECT MAX(R.CONF_CODIGO) FROM CONFIG_REPRES R",
                "INNER JOIN CONFIG C1 ON C1.CONF_CODIGO = R.CONF_CODIGO", "WHERE R.CODREP = :CODREP",
                "AND (C1.CONF_DTLIBERACAO IS NOT NULL) ",
                "AND (C1.CONF_DTVALIDADE >= CURRENT_DATE))"});
}

std::string ConfirmaCodigoCliente() {
  return Junta({"UPDATE CLIENTE SET", "CLI_IDENVIADO = " + QuotedStr("S") + ",",
                "CLI_CODCLIREP = :CODCLIREP", "WHERE", "CLI_CODI = :CODCLI"});
}

std::string DataHoraCarga() {
  return Junta({"UPDATE", "CONFIG_REPRES SET", "DTSINCRONIZACAO = :DATA,", "HRSINCRONIZACAO = :HORA",
                "WHERE", "CONF_CODIGO = :CODIGO", "AND CODREP = :CODREP"});
}

std::string ClientesRecebidos(const std::string& pCodRep) {
  return Junta({"UPDATE CLIENTE SET", "CLI_IDENVIADO = " + QuotedStr("S"),
                "WHERE CLI_IDENVIADO = " + QuotedStr("R"), "AND CLI_CODREP = " + QuotedStr(pCodRep)});
}

// kCNPJSoDigitos strips '.', '-', '/' and blanks from the stored value, so "1.2/3-4" matches a
// :CNPJ of "1234".
std::string ClientePorCNPJ() {
  return Junta({"SELECT", "CLI_CODI, ", "CLI_MAIL, ", "CLI_CODREP ", "FROM CLIENTE", kCNPJSoDigitos,
                "AND CLI_CODREP = :CODREP"});
}

std::string PedidoRecebido() {
  return Junta({"SELECT", " 1 ", "FROM PEDIDO", "WHERE PED_CODREP = :CODREP AND PED_NUME = :PEDIDO"});
}

std::string ClientesRepresentante() {
  return Junta({"SELECT", "CLI_CODI,", "CLI_CODCLIREP", "FROM CLIENTE", "WHERE CLI_CODREP = :CODREP"});
}

// ITEM is 1 when the customer already has contact :ITEM and null otherwise.
std::string ClienteContato(bool porCNPJ) {
  return Junta({"SELECT", "CLI.CLI_CODI,", "(SELECT 1 FROM CONTATO_CLI CT ",
                "WHERE CLI.CLI_CODI = CT.CONT_CCLI AND CT.CONT_ITEM = :ITEM)", "AS ITEM",
                "FROM CLIENTE CLI",
                porCNPJ ? std::string(kCNPJSoDigitos) + " " : "WHERE CLI.CLI_CODCLIREP = :CODCLIREP ",
                "AND CLI.CLI_CODREP = :CODREP "});
}

namespace {

// Indexed by load table number, so its order must follow the cases of TabelaCarga; for example,
// index 7, kCargaCliente, is "CLIENTE".
const char* const kChavesCarga[kTabelasCarga] = {
    "PRODUTO", "PRODUTO_ORDEM", "COLECAO", "CONDICAO", "COTAS", "TABPRECO",
    "TABPRE_PRODUTO", "CLIENTE", "CONTATO_CLI", "PA_ITEN", "CONFIG_IMAGEM", "TABPRZ"};

// Every column of the customer, grouped: identical customers arrive once, with the lowest code.
const char* const kColunasCliente[] = {
    "CLI_NOME", "CLI_FANT", "CLI_CNPJ", "CLI_IEST", "CLI_TELE", "CLI_MAIL", "CLI_ENDE",
    "CLI_NEND", "CLI_COMP", "CLI_BAIR", "CLI_TIPO", "CLI_CEP", "CLI_UF", "CLI_DTCA",
    "CLI_NOMCID", "CLI_OBSERVACAO", "CLI_NRDIAS", "CLI_IDSTATUS"};

// The GROUP BY list is built from the same array as the select list, so every non-aggregated
// column is grouped. CLI_IDENVIADO is returned as the constant 'S' whatever the stored state.
std::string ClientesCarga(bool incremental) {
  std::string r = Junta({"SELECT", "MIN(CLI_CODI) AS CLI_CODI,"});
  std::string grupo;
  for (const char* c : kColunasCliente) {
    r += std::string(c) + ", ";
    grupo += std::string(c) + ", ";
  }
  r += Junta({QuotedStr("S") + " AS CLI_IDENVIADO,", "CLI_PRZMEDIO", "FROM CLIENTE",
              "WHERE CLI_CODREP = :CODREP"});
  // The state filter sits before GROUP BY, so only pending customers are grouped.
  if (incremental) r += "AND CLI_IDENVIADO IN (" + QuotedStr("N") + "," + QuotedStr("R") + ") ";
  return r + "GROUP BY " + grupo + "CLI_PRZMEDIO ";
}

// The incremental condition is appended inside the EXISTS subquery, before its closing
// parenthesis, so that it refers to ET.
std::string ContatosCarga(bool incremental) {
  std::string r = Junta({"SELECT", "CT.CONT_CCLI,", "CT.CONT_ITEM,", "CT.CONT_NOME,", "CT.CONT_FONE,",
                         "CT.CONT_MAIL,", "CT.CONT_NASC,", "CT.CONT_TIPO,", "CT.CONT_TEXT,", "CT.CONT_OBS",
                         "FROM CONTATO_CLI CT", "WHERE EXISTS ", "(SELECT 1 FROM CLIENTE ET WHERE ",
                         "(ET.CLI_CODI = CT.CONT_CCLI) ", "AND (ET.CLI_CODREP = :CODREP)"});
  if (incremental) r += "AND (ET.CLI_IDENVIADO = " + QuotedStr("N") + ") ";
  return r + ") ";
}

}  // namespace

// Valid only for 0 to kTabelasCarga - 1.
const char* ChaveCarga(int tabela) { return kChavesCarga[tabela]; }

// incremental matters only for the customer and contact tables. Every table is filtered by
// :CODIGO, and COTAS also by :CODREP.
std::string TabelaCarga(int tabela, bool incremental) {
  switch (tabela) {
    case 0: return Junta({"SELECT * ", "FROM PRODUTO PR ", "WHERE PR.PROD_CONF = :CODIGO"});
    case 1: return Junta({"SELECT * FROM PRODUTO_ORDEM", "WHERE COD_CONFIG = :CODIGO"});
    case 2:
      return Junta({"SELECT", "CL.COL_COLECAO,", "CL.COL_DESCRICAO", "FROM COLECAO CL ",
                    "WHERE CL.COL_CONFIG =  :CODIGO"});
    case 3:
      return Junta({"SELECT", "CP.COND_CODCOND,", "CP.COND_DESCRICAO,", "CP.COND_NRPAR,", "CP.COND_DIAVE,",
                    "CP.COND_NRDIA,", "CP.COND_ENTRADA,", "CP.COND_DESCMAX,", "CP.COND_PRAZOINI,",
                    "CP.COND_TAXA,", "CP.COND_TABELA", "FROM CONDICAO CP ", "WHERE CP.COND_CONF =  :CODIGO"});
    case 4:
      return Junta({"SELECT", "CT.COTAS_PRODUTO,", "CT.COTAS_QTDCOTA", "FROM COTAS CT ",
                    "WHERE CT.COTAS_CONFIG = :CODIGO AND CT.COTAS_CODREP = :CODREP"});
    case 5:
      return Junta({"SELECT", "TB.TABP_REGIAO,", "TB.TABP_DESCRICAO,", "TB.TABP_VLRMINIMO", "FROM TABPRECO TB ",
                    "WHERE TB.TABP_CONFIG =  :CODIGO"});
    case 6:
      return Junta({"SELECT", "PR.PREC_PRODUTO,", "PR.PREC_TABELA,", "PR.PREC_FAIXA_TAM,", "PR.PREC_FAIXA,",
                    "PR.PREC_QTDMINIMA,", "PR.PREC_QTDMAXIMA,", "PR.PREC_PRECO,", "PR.PREC_PRECO_ORI",
                    "FROM TABPRE_PRODUTO PR ", "WHERE PR.PREC_CONFIG = :CODIGO"});
    case kCargaCliente: return ClientesCarga(incremental);
    case kCargaContato: return ContatosCarga(incremental);
    case 9:
      return Junta({"SELECT", "PI.PAIT_CODI,", "PI.PAIT_COR,", "PI.PAIT_DSCOR,", "PI.PAIT_TAM,",
                    "PI.PAIT_IDESGOTADO,", "PI.PAIT_FAIXA_TAM,", "PI.PAIT_POS_TAM,", "PI.PAIT_BLOQUEIA_EST",
                    "FROM PA_ITEN PI ", "WHERE PI.PAIT_CONFIG =  :CODIGO"});
    case 10:
      return Junta({"SELECT", "CI.CNFIMG_CONFIG,", "CI.CNFIMG_IMAGEM", "FROM CONFIG_IMAGEM CI ",
                    "WHERE CI.CNFIMG_CONFIG =  :CODIGO"});
    case 11:
      return Junta({"SELECT", "TABP.TABP_PRAZO,", "TABP.TABP_DESCRICAO", "FROM TABPRZ TABP",
                    "WHERE TABP.TABP_CONFIG =  :CODIGO"});
    // Indexes outside 0 to 11 throw std::out_of_range, with the index in the message.
    default: throw std::out_of_range("tabela de carga " + std::to_string(tabela));
  }
}

std::string TipoItemConfig() {
  return Junta({"SELECT CONF_IDTPITEM", "FROM CONFIG", "WHERE CONF_CODIGO = :CODIGO"});
}

// DISTINCT returns each product code once even when the configuration holds it in several rows.
std::string ProdutosConfig() {
  return Junta({"SELECT DISTINCT PROD_CODI AS CODIGO", "FROM PRODUTO", "WHERE PROD_CONF = :CODIGO"});
}

}  // namespace orv::selects
