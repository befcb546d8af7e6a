// Entities on each engine: registering and updating customers with representatives and
// contacts, refusals that store nothing, and reading entities with contacts, open
// receivables and the overdue flag.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "support/servico_teste.h"

using namespace orv;

namespace {

using V = std::vector<std::string>;

class Entidades : public teste::OperacoesTeste {
 protected:
  // A complete new customer; each change sets a key to raw JSON text, or removes it with "".
  static std::string Corpo(const std::map<std::string, std::string>& mudancas = {}) {
    std::map<std::string, std::string> c = {
        {"cnpj", R"("45.100.200/0001-10")"}, {"tipo_entidade", R"("C")"},     {"nome", R"("Loja Nova")"},
        {"grupo", R"("01")"},                {"telefone", R"("47 3000-0000")"}, {"email", R"("a@b.c")"},
        {"cep", R"("89300-000")"},           {"endereco", R"("Rua A")"},     {"num_end", R"("1")"},
        {"bairro", R"("Centro")"},           {"cep_ent", R"("89300-000")"},  {"end_ent", R"("Rua A")"},
        {"bairro_ent", R"("Centro")"},       {"cep_cob", R"("89300-000")"},  {"end_cob", R"("Rua A")"},
        {"bairro_cob", R"("Centro")"},       {"cod_pais", R"("1058")"},      {"cod_cid", R"("4210100")"},
        {"nome_cid", R"("Mafra")"},          {"uf", R"("SC")"}};
    for (const auto& [k, v] : mudancas) {
      if (v.empty()) c.erase(k);
      else c[k] = v;
    }
    std::string s;
    for (const auto& [k, v] : c) s += (s.empty() ? "" : ",") + ("\"" + k + "\":" + v);
    return "[{" + s + "}]";
  }
  std::string Grava(const std::map<std::string, std::string>& mudancas = {}) {
    return Post("Entidade", Corpo(mudancas));
  }
  static std::string Incluido(const std::string& codcli, const std::string& cnpj) {
    return R"([{"resultado":"Inclusão efetuada com sucesso","codcli":")" + codcli + R"(","cnpj":")" + cnpj + "\"}]";
  }
  static std::string Alterado(const std::string& codcli, const std::string& cnpj) {
    return R"([{"resultado":"Alteração efetuada com sucesso","codcli":")" + codcli + R"(","cnpj":")" + cnpj + "\"}]";
  }
  std::string Entidades_() { return Um("SELECT COUNT(*) FROM ENTIDADE_001"); }
};

TEST_P(Entidades, ValidacaoDaInclusao) {
  const std::string antes = Entidades_();
  struct {
    std::map<std::string, std::string> mudancas;
    std::string erro;
  } recusas[] = {
      {{{"email", R"("@b.com")"}}, "email inválido."},
      {{{"email", R"("a@.com")"}}, "email inválido."},
      {{{"email", R"("a@bcom")"}}, "email inválido."},
      {{{"email", R"("a@b.c.")"}}, "email inválido."},
      {{{"email", ""}}, "email inválido."},
      {{{"cnpj", R"("4510020000011")"}}, "cnpj inválido."},
      {{{"cnpj", R"("45.100.2AB/0001-10")"}}, "cnpj inválido."},
      {{{"cnpj", R"("ABCDEFGHIJK")"}}, "cnpj inválido."},
      {{{"cep", R"("  ")"}}, "cep inválido."},
      {{{"tipo_entidade", ""}}, "Tipo da entidade inválido"},
      {{{"cod_pais", ""}}, "cod_pais inválido."},
      {{{"nome", ""}}, "nome inválido."},
      {{{"grupo", ""}}, "grupo inválido."},
      {{{"telefone", ""}}, "telefone inválido."},
  };
  for (const auto& r : recusas) EXPECT_EQ(Grava(r.mudancas), Erro(r.erro)) << r.erro;
  // Nothing of the refused calls stays, the city of the "nome" refusal included.
  EXPECT_EQ(Entidades_(), antes);
  EXPECT_EQ(Um("SELECT COUNT(*) FROM CIDADE_001 WHERE COD_CID = '4210100'"), "0");
  EXPECT_EQ(Linhas("SELECT * FROM LOG"), V{});

  EXPECT_EQ(Grava(), Incluido("00100", "45.100.200/0001-10"));
  EXPECT_EQ(Linhas("SELECT CODCLI, NOME, TIPO, EMAIL, DIAS, CEP, CODREP FROM ENTIDADE_001 WHERE CNPJ = '45.100.200/0001-10'"),
            V{"00100|LOJA NOVA|2|A@B.C|0|89300-000|"});
  EXPECT_EQ(Linhas("SELECT COD_CID, COD_EST, NOME_CID FROM CIDADE_001 WHERE COD_CID = '4210100'"),
            V{"4210100|SC|MAFRA"});
  EXPECT_EQ(Linhas("SELECT CEP, BAIRRO, COD_CID, LOGR_CEP FROM CADCEP_001 WHERE CEP = '89300-000'"),
            V{"89300-000|CENTRO|4210100|RUA A"});
  EXPECT_EQ(Linhas("SELECT TELA, DESCRICAO, CHAVE FROM LOG"),
            V{"CADASTRO DE CLIENTE|INCLUSAO ENTIDADE CODIGO: 00100 TIPO: 2 ATIVO: S BLOQUEADO: N CEP: 89300-000|00100"});
  EXPECT_NE(Log().find("Cliente 00100 inserido com sucesso"), std::string::npos);

  // A CPF without a type: a person, masked 3-3-3-2.
  EXPECT_EQ(Grava({{"cnpj", R"("98765432100")"}}), Incluido("00101", "987.654.321-00"));
  EXPECT_EQ(Um("SELECT TIPO FROM ENTIDADE_001 WHERE CODCLI = '00101'"), "1");
  // The zero CNPJ never finds an existing entity.
  const std::string zero = R"("00.000.000/0000-00")";
  EXPECT_EQ(Grava({{"cnpj", zero}}), Incluido("00102", "00.000.000/0000-00"));
  EXPECT_EQ(Grava({{"cnpj", zero}}), Incluido("00103", "00.000.000/0000-00"));
}

