#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace orv {

// The service's home: where the configuration files, logs, certificates and pictures live.
// Defaults to the executable's directory; `--home DIR` overrides it.
const std::filesystem::path& HomeDir();
void SetHomeDir(const std::filesystem::path& dir);

// Full path of the running executable (empty when it cannot be read).
std::filesystem::path CaminhoExecutavel();

// Resolves `relative` (components separated by '/' or '\') below `base`, matching each
// component without regard to ASCII letter case, as the files were named on a system that
// ignores case. A component that exists nowhere is kept as written, so the result can still
// be used to create the file. A ".." component throws std::invalid_argument.
std::filesystem::path AchaCaminho(const std::filesystem::path& base, std::string_view relative);

// Same, below HomeDir().
inline std::filesystem::path CaminhoHome(std::string_view relative) {
  return AchaCaminho(HomeDir(), relative);
}

}  // namespace orv
