#pragma once
// The connection and transaction components. A connection is described by a few plain
// properties; connecting rebuilds the driver parameter list from them, adds what each
// engine needs and installs the engine's column type-mapping rules. Transactions start by
// themselves, never commit by themselves and roll back when the connection goes away.
//
//   orv::TOrvDatabase db;
//   db.DriverID = "FB";
//   db.SetDatabaseName(ini.ReadString("Banco", "Servidor"));  // "host:path" or an alias
//   db.User = "SYSDBA"; db.Password = "...";
//   db.Open();                    // or SetConnected(true)
//   ... TOrvQuery work ...
//   db.CommitRetaining();         // nothing is ever committed implicitly
#include <memory>
#include <string>
#include <vector>

#include "data/drivers/driver.h"
#include "data/field_types.h"

namespace orv {

// Machine name and IP written into the SQL log lines of a connection.
struct TOrvGravaLog {
  std::string NmMaquina;
  std::string NrIP;
};

// A type-mapping rule: a column of `origem` whose precision, scale and size lie in the
// ranges (-1 = any) becomes `destino`.
struct TRegraMapeamento {
  TFieldType origem;
  int precMin, precMax, escMin, escMax, tamMin, tamMax;
  TFieldType destino;
  bool Aplica(TFieldType t, int prec, int esc, int tam) const;
};

// The engine rules of a driver identifier ("FB", "Ora", "PG"; none for other identifiers).
const std::vector<TRegraMapeamento>& RegrasDoMotor(const std::string& driverId);

class TOrvDatabase;

// The transaction of a connection. One per connection: the engines we serve allow no more
// for the same session, and nothing in the system needs more.
class TOrvTransaction {
 public:
  struct TOpcoes {
    bool AutoStart = true;     // the first command opens a transaction when none is active
    bool AutoStop = false;     // finishing a command never ends the transaction
    bool AutoCommit = false;   // when on, each command the transaction auto-started commits
    bool RollbackAoFechar = true;  // on disconnect/destruction (false: commit)
  };
  TOpcoes Options;

  explicit TOrvTransaction(TOrvDatabase& db) : db_(db) {}
  bool Active() const;
  void StartTransaction();
  void Commit();
  void CommitRetaining();
  void Rollback();
  void RollbackRetaining();

 private:
  TOrvDatabase& db_;
};

class TOrvDatabase {
 public:
  TOrvDatabase();
  ~TOrvDatabase();  // rolls back an open transaction and disconnects
  TOrvDatabase(const TOrvDatabase&) = delete;
  TOrvDatabase& operator=(const TOrvDatabase&) = delete;

  // Properties.
  std::string DriverID = "FB";  // "FB", "PG" or "Ora"
  std::string HostName;         // empty: a local (on Firebird embedded) connection
  std::string Database;         // path, service name or alias
  std::string User;
  std::string Password;
  std::string NmUsuario;        // the application user, for the SQL log
  bool GravaLog = false;        // every statement goes to the SQL log (with DadosGravaLog)
  int32_t Port = 0;             // 0: the driver's default
  // Firebird: the code page of CHARSET NONE text, converted to and from UTF-8 ("" = none).
  std::string CodificacaoNone = "WIN1252";

  // "host:path" or an alias; writing it splits it into HostName and Database (a text with
  // no colon is the Database alone; a blank text changes nothing).
  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& texto);

  const std::string& NmMaquina() const { return nmMaquina_; }  // nothing fills these two
  const std::string& NrIP() const { return nrIP_; }
  const TOrvGravaLog* DadosGravaLog() const { return dadosGravaLog_.get(); }
  // Switches the log flag and keeps DadosGravaLog: false frees it; true creates it with
  // the computer name and IP, or re-reads them when its NmMaquina is filled.
  void SetGravaLog(bool valor);

  // The driver parameter list ("DriverID=..." then key=value), rebuilt on every connect;
  // anything written into it beforehand is discarded. The mapping rules likewise.
  std::vector<std::string>& Params() { return params_; }
  const std::vector<TRegraMapeamento>& MapRules() const { return regras_; }
  bool OwnMapRules() const { return regrasProprias_; }

  // Connection switch. Open rebuilds parameters and rules, then connects; a driver failure
  // passes through as a database error. Close resets GravaLog, ends the transaction as its
  // options say (rollback) and disconnects.
  bool Connected() const;
  void SetConnected(bool valor) { valor ? Open() : Close(); }
  void Open();
  void Close();
  // Creates the database the properties describe (Firebird: page size 4096, UTF8) and
  // connects to it.
  void CreateDatabase();

  // Makes this connection a copy of `outra` and connects it. Errors: "Conexão pai não
  // existe." without `outra`; "Erro ao abrir a base " CR + driver message.
  void GetDatabase(const TOrvDatabase* outra);
  // GetDatabase's copy of `outra`'s settings, without connecting.
  void CopiaParametros(const TOrvDatabase& outra);

  // The connection's transaction and shortcuts to it.
  TOrvTransaction& Transaction() { return transacao_; }
  bool InTransaction() const { return transacao_.Active(); }
  void StartTransaction() { transacao_.StartTransaction(); }
  void Commit() { transacao_.Commit(); }
  void CommitRetaining() { transacao_.CommitRetaining(); }
  void Rollback() { transacao_.Rollback(); }
  void RollbackRetaining() { transacao_.RollbackRetaining(); }

  // Connection reuse: hands the open driver connection over and leaves this component
  // disconnected; with `desfaz` an open transaction is rolled back first (a pool that resets
  // the session itself rolls back along with it). AdotaConexao takes one back (same
  // properties expected: a pool keys them by Params()).
  std::unique_ptr<driver::Conexao> ExtraiConexao(bool desfaz = true);
  // Rebuilds and returns the driver parameter list from the properties, as Open would.
  const std::vector<std::string>& PreparaParametros();
  // What the driver connects with: the parameter list and the settings kept out of it
  // (CodificacaoNone on Firebird). A pool keys connections by it.
  std::vector<std::string> ParametrosConexao();
  void AdotaConexao(std::unique_ptr<driver::Conexao> con);

  // Set once SQL from outside (the client's own statements, stored report SQL) ran on this
  // connection: it may have changed the session (settings, temporary tables, context
  // variables, locks). A pool keeps such a connection only when its engine can reset the
  // session. Cleared whenever this component gets another connection.
  bool SessaoAlterada() const { return sessaoAlterada_; }
  void MarcaSessaoAlterada() { sessaoAlterada_ = true; }

  // The driver connection, connecting first when needed (queries use it).
  driver::Conexao& Driver();

  // Rebuilds Params() from the properties, as Open does before connecting.
  void MontaParametros();

 private:
  void InstalaRegras();

  std::string databaseName_;
  std::string nmMaquina_, nrIP_;
  std::unique_ptr<TOrvGravaLog> dadosGravaLog_;
  std::vector<std::string> params_;
  std::vector<TRegraMapeamento> regras_;
  bool regrasProprias_ = false;
  bool sessaoAlterada_ = false;
  std::unique_ptr<driver::Conexao> con_;
  TOrvTransaction transacao_{*this};
  friend class TOrvTransaction;
};

}  // namespace orv
