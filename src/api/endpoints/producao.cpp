// Production orders: the order list with parts and grid, the movement of returned pieces
// through the workshops, the lot totals of an order and its consumption sheet.
#include <cmath>

#include "api/endpoints/registro.h"
#include "api/result_helpers.h"
#include "api/skeletons.h"
#include "common/texto.h"
#include "data/memtable.h"
#include "dm/dm.h"

namespace orv {
namespace {

json::Value Texto(const std::string& s) { return json::Value::String(LimpaTextoJSON(Apara(s))); }

bool Numerico(TFieldType t) {
  using T = TFieldType;
  return t == T::dtInt16 || t == T::dtInt32 || t == T::dtInt64 || t == T::dtUInt16 || t == T::dtUInt32 ||
         t == T::dtSingle || t == T::dtDouble || t == T::dtCurrency || t == T::dtBCD || t == T::dtFmtBCD;
}

json::Value ItemOP(TOrvQuery& q) {
  auto o = json::Value::Object();
  for (int i = 0; i < q.FieldCount(); ++i) {
    TOrvField& f = q.Fields(i);
    const std::string chave = MinusculasAscii(f.FieldName());
    if (chave == "numero" || chave == "dt_inicio" || chave == "acrescimo") continue;
    if (Numerico(f.DataType())) {
      const double v = f.IsNull() ? 0 : f.AsFloat();
      if (v <= 0) o.Add(chave, json::Value::Int(0));
      else if (v == std::floor(v) && v < 9e15) o.Add(chave, json::Value::Int(static_cast<int64_t>(v)));
      else o.Add(chave, json::Value::Double(v));
    } else {
      o.Add(chave, Texto(f.AsString()));
    }
  }
  return o;
}

json::Value OPLista(TParametros& p) {
  TDM& dm = *p.oDM;
  const std::string emissao = p.Filtro("emissao"), numero = p.Filtro("numero"), pagina = p.Filtro("pagina"),
                    tipo = p.Filtro("tipo"), impof = p.Filtro("impof");
  if (Apara(emissao).empty()) {
    const std::string msg = ParametroInvalido("emissao");
    dm.GeraLog(msg);
    return ErroCliente(msg);
  }
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  TOrvQuery q(&dm.OrvDtERP), itens(&dm.OrvDtERP);
  const std::string erro = dm.OPLista(emissao, numero, pagina, tipo, impof, q, itens);
  if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));
  auto lista = json::Value::Array();
  itens.First();
  for (q.First(); !q.Eof(); q.Next()) {
    auto o = json::Value::Object();
    for (int i = 0; i < q.FieldCount(); ++i) {
      TOrvField& f = q.Fields(i);
      const std::string chave = MinusculasAscii(f.FieldName());
      if (chave == "partes") {
        o.Add(chave, ListaJSON(Apara(f.AsString())));
      } else {
        o.Add(chave, Texto(f.AsString()));
      }
    }
    // Both lists run in date and number order: the header's items follow in step.
    const std::string numeroOP = q.FieldByName("NUMERO").AsString();
    auto grade = json::Value::Array();
    while (!itens.Eof() && itens.FieldByName("NUMERO").AsString() == numeroOP) {
      grade.Push(ItemOP(itens));
      itens.Next();
    }
    o.Add("itens", std::move(grade));
    lista.Push(std::move(o));
  }
  return lista;
}

// The body's items with every character outside ASCII as "?".
json::Value ItensASCII(const json::Value& itens) {
  std::string texto = json::Write(itens), ascii;
  for (size_t i = 0; i < texto.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(texto[i]);
    if (c < 0x80) {
      ascii += static_cast<char>(c);
    } else if ((c & 0xC0) != 0x80) {
      ascii += '?';
    }
  }
  json::Value r;
  if (!json::Parse(ascii, r)) throw std::runtime_error("Invalid JSON");
  return r;
}

json::Value MovimentarOP(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseERP()) {
    const std::string msg = "Não foi possível conectar a base de dados.";
    dm.GeraLog(msg);
    return ErroCliente(msg);
  }
  if (p.oPostJSON.size() == 0 || !p.oPostJSON[0].IsObject()) throw std::runtime_error("Invalid class typecast");
  const json::Value corpo = p.oPostJSON[0].ToValue();
  auto texto = [&](const char* chave, std::string& valor) {
    const json::Value* v = corpo.Find(chave);
    if (!v) return false;
    const TOrvValor t = ValorJSONCampo(TFieldType::dtWideString, json::TextForm(*v));
    valor = std::holds_alternative<std::string>(t) ? std::get<std::string>(t) : std::string();
    return true;
  };
  std::string op, parte, setor, terAtual, terDest, baixar, erro;
  if (!texto("op", op)) erro = "op inválida.";
  if (!texto("parte", parte)) erro = "parte inválida.";
  if (!texto("setor_atual", setor)) erro = "setor_atual inválido.";
  if (!erro.empty()) return ErroCliente(erro);
  texto("terceiro_atual", terAtual);
  texto("terceiro_dest", terDest);
  texto("baixar_op", baixar);
  const json::Value* lista = corpo.Find("itens");
  if (!lista) {
    const std::string msg = "Impossível movimentar OP sem itens.";
    dm.GeraLog(msg);
    return ErroCliente(msg);
  }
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
  for (auto [valor, nome] : {std::pair{&numero, "numero"}, std::pair{&parte, "parte"}, std::pair{&setor, "setor"}}) {
    if (!Apara(*valor).empty()) continue;
    dm.GeraLog(ParametroInvalido(nome));
    return ErroCliente(prefixo + std::string(kParametroInvalido) + ": " + nome + ".");
  }
  if (!dm.ConectaBaseERP()) return json::Value::Array();
  TOrvQuery q(&dm.OrvDtERP);
  std::string codigo;
  const std::string erro = dm.BuscarMovimentacaoOP(numero, parte, setor, codigo, q);
  if (!erro.empty()) return ErroCliente(LimpaTextoJSON(erro));
  auto o = json::Value::Object();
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
  return Leitura(p, {Exige(numero, "Numero"), Exige(setor, "Setor")},
                 Mensagens("Erro ao processar a busca dos consumos"),
                 [&](TDM& dm, TOrvQuery& q) { return dm.BuscarConsumos(numero, setor, lote, insumo, cor, q); });
}

}  // namespace

void RegistraOperacoesProducao(TabelaOperacoes& t) {
  t.Registra("OPLista", OPLista);
  t.Registra("MovimentarOP", MovimentarOP);
  t.Registra("BuscarMovimentacaoOP", BuscarMovimentacaoOP);
  t.Registra("BuscarConsumos", BuscarConsumos);
}

}  // namespace orv
