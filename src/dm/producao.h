#pragma once
// Production-order movement rules that need no database: the next sector of a route, the
// expected return date from a sector's lead time, the allocation of returned pieces over a
// colour and size's open lots, and the destination movement number.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "data/field_types.h"

namespace orv {

inline constexpr const char* kUltimoSetor = "último setor do fluxo, impossível continuar.";

// A sector of a route, in FLUXO.ORDEM order; `livre` when its CADFLUXO.BAIXALIVRE is "S".
struct TSetorRota {
  std::string setor;
  bool livre = false;
};

// Empty `erro` and empty `setor`: the pieces leave the route here.
struct TProximoSetor {
  std::string setor;
  std::string erro;
};

// Sequential route: the sector after `setorAtual`. At the last sector, and for a sector the
// route does not hold (the pieces could go nowhere else), the pieces leave only with
// `baixarOP`.
TProximoSetor ProximoSetorSequencial(const std::vector<std::string>& setores,
                                     const std::string& setorAtual, bool baixarOP);

// Free route: the first free sector other than `setorAtual` that the order and part have not
// left; when none is left, the start of the final run of non-free sectors, or, when
// `setorAtual` is in that run, the sector after it. At the last sector the pieces leave only
// with `baixarOP`.
TProximoSetor ProximoSetorLivre(const std::vector<TSetorRota>& setores,
                                const std::set<std::string>& deixados,
                                const std::string& setorAtual, bool baixarOP);

// Weekday number: Sunday 1 ... Saturday 7.
int DiaDaSemana(const TDataHora& d);

// The day `dias` working days after `hoje` (not counted); a week of `diasSemana` days counts
// Monday onwards, 7 adds Sunday. A value outside 1..7 counts every day, so the count ends.
TDataHora DataPrevista(const TDataHora& hoje, int dias, int diasSemana);

// An open lot of the current sector, with what the items allocated to it.
struct TLoteAberto {
  std::string cor, tam;
  int mov = 0;
  long long identificador = 0;
  double preco = 0;
  int qt_orig = 0, quant_i_lote = 0, quant_2_lote = 0, quant_f = 0, saldo = 0;
  int qtde = 0, quant_i = 0, quant_2 = 0;  // allocated
  std::string item;  // "barra X" / "barracli X" of the first item that reached it
  int Alocado() const { return qtde + quant_i + quant_2; }
};

// A returned item, already resolved to a colour and size.
struct TItemRetorno {
  std::string rotulo;  // "barracli X" or "barra X"
  std::string cor, tam;
  int qtde = 0, quant_i = 0, quant_2 = 0;
};

enum class TAlocacao { Ok, SemLote, Excedida };

// Allocates the item over the lots of its colour and size (by movement number) against what
// each lot has left after the earlier items: good pieces first, then quant_i, then quant_2,
// only in lots reached while good pieces remain. A refused item leaves the lots unchanged.
TAlocacao AlocaItem(std::vector<TLoteAberto>& lotes, const TItemRetorno& item);

// The destination movement number: `atual` (1 when 0) unless `ocupado` says the next sector
// already has it, then `proximoLivre()`.
int NumeroMovimento(int atual, const std::function<bool(int)>& ocupado,
                    const std::function<int()>& proximoLivre);

// The `impof` filter list as quoted literals: items split at ";" and ",", one pair of
// surrounding apostrophes dropped, blanks skipped. Empty when no item is left.
std::string ListaImpof(const std::string& impof);

}  // namespace orv
