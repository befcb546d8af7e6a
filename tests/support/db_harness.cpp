#include "support/db_harness.h"

#include "data/pool.h"
#include "data/sql_script.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace orv::teste {
namespace {

// Bump when the loader changes in a way the fixture files do not show.
constexpr const char* kVersaoCarga = "1";

std::string Env(const char* nome, const char* padrao = "") {
  const char* v = std::getenv(nome);
  return v && *v ? v : padrao;
}

fs::path PastaTestes() {
  fs::path p = fs::temp_directory_path() / "orv-db-tests";
  fs::create_directories(p);
  return p;
}

std::vector<fs::path> ArquivosFixture(const std::string& esquema) {
  std::vector<fs::path> r;
  fs::path dir = fs::path(ORV_FIXTURES_DIR) / esquema;
  if (fs::is_directory(dir))
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".sql") r.push_back(e.path());
  std::sort(r.begin(), r.end());
  return r;
}

std::string LeArquivo(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The fixtures' fingerprint: a template is rebuilt whenever a file changes.
std::string Impressao(const std::string& esquema) {
  uint64_t h = 1469598103934665603ull;
  auto mistura = [&](const std::string& s) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  };
  mistura(kVersaoCarga);
  for (const auto& p : ArquivosFixture(esquema)) {
    mistura(p.filename().string());
    mistura(LeArquivo(p));
  }
  char b[20];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(h));
  return b;
}

// Serialises template building between the test processes ctest runs in parallel.
class Trava {
 public:
  explicit Trava(const fs::path& p) : fd_(::open(p.c_str(), O_CREAT | O_RDWR, 0666)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("trava " + p.string());
  }
  ~Trava() {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }

 private:
  int fd_;
};

// Embedded Firebird keeps its lock files in /tmp/firebird, which belongs to whoever ran it
// first; a user other than root gets a folder of its own.
[[maybe_unused]] const bool kTravasFirebird = [] {
  if (::getuid() != 0 && !std::getenv("FIREBIRD_LOCK")) {
    std::string dir = "/tmp/firebird-" + std::to_string(::getuid());
    ::setenv("FIREBIRD_LOCK", dir.c_str(), 0);
  }
  return true;
}();

std::string NomeUnico() {
  static std::atomic<int> n{0};
  return std::to_string(::getpid()) + "_" + std::to_string(++n);
}

// --- PostgreSQL administration (outside any transaction, hence plain libpq) ---------

void ExigePG() {
  if (Env("ORV_PG_HOST").empty())
    throw std::runtime_error(
        "ORV_PG_HOST is not set: start the test cluster with eval \"$(scripts/pg start)\"");
}

class AdminPG {
 public:
  AdminPG() {
    ExigePG();
    std::string host = Env("ORV_PG_HOST"), porta = Env("ORV_PG_PORT", "5432"),
                user = Env("ORV_PG_USER", "postgres");
    const char* k[] = {"host", "port", "user", "dbname", nullptr};
    const char* v[] = {host.c_str(), porta.c_str(), user.c_str(), "postgres", nullptr};
    con_ = PQconnectdbParams(k, v, 0);
    if (PQstatus(con_) != CONNECTION_OK) {
      std::string m = PQerrorMessage(con_);
      PQfinish(con_);
      throw std::runtime_error("PostgreSQL: " + m);
    }
  }
  ~AdminPG() { PQfinish(con_); }
  void Exec(const std::string& sql) {
    PGresult* r = PQexec(con_, sql.c_str());
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    std::string m = ok ? "" : PQresultErrorMessage(r);
    PQclear(r);
    if (!ok) throw std::runtime_error(sql + ": " + m);
  }
  bool Existe(const std::string& base) {
    std::string sql = "SELECT 1 FROM pg_database WHERE datname = '" + base + "'";
    PGresult* r = PQexec(con_, sql.c_str());
    bool existe = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0;
    PQclear(r);
    return existe;
  }

 private:
  PGconn* con_;
};

void ConfiguraPG(TOrvDatabase& db, const std::string& base) {
  db.DriverID = "PG";
  db.HostName = Env("ORV_PG_HOST");
  db.Port = std::atoi(Env("ORV_PG_PORT", "5432").c_str());
  db.User = Env("ORV_PG_USER", "postgres");
  db.Database = base;
}

void ConfiguraFB(TOrvDatabase& db, const std::string& arquivo) {
  db.DriverID = "FB";
  db.HostName.clear();
  db.Database = arquivo;
  db.User = "SYSDBA";
}

