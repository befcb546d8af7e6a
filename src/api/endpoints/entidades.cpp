// Entities: registering or updating a customer with its representatives and contacts,
// reading entities with their contacts, finding them by a contact's phone, and a
// representative's own e-mail and phone.
#include <algorithm>

#include "api/endpoints/registro.h"
#include "api/result_helpers.h"
#include "api/skeletons.h"
#include "common/texto.h"
#include "data/memtable.h"
#include "dm/dm.h"

namespace orv {
namespace {

json::Value Texto(const std::string& s) { return json::Value::String(LimpaTextoJSON(Apara(s))); }

// The entity record: ENTIDADE's columns plus the city, its name and state of each address.
std::unique_ptr<TOrvMemTable> RegistroEntidade(TDM& dm) {
  TOrvQuery q(&dm.OrvDtERP);
  // "WHERE 1 = 2" matches no row, so opening the query only yields ENTIDADE's column layout for
  // CopyStructure.
  q.SQL.Add("SELECT * FROM " + dm.DBLocal("ENTIDADE") + " WHERE 1 = 2");
  q.Open();
  auto t = std::make_unique<TOrvMemTable>();
  t->CopyStructure(q);
  // Adds a city code, city name and state per suffix ("", _COB, _ENT), so nine extra columns such
  // as COD_CID_COB or UF_ENT.
  for (const char* sufixo : {"", "_COB", "_ENT"}) {
    t->AddField(std::string("COD_CID") + sufixo, TFieldType::dtWideString, 7);
    t->AddField(std::string("NOME_CID") + sufixo, TFieldType::dtWideString, 50);
    t->AddField(std::string("UF") + sufixo, TFieldType::dtWideString, 2);
  }
  // CreateDataSet comes after every AddField so the table is built with the copied and the added
  // columns together.
  t->CreateDataSet();
  return t;
}

json::Value Entidade(TParametros& p) {
  TDM& dm = *p.oDM;
  try {
    // No connection or no posted body gives an empty array, not an error; only the first posted
    // element is used.
    if (!dm.ConectaBaseERP() || p.oPostJSON.size() == 0) return json::Value::Array();
    const json::Value corpo = p.oPostJSON[0].ToValue();
    auto entidade = RegistroEntidade(dm);
    ObjetoParaTabela(corpo, *entidade);
    entidade->Edit();
    // A DIAS left out of the body becomes 0 instead of staying null.
    if (entidade->FieldByName("DIAS").IsNull()) entidade->FieldByName("DIAS").SetAsInteger(0);
    const json::Value* codrep = corpo.Find("codrep");
    // When codrep is sent, CODREP is blanked first and only gets a value again below if at least
    // one piece is accepted.
    if (codrep) entidade->FieldByName("CODREP").SetAsString("");
    entidade->Post();

    // Each piece is checked by code or CPF; the link stores the code found, never the CPF.
    auto representantes = EstruturaTabela(dm.OrvDtERP, dm.DBLocal("CLI_COM"));
    if (codrep) {
      std::vector<std::string> codigos, invalidos;
      // codrep is read in text form and split on commas; each piece is trimmed and empty ones, as
      // in "12,,34", are skipped.
      for (const std::string& bruto : SeparaLista(json::TextForm(*codrep), ",")) {
        const std::string peca = Apara(bruto);
        if (peca.empty()) continue;
        const std::string codigo = dm.ValidaCodRep(peca);
        // An answer equal to "ERRO" plus the piece marks the piece invalid; any other answer is
        // the code kept, and a repeated code is kept once in first-seen order.
        if (codigo == "ERRO" + peca) invalidos.push_back(peca);
        else if (std::find(codigos.begin(), codigos.end(), codigo) == codigos.end()) codigos.push_back(codigo);
      }
      // One invalid piece rejects the whole request before anything is saved, listing every bad
      // piece, e.g. "Representante(s) inválido(s): 9,X".
      if (!invalidos.empty()) {
        std::string lista;
        for (const auto& i : invalidos) lista += (lista.empty() ? "" : ",") + i;
        return ErroCliente(LimpaTextoJSON("Representante(s) inválido(s): " + lista));
      }
      // The first accepted code becomes the entity's CODREP; every accepted code, the first
      // included, also becomes a CLI_COM-shaped row.
      if (!codigos.empty()) {
        entidade->Edit();
        entidade->FieldByName("CODREP").SetAsString(codigos.front());
        entidade->Post();
      }
      for (const auto& c : codigos) {
        representantes->Append();
        representantes->FieldByName("CODREP").SetAsString(c);
        representantes->Post();
      }
    }

    // Contact texts as sent: names keep their accents, like the entity's own fields.
    auto contatos = EstruturaTabela(dm.OrvDtERP, dm.DBLocal("CONTATO"));
    // contatos is optional; when absent or not an array no contact rows are added, otherwise each
    // item fills one row.
    if (const json::Value* lista = corpo.Find("contatos"); lista && lista->IsArray())
      for (const auto& c : lista->items()) ObjetoParaTabela(c, *contatos);

    // Both are reset before GravarEntidade so values left on dm by an earlier call cannot be read
    // as this call's outcome.
    dm.sErro.clear();
    dm.bAtualizouEntidade = false;
    const std::string codigo = dm.GravarEntidade(*entidade, *representantes, *contatos);
    // A non-empty sErro after saving is sent as a client error even though a code was returned.
    if (!dm.sErro.empty()) return ErroCliente(LimpaTextoJSON(dm.sErro));
    auto o = json::Value::Object();
    // The message follows bAtualizouEntidade as left by GravarEntidade: true gives alteration,
    // false inclusion.
    o.Set("resultado", json::Value::String(dm.bAtualizouEntidade ? "Alteração efetuada com sucesso"
                                                                 : "Inclusão efetuada com sucesso"));
    o.Set("codcli", json::Value::String(codigo));
    entidade->First();
    o.Set("cnpj", json::Value::String(entidade->FieldByName("CNPJ").AsString()));
    dm.GeraLog("Cliente " + codigo + " inserido com sucesso");
    auto r = json::Value::Array();
    r.Push(std::move(o));
    return r;
  } catch (const std::exception& e) {
    dm.GeraLog(std::string("Erro ao processar cliente. ") + e.what());
    return ErroCliente(LimpaTextoJSON(std::string("Erro ao processar cliente: ") + e.what()));
  }
}

// Turns the contact row under the cursor into an object keyed by lower-cased column names, without
// codcli and dt_altera; integer and floating-point columns stay numbers, the rest becomes trimmed
// text. The caller moves the cursor.
json::Value Contato(TOrvQuery& c) {
  auto o = json::Value::Object();
  for (int i = 0; i < c.FieldCount(); ++i) {
    TOrvField& f = c.Fields(i);
    const std::string chave = MinusculasAscii(f.FieldName());
    if (chave == "codcli" || chave == "dt_altera") continue;
    if (EhInteiro(f.DataType())) o.Set(chave, json::Value::Int(f.AsLargeInt()));
    else if (EhPontoFlutuante(f.DataType())) o.Set(chave, json::Value::Double(f.AsFloat()));
    else o.Set(chave, Texto(f.AsString()));
  }
  return o;
}

json::Value LeEntidades(TParametros& p, bool lista) {
  TDM& dm = *p.oDM;
  // data, pagina, ativo and tipo_entidade are read only when listing; for a single lookup they
  // stay empty.
  const std::string cnpj = p.Filtro("cnpj"), codcli = p.Filtro("codcli");
  const std::string data = lista ? p.Filtro("data") : "", pagina = lista ? p.Filtro("pagina") : "",
                    ativo = lista ? p.Filtro("ativo") : "", tipo = lista ? p.Filtro("tipo_entidade") : "";
  // Listing requires data; a single lookup requires cnpj or codcli. Otherwise kParametroInvalido
  // is logged and returned.
  if (lista ? data.empty() : (cnpj.empty() && codcli.empty())) {
    const std::string msg(kParametroInvalido);
    dm.GeraLog(msg);
    return ErroCliente(msg);
  }
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  TOrvQuery q(&dm.OrvDtERP), contatos(&dm.OrvDtERP);
  // BuscarEntidade fills both queries; a non-empty return is the error text.
  const std::string erro = dm.BuscarEntidade(cnpj, codcli, data, ativo, tipo, pagina, q, contatos);
  if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));
  auto r = json::Value::Array();
  contatos.First();
  for (q.First(); !q.Eof(); q.Next()) {
    auto o = json::Value::Object();
    for (int i = 0; i < q.FieldCount(); ++i) {
      TOrvField& f = q.Fields(i);
      const std::string chave = MinusculasAscii(f.FieldName());
      if (chave == "recno") continue;
      // recno is dropped; dup_atraso goes out as inadimplente, "S" for any non-blank text and "N"
      // otherwise; codrep goes out as ListaJSON of its trimmed text.
      if (chave == "dup_atraso") o.Set("inadimplente", json::Value::String(Apara(f.AsString()).empty() ? "N" : "S"));
      else if (chave == "codrep") o.Set(chave, ListaJSON(Apara(f.AsString())));
      else o.Set(chave, Texto(f.AsString()));
    }
    // Both queries run in the same order: the entity's contacts follow in step.
    const std::string codigo = q.FieldByName("CODCLI").AsString();
    auto lista = json::Value::Array();
    // contatos only moves forward, taking rows while their CODCLI matches; an entity whose code
    // differs from the row under that cursor gets an empty array.
    for (; !contatos.Eof() && contatos.FieldByName("CODCLI").AsString() == codigo; contatos.Next())
      lista.Push(Contato(contatos));
    o.Set("contatos", std::move(lista));
    r.Push(std::move(o));
  }
  return r;
}

