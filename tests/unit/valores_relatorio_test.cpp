// The value texts and chart colours of the dashboards (shared with the sales-force load).
#include <gtest/gtest.h>

#include "common/numero.h"
#include "dm/widgets.h"

using namespace orv;

// Each case pairs a decimal text with its Brazilian form: dots group thousands and a comma comes
// before two places. Halves round away from zero, so -1234.555 gives -1.234,56. Zero never keeps a
// minus, and unreadable text gives 0,00.
TEST(ValoresRelatorio, RoundingAndThousands) {
  struct Caso {
    std::string decimal;
    const char* milhar;
  } casos[] = {
      {"2.345", "2,35"},  // the digits as written: the double 2.345 lies below it
      {DecimalCurto(2.345), "2,35"},
      {DecimalCurto(1.005), "1,01"},
      {"1234.5", "1.234,50"},
      {"999999.995", "1.000.000,00"},
      {"-1234.555", "-1.234,56"},
      {"-0.004", "0,00"},
      {"0", "0,00"},
      {"123", "123,00"},
      {"1234567890123", "1.234.567.890.123,00"},
      {"abc", "0,00"},
  };
  for (const auto& c : casos) EXPECT_EQ(FormataMilhar(c.decimal), c.milhar) << c.decimal;
  EXPECT_EQ(ArredondaDecimal("33.3333333", 2), "33.33");
  EXPECT_EQ(ArredondaDecimal("0.5", 0), "1");
  EXPECT_EQ(DecimalCurto(0.1), "0.1");
  EXPECT_EQ(DecimalCurto(1e-7), "0.0000001");
  // DecimalDoValor trims spaces but, unlike FormataMilhar, throws on text that is not a number.
  EXPECT_EQ(DecimalDoValor(TOrvValor{std::string(" 2.5 ")}), "2.5");
  EXPECT_THROW(DecimalDoValor(TOrvValor{std::string("x")}), std::runtime_error);
}

TEST(ValoresRelatorio, ChartColours) {
  // With 5, the six colours repeat, one per item, as the 7-item case shows. With 6, one colour
  // comes back whatever the count, and 9 gives none, matching TemCorPropria(9) being false.
  EXPECT_EQ(CoresGrafico(5, 3), "#4bc0c0,#c9cbcf,#ff6384");
  EXPECT_EQ(CoresGrafico(5, 7),
            "#4bc0c0,#c9cbcf,#ff6384,#36a2eb,#ff9f40,#ffcd56,#4bc0c0");
  EXPECT_EQ(CoresGrafico(5, 0), "");
  EXPECT_EQ(CoresGrafico(6, 3), "#ffcd56");
  EXPECT_EQ(CoresGrafico(9, 3), "");
  EXPECT_FALSE(TemCorPropria(9));
  EXPECT_FALSE(TemCorPropria(-1));
}