TEST_P(Entidades, AlteracaoMudaEnderecoMasNaoONome) {
  EXPECT_EQ(Grava({{"cnpj", R"("31000000000131")"}, {"nome", R"("Outro Nome")"}, {"endereco", R"("Rua Nova")"},
                   {"telefone", ""}, {"email", ""}, {"credito", "1234.5"}, {"ativo", R"("N")"}}),
            Alterado("000030", "31.000.000/0001-31"));
  EXPECT_EQ(Linhas("SELECT NOME, ENDERECO, TELEFONE, EMAIL, CREDITO, ATIVO FROM ENTIDADE_001 WHERE CODCLI = '000030'"),
            V{"Magazine Estrela|RUA NOVA|(47) 3433-1000|compras@estrela.example|1234,5|N"});
  // The log shows the state before the change.
  EXPECT_EQ(Linhas("SELECT DESCRICAO, OPERACAO FROM LOG"),
            V{"ALTERACAO ENTIDADE CODIGO: 000030 TIPO: 2 ATIVO: S BLOQUEADO: N CEP: 89300-000|Alteração"});
}

TEST_P(Entidades, Representantes) {
  const std::string filial = R"("31.000.000/0002-12")";
  auto links = [&] { return Linhas("SELECT CODREP FROM CLI_COM_001 WHERE CODCLI = '000031' ORDER BY CODREP"); };
  // The second matches neither a code nor a CPF: nothing is written.
  EXPECT_EQ(Grava({{"cnpj", filial}, {"codrep", R"("00001,99999")"}}),
            Erro("Representante(s) inválido(s): 99999"));
  EXPECT_EQ(links(), V{});
  EXPECT_EQ(Um("SELECT ENDERECO FROM ENTIDADE_001 WHERE CODCLI = '000031'"), "");
  // A CPF, masked or not, links the representative's code.
  EXPECT_EQ(Grava({{"cnpj", filial}, {"codrep", R"("987.654.321-00")"}}), Alterado("000031", "31.000.000/0002-12"));
  EXPECT_EQ(links(), V{"00002"});
  // Only the missing link is added; an array of codes is read as well.
  EXPECT_EQ(Grava({{"cnpj", filial}, {"codrep", R"(["00002","123.456.789-01"])"}}),
            Alterado("000031", "31.000.000/0002-12"));
  EXPECT_EQ(links(), (V{"00001", "00002"}));
  // A new entity takes the first code as its own representative.
  EXPECT_EQ(Grava({{"codrep", R"("123.456.789-01, 00002")"}}), Incluido("00100", "45.100.200/0001-10"));
  EXPECT_EQ(Um("SELECT CODREP FROM ENTIDADE_001 WHERE CODCLI = '00100'"), "00001");
  EXPECT_EQ(Linhas("SELECT CODREP, COM1, COM2 FROM CLI_COM_001 WHERE CODCLI = '00100' ORDER BY CODREP"),
            (V{"00001|0|0", "00002|0|0"}));
}

