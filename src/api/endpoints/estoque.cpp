// Stock: manual entries and exits by barcode, and the recent movements of a warehouse.
#include "api/endpoints/registro.h"
#include "api/result_helpers.h"
#include "api/skeletons.h"
#include "common/texto.h"
#include "data/memtable.h"
#include "dm/dm.h"

namespace orv {
namespace {

json::Value Texto(std::string s) { return json::Value::String(std::move(s)); }

// Builds an empty in-memory table: each listed text column gets its given width, and when `itens`
// is true the columns QTDE, VALIDO and MOTIVO follow. All columns have to be added before
// CreateDataSet, which is why it is the last step.
std::unique_ptr<TOrvMemTable> Tabela(std::initializer_list<std::pair<const char*, int>> textos,
                                     bool itens) {
  auto t = std::make_unique<TOrvMemTable>();
  for (const auto& [nome, tamanho] : textos) t->AddField(nome, TFieldType::dtWideString, tamanho);
  if (itens) {
    t->AddField("QTDE", TFieldType::dtDouble);
    t->AddField("VALIDO", TFieldType::dtBoolean);
    t->AddField("MOTIVO", TFieldType::dtWideString, 100);
  }
  t->CreateDataSet();
  return t;
}

// Reads only the first element of the body. A failed ERP connection or an empty body gives an
// empty array, not an error. The header goes into the one-row `capa` table and each item becomes a
// row of `itens`. Both go to dm.Estoque, and then the items whose VALIDO is false are reported.
json::Value Estoque(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseERP() || p.oPostJSON.size() == 0) return json::Value::Array();
  const std::string prefixo = "Não foi possível processar estoque: ";
  try {
    const json::Value corpo = p.oPostJSON[0].ToValue();
    // A non-object body is thrown so that the catch below logs it and answers with the prefixed
    // message.
    if (!corpo.IsObject()) throw std::runtime_error("Invalid class typecast");
    const json::Value* lista = corpo.Find("itens");
    // A missing key, a non-array value and an empty list are all refused before any table is
    // built.
    if (!lista || !lista->IsArray() || lista->size() == 0)
      return ErroCliente(prefixo + "itens inválidos.");
    auto capa = Tabela({{"DOCUMENTO", 12}, {"OPERACAO", 1}, {"TIPO_BAI", 2}, {"FUNCIONARIO", 8}}, false);
    ObjetoParaTabela(corpo, *capa);
    auto itens = Tabela({{"BARRA", 25}, {"LOTE", 15}, {"QUALIDADE", 1}, {"DEPOSITO", 6},
                         {"CODIGO", 15}, {"COR", 6}, {"TAM", 4}},
                        true);
    for (const auto& item : lista->items()) {
      ObjetoParaTabela(item, *itens);
      // Filled by the system, whatever the client sent.
      itens->Last();
      itens->Edit();
      for (const char* c : {"CODIGO", "COR", "TAM", "VALIDO", "MOTIVO"}) itens->FieldByName(c).Clear();
      itens->Post();
    }
    const std::string erro = dm.Estoque(*capa, *itens);
    // An error from dm.Estoque ends the call with that message alone, and no per-item list is
    // built.
    if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));

    // Moves back to the header row so that DOCUMENTO below is read from it, as it stands after
    // dm.Estoque.
    capa->First();
    auto erros = json::Value::Array();
    // VALIDO was cleared on every row before dm.Estoque, so only what that call set decides which
    // items are listed. Keys are the lower-cased column names, so DEPOSITO becomes "deposito".
    for (itens->First(); !itens->Eof(); itens->Next()) {
      if (itens->FieldByName("VALIDO").AsBoolean()) continue;
      auto o = json::Value::Object();
      for (const char* c : {"BARRA", "LOTE", "QUALIDADE", "DEPOSITO", "MOTIVO"})
        o.Add(MinusculasAscii(c), Texto(itens->FieldByName(c).AsString()));
      erros.Push(std::move(o));
    }
    auto o = json::Value::Object();
    o.Add("resultado", Texto("Movimentação concluída."));
    o.Add("documento", Texto(capa->FieldByName("DOCUMENTO").AsString()));
    // An empty `itens_erro` array means no item was flagged invalid.
    o.Add("itens_erro", std::move(erros));
    auto a = json::Value::Array();
    a.Push(std::move(o));
    return a;
  } catch (const std::exception& e) {
    // The log keeps the raw message, while the client gets the text passed through LimpaTextoJSON.
    dm.GeraLog(prefixo + e.what());
    return ErroCliente(prefixo + LimpaTextoJSON(e.what()));
  }
}

// Leitura checks `data` before the callback runs. `hora` and `deposito` are checked inside the
// callback, in that order, and each returns its message as the error text. A request missing all
// three is told only about `data`.
json::Value MovimentacaoLista(TParametros& p) {
  const std::string data = p.Filtro("data"), hora = p.Filtro("hora"), deposito = p.Filtro("deposito"),
                    operacao = p.Filtro("operacao"), pagina = p.Filtro("pagina");
  const std::string base = "Não foi possível buscar movimentação: Parâmetro de consulta inválido: ";
  return Leitura(p, {{Apara(data).empty(), base + "data."}}, [&](TDM& dm, TOrvQuery& q) {
    if (Apara(hora).empty()) return base + "hora.";
    if (Apara(deposito).empty()) return base + "deposito.";
    return dm.MovimentacaoLista(data, hora, deposito, operacao, pagina, q);
  });
}

}  // namespace

// Estoque is registered as a writing operation with a mandatory `itens` list. MovimentacaoLista
// takes its arguments from the query string.
void RegistraOperacoesEstoque(TabelaOperacoes& t) {
  t.Registra("Estoque", Estoque,
             {.escrita = true,
              .corpo = {arg::Texto("documento"), arg::Texto("operacao"), arg::Texto("tipo_bai"),
                        arg::Texto("funcionario"), arg::Lista("itens", kObrigatorio)},
              .resposta = {"resultado", "documento", "itens_erro"},
              .resumo = "Itens: barra, lote, qualidade, deposito."});
  t.Registra("MovimentacaoLista", MovimentacaoLista,
             {.query = {arg::Data("data", kObrigatorio), arg::Texto("hora", kObrigatorio),
                        arg::Texto("deposito", kObrigatorio), arg::Texto("operacao"), arg::Inteiro("pagina")}});
}

}  // namespace orv
