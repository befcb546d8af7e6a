// The representatives' application: login and configuration status on the configuration
// database, the upload of customers, contacts and orders, and the checks run before it.
#include <charconv>
#include <ctime>
#include <optional>
#include <string>

#include "api/endpoints/registro.h"
#include "api/result_helpers.h"
#include "api/server_methods.h"
#include "common/texto.h"
#include "crypt/hash_senha.h"
#include "data/memtable.h"
#include "data/query.h"
#include "dm/dm.h"
#include "dm/selects.h"

namespace orv {
namespace {

// Shown to the client by DataHoraCargaSFA and both checks when their connection call returns
// false.
constexpr const char* kSemConfigurador = "Não foi possível conectar a base de dados do configurador.";

// Wraps text as a JSON string value with no cleaning of the text.
json::Value Texto(std::string s) { return json::Value::String(std::move(s)); }

// Puts one value into a one-element array; the answers here are shaped as an array holding a
// single object.
json::Value Um(json::Value o) {
  auto a = json::Value::Array();
  a.Push(std::move(o));
  return a;
}

// Builds the status answer the login checks share: Codigo(2) gives [{"resultado":2}].
json::Value Codigo(int resultado) {
  auto o = json::Value::Object();
  o.Add("resultado", json::Value::Int(resultado));
  return Um(std::move(o));
}

// A whole integer or nothing: the value goes to a bound parameter, never into the text.
std::optional<int> Inteiro(const std::string& texto) {
  // Trimming first lets " 12 " parse as 12; from_chars must then consume every remaining
  // character, so "12a" stops at 'a' and an out-of-range number reports an error, both giving
  // nullopt, as does blank text.
  const std::string t = Apara(texto);
  int v = 0;
  const char* fim = t.data() + t.size();
  auto [p, ec] = std::from_chars(t.data(), fim, v);
  if (t.empty() || ec != std::errc() || p != fim) return std::nullopt;
  return v;
}

// Server's local calendar time; localtime_r fills the caller's own tm rather than a shared static
// one, so concurrent requests do not overwrite each other.
std::tm Agora() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// Time of day only, used where the database gave no date-time row.
TDataHora HoraDoServico() {
  const std::tm tm = Agora();
  return TDataHora::Hora(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// A body value as the acknowledgement binds it: quotes removed, upper case, NULL as empty.
std::string ValorCodigo(const json::Value* v) {
  // A missing key throws, which UpdateRetornaCodCliRep catches to roll back the whole batch.
  if (!v) throw std::runtime_error("Valor ausente no corpo");
  std::string s = ValorJSONTexto(*v, true);
  return s == "NULL" ? std::string() : s;
}

// --- Login and status -------------------------------------------------------------------

json::Value UpdateLogin(TParametros& p) {
  // Answers a status code: 0 logged in, 1 unknown user, 2 wrong password, 3 user bound to another
  // codrep, 4 inactive or configuration database unreachable.
  TDM& dm = *p.oDM;
  // Both user and password are upper-cased, so the password comparison below ignores ASCII case.
  const std::string usuario = MaiusculasAscii(p.Filtro("usuario"));
  const std::string senha = MaiusculasAscii(p.Filtro("senha"));
  const std::string codrep = p.Filtro("codrep");
  if (!dm.ConectaBaseConfig()) return Codigo(4);
  TOrvQuery q(&dm.OrvDtConfig);
  q.SQL.SetText(selects::LoginRepresentante());
  q.ParamByName("USUARIO").SetAsString(usuario);
  q.Open();
  // The first failing test decides: an inactive representative with a wrong password is 2.
  if (q.IsEmpty()) return Codigo(1);
  // The stored password is trimmed and upper-cased to meet the typed one, which is upper-cased but
  // not trimmed.
  if (MaiusculasAscii(Apara(q.FieldByName("DSSENHA").AsString())) != senha) return Codigo(2);
  // CODREP must equal the query argument exactly, with no trimming or case folding.
  if (q.FieldByName("CODREP").AsString() != codrep) return Codigo(3);
  // Only the exact value "S" counts as active.
  if (q.FieldByName("IDATIVO").AsString() != "S") return Codigo(4);
  dm.GeraLog("Usuário Logado com Sucesso: " + Apara(usuario));
  return Codigo(0);
}

// Checks a user against the ERP's access table rather than the configuration database: 0 match, 1
// no such name, 2 hash differs, 4 no ERP connection.
json::Value UpdateValidaUsuario(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseERP()) return Codigo(4);
  TOrvQuery q(&dm.OrvDtERP);
  q.SQL.Add("SELECT NOME, SENHA, TIPO FROM ACESSO_USUARIOS");
  q.SQL.Add("WHERE TRIM(UPPER(NOME)) = :USUARIO");
  // The SQL trims and upper-cases the stored name, so the bound name is upper-cased to meet it.
  q.ParamByName("USUARIO").SetAsString(MaiusculasAscii(p.Filtro("usuario")));
  q.Open();
  if (q.IsEmpty()) return Codigo(1);
  // The ERP hashed the name as it stored it, whatever case the user types now.
  const ConfigHashSenha cfg = LeConfigHashSenha();
  // The hash input takes the typed password with the NOME read from the row; the result must equal
  // SENHA character for character.
  const std::string hash =
      GeraFBPASS(MontaEntradaHashLogin(p.Filtro("password"), q.FieldByName("NOME").AsString(), cfg), cfg);
  return Codigo(hash == q.FieldByName("SENHA").AsString() ? 0 : 2);
}

// Returns [{"data": text}] holding either the date or the time, from the configuration database's
// clock when it answers.
json::Value UpdateDataServidor(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseConfig()) return json::Value::Array();
  // Exactly "D" asks for the date; any other tipo, empty included, asks for the time.
  const bool data = p.Filtro("tipo") == "D";
  TOrvQuery q(&dm.OrvDtConfig);
  // The connection's driver id is passed so the statement fits that engine.
  q.SQL.SetText(selects::DataHoraServidor(dm.OrvDtConfig.DriverID));
  q.Open();
  std::string valor;
  if (!q.IsEmpty()) valor = q.FieldByName(data ? "DTATUAL" : "HRATUAL").AsString();
  else valor = data ? TextoDaData(TDataHora::Hoje()) : TextoDaHora(HoraDoServico());
  auto o = json::Value::Object();
  o.Add("data", Texto(valor));
  return Um(std::move(o));
}

// nome is JSON null when the representative code matches no row, apart from an empty name.
json::Value UpdateNomeRepresentante(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseConfig()) return json::Value::Array();
  TOrvQuery q(&dm.OrvDtConfig);
  q.SQL.SetText(selects::NomeRepresentante());
  q.ParamByName("CODREP").SetAsString(p.Filtro("codrep"));
  q.Open();
  auto o = json::Value::Object();
  o.Add("nome", q.IsEmpty() ? json::Value::Null()
                            : Texto(LimpaTextoJSON(q.FieldByName("NMREPRESENTANTE").AsString())));
  return Um(std::move(o));
}

// Acknowledges customer codes: each body element pairs CodCliEmp with CodCli, and the whole array
// runs as one batched statement.
json::Value UpdateRetornaCodCliRep(TParametros& p) {
  TDM& dm = *p.oDM;
  // Without a connection or with an empty body the answer is an empty array, not FALSE.
  if (!dm.ConectaBaseConfig() || p.oPostJSON.size() == 0) return json::Value::Array();
  try {
    const json::Value corpo = p.oPostJSON.Root().ToValue();
    TOrvQuery q(&dm.OrvDtConfig);
    q.SQL.SetText(selects::ConfirmaCodigoCliente());
    const int n = static_cast<int>(corpo.size());
    // Array binding: the size is set once, each element binds at index i, and Execute(n) runs all
    // n rows in one call.
    q.Params().SetArraySize(n);
    for (int i = 0; i < n; ++i) {
      const json::Value& e = corpo[i];
      // A non-object element aborts the batch through the catch below.
      if (!e.IsObject()) throw std::runtime_error("Invalid class typecast");
      q.ParamByName("CODCLI").SetAsString(ValorCodigo(e.Find("CodCliEmp")), i);
      q.ParamByName("CODCLIREP").SetAsString(ValorCodigo(e.Find("CodCli")), i);
    }
    q.Execute(n);
    // Reached only when every row bound and the batch executed.
    dm.OrvDtConfig.CommitRetaining();
    return Resultado("TRUE");
  } catch (const std::exception& e) {
    // All rows or none: the rows before the failing one must not stay acknowledged.
    dm.OrvDtConfig.Rollback();
    dm.GeraLog(std::string("Erro ao retornar códigos de clientes: ") + e.what());
    return Resultado("FALSE");
  }
}

// Closes a representative's configuration update: records when the load happened, then runs the
// received-customers statement, both committed together.
json::Value UpdateAtualizaConfigRepres(TParametros& p) {
  TDM& dm = *p.oDM;
  const std::string codrep = p.Filtro("codrep"), config = p.Filtro("config");
  // Logged before the connection attempt, so even a failed call leaves a trace.
  dm.GeraLog("Representante (" + codrep + ") finalizando atualização da config: " + config);
  if (!dm.ConectaBaseConfig()) return Resultado("FALSE");
  try {
    const std::optional<int> codigo = Inteiro(config);
    // A non-integer config fails before anything runs; the catch rolls back and answers FALSE.
    if (!codigo) throw std::invalid_argument("'" + config + "' is not a valid integer value");
    TOrvQuery agora(&dm.OrvDtConfig);
    agora.SQL.SetText(selects::DataHoraServidor(dm.OrvDtConfig.DriverID));
    agora.Open();
    // Server clock as fallback when the date-time statement returns no row.
    TDataHora data = TDataHora::Hoje(), hora = HoraDoServico();
    if (!agora.IsEmpty()) {
      data = agora.FieldByName("DTATUAL").AsDateTime();
      hora = agora.FieldByName("HRATUAL").AsDateTime();
    }
    // Both statements or neither: the answer says TRUE only for what was committed.
    if (!dm.OrvDtConfig.InTransaction()) dm.OrvDtConfig.StartTransaction();
    TOrvQuery q(&dm.OrvDtConfig);
    q.SQL.SetText(selects::DataHoraCarga());
    q.ParamByName("CODIGO").SetAsInteger(*codigo);
    q.ParamByName("CODREP").SetAsString(codrep);
    q.ParamByName("DATA").SetAsDate(data);
    q.ParamByName("HORA").SetAsTime(hora);
    q.ExecSQL();
    TOrvQuery r(&dm.OrvDtConfig);
    r.SQL.SetText(selects::ClientesRecebidos(codrep));
    r.ExecSQL();
    dm.OrvDtConfig.CommitRetaining();
    return Resultado("TRUE");
  } catch (const std::exception& e) {
    dm.OrvDtConfig.Rollback();
    dm.GeraLog("Representante (" + codrep + ") erro ao finalizar atualização da config: " + e.what());
    return Resultado("FALSE");
  }
}

// Stores the app version a representative reports; the answer is an empty array whether or not a
// row was updated.
json::Value PostVersaoRepresen(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseConfig()) return json::Value::Array();
  TOrvQuery q(&dm.OrvDtConfig);
  q.SQL.Add("UPDATE REPRESEN SET VERSAO_REP = " + QuotedStr(p.Filtro("versao")));
  q.SQL.Add("WHERE CODREP = " + QuotedStr(p.Filtro("codrep")));
  q.ExecSQL();
  dm.OrvDtConfig.CommitRetaining();
  return json::Value::Array();
}

