#include "dm/selects.h"

#include <initializer_list>

#include "dm/dm.h"

namespace orv::selects {

namespace {

std::string Junta(std::initializer_list<std::string> linhas) {
  std::string r;
  for (const auto& l : linhas) r += l + " ";
  return r;
}

// The stored tax number with its punctuation and blanks removed.
const char* const kCNPJSoDigitos =
    "WHERE REPLACE(REPLACE(REPLACE(REPLACE(CLI_CNPJ, '.', ''), '-', ''), '/', ''), ' ', '') = :CNPJ";

}  // namespace

std::string LoginRepresentante() {
  return Junta({"SELECT", "CODREP,", "DSSENHA,", "IDATIVO", "FROM REPRESEN",
                "WHERE TRIM(UPPER(NMUSUARIO)) = :USUARIO"});
}

std::string NomeRepresentante() {
  return Junta({"SELECT", "CODREP,", "DSEMAIL,", "NMREPRESENTANTE", "FROM REPRESEN",
                "WHERE CODREP = :CODREP"});
}

std::string DataHoraServidor(const std::string& driver) {
  return Junta({"SELECT", "CURRENT_DATE AS DTATUAL,", "CURRENT_TIME AS HRATUAL",
                driver == "Ora" ? "FROM DUAL" : "FROM  RDB$Database"});
}

std::string CabecalhoConfig() {
  return Junta({"SELECT", "CONF_DESCRICAO,", "CONF_DTLIBERACAO,", "CONF_DTVALIDADE,",
                "CONF_IDTPITEM", "FROM CONFIG", "WHERE CONF_CODIGO = :CODIGO"});
}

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

std::string ClienteContato(bool porCNPJ) {
  return Junta({"SELECT", "CLI.CLI_CODI,", "(SELECT 1 FROM CONTATO_CLI CT ",
                "WHERE CLI.CLI_CODI = CT.CONT_CCLI AND CT.CONT_ITEM = :ITEM)", "AS ITEM",
                "FROM CLIENTE CLI",
                porCNPJ ? std::string(kCNPJSoDigitos) + " " : "WHERE CLI.CLI_CODCLIREP = :CODCLIREP ",
                "AND CLI.CLI_CODREP = :CODREP "});
}

}  // namespace orv::selects
