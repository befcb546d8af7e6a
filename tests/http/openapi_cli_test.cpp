// OrvServicoApl --openapi: the description on standard output, exit 0, with no home to read.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>

#include "api/openapi.h"

namespace {

TEST(OpenApiCli, PrintsTheDescriptionAndExitsZero) {
  FILE* f = popen((std::string(ORV_SERVER_EXE) + " --home /nonexistent --openapi 2>/dev/null").c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string saida;
  char b[4096];
  for (size_t n; (n = fread(b, 1, sizeof b, f)) > 0;) saida.append(b, n);
  const int st = pclose(f);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(saida, orv::DocumentoOpenApi());
}

}  // namespace
