// Shop-floor reporting on each engine: labels, the start/finish cycle of a work item with its
// time record, rework at another sector and at its own, piece-rate records, time records in
// bulk, the operation and sequence registers, and the company of each table.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "dm/apontamento.h"
#include "support/servico_teste.h"

using namespace orv;

namespace {

using V = std::vector<std::string>;

class Apontamento : public teste::OperacoesTeste {
 protected:
  void TearDown() override {
    FixaRelogioApontamento(std::nullopt);
    OperacoesTeste::TearDown();
  }
  static void Relogio(int h, int m) { FixaRelogioApontamento(TDataHora{2024, 3, 10, h, m, 0, 0}); }

  // Order 000100, body fabric TEC01 at position 01 and sewing (020), by Joana (000101).
  static V Item(const std::string& setor = "020", const std::string& funcionario = "000101", V extra = {}) {
    V a{"numero=000100", "produto=A100", "insumo=TEC01", "posicao=01", "setor=" + setor, "funcionario=" + funcionario};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  // The item of order 000102 without order line nor programming.
  static V ItemSemOrdem() {
    return {"numero=000102", "produto=B200", "insumo=A100", "posicao=02", "setor=010", "funcionario=000101"};
  }
  std::string Producao(const std::string& situacao, const std::string& qtde, const V& args = Item(),
                       const std::string& motivo = "") {
    return Post("ProcessarProducao",
                R"([{"situacao":")" + situacao + R"(","motivo":")" + motivo + R"(","qtde":)" + qtde + "}]", args);
  }
  std::string Retrabalho(const std::string& setorRetrabalho, const std::string& qtde, const V& args = Item()) {
    return Post("ProcessarRetrabalho",
                R"([{"setor_retrabalho":")" + setorRetrabalho + R"(","qtde":)" + qtde + "}]", args);
  }
  std::string Situacao(const V& args = Item()) {
    const json::Value v = Json(Chama("SituacaoApontamentoProducao", args));
    return v.size() == 1 && v[0].Find("situacao") ? v[0].Find("situacao")->AsText() : json::Write(v);
  }
  std::string Barra(const std::string& barra, const std::string& tipo = "", const std::string& empresa = "") {
    V args;
    if (!tipo.empty()) args.push_back("tipo=" + tipo);
    if (!empresa.empty()) args.push_back("empresa=" + empresa);
    json::Value corpo = json::Value::Object();
    corpo.Add("funcionario", json::Value::String("000101"));
    corpo.Add("barra", json::Value::String(barra));
    json::Value a = json::Value::Array();
    a.Push(std::move(corpo));
    return Post("ProcessarBarraProducao", json::Write(a), args);
  }
  // The work item at sewing and its time records.
  std::string Setor020() {
    return Um("SELECT SITUACAO, QTDE_B, CODFUN, DT_BAIXA FROM OF_SETOR_001 WHERE NUMERO = '000100' AND SETOR = '020'");
  }
  V Tempos() {
    return Linhas("SELECT DATA, HR_INICIO, HR_FIM, HR_TOTAL, MAQUINA, SITUACAO, QTDE, PROGRAMACAO, CODFUN, TURNO, "
                  "COALESCE(DESCRICAO, '<nulo>'), MOTIVO FROM OF_TEMPO_001 ORDER BY MAQUINA, HR_INICIO");
  }
  const std::string ok_ = R"([{"resultado":"Apontamento cadastrado com sucesso."}])";
};

TEST_P(Apontamento, Etiquetas) {
  const std::string linha020 =
      R"([{"numero":"000100","situacao":"P","produto":"A100","desc_produto":"Camiseta Básica","posicao":"01",)"
      R"("insumo":"TEC01","desc_insumo":"Malha piquet","setor":"020","desc_setor":"Costura","qtde":100,)"
      R"("qtde_b":80}])";
  struct {
    std::string tipo, barra, resposta;
  } casos[] = {
      {"", "[000100]*[A100]*[TEC01]*01*020", linha020},
      {"M", "000100*A100*TEC01*01*020*", linha020},
      {"M", "000100*A100*TEC01*01", Erro("Erro ao buscar OP: etiqueta com menos de cinco campos.")},
      {"M", "000100*A100*TEC01*01*030", Erro("OP não encontrada no setor.")},
      {"M", "000100*A100*XYZ*01*020", Erro("OP não encontrada no setor.")},
      // A body's \" reaches the label as an apostrophe, which stays in the field.
      {"M", R"(000100*"A100"*TEC01*01*020)", Erro("OP não encontrada no setor.")},
      {"M", "00'100*A100*TEC01*01*020", Erro("OP não encontrada no setor.")},
      {"M", "000102*B200*A100*02*010",
       R"([{"numero":"000102","situacao":"A","produto":"B200","desc_produto":"Bermuda Sarja","posicao":"02",)"
       R"("insumo":"A100","desc_insumo":"Camiseta Básica","setor":"010","desc_setor":"Corte","qtde":50,)"
       R"("qtde_b":0}])"},
      {"T", "000100-LOTE7",
       R"([{"numero":"000100","produto":"A100","desc_produto":"Camiseta Básica"}])"},
      {"T", "999999", Erro("OP não encontrada.")},
      {"X", "000100*A100*TEC01*01*020", "[]"},
  };
  for (const auto& c : casos) EXPECT_EQ(Barra(c.barra, c.tipo), c.resposta) << c.tipo << " " << c.barra;

  EXPECT_EQ(Post("ProcessarBarraProducao", R"([{"barra":"000100"}])"), Erro("Parâmetro inválido. funcionario."));
  EXPECT_EQ(Post("ProcessarBarraProducao", R"([{"funcionario":"000101","barra":""}])"),
            Erro("Parâmetro inválido. barra."));
  EXPECT_NE(Log().find("Parâmetro inválido. barra."), std::string::npos);
  EXPECT_NE(Log().find("Erro ao buscar OP. etiqueta com menos de cinco campos."), std::string::npos);

  // One row per state of the item.
  Executa("INSERT INTO OF_SETOR_001 (NUMERO, PRODUTO, CODIGO, POSICAO, SETOR, ORDEM, PROGRAMACAO, QTDE, QTDE_B, "
          "SITUACAO) VALUES ('000100', 'A100', 'TEC01', '01', '020', 2, 'PG01', 10, 0, 'I')");
  V estados = Chaves(Barra("000100*A100*TEC01*01*020"), "situacao");
  std::sort(estados.begin(), estados.end());
  EXPECT_EQ(estados, (V{"I", "P"}));
}

TEST_P(Apontamento, InicioEFimComSituacao) {
  EXPECT_EQ(Situacao(), "A");
  Relogio(8, 0);
  EXPECT_EQ(Producao("A", "0"), ok_);
  EXPECT_EQ(Setor020(), "I|80|000101|");
  EXPECT_EQ(Tempos(), V{"10/03/2024|08:00:00|||020|I|0|PG01|000101|1|<nulo>|"});
  EXPECT_EQ(Situacao(), "I");
  EXPECT_EQ(Situacao(Item("020", "000102")), "A");

  // The finish closes the record the start left without a description.
  Relogio(9, 30);
  EXPECT_EQ(Producao("I", "10", Item(), "linha d'agua"), ok_);
  EXPECT_EQ(Setor020(), "P|90|000101|10/03/2024");
  EXPECT_EQ(Tempos(), V{"10/03/2024|08:00:00|09:30:00|1,5|020|P|10|PG01|000101|1|<nulo>|LINHA D'AGUA"});
  EXPECT_EQ(Situacao(), "P");

  // A second start and a finish that completes the item.
  Relogio(10, 0);
  EXPECT_EQ(Producao("P", "0"), ok_);
  Relogio(10, 15);
  EXPECT_EQ(Producao("I", "10"), ok_);
  EXPECT_EQ(Setor020(), "B|100|000101|10/03/2024");
  EXPECT_EQ(Um("SELECT SITUACAO, HR_TOTAL FROM OF_TEMPO_001 WHERE HR_INICIO = '10:00:00'"), "B|0,25");
  EXPECT_EQ(Situacao(), "B");
}

TEST_P(Apontamento, FimContraOSaldo) {
  struct {
    const char* qtde;
    std::string resposta;
    const char* setor;
    const char* tempo;
  } casos[] = {
      {"30", Erro("Quantidade maior que o saldo da OP. Impossível continuar."), "I|80", "I|0"},
      {"20", ok_, "B|100", "B|20"},
      {"10", ok_, "P|90", "P|10"},
      {"-1", Erro("Quantidade inválida"), "I|80", "I|0"},
  };
  for (const auto& c : casos) {
    Executa("UPDATE OF_SETOR_001 SET SITUACAO = 'P', QTDE_B = 80 WHERE SETOR = '020'");
    Executa("DELETE FROM OF_TEMPO_001");
    Relogio(8, 0);
    ASSERT_EQ(Producao("P", "0"), ok_);
    Relogio(9, 0);
    EXPECT_EQ(Producao("I", c.qtde), c.resposta) << c.qtde;
    EXPECT_EQ(Um("SELECT SITUACAO, QTDE_B FROM OF_SETOR_001 WHERE SETOR = '020'"), c.setor) << c.qtde;
    EXPECT_EQ(Um("SELECT SITUACAO, QTDE FROM OF_TEMPO_001"), c.tempo) << c.qtde;
  }
}

TEST_P(Apontamento, MeiaNoiteEItemSemOrdem) {
  Relogio(23, 0);
  EXPECT_EQ(Producao("A", "0", ItemSemOrdem()), ok_);
  EXPECT_EQ(Um("SELECT SITUACAO, CODFUN FROM OF_SETOR_001 WHERE NUMERO = '000102'"), "I|000101");
  Relogio(1, 30);
  EXPECT_EQ(Producao("I", "5", ItemSemOrdem()), ok_);
  EXPECT_EQ(Um("SELECT SITUACAO, QTDE_B FROM OF_SETOR_001 WHERE NUMERO = '000102'"), "P|5");
  EXPECT_EQ(Um("SELECT HR_INICIO, HR_FIM, HR_TOTAL, SITUACAO, QTDE, PROGRAMACAO FROM OF_TEMPO_001"),
            "23:00:00|01:30:00|2,5|P|5|");
}

TEST_P(Apontamento, RecusasDoApontamento) {
  struct {
    V args;
    std::string resposta;
  } casos[] = {
      {{"numero=00'100", "produto=A100", "insumo=TEC01", "posicao=01", "setor=020", "funcionario=000101"},
       Erro("Ordem de produção inválida")},
      {Item("020", "9'9"), Erro("Funcionário inválido")},
      {Item("020", "000101", {"empresa=0'2"}), ""},
      // An unknown type writes nothing and succeeds.
      {Item("020", "000101", {"tipo=Z"}), ok_},
  };
  for (const auto& c : casos) {
    const std::string r = Producao("A", "1", c.args);
    if (c.resposta.empty())
      EXPECT_EQ(r.rfind(R"([{"method-error-400":"Erro ao processar apontamento de produção: )", 0), 0u) << r;
    else
      EXPECT_EQ(r, c.resposta) << c.args[0];
  }
  EXPECT_EQ(Setor020(), "P|80||");
  EXPECT_TRUE(Tempos().empty());
  EXPECT_EQ(Post("ProcessarProducao", "[]", Item()), "[]");
}

TEST_P(Apontamento, ProducaoPorPeca) {
  Relogio(14, 0);
  const V base{"tipo=T", "numero=000100", "funcionario=000101", "operacao=00001"};
  EXPECT_EQ(Producao("", "12", base), ok_);
  EXPECT_EQ(Linhas("SELECT NUMERO, DATA_EMI, FUNCIONARIO, MINUTOS, OPERACAO, QTDE FROM PRODUCAO1_001"),
            V{"000100|10/03/2024|000101|0,35|00001|12"});
  EXPECT_EQ(Linhas("SELECT TELA, DESCRICAO, OPERACAO, CHAVE, USUARIO, EMPRESA FROM LOG"),
            V{"CADPRODUCAO|INCLUSAO / ALTERACAO NUMERO:000100 FUNCIONARIO:000101 DATA:03/10/2024|Alteração|000100|"
              "API|_001"});

  struct {
    V args;
    const char* qtde;
    const char* erro;
  } casos[] = {
      {{"tipo=T", "funcionario=000101", "operacao=00001"}, "1", "Ordem de produção inválida"},
      {{"tipo=T", "numero=000100", "funcionario=000101"}, "1", "Operação inválida"},
      {{"tipo=T", "numero=000100", "operacao=00001"}, "1", "Funcionário inválido"},
      {base, "0", "Quantidade inválida"},
      {base, "-2", "Quantidade inválida"},
      {{"tipo=T", "numero=999999", "funcionario=000101", "operacao=00001"}, "1", "Ordem de produção inválida"},
      {{"tipo=T", "numero=000100", "funcionario=999999", "operacao=00001"}, "1", "Funcionário inválido"},
      {{"tipo=T", "numero=000100", "funcionario=000101", "operacao=9'9"}, "1", "Operação inválida"},
  };
  for (const auto& c : casos) EXPECT_EQ(Producao("", c.qtde, c.args), Erro(c.erro)) << c.erro << " " << c.qtde;
  EXPECT_EQ(Um("SELECT COUNT(*) FROM PRODUCAO1_001"), "1");
}

TEST_P(Apontamento, RetrabalhoEmOutroSetor) {
  Relogio(8, 0);
  EXPECT_EQ(Retrabalho("030", "5"), R"([{"resultado":"Retrabalho iniciado."}])");
  EXPECT_EQ(Um("SELECT QTDE, QTDE_B, SITUACAO, LOCAL, CODFUN, DT_INICIO, ORDEM, PROGRAMACAO FROM OF_SETOR_001 "
               "WHERE SETOR = '030'"),
            "5|0|I|Retrabalho|000101|10/03/2024||");
  EXPECT_EQ(Tempos(), V{"10/03/2024|08:00:00|||030|I|0|PG01|000101|1|Retrabalho|"});
  EXPECT_EQ(Setor020(), "P|80||");

  // Only one open rework per employee.
  EXPECT_EQ(Retrabalho("010", "1"), Erro("Funcionário já possui retrabalho em aberto."));
  EXPECT_EQ(Retrabalho("030", "1", ItemSemOrdem()), Erro("Funcionário já possui retrabalho em aberto."));

  Relogio(8, 45);
  EXPECT_EQ(Retrabalho("030", "5"), R"([{"resultado":"Setor baixado."}])");
  EXPECT_EQ(Um("SELECT SITUACAO, QTDE_B, DT_BAIXA FROM OF_SETOR_001 WHERE SETOR = '030'"), "B|5|10/03/2024");
  EXPECT_EQ(Tempos(), V{"10/03/2024|08:00:00|08:45:00|0,75|030|B|5|PG01|000101|1|Retrabalho|"});
}

TEST_P(Apontamento, RetrabalhoNoProprioSetor) {
  Relogio(8, 0);
  const std::string maior = "Quantidade de retrabalho maior que a quantidade produzida. Impossível continuar.";
  // The pieces come out of the 80 produced, not out of the 100 to produce.
  EXPECT_EQ(Retrabalho("020", "81"), Erro(maior));
  EXPECT_EQ(Retrabalho("020", "101"), Erro(maior));
  EXPECT_EQ(Retrabalho("020", "-1"), Erro("Quantidade inválida"));
  EXPECT_EQ(Setor020(), "P|80||");
  EXPECT_EQ(Retrabalho("020", "10"), R"([{"resultado":"Retrabalho iniciado."}])");
  EXPECT_EQ(Um("SELECT SITUACAO, QTDE_B, LOCAL, CODFUN FROM OF_SETOR_001 WHERE SETOR = '020'"),
            "I|70|Retrabalho|000101");
  EXPECT_EQ(Um("SELECT COUNT(*) FROM OF_SETOR_001 WHERE NUMERO = '000100'"), "1");
  Relogio(9, 0);
  EXPECT_EQ(Retrabalho("020", "-1"), Erro("Quantidade inválida"));
  EXPECT_EQ(Retrabalho("020", "10"), R"([{"resultado":"Setor baixado."}])");
  EXPECT_EQ(Setor020(), "P|80|000101|10/03/2024");
  EXPECT_EQ(Tempos(), V{"10/03/2024|08:00:00|09:00:00|1|020|P|10|PG01|000101|1|Retrabalho|"});
}

TEST_P(Apontamento, RecusasDoRetrabalho) {
  Relogio(8, 0);
  ASSERT_EQ(Producao("P", "0"), ok_);
  EXPECT_EQ(Retrabalho("020", "1"), Erro("OP já iniciada no setor 020."));
  EXPECT_EQ(Retrabalho("030", "1", Item("030")), Erro("Ordem de produção inválida"));
  EXPECT_EQ(Retrabalho("030", "1", Item("020", "0'1")), Erro("Funcionário inválido"));
  EXPECT_EQ(Retrabalho("0'3", "1"), R"([{"resultado":"Retrabalho iniciado."}])");
  EXPECT_EQ(Um("SELECT SETOR FROM OF_SETOR_001 WHERE LOCAL = 'Retrabalho'"), "0'3");
  const std::string r = Retrabalho("030", "1", Item("020", "000101", {"empresa=0'2"}));
  EXPECT_EQ(r.rfind(R"([{"method-error-400":"Erro ao processar retrabalho: )", 0), 0u) << r;
  EXPECT_NE(Log().find("Erro ao processar retrabalho "), std::string::npos);
}

TEST_P(Apontamento, ApontamentoEmLote) {
  const std::vector<std::pair<std::string, std::string>> campos = {
      {"numero", R"("000100")"},   {"codigo", R"("TEC01")"},   {"data", R"("10/03/2024")"},
      {"codfun", R"("000101")"},   {"hr_inicio", R"("08:00:00")"}, {"hr_fim", R"("09:15:00")"},
      {"maquina", R"("020")"},     {"motivo", R"("ok")"},     {"turno", R"("1")"},
      {"qtde", "5"},               {"qtde_def", "0"},         {"hr_total", "1.25"},
      {"produto", R"("A100")"},    {"posicao", R"("01")"},    {"situacao", R"("B")"}};
  auto registro = [&](const std::string& sem) {
    std::string o;
    for (const auto& [k, v] : campos) {
      if (k == sem) continue;
      o += (o.empty() ? "{" : ",") + ("\"" + k + "\":" + v);
    }
    return o + "}";
  };
  const std::string prefixo = "Não foi possível processar apontamento: ";
  for (size_t i = 0; i < 11; ++i) {
    const std::string& k = campos[i].first;
    EXPECT_EQ(Post("ApontamentoOP", "[" + registro("") + "," + registro(k) + "]"), Erro(prefixo + k + " inválido."))
        << k;
  }
  EXPECT_EQ(Post("ApontamentoOP", R"([{"numero":"000100","codigo":""}])"), Erro(prefixo + "codigo inválido."));
  EXPECT_EQ(Um("SELECT COUNT(*) FROM OF_TEMPO_001"), "0");

  EXPECT_EQ(Post("ApontamentoOP", "[" + registro("") + "," + registro("") + "]"), ok_);
  EXPECT_EQ(Linhas("SELECT DATA, HR_INICIO, HR_FIM, HR_TOTAL, MAQUINA, SITUACAO, QTDE, QTDE_DEF, MOTIVO, DESCRICAO "
                   "FROM OF_TEMPO_001"),
            (V{"10/03/2024|08:00:00|09:15:00|1,25|020|B|5|0|OK|", "10/03/2024|08:00:00|09:15:00|1,25|020|B|5|0|OK|"}));

  const std::string r = Chama("BuscarApontamentoOP", {"numero=000100"});
  EXPECT_EQ(Chaves(r, "codfun"), (V{"000101", "000101"}));
  EXPECT_EQ(Json(r)[0].Find("hr_fim")->AsText(), "09:15:00");
  EXPECT_EQ(Chama("BuscarApontamentoOP", {}),
            Erro("Não foi possível buscar Apontamento: Parâmetro de consulta inválido: numero."));
  EXPECT_EQ(Chama("BuscarApontamentoOP", {"numero=0'1"}),
            Erro("Não foi possível buscar Apontamento: Nenhum registro encontrado."));
}

TEST_P(Apontamento, CadastroDeOperacao) {
  Relogio(10, 0);
  EXPECT_EQ(Post("Operacao", R"([{"descricao":"Fechar ombro","maquina":"M01","tipo":"X","eficiencia":50}])"),
            R"([{"resultado":"Operação cadastrada com sucesso","codigo":"0002"}])");
  EXPECT_EQ(Um("SELECT CODIGO, MAQUINA, DESCRICAO, TIPO, EFICIENCIA, DT_ALTERA FROM OPERACAO_001 WHERE CODIGO = "
               "'0002'"),
            "0002|M01|FECHAR OMBRO|Normal|100|10/03/2024");
  EXPECT_NE(Log().find("Operação codigo 0002 inserida com sucesso"), std::string::npos);

  // A code that exists is replaced and kept.
  EXPECT_EQ(Post("Operacao", R"([{"codigo":"00001","descricao":"Fechar lateral dupla"}])"),
            R"([{"resultado":"Operação cadastrada com sucesso","codigo":"00001"}])");
  EXPECT_EQ(Linhas("SELECT CODIGO, MAQUINA, DESCRICAO, TIPO, EFICIENCIA FROM OPERACAO_001 ORDER BY CODIGO"),
            (V{"00001||FECHAR LATERAL DUPLA|Normal|100", "0001|M01|Pregar gola|Normal|100",
               "0002|M01|FECHAR OMBRO|Normal|100"}));
  EXPECT_EQ(Linhas("SELECT TELA, DESCRICAO, OPERACAO, CHAVE FROM LOG ORDER BY CHAVE DESC"),
            (V{"CADASTRO DE OPERACAO|INCLUSAO OPERACAO 0002|Inclusão|0002",
               "CADASTRO DE OPERACAO|ALTERACAO OPERACAO 00001|Inclusão|00001"}));

  // The failed insert leaves its delete uncommitted: the old row stays.
  const std::string r = Post("Operacao", R"([{"codigo":"0001","descricao":")" + std::string(61, 'x') + R"("}])");
  EXPECT_EQ(r.rfind(R"([{"method-error-400":"Erro ao inserir Operação: )", 0), 0u) << r;
  EXPECT_EQ(Um("SELECT DESCRICAO FROM OPERACAO_001 WHERE CODIGO = '0001'"), "Pregar gola");
  EXPECT_EQ(Um("SELECT COUNT(*) FROM LOG"), "2");
  EXPECT_EQ(Post("Operacao", "[]"), "[]");

  EXPECT_EQ(Chama("BuscarOperacao", {"codigo=0001"}), R"([{"codigo":"0001","descricao":"Pregar gola"}])");
  EXPECT_EQ(Chama("BuscarOperacao", {}), Erro("Parâmetro de consulta inválido. codigo."));
  EXPECT_EQ(Chama("BuscarOperacao", {"codigo=0'1"}),
            Erro("Erro ao processar a busca de operação: Nenhum registro encontrado"));
}

TEST_P(Apontamento, CadastroDeProcesso) {
  Relogio(10, 0);
  const std::string prefixo = "Erro ao inserir Processo: ";
  struct {
    std::string corpo, erro;
  } casos[] = {
      {R"({"operacao":"00001","ordem":3,"perc":50})", "produto inválido"},
      {R"({"produto":"A100","ordem":3,"perc":50})", "operacao inválida"},
      {R"({"produto":"A100","operacao":"00001","perc":50})", "ordem inválida."},
      {R"({"produto":"A100","operacao":"00001","ordem":3,"perc":19.9})", "perc inferior a 20"},
      {R"({"produto":"A100","operacao":"00001","ordem":3})", "perc inferior a 20"},
      {R"({"produto":"A100","operacao":"9'9","ordem":3,"perc":50})", "operacao inválida."},
  };
  for (const auto& c : casos) EXPECT_EQ(Post("Processo", "[" + c.corpo + "]"), Erro(prefixo + c.erro)) << c.corpo;
  EXPECT_EQ(Um("SELECT COUNT(*) FROM PCPSEQPROC_001"), "2");

  const std::string ok = R"([{"resultado":"Processo cadastrado com sucesso","produto":"A100"}])";
  EXPECT_EQ(Post("Processo", R"([{"produto":"A100","operacao":"00001","ordem":3,"perc":20,"grupo":"G1",)"
                             R"("maquina":"M02","tempo":2.5}])"),
            ok);
  EXPECT_EQ(Post("Processo", R"([{"produto":"A100","operacao":"0001","ordem":1,"perc":25,"grupo":"G1"}])"), ok);
  EXPECT_EQ(Linhas("SELECT ORDEM, OPERACAO, PERC, DATA, GRUPO, TEMPO FROM PCPSEQPROC_001 ORDER BY ORDEM"),
            (V{"1|0001|25|10/03/2024|G1|", "2|0001|50|01/03/2024|M01|0,8", "3|00001|20|10/03/2024|M02|2,5"}));
  EXPECT_EQ(Linhas("SELECT TELA, DESCRICAO, OPERACAO, CHAVE FROM LOG ORDER BY DESCRICAO"),
            (V{"TEMPOS|ALTERACAO PROCESSOS CODIGO: A100 ORDEM: 1|Inclusão|A100",
               "TEMPOS|INCLUSAO PROCESSOS CODIGO: A100 ORDEM: 3|Inclusão|A100"}));
  EXPECT_NE(Log().find("Processo produto A100 inserido com sucesso"), std::string::npos);

  // A failed insert keeps the step it would have replaced.
  const std::string r = Post("Processo", R"([{"produto":"A100","operacao":"00001","ordem":2,"perc":30,)"
                                         R"("grupo":"GRUPO-LONGO-DEMAIS"}])");
  EXPECT_EQ(r.rfind("[{\"method-error-400\":\"" + prefixo, 0), 0u) << r;
  EXPECT_EQ(Um("SELECT OPERACAO FROM PCPSEQPROC_001 WHERE ORDEM = 2"), "0001");
}

TEST_P(Apontamento, TabelasDaEmpresa) {
  Relogio(8, 0);
  const V filial = {"numero=000100", "produto=A100", "insumo=TEC01", "posicao=01",
                    "setor=020",     "funcionario=000901", "empresa=002"};
  // Joana is not an employee of 002, nor Lúcia of 001.
  EXPECT_EQ(Producao("A", "0", Item("020", "000101", {"empresa=002"})), Erro("Funcionário inválido"));
  EXPECT_EQ(Producao("A", "0", Item("020", "000901")), Erro("Funcionário inválido"));
  EXPECT_EQ(Producao("A", "0", filial), ok_);
  EXPECT_EQ(Um("SELECT SITUACAO, CODFUN FROM OF_SETOR_002"), "I|000901");
  EXPECT_EQ(Um("SELECT MAQUINA, TURNO FROM OF_TEMPO_002"), "020|3");
  EXPECT_TRUE(Tempos().empty());
  EXPECT_EQ(Setor020(), "P|80||");
  EXPECT_EQ(Situacao(filial), "I");
  EXPECT_EQ(Situacao(), "A");

  EXPECT_EQ(Barra("000100*A100*TEC01*01*020", "M", "002"),
            R"x([{"numero":"000100","situacao":"I","produto":"A100","desc_produto":"Camiseta Básica (filial)",)x"
            R"x("posicao":"01","insumo":"TEC01","desc_insumo":"Malha piquet (filial)","setor":"020",)x"
            R"x("desc_setor":"Costura (filial)","qtde":40,"qtde_b":0}])x");
  // The order header is the default company's, its product the branch's.
  EXPECT_EQ(Barra("000100", "T", "002"),
            R"x([{"numero":"000100","produto":"A100","desc_produto":"Camiseta Básica (filial)"}])x");
  const std::string r = Barra("000100", "T", "0'2");
  EXPECT_EQ(r.rfind(R"([{"method-error-400":"Erro ao processar a busca da OP: )", 0), 0u) << r;

  // Piece-rate records: the branch's employee minutes, the default company's table.
  EXPECT_EQ(Producao("", "3", {"tipo=T", "numero=000100", "funcionario=000901", "operacao=00001", "empresa=002"}),
            ok_);
  EXPECT_EQ(Um("SELECT FUNCIONARIO, MINUTOS, QTDE FROM PRODUCAO1_001"), "000901|0,4|3");
}

}  // namespace

ORV_INSTANCIA_MOTORES(Apontamento);
