// Payables and purchase orders: what awaits release or approval, one order with its items,
// and the release and approval writes.
#include <stdexcept>

#include "api/endpoints/registro.h"
#include "api/result_helpers.h"
#include "api/skeletons.h"
#include "common/texto.h"
#include "dm/dm.h"

namespace orv {
namespace {

// Serves the payables and purchase-order operations: lists of what awaits release or approval, one
// order with its items, and the two status writes. The lists go through Leitura, with checks on
// emissao and on the user/all-companies pair, and with a TDM lookup whose returned text is the
// error. The writes read numero, empresa and usuario from the query and their values from the
// first body element through CorpoStatus. They then call the matching TDM Gravar method and answer
// one object that echoes the number and the new value. Each failure is logged and answered with
// ErroCliente.
json::Value Um(json::Value o) {
  json::Value r = json::Value::Array();
  r.Push(std::move(o));
  return r;
}

json::Value Texto(std::string s) { return json::Value::String(std::move(s)); }

// The first body element as an object; its members are read as text, absent as "".
class CorpoStatus {
 public:
  // The caller must have checked that the body has an element. A first element that is not an
  // object throws, and the handler's catch answers it as an error.
  explicit CorpoStatus(TParametros& p) : corpo_(p.oPostJSON[0].ToValue()) {
    if (!corpo_.IsObject()) throw std::runtime_error("Invalid class typecast");
  }
  // An absent member reads as "", so optional members such as classe and motivo reach the TDM as
  // empty text.
  std::string operator()(const char* chave) const {
    const json::Value* v = corpo_.Find(chave);
    return v ? ValorJSONTexto(*v, false) : std::string();
  }

