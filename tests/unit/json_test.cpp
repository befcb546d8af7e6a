/*
 * Specifies the orv::json library: number formatting, parsing and its limits, writing, value
 * building and comparison, and UTF-8 repair. Parsed values keep member order, duplicate keys and
 * each number's written text. Writing a parsed value gives back its compact text. A failed parse
 * leaves the target untouched, and a Document reads numbers the same way a Value does.
 */
#include "api/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

using orv::json::Kind;
using orv::json::Value;
namespace json = orv::json;

namespace {

// Parses text that must be valid and adds the parser's error to the failure message. The value is
// returned even when parsing fails, so the test can go on.
Value Parsed(std::string_view text) {
  Value v;
  std::string error;
  EXPECT_TRUE(json::Parse(text, v, &error)) << text << ": " << error;
  return v;
}

// Builds depth opening brackets followed by as many closing ones, e.g. depth 2 gives "[[]]", to
// probe the nesting limit.
std::string Nested(int depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

}  // namespace

// FormatDouble uses general format with at most 15 significant digits. Fixed notation covers
// decimal exponents from -5 to 14; outside that it writes an uppercase E with no plus sign or
// leading zeros, and non-finite values print as NAN, INF or -INF. For example, 0.00001 stays fixed
// while 0.000009 becomes 9E-6. 0.1 + 0.2 prints 0.3, because rounding to 15 digits hides the
// binary error.
TEST(JsonFormatDouble, GeneralFormatWith15SignificantDigits) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {12.5, "12.5"},
      {3.0, "3"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},
      {-12.75, "-12.75"},
      {100.0, "100"},
      {1e20, "1E20"},
      {-1e20, "-1E20"},
      {1.5e-7, "1.5E-7"},
      {-2.5e-6, "-2.5E-6"},
      {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1.23456789012346E15"},
      {999999999999999.9, "1E15"},  // rounding carries into a 16th integer digit
      {12345.678901234567, "12345.6789012346"},
      {0.0001, "0.0001"},
      {0.000442615029219009, "0.000442615029219009"},
      {0.0000442615029219009, "0.0000442615029219009"},
      {0.00001, "0.00001"},
      {0.0001 * 0.9999999, "0.00009999999"},
      {0.00000999999999999999999, "0.00001"},  // rounds up into fixed notation
      {0.000009, "9E-6"},
      {0.000001, "1E-6"},
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {1e100, "1E100"},
      {1.7976931348623157e308, "1.79769313486232E308"},
      {5e-324, "4.94065645841247E-324"},
      {0.0, "0"},
      {-0.0, "-0"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::FormatDouble(c.value), c.text) << c.value;
}

// Whatever path finds the digits, the text is d rounded to 15 significant digits.
TEST(JsonFormatDouble, AlwaysTheFifteenDigitRounding) {
  // A fixed seed makes any failing value repeat on every run.
  std::mt19937_64 rng(20261213);
  // Digits between the first and the last non-zero one: equal values written with other
  // digits (5E-324 for 4.94065645841247E-324) must not pass.
  auto digitos = [](const std::string& t) {
    std::string d;
    for (char c : t.substr(0, t.find_first_of("eE")))
      if (c >= '0' && c <= '9' && !(d.empty() && c == '0')) d += c;
    while (!d.empty() && d.back() == '0') d.pop_back();
    return d;
  };
  // Each value must read back equal to printf's %.15g text and show the same significant digits.
  // So the two must agree on the value and on the digits chosen to write it.
  auto confere = [&](double d) {
    char ref[64];
    std::snprintf(ref, sizeof ref, "%.15g", d);
    std::string texto = json::FormatDouble(d);
    ASSERT_EQ(std::strtod(texto.c_str(), nullptr), std::strtod(ref, nullptr))
        << ref << " " << texto;
    ASSERT_EQ(digitos(texto), digitos(ref)) << ref << " " << texto;
  };
  // Each round checks a random bit pattern when it is finite, and a subnormal built from the top
  // 52 bits scaled by 2^-1114. It also checks values shaped like two-decimal prices, nine-decimal
  // fractions, negative four-decimal amounts and thousandths.
  for (int i = 0; i < 200000; ++i) {
    double qualquer;
    std::uint64_t bits = rng();
    std::memcpy(&qualquer, &bits, sizeof qualquer);
    if (std::isfinite(qualquer)) confere(qualquer);
    confere(std::ldexp(static_cast<double>(bits >> 12), -1074 - 40));  // subnormals
    confere(static_cast<double>(rng() % 10000000) / 100.0);            // prices
    confere(static_cast<double>(rng() % 1000000000) * 1e-9);
    confere(-static_cast<double>(rng() % 100000000000000) / 10000.0);
    confere(static_cast<double>(rng() % 1000) / 1000.0);
  }
}

// FormatInt must handle the most negative int64, whose magnitude has no positive int64. An Int is
// written exactly even past what a double holds: 9007199254740993 is 2^53 + 1. A NaN or infinite
// Double is written as 0.
TEST(JsonFormatDouble, IntegersAndNumberValues) {
  EXPECT_EQ(json::FormatInt(0), "0");
  EXPECT_EQ(json::FormatInt(-42), "-42");
  EXPECT_EQ(json::FormatInt(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(json::Write(Value::Int(9007199254740993)), "9007199254740993");
  EXPECT_EQ(json::Write(Value::Double(12.5)), "12.5");
  // Whatever a column holds, the answer must stay JSON.
  EXPECT_EQ(json::Write(Value::Double(std::nan(""))), "0");
  EXPECT_EQ(json::Write(Value::Double(-INFINITY)), "0");
}

// Numbers beyond a double or an int64 are valid JSON, and a body keeps a number as written;
// the compact document used for bodies reads them the same way.
TEST(JsonNumbers, OutOfRangeNumbersAreKeptAsWritten) {
  // Each number is kept as its source text even past double or int64 range, and the array writes
  // back byte for byte. Parsing into a json::Document must give the same text.
  const char* casos[] = {
      "1e400",
      "-1E-400",
      "1.5e+999999",
      "1234567890123456789012345678901234567890",
      "-9223372036854775809",
      "18446744073709551616",
      "0.000000000000000000000000000000000000000000000000000000000001",
      "123456789012345678901234567890.123456789012345678901234567890e-12",
  };
  for (const char* c : casos) {
    std::string texto = std::string("[") + c + "]";
    Value v = Parsed(texto);
    ASSERT_TRUE(v.IsArray() && v.size() == 1) << c;
    EXPECT_TRUE(v[0].IsNumber()) << c;
    EXPECT_EQ(v[0].text(), c);
    EXPECT_EQ(json::Write(v), texto);
    json::Document d;
    std::string erro;
    ASSERT_TRUE(json::Parse(texto, d, &erro)) << c << ": " << erro;
    EXPECT_EQ(d[0].text(), c);
    EXPECT_EQ(json::Write(d.Root().ToValue()), texto);
  }
}

// Whitespace around the value is dropped, while the inner text comes back as written, including
// -0, 1E+05 and 1.50. Find returns the first of equal keys and matches case exactly, while
// FindNoCase ignores case. Indexing past the end throws std::out_of_range.
TEST(JsonRoundTrip, KeepsMemberOrderDuplicatesAndNumberText) {
  const std::string text =
      R"({"z":1.50,"a":[true,false,null,"x",-0,1E+05,2e-3,[],{}],"z":"second","":0})";
  Value v = Parsed(" \r\n\t" + text + " \n");
  EXPECT_EQ(json::Write(v), text);

  ASSERT_TRUE(v.IsObject());
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v.members()[0].first, "z");
  EXPECT_EQ(v.members()[1].first, "a");
  EXPECT_EQ(v.Find("z")->text(), "1.50");  // the first of two equal keys
  EXPECT_EQ(v.Find("Z"), nullptr);
  EXPECT_EQ(v.FindNoCase("Z")->text(), "1.50");
  EXPECT_EQ(v.Find("")->text(), "0");
  const Value& a = *v.Find("a");
  ASSERT_TRUE(a.IsArray());
  EXPECT_EQ(a.size(), 9u);
  EXPECT_TRUE(a[0].AsBool());
  EXPECT_TRUE(a[2].IsNull());
  EXPECT_EQ(a[5].text(), "1E+05");
  EXPECT_THROW(a[9], std::out_of_range);
}

TEST(JsonRoundTrip, ScalarsAtTheTopAndUnicodeEscapes) {
  EXPECT_EQ(json::Write(Parsed("  12.0  ")), "12.0");
  EXPECT_EQ(json::Write(Parsed("null")), "null");
  EXPECT_EQ(Parsed(R"("caf\u00e9 \ud83d\ude00 \/ \"")").text(), "café 😀 / \"");
  EXPECT_EQ(Parsed(R"("a\u0000b")").text(), std::string("a\0b", 3));
  EXPECT_TRUE(Parsed(Nested(json::kMaxDepth)).IsArray());
}

// Each text either breaks the JSON grammar or has bytes that are not well-formed UTF-8. Parse must
// fail, give a non-empty error, and leave the target value as it was.
TEST(JsonParse, RejectsInvalidText) {
  const char* cases[] = {
      "",
      "   ",
      "[1] x",
      "[1][2]",
      "{\"a\":1}}",
      "[1,]",
      "{\"a\" 1}",
      "{a:1}",
      "['a']",
      R"(["C:\dados"])",  // invalid escape
      R"(["\u12"])",
      R"(["\ud800"])",  // lone high surrogate
      R"(["\udc00"])",  // lone low surrogate
      "[\"a\tb\"]",     // raw control character in a string
      "[01]",
      "[1.]",
      "[.5]",
      "[+1]",
      "[NaN]",
      "[1] // comment",
      "\xEF\xBB\xBF[1]",         // byte order mark
      "[\"\xE9\"]",              // Latin-1 byte
      "[\"\xC0\x80\"]",          // overlong NUL
      "[\"\xED\xA0\x80\"]",      // encoded surrogate
      "[\"\xF4\x90\x80\x80\"]",  // above U+10FFFF
      "[\"\xE2\x82\"]",          // truncated sequence
  };
  for (const char* text : cases) {
    Value v = Value::String("untouched");
    std::string error;
    EXPECT_FALSE(json::Parse(text, v, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
    EXPECT_EQ(v.text(), "untouched") << text;
  }
}

// A NUL after the value counts as trailing data, not end of input, once the string_view length
// includes it. One level past kMaxDepth fails with an error that mentions nesting. 100000 siblings
// at one level still parse and write back unchanged, so only depth is limited.
TEST(JsonParse, RejectsNulAfterTheValueAndExcessiveNesting) {
  Value v;
  EXPECT_FALSE(json::Parse(std::string_view("[1]\0", 4), v));
  EXPECT_FALSE(json::Parse(std::string_view("[1] \0 ", 6), v));
  std::string error;
  EXPECT_FALSE(json::Parse(Nested(json::kMaxDepth + 1), v, &error));
  EXPECT_NE(error.find("nesting"), std::string::npos) << error;
  // Within the limit, a wide body parses whole.
  std::string wide = "[";
  for (int i = 0; i < 100000; ++i) wide += R"({"cod":"0001","qtde":1.50},)";
  wide.back() = ']';
  ASSERT_TRUE(json::Parse(wide, v));
  EXPECT_EQ(v.size(), 100000u);
  EXPECT_EQ(json::Write(v), wide);
}

TEST(JsonWrite, EscapesStringsCompletely) {
  const struct {
    std::string in;
    const char* out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001F\x7f\""},
      {"açúcar – 😀", "\"açúcar – 😀\""},
      {"\xE9t\xE9", "\"\xEF\xBF\xBDt\xEF\xBF\xBD\""},  // not UTF-8: replaced
      {"\xE2\x82", "\"\xEF\xBF\xBD\""},                // cut sequence: one replacement
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    auto o = Value::Object();
    o.Set(c.in, Value::String(c.in));
    EXPECT_EQ(json::Write(Value::String(c.in)), c.out) << c.in;
    EXPECT_EQ(json::Write(o), std::string("{") + c.out + ":" + c.out + "}") << c.in;
  }
}

// Set replaces a member with the same key in its place, while Add appends another member with that
// key. WriteTo appends to the buffer it is given instead of clearing it.
TEST(JsonWrite, BuiltAnswerIsCompactAndOrdered) {
  auto row = Value::Object();
  row.Set("cod", Value::String("001"));
  row.Set("preco", Value::Double(12.5));
  row.Set("ativo", Value::Bool(false));
  row.Set("obs", Value::Null());
  row.Set("cod", Value::String("002"));  // replaced where it stands
  row.Add("cod", Value::Int(3));         // appended as a second member
  auto answer = Value::Array();
  answer.Push(std::move(row));
  answer.Push(Value::Array());
  EXPECT_EQ(json::Write(answer),
            R"([{"cod":"002","preco":12.5,"ativo":false,"obs":null,"cod":3},[]])");
  std::string buffer = "x";
  json::WriteTo(Value::RawNumber("1.50"), buffer);
  EXPECT_EQ(buffer, "x1.50");
}

// RawNumber checks its text against the JSON number grammar. A string value rejects Push, Set and
// mutable_items with logic_error, but answers the read-only calls as if it were empty. Equality
// compares structure and number text and ignores whitespace, so [1.0] and [1] differ.
TEST(JsonValue, KindRules) {
  EXPECT_THROW(Value::RawNumber("1,5"), std::invalid_argument);
  EXPECT_THROW(Value::RawNumber(""), std::invalid_argument);
  EXPECT_THROW(Value::RawNumber("01"), std::invalid_argument);
  EXPECT_EQ(Value::RawNumber("-0.50e+3").text(), "-0.50e+3");
  Value s = Value::String("x");
  EXPECT_THROW(s.Push(Value()), std::logic_error);
  EXPECT_THROW(s.Set("k", Value()), std::logic_error);
  EXPECT_EQ(s.Find("k"), nullptr);
  EXPECT_EQ(s.size(), 0u);
  EXPECT_TRUE(s.items().empty());
  EXPECT_THROW(s.mutable_items(), std::logic_error);
  EXPECT_EQ(Value().kind(), Kind::Null);
  EXPECT_EQ(Parsed(R"([1,{"a":"b"}])"), Parsed(R"( [1, {"a" : "b"}] )"));
  EXPECT_FALSE(Parsed("[1.0]") == Parsed("[1]"));  // numbers compare by their text
}

TEST(JsonTextForm, AsThePlatformGivesBodyValues) {
  const struct {
    const char* body;
    const char* textForm;
    const char* asText;
  } cases[] = {
      {R"("abc")", R"("abc")", "abc"},
      {R"("a\u0022b\\c")", R"("a\"b\c")", R"(a"b\c)"},
      {R"("null")", R"("null")", "null"},
      {"null", "null", "null"},
      {"true", "true", "true"},
      {"1.50", "1.50", "1.50"},
      {R"({"k":"v\u0022","n":[1.0,null]})", R"({"k":"v\"","n":[1.0,null]})",
       R"({"k":"v\"","n":[1.0,null]})"},
  };
  for (const auto& c : cases) {
    Value v = Parsed(c.body);
    EXPECT_EQ(json::TextForm(v), c.textForm) << c.body;
    EXPECT_EQ(v.AsText(), c.asText) << c.body;
  }
}

// A truncated sequence becomes one replacement. A lead byte that can never start a valid sequence,
// such as 0xC0 or 0xF5, is replaced on its own, and so is the continuation byte after it, giving
// two.
TEST(JsonRepairUtf8, ReplacesEachMaximalInvalidPart) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"ok é 😀", "ok é 😀"},
      {"a\x80z", "a\uFFFDz"},
      {"\xC0\x80", "\uFFFD\uFFFD"},
      {"\xE2\x82"
       "A",
       "\uFFFD"
       "A"},
      {"\xF0\x9F\x98", "\uFFFD"},
      {"\xF5\x80", "\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::RepairUtf8(c.in), c.out) << c.in;
}
