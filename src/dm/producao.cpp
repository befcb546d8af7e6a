/*
 * These are production movement rules with no database access and no shared state. They cover the
 * next sector of a sequential or free route, the weekday and expected return date from a lead
 * time, the allocation of returned pieces over open lots, the destination movement number, and the
 * impof literal list. AlocaItem changes the caller's lot vector in place, so feeding items one
 * after another makes each item see what the earlier ones took.
 */
#include "dm/producao.h"

#include <algorithm>

#include "common/texto.h"
#include "dm/dm.h"

namespace orv {

namespace {

TProximoSetor FimDaRota(bool baixarOP) {
  // Both fields empty mean the pieces leave the route; otherwise the text in kUltimoSetor is
  // returned as the error.
  if (baixarOP) return {};
  return {"", kUltimoSetor};
}

}  // namespace

TProximoSetor ProximoSetorSequencial(const std::vector<std::string>& setores,
                                     const std::string& setorAtual, bool baixarOP) {
  // With a repeated sector, its first occurrence decides.
  auto it = std::find(setores.begin(), setores.end(), setorAtual);
  if (it == setores.end() || std::next(it) == setores.end()) return FimDaRota(baixarOP);
  return {*std::next(it), ""};
}

TProximoSetor ProximoSetorLivre(const std::vector<TSetorRota>& setores,
                                const std::set<std::string>& deixados,
                                const std::string& setorAtual, bool baixarOP) {
  TProximoSetor r;
  for (const auto& s : setores) {
    if (s.livre && s.setor != setorAtual && !deixados.count(s.setor)) {
      r.setor = s.setor;
      break;
    }
  }
  // Example: A (free), B (free), C, D, with B already left and the current sector A. No free
  // sector qualifies, so the walk back stops at C and C is chosen; from C itself, the result is D.
  if (r.setor.empty() && !setores.empty()) {
    size_t inicio = setores.size() - 1;
    if (!setores[inicio].livre) {
      while (inicio > 0 && !setores[inicio - 1].livre) --inicio;
    }
    r.setor = setores[inicio].setor;
    // Pieces already inside that run go on to the sector after their own.
    for (size_t i = inicio; i < setores.size(); ++i) {
      if (setores[i].setor == setorAtual) {
        r.setor = i + 1 < setores.size() ? setores[i + 1].setor : setorAtual;
        break;
      }
    }
  }
  // At the last sector this check overrides whatever was found above.
  if (!setores.empty() && setores.back().setor == setorAtual) return FimDaRota(baixarOP);
  return r;
}

int DiaDaSemana(const TDataHora& d) {
  // 30/12/1899, day 0 of the serial, was a Saturday.
  const int64_t n = DiasDesde1899(d.ano, d.mes, d.dia);
  // The +7 keeps negative serials in range, since % keeps the sign. Serial 0 gives (0+7+6)%7+1 =
  // 7, Saturday; serial 1 gives 1, Sunday.
  return static_cast<int>(((n % 7) + 7 + 6) % 7) + 1;
}

TDataHora DataPrevista(const TDataHora& hoje, int dias, int diasSemana) {
  if (diasSemana < 1 || diasSemana > 7) diasSemana = 7;
  int64_t n = DiasDesde1899(hoje.ano, hoje.mes, hoje.dia);
  for (int contados = 0; contados < dias;) {
    ++n;
    const int dia = DiaDaSemana(DataDeDias1899(n));
    // Sunday counts only for 7; any other day counts when its number is at most diasSemana+1. So 5
    // counts Monday (2) through Friday (6), and zero or negative `dias` returns `hoje` itself.
    if (dia == 1 ? diasSemana == 7 : dia <= diasSemana + 1) ++contados;
  }
  return DataDeDias1899(n).SoData();
}

TAlocacao AlocaItem(std::vector<TLoteAberto>& lotes, const TItemRetorno& item) {
  std::vector<size_t> doItem;
  for (size_t i = 0; i < lotes.size(); ++i)
    if (lotes[i].cor == item.cor && lotes[i].tam == item.tam) doItem.push_back(i);
  if (doItem.empty()) return TAlocacao::SemLote;
  // A negative amount would give back pieces already settled.
  if (item.qtde < 0 || item.quant_i < 0 || item.quant_2 < 0) return TAlocacao::Excedida;
  std::stable_sort(doItem.begin(), doItem.end(),
                   [&](size_t a, size_t b) { return lotes[a].mov < lotes[b].mov; });
  // Working on a copy is what leaves the lots untouched when the item is refused.
  std::vector<TLoteAberto> novo = lotes;
  int q = item.qtde, i = item.quant_i, s = item.quant_2;
  for (size_t k = 0; k < doItem.size() && q > 0; ++k) {
    TLoteAberto& l = novo[doItem[k]];
    // A lot already over-allocated offers 0 instead of a negative amount.
    const int b = std::max(0, l.saldo - l.Alocado());
    const int t = std::min(q, b);
    // Example: a lot with 5 left and an item of 3 good pieces and 4 quant_i takes 3 and 2. The
    // good pieces are used up, so the loop stops, the remaining 2 cannot be placed, and the item
    // is Excedida.
    const int ti = std::min(i, b - t);
    const int ts = std::min(s, b - t - ti);
    if (t + ti + ts > 0 && l.item.empty()) l.item = item.rotulo;
    l.qtde += t;
    l.quant_i += ti;
    l.quant_2 += ts;
    q -= t;
    i -= ti;
    s -= ts;
  }
  if (q + i + s != 0) return TAlocacao::Excedida;
  lotes = std::move(novo);
  return TAlocacao::Ok;
}

int NumeroMovimento(int atual, const std::function<bool(int)>& ocupado,
                    const std::function<int()>& proximoLivre) {
  const int m = atual == 0 ? 1 : atual;
  return ocupado(m) ? proximoLivre() : m;
}

std::string ListaImpof(const std::string& impof) {
  std::string r, item;
  auto fecha = [&] {
    std::string t = Apara(item);
    item.clear();
    // "'A'; B,,C" yields A, B and C, each passed through QuotedStr; the empty piece between the
    // commas is skipped.
    if (t.size() >= 2 && t.front() == '\'' && t.back() == '\'') t = t.substr(1, t.size() - 2);
    if (Apara(t).empty()) return;
    if (!r.empty()) r += ",";
    r += QuotedStr(t);
  };
  for (char c : impof) {
    if (c == ';' || c == ',') fecha();
    else item += c;
  }
  fecha();
  return r;
}

}  // namespace orv
