#include "api/endpoints/registro.h"
#include "api/server_methods.h"
#include "common/daily_log.h"

namespace orv {
namespace {

json::Value versao(TParametros&) {
  auto o = json::Value::Object();
  o.Set("versao", json::Value::String(VersaoExecutavel()));
  o.Set("data", json::Value::String(DataExecutavel()));
  auto a = json::Value::Array();
  a.Push(std::move(o));
  return a;
}

json::Value GetVersaoServ(TParametros&) { return Resultado("24"); }

json::Value TesteConexao(TParametros&) { return Resultado("True"); }

}  // namespace

void RegistraOperacoesBasicas(TabelaOperacoes& t) {
  t.Registra("versao", versao);
  t.Registra("GetVersaoServ", GetVersaoServ);
  t.Registra("TesteConexao", TesteConexao);
}

}  // namespace orv
