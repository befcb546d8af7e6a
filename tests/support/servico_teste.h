#pragma once
// Tests of the service's operations on a database clone, on each engine: a home directory
// whose Orv.ini points at the clone, the real server started on it when a test speaks HTTP,
// the operations called in this process as the pipeline calls them, and the daily log.
//
//   class MeuTeste : public orv::teste::ServicoTeste {};
//   TEST_P(MeuTeste, Caso) { Inicia(); EXPECT_EQ(Get("/CorLista").status, 200); }
//   ORV_INSTANCIA_MOTORES(MeuTeste);
#include <memory>
#include <string>
#include <vector>

#include "api/json.h"
#include "support/db_harness.h"
#include "support/http_cliente.h"

namespace orv::teste {

class ServicoTeste : public DbTest {
 protected:
  // The home directory (this process's too) with Orv.ini: Porta=0 and the clone's [Banco].
  void SetUp() override;

  // One statement on the clone, committed.
  void Executa(const std::string& sql);
  // Rows of a query, each as its column texts joined by "|"; committed afterwards.
  std::vector<std::string> Linhas(const std::string& sql);
  // The first of them, "<nenhuma>" when there is none.
  std::string Um(const std::string& sql);

  // Starts the server on the clone; `extraOrvIni` goes into [Servico2]. The fixture's own
  // connection closes first: the embedded engine gives a database file to one process.
  void Inicia(const std::string& extraOrvIni = "");
  // The configuration database (Firebird on every ERP engine) in Configurador/Config.ini.
  void ComConfigurador();
  // Requests to the started server, with token_.
  RespostaTeste Get(const std::string& alvo);
  RespostaTeste Post(const std::string& alvo, const std::string& corpo);

  // One operation as the pipeline runs it, here: its own endpoint object and data module,
  // connections given back (uncommitted work rolled back) at the end. The answer's JSON text.
  std::string Chama(const std::string& op, const std::vector<std::string>& args,
                    const std::string* corpo = nullptr);

  json::Value Json(const std::string& texto);
  json::Value Json(const RespostaTeste& r) { return Json(r.corpo); }
  // One key of every row of an answer.
  std::vector<std::string> Chaves(const std::string& resposta, const char* chave);
  // The daily log so far.
  std::string Log();
  // The answer of a client error with this text.
  static std::string Erro(const std::string& texto);

  std::string token_ = "Tok-Aurora-001";  // the fixture's entities carry API tokens
  HomeTemporaria home_;
  std::unique_ptr<BaseTeste> config_;
  std::unique_ptr<ServidorTeste> srv_;
};

// Operations that write, run in this process: the audit log starts empty, so a test sees
// only the rows they write, and Post hands a body to an operation as the pipeline does.
class OperacoesTeste : public ServicoTeste {
 protected:
  void SetUp() override;
  std::string Post(const std::string& op, const std::string& corpo,
                   const std::vector<std::string>& args = {});
};

}  // namespace orv::teste