// One row as an object keyed by lower-case column names, e.g. column CODREP becomes "codrep".
json::Value Linha(TOrvQuery& q) {
  auto o = json::Value::Object();
  for (int i = 0; i < q.FieldCount(); ++i)
    o.Add(MinusculasAscii(q.Fields(i).FieldName()), ValorDadosEmpresa(q.Fields(i)));
  return o;
}

// Answers [{"carga": row, "configuracao": row}], each member present only when its query found a
// row; [{}] when neither did.
json::Value GetCfgDisponivel(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseConfig()) return json::Value::Array();
  auto o = json::Value::Object();
  TOrvQuery carga(&dm.OrvDtConfig);
  carga.SQL.SetText(selects::CabecalhoConfig());
  // Converted with TextoParaInteiro and 0 as its second argument, not the strict Inteiro used
  // elsewhere.
  carga.ParamByName("CODIGO").SetAsInteger(TextoParaInteiro(p.Filtro("config"), 0));
  carga.Open();
  if (!carga.IsEmpty()) o.Add("carga", Linha(carga));
  TOrvQuery atual(&dm.OrvDtConfig);
  atual.SQL.SetText(selects::ConfigAtual());
  atual.ParamByName("CODREP").SetAsString(p.Filtro("codrep"));
  atual.Open();
  if (!atual.IsEmpty()) o.Add("configuracao", Linha(atual));
  return Um(std::move(o));
}

