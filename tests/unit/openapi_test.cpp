// The OpenAPI description: valid for a kept validator (tests/openapi, pinned by its lock
// file), one path per dispatched operation and no other, and descriptors the document can
// be built from.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "api/openapi.h"
#include "api/server_methods.h"
#include "common/texto.h"

using namespace orv;
namespace fs = std::filesystem;

namespace {

struct Saida {
  int status = -1;
  std::string texto;
};

Saida Roda(const std::string& comando) {
  Saida s;
  FILE* f = popen((comando + " 2>&1").c_str(), "r");
  if (!f) return s;
  char b[4096];
  for (size_t n; (n = fread(b, 1, sizeof b, f)) > 0;) s.texto.append(b, n);
  const int st = pclose(f);
  s.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return s;
}

const fs::path kPasta = fs::path(ORV_SOURCE_DIR) / "tests/openapi";

// The validator's verdict on `documento`, installing it from the lock file when missing.
Saida Valida(const std::string& documento) {
  if (!fs::exists(kPasta / "node_modules/@seriousme/openapi-schema-validator")) {
    Saida npm = Roda("cd '" + kPasta.string() + "' && npm ci --no-audit --no-fund");
    if (npm.status != 0) return {npm.status, "npm ci em tests/openapi falhou:\n" + npm.texto};
  }
  const fs::path arquivo = fs::temp_directory_path() / ("orv_openapi_" + std::to_string(getpid()) + ".json");
  std::ofstream(arquivo) << documento;
  Saida s = Roda("node '" + (kPasta / "valida.mjs").string() + "' '" + arquivo.string() + "'");
  fs::remove(arquivo);
  return s;
}

json::Value Documento() {
  json::Value d;
  EXPECT_TRUE(json::Parse(DocumentoOpenApi(), d));
  return d;
}

TEST(OpenApi, TheKeptValidatorAcceptsTheDocumentAndRefusesABrokenOne) {
  if (Roda("command -v node").status != 0)
    GTEST_SKIP() << "node não está instalado (scripts/setup instala nodejs e npm): o documento OpenAPI não foi validado";
  const Saida s = Valida(DocumentoOpenApi());
  EXPECT_EQ(s.status, 0) << s.texto;

  // The same document with one parameter in a place OpenAPI has no such name for.
  json::Value d = Documento();
  json::Value* get = d.Find("paths")->Find("/PedidoLista")->Find("get");
  ASSERT_NE(get, nullptr);
  (*get->Find("parameters"))[0].Set("in", json::Value::String("corpo"));
  EXPECT_NE(Valida(json::Write(d)).status, 0) << "the validator accepted a parameter in \"corpo\"";
}

TEST(OpenApi, EveryDispatchedOperationAndNothingElse) {
  const TabelaOperacoes& ops = Operacoes();
  const json::Value d = Documento();
  const json::Value* caminhos = d.Find("paths");
  ASSERT_TRUE(caminhos && caminhos->IsObject());
  EXPECT_EQ(caminhos->members().size(), ops.Tamanho());

  std::set<std::string> ids;
  for (const auto& [caminho, item] : caminhos->members()) {
    ASSERT_EQ(caminho[0], '/');
    const TEntradaOperacao* e = ops.Entrada(caminho.substr(1));
    ASSERT_NE(e, nullptr) << caminho << " is described but not dispatched";
    EXPECT_EQ(caminho, "/" + e->nome) << "the path takes the published spelling";
    // A read answers GET and POST alike; a write is a POST with its body.
    const bool escrita = e->descritor.escrita;
    EXPECT_EQ(item.Find("get") != nullptr, !escrita) << caminho;
    ASSERT_NE(item.Find("post"), nullptr) << caminho;
    EXPECT_EQ(item.Find("post")->Find("requestBody") != nullptr, escrita) << caminho;
    for (const auto& [metodo, op] : item.members()) {
      EXPECT_TRUE(ids.insert(op.Find("operationId")->text()).second) << caminho << " " << metodo;
      const json::Value* r = op.Find("responses");
      ASSERT_TRUE(r && r->Find("200") && r->Find("400") && r->Find("500")) << caminho << " " << metodo;
      EXPECT_EQ(json::Write(*r->Find("400")), R"({"$ref":"#/components/responses/Erro400"})");
      EXPECT_EQ(json::Write(*r->Find("500")), R"({"$ref":"#/components/responses/Erro500"})");
    }
  }
  const json::Value* erro = d.Find("components")->Find("schemas")->Find("Erro400");
  ASSERT_NE(erro, nullptr);
  EXPECT_EQ(json::Write(*erro->Find("items")->Find("required")), R"(["method-error-400"])");
}

TEST(OpenApi, DescriptorsNameEachArgumentOnceAndPlainly) {
  const std::regex nome("[A-Za-z_][A-Za-z0-9_]*");
  for (const auto& e : Operacoes().Entradas()) {
    // Filtro matches names without regard to case: two spellings would be one argument.
    for (const auto* lista : {&e.descritor.query, &e.descritor.corpo}) {
      std::set<std::string> vistos;
      for (const auto& a : *lista) {
        EXPECT_TRUE(std::regex_match(a.nome, nome)) << e.nome << ": " << a.nome;
        EXPECT_TRUE(vistos.insert(MinusculasAscii(a.nome)).second) << e.nome << ": " << a.nome << " twice";
      }
    }
    EXPECT_TRUE(e.descritor.escrita || e.descritor.corpo.empty()) << e.nome << " describes a body it is not sent";
    for (const auto& a : e.descritor.query)
      EXPECT_TRUE(a.tipo != TipoValor::Lista && a.tipo != TipoValor::Objeto) << e.nome << ": " << a.nome;
  }
}

}  // namespace
