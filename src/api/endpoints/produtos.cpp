// Product reading: products changed since a date with their colours and sizes, one product,
// price-table rows and the stock of a product per SKU.
#include <map>

#include "api/endpoints/registro.h"
#include "api/result_helpers.h"
#include "api/skeletons.h"
#include "common/texto.h"
#include "dm/dm.h"

namespace orv {
namespace {

bool Inteiro32(TFieldType t) {
  // Only these types become JSON integers; other integer types fall through to the floating-point
  // and text cases.
  return t == TFieldType::dtInt16 || t == TFieldType::dtInt32 || t == TFieldType::dtUInt16;
}

// Values of `coluna` per product code, in the query's order.
std::map<std::string, json::Value> PorProduto(TOrvQuery& q, const char* coluna) {
  // An inactive query gives an empty map. The keys are sorted, but each array keeps the query's
  // row order.
  std::map<std::string, json::Value> r;
  if (!q.Active()) return r;
  for (q.First(); !q.Eof(); q.Next()) {
    auto [it, novo] = r.try_emplace(q.FieldByName("CODIGO").AsString(), json::Value::Array());
    it->second.Push(json::Value::String(q.FieldByName(coluna).AsString()));
  }
  return r;
}

json::Value RespostaProdutos(TOrvQuery& produtos, TOrvQuery& cores, TOrvQuery& tamanhos) {
  auto r = json::Value::Array();
  if (!produtos.Active() || produtos.IsEmpty()) return r;
  // Colours are read twice, once for COR and once for ATIVO, so both arrays of a product line up
  // index by index.
  const auto cor = PorProduto(cores, "COR"), ativa = PorProduto(cores, "ATIVO"), tam = PorProduto(tamanhos, "TAM");
  auto de = [](const std::map<std::string, json::Value>& m, const std::string& codigo) {
    auto it = m.find(codigo);
    // A product with no colours or sizes gets an empty array.
    return it == m.end() ? json::Value::Array() : it->second;
  };
  std::string anterior;
  for (produtos.First(); !produtos.Eof(); produtos.Next()) {
    const std::string codigo = produtos.FieldByName("CODIGO").AsString();
    auto o = json::Value::Object();
    for (int i = 0; i < produtos.FieldCount(); ++i) {
      TOrvField& f = produtos.Fields(i);
      const std::string chave = MinusculasAscii(f.FieldName());
      // The recno column is left out of the answer.
      if (chave == "recno") continue;
      if (Inteiro32(f.DataType())) o.Set(chave, json::Value::Int(f.AsLargeInt()));
      else if (EhPontoFlutuante(f.DataType())) o.Set(chave, json::Value::Double(f.AsFloat()));
      else o.Set(chave, json::Value::String(LimpaTextoJSON(Apara(f.AsString()))));
    }
    o.Set("cor", de(cor, codigo));
    o.Set("cor_ativa", de(ativa, codigo));
    o.Set("tam", de(tam, codigo));
    // Several e-commerce rows of one product: the last one stands.
    if (!r.items().empty() && codigo == anterior) r.mutable_items().back() = std::move(o);
    else r.Push(std::move(o));
    anterior = codigo;
  }
  return r;
}

json::Value LeProdutos(TParametros& p, const std::string& codigo, const std::string& data, const std::string& pagina,
                       const std::string& colecao) {
  TDM& dm = *p.oDM;
  TOrvQuery produtos(&dm.OrvDtERP), cores(&dm.OrvDtERP), tamanhos(&dm.OrvDtERP);
  // One call fills the product, colour and size queries that RespostaProdutos combines.
  const std::string erro = dm.BuscarProduto(codigo, data, pagina, colecao, produtos, cores, tamanhos);
  if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));
  return RespostaProdutos(produtos, cores, tamanhos);
}

