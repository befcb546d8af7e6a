/*
 * Declares the registration entry points, one per business area, each adding its operations to a
 * TabelaOperacoes passed by reference, plus RegistraTodasOperacoes, which calls all of them on one
 * table. TabelaOperacoes is only forward-declared, so including this header needs no definition of
 * it.
 */
#pragma once

namespace orv {

class TabelaOperacoes;

// Each business area registers its published operations here.
void RegistraOperacoesBasicas(TabelaOperacoes& t);
void RegistraOperacoesCatalogo(TabelaOperacoes& t);
void RegistraOperacoesPedidos(TabelaOperacoes& t);
void RegistraOperacoesSQLAdhoc(TabelaOperacoes& t);
void RegistraOperacoesEstoque(TabelaOperacoes& t);
void RegistraOperacoesProducao(TabelaOperacoes& t);
void RegistraOperacoesSFA(TabelaOperacoes& t);
void RegistraOperacoesSFACarga(TabelaOperacoes& t);
void RegistraOperacoesVarejo(TabelaOperacoes& t);
void RegistraOperacoesApontamento(TabelaOperacoes& t);
void RegistraOperacoesWidgets(TabelaOperacoes& t);
void RegistraOperacoesFinanceiro(TabelaOperacoes& t);
void RegistraOperacoesEntidades(TabelaOperacoes& t);
void RegistraOperacoesProdutos(TabelaOperacoes& t);
void RegistraOperacoesCompras(TabelaOperacoes& t);
void RegistraOperacoesEngenharia(TabelaOperacoes& t);
void RegistraOperacoesExpedicao(TabelaOperacoes& t);
void RegistraOperacoesInspecao(TabelaOperacoes& t);
void RegistraOperacoesLocais(TabelaOperacoes& t);

// Single entry point: fills the given table with every area's operations by calling the functions
// above.
void RegistraTodasOperacoes(TabelaOperacoes& t);

}  // namespace orv
