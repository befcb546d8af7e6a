#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace orv {

// An INI file read once into memory. Sections and keys match without regard to case;
// a missing file reads as empty.
class TIniFile {
 public:
  explicit TIniFile(const std::filesystem::path& arquivo);
  // The same reading of text already in memory.
  static TIniFile DeTexto(std::string_view texto);

  bool Existe() const { return existe_; }
  // The value of `chave` in `secao`, or `padrao` when the key is missing.
  std::string ReadString(const std::string& secao, const std::string& chave,
                         const std::string& padrao = "") const;

 private:
  TIniFile() = default;
  bool existe_ = false;
  std::map<std::string, std::string> valores_;  // "SECTION\nKEY" upper case -> value
};

// The file as last read; read again only when it changed (inode, size, modification or
// change time), so a change takes effect on the next call. Missing files read as empty.
std::shared_ptr<const TIniFile> IniEmCache(const std::filesystem::path& arquivo);

}  // namespace orv
