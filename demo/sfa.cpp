/*
 * Fills the sales-force configuration database and the matching ERP rows: three representatives,
 * the validity of two configurations, sixty customers split between two representatives in both
 * databases, a customer sold through a second representative, and a received lot of two orders.
 * Every write goes through Executa, which binds a list of values to the statement's parameters by
 * position. The customer's tax number is built once by CNPJ and formatted by Mascara, so both
 * databases describe the same customers. Each database is committed separately at the end.
 */
#include "sfa.h"

#include <string>
#include <vector>

#include "comum.h"
#include "data/query.h"

namespace orv::demo {

namespace {

// Values bind by position, so the list must follow the order in which the parameters appear in the
// SQL; any value that is not a date, int64_t or double is read as std::string.
void Executa(TOrvDatabase& db, const std::string& sql, const std::vector<TOrvValor>& valores = {}) {
  TOrvQuery q(&db);
  q.SQL.SetText(sql);
  for (size_t i = 0; i < valores.size(); ++i) {
    TOrvParam& p = q.Params()[static_cast<int>(i)];
    if (const auto* d = std::get_if<TDataHora>(&valores[i])) p.SetAsDate(*d);
    else if (const auto* n = std::get_if<int64_t>(&valores[i])) p.SetAsInteger(*n);
    else if (const auto* f = std::get_if<double>(&valores[i])) p.SetAsFloat(*f);
    else p.SetAsString(std::get<std::string>(valores[i]));
  }
  q.ExecSQL();
}

// The ERP customer i of the demo (ENTIDADE_001 1xxxxx) and its tax number's digits.
std::string CNPJ(int i) {
  // Fourteen digits, 2 + 3 + 7 + 2, e.g. i = 5 gives "15105200000105".
  return Zeros(10 + i % 90, 2) + Zeros(100 + i, 3) + "2000001" + Zeros(i % 100, 2);
}

std::string Mascara(const std::string& d) {
  // Expects fourteen digits, e.g. "15105200000105" becomes "15.105.200/0001-05".
  return d.substr(0, 2) + "." + d.substr(2, 3) + "." + d.substr(5, 3) + "/" + d.substr(8, 4) + "-" + d.substr(12, 2);
}

}  // namespace

void GeraSFA(TOrvDatabase& config, TOrvDatabase& erp) {
  const std::string rep =
      "INSERT INTO REPRESEN (CODREP, NMUSUARIO, DSSENHA, IDATIVO, DSEMAIL, NMREPRESENTANTE) "
      "VALUES (:C, :U, :S, :A, :E, :N)";
  // Values follow the order of :C, :U, :S, :A, :E and :N; representative 0003 is inactive.
  Executa(config, rep, {std::string("0001"), std::string("CARLOS"), std::string("aurora"), std::string("S"),
                        std::string("carlos@aurora.example"), std::string("Carlos Menezes")});
  Executa(config, rep, {std::string("0002"), std::string("BEATRIZ"), std::string("malhas"), std::string("S"),
                        std::string("beatriz@aurora.example"), std::string("Beatriz Lopes")});
  Executa(config, rep, {std::string("0003"), std::string("DIEGO"), std::string("inverno"), std::string("N"),
                        std::string("diego@aurora.example"), std::string("Diego Ramos")});

  // Configuration 1 is current for both active representatives; 4 expired last month.
  Executa(config, "UPDATE CONFIG SET CONF_DTLIBERACAO = :L, CONF_DTVALIDADE = :V, CONF_VLRMINIMO = 500, "
                  "CONF_QTDEMAXITEM = 60 WHERE CONF_CODIGO = 1",
          {Dia(-10), Dia(90)});
  Executa(config, "UPDATE CONFIG SET CONF_DTVALIDADE = :V WHERE CONF_CODIGO = 4", {Dia(-30)});
  Executa(config, "INSERT INTO CONFIG_REPRES (CONF_CODIGO, CODREP) VALUES (1, '0002')");

  // Customers 0-39 of the ERP belong to 0001, 40-59 to 0002; one of each is inactive or blocked.
  const char estados[] = {'S', 'S', 'N', 'R', 'T'};
  // ERP customer "1" + Zeros(i, 5) is config customer Zeros(100 + i, 5); the representative's own
  // numbering restarts, 1–40 for 0001 and 1–20 for 0002; customer 7 is inactive and 8 blocked in
  // the ERP.
  for (int i = 0; i < 60; ++i) {
    const std::string codrep = i < 40 ? "0001" : "0002";
    const std::string cnpj = CNPJ(i);
    Executa(erp, "UPDATE ENTIDADE_001 SET CODREP = :R, ATIVO = :A, BLOQUEIO = :B WHERE CODCLI = :C",
            {codrep, std::string(i == 7 ? "N" : "S"), std::string(i == 8 ? "S" : "N"), "1" + Zeros(i, 5)});
    Executa(config,
            "INSERT INTO CLIENTE (CLI_CODI, CLI_CODREP, CLI_CODCLIREP, CLI_IDENVIADO, CLI_NOME, CLI_CNPJ, "
            "CLI_UF, CLI_DTCA) VALUES (:C, :R, :CR, :E, :N, :J, 'SC', :D)",
            {Zeros(100 + i, 5), codrep, Zeros(i % 40 + 1, 5), std::string(1, estados[i % 5]),
             "CLIENTE " + std::to_string(i + 1), Mascara(cnpj), Dia(-200 + i)});
  }
  // Customer 60 sells through 0001 besides its own representative.
  Executa(erp, "UPDATE ENTIDADE_001 SET CODREP = '0002', ATIVO = 'S', BLOQUEIO = 'N' WHERE CODCLI = '100060'");
  Executa(erp, "INSERT INTO CLI_COM_001 (CODCLI, CODREP) VALUES ('100060', '0001')");

  // Lot 2 of representative 0002: two orders with their items, received yesterday.
  for (int n = 0; n < 2; ++n) {
    // Orders M00002 and M00003 go to config customers 00140 and 00141, i.e. ERP customers 40 and
    // 41 of 0002, with the matching tax numbers.
    const std::string numero = "M0000" + std::to_string(2 + n);
    Executa(config,
            "INSERT INTO PEDIDO (PED_NUME, PED_CODREP, PED_CCLI, PED_CC_CNPJ, PED_MD5, PED_DTEM, PED_DTEN, "
            "PED_CONP, PED_PDESC, PED_CIF, PED_TABPRE, PED_CONFIG, PED_NRLOTE, PED_DTSINCRONIZACAO, "
            "PED_HRSINCRONIZACAO) VALUES (:N, '0002', :C, :J, :M, :E, :T, '30/60', 0, 'C', '001', 1, 2, :S, "
            "'16:20:00')",
            {numero, Zeros(140 + n, 5), CNPJ(40 + n), "5d41402abc4b2a76b9719d911017c59" + std::to_string(n),
             Dia(-2), Dia(28), Dia(-1)});
    // Three items per order: products Zeros(3k + n, 4), e.g. P0003, P0006 and P0009 for the first
    // order, in sizes P, M and G with 6, 12 and 18 pieces.
    for (int k = 1; k <= 3; ++k)
      Executa(config,
              "INSERT INTO PED_ITEN (PEDIT_CODREP, PEDIT_NUME, PEDIT_ITEM, PEDIT_CODI, PEDIT_COR, PEDIT_TAM, "
              "PEDIT_QTDE, PEDIT_PREC, PEDIT_PREC_ORI, PEDIT_TIPO, PEDIT_DT_ENTREGA) "
              "VALUES ('0002', :N, :I, :P, '010', :T, :Q, 49.9, 49.9, 'P', :D)",
              {numero, int64_t{k}, "P" + Zeros(k * 3 + n, 4), std::string(k == 1 ? "P" : k == 2 ? "M" : "G"),
               int64_t{6 * k}, Dia(28)});
  }
  config.Commit();
  erp.Commit();
}

}  // namespace orv::demo
