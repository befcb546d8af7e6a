#include "data/sql_log.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>

#include "common/paths.h"

namespace orv {

const std::string& NomeComputador() {
  static const std::string nome = [] {
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) return std::string();
    std::string s = buf;
    return s.substr(0, 15);
  }();
  return nome;
}

const std::string& IPLocal() {
  static const std::string ip = [] {
    std::string r = "127.0.0.1";
    ifaddrs* lista = nullptr;
    if (getifaddrs(&lista) != 0) return r;
    for (ifaddrs* a = lista; a; a = a->ifa_next) {
      if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK)) continue;
      char buf[INET_ADDRSTRLEN];
      auto* sin = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
      if (inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf)) {
        r = buf;
        break;
      }
    }
    freeifaddrs(lista);
    return r;
  }();
  return ip;
}

std::filesystem::path ArquivoLogSQL(const std::string& maquina) {
  std::error_code ec;
  std::filesystem::path pasta = CaminhoHome("Logs");
  std::filesystem::create_directories(pasta, ec);
  if (ec || !std::filesystem::is_directory(pasta, ec)) pasta = HomeDir();
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char data[16];
  std::strftime(data, sizeof data, "%Y%m%d", &tm);
  return pasta / ((maquina.empty() ? std::string("MaqDesconhecida") : maquina) + "-" + data + ".log");
}

std::string LinhaLogSQL(const std::string& ip, const std::string& usuario,
                        const std::string& quando, const std::string& mensagem) {
  std::string m;
  m.reserve(mensagem.size());
  for (size_t i = 0; i < mensagem.size(); ++i) {
    if (mensagem[i] == '\r' && i + 1 < mensagem.size() && mensagem[i + 1] == '\n') {
      m += ' ';
      ++i;
    } else if (mensagem[i] == '|') {
      m += "ß";
    } else {
      m += mensagem[i];
    }
  }
  auto ini = m.find_first_not_of(" \t\r\n");
  auto fim = m.find_last_not_of(" \t\r\n");
  m = ini == std::string::npos ? "" : m.substr(ini, fim - ini + 1);
  // the empty field is the active form's name: a service has none
  return "|" + ip + "||" + usuario + "|" + quando + "|" + m + "|";
}

void EscreveLogSQL(const std::string& maquina, const std::string& ip, const std::string& usuario,
                   const std::string& mensagem) {
  static std::mutex mutex;
  try {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char quando[32];
    std::strftime(quando, sizeof quando, "%d/%m/%y %H:%M:%S", &tm);
    std::string linha = LinhaLogSQL(ip, usuario, quando, mensagem) + "\r\n";
    std::lock_guard lock(mutex);
    std::ofstream f(ArquivoLogSQL(maquina), std::ios::app | std::ios::binary);
    f << linha;
  } catch (...) {
  }
}

}  // namespace orv
