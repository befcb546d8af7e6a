#include "common/ini.h"

#include <ini.h>

#include <cctype>
#include <cstdio>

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

}  // namespace orv
