// Every query argument an operation reads is in its descriptor: each dispatched operation
// runs over the fixture, once bare and once with all its described arguments and body
// members set, and the names it asked Filtro for are compared with what it describes.
#include <gtest/gtest.h>

#include <set>

#include "api/server_methods.h"
#include "common/texto.h"
#include "dm/dm.h"
#include "support/servico_teste.h"

using namespace orv;

namespace {

std::string Exemplo(TipoValor t) {
  switch (t) {
    case TipoValor::Inteiro: return "1";
    case TipoValor::Numero: return "1.5";
    case TipoValor::Data: return "01/01/2020";
    case TipoValor::Flag: return "S";
    default: return "A1";
  }
}

json::Value ExemploCorpo(TipoValor t) {
  if (t == TipoValor::Lista) {
    auto a = json::Value::Array();
    a.Push(json::Value::Object());
    return a;
  }
  if (t == TipoValor::Objeto) return json::Value::Object();
  return json::Value::String(Exemplo(t));
}

class Descritores : public teste::ServicoTeste {
 protected:
  // The names `e` asked for when called with these arguments and body.
  std::set<std::string> Lidos(const TEntradaOperacao& e, const std::vector<std::string>& args,
                              const std::string& corpo) {
    std::set<std::string> lidos;
    TServerMethods1 sm;
    TParametros p(args);
    p.oDM = &sm.oDM();
    p.oNomesLidos = &lidos;
    if (DecodificaCorpoPost(corpo, p.oPostJSON) == CorpoPost::Ok) {
      try {
        e.op(p);
      } catch (const std::exception&) {
        // What it read before failing is what counts here.
      }
    }
    sm.oDM().FechaConexoes();
    return lidos;
  }
};

TEST_P(Descritores, EveryNameAnOperationReadsIsDescribed) {
  ComConfigurador();
  int operacoes = 0;
  std::set<std::string> lidosPedidoLista;
  for (const auto& e : Operacoes().Entradas()) {
    const TDescritor& d = e.descritor;
    std::set<std::string> descritos;
    std::vector<std::string> args;
    for (const auto& a : d.query) {
      descritos.insert(MinusculasAscii(a.nome));
      args.push_back(a.nome + "=" + Exemplo(a.tipo));
    }
    auto objeto = json::Value::Object();
    for (const auto& a : d.corpo) objeto.Add(a.nome, ExemploCorpo(a.tipo));
    auto corpo = json::Value::Array();
    corpo.Push(std::move(objeto));

    std::set<std::string> lidos = Lidos(e, {}, "[{}]");
    for (const auto& n : Lidos(e, args, json::Write(corpo))) lidos.insert(n);
    ++operacoes;
    if (e.nome == "PedidoLista") lidosPedidoLista = lidos;
    if (d.argumentosLivres) continue;
    for (const auto& n : lidos) EXPECT_TRUE(descritos.count(n)) << e.nome << " reads \"" << n << "\"";
  }
  EXPECT_EQ(operacoes, static_cast<int>(Operacoes().Tamanho()));
  // The recording itself works: a list known to read its arguments shows them.
  EXPECT_TRUE(lidosPedidoLista.count("emissao") && lidosPedidoLista.count("todas_empresas"));
}

INSTANTIATE_TEST_SUITE_P(Motores, Descritores, ::testing::Values(teste::Motor::Firebird), teste::NomeDoMotor);

}  // namespace
