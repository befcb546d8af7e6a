#include "data/database.h"

#include "data/sql_log.h"

namespace orv {

namespace {

std::string Apara(const std::string& s) {
  auto i = s.find_first_not_of(" \t\r\n");
  if (i == std::string::npos) return "";
  auto f = s.find_last_not_of(" \t\r\n");
  return s.substr(i, f - i + 1);
}

using T = TFieldType;
constexpr int X = -1;  // any value

}  // namespace

bool TRegraMapeamento::Aplica(TFieldType t, int prec, int esc, int tam) const {
  auto dentro = [](int v, int a, int b) { return (a == X || v >= a) && (b == X || v <= b); };
  return t == origem && dentro(prec, precMin, precMax) && dentro(esc, escMin, escMax) &&
         dentro(tam, tamMin, tamMax);
}

const std::vector<TRegraMapeamento>& RegrasDoMotor(const std::string& driverId) {
  static const std::vector<TRegraMapeamento> fb = {
      {T::dtBCD, 2, 21, 2, 15, X, X, T::dtDouble},
      {T::dtFmtBCD, 2, 21, 2, 15, X, X, T::dtDouble},
      {T::dtDateTimeStamp, X, X, X, X, X, X, T::dtTime},
  };
  static const std::vector<TRegraMapeamento> ora = {
      {T::dtBCD, 0, 18, 2, 4, 2, 8, T::dtCurrency},
      {T::dtFmtBCD, 0, 38, 0, 38, 2, 8, T::dtDouble},
      {T::dtBCD, 0, 9, 0, 0, 0, 0, T::dtInt32},
      {T::dtDateTime, X, X, X, X, X, X, T::dtDate},
      {T::dtDateTimeStamp, X, X, X, X, X, X, T::dtTime},
      {T::dtWideHMemo, X, X, X, X, X, X, T::dtHMemo},
  };
  static const std::vector<TRegraMapeamento> pg = {
      {T::dtBCD, X, X, X, X, X, X, T::dtCurrency},
      {T::dtFmtBCD, X, X, X, X, X, X, T::dtDouble},
      {T::dtDateTime, X, X, X, X, X, X, T::dtDate},
      {T::dtDateTimeStamp, X, X, X, X, X, X, T::dtTime},
      {T::dtWideMemo, X, X, X, X, X, X, T::dtMemo},
      {T::dtWideHMemo, X, X, X, X, X, X, T::dtHMemo},
      {T::dtWideString, X, X, X, X, X, X, T::dtAnsiString},
  };
  static const std::vector<TRegraMapeamento> nenhuma;
  if (driverId == "FB") return fb;
  if (driverId == "Ora") return ora;
  if (driverId == "PG") return pg;
  return nenhuma;
}

// --- TOrvTransaction ---------------------------------------------------------------

bool TOrvTransaction::Active() const {
  return db_.con_ && db_.con_->Conectada() && db_.con_->EmTransacao();
}

void TOrvTransaction::StartTransaction() {
  db_.Driver().IniciaTransacao();
}

void TOrvTransaction::Commit() {
  if (Active()) db_.con_->Commit(false);
}
void TOrvTransaction::CommitRetaining() {
  if (Active()) db_.con_->Commit(true);
}
void TOrvTransaction::Rollback() {
  if (Active()) db_.con_->Rollback(false);
}
void TOrvTransaction::RollbackRetaining() {
  if (Active()) db_.con_->Rollback(true);
}

// --- TOrvDatabase ------------------------------------------------------------------

TOrvDatabase::TOrvDatabase() = default;

TOrvDatabase::~TOrvDatabase() {
  try {
    Close();
  } catch (...) {
  }
}

void TOrvDatabase::SetDatabaseName(const std::string& texto) {
  databaseName_ = texto;
  if (Apara(texto).empty()) return;
  auto dois = texto.find(':');
  if (dois != std::string::npos && DriverID != "SQLite") {
    HostName = texto.substr(0, dois);
    Database = Apara(texto.substr(dois + 1));
  } else {
    Database = texto;
    HostName.clear();
  }
}

void TOrvDatabase::SetGravaLog(bool valor) {
  GravaLog = valor;
  if (!valor) {
    dadosGravaLog_.reset();
  } else if (!dadosGravaLog_) {
    dadosGravaLog_ = std::make_unique<TOrvGravaLog>(TOrvGravaLog{NomeComputador(), IPLocal()});
  } else if (!Apara(dadosGravaLog_->NmMaquina).empty()) {
    dadosGravaLog_->NmMaquina = NomeComputador();
    dadosGravaLog_->NrIP = IPLocal();
  }
}

void TOrvDatabase::MontaParametros() {
  params_.clear();
  params_.push_back("DriverID=" + DriverID);
  std::string host = Apara(HostName);
  if (!host.empty()) params_.push_back("Server=" + host);
  params_.push_back("Database=" + Apara(Database));
  if (!Apara(User).empty()) params_.push_back("User_name=" + Apara(User));
  if (!Apara(Password).empty()) params_.push_back("Password=" + Apara(Password));
  if (Port != 0) params_.push_back("Port=" + std::to_string(Port));
  if (DriverID == "Ora") {
    params_.push_back("AuthMode=NORMAL");
  } else if (DriverID == "FB") {
    if (!host.empty()) params_.push_back("Protocol=TCPIP");
    params_.push_back("PageSize=4096");
  }
}

void TOrvDatabase::InstalaRegras() {
  regras_.clear();
  regrasProprias_ = false;
  if (DriverID == "Ora" || DriverID == "PG" || DriverID == "FB") {
    regrasProprias_ = true;
    regras_ = RegrasDoMotor(DriverID);
  }
}

bool TOrvDatabase::Connected() const {
  return con_ && con_->Conectada();
}

void TOrvDatabase::Open() {
  if (Connected()) return;
  regras_.clear();
  regrasProprias_ = false;
  MontaParametros();
  InstalaRegras();
  auto con = driver::CriaConexao(DriverID);
  con->Conecta(ParametrosConexao());
  con_ = std::move(con);
  sessaoAlterada_ = false;
}

void TOrvDatabase::CreateDatabase() {
  Close();
  MontaParametros();
  InstalaRegras();
  auto con = driver::CriaConexao(DriverID);
  con->CriaBase(ParametrosConexao());
  con_ = std::move(con);
}

void TOrvDatabase::Close() {
  GravaLog = false;
  sessaoAlterada_ = false;
  if (!con_) return;
  auto con = std::move(con_);
  if (con->Conectada() && con->EmTransacao()) {
    try {
      if (transacao_.Options.RollbackAoFechar)
        con->Rollback(false);
      else
        con->Commit(false);
    } catch (...) {  // the server discards the transaction with the session anyway
    }
  }
  con->Desconecta();
}

void TOrvDatabase::GetDatabase(const TOrvDatabase* outra) {
  if (!outra) throw EDatabaseError("Conexão pai não existe.");
  CopiaParametros(*outra);
  try {
    Open();
  } catch (const std::exception& e) {
    throw EDatabaseError(std::string("Erro ao abrir a base \r") + e.what());
  }
}

void TOrvDatabase::CopiaParametros(const TOrvDatabase& outra) {
  if (Connected()) Close();
  DriverID = outra.DriverID;
  SetDatabaseName(outra.DatabaseName());
  Database = outra.Database;
  HostName = outra.HostName;
  Port = outra.Port;
  CodificacaoNone = outra.CodificacaoNone;
  User = outra.User;
  Password = outra.Password;
}

std::unique_ptr<driver::Conexao> TOrvDatabase::ExtraiConexao(bool desfaz) {
  if (!Connected()) return nullptr;
  if (desfaz && con_->EmTransacao()) con_->Rollback(false);
  GravaLog = false;
  sessaoAlterada_ = false;
  return std::move(con_);
}

const std::vector<std::string>& TOrvDatabase::PreparaParametros() {
  MontaParametros();
  return params_;
}

std::vector<std::string> TOrvDatabase::ParametrosConexao() {
  std::vector<std::string> r = PreparaParametros();
  if (DriverID == "FB" && !Apara(CodificacaoNone).empty())
    r.push_back("CodificacaoNone=" + Apara(CodificacaoNone));
  return r;
}

void TOrvDatabase::AdotaConexao(std::unique_ptr<driver::Conexao> con) {
  Close();
  MontaParametros();
  InstalaRegras();
  con_ = std::move(con);
  sessaoAlterada_ = false;
}

driver::Conexao& TOrvDatabase::Driver() {
  if (!Connected()) Open();
  return *con_;
}

}  // namespace orv
