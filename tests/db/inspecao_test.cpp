// Quality inspection on each engine: one inspection with defects, details, checklist and
// measurements; refusals and a failed insert that leave nothing of the inspection; the
// terminal's load and the inspection types.
#include <gtest/gtest.h>

#include <map>

#include "support/servico_teste.h"

using namespace orv;

namespace {

using V = std::vector<std::string>;

class Inspecao : public teste::OperacoesTeste {
 protected:
  // A defect of order 000100; `troca` replaces or adds keys ("chave":valor pieces).
  static std::string Defeito(const std::map<std::string, std::string>& troca = {}) {
    std::map<std::string, std::string> d = {
        {"numero", R"("000100")"}, {"codigo", R"("D01")"},     {"inspetor", R"("BRUNO")"},
        {"revisor", R"("CARLA")"}, {"cor", R"("001")"},        {"tam", R"("M")"},
        {"dt_lan", R"("10/05/2024")"}, {"setor", R"("020")"}, {"lote", R"("L1")"},
        {"parte", R"("01")"},      {"mov", "7"},               {"insumo", R"("TEC01")"}};
    for (const auto& [k, v] : troca) d[k] = v;
    std::string s = "{";
    for (const auto& [k, v] : d) s += (s.size() > 1 ? ",\"" : "\"") + k + "\":" + v;
    return s + "}";
  }
  std::string Inspeciona(const std::string& defeitos, const std::string& resto = "") {
    return Post("Inspecao", R"([{"defeitos":[)" + defeitos + "]" + resto + "}]");
  }
  static std::string Gravada(const std::string& lancamento) {
    return R"([{"resultado":"Inspeção cadastrada com sucesso","lancamento":")" + lancamento + R"("}])";
  }
  // Rows of the inspection tables, to show that a refusal writes nothing anywhere.
  V Tudo() {
    return {Um("SELECT COUNT(*) FROM DEF_MOV_001"), Um("SELECT COUNT(*) FROM OF2_001"),
            Um("SELECT COUNT(*) FROM OFPADRAO_001"), Um("SELECT COUNT(*) FROM DEF_MEDIDAS_001")};
  }
};

TEST_P(Inspecao, GravaDefeitosDetalhesChecklistEMedidas) {
  const std::string r = Inspeciona(
      Defeito({{"artigo", R"("XXX")"}}) + "," +
          Defeito({{"codigo", R"("D02")"}, {"inspetor", R"("DIEGO")"}, {"revisor", R"("EVA")"}, {"tam", R"("G")"}}),
      R"(,"inspetor":"ANA","revisor":"  ",)"
      R"("detalhes":[{"nome":"COSTURA","valor":"torta"},{"nome":"BOTOES","valor":"faltando"}],)"
      R"("checklist":[{"ordem":"I01","tipo":"MEDIDAS","descricao":"Medidas ok?","status":"OK","data":"10/05/2024"}],)"
      R"("medidas":[{"abrev":"TOR","tam":"M","valor":52,"codigo":"ZZZ"},{"abrev":"COMP","tam":"M","valor":71}])");
  EXPECT_EQ(r, Gravada("000045"));
  // The top-level inspector on both; the blank top-level reviewer overrides nothing; the
  // product is the order's, whatever the defect sent.
  EXPECT_EQ(Linhas("SELECT LANCAMENTO, NUMERO, ARTIGO, CODIGO, INSPETOR, REVISOR, COR, TAM, SETOR, LOTE, PARTE, MOV "
                   "FROM DEF_MOV_001 ORDER BY CODIGO"),
            (V{"000045|000100|A100|D01|ANA|CARLA|001|M|020|L1|01|7",
               "000045|000100|A100|D02|ANA|EVA|001|G|020|L1|01|7"}));
  EXPECT_EQ(Um("SELECT COUNT(*) FROM DEF_MOV_001 WHERE DT_LAN = '2024-05-10'"), "2");
  // Details: MOV by position, the number in DESCRICAO3; checklist: the number in NUMERO.
  const std::string of2 = "SELECT NUMERO, CODIGO, SETOR, PARTE, DESCRICAO, DESCRICAO2, DESCRICAO3, TIPO, CAMPO, MOV "
                          "FROM OF2_001 WHERE TIPO = ";
  EXPECT_EQ(Linhas(of2 + "'M' ORDER BY MOV"),
            (V{"000100|TEC01|020|01|TORTA|L1|000045|M|COSTURA|1", "000100|TEC01|020|01|FALTANDO|L1|000045|M|BOTOES|2"}));
  EXPECT_EQ(Linhas(of2 + "'I'"), V{"000045|I01|0|0|MEDIDAS OK?|000100|OK|I|MEDIDAS|0"});
  EXPECT_EQ(Um("SELECT COUNT(*) FROM OF2_001 WHERE DATA = '2024-05-10'"), "3");
  // Only the new name joins the catalogue: next OF2 code, highest order (the T row's) + 1.
  EXPECT_EQ(Linhas("SELECT CODIGO, CAMPO, ORDEM FROM OFPADRAO_001 WHERE CODIGO NOT IN ('001','002','I01','I02','T01')"),
            V{"005|BOTOES|8"});
  EXPECT_EQ(Linhas("SELECT LANCAMENTO, NUMERO, CODIGO, ABREV, TAM, VALOR FROM DEF_MEDIDAS_001 ORDER BY ABREV"),
            (V{"000045|000100|A100|COMP|M|71", "000045|000100|A100|TOR|M|52"}));
  EXPECT_NE(Log().find("Inspeção lancamento 000045 inserida com sucesso"), std::string::npos);

  // Without details, checklist or measurements only the defects are written.
  EXPECT_EQ(Inspeciona(Defeito()), Gravada("000046"));
  EXPECT_EQ(Um("SELECT COUNT(*) FROM DEF_MOV_001 WHERE LANCAMENTO = '000046'"), "1");
  EXPECT_EQ(Um("SELECT COUNT(*) FROM OF2_001"), "3");
}

TEST_P(Inspecao, UltimoDefeitoEmBrancoRecusaSemGravar) {
  struct Caso {
    const char* chave;
    const char* valor;
    const char* erro;
  } casos[] = {{"codigo", R"("")", "codigo inválido."},   {"inspetor", R"("  ")", "inspetor inválido."},
               {"revisor", R"("")", "revisor inválido."}, {"cor", R"("")", "cor inválida."},
               {"tam", R"("")", "tam inválido."},         {"dt_lan", R"("")", "dt_lan inválida."},
               {"dt_lan", R"("30/12/1899")", "dt_lan inválida."}};
  const V antes = Tudo();
  for (const auto& c : casos) {
    EXPECT_EQ(Inspeciona(Defeito() + "," + Defeito({{c.chave, c.valor}}),
                         R"(,"detalhes":[{"nome":"NOVO","valor":"x"}],"medidas":[{"abrev":"TOR"}])"),
              Erro(std::string("Erro ao inserir inspeção: ") + c.erro))
        << c.chave << c.valor;
  }
  EXPECT_EQ(Tudo(), antes);
  // Each refusal used its number; a blank size on an earlier defect alone is stored.
  EXPECT_EQ(Inspeciona(Defeito({{"tam", R"("")"}}) + "," + Defeito()), Gravada("000052"));
  EXPECT_EQ(Linhas("SELECT COALESCE(TAM, '<nulo>') FROM DEF_MOV_001 ORDER BY 1"), (V{"<nulo>", "M"}));
}

TEST_P(Inspecao, SemDefeitos) {
  for (const char* corpo : {R"([{"inspetor":"ANA"}])", R"([{"inspetor":"ANA","defeitos":[]}])"})
    EXPECT_EQ(Post("Inspecao", corpo), Erro("Inspeção não pode ser gravada sem defeitos.")) << corpo;
  EXPECT_NE(Log().find("Inspeção não pode ser gravada sem defeitos"), std::string::npos);
  EXPECT_EQ(Post("Inspecao", ""), "[]");
  EXPECT_EQ(Um("SELECT COUNT(*) FROM DEF_MOV_001"), "0");
}

TEST_P(Inspecao, FalhaAoInserirDesfazTudo) {
  const V antes = Tudo();
  // The measurement lacks its required abbreviation: its insert, the last step, fails.
  const std::string r = Inspeciona(
      Defeito(), R"(,"detalhes":[{"nome":"BOTOES","valor":"x"}],"checklist":[{"ordem":"I01","tipo":"MEDIDAS"}],)"
                 R"("medidas":[{"abrev":"TOR","valor":50},{"tam":"M","valor":52}])");
  EXPECT_EQ(r.rfind(R"([{"method-error-400":"Erro ao inserir inspeção: )", 0), 0u) << r;
  EXPECT_EQ(Tudo(), antes);
  // The number stays used.
  EXPECT_EQ(Inspeciona(Defeito()), Gravada("000046"));
}

TEST_P(Inspecao, CargaDoTerminal) {
  // Order 000101 holds only an empty size: out, although a workshop holds it.
  Executa("INSERT INTO OF_ITEN_001 VALUES ('000101', '001', 'M', 0, 0)");
  Executa("INSERT INTO FACCAO_001 (NUMERO, PARTE, OP, CODCLI, CODIGO, QT_ORIG) VALUES "
          "('000101', '01', '010', '000012', 'A100', 1)");
  const json::Value v = Json(Chama("BuscarCargaInspecao", {}));
  ASSERT_EQ(v.size(), 1u);
  const json::Value& ops = *v[0].Find("ops");
  ASSERT_EQ(ops.size(), 2u);  // the two lots of 000100 at 020 with Alfa, sent on different days
  for (const json::Value& o : ops.items()) {
    EXPECT_EQ(o.Find("numero")->text(), "000100");
    EXPECT_EQ(o.Find("desc_produto")->text(), "Camiseta Básica");
    EXPECT_EQ(o.Find("desc_setor")->text() + "|" + o.Find("desc_faccao")->text() + "|" + o.Find("desc_parte")->text(),
              "Costura|Facção Alfa|Corpo");
    EXPECT_EQ(json::Write(*o.Find("qtde")), "19");
    EXPECT_EQ(json::Write(*o.Find("preco")), "2.5");
  }
  V medidas;
  for (const json::Value& m : v[0].Find("medidas")->items())
    medidas.push_back(m.Find("produto")->text() + "|" + m.Find("abrev")->text() + "|" + m.Find("tam")->text() + "|" +
                      json::Write(*m.Find("posicao")) + "|" + json::Write(*m.Find("medida")));
  EXPECT_EQ(medidas, (V{"A100|TOR|M|2|52", "A100|TOR|G|3|54", "A100|COMP|M|2|70.5", "A100|COMP|G|3|72.5"}));

  Executa("DELETE FROM OF_ITEN_001");
  EXPECT_EQ(Chama("BuscarCargaInspecao", {}), R"([{"ops":[],"medidas":[]}])");
}

TEST_P(Inspecao, TiposComAmostragemEChecklist) {
  // Rows of types that do not exist sit before the first type's: the merge passes them.
  Executa("INSERT INTO INSP_AMOSTRA_001 VALUES ('00', 1, 10, 2, 0)");
  Executa("INSERT INTO OFPADRAO_001 VALUES ('I00', 'X', 'Sem tipo', 9)");
  // Type 05 follows 03, which has no rows: the search for 03 must not lose 05's.
  Executa("INSERT INTO DEF_TIPO_001 VALUES ('05', 'Reinspeção')");
  Executa("INSERT INTO INSP_AMOSTRA_001 VALUES ('05', 1, 20, 5, 0)");
  Executa("INSERT INTO OFPADRAO_001 VALUES ('I05', 'COR', 'Cor conferida?', 6)");
  EXPECT_EQ(Chama("TipoInspecaoLista", {}),
            R"([{"codigo":"01","descricao":"Final","qtde_amostra":[)"
            R"({"qtde_min":1,"qtde_max":50,"qtde_amostra":8,"qtde_def":0},)"
            R"({"qtde_min":51,"qtde_max":500,"qtde_amostra":32,"qtde_def":1}],"checklist":[)"
            R"({"campo":"MEDIDAS","descricao":"Medidas conferidas?","ordem":3},)"
            R"({"campo":"ETIQUETA","descricao":"Etiqueta conferida?","ordem":4}]},)"
            R"({"codigo":"02","descricao":"Intermediária","qtde_amostra":[)"
            R"({"qtde_min":1,"qtde_max":100,"qtde_amostra":13,"qtde_def":1}],"checklist":[)"
            R"({"campo":"LIMPEZA","descricao":"Peça limpa?","ordem":5}]},)"
            R"({"codigo":"03","descricao":"Avulsa","qtde_amostra":[],"checklist":[]},)"
            R"({"codigo":"05","descricao":"Reinspeção","qtde_amostra":[)"
            R"({"qtde_min":1,"qtde_max":20,"qtde_amostra":5,"qtde_def":0}],"checklist":[)"
            R"({"campo":"COR","descricao":"Cor conferida?","ordem":6}]}])");
}

ORV_INSTANCIA_MOTORES(Inspecao);

}  // namespace
