#pragma once
// The one small interface every database engine implements. The components above it
// (database, transaction, query) hold no engine-specific code apart from the engine rules
// the contract ties to the driver identifier.
#include <memory>
#include <string>
#include <vector>

#include "data/field_types.h"

namespace orv::driver {

// A result column as the driver describes it, after its native -> platform type table.
struct Coluna {
  std::string nome;
  TFieldType tipo = TFieldType::dtUnknown;
  int tamanho = 0;   // characters for strings, bytes for blobs, 0 otherwise
  int precisao = 0;  // digits of exact numerics
  int escala = 0;    // decimals of exact numerics
};

// A bound parameter: the value and the type the caller gave it.
struct Parametro {
  TFieldType tipo = TFieldType::dtUnknown;
  const TOrvValor* valor = nullptr;
};

// A prepared statement. Parameters are positional, in the order the statement's markers
// number them (see Conexao::MarcadoresNumerados).
class Comando {
 public:
  virtual ~Comando() = default;
  // Runs the statement once with these parameter values; a result set is then ready for
  // Busca. May be called again (array execution).
  virtual void Executa(const std::vector<Parametro>& params) = 0;
  virtual const std::vector<Coluna>& Colunas() const = 0;
  // Next row of the result set into `linha` (one value per column); false at the end.
  virtual bool Busca(std::vector<TOrvValor>& linha) = 0;
  virtual int64_t LinhasAfetadas() const = 0;
  // Array execution: one run per parameter row, stopping at the first failure; returns the
  // rows affected in all. The default runs Executa row by row.
  virtual int64_t ExecutaLinhas(const std::vector<std::vector<Parametro>>& linhas);
};

class Conexao {
 public:
  virtual ~Conexao() = default;
  // `params` is the connection's "key=value" driver parameter list.
  virtual void Conecta(const std::vector<std::string>& params) = 0;
  // Creates the database described by `params`, then connects to it.
  virtual void CriaBase(const std::vector<std::string>& params) = 0;
  virtual void Desconecta() = 0;
  virtual bool Conectada() const = 0;
  // Connected and not known to be broken (the engine noticed a lost session): the pool keeps
  // only such connections.
  virtual bool Saudavel() const { return Conectada(); }
  // A cheap look, without a round trip, for a session the server may have ended meanwhile;
  // false means it is worth a real check.
  virtual bool SessaoViva() { return Saudavel(); }

  // Rolls back and returns the session to the state it had when connected (settings,
  // temporary tables, locks, prepared statements), in as few round trips as the engine
  // allows. false when the engine has no such reset: the transaction is rolled back and
  // whatever else the session holds stays.
  virtual bool ReiniciaSessao() {
    if (EmTransacao()) Rollback(false);
    return false;
  }
  // The same reset, sent without waiting for its outcome, so that a request's answer does not
  // wait for it; ConcluiReinicio reads the outcome (raising when it failed) and must run
  // before the connection is used again. Engines without a round trip to save just reset.
  virtual bool IniciaReinicio() { return ReiniciaSessao(); }
  virtual void ConcluiReinicio() {}

  virtual void IniciaTransacao() = 0;
  virtual void Commit(bool retendo) = 0;
  virtual void Rollback(bool retendo) = 0;
  virtual bool EmTransacao() const = 0;

  // true: markers are $1..$n and a repeated name reuses its number; false: one '?' per
  // occurrence.
  virtual bool MarcadoresNumerados() const = 0;
  virtual std::unique_ptr<Comando> Prepara(const std::string& sql) = 0;
  // Asks the engine to stop the operation now running on this connection. Safe to call
  // from another thread; a no-op when nothing runs.
  virtual void Cancela() = 0;
  // Called once the time limit that cancelled (or tried to cancel) is gone, so that a cancel
  // that arrived after its operation ended cannot hit the next one.
  virtual void DescartaCancelamento() {}
};

// The driver for an identifier ("FB", "PG", "Ora"); an unknown identifier fails with a
// database error.
std::unique_ptr<Conexao> CriaConexao(const std::string& driverId);

// Reads "Key=value" from a driver parameter list (key without regard to case); "" if absent.
std::string ValorParametro(const std::vector<std::string>& params, const std::string& chave);

std::unique_ptr<Conexao> CriaConexaoFirebird();
std::unique_ptr<Conexao> CriaConexaoPostgres();
std::unique_ptr<Conexao> CriaConexaoOracle();

}  // namespace orv::driver
