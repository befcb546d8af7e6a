// Shop-floor reporting: the state of a work item from its label, start and finish of work
// and rework, time records in bulk, and the operation and operation-sequence registers.
#include <stdexcept>

#include "api/endpoints/registro.h"
#include "api/result_helpers.h"
#include "api/skeletons.h"
#include "common/texto.h"
#include "data/memtable.h"
#include "dm/apontamento.h"
#include "dm/dm.h"

namespace orv {
namespace {

// Returns the first element of the POST body, which must be a JSON object. Otherwise it throws,
// and the try blocks of the handlers below turn that into a logged client error.
json::Value Corpo(TParametros& p) {
  json::Value corpo = p.oPostJSON[0].ToValue();
  if (!corpo.IsObject()) throw std::runtime_error("Invalid class typecast");
  return corpo;
}

// A body value as the writers read it; a missing key is empty.
TOrvValor ValorCorpo(const json::Value& corpo, const char* chave, TFieldType tipo) {
  // A missing key returns a default TOrvValor. Otherwise the value's text form is converted by
  // field type through ValorJSONCampo, the same call Processo uses for GRUPO.
  const json::Value* v = corpo.Find(chave);
  if (!v) return {};
  return ValorJSONCampo(tipo, json::TextForm(*v));
}

// Only a string result counts; a missing key or any other alternative gives "".
std::string TextoCorpo(const json::Value& corpo, const char* chave) {
  const TOrvValor v = ValorCorpo(corpo, chave, TFieldType::dtWideString);
  return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string();
}

// A double or integer result comes back as a double. A missing key or any other alternative gives
// 0, so a body without qtde passes quantity 0.
double NumeroCorpo(const json::Value& corpo, const char* chave) {
  const TOrvValor v = ValorCorpo(corpo, chave, TFieldType::dtDouble);
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  return 0;
}

// A blank or whitespace-only value falls back to padrao; any other value is returned as given,
// untrimmed.
std::string Ou(const std::string& valor, const char* padrao) { return Apara(valor).empty() ? padrao : valor; }

json::Value ProcessarBarraProducao(TParametros& p) {
  TDM& dm = *p.oDM;
  // With no ERP connection or an empty body, the answer is an empty array with no message.
  if (!dm.ConectaBaseERP() || p.oPostJSON.size() == 0) return json::Value::Array();
  const std::string empresa = p.Filtro("empresa"), tipo = Ou(p.Filtro("tipo"), "M");
  try {
    const json::Value corpo = Corpo(p);
    const std::string funcionario = TextoCorpo(corpo, "funcionario"), barra = TextoCorpo(corpo, "barra");
    // funcionario is checked before barra, so when both are blank only funcionario is logged and
    // reported.
    for (auto [valor, nome] : {std::pair{&funcionario, "funcionario"}, std::pair{&barra, "barra"}}) {
      if (!Apara(*valor).empty()) continue;
      const std::string msg = std::string("Parâmetro inválido. ") + nome + ".";
      dm.GeraLog(msg);
      return ErroCliente(msg);
    }
    // Type M decodes every label field through LeEtiquetaM. Type T fills only the number and
    // leaves product, input, position and sector at their defaults. Any other type passes a
    // default label.
    TEtiquetaOP e;
    if (tipo == "M") e = LeEtiquetaM(barra);
    else if (tipo == "T") e.numero = NumeroEtiquetaT(barra);
    TOrvQuery q(&dm.OrvDtERP);
    // The data module fills q and returns an error text; an empty text means q holds the rows
    // answered as JSON.
    const std::string erro =
        dm.ProcessarBarraProducao(empresa, tipo, funcionario, e.numero, e.produto, e.insumo, e.posicao, e.setor, q);
    if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));
    return MontaJSONConsulta(q);
  } catch (const std::exception& e) {
    dm.GeraLog(std::string("Erro ao buscar OP. ") + e.what());
    return ErroCliente("Erro ao buscar OP: " + LimpaTextoJSON(e.what()));
  }
}

json::Value SituacaoApontamentoProducao(TParametros& p) {
  TDM& dm = *p.oDM;
  // Reads only query filters, so no body is needed.
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  try {
    TOrvQuery q(&dm.OrvDtERP);
    const std::string erro = dm.BuscarSituacaoApontamentoProducao(
        p.Filtro("numero"), p.Filtro("insumo"), p.Filtro("posicao"), p.Filtro("setor"), p.Filtro("produto"),
        p.Filtro("funcionario"), p.Filtro("empresa"), q);
    if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));
    std::string situacao;
    // The status comes from the first row, trimmed. An inactive or empty result, or a blank
    // status, answers "A", in a one-element array matching the registered key situacao.
    if (q.Active() && !q.IsEmpty()) situacao = Apara(q.FieldByName("SITUACAO").AsString());
    auto o = json::Value::Object();
    o.Add("situacao", json::Value::String(situacao.empty() ? "A" : situacao));
    auto a = json::Value::Array();
    a.Push(std::move(o));
    return a;
  } catch (const std::exception& e) {
    dm.GeraLog(std::string("Erro ao buscar situação do apontamento. ") + e.what());
    return ErroCliente("Erro ao buscar situação do apontamento: " + LimpaTextoJSON(e.what()));
  }
}

