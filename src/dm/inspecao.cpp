// Quality inspection in the data module: one inspection with its defects, details,
// checklist and measurements written in one transaction; the terminal's working data (orders
// at a sector or workshop with the measurement charts) and the inspection types.
#include <functional>
#include <set>

#include "common/texto.h"
#include "data/memtable.h"
#include "data/query.h"
#include "dm/dm.h"

namespace orv {

namespace {

bool Branco(const std::string& s) { return Apara(s).empty(); }

// Empty when the field is absent, so a missing column reads like a blank one in the checks.
std::string Campo(TOrvDataSet& t, const char* nome) {
  TOrvField* f = t.FindField(nome);
  return f ? f->AsString() : std::string();
}

// Rows of `tabela`, each parameter of `ins` bound from the record's field of the same name
// unless `proprio` sets it.
void InsereLinhas(TOrvQuery& ins, TOrvMemTable& tabela,
                  const std::function<bool(TOrvParam&, int linha)>& proprio = nullptr) {
  // All records are bound as one parameter array and sent in a single Execute of n rows. A
  // parameter with no field of the same name and no override stays unset for that row.
  const int n = tabela.RecordCount();
  ins.Params().SetArraySize(n);
  int linha = 0;
  for (tabela.First(); !tabela.Eof(); tabela.Next(), ++linha)
    for (int i = 0; i < ins.Params().Count(); ++i) {
      TOrvParam& p = ins.Params()[i];
      // A true from proprio means it has set the value itself; false falls back to the record's
      // field.
      if (proprio && proprio(p, linha)) continue;
      if (TOrvField* f = tabela.FindField(p.Name())) p.SetValue(f->Value(), p.DataType(), linha);
    }
  ins.Execute(n);
}

}  // namespace

// Returns the new LANCAMENTO on success, or an empty string with sErro set. The order of steps is:
// take the number, look up the order's product, stamp defects and measurements, check the last
// defect row, then insert defects, details, new catalogue names, checklist and measurements in one
// transaction.
std::string TDM::GravarInspecao(TOrvMemTable& pTbDefeitos, TOrvMemTable& pTbDetalhes,
                                TOrvMemTable& pTbChecklist, TOrvMemTable& pTbMedidas) {
  sErro.clear();
  // Taken before anything is checked: a refused inspection still uses its number.
  const std::string lancamento = ProximoERP("", "DEF_MOV", "LANCAMENTO", 6);

  // Only the last defect row's NUMERO chooses the order, and every defect and measurement gets
  // that order's product.
  pTbDefeitos.Last();
  const std::string numero = Campo(pTbDefeitos, "NUMERO");
  TOrvQuery q(&OrvDtERP);
  q.SQL.Add("SELECT CODIGO");
  q.SQL.Add("FROM " + DBLocal("OF1"));
  q.SQL.Add("WHERE NUMERO = " + QuotedStr(numero));
  q.Open();
  // An unknown order leaves the product empty. The rows are then stamped with an empty code,
  // because ARTIGO is not among the checked fields.
  const std::string produto = q.IsEmpty() ? std::string() : q.FieldByName("CODIGO").AsString();
  q.Close();

  for (pTbDefeitos.First(); !pTbDefeitos.Eof(); pTbDefeitos.Next()) {
    pTbDefeitos.Edit();
    pTbDefeitos.FieldByName("LANCAMENTO").SetAsString(lancamento);
    pTbDefeitos.FieldByName("ARTIGO").SetAsString(produto);
    pTbDefeitos.Post();
  }
  // The measured garment is the order's product, whatever the defects carried.
  for (pTbMedidas.First(); !pTbMedidas.Eof(); pTbMedidas.Next()) {
    pTbMedidas.Edit();
    pTbMedidas.FieldByName("CODIGO").SetAsString(produto);
    pTbMedidas.Post();
  }

  // The checks look only at the last defect row, after the stamping.
  pTbDefeitos.Last();
  static const std::pair<const char*, const char*> exigidos[] = {
      {"CODIGO", "codigo inválido."}, {"INSPETOR", "inspetor inválido."}, {"REVISOR", "revisor inválido."},
      {"COR", "cor inválida."},       {"TAM", "tam inválido."}};
  // The first blank field, in the listed order, sets sErro and returns before anything is written.
  for (const auto& [campo, erro] : exigidos) {
    if (Branco(Campo(pTbDefeitos, campo))) {
      sErro = erro;
      return "";
    }
  }
  TOrvField& dtLan = pTbDefeitos.FieldByName("DT_LAN");
  if (dtLan.IsNull()) {
    sErro = "dt_lan inválida.";
    return "";
  }
  const TDataHora d = dtLan.AsDateTime();
  // A date with no days counted from the 1899 start is refused, just like a null one.
  if (DiasDesde1899(d.ano, d.mes, d.dia) <= 0) {
    sErro = "dt_lan inválida.";
    return "";
  }

  // All of it or nothing: a terminal that sees an error posts the inspection again.
  try {
    // New detail names and their codes are settled before the first write: the counter's
    // own connection then never looks at rows this transaction has not committed.
    const std::string ofpadrao = DBLocal("OFPADRAO");
    std::vector<std::string> novos, codigos;
    int64_t ordem = 0;
    if (pTbDetalhes.RecordCount() > 0) {
      q.SQL.Clear();
      q.SQL.Add("SELECT * FROM " + ofpadrao);
      q.SQL.Add("WHERE CODIGO NOT LIKE " + QuotedStr("I%"));
      q.SQL.Add("AND CODIGO NOT LIKE " + QuotedStr("T%"));
      q.Open();
      std::set<std::string> catalogo;
      for (q.First(); !q.Eof(); q.Next()) catalogo.insert(Apara(q.FieldByName("CAMPO").AsString()));
      q.Close();
      for (pTbDetalhes.First(); !pTbDetalhes.Eof(); pTbDetalhes.Next()) {
        const bool existe = catalogo.count(Apara(Campo(pTbDetalhes, "CAMPO"))) > 0;
        pTbDetalhes.Edit();
        // EXISTE is written back into the record and reaches OF2 only if the insert has a
        // parameter of that name.
        pTbDetalhes.FieldByName("EXISTE").SetAsString(existe ? "S" : "N");
        pTbDetalhes.Post();
        // A new name that appears on two detail rows is pushed twice, and each copy gets its own
        // code and order.
        if (!existe) novos.push_back(Campo(pTbDetalhes, "CAMPO"));
      }
      if (!novos.empty()) {
        q.SQL.Clear();
        q.SQL.Add("SELECT COALESCE(MAX(ORDEM),0) ORDEM FROM " + ofpadrao);
        q.Open();
        // New names continue after the highest ORDEM: with a maximum of 12, three new names get
        // 13, 14 and 15.
        ordem = q.FieldByName("ORDEM").AsLargeInt();
        q.Close();
        for (size_t i = 0; i < novos.size(); ++i) codigos.push_back(ProximoERP("", "OF2", "CODIGO", 3));
      }
    }

    auto defeitos = MontaInsert(OrvDtERP, DBLocal("DEF_MOV"));
    InsereLinhas(*defeitos, pTbDefeitos);

    if (pTbDetalhes.RecordCount() > 0) {
      auto detalhes = MontaInsert(OrvDtERP, DBLocal("OF2"));
      InsereLinhas(*detalhes, pTbDetalhes, [&](TOrvParam& p, int linha) {
        // DESCRICAO3 carries the inspection number, and MOV counts records from 1, so the third
        // record gets MOV 3.
        if (IguaisSemCaixaAscii(p.Name(), "DESCRICAO3")) p.SetValue(lancamento, p.DataType(), linha);
        else if (IguaisSemCaixaAscii(p.Name(), "MOV")) p.SetValue(int64_t{linha + 1}, p.DataType(), linha);
        else return false;
        return true;
      });
    }
    if (!novos.empty()) {
      TOrvQuery ins(&OrvDtERP);
      ins.SQL.Add("INSERT INTO " + ofpadrao + " (CODIGO, CAMPO, ORDEM) VALUES (:CODIGO, :CAMPO, :ORDEM)");
      ins.Params().SetArraySize(static_cast<int>(novos.size()));
      for (size_t i = 0; i < novos.size(); ++i) {
        const int linha = static_cast<int>(i);
        ins.ParamByName("CODIGO").SetAsString(codigos[i], linha);
        ins.ParamByName("CAMPO").SetAsString(novos[i], linha);
        ins.ParamByName("ORDEM").SetAsInteger(ordem + linha + 1, linha);
      }
      ins.Execute(static_cast<int>(novos.size()));
    }

    if (pTbChecklist.RecordCount() > 0) {
      auto checklist = MontaInsert(OrvDtERP, DBLocal("OF2"));
      // Checklist rows also go into OF2, with NUMERO set to the inspection number.
      InsereLinhas(*checklist, pTbChecklist, [&](TOrvParam& p, int linha) {
        if (!IguaisSemCaixaAscii(p.Name(), "NUMERO")) return false;
        p.SetValue(lancamento, p.DataType(), linha);
        return true;
      });
    }

    if (pTbMedidas.RecordCount() > 0) {
      auto medidas = MontaInsert(OrvDtERP, DBLocal("DEF_MEDIDAS"));
      InsereLinhas(*medidas, pTbMedidas, [&](TOrvParam& p, int linha) {
        if (!IguaisSemCaixaAscii(p.Name(), "LANCAMENTO")) return false;
        p.SetValue(lancamento, p.DataType(), linha);
        return true;
      });
    }
    // Commits every insert together and keeps the transaction open for the connection's next use.
    OrvDtERP.CommitRetaining();
  } catch (const std::exception& e) {
    sErro = e.what();
    try {
      // A failing rollback is swallowed so that sErro keeps the first error.
      OrvDtERP.RollbackRetaining();
    } catch (const std::exception&) {
      // The request's end rolls back what is still open.
    }
    return "";
  }
  return lancamento;
}

// Reopens the caller's two datasets. pQryOP gets one row per order and FACCAO row, for orders with
// a positive total quantity. pQryMed gets each product's measurement chart by size. Returns an
// empty string or a message.
std::string TDM::BuscarCargaInspecao(TOrvQuery& pQryOP, TOrvQuery& pQryMed) {
  try {
    auto& s = pQryOP.SQL;
    pQryOP.Close();
    s.Clear();
    s.Add("SELECT DISTINCT OF1.NUMERO, OF1.CODIGO AS PRODUTO, PRODUTO.DESCRICAO AS DESC_PRODUTO, FACCAO.OP AS SETOR,");
    s.Add("CADFLUXO.DESCRICAO AS DESC_SETOR, FACCAO.CODCLI AS FACCAO, ENTIDADE.NOME AS DESC_FACCAO, FACCAO.PARTE, "
          "TIPO_APL.DESCRICAO AS DESC_PARTE,");
    s.Add("FACCAO.DT_S, FACCAO.PRECO AS PRECO, OF_ITEN.QTDE");
    s.Add("FROM " + DBLocal("OF1") + " OF1");
    // Only positive quantities are summed; an order with none, or with no FACCAO row, drops out
    // through the inner joins.
    s.Add("INNER JOIN (SELECT OFI.NUMERO, SUM(OFI.QTDE) AS QTDE");
    s.Add("            FROM " + DBLocal("OF_ITEN") + " OFI");
    s.Add("            WHERE OFI.QTDE > 0");
    s.Add("            GROUP BY OFI.NUMERO) OF_ITEN ON (OF1.NUMERO = OF_ITEN.NUMERO)");
    s.Add("INNER JOIN (SELECT F.NUMERO, F.OP, F.CODCLI, F.PARTE, F.DT_S, F.PRECO");
    s.Add("            FROM " + DBLocal("FACCAO") + " F ) FACCAO ON (FACCAO.NUMERO = OF1.NUMERO)");
    s.Add("LEFT JOIN " + DBLocal("CADFLUXO") + " CADFLUXO ON (FACCAO.OP = CADFLUXO.CODIGO)");
    s.Add("LEFT JOIN " + DBLocal("ENTIDADE") + " ENTIDADE ON (FACCAO.CODCLI = ENTIDADE.CODCLI)");
    s.Add("LEFT JOIN " + DBLocal("TIPO_APL") + " TIPO_APL ON (FACCAO.PARTE = TIPO_APL.CODIGO)");
    s.Add("LEFT JOIN " + DBLocal("PRODUTO") + " PRODUTO ON (OF1.CODIGO = PRODUTO.CODIGO)");
    pQryOP.Open();

    auto& m = pQryMed.SQL;
    pQryMed.Close();
    m.Clear();
    m.Add("SELECT  DISTINCT OF1.CODIGO AS PRODUTO, PCP_MEDIDAS.PARTE, PCP_MEDIDAS.ABREV,");
    m.Add("PCP_MEDIDAS.DESCRICAO, PCP_MEDIDAS.ORDEM, PCP_MEDIDAS.TAM,");
    m.Add("FAIXA_ITEN.POSICAO, PCP_MEDIDAS.MEDIDA, PCP_MEDIDAS.TOLERANCIA");
    m.Add("FROM " + DBLocal("OF1") + " OF1");
    m.Add("INNER JOIN " + DBLocal("OF_ITEN") + " OF_ITEN ON (OF1.NUMERO = OF_ITEN.NUMERO)");
    m.Add("INNER JOIN " + DBLocal("PRODUTO") + " PRODUTO ON (OF1.CODIGO = PRODUTO.CODIGO)");
    m.Add("INNER JOIN " + DBLocal("FAIXA_ITEN") + " FAIXA_ITEN ON (PRODUTO.FAIXA = FAIXA_ITEN.FAIXA)");
    // The WHERE tests on ABREV drop rows this LEFT JOIN left without a measurement, so sizes
    // without a chart do not appear.
    m.Add("LEFT JOIN " + DBLocal("PCP_MEDIDAS") + " PCP_MEDIDAS ON (OF1.CODIGO = PCP_MEDIDAS.CODIGO ");
    m.Add("                                                     AND FAIXA_ITEN.TAMANHO = PCP_MEDIDAS.TAM)");
    m.Add("WHERE OF_ITEN.QTDE > 0");
    m.Add("AND PCP_MEDIDAS.ABREV <> " + QuotedStr(""));
    m.Add("AND PCP_MEDIDAS.ABREV IS NOT NULL");
    // Sorted by product, then measurement order, then size position, so a chart reads row by row.
    m.Add("ORDER BY OF1.CODIGO, PCP_MEDIDAS.ORDEM, FAIXA_ITEN.POSICAO");
    pQryMed.Open();
    return "";
  } catch (const std::exception& e) {
    return std::string("Erro ao processar a busca da carga de dados: ") + e.what();
  }
}

// Opens three lists for the terminal: inspection types, sample sizes by quantity range, and the
// checklist. The checklist uses the OFPADRAO codes starting with I, which GravarInspecao leaves
// out of its catalogue of detail names.
std::string TDM::BuscarTipoInspecaoLista(TOrvQuery& pQryTipo, TOrvQuery& pQryAmostra, TOrvQuery& pQryCheckList) {
  try {
    pQryTipo.Close();
    pQryTipo.SQL.Clear();
    pQryTipo.SQL.Add("SELECT CODIGO, DESCRICAO");
    pQryTipo.SQL.Add("FROM " + DBLocal("DEF_TIPO"));
    pQryTipo.SQL.Add("ORDER BY CODIGO");
    pQryTipo.Open();

    // Both lists sorted within a type as well, so both engines give a type's rows alike.
    pQryAmostra.Close();
    pQryAmostra.SQL.Clear();
    pQryAmostra.SQL.Add("SELECT TIPO_INSP, QTDE_MIN, QTDE_MAX, QTDE_AMOSTRA, QTDE_DEF");
    pQryAmostra.SQL.Add("FROM " + DBLocal("INSP_AMOSTRA"));
    pQryAmostra.SQL.Add("ORDER BY TIPO_INSP, QTDE_MIN");
    pQryAmostra.Open();

    pQryCheckList.Close();
    pQryCheckList.SQL.Clear();
    pQryCheckList.SQL.Add("SELECT CODIGO, CAMPO, DESCRICAO, ORDEM");
    pQryCheckList.SQL.Add("FROM " + DBLocal("OFPADRAO"));
    pQryCheckList.SQL.Add("WHERE CODIGO LIKE " + QuotedStr("I%"));
    pQryCheckList.SQL.Add("ORDER BY CODIGO, ORDEM");
    pQryCheckList.Open();
    return "";
  } catch (const std::exception& e) {
    // Any exception from the three opens becomes this one message, and lists opened before the
    // failure stay open.
    return std::string("Erro ao buscar tipos de inspeção: ") + e.what();
  }
}

}  // namespace orv
