// Shipping: boxes packed from scanned barcodes, and the packed orders with their weights.
#include <map>

#include "api/endpoints/registro.h"
#include "api/result_helpers.h"
#include "api/skeletons.h"
#include "common/texto.h"
#include "data/memtable.h"
#include "dm/dm.h"

namespace orv {
namespace {

json::Value Texto(std::string s) { return json::Value::String(std::move(s)); }

// The six text columns keep their widths. ORDEM, the four numeric columns, VALIDO and MOTIVO are
// added after them, all before CreateDataSet.
std::unique_ptr<TOrvMemTable> TabelaItens() {
  auto t = std::make_unique<TOrvMemTable>();
  for (const auto& [nome, tamanho] : {std::pair{"BARRA", 25}, {"LOTE", 15}, {"DEPOSITO", 6}, {"CODIGO", 15},
                                      {"COR", 6}, {"TAM", 4}})
    t->AddField(nome, TFieldType::dtWideString, tamanho);
  t->AddField("ORDEM", TFieldType::dtInt32);
  for (const char* nome : {"QTDE", "PESO", "PESO_B", "CUSTO"}) t->AddField(nome, TFieldType::dtDouble);
  t->AddField("VALIDO", TFieldType::dtBoolean);
  t->AddField("MOTIVO", TFieldType::dtWideString, 100);
  t->CreateDataSet();
  return t;
}

// Same flow as the stock entry, but the header stays in plain strings rather than a table.
// `pedido`, `tp_caixa` and `funcionario` must be present, while `caixa` and `tipo_baixa` may be
// left out. Presence is all that is checked, so an empty `pedido` passes here. Each item becomes a
// row, its system columns are cleared, and after dm.Expedicao the rows with VALIDO false are
// returned.
json::Value Expedicao(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseERP() || p.oPostJSON.size() == 0) return json::Value::Array();
  const std::string prefixo = "Não foi possível processar expedição: ";
  try {
    const json::Value corpo = p.oPostJSON[0].ToValue();
    if (!corpo.IsObject()) throw std::runtime_error("Invalid class typecast");
    // Header values as the items' texts: upper case, an empty string read as blank.
    auto texto = [&](const char* chave, std::string& valor) {
      const json::Value* v = corpo.Find(chave);
      // Returns false only when the key is absent. A present value always counts as given.
      if (!v) return false;
      const TOrvValor t = ValorJSONCampo(TFieldType::dtWideString, json::TextForm(*v));
      // A conversion that does not yield a string, such as a null value, becomes "" rather than an
      // error.
      valor = std::holds_alternative<std::string>(t) ? std::get<std::string>(t) : std::string();
      return true;
    };
    std::string pedido, tipoCaixa, funcionario, caixa, tipoBaixa;
    // These three refusals carry no prefix, unlike the one for `itens`.
    if (!texto("pedido", pedido)) return ErroCliente("pedido inválido.");
    if (!texto("tp_caixa", tipoCaixa)) return ErroCliente("tp_caixa inválido.");
    if (!texto("funcionario", funcionario)) return ErroCliente("funcionario inválido.");
    // The result is ignored, so an absent `caixa` or `tipo_baixa` stays "".
    texto("caixa", caixa);
    texto("tipo_baixa", tipoBaixa);
    const json::Value* lista = corpo.Find("itens");
    if (!lista || !lista->IsArray() || lista->size() == 0) return ErroCliente(prefixo + "itens inválidos.");

    auto itens = TabelaItens();
    for (const auto& item : lista->items()) {
      ObjetoParaTabela(item, *itens);
      // Filled by the system, whatever the client sent.
      itens->Last();
      itens->Edit();
      for (const char* c : {"CODIGO", "COR", "TAM", "ORDEM", "PESO", "PESO_B", "CUSTO", "VALIDO", "MOTIVO"})
        itens->FieldByName(c).Clear();
      itens->Post();
    }
    // The response echoes `pedido` and `caixa` as they are after this call.
    const std::string erro = dm.Expedicao(pedido, tipoCaixa, funcionario, tipoBaixa, caixa, *itens);
    if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));

