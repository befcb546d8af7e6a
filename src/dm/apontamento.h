#pragma once
// Shop-floor reporting rules that need no database: the work-item label, the state an item
// reaches on a finish, the time worked across midnight, and the clock the reports read.
#include <optional>
#include <string>

#include "data/field_types.h"

namespace orv {

// The fields of a type "M" label: order*product*item*position*sector.
struct TEtiquetaOP {
  std::string numero, produto, insumo, posicao, setor;
};

// Type "M": the five fields split at "*", each without "[", "]" and double quotes. Fewer
// than five fields raise std::runtime_error.
TEtiquetaOP LeEtiquetaM(const std::string& barra);
// Type "T": the order number is the label's first six characters.
std::string NumeroEtiquetaT(const std::string& barra);

// "B" when the produced quantity reaches the quantity to produce, otherwise "P".
std::string SituacaoBaixa(double produzido, double qtde, double aProduzir);

// The time of day worked from `inicio` to `agora` as "HH:MM:SS"; a finish earlier in the
// day than its start ended after midnight. Dates drop out.
std::string TempoDecorrido(const TDataHora& inicio, const TDataHora& agora);

// Now on the local clock, or the moment tests fixed.
TDataHora AgoraApontamento();
// Fixes the clock (tests cross midnight with it); std::nullopt gives the real clock back.
void FixaRelogioApontamento(std::optional<TDataHora> momento);

}  // namespace orv