json::Value ProcessarProducao(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseERP() || p.oPostJSON.size() == 0) return json::Value::Array();
  try {
    const json::Value corpo = Corpo(p);
    // Work-item filters come from the query; status, reason and quantity come from the body. tipo
    // defaults to "M" as in ProcessarBarraProducao.
    const std::string erro = dm.ProcessarProducao(
        p.Filtro("numero"), p.Filtro("produto"), p.Filtro("insumo"), p.Filtro("posicao"), p.Filtro("setor"),
        TextoCorpo(corpo, "situacao"), TextoCorpo(corpo, "motivo"), p.Filtro("funcionario"), p.Filtro("empresa"),
        Ou(p.Filtro("tipo"), "M"), p.Filtro("operacao"), NumeroCorpo(corpo, "qtde"));
    if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));
    return Resultado("Apontamento cadastrado com sucesso.");
  } catch (const std::exception& e) {
    dm.GeraLog(std::string("Erro ao processar apontamento de produção. ") + e.what());
    return ErroCliente("Erro ao processar apontamento de produção: " + LimpaTextoJSON(e.what()));
  }
}

json::Value ProcessarRetrabalho(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseERP() || p.oPostJSON.size() == 0) return json::Value::Array();
  try {
    const json::Value corpo = Corpo(p);
    std::string msg;
    // msg is filled by the data module and becomes the success answer.
    const std::string erro = dm.ProcessarRetrabalho(
        p.Filtro("numero"), p.Filtro("produto"), p.Filtro("insumo"), p.Filtro("posicao"), p.Filtro("setor"),
        TextoCorpo(corpo, "setor_retrabalho"), p.Filtro("funcionario"), p.Filtro("empresa"),
        NumeroCorpo(corpo, "qtde"), msg);
    if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));
    return Resultado(msg);
  } catch (const std::exception& e) {
    dm.GeraLog(std::string("Erro ao processar retrabalho. ") + e.what());
    return ErroCliente("Erro ao processar retrabalho: " + LimpaTextoJSON(e.what()));
  }
}

json::Value ApontamentoOP(TParametros& p) {
  const std::string prefixo = "Não foi possível processar apontamento: ";
  return Escrita(p,
                 {.tabela = "OF_TEMPO", .prefixo = prefixo, .confirmacao = "Apontamento cadastrado com sucesso."},
                 [&](TDM& dm, TOrvMemTable& tb) {
                   // The data module takes the OF_TEMPO rows in tb. Its error is prefixed, and an
                   // empty string stays empty to signal success.
                   const std::string erro = dm.ApontamentoOP(tb);
                   return erro.empty() ? erro : prefixo + erro;
                 });
}

json::Value BuscarApontamentoOP(TParametros& p) {
  const std::string numero = p.Filtro("numero");
  return Leitura(p,
                 {{Apara(numero).empty(),
                   "Não foi possível buscar Apontamento: Parâmetro de consulta inválido: numero."}},
                 [&](TDM& dm, TOrvQuery& q) { return dm.BuscarApontamentoOP(numero, q); });
}

json::Value CadastroOperacao(TParametros& p) {
  return Escrita(p,
                 {.tabela = "OPERACAO",
                  .prefixo = "Erro ao processar operação: ",
                  .confirmacao = "Operação cadastrada com sucesso",
                  .soPrimeiro = true,
                  .prefixoLog = "Erro ao processar operação. "},
                 [](TDM& dm, TOrvMemTable& tb, json::Value& resposta) {
                   // Success is judged by dm.sErro after the call, not by the returned code. The
                   // code is added to the answer and logged only when sErro is empty.
                   const std::string codigo = dm.GravarOperacao(tb);
                   if (!dm.sErro.empty()) return "Erro ao inserir Operação: " + LimpaTextoJSON(dm.sErro);
                   resposta.Add("codigo", json::Value::String(codigo));
                   dm.GeraLog("Operação codigo " + codigo + " inserida com sucesso");
                   return std::string();
                 });
}

