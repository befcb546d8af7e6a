// Demo product engineering: what a product-development client reads back from the sheet,
// print, combination and part registers, over the demo products P0000 onward and their
// colours 010 to 014.
#include "ficha_tecnica.h"

#include <iterator>
#include <string>
#include <vector>

#include "comum.h"

namespace orv::demo {

namespace {

// Products P0000 to P0011 get technical sheets, combinations and part prices.
constexpr int kComFicha = 12;

// One MATERIAL_001 row: code, description, unit and group, as string literals.
struct TMaterial {
  const char* codigo;
  const char* descricao;
  const char* unidade;
  const char* grupo;
};

}  // namespace

void GeraFichaTecnica(TOrvDatabase& db) {
  // TEC01 is not inserted here. It only gets stock in colour 011 and a change date further down.
  const TMaterial materiais[] = {{"TEC02", "Malha canelada", "KG", "01"},
                                 {"LIN01", "Linha de costura 120", "CN", "02"},
                                 {"BOT01", "Botão 4 furos", "UN", "03"},
                                 {"ETQ01", "Etiqueta bordada", "UN", "04"}};
  const std::vector<std::string> cores = {"010", "011", "012", "013", "014"};
  // Each material gets 100 units in each of the five colours, in warehouse '02' and lot 000000.
  // That makes 20 colour rows.
  for (const auto& m : materiais) {
    Exec(db, std::string("INSERT INTO MATERIAL_001 (CODIGO, DESCRICAO, ESTOQUE, PRECO, UNIDADE, GRUPO, ") +
                 "SUB_GRUPO, DT_ALTERA) VALUES ('" + m.codigo + "', '" + m.descricao + "', 'S', 3.5, '" +
                 m.unidade + "', '" + m.grupo + "', '001', '2025-03-01')");
    for (const auto& c : cores)
      Exec(db, std::string("INSERT INTO MAT_ITEN_001 (CODIGO, COR, DEPOSITO, LOTE, QTDE) VALUES ('") + m.codigo +
                   "', '" + c + "', '02', '000000', 100)");
  }
  Exec(db, "INSERT INTO MAT_ITEN_001 (CODIGO, COR, DEPOSITO, LOTE, QTDE) VALUES ('TEC01', '011', '02', '000000', 80)");
  Exec(db, "UPDATE MATERIAL_001 SET DT_ALTERA = '2025-02-01' WHERE CODIGO = 'TEC01'");
  Exec(db, "INSERT INTO PCPFAIXA_001 (FAIXA, DESCRICAO) VALUES ('02', 'Infantil')");

  // Each sheet: the main fabric cut and sewn, thread for the seams, a label; fabric colour
  // follows the product's, the thread is defined for the first colour only.
  TOrvQuery linha(&db);
  // POSICAO is bound to the same `:ID` as ID, so a line's position equals its identifier.
  linha.SQL.SetText(
      "INSERT INTO PCPFT2_001 (CODIGO, INSUMO, ID, TIPO, PARTE, SETOR, APLICACAO, FAIXA, CONSUMO, PRECO, "
      "POSICAO, DEPOSITO) VALUES (:CODIGO, :INSUMO, :ID, 'M', :PARTE, :SETOR, NULL, '01', :CONSUMO, :PRECO, "
      ":ID, '02')");
  TOrvQuery cor(&db);
  cor.SQL.SetText(
      "INSERT INTO PCPFT3_001 (CODIGO, INSUMO, ID, COR, COR_I, FAIXA) VALUES (:CODIGO, :INSUMO, :ID, :COR, "
      ":COR_I, '01')");
  // Each line's ID is its index plus one: TEC01 is 1, TEC02 is 2, LIN01 is 3 and ETQ01 is 4.
  const struct {
    const char* insumo;
    const char* parte;
    const char* setor;
    double consumo, preco;
  } linhas[] = {{"TEC01", "01", "010", 0.45, 22.9},
                {"TEC02", "02", "010", 0.08, 31.5},
                {"LIN01", "01", "020", 0.02, 12.0},
                {"ETQ01", "01", "030", 1, 0.35}};
  const int nLinhas = static_cast<int>(std::size(linhas));
  const int nCores = static_cast<int>(cores.size());
  // 12 products times 4 lines gives 48 sheet lines. Times 5 colours that gives 240 colour rows.
  linha.Params().SetArraySize(kComFicha * nLinhas);
  cor.Params().SetArraySize(kComFicha * nLinhas * nCores);
  int nl = 0, nc = 0;
  for (int p = 0; p < kComFicha; ++p) {
    const std::string codigo = "P" + Zeros(p, 4);
    for (int l = 0; l < nLinhas; ++l, ++nl) {
      linha.ParamByName("CODIGO").SetAsString(codigo, nl);
      linha.ParamByName("INSUMO").SetAsString(linhas[l].insumo, nl);
      linha.ParamByName("ID").SetAsInteger(l + 1, nl);
      linha.ParamByName("PARTE").SetAsString(linhas[l].parte, nl);
      linha.ParamByName("SETOR").SetAsString(linhas[l].setor, nl);
      linha.ParamByName("CONSUMO").SetAsFloat(linhas[l].consumo, nl);
      linha.ParamByName("PRECO").SetAsFloat(linhas[l].preco, nl);
      for (int c = 0; c < nCores; ++c, ++nc) {
        // The first two lines are fabrics. A line has a colour defined when it is a fabric or when
        // the product colour is the first one.
        const bool tecido = l < 2, definida = tecido || c == 0;
        cor.ParamByName("CODIGO").SetAsString(codigo, nc);
        cor.ParamByName("INSUMO").SetAsString(linhas[l].insumo, nc);
        cor.ParamByName("ID").SetAsInteger(l + 1, nc);
        cor.ParamByName("COR").SetAsString(cores[static_cast<size_t>(c)], nc);
        // Fabrics take the product's colour. Thread and label take "010" for colour 010 and
        // "*****" for the others. For example, LIN01 with colour 013 gives "*****".
        cor.ParamByName("COR_I").SetAsString(
            !definida ? "*****" : tecido ? cores[static_cast<size_t>(c)] : std::string("010"), nc);
      }
    }
  }
  // After the loops `nl` is 48 and `nc` is 240, the sizes set above.
  linha.Execute(nl);
  cor.Execute(nc);

  // Prints: three artworks; the first two on the first products, screens per ground colour.
  Exec(db, "INSERT INTO ESTAMPA_001 (CODIGO, DESCRICAO, DATA, TAMANHO, AREA, QTDE_PONTO, OBSERVACAO, TIPO) "
           "VALUES ('00001', 'LOGO AURORA', '2025-02-10', 'GRANDE', 320, 0, 'Silk frente', 'E')");
  Exec(db, "INSERT INTO ESTAMPA_001 (CODIGO, DESCRICAO, DATA, TAMANHO, AREA, QTDE_PONTO, OBSERVACAO, TIPO) "
           "VALUES ('00002', 'MONOGRAMA', '2025-02-12', 'PEQUENO', 24, 5200, 'Bordado peito', 'B')");
  Exec(db, "INSERT INTO ESTAMPA_001 (CODIGO, DESCRICAO, DATA, TAMANHO, AREA, QTDE_PONTO, OBSERVACAO, TIPO) "
           "VALUES ('00003', 'LISTRAS', '2025-03-05', 'CORRIDO', 0, 0, 'Rotativa', 'R')");
  // The next print code follows the three inserted prints. The update changes nothing if no
  // counter row for ESTAMPA exists.
  Exec(db, "UPDATE CODIGOS_001 SET PROXIMO = 4 WHERE TABELA = 'ESTAMPA' AND CAMPO = 'CODIGO'");
  // Prints are linked to P0000 to P0003, even products to 00001 and odd ones to 00002. Screen 1
  // has a white ground with black and blue layers. Screen 2 has a black ground with a white layer
  // and no second layer.
  for (int p = 0; p < 4; ++p) {
    const std::string codigo = "P" + Zeros(p, 4), estampa = p % 2 ? "00002" : "00001";
    Exec(db, "INSERT INTO EST_PROD_001 (PRODUTO, ESTAMPA, OBSERVACAO) VALUES ('" + codigo + "', '" + estampa +
                 "', 'Centralizada')");
    for (int q = 0; q < 2; ++q)
      Exec(db, "INSERT INTO EST_QUADRO_001 (PRODUTO, ESTAMPA, ORDEM, PARTE, FUNDO, QUADRO, OBS, CAMADA1, CAMADA2) "
               "VALUES ('" + codigo + "', '" + estampa + "', " + std::to_string(q + 1) + ", '01', '" +
               (q ? "PRETO" : "BRANCO") + "', 'Q" + std::to_string(q + 1) + "', 'BASE', '" +
               (q ? "BRANCO" : "PRETO") + "', " + (q ? "NULL" : "'AZUL'") + ")");
  }

  // Combinations, parts and prices: body and sleeve of the first dozen products.
  Exec(db, "UPDATE TIPO_APL_001 SET PRINCIPAL = 'S', ESTOQUE = 'S' WHERE CODIGO = '01'");
  // Application type 01 becomes the main, stocked type, and 02 becomes neither.
  Exec(db, "UPDATE TIPO_APL_001 SET PRINCIPAL = 'N', ESTOQUE = 'N' WHERE CODIGO = '02'");
  for (int p = 0; p < kComFicha; ++p) {
    const std::string codigo = "P" + Zeros(p, 4);
    // Order 1 is part 01, the CORPO in TEC01, with colours 010, 010, 011 and 013. Order 2 is part
    // 02, the MANGA in TEC02, with colours 010, 010, 012 and NULL.
    for (int o = 1; o <= 2; ++o)
      Exec(db, "INSERT INTO COMBINACAO_001 (CODIGO, ORDEM, PARTE, MALHA, DESCRICAO, TIPO, COR, COR01, COR02, COR03) "
               "VALUES ('" + codigo + "', " + std::to_string(o) + ", '0" + std::to_string(o) + "', '" +
               (o == 1 ? "TEC01" : "TEC02") + "', '" + (o == 1 ? "CORPO" : "MANGA") + "', '1', '010', '010', '" +
               (o == 1 ? "011" : "012") + "', " + (o == 1 ? "'013'" : "NULL") + ")");
    // All of the product's flow rows are marked as standard, whichever those are.
    Exec(db, "UPDATE PRO_FLUXO_001 SET PADRAO = 'S' WHERE CODIGO = '" + codigo + "'");
    // Part 02 gets price 0.45 in table 001 for each of the three sectors.
    for (const char* setor : {"010", "020", "030"})
      Exec(db, "INSERT INTO TABELA_001 (NUMERO, CODIGO, SETOR, PARTE, PRECO, OBSERVACAO) VALUES ('001', '" +
                   codigo + "', '" + setor + "', '02', 0.45, 'Manga')");
  }
  db.CommitRetaining();
}

}  // namespace orv::demo
