// Receivables: the list, and the bank's payment notice that marks them paid.
#include "api/endpoints/registro.h"
#include "api/result_helpers.h"
#include "api/skeletons.h"
#include "common/texto.h"
#include "data/memtable.h"
#include "dm/dm.h"

namespace orv {
namespace {

// Every filter is read as text and passed on unchanged. Leitura gets two rules: the one built from
// `todas_empresas` and `usuario`, and a refusal when no date is given. Example: a query with only
// `cnpj` is refused by the second rule.
json::Value FinanceiroLista(TParametros& p) {
  const std::string cnpj = p.Filtro("cnpj"), emissao = p.Filtro("emissao"),
                    vencimento = p.Filtro("vencimento"), pagamento = p.Filtro("pagamento"),
                    movimento = p.Filtro("movimento"), situacao = p.Filtro("situacao"),
                    empresa = p.Filtro("empresa"), pagina = p.Filtro("pagina"),
                    pedido = p.Filtro("pedido"), todas = p.Filtro("todas_empresas"),
                    usuario = p.Filtro("usuario");
  // Blank dates count as missing, so "  " does not satisfy the rule.
  const bool semData = Apara(emissao).empty() && Apara(vencimento).empty() &&
                       Apara(pagamento).empty() && Apara(movimento).empty();
  return Leitura(p,
                 {ExigeUsuarioTodasEmpresas(todas, usuario),
                  {semData, ParametroInvalidoRegra("Necessário informar data para consulta.")}},
                 [&](TDM& dm, TOrvQuery& q) {
                   return dm.FinanceiroLista(cnpj, emissao, vencimento, pagamento, movimento,
                                             situacao, empresa, pagina, pedido, todas, usuario,
                                             q);
                 });
}

// The text of a member of a notice element; blank counts as absent.
std::string Membro(const json::Node& elemento, std::string_view chave) {
  // A non-object element gives "", so the caller skips it.
  if (!elemento.IsObject()) return {};
  auto v = elemento.Find(chave);
  if (!v) return {};
  std::string s = ValorJSONTexto(*v, false);
  // A non-blank value is returned untrimmed, so " 12 " stays " 12 ".
  return Apara(s).empty() ? std::string() : s;
}

// Unlike the other writes here, this walks every element of the body, not only the first. Elements
// that lack `id` or `numeroConvenio` are skipped without notice. Only when none is left is the
// request refused. The rows that remain go to dm.AlterarStatusFinanceiro as one table.
json::Value AlterarStatusFinanceiro(TParametros& p) {
  TDM& dm = *p.oDM;
  if (!dm.ConectaBaseERP())
    return ErroCliente("Não foi possível estabelecer conexão com o banco de dados.");
  if (p.oPostJSON.size() == 0) return ErroCliente("Corpo da requisição inválido.");
  // Unbounded columns: a cut id would lose the bank number at its end.
  TOrvMemTable tb;
  tb.AddField("ID", TFieldType::dtWideString);
  tb.AddField("CONVENIO", TFieldType::dtWideString);
  tb.CreateDataSet();
  // Iterates the root's elements, so the body is expected to be an array of notices.
  for (const json::Node e : p.oPostJSON.Root().Items()) {
    std::string id = Membro(e, "id"), convenio = Membro(e, "numeroConvenio");
    if (id.empty() || convenio.empty()) continue;
    tb.Append();
    tb.FieldByName("ID").SetAsString(id);
    tb.FieldByName("CONVENIO").SetAsString(convenio);
    tb.Post();
  }
  if (tb.IsEmpty()) return ErroCliente("Parâmetro inválido: id");
  std::string erro = dm.AlterarStatusFinanceiro(tb);
  // An error text that is only blanks counts as success.
  if (!Apara(erro).empty()) return ErroCliente(erro);
  auto o = json::Value::Object();
  o.Add("result", json::Value::String("Operação concluída."));
  auto r = json::Value::Array();
  r.Push(std::move(o));
  return r;
}

}  // namespace

void RegistraOperacoesFinanceiro(TabelaOperacoes& t) {
  t.Registra("FinanceiroLista", FinanceiroLista,
             {.query = {arg::Data("emissao"), arg::Data("vencimento"), arg::Data("pagamento"),
                        arg::Data("movimento"), arg::Texto("cnpj"), arg::Texto("situacao"), arg::Texto("empresa"),
                        arg::Inteiro("pagina"), arg::Texto("pedido"), arg::Flag("todas_empresas"),
                        arg::Texto("usuario")},
              .resumo = "Ao menos uma das datas."});
  t.Registra("AlterarStatusFinanceiro", AlterarStatusFinanceiro,
             {.escrita = true,
              .corpo = {arg::Texto("id", kObrigatorio), arg::Texto("numeroConvenio", kObrigatorio)},
              .resposta = {"result"}});
}

}  // namespace orv
