#pragma once
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <chrono>
#include <vector>

#include "data/database.h"
#include "data/query.h"

namespace orv {

class TIniFile;
class TOrvMemTable;

// A company code from outside that is not a plain code: it would become part of a table name.
class EEmpresaInvalida : public std::runtime_error {
 public:
  explicit EEmpresaInvalida(const std::string& codigo);
};

// Company codes are an optional leading underscore and up to ten letters or digits; anything
// else raises EEmpresaInvalida. Empty passes (it means the default company).
void ValidaEmpresa(const std::string& codigo);

// Driver identifier of the ERP connection from `Banco` (and `versao`, which no rule needs).
std::string DriverERP(const std::string& banco);

// Configures `db` from section Banco of Orv.ini with the ERP connection rules (driver,
// host and port from `Servidor`, the engine's default port).
void ConfiguraConexaoERP(TOrvDatabase& db, const TIniFile& orvIni);
// The configuration database's connection from Configurador/Config.ini.
void ConfiguraConexaoConfig(TOrvDatabase& db, const TIniFile& configIni);

// The per-request data module. It owns the request's ERP and configuration connections;
// the pipeline closes them when the request ends, whatever happened.
class TDM {
 public:
  TDM();
  virtual ~TDM();
  TDM(const TDM&) = delete;
  TDM& operator=(const TDM&) = delete;

  std::vector<std::string> FLPedRejeitados;
  std::vector<std::string> FLCliRejeitados;
  // Shared tables: base name in upper case -> physical name, in ARQUIVO order.
  std::vector<std::pair<std::string, std::string>> FLArqLocal;
  std::string FEmpPat = "001";
  bool bAtualizouEntidade = false;
  std::string sErro;
  bool bErroSaldo = false;

  TOrvDatabase OrvDtERP;
  TOrvDatabase OrvDtConfig;
  TOrvTransaction& OrvTransactionERP() { return OrvDtERP.Transaction(); }
  TOrvTransaction& OrvTransactionConfig() { return OrvDtConfig.Transaction(); }

  // (Re)open the connections from the INI files; false, with a line in the daily log, when
  // they cannot be opened.
  bool ConectaBaseERP();
  bool ConectaBaseConfig();
  void CarregaArqLocal();
  void LimpaArqLocal() { FLArqLocal.clear(); }
  // How long a database's shared-table map read by one request serves the next ones; 0 (the
  // default) reads it on every connect.
  static void ValidadeMapa(std::chrono::milliseconds validade);

  // Closes the configuration connection, then the ERP connection; uncommitted work rolls back.
  void FechaConexoes();

  // Physical table names. Company codes are checked (EEmpresaInvalida).
  std::string DBLocal(const std::string& Tab, const std::string& pEmp = "") const;
  std::string DBLocal_SQL(std::string Value, const std::string& EmpBase,
                          const std::string& EmpPat) const;
  std::string UnionTodasEmpresas(const std::string& sql, const std::string& pUsuario,
                                 const std::string& TabBase, bool bEmpresaAtiva = true);

  // SQL text helpers.
  std::string MontarSQLPaginacao(const std::string& pSQL, const std::string& pPagina);
  // One page of a list's keys over one company (pEmpresa) or, with pTodasEmp "S", over the
  // user's companies: `sql` selects the keys with '{}' AS EMPRESA, `ordem` orders them within a
  // company (leaving out the constant company lets an index give the order), `ordemGeral` over
  // all companies. Each company gives no more rows than the pages up to this one hold.
  struct TChavesPaginadas {
    std::string sql, tabela, ordem, ordemGeral, empresa, todasEmp, usuario, pagina;
  };
  std::string ChavesPaginadas(const TChavesPaginadas& c);
  // One page of a list over one company (pEmpresa) or, with pTodasEmp "S", over the user's
  // companies: `sql` with its company placeholders, `ordem` the ORDER BY list, which ends with
  // the row's key. Opens pQry; the error text (logged), "<vazio>: Nenhum registro encontrado"
  // when the page is empty, or "".
  struct TListaPaginada {
    std::string sql, tabela, ordem, empresa, todasEmp, usuario, pagina;
    std::string erro;   // "<erro> <motivo>" in the log, "<erro>: <motivo>" in the answer
    std::string vazio;  // defaults to `erro`
  };
  std::string ListaPaginada(const TListaPaginada& l, TOrvQuery& pQry);
  static std::unique_ptr<TOrvQuery> MontaInsert(TOrvDatabase& pDatabase, const std::string& pTabela);
  static std::string HoraSQL(const std::tm& Hora, bool bTimestamp);
  static std::string PermanecePonto(double varriavel);
  double TempoNumerico(const std::string& Tempo, bool Format_Min);
  static std::string SomenteNumeros(const std::string& Texto);
  static std::string MascaraCNPJ(const std::string& pCNPJ);

