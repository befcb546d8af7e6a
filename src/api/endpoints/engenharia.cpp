// Product engineering: registering a product with its colours, or changing its descriptive
// data; the technical sheet, prints, combinations, parts and part prices.
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/endpoints/registro.h"
#include "api/result_helpers.h"
#include "api/server_methods.h"
#include "api/skeletons.h"
#include "common/texto.h"
#include "data/memtable.h"
#include "data/query.h"
#include "dm/dm.h"

namespace orv {
namespace {

size_t Caracteres(const std::string& s) {
  size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

json::Value Produto(TParametros& p) {
  TDM& dm = *p.oDM;
  try {
    if (!dm.ConectaBaseERP() || p.oPostJSON.size() == 0) return json::Value::Array();
    const json::Value corpo = p.oPostJSON[0].ToValue();
    if (!corpo.IsObject()) throw std::runtime_error("Invalid class typecast");
    // Refused before the table is even read: the column holds 15 characters.
    if (const json::Value* c = corpo.Find("codigo"); c && Caracteres(ValorJSONTexto(*c, true)) > 15)
      return ErroCliente("Erro ao inserir Produto: codigo inválido.");

    auto produto = EstruturaTabela(dm.OrvDtERP, dm.DBLocal("PRODUTO"));
    produto->Append();
    for (int i = 0; i < produto->FieldCount(); ++i) {
      TOrvField& campo = produto->Fields(i);
      const std::string chave = MinusculasAscii(campo.FieldName());
      const json::Value* v = corpo.Find(chave);
      if (!v) continue;
      const std::string texto = json::TextForm(*v);
      if (Apara(texto) == "\"\"") continue;
      // The situation is looked up by its description, which keeps its case.
      if (chave == "status")
        campo.SetAsString(ValorJSONTexto(texto, false));
      else
        campo.SetValue(ValorJSONCampo(campo.DataType(), texto));
    }
    produto->Post();

    std::string cores;
    if (const json::Value* lista = corpo.Find("cor"); lista && lista->IsArray())
      for (const json::Value& c : lista->items())
        cores += (cores.empty() ? "" : ",") + json::TextForm(c);

    bool inclusao = false;
    const std::string erro = dm.Produto(*produto, cores, inclusao);
    if (!Apara(erro).empty())
      return ErroCliente(LimpaTextoJSON("Erro ao inserir Produto: " + erro));
    produto->First();
    auto o = json::Value::Object();
    o.Set("resultado", json::Value::String(inclusao ? "Produto cadastrado com sucesso."
                                                    : "Produto alterado com sucesso."));
    o.Set("produto",
          json::Value::String(LimpaTextoJSON(produto->FieldByName("CODIGO").AsString())));
    auto r = json::Value::Array();
    r.Push(std::move(o));
    return r;
  } catch (const std::exception& e) {
    dm.GeraLog(std::string("Erro ao processar produto: ") + e.what());
    return ErroCliente(LimpaTextoJSON(std::string("Erro ao processar produto: ") + e.what()));
  }
}

// --- Technical sheet -----------------------------------------------------------------

// The structure of `tabela` plus the sheet's working columns.
std::unique_ptr<TOrvMemTable> TabelaDeTrabalho(TDM& dm, const char* tabela) {
  TOrvQuery q(&dm.OrvDtERP);
  q.SQL.Add("SELECT * FROM " + dm.DBLocal(tabela) + " WHERE 1 = 2");
  q.Open();
  auto tb = std::make_unique<TOrvMemTable>();
  tb->CopyStructure(q);
  tb->AddField("EXISTE", TFieldType::dtBoolean);
  tb->AddField("ID_INTERNO", TFieldType::dtInt32);
  tb->CreateDataSet();
  return tb;
}

// Fields of the current record from `objeto` by the body-fill rule, the working columns and
// `pular` excepted.
void PreencheDoObjeto(TOrvMemTable& tb, const json::Value& objeto,
                      std::initializer_list<std::string_view> pular = {}) {
  for (int i = 0; i < tb.FieldCount(); ++i) {
    TOrvField& campo = tb.Fields(i);
    const std::string chave = MinusculasAscii(campo.FieldName());
    if (chave == "existe" || chave == "id_interno") continue;
    if (std::find(pular.begin(), pular.end(), chave) != pular.end()) continue;
    const json::Value* v = objeto.Find(chave);
    if (!v) continue;
    const std::string texto = json::TextForm(*v);
    if (Apara(texto) == "\"\"") continue;
    campo.SetValue(ValorJSONCampo(campo.DataType(), texto));
  }
}

json::Value FichaTecnicaProduto(TParametros& p) {
  TDM& dm = *p.oDM;
  try {
    if (!dm.ConectaBaseERP() || p.oPostJSON.size() == 0) return json::Value::Array();
    const json::Value corpo = p.oPostJSON.Root().ToValue();
    auto linhas = TabelaDeTrabalho(dm, "PCPFT2");
    auto cores = TabelaDeTrabalho(dm, "PCPFT3");
    int posicao = 0;
    for (const json::Value& linha : corpo.items()) {
      if (!linha.IsObject()) throw std::runtime_error("Invalid class typecast");
      linhas->Append();
      PreencheDoObjeto(*linhas, linha);
      linhas->FieldByName("EXISTE").SetAsBoolean(false);
      linhas->FieldByName("ID_INTERNO").SetAsInteger(posicao);
      linhas->Post();
      if (const json::Value* lista = linha.Find("cor"); lista && lista->IsArray())
        for (const json::Value& cor : lista->items()) {
          if (!cor.IsObject()) throw std::runtime_error("Invalid class typecast");
          cores->Append();
          PreencheDoObjeto(*cores, linha, {"cor", "cor_i"});
          PreencheDoObjeto(*cores, cor);
          cores->FieldByName("EXISTE").SetAsBoolean(false);
          cores->FieldByName("ID_INTERNO").SetAsInteger(posicao);
          cores->Post();
        }
      ++posicao;
    }
    const std::string erro = dm.FichaTecnicaProduto(*linhas, *cores);
    if (!Apara(erro).empty()) return ErroCliente(LimpaTextoJSON("Erro ao inserir ficha técnica: " + erro));
    auto insumos = json::Value::Array();
    for (linhas->First(); !linhas->Eof(); linhas->Next())
      insumos.Push(LinhaTipada(*linhas, {"existe", "id_interno"}));
    auto o = json::Value::Object();
    o.Add("resultado", json::Value::String("Ficha técnica cadastrada com sucesso."));
    o.Add("insumos", std::move(insumos));
    auto r = json::Value::Array();
    r.Push(std::move(o));
    return r;
  } catch (const std::exception& e) {
    dm.GeraLog(std::string("Erro ao processar ficha técnica: ") + e.what());
    return ErroCliente(LimpaTextoJSON(std::string("Erro ao processar ficha técnica: ") + e.what()));
  }
}

json::Value BuscarFichaTecnicaProduto(TParametros& p) {
  TDM& dm = *p.oDM;
  const std::string codigo = p.Filtro("codigo"), parte = p.Filtro("parte"), insumo = p.Filtro("insumo");
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  if (Apara(codigo).empty()) {
    dm.GeraLog(ParametroInvalido("codigo"));
    return ErroCliente(ParametroInvalido("codigo"));
  }
  TOrvQuery q(&dm.OrvDtERP), qCores(&dm.OrvDtERP);
  const std::string erro = dm.BuscarFichaTecnicaProduto(codigo, parte, insumo, q, qCores);
  if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));
  auto insumos = json::Value::Array();
  for (q.First(); !q.Eof(); q.Next()) {
    json::Value linha = LinhaTipada(q, {"codigo"});
    const std::string chave = Apara(q.FieldByName("INSUMO").AsString()) + '\n' + Apara(q.FieldByName("ID").AsString());
    auto lista = json::Value::Array();
    for (qCores.First(); !qCores.Eof(); qCores.Next())
      if (Apara(qCores.FieldByName("INSUMO").AsString()) + '\n' + Apara(qCores.FieldByName("ID").AsString()) == chave) {
        auto c = json::Value::Object();
        c.Add("cor", json::Value::String(LimpaTextoJSON(Apara(qCores.FieldByName("COR").AsString()))));
        c.Add("cor_i", json::Value::String(LimpaTextoJSON(Apara(qCores.FieldByName("COR_I").AsString()))));
        lista.Push(std::move(c));
      }
    linha.Add("cor", std::move(lista));
    insumos.Push(std::move(linha));
  }
  auto o = json::Value::Object();
  o.Add("codigo", json::Value::String(LimpaTextoJSON(codigo)));
  o.Add("insumos", std::move(insumos));
  auto r = json::Value::Array();
  r.Push(std::move(o));
  return r;
}

json::Value MaterialLista(TParametros& p) {
  TDM& dm = *p.oDM;
  const std::string codigo = p.Filtro("codigo"), data = p.Filtro("data"), pagina = p.Filtro("pagina");
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  if (Apara(data).empty()) {
    dm.GeraLog(ParametroInvalido("data"));
    return ErroCliente(ParametroInvalido("data"));
  }
  TOrvQuery q(&dm.OrvDtERP);
  const std::string erro = dm.MaterialLista(codigo, data, pagina, q);
  if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));
  auto r = json::Value::Array();
  for (q.First(); !q.Eof(); q.Next()) {
    auto o = json::Value::Object();
    for (int i = 0; i < q.FieldCount(); ++i) {
      const std::string chave = MinusculasAscii(q.Fields(i).FieldName());
      if (chave == "recno") continue;
      const std::string texto = LimpaTextoJSON(Apara(q.Fields(i).AsString()));
      o.Add(chave, chave == "cor" ? ListaJSON(texto) : json::Value::String(texto));
    }
    r.Push(std::move(o));
  }
  return r;
}

