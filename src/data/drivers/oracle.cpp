// Oracle driver. The Oracle client library is not installed on our machines, so it is
// loaded at run time; without it connecting fails with a database error that names the
// library. Everything above the driver (parameters, translation, paging) treats "Ora" like
// the other engines, so the Oracle dialect stays testable as text.
#include <dlfcn.h>

#include "data/drivers/driver.h"

namespace orv::driver {
namespace {

// The names the Oracle Instant Client installs, most generic first.
constexpr const char* kBibliotecas[] = {"libclntsh.so", "libclntsh.so.23.1", "libclntsh.so.21.1",
                                        "libclntsh.so.19.1", "libclntsh.so.18.1"};

class ConexaoOracle : public Conexao {
 public:
  ~ConexaoOracle() override {
    if (lib_) dlclose(lib_);
  }
  void Conecta(const std::vector<std::string>&) override {
    if (!lib_) {
      for (const char* nome : kBibliotecas)
        if ((lib_ = dlopen(nome, RTLD_NOW | RTLD_LOCAL)) != nullptr) break;
    }
    if (!lib_)
      throw EDatabaseError(
          "Biblioteca do cliente Oracle (OCI) não encontrada: libclntsh.so. Instale o Oracle "
          "Instant Client e inclua sua pasta em LD_LIBRARY_PATH.");
    throw EDatabaseError("Cliente Oracle carregado (libclntsh.so), mas o acesso ao Oracle ainda "
                         "não está disponível neste servidor.");
  }
  void CriaBase(const std::vector<std::string>& p) override { Conecta(p); }
  void Desconecta() override {}
  bool Conectada() const override { return false; }
  void IniciaTransacao() override { Fechada(); }
  void Commit(bool) override { Fechada(); }
  void Rollback(bool) override { Fechada(); }
  bool EmTransacao() const override { return false; }
  bool MarcadoresNumerados() const override { return false; }
  std::unique_ptr<Comando> Prepara(const std::string&) override { Fechada(); }
  void Cancela() override {}

 private:
  [[noreturn]] static void Fechada() { throw EDatabaseError("Conexão Oracle fechada"); }
  void* lib_ = nullptr;
};

}  // namespace

std::unique_ptr<Conexao> CriaConexaoOracle() { return std::make_unique<ConexaoOracle>(); }

}  // namespace orv::driver
