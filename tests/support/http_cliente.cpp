#include "support/http_cliente.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/texto.h"

namespace orv::teste {

HomeTemporaria::HomeTemporaria() {
  std::random_device rd;
  dir_ = std::filesystem::temp_directory_path() / ("orv-home-" + std::to_string(getpid()) + "-" +
                                                   std::to_string(rd()));
  std::filesystem::create_directories(dir_);
}

HomeTemporaria::~HomeTemporaria() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void HomeTemporaria::Escreve(const std::string& relativo, const std::string& conteudo) const {
  auto p = dir_ / relativo;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << conteudo;
}

std::string HomeTemporaria::Le(const std::string& relativo) const {
  std::ifstream f(dir_ / relativo, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

ServidorTeste::ServidorTeste(const std::filesystem::path& home) {
  saida_ = home / "saida.txt";
  pid_ = fork();
  if (pid_ == 0) {
    int fd = open(saida_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    execl(ORV_SERVER_EXE, ORV_SERVER_EXE, "--home", home.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The server prints its port once it listens.
  for (int i = 0; i < 500; ++i) {
    std::string s = Saida();
    auto p = s.find("escutando na porta ");
    if (p != std::string::npos && s.find('\n', p) != std::string::npos) {
      porta_ = static_cast<unsigned short>(std::stoi(s.substr(p + 19)));
      return;
    }
    int st;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      pid_ = -1;
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

ServidorTeste::~ServidorTeste() { Para(); }

int ServidorTeste::Para() {
  if (pid_ <= 0) return status_;
  kill(pid_, SIGTERM);
  int st = 0;
  waitpid(pid_, &st, 0);
  pid_ = -1;
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return status_;
}

void ServidorTeste::Sinaliza() {
  if (pid_ > 0) kill(pid_, SIGTERM);
}

int ServidorTeste::EsperaFim(std::chrono::seconds limite) {
  auto fim = std::chrono::steady_clock::now() + limite;
  while (pid_ > 0 && std::chrono::steady_clock::now() < fim) {
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      pid_ = -1;
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pid_ > 0 ? -1 : status_;
}

std::string ServidorTeste::Saida() const {
  std::ifstream f(saida_, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string RespostaTeste::Cabecalho(const std::string& nome) const {
  for (const auto& [k, v] : cabecalhos)
    if (IguaisSemCaixaAscii(k, nome)) return v;
  return {};
}

RespostaTeste EnviaBruto(unsigned short porta, const std::string& bytes,
                         std::chrono::milliseconds limite) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(porta);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    throw std::runtime_error("connect failed");
  }
  size_t enviado = 0;
  while (enviado < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + enviado, bytes.size() - enviado, MSG_NOSIGNAL);
    if (n <= 0) break;
    enviado += static_cast<size_t>(n);
  }
  RespostaTeste r;
  auto fim = std::chrono::steady_clock::now() + limite;
  char buf[8192];
  while (std::chrono::steady_clock::now() < fim) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      r.fechadaPeloServidor = true;
      break;
    }
    r.bruta.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  auto fimCab = r.bruta.find("\r\n\r\n");
  if (fimCab == std::string::npos) return r;
  std::istringstream cab(r.bruta.substr(0, fimCab));
  std::string linha;
  std::getline(cab, linha);
  if (linha.size() > 12) r.status = std::stoi(linha.substr(9, 3));
  while (std::getline(cab, linha)) {
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    auto dp = linha.find(':');
    if (dp == std::string::npos) continue;
    std::string v = linha.substr(dp + 1);
    while (!v.empty() && v.front() == ' ') v.erase(0, 1);
    r.cabecalhos.emplace_back(linha.substr(0, dp), v);
  }
  r.corpo = r.bruta.substr(fimCab + 4);
  return r;
}

RespostaTeste Requisita(unsigned short porta, const std::string& metodo, const std::string& alvo,
                        const std::vector<std::pair<std::string, std::string>>& cabecalhos,
                        const std::string& corpo, std::chrono::milliseconds limite) {
  std::string req = metodo + " " + alvo + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& [k, v] : cabecalhos) req += k + ": " + v + "\r\n";
  if (!corpo.empty() || metodo == "POST") req += "Content-Length: " + std::to_string(corpo.size()) + "\r\n";
  req += "\r\n" + corpo;
  return EnviaBruto(porta, req, limite);
}

}  // namespace orv::teste