// --- Prints ------------------------------------------------------------------------------

json::Value Estampa(TParametros& p) {
  return Escrita(p,
                 {.tabela = "ESTAMPA",
                  .prefixo = "Não foi possível processar estampa: ",
                  .confirmacao = "Estampa cadastrada com sucesso.",
                  .soPrimeiro = true},
                 [](TDM& dm, TOrvMemTable& tb, json::Value& resposta) {
                   std::string erro = dm.Estampa(tb);
                   if (!erro.empty()) return LimpaTextoJSON(erro);
                   tb.First();
                   resposta.Add("estampa", json::Value::String(tb.FieldByName("CODIGO").AsString()));
                   return std::string();
                 });
}

json::Value EstampaLista(TParametros& p) {
  const std::string data = p.Filtro("data");
  TChecagem semData{Apara(data).empty(), "Parâmetro de consulta inválido: data."};
  TDM& dm = *p.oDM;
  if (semData.falhou) {
    if (!dm.ConectaBaseERP()) return json::Value::Array();
    dm.GeraLog(semData.mensagem);
    return ErroCliente("Não foi possível buscar estampa: " + semData.mensagem);
  }
  return Leitura(p, {}, [&](TDM& d, TOrvQuery& q) { return d.EstampaLista(data, q); });
}