// The flag picks the single-lookup filters (false) or the dated, paged listing filters (true).
json::Value BuscarEntidade(TParametros& p) { return LeEntidades(p, false); }
json::Value EntidadeLista(TParametros& p) { return LeEntidades(p, true); }

json::Value BuscarContato(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  TOrvQuery q(&dm.OrvDtERP);
  const std::string erro = dm.BuscarContato(p.Filtro("telefone"), q);
  if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));
  auto r = json::Value::Array();
  q.First();
  // The inner loop consumes one client's rows and leaves the cursor on the next client's first
  // row, so this loop needs no Next; rows A, A, B give two objects with two and one contacts.
  while (!q.Eof()) {
    const std::string codigo = q.FieldByName("CODCLI").AsString();
    auto o = json::Value::Object();
    o.Set("codcli", Texto(codigo));
    o.Set("nome", Texto(q.FieldByName("NOME_E").AsString()));
    o.Set("cnpj", Texto(q.FieldByName("CNPJ").AsString()));
    o.Set("grupo", Texto(q.FieldByName("GRUPO").AsString()));
    auto contatos = json::Value::Array();
    for (; !q.Eof() && q.FieldByName("CODCLI").AsString() == codigo; q.Next()) {
      auto c = json::Value::Object();
      c.Set("nome", Texto(q.FieldByName("NOME_C").AsString()));
      // Each key is upper-cased to find its column, so "dt_nasc" reads DT_NASC.
      for (const char* campo : {"tipo", "email", "fone", "dt_nasc", "obs"})
        c.Set(campo, Texto(q.FieldByName(MaiusculasAscii(campo)).AsString()));
      // ordem is the only contact field sent as a JSON integer.
      c.Set("ordem", json::Value::Int(q.FieldByName("ORDEM").AsLargeInt()));
      contatos.Push(std::move(c));
    }
    o.Set("contatos", std::move(contatos));
    r.Push(std::move(o));
  }
  return r;
}

