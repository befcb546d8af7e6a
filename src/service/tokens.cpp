#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <filesystem>

#include "common/ini.h"
#include "common/paths.h"
#include "common/texto.h"
#include "data/query.h"
#include "dm/dm.h"
#include "service/quillon.h"

namespace orv {
namespace {

std::array<unsigned char, 32> Digesto(std::string_view token) {
  std::string dobrado = MaiusculasLocale(token);
  std::array<unsigned char, 32> d{};
  SHA256(reinterpret_cast<const unsigned char*>(dobrado.data()), dobrado.size(), d.data());
  return d;
}

}  // namespace

ListaTokens::ListaTokens(const std::vector<std::string>& tokens) {
  digestos_.reserve(tokens.size());
  for (const auto& t : tokens) digestos_.push_back(Digesto(t));
}

bool ListaTokens::Contem(std::string_view token) const {
  auto d = Digesto(token);
  bool achou = false;
  for (const auto& e : digestos_) achou |= CRYPTO_memcmp(e.data(), d.data(), d.size()) == 0;
  return achou;
}

std::vector<std::string> CarregaTokens(const TQuillon& servico) {
  std::vector<std::string> lista;
  auto arquivo = CaminhoHome("Orv.ini");
  // This loader reads Orv.ini only: brisca.ini holds no database settings.
  if (!std::filesystem::exists(arquivo)) return lista;
  TIniFile ini(arquivo);
  TOrvDatabase DataBaseERP;
  try {
    ConfiguraConexaoERP(DataBaseERP, ini);
    DataBaseERP.Close();
    DataBaseERP.Open();
  } catch (const std::exception& e) {
    servico.GeraLogServico(
        std::string("ERRO - CarregaTokens(): Erro ao conectar com a base de dados. ") + e.what());
    return {};
  }
  try {
    std::string empresa = ini.ReadString("Servico2", "Empresa", "");
    if (empresa.empty()) empresa = "001";
    ValidaEmpresa(empresa);
    TOrvQuery q(&DataBaseERP);
    q.SQL.Add("SELECT TOKENAPI");
    q.SQL.Add("FROM ENTIDADE_" + empresa);
    q.SQL.Add("WHERE TOKENAPI IS NOT NULL");
    q.SQL.Add("AND TOKENAPI <> ''");
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
      std::string t = Apara(q.FieldByName("TOKENAPI").AsString());
      if (!t.empty()) lista.push_back(std::move(t));
    }
  } catch (const std::exception& e) {
    servico.GeraLogServico(std::string("ERRO - CarregaTokens(): Erro ao carregar os tokens. ") +
                           e.what());
    lista.clear();
  }
  DataBaseERP.Close();
  return lista;
}

}  // namespace orv
