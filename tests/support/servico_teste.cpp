#include "support/servico_teste.h"

#include <filesystem>

#include "api/server_methods.h"
#include "common/paths.h"
#include "data/query.h"
#include "dm/dm.h"
#include "support/erp_home.h"
#include "support/leituras.h"

namespace orv::teste {

void ServicoTeste::SetUp() {
  DbTest::SetUp();
  SetHomeDir(home_.Caminho());
  home_.Escreve("Orv.ini", "[Servico2]\nPorta=0\n" + SecaoBanco(Erp()));
}

void ServicoTeste::Executa(const std::string& sql) {
  TOrvQuery q(&Db());
  q.SQL.SetText(sql);
  q.ExecSQL();
  Db().Commit();
}

std::vector<std::string> ServicoTeste::Linhas(const std::string& sql) {
  auto r = LinhasDe(Db(), sql);
  Db().Commit();
  return r;
}

std::string ServicoTeste::Um(const std::string& sql) {
  auto l = Linhas(sql);
  return l.empty() ? "<nenhuma>" : l[0];
}

void ServicoTeste::Inicia(const std::string& extraOrvIni) {
  home_.Escreve("Orv.ini", "[Servico2]\nPorta=0\n" + extraOrvIni + SecaoBanco(Erp()));
  Db().Close();
  srv_ = std::make_unique<ServidorTeste>(home_.Caminho());
  ASSERT_NE(srv_->Porta(), 0) << srv_->Saida();
}

void ServicoTeste::ComConfigurador() {
  config_ = std::make_unique<BaseTeste>(Motor::Firebird, "config");
  home_.Escreve("Configurador/Config.ini", SecaoBanco(*config_));
}

RespostaTeste ServicoTeste::Get(const std::string& alvo) {
  return Requisita(srv_->Porta(), "GET", alvo, {{"Token", token_}});
}

RespostaTeste ServicoTeste::Post(const std::string& alvo, const std::string& corpo) {
  return Requisita(srv_->Porta(), "POST", alvo, {{"Token", token_}}, corpo);
}

std::string ServicoTeste::Chama(const std::string& op, const std::vector<std::string>& args,
                                const std::string* corpo) {
  TServerMethods1 sm;
  json::Value r =
      corpo ? sm.ExecMethodPost(op, args, &sm.oDM(), corpo) : sm.ExecMethod(op, args, &sm.oDM());
  sm.oDM().FechaConexoes();
  return json::Write(r);
}

json::Value ServicoTeste::Json(const std::string& texto) {
  json::Value v;
  EXPECT_TRUE(json::Parse(texto, v)) << texto;
  return v;
}

std::vector<std::string> ServicoTeste::Chaves(const std::string& resposta, const char* chave) {
  std::vector<std::string> r;
  const json::Value v = Json(resposta);
  for (const auto& o : v.items())
    if (const json::Value* x = o.Find(chave)) r.push_back(x->AsText());
  return r;
}

std::string ServicoTeste::Log() {
  return LogDoDia(home_.Caminho());
}

std::string ServicoTeste::Erro(const std::string& texto) {
  return "[{\"method-error-400\":\"" + texto + "\"}]";
}

void OperacoesTeste::SetUp() {
  ServicoTeste::SetUp();
  Executa("DELETE FROM LOG");
}

std::string OperacoesTeste::Post(const std::string& op, const std::string& corpo,
                                 const std::vector<std::string>& args) {
  return Chama(op, args, &corpo);
}

}  // namespace orv::teste
