// Demo production orders: grids over the demo SKUs, lots spread over the sectors of route R1
// and the workshops, some already partly returned, so that both OPLista and MovimentarOP
// have something to show.
#include "producao.h"

#include <ctime>
#include <string>
#include <vector>

#include "data/query.h"
#include "comum.h"

namespace orv::demo {

// Inserts, in order, the routes and work prices of every demo product, then per order a header, a
// colour/size grid, open lots per part, and a consumption sheet; all rows are batched and executed
// at the end.
void GeraProducao(TOrvDatabase& db, int ordens) {
  const std::vector<std::string> tams = {"P", "M", "G", "GG"};
  const std::vector<std::string> setores = {"010", "020", "030"};
  // The own plant (FAC 80) and the two outside workshops of the fixture.
  const std::vector<std::string> faccoes = {"000010", "000011", "000012"};
  const std::vector<std::string> impofs = {"A", "B", "C"};

  TOrvQuery rota(&db);
  rota.SQL.SetText("INSERT INTO PRO_FLUXO_001 (CODIGO, PARTE, FLUXO) VALUES (:CODIGO, :PARTE, :FLUXO)");
  TOrvQuery preco(&db);
  preco.SQL.SetText("INSERT INTO TABELA_001 (NUMERO, CODIGO, SETOR, PARTE, PRECO) VALUES ('003', :CODIGO, "
                    ":SETOR, '01', :PRECO)");
  // Two route rows per product (parts 01 and 02) and three price rows (one per sector).
  rota.Params().SetArraySize(kProdutos * 2);
  preco.Params().SetArraySize(kProdutos * 3);
  int nr = 0, np = 0;
  for (int p = 0; p < kProdutos; ++p) {
    const std::string codigo = "P" + Zeros(p, 4);
    for (const char* parte : {"01", "02"}) {
      rota.ParamByName("CODIGO").SetAsString(codigo, nr);
      rota.ParamByName("PARTE").SetAsString(parte, nr);
      // Part "01" follows route R1, part "02" route RL.
      rota.ParamByName("FLUXO").SetAsString(parte[1] == '1' ? "R1" : "RL", nr);
      ++nr;
    }
    for (size_t s = 0; s < setores.size(); ++s, ++np) {
      preco.ParamByName("CODIGO").SetAsString(codigo, np);
      preco.ParamByName("SETOR").SetAsString(setores[s], np);
      // Prices run from 0.5 to 2.25 in steps of 0.25; e.g. p = 5, s = 2: (5 + 6) % 8 = 3, so 0.5 +
      // 0.75 = 1.25.
      preco.ParamByName("PRECO").SetAsFloat(0.5 + static_cast<double>((p + 3 * s) % 8) / 4, np);
    }
  }
  rota.Execute(nr);
  preco.Execute(np);

  TOrvQuery of1(&db);
  of1.SQL.SetText(
      "INSERT INTO OF1_001 (NUMERO, PARTE, CODIGO, DT_INICIO, PERIODO, PEDIDO, TIPO, IMPOF, CODCLI, DESCRICAO, "
      "MAQUINA, ATIVOS) VALUES (:NUMERO, '01', :CODIGO, :DT_INICIO, :PERIODO, :PEDIDO, :TIPO, :IMPOF, '000001', "
      ":DESCRICAO, :MAQUINA, :ATIVOS)");
  TOrvQuery grade(&db);
  grade.SQL.SetText("INSERT INTO OF_ITEN_001 (NUMERO, COR, TAM, QTDE, QTDE_B) VALUES (:NUMERO, :COR, :TAM, "
                    ":QTDE, 0)");
  TOrvQuery lote(&db);
  lote.SQL.SetText(
      "INSERT INTO FACCAO_001 (NUMERO, PARTE, OP, CODCLI, CODIGO, FLUXO, PEDIDO, COR, TAM, MOV, QT_ORIG, QUANT, "
      "UNITARIO, DT_S, DT_R) VALUES (:NUMERO, :PARTE, :OP, :CODCLI, :CODIGO, :FLUXO, :PEDIDO, :COR, :TAM, 1, "
      ":QT_ORIG, :QUANT, 0, :DT_S, :DT_R)");
  TOrvQuery ficha(&db);
  ficha.SQL.SetText("INSERT INTO PCPFTOF_001 (NUMERO, PARTE, SETOR, INSUMO, COR_I, CONSUMO) VALUES (:NUMERO, "
                    ":PARTE, :SETOR, 'TEC01', '010', :CONSUMO)");
  // Two colours × four sizes = 8 grid cells per order.
  const int celulas = 2 * static_cast<int>(tams.size());
  of1.Params().SetArraySize(ordens);
  grade.Params().SetArraySize(ordens * celulas);
  // Sized for two parts per cell; odd orders use only one, so nl counts the rows actually filled.
  lote.Params().SetArraySize(ordens * celulas * 2);
  ficha.Params().SetArraySize(ordens * 2);
  int ng = 0, nl = 0, nf = 0;
  for (int i = 0; i < ordens; ++i) {
    // Numbers after the fixture's 000100-000102, started over the last months.
    const std::string numero = Zeros(1000 + i, 6), codigo = "P" + Zeros(i % kProdutos, 4);
    // Two consecutive orders share a sales order, e.g. orders 0 and 1 both use Zeros(100000, 6).
    const std::string pedido = Zeros(100000 + i / 2, 6);
    // Later orders start later; e.g. with 30 orders, order 0 starts 10 days back and order 29
    // today (−1 / 3 truncates to 0).
    const TDataHora inicio = Dia(-(ordens - i) / 3);
    // The sector changes with every order and the workshop every three, so each run of nine orders
    // covers all nine sector/workshop pairs.
    const std::string setor = setores[i % 3], faccao = faccoes[(i / 3) % 3];
    int ativos = 0;
    for (int c = 0; c < 2; ++c)
      for (size_t t = 0; t < tams.size(); ++t) {
        // Colours "010" to "014"; the order's two colours are consecutive.
        const std::string cor = "01" + std::to_string((i + c) % 5);
        // Quantities run from 4 to 15, e.g. i = 1, c = 0, t = 2: 4 + 17 % 12 = 9.
        const int qtde = 4 + (i * 7 + c * 3 + static_cast<int>(t) * 5) % 12;
        ativos += qtde;
        grade.ParamByName("NUMERO").SetAsString(numero, ng);
        grade.ParamByName("COR").SetAsString(cor, ng);
        grade.ParamByName("TAM").SetAsString(tams[t], ng);
        grade.ParamByName("QTDE").SetAsInteger(qtde, ng);
        ++ng;
        // Part 01 at its sector of R1; every other order also has part 02 at the free sector F1.
        for (int parte = 1; parte <= (i % 2 ? 1 : 2); ++parte, ++nl) {
          lote.ParamByName("NUMERO").SetAsString(numero, nl);
          lote.ParamByName("PARTE").SetAsString(parte == 1 ? "01" : "02", nl);
          lote.ParamByName("OP").SetAsString(parte == 1 ? setor : "F1", nl);
          lote.ParamByName("CODCLI").SetAsString(faccao, nl);
          lote.ParamByName("CODIGO").SetAsString(codigo, nl);
          lote.ParamByName("FLUXO").SetAsString(parte == 1 ? "R1" : "RL", nl);
          lote.ParamByName("PEDIDO").SetAsString(pedido, nl);
          lote.ParamByName("COR").SetAsString(cor, nl);
          lote.ParamByName("TAM").SetAsString(tams[t], nl);
          lote.ParamByName("QT_ORIG").SetAsInteger(qtde, nl);
          // Every fourth order has half of each lot returned, rounded down, e.g. 9 gives 4.
          lote.ParamByName("QUANT").SetAsInteger(i % 4 == 0 ? qtde / 2 : 0, nl);  // partly returned
          lote.ParamByName("DT_S").SetAsDate(inicio, nl);
          // Return dates fall 0 to 9 days ahead.
          lote.ParamByName("DT_R").SetAsDate(Dia(i % 10), nl);
        }
      }
    of1.ParamByName("NUMERO").SetAsString(numero, i);
    of1.ParamByName("CODIGO").SetAsString(codigo, i);
    of1.ParamByName("DT_INICIO").SetAsDate(inicio, i);
    // PERIODO is the start's year and month, e.g. "2025/03".
    of1.ParamByName("PERIODO").SetAsString(std::to_string(inicio.ano) + "/" + Zeros(inicio.mes, 2), i);
    of1.ParamByName("PEDIDO").SetAsString(pedido, i);
    // Every seventh order, starting with order 0, is of type E.
    of1.ParamByName("TIPO").SetAsString(i % 7 ? "N" : "E", i);
    of1.ParamByName("IMPOF").SetAsString(impofs[i % 3], i);
    of1.ParamByName("DESCRICAO").SetAsString("Ordem de produção " + codigo, i);
    of1.ParamByName("MAQUINA").SetAsString("M0" + std::to_string(1 + i % 4), i);
    // ATIVOS is the total pieces of the order's grid.
    of1.ParamByName("ATIVOS").SetAsInteger(ativos, i);
    // Each order gets a sheet row for both parts, even odd orders, which have lots only for part
    // 01.
    for (int parte = 1; parte <= 2; ++parte, ++nf) {
      ficha.ParamByName("NUMERO").SetAsString(numero, nf);
      ficha.ParamByName("PARTE").SetAsString(parte == 1 ? "01" : "02", nf);
      ficha.ParamByName("SETOR").SetAsString(parte == 1 ? setor : "F1", nf);
      ficha.ParamByName("CONSUMO").SetAsFloat(parte == 1 ? 0.35 : 0.08, nf);
    }
  }
  // Each batch runs with the count of rows it filled.
  of1.Execute(ordens);
  grade.Execute(ng);
  lote.Execute(nl);
  ficha.Execute(nf);
  // OPLista lists a grid's sizes by ACRESCIMO; GG, absent from the size table, would sort
  // first on one engine and last on the other.
  Exec(db, "INSERT INTO TABTAM_001 (TAM, ACRESCIMO) VALUES ('GG', 8)");
  // The demo SKUs carry a customer barcode too, so a terminal may scan either.
  Exec(db, "UPDATE PA_ITEN_001 SET BARRACLI = 'CLI-' || CODIGO || '-' || COR || TAM WHERE CODIGO LIKE 'P%' AND "
           "BARRACLI IS NULL");
  db.CommitRetaining();
}

}  // namespace orv::demo