 private:
  json::Value corpo_;
};

json::Value PagarLista(TParametros& p) {
  const std::string empresa = p.Filtro("empresa"), usuario = p.Filtro("usuario"),
                    todas = p.Filtro("todas_empresas"), emissao = p.Filtro("emissao"),
                    pagina = p.Filtro("pagina");
  // emissao is required. ExigeUsuarioTodasEmpresas checks the todas_empresas flag against usuario.
  return Leitura(p, {Exige(emissao, "emissao"), ExigeUsuarioTodasEmpresas(todas, usuario)},
                 [&](TDM& dm, TOrvQuery& q) {
                   return dm.BuscarPagarLista(empresa, usuario, todas, emissao, pagina, q);
                 });
}

json::Value StatusPagar(TParametros& p) {
  TDM& dm = *p.oDM;
  // Without a connection or a body the answer is an empty array, before any check runs.
  if (!dm.ConectaBaseERP() || p.oPostJSON.size() == 0) return json::Value::Array();
  const std::string numero = p.Filtro("numero"), empresa = p.Filtro("empresa");
  std::string usuario = p.Filtro("usuario");
  // A blank user is recorded as "API".
  if (Apara(usuario).empty()) usuario = "API";
  // A refusal writes the same text to the log and to the answer.
  auto recusa = [&](const char* texto) {
    dm.GeraLog(texto);
    return ErroCliente(texto);
  };
  // numero is checked before the body is read, so a bad body with a blank numero gets the numero
  // error.
  if (Apara(numero).empty()) return recusa("Parâmetro inválido. numero.");
  try {
    // An element that is not an object throws here and ends in the catch below.
    const CorpoStatus corpo(p);
    const std::string bloqueio = corpo("bloqueio");
    // bloqueio must be non-blank after trimming.
    if (Apara(bloqueio).empty()) return recusa("Parâmetro inválido. bloqueio.");
    std::string erro = dm.GravarStatusPagar(numero, bloqueio, usuario, empresa);
    if (!erro.empty()) return ErroCliente(erro);
    auto o = json::Value::Object();
    o.Add("resultado", Texto("Status pagar alterado com sucesso"));
    o.Add("numero", Texto(numero));
    o.Add("bloqueio", Texto(bloqueio));
    return Um(std::move(o));
  } catch (const std::exception& e) {
    dm.GeraLog(std::string("Erro ao atualizar status pagar. ") + e.what());
    // The log gets the raw exception text; the answer gets it cleaned for JSON.
    return ErroCliente("Erro ao atualizar status pagar: " + LimpaTextoJSON(e.what()));
  }
}

json::Value OrdemCompraLista(TParametros& p) {
  const std::string cnpj = p.Filtro("cnpj"), empresa = p.Filtro("empresa"),
                    emissao = p.Filtro("emissao"), usuario = p.Filtro("usuario"),
                    pagina = p.Filtro("pagina"), todas = p.Filtro("todas_empresas");
  return Leitura(p,
                 {{Apara(emissao).empty(), std::string(kParametroInvalido)},
                  ExigeUsuarioTodasEmpresas(todas, usuario)},
                 [&](TDM& dm, TOrvQuery& q) {
                   return dm.BuscarOrdemCompraLista(cnpj, empresa, emissao, usuario, pagina,
                                                    todas, q);
                 });
}

json::Value BuscarOrdemCompra(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  const std::string numero = p.Filtro("numero"), empresa = p.Filtro("empresa");
  // A blank numero is logged and answered with the generic invalid-parameter text.
  if (Apara(numero).empty()) {
    dm.GeraLog(std::string(kParametroInvalido));
    return ErroCliente(kParametroInvalido);
  }
  // The header and the items are read into two queries, and MontaJSONOrdemCompra combines them
  // into the answer.
  TOrvQuery ordem(&dm.OrvDtERP), itens(&dm.OrvDtERP);
  std::string erro = dm.BuscarOrdemCompra(numero, empresa, ordem, itens);
  if (!erro.empty()) return ErroCliente(erro);
  return MontaJSONOrdemCompra(ordem, itens);
}

json::Value StatusOrdemCompra(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseERP() || p.oPostJSON.size() == 0) return json::Value::Array();
  const std::string numero = p.Filtro("numero"), empresa = p.Filtro("empresa"),
                    usuario = p.Filtro("usuario");
  // The checks run in order and only the first failing one is answered. A request without numero
  // or usuario gets only the numero error. Unlike StatusPagar, there is no default user.
  for (const auto& [vazio, texto] :
       {std::pair{Apara(numero).empty(), "Parâmetro inválido. numero."},
        std::pair{Apara(usuario).empty(), "Parâmetro inválido. usuario."}}) {
    if (!vazio) continue;
    dm.GeraLog(texto);
    return ErroCliente(texto);
  }
  try {
    const CorpoStatus corpo(p);
    // liberado is not checked here; an absent or empty one reaches GravarStatusOrdemCompra as "".
    const std::string liberado = corpo("liberado");
    std::string erro = dm.GravarStatusOrdemCompra(numero, liberado, usuario, empresa,
                                                  corpo("classe"), corpo("motivo"));
    if (!erro.empty()) return ErroCliente(erro);
    // Only this write logs its success.
    dm.GeraLog("Status da Ordem de Compra " + numero + " alterado com sucesso");
    auto o = json::Value::Object();
    o.Add("resultado", Texto("Status da ordem de compra alterado com sucesso"));
    o.Add("numero", Texto(numero));
    o.Add("liberado", Texto(liberado));
    return Um(std::move(o));
  } catch (const std::exception& e) {
    dm.GeraLog(std::string("Erro ao atualizar status da ordem de compra. ") + e.what());
    return ErroCliente("Erro ao atualizar status da ordem de compra: " + LimpaTextoJSON(e.what()));
  }
}

}  // namespace

void RegistraOperacoesCompras(TabelaOperacoes& t) {
  t.Registra("PagarLista", PagarLista,
             {.query = {arg::Data("emissao", kObrigatorio), arg::Texto("empresa"), arg::Texto("usuario"),
                        arg::Flag("todas_empresas"), arg::Inteiro("pagina")}});
  t.Registra("StatusPagar", StatusPagar,
             {.escrita = true,
              .query = {arg::Texto("numero", kObrigatorio), arg::Texto("empresa"), arg::Texto("usuario")},
              .corpo = {arg::Texto("bloqueio", kObrigatorio)},
              .resposta = {"resultado", "numero", "bloqueio"}});
  t.Registra("OrdemCompraLista", OrdemCompraLista,
             {.query = {arg::Data("emissao", kObrigatorio), arg::Texto("cnpj"), arg::Texto("empresa"),
                        arg::Texto("usuario"), arg::Flag("todas_empresas"), arg::Inteiro("pagina")}});
  t.Registra("BuscarOrdemCompra", BuscarOrdemCompra,
             {.query = {arg::Inteiro("numero", kObrigatorio), arg::Texto("empresa")}});
  t.Registra("StatusOrdemCompra", StatusOrdemCompra,
             {.escrita = true,
              .query = {arg::Inteiro("numero", kObrigatorio), arg::Texto("usuario", kObrigatorio),
                        arg::Texto("empresa")},
              .corpo = {arg::Texto("liberado"), arg::Texto("classe"), arg::Texto("motivo")},
              .resposta = {"resultado", "numero", "liberado"}});
}

}  // namespace orv
