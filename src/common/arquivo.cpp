#include "common/arquivo.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>

#include "common/texto.h"

namespace orv {

namespace {

std::runtime_error Falha(const std::string& oque, const std::filesystem::path& p, int erro) {
  return std::runtime_error(oque + " " + p.string() + ": " + std::strerror(erro));
}

}  // namespace

bool NomeArquivoSeguro(std::string_view nome) {
  if (nome.empty() || nome.size() > 30) return false;
  for (char c : nome) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool CodigoArquivoSeguro(std::string_view codigo) {
  if (codigo.empty() || codigo.size() > 40) return false;
  for (size_t i = 0; i < codigo.size(); ++i) {
    const char c = codigo[i];
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum && (i == 0 || (c != '.' && c != '_' && c != '-'))) return false;
  }
  return true;
}

namespace {

// `bytes` written into a new file beside `destino`, named uniquely per process and call: two
// requests writing the same picture never share a temporary file.
std::filesystem::path EscreveTemporario(const std::filesystem::path& destino,
                                        std::string_view bytes) {
  static std::atomic<unsigned long> contador{0};
  std::filesystem::path temp = destino;
  temp += ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(++contador);

  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw Falha("Não foi possível criar", temp, errno);
  const char* p = bytes.data();
  size_t resta = bytes.size();
  int erro = 0;
  while (resta > 0) {
    const ssize_t n = ::write(fd, p, resta);
    if (n < 0) {
      if (errno == EINTR) continue;
      erro = errno;
      break;
    }
    p += n;
    resta -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && erro == 0) erro = errno;
  if (erro != 0) {
    ::unlink(temp.c_str());
    throw Falha("Não foi possível gravar", destino, erro);
  }
  return temp;
}

}  // namespace

void GravaArquivoSubstituindo(const std::filesystem::path& destino, std::string_view bytes) {
  // The last rename wins whole; a failed write leaves the old file as it was.
  const std::filesystem::path temp = EscreveTemporario(destino, bytes);
  if (std::rename(temp.c_str(), destino.c_str()) != 0) {
    const int erro = errno;
    ::unlink(temp.c_str());
    throw Falha("Não foi possível gravar", destino, erro);
  }
}

std::filesystem::path GravaArquivoNovo(const std::filesystem::path& pasta,
                                       const std::function<std::string(int)>& nome,
                                       std::string_view bytes) {
  // Names other systems wrote in another case stay theirs.
  std::set<std::string> existentes;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec))
    existentes.insert(MaiusculasAscii(it->path().filename().string()));

  // Named so that no listing of pictures takes it for one while it is written.
  const std::filesystem::path temp = EscreveTemporario(pasta / ".novo", bytes);
  // link() claims a name as O_EXCL would, and the file it names is already complete.
  for (int n = 0; n < 1000000; ++n) {
    const std::string candidato = nome(n);
    if (existentes.count(MaiusculasAscii(candidato))) continue;
    const std::filesystem::path destino = pasta / candidato;
    if (::link(temp.c_str(), destino.c_str()) == 0) {
      ::unlink(temp.c_str());
      return destino;
    }
    if (errno != EEXIST) {
      const int erro = errno;
      ::unlink(temp.c_str());
      throw Falha("Não foi possível gravar", destino, erro);
    }
  }
  ::unlink(temp.c_str());
  throw std::runtime_error("Não foi possível gravar em " + pasta.string() + ": nomes esgotados");
}

}  // namespace orv
