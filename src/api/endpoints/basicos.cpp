// The operations every client uses beside the business ones: version and liveness, login,
// users and their access rights, company data and parameters, new codes and the audit log.
#include <cstdio>
#include <exception>
#include <string>
#include <variant>

#include "api/endpoints/registro.h"
#include "api/result_helpers.h"
#include "api/server_methods.h"
#include "api/skeletons.h"
#include "common/daily_log.h"
#include "common/texto.h"
#include "crypt/hash_senha.h"
#include "data/field_types.h"
#include "data/query.h"
#include "dm/dm.h"

namespace orv {
namespace {

// Implements the operations every client shares: version and liveness, the login check, user,
// access-right and company lookups, a parameter value, the next free code, company data and the
// audit log. Each handler takes the request's TParametros, works through its TDM and answers a
// JSON array. Most readers hand Leitura their checks, message texts and a lambda that writes and
// opens the query; the others call ConectaBaseERP first and build their answer objects by hand.
// RegistraOperacoesBasicas binds each operation name to its handler, along with the query, body
// and response fields it describes.
json::Value UmObjeto(json::Value o) {
  auto a = json::Value::Array();
  a.Push(std::move(o));
  return a;
}

// Takes the single object out of the array ErroCliente builds, so that BuscarParametro and Proximo
// can put several error objects into one answer array.
json::Value ObjetoErro(std::string_view mensagem) { return std::move(ErroCliente(mensagem)[0]); }

// Answers one object with the executable's version and build date.
json::Value versao(TParametros&) {
  auto o = json::Value::Object();
  o.Set("versao", json::Value::String(VersaoExecutavel()));
  o.Set("data", json::Value::String(DataExecutavel()));
  return UmObjeto(std::move(o));
}

// The answer is fixed text, not read from the executable as versao does.
json::Value GetVersaoServ(TParametros&) { return Resultado("24"); }

// Answers without touching any database, so it shows that the server responds, not that the ERP is
// reachable.
json::Value TesteConexao(TParametros&) { return Resultado("True"); }

// --- Autenticar ---------------------------------------------------------------------

json::Value RespostaAutenticar(int codigo, std::string_view mensagem) {
  // Every login outcome has this shape: one object with a numeric code (0 success, 1 unknown user,
  // 2 wrong password, 4 any other failure) and its text.
  auto o = json::Value::Object();
  o.Add("resultado", json::Value::Int(codigo));
  o.Add("mensagem", json::Value::String(std::string(mensagem)));
  return UmObjeto(std::move(o));
}

// The checks run in a fixed order and the first one that fails decides the code: connection and
// body, then the user member, then the password member, then the row lookup, then the hash
// comparison.
json::Value Autenticar(TParametros& p) {
  TDM& dm = *p.oDM;
  // These lambdas build their answer only when one is returned, so each exit point stays a single
  // line.
  const auto falha = [] { return RespostaAutenticar(4, "falha na autenticação."); };
  const auto usuarioInvalido = [] { return RespostaAutenticar(1, "usuario inválido."); };
  const auto senhaInvalida = [] { return RespostaAutenticar(2, "senha inválida."); };
  if (!dm.ConectaBaseERP() || p.oPostJSON.size() == 0) return falha();
  // A first element that is no object is as unusable as no body: the login answers 200 always.
  const json::Value corpo = p.oPostJSON[0].ToValue();
  if (!corpo.IsObject()) return falha();
  // A missing usuario gives code 1 even when senha is missing too, because the user check comes
  // first.
  const json::Value* u = corpo.Find("usuario");
  if (!u) return usuarioInvalido();
  // The false flag keeps the text as the client typed it, with its case, which the hash below
  // needs.
  const std::string usuario = ValorJSONTexto(*u, false);
  const json::Value* s = corpo.Find("senha");
  if (!s) return senhaInvalida();
  const std::string senha = ValorJSONTexto(*s, false);
  try {
    TOrvQuery q(&dm.OrvDtERP);
    q.SQL.Add("SELECT NOME, SENHA, TIPO FROM ACESSO_USUARIOS");
    // The stored name is trimmed and upper-cased in SQL. The typed name is only upper-cased in
    // ASCII and is not trimmed, so "ana" matches a stored " Ana " but "ana " does not.
    q.SQL.Add("WHERE TRIM(UPPER(NOME)) = :USUARIO");
    q.ParamByName("USUARIO").SetAsString(MaiusculasAscii(usuario));
    q.Open();
    // No matching row gives code 1, the same answer as a body without usuario.
    if (q.IsEmpty()) return usuarioInvalido();
    // The hash settings are read on every login, not kept between calls.
    const ConfigHashSenha cfg = LeConfigHashSenha();
    // The ERP hashed the name as the user typed it, so the typed form is hashed here too.
    const std::string hash = GeraFBPASS(MontaEntradaHashLogin(senha, usuario, cfg), cfg);
    // Only the first row returned is compared when several names match.
    if (hash != q.FieldByName("SENHA").AsString()) return senhaInvalida();
    return RespostaAutenticar(0, "sucesso na autenticação.");
  } catch (const std::exception& e) {
    dm.GeraLog(std::string("Erro ao autenticar usuario: ") + e.what());
    return falha();
  }
}

// --- Lookups ------------------------------------------------------------------------

json::Value BuscarUsuario(TParametros& p) {
  // A filter that is absent reads as an empty string here.
  const std::string codigo = p.Filtro("codigo"), nome = p.Filtro("nome");
  // The lookup is refused only when both filters are blank after trimming; one of them is enough.
  const bool semFiltro = Apara(codigo).empty() && Apara(nome).empty();
  // The three texts are, in order, the answer for no rows, the error answer and the log prefix.
  return Leitura(p, {{semFiltro, std::string(kParametroInvalido)}},
                 {"Usuário não encontrado.", "Erro ao buscar usuario: ", "Erro ao buscar usuario "},
                 [&](TDM&, TOrvQuery& q) {
                   q.SQL.Add("SELECT CODIGO, NOME, CODREP, CODFUN");
                   q.SQL.Add("FROM ACESSO_USUARIOS");
                   // "1 = 2" matches nothing, so each OR added below is the only way a row
                   // matches. For example, nome "ANA" with no codigo gives WHERE 1 = 2 OR NOME =
                   // 'ANA'. Unlike the login, the name is compared exactly as stored.
                   q.SQL.Add("WHERE 1 = 2");
                   if (!Apara(nome).empty()) q.SQL.Add("OR NOME = " + QuotedStr(nome));
                   if (!Apara(codigo).empty()) q.SQL.Add("OR CODIGO = " + QuotedStr(codigo));
                   q.Open();
                   // The lambda's text is an error; empty means it has none, as with the TDM
                   // lookups other handlers return from their lambdas.
                   return std::string();
                 });
}

// Each failed check adds its own error object and the lookup still runs, so a call
// without arguments answers three errors.
json::Value BuscarParametro(TParametros& p) {
  TDM& dm = *p.oDM;
  // Without the ERP connection the answer is an empty array with no error object.
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  const std::string tipo = p.Filtro("tipo"), codigo = p.Filtro("codigo"),
                    empresa = p.Filtro("empresa");
  auto r = json::Value::Array();
  if (tipo.empty()) r.Push(ObjetoErro(ParametroInvalido("tipo")));
  if (codigo.empty()) r.Push(ObjetoErro(ParametroInvalido("codigo")));
  try {
    auto o = json::Value::Object();
    // An empty empresa is passed on as it is. BuscaParametro is still called after a missing tipo
    // has been reported.
    o.Add("valor", json::Value::String(dm.BuscaParametro(tipo, InteiroOuErro(codigo), empresa)));
    r.Push(std::move(o));
  } catch (const std::exception& e) {
    // The exception text is pushed as one more error object, after any parameter errors already in
    // r.
    r.Push(ObjetoErro(e.what()));
  }
  return r;
}

// Code widths beyond this are no code column of the ERP; the value also sizes the padding.
constexpr int kTamanhoMaximoCodigo = 255;

json::Value Proximo(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  const std::string tabela = p.Filtro("tabela"), campo = p.Filtro("campo"),
                    tamanho = p.Filtro("tamanho");
  std::string empresa = p.Filtro("empresa");
  // A company that is not given defaults to "001".
  if (empresa.empty()) empresa = "001";
  auto r = json::Value::Array();
  if (tabela.empty()) r.Push(ObjetoErro(ParametroInvalido("tabela")));
  if (campo.empty()) r.Push(ObjetoErro(ParametroInvalido("campo")));
  if (tamanho.empty()) r.Push(ObjetoErro(ParametroInvalido("tamanho")));
  try {
    // An empty or non-numeric tamanho throws here and ends in the catch, so an empty one is
    // reported twice: once above and once by the exception.
    const int t = InteiroOuErro(tamanho);
    // The allowed range is 0 to 255. For example, tamanho 300 answers a single tamanho error and
    // ProximoERP is never called.
    if (t < 0 || t > kTamanhoMaximoCodigo) {
      r.Push(ObjetoErro(ParametroInvalido("tamanho")));
      return r;
    }
    // ProximoERP accepts only plain identifiers for the table and column it names in SQL.
    auto o = json::Value::Object();
    // The new code is answered as a string under valor.
    o.Add("valor", json::Value::String(dm.ProximoERP(empresa, tabela, campo, t)));
    r.Push(std::move(o));
  } catch (const std::exception& e) {
    r.Push(ObjetoErro(e.what()));
  }
  return r;
}

// --- DadosEmpresa -------------------------------------------------------------------

json::Value DadosEmpresa(TParametros& p) {
  TDM& dm = *p.oDM;
  // ConfigBase is tried only when the ERP connection succeeds. Either failure is logged and
  // answered as an empty array without an error object.
  const bool erp = dm.ConectaBaseERP();
  if (!erp || !dm.ConectaBaseConfig()) {
    dm.GeraLog("Erro ao tentar conectar no ERP.");
    return json::Value::Array();
  }
  TOrvQuery cfg(&dm.OrvDtConfig);
  cfg.SQL.Add("SELECT");
  cfg.SQL.Add("CONF_EMPPAT,");
  cfg.SQL.Add("CONF_IDTPITEM");
  cfg.SQL.Add("FROM CONFIG");
  cfg.SQL.Add("WHERE CONF_CODIGO = :CONFIG");
  // A config that is absent or unreadable becomes 0.
  cfg.ParamByName("CONFIG").SetAsInteger(TextoParaInteiro(p.Filtro("config"), 0));
  cfg.Open();
  // Without a config row EMP_PAT is empty, and the company lookup below then matches on an empty
  // key.
  const std::string emppat = cfg.IsEmpty() ? std::string() : cfg.FieldByName("CONF_EMPPAT").AsString();

  TOrvQuery q(&dm.OrvDtERP);
  // The column list is added one SQL line at a time. Its order is the key order of the answer
  // object.
  for (const char* linha :
       {"SELECT", "EMP_NOME,", "EMP_ENDERECO,", "EMP_BAIRRO,", "EMP_CIDADE,", "EMP_ESTADO,",
        "EMP_EMAIL,", "EMP_TELEFONE,", "EMP_PAT,", "EMP_CEP,", "EMP_NUMERO,", "EMP_LOGO",
        "FROM EMPRESA", "WHERE EMP_PAT = :EMPPAT"})
    q.SQL.Add(linha);
  q.ParamByName("EMPPAT").SetAsString(emppat);
  q.Open();
  // No company row gives an empty array, not an error.
  if (q.IsEmpty()) return json::Value::Array();

  auto o = json::Value::Object();
  for (int i = 0; i < q.FieldCount(); ++i) {
    const TOrvField& f = q.Fields(i);
    // The keys are the lower-cased column names, for example emp_nome.
    std::string chave = MinusculasAscii(f.FieldName());
    if (chave == "emp_logo") {
      try {
        // When the logo cannot be encoded, the error is logged and emp_logo is left out of the
        // answer, while the other keys are still sent.
        o.Add(std::move(chave), json::Value::String(Base64Bytes(f.AsString())));
      } catch (const std::exception& e) {
        dm.GeraLog(e.what());
      }
      continue;
    }
    o.Add(std::move(chave), ValorDadosEmpresa(f));
  }
  return UmObjeto(std::move(o));
}

// --- Access rights and companies ------------------------------------------------------

// Database errors are logged with the same text the answer carries.
TMensagens MensagensLogIgual(std::string_view base) {
  // The log text is replaced by the error text, so the log line and the answer read the same.
  TMensagens m = Mensagens(base);
  m.log = m.erro;
  return m;
}

json::Value AcessoLista(TParametros& p) {
  const std::string usuario = p.Filtro("usuario"), form = p.Filtro("form");
  // Exige makes usuario required and names it "Usuario" in the message.
  return Leitura(p, {Exige(usuario, "Usuario")},
                 MensagensLogIgual("Erro ao processar a busca dos acessos"),
                 [&](TDM&, TOrvQuery& q) {
                   // The form filter becomes a quoted, upper-cased list. For example, form
                   // "cad;Ped" gives IN ('CAD','PED'). A blank form adds no filter, so every form
                   // of the user is listed.
                   std::string forms;
                   if (!Apara(form).empty())
                     for (const auto& f : SeparaLista(form, ";"))
                       forms += (forms.empty() ? "" : ",") + QuotedStr(MaiusculasAscii(f));
                   q.SQL.Add(
                       "SELECT ACESSO_USUARIOS.NOME AS USUARIO, ACESSO_USUARIOS.TIPO, "
                       "ACESSO_MENU.NOME_FORM AS FORM, ACESSO_MENU.DESCRICAO DESC_FORM,");
                   q.SQL.Add("ACESSO.CONSULTA, ACESSO.ALTERA, ACESSO.EXCLUI");
                   q.SQL.Add("FROM ACESSO");
                   q.SQL.Add("INNER JOIN ACESSO_USUARIOS ON (ACESSO.USUARIO = ACESSO_USUARIOS.CODIGO)");
                   q.SQL.Add("INNER JOIN ACESSO_MENU ON (ACESSO.LOCAL = ACESSO_MENU.NIVEL)");
                   // The user name is compared exactly as stored, unlike the login's trimmed,
                   // upper-cased match.
                   q.SQL.Add("WHERE ACESSO_USUARIOS.NOME = " + QuotedStr(usuario));
                   if (!forms.empty())
                     q.SQL.Add("AND UPPER(ACESSO_MENU.NOME_FORM) IN (" + forms + ")");
                   q.Open();
                   return std::string();
                 });
}

// The user's active companies, else the user's companies whatever their ATIVO, else all.
json::Value AcessoEmpresaLista(TParametros& p) {
  const std::string usuario = p.Filtro("usuario");
  return Leitura(p, {Exige(usuario, "Usuario")},
                 MensagensLogIgual("Erro ao processar a busca das empresas"),
                 [&](TDM&, TOrvQuery& q) {
                   // abre replaces the query's text, opens it and reports whether it returned
                   // rows. The || chain stops at the first query that does, leaving q open on it.
                   // When all three are empty, q holds the last, empty result.
                   auto abre = [&q](std::initializer_list<std::string> linhas) {
                     q.Close();
                     q.SQL.Clear();
                     for (const auto& l : linhas) q.SQL.Add(l);
                     q.Open();
                     return !q.IsEmpty();
                   };
                   const std::string onde = "WHERE ACESSO_USUARIOS.NOME = " + QuotedStr(usuario);
                   const std::string acesso =
                       "INNER JOIN ACESSO_USUARIOS  ON (ACESSO_EMPRESA.USUARIO = ACESSO_USUARIOS.CODIGO)";
                   const std::string selecao =
                       "SELECT EMPRESA.EMP_PAT AS PAT, EMPRESA.EMP_NOME AS NOME FROM ACESSO_EMPRESA";
                   abre({selecao,
                         "INNER JOIN EMPRESA EMPRESA ON ('_'||ACESSO_EMPRESA.EMPRESA = EMPRESA.EMP_PAT)",
                         acesso, onde,
                         "AND (ACESSO_EMPRESA.ATIVO <> 'N' OR ACESSO_EMPRESA.ATIVO IS NULL)"}) ||
                       abre({selecao,
                             "INNER JOIN EMPRESA ON ('_'||ACESSO_EMPRESA.EMPRESA = EMPRESA.EMP_PAT)",
                             acesso, onde}) ||
                       abre({"SELECT EMP_PAT AS PAT, EMP_NOME AS NOME FROM EMPRESA "});
                   return std::string();
                 });
}

// --- LogLista -----------------------------------------------------------------------

// "dd/mm/yyyy", optionally with a time; the platform's day zero when it cannot be read.
TDataHora DataDoFiltro(const std::string& texto) {
  TDataHora d;
  // The short date form only: the reader also takes ISO dates, which the clients never send.
  if (texto.find('-') != std::string::npos || !LeDataHora(texto, d)) return TDataHora{};
  return d;
}

// Dates are written month first. For example, day 5 of month 3 gives '03/05/' followed by the
// four-digit year, quoted for SQL.
std::string DataSQL(const TDataHora& d) {
  // Ten characters and the terminator fit in the buffer. snprintf cuts anything longer instead of
  // writing past the end.
  char b[16];
  std::snprintf(b, sizeof b, "%02d/%02d/%04d", d.mes, d.dia, d.ano);
  return QuotedStr(b);
}

json::Value LogLista(TParametros& p) {
  const std::string data = p.Filtro("data"), tela = p.Filtro("tela"), chave = p.Filtro("chave");
  // Both data and tela are required; chave is optional.
  return Leitura(p, {{data.empty() || tela.empty(), std::string(kParametroInvalido)}},
                 Mensagens("Erro ao processar a lista de logs"), [&](TDM& dm, TOrvQuery& q) {
                   q.SQL.Add("SELECT * FROM " + dm.DBLocal("LOG"));
                   // An unreadable data becomes day zero, so the list then starts at the earliest
                   // possible date.
                   q.SQL.Add("WHERE DATA >= " + DataSQL(DataDoFiltro(data)));
                   // tela is wrapped in % and upper-cased by SQL, so "ped" matches any TELA that
                   // contains "PED". TELA itself is compared as stored.
                   q.SQL.Add("AND TELA LIKE UPPER(" + QuotedStr("%" + tela + "%") + ") ");
                   // chave, when given, must match exactly.
                   if (!chave.empty()) q.SQL.Add(" AND CHAVE = " + QuotedStr(chave));
                   q.Open();
                   return std::string();
                 });
}

}  // namespace

void RegistraOperacoesBasicas(TabelaOperacoes& t) {
  t.Registra("versao", versao, {.resposta = {"versao", "data"}});
  t.Registra("GetVersaoServ", GetVersaoServ, {.resposta = {"resultado"}});
  t.Registra("TesteConexao", TesteConexao, {.resposta = {"resultado"}});
  // Login takes its fields from the body and is registered as a write; the lookups take theirs
  // from the query string.
  t.Registra("Autenticar", Autenticar,
             {.escrita = true,
              .corpo = {arg::Texto("usuario", kObrigatorio), arg::Texto("senha", kObrigatorio)},
              .resposta = {"resultado", "mensagem"}});
  t.Registra("BuscarUsuario", BuscarUsuario,
             {.query = {arg::Texto("codigo"), arg::Texto("nome")},
              .resposta = {"codigo", "nome", "codrep", "codfun"},
              .resumo = "codigo ou nome."});
  t.Registra("BuscarParametro", BuscarParametro,
             {.query = {arg::Texto("tipo", kObrigatorio), arg::Inteiro("codigo", kObrigatorio),
                        arg::Texto("empresa")}});
  t.Registra("Proximo", Proximo,
             {.query = {arg::Texto("tabela", kObrigatorio), arg::Texto("campo", kObrigatorio),
                        arg::Inteiro("tamanho", kObrigatorio), arg::Texto("empresa")}});
  t.Registra("DadosEmpresa", DadosEmpresa, {.query = {arg::Inteiro("config")}});
  t.Registra("AcessoLista", AcessoLista,
             {.query = {arg::Texto("usuario", kObrigatorio), arg::Texto("form")},
              .resposta = {"usuario", "tipo", "form", "desc_form", "consulta", "altera", "exclui"}});
  t.Registra("AcessoEmpresaLista", AcessoEmpresaLista,
             {.query = {arg::Texto("usuario", kObrigatorio)}, .resposta = {"pat", "nome"}});
  t.Registra("LogLista", LogLista,
             {.query = {arg::Data("data", kObrigatorio), arg::Texto("tela", kObrigatorio), arg::Texto("chave")}});
}

}  // namespace orv