  // The daily log, written always (the service's own switch does not apply here).
  void GeraLog(const std::string& mensagem) const;

  // Sequences, parameters and logs.
  enum TOperacaoLog { oplInclusao, oplAlteracao, oplExclusao, oplMovimentacao };
  // Next code of Tab.Campo from the company's CODIGOS counter, zero-padded; runs on a
  // connection of its own that commits each step, so the counter moves whatever the
  // request's transaction does. Tab and Campo must be plain identifiers.
  std::string ProximoERP(const std::string& pEmpresa, const std::string& Tab,
                         const std::string& Campo, int Tamanho);
  // MAX(sCampo) + 1 of a configuration-database table, zero-padded to iTam.
  std::string Proximo(const std::string& sTabela, const std::string& sCampo, int iTam);
  static std::string MascaraCodigo(long long iCodigo, int iTam);
  // EMP_PARAM value; raises std::runtime_error when the parameter does not exist.
  std::string BuscaParametro(const std::string& Tipo, int Codigo, const std::string& Empresa = "");
  // Inserts a LOG row on OrvDtERP and commits retaining: everything pending on the ERP
  // connection is committed with it. Blank user and company take the defaults.
  void GeraLogERP(const std::string& Tela, const std::string& Acao, TOperacaoLog Operacao,
                  const std::string& Chave, const std::string& Usuario = "API",
                  const std::string& Empresa = "_001");
  // The same row without the commit: it stays with the caller's transaction.
  void InsereLogERP(const std::string& Tela, const std::string& Acao, TOperacaoLog Operacao,
                    const std::string& Chave, const std::string& Usuario = "API",
                    const std::string& Empresa = "_001");
  static std::string VersaoInfo(const std::string& local);
  static std::string GetVersao(std::string& pNumVersao);

  // Orders. Each returns an error text, empty for success; queries stay open on the result.
  std::string PedidoLista(const std::string& pEmissao, const std::string& pEmpresa,
                          const std::string& pAlteracao, const std::string& pCNPJ,
                          const std::string& pStatusCom, const std::string& pStatusFin,
                          const std::string& pSituacao, const std::string& pUsuario,
                          const std::string& pTodasEmp, const std::string& pPagina,
                          TOrvQuery& pQryPedido);
  std::string BuscarPedido(const std::string& pPedido, const std::string& pPedCli,
                           const std::string& pEmpresa, TOrvQuery& pQryPedido);
  std::string BuscarNotaEntrega(const std::string& pPedido, const std::string& pPedCli,
                                const std::string& pEmpresa, TOrvQuery& oQry);
  std::string FaturaPedidoLista(const std::string& pPedido, const std::string& pFatura,
                                const std::string& pEmpresa, const std::string& pEmissao,
                                const std::string& pCNPJ, const std::string& pTodasEmp,
                                const std::string& pUsuario, TOrvQuery& pQry);
  std::string BuscarXML(const std::string& pPedido, const std::string& pChave,
                        const std::string& pEmpresa, TOrvQuery& pQryXML);
  std::string NotaEntrega(TOrvMemTable& pTbNotaEntrega, const std::string& pEmpresa);
  // Returns the order number; a refused order leaves sErro (and, for stock, bErroSaldo
  // with oRetSaldo).
  std::string GravarPedido(const std::string& pObsProducao, const std::string& pEmpresa,
                           TOrvMemTable& pTbPedido, TOrvMemTable& pTbItens,
                           const std::string& pValidaSaldo, std::string& pErro,
                           const std::string& pColecoes);
  std::string GravarStatusPedido(const std::string& pPedido, const std::string& pStatusCom,
                                 const std::string& pStatusFin, const std::string& pUsuario,
                                 const std::string& pEmpresa);
  std::string GravarCancelarPedido(const std::string& pPedido);
  std::string DescCondicao(const std::string& pCodCond);
  // Locks order pNumero's PEDIDO row until the ERP transaction ends (no trigger fires),
  // waiting for a transaction that holds it; false when the order does not exist. Whatever
  // changes what an order holds reads and writes under it. Database errors are raised.
  bool TravaPedido(const std::string& pNumero, const std::string& pEmpresa = "");

