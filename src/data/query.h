#pragma once
// The query component: the one way the system runs SQL. Every statement is translated for
// the connection's engine just before it runs (with a one-entry cache), commands run under
// a time limit, failures go to the SQL log and come back as database errors.
//
//   orv::TOrvQuery q(&db);
//   q.SQL.Add("SELECT COR_CODIGO, COR_DESCRICAO FROM COR");
//   q.SQL.Add("WHERE COR_CODIGO = :CODIGO");
//   q.ParamByName("CODIGO").SetAsString("001");
//   q.Open();
//   for (q.First(); !q.Eof(); q.Next()) use(q.FieldByName("COR_DESCRICAO").AsString());
//
//   w.SQL.SetText("UPDATE COR SET COR_DESCRICAO = :D WHERE COR_CODIGO = :C");
//   ... w.ExecSQL(); db.CommitRetaining();
//
// Result sets are read whole when opened, so closing or committing afterwards never
// invalidates them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/database.h"
#include "data/dataset.h"
#include "data/params.h"

namespace orv {

// Statement text as lines; Text() joins them, each ending with CR LF.
class TLinhasSQL {
 public:
  void Clear();
  TLinhasSQL& Add(std::string_view linha);
  void SetText(std::string_view texto);  // split at CR LF, LF or CR
  std::string Text() const;
  int Count() const { return static_cast<int>(linhas_.size()); }
  const std::string& operator[](int i) const { return linhas_.at(i); }
  uint64_t Versao() const { return versao_; }  // changes with every edit

 private:
  std::vector<std::string> linhas_;
  uint64_t versao_ = 0;
};

class TOrvQuery : public TOrvDataSet {
 public:
  explicit TOrvQuery(TOrvDatabase* db = nullptr);
  ~TOrvQuery() override;

  TOrvDatabase* Database() const { return db_; }
  void SetDatabase(TOrvDatabase* db) { db_ = db; }

  TLinhasSQL SQL;
  bool TempoLimite = true;     // commands run under the engine's limit (FB 60 s, others 30 s)
  bool BloqueiaDelete = true;  // Delete() is silently refused
  bool TimeOutOpen = false;    // Open keeps the limit last set (not on PostgreSQL)
  // When > 0, replaces the engine's limit for commands (tests and long maintenance jobs).
  int LimiteComandoMs = 0;

  // Parameters of the statement text, by name (:NAME). A name that occurs several times is
  // one parameter.
  TOrvParams& Params();
  TOrvParam& ParamByName(std::string_view nome) { return Params().ParamByName(nome); }

  // Opens the result set; a statement whose first six characters (upper case) hold UPDATE,
  // INSERT or DELETE runs as ExecSQL instead. Errors: "Erro OrvQuery.Open: " + message. Does
  // nothing when already open with the same text (Close first to re-read).
  void Open();
  void Close();
  // Runs the statement as a command (Params().ArraySize() times for array execution).
  // A time-out raises "ERRO PROVÁVEL DE DEADLOCK :" CR CR + statement.
  void ExecSQL();
  // As ExecSQL, but a time-out or deadlock is retried up to 3 times, 1 s apart; never rolls
  // back.
  void TryExecSQL();
  // Array execution of rows [inicio, inicio + vezes) of the parameter values.
  void Execute(int vezes, int inicio = 0);
  int64_t RowsAffected() const { return linhasAfetadas_; }

  // Deleting through the data set: refused silently while BloqueiaDelete; otherwise the
  // record leaves the result in memory only.
  void Delete();

  // Inspection: the limit the last run set (ms, 0 = none), the translation cache and how
  // many translations ran.
  int LimiteAtualMs() const { return limiteAtual_; }
  const std::string& SQLOriginal() const { return sqlOriginal_; }
  const std::string& SQLAnterior() const { return sqlAnterior_; }
  int Traducoes() const { return traducoes_; }
  // Column types of the open result as the driver described them, before the connection's
  // mapping rules (a TIMESTAMP is dtDateTimeStamp here, dtTime in FieldDefs): what writing
  // to the column needs.
  const std::vector<TFieldType>& TiposNativos() const { return tiposNativos_; }

 private:
  TOrvDatabase& Base();
  bool EhPG() const { return db_ && db_->DriverID == "PG"; }
  bool IniciaNoPG();
  const std::string& Traduz();
  void DefineLimite();
  void AbreCursor();
  void Executa(bool cursor, int vezes, int inicio);
  void ExecSQLInterno(int vezes, int inicio);
  void LogErro(const std::string& linha);

  TOrvDatabase* db_;
  bool traduz_ = true;  // off for the translator's own metadata queries
  std::string sqlOriginal_, sqlAnterior_, driverTraduzido_;
  int traducoes_ = 0;
  int limiteAtual_ = 0;
  int64_t linhasAfetadas_ = 0;
  uint64_t versaoAberta_ = UINT64_MAX;
  TOrvParams params_;
  uint64_t versaoParams_ = UINT64_MAX;
  // the last statement given to the driver, with its markers
  std::string analisado_;
  TMarcadores marcadores_;
  std::vector<TFieldType> tiposNativos_;
};

}  // namespace orv
