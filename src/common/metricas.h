#pragma once
// Counters read by the metrics listener, and the text format it answers in. Counting is a
// relaxed atomic add: it runs on every request and must never take a lock.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orv::metricas {

// Errors the database engines reported, by engine (named as the driver identifiers).
enum class Motor { FB, PG };
void ContaErroBase(Motor motor);
uint64_t ErrosBase(Motor motor);
const char* NomeMotor(Motor motor);

// Requests by operation and status, and their time, by operation. The operations are fixed
// when the table is built; any other name (and a request that never named one) counts under
// kOutra, so no caller can add a label.
class ContadoresRequisicoes {
 public:
  static constexpr std::string_view kOutra = "(desconhecida)";
  // Upper bounds of the latency buckets, in seconds (+Inf is implied).
  static constexpr std::array<double, 13> kLimites = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                      0.1,   0.25,   0.5,   1,    2.5,   5,   10};
  // The statuses the server answers; any other falls in the last slot ("outro").
  static constexpr std::array<int, 8> kStatus = {200, 204, 400, 404, 413, 431, 500, 503};

  explicit ContadoresRequisicoes(const std::vector<std::string>& operacoes);

  // `operacao` as the path names it, in any letter case.
  void Conta(std::string_view operacao, int status, std::chrono::nanoseconds duracao);

  struct Amostra {
    std::string operacao;
    std::vector<std::pair<std::string, uint64_t>> porStatus;  // nonzero only
    std::array<uint64_t, kLimites.size() + 1> buckets{};      // cumulative; the last is +Inf
    double somaSegundos = 0;
  };
  // Operations that have answered at least once.
  std::vector<Amostra> Le() const;

 private:
  struct alignas(64) PorOperacao {
    std::array<std::atomic<uint64_t>, kStatus.size() + 1> status{};
    std::array<std::atomic<uint64_t>, kLimites.size() + 1> buckets{};
    std::atomic<uint64_t> somaNs{0};
  };
  size_t Indice(std::string_view operacao) const;

  std::vector<std::string> nomes_;  // the last one is kOutra
  std::unordered_map<std::string, size_t> indices_;  // upper-case name -> slot; read-only
  std::unique_ptr<PorOperacao[]> contadores_;
};

// The Prometheus text exposition format, version 0.0.4.
class Exposicao {
 public:
  static constexpr std::string_view kTipoConteudo = "text/plain; version=0.0.4; charset=utf-8";
  using Rotulos = std::vector<std::pair<std::string, std::string>>;

  // "# HELP" and "# TYPE" of a family; tipo is counter, gauge or histogram.
  void Familia(std::string_view nome, std::string_view tipo, std::string_view ajuda);
  void Amostra(std::string_view nome, const Rotulos& rotulos, double valor);
  void Amostra(std::string_view nome, double valor) { Amostra(nome, {}, valor); }
  // _bucket (cumulative counts, the last one +Inf), _sum and _count of one histogram series.
  template <size_t N>
  void Histograma(std::string_view nome, const Rotulos& rotulos,
                  const std::array<double, N>& limites, const std::array<uint64_t, N + 1>& buckets,
                  double soma);
  const std::string& Texto() const { return texto_; }

  // A label value with \, " and line feed escaped.
  static std::string EscapaRotulo(std::string_view v);
  // A sample value: integers without a fraction, NaN and infinities by their names.
  static std::string Valor(double v);

 private:
  void Linha(std::string_view nome, const Rotulos& rotulos, const std::string& valor);
  std::string texto_;
};

template <size_t N>
void Exposicao::Histograma(std::string_view nome, const Rotulos& rotulos,
                           const std::array<double, N>& limites,
                           const std::array<uint64_t, N + 1>& buckets, double soma) {
  const std::string base(nome);
  for (size_t i = 0; i <= N; ++i) {
    Rotulos r = rotulos;
    r.emplace_back("le", i < N ? Valor(limites[i]) : "+Inf");
    Linha(base + "_bucket", r, Valor(static_cast<double>(buckets[i])));
  }
  Linha(base + "_sum", rotulos, Valor(soma));
  Linha(base + "_count", rotulos, Valor(static_cast<double>(buckets[N])));
}

// Resident memory of this process in bytes (0 when /proc cannot tell).
uint64_t MemoriaResidente();

}  // namespace orv::metricas
