// Product engineering registers in the data module: the technical sheet (lines and the colour
// of each component per product colour), the materials a catalogue client copies, prints
// with their screens, part combinations, the parts of a product and their prices.
#include <algorithm>
#include <initializer_list>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/texto.h"
#include "data/memtable.h"
#include "data/query.h"
#include "dm/dm.h"
#include "dm/estoque.h"
#include "dm/pedidos.h"

namespace orv {
namespace {

// Validates and saves product engineering registers and serves the lists clients read back.
// FichaTecnicaProduto locks the product and numbers new sheet lines past the highest id used by
// the sheet and by production orders' sheets. It checks every line and adds a row for each product
// colour the client did not send, then updates or inserts sheet lines (PCPFT2) and their colour
// rows (PCPFT3) and commits. Prints, their links to products with screens, combinations, parts and
// part prices are inserted from client memtables through MontaInsert statements whose parameters
// are filled by field name, mostly after required fields are checked. The search methods reopen
// the caller's queries with fresh SQL and return "" or a message.
const char* const kSemCor = "*****";

// Blank after trimming; a missing or NULL column is blank too, since Campo gives it as empty.
bool Branco(const std::string& s) { return Apara(s).empty(); }

// A missing column or a NULL gives an empty text.
std::string Campo(TOrvDataSet& t, const char* nome) {
  TOrvField* f = t.FindField(nome);
  return f && !f->IsNull() ? f->AsString() : std::string();
}

// A missing column counts as NULL, so the optional catalogue checks skip it.
bool Nulo(TOrvDataSet& t, const char* nome) {
  TOrvField* f = t.FindField(nome);
  return !f || f->IsNull();
}

// A missing column or a NULL gives 0; colour rows and lines that both lack ID_INTERNO are
// therefore linked through 0.
long long Inteiro(TOrvDataSet& t, const char* nome) {
  TOrvField* f = t.FindField(nome);
  return f && !f->IsNull() ? f->AsLargeInt() : 0;
}

// Runs the query and is true when it returns at least one row. q stays open on the result, which
// MaxId and the colour listing read.
bool Existe(TOrvQuery& q, std::initializer_list<std::string> linhas) {
  q.Close();
  q.SQL.Clear();
  for (const auto& l : linhas) q.SQL.Add(l);
  q.Open();
  return !q.IsEmpty();
}

// Runs a statement that returns no rows; the braced SQL lists in this file convert to the vector.
void Executa(TOrvQuery& q, const std::vector<std::string>& linhas) {
  q.Close();
  q.SQL.Clear();
  for (const auto& l : linhas) q.SQL.Add(l);
  q.ExecSQL();
}

// A column's value as SQL text: numbers with a decimal point, whatever the process-wide
// separator, everything else quoted.
std::string ValorSQL(TOrvField& f) {
  const TFieldType t = f.DataType();
  // Integer types become plain digits, floating and exact decimal types go through PermanecePonto,
  // and anything else is quoted as text.
  if (EhInteiro(t)) return std::to_string(f.AsLargeInt());
  if (EhPontoFlutuante(t) || EhDecimalExato(t)) return TDM::PermanecePonto(f.AsFloat());
  return QuotedStr(f.AsString());
}

// Every record of `tabela` in one execution of `ins`, each parameter from the record's field
// of the same name.
void InsereTodos(TOrvQuery& ins, TOrvMemTable& tabela) {
  const int n = tabela.RecordCount();
  // With no records, the statement is not executed.
  if (n == 0) return;
  // One array execution: parameter row `linha` takes record `linha`'s fields.
  ins.Params().SetArraySize(n);
  int linha = 0;
  for (tabela.First(); !tabela.Eof(); tabela.Next(), ++linha)
    for (int i = 0; i < ins.Params().Count(); ++i) {
      TOrvParam& p = ins.Params()[i];
      // A parameter with no field of that name is not set for that row.
      if (TOrvField* f = tabela.FindField(p.Name())) p.SetValue(f->Value(), p.DataType(), linha);
    }
  ins.Execute(n);
}

// The current record of `origem` through one INSERT whose parameters take the fields of the
// same name; `proprios` override by parameter name.
void InsereAtual(TOrvQuery& ins, TOrvDataSet& origem,
                 const std::vector<std::pair<std::string, TOrvValor>>& proprios = {}) {
  for (int i = 0; i < ins.Params().Count(); ++i) {
    TOrvParam& p = ins.Params()[i];
    // Overrides match parameter names case-insensitively in ASCII.
    auto proprio = std::find_if(proprios.begin(), proprios.end(),
                                [&](const auto& x) { return MaiusculasAscii(x.first) == MaiusculasAscii(p.Name()); });
    if (proprio != proprios.end())
      p.SetValue(proprio->second, p.DataType());
    else if (TOrvField* f = origem.FindField(p.Name()))
      p.SetValue(f->Value(), p.DataType());
    else
      p.Clear();
  }
  ins.ExecSQL();
}

// Trimmed ID of the first row, or empty when the query returns no row.
std::string MaxId(TOrvQuery& q, std::initializer_list<std::string> linhas) {
  Existe(q, linhas);
  return q.IsEmpty() ? std::string() : Apara(q.FieldByName("ID").AsString());
}

}  // namespace

// --- Technical sheet -----------------------------------------------------------------

std::string TDM::FichaTecnicaProduto(TOrvMemTable& pTbDados, TOrvMemTable& pTbCores) {
  // The product comes from the last record's CODIGO. The lock, ids, colour list and colour checks
  // all use it, while each line's own CODIGO keys its update.
  pTbDados.Last();
  const std::string produto = Campo(pTbDados, "CODIGO");
  TOrvQuery q(&OrvDtERP);

  // Two saves of one product's sheet would otherwise read the same highest line.
  {
    // The lock is taken through the stock module on the PRODUTO register, before the highest ids
    // are read.
    TEstoque trava(*this);
    trava.ECodigo = produto;
    trava.TravaCadastro(q, "PRODUTO");
  }

  // The next id is one past the larger of the sheet's highest and its production orders' highest.
  // With PCPFT2 at 7 and PCPFTOF at 12, new lines get 13, 14 and so on.
  const std::string maxFicha =
      MaxId(q, {"SELECT MAX(ID) AS ID", "FROM " + DBLocal("PCPFT2") + " PCPFT2 ",
                "WHERE PCPFT2.CODIGO = " + QuotedStr(produto)});
  const std::string maxOrdens = MaxId(
      q, {"SELECT MAX(PCPFTOF.ID) AS ID", "FROM " + DBLocal("OF1") + " OF1",
          "INNER JOIN " + DBLocal("PCPFTOF") + " PCPFTOF ON (OF1.NUMERO = PCPFTOF.NUMERO)",
          "WHERE OF1.CODIGO = " + QuotedStr(produto)});
  // With no sheet line yet, the log records an inclusion rather than a change.
  const bool primeiraFicha = maxFicha.empty();
  long long proximo = std::max(maxFicha.empty() ? 0LL : std::stoll(maxFicha),
                               maxOrdens.empty() ? 0LL : std::stoll(maxOrdens)) + 1;

  std::vector<std::string> coresProduto;
  // Every sheet line needs one colour row for each of these colours of the product.
  Existe(q, {"SELECT DISTINCT PA_ITEN.COR ", "FROM " + DBLocal("PA_ITEN") + " PA_ITEN ",
             "WHERE PA_ITEN.CODIGO = " + QuotedStr(produto)});
  for (q.First(); !q.Eof(); q.Next()) coresProduto.push_back(q.FieldByName("COR").AsString());

  // Colour records from here on are the server's, not the client's: a stored row of one of
  // them keeps the component colour the ERP's users gave it.
  const int coresDoCliente = pTbCores.RecordCount();
  // Appended rows are numbered by RecordCount, so with 4 client rows they are 5, 6 and so on.
  auto doServidor = [&](int recno) { return recno > coresDoCliente; };
  // Record numbers of the colour rows whose ID_INTERNO is the line's. It moves pTbCores' cursor.
  auto coresDaLinha = [&](long long interno) {
    std::vector<int> r;
    for (pTbCores.First(); !pTbCores.Eof(); pTbCores.Next())
      if (Inteiro(pTbCores, "ID_INTERNO") == interno) r.push_back(pTbCores.RecNo());
    return r;
  };

  // The first pass validates everything and prepares the memtables; any failure returns before a
  // row is written.
  for (pTbDados.First(); !pTbDados.Eof(); pTbDados.Next()) {
    const std::string tipo = Apara(Campo(pTbDados, "TIPO"));
    // P takes a product as the component and M a material, which picks the table checked for it.
    if (tipo != "P" && tipo != "M") return "Tipo inválido.";
    if (!Existe(q, {"SELECT 1", "FROM " + DBLocal("PRODUTO"),
                    "WHERE CODIGO = " + QuotedStr(Campo(pTbDados, "CODIGO"))}))
      return "Codigo / Produto inválido.";
    const std::string insumo = Campo(pTbDados, "INSUMO");
    if (!Existe(q, {"SELECT 1", "FROM " + DBLocal(tipo == "P" ? "PRODUTO" : "MATERIAL"),
                    "WHERE CODIGO = " + QuotedStr(insumo)}))
      return "Insumo inválido.";
    static const struct {
      const char* coluna;
      const char* tabela;
      const char* chave;
      const char* erro;
    } catalogos[] = {{"SETOR", "CADFLUXO", "CODIGO", "Setor inválido."},
                     {"APLICACAO", "PCPAPL", "CODIGO", "Aplicacao inválida."},
                     {"PARTE", "TIPO_APL", "CODIGO", "Parte inválida."},
                     {"FAIXA", "PCPFAIXA", "FAIXA", "Faixa inválida."}};
    // Each catalogue column is checked only when it is present and not NULL.
    for (const auto& c : catalogos)
      if (!Nulo(pTbDados, c.coluna) &&
          !Existe(q, {"SELECT 1", "FROM " + DBLocal(c.tabela),
                      std::string("WHERE ") + c.chave + " = " + QuotedStr(Campo(pTbDados, c.coluna))}))
        return c.erro;

    bool existe = false;
    // A line without ID gets the next number. A line with an ID must already exist for this
    // product and component, and is then marked for update.
    if (Nulo(pTbDados, "ID")) {
      pTbDados.Edit();
      pTbDados.FieldByName("ID").SetAsInteger(proximo++);
      pTbDados.Post();
    } else {
      const std::string id = std::to_string(Inteiro(pTbDados, "ID"));
      if (!Existe(q, {"SELECT 1", "FROM " + DBLocal("PCPFT2"), "WHERE CODIGO = " + QuotedStr(produto),
                      "AND INSUMO = " + QuotedStr(insumo), "AND ID = " + id}))
        return "id inválido: " + id;
      existe = true;
      pTbDados.Edit();
      pTbDados.FieldByName("EXISTE").SetAsBoolean(true);
      pTbDados.Post();
    }

    const long long interno = Inteiro(pTbDados, "ID_INTERNO");
    // The colours the client sent for this line.
    std::vector<int> cores = coresDaLinha(interno);
    std::set<std::string> enviadas;
    for (int r : cores) {
      pTbCores.SetRecNo(r);
      enviadas.insert(Campo(pTbCores, "COR"));
    }
    for (const std::string& cor : coresProduto) {
      if (enviadas.count(cor)) continue;
      // Appends a row for a product colour the line lacks, copying the line's same-named fields,
      // such as its ID and component.
      pTbCores.Append();
      for (int i = 0; i < pTbCores.FieldCount(); ++i) {
        TOrvField& f = pTbCores.Fields(i);
        if (TOrvField* daLinha = pTbDados.FindField(f.FieldName())) f.SetValue(daLinha->Value());
      }
      pTbCores.FieldByName("EXISTE").SetAsBoolean(false);
      pTbCores.FieldByName("COR").SetAsString(cor);
      // kSemCor marks "no component colour", which the component check below skips.
      pTbCores.FieldByName("COR_I").SetAsString(kSemCor);
      pTbCores.Post();
      // The appended record's number is the record count.
      cores.push_back(pTbCores.RecordCount());
    }

    for (int r : cores) {
      pTbCores.SetRecNo(r);
      const std::string cor = Campo(pTbCores, "COR");
      const std::string corI = Campo(pTbCores, "COR_I");
      // Every colour row must be a colour of the product.
      if (!Existe(q, {"SELECT 1", "FROM " + DBLocal("PA_ITEN"), "WHERE CODIGO = " + QuotedStr(produto),
                      "AND COR = " + QuotedStr(cor)}))
        return "cor " + cor + " não encontrada no produto " + produto;
      if (corI != kSemCor &&
          !Existe(q, {"SELECT 1", "FROM " + DBLocal(tipo == "M" ? "MAT_ITEN" : "PA_ITEN"),
                      "WHERE CODIGO = " + QuotedStr(insumo), "AND COR = " + QuotedStr(corI)}))
        return "cor " + corI + " não cadastrada no insumo " + insumo;
      // On an existing line, a stored PCPFT3 row with this colour and ID marks the colour row for
      // update instead of insert.
      if (existe &&
          Existe(q, {"SELECT 1", "FROM " + DBLocal("PCPFT3"), "WHERE CODIGO = " + QuotedStr(produto),
                     "AND INSUMO = " + QuotedStr(insumo), "AND COR = " + QuotedStr(cor),
                     "AND ID = " + std::to_string(Inteiro(pTbCores, "ID"))})) {
        pTbCores.Edit();
        pTbCores.FieldByName("EXISTE").SetAsBoolean(true);
        pTbCores.Post();
      }
    }
  }

  // The second pass writes.
  auto insLinha = MontaInsert(OrvDtERP, DBLocal("PCPFT2"));
  auto insCor = MontaInsert(OrvDtERP, DBLocal("PCPFT3"));
  for (pTbDados.First(); !pTbDados.Eof(); pTbDados.Next()) {
    const std::string insumo = Campo(pTbDados, "INSUMO");
    const std::string id = std::to_string(Inteiro(pTbDados, "ID"));
    const std::string chave = "WHERE CODIGO = " + QuotedStr(Campo(pTbDados, "CODIGO"));
    if (pTbDados.FieldByName("EXISTE").AsBoolean()) {
      // "SET CODIGO = CODIGO" assigns nothing but keeps the statement valid when no column
      // follows. Only columns present and non-NULL change; the others keep their stored values.
      std::vector<std::string> sql = {"UPDATE " + DBLocal("PCPFT2"), "SET CODIGO = CODIGO"};
      for (const char* coluna : {"CONSUMO", "APLICACAO", "FAIXA", "PRECO", "TIPO", "POSICAO", "PARTE",
                                 "SETOR", "DEPOSITO"})
        if (TOrvField* f = pTbDados.FindField(coluna); f && !f->IsNull())
          sql.push_back(std::string(", ") + coluna + " = " + ValorSQL(*f));
      sql.insert(sql.end(), {chave, "AND INSUMO = " + QuotedStr(insumo), "AND ID = " + id});
      Executa(q, sql);
    } else {
      // New lines are inserted with all their same-named fields, including the ID given above.
      InsereAtual(*insLinha, pTbDados);
    }

    // Listed again so the rows appended in the first pass are included.
    for (int r : coresDaLinha(Inteiro(pTbDados, "ID_INTERNO"))) {
      pTbCores.SetRecNo(r);
      if (!pTbCores.FieldByName("EXISTE").AsBoolean()) {
        // New colour rows take the line's ID, which a new line only got in the first pass.
        InsereAtual(*insCor, pTbCores, {{"ID", TOrvValor(static_cast<int64_t>(Inteiro(pTbDados, "ID")))}});
        continue;
      }
      if (doServidor(r)) continue;
      std::vector<std::string> sql = {"UPDATE " + DBLocal("PCPFT3"), "SET CODIGO = CODIGO"};
      // Only these three columns can change on a stored colour row, each quoted as text.
      for (const char* coluna : {"APLICACAO", "FAIXA", "COR_I"})
        if (TOrvField* f = pTbCores.FindField(coluna); f && !f->IsNull())
          sql.push_back(std::string(", ") + coluna + " = " + QuotedStr(f->AsString()));
      sql.insert(sql.end(), {chave, "AND INSUMO = " + QuotedStr(insumo), "AND ID = " + id,
                             "AND COR = " + QuotedStr(Campo(pTbCores, "COR"))});
      Executa(q, sql);
    }
  }

  GeraLogERP("CADASTRO DE CONSUMOS",
             (primeiraFicha ? "INCLUSAO DE CONSUMOS NO PRODUTO " : "ALTERACAO DE CONSUMOS NO PRODUTO ") + produto,
             primeiraFicha ? oplInclusao : oplAlteracao, produto, "API", "_001");
  // Keeps the transaction open after committing the lines, colours and log entry.
  OrvDtERP.CommitRetaining();
  return "";
}

// pQry gets the sheet lines, filtered by part and component. pQryCores gets colour rows filtered
// only by component, so with a part given it can include colours of other parts' lines.
std::string TDM::BuscarFichaTecnicaProduto(const std::string& pCodigo, const std::string& pParte,
                                           const std::string& pInsumo, TOrvQuery& pQry,
                                           TOrvQuery& pQryCores) {
  const std::string base = "Erro ao processar a busca de fichar técnica";
  try {
    std::string erro;
    pQry.Close();
    pQry.SQL.Clear();
    pQry.SQL.Add("SELECT PCPFT2.CODIGO, PCPFT2.PARTE, PCPFT2.INSUMO, PCPFT2.ID, PCPFT2.CONSUMO,");
    pQry.SQL.Add("PCPFT2.APLICACAO, PCPFT2.FAIXA, PCPFT2.PRECO, PCPFT2.TIPO, PCPFT2.SETOR");
    pQry.SQL.Add("FROM " + DBLocal("PCPFT2") + " PCPFT2");
    pQry.SQL.Add("WHERE PCPFT2.CODIGO = " + QuotedStr(pCodigo));
    if (!Branco(pParte)) pQry.SQL.Add("AND PCPFT2.PARTE = " + QuotedStr(pParte));
    if (!Branco(pInsumo)) pQry.SQL.Add("AND PCPFT2.INSUMO = " + QuotedStr(pInsumo));
    pQry.SQL.Add("ORDER BY PCPFT2.ID, PCPFT2.INSUMO");
    pQry.Open();
    // With no line the message is set, but the colour query still opens.
    if (pQry.IsEmpty()) erro = base + ": Nenhum registro encontrado";

    pQryCores.Close();
    pQryCores.SQL.Clear();
    pQryCores.SQL.Add("SELECT CODIGO, INSUMO, ID, COR, COR_I");
    pQryCores.SQL.Add("FROM " + DBLocal("PCPFT3"));
    pQryCores.SQL.Add("WHERE CODIGO = " + QuotedStr(pCodigo));
    if (!Branco(pInsumo)) pQryCores.SQL.Add("AND INSUMO = " + QuotedStr(pInsumo));
    pQryCores.SQL.Add("ORDER BY INSUMO, ID, COR");
    pQryCores.Open();
    return erro;
  } catch (const std::exception& e) {
    GeraLog(base + ": " + e.what());
    return base + ":: " + e.what();
  }
}

// The date is required; a date that does not parse throws and becomes the message. The INNER JOIN
// leaves out materials without any MAT_ITEN colour, and each row lists its distinct colours
// comma-separated, one page at a time.
std::string TDM::MaterialLista(const std::string& pCodigo, const std::string& pData,
                               const std::string& pPagina, TOrvQuery& pQry) {
  const std::string base = "Erro ao processar a busca de material";
  try {
    TDataHora data;
    if (!LeDataRegional(Apara(pData), data))
      throw std::runtime_error("'" + pData + "' não é uma data válida");
    std::string sql =
        "SELECT MATERIAL.CODIGO, MATERIAL.DT_ALTERA, MATERIAL.UNIDADE, MATERIAL.DESCRICAO, "
        "MATERIAL.GRUPO, MATERIAL.SUB_GRUPO, LIST[DISTINCT MAT_ITEN.COR," +
        QuotedStr(",") + ",MAT_ITEN.COR] AS COR\n";
    sql += "FROM " + DBLocal("MATERIAL") + " MATERIAL\n";
    sql += "INNER JOIN " + DBLocal("MAT_ITEN") + " MAT_ITEN ON (MATERIAL.CODIGO = MAT_ITEN.CODIGO)\n";
    sql += "WHERE MATERIAL.DT_ALTERA >= " + QuotedStr(DataSQL(data)) + "\n";
    if (!Branco(pCodigo)) sql += "AND MATERIAL.CODIGO = " + QuotedStr(pCodigo) + "\n";
    sql +=
        "GROUP BY MATERIAL.CODIGO, MATERIAL.DT_ALTERA, MATERIAL.UNIDADE, MATERIAL.DESCRICAO, "
        "MATERIAL.GRUPO, MATERIAL.SUB_GRUPO";
    pQry.Close();
    pQry.SQL.Clear();
    pQry.SQL.SetText(MontarSQLPaginacao(sql, pPagina));
    pQry.Open();
    if (pQry.IsEmpty()) return base + ": Nenhum registro encontrado";
    return "";
  } catch (const std::exception& e) {
    GeraLog(base + ": " + e.what());
    return base + ": " + e.what();
  }
}

// --- Prints ----------------------------------------------------------------------------

std::string TDM::Estampa(TOrvMemTable& pTbEstampa) {
  const std::string base = "Não foi possível processar estampa: ";
  try {
    // Only the first record is validated and given the new code and date, though every record is
    // inserted.
    pTbEstampa.First();
    if (Branco(Campo(pTbEstampa, "DESCRICAO"))) return base + "descricao inválida.";
    // Normalised to a capital initial and the rest lowercase, in ASCII only, so "GRANDE" passes as
    // "Grande".
    std::string tamanho = MinusculasAscii(Campo(pTbEstampa, "TAMANHO"));
    if (!tamanho.empty()) tamanho[0] = MaiusculasAscii(tamanho.substr(0, 1))[0];
    if (tamanho != "Grande" && tamanho != "Pequeno" && tamanho != "Todo" && tamanho != "Corrido")
      return base + "tamanho inválido.";
    const std::string tipo = Campo(pTbEstampa, "TIPO");
    if (tipo != "E" && tipo != "B" && tipo != "R") return base + "tipo inválido.";

    const std::string codigo = ProximoERP("", "ESTAMPA", "CODIGO", 5);
    pTbEstampa.Edit();
    pTbEstampa.FieldByName("CODIGO").SetAsString(codigo);
    // A missing, NULL or pre-1900 date becomes today.
    if (Nulo(pTbEstampa, "DATA") || pTbEstampa.FieldByName("DATA").AsDateTime().ano < 1900)
      pTbEstampa.FieldByName("DATA").SetAsDateTime(TDataHora::Hoje());
    pTbEstampa.Post();
    auto ins = MontaInsert(OrvDtERP, DBLocal("ESTAMPA"));
    InsereTodos(*ins, pTbEstampa);
    OrvDtERP.CommitRetaining();
    return "";
  } catch (const std::exception& e) {
    GeraLog(base + e.what());
    return base + e.what();
  }
}

std::string TDM::EstampaLista(const std::string& pData, TOrvQuery& pQry) {
  const std::string base = "Não foi possível buscar estampa: ";
  try {
    TDataHora data;
    // A blank or unparsable date becomes 1899-12-30, so practically every dated print is listed;
    // rows with a NULL DATA fail the comparison and stay out.
    if (!LeDataRegional(Apara(pData), data)) data = TDataHora::Data(1899, 12, 30);
    pQry.Close();
    pQry.SQL.Clear();
    pQry.SQL.Add("SELECT CODIGO, DESCRICAO, DATA, TAMANHO, AREA, QTDE_PONTO,");
    pQry.SQL.Add("OBSERVACAO, TIPO");
    pQry.SQL.Add("FROM " + DBLocal("ESTAMPA"));
    pQry.SQL.Add("WHERE DATA >= " + QuotedStr(DataSQL(data)));
    pQry.Open();
    if (pQry.IsEmpty()) return base + "Nenhum registro encontrado.";
    return "";
  } catch (const std::exception& e) {
    GeraLog(base + e.what());
    return base + e.what();
  }
}

// Has no catch: a database error reaches the caller as an exception.
std::string TDM::EstampaProduto(const std::string& pCodigo, const std::string& pEstampa,
                                const std::string& pObservacao, TOrvMemTable& pTbCores) {
  const std::string base = "Não foi possível processar estampa: ";
  TOrvQuery q(&OrvDtERP);
  if (!Existe(q, {"SELECT CODIGO", "FROM " + DBLocal("PRODUTO"), "WHERE CODIGO = " + QuotedStr(pCodigo)}))
    return base + "codigo inválido.";
  if (!Existe(q, {"SELECT CODIGO", "FROM " + DBLocal("ESTAMPA"), "WHERE CODIGO = " + QuotedStr(pEstampa)}))
    return base + "estampa inválida.";
  static const std::pair<const char*, const char*> exigidos[] = {
      {"ORDEM", "ordem inválida."}, {"PARTE", "parte inválida."}, {"FUNDO", "fundo inválido."},
      {"QUADRO", "quadro inválido."}, {"OBS", "obs inválida."},   {"CAMADA1", "camada1 inválida."}};
  // Every screen row needs all six fields, or nothing is written.
  for (pTbCores.First(); !pTbCores.Eof(); pTbCores.Next())
    for (const auto& [campo, erro] : exigidos)
      if (Branco(Campo(pTbCores, campo))) return base + erro;

  const std::string chave =
      "WHERE PRODUTO = " + QuotedStr(pCodigo) + " AND ESTAMPA = " + QuotedStr(pEstampa);
  // The product–print link is updated (its observation only) when present, or inserted when not.
  const bool existia =
      Existe(q, {"SELECT ESTAMPA", "FROM " + DBLocal("EST_PROD"), "WHERE PRODUTO = " + QuotedStr(pCodigo),
                 "AND ESTAMPA = " + QuotedStr(pEstampa)});
  if (existia)
    Executa(q, {"UPDATE " + DBLocal("EST_PROD"), "SET OBSERVACAO = " + QuotedStr(pObservacao),
                "WHERE PRODUTO = " + QuotedStr(pCodigo), "AND ESTAMPA = " + QuotedStr(pEstampa)});
  else
    Executa(q, {"INSERT INTO " + DBLocal("EST_PROD"), "(PRODUTO, ESTAMPA, OBSERVACAO)", "VALUES",
                "(" + QuotedStr(pCodigo), "," + QuotedStr(pEstampa), "," + QuotedStr(pObservacao), ")"});

  auto ins = MontaInsert(OrvDtERP, DBLocal("EST_QUADRO"));
  for (pTbCores.First(); !pTbCores.Eof(); pTbCores.Next()) {
    // On an existing link, a screen with the same background and order is skipped, not updated.
    if (existia &&
        Existe(q, {"SELECT ORDEM", "FROM " + DBLocal("EST_QUADRO"), "WHERE PRODUTO = " + QuotedStr(pCodigo),
                   "AND ESTAMPA = " + QuotedStr(pEstampa),
                   "AND FUNDO = " + QuotedStr(Campo(pTbCores, "FUNDO")),
                   "AND ORDEM = " + std::to_string(Inteiro(pTbCores, "ORDEM"))}))
      continue;
    // Product and print come from the parameters and override the row's fields of those names.
    InsereAtual(*ins, pTbCores, {{"PRODUTO", TOrvValor(pCodigo)}, {"ESTAMPA", TOrvValor(pEstampa)}});
  }

  GeraLogERP("CADASTRO DE ESTAMPA",
             (existia ? "ALTERACAO NO CADASTRO DE ESTAMPA " : "INCLUSAO DE CADASTRO DE ESTAMPA ") + pEstampa +
                 " PRODUTO " + pCodigo,
             existia ? oplAlteracao : oplInclusao, pEstampa, "API", "_001");
  OrvDtERP.CommitRetaining();
  return "";
}

std::string TDM::BuscarEstampaProduto(const std::string& sProduto, const std::string& sEstampa,
                                      TOrvQuery& oQry, TOrvQuery& oQryCor) {
  const std::string base = "Não foi possível buscar estampa: ";
  try {
    oQry.Close();
    oQry.SQL.Clear();
    oQry.SQL.Add("SELECT EST_PROD.PRODUTO, EST_PROD.ESTAMPA, EST_PROD.OBSERVACAO");
    oQry.SQL.Add("FROM " + DBLocal("EST_PROD") + " EST_PROD");
    oQry.SQL.Add("WHERE EST_PROD.PRODUTO = " + QuotedStr(sProduto));
    if (!Branco(sEstampa)) oQry.SQL.Add("AND EST_PROD.ESTAMPA = " + QuotedStr(sEstampa));
    oQry.SQL.Add("ORDER BY EST_PROD.PRODUTO, EST_PROD.ESTAMPA");
    oQry.Open();
    // Without a link, the screens query is not reopened.
    if (oQry.IsEmpty()) return base + "Nenhum registro encontrado.";

    std::string camadas;
    // Builds the list of the 20 layer columns, comma-separated.
    for (int i = 1; i <= 20; ++i)
      camadas += (i > 1 ? ", EST_QUADRO.CAMADA" : "EST_QUADRO.CAMADA") + std::to_string(i);
    oQryCor.Close();
    oQryCor.SQL.Clear();
    oQryCor.SQL.Add(
        "SELECT EST_QUADRO.PRODUTO, EST_QUADRO.ESTAMPA, EST_QUADRO.ORDEM, EST_QUADRO.PARTE, "
        "EST_QUADRO.FUNDO, EST_QUADRO.QUADRO, EST_QUADRO.OBS,");
    oQryCor.SQL.Add(camadas);
    oQryCor.SQL.Add("FROM " + DBLocal("EST_QUADRO") + " EST_QUADRO");
    oQryCor.SQL.Add("WHERE EST_QUADRO.PRODUTO = " + QuotedStr(sProduto));
    if (!Branco(sEstampa)) oQryCor.SQL.Add("AND EST_QUADRO.ESTAMPA = " + QuotedStr(sEstampa));
    // Within one link the screens come in their own order.
    oQryCor.SQL.Add("ORDER BY EST_QUADRO.PRODUTO, EST_QUADRO.ESTAMPA, EST_QUADRO.ORDEM, EST_QUADRO.FUNDO");
    oQryCor.Open();
    return "";
  } catch (const std::exception& e) {
    GeraLog(base + e.what());
    return base + e.what();
  }
}

// --- Combinations ----------------------------------------------------------------------

std::string TDM::Combinacao(TOrvMemTable& pTbCombinacao) {
  const std::string base = "Erro ao inserir combinação: ";
  try {
    static const std::pair<const char*, const char*> exigidos[] = {
        {"CODIGO", "codigo inválido."}, {"ORDEM", "ordem inválido."},         {"PARTE", "parte inválido."},
        {"MALHA", "malha inválido."},   {"DESCRICAO", "descricao inválido."}, {"TIPO", "tipo inválido."},
        {"COR01", "cor01 inválido."}};
    TOrvQuery q(&OrvDtERP);
    std::vector<std::string> produtos;
    // Every record is checked for required fields; each distinct product is checked and logged
    // once.
    for (pTbCombinacao.First(); !pTbCombinacao.Eof(); pTbCombinacao.Next()) {
      for (const auto& [campo, erro] : exigidos)
        if (Branco(Campo(pTbCombinacao, campo))) return base + erro;
      const std::string produto = Campo(pTbCombinacao, "CODIGO");
      if (std::find(produtos.begin(), produtos.end(), produto) != produtos.end()) continue;
      if (!Existe(q, {"SELECT CODIGO", "FROM " + DBLocal("PRODUTO"), "WHERE CODIGO = " + QuotedStr(produto)}))
        return base + "codigo inválido.";
      produtos.push_back(produto);
    }
    auto ins = MontaInsert(OrvDtERP, DBLocal("COMBINACAO"));
    InsereTodos(*ins, pTbCombinacao);
    for (const std::string& produto : produtos)
      GeraLogERP("COMBINACOES DO PRODUTO", "ALTERAÇÃO NAS COMBINAÇÕES DO PRODUTO " + produto, oplAlteracao,
                 produto, "API", "_001");
    // Ends with Commit, where the other saves here use CommitRetaining.
    OrvDtERP.Commit();
    return "";
  } catch (const std::exception& e) {
    GeraLog(base + e.what());
    return base + e.what();
  }
}

std::string TDM::BuscarCombinacao(const std::string& pCodigo, TOrvQuery& pQry) {
  const std::string base = "Erro ao buscar combinações: ";
  try {
    pQry.Close();
    pQry.SQL.Clear();
    pQry.SQL.Add(
        "SELECT CODIGO, ORDEM, PARTE, MALHA, DESCRICAO, TIPO, COR, COR01, COR02, COR03, COR04, COR05, "
        "COR06, COR07,");
    pQry.SQL.Add(
        "COR08, COR09, COR10, COR11, COR12, COR13, COR14, COR15, COR16, COR17, COR18, COR19, COR20, "
        "COR21");
    pQry.SQL.Add("FROM " + DBLocal("COMBINACAO"));
    pQry.SQL.Add("WHERE CODIGO = " + QuotedStr(pCodigo));
    pQry.SQL.Add("ORDER BY ORDEM");
    pQry.Open();
    if (pQry.IsEmpty()) return base + "Nenhum registro encontrado";
    return "";
  } catch (const std::exception& e) {
    GeraLog(base + e.what());
    return base + e.what();
  }
}

// --- Parts and their prices ------------------------------------------------------------

std::string TDM::ParteProduto(TOrvMemTable& oTbDados) {
  const std::string base = "Não foi possível processar parte produto: ";
  try {
    static const std::pair<const char*, const char*> exigidos[] = {{"CODIGO", "codigo inválido."},
                                                                   {"PARTE", "parte inválida."},
                                                                   {"FLUXO", "fluxo inválido."},
                                                                   {"PADRAO", "padrao inválido."}};
    // All records are validated before any insert.
    for (oTbDados.First(); !oTbDados.Eof(); oTbDados.Next())
      for (const auto& [campo, erro] : exigidos)
        if (Branco(Campo(oTbDados, campo))) return base + erro;
    auto ins = MontaInsert(OrvDtERP, DBLocal("PRO_FLUXO"));
    InsereTodos(*ins, oTbDados);
    OrvDtERP.CommitRetaining();
    return "";
  } catch (const std::exception& e) {
    // The failure is returned but not logged, unlike most methods here.
    return base + e.what();
  }
}

std::string TDM::ParteProdutoLista(const std::string& pCodigo, TOrvQuery& pQryParte) {
  try {
    pQryParte.Close();
    pQryParte.SQL.Clear();
    pQryParte.SQL.Add("SELECT PRO_FLUXO.CODIGO, PRO_FLUXO.PARTE, TIPO_APL.DESCRICAO, PRO_FLUXO.FLUXO,");
    pQryParte.SQL.Add("TIPO_APL.PRINCIPAL, TIPO_APL.ESTOQUE");
    pQryParte.SQL.Add("FROM " + DBLocal("PRO_FLUXO") + " PRO_FLUXO");
    // LEFT JOIN: a part missing from TIPO_APL still appears, with a NULL description.
    pQryParte.SQL.Add("LEFT JOIN " + DBLocal("TIPO_APL") + " TIPO_APL ON (PRO_FLUXO.PARTE = TIPO_APL.CODIGO)");
    // With a blank code, every product's parts are listed.
    if (!Branco(pCodigo)) pQryParte.SQL.Add("WHERE PRO_FLUXO.CODIGO = " + QuotedStr(pCodigo));
    pQryParte.Open();
    if (pQryParte.IsEmpty()) return "Erro ao processar a lista de Partes: Nenhum registro encontrado";
    return "";
  } catch (const std::exception& e) {
    GeraLog(std::string("Erro ao processar a lista de Partes ") + e.what());
    return std::string("Erro ao processar a lista de Partes: ") + e.what();
  }
}

std::string TDM::PrecoParteProduto(TOrvMemTable& oTbDados) {
  const std::string base = "Não foi possível processar preco parte produto: ";
  try {
    static const std::pair<const char*, const char*> exigidos[] = {
        {"CODIGO", "codigo inválido."}, {"NUMERO", "numero inválido."}, {"PARTE", "parte inválida."},
        {"SETOR", "setor inválido."},   {"PRECO", "preco inválido."}};
    // All records are validated before any insert.
    for (oTbDados.First(); !oTbDados.Eof(); oTbDados.Next())
      for (const auto& [campo, erro] : exigidos)
        if (Branco(Campo(oTbDados, campo))) return base + erro;
    auto ins = MontaInsert(OrvDtERP, DBLocal("TABELA"));
    InsereTodos(*ins, oTbDados);
    OrvDtERP.CommitRetaining();
    return "";
  } catch (const std::exception& e) {
    // Returned without logging.
    return base + e.what();
  }
}

std::string TDM::BuscarPrecoParteProduto(const std::string& sCodigo, TOrvQuery& oQry) {
  const std::string base = "Não foi possível buscar preço parte produto: ";
  try {
    oQry.Close();
    oQry.SQL.Clear();
    oQry.SQL.Add("SELECT CODIGO, NUMERO, PARTE, SETOR, COR, TAM, PRECO, OBSERVACAO");
    oQry.SQL.Add("FROM " + DBLocal("TABELA"));
    oQry.SQL.Add("WHERE CODIGO = " + QuotedStr(sCodigo));
    // Ordered by number, then part, then sector, so all prices of one number come together.
    oQry.SQL.Add("ORDER BY NUMERO, PARTE, SETOR");
    oQry.Open();
    if (oQry.IsEmpty()) return base + "Nenhum registro encontrado.";
    return "";
  } catch (const std::exception& e) {
    return base + e.what();
  }
}

}  // namespace orv
