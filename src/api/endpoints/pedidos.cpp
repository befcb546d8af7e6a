// Orders: reading (list, one order, invoices, XML, representative's upload, delivery note)
// and writing (new order or change, release flags, cancellation).
#include "api/endpoints/registro.h"
#include "api/result_helpers.h"
#include "api/skeletons.h"
#include "common/texto.h"
#include "data/memtable.h"
#include "dm/dm.h"
#include "dm/pedidos.h"

namespace orv {
namespace {

// Every answer in this file is an array holding one object; this puts `o` in as its only item.
json::Value Um(json::Value o) {
  auto a = json::Value::Array();
  a.Push(std::move(o));
  return a;
}

// Unlike the Texto of the production endpoints, this one neither trims nor cleans the text.
json::Value Texto(std::string s) { return json::Value::String(std::move(s)); }

// --- Reading ---------------------------------------------------------------------------

json::Value PedidoLista(TParametros& p) {
  // All filters are read as text once, and the checks and the query lambda below use them by
  // reference.
  const std::string emissao = p.Filtro("emissao"), alteracao = p.Filtro("alteracao"),
                    empresa = p.Filtro("empresa"), cnpj = p.Filtro("cnpj"),
                    statusCom = p.Filtro("status_com"), statusFin = p.Filtro("status_fin"),
                    situacao = p.Filtro("situacao"), usuario = p.Filtro("usuario"),
                    todas = p.Filtro("todas_empresas"), pagina = p.Filtro("pagina");
  // The first pair is true only when emissao and alteracao are both blank after trimming, so
  // either one is enough. The second is the shared rule tying todas_empresas to usuario.
  return Leitura(p,
                 {{Apara(emissao).empty() && Apara(alteracao).empty(), std::string(kParametroInvalido)},
                  ExigeUsuarioTodasEmpresas(todas, usuario)},
                 [&](TDM& dm, TOrvQuery& q) {
                   // The filters reach the data module untrimmed; only the check above trims them.
                   return dm.PedidoLista(emissao, empresa, alteracao, cnpj, statusCom, statusFin,
                                         situacao, usuario, todas, pagina, q);
                 });
}

json::Value BuscarPedido(TParametros& p) {
  TDM& dm = *p.oDM;
  // A failed connection answers with an empty array, not an error object.
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  const std::string numero = p.Filtro("numero"), pedCli = p.Filtro("ped_cli"),
                    empresa = p.Filtro("empresa");
  // No trimming here: a numero of only spaces passes this check.
  if (numero.empty() && pedCli.empty()) {
    dm.GeraLog(std::string(kParametroInvalido));
    return ErroCliente(kParametroInvalido);
  }
  TOrvQuery pedido(&dm.OrvDtERP), notas(&dm.OrvDtERP);
  // The delivery notes are fetched only when the order lookup gave no error, so the first error
  // found is the one reported.
  std::string erro = dm.BuscarPedido(numero, pedCli, empresa, pedido);
  if (erro.empty()) erro = dm.BuscarNotaEntrega(numero, pedCli, empresa, notas);
  if (!erro.empty()) return ErroCliente(erro);

  // These columns repeat per order line and go into "itens"; every other column is part of the
  // order header.
  static const char* const kItem[] = {"descricao", "codigo",    "cor",      "tam",     "qtde",
                                      "preco",     "cancelado", "faturado", "expedido"};
  auto ehItem = [](const std::string& k) {
    for (const char* c : kItem)
      if (k == c) return true;
    return false;
  };
  json::Value linhas = MontaJSONConsulta(pedido, 0);
  auto o = json::Value::Object();
  // The header comes from the first row alone, so header columns are expected to hold the same
  // values on every row.
  for (const auto& [k, v] : linhas[0].members())
    if (!ehItem(k)) o.Add(k, v);
  auto itens = json::Value::Array();
  // Each row becomes one item with the kItem keys it has, in kItem order. Example: row {numero:7,
  // codigo:"A", qtde:2} gives header {numero:7} and item {codigo:"A", qtde:2}.
  for (const auto& linha : linhas.items()) {
    auto item = json::Value::Object();
    for (const char* c : kItem)
      if (const json::Value* v = linha.Find(c)) item.Add(c, *v);
    itens.Push(std::move(item));
  }
  o.Add("itens", std::move(itens));
  // "notas" carries the rows of the delivery-note query.
  o.Add("notas", MontaJSONConsulta(notas, 0));
  return Um(std::move(o));
}

json::Value FaturaPedidoLista(TParametros& p) {
  const std::string pedido = p.Filtro("pedido"), fatura = p.Filtro("fatura"),
                    empresa = p.Filtro("empresa"), emissao = p.Filtro("emissao"),
                    cnpj = p.Filtro("cnpj"), todas = p.Filtro("todas_empresas"),
                    usuario = p.Filtro("usuario");
  // True only when pedido, fatura and emissao are all blank after trimming; any one of them filled
  // passes.
  const bool semSelecao = Apara(pedido).empty() && Apara(fatura).empty() && Apara(emissao).empty();
  return Leitura(p, {{semSelecao, std::string(kParametroInvalido)}, ExigeUsuarioTodasEmpresas(todas, usuario)},
                 [&](TDM& dm, TOrvQuery& q) {
                   return dm.FaturaPedidoLista(pedido, fatura, empresa, emissao, cnpj, todas,
                                               usuario, q);
                 });
}

json::Value Buscarxml(TParametros& p) {
  const std::string pedido = p.Filtro("pedido"), chave = p.Filtro("chave"),
                    empresa = p.Filtro("empresa");
  // This check does not trim, so a pedido or chave made only of spaces counts as given.
  return Leitura(p, {{pedido.empty() && chave.empty(), std::string(kParametroInvalido)}},
                 [&](TDM& dm, TOrvQuery& q) { return dm.BuscarXML(pedido, chave, empresa, q); });
}

json::Value ExistePedido(TParametros& p) {
  TDM& dm = *p.oDM;
  // This lookup runs on the config base, not the ERP base used by the other endpoints.
  if (!dm.ConectaBaseConfig()) return json::Value::Array();
  TOrvQuery q(&dm.OrvDtConfig);
  // codrep and pedido are bound as parameters, never pasted into the SQL text.
  q.SQL.Add("SELECT");
  q.SQL.Add("PED_NRLOTE, ");
  q.SQL.Add("PED_DTSINCRONIZACAO,");
  q.SQL.Add("PED_HRSINCRONIZACAO");
  q.SQL.Add("FROM PEDIDO");
  q.SQL.Add("WHERE PED_CODREP = :CODREP");
  q.SQL.Add("AND PED_NUME = :PEDIDO");
  q.ParamByName("CODREP").SetAsString(p.Filtro("codrep"));
  q.ParamByName("PEDIDO").SetAsString(p.Filtro("pedido"));
  q.Open();
  auto o = json::Value::Object();
  // "resultado" is the text "TRUE" or "FALSE", not a JSON boolean. lote and the sync date and time
  // are added only when a row matched, and they are read from the row current after Open.
  if (q.IsEmpty()) {
    o.Add("resultado", Texto("FALSE"));
  } else {
    o.Add("resultado", Texto("TRUE"));
    o.Add("lote", json::Value::Int(q.FieldByName("PED_NRLOTE").AsInteger()));
    o.Add("datasinc", Texto(q.FieldByName("PED_DTSINCRONIZACAO").AsString()));
    o.Add("horasinc", Texto(q.FieldByName("PED_HRSINCRONIZACAO").AsString()));
  }
  return Um(std::move(o));
}

json::Value NotaEntrega(TParametros& p) {
  std::string empresa;
  // empresa comes from the first body element. An empty string counts as absent, and other values
  // are turned into text by ValorJSONTexto.
  if (p.oPostJSON.size() > 0 && p.oPostJSON[0].IsObject())
    if (const auto e = p.oPostJSON[0].Find("empresa"); e && !(e->IsString() && e->text().empty()))
      empresa = ValorJSONTexto(*e, false);
  return Escrita(p,
                 {.tabela = "NOTA_ENTREGA",
                  .prefixo = "Erro ao processar nota de entrega: ",
                  .confirmacao = "Nota de entrega cadastrado com sucesso.",
                  .soPrimeiro = true,
                  .prefixoLog = "Erro ao processar nota entrega: "},
                 [&](TDM& dm, TOrvMemTable& tb, json::Value& resposta) -> std::string {
                   // FATURA is checked on the first row before anything is written, and a null one
                   // stops the write with its own message.
                   tb.First();
                   if (tb.FieldByName("FATURA").IsNull()) return "Parâmetro inválido. Fatura.";
                   std::string erro = dm.NotaEntrega(tb, empresa);
                   if (!erro.empty()) return "Erro ao inserir nota de entrega: " + erro;
                   // On success the answer echoes the invoice of that row.
                   resposta.Add("fatura", Texto(tb.FieldByName("FATURA").AsString()));
                   return {};
                 });
}

// --- Writing ---------------------------------------------------------------------------

// Empty memory table with the columns of a table of the default company plus extra ones.
std::unique_ptr<TOrvMemTable> Estrutura(TDM& dm, const std::string& tabela,
                                        std::initializer_list<std::pair<const char*, int>> extras) {
  TOrvQuery q(&dm.OrvDtERP);
  // `1 = 2` matches no row, so Open brings only the column layout that CopyStructure copies.
  q.SQL.Add("SELECT * FROM " + dm.DBLocal(tabela) + " WHERE 1 = 2");
  q.Open();
  auto tb = std::make_unique<TOrvMemTable>();
  tb->CopyStructure(q);
  // The extra columns are added as wide strings of the given size after the copied ones, and only
  // then is the data set created.
  for (const auto& [nome, tamanho] : extras) tb->AddField(nome, TFieldType::dtWideString, tamanho);
  tb->CreateDataSet();
  return tb;
}

// colecao_estoque as a list of SQL literals: a JSON array or one comma-separated text.
std::string Colecoes(const json::Value* v) {
  // A missing member gives an empty list.
  if (!v) return {};
  // A string is split as it is; any other JSON value is split in its text form.
  std::string texto = v->IsString() ? v->text() : json::TextForm(*v);
  std::string r;
  for (const auto& peca : SeparaLista(texto, ",")) {
    std::string t = Apara(peca);
    // Pieces that are empty, a pair of double quotes, or a lone single quote are dropped. So " A,
    // ,B" yields two literals, A and B, joined by one comma.
    if (t.empty() || t == "\"\"" || t == "'") continue;
    if (!r.empty()) r += ",";
    r += QuotedStr(t);
  }
  return r;
}

// Builds an error answer that also lists the offending SKUs. It is used for one SKU from the
// pre-check and for the list dm.oRetSaldo gives on a stock error.
json::Value ErroComItens(const std::string& texto, const std::vector<TDM::TItemSemSaldo>& itens) {
  auto o = json::Value::Object();
  o.Add("method-error-400", Texto(texto));
  auto a = json::Value::Array();
  for (const auto& i : itens) {
    auto x = json::Value::Object();
    x.Add("codigo", Texto(i.codigo));
    x.Add("cor", Texto(i.cor));
    x.Add("tam", Texto(i.tam));
    a.Push(std::move(x));
  }
  o.Add("itens", std::move(a));
  return Um(std::move(o));
}

json::Value Pedido(TParametros& p) {
  TDM& dm = *p.oDM;
  // No connection, or no body at all, gives an empty array.
  if (!dm.ConectaBaseERP() || p.oPostJSON.size() == 0) return json::Value::Array();
  try {
    const json::Value corpo = p.oPostJSON[0].ToValue();
    // A body that is not an object throws. The catch below logs the error and answers with the
    // cleaned message.
    if (!corpo.IsObject()) throw std::runtime_error("Invalid class typecast");
    // A missing key reads as an empty string.
    auto texto = [&](const char* chave) {
      const json::Value* v = corpo.Find(chave);
      return v ? ValorJSONTexto(*v, false) : std::string();
    };
    const std::string validaSaldo = texto("validar_estoque"), obsProducao = texto("obs_producao"),
                      empresa = texto("empresa");
    const std::string colecoes = Colecoes(corpo.Find("colecao_estoque"));

    auto pedido = Estrutura(dm, "PEDIDO", {{"CNPJ", 18}});
    const json::Value* codcond = corpo.Find("codcond");
    // codcond counts when present and not an empty string, so a numeric code counts too.
    const bool temCondicao = codcond && !(codcond->IsString() && codcond->text().empty());
    // Members the header takes as they are; pgto gives way to the condition, and a null
    // numero means a new order.
    auto cabecalho = json::Value::Object();
    for (const auto& [k, v] : corpo.members()) {
      if (temCondicao && k == "pgto") continue;
      if (k == "numero" && v.IsNull()) continue;
      cabecalho.Add(k, v);
    }
    // The header is loaded first; the row is then edited to override PGTO and FATURA whatever the
    // body sent.
    ObjetoParaTabela(cabecalho, *pedido);
    pedido->First();
    pedido->Edit();
    if (temCondicao)
      pedido->FieldByName("PGTO").SetAsString(dm.DescCondicao(ValorJSONTexto(*codcond, true)));
    // FATURA is forced to 100 only when the table has that column.
    if (TOrvField* f = pedido->FindField("FATURA")) f->SetAsInteger(100);
    pedido->Post();
    // Read after Post: a missing numero and a null numero both leave NUMERO null, and either one
    // marks a new order.
    const bool novo = pedido->FieldByName("NUMERO").IsNull();

    auto itens = Estrutura(dm, "PED_ITEN", {{"BARRA", 13}, {"DEPOSITO", 6}});
    if (const json::Value* lista = corpo.Find("itens")) {
      json::Value ascii = ParaAscii(*lista);
      // The item list must be an array once made ASCII, or the whole request fails through the
      // catch below.
      if (!ascii.IsArray()) throw std::runtime_error("Invalid class typecast");
      static const char* const kZerados[] = {"QTDE_F",  "QTDE_CANC", "INDICE2", "PERC_COMISSAO",
                                             "DESCONTO", "IPI",      "MARGEM",  "BONIF",
                                             "CUSTO",   "INDICE",    "IMPOSTOS", "VALOR_ST"};
      // ObjetoParaTabela adds one row per item, and Last/Edit then reopens that row to overwrite
      // the body's values.
      for (const auto& item : ascii.items()) {
        ObjetoParaTabela(item, *itens);
        itens->Last();
        itens->Edit();
        // These columns are zeroed, QUALIDADE set to 1 and DESC_PACK emptied, only where the
        // column exists, whatever the item carried.
        for (const char* c : kZerados)
          if (TOrvField* f = itens->FindField(c)) f->SetAsInteger(0);
        if (TOrvField* f = itens->FindField("QUALIDADE")) f->SetAsInteger(1);
        if (TOrvField* f = itens->FindField("DESC_PACK")) f->SetAsString("");
        itens->Post();
      }
    } else if (novo) {
      dm.GeraLog("Pedido não pode ser gravado sem itens");
      return ErroCliente("Pedido não pode ser gravado sem itens.");
    }

    std::string codigo, cor, tam;
    const TOrvField* tipo = pedido->FindField("TIPO");
    // On failure PreChecaItens fills codigo, cor and tam with the SKU it rejected, and the answer
    // lists that one SKU.
    std::string erro =
        PreChecaItens(dm, tipo ? tipo->AsString() : std::string(), *itens, codigo, cor, tam);
    if (!erro.empty()) {
      dm.GeraLog(erro);
      return ErroComItens(erro, {{codigo, cor, tam}});
    }

    // The outcome of GravarPedido is read from dm.sErro, not from its return value. Clearing it
    // first keeps a message left by an earlier call from showing up as a failure.
    dm.sErro.clear();
    std::string naoUsado;
    const std::string numero =
        dm.GravarPedido(obsProducao, empresa, *pedido, *itens, validaSaldo, naoUsado, colecoes);
    if (!dm.sErro.empty()) {
      // A stock failure (bErroSaldo) answers with the SKUs in dm.oRetSaldo; any other failure
      // answers with the text alone.
      if (dm.bErroSaldo) return ErroComItens(dm.sErro, dm.oRetSaldo);
      return ErroCliente(dm.sErro);
    }
    // The cursor goes back to the header row before CODCLI, DT_FATURA and TAB_TRANS are read for
    // the log.
    pedido->First();
    auto o = json::Value::Object();
    if (novo) {
      dm.GeraLogERP("PEDIDO",
                    "CADASTRO PEDIDO " + numero + ", CLIENTE " +
                        pedido->FieldByName("CODCLI").AsString() + ", DT FAT " +
                        pedido->FieldByName("DT_FATURA").AsString(),
                    TDM::oplInclusao, numero, "API", "_001");
      dm.GeraLog("Pedido " + numero + " inserido com sucesso");
      o.Add("resultado", Texto("Pedido cadastrado com sucesso"));
    } else {
      dm.GeraLogERP("PEDIDO",
                    "ALTERACAO PEDIDO " + numero + ", TRANSP " +
                        pedido->FieldByName("TAB_TRANS").AsString(),
                    TDM::oplInclusao, numero, "API", "_001");
      dm.GeraLog("Pedido " + numero + " alterado com sucesso");
      o.Add("resultado", Texto("Pedido alterado com sucesso"));
    }
    o.Add("pedido", Texto(numero));
    return Um(std::move(o));
  } catch (const std::exception& e) {
    // The log keeps the raw exception text; the answer gets it through LimpaTextoJSON.
    dm.GeraLog(std::string("Erro ao processar Pedido. ") + e.what());
    return ErroCliente("Erro ao processar Pedido: " + LimpaTextoJSON(e.what()));
  }
}

json::Value StatusPedido(TParametros& p) {
  TDM& dm = *p.oDM;
  // The body is required even though numero and empresa come from the query.
  if (!dm.ConectaBaseERP() || p.oPostJSON.size() == 0) return json::Value::Array();
  const std::string numero = p.Filtro("numero"), empresa = p.Filtro("empresa");
  std::string usuario = p.Filtro("usuario");
  // A blank usuario is recorded as "API"; a non-blank one is passed untrimmed.
  if (Apara(usuario).empty()) usuario = "API";
  try {
    const json::Value corpo = p.oPostJSON[0].ToValue();
    if (!corpo.IsObject()) throw std::runtime_error("Invalid class typecast");
    auto texto = [&](const char* chave) {
      const json::Value* v = corpo.Find(chave);
      return v ? ValorJSONTexto(*v, false) : std::string();
    };
    // A missing bloqueio or financeiro is sent as an empty string.
    const std::string bloqueio = texto("bloqueio"), financeiro = texto("financeiro");
    std::string erro = dm.GravarStatusPedido(numero, bloqueio, financeiro, usuario, empresa);
    if (!erro.empty()) return ErroCliente(erro);
    dm.GeraLog("Status do Pedido " + numero + " alterado com sucesso");
    auto o = json::Value::Object();
    o.Add("resultado", Texto("Status do pedido alterado com sucesso"));
    o.Add("pedido", Texto(numero));
    // The answer echoes the flags as received, not as stored.
    o.Add("bloqueio", Texto(bloqueio));
    o.Add("financeiro", Texto(financeiro));
    return Um(std::move(o));
  } catch (const std::exception& e) {
    dm.GeraLog(std::string("Erro ao atualizar status pedido. ") + e.what());
    return ErroCliente("Erro ao atualizar status pedido: " + LimpaTextoJSON(e.what()));
  }
}

json::Value CancelarPedido(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  // numero is not checked here before it is passed to GravarCancelarPedido.
  const std::string numero = p.Filtro("numero");
  try {
    std::string erro = dm.GravarCancelarPedido(numero);
    auto o = json::Value::Object();
    // A refusal is answered directly as a "method-error-400" object that also carries the order
    // number, not through ErroCliente.
    if (!erro.empty()) {
      o.Add("method-error-400", Texto(erro));
      o.Add("pedido", Texto(numero));
      return Um(std::move(o));
    }
    dm.GeraLog("Pedido " + numero + " cancelado com sucesso");
    o.Add("resultado", Texto("Pedido cancelado com sucesso"));
    o.Add("pedido", Texto(numero));
    return Um(std::move(o));
  } catch (const std::exception& e) {
    dm.GeraLog(std::string("Erro ao cancelar pedido. ") + e.what());
    return ErroCliente("Erro ao cancelar pedido: " + LimpaTextoJSON(e.what()));
  }
}

}  // namespace

// Binds each operation name to its handler with its declared arguments. Whatever kind is declared
// (Data, Flag, Inteiro), the handlers above read every query argument as text through Filtro.
void RegistraOperacoesPedidos(TabelaOperacoes& t) {
  t.Registra("PedidoLista", PedidoLista,
             {.query = {arg::Data("emissao"), arg::Data("alteracao"), arg::Texto("empresa"), arg::Texto("cnpj"),
                        arg::Texto("status_com"), arg::Texto("status_fin"), arg::Texto("situacao"),
                        arg::Texto("usuario"), arg::Flag("todas_empresas"), arg::Inteiro("pagina")},
              .resumo = "emissao ou alteracao."});
  t.Registra("BuscarPedido", BuscarPedido,
             {.query = {arg::Texto("numero"), arg::Texto("ped_cli"), arg::Texto("empresa")},
              .resumo = "numero ou ped_cli."});
  t.Registra("ExistePedido", ExistePedido,
             {.query = {arg::Texto("codrep"), arg::Texto("pedido")},
              .resposta = {"resultado", "lote", "datasinc", "horasinc"}});
  t.Registra("FaturaPedidoLista", FaturaPedidoLista,
             {.query = {arg::Texto("pedido"), arg::Texto("fatura"), arg::Data("emissao"), arg::Texto("empresa"),
                        arg::Texto("cnpj"), arg::Flag("todas_empresas"), arg::Texto("usuario")},
              .resumo = "pedido, fatura ou emissao."});
  // fatura is declared mandatory here, and the callback also refuses a null FATURA.
  t.Registra("NotaEntrega", NotaEntrega,
             {.escrita = true,
              .corpo = {arg::Texto("fatura", kObrigatorio), arg::Texto("empresa")},
              .resposta = {"resultado", "fatura"},
              .resumo = "Uma linha de NOTA_ENTREGA."});
  t.Registra("Buscarxml", Buscarxml,
             {.query = {arg::Texto("pedido"), arg::Texto("chave"), arg::Texto("empresa")},
              .resumo = "pedido ou chave."});
  // numero is optional: leaving it out or sending null creates an order, giving it changes that
  // order.
  t.Registra("Pedido", Pedido,
             {.escrita = true,
              .corpo = {arg::Texto("numero"), arg::Texto("empresa"), arg::Texto("codcond"), arg::Flag("validar_estoque"),
                        arg::Texto("obs_producao"), arg::Lista("colecao_estoque"), arg::Lista("itens")},
              .resposta = {"resultado", "pedido"},
              .resumo = "Uma linha de PEDIDO com os itens (PED_ITEN)."});
  // The order is chosen by the query, and the new flags come in the body.
  t.Registra("StatusPedido", StatusPedido,
             {.escrita = true,
              .query = {arg::Texto("numero"), arg::Texto("empresa"), arg::Texto("usuario")},
              .corpo = {arg::Texto("bloqueio"), arg::Texto("financeiro")},
              .resposta = {"resultado", "pedido", "bloqueio", "financeiro"}});
  t.Registra("CancelarPedido", CancelarPedido,
             {.query = {arg::Texto("numero", kObrigatorio)}, .resposta = {"resultado", "pedido"}});
}

}  // namespace orv
