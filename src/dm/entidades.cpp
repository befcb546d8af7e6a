// Entities in the data module: registering or updating a customer with its representatives
// and contacts, reading entities with their contacts, open receivables and overdue flag, and
// finding entities by a contact's phone number.
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "common/texto.h"
#include "data/memtable.h"
#include "data/ponto_salvamento.h"
#include "data/query.h"
#include "dm/dm.h"
#include "dm/pedidos.h"

namespace orv {

namespace {

// True when Apara leaves nothing of the string, so text made only of what Apara strips counts as
// blank.
bool Branco(const std::string& s) { return Apara(s).empty(); }

// A field the dataset lacks reads as an empty string, so callers treat a missing column and an
// empty value the same way.
std::string Campo(TOrvDataSet& t, const char* nome) {
  TOrvField* f = t.FindField(nome);
  return f ? f->AsString() : std::string();
}

// A missing field counts as null, so the update code below leaves alone any column the incoming
// table does not carry.
bool Nulo(TOrvDataSet& t, const char* nome) {
  TOrvField* f = t.FindField(nome);
  return !f || f->IsNull();
}

void Executa(TOrvDatabase& db, const std::string& sql) {
  TOrvQuery q(&db);
  q.SQL.SetText(sql);
  q.ExecSQL();
}

// Opens the query only to see whether it returns any row; the row's contents are never read.
bool Existe(TOrvDatabase& db, const std::string& sql) {
  TOrvQuery q(&db);
  q.SQL.SetText(sql);
  q.Open();
  return !q.IsEmpty();
}

bool LetraOuDigito(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// A CNPJ root (10 characters or more) finds every branch; both the entity page and its
// contacts' key page must use the same test, or the branches lose their contacts.
std::string FiltroCNPJ(const std::string& coluna, const std::string& cnpj) {
  // Under 10 characters the value must match exactly; from 10 on it is a prefix, e.g. '12.345.678'
  // becomes LIKE '12.345.678%' and matches every branch's full CNPJ.
  if (cnpj.size() < 10) return "AND " + coluna + " = " + QuotedStr(cnpj) + "\r\n";
  return "AND " + coluna + " LIKE " + QuotedStr(cnpj + "%") + "\r\n";
}

// The at sign after the first character, a letter or digit at the end, and a dot after the
// domain's first character.
bool EmailValido(const std::string& email) {
  const size_t arroba = email.find('@');
  if (arroba == std::string::npos || arroba < 1) return false;
  if (email.empty() || !LetraOuDigito(email.back())) return false;
  const std::string dominio = email.substr(arroba + 1);
  return dominio.find('.', 1) != std::string::npos;
}

}  // namespace

// Accepts a representative code or a CPF, masked or not: '123.456.789-09' is also tried as
// '12345678909'. When several rows match, the first row's CODREP is returned.
std::string TDM::ValidaCodRep(const std::string& pCodRep) {
  TOrvQuery q(&OrvDtERP);
  std::string semMascara;
  for (char c : pCodRep)
    if (c != '.' && c != '-') semMascara += c;
  q.SQL.Add("SELECT CODREP FROM " + DBLocal("REPRESEN"));
  q.SQL.Add(" WHERE CODREP = " + QuotedStr(pCodRep));
  q.SQL.Add("   OR (CPF = " + QuotedStr(pCodRep) + " OR CPF = " + QuotedStr(semMascara) + ")");
  q.Open();
  // No match returns the input prefixed with "ERRO", so a caller can tell failure from a code by
  // that prefix.
  if (q.IsEmpty()) return "ERRO" + pCodRep;
  return q.FieldByName("CODREP").AsString();
}

// Contacts by ORDEM or by name and type on an update; the others get the next free ORDEM.
static void GravaContatos(TDM& dm, const std::string& codigo, bool atualizando, TOrvMemTable& contatos) {
  TOrvDatabase& db = dm.OrvDtERP;
  const std::string tabela = dm.DBLocal("CONTATO");
  // The next ORDEM is the customer's highest plus one; COALESCE makes a customer with no contacts
  // start at 1.
  long long proxima = 1;
  {
    TOrvQuery q(&db);
    q.SQL.Add("SELECT COALESCE(MAX(ORDEM),0) AS MAX_ORDEM");
    q.SQL.Add("FROM " + tabela);
    q.SQL.Add("WHERE CODCLI = " + QuotedStr(codigo));
    q.Open();
    proxima = q.FieldByName("MAX_ORDEM").AsLargeInt() + 1;
  }
  // A missing or null date is written as the fixed string "12/30/1899", so the insert always has a
  // value for DT_NASC.
  auto data = [&](const char* nome) {
    TOrvField* f = contatos.FindField(nome);
    return f && !f->IsNull() ? DataSQL(f->AsDateTime()) : std::string("12/30/1899");
  };
  for (contatos.First(); !contatos.Eof(); contatos.Next()) {
    // Rows without a name are ignored entirely, neither updated nor inserted.
    if (Branco(Campo(contatos, "NOME"))) continue;
    // A null or absent ORDEM becomes 0, which switches the match below from ORDEM to name plus
    // type.
    const long long ordem = Nulo(contatos, "ORDEM") ? 0 : contatos.FieldByName("ORDEM").AsLargeInt();
    std::string onde = "WHERE CODCLI = " + QuotedStr(codigo) + "\r\n";
    if (ordem > 0) onde += "AND ORDEM = " + std::to_string(ordem);
    else onde += "AND NOME = " + QuotedStr(Campo(contatos, "NOME")) + "\r\nAND TIPO = " + QuotedStr(Campo(contatos, "TIPO"));
    // Only an update with an existing matching row is updated; a new entity, or a row that matches
    // nothing, falls through to the insert and takes the next free ORDEM rather than its own.
    if (atualizando && Existe(db, "SELECT 1\r\nFROM " + tabela + "\r\n" + onde)) {
      // The code quoted: as a bare number '00012' would become 12 and miss the entity.
      std::string sql = "UPDATE " + tabela + "\r\nSET CODCLI = " + QuotedStr(codigo);
      if (!Nulo(contatos, "DT_NASC")) sql += ", DT_NASC = " + QuotedStr(data("DT_NASC"));
      // Only non-null columns are written, so the stored values of the others stay as they were.
      for (const char* c : {"EMAIL", "FONE", "OBS", "TEXTO", "NOME", "TIPO"})
        if (!Nulo(contatos, c)) sql += std::string(", ") + c + " = " + QuotedStr(Campo(contatos, c));
      Executa(db, sql + "\r\n" + onde);
      continue;
    }
    Executa(db, "INSERT INTO " + tabela +
                    "\r\n(CODCLI, DT_NASC, EMAIL, FONE, NOME, OBS, TEXTO, TIPO, ORDEM) VALUES\r\n(" +
                    QuotedStr(codigo) + ", " + QuotedStr(data("DT_NASC")) + ", " +
                    QuotedStr(Campo(contatos, "EMAIL")) + ", " + QuotedStr(Campo(contatos, "FONE")) + ", " +
                    QuotedStr(Campo(contatos, "NOME")) + ", " + QuotedStr(Campo(contatos, "OBS")) + ", " +
                    QuotedStr(Campo(contatos, "TEXTO")) + ", " + QuotedStr(Campo(contatos, "TIPO")) + ", " +
                    std::to_string(proxima) + ")");
    // Advances only after an insert, so updated rows never use up an ORDEM.
    ++proxima;
  }
}

// Validates the first row of pTbEntidade, makes sure its cities and postal codes exist, then
// updates the entity with the same CNPJ or inserts a new one, links representatives, saves
// contacts and commits. Returns the customer code, or an empty string with sErro set.
std::string TDM::GravarEntidade(TOrvMemTable& pTbEntidade, TOrvMemTable& pTbRepresentantes,
                                TOrvMemTable& pTbContatos) {
  TOrvMemTable& e = pTbEntidade;
  // Only the first record of the entity table is read and edited.
  e.First();
  auto c = [&](const char* nome) { return Campo(e, nome); };
  // Writing the normalized values back into the table matters for a new entity, whose insert
  // parameters are filled from these fields.
  auto define = [&](const char* nome, const std::string& valor) {
    e.Edit();
    e.FieldByName(nome).SetAsString(valor);
    e.Post();
  };
  // The integration's own writes must show as changes in the entity list, which filters on this date.
  auto alterada = [&] {
    TOrvField* f = e.FindField("DT_ALTERA");
    return f && !f->IsNull() ? f->AsDateTime().SoData() : TDataHora::Hoje();
  };

  // Drops dots, dashes, slashes and spaces: '12.345.678/0001-90' gives the 14 digits
  // '12345678000190'.
  const std::string digitos = [&] {
    std::string s;
    for (char ch : c("CNPJ"))
      if (ch != '.' && ch != '-' && ch != '/' && ch != ' ') s += ch;
    return s;
  }();
  bool soDigitos = !digitos.empty();
  for (char ch : digitos) soDigitos = soDigitos && ch >= '0' && ch <= '9';
  // Anything but digits, or a length other than 11 or 14, stops here before any write.
  if (!soDigitos || (digitos.size() != 11 && digitos.size() != 14)) {
    sErro = "cnpj inválido.";
    return {};
  }
  const std::string cnpj = MascaraCNPJ(digitos);
  define("CNPJ", cnpj);
  // A blank TIPO is derived from the length: 11 digits give "1", 14 give "2".
  if (Branco(c("TIPO"))) define("TIPO", digitos.size() == 11 ? "1" : "2");

  static const std::pair<const char*, const char*> obrigatorios[] = {
      {"CEP", "cep inválido."},           {"TIPO_ENTIDADE", "Tipo da entidade inválido"},
      {"ENDERECO", "endereco inválido."}, {"NUM_END", "num_end inválido."},
      {"BAIRRO", "bairro inválido."},     {"CEP_ENT", "cep_ent inválido."},
      {"END_ENT", "end_ent inválido."},   {"BAIRRO_ENT", "bairro_ent inválido."},
      {"CEP_COB", "cep_cob inválido."},   {"END_COB", "end_cob inválido."},
      {"BAIRRO_COB", "bairro_cob inválido."}, {"COD_PAIS", "cod_pais inválido."}};
  // Fields are checked in table order and the first blank one sets sErro, so only one message is
  // returned per call.
  for (const auto& [campo, texto] : obrigatorios)
    if (Branco(c(campo))) {
      sErro = texto;
      return {};
    }

  const std::string tabCidade = DBLocal("CIDADE"), tabCep = DBLocal("CADCEP");
  // Each row names, for one of the main, delivery and billing addresses, its city code, state,
  // city name, postal code, neighbourhood and street fields; the loop below reads them by index.
  static const char* const enderecos[][6] = {
      {"COD_CID", "UF", "NOME_CID", "CEP", "BAIRRO", "ENDERECO"},
      {"COD_CID_ENT", "UF_ENT", "NOME_CID_ENT", "CEP_ENT", "BAIRRO_ENT", "END_ENT"},
      {"COD_CID_COB", "UF_COB", "NOME_CID_COB", "CEP_COB", "BAIRRO_COB", "END_COB"}};
  // Two requests (or two servers) may both find a city or postal code missing: the one whose
  // insert loses finds the row there and goes on.
  auto garante = [&](const std::string& existe, const std::string& insere) {
    // If the row already exists nothing is written and no savepoint is taken.
    if (Existe(OrvDtERP, existe)) return;
    try {
      // The insert runs inside a TPontoSalvamento that is confirmed only once the insert has
      // succeeded.
      TPontoSalvamento ponto(OrvDtERP);
      Executa(OrvDtERP, insere);
      ponto.Confirma();
    } catch (const std::exception&) {
      // A failed insert is swallowed when the row now exists; if it is still missing, the original
      // exception propagates out of GravarEntidade.
      if (!Existe(OrvDtERP, existe)) throw;
    }
  };
  for (const auto& end : enderecos) {
    const std::string cidade = c(end[0]), cep = c(end[3]);
    // A blank city code skips the city; the postal code below is still written, with that blank
    // code as its COD_CID.
    if (!Branco(cidade))
      garante("SELECT 1\r\nFROM " + tabCidade + "\r\nWHERE COD_CID = " + QuotedStr(cidade),
              "INSERT INTO " + tabCidade + "\r\n(COD_CID, COD_EST, NOME_CID) VALUES\r\n(" + QuotedStr(cidade) + ", " +
                  QuotedStr(c(end[1])) + ", " + QuotedStr(c(end[2])) + ")");
    if (!Branco(cep))
      garante("SELECT 1\r\nFROM " + tabCep + "\r\nWHERE CEP = " + QuotedStr(cep),
              "INSERT INTO " + tabCep + "\r\n(CEP, BAIRRO, COD_CID, LOGR_CEP) VALUES\r\n(" + QuotedStr(cep) + ", " +
                  QuotedStr(c(end[4])) + ", " + QuotedStr(cidade) + ", " + QuotedStr(c(end[5])) + ")");
  }

  const std::string tabEntidade = DBLocal("ENTIDADE"), tabCliCom = DBLocal("CLI_COM");
  std::string existente;
  // For this masked value the lookup is skipped and existente stays empty, so the entity goes down
  // the insert path.
  if (cnpj != "00.000.000/0000-00") {
    TOrvQuery q(&OrvDtERP);
    q.SQL.Add("SELECT CODCLI");
    q.SQL.Add("FROM " + tabEntidade);
    q.SQL.Add("WHERE CNPJ = " + QuotedStr(cnpj));
    q.Open();
    if (!q.IsEmpty()) existente = q.FieldByName("CODCLI").AsString();
  }
  auto vinculo = [&](const std::string& codigo, const std::string& rep) {
    Executa(OrvDtERP, "INSERT INTO " + tabCliCom + "\r\n(CODCLI, CODREP, COM1, COM2) VALUES\r\n(" +
                          QuotedStr(codigo) + ", " + QuotedStr(rep) + ", 0, 0)");
  };

  if (!existente.empty()) {
    std::string ativo, bloqueio;
    {
      TOrvQuery q(&OrvDtERP);
      q.SQL.Add("SELECT ATIVO,BLOQUEIO FROM " + tabEntidade + " WHERE CNPJ = " + QuotedStr(cnpj));
      q.Open();
      ativo = q.FieldByName("ATIVO").AsString();
      bloqueio = q.FieldByName("BLOQUEIO").AsString();
      if (Branco(bloqueio)) bloqueio = "N";
    }
    std::string sql = "UPDATE " + tabEntidade + " SET\r\n";
    // Address columns are always written, even when blank, so an update can clear them; FONE_COB
    // closes this list without a trailing comma.
    for (const char* campo : {"CEP", "ENDERECO", "NUM_END", "COMPLEMENTO", "BAIRRO", "COD_PAIS", "CEP_ENT", "END_ENT",
                              "NUM_ENT", "BAIRRO_ENT", "COMP_ENT", "CEP_COB", "END_COB", "NUM_COB", "BAIRRO_COB"})
      sql += std::string(campo) + " = " + QuotedStr(c(campo)) + ",\r\n";
    sql += "FONE_COB = " + QuotedStr(c("FONE_COB"));
    // These columns are written only when non-empty, so a blank input keeps the stored value.
    for (const char* campo : {"ATIVO", "EMAIL", "FAX", "TELEFONE", "FANTASIA", "GRUPO", "CLASSE", "HISTORICO",
                              "SIT_DUP", "NATUREZA", "TRANSPORTE", "OBS", "OBS_FINAN", "BANCO", "AGENCIA",
                              "CONTA", "TABELA"})
      if (!c(campo).empty()) sql += std::string("\r\n,") + campo + " = " + QuotedStr(c(campo));
    // CREDITO is written only when the incoming field is present and not null.
    if (!Nulo(e, "CREDITO")) sql += "\r\n,CREDITO = " + PermanecePonto(e.FieldByName("CREDITO").AsFloat());
    // DT_ALTERA comes from the input's date part, or today when the input has none.
    sql += "\r\n,DT_ALTERA = " + QuotedStr(DataSQL(alterada()));
    sql += "\r\nWHERE CODCLI = " + QuotedStr(existente);
    Executa(OrvDtERP, sql);
    // Missing representative links are added; links already stored but absent from the input are
    // left in place.
    for (pTbRepresentantes.First(); !pTbRepresentantes.Eof(); pTbRepresentantes.Next()) {
      const std::string rep = Campo(pTbRepresentantes, "CODREP");
      if (!Existe(OrvDtERP, "SELECT 1\r\nFROM " + tabCliCom + "\r\nWHERE CODCLI = " + QuotedStr(existente) +
                                "\r\nAND CODREP = " + QuotedStr(rep)))
        vinculo(existente, rep);
    }
    GravaContatos(*this, existente, true, pTbContatos);
    // CommitRetaining comes after the entity, links and contacts have all been written.
    OrvDtERP.CommitRetaining();
    GeraLogERP("CADASTRO DE CLIENTE",
               "ALTERACAO ENTIDADE CODIGO: " + existente + " TIPO: " + c("TIPO") + " ATIVO: " + ativo +
                   " BLOQUEADO: " + bloqueio + " CEP: " + c("CEP"),
               oplAlteracao, existente, "API", "_001");
    bAtualizouEntidade = true;
    return existente;
  }

  // Name, group, phone and email are required only for a new entity; an update accepts them blank
  // and then keeps the stored values.
  static const std::pair<const char*, const char*> novos[] = {
      {"NOME", "nome inválido."}, {"GRUPO", "grupo inválido."}, {"TELEFONE", "telefone inválido."}};
  for (const auto& [campo, texto] : novos)
    if (Branco(c(campo))) {
      sErro = texto;
      return {};
    }
  if (Branco(c("EMAIL")) || !EmailValido(Apara(c("EMAIL")))) {
    sErro = "email inválido.";
    return {};
  }

  // The new code is stored in the table so that the CODCLI parameter of the insert picks it up.
  const std::string codigo = ProximoERP("", "ENTIDADE", "CODCLI", 5);
  define("CODCLI", codigo);
  auto ins = MontaInsert(OrvDtERP, tabEntidade);
  // Each insert parameter whose name matches a field of the entity table takes that field's value;
  // parameters with no matching field are left as MontaInsert set them.
  for (int i = 0; i < ins->Params().Count(); ++i) {
    TOrvParam& p = ins->Params()[i];
    if (TOrvField* f = e.FindField(p.Name())) p.SetValue(f->Value(), p.DataType(), 0);
  }
  // DT_ALTERA is overwritten after the copy so a new entity carries the same change date rule as
  // an update.
  if (TOrvParam* p = ins->Params().FindParam("DT_ALTERA")) p->SetAsDate(alterada());
  ins->ExecSQL();
  for (pTbRepresentantes.First(); !pTbRepresentantes.Eof(); pTbRepresentantes.Next())
    vinculo(codigo, Campo(pTbRepresentantes, "CODREP"));
  GravaContatos(*this, codigo, false, pTbContatos);
  OrvDtERP.CommitRetaining();
  GeraLogERP("CADASTRO DE CLIENTE",
             "INCLUSAO ENTIDADE CODIGO: " + codigo + " TIPO: " + c("TIPO") + " ATIVO: S BLOQUEADO: N CEP: " + c("CEP"),
             oplInclusao, codigo, "API", "_001");
  return codigo;
}

// Sums the open balance (VALOR2 + JUROS - VALOR_PAGO - VAL_DEV - DESCONTO) of receivables with
// STATUS 'N' for entities matching the CNPJ and/or code, returned as text with two decimals, e.g.
// 1234.5 gives "1234.50".
std::string TDM::ValorEmAberto(const std::string& pCNPJ, const std::string& pCodcli) {
  const std::string tabEntidade = DBLocal("ENTIDADE");
  std::string filtros = "WHERE RECEBER.STATUS = 'N' \r\n";
  if (!pCNPJ.empty()) filtros += FiltroCNPJ("ENTIDADE.CNPJ", pCNPJ);
  if (!pCodcli.empty()) filtros += "AND ENTIDADE.CODCLI = " + QuotedStr(pCodcli) + "\r\n";
  const std::string soma = "RECEBER.VALOR2 + RECEBER.JUROS - RECEBER.VALOR_PAGO - RECEBER.VAL_DEV - RECEBER.DESCONTO";
  const std::string junta = "INNER JOIN " + tabEntidade + " ENTIDADE ON ENTIDADE.CODCLI = RECEBER.CODCLI \r\n";
  TOrvQuery q(&OrvDtERP);
  const std::string compartilhada = DBLocal("RECEBER");
  bool porEmpresa = true;
  // An entry for RECEBER in FLArqLocal means one table shared by all companies; otherwise each
  // company has its own table.
  for (const auto& [base, fisica] : FLArqLocal)
    if (base == "RECEBER") porEmpresa = false;
  if (porEmpresa) {
    TOrvQuery emp(&OrvDtERP);
    emp.SQL.Add("SELECT EMP_PAT AS EMPRESA FROM EMPRESA");
    emp.Open();
    std::string sql;
    // Builds one SELECT per company on RECEBER plus its EMP_PAT and joins them with UNION ALL; the
    // outer SUM with COALESCE adds the per-company totals and turns no rows into 0.
    for (emp.First(); !emp.Eof(); emp.Next()) {
      const std::string pat = emp.FieldByName("EMPRESA").AsString();
      // Each EMP_PAT goes through ValidaEmpresa before it is spliced into a table name.
      ValidaEmpresa(pat);
      if (!sql.empty()) sql += "UNION ALL ";
      sql += "SELECT SUM(" + soma + ") ABERTO \r\nFROM RECEBER" + pat + " RECEBER \r\n" + junta + filtros;
    }
    q.SQL.SetText("SELECT COALESCE(SUM(TAB.ABERTO),0) ABERTO FROM (" + sql + ") TAB");
  } else {
    q.SQL.SetText("SELECT COALESCE(SUM(" + soma + "),0) ABERTO \r\nFROM " + compartilhada + " RECEBER \r\n" + junta +
                  filtros);
  }
  q.Open();
  char b[64];
  std::snprintf(b, sizeof b, "%.2f", q.FieldByName("ABERTO").AsFloat());
  return b;
}

// Fills pQryEntidade with one page of entities, their representatives, overdue flag and, when
// filtered by CNPJ or code, their open balance, and pQryContatos with the contacts of the same
// page. Returns an empty string on success, otherwise the error text.
std::string TDM::BuscarEntidade(const std::string& pCnpj, const std::string& pCodcli, const std::string& pData,
                                const std::string& pAtivo, const std::string& pTipoEntidade,
                                const std::string& pPagina, TOrvQuery& pQryEntidade, TOrvQuery& pQryContatos) {
  TDataHora data;
  const bool comData = !pData.empty();
  // This exception is thrown before the try block, so it reaches the caller instead of becoming an
  // error message.
  if (comData && !LeDataRegional(pData, data)) throw std::runtime_error("'" + pData + "' is not a valid date");
  // Without a type filter only entities whose TIPO_ENTIDADE contains "C" are returned.
  auto filtros = [&](const std::string& a) {
    std::string s = "WHERE 1=1\r\nAND " + a + ".TIPO_ENTIDADE LIKE " +
                    QuotedStr(pTipoEntidade.empty() ? std::string("%C%") : "%" + pTipoEntidade + "%") + "\r\n";
    if (!pCnpj.empty()) s += FiltroCNPJ(a + ".CNPJ", pCnpj);
    if (!pCodcli.empty()) s += "AND " + a + ".CODCLI = " + QuotedStr(pCodcli) + "\r\n";
    if (comData) s += "AND " + a + ".DT_ALTERA >= " + QuotedStr(DataSQL(data)) + "\r\n";
    if (!pAtivo.empty()) s += "AND " + a + ".ATIVO = " + QuotedStr(pAtivo) + "\r\n";
    return s;
  };
  try {
    const std::string tabEntidade = DBLocal("ENTIDADE");
    // The page's keys first: the representatives and the overdue receivables are read for the
    // entities of the page, not for every entity the filters let through.
    const std::string chaves = MontarSQLPaginacao(
        "SELECT E.CODCLI, E.DT_ALTERA\r\nFROM " + tabEntidade + " E\r\n" + filtros("E") + "ORDER BY E.DT_ALTERA, E.CODCLI",
        pPagina);
    // Firebird takes the join's customer into the grouped union by itself; PostgreSQL would
    // group every overdue receivable first unless the page's keys are named in it.
    const std::string daPagina =
        OrvDtERP.DriverID == "PG" ? "INNER JOIN CHAVES K2 ON (K2.CODCLI = RECEBER.CODCLI)\r\n" : "";
    std::string sql =
        "SELECT ENTIDADE.NOME, ENTIDADE.FANTASIA, ENTIDADE.TELEFONE, ENTIDADE.FAX AS TELEFONE2,\r\n"
        "ENTIDADE.EMAIL, ENTIDADE.ENDERECO, ENTIDADE.BAIRRO, ENTIDADE.CEP, CIDADE.NOME_CID, CIDADE.COD_EST, \r\n"
        "ENTIDADE.NUM_END, ENTIDADE.COMPLEMENTO, ENTIDADE.CNPJ, ENTIDADE.CODCLI, ENTIDADE.DATA_CAD, \r\n"
        "ENTIDADE.SIT_CLI, ENTIDADE.GRUPO, ENTIDADE.INSCRICAO, ENTIDADE.INSC_EST AS INSC_MUN, ENTIDADE.ATIVO, "
        "ENTIDADE.BLOQUEIO,\r\n"
        "ENTIDADE.DT_ALTERA, ENTIDADE.CONDICAO,\r\n"
        "(SELECT LIST[DISTINCT CLI_COM.CODREP," + QuotedStr(",") + ",CLI_COM.CODREP] FROM " + DBLocal("CLI_COM") +
        " CLI_COM\r\n WHERE ENTIDADE.CODCLI = CLI_COM.CODCLI) AS CODREP, \r\nENTIDADE.CREDITO,\r\n";
    // The balance is computed by a separate query and embedded as a literal, so every row of the
    // page shows the same total for all entities the filters match, e.g. every branch under a CNPJ
    // root.
    if (!pCnpj.empty() || !pCodcli.empty()) sql += ValorEmAberto(pCnpj, pCodcli) + " AS CREDITO_UTILIZADO,\r\n";
    sql +=
        "MENSAGEM.DESCRICAO AS MOTIVO, ENTIDADE.TRANSPORTE, ENTIDADE.OBS, ENTIDADE.OBS_FINAN, ENTIDADE.BANCO, "
        "ENTIDADE.AGENCIA,\r\n"
        "ENTIDADE.CONTA, ENTIDADE.TABELA, ENTIDADE.DATA_FUND, DUP_ATRASO.NUMERO AS DUP_ATRASO\r\n"
        "FROM CHAVES K\r\n"
        "INNER JOIN " + tabEntidade + " ENTIDADE ON (ENTIDADE.CODCLI = K.CODCLI)\r\n"
        "LEFT JOIN " + DBLocal("CADCEP") + " CADCEP ON (ENTIDADE.CEP = CADCEP.CEP) \r\n"
        "LEFT JOIN " + DBLocal("CIDADE") + " CIDADE ON (CADCEP.COD_CID = CIDADE.COD_CID) \r\n"
        "LEFT JOIN " + DBLocal("MENSAGEM") + " MENSAGEM ON (MENSAGEM.CODMEN = ENTIDADE.COD_MOT) \r\n"
        "LEFT JOIN (SELECT ATRASO.CODCLI, MAX(ATRASO.NUMERO) AS NUMERO FROM (" +
        UnionTodasEmpresas("SELECT RECEBER.CODCLI, RECEBER.NUMERO\r\n"
                           "FROM {RECEBER} RECEBER\r\n" + daPagina +
                           "WHERE (RECEBER.VALOR2 - RECEBER.DESCONTO + RECEBER.JUROS - RECEBER.VAL_DEV - "
                           "RECEBER.VALOR_PAGO) > 0\r\n"
                           "AND RECEBER.STATUS = 'N'\r\n"
                           "AND RECEBER.SITUACAO <> 'P'\r\n"
                           "AND RECEBER.DT_VENCTO < CURRENT_DATE",
                           "", "RECEBER") +
        ") AS ATRASO GROUP BY ATRASO.CODCLI) DUP_ATRASO ON (ENTIDADE.CODCLI = DUP_ATRASO.CODCLI)\r\n"
        "ORDER BY ENTIDADE.DT_ALTERA, ENTIDADE.CODCLI";
    pQryEntidade.Close();
    // Named once: PostgreSQL reads the page's keys once for both of their uses.
    pQryEntidade.SQL.SetText("WITH CHAVES AS (\r\n" + chaves + "\r\n)\r\n" + sql);
    pQryEntidade.Open();
    // On an empty page the contacts query is neither closed nor rebuilt.
    if (pQryEntidade.IsEmpty()) return "Erro ao processar a busca do cliente: Nenhum registro encontrado";

    pQryContatos.Close();
    pQryContatos.SQL.Clear();
    pQryContatos.SQL.Add("SELECT CONTATO.NOME, CONTATO.TIPO, CONTATO.EMAIL, CONTATO.FONE, CONTATO.DT_NASC, CONTATO.OBS,");
    pQryContatos.SQL.Add("ENTIDADE.DT_ALTERA, ENTIDADE.CODCLI, CONTATO.ORDEM");
    pQryContatos.SQL.Add("FROM " + DBLocal("CONTATO") + " CONTATO");
    // Uses the same page SQL inline, with the same filters and order, so contacts belong to
    // exactly the page's entities and come in the same entity order, then by ORDEM.
    pQryContatos.SQL.Add("INNER JOIN (" + chaves + ") ENTIDADE ON (CONTATO.CODCLI = ENTIDADE.CODCLI)");
    pQryContatos.SQL.Add("ORDER BY ENTIDADE.DT_ALTERA, ENTIDADE.CODCLI, CONTATO.ORDEM");
    pQryContatos.Open();
  } catch (const EDatabaseError& e) {
    GeraLog(std::string("Erro ao processar a busca do cliente ") + e.what());
    return std::string("Erro ao processar a busca do cliente: ") + e.what();
  }
  return {};
}

// Finds contacts, with their entity, whose phone equals the input's digits after dashes,
// parentheses, spaces and plus signs are removed from the stored value, e.g. stored '(11)
// 9876-5432' compares as '1198765432'.
std::string TDM::BuscarContato(const std::string& pTelefone, TOrvQuery& pQry) {
  const std::string digitos = SomenteNumeros(pTelefone);
  // The blank test uses the raw input trimmed, not the extracted digits.
  if (Apara(pTelefone).empty()) return "Parâmetro de consulta inválido. telefone.";
  try {
    pQry.Close();
    pQry.SQL.Clear();
    pQry.SQL.Add("SELECT ENTIDADE.CODCLI, ENTIDADE.NOME AS NOME_E, ENTIDADE.CNPJ, ENTIDADE.GRUPO, CONTATO.NOME AS NOME_C,");
    pQry.SQL.Add("CONTATO.TIPO, CONTATO.EMAIL, CONTATO.FONE, CONTATO.DT_NASC, CONTATO.OBS, CONTATO.ORDEM");
    pQry.SQL.Add("FROM " + DBLocal("ENTIDADE") + " ENTIDADE");
    pQry.SQL.Add("INNER JOIN " + DBLocal("CONTATO") + " CONTATO ON (ENTIDADE.CODCLI = CONTATO.CODCLI)");
    pQry.SQL.Add("WHERE REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(CONTATO.FONE, '-', ''), '(', ''), ')', ''), ' ', ''), "
                 "'+', '') = " + QuotedStr(digitos));
    pQry.SQL.Add("ORDER BY ENTIDADE.CODCLI, CONTATO.ORDEM");
    pQry.Open();
    // No match is reported as an error message while pQry stays open.
    if (pQry.IsEmpty()) return "Erro ao processar a busca dos contatos: Nenhum registro encontrado";
  } catch (const EDatabaseError& e) {
    GeraLog(std::string("Erro ao processar a busca dos contatos ") + e.what());
    return std::string("Erro ao processar a busca dos contatos: ") + e.what();
  }
  return {};
}

}  // namespace orv