// Records a load's date and time: config and codrep come from the body, the work and its error
// text belong to GravarDataHoraCargaSFA, and success answers an empty array.
json::Value DataHoraCargaSFA(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseConfig()) return ErroCliente(kSemConfigurador);
  if (p.oPostJSON.size() == 0) return ErroCliente("Parâmetros inválidos.");
  // Only the first body element is read; further elements are ignored.
  const json::Value corpo = p.oPostJSON[0].ToValue();
  auto campo = [&](const char* nome) {
    // A non-object body or a missing member yields empty text, which fails the checks below.
    const json::Value* v = corpo.IsObject() ? corpo.Find(nome) : nullptr;
    return v ? ValorJSONTexto(*v, true) : std::string();
  };
  const std::string config = campo("config"), codrep = campo("codrep");
  const std::optional<int> codigo = Inteiro(config);
  // e.g. config "7" passes and "7x" returns this error; codrep must then hold some non-space text.
  if (!codigo) return ErroCliente("Parâmetro inválido: config");
  if (Apara(codrep).empty()) return ErroCliente("Parâmetro inválido: codrep");
  const std::string erro = dm.GravarDataHoraCargaSFA(*codigo, codrep);
  // A non-empty text from the data module is an error and goes back cleaned.
  if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));
  return json::Value::Array();
}

