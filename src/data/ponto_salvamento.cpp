#include "data/ponto_salvamento.h"

#include <algorithm>
#include <string>
#include <vector>

#include "data/database.h"

namespace orv {

namespace {
// Scopes open on this thread, innermost last. A connection belongs to one request and its
// thread, so this needs no lock.
struct TAberto {
  const TOrvDatabase* db;
  std::string nome;
};
thread_local std::vector<TAberto> tlAbertos;

std::vector<TAberto>::reverse_iterator Ultimo(const TOrvDatabase& db) {
  return std::find_if(tlAbertos.rbegin(), tlAbertos.rend(), [&](const TAberto& a) { return a.db == &db; });
}
}  // namespace

TPontoSalvamento::TPontoSalvamento(TOrvDatabase& db) : db_(db) {
  if (!db_.InTransaction()) db_.StartTransaction();
  const auto nivel =
      std::count_if(tlAbertos.begin(), tlAbertos.end(), [&](const TAberto& a) { return a.db == &db_; });
  nome_ = "ORV_PONTO_" + std::to_string(nivel + 1);
  Executa("SAVEPOINT " + nome_);
  tlAbertos.push_back({&db_, nome_});
  aberto_ = true;
}

TPontoSalvamento::~TPontoSalvamento() {
  if (!aberto_) return;
  try {
    Desfaz();
  } catch (...) {
    // A connection lost meanwhile: its transaction is gone with the scope's work.
  }
}

void TPontoSalvamento::Executa(const std::string& sql) {
  db_.Driver().Prepara(sql)->Executa({});
}

void TPontoSalvamento::Encerra() {
  aberto_ = false;
  auto it = Ultimo(db_);
  if (it != tlAbertos.rend()) tlAbertos.erase(std::next(it).base());
}

void TPontoSalvamento::Confirma() {
  if (!aberto_) return;
  Encerra();
  // Oracle has no RELEASE; its savepoints end with the transaction.
  if (db_.DriverID != "Ora") Executa("RELEASE SAVEPOINT " + nome_);
}

void TPontoSalvamento::Desfaz() {
  if (!aberto_) return;
  Encerra();
  Executa("ROLLBACK TO SAVEPOINT " + nome_);
  if (db_.DriverID != "Ora") Executa("RELEASE SAVEPOINT " + nome_);
}

bool TPontoSalvamento::Ativo(const TOrvDatabase& db) { return Ultimo(db) != tlAbertos.rend(); }

bool TPontoSalvamento::VoltaAoPonto(TOrvDatabase& db) {
  auto it = Ultimo(db);
  if (it == tlAbertos.rend()) return false;
  db.Driver().Prepara("ROLLBACK TO SAVEPOINT " + it->nome)->Executa({});
  return true;
}

}  // namespace orv