TEST_P(Entidades, Contatos) {
  // By ORDEM, by name and type, and a new one; the accents stay as sent.
  EXPECT_EQ(Grava({{"cnpj", R"("31.000.000/0001-31")"},
                   {"contatos", R"([{"ordem":2,"nome":"Rui Lima","fone":"111","dt_nasc":"05/06/1990"},)"
                                R"({"nome":"MARTA","tipo":"COMPRAS","email":"m2@x.com"},)"
                                R"({"nome":"Conceição","tipo":"VENDAS"},{"nome":"  ","tipo":"X"}])"}}),
            Alterado("000030", "31.000.000/0001-31"));
  EXPECT_EQ(Linhas("SELECT CODCLI, ORDEM, NOME, TIPO, EMAIL, FONE, DT_NASC FROM CONTATO_001 WHERE CODCLI LIKE '%30' "
                   "ORDER BY ORDEM"),
            (V{"000030|1|MARTA|COMPRAS|M2@X.COM|47-99990001|15/03/1980",
               "000030|2|RUI LIMA|FINANCEIRO||111|05/06/1990", "000030|3|CONCEIçãO|VENDAS|||30/12/1899"}));

  // A contact that fails midway takes the whole entity with it; its code is not reused.
  const std::string longo(41, 'N');
  EXPECT_EQ(Grava({{"contatos", R"([{"nome":"Ana"},{"nome":")" + longo + "\"}]"}}).rfind(
                R"([{"method-error-400":"Erro ao processar cliente: )", 0),
            0u);
  EXPECT_EQ(Um("SELECT COUNT(*) FROM ENTIDADE_001 WHERE CNPJ = '45.100.200/0001-10'"), "0");
  EXPECT_EQ(Um("SELECT COUNT(*) FROM CONTATO_001 WHERE NOME = 'ANA'"), "0");
  EXPECT_NE(Log().find("Erro ao processar cliente. "), std::string::npos);
  EXPECT_EQ(Grava({{"contatos", R"([{"nome":"Ana"},{"nome":"Bia","tipo":"T"}])"}}),
            Incluido("00101", "45.100.200/0001-10"));
  EXPECT_EQ(Linhas("SELECT ORDEM, NOME, TIPO FROM CONTATO_001 WHERE CODCLI = '00101' ORDER BY ORDEM"),
            (V{"1|ANA|", "2|BIA|T"}));
}

TEST_P(Entidades, BuscarEntidade) {
  EXPECT_EQ(Chama("BuscarEntidade", {}), Erro("Parâmetro de consulta inválido"));
  EXPECT_EQ(Chama("BuscarEntidade", {"codcli=999999"}),
            Erro("Erro ao processar a busca do cliente: Nenhum registro encontrado"));
  EXPECT_EQ(
      Chama("BuscarEntidade", {"codcli=000030"}),
      R"([{"nome":"Magazine Estrela","fantasia":"","telefone":"(47) 3433-1000","telefone2":"",)"
      R"("email":"compras@estrela.example","endereco":"Rua do Príncipe","bairro":"Centro","cep":"89201-000",)"
      R"("nome_cid":"Joinville","cod_est":"SC","num_end":"10","complemento":"","cnpj":"31.000.000/0001-31",)"
      R"("codcli":"000030","data_cad":"04/05/2020","sit_cli":"","grupo":"01","inscricao":"","insc_mun":"",)"
      R"("ativo":"S","bloqueio":"N","dt_altera":"01/02/2025","condicao":"","codrep":["00001","00002"],)"
      R"("credito":"5000","credito_utilizado":"102,5","motivo":"Cliente desistiu","transporte":"","obs":"",)"
      R"("obs_finan":"","banco":"","agencia":"","conta":"","tabela":"","data_fund":"","inadimplente":"S",)"
      R"("contatos":[{"nome":"MARTA","tipo":"COMPRAS","email":"marta@estrela.example","fone":"47-99990001",)"
      R"("dt_nasc":"15/03/1980","obs":"","ordem":1},{"nome":"RUI","tipo":"FINANCEIRO","email":"",)"
      R"("fone":"(47) 3433-1001","dt_nasc":"","obs":"","ordem":2}]}])");
  // The open total travels as a numeric constant in the statement, so it reads as any decimal
  // column. A CNPJ root lists every branch, each with its own contacts; the total is the root's.
  const json::Value r = Json(Chama("BuscarEntidade", {"cnpj=31.000.000"}));
  ASSERT_EQ(r.items().size(), 2u);
  EXPECT_EQ(r[0].Find("codcli")->text(), "000030");
  EXPECT_EQ(r[0].Find("contatos")->items().size(), 2u);
  EXPECT_EQ(r[1].Find("codcli")->text(), "000031");
  ASSERT_EQ(r[1].Find("contatos")->items().size(), 1u);
  EXPECT_EQ((*r[1].Find("contatos"))[0].Find("nome")->text(), "LIA");
  EXPECT_EQ(r[1].Find("inadimplente")->text(), "N");
  EXPECT_EQ(r[1].Find("credito_utilizado")->text(), "102,5");
  EXPECT_EQ(Chaves(Chama("BuscarEntidade", {"codcli=000031"}), "credito_utilizado"), V{"0"});
  // A quote in the search stays text.
  EXPECT_EQ(Chama("BuscarEntidade", {"cnpj=31'000"}),
            Erro("Erro ao processar a busca do cliente: Nenhum registro encontrado"));
}