// --- Upload -----------------------------------------------------------------------------

// The configuration table's columns, plus text columns the upload needs and it may lack.
std::unique_ptr<TOrvMemTable> Estrutura(TDM& dm, const std::string& tabela,
                                        std::initializer_list<const char*> extras = {}) {
  // Every field of the configuration table is copied with its size, precision and scale.
  auto base = EstruturaTabela(dm.OrvDtConfig, tabela);
  auto t = std::make_unique<TOrvMemTable>();
  for (const auto& d : base->FieldDefs()) {
    // The engine's TIMESTAMP reads as a time of day; a birth date needs the date.
    const TFieldType tipo = d.Name == "CONT_NASC" ? TFieldType::dtDateTime : d.DataType;
    t->AddField(d.Name, tipo, d.Size, d.Precision, d.Scale);
  }
  // An extra is added as an 18-character wide string only when the table lacks that column; an
  // existing column keeps its own definition.
  for (const char* nome : extras)
    if (!base->FindField(nome)) t->AddField(nome, TFieldType::dtWideString, 18);
  // The dataset is created only once every field is defined.
  t->CreateDataSet();
  return t;
}

// The array member `chave` of `o`, as ASCII; an empty array when absent.
json::Value ArrayAscii(const json::Value& o, const char* chave) {
  const json::Value* v = o.Find(chave);
  // A missing key and an explicit null both give an empty array, so orders without items or
  // customers without contacts pass.
  if (!v || v->IsNull()) return json::Value::Array();
  json::Value a = ParaAscii(*v);
  // Any other non-array value throws; in the upload this ends as a failed read.
  if (!a.IsArray()) throw std::runtime_error("Invalid class typecast");
  return a;
}

