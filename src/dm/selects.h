#pragma once
// The fixed statements of the configuration (sales-force) database, one builder each. Every
// statement is its lines joined by single blanks: one line, with a trailing blank.
#include <string>

namespace orv::selects {

// Login of a representative (:USUARIO upper case, trimmed in the comparison).
std::string LoginRepresentante();
// :CODREP's code, e-mail and name.
std::string NomeRepresentante();
// DTATUAL and HRATUAL of the server; `driver` is the connection's ("Ora" reads from DUAL).
std::string DataHoraServidor(const std::string& driver);
// Header of configuration :CODIGO.
std::string CabecalhoConfig();
// The newest released and still valid configuration of :CODREP, with the highest order
// number of that representative that starts with "M".
std::string ConfigAtual();
// Acknowledgement of a customer code (:CODCLI server code, :CODCLIREP the representative's).
std::string ConfirmaCodigoCliente();
// Date and time of the last load (:DATA, :HORA) of configuration :CODIGO for :CODREP.
std::string DataHoraCarga();
// Customers of `pCodRep` in state R become S.
std::string ClientesRecebidos(const std::string& pCodRep);
// A customer of :CODREP by its tax number's digits (:CNPJ).
std::string ClientePorCNPJ();
// 1 when (:CODREP, :PEDIDO) was received before.
std::string PedidoRecebido();
// Server and representative's codes of :CODREP's customers.
std::string ClientesRepresentante();
// The customer of a contact and whether it has contact :ITEM already: by tax number (:CNPJ)
// or by the representative's customer code (:CODCLIREP); always of :CODREP.
std::string ClienteContato(bool porCNPJ);

// The load of a configuration (:CODIGO) for a representative (:CODREP): tables 0 to 11 in
// their order. `incremental` narrows the customers to states N and R and the contacts to
// the customers in state N.
inline constexpr int kTabelasCarga = 12;
inline constexpr int kCargaCliente = 7, kCargaContato = 8;
const char* ChaveCarga(int tabela);
std::string TabelaCarga(int tabela, bool incremental);
// Item type (P products, M materials) of configuration :CODIGO.
std::string TipoItemConfig();
// The distinct product codes of configuration :CODIGO, as CODIGO.
std::string ProdutosConfig();

}  // namespace orv::selects
