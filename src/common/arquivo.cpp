#include "common/arquivo.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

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

void GravaArquivoSubstituindo(const std::filesystem::path& destino, std::string_view bytes) {
  // Unique per process and call: two requests writing the same picture never share a
  // temporary file, and the last rename wins whole.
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
  if (erro == 0 && std::rename(temp.c_str(), destino.c_str()) != 0) erro = errno;
  if (erro != 0) {
    ::unlink(temp.c_str());
    throw Falha("Não foi possível gravar", destino, erro);
  }
}

}  // namespace orv
