// Product engineering: registering a product with its colours, or changing its descriptive
// data.
#include <stdexcept>

#include "api/endpoints/registro.h"
#include "api/result_helpers.h"
#include "api/server_methods.h"
#include "common/texto.h"
#include "data/memtable.h"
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

}  // namespace

void RegistraOperacoesEngenharia(TabelaOperacoes& t) {
  t.Registra("Produto", Produto);
}

}  // namespace orv
