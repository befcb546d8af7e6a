#include "api/openapi.h"

#include <initializer_list>
#include <utility>

#include "common/daily_log.h"

namespace orv {
namespace {

using json::Value;

Value Texto(std::string_view s) { return Value::String(std::string(s)); }

Value Objeto(std::initializer_list<std::pair<const char*, Value>> membros) {
  auto o = Value::Object();
  for (const auto& [k, v] : membros) o.Add(k, v);
  return o;
}

Value Ref(std::string_view alvo) { return Objeto({{"$ref", Texto(alvo)}}); }

Value ListaTextos(const std::vector<std::string>& itens) {
  auto a = Value::Array();
  for (const auto& i : itens) a.Push(Texto(i));
  return a;
}

// A query value always travels as text; the schema says which texts the operation takes.
Value EsquemaQuery(TipoValor t) {
  switch (t) {
    case TipoValor::Inteiro: return Objeto({{"type", Texto("integer")}});
    case TipoValor::Numero: return Objeto({{"type", Texto("number")}});
    case TipoValor::Data:
      return Objeto({{"type", Texto("string")},
                     {"pattern", Texto("^[0-9]{2}/[0-9]{2}/[0-9]{4}$")},
                     {"description", Texto("dd/mm/yyyy")}});
    case TipoValor::Flag: return Objeto({{"type", Texto("string")}, {"enum", ListaTextos({"S", "N"})}});
    case TipoValor::Lista: return Objeto({{"type", Texto("array")}});
    case TipoValor::Objeto: return Objeto({{"type", Texto("object")}});
    case TipoValor::Sql: return Objeto({{"type", Texto("string")}, {"description", Texto("SQL")}});
    case TipoValor::Texto: break;
  }
  return Objeto({{"type", Texto("string")}});
}

// Body numbers are read from their text, so a client may send them quoted.
Value EsquemaCorpo(TipoValor t) {
  switch (t) {
    case TipoValor::Inteiro: return Objeto({{"type", ListaTextos({"integer", "string"})}});
    case TipoValor::Numero: return Objeto({{"type", ListaTextos({"number", "string"})}});
    case TipoValor::Flag: return Objeto({{"type", Texto("string")}, {"enum", ListaTextos({"S", "N"})}});
    default: return EsquemaQuery(t);
  }
}

Value ArrayDeObjetos(Value objeto) { return Objeto({{"type", Texto("array")}, {"items", std::move(objeto)}}); }

Value Json(Value esquema) {
  return Objeto({{"application/json", Objeto({{"schema", std::move(esquema)}})}});
}

Value Erro(const char* chave) {
  auto props = Value::Object();
  props.Add(chave, Objeto({{"type", Texto("string")}}));
  return ArrayDeObjetos(Objeto({{"type", Texto("object")},
                                {"required", ListaTextos({chave})},
                                {"properties", std::move(props)}}));
}

Value Componentes() {
  auto esquemas = Value::Object();
  esquemas.Add("Erro400", Erro("method-error-400"));
  esquemas.Add("Erro500", Erro("method-error-500"));
  auto respostas = Value::Object();
  respostas.Add("Erro400", Objeto({{"description", Texto("Parâmetro inválido ou recusa da regra de negócio.")},
                                   {"content", Json(Ref("#/components/schemas/Erro400"))}}));
  // A failure outside the operation's own handling answers its message as plain text.
  auto conteudo500 = Json(Ref("#/components/schemas/Erro500"));
  conteudo500.Add("text/plain", Objeto({{"schema", Objeto({{"type", Texto("string")}})}}));
  respostas.Add("Erro500", Objeto({{"description", Texto("Falha do servidor ou do banco de dados.")},
                                   {"content", std::move(conteudo500)}}));
  auto seguranca = Value::Object();
  seguranca.Add("token", Objeto({{"type", Texto("apiKey")}, {"in", Texto("header")}, {"name", Texto("Token")}}));
  return Objeto({{"schemas", std::move(esquemas)},
                 {"responses", std::move(respostas)},
                 {"securitySchemes", std::move(seguranca)}});
}

Value DescreveOperacao(const TEntradaOperacao& e, bool comCorpo, const std::string& id) {
  const TDescritor& d = e.descritor;
  auto op = Objeto({{"operationId", Texto(id)}});
  if (!d.resumo.empty()) op.Add("description", Texto(d.resumo));
  if (!d.query.empty()) {
    auto params = Value::Array();
    for (const auto& a : d.query)
      params.Push(Objeto({{"name", Texto(a.nome)},
                          {"in", Texto("query")},
                          {"required", Value::Bool(a.obrigatorio)},
                          {"schema", EsquemaQuery(a.tipo)}}));
    op.Add("parameters", std::move(params));
  }
  if (comCorpo) {
    auto props = Value::Object();
    std::vector<std::string> exigidos;
    for (const auto& a : d.corpo) {
      props.Add(a.nome, EsquemaCorpo(a.tipo));
      if (a.obrigatorio) exigidos.push_back(a.nome);
    }
    auto item = Objeto({{"type", Texto("object")}, {"properties", std::move(props)}});
    if (!exigidos.empty()) item.Add("required", ListaTextos(exigidos));
    op.Add("requestBody", Objeto({{"required", Value::Bool(true)}, {"content", Json(ArrayDeObjetos(std::move(item)))}}));
  }
  auto chaves = Value::Object();
  for (const auto& k : d.resposta) chaves.Add(k, Value::Object());
  auto linha = Objeto({{"type", Texto("object")}});
  if (!d.resposta.empty()) linha.Add("properties", std::move(chaves));
  auto respostas = Value::Object();
  respostas.Add("200", Objeto({{"description", Texto("Resultado: uma lista de objetos, [] quando não há nenhum.")},
                               {"content", Json(ArrayDeObjetos(std::move(linha)))}}));
  respostas.Add("400", Ref("#/components/responses/Erro400"));
  respostas.Add("500", Ref("#/components/responses/Erro500"));
  op.Add("responses", std::move(respostas));
  return op;
}

}  // namespace

json::Value DescricaoOpenApi(const TabelaOperacoes& tabela) {
  auto caminhos = Value::Object();
  for (const auto& e : tabela.Entradas()) {
    auto caminho = Value::Object();
    // A read is dispatched alike for GET and POST; a write needs its body.
    if (!e.descritor.escrita) {
      caminho.Add("get", DescreveOperacao(e, false, e.nome));
      caminho.Add("post", DescreveOperacao(e, false, e.nome + "_post"));
    } else {
      caminho.Add("post", DescreveOperacao(e, true, e.nome));
    }
    caminhos.Add("/" + e.nome, std::move(caminho));
  }
  auto seguranca = Value::Array();
  seguranca.Push(Objeto({{"token", Value::Array()}}));
  return Objeto({{"openapi", Texto("3.1.0")},
                 {"info", Objeto({{"title", Texto("OrvServicoApl")}, {"version", Texto(VersaoExecutavel())}})},
                 {"security", std::move(seguranca)},
                 {"paths", std::move(caminhos)},
                 {"components", Componentes()}});
}

std::string DocumentoOpenApi() { return json::Write(DescricaoOpenApi(Operacoes())) + "\n"; }

}  // namespace orv
