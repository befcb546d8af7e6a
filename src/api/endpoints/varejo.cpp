// Retail counter: sellable products, the sale or quote, the sales since a date, one sale with
// its items, and the cash registers.
#include "api/endpoints/registro.h"
#include "api/result_helpers.h"
#include "api/skeletons.h"
#include "common/texto.h"
#include "data/memtable.h"
#include "dm/dm.h"
#include "dm/pedidos.h"

namespace orv {
namespace {

// Wraps the text unchanged, unlike the widgets helper of the same name, which passes it through
// LimpaTextoJSON first.
json::Value Texto(std::string s) { return json::Value::String(std::move(s)); }

// Every filter is copied into a local before Leitura so the lambda can capture them by reference;
// none is listed as required, so the data module alone decides what an empty filter means.
json::Value ProdutoVarejoLista(TParametros& p) {
  const std::string venda = p.Filtro("venda"), tipoVenda = p.Filtro("tipo_venda"), regiao = p.Filtro("regiao"),
                    usuario = p.Filtro("usuario"), empresa = p.Filtro("empresa"), barra = p.Filtro("barra"),
                    filtro = p.Filtro("filtro");
  return Leitura(p, {}, [&](TDM& dm, TOrvQuery& q) {
    return dm.ProdutoVarejoLista(venda, tipoVenda, regiao, usuario, empresa, barra, filtro, q);
  });
}

// The default company's VENDA columns and the kind of the sale.
std::unique_ptr<TOrvMemTable> EstruturaVenda(TDM& dm) {
  // The name comes from dm.DBLocal and is checked as an identifier before it is concatenated into
  // the statement text.
  const std::string tabela = dm.DBLocal("VENDA");
  ExigeIdentificador(tabela, "Nome de tabela");
  TOrvQuery q(&dm.OrvDtERP);
  // The always-false condition returns no rows but still describes every column, which is all
  // CopyStructure needs.
  q.SQL.Add("SELECT * FROM " + tabela + " WHERE 1 = 2");
  q.Open();
  auto tb = std::make_unique<TOrvMemTable>();
  tb->CopyStructure(q);
  // TIPO_VENDA must be added before CreateDataSet; fields cannot be defined once the table is
  // created.
  tb->AddField("TIPO_VENDA", TFieldType::dtWideString, 1);
  tb->CreateDataSet();
  return tb;
}

// Without a connection or a body element the answer is an empty array, not an error; only the
// body's first element is read.
json::Value VendaVarejo(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseERP() || p.oPostJSON.size() == 0) return json::Value::Array();
  const std::string usuario = p.Filtro("usuario"), empresa = p.Filtro("empresa");
  const std::string prefixo = "Não foi possível processar venda: ";
  try {
    const json::Value corpo = p.oPostJSON[0].ToValue();
    if (!corpo.IsObject()) throw std::runtime_error("Invalid class typecast");
    // The integer column would take a missing or unreadable code as 0 and store a sale under it.
    const json::Value* codven = corpo.Find("codven");
    // A missing codven becomes an empty string, so InteiroOuErro throws and the whole request
    // fails instead of saving under code 0.
    const int codigo = InteiroOuErro(codven ? ValorJSONTexto(*codven, false) : std::string());

    auto capa = EstruturaVenda(dm);
    // The body's members fill the header row first; CODVEN, DATA and HORA are then overwritten
    // with parsed values, so the raw texts never reach those columns.
    ObjetoParaTabela(corpo, *capa);
    capa->Edit();
    capa->FieldByName("CODVEN").SetAsLargeInt(codigo);
    // Only a date the body sends is touched: an unreadable one is stored as an empty TDataHora and
    // keeps only its date part otherwise.
    if (const json::Value* d = corpo.Find("data")) {
      TDataHora data;
      capa->FieldByName("DATA").SetAsDateTime(LeDataRegional(ValorJSONTexto(*d, true), data) ? data.SoData()
                                                                                             : TDataHora{});
    }
    if (const json::Value* h = corpo.Find("hora")) {
      TDataHora hora;
      capa->FieldByName("HORA").SetAsDateTime(LeDataHora(ValorJSONTexto(*h, true), hora) ? hora.SoHora()
                                                                                          : TDataHora{});
    }
    capa->Post();

    // Item rows take the ITVENDA columns; an absent itens member leaves the table empty, while a
    // non-array one aborts the sale.
    auto itens = EstruturaTabela(dm.OrvDtERP, dm.DBLocal("ITVENDA"));
    if (const json::Value* lista = corpo.Find("itens")) {
      if (!lista->IsArray()) throw std::runtime_error("Invalid class typecast");
      for (const auto& item : lista->items()) ObjetoParaTabela(item, *itens);
    }

    // The data module answers with error text; anything blank after trimming counts as success.
    const std::string erro = dm.VendaVarejo(usuario, empresa, *itens, *capa);
    if (!Apara(erro).empty()) return ErroCliente(prefixo + LimpaTextoJSON(erro));
    // TIPO_VENDA and CODVEN are read back after dm.VendaVarejo, so whatever it left in the header
    // row is answered; "V" means a sale, any other kind a quote.
    capa->First();
    auto o = json::Value::Object();
    o.Add("resultado", Texto(capa->FieldByName("TIPO_VENDA").AsString() == "V" ? "Venda gravada com sucesso"
                                                                               : "Prçamento gravado com sucesso"));
    o.Add("codven", Texto(capa->FieldByName("CODVEN").AsString()));
    auto a = json::Value::Array();
    a.Push(std::move(o));
    return a;
  } catch (const std::exception& e) {
    dm.GeraLog(prefixo + e.what());
    return ErroCliente(prefixo + e.what());
  }
}

// Only data is required; status and empresa pass through as given.
json::Value VendaVarejoLista(TParametros& p) {
  const std::string data = p.Filtro("data"), status = p.Filtro("status"), empresa = p.Filtro("empresa");
  return Leitura(p, {Exige(data, "data")},
                 [&](TDM& dm, TOrvQuery& q) { return dm.VendaVarejoLista(data, status, empresa, q); });
}

// Each result row carries the sale header and one item, so the header comes from the first row and
// the loop below turns every row, the first included, into an item.
json::Value BuscarVendaVarejo(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  const std::string venda = p.Filtro("venda"), empresa = p.Filtro("empresa");
  if (Apara(venda).empty()) return ErroCliente(ParametroInvalido("venda"));
  TOrvQuery q(&dm.OrvDtERP);
  // Unlike VendaVarejo, the error text is not trimmed: any non-empty text is an error.
  const std::string erro = dm.BuscarVendaVarejo(venda, empresa, q);
  if (!erro.empty()) return ErroCliente(erro);

  // Fixed members and types; texts as stored, untrimmed.
  auto texto = [&](const char* c) { return Texto(q.FieldByName(c).AsString()); };
  // Nulls become 0.0, so an item always has all three numbers.
  auto numero = [&](const char* c) {
    TOrvField& f = q.FieldByName(c);
    return json::Value::Double(f.IsNull() ? 0.0 : f.AsFloat());
  };
  q.First();
  auto o = json::Value::Object();
  o.Add("codven", json::Value::Int(q.FieldByName("CODVEN").AsLargeInt()));
  o.Add("codcli", texto("CODCLI"));
  o.Add("nome", texto("NOME"));
  o.Add("codrep", texto("CODREP"));
  o.Add("nome_rep", texto("NOME_REP"));
  o.Add("tipo", texto("TIPO"));
  o.Add("tabela", texto("TABELA"));
  o.Add("desc_tabela", texto("DESC_TABELA"));
  auto itens = json::Value::Array();
  for (; !q.Eof(); q.Next()) {
    auto i = json::Value::Object();
    i.Add("codigo", texto("CODIGO"));
    i.Add("descricao", texto("DESCRICAO"));
    i.Add("cor", texto("COR"));
    i.Add("desc_cor", texto("DESC_COR"));
    i.Add("tam", texto("TAM"));
    i.Add("preco_orig", numero("PRECO_ORIG"));
    i.Add("quantidade", numero("QUANTIDADE"));
    i.Add("valor", numero("VALOR"));
    i.Add("lote", texto("LOTE"));
    i.Add("deposito", texto("DEPOSITO"));
    itens.Push(std::move(i));
  }
  o.Add("itens", std::move(itens));
  auto a = json::Value::Array();
  a.Push(std::move(o));
  return a;
}

json::Value CaixaLista(TParametros& p) {
  const std::string pagina = p.Filtro("pagina");
  return Leitura(p, {}, [&](TDM& dm, TOrvQuery& q) { return dm.CaixaLista(pagina, q); });
}

}  // namespace

