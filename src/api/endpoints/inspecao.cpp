// Quality inspection: one inspection posted by the terminal, its working data, the
// inspection types with sampling plans and checklists, and the inspection's photos.
#include <filesystem>
#include <utility>

#include "api/endpoints/registro.h"
#include "api/result_helpers.h"
#include "api/server_methods.h"
#include "common/arquivo.h"
#include "common/paths.h"
#include "common/texto.h"
#include "data/memtable.h"
#include "dm/dm.h"

namespace orv {
namespace {

// A body value that counts as given: present and not an empty (or, with `aparado`, blank)
// JSON string.
const json::Value* Informado(const json::Value& o, const std::string& chave) {
  const json::Value* v = o.Find(chave);
  if (!v) return nullptr;
  // A string counts as absent when it is blank after trimming, so "  " is skipped. Numbers,
  // booleans and null are kept.
  if (v->IsString() && Apara(v->text()).empty()) return nullptr;
  return v;
}

// The value's text form is converted by the field's own data type before it is stored.
void Atribui(TOrvField& f, const json::Value& v) { f.SetValue(ValorJSONCampo(f.DataType(), json::TextForm(v))); }

// Copies the column layout of the ERP table that dm.DBLocal names. When `extra` is given and not
// already a column, it is added as text of width `tamanho`. The returned table has no rows.
std::unique_ptr<TOrvMemTable> Estrutura(TDM& dm, const char* tabela, const char* extra, int tamanho) {
  auto base = EstruturaTabela(dm.OrvDtERP, dm.DBLocal(tabela));
  auto t = std::make_unique<TOrvMemTable>();
  t->CopyStructure(*base);
  if (extra && !base->FindField(extra)) t->AddField(extra, TFieldType::dtWideString, tamanho);
  t->CreateDataSet();
  return t;
}

// An absent key, or one that is not an array, yields a shared static empty array, so the caller's
// loop runs zero times. Because the array is static, the reference stays valid after the call.
const json::Value& Lista(const json::Value& corpo, const char* chave) {
  static const json::Value vazia = json::Value::Array();
  const json::Value* v = corpo.Find(chave);
  return v && v->IsArray() ? *v : vazia;
}

using Par = std::pair<const char*, const char*>;
// Detail columns taken from the last defect, and checklist keys with their columns.
constexpr Par kDoDefeito[] = {{"NUMERO", "NUMERO"}, {"INSUMO", "CODIGO"}, {"SETOR", "SETOR"},
                              {"LOTE", "DESCRICAO2"}, {"PARTE", "PARTE"},   {"DT_LAN", "DATA"}};
constexpr Par kDoChecklist[] = {{"ordem", "CODIGO"},      {"tipo", "CAMPO"}, {"descricao", "DESCRICAO"},
                                {"status", "DESCRICAO3"}, {"data", "DATA"}};

// Needs a non-empty `defeitos` array. Each defect becomes a DEF_MOV row, and detail, checklist and
// measure rows are built from their own lists, taking shared values from the last defect. All four
// tables go to dm.GravarInspecao in one call. Any conversion error or non-object entry is thrown
// and answered from the catch.
json::Value Inspecao(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseERP() || p.oPostJSON.size() == 0) return json::Value::Array();
  try {
    const json::Value corpo = p.oPostJSON[0].ToValue();
    // A non-object body is treated as having no defects.
    const json::Value* lista = corpo.IsObject() ? corpo.Find("defeitos") : nullptr;
    // An empty list is no inspection either.
    if (!lista || (lista->IsArray() && lista->size() == 0)) {
      dm.GeraLog("Inspeção não pode ser gravada sem defeitos");
      return ErroCliente("Inspeção não pode ser gravada sem defeitos.");
    }
    // A non-array `defeitos` that is present reaches this throw. An empty one was refused above.
    if (!lista->IsArray()) throw std::runtime_error("Invalid class typecast");
    auto defeitos = Estrutura(dm, "DEF_MOV", "INSUMO", 15);
    for (const json::Value& d : lista->items()) {
      if (!d.IsObject()) throw std::runtime_error("Invalid class typecast");
      defeitos->Append();
      for (int i = 0; i < defeitos->FieldCount(); ++i) {
        TOrvField& f = defeitos->Fields(i);
        const std::string chave = MinusculasAscii(f.FieldName());
        // A non-blank top-level value wins over the defect's own value. Example: body `setor` "3"
        // with a defect `setor` "5" stores 3 in every defect row. The defect's value is skipped
        // only when it is exactly "", so "  " from a defect is still assigned.
        if (const json::Value* v = Informado(corpo, chave)) Atribui(f, *v);
        else if (const json::Value* v2 = d.Find(chave); v2 && !(v2->IsString() && v2->text().empty())) Atribui(f, *v2);
      }
      defeitos->Post();
    }
    // `doDefeito` reads the current row, so it is fixed on the last defect here. Every later row
    // copies NUMERO and the other shared columns from it. A column the layout lacks gives an empty
    // value.
    defeitos->Last();
    auto doDefeito = [&](const char* nome) -> TOrvValor {
      TOrvField* f = defeitos->FindField(nome);
      return f ? f->Value() : TOrvValor{};
    };

    // OF2 rows for the free-form details: `nome` goes to CAMPO and `valor` to DESCRICAO. The
    // kDoDefeito columns come from the last defect, and TIPO "M" and EXISTE "S" are fixed.
    auto detalhes = Estrutura(dm, "OF2", "EXISTE", 1);
    for (const json::Value& d : Lista(corpo, "detalhes").items()) {
      if (!d.IsObject()) throw std::runtime_error("Invalid class typecast");
      detalhes->Append();
      if (const json::Value* v = d.Find("nome"); v && !(v->IsString() && v->text().empty()))
        Atribui(detalhes->FieldByName("CAMPO"), *v);
      if (const json::Value* v = d.Find("valor"); v && !(v->IsString() && v->text().empty()))
        Atribui(detalhes->FieldByName("DESCRICAO"), *v);
      for (const auto& [de, para] : kDoDefeito)
        detalhes->FieldByName(para).SetValue(doDefeito(de));
      detalhes->FieldByName("TIPO").SetAsString("M");
      detalhes->FieldByName("EXISTE").SetAsString("S");
      const TOrvValor mov = doDefeito("MOV");
      // A null MOV on the defect is stored as integer 0 instead.
      detalhes->FieldByName("MOV").SetValue(EhNulo(mov) ? TOrvValor{int64_t{0}} : mov);
      detalhes->Post();
    }

    // OF2 rows for the checklist, TIPO "I". Only keys present are assigned, and unlike the details
    // an empty string is assigned too. DESCRICAO2 gets the defect's NUMERO.
    auto checklist = Estrutura(dm, "OF2", nullptr, 0);
    for (const json::Value& c : Lista(corpo, "checklist").items()) {
      if (!c.IsObject()) throw std::runtime_error("Invalid class typecast");
      checklist->Append();
      for (const auto& [de, para] : kDoChecklist)
        if (const json::Value* v = c.Find(de)) Atribui(checklist->FieldByName(para), *v);
      checklist->FieldByName("TIPO").SetAsString("I");
      checklist->FieldByName("SETOR").SetAsString("0");
      checklist->FieldByName("PARTE").SetAsString("0");
      // MOV goes through the field-type conversion, so "0" is stored in the column's own type,
      // while SETOR and PARTE are set as text.
      checklist->FieldByName("MOV").SetValue(ValorJSONCampo(checklist->FieldByName("MOV").DataType(), "0"));
      checklist->FieldByName("DESCRICAO2").SetValue(doDefeito("NUMERO"));
      checklist->Post();
    }

    // Every DEF_MEDIDAS column is filled from the same-named lower-case key. NUMERO is then
    // overwritten with the last defect's, whatever the client sent.
    auto medidas = Estrutura(dm, "DEF_MEDIDAS", nullptr, 0);
    for (const json::Value& m : Lista(corpo, "medidas").items()) {
      if (!m.IsObject()) throw std::runtime_error("Invalid class typecast");
      medidas->Append();
      for (int i = 0; i < medidas->FieldCount(); ++i) {
        TOrvField& f = medidas->Fields(i);
        if (const json::Value* v = m.Find(MinusculasAscii(f.FieldName()))) Atribui(f, *v);
      }
      medidas->FieldByName("NUMERO").SetValue(doDefeito("NUMERO"));
      medidas->Post();
    }

    // Failure is read from dm.sErro, not from the returned number.
    const std::string lancamento = dm.GravarInspecao(*defeitos, *detalhes, *checklist, *medidas);
    if (!dm.sErro.empty()) return ErroCliente("Erro ao inserir inspeção: " + dm.sErro);
    dm.GeraLog("Inspeção lancamento " + lancamento + " inserida com sucesso");
    auto o = json::Value::Object();
    o.Add("resultado", json::Value::String("Inspeção cadastrada com sucesso"));
    o.Add("lancamento", json::Value::String(lancamento));
    auto a = json::Value::Array();
    a.Push(std::move(o));
    return a;
  } catch (const std::exception& e) {
    dm.GeraLog(std::string("Erro ao processar inspeção. ") + e.what());
    return ErroCliente("Erro ao processar inspeção: " + LimpaTextoJSON(e.what()));
  }
}

// Sends the two query results, `ops` and `medidas`, together in a single object.
json::Value BuscarCargaInspecao(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  TOrvQuery ops(&dm.OrvDtERP), medidas(&dm.OrvDtERP);
  const std::string erro = dm.BuscarCargaInspecao(ops, medidas);
  if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));
  // The whole load goes out unpaged: written as text while the rows are read.
  auto o = json::Value::Object();
  o.Add("ops", MontaJSONConsultaEscrita(ops));
  o.Add("medidas", MontaJSONConsultaEscrita(medidas));
  auto a = json::Value::Array();
  a.Push(std::move(o));
  return a;
}

