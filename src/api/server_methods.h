#pragma once
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/descritor.h"
#include "api/json.h"

namespace orv {

class TDM;

// The arguments of one operation call.
class TParametros {
 public:
  // `linhasQuery`: the request's query parameter lines, already URL-decoded.
  explicit TParametros(const std::vector<std::string>& linhasQuery);

  const std::vector<std::string>& oFiltros() const { return filtros_; }
  // Value of a query argument by name (any case); empty when absent.
  std::string Filtro(std::string_view nome) const;

  // When set, every name Filtro is asked for is added here (lower case): a test compares
  // what an operation reads with its descriptor. Null in the server.
  std::set<std::string>* oNomesLidos = nullptr;  // not owned

  TDM* oDM = nullptr;                           // not owned
  json::Document oPostJSON;  // the decoded POST body (an array)

 private:
  std::vector<std::string> filtros_;
};

using Operacao = std::function<json::Value(TParametros&)>;

// Published operations by name; names match without regard to ASCII case.
struct TEntradaOperacao {
  std::string chave;  // upper-case name, the lookup key
  std::string nome;   // as published
  Operacao op;
  TDescritor descritor;
};

class TabelaOperacoes {
 public:
  void Registra(std::string_view nome, Operacao op, TDescritor descritor);
  const Operacao* Acha(std::string_view nome) const;
  const TEntradaOperacao* Entrada(std::string_view nome) const;
  size_t Tamanho() const { return ops_.size(); }
  const std::vector<TEntradaOperacao>& Entradas() const { return ops_; }
  // The names as registered, in registration order.
  const std::vector<std::string>& Nomes() const { return nomes_; }

 private:
  std::vector<TEntradaOperacao> ops_;  // sorted by chave
  std::vector<std::string> nomes_;
};

// The table of every published operation, built once.
const TabelaOperacoes& Operacoes();

// The endpoint object: one per request, with its own data module.
class TServerMethods1 {
 public:
  TServerMethods1();
  ~TServerMethods1();

  TDM& oDM() { return *dm_; }

  // GET: runs the operation named `psFuncao` with the query parameter lines.
  json::Value ExecMethod(std::string_view psFuncao, const std::vector<std::string>& poArgumentos,
                         TDM* poDM);
  // POST: as ExecMethod, with the request body decoded into oPostJSON first.
  json::Value ExecMethodPost(std::string_view psFuncao,
                             const std::vector<std::string>& poArgumentos, TDM* poDM,
                             const std::string* poStream);

 private:
  std::unique_ptr<TDM> dm_;
};

// Decoding of a POST body into the operation's array: the escape replacements, then a parse,
// then a second parse with backslashes doubled.
enum class CorpoPost { Ok, NaoArray, Invalido, NaoArraySegundaLeitura };
CorpoPost DecodificaCorpoPost(const std::string& corpo, json::Document& saida);

// Status of an operation's answer: 500 when its text holds "method-error-500" (the body
// becomes the first element's "method-error" text when that is not empty), 400 when it holds
// "method-error-400", else 200. `corpo` is the serialised answer and may be replaced.
int MapeiaStatus(const json::Value& resultado, std::string& corpo);

// The one-object answers that every operation builds.
json::Value ErroCliente(std::string_view mensagem);   // [{"method-error-400": mensagem}]
json::Value ErroServidor(std::string_view mensagem);  // [{"method-error-500": mensagem}]
json::Value Resultado(std::string_view texto);        // [{"resultado": texto}]

}  // namespace orv
