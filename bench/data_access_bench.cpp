// Data-access costs on both engines: opening and reading a page of 300 rows x 12 mixed
// columns (read as the JSON conversion reads them), the fixed cost of one connect, and array
// insertion. PostgreSQL needs ORV_PG_HOST/ORV_PG_PORT/ORV_PG_USER (eval "$(scripts/pg start)");
// without them only Firebird runs.
//
//   cmake -S . -B build-bench -G Ninja -DORV_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench -j2 --target data_bench && build-bench/bench/data_bench
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "data/query.h"

namespace {

using orv::TOrvDatabase;
using orv::TOrvQuery;

const char* kTabela =
    "CREATE TABLE BENCH_PEDIDO (ID INTEGER NOT NULL PRIMARY KEY, NUMERO VARCHAR(10), "
    "CLIENTE VARCHAR(60), EMISSAO DATE, ENTREGA DATE, CRIADO TIMESTAMP, QTDE NUMERIC(15,3), "
    "VALOR NUMERIC(15,2), DESCONTO DOUBLE PRECISION, STATUS SMALLINT, REPRES INTEGER, "
    "OBS VARCHAR(200))";

std::string Env(const char* n) {
  const char* v = std::getenv(n);
  return v ? v : "";
}

bool TemPG() { return !Env("ORV_PG_HOST").empty(); }

void Configura(TOrvDatabase& db, bool pg, const std::string& base) {
  db.DriverID = pg ? "PG" : "FB";
  db.Database = base;
  if (pg) {
    db.HostName = Env("ORV_PG_HOST");
    db.Port = std::atoi(Env("ORV_PG_PORT").c_str());
    db.User = Env("ORV_PG_USER");
  } else {
    db.User = "SYSDBA";
  }
}

// One database per engine for the whole run, filled once.
struct Base {
  bool pg;
  std::string nome;
  Base(bool pg) : pg(pg) {
    std::string sufixo = std::to_string(::getpid());
    nome = pg ? "orv_bench_" + sufixo
              : (std::filesystem::temp_directory_path() / ("orv-bench-" + sufixo + ".fdb")).string();
    TOrvDatabase db;
    Configura(db, pg, nome);
    db.CreateDatabase();
    TOrvQuery q(&db);
    q.SQL.SetText(kTabela);
    q.ExecSQL();
    db.Commit();
    q.SQL.SetText(
        "INSERT INTO BENCH_PEDIDO VALUES (:ID, :NUMERO, :CLIENTE, :EMISSAO, :ENTREGA, :CRIADO, "
        ":QTDE, :VALOR, :DESCONTO, :STATUS, :REPRES, :OBS)");
    q.Params().SetArraySize(300);
    for (int i = 0; i < 300; ++i) {
      q.ParamByName("ID").SetAsInteger(i + 1, i);
      q.ParamByName("NUMERO").SetAsString("P" + std::to_string(100000 + i), i);
      q.ParamByName("CLIENTE").SetAsString("Confecções Exemplo Ltda " + std::to_string(i % 37), i);
      q.ParamByName("EMISSAO").SetAsDate(orv::TDataHora::Data(2025, 1 + i % 12, 1 + i % 28), i);
      if (i % 3) q.ParamByName("ENTREGA").SetAsDate(orv::TDataHora::Data(2025, 2, 1 + i % 28), i);
      q.ParamByName("CRIADO").SetAsDateTime(orv::TDataHora{2025, 1, 2, i % 24, i % 60, 7}, i);
      q.ParamByName("QTDE").SetAsFloat(i * 1.5, i);
      q.ParamByName("VALOR").SetAsFloat(i * 12.34, i);
      q.ParamByName("DESCONTO").SetAsFloat(i % 10 * 0.5, i);
      q.ParamByName("STATUS").SetAsInteger(i % 4, i);
      q.ParamByName("REPRES").SetAsInteger(1000 + i % 17, i);
      q.ParamByName("OBS").SetAsString(i % 2 ? "Entregar no depósito central" : "", i);
    }
    q.ExecSQL();
    db.Commit();
  }
  ~Base() {
    if (!pg) {
      std::filesystem::remove(nome);
      return;
    }
    std::string host = Env("ORV_PG_HOST"), porta = Env("ORV_PG_PORT"), user = Env("ORV_PG_USER");
    const char* k[] = {"host", "port", "user", "dbname", nullptr};
    const char* v[] = {host.c_str(), porta.c_str(), user.c_str(), "postgres", nullptr};
    PGconn* c = PQconnectdbParams(k, v, 0);
    PQclear(PQexec(c, ("DROP DATABASE IF EXISTS " + nome + " WITH (FORCE)").c_str()));
    PQfinish(c);
  }
};

Base& Fb() {
  static Base b(false);
  return b;
}
Base& Pg() {
  static Base b(true);
  return b;
}

void AbreELe300(benchmark::State& st, Base& base) {
  TOrvDatabase db;
  Configura(db, base.pg, base.nome);
  db.Open();
  TOrvQuery q(&db);
  q.SQL.Add("SELECT ID, NUMERO, CLIENTE, EMISSAO, ENTREGA, CRIADO, QTDE, VALOR, DESCONTO,")
      .Add("  STATUS, REPRES, OBS")
      .Add("FROM BENCH_PEDIDO")
      .Add("WHERE ID > :INICIO")
      .Add("ORDER BY ID");
  q.ParamByName("INICIO").SetAsInteger(0);
  size_t bytes = 0;
  for (auto _ : st) {
    q.Close();
    q.Open();
    for (q.First(); !q.Eof(); q.Next())
      for (int i = 0; i < q.FieldCount(); ++i) {
        const auto& f = q.Fields(i);
        if (orv::EhInteiro(f.DataType())) bytes += f.AsInteger();
        else if (orv::EhPontoFlutuante(f.DataType())) bytes += static_cast<size_t>(f.AsFloat());
        else bytes += f.AsString().size();
      }
  }
  benchmark::DoNotOptimize(bytes);
  st.SetItemsProcessed(st.iterations() * 300);
}

void Conecta(benchmark::State& st, Base& base) {
  for (auto _ : st) {
    TOrvDatabase db;
    Configura(db, base.pg, base.nome);
    db.Open();
    db.Close();
  }
}

void InsereLote(benchmark::State& st, Base& base) {
  TOrvDatabase db;
  Configura(db, base.pg, base.nome);
  db.Open();
  TOrvQuery q(&db);
  q.SQL.SetText("INSERT INTO BENCH_PEDIDO (ID, NUMERO, VALOR) VALUES (:ID, :NUMERO, :VALOR)");
  q.Params().SetArraySize(1000);
  for (int i = 0; i < 1000; ++i) {
    q.ParamByName("ID").SetAsInteger(10000 + i, i);
    q.ParamByName("NUMERO").SetAsString("L" + std::to_string(i), i);
    q.ParamByName("VALOR").SetAsFloat(i * 0.01, i);
  }
  for (auto _ : st) {
    q.ExecSQL();
    db.Rollback();
  }
  st.SetItemsProcessed(st.iterations() * 1000);
}

void BM_OpenFetch300x12_Firebird(benchmark::State& st) { AbreELe300(st, Fb()); }
void BM_OpenFetch300x12_PostgreSQL(benchmark::State& st) { AbreELe300(st, Pg()); }
void BM_Connect_Firebird(benchmark::State& st) { Conecta(st, Fb()); }
void BM_Connect_PostgreSQL(benchmark::State& st) { Conecta(st, Pg()); }
void BM_ArrayInsert1000_Firebird(benchmark::State& st) { InsereLote(st, Fb()); }
void BM_ArrayInsert1000_PostgreSQL(benchmark::State& st) { InsereLote(st, Pg()); }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("OpenFetch300x12/Firebird", BM_OpenFetch300x12_Firebird)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Connect/Firebird", BM_Connect_Firebird)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("ArrayInsert1000/Firebird", BM_ArrayInsert1000_Firebird)->Unit(benchmark::kMillisecond);
  if (TemPG()) {
    benchmark::RegisterBenchmark("OpenFetch300x12/PostgreSQL", BM_OpenFetch300x12_PostgreSQL)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Connect/PostgreSQL", BM_Connect_PostgreSQL)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ArrayInsert1000/PostgreSQL", BM_ArrayInsert1000_PostgreSQL)->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