// True for exactly five integer types. Any type matched by neither this nor Decimal is written as
// text by LinhaTipo.
bool Inteiro(TFieldType t) {
  using T = TFieldType;
  return t == T::dtInt16 || t == T::dtInt32 || t == T::dtInt64 || t == T::dtUInt16 || t == T::dtUInt32;
}
bool Decimal(TFieldType t) {
  using T = TFieldType;
  return t == T::dtSingle || t == T::dtDouble || t == T::dtCurrency || t == T::dtBCD || t == T::dtFmtBCD;
}

// The current row without the column that names its type.
json::Value LinhaTipo(TOrvQuery& q, const std::string& fora) {
  auto o = json::Value::Object();
  for (int i = 0; i < q.FieldCount(); ++i) {
    TOrvField& f = q.Fields(i);
    const std::string chave = MinusculasAscii(f.FieldName());
    if (chave == fora) continue;
    // Null numbers become 0 or 0.0. Text is trimmed and passed through LimpaTextoJSON. Keys are
    // the lower-cased column names.
    if (Inteiro(f.DataType())) o.Add(chave, json::Value::Int(f.IsNull() ? 0 : f.AsLargeInt()));
    else if (Decimal(f.DataType())) o.Add(chave, json::Value::Double(f.IsNull() ? 0.0 : f.AsFloat()));
    else o.Add(chave, json::Value::String(LimpaTextoJSON(Apara(f.AsString()))));
  }
  return o;
}