json::Value ProdutoLista(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  const std::string data = p.Filtro("data");
  // An empty data is logged and refused with the generic text. One made only of spaces gets its
  // own message and no log.
  if (data.empty()) {
    dm.GeraLog(std::string(kParametroInvalido));
    return ErroCliente(kParametroInvalido);
  }
  if (Apara(data).empty()) return ErroCliente("Erro ao processar a busca do produto: Parametro de data invalido");
  return LeProdutos(p, p.Filtro("codigo"), data, p.Filtro("pagina"), p.Filtro("colecao"));
}

json::Value BuscarProduto(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  const std::string codigo = p.Filtro("codigo");
  if (codigo.empty()) {
    dm.GeraLog(std::string(kParametroInvalido));
    return ErroCliente(kParametroInvalido);
  }
  // A single product is read with no date, page "1" and no collection.
  return LeProdutos(p, codigo, "", "1", "");
}

bool Presente(const TParametros& p, std::string_view nome) {
  for (const auto& f : p.oFiltros()) {
    // A filter without '=' is compared whole, since substr up to npos takes the full text.
    const size_t igual = f.find('=');
    // The name is compared ignoring ASCII case, and its value does not matter.
    if (IguaisSemCaixaAscii(std::string_view(f).substr(0, igual), nome)) return true;
  }
  return false;
}

json::Value BuscarPreco(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  // An empty "codigo=" still selects the price-table lookup; the first argument is true when
  // searching by product.
  const bool porTabela = Presente(p, "codigo");
  TOrvQuery q(&dm.OrvDtERP);
  const std::string erro = dm.BuscarPreco(!porTabela, porTabela ? p.Filtro("codigo") : p.Filtro("produto"), q);
  if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));
  return MontaJSONConsulta(q);
}

json::Value ProdutoEstoque(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  const std::string todas = p.Filtro("todas_empresas"), usuario = p.Filtro("usuario");
  // todas_empresas "S" needs a usuario, and the rule is logged when broken.
  if (Apara(todas) == "S" && Apara(usuario).empty()) {
    const std::string msg = ParametroInvalidoRegra(kUsuarioTodasEmpresas);
    dm.GeraLog(msg);
    return ErroCliente(msg);
  }
  std::string colecoes;
  // colecao is split on ';', and each piece is quoted and joined with commas into one SQL list.
  for (const auto& c : SeparaLista(p.Filtro("colecao"), ";")) colecoes += (colecoes.empty() ? "" : ",") + QuotedStr(c);
  const std::string codigo = p.Filtro("codigo");
  // codigo is checked only after the collection list is built, and a missing one is refused
  // without a log.
  if (codigo.empty()) return ErroCliente("Erro ao processar a busca do estoque: Parametro codigo invalido");
  TOrvQuery q(&dm.OrvDtERP);
  const std::string erro = dm.ProdutoEstoque(colecoes, codigo, p.Filtro("cor"), p.Filtro("tamanho"),
                                             p.Filtro("deposito"), todas, usuario, q);
  if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));
  return MontaJSONConsulta(q);
}

}  // namespace

void RegistraOperacoesProdutos(TabelaOperacoes& t) {
  t.Registra("ProdutoLista", ProdutoLista,
             {.query = {arg::Data("data", kObrigatorio), arg::Texto("codigo"), arg::Inteiro("pagina"),
                        arg::Texto("colecao")}});
  t.Registra("BuscarProduto", BuscarProduto, {.query = {arg::Texto("codigo", kObrigatorio)}});
  // Sending codigo, even empty, reads the price table; only without it is produto used.
  t.Registra("BuscarPreco", BuscarPreco,
             {.query = {arg::Texto("codigo"), arg::Texto("produto")},
              .resumo = "codigo: a tabela de preços; sem ele, produto."});
  t.Registra("ProdutoEstoque", ProdutoEstoque,
             {.query = {arg::Texto("codigo", kObrigatorio), arg::Texto("colecao"), arg::Texto("cor"),
                        arg::Texto("tamanho"), arg::Texto("deposito"), arg::Flag("todas_empresas"),
                        arg::Texto("usuario")}});
}

}  // namespace orv
