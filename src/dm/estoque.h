#pragma once
// The stock movement engine: the one way the system moves finished-product and material
// stock. A caller fills the E* members with one movement and calls the operation:
//
//   TEstoque e(dm);
//   e.ECodigo = "A100"; e.ECor = "001"; e.ETamanho = "M"; e.ELote = "L1";
//   e.EQuantidade = 3; e.EOperacao = opSaida; e.ETipo = "MN"; e.EExigeSaldo = true;
//   e.MovimentaEstoqueProduto(false);   // the caller commits
//
// A movement is stored whole or not at all (a savepoint scope on the ERP connection): a
// failure raises and leaves the caller's earlier work in the transaction as it was. The
// product (or material) row is locked first, so concurrent movements of one product run
// one after the other and see each other's balance and cost.
#include <stdexcept>
#include <string>

#include "data/field_types.h"

namespace orv {

class TDM;
class TOrvDatabase;
class TOrvQuery;

enum TOperacaoEstoque { opEntrada, opSaida };

enum TTipoMovimentoEstoque {
  tmeEMAN, tmeEFNF, tmeECNF, tmeEDEV, tmeETER, tmeEBOF, tmeEBEN, tmeETEC, tmeEREC,
  tmeSMAN, tmeSFNF, tmeSCNF, tmeSDEV, tmeSEXP, tmeSBOF, tmeSBEN, tmeSTEC, tmeSREC
};

// Position (1-based) of a type's flag in TABBAI.TIPO: entries 1-9, exits 11-19.
int PosicaoTipoMovEstoque(TTipoMovimentoEstoque Tipo);

// An exit with EExigeSaldo that the balance does not cover when it moves.
class EEstoqueInsuficiente : public std::runtime_error {
 public:
  EEstoqueInsuficiente() : std::runtime_error("Estoque insuficiente.") {}
};

// The product's moving average cost after a movement of t units worth u, with Q units in
// stock at cost C (all colours, sizes, warehouses and lots).
double CustoMedioProduto(double Q, double C, double t, double u, TOperacaoEstoque op);
// The material's average price after a movement of q units worth V, with Q units in stock at
// price M; every quotient rounded to four decimals.
double PrecoMedioMaterial(double Q, double M, double V, double q, TOperacaoEstoque op);

class TEstoque {
 public:
  explicit TEstoque(TDM& pDM);

  TOrvDatabase* EDatabase;
  std::string EEmpresa;  // company of every table; empty: the default company
  bool EExigeSaldo = false;  // an exit the balance does not cover raises EEstoqueInsuficiente

  std::string ECodigo, ECor, ELote, EDeposito, EQualidade, EUnidade, EUnCad;
  double EUnQtde = 0;
  std::string EDocumento, ETipo, ETipoBaixa;
  TOperacaoEstoque EOperacao = opEntrada;
  std::string ECliente, EDescricao;
  double EQuantidade = 0, ECusto = 0, ECustoAtual = 0, EPreco = 0;
  TDataHora EData{0, 0, 0};  // year 0: empty (today)
  int EOrdem = 0;
  std::string EFuncionario, EBarra, EBarra28, EBarraCli, EBarraMat;
  double EQtdeMin = 0, EQtdeMax = 0;
  std::string ETamanho, EComposicao, ETurno, EObservacao, ELocal, EMaquina;
  double ELargura = 0;
  std::string ECentroCusto, EParte;

  void MovimentaEstoqueProduto(bool Comita);
  void MovimentaEstoqueMaterial(bool Comita, bool AtualizaPreco);
  void CadastraEstoque();
  int SequenciaMovimento();
  std::string CodigoTipoMovEstoque(TTipoMovimentoEstoque Tipo);
  // Locks the registration row (PRODUTO or MATERIAL) of ECodigo until the transaction ends
  // and reads its ESTOQUE; empty when the code has no row. Whoever changes what belongs to
  // one product takes it first, so that two requests on one product queue up.
  std::string TravaCadastro(TOrvQuery& q, const char* tabela);

 private:
  std::string Tab(const char* base) const;
  void CompletaDadosProduto(TOrvQuery& q);
  void CompletaDadosMaterial(TOrvQuery& q);
  void CompletaComuns(TOrvQuery& q);
  double CalculaCustoMedioProduto(TOrvQuery& q);
  double CalculaPrecoMedioMaterial(TOrvQuery& q, double valor, double quantidade);
  void CadastraEstoqueMaterial(TOrvQuery& q, double preco);
  double QuantidadeConvertida() const;
  const char* TextoOperacao() const { return EOperacao == opSaida ? "S" : "E"; }

  TDM& dm_;
};

}  // namespace orv