TEST_P(Entidades, EntidadeLista) {
  EXPECT_EQ(Chama("EntidadeLista", {"pagina=1"}), Erro("Parâmetro de consulta inválido"));
  EXPECT_EQ(Chaves(Chama("EntidadeLista", {"data=01/01/2025"}), "codcli"), (V{"000033", "000030", "000031", "000032"}));
  EXPECT_EQ(Chaves(Chama("EntidadeLista", {"data=01/01/2025", "tipo_entidade=F"}), "codcli"), (V{"000032", "000034"}));
  EXPECT_EQ(Chaves(Chama("EntidadeLista", {"data=01/01/2025", "ativo=N"}), "codcli"), V{"000033"});
  EXPECT_EQ(Chaves(Chama("EntidadeLista", {"data=01/01/2025", "tipo_entidade=C'"}), "codcli"), V{});
  // Page 2 holds the last three, with the contacts of its own entities.
  for (int i = 0; i < 299; ++i) {
    const std::string c = std::to_string(500000 + i);
    Executa("INSERT INTO ENTIDADE_001 (CODCLI, NOME, TIPO_ENTIDADE, DT_ALTERA) VALUES ('" + c + "', 'E" + c +
            "', 'C', '2025-03-01')");
  }
  Executa("INSERT INTO CONTATO_001 (CODCLI, ORDEM, NOME) VALUES ('500297', 1, 'PAGINA DOIS')");
  const json::Value p2 = Json(Chama("EntidadeLista", {"data=01/01/2025", "pagina=2"}));
  ASSERT_EQ(p2.items().size(), 3u);
  EXPECT_EQ(p2[1].Find("codcli")->text(), "500297");
  ASSERT_EQ(p2[1].Find("contatos")->items().size(), 1u);
  EXPECT_EQ((*p2[1].Find("contatos"))[0].Find("nome")->text(), "PAGINA DOIS");
  EXPECT_EQ(p2[1].Find("credito_utilizado"), nullptr);
}

// The integration's own writes are what it polls for afterwards: an entity the API inserted or
// changed is listed as changed today; one changed earlier through the ERP is not.
TEST_P(Entidades, GravacaoPelaAPIApareceComoAlterada) {
  const TDataHora h = TDataHora::Hoje();
  char hoje[16];
  std::snprintf(hoje, sizeof hoje, "%02d/%02d/%04d", h.dia, h.mes, h.ano);
  Executa("UPDATE ENTIDADE_001 SET DT_ALTERA = '2025-03-01' WHERE CODCLI = '000031'");
  ASSERT_EQ(Grava(), Incluido("00100", "45.100.200/0001-10"));
  ASSERT_EQ(Grava({{"cnpj", R"("31000000000131")"}, {"endereco", R"("Rua Nova")"}}),
            Alterado("000030", "31.000.000/0001-31"));
  EXPECT_EQ(Chaves(Chama("EntidadeLista", {std::string("data=") + hoje}), "codcli"), (V{"000030", "00100"}));
}

TEST_P(Entidades, BuscarContatoEAtualizaEmailFone) {
  EXPECT_EQ(Chama("BuscarContato", {}), Erro("Parâmetro de consulta inválido. telefone."));
  // The same digits with other separators, in two entities.
  EXPECT_EQ(Chama("BuscarContato", {"telefone=(47) 9999-0001"}),
            R"([{"codcli":"000030","nome":"Magazine Estrela","cnpj":"31.000.000/0001-31","grupo":"01",)"
            R"("contatos":[{"nome":"MARTA","tipo":"COMPRAS","email":"marta@estrela.example","fone":"47-99990001",)"
            R"("dt_nasc":"15/03/1980","obs":"","ordem":1}]},{"codcli":"000031","nome":"Magazine Estrela Filial",)"
            R"("cnpj":"31.000.000/0002-12","grupo":"","contatos":[{"nome":"LIA","tipo":"COMPRAS","email":"",)"
            R"("fone":"47 99990001","dt_nasc":"","obs":"","ordem":1}]}])");
  EXPECT_EQ(Chama("BuscarContato", {"telefone=0000"}),
            Erro("Erro ao processar a busca dos contatos: Nenhum registro encontrado"));
  EXPECT_EQ(Chama("AtualizaEmailFone", {"codrep=00001"}),
            R"([{"email":"carlos@aurora.example","fone":"(47) 3333-0001"}])");
  EXPECT_EQ(Chama("AtualizaEmailFone", {"codrep=77777"}), "[]");
}

}  // namespace

ORV_INSTANCIA_MOTORES(Entidades);