  // Stock. Estoque moves the items of one request (each item its own transaction) and
  // marks each VALIDO/MOTIVO; MovimentacaoLista opens oQry on the movements. Both return an
  // error text, empty for success. QtdeEstoque: the balance of a product (Tipo "P") or a
  // material in company Empresa (empty: the default); database errors are raised.
  std::string Estoque(TOrvMemTable& pTbCapa, TOrvMemTable& pTbItens);
  std::string MovimentacaoLista(const std::string& sData, const std::string& sHora,
                                const std::string& sDeposito, const std::string& sOperacao,
                                const std::string& sPagina, TOrvQuery& oQry);
  double QtdeEstoque(const std::string& Empresa, const std::string& Codigo, const std::string& Cor,
                     const std::string& Tam, const std::string& Lote, const std::string& Deposito,
                     const std::string& Qualidade, const std::string& Tipo);
  // Shipping. Expedicao packs the scanned items (BARRA, LOTE, DEPOSITO, QTDE) into box
  // pCaixa of order pPedido (a new box when empty; its number comes back), marks each item
  // VALIDO/MOTIVO and commits once, at the end; an order-level refusal comes back as the text
  // and writes nothing, database errors outside the box lines are raised. BuscarExpedicao
  // opens pQry on a page of packed orders and pQryPeso/pQryPesoF on the box weights (all,
  // invoiced) of exactly those orders.
  std::string Expedicao(const std::string& pPedido, const std::string& pTipoCaixa,
                        const std::string& pFuncionario, const std::string& pTipoBaixa, std::string& pCaixa,
                        TOrvMemTable& pTbItens);
  std::string BuscarExpedicao(const std::string& pNumero, const std::string& pEmpresa,
                              const std::string& pData, const std::string& pLiberado,
                              const std::string& pPagina, TOrvQuery& pQry, TOrvQuery& pQryPeso,
                              TOrvQuery& pQryPesoF);
  // Storage locations. Each returns an error text, empty for success, with its queries open;
  // database errors come back as the text (and go to the daily log). MovimentarLocal places
  // the unit of label pBarra at location pCodigo, or takes it off when it is placed anywhere,
  // and commits; pLocal is the place recorded (empty when taken off).
  std::string BuscarLocalLista(const std::string& pTipo, const std::string& pLiberado,
                               const std::string& pEmpresa, TOrvQuery& pQry);
  std::string BuscarLocal(const std::string& pCodigo, const std::string& pEmpresa, TOrvQuery& pQry,
                          TOrvQuery& pQryItens);
  std::string MovimentarLocal(const std::string& pCodigo, const std::string& pBarra,
                              const std::string& pEmpresa, std::string& pNumero, std::string& pPacote,
                              std::string& pLocal);
  std::string LiberarLocalNF(const std::string& pChaveNFe, const std::string& pEmpresa);
  // Production orders. Each returns an error text, empty for success; queries stay open on
  // the result. MovimentarOP commits once at the end; its database errors are raised.
  std::string OPLista(const std::string& pEmissao, const std::string& pNumero,
                      const std::string& pPagina, const std::string& pTipo,
                      const std::string& pImpof, TOrvQuery& pQry, TOrvQuery& pQryItens);
  std::string MovimentarOP(const std::string& pOP, const std::string& pParte,
                           const std::string& pSetorAtual, const std::string& pTerceiroAtual,
                           const std::string& pTerceiroDest, const std::string& pBaixarOP,
                           TOrvMemTable& pTbItens);
  std::string BuscarMovimentacaoOP(const std::string& pNumero, const std::string& pParte,
                                   const std::string& pSetor, std::string& pCodigo,
                                   TOrvQuery& pQryItens);
  std::string BuscarConsumos(const std::string& pNumero, const std::string& pSetor,
                             const std::string& pLote, const std::string& pInsumo,
                             const std::string& pCor_i, TOrvQuery& pQry);