// The rows of `q` that belong to `chave`, read as a merge: both lists are sorted by type.
json::Value RowsDoTipo(TOrvQuery& q, TOrvField& coluna, const std::string& chave, const std::string& fora) {
  auto r = json::Value::Array();
  // Compares the trimmed column text, so padded codes still match.
  auto pertence = [&] { return Apara(coluna.AsString()) == chave; };
  // When the cursor is not already on this type, the rows are searched again from the first row.
  if (!q.Eof() && !pertence()) {
    // A search that finds nothing leaves the list where it was, for the next type.
    const int aqui = q.RecNo();
    // Scanning from the first row finds a type even when the rows are out of step with `tipos`, at
    // the cost of a full pass.
    for (q.First(); !q.Eof() && !pertence(); q.Next()) {
    }
    if (q.Eof()) q.SetRecNo(aqui);
    if (!pertence()) return r;
  }
  // Collects the contiguous run for this type and leaves the cursor on the row after it, ready for
  // the next type. Example: sample rows A, A, B and types A, C, B. A takes two rows. C finds
  // nothing and the cursor goes back to B. B then takes the last row.
  for (; !q.Eof() && pertence(); q.Next()) r.Push(LinhaTipo(q, fora));
  return r;
}

// Walks the types in order and attaches each type's sample rows and checklist rows through
// RowsDoTipo. Both of those cursors carry over from one type to the next.
json::Value TipoInspecaoLista(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  TOrvQuery tipos(&dm.OrvDtERP), amostras(&dm.OrvDtERP), checklist(&dm.OrvDtERP);
  const std::string erro = dm.BuscarTipoInspecaoLista(tipos, amostras, checklist);
  if (!Apara(erro).empty()) return ErroCliente(LimpaTextoJSON(erro));
  // The field references follow their cursor, so each read gives the current row's value.
  TOrvField& tipoAmostra = amostras.FieldByName("TIPO_INSP");
  TOrvField& codigoChecklist = checklist.FieldByName("CODIGO");
  auto a = json::Value::Array();
  // Both cursors start at the first row, since RowsDoTipo continues from wherever the previous
  // type left them.
  amostras.First();
  checklist.First();
  for (tipos.First(); !tipos.Eof(); tipos.Next()) {
    const std::string codigo = Apara(tipos.FieldByName("CODIGO").AsString());
    auto o = json::Value::Object();
    o.Add("codigo", json::Value::String(LimpaTextoJSON(codigo)));
    o.Add("descricao", json::Value::String(LimpaTextoJSON(Apara(tipos.FieldByName("DESCRICAO").AsString()))));
    o.Add("qtde_amostra", RowsDoTipo(amostras, tipoAmostra, codigo, "tipo_insp"));
    // Checklist codes carry an "I" prefix, so type "07" matches CODIGO "I07". The `codigo` column
    // is left out of each checklist row.
    o.Add("checklist", RowsDoTipo(checklist, codigoChecklist, "I" + codigo, "codigo"));
    a.Push(std::move(o));
  }
  return a;
}

