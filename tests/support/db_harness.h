#pragma once
// Database tests run every case on embedded Firebird and on PostgreSQL. Each schema
// ("erp", "config") is built once from tests/fixtures/<schema>/*.sql into a template
// database, and every test gets its own clone (a copied Firebird file; CREATE DATABASE ...
// TEMPLATE on PostgreSQL), dropped when the test ends.
//
//   class MeuTeste : public orv::teste::DbTest {};
//   TEST_P(MeuTeste, Caso) { orv::TOrvQuery q(&Db()); ... }
//   ORV_INSTANCIA_MOTORES(MeuTeste);
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/database.h"

namespace orv::teste {

enum class Motor { Firebird, Postgres };

const char* DriverDoMotor(Motor m);  // "FB" / "PG"

// A private database cloned from the schema's template.
class BaseTeste {
 public:
  BaseTeste(Motor motor, const std::string& esquema);
  ~BaseTeste();
  BaseTeste(const BaseTeste&) = delete;
  BaseTeste& operator=(const BaseTeste&) = delete;

  Motor motor() const { return motor_; }
  // Sets driver, host, port, database and user of `db` (not connected).
  void Configura(TOrvDatabase& db) const;
  // A new connected component on this database.
  std::unique_ptr<TOrvDatabase> NovaConexao() const;

 private:
  Motor motor_;
  std::string nome_;  // Firebird: file path; PostgreSQL: database name
};

// Reads tests/fixtures/<esquema>/*.sql in name order and runs them on `db`, committing as
// it goes. Statements end with ";" at the end of a line; "SET TERM x ;" changes that ending
// (for Firebird procedures). Lines "--@FB", "--@PG" and "--@ALL" choose which engine runs
// the statements that follow. On PostgreSQL the few type names that differ are swapped
// (BLOB SUB_TYPE TEXT -> TEXT, other BLOBs -> BYTEA).
void CarregaFixtures(TOrvDatabase& db, const std::string& esquema);
// The statement as the loader sends it to the engine.
std::string TrocaTipos(const std::string& sql, Motor motor);

// The parameterised fixture: Db() is a connected ERP clone for the test's engine;
// Config() a connected clone of the configuration schema, made on first use.
class DbTest : public ::testing::TestWithParam<Motor> {
 protected:
  void SetUp() override;
  void TearDown() override;
  Motor motor() const { return GetParam(); }
  bool EhPG() const { return GetParam() == Motor::Postgres; }
  TOrvDatabase& Db() { return *db_; }
  TOrvDatabase& Config();
  BaseTeste& Erp() { return *erp_; }
  // A second, independent connection to the same ERP clone.
  std::unique_ptr<TOrvDatabase> OutraConexao() { return erp_->NovaConexao(); }

 private:
  std::unique_ptr<BaseTeste> erp_, config_;
  std::unique_ptr<TOrvDatabase> db_, dbConfig_;
};

std::string NomeDoMotor(const ::testing::TestParamInfo<Motor>& info);

}  // namespace orv::teste

#define ORV_INSTANCIA_MOTORES(Suite)                                                       \
  INSTANTIATE_TEST_SUITE_P(Motores, Suite,                                                 \
                           ::testing::Values(::orv::teste::Motor::Firebird,                \
                                             ::orv::teste::Motor::Postgres),               \
                           ::orv::teste::NomeDoMotor)
