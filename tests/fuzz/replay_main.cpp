// Runs a libFuzzer target over saved inputs without libFuzzer: each argument is a file or a
// folder of files (read in name order), so the ordinary build replays the corpus as a test.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tam);

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::vector<fs::path> arquivos;
  for (int i = 1; i < argc; ++i) {
    const fs::path p(argv[i]);
    if (fs::is_directory(p)) {
      for (const auto& e : fs::directory_iterator(p))
        if (e.is_regular_file()) arquivos.push_back(e.path());
    } else if (fs::is_regular_file(p)) {
      arquivos.push_back(p);
    } else {
      std::fprintf(stderr, "não encontrado: %s\n", argv[i]);
      return 2;
    }
  }
  std::sort(arquivos.begin(), arquivos.end());
  if (arquivos.empty()) {
    // An empty corpus would pass without testing anything.
    std::fprintf(stderr, "nenhuma entrada\n");
    return 2;
  }
  for (const auto& a : arquivos) {
    std::ifstream f(a, std::ios::binary);
    const std::string dados((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(dados.data()), dados.size());
  }
  std::printf("%zu entradas\n", arquivos.size());
  return 0;
}
