#include "common/paths.h"

#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <system_error>

namespace orv {
namespace {

std::mutex g_homeMutex;
std::filesystem::path g_home;

bool IguaisSemCaixa(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = x - 'A' + 'a';
    if (y >= 'A' && y <= 'Z') y = y - 'A' + 'a';
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::filesystem::path CaminhoExecutavel() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

const std::filesystem::path& HomeDir() {
  std::lock_guard lock(g_homeMutex);
  if (g_home.empty()) {
    auto exe = CaminhoExecutavel();
    g_home = exe.empty() ? std::filesystem::current_path() : exe.parent_path();
  }
  return g_home;
}

void SetHomeDir(const std::filesystem::path& dir) {
  std::lock_guard lock(g_homeMutex);
  std::error_code ec;
  auto abs = std::filesystem::absolute(dir, ec);
  g_home = ec ? dir : abs.lexically_normal();
}

std::filesystem::path AchaCaminho(const std::filesystem::path& base, std::string_view relative) {
  std::filesystem::path atual = base;
  size_t i = 0;
  while (i <= relative.size()) {
    size_t fim = relative.find_first_of("/\\", i);
    if (fim == std::string_view::npos) fim = relative.size();
    std::string_view parte = relative.substr(i, fim - i);
    i = fim + 1;
    if (parte.empty() || parte == ".") continue;
    // Client text reaches this (picture names): nothing may climb out of `base`.
    if (parte == "..") throw std::invalid_argument("Caminho inválido: " + std::string(relative));
    std::error_code ec;
    auto exato = atual / std::string(parte);
    if (std::filesystem::exists(exato, ec)) {
      atual = exato;
      continue;
    }
    std::filesystem::path achado;
    for (std::filesystem::directory_iterator it(atual, ec), end; !ec && it != end; it.increment(ec)) {
      if (IguaisSemCaixa(it->path().filename().string(), parte)) {
        achado = it->path();
        break;
      }
    }
    atual = achado.empty() ? exato : achado;
  }
  return atual;
}

}  // namespace orv
