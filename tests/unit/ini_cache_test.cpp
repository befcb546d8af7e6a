// The INI cache must never serve an old version of a file: not when it is rewritten within
// the same clock tick with the same size, and not when another file is moved over it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "common/ini.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

void Grava(const fs::path& p, const std::string& texto) {
  std::ofstream(p, std::ios::binary) << texto;
}

void Envelhece(const fs::path& p) {
  fs::last_write_time(p, fs::last_write_time(p) - std::chrono::hours(1));
}

TEST(IniEmCache, EveryChangeIsSeenOnTheNextCall) {
  fs::path dir = fs::temp_directory_path() / ("orv-ini-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path ini = dir / "Orv.ini";

  EXPECT_FALSE(IniEmCache(ini)->Existe());
  Grava(ini, "[Banco]\nBase=aaaa\n");
  EXPECT_EQ(IniEmCache(ini)->ReadString("Banco", "Base"), "aaaa");
  // Same size, written at once: the modification time may not have moved.
  Grava(ini, "[Banco]\nBase=bbbb\n");
  EXPECT_EQ(IniEmCache(ini)->ReadString("Banco", "Base"), "bbbb");

  // A trusted (old) version, then another file with the same size and older times moved over it.
  Envelhece(ini);
  EXPECT_EQ(IniEmCache(ini)->ReadString("Banco", "Base"), "bbbb");
  EXPECT_EQ(IniEmCache(ini)->ReadString("Banco", "Base"), "bbbb");
  fs::path novo = dir / "novo.ini";
  Grava(novo, "[Banco]\nBase=cccc\n");
  Envelhece(novo);
  fs::last_write_time(novo, fs::last_write_time(ini));
  fs::rename(novo, ini);
  EXPECT_EQ(IniEmCache(ini)->ReadString("Banco", "Base"), "cccc");

  fs::remove(ini);
  EXPECT_FALSE(IniEmCache(ini)->Existe());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace orv