  // Quality inspection. GravarInspecao returns the new LANCAMENTO, or leaves sErro with
  // nothing of the inspection written (its number stays used); the searches return an error
  // text, empty for success, with their queries open.
  std::string GravarInspecao(TOrvMemTable& pTbDefeitos, TOrvMemTable& pTbDetalhes,
                             TOrvMemTable& pTbChecklist, TOrvMemTable& pTbMedidas);
  std::string BuscarCargaInspecao(TOrvQuery& pQryOP, TOrvQuery& pQryMed);
  std::string BuscarTipoInspecaoLista(TOrvQuery& pQryTipo, TOrvQuery& pQryAmostra,
                                      TOrvQuery& pQryCheckList);

  // Entities. GravarEntidade returns the entity code written, or leaves sErro; the others
  // return an error text, empty for success, with their queries open. ValidaCodRep gives the
  // representative's code for a code or CPF, "ERRO" + the value when none matches.
  std::string GravarEntidade(TOrvMemTable& pTbEntidade, TOrvMemTable& pTbRepresentantes,
                             TOrvMemTable& pTbContatos);
  std::string ValidaCodRep(const std::string& pCodRep);
  std::string BuscarEntidade(const std::string& pCnpj, const std::string& pCodcli, const std::string& pData,
                             const std::string& pAtivo, const std::string& pTipoEntidade,
                             const std::string& pPagina, TOrvQuery& pQryEntidade, TOrvQuery& pQryContatos);
  // Open receivables over all companies, "#0.00" with a decimal point.
  std::string ValorEmAberto(const std::string& pCNPJ, const std::string& pCodcli);
  std::string BuscarContato(const std::string& pTelefone, TOrvQuery& pQry);

  // Product reading. Each returns an error text, empty for success; queries stay open (the
  // product reading opens all three even when no product is found).
  std::string BuscarProduto(const std::string& pCodigo, const std::string& pData, const std::string& pPagina,
                            const std::string& pColecao, TOrvQuery& pQryProduto, TOrvQuery& pQryCor,
                            TOrvQuery& pQryTam);
  std::string BuscarPreco(bool pProduto, const std::string& pCodigo, TOrvQuery& pQryPreco);
  // pColecoes: quoted collection codes joined by ",", or empty.
  std::string ProdutoEstoque(const std::string& pColecoes, const std::string& pCodigo, const std::string& pCor,
                             const std::string& pTamanho, const std::string& pDeposito,
                             const std::string& pTodasEmp, const std::string& pUsuario, TOrvQuery& pQryEstoque);
  // Product registration: a new product (checked, its code generated when blank) or a change
  // of its descriptive columns, then its balance rows and audit entry, committed together.
  // Returns the refusal, empty for success, with the code written in the record's CODIGO;
  // database errors are raised and leave nothing written.
  std::string Produto(TOrvMemTable& pTbProduto, const std::string& pCores, bool& bInclusao);

