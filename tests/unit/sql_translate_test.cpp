#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/sql_translate.h"
#include "data/sql_translate_detail.h"

namespace {

using orv::TraduzSQL;

// Statements reach the translation as the query component keeps them: CR LF at the end.
std::string Cmd(const std::string& s) { return s + "\r\n"; }

struct Caso {
  const char* sql;
  const char* motor;
  const char* esperado;  // nullptr: unchanged
};

void Confere(const Caso& c) {
  const std::string entrada = Cmd(c.sql);
  const std::string esperado = c.esperado ? Cmd(c.esperado) : entrada;
  EXPECT_EQ(TraduzSQL(entrada, c.motor), esperado) << c.motor << ": " << c.sql;
  // The plain loops must agree with the single-pass ones.
  EXPECT_EQ(orv::detail::TraduzSQLLiteral(entrada, c.motor), esperado)
      << "(plain loops) " << c.motor << ": " << c.sql;
}

// The reference examples the SQL authors write against.
TEST(TraduzSQL, ExemplosDeReferencia) {
  const Caso casos[] = {
      {"SELECT * FROM PEDIDO WHERE DTEMISSAO >= '01/15/2020' ORDER BY NUMERO DESCENDING", "FB",
       "SELECT * FROM PEDIDO WHERE DTEMISSAO >= '01/15/2020' ORDER BY NUMERO DESC"},
      {"SELECT * FROM PEDIDO WHERE DTEMISSAO >= '01/15/2020' ORDER BY NUMERO DESCENDING", "Ora",
       "SELECT * FROM PEDIDO WHERE DTEMISSAO >= '15/01/2020' ORDER BY NUMERO DESC"},
      {"SELECT * FROM PEDIDO WHERE DTEMISSAO >= '01/15/2020' ORDER BY NUMERO DESCENDING", "PG",
       "SELECT * FROM PEDIDO WHERE DTEMISSAO >= '2020-1-15' ORDER BY NUMERO DESC"},

      {"SELECT UDF_COPY(CODIGO, 1, 3) AS GRUPO FROM PRODUTO", "FB", nullptr},
      {"SELECT UDF_COPY(CODIGO, 1, 3) AS GRUPO FROM PRODUTO", "Ora",
       "SELECT substr(CODIGO, 1, 3)  GRUPO FROM PRODUTO"},
      {"SELECT UDF_COPY(CODIGO, 1, 3) AS GRUPO FROM PRODUTO", "PG",
       "SELECT SUBSTRING(CODIGO, 1, 3) AS GRUPO FROM PRODUTO"},

      {"SELECT UDF_NVL(P.QTDE) FROM PEDIDO2 P", "FB", nullptr},
      {"SELECT UDF_NVL(P.QTDE) FROM PEDIDO2 P", "Ora", "SELECT NVL(P.QTDE,0) FROM PEDIDO2 P"},
      {"SELECT UDF_NVL(P.QTDE) FROM PEDIDO2 P", "PG", "SELECT COALESCE(P.QTDE,0) FROM PEDIDO2 P"},

      {"SELECT CODCLI FROM ENTIDADE WHERE EMAIL <> '' AND FONE = ''", "Ora",
       "SELECT CODCLI FROM ENTIDADE WHERE EMAIL  IS NOT NULL  AND FONE  IS NULL "},

      {"FIRST[(SELECT CODIGO FROM PRODUTO ORDER BY CODIGO) X, 'I', 10]", "FB",
       "SELECT FIRST 10  CODIGO FROM PRODUTO ORDER BY CODIGO"},
      {"FIRST[(SELECT CODIGO FROM PRODUTO ORDER BY CODIGO) X, 'I', 10]", "Ora",
       "SELECT CODIGO FROM PRODUTO  WHERE  ROWNUM <= 10 ORDER BY CODIGO"},
      {"FIRST[(SELECT CODIGO FROM PRODUTO ORDER BY CODIGO) X, 'I', 10]", "PG",
       "SELECT CODIGO FROM PRODUTO  ORDER BY CODIGO LIMIT 10"},
      {"FIRST[(SELECT CODIGO FROM PRODUTO ORDER BY CODIGO) X, 'E', 10]", "FB",
       "SELECT FIRST 10  CODIGO FROM PRODUTO ORDER BY CODIGO"},
      {"FIRST[(SELECT CODIGO FROM PRODUTO ORDER BY CODIGO) X, 'E', 10]", "Ora",
       "SELECT * FROM (SELECT CODIGO FROM PRODUTO ORDER BY CODIGO) WHERE ROWNUM <= 10"},
      {"FIRST[(SELECT CODIGO FROM PRODUTO ORDER BY CODIGO) X, 'E', 10]", "PG",
       "SELECT * FROM (SELECT CODIGO FROM PRODUTO ORDER BY CODIGO LIMIT 10) X"},
      {"FIRST[(SELECT CODIGO FROM PRODUTO) X, 'I', 5]", "Ora",
       "SELECT CODIGO FROM PRODUTO WHERE ROWNUM <= 5"},
      {"FIRST[(SELECT CODIGO FROM PRODUTO) X, 'I', 5]", "PG", "SELECT CODIGO FROM PRODUTO LIMIT 5"},

      {"SELECT POSITION('-' IN CODIGO), DESCRICAO FROM PRODUTO", "Ora",
       "SELECT INSTR(CODIGO,'-'), DESCRICAO FROM PRODUTO"},
      {"SELECT POSITION('-', CODIGO) FROM PRODUTO", "Ora", "SELECT INSTR( CODIGO,'-') FROM PRODUTO"},

      {"SELECT UDF_DAYSBETWEEN(P.DTENTREGA, '01/15/2020') FROM PEDIDO P", "FB", nullptr},
      {"SELECT UDF_DAYSBETWEEN(P.DTENTREGA, '01/15/2020') FROM PEDIDO P", "Ora",
       "SELECT CAST(P.DTENTREGA- CAST('15/01/2020' AS DATE) AS INTEGER) FROM PEDIDO P"},
      {"SELECT UDF_DAYSBETWEEN(P.DTENTREGA, '01/15/2020') FROM PEDIDO P", "PG",
       "SELECT CAST(P.DTENTREGA- CAST('2020-1-15' AS DATE) AS INTEGER) FROM PEDIDO P"},

      {"SELECT ORV_BLOB(P.OBS) AS OBS FROM PEDIDO P", "FB", "SELECT P.OBS AS OBS FROM PEDIDO P"},
      {"SELECT ORV_BLOB(P.OBS) AS OBS FROM PEDIDO P", "PG", "SELECT P.OBS AS OBS FROM PEDIDO P"},
      {"SELECT ORV_BLOB(P.OBS) AS OBS FROM PEDIDO P", "Ora",
       "SELECT dbms_lob.substr(P.OBS)   OBS FROM PEDIDO P"},

      {"UDF_HOUR(A.HORA)", "FB", nullptr},
      {"UDF_HOUR(A.HORA)", "Ora", "(TO_CHAR((A.HORA),'HH24'))"},
      {"UDF_HOUR(A.HORA)", "PG", "(TO_CHAR((A.HORA),'HH24'))"},
      {"UDF_LEN(NOME)", "FB", "char_length(NOME)"},
      {"UDF_LEN(NOME)", "PG", "char_length(NOME)"},
      {"UDF_LEN(NOME)", "Ora", "length(NOME)"},

      {"'HORA[12/30/1899 08:30:00,0]'", "FB", "'08:30:00'"},
      {"'HORA[12/30/1899 08:30:00,0]'", "Ora", "'30/12/1899 8:30:0'"},
      {"'HORA[12/30/1899 08:30:00,0]'", "PG", "'1899-12-30 8:30:0'"},
      {"'HORA[12/30/1899 08:30:00,-1]'", "FB", "'12/30/1899 08:30:00'"},

      {"WEEK_NUMBER[P.DTEMISSAO]", "FB", "EXTRACT(WEEK FROM P.DTEMISSAO)"},
      {"WEEK_NUMBER[P.DTEMISSAO]", "Ora", "TO_CHAR(P.DTEMISSAO,'IW')"},
      {"WEEK_NUMBER[P.DTEMISSAO]", "PG", "TO_CHAR(P.DTEMISSAO,'IW')"},

      {"WHERE DT_VENC < CURRENT_DATE", "Ora", "WHERE DT_VENC < sysdate"},
      {"COALESCE(A, 0)", "Ora", "nvl(A, 0)"},
      {"SUBSTRING(NOME FROM 1 FOR 3)", "Ora", "SUBSTR(NOME,1,3)"},
      {"SUBSTRING(NOME FROM 1 FOR 3)", "PG", "SUBSTR(NOME,1,3)"},
      {"SUBSTRING(NOME FROM 1 FOR 3)", "FB", nullptr},

      {"SELECT * FROM T WHERE D = '02/30/2020'", "Ora", nullptr},
      {"SELECT * FROM T WHERE D = '02/30/2020'", "PG", nullptr},
      {"SELECT * FROM T WHERE D = '2020-01-15'", "Ora", nullptr},
      {"SELECT * FROM T WHERE D = '2020-01-15'", "PG", nullptr},
      {"SELECT * FROM T WHERE A = '01/02/2020' OR B = '02/01/2020'", "Ora",
       "SELECT * FROM T WHERE A = '02/01/2020' OR B = '01/02/2020'"},

      {"SELECT position('-' IN CODIGO) FROM PRODUTO", "Ora", nullptr},
      {"SELECT orv_blob(P.OBS) FROM PEDIDO P", "Ora", nullptr},
      {"SELECT list[X, ',', X] FROM T", "PG", nullptr},
  };
  for (const auto& c : casos) Confere(c);

  // LIST, one statement on each engine.
  const char* list = "LIST[DISTINCT MAT_ITEN.COR,',',MAT_ITEN.COR]";
  Confere({list, "FB", "LIST(DISTINCT MAT_ITEN.COR, ',')"});
  Confere({list, "PG", "STRING_AGG(DISTINCT MAT_ITEN.COR, ',')"});
  Confere({list, "Ora",
           "REGEXP_REPLACE( REGEXP_REPLACE( XMLAGG(XMLELEMENT(E, MAT_ITEN.COR,',')"
           ".EXTRACT('//text()') ORDER BY MAT_ITEN.COR).GETCLOBVAL() ,'([^,]+)(,\\1)*(,|$)', "
           "'\\1\\3') ,'(,,)','') "});
}

TEST(TraduzSQL, ComandoComWhereGuardaOsVaziosDoSetEPerdeAQuebraFinal) {
  EXPECT_EQ(TraduzSQL(Cmd("UPDATE ENTIDADE SET EMAIL = '' WHERE FONE = ''"), "Ora"),
            "UPDATE ENTIDADE SET EMAIL = '' WHERE FONE  IS NULL ");
  EXPECT_EQ(TraduzSQL(Cmd("DELETE FROM T WHERE A >= '' AND B <='' AND C=''"), "Ora"),
            "DELETE FROM T WHERE A  IS NOT NULL  AND B  IS NOT NULL  AND C IS NULL ");
  // Without WHERE the whole command is the region, and the line break stays.
  EXPECT_EQ(TraduzSQL(Cmd("UPDATE T SET A = ''"), "Ora"), Cmd("UPDATE T SET A  IS NULL "));
}

// Beyond the reference examples: statements elsewhere rely on these limits as they are.
TEST(TraduzSQL, LimitesDasRegras) {
  const Caso casos[] = {
      // DESCENDING and the first UDF_ renames apply everywhere, in any case.
      {"ORDER BY A descending", "FB", "ORDER BY A DESC"},
      {"SELECT udf_day(D), UDF_MONTH(D), Udf_Year(D), UDF_TRUNC(X), udf_upper(N) FROM T", "FB",
       "SELECT EXTRACT(DAY FROM D), EXTRACT(MONTH FROM D), EXTRACT(YEAR FROM D), TRUNC(X), "
       "UPPER(N) FROM T"},
      {"SELECT UDF_DAYNAME(D) FROM T", "FB", nullptr},  // UDF_DAY( does not match UDF_DAYNAME
      // Oracle: both current_time and current_timestamp end as current_timestamp.
      {"CURRENT_TIMESTAMP, CURRENT_TIME, ASCII_CHAR(65)", "Ora",
       "current_timestamp, current_timestamp, CHR(65)"},
      {"ASCII_CHAR(65)", "PG", "CHR(65)"},
      {"UDF_STRIP(A, ' '), UDF_ROUNDDEC(V, 2)", "PG", "REPLACE(A, ' '), ROUND(V, 2)"},
      // Only the first UDF_MINUTESBETWEEN and the first UDF_NVL are rewritten.
      {"UDF_MINUTESBETWEEN(A.INI, A.FIM), UDF_MINUTESBETWEEN(B, C), UDF_MINUTE(X)", "PG",
       "(extract(MINUTE FROM A.INI -  A.FIM )), UDF_MINUTESBETWEEN(B, C), (TO_CHAR((X),'MI'))"},
      {"UDF_NVL(SUM(A)) + UDF_NVL(B)", "Ora", "NVL(SUM(A),0) + UDF_NVL(B)"},
      {"UDF_DAYNAME(A), UDF_DAYNAME(B), UDF_DAYNAME(C), UDF_HOUR(H), UDF_HOUR(I)", "Ora",
       "(TO_CHAR((A),'DAY')), (TO_CHAR((B),'DAY')), UDF_DAYNAME(C), (TO_CHAR((H),'HH24')), "
       "UDF_HOUR(I)"},
      // SUBSTRING: the first FROM and FOR after the word, whichever they belong to.
      {"SELECT SUBSTRING(SUBSTRING(N FROM 1 FOR 5) FROM 2 FOR 2) FROM T", "PG",
       "SELECT SUBSTR(SUBSTR(N,1,5),2,2) FROM T"},
      {"SELECT SUBSTRING(N, 1, 3) FROM T", "Ora", "SELECT SUBSTR(N, 1, 3),T"},
      {"SELECT SUBSTRING(N FROM 2) FROM T", "PG", "SELECT SUBSTR(N,2) FROM T"},
      // AS: only after ')', not before a CAST type of the listed kinds.
      {"SELECT CAST((A+B) AS NUMERIC(15,2)), CAST((D) AS\r\n DATE), CAST((C) AS CHAR(10)) FROM T",
       "Ora",
       "SELECT CAST((A+B) AS NUMERIC(15,2)), CAST((D) AS\r\n DATE), CAST((C)  CHAR(10)) FROM T"},
      {"SELECT (SELECT CODIGO FROM PRODUTO) AS X, A AS B, SUM(Q)\r\nAS(T) FROM T", "Ora",
       "SELECT (SELECT CODIGO FROM PRODUTO)  X, A AS B, SUM(Q)\r\n(T) FROM T"},
      {"SELECT SUM(QTDE) AS TOTAL FROM T", "PG", nullptr},
      // HORA with the word forms of the flag; a malformed one stays.
      {"'HORA[12/30/1899 08:30:00, False]' 'HORA[12/30/1899 09:00:00,True]' 'HORA[X,talvez]'",
       "FB", "'08:30:00' '12/30/1899 09:00:00' 'HORA[X,talvez]'"},
      // Bracket constructs: every occurrence of the same text at once; unknown engines.
      {"LIST[A, ';', A] || LIST[A, ';', A] || LIST[B, ';', B]", "PG",
       "STRING_AGG(A, ';') || STRING_AGG(A, ';') || STRING_AGG(B, ';')"},
      {"SELECT LIST[A, ',', A] FROM T", "XX", "SELECT  FROM T"},
      {"FIRST[(SELECT A FROM T) X, 'E', 3]", "XX", "SELECT A FROM T"},
      {"FIRST[(SELECT A\r\nFROM T\r\nWHERE B = 1) X, 'I', 3]", "Ora",
       "SELECT A FROM T WHERE ROWNUM <= 3 AND  B = 1"},
      {"FIRST[(SELECT A FROM T WHERE B = 1) X, 'I', 3]", "PG",
       "SELECT A FROM T  WHERE  B = 1 LIMIT 3"},
      {"FIRST[(SELECT A FROM T GROUP BY A ORDER BY A) X, 'I', 3]", "Ora",
       "SELECT A FROM T  WHERE  ROWNUM <= 3 GROUP BY A ORDER BY A"},
      {"FIRST[(SELECT A FROM T) X, 3]", "PG", nullptr},  // no mode: not a row limit
      // Date literals: date-time, leading blanks, every occurrence of the same text.
      {"SELECT '12/30/1899 08:05:00', ' 01/15/2020', '01/15/2020' FROM T", "Ora",
       "SELECT '30/12/1899 8:5:0', ' 15/01/2020', '15/01/2020' FROM T"},
      {"WHERE D BETWEEN '02/29/2020' AND '02/29/2021' OR T = '01/01/2020 24:00:00'", "PG",
       "WHERE D BETWEEN '2020-2-29' AND '02/29/2021' OR T = '2020-1-1 24:0:0'"},
      {"WHERE D = '01/15/2020 25:00:00' OR E = '13/01/2020'", "PG", nullptr},
      // Century years leap only when divisible by 400: 1900 is no date, 2000 is.
      {"WHERE D = '02/29/1900' OR E = '02/29/2000'", "PG",
       "WHERE D = '02/29/1900' OR E = '2000-2-29'"},
      {"WHERE D = '02/29/1900' OR E = '02/29/2000'", "Ora",
       "WHERE D = '02/29/1900' OR E = '29/02/2000'"},
      {"WHERE D = '01/15/2020'", "FB", nullptr},
      // DIFERENCAENTREDATAS and UDF_WEEKDAY.
      {"SELECT UDF_DAYSPAN('01/15/2020', '01/10/2020'), UDF_WEEKDAY(P.DT) FROM P", "PG",
       "SELECT CAST(CAST('2020-1-15' AS DATE)- CAST('2020-1-10' AS DATE) AS INTEGER), "
       "CAST(TO_CHAR(P.DT, 'D') AS INTEGER)-1 FROM P"},
      {"SELECT UDF_WEEKDAY('01/15/2020') FROM P", "Ora",
       "SELECT CAST(TO_CHAR(CAST('15/01/2020' AS DATE), 'D') AS INTEGER)-1 FROM P"},
      {"SELECT DIFERENCAENTREDATAS(A, B) FROM P", "PG", nullptr},  // only with a UDF_ in the text
      // ORV_BLOB in both spellings.
      {"SELECT dbms_lob.substr(P.OBS), ORV_BLOB(P.X) FROM P", "PG", "SELECT P.OBS, P.X FROM P"},
  };
  for (const auto& c : casos) Confere(c);
}

// Qualified stars in DISTINCT / GROUP BY statements on Oracle.
TEST(TraduzSQL, EstrelaQualificadaUsaAsColunasDaTabela) {
  std::vector<std::string> pedidas;
  const orv::ConsultaMetadados consulta = [&](const std::string& sql) {
    pedidas.push_back(sql);
    if (sql.find("'PRODUTO'") != std::string::npos)
      return std::vector<std::string>{"CODIGO", "DESCRICAO", "GRUPO"};
    return std::vector<std::string>{};
  };
  EXPECT_EQ(TraduzSQL(Cmd("SELECT DISTINCT P.* FROM PRODUTO P"), "Ora", consulta),
            Cmd("SELECT DISTINCT P.CODIGO, P.DESCRICAO, P.GRUPO  FROM PRODUTO P"));
  ASSERT_EQ(pedidas.size(), 1u);
  EXPECT_EQ(pedidas[0],
            "SELECT T.COLUMN_NAME AS NmCampo FROM USER_TAB_COLUMNS t\r\n"
            "WHERE t.TABLE_NAME = 'PRODUTO'\r\n"
            "AND Ltrim(Rtrim(T.DATA_TYPE)) NOT IN ('BLOB', 'CLOB')\r\n"
            "ORDER BY T.COLUMN_ID\r\n");

  // Aliases from FROM and JOIN, case folded; an unknown qualifier drops the dot; a table
  // without columns drops the star; @@@@@@@@ is a hidden DISTINCT.
  EXPECT_EQ(TraduzSQL(Cmd("SELECT p.*, v.*, X.*, COUNT(@@@@@@@@ A) FROM PRODUTO p\r\n"
                          "JOIN VAZIA v ON v.A = p.CODIGO GROUP BY 1"),
                      "Ora", consulta),
            Cmd("SELECT p.CODIGO, P.DESCRICAO, P.GRUPO , v, X*, COUNT(DISTINCT A) FROM PRODUTO p\r\n"
                "JOIN VAZIA v ON v.A = p.CODIGO GROUP BY 1"));

  // Without DISTINCT or GROUP BY nothing is asked; neither on other engines.
  pedidas.clear();
  EXPECT_EQ(TraduzSQL(Cmd("SELECT P.* FROM PRODUTO P"), "Ora", consulta),
            Cmd("SELECT P.* FROM PRODUTO P"));
  EXPECT_EQ(TraduzSQL(Cmd("SELECT DISTINCT P.* FROM PRODUTO P"), "PG", consulta),
            Cmd("SELECT DISTINCT P.* FROM PRODUTO P"));
  EXPECT_TRUE(pedidas.empty());

  // No connection: the star stays as written and the caller is told.
  bool sem = false;
  EXPECT_EQ(TraduzSQL(Cmd("SELECT DISTINCT P.*, Q.* FROM PRODUTO P"), "Ora", {}, &sem),
            Cmd("SELECT DISTINCT P.*, Q* FROM PRODUTO P"));
  EXPECT_TRUE(sem);

  // The metadata query goes through the translation too, and comes out as it went in (so no
  // star expansion can recurse).
  EXPECT_EQ(TraduzSQL(orv::SQLColunasTabela("PRODUTO"), "Ora", consulta),
            orv::SQLColunasTabela("PRODUTO"));
  EXPECT_NE(orv::SQLColunasTabela("O'X").find("'O''X'"), std::string::npos);

  // The metadata query's failure reaches the caller.
  const orv::ConsultaMetadados falha = [](const std::string&) -> std::vector<std::string> {
    throw std::runtime_error("ORA-00942");
  };
  EXPECT_THROW(TraduzSQL(Cmd("SELECT DISTINCT P.* FROM PRODUTO P"), "Ora", falha),
               std::runtime_error);
}

// Inputs outside the forms: unchanged, and the single-pass loops agree with the plain ones
// even where the text is unusual (nested constructs, openings formed by a replacement).
TEST(TraduzSQL, FormasForaDoPadraoEPassadaUnica) {
  const std::vector<std::string> textos = {
      "LIST[LIST[A, ',', B], ',', C]",
      "LILIST[A, ',', B]ST[C, ',', D]",
      "LIST[A",
      "FIRST[(SELECT A FROM T WHERE S = 'E') X, 'I', 3]",
      "HORA[HORA[1,0]",
      "WEEK_NUMBER[]",
      "SUBSTRING",
      "SUBSTRINGING(A FROM 1 FOR 2 FROM 3 FOR 4)",
      "SELECT SUBSTRING(A FROM 1) || SUBSTRING(B FROM 2 FOR 3) FROM FOR T",
      " FROM FOR SUBSTRING( FROM FROM FOR FOR )",
      "POSITION(A IN POSITION(B IN C))",
      "position(A IN B) POSITION(A IN B) POSITION (X, Y) POSITION(Z",
      "UDF_DAYSBETWEEN(A, B) udf_daysbetween(A, B) DIFERENCAENTREDATAS(A, b) diferencaentredatas(a, B)",
      "UDF_WEEKDAY(DIFERENCA(ENTREDATAS)) UDF_DAYSPAN(A",
      "ORV_BLOB(ORV_BLOB(X)) ORV_BLOB",
      "UDF_WEEKDAY(P.DT), UDF_WEEKDAY(PUDF_WEEKDAY(P.DT), X)",
      "UDF_NVL(A UDF_MINUTESBETWEEN(A) UDF_HOUR((",
      "SELECT DISTINCT A).*, B.* FROM T B",
      "'01/15/2020 10:00:00' '01/15/2020' '01/15/2020",
      "AS",
      ") AS",
      "')'''''",
  };
  for (const char* motor : {"FB", "Ora", "PG", "XX", "OraPG"}) {
    for (const auto& t : textos) {
      const std::string e = Cmd(t);
      EXPECT_EQ(TraduzSQL(e, motor, {}), orv::detail::TraduzSQLLiteral(e, motor, {}))
          << motor << ": " << t;
    }
  }
  // A few of them, as the engine receives them.
  EXPECT_EQ(TraduzSQL(Cmd("LIST[A"), "PG"), Cmd("LIST[A"));
  EXPECT_EQ(TraduzSQL(Cmd("SUBSTRING(N, 1)"), "PG"), Cmd("SUBSTRING(N, 1)"));
  EXPECT_EQ(TraduzSQL(Cmd("LIST[LIST[A, ',', B], ',', C]"), "PG"),
            Cmd("LIST[STRING_AGG(A, ','), ',', C]"));
  EXPECT_EQ(TraduzSQL(Cmd("position(A IN B) POSITION(A IN B)"), "Ora"),
            Cmd("INSTR(B,A) INSTR(B,A)"));
}

#ifdef ORV_ORVSQL_EXE
struct Execucao {
  int status;
  std::string saida, erro;
};

Execucao Orvsql(const std::string& args, const std::string& entrada) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("orvsql_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "in", std::ios::binary) << entrada;
  const std::string cmd = std::string(ORV_ORVSQL_EXE) + " " + args + " < " +
                          (dir / "in").string() + " > " + (dir / "out").string() + " 2> " +
                          (dir / "err").string();
  const int st = std::system(cmd.c_str());
  auto le = [&](const char* nome) {
    std::ifstream f(dir / nome, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  };
  Execucao r{WIFEXITED(st) ? WEXITSTATUS(st) : -1, le("out"), le("err")};
  std::filesystem::remove_all(dir);
  return r;
}

TEST(TraduzSQL, FerramentaOrvsql) {
  // The test binary depends on the tool, so a missing one is a fault, not a reason to skip.
  ASSERT_TRUE(std::filesystem::exists(ORV_ORVSQL_EXE)) << ORV_ORVSQL_EXE;

  // LF lines in, LF lines out; the translation sees CR LF lines.
  auto r = Orvsql("PG", "SELECT *\nFROM T\nWHERE D = '01/15/2020'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.saida, "SELECT *\nFROM T\nWHERE D = '2020-1-15'\n");
  EXPECT_EQ(r.erro, "");

  // No connection: the star stays and standard error says why.
  r = Orvsql("Ora", "SELECT DISTINCT P.* FROM PRODUTO P\r\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.saida, "SELECT DISTINCT P.* FROM PRODUTO P\n");
  EXPECT_NE(r.erro.find("qualified star"), std::string::npos) << r.erro;

  r = Orvsql("MSSQL", "SELECT 1");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.saida, "");
  EXPECT_NE(r.erro.find("usage"), std::string::npos);
}
#endif

}  // namespace
