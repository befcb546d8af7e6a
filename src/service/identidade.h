#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orv {

struct IdentidadeServico {
  std::string nome;      // unit name without ".service"
  std::string exibicao;  // its Description
};

// Folders where systemd keeps unit files, administrator's first. ORV_PASTAS_UNIDADES
// (colon-separated) replaces the list, for tests.
std::vector<std::filesystem::path> PastasUnidades();

// The first service unit whose ExecStart is exactly `executavel` (no arguments, no quotes).
// Never throws: unreadable folders and files are skipped.
std::optional<IdentidadeServico> ProcuraUnidade(const std::filesystem::path& executavel,
                                                const std::vector<std::filesystem::path>& pastas);

}  // namespace orv
