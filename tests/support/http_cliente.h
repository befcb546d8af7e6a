#pragma once
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orv::teste {

// A temporary home directory, removed at the end.
class HomeTemporaria {
 public:
  HomeTemporaria();
  ~HomeTemporaria();
  const std::filesystem::path& Caminho() const { return dir_; }
  void Escreve(const std::string& relativo, const std::string& conteudo) const;
  std::string Le(const std::string& relativo) const;

 private:
  std::filesystem::path dir_;
};

// The real executable, started on a home directory; stopped with SIGTERM when destroyed.
class ServidorTeste {
 public:
  explicit ServidorTeste(const std::filesystem::path& home);
  ~ServidorTeste();
  unsigned short Porta() const { return porta_; }
  // Sends SIGTERM and waits; returns the exit status.
  int Para();
  // Sends SIGTERM without waiting; EsperaFim then waits up to `limite` (-1 when still running).
  void Sinaliza();
  int EsperaFim(std::chrono::seconds limite);
  int Pid() const { return pid_; }
  // Output the process wrote before stopping (stdout and stderr together).
  std::string Saida() const;

 private:
  int pid_ = -1;
  int status_ = -1;
  unsigned short porta_ = 0;
  std::filesystem::path saida_;
};

struct RespostaTeste {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> cabecalhos;
  std::string corpo;
  std::string bruta;
  bool fechadaPeloServidor = false;
  std::string Cabecalho(const std::string& nome) const;
};

// Sends bytes as they are and reads until the server closes.
RespostaTeste EnviaBruto(unsigned short porta, const std::string& bytes,
                         std::chrono::milliseconds limite = std::chrono::seconds(10));
// A well-formed request: method, target, extra headers, body.
RespostaTeste Requisita(unsigned short porta, const std::string& metodo, const std::string& alvo,
                        const std::vector<std::pair<std::string, std::string>>& cabecalhos = {},
                        const std::string& corpo = "",
                        std::chrono::milliseconds limite = std::chrono::seconds(10));

}  // namespace orv::teste