// A body member as the raw text the client wrote: a JSON string without its quotes and with
// its case, anything else as written; absent or null gives "".
std::string TextoCru(const json::Value& objeto, std::string_view chave) {
  const json::Value* v = objeto.Find(chave);
  return v ? ValorJSONTexto(*v, false) : std::string();
}

json::Value EstampaProduto(TParametros& p) {
  TDM& dm = *p.oDM;
  const std::string prefixo = "Não foi possível processar estampa: ";
  try {
    if (!dm.ConectaBaseERP() || p.oPostJSON.size() == 0) return json::Value::Array();
    const json::Value corpo = p.oPostJSON[0].ToValue();
    if (!corpo.IsObject()) throw std::runtime_error("Invalid class typecast");
    if (!corpo.Find("codigo")) return ErroCliente(prefixo + "codigo inválido.");
    if (!corpo.Find("estampa")) return ErroCliente(prefixo + "estampa inválida.");
    auto cores = EstruturaTabela(dm.OrvDtERP, dm.DBLocal("EST_QUADRO"));
    if (const json::Value* lista = corpo.Find("cores"); lista && lista->IsArray())
      for (const json::Value& c : lista->items()) ObjetoParaTabela(c, *cores);
    const std::string erro = dm.EstampaProduto(TextoCru(corpo, "codigo"), TextoCru(corpo, "estampa"),
                                               TextoCru(corpo, "observacao"), *cores);
    if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));
    auto o = json::Value::Object();
    o.Add("resultado", json::Value::String("Estampa associada ao produto com sucesso."));
    auto r = json::Value::Array();
    r.Push(std::move(o));
    return r;
  } catch (const std::exception& e) {
    dm.GeraLog(prefixo + e.what());
    return ErroCliente(prefixo + LimpaTextoJSON(e.what()));
  }
}