// The four tables one upload fills, handed as a set to the checks, the writes and the email.
struct TLote {
  std::unique_ptr<TOrvMemTable> pedidos, itens, clientes, contatos;
};

// Turns the body's array of orders into the four tables: each order adds an order row, a customer
// not found by CNPJ for this representative adds its customer and contact rows, and each item adds
// an item row tied to the order number.
TLote LeLote(TDM& dm, const json::Value& corpo, const std::string& codrep) {
  TLote l;
  l.pedidos = Estrutura(dm, "PEDIDO", {"PED_CC_CNPJ"});
  l.itens = Estrutura(dm, "PED_ITEN");
  l.clientes = Estrutura(dm, "CLIENTE");
  // From the table, not from the first contact sent: every order may bring contacts.
  l.contatos = Estrutura(dm, "CONTATO_CLI", {"CONT_CNPJ"});
  TOrvQuery cliente(&dm.OrvDtConfig);
  // One prepared lookup is closed, rebound and reopened for every order.
  cliente.SQL.SetText(selects::ClientePorCNPJ());
  for (const auto& pedido : corpo.items()) {
    ObjetoParaTabela(pedido, *l.pedidos);
    // Read from the order just written; it fills items that arrive without PEDIT_NUME.
    const std::string numero = l.pedidos->FieldByName("PED_NUME").AsString();
    const json::Value* cnpj = pedido.Find("ped_cc_cnpj");
    cliente.Close();
    // Without ped_cc_cnpj the lookup runs with empty text.
    cliente.ParamByName("CNPJ").SetAsString(cnpj ? ValorJSONTexto(*cnpj, false) : std::string());
    cliente.ParamByName("CODREP").SetAsString(codrep);
    cliente.Open();
    const json::Value* cli = pedido.Find("cliente");
    // When the customer exists, the sent cliente object and its contacts are not loaded; a new
    // customer without a cliente object adds no row.
    if (cliente.IsEmpty() && cli && cli->IsObject()) {
      ObjetoParaTabela(*cli, *l.clientes);
      const json::Value contatos = ArrayAscii(*cli, "contatos");
      for (const auto& contato : contatos.items()) ObjetoParaTabela(contato, *l.contatos);
    }
    const json::Value itens = ArrayAscii(pedido, "itens");
    for (const auto& item : itens.items()) {
      ObjetoParaTabela(item, *l.itens);
      // The item row is reopened for edit so two fields can be adjusted before it is posted.
      l.itens->Last();
      l.itens->Edit();
      // The product code keeps its case.
      if (const json::Value* codi = item.Find("pedit_codi")) {
        std::string s = ValorJSONTexto(*codi, false);
        // The text NULL becomes an empty code.
        l.itens->FieldByName("PEDIT_CODI").SetAsString(s == "NULL" ? std::string() : s);
      }
      // Only items that lack their own number take the order's.
      if (l.itens->FieldByName("PEDIT_NUME").IsNull()) l.itens->FieldByName("PEDIT_NUME").SetAsString(numero);
      l.itens->Post();
    }
  }
  return l;
}