  // Technical sheet, prints, combinations and parts. Each returns an error text, empty for
  // success; the readers leave their queries open on the rows. FichaTecnicaProduto checks
  // every line before it writes any, leaves each line's final ID in the lines table and
  // raises its database errors with nothing committed.
  std::string FichaTecnicaProduto(TOrvMemTable& pTbDados, TOrvMemTable& pTbCores);
  std::string BuscarFichaTecnicaProduto(const std::string& pCodigo, const std::string& pParte,
                                        const std::string& pInsumo, TOrvQuery& pQry, TOrvQuery& pQryCores);
  std::string MaterialLista(const std::string& pCodigo, const std::string& pData, const std::string& pPagina,
                            TOrvQuery& pQry);
  // The new print's code is left in the record's CODIGO.
  std::string Estampa(TOrvMemTable& pTbEstampa);
  std::string EstampaLista(const std::string& pData, TOrvQuery& pQry);
  std::string EstampaProduto(const std::string& pCodigo, const std::string& pEstampa,
                             const std::string& pObservacao, TOrvMemTable& pTbCores);
  std::string BuscarEstampaProduto(const std::string& sProduto, const std::string& sEstampa, TOrvQuery& oQry,
                                   TOrvQuery& oQryCor);
  std::string Combinacao(TOrvMemTable& pTbCombinacao);
  std::string BuscarCombinacao(const std::string& pCodigo, TOrvQuery& pQry);
  std::string ParteProduto(TOrvMemTable& oTbDados);
  std::string ParteProdutoLista(const std::string& pCodigo, TOrvQuery& pQryParte);
  std::string PrecoParteProduto(TOrvMemTable& oTbDados);
  std::string BuscarPrecoParteProduto(const std::string& sCodigo, TOrvQuery& oQry);

