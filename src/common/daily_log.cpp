/*
 * Formats each message as a time-stamped line and appends it to a per-day file below the home
 * directory, and, when JSON mode is on, also writes one JSON object per line to standard output.
 * Direct calls write on the caller's thread. The deferred call queues the line for a single
 * detached writer thread, which starts on the first queued line. DescarregaLogDiario waits until
 * every line queued before it has been written. File appends are serialised by one mutex and
 * standard-output writes by another.
 */
#include "common/daily_log.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "common/paths.h"
#include "version.h"

namespace orv {
namespace {
// Held by GravaLinha around directory creation, file open and append, so lines written from
// different threads never interleave in a file.
std::mutex g_logMutex;
}

std::string VersaoExecutavel() { return ORV_VERSION_TEXT; }

std::string DataExecutavel() {
  struct stat st {};
  auto exe = CaminhoExecutavel();
  // An unknown executable path or a failed stat gives an empty date, not an error.
  if (exe.empty() || stat(exe.c_str(), &st) != 0) return {};
  std::tm tm{};
  localtime_r(&st.st_mtime, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%d/%m/%Y", &tm);
  return buf;
}

namespace {

struct Linha {
  std::string dia;  // yymmdd: names the file
  std::string texto;
  std::string json;  // empty unless LogJson is on
};

std::atomic<bool> g_logJson{false};
std::mutex g_saidaMutex;

void Escapa(std::string& s, std::string_view v) {
  s += '"';
  for (unsigned char c : v) {
    if (c == '"' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      s += b;
    } else {
      s += static_cast<char>(c);
    }
  }
  s += '"';
}

void EscreveSaida(const std::string& json) {
  // An empty string means JSON was off when the line was formatted, so nothing is written.
  if (json.empty()) return;
  std::lock_guard lock(g_saidaMutex);
  std::fwrite(json.data(), 1, json.size(), stdout);
  std::fflush(stdout);
}

Linha FormataLinha(std::string_view mensagem) {
  Linha l;
  l.texto.reserve(mensagem.size() + 12);
  std::time_t agora = std::time(nullptr);
  std::tm tm{};
  localtime_r(&agora, &tm);
  char hora[16], dia[16];
  std::strftime(hora, sizeof hora, "%H:%M:%S", &tm);
  // The day comes from the same instant as the hour, so a line stamped 23:59:59 goes to that day's
  // file.
  std::strftime(dia, sizeof dia, "%y%m%d", &tm);
  l.dia = dia;
  l.texto += hora;
  l.texto += '|';
  // CR and LF become blanks so one message is always one line: "a\r\nb" becomes "a  b".
  for (char c : mensagem) l.texto += (c == '\r' || c == '\n') ? ' ' : c;
  l.texto += "\r\n";
  return l;
}

void GravaLinha(const Linha& l) {
  std::error_code ec;
  std::lock_guard lock(g_logMutex);
  auto pasta = CaminhoHome("Logs_OrvServicoApl");
  std::filesystem::create_directories(pasta, ec);
  // The directory is ensured on every line; if that fails the line is dropped silently.
  if (ec) return;
  auto arquivo = pasta / ("OrvServicoApl_" + l.dia + "_" + VersaoExecutavel() + ".log");
  // The file is opened and closed for each line in binary append mode, so the CRLF is written as
  // is and a removed file is recreated on the next line.
  FILE* f = std::fopen(arquivo.c_str(), "ab");
  if (!f) return;
  std::fwrite(l.texto.data(), 1, l.texto.size(), f);
  std::fclose(f);
}

void Grava(const Linha& l) {
  GravaLinha(l);
  EscreveSaida(l.json);
}

Linha ComJson(std::string_view mensagem) {
  Linha l = FormataLinha(mensagem);
  if (g_logJson.load(std::memory_order_relaxed)) {
    // The level comes from the prefix alone: a message starting "ERRO" is error, anything else
    // info.
    const bool erro = mensagem.substr(0, 4) == "ERRO";
    l.json = ObjetoLogJson(erro ? "error" : "info", mensagem) + "\n";
  }
  return l;
}

// The writer thread and its backlog. Never destroyed: a detached thread may still use it
// while the process ends.
class Escritor {
 public:
  static Escritor& Global() {
    static Escritor* e = new Escritor();
    return *e;
  }
  void Poe(Linha l) {
    std::unique_lock lk(m_);
    // A full backlog (kMaximo lines) drops the new line before postas_ is counted, so Descarrega
    // never waits for it.
    if (fila_.size() >= kMaximo) return;
    if (!iniciado_) {
      // Started under the lock and flagged at once, so only one writer thread ever starts.
      std::thread([this] { Laco(); }).detach();
      iniciado_ = true;
    }
    fila_.push_back(std::move(l));
    ++postas_;
    cv_.notify_one();
  }
  void Descarrega() {
    std::unique_lock lk(m_);
    // The target is fixed at the call: with 5 lines posted and 3 written, it waits for gravadas_
    // to reach 5, ignoring later posts.
    auto alvo = postas_;
    feito_.wait(lk, [&] { return gravadas_ >= alvo; });
  }

 private:
  static constexpr size_t kMaximo = 10000;
  void Laco() {
    std::unique_lock lk(m_);
    for (;;) {
      cv_.wait(lk, [this] { return !fila_.empty(); });
      Linha l = std::move(fila_.front());
      fila_.pop_front();
      // The lock is released during the disk write so Poe callers never wait on the file.
      lk.unlock();
      Grava(l);
      lk.lock();
      // Counted even when GravaLinha dropped the line, so Descarrega still returns after write
      // failures.
      ++gravadas_;
      feito_.notify_all();
    }
  }
  std::mutex m_;
  std::condition_variable cv_, feito_;
  std::deque<Linha> fila_;
  unsigned long long postas_ = 0, gravadas_ = 0;
  bool iniciado_ = false;
};

}  // namespace

void EscreveLogDiario(std::string_view mensagem) { Grava(ComJson(mensagem)); }

void EscreveLogDiarioSoArquivo(std::string_view mensagem) { GravaLinha(FormataLinha(mensagem)); }

void EscreveLogDiarioAdiado(std::string_view mensagem) { Escritor::Global().Poe(ComJson(mensagem)); }

void DefineLogJson(bool ativo) { g_logJson.store(ativo); }
bool LogJsonLigado() { return g_logJson.load(std::memory_order_relaxed); }

std::string ObjetoLogJson(std::string_view nivel, std::string_view mensagem, const RequisicaoLogJson* r) {
  using namespace std::chrono;
  const auto agora = system_clock::now();
  const std::time_t t = system_clock::to_time_t(agora);
  std::tm tm{};
  localtime_r(&t, &tm);
  char quando[40], zona[8];
  std::strftime(quando, sizeof quando, "%Y-%m-%dT%H:%M:%S", &tm);
  std::strftime(zona, sizeof zona, "%z", &tm);
  // Milliseconds within the second of the same instant as `quando`: 1234567 ms since the epoch
  // gives ".567".
  const auto ms = duration_cast<milliseconds>(agora.time_since_epoch()).count() % 1000;
  std::string s = "{\"time\":\"";
  s += quando;
  char frac[8];
  std::snprintf(frac, sizeof frac, ".%03d", static_cast<int>(ms));
  s += frac;
  s += zona;
  s += "\",\"level\":";
  Escapa(s, nivel);
  if (r) {
    s += ",\"operation\":";
    Escapa(s, r->operacao);
    s += ",\"status\":" + std::to_string(r->status);
    char d[32];
    std::snprintf(d, sizeof d, "%.3f", r->duracaoMs);
    s += ",\"duration_ms\":";
    s += d;
    s += ",\"client\":";
    Escapa(s, r->cliente);
    s += ",\"token\":";
    Escapa(s, r->token);
  }
  s += ",\"message\":";
  Escapa(s, mensagem);
  s += '}';
  return s;
}

void EscreveLogJsonRequisicao(std::string_view mensagem, const RequisicaoLogJson& r) {
  if (!LogJsonLigado()) return;
  // Status 500 and above is logged as error, anything below as info.
  EscreveSaida(ObjetoLogJson(r.status >= 500 ? "error" : "info", mensagem, &r) + "\n");
}

void DescarregaLogDiario() { Escritor::Global().Descarrega(); }

}  // namespace orv
