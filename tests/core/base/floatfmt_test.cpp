/*
 * Compares float formatting with the text Go writes, through tables of value and expected string.
 * FormatFloat takes a verb, a precision and a bit width, where precision -1 asks for the shortest
 * digits that read back as the same value. JsonFloat has its own rules for exponents and for
 * values JSON cannot hold.
 */
#include "core/base/floatfmt.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace vostrel::base {
namespace {

TEST(FloatFormat, GoStrconvTable) {
  // Ties between exactly representable values round to the even digit: 2.25 at one place gives
  // 2.2, and 2.5 at none gives 2. With 'g' and precision 3, 123456 needs exponent 5, which is not
  // below 3, so it is written 1.23e+05.
  struct {
    double v;
    char fmt;
    int prec;
    const char* want;
  } cases[] = {
      {1234567.0, 'g', -1, "1.234567e+06"},
      {0.00001, 'g', -1, "1e-05"},
      {123456.0, 'g', -1, "123456"},
      {0.0001, 'g', -1, "0.0001"},
      {0.1, 'g', -1, "0.1"},
      {100.0, 'g', -1, "100"},
      {0.0, 'g', -1, "0"},
      {-2.5, 'g', -1, "-2.5"},
      {1e21, 'g', -1, "1e+21"},
      {1.0, 'g', 3, "1"},
      {123456.0, 'g', 3, "1.23e+05"},
      {0.000012345, 'g', 2, "1.2e-05"},
      {2.25, 'f', 1, "2.2"},
      {2.5, 'f', 0, "2"},
      {1.0, 'f', -1, "1"},
      {0.001, 'f', -1, "0.001"},
      {1e21, 'f', -1, "1000000000000000000000"},
      {1234.5, 'e', -1, "1.2345e+03"},
      {1234.5, 'e', 2, "1.23e+03"},
      {std::numeric_limits<double>::infinity(), 'g', -1, "+Inf"},
      {std::numeric_limits<double>::quiet_NaN(), 'g', -1, "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.v, c.fmt, c.prec), c.want) << c.v << " " << c.fmt;
}

// Precisions whose text is longer than any fixed buffer: every digit, as Go writes them.
TEST(FloatFormat, LongPrecisionsKeepEveryDigit) {
  const std::string tenth = "1000000000000000055511151231257827021181583404541015625";  // 0.1 exactly
  // tenth holds 55 digits, so 545 zeros fill the 600 places.
  EXPECT_EQ(FormatFloat(0.1, 'f', 600), "0." + tenth + std::string(600 - tenth.size(), '0'));
  // One digit moves before the point, leaving 54 after it and so one more zero of padding, 546.
  EXPECT_EQ(FormatFloat(0.1, 'e', 600), "1." + tenth.substr(1) + std::string(600 - tenth.size() + 1, '0') + "e-01");
  // 'g' drops trailing zeros, so the precision of 600 adds no padding.
  EXPECT_EQ(FormatFloat(0.1, 'g', 600), "0." + tenth);
  EXPECT_EQ(FormatFloat(0.1f, 'f', 600, 32).substr(0, 12), "0.1000000014");
  // 1e308 is not exactly representable; the digits after the first 17 are those of the nearest
  // double.
  const std::string big = FormatFloat(1e308, 'f', 0);
  ASSERT_EQ(big.size(), 309u);
  EXPECT_EQ(big.substr(0, 22), "1000000000000000010979");
  EXPECT_EQ(FormatFloat(1e308, 'f', 300), big + "." + std::string(300, '0'));
  // The exponent 308 is below the precision 600, so 'g' writes plain digits here.
  EXPECT_EQ(FormatFloat(-1e308, 'g', 600), "-" + big);
}

TEST(FloatFormat, UnknownVerbIsWrittenBack) { EXPECT_EQ(FormatFloat(1.0, 'x', 2), "%x"); }

TEST(FloatFormat, Float32UsesItsOwnShortestDigits) {
  EXPECT_EQ(FormatFloat(0.1f, 'g', -1, 32), "0.1");
  // Widened to double, 0.1f is no longer the double nearest 0.1, so its shortest form needs more
  // digits.
  EXPECT_EQ(FormatFloat(0.1f, 'g', -1, 64), "0.10000000149011612");
}

TEST(FloatFormat, JsonNumbers) {
  // Exponents are not padded to two digits as in FormatFloat (1e-7, not 1e-07), infinity becomes
  // null, and negative zero keeps its sign.
  struct {
    double v;
    const char* want;
  } cases[] = {
      {1.0, "1"},       {0.5, "0.5"},       {1e-7, "1e-7"},  {1e21, "1e+21"},
      {1e20, "100000000000000000000"},      {0.000001, "0.000001"},
      {-3.25, "-3.25"}, {123.456, "123.456"}, {std::numeric_limits<double>::infinity(), "null"},
      // Whole and hundredth values, which take a shorter way.
      {0.0, "0"},       {-0.0, "-0"},       {0.1, "0.1"},    {-0.05, "-0.05"},
      {-1.5, "-1.5"},   {12.3, "12.3"},     {0.07, "0.07"},  {99999999999.99, "99999999999.99"},
      {1e11, "100000000000"},               {0.1 + 0.2, "0.30000000000000004"},
      {1.005, "1.005"}, {2.675, "2.675"},   {0.015, "0.015"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonFloat(c.v), c.want) << c.v;
}

}  // namespace
}  // namespace vostrel::base