// The declared arguments and answer members are metadata for the table; of these five only
// VendaVarejo is registered as writing.
void RegistraOperacoesVarejo(TabelaOperacoes& t) {
  t.Registra("ProdutoVarejoLista", ProdutoVarejoLista,
             {.query = {arg::Texto("venda"), arg::Texto("tipo_venda"), arg::Texto("regiao"), arg::Texto("usuario"),
                        arg::Texto("empresa"), arg::Texto("barra"), arg::Texto("filtro")}});
  t.Registra("VendaVarejo", VendaVarejo,
             {.escrita = true,
              .query = {arg::Texto("usuario"), arg::Texto("empresa")},
              .corpo = {arg::Inteiro("codven"), arg::Data("data"), arg::Texto("hora"), arg::Lista("itens")},
              .resposta = {"resultado", "codven"},
              .resumo = "Uma linha de VENDA com os itens."});
  t.Registra("VendaVarejoLista", VendaVarejoLista,
             {.query = {arg::Data("data", kObrigatorio), arg::Texto("status"), arg::Texto("empresa")}});
  // venda is declared as a required integer, while the handler itself checks only that it is not
  // blank.
  t.Registra("BuscarVendaVarejo", BuscarVendaVarejo,
             {.query = {arg::Inteiro("venda", kObrigatorio), arg::Texto("empresa")},
              .resposta = {"codven", "codcli", "nome", "codrep", "nome_rep", "tipo", "tabela", "desc_tabela", "itens"}});
  t.Registra("CaixaLista", CaixaLista, {.query = {arg::Inteiro("pagina")}});
}

}  // namespace orv