// Receives a batch of orders: read into tables, checked, written as customers, orders and
// contacts, and answered with the result, the rejected orders and the customer codes.
json::Value UpdateEnviaInformacoes(TParametros& p) {
  TDM& dm = *p.oDM;
  const std::string codrep = p.Filtro("codrep"), lote = p.Filtro("lote");
  const std::string rep = "Representante (" + codrep + ") ";
  dm.GeraLog(rep + "enviando pedidos com o lote " + lote);
  if (!dm.ConectaBaseConfig() || p.oPostJSON.size() == 0) return json::Value::Array();
  // Read before the work; "S" sends the order email after the answer is built.
  const std::string envia = TDM::LeINIEmail();
  // These lists live on the shared data module, so they are emptied before each batch.
  dm.FLPedRejeitados.clear();
  dm.FLPedGravados.clear();

  bool falhou = false;
  TLote l;
  try {
    // Assigned only when LeLote returns, so after a failed read every table pointer in l stays
    // null.
    l = LeLote(dm, p.oPostJSON.Root().ToValue(), codrep);
  } catch (const std::exception& e) {
    dm.GeraLog(rep + "Não foi possível fazer a leitura dos pedidos do representante. " + lote);
    dm.GeraLog(e.what());
    falhou = true;
  }
  // The tables are dereferenced only when the read succeeded. When VerificaDadosGravacao returns
  // false nothing is written and falhou stays false, so the answer is TRUE.
  if (!falhou && dm.VerificaDadosGravacao(codrep, *l.pedidos, *l.itens, *l.clientes, *l.contatos)) {
    // The || chain stops at the first write that returns false: a failed customer write skips
    // orders and contacts. lote goes through TextoParaInteiro with 0 as its second argument.
    falhou = !dm.GravaNovosClientes(codrep, *l.clientes) ||
             !dm.GravaNovosPedidos(codrep, TextoParaInteiro(lote, 0), *l.pedidos, *l.itens) ||
             !dm.GravaNovosContatos(codrep, *l.contatos);
  }
  if (!falhou) dm.GeraLog(rep + "finalizando o envio de pedidos com o lote " + lote);

  auto o = json::Value::Object();
  o.Add("resultado", Texto(falhou ? "FALSE" : "TRUE"));
  // Read after the checks and writes have run.
  o.Add("pedrejeitados", Texto(dm.BuscaLPedRejeitados()));
  auto codigos = json::Value::Array();
  // CDSCodClientes may be null; when present each of its rows becomes a {"codcli", "codclirep"}
  // pair.
  if (dm.CDSCodClientes)
    for (dm.CDSCodClientes->First(); !dm.CDSCodClientes->Eof(); dm.CDSCodClientes->Next()) {
      auto c = json::Value::Object();
      c.Add("codcli", Texto(dm.CDSCodClientes->FieldByName("CODCLI").AsString()));
      c.Add("codclirep", Texto(dm.CDSCodClientes->FieldByName("CODCLIREP").AsString()));
      codigos.Push(std::move(c));
    }
  o.Add("CodClientes", std::move(codigos));
  // The answer is complete before the email step runs.
  json::Value resposta = Um(std::move(o));
  // l.pedidos is set only when LeLote returned, and then all four tables are, so the email needs
  // no other check.
  if (envia == "S" && l.pedidos) dm.MontaGradeEmail(*l.pedidos, *l.itens, *l.clientes, codrep, dm.FLPedGravados);
  return resposta;
}

// --- Checks before the upload -------------------------------------------------------------

