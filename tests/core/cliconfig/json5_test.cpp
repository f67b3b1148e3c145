/*
 * Checks the JSON5 reader through two tables and a few single cases. Good entries pair an input
 * with plain JSON of the same meaning, which nlohmann's own parser turns into the expected value;
 * Bad entries pair an input with the exact message, position included, and each such failure must
 * also be recognisable as ErrJson5Syntax. Values that plain JSON cannot express, key order and the
 * nesting limit are checked outside the tables.
 */
#include "core/cliconfig/json5.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace vostrel::cliconfig {
namespace {

using nlohmann::json;
using Type = json::value_t;

struct Good {
  const char* name;
  std::string input;
  const char* expected;  // plain JSON
  // Set where the stored number type matters, because nlohmann compares numbers across types: 5
  // equals 5.0, so comparing values alone would not notice an integer read in place of a double.
  std::optional<Type> type = std::nullopt;
};

void PrintTo(const Good& c, std::ostream* os) {
  *os << c.name;
}

class Json5Reads : public ::testing::TestWithParam<Good> {};

TEST_P(Json5Reads, TheValueItMeans) {
  const Good& c = GetParam();
  auto got = ParseJson5(c.input);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(*got, json::parse(c.expected)) << got->dump();
  if (c.type) {
    EXPECT_EQ(got->type(), *c.type) << got->dump();
  }
}

// An unknown escape stands for its own character, so \q gives q, and a backslash before a line
// break, CRLF included, adds nothing to the string. Integers keep their exact value while they fit
// 64 bits: -9223372036854775808 is stored signed and 18446744073709551615 unsigned. One more,
// 18446744073709551616, becomes the double 1.8446744073709552e19, as does hex 0x1 followed by
// sixteen zeros. Words such as null and Infinity are accepted as keys. A later duplicate replaces
// the earlier one, even if one key is quoted and the other is not.
INSTANTIATE_TEST_SUITE_P(
    Table, Json5Reads,
    ::testing::Values(
        Good{"PlainJson", R"({"a": [1, "x", true, false, null], "b": {"c": -2.5}})",
             R"({"a": [1, "x", true, false, null], "b": {"c": -2.5}})"},
        Good{"LineAndBlockComments", "// head\n{ /* one */ a: 1, // tail\n b: /* two\nlines */ 2 }\n// end",
             R"({"a": 1, "b": 2})"},
        Good{"TrailingCommas", "{a: [1, 2, 3,], b: {c: 1,},}", R"({"a": [1, 2, 3], "b": {"c": 1}})"},
        Good{"IdentifierKeys", "{$id: 1, _x9: 2, camelCase: 3}", R"({"$id": 1, "_x9": 2, "camelCase": 3})"},
        Good{"UnicodeIdentifierKeys", "{名字: 'x', café: 1}", R"({"名字": "x", "café": 1})"},
        Good{"EscapedIdentifierKey", R"({\u0061b: 1})", R"({"ab": 1})"},
        Good{"WordsAsKeys", "{null: 1, true: 2, Infinity: 3}", R"({"null": 1, "true": 2, "Infinity": 3})"},
        Good{"SingleQuotedStrings", R"(['it\'s', 'say "hi"', "it's"])", R"(["it's", "say \"hi\"", "it's"])"},
        Good{"SingleQuotedKey", "{'k': 'v'}", R"({"k": "v"})"},
        Good{"JsonEscapes", R"("\"\\\/\b\f\n\r\t")", R"("\"\\/\b\f\n\r\t")"},
        Good{"Json5Escapes", R"('\v\0\q\a')", R"("\u000b\u0000qa")"},
        Good{"HexAndUnicodeEscapes", R"('\x41\xe9\u4E2D\uD83D\uDE00')", R"("Aé中😀")"},
        Good{"LineContinuationLf", "'ab\\\ncd'", R"("abcd")"},
        Good{"LineContinuationCrLf", "'ab\\\r\ncd'", R"("abcd")"},
        Good{"LineContinuationLineSeparator", "'ab\\\u2028cd'", R"("abcd")"},
        Good{"RawSeparatorsAndTabInString", "'a\u2028b\tc'", "\"a\\u2028b\\tc\""},
        Good{"Hex", "[0x1F, 0XaB, -0xff, +0x10]", "[31, 171, -255, 16]"},
        Good{"LeadingPlus", "+7", "7", Type::number_unsigned},
        Good{"NegativeInteger", "-7", "-7", Type::number_integer},
        Good{"LeadingDecimalPoint", ".5", "0.5", Type::number_float},
        Good{"TrailingDecimalPoint", "5.", "5.0", Type::number_float},
        Good{"SignedLeadingPointWithExponent", "-.5e1", "-5.0", Type::number_float},
        Good{"TrailingPointWithExponent", "1.e2", "100.0", Type::number_float},
        Good{"Exponent", "[1e3, 2E-2, 3e+1]", "[1000.0, 0.02, 30.0]"},
        Good{"Int64Min", "-9223372036854775808", "-9223372036854775808", Type::number_integer},
        Good{"Uint64Max", "18446744073709551615", "18446744073709551615", Type::number_unsigned},
        Good{"IntegerBeyond64BitsIsDouble", "18446744073709551616", "1.8446744073709552e19", Type::number_float},
        Good{"HexBeyond64BitsIsDouble", "0x10000000000000000", "1.8446744073709552e19", Type::number_float},
        Good{"LastOfRepeatedKeysWins", R"({"dup": 1, dup: 2})", R"({"dup": 2})"},
        Good{"ByteOrderMarkAndUnicodeSpaces", "\uFEFF\u00A0{\u3000a\u2003:\u20281}", R"({"a": 1})"},
        Good{"CarriageReturnsAsSpace", "{\r\na: 1\r}", R"({"a": 1})"},
        Good{"EmptyContainers", "{a: [], b: {}}", R"({"a": [], "b": {}})"},
        Good{"ScalarDocument", "  'x'  ", R"("x")"}),
    [](const auto& info) { return std::string(info.param.name); });

