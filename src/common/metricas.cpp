/*
 * Keeps request and database-error counters and renders them in the Prometheus text format.
 * ContadoresRequisicoes fixes its operation slots at construction. Conta maps each request to a
 * slot by its upper-cased name and adds to that slot's status slot, latency bucket and nanosecond
 * total. Le turns the buckets into cumulative counts for Exposicao::Histograma. Exposicao appends
 * HELP/TYPE headers and sample lines to one string, escaping label values and formatting numbers.
 */
#include "common/metricas.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "common/texto.h"

namespace orv::metricas {

namespace {
// One counter per Motor, indexed by the enum's value (FB 0, PG 1).
std::array<std::atomic<uint64_t>, 2> errosBase{};
}  // namespace

void ContaErroBase(Motor motor) {
  errosBase[static_cast<size_t>(motor)].fetch_add(1, std::memory_order_relaxed);
}

uint64_t ErrosBase(Motor motor) {
  return errosBase[static_cast<size_t>(motor)].load(std::memory_order_relaxed);
}

const char* NomeMotor(Motor motor) {
  return motor == Motor::FB ? "FB" : "PG";
}

ContadoresRequisicoes::ContadoresRequisicoes(const std::vector<std::string>& operacoes) {
  for (const auto& nome : operacoes) {
    // Names equal apart from case share one slot under the first spelling: "Foo" then "FOO" gives
    // one slot named "Foo".
    if (indices_.emplace(MaiusculasAscii(nome), nomes_.size()).second) nomes_.push_back(nome);
  }
  // kOutra is always last, so nomes_.size() - 1 is the fallback slot.
  nomes_.emplace_back(kOutra);
  contadores_ = std::make_unique<PorOperacao[]>(nomes_.size());
}

size_t ContadoresRequisicoes::Indice(std::string_view operacao) const {
  // Longer than any operation name: not worth the copy.
  if (operacao.empty() || operacao.size() > 64) return nomes_.size() - 1;
  auto it = indices_.find(MaiusculasAscii(operacao));
  return it == indices_.end() ? nomes_.size() - 1 : it->second;
}

void ContadoresRequisicoes::Conta(std::string_view operacao, int status,
                                  std::chrono::nanoseconds duracao) {
  PorOperacao& c = contadores_[Indice(operacao)];
  size_t s = 0;
  while (s < kStatus.size() && kStatus[s] != status) ++s;
  c.status[s].fetch_add(1, std::memory_order_relaxed);
  const double segundos = std::chrono::duration<double>(duracao).count();
  size_t b = 0;
  while (b < kLimites.size() && segundos > kLimites[b]) ++b;
  c.buckets[b].fetch_add(1, std::memory_order_relaxed);
  // A negative duration adds nothing to the sum but is still counted in the first bucket.
  c.somaNs.fetch_add(static_cast<uint64_t>(std::max<int64_t>(0, duracao.count())),
                     std::memory_order_relaxed);
}

std::vector<ContadoresRequisicoes::Amostra> ContadoresRequisicoes::Le() const {
  std::vector<Amostra> r;
  for (size_t i = 0; i < nomes_.size(); ++i) {
    const PorOperacao& c = contadores_[i];
    Amostra a;
    uint64_t acumulado = 0;
    for (size_t b = 0; b < c.buckets.size(); ++b) {
      acumulado += c.buckets[b].load(std::memory_order_relaxed);
      // The running sum makes buckets cumulative, so the last one equals the operation's request
      // count.
      a.buckets[b] = acumulado;
    }
    if (acumulado == 0) continue;
    for (size_t s = 0; s < c.status.size(); ++s) {
      uint64_t n = c.status[s].load(std::memory_order_relaxed);
      if (n) a.porStatus.emplace_back(s < kStatus.size() ? std::to_string(kStatus[s]) : "outro", n);
    }
    a.operacao = nomes_[i];
    // Fields are read one by one without a lock, so a request counted meanwhile may show in some
    // fields and not in others.
    a.somaSegundos = static_cast<double>(c.somaNs.load(std::memory_order_relaxed)) / 1e9;
    r.push_back(std::move(a));
  }
  return r;
}

std::string Exposicao::EscapaRotulo(std::string_view v) {
  std::string r;
  r.reserve(v.size());
  for (char c : v) {
    if (c == '\\') r += "\\\\";
    else if (c == '"') r += "\\\"";
    else if (c == '\n') r += "\\n";
    else r += c;
  }
  return r;
}

std::string Exposicao::Valor(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // Whole values below 2^53, where every integer is exact, print without a fraction: 3.0 gives
  // "3".
  if (v == std::floor(v) && std::fabs(v) < 9.007199254740992e15)
    return std::to_string(static_cast<int64_t>(v));
  char buf[32];
  auto [fim, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, fim) : "NaN";
}

void Exposicao::Familia(std::string_view nome, std::string_view tipo, std::string_view ajuda) {
  texto_.append("# HELP ").append(nome).append(" ");
  // HELP text escapes only backslash and line feed.
  for (char c : ajuda) {
    if (c == '\\') texto_ += "\\\\";
    else if (c == '\n') texto_ += "\\n";
    else texto_ += c;
  }
  texto_.append("\n# TYPE ").append(nome).append(" ").append(tipo).append("\n");
}

void Exposicao::Amostra(std::string_view nome, const Rotulos& rotulos, double valor) {
  Linha(nome, rotulos, Valor(valor));
}

void Exposicao::Linha(std::string_view nome, const Rotulos& rotulos, const std::string& valor) {
  texto_.append(nome);
  if (!rotulos.empty()) {
    texto_ += '{';
    for (size_t i = 0; i < rotulos.size(); ++i) {
      if (i) texto_ += ',';
      // Label names are appended as given; only values are escaped.
      texto_.append(rotulos[i].first).append("=\"").append(EscapaRotulo(rotulos[i].second)) += '"';
    }
    texto_ += '}';
  }
  texto_.append(" ").append(valor).append("\n");
}

uint64_t MemoriaResidente() {
  std::ifstream f("/proc/self/statm");
  uint64_t total = 0, residentes = 0;
  if (!(f >> total >> residentes)) return 0;
  // The second field of statm is resident pages, turned into bytes by the page size.
  return residentes * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace orv::metricas
