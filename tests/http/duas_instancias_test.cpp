// Two server processes on one PostgreSQL database, as behind a load balancer: new orders,
// new entities and stock exits sent to both at once get distinct numbers, keep the balance
// rule and lose nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "support/http_cliente.h"
#include "support/servico_teste.h"

using namespace orv::teste;

namespace {

using V = std::vector<std::string>;

// A tax number with its check digits, formatted: 45.<n>/0001-<dv>.
std::string Cnpj(int n) {
  std::string d = std::to_string(1000000 + n % 1000000).substr(1);
  d = "45" + d + "0001";
  auto dv = [&](const std::vector<int>& pesos) {
    int soma = 0;
    for (size_t i = 0; i < pesos.size(); ++i) soma += (d[i] - '0') * pesos[i];
    const int r = soma % 11;
    d += static_cast<char>('0' + (r < 2 ? 0 : 11 - r));
  };
  dv({5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2});
  dv({6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2});
  return d.substr(0, 2) + "." + d.substr(2, 3) + "." + d.substr(5, 3) + "/" + d.substr(8, 4) + "-" + d.substr(12);
}

std::string Pedido(const std::string& marca) {
  return R"([{"codcli":"000001","codrep":"00001","tab_trans":"0001","dt_emissao":"10/03/2025",)"
         R"("dt_fatura":"20/03/2025","entrega":"25/03/2025","tipo":"P","colecao":"V25","ped_cli":")" +
         marca +
         R"(","itens":[{"codigo":"B200","cor":"003","tam":"G","qtde":2,"preco":40,"tipo":"P"},)"
         R"({"codigo":"A100","cor":"002","tam":"P","qtde":1,"preco":25.5,"tipo":"P"},)"
         R"({"codigo":"A100","cor":"001","tam":"M","qtde":3,"preco":25.5,"tipo":"P"}]}])";
}

std::string Entidade(int n) {
  return R"([{"cnpj":")" + Cnpj(n) +
         R"(","tipo_entidade":"C","nome":"Loja )" + std::to_string(n) +
         R"(","grupo":"01","telefone":"47 3000-0000","email":"a@b.c","cep":"89300-000",)"
         R"("endereco":"Rua A","num_end":"1","bairro":"Centro","cep_ent":"89300-000","end_ent":"Rua A",)"
         R"("bairro_ent":"Centro","cep_cob":"89300-000","end_cob":"Rua A","bairro_cob":"Centro",)"
         R"("cod_pais":"1058","cod_cid":"4210100","nome_cid":"Mafra","uf":"SC"}])";
}

const char* kSaida =
    R"([{"documento":"DUAS","operacao":"S","tipo_bai":"01","funcionario":"000101",)"
    R"("itens":[{"barra":"7891000000017","lote":"L1","qualidade":"1","deposito":"01","qtde":1}]}])";

class DuasInstancias : public ServicoTeste {};

TEST_P(DuasInstancias, ConcurrentWritesThroughBothKeepNumbersAndBalances) {
  Executa("UPDATE PA_ITEN_001 SET QUANTIDADE = 20 WHERE CODIGO = 'E500' AND COR = '01' AND TAM = 'M' "
          "AND LOTE = 'L1' AND DEPOSITO = '01'");
  const std::string pedidosAntes = Um("SELECT COUNT(*) FROM PEDIDO_001");
  Inicia();
  ServidorTeste outro(home_.Caminho());
  ASSERT_NE(outro.Porta(), 0) << outro.Saida();
  const unsigned short portas[] = {srv_->Porta(), outro.Porta()};

  constexpr int kClientes = 8, kPedidos = 5, kEntidades = 3, kSaidas = 5;
  std::vector<std::vector<RespostaTeste>> pedidos(kClientes), entidades(kClientes), saidas(kClientes);
  std::vector<std::thread> clientes;
  for (int c = 0; c < kClientes; ++c)
    clientes.emplace_back([&, c] {
      const unsigned short porta = portas[c % 2];
      const std::vector<std::pair<std::string, std::string>> token = {{"Token", token_}};
      for (int i = 0; i < std::max({kPedidos, kEntidades, kSaidas}); ++i) {
        if (i < kPedidos)
          pedidos[c].push_back(Requisita(porta, "POST", "/Pedido", token,
                                         Pedido("D" + std::to_string(c) + "-" + std::to_string(i))));
        if (i < kEntidades)
          entidades[c].push_back(Requisita(porta, "POST", "/Entidade", token, Entidade(c * 100 + i + 1)));
        if (i < kSaidas) saidas[c].push_back(Requisita(porta, "POST", "/Estoque", token, kSaida));
      }
    });
  for (auto& t : clientes) t.join();

  std::set<std::string> numeros, codigos;
  int saidasFeitas = 0;
  for (int c = 0; c < kClientes; ++c) {
    for (const auto& r : pedidos[c]) {
      ASSERT_EQ(r.status, 200) << r.bruta;
      ASSERT_EQ(Chaves(r.corpo, "resultado"), V{"Pedido cadastrado com sucesso"}) << r.corpo;
      numeros.insert(Chaves(r.corpo, "pedido")[0]);
    }
    for (const auto& r : entidades[c]) {
      ASSERT_EQ(r.status, 200) << r.bruta;
      ASSERT_EQ(Chaves(r.corpo, "resultado"), V{"Inclusão efetuada com sucesso"}) << r.corpo;
      codigos.insert(Chaves(r.corpo, "codcli")[0]);
    }
    for (const auto& r : saidas[c]) {
      ASSERT_EQ(Chaves(r.corpo, "resultado"), V{"Movimentação concluída."}) << r.corpo;
      if (r.corpo.find(R"("itens_erro":[])") != std::string::npos) ++saidasFeitas;
      else EXPECT_NE(r.corpo.find("Estoque insuficiente."), std::string::npos) << r.corpo;
    }
  }
  // Every answer named its own number, and every one of them is stored whole.
  EXPECT_EQ(numeros.size(), static_cast<size_t>(kClientes * kPedidos));
  EXPECT_EQ(codigos.size(), static_cast<size_t>(kClientes * kEntidades));
  EXPECT_EQ(std::stoi(Um("SELECT COUNT(*) FROM PEDIDO_001")) - std::stoi(pedidosAntes), kClientes * kPedidos);
  EXPECT_EQ(Um("SELECT COUNT(*) FROM PEDIDO_001 P WHERE PED_CLI LIKE 'D%-%' AND "
               "(SELECT COUNT(*) FROM PED_ITEN_001 I WHERE I.NUMERO = P.NUMERO) = 3"),
            std::to_string(kClientes * kPedidos));
  for (const auto& codigo : codigos)
    EXPECT_EQ(Um("SELECT COUNT(*) FROM ENTIDADE_001 WHERE CODCLI = '" + codigo + "'"), "1") << codigo;
  // 40 exits of one piece against 20: exactly 20 pass, and the balance never goes below zero.
  EXPECT_EQ(saidasFeitas, 20);
  EXPECT_EQ(Um("SELECT QUANTIDADE FROM PA_ITEN_001 WHERE CODIGO = 'E500' AND COR = '01' AND TAM = 'M' "
               "AND LOTE = 'L1' AND DEPOSITO = '01'"),
            "0");
  EXPECT_EQ(Um("SELECT COUNT(*) FROM PA_MOV_001 WHERE NUM_DOCTO = 'DUAS'"), "20");
}

INSTANTIATE_TEST_SUITE_P(PG, DuasInstancias, ::testing::Values(Motor::Postgres), NomeDoMotor);

}  // namespace
