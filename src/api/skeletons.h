#pragma once
// The two shapes most operations take. An operation names its arguments, checks, data
// module method and messages; the skeleton opens the ERP connection, runs the checks,
// owns the query or memory table and builds the answer.
//
// Read:
//   json::Value RegiaoLista(TParametros& p) {
//     std::string regiao = p.Filtro("regiao"), liberado = p.Filtro("liberado"),
//                 empresa = p.Filtro("empresa");
//     return Leitura(p, {}, Mensagens("Erro ao buscar regiao"), [&](TDM& dm, TOrvQuery& q) {
//       return dm.RegiaoLista(regiao, liberado, empresa, q);   // fills and opens q
//     });
//   }
//
// Write:
//   json::Value Combinacao(TParametros& p) {
//     return Escrita(p,
//                    {.tabela = "COMBINACAO",
//                     .prefixo = "Erro ao processar combinação: ",
//                     .confirmacao = "Combinação cadastrada com sucesso."},
//                    [](TDM& dm, TOrvMemTable& tb) { return dm.Combinacao(tb); });
//   }
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "api/json.h"
#include "api/server_methods.h"
#include "data/memtable.h"
#include "data/query.h"

namespace orv {

// --- Parameter errors --------------------------------------------------------------

inline constexpr std::string_view kParametroInvalido = "Parâmetro de consulta inválido";
inline constexpr std::string_view kUsuarioTodasEmpresas =
    "Obrigatorio informar usuario para consultar com todas_empresas.";

// "Parâmetro de consulta inválido. codigo."
std::string ParametroInvalido(std::string_view nome);
// "Parâmetro de consulta inválido. " + a sentence that names the rule (with its own stop).
std::string ParametroInvalidoRegra(std::string_view frase);

// One check of a read operation: when `falhou`, `mensagem` goes to the daily log and is
// the answer.
struct TChecagem {
  bool falhou = false;
  std::string mensagem;
};
// `valor` blank after trimming fails with ParametroInvalido(nome).
TChecagem Exige(std::string_view valor, std::string_view nome);
// todas_empresas = "S" without usuario fails with the todas_empresas rule.
TChecagem ExigeUsuarioTodasEmpresas(std::string_view todasEmpresas, std::string_view usuario);

// --- Read operations ---------------------------------------------------------------

// What a list or search answers beyond its rows: the answer when nothing is found, and the
// prefixes of the answer and of the log line when building or opening the query raises.
struct TMensagens {
  std::string vazio;
  std::string erro;
  std::string log;
};
// The common form: base + ": Nenhum registro encontrado", base + ": " + error, base + " " + error.
TMensagens Mensagens(std::string_view base);

// Fills `q` (attached to dm.OrvDtERP or another connection of dm), opens it and returns an
// error text, empty for success.
using MetodoLeitura = std::function<std::string(TDM&, TOrvQuery&)>;

// [] when the ERP connection cannot be opened; the first failed check (logged); the
// method's error text; or the rows by MontaJSONConsulta. Errors the method raises are
// not caught.
json::Value Leitura(TParametros& p, std::initializer_list<TChecagem> checagens,
                    const MetodoLeitura& metodo);
// The same, with the member's messages applied around the method: a raised error is logged
// as m.log + message and answered as m.erro + message; no row answers m.vazio (when set).
json::Value Leitura(TParametros& p, std::initializer_list<TChecagem> checagens, const TMensagens& m,
                    const MetodoLeitura& metodo);

// --- Write operations --------------------------------------------------------------

struct TEscrita {
  // Base name of the table whose structure the body fills, the default company's
  // (EstruturaTabela of DBLocal(tabela)); or `estrutura` builds the memory table.
  std::string tabela{};
  // An error raised anywhere is logged as prefixo + message and answered as prefixo +
  // the message cleaned by LimpaTextoJSON.
  std::string prefixo{};
  // The "resultado" text of the answer.
  std::string confirmacao{};
  // Only the body's first object becomes a record.
  bool soPrimeiro = false;
  // When the log line's prefix differs from the answer's.
  std::string prefixoLog{};
  std::function<std::unique_ptr<TOrvMemTable>(TDM&)> estrutura{};
};

// Gets the filled table; returns an error text, empty for success.
using MetodoEscrita = std::function<std::string(TDM&, TOrvMemTable&)>;
// The same, for operations that add members to the confirmation object
// ({"resultado": confirmacao, ...}).
using MetodoEscritaResposta =
    std::function<std::string(TDM&, TOrvMemTable&, json::Value& resposta)>;

// [] when the ERP connection cannot be opened or the body is empty; the method's error
// text; or [{"resultado": confirmacao}].
json::Value Escrita(TParametros& p, const TEscrita& e, const MetodoEscrita& metodo);
json::Value Escrita(TParametros& p, const TEscrita& e, const MetodoEscritaResposta& metodo);

}  // namespace orv