json::Value Executou(const std::string& erro) {
  auto o = json::Value::Object();
  // `executou` is the text "true" or "false", not a JSON boolean. `erro` is present only on
  // failure.
  o.Add("executou", json::Value::String(erro.empty() ? "true" : "false"));
  if (!erro.empty()) o.Add("erro", json::Value::String(erro));
  auto a = json::Value::Array();
  a.Push(std::move(o));
  return a;
}

// Does not use the database. It has three stages, each with its own catch and message: reading the
// body, making the folder, and writing the files. Images are numbered from 1 in array order.
// Example: ordem "123", lancamento "9" and two images give 123_9_1.jpg and 123_9_2.jpg in
// arquivos/inspecao/123. Without a lancamento the names are 123_1.jpg and so on.
json::Value GravaImagensInspecao(TParametros& p) {
  const std::string erroJSON = "Erro ao ler o JSON no corpo da requisição: ";
  std::string ordem, lancamento;
  json::Value imagens;
  try {
    if (p.oPostJSON.size() == 0 || !p.oPostJSON[0].IsObject()) throw std::runtime_error("Invalid class typecast");
    const json::Value corpo = p.oPostJSON[0].ToValue();
    const json::Value* v = corpo.Find("imagens");
    if (!v || !v->IsArray()) throw std::runtime_error("imagens inválido.");
    // Copied out because `corpo` ends with this try block.
    imagens = *v;
    v = corpo.Find("numeroOrdemFabricacao");
    if (!v) throw std::runtime_error("numeroOrdemFabricacao inválido.");
    // Works from the text form with quotes removed, so a number and a string are both accepted.
    ordem = TiraAspas(json::TextForm(*v));
    if (const json::Value* l = corpo.Find("numeroLancamento")) lancamento = TiraAspas(json::TextForm(*l));
  } catch (const std::exception& e) {
    return Executou(erroJSON + e.what());
  }
  // Both become part of a path: checked before any folder is made.
  if (!NomeArquivoSeguro(ordem)) return Executou(erroJSON + "numeroOrdemFabricacao inválido.");
  if (!lancamento.empty() && !NomeArquivoSeguro(lancamento)) return Executou(erroJSON + "numeroLancamento inválido.");

  std::filesystem::path pasta;
  try {
    pasta = CaminhoHome("arquivos/inspecao/" + ordem);
    std::filesystem::create_directories(pasta);
  } catch (const std::exception& e) {
    return Executou(std::string("Erro ao criar os diretorios de armazenamento das imagens: ") + e.what());
  }
  try {
    int n = 0;
    for (const json::Value& img : imagens.items()) {
      ++n;
      const std::string nome =
          ordem + "_" + (lancamento.empty() ? "" : lancamento + "_") + std::to_string(n) + ".jpg";
      // Each entry's text, unquoted, is decoded as MIME base64. A failure stops the loop, and
      // files already written stay on disk.
      GravaArquivoSubstituindo(pasta / nome, DecodificaBase64MIME(TiraAspas(json::TextForm(img))));
    }
  } catch (const std::exception& e) {
    return Executou(std::string("Erro na gravação das imagens: ") + e.what() + ".");
  }
  return Executou("");
}

}  // namespace

void RegistraOperacoesInspecao(TabelaOperacoes& t) {
  t.Registra("Inspecao", Inspecao,
             {.escrita = true,
              .corpo = {arg::Lista("defeitos", kObrigatorio), arg::Lista("detalhes"), arg::Lista("checklist"),
                        arg::Lista("medidas")},
              .resposta = {"resultado", "lancamento"}});
  t.Registra("BuscarCargaInspecao", BuscarCargaInspecao, {.resposta = {"ops", "medidas"}});
  t.Registra("TipoInspecaoLista", TipoInspecaoLista,
             {.resposta = {"codigo", "descricao", "qtde_amostra", "checklist"}});
  t.Registra("GravaImagensInspecao", GravaImagensInspecao,
             {.escrita = true,
              .corpo = {arg::Lista("imagens", kObrigatorio), arg::Texto("numeroOrdemFabricacao", kObrigatorio),
                        arg::Texto("numeroLancamento")},
              .resposta = {"executou", "erro"}});
}

}  // namespace orv
