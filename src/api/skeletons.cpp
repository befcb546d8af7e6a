#include "api/skeletons.h"

#include <stdexcept>

#include "api/result_helpers.h"
#include "common/texto.h"
#include "dm/dm.h"

namespace orv {

std::string ParametroInvalido(std::string_view nome) {
  return std::string(kParametroInvalido) + ". " + std::string(nome) + ".";
}

std::string ParametroInvalidoRegra(std::string_view frase) {
  return std::string(kParametroInvalido) + ". " + std::string(frase);
}

TChecagem Exige(std::string_view valor, std::string_view nome) {
  return {Apara(valor).empty(), ParametroInvalido(nome)};
}

TChecagem ExigeUsuarioTodasEmpresas(std::string_view todasEmpresas, std::string_view usuario) {
  return {Apara(todasEmpresas) == "S" && Apara(usuario).empty(),
          ParametroInvalidoRegra(kUsuarioTodasEmpresas)};
}

TMensagens Mensagens(std::string_view base) {
  std::string b(base);
  return {b + ": Nenhum registro encontrado", b + ": ", b + " "};
}

namespace {

TDM& DataModule(TParametros& p) {
  if (!p.oDM) throw std::logic_error("operação sem data module");
  return *p.oDM;
}

json::Value LeituraComum(TParametros& p, std::initializer_list<TChecagem> checagens,
                         const TMensagens* m, const MetodoLeitura& metodo) {
  TDM& dm = DataModule(p);
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  for (const auto& c : checagens) {
    if (!c.falhou) continue;
    dm.GeraLog(c.mensagem);
    return ErroCliente(c.mensagem);
  }
  TOrvQuery q(&dm.OrvDtERP);
  std::string erro;
  if (!m) {
    erro = metodo(dm, q);
  } else {
    try {
      erro = metodo(dm, q);
    } catch (const std::exception& e) {
      dm.GeraLog(m->log + e.what());
      return ErroCliente(m->erro + e.what());
    }
    if (erro.empty() && !m->vazio.empty() && (!q.Active() || q.IsEmpty())) erro = m->vazio;
  }
  if (!erro.empty()) return ErroCliente(erro);
  return MontaJSONConsultaEscrita(q);
}

json::Value EscritaComum(TParametros& p, const TEscrita& e, const MetodoEscritaResposta& metodo) {
  TDM& dm = DataModule(p);
  if (!dm.ConectaBaseERP() || p.oPostJSON.size() == 0) return json::Value::Array();
  try {
    std::unique_ptr<TOrvMemTable> tb =
        e.estrutura ? e.estrutura(dm) : EstruturaTabela(dm.OrvDtERP, dm.DBLocal(e.tabela));
    CorpoParaTabela(p.oPostJSON.Root(), *tb, e.soPrimeiro ? 1 : 0);
    json::Value resposta = json::Value::Object();
    resposta.Add("resultado", json::Value::String(e.confirmacao));
    std::string erro = metodo(dm, *tb, resposta);
    if (!erro.empty()) return ErroCliente(erro);
    json::Value a = json::Value::Array();
    a.Push(std::move(resposta));
    return a;
  } catch (const std::exception& ex) {
    dm.GeraLog((e.prefixoLog.empty() ? e.prefixo : e.prefixoLog) + ex.what());
    return ErroCliente(e.prefixo + LimpaTextoJSON(ex.what()));
  }
}

}  // namespace

json::Value Leitura(TParametros& p, std::initializer_list<TChecagem> checagens,
                    const MetodoLeitura& metodo) {
  return LeituraComum(p, checagens, nullptr, metodo);
}

json::Value Leitura(TParametros& p, std::initializer_list<TChecagem> checagens, const TMensagens& m,
                    const MetodoLeitura& metodo) {
  return LeituraComum(p, checagens, &m, metodo);
}

json::Value Escrita(TParametros& p, const TEscrita& e, const MetodoEscrita& metodo) {
  return EscritaComum(p, e,
                      [&](TDM& dm, TOrvMemTable& tb, json::Value&) { return metodo(dm, tb); });
}

json::Value Escrita(TParametros& p, const TEscrita& e, const MetodoEscritaResposta& metodo) {
  return EscritaComum(p, e, metodo);
}

}  // namespace orv
