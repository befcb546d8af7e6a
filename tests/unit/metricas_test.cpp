// The metrics counters and their text, without a server.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "common/metricas.h"
#include "service/http_server.h"

using namespace orv;
using metricas::ContadoresRequisicoes;
using metricas::Exposicao;
using namespace std::chrono_literals;

TEST(MetricasExposicao, LabelValuesAndNumbersAreWrittenSafely) {
  EXPECT_EQ(Exposicao::EscapaRotulo("a\\b\"c\nd"), "a\\\\b\\\"c\\nd");
  EXPECT_EQ(Exposicao::EscapaRotulo("Cor Lista ç"), "Cor Lista ç");
  struct {
    double v;
    const char* texto;
  } valores[] = {{0, "0"}, {3, "3"}, {1e12, "1000000000000"}, {0.25, "0.25"}, {0.0025, "0.0025"},
                 {-1.5, "-1.5"}, {std::nan(""), "NaN"}, {HUGE_VAL, "+Inf"}, {-HUGE_VAL, "-Inf"}};
  for (const auto& c : valores) EXPECT_EQ(Exposicao::Valor(c.v), c.texto) << c.v;

  Exposicao e;
  e.Familia("x_total", "counter", "linha\\um\nlinha dois");
  e.Amostra("x_total", {{"op", "a\"b"}, {"status", "200"}}, 7);
  e.Amostra("y", 1.5);
  EXPECT_EQ(e.Texto(),
            "# HELP x_total linha\\\\um\\nlinha dois\n# TYPE x_total counter\n"
            "x_total{op=\"a\\\"b\",status=\"200\"} 7\ny 1.5\n");
}

TEST(MetricasExposicao, HistogramIsCumulativeAndEndsInCount) {
  Exposicao e;
  e.Histograma("h", {{"op", "A"}}, std::array<double, 2>{0.1, 1}, std::array<uint64_t, 3>{1, 3, 4},
               2.5);
  EXPECT_EQ(e.Texto(),
            "h_bucket{op=\"A\",le=\"0.1\"} 1\nh_bucket{op=\"A\",le=\"1\"} 3\n"
            "h_bucket{op=\"A\",le=\"+Inf\"} 4\nh_sum{op=\"A\"} 2.5\nh_count{op=\"A\"} 4\n");
}

TEST(MetricasContadores, FixedLabelSetWhateverTheCallerSends) {
  ContadoresRequisicoes c({"CorLista", "TesteConexao", "corlista"});
  c.Conta("corlista", 200, 2ms);
  c.Conta("CORLISTA", 400, 20s);
  c.Conta("CorLista", 299, 1ms);  // a status of no slot of its own
  // Names that are no operation, however many, share one series.
  for (std::string nome :
       {std::string("NaoExiste"), std::string(), std::string("CorLista/../x"), std::string(300, 'A'),
        std::string("CorLista\n")})
    c.Conta(nome, 200, 1ms);
  c.Conta("", 431, 0ns);

  auto amostras = c.Le();
  ASSERT_EQ(amostras.size(), 2u);  // TesteConexao never answered: no series
  const auto& cor = amostras[0];
  EXPECT_EQ(cor.operacao, "CorLista");
  EXPECT_EQ(cor.porStatus, (std::vector<std::pair<std::string, uint64_t>>{
                               {"200", 1}, {"400", 1}, {"outro", 1}}));
  // 1 ms falls in le=0.001 (inclusive), 2 ms in le=0.0025, 20 s only in +Inf.
  EXPECT_EQ(cor.buckets[0], 1u);
  EXPECT_EQ(cor.buckets[1], 2u);
  EXPECT_EQ(cor.buckets[ContadoresRequisicoes::kLimites.size() - 1], 2u);
  EXPECT_EQ(cor.buckets.back(), 3u);
  EXPECT_NEAR(cor.somaSegundos, 20.003, 1e-9);
  for (size_t i = 1; i < cor.buckets.size(); ++i) EXPECT_LE(cor.buckets[i - 1], cor.buckets[i]);

  const auto& outra = amostras[1];
  EXPECT_EQ(outra.operacao, ContadoresRequisicoes::kOutra);
  EXPECT_EQ(outra.porStatus, (std::vector<std::pair<std::string, uint64_t>>{{"200", 5}, {"431", 1}}));
  EXPECT_EQ(outra.buckets.back(), 6u);
}

TEST(MetricasContadores, ConcurrentCountsAreExact) {
  ContadoresRequisicoes c({"CorLista"});
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&c, t] {
      for (int i = 0; i < 10000; ++i) c.Conta("CorLista", 200, std::chrono::microseconds(t * 1000 + i));
    });
  for (auto& t : threads) t.join();
  auto a = c.Le();
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].porStatus[0].second, 80000u);
  EXPECT_EQ(a[0].buckets.back(), 80000u);
}

TEST(MetricasLoopback, OnlyLoopbackPeersPass) {
  struct {
    const char* ip;
    bool loopback;
  } casos[] = {
      {"127.0.0.1", true},        {"127.8.9.10", true},     {"::1", true},
      {"::ffff:127.0.0.1", true}, {"10.0.0.1", false},      {"192.168.1.20", false},
      {"0.0.0.0", false},         {"::", false},            {"::ffff:10.0.0.1", false},
      {"fe80::1", false},         {"2001:db8::1", false},   {"128.0.0.1", false},
      {"", false},                {"localhost", false},     {"127.0.0.1 ", false},
  };
  for (const auto& c : casos) EXPECT_EQ(EhLoopback(c.ip), c.loopback) << c.ip;
}
