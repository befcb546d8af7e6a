#include "common/ini.h"

#include <ini.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace orv {
namespace {

std::string Chave(const std::string& secao, const std::string& chave) {
  std::string s = secao + "\n" + chave;
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TIniFile::TIniFile(const std::filesystem::path& arquivo) {
  FILE* f = std::fopen(arquivo.c_str(), "r");
  if (!f) return;
  existe_ = true;
  ini_parse_file(
      f,
      [](void* user, const char* section, const char* name, const char* value) -> int {
        auto* mapa = static_cast<std::map<std::string, std::string>*>(user);
        // The first occurrence wins, as the original reader did.
        mapa->emplace(Chave(section, name), value ? value : "");
        return 1;
      },
      &valores_);
  std::fclose(f);
}

std::string TIniFile::ReadString(const std::string& secao, const std::string& chave,
                                 const std::string& padrao) const {
  auto it = valores_.find(Chave(secao, chave));
  return it == valores_.end() ? padrao : it->second;
}

namespace {
// What identifies one version of a file: a file replaced by another (rename, copy with its
// times kept) has another inode or change time even when size and modification time match.
struct Versao {
  bool existe = false;
  dev_t dispositivo = 0;
  ino_t inode = 0;
  off_t tamanho = 0;
  timespec modificado{}, alterado{};
  bool operator==(const Versao& o) const {
    auto igual = [](const timespec& a, const timespec& b) {
      return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return existe == o.existe && dispositivo == o.dispositivo && inode == o.inode &&
           tamanho == o.tamanho && igual(modificado, o.modificado) && igual(alterado, o.alterado);
  }
};

Versao VersaoDe(const std::filesystem::path& arquivo) {
  struct stat st;
  Versao v;
  if (::stat(arquivo.c_str(), &st) != 0) return v;
  v.existe = true;
  v.dispositivo = st.st_dev;
  v.inode = st.st_ino;
  v.tamanho = st.st_size;
  v.modificado = st.st_mtim;
  v.alterado = st.st_ctim;
  return v;
}

struct EntradaIni {
  Versao versao;
  bool confiavel = false;
  std::shared_ptr<const TIniFile> ini;
};
}  // namespace

std::shared_ptr<const TIniFile> IniEmCache(const std::filesystem::path& arquivo) {
  static std::mutex m;
  static std::map<std::string, EntradaIni> cache;
  Versao v = VersaoDe(arquivo);
  std::lock_guard lock(m);
  auto& e = cache[arquivo.string()];
  if (!e.ini || !e.confiavel || !(e.versao == v)) {
    e.ini = std::make_shared<const TIniFile>(arquivo);
    e.versao = v;
    // File times advance in clock ticks: a file written again within the tick of the
    // version read keeps the same times. Only a version older than that is trusted.
    timespec agora;
    clock_gettime(CLOCK_REALTIME, &agora);
    e.confiavel = !v.existe || agora.tv_sec - v.alterado.tv_sec >= 2;
  }
  return e.ini;
}

}  // namespace orv
