// Demo shop-floor reporting: work items of the demo orders at their sectors of route R1,
// some half produced with the time records of the day before, so that
// SituacaoApontamentoProducao, ProcessarProducao and BuscarApontamentoOP have something to
// show.
#include "apontamento.h"

#include <string>
#include <vector>

#include "comum.h"
#include "data/query.h"

namespace orv::demo {

void GeraApontamento(TOrvDatabase& db, int ordens) {
  const std::vector<std::string> setores = {"010", "020", "030"};
  // The registers' employees 000200-000224 (shift 2 for the even ones, 1 for the odd).
  Exec(db, "UPDATE PESSOAL_001 SET MINUTO = 0.45 WHERE TURNO = '1'");
  Exec(db, "UPDATE PESSOAL_001 SET MINUTO = 0.5 WHERE TURNO = '2'");
  Exec(db, "UPDATE OPERACAO_001 SET EFICIENCIA = 100, DT_ALTERA = '" + std::to_string(Dia(-30).ano) + "-" +
               Zeros(Dia(-30).mes, 2) + "-" + Zeros(Dia(-30).dia, 2) + "'");

  TOrvQuery ficha(&db);
  ficha.SQL.SetText("INSERT INTO PCPFT_001 (CODIGO, CODIGO2, POSICAO, TIPO) VALUES (:CODIGO, 'TEC01', '01', 'M')");
  TOrvQuery passo(&db);
  passo.SQL.SetText("INSERT INTO PCPSEQPROC_001 (PRODUTO, ORDEM, OPERACAO, PERC, DATA, GRUPO, TEMPO) VALUES "
                    "(:PRODUTO, :ORDEM, :OPERACAO, 100, :DATA, 'M01', :TEMPO)");
  ficha.Params().SetArraySize(kProdutos);
  passo.Params().SetArraySize(kProdutos * 2);
  for (int p = 0, n = 0; p < kProdutos; ++p) {
    const std::string codigo = "P" + Zeros(p, 4);
    ficha.ParamByName("CODIGO").SetAsString(codigo, p);
    for (int o = 1; o <= 2; ++o, ++n) {
      passo.ParamByName("PRODUTO").SetAsString(codigo, n);
      passo.ParamByName("ORDEM").SetAsInteger(o, n);
      passo.ParamByName("OPERACAO").SetAsString("O" + Zeros((p * 2 + o) % 200, 5), n);
      passo.ParamByName("DATA").SetAsDate(Dia(-60), n);
      passo.ParamByName("TEMPO").SetAsFloat(0.5 + o * 0.25, n);
    }
  }
  ficha.Execute(kProdutos);
  passo.Execute(kProdutos * 2);

  TOrvQuery item(&db);
  item.SQL.SetText("INSERT INTO OF_SETOR_001 (NUMERO, PRODUTO, CODIGO, POSICAO, SETOR, ORDEM, PROGRAMACAO, QTDE, "
                   "QTDE_B, SITUACAO, CODFUN, DT_INICIO, DT_BAIXA) VALUES (:NUMERO, :PRODUTO, 'TEC01', '01', "
                   ":SETOR, 1, :PROGRAMACAO, :QTDE, :QTDE_B, :SITUACAO, :CODFUN, :DT_INICIO, :DT_BAIXA)");
  TOrvQuery tempo(&db);
  tempo.SQL.SetText("INSERT INTO OF_TEMPO_001 (DATA, HR_INICIO, HR_FIM, HR_TOTAL, MAQUINA, NUMERO, SITUACAO, QTDE, "
                    "QTDE_DEF, CODIGO, PROGRAMACAO, CODFUN, POSICAO, PRODUTO, TURNO, MOTIVO) VALUES (:DATA, "
                    ":HR_INICIO, :HR_FIM, :HR_TOTAL, :MAQUINA, :NUMERO, 'P', :QTDE, 0, 'TEC01', :PROGRAMACAO, "
                    ":CODFUN, '01', :PRODUTO, :TURNO, '')");
  item.Params().SetArraySize(ordens);
  tempo.Params().SetArraySize(ordens);
  int nt = 0;
  const TDataHora ontem = Dia(-1);
  for (int i = 0; i < ordens; ++i) {
    // The same numbers, products and sectors as the production orders.
    const std::string numero = Zeros(1000 + i, 6), produto = "P" + Zeros(i % kProdutos, 4);
    const std::string setor = setores[i % 3], programacao = "PG" + Zeros(1 + i / 20, 2);
    const int qtde = 40 + (i % 5) * 10, feito = i % 4 == 0 ? qtde / 2 : 0;
    const int func = 200 + (i * 7) % 25;
    item.ParamByName("NUMERO").SetAsString(numero, i);
    item.ParamByName("PRODUTO").SetAsString(produto, i);
    item.ParamByName("SETOR").SetAsString(setor, i);
    item.ParamByName("PROGRAMACAO").SetAsString(programacao, i);
    item.ParamByName("QTDE").SetAsInteger(qtde, i);
    item.ParamByName("QTDE_B").SetAsInteger(feito, i);
    item.ParamByName("SITUACAO").SetAsString(feito ? "P" : "A", i);
    item.ParamByName("DT_INICIO").SetAsDate(Dia(-3), i);
    if (feito) {
      item.ParamByName("CODFUN").SetAsString(Zeros(func, 6), i);
      item.ParamByName("DT_BAIXA").SetAsDate(ontem, i);
      // A morning's work from a quarter past seven, ten minutes apart.
      const int inicio = 7 * 60 + 15 + (nt % 30) * 10, fim = inicio + 90 + (i % 3) * 30;
      tempo.ParamByName("DATA").SetAsDate(ontem, nt);
      tempo.ParamByName("HR_INICIO").SetAsTime(TDataHora::Hora(inicio / 60, inicio % 60, 0), nt);
      tempo.ParamByName("HR_FIM").SetAsTime(TDataHora::Hora(fim / 60, fim % 60, 0), nt);
      tempo.ParamByName("HR_TOTAL").SetAsFloat((fim - inicio) / 60.0, nt);
      tempo.ParamByName("MAQUINA").SetAsString(setor, nt);
      tempo.ParamByName("NUMERO").SetAsString(numero, nt);
      tempo.ParamByName("QTDE").SetAsInteger(feito, nt);
      tempo.ParamByName("PROGRAMACAO").SetAsString(programacao, nt);
      tempo.ParamByName("CODFUN").SetAsString(Zeros(func, 6), nt);
      tempo.ParamByName("PRODUTO").SetAsString(produto, nt);
      tempo.ParamByName("TURNO").SetAsString(func % 2 ? "1" : "2", nt);
      ++nt;
    }
  }
  item.Execute(ordens);
  tempo.Execute(nt);
  db.CommitRetaining();
}

}  // namespace orv::demo
