// Column types as each engine's driver and mapping rules deliver them, and typed parameters
// round-tripping through real tables.
#include <gtest/gtest.h>

#include "data/memtable.h"
#include "data/query.h"
#include "support/db_harness.h"

namespace orv {
namespace {

using teste::DbTest;
using T = TFieldType;

class TiposTest : public DbTest {};

struct Esperado {
  const char* coluna;
  T fb, pg;
  const char* texto;  // column text of row 1
};

TEST_P(TiposTest, NativeTypesReachTheCallerThroughTheEngineRules) {
  const Esperado casos[] = {
      {"ID", T::dtInt32, T::dtInt32, "1"},
      {"PEQUENO", T::dtInt16, T::dtInt16, "7"},
      {"GRANDE", T::dtInt64, T::dtInt64, "9000000000"},
      {"VALOR", T::dtDouble, T::dtCurrency, "12,5"},     // NUMERIC(15,2)
      {"FATOR", T::dtBCD, T::dtCurrency, "3,5"},         // NUMERIC(9,1): scale outside 2..15 on FB
      {"PRECO", T::dtDouble, T::dtDouble, "1,234567"},   // NUMERIC(18,6): FmtBCD
      {"REAL_D", T::dtDouble, T::dtDouble, "0,1"},
      {"DATA", T::dtDate, T::dtDate, "31/01/2025"},
      {"HORA", T::dtTime, T::dtTime, "13:45:10"},
      {"MOMENTO", T::dtTime, T::dtTime, "08:30:15"},     // a timestamp arrives as time of day
      {"NOME", T::dtWideString, T::dtAnsiString, "Camisa Pólo"},
      {"SIGLA", T::dtWideString, T::dtAnsiString, "AZ"}, // CHAR(3) loses its blank
      {"OBS", T::dtWideMemo, T::dtMemo, "linha 1\r\nlinha 2"},
      {"ATIVO", T::dtBoolean, T::dtBoolean, "True"},
      {"FOTO", T::dtBlob, T::dtBlob, ""},
  };
  TOrvQuery q(&Db());
  q.SQL.Add("SELECT * FROM ORV_TIPOS").Add("ORDER BY ID");
  q.Open();
  ASSERT_EQ(q.FieldCount(), static_cast<int>(std::size(casos)));
  for (int i = 0; i < q.FieldCount(); ++i) {
    const auto& c = casos[i];
    TOrvField& f = q.Fields(i);
    EXPECT_STRCASEEQ(f.FieldName().c_str(), c.coluna);  // PostgreSQL names are lower case
    EXPECT_STREQ(NomeTipo(f.DataType()), NomeTipo(EhPG() ? c.pg : c.fb)) << c.coluna;
    EXPECT_EQ(f.AsString(), c.texto) << c.coluna;
  }
  EXPECT_EQ(q.FieldByName("NOME").Size(), 60);
  EXPECT_EQ(q.FieldByName("VALOR").AsFloat(), 12.5);
  EXPECT_EQ(q.FieldByName("GRANDE").AsLargeInt(), 9000000000);
  EXPECT_EQ(q.FieldByName("GRANDE").AsInteger(), static_cast<int32_t>(9000000000));
  EXPECT_EQ(q.FieldByName("DATA").AsDateTime(), TDataHora::Data(2025, 1, 31));
  EXPECT_TRUE(q.FieldByName("ATIVO").AsBoolean());

  q.Next();  // row 2: everything but the key is null
  ASSERT_FALSE(q.Eof());
  for (int i = 1; i < q.FieldCount(); ++i) {
    EXPECT_TRUE(q.Fields(i).IsNull()) << q.Fields(i).FieldName();
    EXPECT_EQ(q.Fields(i).AsString(), "");
    EXPECT_EQ(q.Fields(i).AsFloat(), 0);
  }
}

TEST_P(TiposTest, TypedParametersRoundTrip) {
  TOrvQuery w(&Db());
  w.SQL.Add("INSERT INTO ORV_TIPOS (ID, PEQUENO, GRANDE, VALOR, FATOR, REAL_D, DATA, HORA,")
      .Add("  MOMENTO, NOME, OBS, ATIVO, FOTO)")
      .Add("VALUES (:ID, :PEQUENO, :GRANDE, :VALOR, :FATOR, :REAL_D, :DATA, :HORA,")
      .Add("  :MOMENTO, :NOME, :OBS, :ATIVO, :FOTO)");
  std::string foto("\x00\x01\xff\x89PNG", 7);
  w.ParamByName("ID").SetAsInteger(10);
  w.ParamByName("PEQUENO").SetAsString("12");  // text into a number column
  w.ParamByName("GRANDE").SetAsLargeInt(-5000000000);
  w.ParamByName("VALOR").SetAsFloat(1234.56);
  w.ParamByName("FATOR").SetAsBCD(TDecimal{"-2.5"});
  w.ParamByName("REAL_D").SetAsFloat(1e-7);
  w.ParamByName("DATA").SetAsDate(TDataHora::Data(1999, 12, 31));
  w.ParamByName("HORA").SetAsTime(TDataHora::Hora(23, 59, 58));
  w.ParamByName("MOMENTO").SetAsDateTime(TDataHora{2024, 2, 29, 6, 7, 8});
  w.ParamByName("NOME").SetAsString("Ação ' \"aspas\" ; --");
  w.ParamByName("OBS").SetAsMemo(std::string(70000, 'x'));
  w.ParamByName("ATIVO").SetAsBoolean(false);
  w.ParamByName("FOTO").SetAsBlob(foto);
  w.ExecSQL();
  EXPECT_EQ(w.RowsAffected(), 1);

  TOrvQuery q(&Db());
  q.SQL.SetText("SELECT * FROM ORV_TIPOS WHERE ID = :ID");
  q.ParamByName("ID").SetAsInteger(10);
  q.Open();
  ASSERT_EQ(q.RecordCount(), 1);
  EXPECT_EQ(q.FieldByName("PEQUENO").AsInteger(), 12);
  EXPECT_EQ(q.FieldByName("GRANDE").AsLargeInt(), -5000000000);
  EXPECT_EQ(q.FieldByName("VALOR").AsFloat(), 1234.56);
  EXPECT_EQ(q.FieldByName("FATOR").AsString(), "-2,5");
  EXPECT_EQ(q.FieldByName("REAL_D").AsFloat(), 1e-7);
  EXPECT_EQ(q.FieldByName("DATA").AsString(), "31/12/1999");
  EXPECT_EQ(q.FieldByName("HORA").AsString(), "23:59:58");
  EXPECT_EQ(q.FieldByName("MOMENTO").AsString(), "06:07:08");
  EXPECT_EQ(q.FieldByName("NOME").AsString(), "Ação ' \"aspas\" ; --");
  EXPECT_EQ(q.FieldByName("OBS").AsString(), std::string(70000, 'x'));
  EXPECT_EQ(q.FieldByName("ATIVO").AsString(), "False");
  EXPECT_EQ(q.FieldByName("FOTO").AsString(), foto);
}

TEST_P(TiposTest, MemoryTableTakesTheQueryColumns) {
  TOrvQuery q(&Db());
  q.SQL.SetText("SELECT * FROM ORV_TIPOS WHERE 1 = 2");
  q.Open();
  EXPECT_TRUE(q.IsEmpty());
  TOrvMemTable t;
  t.CopyStructure(q);
  t.CreateDataSet();
  ASSERT_EQ(t.FieldCount(), q.FieldCount());
  for (int i = 0; i < q.FieldCount(); ++i) {
    EXPECT_EQ(t.Fields(i).FieldName(), q.Fields(i).FieldName());
    EXPECT_EQ(t.Fields(i).DataType(), q.Fields(i).DataType());
    EXPECT_EQ(t.Fields(i).Size(), q.Fields(i).Size());
  }
  t.Append();
  t.FieldByName("VALOR").SetAsString("12,70");
  t.FieldByName("DATA").SetAsString("31/01/2025");
  t.Post();
  EXPECT_EQ(t.FieldByName("VALOR").AsFloat(), 12.7);
  EXPECT_EQ(t.FieldByName("DATA").AsString(), "31/01/2025");
}

ORV_INSTANCIA_MOTORES(TiposTest);

}  // namespace
}  // namespace orv