json::Value BuscarEstampaProduto(TParametros& p) {
  TDM& dm = *p.oDM;
  const std::string produto = p.Filtro("produto"), estampa = p.Filtro("estampa");
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  if (Apara(produto).empty()) {
    const std::string texto = "Não foi possível buscar estampa: Parâmetro de consulta inválido: produto.";
    dm.GeraLog(texto);
    return ErroCliente(texto);
  }
  TOrvQuery q(&dm.OrvDtERP), qCor(&dm.OrvDtERP);
  const std::string erro = dm.BuscarEstampaProduto(produto, estampa, q, qCor);
  if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));
  auto camada = [](std::string_view chave) { return chave.rfind("camada", 0) == 0; };
  auto r = json::Value::Array();
  for (q.First(); !q.Eof(); q.Next()) {
    const std::string prod = Apara(q.FieldByName("PRODUTO").AsString());
    const std::string est = Apara(q.FieldByName("ESTAMPA").AsString());
    auto o = json::Value::Object();
    o.Add("produto", json::Value::String(LimpaTextoJSON(prod)));
    o.Add("estampa", json::Value::String(LimpaTextoJSON(est)));
    o.Add("observacao", json::Value::String(LimpaTextoJSON(Apara(q.FieldByName("OBSERVACAO").AsString()))));
    auto telas = json::Value::Array();
    for (qCor.First(); !qCor.Eof(); qCor.Next())
      if (Apara(qCor.FieldByName("PRODUTO").AsString()) == prod && Apara(qCor.FieldByName("ESTAMPA").AsString()) == est)
        telas.Push(LinhaTipada(qCor, {"produto", "estampa"}, camada));
    o.Add("cores", std::move(telas));
    r.Push(std::move(o));
  }
  return r;
}

// --- Combinations -------------------------------------------------------------------------

json::Value Combinacao(TParametros& p) {
  return Escrita(p,
                 {.tabela = "COMBINACAO",
                  .prefixo = "Erro ao inserir combinação: ",
                  .confirmacao = "Combinação cadastrada com sucesso."},
                 [](TDM& dm, TOrvMemTable& tb) { return LimpaTextoJSON(dm.Combinacao(tb)); });
}

json::Value BuscarCombinacao(TParametros& p) {
  TDM& dm = *p.oDM;
  const std::string codigo = p.Filtro("codigo");
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  if (Apara(codigo).empty())
    return ErroCliente("Erro ao buscar combinações: " + ParametroInvalido("codigo"));
  TOrvQuery q(&dm.OrvDtERP);
  const std::string erro = dm.BuscarCombinacao(codigo, q);
  if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));
  auto cor = [](std::string_view chave) { return chave.find("cor") != std::string_view::npos; };
  auto r = json::Value::Array();
  for (q.First(); !q.Eof(); q.Next()) r.Push(LinhaTipada(q, {}, cor));
  return r;
}

// --- Parts and their prices -----------------------------------------------------------

json::Value ParteProduto(TParametros& p) {
  return Escrita(p,
                 {.tabela = "PRO_FLUXO",
                  .prefixo = "Não foi possível processar parte produto: ",
                  .confirmacao = "Parte cadastrada com sucesso."},
                 [](TDM& dm, TOrvMemTable& tb) { return LimpaTextoJSON(dm.ParteProduto(tb)); });
}

json::Value ParteProdutoLista(TParametros& p) {
  const std::string codigo = p.Filtro("codigo");
  return Leitura(p, {}, [&](TDM& dm, TOrvQuery& q) { return dm.ParteProdutoLista(codigo, q); });
}

// A price as the client may write it (12.5, "12,5"): the number it reads as, or nothing when
// it reads as none.
bool LePreco(const std::string& texto, double& valor) {
  const std::string s = Apara(texto);
  bool digito = false, soZeros = true;
  for (char c : s) {
    if (c >= '0' && c <= '9') digito = true;
    if (c != '0' && c != '.' && c != ',' && c != '+' && c != '-') soZeros = false;
  }
  valor = TextoParaNumero(s);
  return digito && (valor != 0 || soZeros);
}

