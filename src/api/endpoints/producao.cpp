// Production orders: the order list with parts and grid, the movement of returned pieces
// through the workshops, the lot totals of an order and its consumption sheet.
#include <algorithm>
#include <cmath>

#include "api/endpoints/registro.h"
#include "api/result_helpers.h"
#include "api/skeletons.h"
#include "common/texto.h"
#include "data/memtable.h"
#include "dm/dm.h"

namespace orv {
namespace {

// Trims and cleans the text before wrapping it, unlike the plain wrapper of the order endpoints.
json::Value Texto(const std::string& s) { return json::Value::String(LimpaTextoJSON(Apara(s))); }

// Grid columns of these types are written as quantities; the others are written as text.
bool Numerico(TFieldType t) {
  using T = TFieldType;
  return t == T::dtInt16 || t == T::dtInt32 || t == T::dtInt64 || t == T::dtUInt16 || t == T::dtUInt32 ||
         t == T::dtSingle || t == T::dtDouble || t == T::dtCurrency || t == T::dtBCD || t == T::dtFmtBCD;
}

// One column of the answer: its key already written as `"key":`; `especial` is the parts list
// in the header and a quantity in the grid.
struct TColunaOP {
  // Position of the column in its query, so each row reads its field by index, not by name.
  int indice;
  // Lowercased column name, already quoted with its colon and with a leading comma on every column
  // but the first.
  std::string chave;
  bool especial;
};

// Every non-special value goes out as a trimmed, cleaned JSON string, numbers included.
void EscreveTexto(TOrvField& f, std::string& s) { json::WriteStringTo(LimpaTextoJSON(Apara(f.AsString())), s); }

// Quantities are never shown below zero; whole ones without decimals.
void EscreveQuantidade(TOrvField& f, std::string& s) {
  // Examples: null gives 0, -3 gives 0, 12.0 gives 12, 2.5 gives 2.5. The 9e15 bound keeps whole
  // values within the range where a double converts exactly to int64.
  const double v = f.IsNull() ? 0 : f.AsFloat();
  if (v <= 0) s += '0';
  else if (v == std::floor(v) && v < 9e15) s += json::FormatInt(static_cast<int64_t>(v));
  else s += json::FormatDouble(v);
}

// A page holds a few hundred orders with their grids: the answer is written as text while the
// rows are read, with no value tree.
json::Value OPLista(TParametros& p) {
  TDM& dm = *p.oDM;
  const std::string emissao = p.Filtro("emissao"), numero = p.Filtro("numero"), pagina = p.Filtro("pagina"),
                    tipo = p.Filtro("tipo"), impof = p.Filtro("impof");
  // emissao is checked before connecting, and a blank one is logged and refused.
  if (Apara(emissao).empty()) {
    const std::string msg = ParametroInvalido("emissao");
    dm.GeraLog(msg);
    return ErroCliente(msg);
  }
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  TOrvQuery q(&dm.OrvDtERP), itens(&dm.OrvDtERP);
  // dm.OPLista fills both the header query and the grid query.
  const std::string erro = dm.OPLista(emissao, numero, pagina, tipo, impof, q, itens);
  if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));

  // Builds the column list of a query, skipping the names in `fora`. In the header only "partes"
  // is special; in the grid every numeric column is.
  auto colunas = [](TOrvQuery& c, bool cabecalho, std::initializer_list<const char*> fora) {
    std::vector<TColunaOP> r;
    for (int i = 0; i < c.FieldCount(); ++i) {
      const std::string nome = MinusculasAscii(c.Fields(i).FieldName());
      if (std::find(fora.begin(), fora.end(), nome) != fora.end()) continue;
      r.push_back({i, (r.empty() ? "\"" : ",\"") + nome + "\":", cabecalho ? nome == "partes" : Numerico(c.Fields(i).DataType())});
    }
    return r;
  };
  const std::vector<TColunaOP> cabecalho = colunas(q, true, {}),
                               grade = colunas(itens, false, {"numero", "dt_inicio", "acrescimo"});
  // The field references are taken once and then follow each row as the cursors move.
  TOrvField& numeroCabecalho = q.FieldByName("NUMERO");
  TOrvField& numeroItem = itens.FieldByName("NUMERO");

