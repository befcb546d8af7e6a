#pragma once
// Connections kept between requests. A request borrows a connection whose settings (driver,
// host, port, database, user, password: the whole driver parameter list) match its own and
// gives it back rolled back; a changed INI file simply asks for other settings. The pool is
// bounded: a borrower waits while every connection is busy.
#include <chrono>
#include <cstdint>
#include <string>

namespace orv {

class TOrvDatabase;

struct ConfigPool {
  bool ativo = true;
  int maximo = 32;                            // open connections, busy and idle, in all
  std::chrono::seconds ocioso{60};            // an idle connection is closed after this
  std::chrono::milliseconds verificaApos{1000};  // idle longer than this: checked before use
  std::chrono::seconds espera{30};            // longest wait for a free connection
};

class TPoolConexoes {
 public:
  static TPoolConexoes& Global();

  void Configura(const ConfigPool& c);
  ConfigPool Config() const;

  // Connects `db` (which must be disconnected) with a kept connection of the same settings,
  // or a new one. Without the pool: db.Open().
  // `aguarda` false is for a second connection taken while the caller holds one already:
  // when every connection is busy it connects outside the pool instead of waiting, since
  // callers all waiting for each other would never be served.
  void Abre(TOrvDatabase& db, bool aguarda = true);
  // Takes `db`'s connection back, rolled back; `db` ends disconnected. A broken connection is
  // dropped. Without the pool: db.Close(). Where the engine allows, the rollback is sent and
  // not waited for: the next borrower reads its outcome, and gets another connection if it
  // failed.
  void Devolve(TOrvDatabase& db);

  // Closes every idle connection (shutdown, tests).
  void Esvazia();
  int Abertas() const;  // busy and idle
  int Ociosas() const;

  struct Estatisticas {
    int abertas = 0, ociosas = 0, emprestadas = 0;
    uint64_t esperas = 0;                  // borrowers that had to wait for a connection
    std::chrono::nanoseconds tempoEspera{};  // their waits added up
  };
  Estatisticas Le() const;

  struct Impl;
  TPoolConexoes();
  ~TPoolConexoes();

 private:
  Impl* impl_;
};

}  // namespace orv