// The template of `esquema` on `motor`: its file path or database name.
std::string Modelo(Motor motor, const std::string& esquema) {
  std::string impressao = Impressao(esquema);
  fs::path pasta = PastaTestes();
  const char* m = motor == Motor::Firebird ? "fb" : "pg";
  Trava trava(pasta / ("modelo-" + std::string(m) + "-" + esquema + ".lock"));
  if (motor == Motor::Firebird) {
    fs::path modelo = pasta / ("modelo-" + esquema + "-" + impressao + ".fdb");
    if (fs::exists(modelo)) return modelo.string();
    fs::path tmp = pasta / ("montando-" + NomeUnico() + ".fdb");
    fs::remove(tmp);
    try {
      TOrvDatabase db;
      ConfiguraFB(db, tmp.string());
      db.CreateDatabase();
      CarregaFixtures(db, esquema);
    } catch (...) {
      fs::remove(tmp);
      throw;
    }
    fs::rename(tmp, modelo);
    return modelo.string();
  }
  std::string modelo = "orv_modelo_" + esquema + "_" + impressao;
  AdminPG admin;
  if (admin.Existe(modelo)) return modelo;
  std::string tmp = "orv_montando_" + NomeUnico();
  admin.Exec("DROP DATABASE IF EXISTS " + tmp);
  admin.Exec("CREATE DATABASE " + tmp + " ENCODING 'UTF8' TEMPLATE template0");
  try {
    TOrvDatabase db;
    ConfiguraPG(db, tmp);
    db.Open();
    CarregaFixtures(db, esquema);
  } catch (...) {
    admin.Exec("DROP DATABASE IF EXISTS " + tmp + " WITH (FORCE)");
    throw;
  }
  admin.Exec("ALTER DATABASE " + tmp + " RENAME TO " + modelo);
  return modelo;
}

}  // namespace

const char* DriverDoMotor(Motor m) { return m == Motor::Firebird ? "FB" : "PG"; }

std::string TrocaTipos(const std::string& sql, Motor motor) {
  return TrocaTiposScript(sql, DriverDoMotor(motor));
}

void CarregaFixtures(TOrvDatabase& db, const std::string& esquema) {
  for (const auto& arquivo : ArquivosFixture(esquema))
    ExecutaScriptSQL(db, LeArquivo(arquivo), arquivo.filename().string());
}

// --- BaseTeste ------------------------------------------------------------------------

BaseTeste::BaseTeste(Motor motor, const std::string& esquema) : motor_(motor) {
  std::string modelo = Modelo(motor, esquema);
  if (motor == Motor::Firebird) {
    fs::path copia = PastaTestes() / ("teste-" + NomeUnico() + ".fdb");
    fs::copy_file(modelo, copia, fs::copy_options::overwrite_existing);
    nome_ = copia.string();
  } else {
    nome_ = "orv_teste_" + NomeUnico();
    AdminPG admin;
    admin.Exec("DROP DATABASE IF EXISTS " + nome_);
    admin.Exec("CREATE DATABASE " + nome_ + " TEMPLATE " + modelo);
  }
}

BaseTeste::~BaseTeste() {
  try {
    TPoolConexoes::Global().Esvazia();  // kept connections would hold the clone open
    if (motor_ == Motor::Firebird) {
      fs::remove(nome_);
    } else {
      AdminPG admin;
      admin.Exec("DROP DATABASE IF EXISTS " + nome_ + " WITH (FORCE)");
    }
  } catch (...) {
  }
}

void BaseTeste::Configura(TOrvDatabase& db) const {
  if (motor_ == Motor::Firebird) ConfiguraFB(db, nome_);
  else ConfiguraPG(db, nome_);
}

std::unique_ptr<TOrvDatabase> BaseTeste::NovaConexao() const {
  auto db = std::make_unique<TOrvDatabase>();
  Configura(*db);
  db->Open();
  return db;
}

// --- DbTest ---------------------------------------------------------------------------

void DbTest::SetUp() {
  erp_ = std::make_unique<BaseTeste>(GetParam(), "erp");
  db_ = erp_->NovaConexao();
}

void DbTest::TearDown() {
  dbConfig_.reset();
  db_.reset();
  config_.reset();
  erp_.reset();
}

TOrvDatabase& DbTest::Config() {
  if (!dbConfig_) {
    config_ = std::make_unique<BaseTeste>(GetParam(), "config");
    dbConfig_ = config_->NovaConexao();
  }
  return *dbConfig_;
}

std::string NomeDoMotor(const ::testing::TestParamInfo<Motor>& info) {
  return info.param == Motor::Firebird ? "Firebird" : "PostgreSQL";
}

}  // namespace orv::teste
