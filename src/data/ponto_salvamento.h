#pragma once
// A piece of work kept whole or not at all inside the connection's open transaction: a
// savepoint taken on creation, rolled back to when the scope ends unconfirmed (an exception
// on its way out), released by Confirma. Work done before the scope stays as it was.
//
//   TPontoSalvamento ponto(db);
//   ... statements ...
//   ponto.Confirma();
//   db.CommitRetaining();   // when the caller commits: after the scope, never inside it
//
// While a scope is open, a statement that fails on PostgreSQL rolls the transaction back to
// the innermost scope instead of rolling all of it back (see TOrvQuery): the caller's earlier
// work survives there too, and the scope's next statements run. Scopes nest.
#include <string>

namespace orv {

class TOrvDatabase;

class TPontoSalvamento {
 public:
  explicit TPontoSalvamento(TOrvDatabase& db);
  ~TPontoSalvamento();
  TPontoSalvamento(const TPontoSalvamento&) = delete;
  TPontoSalvamento& operator=(const TPontoSalvamento&) = delete;

  // Keeps the scope's work in the transaction.
  void Confirma();
  // Undoes the scope's work now; the transaction goes on.
  void Desfaz();

  // A scope of this thread is open on `db`.
  static bool Ativo(const TOrvDatabase& db);
  // Rolls `db` back to its innermost open scope, which stays open; false when none is open.
  static bool VoltaAoPonto(TOrvDatabase& db);

 private:
  void Executa(const std::string& sql);
  void Encerra();

  TOrvDatabase& db_;
  std::string nome_;
  bool aberto_ = false;
};

}  // namespace orv
