// OrvServicoApl: runs in the foreground (under systemd in production). SIGTERM and SIGINT
// shut it down.
#include <malloc.h>
#include <signal.h>

#include <cstring>
#include <iostream>

#include "common/daily_log.h"
#include "api/openapi.h"
#include "common/paths.h"
#include "service/quillon.h"
#include "service/verifica.h"

namespace {

void Uso() {
  std::cout << "uso: OrvServicoApl [--home DIR] [--verifica] [--openapi]\n"
               "  --home DIR  pasta com Orv.ini, brisca.ini, Configurador/, Certificado/ e os logs\n"
               "              (padrão: a pasta do executável)\n"
               "  --verifica  confere a configuração (INI, bancos, certificados) e sai: 0 se tudo OK\n"
               "  --openapi   escreve a descrição OpenAPI 3.1 das operações e sai\n";
}

}  // namespace

int main(int argc, char** argv) {
  // A list answer allocates and frees a few hundred kilobytes per request on each worker's
  // arena; with glibc's defaults every free hands the pages back and the next request faults
  // them in again, which cost a third of the server's time on a production-order page. Memory
  // is kept up to the peak instead.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  bool verifica = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--openapi") {
      // Needs no home: the description comes from the operation table alone.
      std::cout << orv::DocumentoOpenApi();
      return 0;
    }
    if (a == "--verifica") {
      verifica = true;
      continue;
    }
    if (a == "--home" && i + 1 < argc) {
      orv::SetHomeDir(argv[++i]);
    } else if (a.rfind("--home=", 0) == 0) {
      orv::SetHomeDir(a.substr(7));
    } else if (a == "--version") {
      std::cout << orv::VersaoExecutavel() << "\n";
      return 0;
    } else {
      Uso();
      return a == "--help" || a == "-h" ? 0 : 2;
    }
  }

  if (verifica) return orv::VerificaInstalacao(std::cout) ? 0 : 1;

  // Signals are taken by this thread alone, with sigwait, so no server thread is interrupted.
  sigset_t sinais;
  sigemptyset(&sinais);
  sigaddset(&sinais, SIGTERM);
  sigaddset(&sinais, SIGINT);
  pthread_sigmask(SIG_BLOCK, &sinais, nullptr);
  signal(SIGPIPE, SIG_IGN);

  orv::TQuillon servico;
  servico.ServiceCreate();
  bool iniciado = false;
  try {
    servico.ServiceStart(iniciado);
  } catch (const std::exception& e) {
    std::string msg = std::string("ERRO - Falha ao iniciar o serviço: ") + e.what();
    orv::EscreveLogDiario(msg);
    std::cerr << msg << std::endl;
    return 1;
  }
  std::cout << servico.DisplayName << " (" << servico.Name << ") " << orv::VersaoExecutavel()
            << " escutando na porta " << servico.PortaHttpReal() << std::endl;
  if (servico.PortaMetricasReal())
    std::cout << "métricas em http://127.0.0.1:" << servico.PortaMetricasReal() << "/metrics"
              << std::endl;

  int sinal = 0;
  sigwait(&sinais, &sinal);
  servico.ServiceShutdown();
  return 0;
}