// 1e400 is beyond the largest double, about 1.8e308, and 1e-400 is below the smallest; neither is
// an error here. The case sits outside the table because nlohmann's parser refuses a number that
// overflows.
TEST(Json5, HugeExponentIsInfinityAndTinyIsZero) {
  auto got = ParseJson5("[1e400, -1e400, 1e-400]");
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_TRUE(std::isinf((*got)[0].get<double>()) && (*got)[0].get<double>() > 0);
  EXPECT_TRUE(std::isinf((*got)[1].get<double>()) && (*got)[1].get<double>() < 0);
  EXPECT_EQ((*got)[2].get<double>(), 0.0);
}

TEST(Json5, InfinityAndNaN) {
  auto got = ParseJson5("[Infinity, -Infinity, +Infinity, NaN, -NaN]");
  ASSERT_TRUE(got.has_value()) << got.error().message();
  const json& v = *got;
  EXPECT_EQ(v[0].get<double>(), INFINITY);
  EXPECT_EQ(v[1].get<double>(), -INFINITY);
  EXPECT_EQ(v[2].get<double>(), INFINITY);
  // NaN compares unequal to everything, itself included, so it needs isnan; a sign in front of it
  // is accepted.
  EXPECT_TRUE(std::isnan(v[3].get<double>()));
  EXPECT_TRUE(std::isnan(v[4].get<double>()));
}

TEST(Json5, OrderedReaderKeepsKeyOrderAndFirstPositionOfRepeatedKey) {
  auto got = ParseJson5Ordered("{b: 1, a: 2, b: 3}");
  ASSERT_TRUE(got.has_value()) << got.error().message();
  // Compared as text, since key order is the point. The second b puts its value into the first b's
  // place; appending it instead would print a before b. A plain json object would sort the keys
  // and print a first as well.
  EXPECT_EQ(got->dump(), R"({"b":3,"a":2})");
}

TEST(Json5, NestingAtTheLimitIsReadAndBeyondItRefused) {
  std::string ok = std::string(kJson5MaxDepth, '[') + std::string(kJson5MaxDepth, ']');
  EXPECT_TRUE(ParseJson5(ok).has_value());
  // One level past the limit. The error is reported at the bracket that goes too deep, the 513th
  // character, and its text spells out 512, so the expected message has to change together with
  // kJson5MaxDepth.
  std::string deep = std::string(kJson5MaxDepth + 1, '[') + std::string(kJson5MaxDepth + 1, ']');
  auto got = ParseJson5(deep);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "line 1, column 513: nesting deeper than 512 levels");
}

struct Bad {
  const char* name;
  std::string input;
  // Compared in full, with the one-based line and column the reader reports.
  const char* message;
};

void PrintTo(const Bad& c, std::ostream* os) {
  *os << c.name;
}

class Json5Refuses : public ::testing::TestWithParam<Bad> {};

