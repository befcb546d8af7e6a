// Shop-floor reporting in the data module: the state of a work item from its label, start
// and finish of work and rework with their time records, piece-rate records, time records
// in bulk, and the registers of operations and of a product's operation sequence.
#include <cmath>
#include <initializer_list>

#include "common/texto.h"
#include "data/memtable.h"
#include "data/query.h"
#include "dm/apontamento.h"
#include "dm/dm.h"
#include "dm/pedidos.h"

namespace orv {

namespace {

// A string counts as blank when Apara leaves it empty; every required-field test and every
// optional SQL condition in this file goes through this check.
bool Branco(const std::string& s) { return Apara(s).empty(); }

// Reads a field as text, giving an empty string both when the dataset has no such field and when
// its value is null, so callers cannot tell those cases from a stored empty value.
std::string Campo(TOrvDataSet& t, const char* nome) {
  TOrvField* f = t.FindField(nome);
  return f && !f->IsNull() ? f->AsString() : std::string();
}

// Reads a field as a number with the same fallback: a missing field or a null sum becomes 0, so an
// item with nothing posted yet reports QTDE_B as 0 instead of failing.
double Numero(TOrvDataSet& t, const char* nome) {
  TOrvField* f = t.FindField(nome);
  return f && !f->IsNull() ? f->AsFloat() : 0;
}

// Runs `linhas` as one statement on `q`: a SELECT is opened (true when it has rows), any
// other statement executed (true when it changed rows).
bool Roda(TOrvQuery& q, std::initializer_list<std::string> linhas) {
  // Closing first lets one query object run a chain of statements, as the callers do with `q`, so
  // a previous result set is not left open while its text is replaced.
  q.Close();
  q.SQL.Clear();
  // Each element becomes one SQL line, so a fragment such as the condition from CondicaoOrdem must
  // be a whole clause on its own.
  for (const auto& l : linhas) q.SQL.Add(l);
  // Only the first line decides the kind: its first six characters after Apara, upper-cased, must
  // read SELECT, so " select 1" is opened while an UPDATE, INSERT or DELETE is executed.
  if (MaiusculasAscii(Apara(q.SQL[0]).substr(0, 6)) == "SELECT") {
    q.Open();
    return !q.IsEmpty();
  }
  q.ExecSQL();
  // For UPDATE and DELETE the result says whether any row matched, which GravarProcesso uses to
  // tell an alteration from an inclusion.
  return q.RowsAffected() > 0;
}

// Hora formats the moment through TDM::HoraSQL and Dia its date part through DataSQL, both quoted;
// callers pass one `agora` to both so a record's DATA and HR_INICIO come from the same reading.
std::string Hora(const TDataHora& agora) { return QuotedStr(TDM::HoraSQL(agora.ParaTm(), false)); }
std::string Dia(const TDataHora& agora) { return QuotedStr(DataSQL(agora.SoData())); }

// The order-line condition of a work item; items without one have a null ORDEM.
std::string CondicaoOrdem(const std::string& ordem) {
  // With ordem "" or only spaces the result is "AND ORDEM IS NULL"; with "3" it is "AND ORDEM = "
  // followed by the quoted 3.
  return Branco(ordem) ? "AND ORDEM IS NULL" : "AND ORDEM = " + QuotedStr(ordem);
}

std::string CondicaoProgramacao(const std::string& programacao) {
  // A blank programming matches rows holding either an empty string or null, since null never
  // compares equal to an empty string; a given value matches exactly.
  return Branco(programacao) ? "AND (PROGRAMACAO = " + QuotedStr("") + " OR PROGRAMACAO IS NULL)"
                             : "AND PROGRAMACAO = " + QuotedStr(programacao);
}

// The start of a normal report leaves DESCRICAO null, which no engine finds equal to ''.
std::string CondicaoDescricao(const std::string& descricao) {
  // A non-blank value matches exactly, as for the rework records that ProcessarRetrabalho inserts
  // with DESCRICAO 'Retrabalho'.
  return Branco(descricao) ? "AND COALESCE(DESCRICAO," + QuotedStr("") + ") = " + QuotedStr("")
                           : "AND DESCRICAO = " + QuotedStr(descricao);
}

// Messages shared by the finish and the rework paths, so the same input error gives the same text
// from both.
constexpr const char* kQtdeInvalida = "Quantidade inválida";
constexpr const char* kRetrabalhoMaior =
    "Quantidade de retrabalho maior que a quantidade produzida. Impossível continuar.";

}  // namespace

// Checks a scanned label against the sector records and leaves `pQry` open on the work item's
// summary; the result is an empty string on success or a message for the operator. Type "M" first
// requires the exact order, product, item, position and sector row, then the item in that sector,
// before the summary query; type "T" only looks the order up in OF1 with its product. Any other
// type touches nothing and succeeds. The employee argument is not read, and exceptions are logged
// and returned as text.
std::string TDM::ProcessarBarraProducao(const std::string& pEmpresa, const std::string& pTipo,
                                        const std::string& /*pFuncionario*/, const std::string& pOP,
                                        const std::string& pProduto, const std::string& pInsumo,
                                        const std::string& pPosicao, const std::string& pSetor,
                                        TOrvQuery& pQry) {
  try {
    const std::string numero = QuotedStr(pOP), produto = QuotedStr(pProduto), insumo = QuotedStr(pInsumo),
                      posicao = QuotedStr(pPosicao), setor = QuotedStr(pSetor);
    // The sector and product tables are resolved for the given company, while the "T" branch
    // resolves OF1 without one.
    const std::string ofSetor = DBLocal("OF_SETOR", pEmpresa), tabProduto = DBLocal("PRODUTO", pEmpresa);
    if (pTipo == "M") {
      TOrvQuery q(&OrvDtERP);
      // Both tests run on the local query, so `pQry` is only closed and rewritten after they pass,
      // and a failure leaves it as the caller had it.
      if (!Roda(q, {"SELECT 1", "FROM " + ofSetor, "WHERE NUMERO = " + numero, "AND PRODUTO = " + produto,
                    "AND CODIGO = " + insumo, "AND POSICAO = " + posicao, "AND SETOR = " + setor}))
        return "OP não encontrada no setor.";
      if (!Roda(q, {"SELECT 1", "FROM " + ofSetor, "WHERE CODIGO = " + insumo, "AND SETOR = " + setor}))
        return "Item não encontrado no setor.";
      auto& s = pQry.SQL;
      pQry.Close();
      s.Clear();
      // Quantities are summed over every row grouped under the same keys, so an item split over
      // several sector rows reports totals; DESC_INSUMO takes the product description when
      // PCPFT.TIPO is "P", the material description when "M", and null otherwise, including when
      // no PCPFT row joins.
      s.Add("SELECT OF_SETOR.NUMERO, OF_SETOR.SITUACAO, OF_SETOR.PRODUTO, PRODUTO.DESCRICAO AS DESC_PRODUTO, "
            "OF_SETOR.POSICAO, OF_SETOR.CODIGO AS INSUMO,");
      s.Add("CASE PCPFT.TIPO WHEN " + QuotedStr("P") + " THEN INSUMO_P.DESCRICAO WHEN " + QuotedStr("M") +
            " THEN INSUMO_M.DESCRICAO END AS DESC_INSUMO,");
      s.Add("OF_SETOR.SETOR, CADFLUXO.DESCRICAO AS DESC_SETOR, SUM(OF_SETOR.QTDE) AS QTDE, "
            "SUM(OF_SETOR.QTDE_B) AS QTDE_B");
      s.Add("FROM " + ofSetor + " OF_SETOR ");
      s.Add("LEFT JOIN " + tabProduto + " PRODUTO ON (OF_SETOR.PRODUTO = PRODUTO.CODIGO)");
      s.Add("LEFT JOIN " + DBLocal("PCPFT", pEmpresa) + " PCPFT ON (PCPFT.CODIGO = OF_SETOR.PRODUTO");
      s.Add("AND PCPFT.CODIGO2 = OF_SETOR.CODIGO");
      s.Add("AND PCPFT.POSICAO = OF_SETOR.POSICAO)");
      s.Add("LEFT JOIN " + tabProduto + " INSUMO_P ON (OF_SETOR.CODIGO = INSUMO_P.CODIGO)");
      s.Add("LEFT JOIN " + DBLocal("MATERIAL", pEmpresa) + " INSUMO_M ON (OF_SETOR.CODIGO = INSUMO_M.CODIGO)");
      s.Add("LEFT JOIN " + DBLocal("CADFLUXO", pEmpresa) + " CADFLUXO ON (OF_SETOR.SETOR = CADFLUXO.CODIGO)");
      s.Add("WHERE OF_SETOR.NUMERO = " + numero);
      s.Add("AND OF_SETOR.PRODUTO = " + produto);
      s.Add("AND OF_SETOR.CODIGO = " + insumo);
      s.Add("AND OF_SETOR.POSICAO = " + posicao);
      s.Add("AND OF_SETOR.SETOR = " + setor);
      s.Add("GROUP BY OF_SETOR.NUMERO, OF_SETOR.SITUACAO, OF_SETOR.PRODUTO, PRODUTO.DESCRICAO, OF_SETOR.POSICAO, "
            "OF_SETOR.CODIGO,");
      s.Add("PCPFT.TIPO, INSUMO_P.DESCRICAO, INSUMO_M.DESCRICAO, OF_SETOR.SETOR, CADFLUXO.DESCRICAO");
      pQry.Open();
      if (pQry.IsEmpty()) return "OP não encontrada.";
    } else if (pTipo == "T") {
      auto& s = pQry.SQL;
      pQry.Close();
      s.Clear();
      s.Add("SELECT OF1.NUMERO, OF1.CODIGO AS PRODUTO, PRODUTO.DESCRICAO AS DESC_PRODUTO");
      s.Add("FROM " + DBLocal("OF1") + " OF1");
      s.Add("INNER JOIN " + tabProduto + " PRODUTO ON (OF1.CODIGO = PRODUTO.CODIGO)");
      s.Add("WHERE OF1.NUMERO = " + numero);
      pQry.Open();
      if (pQry.IsEmpty()) return "OP não encontrada.";
    }
    // An empty string is this method's success signal; `pQry` stays open for the caller to read.
    return "";
  } catch (const std::exception& e) {
    GeraLog(std::string("Erro ao processar a busca da OP ") + e.what());
    return std::string("Erro ao processar a busca da OP: ") + e.what();
  }
}

// Fills `pQry` with the states of this employee's time records for the work item, newest start
// first, and returns an empty string or an error message. A first query reads the employee's open
// ("I") record to learn its description together with the sector row's programming; when not
// blank, these narrow the second query so only records of the same programming and description are
// listed.
std::string TDM::BuscarSituacaoApontamentoProducao(const std::string& pNumero, const std::string& pInsumo,
                                                   const std::string& pPosicao, const std::string& pSetor,
                                                   const std::string& pProduto,
                                                   const std::string& pFuncionario,
                                                   const std::string& pEmpresa, TOrvQuery& pQry) {
  const std::string numero = QuotedStr(pNumero), produto = QuotedStr(pProduto), insumo = QuotedStr(pInsumo),
                    posicao = QuotedStr(pPosicao), setor = QuotedStr(pSetor), funcionario = QuotedStr(pFuncionario);
  // `prefixo` is switched between the steps so a caught error names the step that failed.
  std::string descricao, programacao, prefixo = "Erro ao buscar status do apontamento";
  try {
    const std::string ofTempo = DBLocal("OF_TEMPO", pEmpresa);
    TOrvQuery q(&OrvDtERP);
    // The LEFT JOIN keeps the sector row when the employee has no open record; DESC_APONTAMENTO is
    // then null, Campo turns it into an empty string, and no description condition is added below.
    // Only the first returned row is read.
    if (Roda(q, {"SELECT OF_SETOR.NUMERO, OF_TEMPO.DESCRICAO AS DESC_APONTAMENTO, OF_SETOR.PROGRAMACAO",
                 "FROM " + DBLocal("OF_SETOR", pEmpresa) + " OF_SETOR",
                 "LEFT JOIN (SELECT NUMERO, CODIGO, POSICAO, MAQUINA, PRODUTO, QTDE_DEF, DESCRICAO, HR_INICIO, "
                 "SITUACAO,",
                 "OF_TEMPO.CODFUN, OF_TEMPO.PROGRAMACAO",
                 "FROM " + ofTempo + " OF_TEMPO) OF_TEMPO ON (OF_SETOR.NUMERO = OF_TEMPO.NUMERO",
                 "AND OF_SETOR.CODIGO = OF_TEMPO.CODIGO", "AND OF_SETOR.POSICAO = OF_TEMPO.POSICAO",
                 "AND OF_SETOR.SETOR = OF_TEMPO.MAQUINA", "AND OF_SETOR.PRODUTO = OF_TEMPO.PRODUTO",
                 "AND OF_TEMPO.SITUACAO = " + QuotedStr("I"), "AND OF_TEMPO.CODFUN = " + funcionario + ")",
                 "WHERE OF_SETOR.NUMERO = " + numero, "AND OF_SETOR.PRODUTO = " + produto,
                 "AND OF_SETOR.CODIGO = " + insumo, "AND OF_SETOR.POSICAO = " + posicao,
                 "AND OF_SETOR.SETOR = " + setor})) {
      descricao = Campo(q, "DESC_APONTAMENTO");
      programacao = Campo(q, "PROGRAMACAO");
    }
    prefixo = "Erro ao buscar situação do apontamento";
    auto& s = pQry.SQL;
    pQry.Close();
    s.Clear();
    s.Add("SELECT OF_TEMPO.SITUACAO");
    s.Add("FROM " + ofTempo + " OF_TEMPO");
    s.Add("WHERE OF_TEMPO.NUMERO = " + numero);
    s.Add("AND OF_TEMPO.CODIGO = " + insumo);
    s.Add("AND OF_TEMPO.POSICAO = " + posicao);
    s.Add("AND OF_TEMPO.MAQUINA = " + setor);
    s.Add("AND OF_TEMPO.PRODUTO = " + produto);
    s.Add("AND OF_TEMPO.CODFUN = " + funcionario);
    // A blank programming or description adds no condition, so records of every programming or
    // description match.
    if (!Branco(programacao)) s.Add("AND OF_TEMPO.PROGRAMACAO = " + QuotedStr(programacao));
    if (!Branco(descricao)) s.Add("AND OF_TEMPO.DESCRICAO = " + QuotedStr(descricao));
    // Grouping by state and the joined date-time text collapses records of the same state started
    // at the same moment into one row; the ordering uses that same text, descending.
    s.Add("GROUP BY OF_TEMPO.SITUACAO, DATA||" + QuotedStr(" ") + "||HR_INICIO");
    s.Add("ORDER BY DATA||" + QuotedStr(" ") + "||HR_INICIO DESC");
    pQry.Open();
    return "";
  } catch (const std::exception& e) {
    GeraLog(prefixo + " " + e.what());
    return prefixo + ": " + e.what();
  }
}

// Records work reported by an operator. Type "T" is a piece-rate entry: order, operation, employee
// and a positive quantity are checked, then a PRODUCAO1 row is written with the employee's MINUTO
// value and committed. Type "M" handles a sector work item: "A" or "P" starts work, "I" finishes
// the open record and posts the quantity. Other types and states change nothing and return an
// empty string. No exception is caught here, so database errors reach the caller.
std::string TDM::ProcessarProducao(const std::string& pNumero, const std::string& pProduto,
                                   const std::string& pInsumo, const std::string& pPosicao,
                                   const std::string& pSetor, const std::string& pSituacao,
                                   const std::string& pMotivo, const std::string& pFuncionario,
                                   const std::string& pEmpresa, const std::string& pTipo,
                                   const std::string& pOperacao, double pQtde) {
  // One reading of the clock serves every date and time written in this call, and tests can fix it
  // through FixaRelogioApontamento to cross midnight.
  const TDataHora agora = AgoraApontamento();
  const std::string numero = QuotedStr(pNumero), funcionario = QuotedStr(pFuncionario);
  TOrvQuery q(&OrvDtERP);

  if (pTipo == "T") {
    if (Branco(pNumero)) return "Ordem de produção inválida";
    if (Branco(pOperacao)) return "Operação inválida";
    if (Branco(pFuncionario)) return "Funcionário inválido";
    // Written as a negated comparison so that zero, negative amounts and NaN are all refused; a
    // plain pQtde <= 0 would let NaN through.
    if (!(pQtde > 0)) return kQtdeInvalida;
    // The checks run in this order on the reused query, so the first failing one decides the
    // message; MINUTO is read right after its query, before `q` runs the next one.
    if (!Roda(q, {"SELECT 1", "FROM " + DBLocal("OF1"), "WHERE NUMERO = " + numero}))
      return "Ordem de produção inválida";
    if (!Roda(q, {"SELECT MINUTO", "FROM " + DBLocal("PESSOAL", pEmpresa), "WHERE CODIGO = " + funcionario}))
      return "Funcionário inválido";
    const double minuto = Numero(q, "MINUTO");
    if (!Roda(q, {"SELECT 1", "FROM " + DBLocal("OPERACAO"), "WHERE CODIGO = " + QuotedStr(pOperacao)}))
      return "Operação inválida";
    Roda(q, {"INSERT INTO " + DBLocal("PRODUCAO1"),
             "(NUMERO, DATA_EMI, FUNCIONARIO, MINUTOS, OPERACAO, QTDE) VALUES",
             "(" + numero + ", " + Dia(agora) + ", " + funcionario + ", " + PermanecePonto(minuto) + ", " +
                 QuotedStr(pOperacao) + ", " + PermanecePonto(pQtde) + ")"});
    GeraLogERP("CADPRODUCAO",
               "INCLUSAO / ALTERACAO NUMERO:" + pNumero + " FUNCIONARIO:" + pFuncionario +
                   " DATA:" + DataSQL(agora.SoData()),
               oplAlteracao, pNumero, "API", "_001");
    OrvDtERP.CommitRetaining();
    return "";
  }
  if (pTipo != "M") return "";

  const std::string produto = QuotedStr(pProduto), insumo = QuotedStr(pInsumo), posicao = QuotedStr(pPosicao),
                    setor = QuotedStr(pSetor);
  const std::string ofSetor = DBLocal("OF_SETOR", pEmpresa), ofTempo = DBLocal("OF_TEMPO", pEmpresa);
  // Sector rows are summed per programming and order and only the first group is read, giving the
  // quantity to produce and the quantity produced so far; QTDE 100 and QTDE_B 60 leave a balance
  // of 40.
  if (!Roda(q, {"SELECT OF_SETOR.NUMERO, OF_SETOR.PROGRAMACAO, OF_SETOR.ORDEM, SUM(OF_SETOR.QTDE) AS QTDE, "
                "SUM(OF_SETOR.QTDE_B) AS QTDE_B",
                "FROM " + ofSetor + " OF_SETOR", "WHERE OF_SETOR.NUMERO = " + numero,
                "AND OF_SETOR.PRODUTO = " + produto, "AND OF_SETOR.CODIGO = " + insumo,
                "AND OF_SETOR.POSICAO = " + posicao, "AND OF_SETOR.SETOR = " + setor,
                "GROUP BY OF_SETOR.NUMERO, OF_SETOR.PROGRAMACAO, OF_SETOR.ORDEM"}))
    return "Ordem de produção inválida";
  const std::string programacao = Campo(q, "PROGRAMACAO"), ordem = Campo(q, "ORDEM");
  const double aProduzir = Numero(q, "QTDE"), produzido = Numero(q, "QTDE_B");

  if (!Roda(q, {"SELECT CODIGO, TURNO", "FROM " + DBLocal("PESSOAL", pEmpresa), "WHERE CODIGO = " + funcionario}))
    return "Funcionário inválido";
  // The employee's shift is copied onto the time record both on start and on finish.
  const std::string turno = Campo(q, "TURNO");

  TDataHora inicio;
  std::string descricao;
  // Looks for the employee's record whose state equals `pSituacao`; for a finish ("I") that is the
  // open record, whose start time feeds the hours worked and whose description selects which
  // record is closed. When none matches, `inicio` keeps its default value and `descricao` stays
  // empty.
  if (Roda(q, {"SELECT HR_INICIO, DESCRICAO AS DESC_APONTAMENTO", "FROM " + ofTempo, "WHERE NUMERO = " + numero,
               "AND CODIGO = " + insumo, "AND POSICAO = " + posicao, "AND MAQUINA = " + setor,
               "AND PRODUTO = " + produto, "AND SITUACAO = " + QuotedStr(pSituacao),
               "AND CODFUN = " + funcionario})) {
    if (!q.FieldByName("HR_INICIO").IsNull()) inicio = q.FieldByName("HR_INICIO").AsDateTime();
    descricao = Campo(q, "DESC_APONTAMENTO");
  }

  // A start marks the sector row as started by this employee and opens a time record with quantity
  // 0 and no DESCRICAO, which is why the finish matches a blank description through COALESCE.
  if (pSituacao == "A" || pSituacao == "P") {
    Roda(q, {"UPDATE " + ofSetor, "SET SITUACAO = " + QuotedStr("I") + " , CODFUN = " + funcionario,
             "WHERE NUMERO = " + numero, "AND PRODUTO = " + produto, "AND CODIGO = " + insumo,
             "AND POSICAO = " + posicao, "AND SETOR = " + setor, CondicaoOrdem(ordem)});
    Roda(q, {"INSERT INTO " + ofTempo,
             "(DATA, HR_INICIO, MAQUINA, NUMERO, SITUACAO, QTDE, CODIGO, PROGRAMACAO, CODFUN,",
             " POSICAO, PRODUTO, TURNO) VALUES (" + Dia(agora) + ", " + Hora(agora) + ", " + setor + ", " + numero +
                 ", " + QuotedStr("I") + ", 0, " + insumo + ", " + QuotedStr(programacao) + ", " + funcionario +
                 ", " + posicao + ", " + produto + ", " + QuotedStr(turno) + ")"});
    OrvDtERP.CommitRetaining();
  } else if (pSituacao == "I") {
    // A negative amount would take back pieces already reported.
    if (pQtde < 0) return kQtdeInvalida;
    // With QTDE 100 and QTDE_B 60, pQtde 50 exceeds the balance of 40 and is refused; pQtde 40 is
    // accepted and SituacaoBaixa(60, 40, 100) gives "B", while pQtde 30 reaches only 90 and gives
    // "P".
    if (aProduzir - produzido < pQtde) return "Quantidade maior que o saldo da OP. Impossível continuar.";
    const std::string nova = SituacaoBaixa(produzido, pQtde, aProduzir);
    // The sector row and the time record take the same new state, and both add pQtde to the
    // quantity already there.
    Roda(q, {"UPDATE " + ofSetor, "SET SITUACAO = " + QuotedStr(nova), ",QTDE_B = QTDE_B + " + PermanecePonto(pQtde),
             ",DT_BAIXA = " + Dia(agora), "WHERE NUMERO = " + numero, "AND PRODUTO = " + produto,
             "AND CODIGO= " + insumo, "AND POSICAO = " + posicao, "AND SETOR = " + setor, CondicaoOrdem(ordem),
             CondicaoProgramacao(programacao)});
    // Hours come from the time of day only: a start at 22:30:00 and a finish at 01:15:00 give
    // "02:45:00", the earlier finish counting as after midnight; TempoNumerico turns that text
    // into the number stored in HR_TOTAL.
    const double horas = TempoNumerico(TempoDecorrido(inicio, agora), false);
    // Only the employee's open record with this programming and description is closed; MOTIVO and
    // TURNO are overwritten with this finish's values.
    Roda(q, {"UPDATE " + ofTempo, "SET HR_FIM = " + Hora(agora), ",SITUACAO = " + QuotedStr(nova),
             ",QTDE = QTDE + " + PermanecePonto(pQtde), ",HR_TOTAL = " + PermanecePonto(horas),
             ",MOTIVO = " + QuotedStr(pMotivo), ",TURNO = " + QuotedStr(turno), "WHERE NUMERO = " + numero,
             "AND CODIGO = " + insumo, "AND PROGRAMACAO = " + QuotedStr(programacao),
             "AND CODFUN = " + funcionario, "AND SITUACAO = " + QuotedStr("I"), "AND PRODUTO = " + produto,
             "AND POSICAO = " + posicao, CondicaoDescricao(descricao), "AND MAQUINA = " + setor});
    OrvDtERP.CommitRetaining();
  }
  return "";
}

// Starts or finishes rework of a work item in `pSetorRetrabalho`, returning an empty string with
// `pMsg` telling what was done, or an error message. When the employee already has an open rework
// row there, the call finishes it; otherwise, after checking for conflicting open records, it
// starts rework, either by adding a row in the rework sector or, when the sector is the same, by
// taking the pieces back out of the produced quantity. Exceptions are logged and returned as text.
std::string TDM::ProcessarRetrabalho(const std::string& pNumero, const std::string& pProduto,
                                     const std::string& pInsumo, const std::string& pPosicao,
                                     const std::string& pSetor, const std::string& pSetorRetrabalho,
                                     const std::string& pFuncionario, const std::string& pEmpresa,
                                     double pQtde, std::string& pMsg) {
  try {
    const TDataHora agora = AgoraApontamento();
    const std::string numero = QuotedStr(pNumero), produto = QuotedStr(pProduto), insumo = QuotedStr(pInsumo),
                      posicao = QuotedStr(pPosicao), setor = QuotedStr(pSetor),
                      retrabalho = QuotedStr(pSetorRetrabalho), funcionario = QuotedStr(pFuncionario),
                      vazio = QuotedStr(""), iniciado = QuotedStr("I"), local = QuotedStr("Retrabalho");
    const std::string ofSetor = DBLocal("OF_SETOR", pEmpresa), ofTempo = DBLocal("OF_TEMPO", pEmpresa);
    TOrvQuery q(&OrvDtERP);

    if (!Roda(q, {"SELECT OF_SETOR.NUMERO, OF_SETOR.PROGRAMACAO, SUM(OF_SETOR.QTDE) AS QTDE, "
                  "SUM(OF_SETOR.QTDE_B) AS QTDE_B",
                  "FROM " + ofSetor + " OF_SETOR", "WHERE OF_SETOR.NUMERO = " + numero,
                  "AND OF_SETOR.PRODUTO = " + produto, "AND OF_SETOR.CODIGO = " + insumo,
                  "AND OF_SETOR.POSICAO = " + posicao, "AND OF_SETOR.SETOR = " + setor,
                  "GROUP BY OF_SETOR.NUMERO, OF_SETOR.PROGRAMACAO"}))
      return "Ordem de produção inválida";
    const std::string programacao = Campo(q, "PROGRAMACAO");
    // `total` is what the source sector has to produce and `produzido` what it has posted; the
    // first bounds any rework, the second only the same-sector case.
    const double total = Numero(q, "QTDE"), produzido = Numero(q, "QTDE_B");

    if (!Roda(q, {"SELECT CODIGO, TURNO", "FROM " + DBLocal("PESSOAL", pEmpresa), "WHERE CODIGO = " + funcionario}))
      return "Funcionário inválido";
    const std::string turno = Campo(q, "TURNO");

    if (pQtde < 0) return kQtdeInvalida;
    // A rework larger than the source sector's quantity to produce is refused before any write.
    if (pQtde > total) return kRetrabalhoMaior;

    // An open rework row of this employee in the rework sector makes this call a finish; the LEFT
    // JOIN brings the start time of the time record with the same state and employee, and only the
    // first row is read.
    if (Roda(q, {"SELECT OF_SETOR.QTDE, OF_SETOR.QTDE_B, OF_SETOR.ORDEM, OF_TEMPO.HR_INICIO, OF_SETOR.PROGRAMACAO",
                 "FROM " + ofSetor + " OF_SETOR",
                 "LEFT JOIN " + ofTempo + " OF_TEMPO ON (OF_SETOR.NUMERO = OF_TEMPO.NUMERO",
                 "AND OF_SETOR.CODIGO = OF_TEMPO.CODIGO", "AND OF_SETOR.POSICAO = OF_TEMPO.POSICAO",
                 "AND OF_SETOR.SETOR = OF_TEMPO.MAQUINA", "AND OF_SETOR.PRODUTO = OF_TEMPO.PRODUTO",
                 "AND OF_SETOR.SITUACAO = OF_TEMPO.SITUACAO", "AND OF_SETOR.CODFUN = OF_TEMPO.CODFUN)",
                 "WHERE OF_SETOR.SITUACAO = " + iniciado,
                 "AND COALESCE(OF_SETOR.LOCAL," + vazio + ") = " + local, "AND OF_SETOR.CODFUN = " + funcionario,
                 "AND OF_SETOR.NUMERO = " + numero, "AND OF_SETOR.PRODUTO = " + produto,
                 "AND OF_SETOR.CODIGO = " + insumo, "AND OF_SETOR.POSICAO = " + posicao,
                 "AND OF_SETOR.SETOR = " + retrabalho})) {
      const double qtde = Numero(q, "QTDE"), qtdeB = Numero(q, "QTDE_B");
      const std::string ordem = Campo(q, "ORDEM"), programacaoRetrabalho = Campo(q, "PROGRAMACAO");
      TDataHora inicio;
      if (!q.FieldByName("HR_INICIO").IsNull()) inicio = q.FieldByName("HR_INICIO").AsDateTime();
      // Posted against the rework row itself: with QTDE 10 and QTDE_B 4, pQtde 6 reaches 10 and
      // gives "B", while pQtde 3 reaches 7 and gives "P".
      const std::string nova = SituacaoBaixa(qtdeB, pQtde, qtde);
      Roda(q, {"UPDATE " + ofSetor, "SET SITUACAO = " + QuotedStr(nova),
               ",QTDE_B = QTDE_B + " + PermanecePonto(pQtde), ",DT_BAIXA = " + Dia(agora),
               "WHERE NUMERO = " + numero, "AND PRODUTO = " + produto, "AND CODIGO= " + insumo,
               "AND POSICAO = " + posicao, "AND SETOR = " + retrabalho, CondicaoOrdem(ordem),
               CondicaoProgramacao(programacaoRetrabalho)});
      const double horas = TempoNumerico(TempoDecorrido(inicio, agora), false);
      // The time record carries the programming of the sector the pieces came from.
      Roda(q, {"UPDATE " + ofTempo, "SET HR_FIM = " + Hora(agora), ",SITUACAO = " + QuotedStr(nova),
               ",QTDE = QTDE + " + PermanecePonto(pQtde), ",HR_TOTAL = " + PermanecePonto(horas),
               ",MOTIVO = " + vazio, "WHERE NUMERO = " + numero, "AND CODIGO = " + insumo,
               "AND PROGRAMACAO = " + QuotedStr(programacao), "AND CODFUN = " + funcionario,
               "AND SITUACAO = " + iniciado, "AND PRODUTO = " + produto, "AND POSICAO = " + posicao,
               "AND DESCRICAO = " + local, "AND MAQUINA = " + retrabalho});
      OrvDtERP.CommitRetaining();
      pMsg = "Setor baixado.";
      return "";
    }

    // A normal open record for the same item in the rework sector blocks starting a rework there.
    if (Roda(q, {"SELECT 1", "FROM " + ofTempo, "WHERE NUMERO = " + numero, "AND PRODUTO = " + produto,
                 "AND CODIGO = " + insumo, "AND POSICAO = " + posicao, "AND MAQUINA = " + retrabalho,
                 "AND SITUACAO = " + iniciado, "AND COALESCE(DESCRICAO," + vazio + ") = " + vazio,
                 "AND CODFUN = " + funcionario}))
      return "OP já iniciada no setor " + pSetorRetrabalho + ".";
    // An open rework of this employee on any other order, product, item, position or sector also
    // blocks, so the employee cannot open a second rework elsewhere.
    if (Roda(q, {"SELECT 1", "FROM " + ofTempo, "WHERE SITUACAO = " + iniciado,
                 "AND COALESCE(DESCRICAO," + vazio + ") = " + local, "AND CODFUN = " + funcionario,
                 "AND (NUMERO <> " + numero, "OR PRODUTO <> " + produto, "OR CODIGO <> " + insumo,
                 "OR POSICAO <> " + posicao, "OR MAQUINA <> " + retrabalho + ")"}))
      return "Funcionário já possui retrabalho em aberto.";

    if (pSetor != pSetorRetrabalho) {
      // A different sector gets its own row with pQtde to produce, marked LOCAL 'Retrabalho' and
      // started by this employee, which are the marks the finish query above looks for.
      Roda(q, {"INSERT INTO " + ofSetor, "(NUMERO,DT_INICIO,PRODUTO,CODIGO,POSICAO,QTDE,SETOR,LOCAL,SITUACAO,CODFUN)",
               "VALUES", "(" + numero + "," + Dia(agora) + "," + produto + "," + insumo + "," + posicao + "," +
                             PermanecePonto(pQtde) + "," + retrabalho + "," + local + "," + iniciado + "," +
                             funcionario + ")"});
    } else {
      // The reworked pieces leave the produced quantity, which cannot go below zero.
      if (pQtde > produzido) return kRetrabalhoMaior;
      // In the same sector the existing row is reopened for rework: with QTDE_B 30 and pQtde 10 it
      // drops to 20 and carries LOCAL 'Retrabalho', so the finish query above finds it, SETOR
      // being equal to the rework sector.
      Roda(q, {"UPDATE " + ofSetor, "SET SITUACAO = " + iniciado, ",CODFUN = " + funcionario,
               ",LOCAL = " + local, ",QTDE_B = QTDE_B - " + PermanecePonto(pQtde), "WHERE NUMERO = " + numero,
               "AND PRODUTO = " + produto, "AND CODIGO = " + insumo, "AND POSICAO = " + posicao,
               "AND SETOR = " + setor, CondicaoProgramacao(programacao)});
    }
    // Every start writes a time record tagged 'Retrabalho' in DESCRICAO, which the finish update
    // matches and the normal-start check excludes.
    Roda(q, {"INSERT INTO " + ofTempo,
             "(DATA, HR_INICIO, MAQUINA, NUMERO, SITUACAO, QTDE, CODIGO, PROGRAMACAO, CODFUN,",
             "  POSICAO, PRODUTO, DESCRICAO, TURNO) VALUES (" + Dia(agora) + ", " + Hora(agora) + ", " + retrabalho +
                 ", " + numero + ", " + iniciado + ", 0, " + insumo + ", " + QuotedStr(programacao) + ", " +
                 funcionario + ", " + posicao + ", " + produto + ", " + local + ", " + QuotedStr(turno) + ")"});
    OrvDtERP.CommitRetaining();
    pMsg = "Retrabalho iniciado.";
    return "";
  } catch (const std::exception& e) {
    GeraLog(std::string("Erro ao processar retrabalho ") + e.what());
    return std::string("Erro ao processar retrabalho: ") + e.what();
  }
}

// Inserts time records in bulk from `pTbApontamento`. Every row is checked first for each required
// field, and the first blank one returns its message before anything is written; then one array
// insert sends all rows and commits. Parameters are filled from fields of the same name, and a
// parameter with no such field is left unset.
std::string TDM::ApontamentoOP(TOrvMemTable& pTbApontamento) {
  static const std::pair<const char*, const char*> exigidos[] = {
      {"NUMERO", "numero inválido."},       {"CODIGO", "codigo inválido."}, {"DATA", "data inválido."},
      {"CODFUN", "codfun inválido."},       {"HR_INICIO", "hr_inicio inválido."},
      {"HR_FIM", "hr_fim inválido."},       {"MAQUINA", "maquina inválido."},
      {"MOTIVO", "motivo inválido."},       {"TURNO", "turno inválido."},
      {"QTDE", "qtde inválido."},           {"QTDE_DEF", "qtde_def inválido."}};
  for (pTbApontamento.First(); !pTbApontamento.Eof(); pTbApontamento.Next())
    for (const auto& [campo, erro] : exigidos)
      if (Branco(Campo(pTbApontamento, campo))) return erro;

  auto ins = MontaInsert(OrvDtERP, DBLocal("OF_TEMPO"));
  const int n = pTbApontamento.RecordCount();
  // An empty table passes the check loop untouched and returns success without executing the
  // insert.
  if (n == 0) return "";
  // The parameter arrays hold one slot per row and `linha` picks the slot each row fills, so this
  // count must match the rows walked below.
  ins->Params().SetArraySize(n);
  int linha = 0;
  for (pTbApontamento.First(); !pTbApontamento.Eof(); pTbApontamento.Next(), ++linha) {
    for (int i = 0; i < ins->Params().Count(); ++i) {
      TOrvParam& p = ins->Params()[i];
      if (TOrvField* f = pTbApontamento.FindField(p.Name())) p.SetValue(f->Value(), p.DataType(), linha);
    }
  }
  ins->Execute(n);
  OrvDtERP.CommitRetaining();
  return "";
}

// Opens every time record of the order in `pQry`; an empty result is reported as a message, while
// a database error is logged and returned as the bare exception text.
std::string TDM::BuscarApontamentoOP(const std::string& pNumero, TOrvQuery& pQry) {
  try {
    auto& s = pQry.SQL;
    pQry.Close();
    s.Clear();
    s.Add("SELECT NUMERO, CODIGO, DATA, CODFUN, HR_INICIO, HR_FIM, HR_TOTAL, MAQUINA,");
    s.Add("MOTIVO, TURNO, SETOR, DESCRICAO, QTDE, QTDE_DEF");
    s.Add("FROM " + DBLocal("OF_TEMPO"));
    s.Add("WHERE NUMERO = " + QuotedStr(pNumero));
    pQry.Open();
    if (pQry.IsEmpty()) return "Não foi possível buscar Apontamento: Nenhum registro encontrado.";
    return "";
  } catch (const std::exception& e) {
    GeraLog(std::string("Não foi possível buscar Apontamento: ") + e.what());
    return e.what();
  }
}

// Saves an operation from `pTbOperacao` and returns its code. The first row's CODIGO is kept when
// that operation exists, and the stored row is deleted and written again from the table; otherwise
// a new code comes from ProximoERP. Errors go to `sErro`, and the code is returned even then.
std::string TDM::GravarOperacao(TOrvMemTable& pTbOperacao) {
  const std::string tabela = DBLocal("OPERACAO");
  TOrvQuery q(&OrvDtERP);
  pTbOperacao.First();
  std::string codigo = Campo(pTbOperacao, "CODIGO");
  const bool existe =
      !Branco(codigo) && Roda(q, {"SELECT 1", "FROM " + tabela, "WHERE CODIGO = " + QuotedStr(codigo)});
  if (!existe) codigo = ProximoERP("", "OPERACAO", "CODIGO", 4);
  // Only the first row, still current after First, receives the code, efficiency 100, type
  // "Normal" and today's date; other rows keep their own values.
  pTbOperacao.Edit();
  pTbOperacao.FieldByName("CODIGO").SetAsString(codigo);
  pTbOperacao.FieldByName("EFICIENCIA").SetAsFloat(100);
  pTbOperacao.FieldByName("TIPO").SetAsString("Normal");
  pTbOperacao.FieldByName("DT_ALTERA").SetAsDateTime(AgoraApontamento().SoData());
  pTbOperacao.Post();

  // The existing row is removed so the insert below can write it again under the same code.
  if (existe) Roda(q, {"DELETE FROM " + tabela, "WHERE CODIGO = " + QuotedStr(codigo)});
  try {
    auto ins = MontaInsert(OrvDtERP, tabela);
    const int n = pTbOperacao.RecordCount();
    ins->Params().SetArraySize(n);
    int linha = 0;
    for (pTbOperacao.First(); !pTbOperacao.Eof(); pTbOperacao.Next(), ++linha)
      for (int i = 0; i < ins->Params().Count(); ++i) {
        TOrvParam& p = ins->Params()[i];
        if (TOrvField* f = pTbOperacao.FindField(p.Name())) p.SetValue(f->Value(), p.DataType(), linha);
      }
    ins->Execute(n);
  } catch (const std::exception& e) {
    // Left uncommitted: the request's rollback brings the deleted row back.
    sErro = e.what();
    return codigo;
  }
  try {
    GeraLogERP("CADASTRO DE OPERACAO", (existe ? "ALTERACAO OPERACAO " : "INCLUSAO OPERACAO ") + codigo,
               oplInclusao, codigo, "API", "_001");
    OrvDtERP.CommitRetaining();
  } catch (const std::exception& e) {
    // A failure while logging or committing is recorded in `sErro`, but the code is still
    // returned.
    sErro = e.what();
  }
  return codigo;
}

// Opens the operation with the given code in `pQry` and returns an empty string at its only
// return; an empty result is left for the caller to see, and database errors are not caught.
std::string TDM::BuscarOperacao(const std::string& pCodigo, TOrvQuery& pQry) {
  auto& s = pQry.SQL;
  pQry.Close();
  s.Clear();
  s.Add("SELECT OPERACAO.CODIGO, OPERACAO.DESCRICAO");
  s.Add("FROM " + DBLocal("OPERACAO") + " OPERACAO");
  s.Add("WHERE OPERACAO.CODIGO = " + QuotedStr(pCodigo));
  pQry.Open();
  return "";
}

// Saves one step of a product's operation sequence from the first row of `pTbProcesso` and returns
// the product code. Product, operation and order must be present, PERC at least 20 and the
// operation registered; a failed check sets `sErro` and returns an empty string. The stored step
// with the same product and order is replaced.
std::string TDM::GravarProcesso(TOrvMemTable& pTbProcesso) {
  pTbProcesso.First();
  const std::string produto = Campo(pTbProcesso, "PRODUTO"), operacao = Campo(pTbProcesso, "OPERACAO");
  if (Branco(produto)) {
    sErro = "produto inválido";
    return "";
  }
  if (Branco(operacao)) {
    sErro = "operacao inválida";
    return "";
  }
  if (pTbProcesso.FieldByName("ORDEM").IsNull()) {
    sErro = "ordem inválida.";
    return "";
  }
  // A missing or null PERC reads as 0 and is refused like any value below 20.
  if (Numero(pTbProcesso, "PERC") < 20) {
    sErro = "perc inferior a 20";
    return "";
  }
  TOrvQuery q(&OrvDtERP);
  if (!Roda(q, {"SELECT 1", "FROM " + DBLocal("OPERACAO"), "WHERE CODIGO = " + QuotedStr(operacao)})) {
    sErro = "operacao inválida.";
    return "";
  }
  // ORDEM is rendered as an integer, unquoted, to match the stored step in the DELETE below.
  const std::string ordem = std::to_string(pTbProcesso.FieldByName("ORDEM").AsLargeInt());
  pTbProcesso.Edit();
  pTbProcesso.FieldByName("DATA").SetAsDateTime(AgoraApontamento().SoData());
  pTbProcesso.Post();

  const std::string tabela = DBLocal("PCPSEQPROC");
  // The DELETE doubles as the existence test: a removed row makes this an alteration in the log.
  const bool alteracao = Roda(q, {"DELETE FROM " + tabela, "WHERE PRODUTO = " + QuotedStr(produto),
                                  "AND ORDEM = " + ordem});
  try {
    auto ins = MontaInsert(OrvDtERP, tabela);
    // A single-row insert from the current record; parameters without a matching field stay unset.
    for (int i = 0; i < ins->Params().Count(); ++i) {
      TOrvParam& p = ins->Params()[i];
      if (TOrvField* f = pTbProcesso.FindField(p.Name())) p.SetValue(f->Value(), p.DataType());
    }
    ins->ExecSQL();
  } catch (const std::exception& e) {
    // Without a commit the removal above goes back with the request.
    sErro = e.what();
    return produto;
  }
  try {
    GeraLogERP("TEMPOS",
               std::string(alteracao ? "ALTERACAO PROCESSOS CODIGO: " : "INCLUSAO PROCESSOS CODIGO: ") + produto +
                   " ORDEM: " + ordem,
               oplInclusao, produto, "API", "_001");
    OrvDtERP.CommitRetaining();
  } catch (const std::exception& e) {
    sErro = e.what();
  }
  return produto;
}

}  // namespace orv
