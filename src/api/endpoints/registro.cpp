/*
 * Builds the full operation table by handing one TabelaOperacoes to each business area's
 * registration function in turn, so the table holds every area's operations once
 * RegistraTodasOperacoes returns; each call adds to the same table.
 */
#include "api/endpoints/registro.h"

namespace orv {

void RegistraTodasOperacoes(TabelaOperacoes& t) {
  RegistraOperacoesBasicas(t);
  RegistraOperacoesCatalogo(t);
  RegistraOperacoesPedidos(t);
  RegistraOperacoesSQLAdhoc(t);
  RegistraOperacoesEstoque(t);
  RegistraOperacoesProducao(t);
  RegistraOperacoesSFA(t);
  RegistraOperacoesSFACarga(t);
  RegistraOperacoesVarejo(t);
  RegistraOperacoesApontamento(t);
  RegistraOperacoesWidgets(t);
  RegistraOperacoesFinanceiro(t);
  RegistraOperacoesEntidades(t);
  RegistraOperacoesProdutos(t);
  RegistraOperacoesCompras(t);
  RegistraOperacoesEngenharia(t);
  RegistraOperacoesExpedicao(t);
  RegistraOperacoesInspecao(t);
  RegistraOperacoesLocais(t);
}

}  // namespace orv