TEST_P(Json5Refuses, WithLineColumnAndReason) {
  const Bad& c = GetParam();
  auto got = ParseJson5(c.input);
  // dump() is evaluated only when the check fails, that is, when a value exists; reaching for the
  // value of a failed result would be invalid.
  ASSERT_FALSE(got.has_value()) << got->dump();
  EXPECT_EQ(got.error().message(), c.message);
  // The message and the error kind are separate: callers can test the kind with is(), whatever the
  // wording.
  EXPECT_TRUE(got.error().is(ErrJson5Syntax));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Json5Refuses,
    ::testing::Values(
        Bad{"EmptyInput", "", "line 1, column 1: unexpected end of input, expected a value"},
        Bad{"OnlyComments", "// nothing\n/* here */", "line 2, column 11: unexpected end of input, expected a value"},
        Bad{"UnclosedObject", "{a: 1", "line 1, column 6: unexpected end of input in object, expected ',' or '}'"},
        Bad{"UnclosedArray", "[1, 2", "line 1, column 6: unexpected end of input in array, expected ',' or ']'"},
        Bad{"DoubleComma", "[1,,2]", "line 1, column 4: ',' without a value before it"},
        Bad{"LoneCommaInArray", "[,]", "line 1, column 2: ',' without a value before it"},
        Bad{"LoneCommaInObject", "{,}", "line 1, column 2: ',', expected a key or '}'"},
        Bad{"MissingColon", "{a 1}", "line 1, column 4: '1', expected ':' after key \"a\""},
        Bad{"MissingComma", "{a: 1 b: 2}", "line 1, column 7: 'b', expected ',' or '}'"},
        Bad{"KeyStartingWithDigit", "{1a: 2}", "line 1, column 2: '1', expected a key or '}'"},
        Bad{"EscapedDigitStartingKey", R"({\u0031a: 2})",
            "line 1, column 2: escaped character '1' cannot appear in an unquoted key"},
        Bad{"OtherEscapeInKey", R"({a\x41: 2})", "line 1, column 3: invalid escape in key, only \\uXXXX is allowed"},
        Bad{"UnterminatedString", "['abc", "line 1, column 2: unterminated string"},
        Bad{"RawLineBreakInString", "{a: 'x\ny'}",
            "line 1, column 7: line break in string (write \\n, or end the line with a backslash to continue it)"},
        Bad{"OctalEscape", R"('\1')", "line 1, column 2: invalid escape \\1 (octal escapes are not allowed)"},
        Bad{"ZeroFollowedByDigit", R"('\01')", "line 1, column 2: octal escapes are not allowed"},
        Bad{"ShortHexEscape", R"('\x4')", "line 1, column 2: invalid \\x escape, expected two hex digits"},
        Bad{"ShortUnicodeEscape", R"('\u12')", "line 1, column 2: invalid \\u escape, expected four hex digits"},
        Bad{"LoneHighSurrogate", R"('\uD800x')", "line 1, column 2: lone surrogate \\uD800"},
        Bad{"LoneLowSurrogate", R"('\uDC00')", "line 1, column 2: lone surrogate \\uDC00"},
        Bad{"UnterminatedComment", "{a: 1} /* open", "line 1, column 8: unterminated comment"},
        Bad{"SingleSlash", "{a: 1} / x", "line 1, column 8: '/' after the top-level value"},
        Bad{"LeadingZero", "[01]", "line 1, column 2: invalid number \"01\": leading zeros are not allowed"},
        Bad{"NegativeLeadingZero", "-01", "line 1, column 1: invalid number \"-01\": leading zeros are not allowed"},
        Bad{"HexWithoutDigits", "0x", "line 1, column 1: invalid number \"0x\""},
        Bad{"HexWithBadDigit", "0x1g", "line 1, column 4: 'g' after number \"0x1\""},
        Bad{"ExponentWithoutDigits", "1e+", "line 1, column 1: invalid number \"1e+\": the exponent has no digits"},
        Bad{"LetterAfterNumber", "{a: 12ab}", "line 1, column 7: 'a' after number \"12\""},
        Bad{"SecondDecimalPoint", "1.2.3", "line 1, column 4: '.' after number \"1.2\""},
        Bad{"LonePoint", ".", "line 1, column 1: invalid number \".\""},
        Bad{"LoneSign", "[+]", "line 1, column 2: invalid number \"+\""},
        Bad{"MisspelledInfinity", "-Infinit", "line 1, column 1: invalid number \"-Infinit\""},
        Bad{"UnknownWord", "{a: tru}", "line 1, column 5: unexpected word \"tru\", expected a value"},
        Bad{"WordRunningOn", "Infinityx", "line 1, column 1: unexpected word \"Infinityx\", expected a value"},
        Bad{"UndefinedIsNotAValue", "[undefined]", "line 1, column 2: unexpected word \"undefined\", expected a value"},
        Bad{"StrayCharacter", "{a: #}", "line 1, column 5: '#', expected a value"},
        Bad{"GarbageAfterValue", "{a: 1} x", "line 1, column 8: 'x' after the top-level value"},
        Bad{"ExtraBrace", "{a: 1}}", "line 1, column 7: '}' after the top-level value"},
        Bad{"InvalidUtf8", "{a: '\xff'}", "line 1, column 6: invalid UTF-8 byte 0xFF"},
        Bad{"PositionOnLaterLine", "{\n  a: 1,\n  b: ?\n}", "line 3, column 6: '?', expected a value"},
        Bad{"ColumnsCountCharacters", "{名字: ?}", "line 1, column 6: '?', expected a value"},
        Bad{"CrLfIsOneLineBreak", "{\r\n\r\n a: ?}", "line 3, column 5: '?', expected a value"},
        Bad{"UnprintableCharacterNamed", "[\x01]", "line 1, column 2: '\\x01', expected a value"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vostrel::cliconfig