json::Value BuscarOperacao(TParametros& p) {
  const std::string codigo = p.Filtro("codigo");
  return Leitura(p, {Exige(codigo, "codigo")}, Mensagens("Erro ao processar a busca de operação"),
                 [&](TDM& dm, TOrvQuery& q) { return dm.BuscarOperacao(codigo, q); });
}

json::Value Processo(TParametros& p) {
  return Escrita(p,
                 {.tabela = "PCPSEQPROC",
                  .prefixo = "Erro ao processar Processo: ",
                  .confirmacao = "Processo cadastrado com sucesso",
                  .soPrimeiro = true,
                  .prefixoLog = "Erro ao processar Processo. "},
                 [&](TDM& dm, TOrvMemTable& tb, json::Value& resposta) {
                   // The terminals send the machine group as "maquina".
                   const json::Value corpo = Corpo(p);
                   // A maquina member that is present and not the empty string overrides GRUPO on
                   // tb's first row before GravarProcesso saves it, converted to GRUPO's own field
                   // type. A missing key or "" leaves GRUPO untouched.
                   const json::Value* maquina = corpo.Find("maquina");
                   if (maquina && !(maquina->IsString() && maquina->text().empty())) {
                     tb.First();
                     tb.Edit();
                     TOrvField& grupo = tb.FieldByName("GRUPO");
                     grupo.SetValue(ValorJSONCampo(grupo.DataType(), json::TextForm(*maquina)));
                     tb.Post();
                   }
                   // As in CadastroOperacao, the error is read from dm.sErro, and the product code
                   // is answered only when it is empty.
                   const std::string produto = dm.GravarProcesso(tb);
                   if (!dm.sErro.empty()) return "Erro ao inserir Processo: " + LimpaTextoJSON(dm.sErro);
                   resposta.Add("produto", json::Value::String(produto));
                   dm.GeraLog("Processo produto " + produto + " inserido com sucesso");
                   return std::string();
                 });
}

}  // namespace

void RegistraOperacoesApontamento(TabelaOperacoes& t) {
  // These are the seven filters that identify a work item, shared by several operations. numero is
  // described as an integer although the handlers read it as text.
  const std::vector<TArgumento> item = {arg::Inteiro("numero"), arg::Texto("produto"), arg::Texto("insumo"),
                                        arg::Texto("posicao"),  arg::Texto("setor"),   arg::Texto("funcionario"),
                                        arg::Texto("empresa")};
  // Puts the shared filters in front of the extra ones, so ProcessarProducao's query is these
  // seven followed by tipo and operacao, nine in all.
  auto com = [&item](std::vector<TArgumento> mais) {
    mais.insert(mais.begin(), item.begin(), item.end());
    return mais;
  };
  // Each descriptor mirrors what its handler reads: query arguments through Filtro and body
  // members through the Corpo helpers.
  t.Registra("ProcessarBarraProducao", ProcessarBarraProducao,
             {.escrita = true,
              .query = {arg::Texto("empresa"), arg::Texto("tipo")},
              .corpo = {arg::Texto("funcionario", kObrigatorio), arg::Texto("barra", kObrigatorio)}});
  t.Registra("SituacaoApontamentoProducao", SituacaoApontamentoProducao,
             {.query = item, .resposta = {"situacao"}});
  t.Registra("ProcessarProducao", ProcessarProducao,
             {.escrita = true,
              .query = com({arg::Texto("tipo"), arg::Texto("operacao")}),
              .corpo = {arg::Texto("situacao"), arg::Texto("motivo"), arg::Numero("qtde")},
              .resposta = {"resultado"}});
  t.Registra("ProcessarRetrabalho", ProcessarRetrabalho,
             {.escrita = true,
              .query = item,
              .corpo = {arg::Texto("setor_retrabalho"), arg::Numero("qtde")},
              .resposta = {"resultado"}});
  t.Registra("ApontamentoOP", ApontamentoOP,
             {.escrita = true, .resposta = {"resultado"}, .resumo = "Linhas de OF_TEMPO."});
  // numero is required here, and the handler also refuses it when blank.
  t.Registra("BuscarApontamentoOP", BuscarApontamentoOP, {.query = {arg::Inteiro("numero", kObrigatorio)}});
  // The public name is Operacao; the handler is CadastroOperacao.
  t.Registra("Operacao", CadastroOperacao,
             {.escrita = true, .resposta = {"resultado", "codigo"}, .resumo = "Uma linha de OPERACAO."});
  t.Registra("BuscarOperacao", BuscarOperacao, {.query = {arg::Texto("codigo", kObrigatorio)}});
  t.Registra("Processo", Processo,
             {.escrita = true,
              .corpo = {arg::Texto("maquina")},
              .resposta = {"resultado", "produto"},
              .resumo = "Uma linha de PCPSEQPROC."});
}

}  // namespace orv