json::Value AtualizaEmailFone(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  TOrvQuery q(&dm.OrvDtERP);
  q.SQL.Add("SELECT");
  q.SQL.Add("EMAIL,");
  q.SQL.Add("TELEFONE");
  q.SQL.Add("FROM REPRESEN_001");
  q.SQL.Add("WHERE CODREP = :CODREP");
  // The codrep filter is bound as a parameter, not pasted into the SQL text.
  q.ParamByName("CODREP").SetAsString(p.Filtro("codrep"));
  q.Open();
  auto r = json::Value::Array();
  // An unknown codrep gives an empty array, not an error; otherwise only the first row is read.
  if (q.IsEmpty()) return r;
  auto o = json::Value::Object();
  o.Set("email", Texto(q.FieldByName("EMAIL").AsString()));
  o.Set("fone", Texto(q.FieldByName("TELEFONE").AsString()));
  r.Push(std::move(o));
  return r;
}

}  // namespace

// Registers each handler under its name with its declared parameters; only Entidade is marked as
// writing, and only EntidadeLista has a required parameter, data.
void RegistraOperacoesEntidades(TabelaOperacoes& t) {
  t.Registra("Entidade", Entidade,
             {.escrita = true,
              .corpo = {arg::Texto("codrep"), arg::Lista("contatos")},
              .resposta = {"resultado"},
              .resumo = "Uma entidade (colunas de CLIENTE) com contatos e representantes."});
  t.Registra("BuscarEntidade", BuscarEntidade,
             {.query = {arg::Texto("cnpj"), arg::Texto("codcli")}, .resumo = "cnpj ou codcli."});
  t.Registra("EntidadeLista", EntidadeLista,
             {.query = {arg::Data("data", kObrigatorio), arg::Texto("cnpj"), arg::Texto("codcli"),
                        arg::Flag("ativo"), arg::Texto("tipo_entidade"), arg::Inteiro("pagina")}});
  t.Registra("BuscarContato", BuscarContato,
             {.query = {arg::Texto("telefone")}, .resposta = {"codcli", "nome", "cnpj", "grupo", "contatos"}});
  t.Registra("AtualizaEmailFone", AtualizaEmailFone,
             {.query = {arg::Texto("codrep")}, .resposta = {"email", "fone"}});
}

}  // namespace orv