  // Sales-force upload (configuration database). Each step returns success; rejections
  // go to FLPedRejeitados, the screening's to FLCliRejeitados too ("number=reason").
  // CDSCodClientes: CODCLI (server code) and CODCLIREP (the representative's), one row per
  // customer written; FLPedGravados: the orders this lot stored.
  std::unique_ptr<TOrvMemTable> CDSCodClientes;
  std::vector<std::string> FLPedGravados;
  bool VerificaDadosGravacao(const std::string& sCodRep, TOrvMemTable& oCDSPedNovos,
                             TOrvMemTable& oCDSItensNovos, TOrvMemTable& oCDSClientes,
                             TOrvMemTable& oCDSContatos);
  bool GravaNovosClientes(const std::string& sCodRep, TOrvMemTable& oCDSClientes);
  bool GravaNovosPedidos(const std::string& sCodRep, int iNrLote, TOrvMemTable& oCDSPedNovos,
                         TOrvMemTable& oCDSItensNovos);
  bool GravaNovosContatos(const std::string& sCodRep, TOrvMemTable& oCDSContatos);
  // FLPedRejeitados as comma text.
  std::string BuscaLPedRejeitados() const;
  // Key Envia of [Email] in Configurador/Config.ini; "N" when empty.
  static std::string LeINIEmail();
  // The order e-mail of a lot: every order of psGravados (the ones this lot stored) is printed
  // as a PDF and queued in EMAILS; progress and failures go to the daily log only. Returns
  // the last order's outcome and closes the order and item tables.
  bool MontaGradeEmail(TOrvMemTable& poCDSPedidos, TOrvMemTable& poCDSItensNovos,
                       TOrvMemTable& poCDSClientes, const std::string& psCodRep,
                       const std::vector<std::string>& psGravados);
  // Stamps the current date and time on the load of configuration pConfig; an error text.
  std::string GravarDataHoraCargaSFA(int pConfig, const std::string& pCodrep);
  // Mark ENTIDADE_VALIDA (by CNPJ) and EXISTE, NUMERO_CONFIG, RENUMERAR (by NUMERO, MD5) of
  // their tables; each returns an error text.
  std::string ValidarEntidadeSFA(const std::string& pCodrep, TOrvMemTable& pTbEntidade);
  std::string ValidarPedidoSFA(const std::string& pCodrep, TOrvMemTable& pTbPedido);
  // Opens pQry on the stock of every SKU of configuration pConfig (an integer), with the
  // quantities QTDE_EST, QTDE_PROD, QTDE_EXP, QTDE_PED and QTDE_PROJ; an error text (logged).
  std::string BuscarProdutoEstoqueSFA(const std::string& pConfig, TOrvQuery& pQry);
  // Retail counter. Each returns an error text, empty for success; the lists leave their
  // query open on the rows. VendaVarejo writes the header, items, stock exits and audit
  // entry in one transaction that it commits (or rolls back on an error, which it raises);
  // its refusals come back as the text, and the final code is left in the header's CODVEN.
  std::string ProdutoVarejoLista(const std::string& pVenda, const std::string& pTipoVenda,
                                 const std::string& pRegiao, const std::string& pUsuario,
                                 const std::string& pEmpresa, const std::string& pBarra,
                                 const std::string& pFiltro, TOrvQuery& pQry);
  std::string VendaVarejo(const std::string& pUsuario, const std::string& pEmpresa,
                          TOrvMemTable& pTbItens, TOrvMemTable& pTbVenda);
  std::string VendaVarejoLista(const std::string& pData, const std::string& pStatus,
                               const std::string& pEmpresa, TOrvQuery& pQry);
  std::string BuscarVendaVarejo(const std::string& pVenda, const std::string& pEmpresa,
                                TOrvQuery& pQry);
  std::string CaixaLista(const std::string& pPagina, TOrvQuery& pQry);
  // Shop-floor reporting. pEmpresa chooses the company of the work items, time records,
  // employees, products, technical sheets, materials and sectors; orders, piece-rate
  // records, operations and sequences are the default company's. Each returns an error text,
  // empty for success; queries stay open on the result. ProcessarProducao raises its
  // database errors, the label, state, rework and search methods answer them. Starts and
  // finishes commit (retaining) when complete.
  std::string ProcessarBarraProducao(const std::string& pEmpresa, const std::string& pTipo,
                                     const std::string& pFuncionario, const std::string& pOP,
                                     const std::string& pProduto, const std::string& pInsumo,
                                     const std::string& pPosicao, const std::string& pSetor,
                                     TOrvQuery& pQry);
  std::string BuscarSituacaoApontamentoProducao(const std::string& pNumero, const std::string& pInsumo,
                                                const std::string& pPosicao, const std::string& pSetor,
                                                const std::string& pProduto, const std::string& pFuncionario,
                                                const std::string& pEmpresa, TOrvQuery& pQry);
  std::string ProcessarProducao(const std::string& pNumero, const std::string& pProduto,
                                const std::string& pInsumo, const std::string& pPosicao,
                                const std::string& pSetor, const std::string& pSituacao,
                                const std::string& pMotivo, const std::string& pFuncionario,
                                const std::string& pEmpresa, const std::string& pTipo,
                                const std::string& pOperacao, double pQtde);
  std::string ProcessarRetrabalho(const std::string& pNumero, const std::string& pProduto,
                                  const std::string& pInsumo, const std::string& pPosicao,
                                  const std::string& pSetor, const std::string& pSetorRetrabalho,
                                  const std::string& pFuncionario, const std::string& pEmpresa,
                                  double pQtde, std::string& pMsg);
  std::string ApontamentoOP(TOrvMemTable& pTbApontamento);
  std::string BuscarApontamentoOP(const std::string& pNumero, TOrvQuery& pQry);
  // Return the operation code and the product; a refusal or failed write leaves sErro.
  std::string GravarOperacao(TOrvMemTable& pTbOperacao);
  std::string BuscarOperacao(const std::string& pCodigo, TOrvQuery& pQry);
  std::string GravarProcesso(TOrvMemTable& pTbProcesso);
  // Dashboards. Each returns an error text, empty for success, and leaves its queries open.
  std::string BuscarWidgetLista(const std::string& pUsuario, TOrvQuery& pQry);
  // Runs report pCodigo's SQL for a user it is granted to: pQryCampos on its field rows,
  // pQryDados on its data; the widget kind and the percentage flag come back.
  std::string ExecutarWidget(const std::string& pUsuario, const std::string& pData,
                             const std::string& pCodigo, TOrvQuery& pQryCampos,
                             TOrvQuery& pQryDados, std::string& pTipo, bool& pPercentual);

