// Product engineering: registering a product with its colours, or changing its descriptive
// data; the technical sheet, prints, combinations, parts and part prices; product and print
// pictures.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/endpoints/registro.h"
#include "api/result_helpers.h"
#include "api/server_methods.h"
#include "api/skeletons.h"
#include "common/arquivo.h"
#include "common/ini.h"
#include "common/miniatura.h"
#include "common/paths.h"
#include "common/texto.h"
#include "data/memtable.h"
#include "data/query.h"
#include "dm/dm.h"

namespace orv {
namespace {

// Implements the product-engineering operations: products, technical sheets, materials, prints,
// combinations, parts with their prices, and the pictures of products and prints. Writes copy the
// body into in-memory tables shaped like ERP tables and pass them to a TDM method whose returned
// text is the error; empty text means success, and the answer is then read back from the table.
// Reads have a TDM lookup fill one or two queries, then nest child rows such as colours, layers or
// sectors under their parent rows by matching trimmed key columns. Pictures are files below
// arquivos in the home folder: uploads check the code, decode the picture and write it, and the
// download reads each file, shrinks it and re-encodes it.
size_t Caracteres(const std::string& s) {
  size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The code's length is counted in UTF-8 characters, not bytes. For example, "AÇÃO" counts as 4
// although it takes 6 bytes.
json::Value Produto(TParametros& p) {
  TDM& dm = *p.oDM;
  try {
    // The connection check is inside the try, so an exception it raises is answered like any
    // other.
    if (!dm.ConectaBaseERP() || p.oPostJSON.size() == 0) return json::Value::Array();
    const json::Value corpo = p.oPostJSON[0].ToValue();
    // The exception ends in the catch below, which answers "Erro ao processar produto: " followed
    // by its text.
    if (!corpo.IsObject()) throw std::runtime_error("Invalid class typecast");
    // Refused before the table is even read: the column holds 15 characters.
    if (const json::Value* c = corpo.Find("codigo"); c && Caracteres(ValorJSONTexto(*c, true)) > 15)
      return ErroCliente("Erro ao inserir Produto: codigo inválido.");

    // produto receives one new record, filled from the body.
    auto produto = EstruturaTabela(dm.OrvDtERP, dm.DBLocal("PRODUTO"));
    produto->Append();
    for (int i = 0; i < produto->FieldCount(); ++i) {
      TOrvField& campo = produto->Fields(i);
      // Body keys are the lower-cased column names. A column whose key is absent is left unset.
      const std::string chave = MinusculasAscii(campo.FieldName());
      const json::Value* v = corpo.Find(chave);
      if (!v) continue;
      const std::string texto = json::TextForm(*v);
      // The text form of an empty JSON string is "", so "descricao": "" leaves the column unset,
      // while " " (a space) is still written.
      if (Apara(texto) == "\"\"") continue;
      // The situation is looked up by its description, which keeps its case.
      if (chave == "status")
        campo.SetAsString(ValorJSONTexto(texto, false));
      else
        campo.SetValue(ValorJSONCampo(campo.DataType(), texto));
    }
    produto->Post();

    std::string cores;
    // The colours are joined in their JSON text form, so ["AZ","VM"] becomes "AZ","VM", quotes
    // included. A cor that is not an array is ignored.
    if (const json::Value* lista = corpo.Find("cor"); lista && lista->IsArray())
      for (const json::Value& c : lista->items())
        cores += (cores.empty() ? "" : ",") + json::TextForm(c);

    bool inclusao = false;
    // dm.Produto sets inclusao, which picks the confirmation text. An error that is blank after
    // trimming counts as success.
    const std::string erro = dm.Produto(*produto, cores, inclusao);
    if (!Apara(erro).empty())
      return ErroCliente(LimpaTextoJSON("Erro ao inserir Produto: " + erro));
    produto->First();
    auto o = json::Value::Object();
    o.Set("resultado", json::Value::String(inclusao ? "Produto cadastrado com sucesso."
                                                    : "Produto alterado com sucesso."));
    // The code is read back from the table after dm.Produto, not taken from the body.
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

// Product and print pictures, defined at the end of the file.
json::Value ImagemProduto(TParametros& p);
json::Value EstampaImagem(TParametros& p);
json::Value CarregaImagemProduto(TParametros& p);
// --- Technical sheet -----------------------------------------------------------------

// The structure of `tabela` plus the sheet's working columns.
std::unique_ptr<TOrvMemTable> TabelaDeTrabalho(TDM& dm, const char* tabela) {
  TOrvQuery q(&dm.OrvDtERP);
  // "1 = 2" returns no rows; the query only provides the column layout to copy.
  q.SQL.Add("SELECT * FROM " + dm.DBLocal(tabela) + " WHERE 1 = 2");
  q.Open();
  auto tb = std::make_unique<TOrvMemTable>();
  tb->CopyStructure(q);
  // EXISTE starts false for every row. ID_INTERNO ties each colour row to its sheet line.
  tb->AddField("EXISTE", TFieldType::dtBoolean);
  tb->AddField("ID_INTERNO", TFieldType::dtInt32);
  // The data set is created only after both working columns have been added.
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
    // Field names are lower-cased before the lookup, so the entries in pular must be lower-case.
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
    // The body root itself holds the sheet lines, not its first element as in the other writes.
    const json::Value corpo = p.oPostJSON.Root().ToValue();
    auto linhas = TabelaDeTrabalho(dm, "PCPFT2");
    auto cores = TabelaDeTrabalho(dm, "PCPFT3");
    int posicao = 0;
    for (const json::Value& linha : corpo.items()) {
      // A line that is not an object stops the whole request before anything reaches the TDM.
      if (!linha.IsObject()) throw std::runtime_error("Invalid class typecast");
      linhas->Append();
      PreencheDoObjeto(*linhas, linha);
      linhas->FieldByName("EXISTE").SetAsBoolean(false);
      // Lines are numbered by their position in the body. For example, every colour of the second
      // line carries ID_INTERNO 1.
      linhas->FieldByName("ID_INTERNO").SetAsInteger(posicao);
      linhas->Post();
      if (const json::Value* lista = linha.Find("cor"); lista && lista->IsArray())
        for (const json::Value& cor : lista->items()) {
          if (!cor.IsObject()) throw std::runtime_error("Invalid class typecast");
          cores->Append();
          // A colour row first takes the line's values (except cor and cor_i) and then the colour
          // object's own values, so the colour's values win where both give the same key.
          PreencheDoObjeto(*cores, linha, {"cor", "cor_i"});
          PreencheDoObjeto(*cores, cor);
          cores->FieldByName("EXISTE").SetAsBoolean(false);
          cores->FieldByName("ID_INTERNO").SetAsInteger(posicao);
          cores->Post();
        }
      ++posicao;
    }
    // The TDM receives both tables complete; nothing is written while the body is being read.
    const std::string erro = dm.FichaTecnicaProduto(*linhas, *cores);
    if (!Apara(erro).empty()) return ErroCliente(LimpaTextoJSON("Erro ao inserir ficha técnica: " + erro));
    auto insumos = json::Value::Array();
    // The answer lists the lines as they stand after dm.FichaTecnicaProduto, without the two
    // working columns.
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
  // A missing connection answers an empty array even when codigo is missing.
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
    // codigo is dropped from each line because the answer carries it once at the top.
    json::Value linha = LinhaTipada(q, {"codigo"});
    // The newline keeps keys apart: insumo "A" with id "12" and insumo "A1" with id "2" give
    // different keys.
    const std::string chave = Apara(q.FieldByName("INSUMO").AsString()) + '\n' + Apara(q.FieldByName("ID").AsString());
    auto lista = json::Value::Array();
    // The whole colour query is scanned again for every line.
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
  // data is the only required filter; codigo and pagina may be empty.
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
      // recno is left out of each answered row.
      if (chave == "recno") continue;
      const std::string texto = LimpaTextoJSON(Apara(q.Fields(i).AsString()));
      // The cor column's text is parsed as a JSON list. Every other column is sent as trimmed,
      // cleaned text.
      o.Add(chave, chave == "cor" ? ListaJSON(texto) : json::Value::String(texto));
    }
    r.Push(std::move(o));
  }
  return r;
}

// --- Prints ------------------------------------------------------------------------------

json::Value Estampa(TParametros& p) {
  // This lambda takes the answer object as well, so that it can add the code of the print it
  // wrote.
  return Escrita(p,
                 {.tabela = "ESTAMPA",
                  .prefixo = "Não foi possível processar estampa: ",
                  .confirmacao = "Estampa cadastrada com sucesso.",
                  .soPrimeiro = true},
                 [](TDM& dm, TOrvMemTable& tb, json::Value& resposta) {
                   std::string erro = dm.Estampa(tb);
                   if (!erro.empty()) return LimpaTextoJSON(erro);
                   // The code is read back from the table's first record after dm.Estampa.
                   tb.First();
                   resposta.Add("estampa", json::Value::String(tb.FieldByName("CODIGO").AsString()));
                   return std::string();
                 });
}

json::Value EstampaLista(TParametros& p) {
  const std::string data = p.Filtro("data");
  TChecagem semData{Apara(data).empty(), "Parâmetro de consulta inválido: data."};
  TDM& dm = *p.oDM;
  // Without data, the connection is still checked first: no connection gives an empty array, and
  // otherwise the refusal is logged and answered.
  if (semData.falhou) {
    if (!dm.ConectaBaseERP()) return json::Value::Array();
    dm.GeraLog(semData.mensagem);
    return ErroCliente("Não foi possível buscar estampa: " + semData.mensagem);
  }
  // The list has no checks left to run, because data has already been tested.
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
    // Only presence is checked: a codigo given as "" passes here and reaches the TDM as empty
    // text.
    if (!corpo.Find("codigo")) return ErroCliente(prefixo + "codigo inválido.");
    if (!corpo.Find("estampa")) return ErroCliente(prefixo + "estampa inválida.");
    auto cores = EstruturaTabela(dm.OrvDtERP, dm.DBLocal("EST_QUADRO"));
    // Each entry of cores becomes a row of the table. A cores that is not an array leaves the
    // table empty.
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
  // Matches keys that start with "camada": "camada1" matches, "subcamada" does not.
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
  // This refusal is answered without being logged.
  if (Apara(codigo).empty())
    return ErroCliente("Erro ao buscar combinações: " + ParametroInvalido("codigo"));
  TOrvQuery q(&dm.OrvDtERP);
  const std::string erro = dm.BuscarCombinacao(codigo, q);
  if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));
  // Matches "cor" anywhere in a key, so "cor_i" and "descor" both match.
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
  // There is no check: an empty codigo is passed on to the TDM as it is.
  return Leitura(p, {}, [&](TDM& dm, TOrvQuery& q) { return dm.ParteProdutoLista(codigo, q); });
}

// A price as the client may write it (12.5, "12,5"): the number it reads as, or nothing when
// it reads as none.
bool LePreco(const std::string& texto, double& valor) {
  // For example, "abc" has no digit and is refused; "0,00" holds only zeros and separators and is
  // taken as 0. "x0" has a digit, but the x clears soZeros, so it is taken only when
  // TextoParaNumero reads it as non-zero.
  const std::string s = Apara(texto);
  bool digito = false, soZeros = true;
  for (char c : s) {
    if (c >= '0' && c <= '9') digito = true;
    // soZeros stays true only while every character is 0, '.', ',', '+' or '-'. An empty text has
    // no digit and is refused.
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
    // codigo and numero are copied into every row written below.
    const std::string codigo = TextoCru(corpo, "codigo"), numero = TextoCru(corpo, "numero");
    auto tb = EstruturaTabela(dm.OrvDtERP, dm.DBLocal("TABELA"));
    // parte carries over between parts: a part without its own parte keeps the previous one's
    // name. The first part without one uses "".
    std::string parte;
    if (const json::Value* partes = corpo.Find("partes"); partes && partes->IsArray())
      for (const json::Value& pt : partes->items()) {
        if (!pt.IsObject()) throw std::runtime_error("Invalid class typecast");
        if (pt.Find("parte")) parte = TextoCru(pt, "parte");
        const json::Value* setores = pt.Find("setores");
        // A part without a setores array adds no rows.
        if (!setores || !setores->IsArray()) continue;
        for (const json::Value& s : setores->items()) {
          if (!s.IsObject()) throw std::runtime_error("Invalid class typecast");
          tb->Append();
          for (int i = 0; i < tb->FieldCount(); ++i) {
            TOrvField& f = tb->Fields(i);
            // Each sector's keys are the lower-cased column names.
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
          // These three are set after the loop, so values the sector gave for CODIGO, NUMERO or
          // PARTE are replaced.
          tb->FieldByName("CODIGO").SetAsString(codigo);
          tb->FieldByName("NUMERO").SetAsString(numero);
          tb->FieldByName("PARTE").SetAsString(parte);
          tb->Post();
        }
      }
    // With no sectors at all the table is still passed on, empty.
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
  // codigo and numero are taken from the first row.
  q.First();
  auto o = json::Value::Object();
  o.Add("codigo", json::Value::String(LimpaTextoJSON(Apara(q.FieldByName("CODIGO").AsString()))));
  o.Add("numero", json::Value::String(LimpaTextoJSON(Apara(q.FieldByName("NUMERO").AsString()))));
  // Every price list's rows under the first row's list, one entry per part.
  std::vector<std::string> ordem;
  // setores[i] holds the rows of the part stored in ordem[i].
  std::vector<json::Value> setores;
  for (; !q.Eof(); q.Next()) {
    const std::string parte = Apara(q.FieldByName("PARTE").AsString());
    // Parts appear in the order in which they first occur. Rows with parts A, B, A give A with two
    // rows, then B with one.
    auto it = std::find(ordem.begin(), ordem.end(), parte);
    if (it == ordem.end()) {
      ordem.push_back(parte);
      setores.push_back(json::Value::Array());
      // The iterator is set again from ordem, because push_back may have invalidated the one
      // returned by find.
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
  t.Registra("Produto", Produto,
             {.escrita = true,
              .corpo = {arg::Texto("codigo"), arg::Lista("cor")},
              .resposta = {"resultado", "produto"},
              .resumo = "Uma linha de PRODUTO."});

  // Both uploads take these two fields; the product upload adds the padrao flag.
  const std::vector<TArgumento> imagem = {arg::Texto("codigo", kObrigatorio), arg::Texto("imagem", kObrigatorio)};
  t.Registra("ImagemProduto", ImagemProduto,
             {.escrita = true, .corpo = {imagem[0], imagem[1], arg::Flag("padrao")}, .resposta = {"resultado"}});
  t.Registra("EstampaImagem", EstampaImagem, {.escrita = true, .corpo = imagem, .resposta = {"resultado"}});
  t.Registra("CarregaImagemProduto", CarregaImagemProduto,
             {.query = {arg::Texto("codigo", kObrigatorio), arg::Texto("tipo_item"), arg::Flag("img_padrao")},
              .resposta = {"codigo", "imagens"}});
  t.Registra("FichaTecnicaProduto", FichaTecnicaProduto,
             {.escrita = true, .corpo = {arg::Lista("cor")}, .resposta = {"resultado", "insumos"}});
  t.Registra("BuscarFichaTecnicaProduto", BuscarFichaTecnicaProduto,
             {.query = {arg::Texto("codigo", kObrigatorio), arg::Texto("parte"), arg::Texto("insumo")},
              .resposta = {"codigo", "insumos"}});
  t.Registra("MaterialLista", MaterialLista,
             {.query = {arg::Data("data", kObrigatorio), arg::Texto("codigo"), arg::Inteiro("pagina")}});
  t.Registra("Estampa", Estampa,
             {.escrita = true, .resposta = {"resultado", "estampa"}, .resumo = "Uma linha de ESTAMPA."});
  t.Registra("EstampaLista", EstampaLista, {.query = {arg::Data("data", kObrigatorio)}});
  t.Registra("EstampaProduto", EstampaProduto,
             {.escrita = true,
              .corpo = {arg::Texto("codigo", kObrigatorio), arg::Texto("estampa", kObrigatorio),
                        arg::Texto("observacao"), arg::Lista("cores")},
              .resposta = {"resultado"}});
  t.Registra("BuscarEstampaProduto", BuscarEstampaProduto,
             {.query = {arg::Texto("produto", kObrigatorio), arg::Texto("estampa")},
              .resposta = {"produto", "estampa", "observacao", "cores"}});
  t.Registra("Combinacao", Combinacao,
             {.escrita = true, .resposta = {"resultado"}, .resumo = "Linhas de COMBINACAO."});
  t.Registra("BuscarCombinacao", BuscarCombinacao, {.query = {arg::Texto("codigo", kObrigatorio)}});
  t.Registra("ParteProduto", ParteProduto,
             {.escrita = true, .resposta = {"resultado"}, .resumo = "Linhas de PRO_FLUXO."});
  t.Registra("ParteProdutoLista", ParteProdutoLista, {.query = {arg::Texto("codigo")}});
  t.Registra("PrecoParteProduto", PrecoParteProduto,
             {.escrita = true,
              .corpo = {arg::Texto("codigo", kObrigatorio), arg::Texto("numero", kObrigatorio),
                        arg::Lista("partes")},
              .resposta = {"resultado"}});
  t.Registra("BuscarPrecoParteProduto", BuscarPrecoParteProduto,
             {.query = {arg::Texto("codigo", kObrigatorio)}, .resposta = {"codigo", "numero", "partes"}});
}

// --- Product and print pictures -------------------------------------------------------
// Files below `arquivos` in the home directory, not rows: uploads check the code in the ERP
// and write the decoded bytes as they came; the download re-encodes each picture small.

namespace {

namespace fs = std::filesystem;

// A body value as text: absent and empty strings count as not given.
bool TextoDoCorpo(const json::Value& corpo, const char* chave, bool campo, std::string& valor) {
  const json::Value* v = corpo.Find(chave);
  if (!v) return false;
  // With campo set, the value is converted as a text column would take it, and a result that is
  // not a string reads as "". Otherwise, quotes are stripped from its text form.
  if (campo) {
    const TOrvValor t = ValorJSONCampo(TFieldType::dtWideString, json::TextForm(*v));
    valor = std::holds_alternative<std::string>(t) ? std::get<std::string>(t) : std::string();
  } else {
    valor = TiraAspas(json::TextForm(*v));
  }
  // A value given as empty text counts as not given.
  return !valor.empty();
}

bool ExisteCodigo(TDM& dm, const char* tabela, const std::string& codigo) {
  TOrvQuery q(&dm.OrvDtERP);
  q.SQL.Add("SELECT CODIGO");
  q.SQL.Add("FROM " + dm.DBLocal(tabela));
  q.SQL.Add("WHERE CODIGO = " + QuotedStr(codigo));
  q.Open();
  // Any matching row is enough.
  return !q.Eof();
}

// The folder below the home, each level made when missing (found in any letter case).
fs::path PastaDaHome(const std::string& relativa) {
  const fs::path pasta = CaminhoHome(relativa);
  // Levels that already exist are kept. A failure to create one throws, which the upload's catch
  // turns into an error answer.
  fs::create_directories(pasta);
  return pasta;
}

struct TextosUpload {
  // The text that starts every error answer and log line of this upload.
  const char* prefixo;
  // The ERP table in which the code must exist.
  const char* tabela;
};

// Both uploads: the code (pattern first, so nothing odd reaches SQL or a path; then the
// table), the picture, then the file.
json::Value GravaImagem(TParametros& p, const TextosUpload& textos, bool codigoComoCampo,
                        const std::function<void(const std::string&, const std::string&)>& grava) {
  TDM& dm = *p.oDM;
  const std::string prefixo = textos.prefixo;
  try {
    if (!dm.ConectaBaseERP() || p.oPostJSON.size() == 0) return json::Value::Array();
    const json::Value corpo = p.oPostJSON[0].ToValue();
    if (!corpo.IsObject()) throw std::runtime_error("Invalid class typecast");
    std::string codigo, imagem;
    if (!TextoDoCorpo(corpo, "codigo", codigoComoCampo, codigo) || !CodigoArquivoSeguro(codigo) ||
        !ExisteCodigo(dm, textos.tabela, codigo))
      return ErroCliente(prefixo + "codigo inválido.");
    if (!TextoDoCorpo(corpo, "imagem", false, imagem))
      return ErroCliente(prefixo + "imagem inválida.");
    // A failure to decode or to write throws and ends in the catch below.
    grava(codigo, DecodificaBase64MIME(imagem));
    return Resultado("Imagem gravada com sucesso.");
  } catch (const std::exception& e) {
    dm.GeraLog(prefixo + e.what());
    return ErroCliente(LimpaTextoJSON(prefixo + e.what()));
  }
}

json::Value ImagemProduto(TParametros& p) {
  std::string padrao;
  // padrao is read only when the first element is an object; otherwise it stays "" and the picture
  // goes to the documents folder.
  if (p.oPostJSON.size() > 0 && p.oPostJSON[0].IsObject())
    TextoDoCorpo(p.oPostJSON[0].ToValue(), "padrao", true, padrao);
  return GravaImagem(p, {"Erro ao processar imagem do produto: ", "PRODUTO"}, true,
                     [&](const std::string& codigo, const std::string& bytes) {
                       // Only padrao "S" replaces the product's main picture. Any other value adds
                       // a new file under the product's documents folder.
                       if (padrao == "S") {
                         GravaArquivoSubstituindo(
                             PastaDaHome("arquivos/imagens/produto") / (codigo + ".jpg"), bytes);
                         return;
                       }
                       GravaArquivoNovo(
                           PastaDaHome("arquivos/documentos/produto/" + codigo),
                           [&](int n) {
                             // The name function gives code.jpg for 0 and code(n).jpg after it.
                             // For example, code P1 with n 2 gives P1(2).jpg.
                             return n == 0 ? codigo + ".jpg"
                                           : codigo + "(" + std::to_string(n) + ").jpg";
                           },
                           bytes);
                     });
}

json::Value EstampaImagem(TParametros& p) {
  return GravaImagem(p, {"Não foi possível processar imagem estampa: ", "ESTAMPA"}, false,
                     [](const std::string& codigo, const std::string& bytes) {
                       // A print has a single picture, which each upload replaces.
                       GravaArquivoSubstituindo(
                           PastaDaHome("arquivos/imagens/estampa") / (codigo + ".jpg"), bytes);
                     });
}

// Where downloads read: [Caminho] path, relative to the home when not absolute; the home
// itself, where uploads write, when it is empty.
fs::path RaizImagens() {
  const fs::path orv = CaminhoHome("Orv.ini");
  // Orv.ini is used when it exists; brisca.ini otherwise.
  const auto ini = IniEmCache(fs::exists(orv) ? orv : CaminhoHome("brisca.ini"));
  const std::string raiz = Apara(ini->ReadString("Caminho", "path", ""));
  // An absolute path works here because appending an absolute path to a std::filesystem::path
  // yields that path alone.
  return raiz.empty() ? HomeDir() : HomeDir() / raiz;
}

std::string LeArquivo(const fs::path& arquivo) {
  // The file is read in binary mode, whole, through rdbuf.
  std::ifstream f(arquivo, std::ios::binary);
  if (!f) throw std::runtime_error("Não foi possível abrir " + arquivo.string());
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Client text and file names in a log line: one line, bounded.
std::string ParaLog(std::string_view texto) {
  // The text is cut at 400 bytes, which may split a multi-byte character. Control characters and
  // DEL become '?'.
  std::string r(texto.substr(0, 400));
  for (char& c : r)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return r;
}

// The picture as the download sends it; null (logged) when it cannot be read.
json::Value ImagemCodificada(TDM& dm, const fs::path& arquivo) {
  try {
    // Any failure to read, shrink or encode the file gives null instead of throwing.
    return json::Value::String(Base64Bytes(MiniaturaJPEG(LeArquivo(arquivo))));
  } catch (const std::exception& e) {
    dm.GeraLog("Erro ao carregar imagem " + ParaLog(arquivo.string()) + ": " + ParaLog(e.what()));
    return json::Value::Null();
  }
}

json::Value EntradaImagem(json::Value imagem, const std::string& arquivo) {
  auto o = json::Value::Object();
  o.Add("imagem", std::move(imagem));
  o.Add("arquivo", json::Value::String(LimpaTextoJSON(arquivo)));
  return o;
}

bool NomeDeImagem(const std::string& nome) {
  const std::string m = MaiusculasAscii(nome);
  return m.find(".JPEG") != std::string::npos || m.find(".JPG") != std::string::npos ||
         m.find(".PNG") != std::string::npos;
}

json::Value CarregaImagemProduto(TParametros& p) {
  TDM& dm = *p.oDM;
  const std::string codigo = p.Filtro("codigo");
  // Only tipo_item "P" reads the product folder. Anything else, an absent value included, reads
  // the material folder.
  const bool produto = p.Filtro("tipo_item") == "P";
  // img_padrao is compared without regard to ASCII case.
  const bool soPadrao = MaiusculasAscii(p.Filtro("img_padrao")) == "S";
  auto imagens = json::Value::Array();
  // The code becomes part of a path: one that could leave its folder reads as a product
  // without pictures.
  const bool seguro = CodigoArquivoSeguro(codigo);
  if (!seguro) dm.GeraLog("Código de imagem inválido: " + ParaLog(codigo));
  const fs::path raiz = RaizImagens();

  // The main entry is always added first, named code.jpg. Its picture stays null when the code is
  // unsafe, the file is missing or the file cannot be read.
  json::Value principal = json::Value::Null();
  if (seguro) {
    const fs::path arquivo = AchaCaminho(
        raiz, std::string(produto ? "arquivos/imagens/produto/" : "arquivos/imagens/material/") +
                  codigo + ".jpg");
    std::error_code ec;
    // With the error_code overload, a file-system error counts as no file instead of throwing.
    if (fs::is_regular_file(arquivo, ec)) principal = ImagemCodificada(dm, arquivo);
  }
  imagens.Push(EntradaImagem(std::move(principal), codigo + ".jpg"));

  if (seguro && produto && !soPadrao) {
    std::vector<std::pair<std::string, fs::path>> documentos;  // upper-case name, file
    std::error_code ec;
    const fs::path pasta = AchaCaminho(raiz, "arquivos/documentos/produto/" + codigo);
    // A missing folder sets ec and the loop never runs. An error while advancing ends the loop
    // early.
    for (fs::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec)) {
      std::error_code ecTipo;
      const std::string nome = it->path().filename().string();
      // A type check that fails counts as not a regular file. The name test matches ".JPG",
      // ".JPEG" or ".PNG" anywhere in the name, in any case.
      if (it->is_regular_file(ecTipo) && NomeDeImagem(nome))
        documentos.emplace_back(MaiusculasAscii(nome), it->path());
    }
    // As a file system that ignores case lists them.
    std::sort(documentos.begin(), documentos.end());
    for (const auto& [chave, arquivo] : documentos) {
      json::Value imagem = ImagemCodificada(dm, arquivo);
      // A document that cannot be read is dropped entirely, unlike the main entry, which stays
      // with a null picture.
      if (imagem.IsNull()) continue;
      imagens.Push(EntradaImagem(std::move(imagem), arquivo.filename().string()));
    }
  }

  auto o = json::Value::Object();
  o.Add("codigo", json::Value::String(LimpaTextoJSON(codigo)));
  o.Add("imagens", std::move(imagens));
  auto r = json::Value::Array();
  r.Push(std::move(o));
  return r;
}

}  // namespace

}  // namespace orv
