#include "common/ini.h"

#include <sys/stat.h>

#include <cctype>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string_view>

namespace orv {
namespace {

std::string Chave(const std::string& secao, const std::string& chave) {
  std::string s = secao + "\n" + chave;
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string_view Apara(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The platform's reading: one "key=value" per line, key and value trimmed, the whole rest of
// the line the value (";" inside it is text), any length; ";" only starts a comment at the
// beginning of a line; a value in matching quotes loses them.
void LeTexto(std::string_view texto, std::map<std::string, std::string>& valores) {
  if (texto.substr(0, 3) == "\xEF\xBB\xBF") texto.remove_prefix(3);
  std::string secao;
  bool temSecao = false;
  while (!texto.empty()) {
    size_t fim = texto.find('\n');
    std::string_view linha = Apara(texto.substr(0, fim));
    texto.remove_prefix(fim == std::string_view::npos ? texto.size() : fim + 1);
    if (linha.empty() || linha[0] == ';') continue;
    if (linha[0] == '[') {
      size_t fecha = linha.find(']');
      secao = std::string(Apara(linha.substr(1, fecha == std::string_view::npos ? linha.npos : fecha - 1)));
      temSecao = true;
      continue;
    }
    size_t igual = linha.find('=');
    if (!temSecao || igual == std::string_view::npos) continue;
    std::string_view chave = Apara(linha.substr(0, igual));
    std::string_view valor = Apara(linha.substr(igual + 1));
    if (valor.size() >= 2 && (valor.front() == '"' || valor.front() == '\'') &&
        valor.back() == valor.front())
      valor = valor.substr(1, valor.size() - 2);
    if (chave.empty()) continue;
    // The first occurrence wins, as the platform's reader does.
    valores.emplace(Chave(secao, std::string(chave)), std::string(valor));
  }
}

}  // namespace

TIniFile::TIniFile(const std::filesystem::path& arquivo) {
  std::ifstream f(arquivo, std::ios::binary);
  if (!f) return;
  existe_ = true;
  std::string texto((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  LeTexto(texto, valores_);
}

TIniFile TIniFile::DeTexto(std::string_view texto) {
  TIniFile ini;
  ini.existe_ = true;
  LeTexto(texto, ini.valores_);
  return ini;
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
