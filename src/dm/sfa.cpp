// The representatives' upload into the configuration database: screening, customers,
// orders with their items, contacts; and the checks the application runs before sending.
#include <algorithm>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/ini.h"
#include "common/paths.h"
#include "common/texto.h"
#include "data/memtable.h"
#include "data/ponto_salvamento.h"
#include "dm/dm.h"
#include "dm/pedidos.h"
#include "dm/selects.h"

namespace orv {

namespace {

// Reads a field of the current record as text. A field the dataset lacks gives an empty string, so
// callers treat a missing column like a blank one.
std::string Texto(TOrvDataSet& t, const char* campo) {
  TOrvField* f = t.FindField(campo);
  return f ? f->AsString() : std::string();
}

// The local date and time as year, month, day, hour, minute and second. tm's 1900-based year and
// zero-based month are undone here.
TDataHora Agora() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Every parameter that names a field of the record takes its value; the others are null, so
// nothing of the previous record stays.
void VinculaRegistro(TOrvQuery& cmd, TOrvDataSet& registro) {
  for (int i = 0; i < cmd.Params().Count(); ++i) {
    TOrvParam& p = cmd.Params()[i];
    if (TOrvField* f = registro.FindField(p.Name())) p.SetValue(f->Value(), f->DataType());
    else p.Clear();
  }
}

// INSERT of every column of `tabela` with one parameter each, and the matching UPDATE.
struct Comandos {
  // Column names in the order the table reports them, the same order used in both statements.
  std::vector<std::string> colunas;
  std::string insert, update;
};
// Builds both statements from the table's own columns. Example: columns A and B with onde "WHERE A
// = :A" give "INSERT INTO T ( A, B) VALUES (:A, :B)" and "UPDATE T SET A = :A, B = :B WHERE A =
// :A". An empty onde leaves the UPDATE with no WHERE, and the caller that passes one uses only the
// INSERT.
Comandos MontaComandos(TOrvDatabase& db, const std::string& tabela, const std::string& onde) {
  TOrvQuery q(&db);
  // "WHERE 1 = 2" returns no rows, so opening yields only the column definitions.
  q.SQL.Add("SELECT * FROM " + tabela + " WHERE 1 = 2 ");
  q.Open();
  Comandos c;
  std::string nomes, valores, sets;
  for (const auto& d : q.FieldDefs()) {
    c.colunas.push_back(d.Name);
    // The first column is the one met while the name list is still empty, and it gets no leading
    // comma.
    const bool primeiro = nomes.empty();
    nomes += (primeiro ? "" : ", ") + d.Name;
    valores += (primeiro ? ":" : ", :") + d.Name;
    sets += (primeiro ? "" : ", ") + d.Name + " = :" + d.Name;
  }
  c.insert = "INSERT INTO " + tabela + " ( " + nomes + ") VALUES (" + valores + ")";
  c.update = "UPDATE " + tabela + " SET " + sets + " " + onde;
  return c;
}

// Deletes every record whose `campo` equals `valor`.
void RemovePor(TOrvMemTable& t, const char* campo, const std::string& valor) {
  // A table without the field is left untouched.
  if (!t.FindField(campo)) return;
  t.First();
  // Next runs only for a kept record. After a Delete the loop tests whatever record is now under
  // the cursor, and IsEmpty ends it once the last record is gone.
  while (!t.Eof() && !t.IsEmpty()) {
    if (t.FieldByName(campo).AsString() == valor) t.Delete();
    else t.Next();
  }
}

// Linear scan that leaves the cursor on the match or past the last record, so the table's position
// is lost for the caller.
bool TemRegistro(TOrvMemTable& t, const char* campo, const std::string& valor) {
  if (!t.FindField(campo)) return false;
  for (t.First(); !t.Eof(); t.Next())
    if (t.FieldByName(campo).AsString() == valor) return true;
  return false;
}

// A string is blank when nothing remains after Apara trims it.
bool Branco(const std::string& s) { return Apara(s).empty(); }

}  // namespace

// Builds a condition on campo from values already quoted by the caller. An empty list gives "(1 =
// 2)", which matches nothing instead of failing on "IN ()".
std::string ListaIN(const std::string& campo, const std::vector<std::string>& valores) {
  if (valores.empty()) return "(1 = 2)";
  // Oracle refuses more than 1,000 values in one list.
  constexpr size_t kPorLista = 999;
  std::string r = "(";
  for (size_t i = 0; i < valores.size(); ++i) {
    // Every 999th value opens a new list joined by OR. Example with 1,000 values: value 0 opens
    // "(F IN (", value 999 adds ") OR F IN (", and the close gives "(F IN (v0, ..., v998) OR F IN
    // (v999))".
    if (i % kPorLista == 0) r += (i ? ") OR " : "") + campo + " IN (";
    else r += ", ";
    r += valores[i];
  }
  return r + "))";
}

// Joins items with commas. An item that is empty or holds a space, comma or double quote goes in
// double quotes, with inner quotes doubled. Example: a, b c, x"y and an empty item give a,"b
// c","x""y","".
std::string TextoVirgulas(const std::vector<std::string>& itens) {
  std::string r;
  for (size_t i = 0; i < itens.size(); ++i) {
    const std::string& s = itens[i];
    if (i) r += ',';
    if (!s.empty() && s.find_first_of(" ,\"") == std::string::npos) {
      r += s;
      continue;
    }
    r += '"';
    for (char c : s) r += c == '"' ? std::string("\"\"") : std::string(1, c);
    r += '"';
  }
  return r;
}

// The rejected-order lines of the last screening or writing steps, as one comma-separated text.
std::string TDM::BuscaLPedRejeitados() const { return TextoVirgulas(FLPedRejeitados); }

// Reads Envia in the Email section of the configuration file under the home path. A missing or
// empty value gives "N".
std::string TDM::LeINIEmail() {
  auto ini = IniEmCache(CaminhoHome("Configurador/Config.ini"));
  const std::string envia = ini->ReadString("Email", "Envia");
  return envia.empty() ? "N" : envia;
}

// Stamps the server's current date and time as the synchronization moment of one representative in
// one configuration. Returns an empty string on success or the error text. The configuration is
// bound, while the representative code is quoted into the text.
std::string TDM::GravarDataHoraCargaSFA(int pConfig, const std::string& pCodrep) {
  try {
    TOrvQuery q(&OrvDtConfig);
    q.SQL.Add("UPDATE CONFIG_REPRES SET");
    q.SQL.Add("DTSINCRONIZACAO = CURRENT_DATE,");
    q.SQL.Add("HRSINCRONIZACAO = CURRENT_TIME");
    q.SQL.Add("WHERE CONF_CODIGO = :CODIGO");
    q.SQL.Add("AND CODREP = " + QuotedStr(pCodrep));
    q.ParamByName("CODIGO").SetAsInteger(pConfig);
    q.ExecSQL();
    OrvDtConfig.CommitRetaining();
    return {};
  } catch (const std::exception& e) {
    return std::string("Erro ao gravar DataHoraCargaSFA: ") + e.what();
  }
}

// Screens the upload before anything is written. An order is kept only when two things hold. Its
// customer must be known, either on the server by CNPJ for this representative or among the
// uploaded customers. Its number must also not be received already. A rejected order leaves the
// upload with its items, and with its customer and contacts when that customer came in the upload.
// Returns false for an empty order table or on an error, and true after screening.
bool TDM::VerificaDadosGravacao(const std::string& sCodRep, TOrvMemTable& oCDSPedNovos,
                                TOrvMemTable& oCDSItensNovos, TOrvMemTable& oCDSClientes,
                                TOrvMemTable& oCDSContatos) {
  try {
    if (oCDSPedNovos.IsEmpty()) return false;
    // Both lists start empty for this upload. The writing steps later append to FLPedRejeitados.
    FLPedRejeitados.clear();
    FLCliRejeitados.clear();
    TOrvQuery cliente(&OrvDtConfig), recebido(&OrvDtConfig);
    cliente.SQL.SetText(selects::ClientePorCNPJ());
    recebido.SQL.SetText(selects::PedidoRecebido());
    // Walks by record number and advances i only for a kept order. After a delete the next order
    // takes number i, so it is read without advancing. RecordCount is read again each pass as the
    // table shrinks.
    for (int i = 1; i <= oCDSPedNovos.RecordCount();) {
      oCDSPedNovos.SetRecNo(i);
      const std::string numero = Texto(oCDSPedNovos, "PED_NUME");
      const std::string ccli = Texto(oCDSPedNovos, "PED_CCLI");
      const std::string cnpj = Texto(oCDSPedNovos, "PED_CC_CNPJ");
      cliente.Close();
      cliente.ParamByName("CNPJ").SetAsString(cnpj);
      cliente.ParamByName("CODREP").SetAsString(sCodRep);
      cliente.Open();
      std::string motivo;
      // The received check runs only when the customer exists somewhere. An unknown customer is
      // the reason by itself.
      if (cliente.IsEmpty() && !TemRegistro(oCDSClientes, "CLI_CODI", ccli)) {
        motivo = "Cliente Inexistente : " + ccli + " | CNPJ : " + cnpj;
      } else {
        recebido.Close();
        recebido.ParamByName("CODREP").SetAsString(sCodRep);
        recebido.ParamByName("PEDIDO").SetAsString(numero);
        recebido.Open();
        if (!recebido.IsEmpty()) motivo = " Já Transmitido para Empresa! Favor Verificar";
      }
      if (motivo.empty()) {
        ++i;
        continue;
      }
      // FLCliRejeitados holds "number=reason" pairs. Example: order 10 with unknown customer 7 and
      // CNPJ 99 gives "10=Cliente Inexistente : 7 | CNPJ : 99".
      FLCliRejeitados.push_back(numero + "=" + motivo);
      FLPedRejeitados.push_back("Pedido Rejeitado: " + numero + " - " + motivo);
      RemovePor(oCDSItensNovos, "PEDIT_NUME", numero);
      // The customer and its contacts leave the upload only when they came in it. A customer known
      // only on the server has nothing to remove.
      if (TemRegistro(oCDSClientes, "CLI_CODI", ccli)) {
        RemovePor(oCDSClientes, "CLI_CODI", ccli);
        RemovePor(oCDSContatos, "CONT_CCLI", ccli);
      }
      // The lookups moved other tables' cursors; record i is set again so that Delete removes
      // exactly the rejected order.
      oCDSPedNovos.SetRecNo(i);
      oCDSPedNovos.Delete();
    }
    return true;
  } catch (const std::exception&) {
    // The lists may hold part of the results when an error stops the loop.
    GeraLog("Representante (" + sCodRep + ") Não foi possível fazer a verificação dos dados para gravação.");
    return false;
  }
}

// Writes uploaded customers to CLIENTE. A customer found by digits-only CNPJ for this
// representative is updated under its server code. Any other is inserted under a new code counted
// up from the one Proximo gives. CDSCodClientes collects server-code/representative-code pairs.
// Returns false when no starting code can be read, or on an error outside the per-customer
// handling.
bool TDM::GravaNovosClientes(const std::string& sCodRep, TOrvMemTable& oCDSClientes) {
  try {
    if (oCDSClientes.IsEmpty()) return true;
    std::string proximo = Proximo("CLIENTE", "CLI_CODI", 5);
    // An unreadable or zero starting code stops the step before any customer is written.
    long long codigo = TextoParaInteiro(proximo, 0);
    if (codigo == 0) return false;
    // Created on first use and emptied on every run, so it holds only this upload's pairs.
    if (!CDSCodClientes) {
      CDSCodClientes = std::make_unique<TOrvMemTable>();
      CDSCodClientes->AddField("CODCLI", TFieldType::dtWideString, 5);
      CDSCodClientes->AddField("CODCLIREP", TFieldType::dtWideString, 5);
      CDSCodClientes->CreateDataSet();
    }
    CDSCodClientes->EmptyDataSet();
    const Comandos c = MontaComandos(OrvDtConfig, "CLIENTE", "WHERE CLI_CODI = :CLI_CODI");
    TOrvQuery insert(&OrvDtConfig), update(&OrvDtConfig), busca(&OrvDtConfig);
    insert.SQL.SetText(c.insert);
    update.SQL.SetText(c.update);
    busca.SQL.SetText(selects::ClientePorCNPJ());
    std::set<std::string> listados;
    for (oCDSClientes.First(); !oCDSClientes.Eof(); oCDSClientes.Next()) {
      std::string servidor;
      try {
        busca.Close();
        busca.ParamByName("CNPJ").SetAsString(SomenteNumeros(Texto(oCDSClientes, "CLI_CNPJ")));
        busca.ParamByName("CODREP").SetAsString(sCodRep);
        busca.Open();
        const bool existe = !busca.IsEmpty();
        // Both statements come from the same columns, so binding is identical and only the chosen
        // statement differs.
        TOrvQuery& cmd = existe ? update : insert;
        servidor = existe ? busca.FieldByName("CLI_CODI").AsString() : MascaraCodigo(codigo, 5);
        const std::string codRep = Texto(oCDSClientes, "CLI_CODI");
        // The record's own fields are bound first. Then the server code, the representative, the
        // representative's own customer code, the masked CNPJ and the sent flag override them.
        VinculaRegistro(cmd, oCDSClientes);
        cmd.ParamByName("CLI_CODI").SetAsString(servidor);
        cmd.ParamByName("CLI_CODREP").SetAsString(sCodRep);
        cmd.ParamByName("CLI_CODCLIREP").SetAsString(codRep);
        cmd.ParamByName("CLI_CNPJ").SetAsString(MascaraCNPJ(Texto(oCDSClientes, "CLI_CNPJ")));
        cmd.ParamByName("CLI_IDENVIADO").SetAsString("S");
        cmd.ExecSQL();
        // The counter moves only after an insert succeeded, so a failed insert leaves its code for
        // the next new customer.
        if (!existe) ++codigo;
        // Only a customer that was written gets its pair, and only once: the application
        // stores the code it is given.
        if (listados.insert(servidor).second) {
          CDSCodClientes->Append();
          CDSCodClientes->FieldByName("CODCLI").SetAsString(servidor);
          CDSCodClientes->FieldByName("CODCLIREP").SetAsString(codRep);
          CDSCodClientes->Post();
        }
        GeraLog("Representante (" + sCodRep + ") gravando cliente novo: " + servidor);
      } catch (const std::exception& e) {
        GeraLog("*** ERRO CLIENTE *** Representante (" + sCodRep + ") mensagem: " + e.what());
      }
    }
    OrvDtConfig.CommitRetaining();
    return true;
  } catch (const std::exception& e) {
    GeraLog("*** ERRO CLIENTE *** Representante (" + sCodRep + ") mensagem: " + e.what());
    return false;
  }
}

// Writes orders and their items. An order already received is skipped. Otherwise the customer's
// server code is found by CNPJ, and the order row and all its item rows are written under one
// savepoint that is undone on any failure. Numbers that got through go to FLPedGravados and the
// rest to FLPedRejeitados with a reason. Returns false, with FLPedGravados emptied, when an error
// escapes the per-order handling.
bool TDM::GravaNovosPedidos(const std::string& sCodRep, int iNrLote, TOrvMemTable& oCDSPedNovos,
                            TOrvMemTable& oCDSItensNovos) {
  try {
    if (oCDSPedNovos.IsEmpty()) return true;
    const Comandos cp = MontaComandos(OrvDtConfig, "PEDIDO", "");
    const Comandos ci = MontaComandos(OrvDtConfig, "PED_ITEN", "");
    TOrvQuery insPed(&OrvDtConfig), insItem(&OrvDtConfig), recebido(&OrvDtConfig),
        cliente(&OrvDtConfig);
    insPed.SQL.SetText(cp.insert);
    insItem.SQL.SetText(ci.insert);
    recebido.SQL.SetText(selects::PedidoRecebido());
    cliente.SQL.SetText(selects::ClientePorCNPJ());

    // Items by order number, so that each order finds its own without a scan.
    std::map<std::string, std::vector<int>> itensDoPedido;
    // Record numbers stay valid because this method deletes nothing from the item table.
    for (oCDSItensNovos.First(); !oCDSItensNovos.Eof(); oCDSItensNovos.Next())
      itensDoPedido[Texto(oCDSItensNovos, "PEDIT_NUME")].push_back(oCDSItensNovos.RecNo());

    for (oCDSPedNovos.First(); !oCDSPedNovos.Eof(); oCDSPedNovos.Next()) {
      const std::string numero = Texto(oCDSPedNovos, "PED_NUME");
      const std::string rejeitado = "Pedido Rejeitado: " + numero + " - ";
      recebido.Close();
      recebido.ParamByName("CODREP").SetAsString(sCodRep);
      recebido.ParamByName("PEDIDO").SetAsString(numero);
      recebido.Open();
      if (!recebido.IsEmpty()) {
        FLPedRejeitados.push_back(rejeitado + "Já cadastrado na Empresa! Favor Verificar");
        continue;
      }
      cliente.Close();
      cliente.ParamByName("CNPJ").SetAsString(Texto(oCDSPedNovos, "PED_CC_CNPJ"));
      cliente.ParamByName("CODREP").SetAsString(sCodRep);
      cliente.Open();
      // The server's code replaces the uploaded PED_CCLI. An order whose CNPJ finds no customer is
      // refused.
      const std::string ccli = cliente.IsEmpty() ? std::string() : cliente.FieldByName("CLI_CODI").AsString();
      if (Branco(ccli)) {
        FLPedRejeitados.push_back(rejeitado + "Não Encontrou o Cliente!");
        continue;
      }
      // One moment feeds both the synchronization date and time of the order.
      const TDataHora agora = Agora();
      // The order and its items are one unit: an order is never kept without an item.
      TPontoSalvamento ponto(OrvDtConfig);
      try {
        VinculaRegistro(insPed, oCDSPedNovos);
        insPed.ParamByName("PED_CODREP").SetAsString(sCodRep);
        insPed.ParamByName("PED_NRLOTE").SetAsInteger(iNrLote);
        insPed.ParamByName("PED_DTSINCRONIZACAO").SetAsDate(agora);
        insPed.ParamByName("PED_HRSINCRONIZACAO").SetAsTime(agora);
        insPed.ParamByName("PED_CCLI").SetAsString(ccli);
        insPed.ExecSQL();
      } catch (const std::exception& e) {
        GeraLog("*** ERRO PEDIDO *** Representante (" + sCodRep + ") mensagem: " + e.what());
        ponto.Desfaz();
        // A twin upload that stored the same number first wins the key.
        const ViolacaoDeUnicidade v = LeViolacaoDeUnicidade(e.what());
        // A unique-key violation read from the error text counts as an already stored order. Any
        // other insert failure is reported as customer not found.
        const bool duplicado = !v.indice.empty() || !v.colunas.empty();
        FLPedRejeitados.push_back(rejeitado + (duplicado ? "Já cadastrado na Empresa! Favor Verificar"
                                                         : "Não Encontrou o Cliente!"));
        continue;
      }
      GeraLog("Representante (" + sCodRep + ") gravando pedido: " + numero);
      try {
        for (int recno : itensDoPedido[numero]) {
          oCDSItensNovos.SetRecNo(recno);
          VinculaRegistro(insItem, oCDSItensNovos);
          insItem.ParamByName("PEDIT_CODREP").SetAsString(sCodRep);
          // Representative and order number are forced on each item over the values the item row
          // brought.
          insItem.ParamByName("PEDIT_NUME").SetAsString(numero);
          // When the item has no PEDIT_PREC_ORI column, or it is null, the current PEDIT_PREC is
          // written as the original price.
          TOrvField* ori = oCDSItensNovos.FindField("PEDIT_PREC_ORI");
          if (!ori || ori->IsNull())
            if (TOrvField* prec = oCDSItensNovos.FindField("PEDIT_PREC"))
              insItem.ParamByName("PEDIT_PREC_ORI").SetValue(prec->Value(), prec->DataType());
          insItem.ExecSQL();
        }
      } catch (const std::exception& e) {
        GeraLog(e.what());
        ponto.Desfaz();
        FLPedRejeitados.push_back(rejeitado + "Erro ao Gravar Itens! Favor Verificar");
        continue;
      }
      // Only a confirmed order reaches FLPedGravados.
      ponto.Confirma();
      FLPedGravados.push_back(numero);
    }
    // One commit covers every order confirmed in the loop.
    OrvDtConfig.CommitRetaining();
    return true;
  } catch (const std::exception& e) {
    GeraLog("*** ERRO PEDIDO *** Representante (" + sCodRep + ") mensagem: " + e.what());
    FLPedGravados.clear();  // nothing of this step was committed
    return false;
  }
}

// Writes uploaded contacts under their server customer. The customer is found by digits-only CNPJ,
// or by the representative's own customer code when the contact has no CNPJ, together with the
// contact's item number. A null ITEM in the result means the contact is new and gets an INSERT;
// otherwise the row keyed by customer and item is updated. A failing contact is logged and listed,
// and the rest go on.
bool TDM::GravaNovosContatos(const std::string& sCodRep, TOrvMemTable& oCDSContatos) {
  try {
    if (oCDSContatos.IsEmpty()) return true;
    const Comandos c = MontaComandos(OrvDtConfig, "CONTATO_CLI",
                                     "WHERE CONT_CCLI = :CONT_CCLI  AND CONT_ITEM = :CONT_ITEM");
    TOrvQuery insert(&OrvDtConfig), update(&OrvDtConfig), porCNPJ(&OrvDtConfig),
        porCodigo(&OrvDtConfig);
    insert.SQL.SetText(c.insert);
    update.SQL.SetText(c.update);
    porCNPJ.SQL.SetText(selects::ClienteContato(true));
    porCodigo.SQL.SetText(selects::ClienteContato(false));
    for (oCDSContatos.First(); !oCDSContatos.Eof(); oCDSContatos.Next()) {
      const std::string ccli = Texto(oCDSContatos, "CONT_CCLI");
      try {
        const std::string cnpj = SomenteNumeros(Texto(oCDSContatos, "CONT_CNPJ"));
        TOrvQuery& busca = cnpj.empty() ? porCodigo : porCNPJ;
        busca.Close();
        if (cnpj.empty()) busca.ParamByName("CODCLIREP").SetAsString(ccli);
        else busca.ParamByName("CNPJ").SetAsString(cnpj);
        busca.ParamByName("CODREP").SetAsString(sCodRep);
        busca.ParamByName("ITEM").SetAsInteger(oCDSContatos.FieldByName("CONT_ITEM").AsLargeInt());
        busca.Open();
        // A contact whose customer is not found is refused.
        if (busca.IsEmpty()) throw EDatabaseError("Cliente do contato não encontrado: " + ccli);
        TOrvQuery& cmd = busca.FieldByName("ITEM").IsNull() ? insert : update;
        VinculaRegistro(cmd, oCDSContatos);
        // The server's customer code replaces the uploaded CONT_CCLI in the values and in the
        // UPDATE key.
        cmd.ParamByName("CONT_CCLI").SetAsString(busca.FieldByName("CLI_CODI").AsString());
        cmd.ExecSQL();
      } catch (const std::exception& e) {
        GeraLog(std::string("*** ERRO  CONTATOS ***  mensagem : ") + e.what());
        FLPedRejeitados.push_back("Erro ao Gravar Contatos : " + ccli);
      }
    }
    OrvDtConfig.CommitRetaining();
    return true;
  } catch (const std::exception& e) {
    GeraLog("*** ERRO CONTATOS *** Representante (" + sCodRep + ") mensagem: " + e.what());
    return false;
  }
}

// Sets ENTIDADE_VALIDA on every row of pTbEntidade from two ERP queries over its CNPJs. Returns an
// empty string, or the logged error text.
std::string TDM::ValidarEntidadeSFA(const std::string& pCodrep, TOrvMemTable& pTbEntidade) {
  try {
    std::vector<std::string> valores;
    for (pTbEntidade.First(); !pTbEntidade.Eof(); pTbEntidade.Next())
      valores.push_back(QuotedStr(pTbEntidade.FieldByName("CNPJ").AsString()));
    const std::string entidade = DBLocal("ENTIDADE");
    std::set<std::string> validos, conhecidos;
    TOrvQuery q(&OrvDtERP);
    q.SQL.Add("SELECT ENTIDADE.CNPJ");
    q.SQL.Add("FROM " + entidade + " ENTIDADE");
    q.SQL.Add("LEFT JOIN " + DBLocal("CLI_COM") + " CLI_COM ON (CLI_COM.CODCLI = ENTIDADE.CODCLI)");
    q.SQL.Add("WHERE " + ListaIN("ENTIDADE.CNPJ", valores));
    // Valid means linked to this representative, through CLI_COM or its own CODREP, active with
    // 'S' and not blocked with 'N'.
    q.SQL.Add("AND (CLI_COM.CODREP = " + QuotedStr(pCodrep));
    q.SQL.Add("     OR ENTIDADE.CODREP = " + QuotedStr(pCodrep) + ")");
    q.SQL.Add("AND ENTIDADE.ATIVO = " + QuotedStr("S"));
    q.SQL.Add("AND ENTIDADE.BLOQUEIO = " + QuotedStr("N"));
    q.Open();
    for (; !q.Eof(); q.Next()) validos.insert(q.FieldByName("CNPJ").AsString());
    // Every CNPJ the ERP knows, whatever its representative or state.
    TOrvQuery k(&OrvDtERP);
    k.SQL.Add("SELECT ENTIDADE.CNPJ");
    k.SQL.Add("FROM " + entidade + " ENTIDADE");
    k.SQL.Add("WHERE " + ListaIN("ENTIDADE.CNPJ", valores));
    k.Open();
    for (; !k.Eof(); k.Next()) conhecidos.insert(k.FieldByName("CNPJ").AsString());
    for (pTbEntidade.First(); !pTbEntidade.Eof(); pTbEntidade.Next()) {
      const std::string cnpj = pTbEntidade.FieldByName("CNPJ").AsString();
      // Example: a CNPJ the ERP holds but blocked gives false, an unknown one gives true, and an
      // active, unblocked, linked one gives true.
      pTbEntidade.Edit();
      // A customer the ERP does not know is a new one, and valid.
      pTbEntidade.FieldByName("ENTIDADE_VALIDA").SetAsBoolean(validos.count(cnpj) || !conhecidos.count(cnpj));
      pTbEntidade.Post();
    }
    return {};
  } catch (const std::exception& e) {
    const std::string erro = std::string("Não foi possível validar entidade: ") + e.what();
    GeraLog(erro);
    return erro;
  }
}

// Marks uploaded orders against this representative's stored orders. A stored order with the same
// MD5 sets EXISTE and NUMERO_CONFIG to its number. A stored order with the same number sets
// RENUMERAR. Flags are only ever set to true, so unmatched rows keep what they held. Returns an
// empty string or the logged error text.
std::string TDM::ValidarPedidoSFA(const std::string& pCodrep, TOrvMemTable& pTbPedido) {
  try {
    std::vector<std::string> numeros, md5s;
    for (pTbPedido.First(); !pTbPedido.Eof(); pTbPedido.Next()) {
      numeros.push_back(QuotedStr(pTbPedido.FieldByName("NUMERO").AsString()));
      md5s.push_back(QuotedStr(pTbPedido.FieldByName("MD5").AsString()));
    }
    std::map<std::string, std::string> porMD5;
    std::set<std::string> tomados;
    TOrvQuery q(&OrvDtConfig);
    q.SQL.Add("SELECT PEDIDO.PED_NUME, PEDIDO.PED_MD5");
    q.SQL.Add("FROM PEDIDO PEDIDO");
    q.SQL.Add("WHERE PEDIDO.PED_CODREP = " + QuotedStr(pCodrep));
    q.SQL.Add("AND " + ListaIN("PEDIDO.PED_MD5", md5s));
    q.Open();
    // When several stored orders share an MD5, the last one read gives the number.
    for (; !q.Eof(); q.Next()) porMD5[q.FieldByName("PED_MD5").AsString()] = q.FieldByName("PED_NUME").AsString();
    TOrvQuery n(&OrvDtConfig);
    n.SQL.Add("SELECT PEDIDO.PED_NUME");
    n.SQL.Add("FROM PEDIDO PEDIDO");
    n.SQL.Add("WHERE PEDIDO.PED_CODREP = " + QuotedStr(pCodrep));
    n.SQL.Add("AND " + ListaIN("PEDIDO.PED_NUME", numeros));
    n.SQL.Add("ORDER BY PEDIDO.PED_NUME");
    n.Open();
    for (; !n.Eof(); n.Next()) tomados.insert(n.FieldByName("PED_NUME").AsString());
    for (pTbPedido.First(); !pTbPedido.Eof(); pTbPedido.Next()) {
      pTbPedido.Edit();
      auto m = porMD5.find(pTbPedido.FieldByName("MD5").AsString());
      if (m != porMD5.end()) {
        pTbPedido.FieldByName("EXISTE").SetAsBoolean(true);
        pTbPedido.FieldByName("NUMERO_CONFIG").SetAsString(m->second);
      }
      if (tomados.count(pTbPedido.FieldByName("NUMERO").AsString()))
        pTbPedido.FieldByName("RENUMERAR").SetAsBoolean(true);
      pTbPedido.Post();
    }
    return {};
  } catch (const std::exception& e) {
    const std::string erro = std::string("Não foi possível validar pedido: ") + e.what();
    GeraLog(erro);
    return erro;
  }
}

}  // namespace orv
