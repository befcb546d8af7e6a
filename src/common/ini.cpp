#include "common/ini.h"

#include <ini.h>

#include <cctype>
#include <cstdio>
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
struct EntradaIni {
  std::filesystem::file_time_type quando;
  std::uintmax_t tamanho = 0;
  bool existia = false;
  std::shared_ptr<const TIniFile> ini;
};
}  // namespace

std::shared_ptr<const TIniFile> IniEmCache(const std::filesystem::path& arquivo) {
  static std::mutex m;
  static std::map<std::string, EntradaIni> cache;
  std::error_code ec1, ec2;
  auto quando = std::filesystem::last_write_time(arquivo, ec1);
  auto tamanho = std::filesystem::file_size(arquivo, ec2);
  bool existe = !ec1 && !ec2;
  std::lock_guard lock(m);
  auto& e = cache[arquivo.string()];
  if (!e.ini || e.existia != existe || (existe && (e.quando != quando || e.tamanho != tamanho))) {
    e.ini = std::make_shared<const TIniFile>(arquivo);
    e.existia = existe;
    e.quando = existe ? quando : std::filesystem::file_time_type();
    e.tamanho = existe ? tamanho : 0;
  }
  return e.ini;
}

}  // namespace orv
