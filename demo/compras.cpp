// Demo purchasing: suppliers, payables to release and purchase orders to approve.
#include "compras.h"

#include <string>
#include <vector>

#include "comum.h"
#include "common/numero.h"

namespace orv::demo {

namespace {

struct Fornecedor {
  const char *codigo, *nome, *cnpj, *classe;
};
const std::vector<Fornecedor> kFornecedores = {
    {"F00001", "Tecelagem Vale do Itajaí Ltda", "41.200.300/0001-10", "01"},
    {"F00002", "Malharia Serra Azul", "41.200.301/0001-91", "01"},
    {"F00003", "Aviamentos Bonfim", "41.200.302/0001-72", "04"},
    {"F00004", "Zíperes Catarinense", "41.200.303/0001-53", "04"},
    {"F00005", "Embalagens Pinhal", "41.200.304/0001-34", "02"},
    {"F00006", "Etiquetas Tecidas Rio Sul", "41.200.305/0001-15", "05"},
};

struct Material {
  const char *codigo, *descricao;
  double preco;
  int tipo;  // 1 fabric, 2 trims, 3 packaging
};
// Per supplier, what it sells.
const std::vector<std::vector<Material>> kMateriais = {
    {{"TEC010", "Malha penteada 30/1", 38.9, 1}, {"TEC011", "Moletom flanelado", 52.4, 1}},
    {{"TEC020", "Ribana canelada", 44.5, 1}, {"TEC021", "Malha piquet", 41.8, 1}},
    {{"AVI010", "Botão de poliéster 4 furos", 0.18, 2}, {"AVI011", "Elástico chato 30 mm", 1.35, 2}},
    {{"AVI020", "Zíper invisível 20 cm", 1.9, 2}, {"AVI021", "Zíper destacável 60 cm", 6.4, 2}},
    {{"EMB010", "Caixa de papelão 40x30x20", 4.75, 3}, {"EMB011", "Saco plástico com aba adesiva", 0.22, 3}},
    {{"ETQ010", "Etiqueta tecida de marca", 0.31, 2}, {"ETQ011", "Tag de papel kraft", 0.12, 3}},
};

std::string Num(double v) { return FormataNumeroGeral(v); }

std::string Q(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("''") : std::string(1, c);
  return r + "'";
}

}  // namespace

void GeraCompras(TOrvDatabase& db) {
  for (const auto& f : kFornecedores)
    Exec(db, std::string("INSERT INTO ENTIDADE_001 (CODCLI, NOME, CNPJ, TIPO_ENTIDADE, ATIVO) VALUES ('") +
                 f.codigo + "', " + Q(f.nome) + ", '" + f.cnpj + "', 'F', 'S')");
  Exec(db, "INSERT INTO SUBGRUPO_001 (CODIGO, DESCRICAO) VALUES ('04', 'Aviamentos')");
  Exec(db, "INSERT INTO SUBGRUPO_001 (CODIGO, DESCRICAO) VALUES ('05', 'Etiquetas e tags')");
  Exec(db, "INSERT INTO HISTCP_001 (HISTORICO, DESCRICAO) VALUES ('003', 'Compra de aviamentos')");
  Exec(db, "INSERT INTO HISTCP_001 (HISTORICO, DESCRICAO) VALUES ('004', 'Compra de embalagens')");
  Exec(db, "INSERT INTO MENSAGEM_001 (CODMEN, DESCRICAO) VALUES ('04', 'Aguardando segunda cotação')");
  Exec(db, "INSERT INTO MENSAGEM_001 (CODMEN, DESCRICAO) VALUES ('05', 'Acima do orçamento do mês')");
  Exec(db, "INSERT INTO MENSAGEM_001 (CODMEN, DESCRICAO) VALUES ('06', 'Aprovado pela diretoria')");
  // MARIA approves up to 20000, JOAO up to 3000; the others have no limit of their own.
  Exec(db, "DELETE FROM VALIDA_CAMPO WHERE TIPO = '2'");
  Exec(db, "INSERT INTO VALIDA_CAMPO (USUARIO, TIPO, VALOR) VALUES ('1', '2', '20000')");
  Exec(db, "INSERT INTO VALIDA_CAMPO (USUARIO, TIPO, VALOR) VALUES ('2', '2', '3000')");

  // Payables of the last weeks of 2026: each supplier's invoices, held, awaiting or released.
  const char* estados[] = {"S", "A", "S", "N", "A"};
  const char* historicos[] = {"001", "001", "003", "003", "004", "003"};
  for (int i = 0; i < 30; ++i) {
    const auto& f = kFornecedores[static_cast<size_t>(i) % kFornecedores.size()];
    const int dia = 1 + i % 28;
    const double valor = 350 + (i * 137) % 4200 + (i % 4) * 0.25;
    Exec(db, "INSERT INTO PAGTO_001 (NUM_AP, DOCTO, NUM_OS, CODCRE, VALOR, VAL_PAG, DT_VEN, DT_EMI, "
             "HISTORICO, BLOQUEIO) VALUES ('P" + Zeros(26000 + i, 5) + "', 'NF " + std::to_string(4100 + i) +
                 "', '" + f.classe + "', '" + f.codigo + "', " + Num(valor) + ", " +
                 Num(i % 6 == 5 ? valor / 2 : 0) + ", '2026-12-" + Zeros(dia, 2) + "', '2026-11-" +
                 Zeros(dia, 2) + "', '" + historicos[static_cast<size_t>(i) % 6] + "', '" + estados[i % 5] + "')");
  }

  // Purchase orders 260001 on: every fourth approved, every seventh rejected, the others
  // awaiting (blank or, as older screens leave it, no state at all).
  for (int n = 0; n < 24; ++n) {
    const size_t k = static_cast<size_t>(n) % kFornecedores.size();
    const auto& f = kFornecedores[k];
    const std::string numero = "26" + Zeros(1 + n, 4);
    const std::string liberado = n % 4 == 3 ? "'S'" : n % 7 == 6 ? "'N'" : n % 5 == 1 ? "NULL" : "''";
    const int dia = 1 + n;
    Exec(db, "INSERT INTO COMPRA_001 (NUMERO, DT_EMISSAO, DT_ENTREGA, CODFOR, CLASSE, DESCONTO, CONDICAO, "
             "OBS, LIBERADO) VALUES ('" + numero + "', '2026-11-" + Zeros(dia, 2) + "', '2027-01-" +
                 Zeros(dia, 2) + "', '" + f.codigo + "', '" + f.classe + "', " + Num(n % 3 ? 0 : 2.5) +
                 ", '030', 'Entrega no almoxarifado central, doca " + std::to_string(1 + n % 3) + ".', " +
                 liberado + ")");
    for (size_t m = 0; m < kMateriais[k].size(); ++m) {
      const auto& mat = kMateriais[k][m];
      const double qtde = mat.tipo == 1 ? 60 + 20 * (n % 5) : 500 * (1 + n % 4);
      // Packaging comes in one colour only: no colour on its items.
      const std::string cor = mat.tipo == 3 ? "NULL" : "'0" + std::to_string(10 + (n + static_cast<int>(m)) % 8) + "'";
      Exec(db, "INSERT INTO CO_ITEN_001 (NUMERO, CODIGO, DESCRICAO, PRECO, QTDE, TP_ITEM, VALOR, COR, SITUACAO) "
               "VALUES ('" + numero + "', '" + mat.codigo + "', " + Q(mat.descricao) + ", " +
                   Num(mat.preco) + ", " + Num(qtde) + ", " + std::to_string(mat.tipo) + ", " +
                   Num(mat.preco * qtde) + ", " + cor + ", '" + (n % 6 == 2 && m == 1 ? "C" : "A") + "')");
    }
  }
  db.CommitRetaining();
}

}  // namespace orv::demo
