#include "common/daily_log.h"

#include <sys/stat.h>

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
std::mutex g_logMutex;
}

std::string VersaoExecutavel() { return ORV_VERSION_TEXT; }

std::string DataExecutavel() {
  struct stat st {};
  auto exe = CaminhoExecutavel();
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
};

Linha FormataLinha(std::string_view mensagem) {
  Linha l;
  l.texto.reserve(mensagem.size() + 12);
  std::time_t agora = std::time(nullptr);
  std::tm tm{};
  localtime_r(&agora, &tm);
  char hora[16], dia[16];
  std::strftime(hora, sizeof hora, "%H:%M:%S", &tm);
  std::strftime(dia, sizeof dia, "%y%m%d", &tm);
  l.dia = dia;
  l.texto += hora;
  l.texto += '|';
  for (char c : mensagem) l.texto += (c == '\r' || c == '\n') ? ' ' : c;
  l.texto += "\r\n";
  return l;
}

void GravaLinha(const Linha& l) {
  std::error_code ec;
  std::lock_guard lock(g_logMutex);
  auto pasta = CaminhoHome("Logs_OrvServicoApl");
  std::filesystem::create_directories(pasta, ec);
  if (ec) return;
  auto arquivo = pasta / ("OrvServicoApl_" + l.dia + "_" + VersaoExecutavel() + ".log");
  FILE* f = std::fopen(arquivo.c_str(), "ab");
  if (!f) return;
  std::fwrite(l.texto.data(), 1, l.texto.size(), f);
  std::fclose(f);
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
    if (fila_.size() >= kMaximo) return;
    if (!iniciado_) {
      std::thread([this] { Laco(); }).detach();
      iniciado_ = true;
    }
    fila_.push_back(std::move(l));
    ++postas_;
    cv_.notify_one();
  }
  void Descarrega() {
    std::unique_lock lk(m_);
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
      lk.unlock();
      GravaLinha(l);
      lk.lock();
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

void EscreveLogDiario(std::string_view mensagem) { GravaLinha(FormataLinha(mensagem)); }

void EscreveLogDiarioAdiado(std::string_view mensagem) {
  Escritor::Global().Poe(FormataLinha(mensagem));
}

void DescarregaLogDiario() { Escritor::Global().Descarrega(); }

}  // namespace orv
