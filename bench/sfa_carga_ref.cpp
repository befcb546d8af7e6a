// The floor of the sales-force load: the twelve SELECTs of CarregaDados run straight through
// the data-access library on the configuration database, every value of every row read, with
// no JSON. Prints the median of REPETICOES runs in milliseconds.
//
//   sfa_carga_ref CONFIG.FDB CONFIG CODREP [REPETICOES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/query.h"
#include "dm/selects.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "uso: sfa_carga_ref CONFIG.FDB CONFIG CODREP [REPETICOES]\n");
    return 2;
  }
  const int config = std::atoi(argv[2]);
  const std::string codrep = argv[3];
  const int repeticoes = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
  try {
    orv::TOrvDatabase db;
    db.DriverID = "FB";
    db.Database = argv[1];
    db.User = "SYSDBA";
    db.Open();
    std::vector<double> tempos;
    size_t valores = 0;
    for (int r = 0; r < repeticoes; ++r) {
      const auto inicio = std::chrono::steady_clock::now();
      orv::TOrvQuery q(&db);
      for (int t = 0; t < orv::selects::kTabelasCarga; ++t) {
        q.Close();
        q.SQL.SetText(orv::selects::TabelaCarga(t, true));
        if (auto* p = q.Params().FindParam("CODIGO")) p->SetAsInteger(config);
        if (auto* p = q.Params().FindParam("CODREP")) p->SetAsString(codrep);
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
          for (int i = 0; i < q.FieldCount(); ++i) valores += !orv::EhNulo(q.Fields(i).Value());
      }
      db.Commit();
      tempos.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio).count());
    }
    std::sort(tempos.begin(), tempos.end());
    std::printf("%.1f\n", tempos[tempos.size() / 2]);
    std::fprintf(stderr, "%zu values read\n", valores);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sfa_carga_ref: %s\n", e.what());
    return 1;
  }
  return 0;
}