json::Value PrecoParteProduto(TParametros& p) {
  TDM& dm = *p.oDM;
  const std::string prefixo = "Não foi possível processar preco parte produto: ";
  try {
    if (!dm.ConectaBaseERP() || p.oPostJSON.size() == 0) return json::Value::Array();
    const json::Value corpo = p.oPostJSON[0].ToValue();
    if (!corpo.IsObject()) throw std::runtime_error("Invalid class typecast");
    if (!corpo.Find("codigo")) return ErroCliente(prefixo + "codigo inválido.");
    if (!corpo.Find("numero")) return ErroCliente(prefixo + "numero inválido.");
    const std::string codigo = TextoCru(corpo, "codigo"), numero = TextoCru(corpo, "numero");
    auto tb = EstruturaTabela(dm.OrvDtERP, dm.DBLocal("TABELA"));
    std::string parte;
    if (const json::Value* partes = corpo.Find("partes"); partes && partes->IsArray())
      for (const json::Value& pt : partes->items()) {
        if (!pt.IsObject()) throw std::runtime_error("Invalid class typecast");
        if (pt.Find("parte")) parte = TextoCru(pt, "parte");
        const json::Value* setores = pt.Find("setores");
        if (!setores || !setores->IsArray()) continue;
        for (const json::Value& s : setores->items()) {
          if (!s.IsObject()) throw std::runtime_error("Invalid class typecast");
          tb->Append();
          for (int i = 0; i < tb->FieldCount(); ++i) {
            TOrvField& f = tb->Fields(i);
            const json::Value* v = s.Find(MinusculasAscii(f.FieldName()));
            if (!v) continue;
            const std::string texto = ValorJSONTexto(*v, false);
            if (MaiusculasAscii(f.FieldName()) == "PRECO") {
              // Stored as the number it reads as; one that reads as none stays empty and is refused.
              if (double preco = 0; LePreco(texto, preco)) f.SetAsFloat(preco);
            } else if (!Apara(texto).empty()) {
              f.SetAsString(texto);
            }
          }
          tb->FieldByName("CODIGO").SetAsString(codigo);
          tb->FieldByName("NUMERO").SetAsString(numero);
          tb->FieldByName("PARTE").SetAsString(parte);
          tb->Post();
        }
      }
    const std::string erro = dm.PrecoParteProduto(*tb);
    if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));
    auto o = json::Value::Object();
    o.Add("resultado", json::Value::String("Preco Parte Produto cadastrado com sucesso."));
    auto r = json::Value::Array();
    r.Push(std::move(o));
    return r;
  } catch (const std::exception& e) {
    dm.GeraLog(prefixo + e.what());
    return ErroCliente(prefixo + LimpaTextoJSON(e.what()));
  }
}

json::Value BuscarPrecoParteProduto(TParametros& p) {
  TDM& dm = *p.oDM;
  const std::string codigo = p.Filtro("codigo");
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  if (Apara(codigo).empty())
    return ErroCliente("Não foi possível buscar preco parte produto: Parâmetro de consulta inválido: codigo.");
  TOrvQuery q(&dm.OrvDtERP);
  const std::string erro = dm.BuscarPrecoParteProduto(codigo, q);
  if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));
  q.First();
  auto o = json::Value::Object();
  o.Add("codigo", json::Value::String(LimpaTextoJSON(Apara(q.FieldByName("CODIGO").AsString()))));
  o.Add("numero", json::Value::String(LimpaTextoJSON(Apara(q.FieldByName("NUMERO").AsString()))));
  // Every price list's rows under the first row's list, one entry per part.
  std::vector<std::string> ordem;
  std::vector<json::Value> setores;
  for (; !q.Eof(); q.Next()) {
    const std::string parte = Apara(q.FieldByName("PARTE").AsString());
    auto it = std::find(ordem.begin(), ordem.end(), parte);
    if (it == ordem.end()) {
      ordem.push_back(parte);
      setores.push_back(json::Value::Array());
      it = ordem.end() - 1;
    }
    setores[static_cast<size_t>(it - ordem.begin())].Push(LinhaTipada(q, {"codigo", "numero", "parte"}));
  }
  auto partes = json::Value::Array();
  for (size_t i = 0; i < ordem.size(); ++i) {
    auto pt = json::Value::Object();
    pt.Add("parte", json::Value::String(LimpaTextoJSON(ordem[i])));
    pt.Add("setores", std::move(setores[i]));
    partes.Push(std::move(pt));
  }
  o.Add("partes", std::move(partes));
  auto r = json::Value::Array();
  r.Push(std::move(o));
  return r;
}

}  // namespace

void RegistraOperacoesEngenharia(TabelaOperacoes& t) {
  t.Registra("Produto", Produto);
  t.Registra("FichaTecnicaProduto", FichaTecnicaProduto);
  t.Registra("BuscarFichaTecnicaProduto", BuscarFichaTecnicaProduto);
  t.Registra("MaterialLista", MaterialLista);
  t.Registra("Estampa", Estampa);
  t.Registra("EstampaLista", EstampaLista);
  t.Registra("EstampaProduto", EstampaProduto);
  t.Registra("BuscarEstampaProduto", BuscarEstampaProduto);
  t.Registra("Combinacao", Combinacao);
  t.Registra("BuscarCombinacao", BuscarCombinacao);
  t.Registra("ParteProduto", ParteProduto);
  t.Registra("ParteProdutoLista", ParteProdutoLista);
  t.Registra("PrecoParteProduto", PrecoParteProduto);
  t.Registra("BuscarPrecoParteProduto", BuscarPrecoParteProduto);
}

}  // namespace orv
