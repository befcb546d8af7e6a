#include "service/identidade.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "common/texto.h"

namespace orv {

std::vector<std::filesystem::path> PastasUnidades() {
  if (const char* env = std::getenv("ORV_PASTAS_UNIDADES")) {
    std::vector<std::filesystem::path> r;
    std::string s = env;
    for (size_t i = 0; i <= s.size();) {
      size_t f = s.find(':', i);
      if (f == std::string::npos) f = s.size();
      if (f > i) r.emplace_back(s.substr(i, f - i));
      i = f + 1;
    }
    return r;
  }
  return {"/etc/systemd/system", "/run/systemd/system", "/usr/local/lib/systemd/system",
          "/lib/systemd/system", "/usr/lib/systemd/system"};
}

std::optional<IdentidadeServico> ProcuraUnidade(const std::filesystem::path& executavel,
                                                const std::vector<std::filesystem::path>& pastas) {
  try {
    for (const auto& pasta : pastas) {
      std::error_code ec;
      std::vector<std::filesystem::path> arquivos;
      for (std::filesystem::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec))
        if (it->path().extension() == ".service") arquivos.push_back(it->path());
      std::sort(arquivos.begin(), arquivos.end());
      for (const auto& arq : arquivos) {
        std::ifstream f(arq);
        std::string linha, exec, descricao;
        bool temExec = false;
        while (std::getline(f, linha)) {
          std::string l = Apara(linha);
          if (l.rfind("ExecStart=", 0) == 0 && !temExec) {
            exec = Apara(l.substr(10));
            // systemd's prefixes change how the command runs, not which file it is.
            while (!exec.empty() && std::string_view("@-:+!").find(exec[0]) != std::string_view::npos)
              exec.erase(0, 1);
            temExec = !exec.empty();
          } else if (l.rfind("Description=", 0) == 0 && descricao.empty()) {
            descricao = Apara(l.substr(12));
          }
        }
        if (temExec && exec == executavel.string())
          return IdentidadeServico{arq.stem().string(), descricao};
      }
    }
  } catch (...) {
    // The built-in names stay.
  }
  return std::nullopt;
}

}  // namespace orv