  std::string s = "[";
  // The grid cursor starts once and only moves forward across all orders, so each grid row is read
  // exactly once.
  itens.First();
  for (q.First(); !q.Eof(); q.Next()) {
    if (s.size() > 1) s += ',';
    s += '{';
    for (const TColunaOP& c : cabecalho) {
      s += c.chave;
      TOrvField& f = q.Fields(c.indice);
      // "partes" is written as the JSON list ListaJSON builds from its text, not as a string.
      if (c.especial) json::WriteTo(ListaJSON(Apara(f.AsString())), s);
      else EscreveTexto(f, s);
    }
    // Both lists run in date and number order: the header's items follow in step.
    s += ",\"itens\":[";
    const std::string numeroOP = numeroCabecalho.AsString();
    // Example: headers 10 and 11 with grid rows 10, 10, 11 give order 10 two items and order 11
    // one. Numbers are compared as text.
    for (bool primeiro = true; !itens.Eof() && numeroItem.AsString() == numeroOP; itens.Next(), primeiro = false) {
      s += primeiro ? "{" : ",{";
      for (const TColunaOP& c : grade) {
        s += c.chave;
        TOrvField& f = itens.Fields(c.indice);
        if (c.especial) EscreveQuantidade(f, s);
        else EscreveTexto(f, s);
      }
      s += '}';
    }
    s += "]}";
  }
  s += ']';
  // The finished text is handed over as already written JSON.
  return json::Value::Written(std::move(s));
}

// The body's items with every character outside ASCII as "?".
json::Value ItensASCII(const json::Value& itens) {
  std::string texto = json::Write(itens), ascii;
  for (size_t i = 0; i < texto.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(texto[i]);
    // ASCII bytes are kept. A UTF-8 lead byte becomes one '?' and its continuation bytes
    // (10xxxxxx) are dropped, so "é", two bytes long, turns into a single '?'.
    if (c < 0x80) {
      ascii += static_cast<char>(c);
    } else if ((c & 0xC0) != 0x80) {
      ascii += '?';
    }
  }
  json::Value r;
  // The filtered text is parsed again, and a failure throws.
  if (!json::Parse(ascii, r)) throw std::runtime_error("Invalid JSON");
  return r;
}

json::Value MovimentarOP(TParametros& p) {
  TDM& dm = *p.oDM;
  // Unlike the other handlers, a failed connection is logged and answered with an error message.
  if (!dm.ConectaBaseERP()) {
    const std::string msg = "Não foi possível conectar a base de dados.";
    dm.GeraLog(msg);
    return ErroCliente(msg);
  }
  // A missing or non-object body throws here instead of returning an error answer.
  if (p.oPostJSON.size() == 0 || !p.oPostJSON[0].IsObject()) throw std::runtime_error("Invalid class typecast");
  const json::Value corpo = p.oPostJSON[0].ToValue();
  // Returns false only when the key is missing. A value that ValorJSONCampo does not turn into a
  // string is stored as empty text.
  auto texto = [&](const char* chave, std::string& valor) {
    const json::Value* v = corpo.Find(chave);
    if (!v) return false;
    const TOrvValor t = ValorJSONCampo(TFieldType::dtWideString, json::TextForm(*v));
    valor = std::holds_alternative<std::string>(t) ? std::get<std::string>(t) : std::string();
    return true;
  };
  std::string op, parte, setor, terAtual, terDest, baixar, erro;
  // Each missing key overwrites erro, so only the last one is reported: with op and setor_atual
  // both missing, the answer is "setor_atual inválido.".
  if (!texto("op", op)) erro = "op inválida.";
  if (!texto("parte", parte)) erro = "parte inválida.";
  if (!texto("setor_atual", setor)) erro = "setor_atual inválido.";
  if (!erro.empty()) return ErroCliente(erro);
  // The optional members stay empty when absent.
  texto("terceiro_atual", terAtual);
  texto("terceiro_dest", terDest);
  texto("baixar_op", baixar);
  const json::Value* lista = corpo.Find("itens");
  if (!lista) {
    const std::string msg = "Impossível movimentar OP sem itens.";
    dm.GeraLog(msg);
    return ErroCliente(msg);
  }
  // Body item keys fill these fixed columns by name; per the registration summary they are
  // barra_cli, barra, cor, tam, qtde, quant_i and quant_2.
  TOrvMemTable itens;
  itens.AddField("BARRA_CLI", TFieldType::dtWideString, 25);
  itens.AddField("BARRA", TFieldType::dtWideString, 25);
  itens.AddField("COR", TFieldType::dtWideString, 6);
  itens.AddField("TAM", TFieldType::dtWideString, 4);
  itens.AddField("QTDE", TFieldType::dtInt32);
  itens.AddField("QUANT_I", TFieldType::dtInt32);
  itens.AddField("QUANT_2", TFieldType::dtInt32);
  itens.CreateDataSet();
  const json::Value ascii = ItensASCII(*lista);
  for (const auto& item : ascii.items()) ObjetoParaTabela(item, itens);
  erro = dm.MovimentarOP(op, parte, setor, terAtual, terDest, baixar, itens);
  if (!erro.empty()) return ErroCliente(erro);
  return Resultado("OP movimentada com sucesso");
}

