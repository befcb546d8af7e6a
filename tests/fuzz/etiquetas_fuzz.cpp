// The labels and barcodes scanned on the shop floor and at the storage locations: the work
// item label (types M and T), the location labels of shipping, production and stock, the
// invoice key, and the order filter list of the production screens.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "dm/apontamento.h"
#include "dm/locais.h"
#include "dm/producao.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tam) {
  const std::string barra(reinterpret_cast<const char*>(dados), tam);

  try {
    const orv::TEtiquetaOP e = orv::LeEtiquetaM(barra);
    for (const std::string* c : {&e.numero, &e.produto, &e.insumo, &e.posicao, &e.setor})
      if (c->find_first_of("[]\"*") != std::string::npos) std::abort();
  } catch (const std::runtime_error&) {
    // Fewer than five fields: the operation answers its error.
  }
  if (barra.rfind(orv::NumeroEtiquetaT(barra), 0) != 0) std::abort();

  for (const char* tipo : {"EXP", "PCP", "EST", "XYZ"}) {
    const auto e = orv::LeEtiquetaLocal(tipo, barra);
    if (!e) continue;
    const std::string t = tipo;
    if (t == "XYZ") std::abort();
    // The movement goes into SQL unquoted: it must be a plain integer.
    if (t == "PCP" && (e->mov.empty() || e->mov.find_first_not_of("-0123456789") != std::string::npos))
      std::abort();
    if (t == "EXP" && (e->numero.empty() ? e->pacote : e->numero + "*" + e->pacote) != barra &&
        !(barra.find('*') == 0 && e->pacote == barra.substr(1)))
      std::abort();
  }
  if (orv::NotaDaChaveNFe(barra).size() > 6) std::abort();

  // Every item of the filter list is a quoted literal: an apostrophe inside is doubled.
  const std::string lista = orv::ListaImpof(barra);
  bool dentro = false;
  for (size_t i = 0; i < lista.size(); ++i) {
    if (lista[i] != '\'') continue;
    if (dentro && i + 1 < lista.size() && lista[i + 1] == '\'') {
      ++i;
      continue;
    }
    dentro = !dentro;
  }
  if (dentro) std::abort();
  return 0;
}
