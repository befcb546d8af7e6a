// Demo storage locations: the shelves where the shipping demo placed its boxes,
// production aisles P-00 to P-09 with packages of orders 001000 to 001039, material stores
// M-00 to M-09 with lots of the body fabric, and free places of each type.
#include "locais.h"

#include <string>

#include "comum.h"
#include "data/query.h"

namespace orv::demo {

void GeraLocais(TOrvDatabase& db, int escala) {
  struct Tipo {
    const char *tipo, *prefixo, *descricao;
    int ocupados;
  };
  const Tipo tipos[] = {{"EXP", "A-", "Prateleira da expedição ", 20},
                        {"PCP", "P-", "Corredor da produção ", 10},
                        {"EST", "M-", "Almoxarifado de tecidos ", 10}};
  const int livres = 10 * escala;
  TOrvQuery local(&db);
  local.SQL.SetText(
      "INSERT INTO LOCAL_001 (CODIGO, DESCRICAO, TIPO) VALUES (:CODIGO, :DESCRICAO, :TIPO)");
  int n = 0;
  for (const Tipo& t : tipos) n += t.ocupados + livres;
  local.Params().SetArraySize(n);
  int k = 0;
  for (const Tipo& t : tipos)
    for (int i = 0; i < t.ocupados + livres; ++i, ++k) {
      const std::string codigo = t.prefixo + Zeros(i, i < 100 ? 2 : 5);
      local.ParamByName("CODIGO").SetAsString(codigo, k);
      local.ParamByName("DESCRICAO").SetAsString(t.descricao + codigo, k);
      local.ParamByName("TIPO").SetAsString(t.tipo, k);
    }
  local.Execute(k);

  // Four packages of each of the first 40 orders at sector 020; the first two placed.
  TOrvQuery pacote(&db);
  pacote.SQL.SetText(
      "INSERT INTO PCP_PACOTE_001 (NUMERO, SETOR, PARTE, MOV, PACOTE, QTDE, LOCAL) "
      "VALUES (:NUMERO, '020', '01', 1, :PACOTE, 25, :LOCAL)");
  pacote.Params().SetArraySize(160);
  for (int o = 0, i = 0; o < 40; ++o)
    for (int p = 0; p < 4; ++p, ++i) {
      pacote.ParamByName("NUMERO").SetAsString(Zeros(1000 + o, 6), i);
      pacote.ParamByName("PACOTE").SetAsString(Zeros(p + 1, 6), i);
      pacote.ParamByName("LOCAL").SetAsString(p < 2 ? "P-" + Zeros(o % 10, 2) : "", i);
    }
  pacote.Execute(160);

  // Twenty lots of the body fabric in the material store's warehouse, every other one placed.
  TOrvQuery lote(&db);
  lote.SQL.SetText(
      "INSERT INTO MAT_ITEN_001 (CODIGO, COR, DEPOSITO, LOTE, QTDE, PRECO_MED, LOCAL, ATIVO, "
      "QUALIDADE) "
      "VALUES ('TEC01', '010', 'D00003', :LOTE, :QTDE, 20, :LOCAL, 'S', '1')");
  lote.Params().SetArraySize(20);
  for (int i = 0; i < 20; ++i) {
    lote.ParamByName("LOTE").SetAsString("MP25" + Zeros(i + 1, 2), i);
    lote.ParamByName("QTDE").SetAsFloat(40 + 5 * i, i);
    lote.ParamByName("LOCAL").SetAsString(i % 2 ? "" : "M-" + Zeros(i / 2, 2), i);
  }
  lote.Execute(20);
  db.CommitRetaining();
}

}  // namespace orv::demo