json::Value BuscarMovimentacaoOP(TParametros& p) {
  TDM& dm = *p.oDM;
  const std::string numero = p.Filtro("numero"), parte = p.Filtro("parte"), setor = p.Filtro("setor");
  const std::string prefixo = "Erro ao buscar movimentação de op: ";
  // Checked in the order numero, parte, setor, and the first blank one stops. A blank setor
  // answers prefixo, then kParametroInvalido, then ": setor.".
  for (auto [valor, nome] : {std::pair{&numero, "numero"}, std::pair{&parte, "parte"}, std::pair{&setor, "setor"}}) {
    if (!Apara(*valor).empty()) continue;
    dm.GeraLog(ParametroInvalido(nome));
    return ErroCliente(prefixo + std::string(kParametroInvalido) + ": " + nome + ".");
  }
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  TOrvQuery q(&dm.OrvDtERP);
  std::string codigo;
  // Besides the item rows, dm.BuscarMovimentacaoOP returns the product code through `codigo`.
  const std::string erro = dm.BuscarMovimentacaoOP(numero, parte, setor, codigo, q);
  if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));
  auto o = json::Value::Object();
  // The three query values are echoed raw, while codigo goes through Texto.
  o.Add("numero", json::Value::String(numero));
  o.Add("parte", json::Value::String(parte));
  o.Add("setor", json::Value::String(setor));
  o.Add("codigo", Texto(codigo));
  o.Add("itens", MontaJSONConsulta(q));
  auto a = json::Value::Array();
  a.Push(std::move(o));
  return a;
}

json::Value BuscarConsumos(TParametros& p) {
  const std::string numero = p.Filtro("numero"), setor = p.Filtro("setor"), lote = p.Filtro("lote"),
                    insumo = p.Filtro("insumo"), cor = p.Filtro("cor_i");
  // numero and setor are required; lote, insumo and cor_i narrow the search only when given.
  return Leitura(p, {Exige(numero, "Numero"), Exige(setor, "Setor")},
                 Mensagens("Erro ao processar a busca dos consumos"),
                 [&](TDM& dm, TOrvQuery& q) { return dm.BuscarConsumos(numero, setor, lote, insumo, cor, q); });
}

}  // namespace

void RegistraOperacoesProducao(TabelaOperacoes& t) {
  t.Registra("OPLista", OPLista,
             {.query = {arg::Data("emissao", kObrigatorio), arg::Inteiro("numero"), arg::Inteiro("pagina"),
                        arg::Texto("tipo"), arg::Flag("impof")}});
  // The summary lists the item keys that match the columns of the item table MovimentarOP builds.
  t.Registra("MovimentarOP", MovimentarOP,
             {.escrita = true,
              .corpo = {arg::Texto("op", kObrigatorio), arg::Texto("parte", kObrigatorio),
                        arg::Texto("setor_atual", kObrigatorio), arg::Texto("terceiro_atual"),
                        arg::Texto("terceiro_dest"), arg::Flag("baixar_op"), arg::Lista("itens", kObrigatorio)},
              .resposta = {"resultado"},
              .resumo = "Itens: barra_cli, barra, cor, tam, qtde, quant_i, quant_2."});
  t.Registra("BuscarMovimentacaoOP", BuscarMovimentacaoOP,
             {.query = {arg::Inteiro("numero", kObrigatorio), arg::Texto("parte", kObrigatorio),
                        arg::Texto("setor", kObrigatorio)},
              .resposta = {"numero", "parte", "setor", "codigo", "itens"}});
  t.Registra("BuscarConsumos", BuscarConsumos,
             {.query = {arg::Inteiro("numero", kObrigatorio), arg::Texto("setor", kObrigatorio), arg::Texto("lote"),
                        arg::Texto("insumo"), arg::Texto("cor_i")}});
}

}  // namespace orv