  // Receivables. FinanceiroLista opens pQry on one page; AlterarStatusFinanceiro marks as
  // paid the receivable of each ID/CONVENIO row, each committed on its own.
  std::string FinanceiroLista(const std::string& pCNPJ, const std::string& pEmissao,
                              const std::string& pVencimento, const std::string& pPagamento,
                              const std::string& pMovimento, const std::string& pSituacao,
                              const std::string& pEmpresa, const std::string& pPagina,
                              const std::string& pPedido, const std::string& pTodasEmp,
                              const std::string& pUsuario, TOrvQuery& pQry);
  std::string AlterarStatusFinanceiro(TOrvMemTable& pTbStatus);

  // Payables and purchase orders. The lists and the order reading open their queries on the
  // rows; the status writes update, log and commit. Each returns an error text, empty for
  // success; the status writes raise their database errors.
  std::string BuscarPagarLista(const std::string& pEmpresa, const std::string& pUsuario,
                               const std::string& pTodasEmp, const std::string& pEmissao,
                               const std::string& pPagina, TOrvQuery& pQry);
  std::string GravarStatusPagar(const std::string& pNumero, const std::string& pBloqueio,
                                const std::string& pUsuario, const std::string& pEmpresa);
  std::string BuscarOrdemCompraLista(const std::string& pCNPJ, const std::string& pEmpresa,
                                     const std::string& pEmissao, const std::string& pUsuario,
                                     const std::string& pPagina, const std::string& pTodasEmp,
                                     TOrvQuery& pQry);
  std::string BuscarOrdemCompra(const std::string& pNumero, const std::string& pEmpresa,
                                TOrvQuery& pQryOrdem, TOrvQuery& pQryItens);
  std::string GravarStatusOrdemCompra(const std::string& pNumero, const std::string& pLiberado,
                                      const std::string& pUsuario, const std::string& pEmpresa,
                                      const std::string& pClasse, const std::string& pMotivo);

  struct TItemSemSaldo {
    std::string codigo, cor, tam;
  };
  std::vector<TItemSemSaldo> oRetSaldo;

 private:
  void LeArqLocal();
  const std::string* ArqLocal(const std::string& chaveMaiuscula) const;
};

// Sequences, parameters and logs.
using TOperacaoLog = TDM::TOperacaoLog;
// "Inclusão", "Alteração", "Exclusão", "Movimentação".
const char* TextoOperacaoLog(TOperacaoLog op);
// An SQL string literal: apostrophes doubled.
std::string QuotedStr(const std::string& s);
// "(CAMPO IN (a, ...) OR CAMPO IN (...))" with at most 999 values per list, `valores`
// already SQL literals; "(1 = 2)" for none.
std::string ListaIN(const std::string& campo, const std::vector<std::string>& valores);
// The product codes of the sales-force stock as SQL literals: after every 999th code the
// list goes on with ") OR PI.CODIGO IN (" and that code again.
std::string ListaCodigosEstoqueSFA(const std::vector<std::string>& codigos);
// A list as comma text: an item with blanks, commas or double quotes (or empty) goes in
// double quotes, inner ones doubled.
std::string TextoVirgulas(const std::vector<std::string>& itens);
// Table and column names that come from outside become SQL text only as plain identifiers
// (a letter or "_", then letters, digits, "_" or "$"; at most 63): EDatabaseError otherwise.
void ExigeIdentificador(const std::string& nome, const char* oque = "Identificador");

}  // namespace orv
