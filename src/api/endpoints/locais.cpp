// Storage locations: the locations free or occupied, what one location holds, the scan that
// places a unit (or takes it off), and the release of an invoice's boxes.
#include <stdexcept>
#include <variant>

#include "api/endpoints/registro.h"
#include "api/result_helpers.h"
#include "api/skeletons.h"
#include "common/texto.h"
#include "dm/dm.h"

namespace orv {
namespace {

json::Value Texto(std::string s) {
  return json::Value::String(std::move(s));
}

// No checks are made here, and the three filters go to the query as given.
json::Value LocalLista(TParametros& p) {
  const std::string tipo = p.Filtro("tipo"), liberado = p.Filtro("liberado"),
                    empresa = p.Filtro("empresa");
  return Leitura(p, {}, [&](TDM& dm, TOrvQuery& q) {
    return dm.BuscarLocalLista(tipo, liberado, empresa, q);
  });
}

// The connection is made before `codigo` is checked. The answer is the location row from `q` as
// text, with its contents under `itens`.
json::Value BuscarLocal(TParametros& p) {
  TDM& dm = *p.oDM;
  const std::string codigo = p.Filtro("codigo"), empresa = p.Filtro("empresa");
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  if (Apara(codigo).empty()) {
    const std::string msg = ParametroInvalido("codigo");
    dm.GeraLog(msg);
    return ErroCliente(msg);
  }
  TOrvQuery q(&dm.OrvDtERP), itens(&dm.OrvDtERP);
  const std::string erro = dm.BuscarLocal(codigo, empresa, q, itens);
  if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));
  json::Value o = LinhaComoTexto(q);
  auto lista = json::Value::Array();
  // When dm.BuscarLocal leaves `itens` closed, the list is sent empty.
  if (itens.Active())
    for (itens.First(); !itens.Eof(); itens.Next()) lista.Push(LinhaComoTexto(itens));
  o.Add("itens", std::move(lista));
  auto a = json::Value::Array();
  a.Push(std::move(o));
  return a;
}

// The first body object's `chave` as the body-value conversion gives text (upper case);
// empty when absent.
std::string TextoDoCorpo(TParametros& p, const char* chave) {
  // Reads only the first body element, so callers must check that the body is not empty first. A
  // non-object body throws to the caller's catch.
  const json::Value corpo = p.oPostJSON[0].ToValue();
  if (!corpo.IsObject()) throw std::runtime_error("Invalid class typecast");
  const json::Value* v = corpo.Find(chave);
  if (!v) return "";
  const TOrvValor t = ValorJSONCampo(TFieldType::dtWideString, json::TextForm(*v));
  return std::holds_alternative<std::string>(t) ? std::get<std::string>(t) : std::string();
}

// `codigo` comes from the query and `barra` from the body. `numero`, `pacote` and `local` start
// empty and are sent back as they are after dm.MovimentarLocal. Refusals of missing arguments are
// logged, while errors from dm are only returned.
json::Value MovimentarLocal(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseERP() || p.oPostJSON.size() == 0) return json::Value::Array();
  const std::string codigo = p.Filtro("codigo"), empresa = p.Filtro("empresa");
  try {
    auto recusa = [&](const std::string& msg) {
      dm.GeraLog(msg);
      return ErroCliente(msg);
    };
    // `codigo` is checked before the body is read, so a bad body is not reported when `codigo` is
    // missing.
    if (Apara(codigo).empty()) return recusa("Parâmetro inválido. codigo.");
    const std::string barra = TextoDoCorpo(p, "barra");
    if (Apara(barra).empty()) return recusa("Parâmetro inválido. barra.");
    std::string numero, pacote, local;
    const std::string erro = dm.MovimentarLocal(codigo, barra, empresa, numero, pacote, local);
    if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));
    auto o = json::Value::Object();
    o.Add("resultado", Texto("sucesso"));
    o.Add("numero", Texto(numero));
    o.Add("pacote", Texto(pacote));
    o.Add("local", Texto(local));
    auto a = json::Value::Array();
    a.Push(std::move(o));
    return a;
  } catch (const std::exception& e) {
    dm.GeraLog(std::string("Erro ao processar local. ") + e.what());
    return ErroCliente("Erro ao processar local: " + LimpaTextoJSON(e.what()));
  }
}

json::Value LiberarLocalNF(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseERP() || p.oPostJSON.size() == 0) return json::Value::Array();
  try {
    // An absent `chave_nfe` reaches dm.LiberarLocalNF as an empty string.
    const std::string erro = dm.LiberarLocalNF(TextoDoCorpo(p, "chave_nfe"), p.Filtro("empresa"));
    if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));
    return Resultado("sucesso");
  } catch (const std::exception& e) {
    dm.GeraLog(std::string("Erro ao liberar local nf. ") + e.what());
    return ErroCliente("Erro ao liberar local nf: " + LimpaTextoJSON(e.what()));
  }
}

}  // namespace

// MovimentarLocal takes `codigo` from the query and `barra` from the body. LiberarLocalNF declares
// `chave_nfe` but does not require it.
void RegistraOperacoesLocais(TabelaOperacoes& t) {
  t.Registra("LocalLista", LocalLista,
             {.query = {arg::Texto("tipo"), arg::Flag("liberado"), arg::Texto("empresa")}});
  t.Registra("BuscarLocal", BuscarLocal, {.query = {arg::Texto("codigo", kObrigatorio), arg::Texto("empresa")}});
  t.Registra("MovimentarLocal", MovimentarLocal,
             {.escrita = true,
              .query = {arg::Texto("codigo", kObrigatorio), arg::Texto("empresa")},
              .corpo = {arg::Texto("barra", kObrigatorio)},
              .resposta = {"resultado", "numero", "pacote", "local"}});
  t.Registra("LiberarLocalNF", LiberarLocalNF,
             {.escrita = true,
              .query = {arg::Texto("empresa")},
              .corpo = {arg::Texto("chave_nfe")},
              .resposta = {"resultado"}});
}

}  // namespace orv
