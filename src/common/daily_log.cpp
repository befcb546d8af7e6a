#include "common/daily_log.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>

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

void EscreveLogDiario(std::string_view mensagem) {
  std::string linha;
  linha.reserve(mensagem.size() + 12);
  std::time_t agora = std::time(nullptr);
  std::tm tm{};
  localtime_r(&agora, &tm);
  char hora[16], dia[16];
  std::strftime(hora, sizeof hora, "%H:%M:%S", &tm);
  std::strftime(dia, sizeof dia, "%y%m%d", &tm);
  linha += hora;
  linha += '|';
  for (char c : mensagem) linha += (c == '\r' || c == '\n') ? ' ' : c;
  linha += "\r\n";

  std::error_code ec;
  std::lock_guard lock(g_logMutex);
  auto pasta = CaminhoHome("Logs_OrvServicoApl");
  std::filesystem::create_directories(pasta, ec);
  if (ec) return;
  auto arquivo = pasta / (std::string("OrvServicoApl_") + dia + "_" + VersaoExecutavel() + ".log");
  FILE* f = std::fopen(arquivo.c_str(), "ab");
  if (!f) return;
  std::fwrite(linha.data(), 1, linha.size(), f);
  std::fclose(f);
}

}  // namespace orv