    // This table has no QUALIDADE column, so each error entry has four keys: barra, lote, deposito
    // and motivo.
    auto erros = json::Value::Array();
    for (itens->First(); !itens->Eof(); itens->Next()) {
      if (itens->FieldByName("VALIDO").AsBoolean()) continue;
      auto o = json::Value::Object();
      for (const char* c : {"BARRA", "LOTE", "DEPOSITO", "MOTIVO"})
        o.Add(MinusculasAscii(c), Texto(itens->FieldByName(c).AsString()));
      erros.Push(std::move(o));
    }
    auto o = json::Value::Object();
    o.Add("resultado", Texto("Movimentação concluída."));
    o.Add("numero", Texto(pedido));
    o.Add("caixa", Texto(caixa));
    o.Add("itens_erro", std::move(erros));
    auto a = json::Value::Array();
    a.Push(std::move(o));
    return a;
  } catch (const std::exception& e) {
    dm.GeraLog(prefixo + e.what());
    return ErroCliente(prefixo + LimpaTextoJSON(e.what()));
  }
}

// The box weights of each order, summed.
std::map<std::string, double> Pesos(TOrvQuery& q) {
  // Keys are the trimmed NUMERO, so numbers that differ only in padding are merged. A null PESO
  // adds 0 but still creates the key. Example: rows (" 10", 1.5), ("10", null), ("10", 2) give
  // {"10": 3.5}.
  std::map<std::string, double> r;
  for (q.First(); !q.Eof(); q.Next()) {
    TOrvField& peso = q.FieldByName("PESO");
    r[Apara(q.FieldByName("NUMERO").AsString())] += peso.IsNull() ? 0 : peso.AsFloat();
  }
  return r;
}

// At least one of `numero` or `data` must be non-blank, and this is checked and logged before any
// connection is made. dm.BuscarExpedicao fills the order rows in `q` and the two weight queries.
// Each order row then gets its `notafiscal` text split into a list, plus `peso` and `peso_f` from
// the summed weights.
json::Value BuscarExpedicao(TParametros& p) {
  TDM& dm = *p.oDM;
  const std::string numero = p.Filtro("numero"), empresa = p.Filtro("empresa"), data = p.Filtro("data"),
                    liberado = p.Filtro("liberado"), pagina = p.Filtro("pagina");
  if (Apara(numero).empty() && Apara(data).empty()) {
    const std::string msg = ParametroInvalidoRegra("obrigatório informar numero ou data.");
    dm.GeraLog(msg);
    return ErroCliente(msg);
  }
  // A failed connection gives an empty array, not an error message.
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  TOrvQuery q(&dm.OrvDtERP), qPeso(&dm.OrvDtERP), qPesoF(&dm.OrvDtERP);
  const std::string erro = dm.BuscarExpedicao(numero, empresa, data, liberado, pagina, q, qPeso, qPesoF);
  if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));
  // Both sums are built once, before the loop, so each row costs a map lookup instead of a scan of
  // the weight rows.
  const auto pesos = Pesos(qPeso), pesosF = Pesos(qPesoF);
  auto soma = [](const std::map<std::string, double>& m, const std::string& n) {
    auto it = m.find(n);
    return json::Value::Double(it == m.end() ? 0 : it->second);
  };
  json::Value linhas = MontaJSONConsulta(q);
  for (json::Value& o : linhas.mutable_items()) {
    const json::Value* n = o.Find("numero");
    // A row without `numero` looks up "", which matches only the sum of weight rows whose NUMERO
    // is blank.
    const std::string num = n ? Apara(n->AsText()) : std::string();
    if (json::Value* nf = o.Find("notafiscal")) {
      auto notas = json::Value::Array();
      // Parts that are blank after trimming are dropped. Example: "1, ,2 " becomes ["1","2"].
      for (const std::string& s : SeparaLista(nf->AsText(), ","))
        if (!Apara(s).empty()) notas.Push(Texto(Apara(s)));
      *nf = std::move(notas);
    }
    // An order with no weight rows gets 0.
    o.Add("peso", soma(pesos, num));
    o.Add("peso_f", soma(pesosF, num));
  }
  return linhas;
}

}  // namespace

void RegistraOperacoesExpedicao(TabelaOperacoes& t) {
  t.Registra("Expedicao", Expedicao,
             {.escrita = true,
              .corpo = {arg::Texto("pedido", kObrigatorio), arg::Texto("tp_caixa", kObrigatorio),
                        arg::Texto("funcionario", kObrigatorio), arg::Texto("caixa"), arg::Texto("tipo_baixa"),
                        arg::Lista("itens", kObrigatorio)},
              .resposta = {"resultado", "numero", "caixa", "itens_erro"},
              .resumo = "Itens: barra, lote, deposito, qtde."});
  t.Registra("BuscarExpedicao", BuscarExpedicao,
             {.query = {arg::Texto("numero"), arg::Data("data"), arg::Texto("empresa"), arg::Flag("liberado"),
                        arg::Inteiro("pagina")},
              .resumo = "numero ou data."});
}

}  // namespace orv
