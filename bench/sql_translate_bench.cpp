// Cost of the dialect translation, which runs before every statement that is not cached.
// One long report statement as the data module writes it, and the same statement unioned
// over many companies (as "all companies" lists do) up to and past 100 KB: the time per byte
// must stay flat as the text grows.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "data/sql_translate.h"

namespace {

std::string Relatorio(int empresa) {
  const std::string e = std::to_string(1000 + empresa).substr(1);
  std::string s;
  auto linha = [&](const std::string& l) { s += l + "\r\n"; };
  linha("SELECT P.NUMERO, P.DTEMISSAO, P.DTENTREGA, E.NOME AS CLIENTE,");
  linha("  UDF_COPY(P.OBS_INTERNA, 1, 40) AS RESUMO, UDF_NVL(P.VLR_DESCONTO) AS DESCONTO,");
  linha("  UDF_DAYSBETWEEN(P.DTENTREGA, '01/15/2020') AS DIAS, UDF_WEEKDAY(P.DTEMISSAO) AS DIA,");
  linha("  WEEK_NUMBER[P.DTEMISSAO] AS SEMANA, UDF_HOUR(P.HORA) AS HORA_PED,");
  linha("  SUBSTRING(P.CODREPRES FROM 1 FOR 3) AS REGIAO, POSITION('-' IN P.PEDCLI) AS SEP,");
  linha("  (SELECT LIST[DISTINCT C.DESCRICAO, ',', C.DESCRICAO] FROM ITEM" + e +
        " I JOIN COR C ON C.CODIGO = I.COR WHERE I.NUMERO = P.NUMERO) AS CORES,");
  linha("  CAST((P.VLR_TOTAL - UDF_NVL(P.VLR_DESCONTO)) AS NUMERIC(15,2)) AS LIQUIDO,");
  linha("  ORV_BLOB(P.OBS) AS OBS, COALESCE(P.STATUS, 'A') AS STATUS,");
  linha("  'HORA[12/30/1899 08:30:00,0]' AS INICIO_TURNO");
  linha("FROM PEDIDO" + e + " P");
  linha("JOIN ENTIDADE E ON E.CODIGO = P.CODCLI");
  linha("LEFT JOIN REPRESENTANTE R ON R.CODIGO = P.CODREPRES");
  linha("WHERE P.DTEMISSAO BETWEEN '01/01/2020' AND '12/31/2020 23:59:59'");
  linha("  AND E.EMAIL <> '' AND P.PEDCLI = '' AND P.SITUACAO IN ('A', 'P', 'F')");
  linha("  AND P.NUMERO IN (FIRST[(SELECT X.NUMERO FROM PEDIDO" + e +
        " X WHERE X.CODCLI = P.CODCLI ORDER BY X.DTEMISSAO DESCENDING) Y, 'I', 10])");
  linha("  AND P.DTENTREGA >= CURRENT_DATE - 30");
  return s;
}

std::string Uniao(std::size_t bytes) {
  std::string s;
  for (int e = 1; s.size() < bytes; ++e) {
    if (e > 1) s += "UNION ALL\r\n";
    s += Relatorio(e);
  }
  return s;
}

const orv::ConsultaMetadados kColunas = [](const std::string&) {
  return std::vector<std::string>{"CODIGO", "NOME", "FANTASIA", "CNPJ", "EMAIL"};
};

void Traduz(benchmark::State& st, const std::string& sql, const char* motor) {
  for (auto _ : st) benchmark::DoNotOptimize(orv::TraduzSQL(sql, motor, kColunas));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(sql.size()));
  st.counters["bytes"] = static_cast<double>(sql.size());
}

void BM_Relatorio(benchmark::State& st, const char* motor) { Traduz(st, Relatorio(1), motor); }
BENCHMARK_CAPTURE(BM_Relatorio, FB, "FB");
BENCHMARK_CAPTURE(BM_Relatorio, PG, "PG");
BENCHMARK_CAPTURE(BM_Relatorio, Ora, "Ora");

void BM_Uniao(benchmark::State& st, const char* motor) {
  const std::string sql = Uniao(static_cast<std::size_t>(st.range(0)) * 1024);
  Traduz(st, sql, motor);
  st.SetComplexityN(static_cast<int64_t>(sql.size()));
}
// Sizes in KB.
void Tamanhos(benchmark::internal::Benchmark* b) {
  for (int kb : {25, 50, 100, 200, 400, 800}) b->Arg(kb);
  b->Complexity();
}
BENCHMARK_CAPTURE(BM_Uniao, FB, "FB")->Apply(Tamanhos);
BENCHMARK_CAPTURE(BM_Uniao, PG, "PG")->Apply(Tamanhos);
BENCHMARK_CAPTURE(BM_Uniao, Ora, "Ora")->Apply(Tamanhos);

}  // namespace

BENCHMARK_MAIN();
