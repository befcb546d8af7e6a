#include "api/server_methods.h"

#include <algorithm>
#include <stdexcept>

#include "api/endpoints/registro.h"
#include "api/query_params.h"
#include "common/texto.h"
#include "dm/dm.h"

namespace orv {

TParametros::TParametros(const std::vector<std::string>& linhasQuery)
    : filtros_(MontaFiltros(linhasQuery)) {}

std::string TParametros::Filtro(std::string_view nome) const {
  if (oNomesLidos) oNomesLidos->insert(MinusculasAscii(nome));
  return ValorFiltro(filtros_, nome);
}

void TabelaOperacoes::Registra(std::string_view nome, Operacao op, TDescritor descritor) {
  std::string chave = MaiusculasAscii(nome);
  auto it = std::lower_bound(ops_.begin(), ops_.end(), chave,
                             [](const auto& e, const std::string& k) { return e.chave < k; });
  if (it != ops_.end() && it->chave == chave) throw std::logic_error("operação repetida: " + chave);
  ops_.insert(it, {std::move(chave), std::string(nome), std::move(op), std::move(descritor)});
  nomes_.emplace_back(nome);
}

const TEntradaOperacao* TabelaOperacoes::Entrada(std::string_view nome) const {
  if (nome.size() > 255) return nullptr;
  std::string chave = MaiusculasAscii(nome);
  auto it = std::lower_bound(ops_.begin(), ops_.end(), chave,
                             [](const auto& e, const std::string& k) { return e.chave < k; });
  return (it != ops_.end() && it->chave == chave) ? &*it : nullptr;
}

const Operacao* TabelaOperacoes::Acha(std::string_view nome) const {
  const TEntradaOperacao* e = Entrada(nome);
  return e ? &e->op : nullptr;
}

const TabelaOperacoes& Operacoes() {
  static const TabelaOperacoes tabela = [] {
    TabelaOperacoes t;
    RegistraTodasOperacoes(t);
    return t;
  }();
  return tabela;
}

json::Value ErroCliente(std::string_view mensagem) {
  auto o = json::Value::Object();
  o.Set("method-error-400", json::Value::String(std::string(mensagem)));
  auto a = json::Value::Array();
  a.Push(std::move(o));
  return a;
}

json::Value ErroServidor(std::string_view mensagem) {
  auto o = json::Value::Object();
  o.Set("method-error-500", json::Value::String(std::string(mensagem)));
  auto a = json::Value::Array();
  a.Push(std::move(o));
  return a;
}

json::Value Resultado(std::string_view texto) {
  auto o = json::Value::Object();
  o.Set("resultado", json::Value::String(std::string(texto)));
  auto a = json::Value::Array();
  a.Push(std::move(o));
  return a;
}

int MapeiaStatus(const json::Value& resultado, std::string& corpo) {
  int status = 200;
  if (corpo.find("method-error-500") != std::string::npos) {
    status = 500;
    json::Value lido;  // an answer written straight from rows is read back for the check
    const json::Value* r = &resultado;
    if (resultado.IsWritten() && json::Parse(resultado.text(), lido)) r = &lido;
    if (r->IsArray() && r->size() > 0 && (*r)[0].IsObject()) {
      const json::Value* m = (*r)[0].Find("method-error");
      if (m && !m->AsText().empty()) corpo = m->AsText();
    }
  }
  if (corpo.find("method-error-400") != std::string::npos) status = 400;
  return status;
}

TServerMethods1::TServerMethods1() : dm_(std::make_unique<TDM>()) {}
TServerMethods1::~TServerMethods1() = default;

json::Value TServerMethods1::ExecMethod(std::string_view psFuncao,
                                        const std::vector<std::string>& poArgumentos, TDM* poDM) {
  const Operacao* op = Operacoes().Acha(psFuncao);
  if (!op) return json::Value::Array();
  TParametros p(poArgumentos);
  p.oDM = poDM;
  return (*op)(p);
}

json::Value TServerMethods1::ExecMethodPost(std::string_view psFuncao,
                                            const std::vector<std::string>& poArgumentos, TDM* poDM,
                                            const std::string* poStream) {
  const Operacao* op = Operacoes().Acha(psFuncao);
  if (!op) return json::Value::Array();
  TParametros p(poArgumentos);
  p.oDM = poDM;
  if (poStream && !poStream->empty()) {
    switch (DecodificaCorpoPost(*poStream, p.oPostJSON)) {
      case CorpoPost::Ok:
        break;
      case CorpoPost::NaoArray:
        return ErroCliente("JSON com formato inválido. Erro: Invalid class typecast");
      case CorpoPost::Invalido:
        return ErroCliente("JSON com formato inválido ou com erros na estrutura.");
      case CorpoPost::NaoArraySegundaLeitura:
        throw std::runtime_error("Invalid class typecast");
    }
  }
  return (*op)(p);
}

}  // namespace orv