json::Value ValidarEntidadeSFA(TParametros& p) {
  // Checks entities by CNPJ: each body element becomes a row with the masked CNPJ and a false
  // flag, dm.ValidarEntidadeSFA sets the flags, and the rows come back as cnpj and entidade_valida
  // pairs.
  TDM& dm = *p.oDM;
  const std::string codrep = p.Filtro("codrep");
  // The connection tested here is the ERP's.
  if (!dm.ConectaBaseERP()) return ErroCliente(kSemConfigurador);
  if (p.oPostJSON.size() == 0) return ErroCliente("Entidade(s) inválida(s).");
  if (Apara(codrep).empty()) return ErroCliente("Parâmetro inválido: codrep");
  TOrvMemTable t;
  t.AddField("CNPJ", TFieldType::dtWideString, 18);
  t.AddField("ENTIDADE_VALIDA", TFieldType::dtBoolean);
  t.CreateDataSet();
  try {
    const json::Value corpo = p.oPostJSON.Root().ToValue();
    for (const auto& e : corpo.items()) {
      const json::Value* cnpj = e.IsObject() ? e.Find("cnpj") : nullptr;
      t.Append();
      // A non-object element or a missing cnpj still adds a row, masked from empty text, so the
      // answer keeps one row per element.
      t.FieldByName("CNPJ").SetAsString(TDM::MascaraCNPJ(cnpj ? ValorJSONTexto(*cnpj, false) : ""));
      // Every row starts as invalid; only the data module's check can set it true.
      t.FieldByName("ENTIDADE_VALIDA").SetAsBoolean(false);
      t.Post();
    }
  } catch (const std::exception& e) {
    // An error while reading the body answers a client error before anything is checked.
    return ErroCliente("Não foi possível validar entidade: " + LimpaTextoJSON(e.what()));
  }
  const std::string erro = dm.ValidarEntidadeSFA(codrep, t);
  // A non-empty error text from the check replaces the whole answer.
  if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));
  auto r = json::Value::Array();
  for (t.First(); !t.Eof(); t.Next()) {
    auto o = json::Value::Object();
    o.Add("cnpj", Texto(t.FieldByName("CNPJ").AsString()));
    o.Add("entidade_valida", json::Value::Bool(t.FieldByName("ENTIDADE_VALIDA").AsBoolean()));
    r.Push(std::move(o));
  }
  return r;
}

// Checks orders before upload: each element's numero and md5 go into a table with default flags,
// dm.ValidarPedidoSFA fills existe, numero_config and renumerar, and the rows are echoed back.
json::Value ValidarPedidoSFA(TParametros& p) {
  TDM& dm = *p.oDM;
  const std::string codrep = p.Filtro("codrep");
  // Unlike the entity check, this one uses the configuration database.
  if (!dm.ConectaBaseConfig()) return ErroCliente(kSemConfigurador);
  if (p.oPostJSON.size() == 0) return ErroCliente("Pedido(s) inválido(s).");
  if (Apara(codrep).empty()) return ErroCliente("Parâmetro inválido: codrep");
  TOrvMemTable t;
  // NUMERO holds up to 5 characters, as does NUMERO_CONFIG.
  t.AddField("NUMERO", TFieldType::dtWideString, 5);
  t.AddField("MD5", TFieldType::dtWideString, 32);
  t.AddField("EXISTE", TFieldType::dtBoolean);
  t.AddField("NUMERO_CONFIG", TFieldType::dtWideString, 5);
  t.AddField("RENUMERAR", TFieldType::dtBoolean);
  t.CreateDataSet();
  t.SetIndexFieldNames("NUMERO");
  try {
    const json::Value corpo = p.oPostJSON.Root().ToValue();
    for (const auto& e : corpo.items()) {
      auto texto = [&](const char* chave) {
        const json::Value* v = e.IsObject() ? e.Find(chave) : nullptr;
        return v ? ValorJSONTexto(*v, false) : std::string();
      };
      t.Append();
      t.FieldByName("NUMERO").SetAsString(texto("numero"));
      t.FieldByName("MD5").SetAsString(texto("md5"));
      // Defaults the check overwrites for the orders it deals with.
      t.FieldByName("EXISTE").SetAsBoolean(false);
      t.FieldByName("NUMERO_CONFIG").SetAsString("");
      t.FieldByName("RENUMERAR").SetAsBoolean(false);
      t.Post();
    }
  } catch (const std::exception& e) {
    return ErroCliente("Não foi possível validar pedido: " + LimpaTextoJSON(e.what()));
  }
  const std::string erro = dm.ValidarPedidoSFA(codrep, t);
  if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));
  auto r = json::Value::Array();
  for (t.First(); !t.Eof(); t.Next()) {
    auto o = json::Value::Object();
    o.Add("numero", Texto(t.FieldByName("NUMERO").AsString()));
    o.Add("md5", Texto(t.FieldByName("MD5").AsString()));
    o.Add("existe", json::Value::Bool(t.FieldByName("EXISTE").AsBoolean()));
    o.Add("numero_config", Texto(t.FieldByName("NUMERO_CONFIG").AsString()));
    o.Add("renumerar", json::Value::Bool(t.FieldByName("RENUMERAR").AsBoolean()));
    r.Push(std::move(o));
  }
  return r;
}

}  // namespace

