// The configuration files: the INI reader over any text, then the readings the service makes
// of it at start (ports, limits, names).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/ini.h"
#include "common/texto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tam) {
  const std::string_view texto(reinterpret_cast<const char*>(dados), tam);
  const orv::TIniFile ini = orv::TIniFile::DeTexto(texto);

  static const char* const kChaves[][2] = {
      {"Servico2", "Porta"},           {"Servico2", "PortaHttps"},
      {"Servico2", "Empresa"},         {"Servico2", "LogConsumo"},
      {"OrvServicoApl", "Trabalhadores"}, {"OrvServicoApl", "MaxConexoes"},
      {"OrvServicoApl", "LimiteCorpoKB"}, {"OrvServicoApl", "PoolMaximo"},
      {"Banco", "Servidor"},           {"Banco", "Base"},
      {"Email", "Envia"},              {"HashSenha", "ChaveEmail"}};
  for (const auto& [secao, chave] : kChaves) {
    const std::string v = ini.ReadString(secao, chave, "padrão");
    orv::TextoParaInteiro(orv::Apara(v), -1);
    // Section and key names match in any letter case.
    if (ini.ReadString(orv::MaiusculasAscii(secao), orv::MaiusculasAscii(chave), "padrão") != v)
      std::abort();
  }
  return 0;
}