// Each call names an operation, binds its handler and describes it: query arguments, body members
// and answer members, with kObrigatorio marking required ones.
void RegistraOperacoesSFA(TabelaOperacoes& t) {
  t.Registra("UpdateLogin", UpdateLogin,
             {.query = {arg::Texto("usuario"), arg::Texto("senha"), arg::Texto("codrep")},
              .resposta = {"resultado"}});
  t.Registra("UpdateValidaUsuario", UpdateValidaUsuario,
             {.query = {arg::Texto("usuario"), arg::Texto("password")}});
  t.Registra("UpdateDataServidor", UpdateDataServidor, {.query = {arg::Texto("tipo")}, .resposta = {"data"}});
  t.Registra("UpdateNomeRepresentante", UpdateNomeRepresentante,
             {.query = {arg::Texto("codrep")}, .resposta = {"nome"}});
  t.Registra("UpdateRetornaCodCliRep", UpdateRetornaCodCliRep,
             {.escrita = true, .corpo = {arg::Texto("CodCliEmp"), arg::Texto("CodCli")}, .resposta = {"resultado"}});
  // config is declared an integer here and is also checked by the handler itself.
  t.Registra("UpdateAtualizaConfigRepres", UpdateAtualizaConfigRepres,
             {.query = {arg::Texto("codrep"), arg::Inteiro("config")}, .resposta = {"resultado"}});
  t.Registra("PostVersaoRepresen", PostVersaoRepresen,
             {.query = {arg::Texto("codrep"), arg::Texto("versao")}});
  t.Registra("GetCfgDisponivel", GetCfgDisponivel,
             {.query = {arg::Texto("codrep"), arg::Inteiro("config")}, .resposta = {"carga", "configuracao"}});
  t.Registra("DataHoraCargaSFA", DataHoraCargaSFA,
             {.escrita = true, .corpo = {arg::Inteiro("config", kObrigatorio), arg::Texto("codrep", kObrigatorio)}});
  // The body is described per order; the customer object and the item list nest inside each one.
  t.Registra("UpdateEnviaInformacoes", UpdateEnviaInformacoes,
             {.escrita = true,
              .query = {arg::Texto("codrep"), arg::Inteiro("lote")},
              .corpo = {arg::Texto("ped_cc_cnpj"), arg::Objeto("cliente"), arg::Lista("itens")},
              .resposta = {"resultado", "pedrejeitados", "CodClientes"},
              .resumo = "Pedidos (colunas de PEDIDO) com itens e cliente."});
  t.Registra("ValidarEntidadeSFA", ValidarEntidadeSFA,
             {.escrita = true,
              .query = {arg::Texto("codrep", kObrigatorio)},
              .corpo = {arg::Texto("cnpj")},
              .resposta = {"cnpj", "entidade_valida"}});
  t.Registra("ValidarPedidoSFA", ValidarPedidoSFA,
             {.escrita = true,
              .query = {arg::Texto("codrep", kObrigatorio)},
              .corpo = {arg::Texto("numero"), arg::Texto("md5")},
              .resposta = {"numero", "md5", "existe", "numero_config", "renumerar"}});
}

}  // namespace orv
