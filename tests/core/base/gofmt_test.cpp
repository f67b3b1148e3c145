/*
 * Holds the printf-style formatter to Go's output, including the text Go writes for bad calls.
 * Mistakes such as a missing argument, an extra one or a wrong type do not throw; they appear
 * inside the result, so the tables compare them like ordinary output. Durations, time points and
 * error wrapping go through the same formatting rules.
 */
#include "core/base/gofmt.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vostrel::base {
namespace {

using namespace std::chrono_literals;

// got is computed while the table is built, so every call in a table has run before the first
// comparison.
struct Case {
  std::string got;
  std::string want;
};

TEST(GoFormat, VerbsTable) {
  Error err("boom");
  // Widths count characters, not bytes: "中" is three bytes, yet %-4s adds three spaces. The 603 is
  // one digit, the point, 600 decimals and the bar. The "\xff" "a" literal is split because a is a
  // hex digit and would otherwise join the escape.
  const Case cases[] = {
      {Sprintf("%s|%d|%v", "a", 42, true), "a|42|true"},
      {Sprintf("%q", "say \"hi\"\n"), R"("say \"hi\"\n")"},
      {Sprintf("%q", "任务"), "\"任务\""},
      {Sprintf("%q", std::string("\xff" "a")), R"("\xffa")"},
      {Sprintf("%q", "\u3000x"), R"("\u3000x")"},
      {Sprintf("%q", ""), R"("")"},
      {Sprintf("%v %v %v", 1.5, 1234567.0, 0.00001), "1.5 1.234567e+06 1e-05"},
      {Sprintf("%v", 123456.0), "123456"},
      {Sprintf("%T %T %T %T %T", "x", 1, int64_t{1}, 2.0, true), "string int int64 float64 bool"},
      {Sprintf("%T", nullptr), "<nil>"},
      {Sprintf("%v", nullptr), "<nil>"},
      {Sprintf("%03d|%+d|%5d|%-5d|", 7, 3, 42, 42), "007|+3|   42|42   |"},
      {Sprintf("%.1f %.3f %g", 2.25, 1.0, 0.5), "2.2 1.000 0.5"},
      {Sprintf("%c", 0x4e2d), "中"},
      {Sprintf("%x", 255), "ff"},
      {Sprintf("%5s|%-4s|", "ab", "中"), "   ab|中   |"},
      {Sprintf("100%%"), "100%"},
      {Sprintf("%d", "x"), "%!d(string=x)"},
      {Sprintf("%d"), "%!d(MISSING)"},
      {Sprintf("a", 1), "a%!(EXTRA int=1)"},
      {Sprintf("%v", err), "boom"},
      {Sprintf("%s", std::optional<std::string>{}), "%!s(<nil>)"},
      {Sprintf("%v", std::vector<std::string>{"a", "b"}), "[a b]"},
      {Sprintf("%v", 1500ms), "1.5s"},
      {Sprintf("%T", GoTyped<std::vector<uint8_t>>{{}, "[]uint8"}), "[]uint8"},
      {Sprintf("%.60f", 0.1), "0.100000000000000005551115123125782702118158340454101562500000"},
      {Sprintf("%.600f", 0.1).substr(0, 62), "0.100000000000000005551115123125782702118158340454101562500000"},
      {std::to_string(Sprintf("%.600f|", 0.1).size()), "603"},
      // A width or precision past a million ends the format, as in Go, instead of overflowing.
      {Sprintf("%99999999999d|", 1), "%!(NOVERB)%!(EXTRA int=1)"},
      {Sprintf("%.99999999999f", 1.0), "%!(NOVERB)%!(EXTRA float64=1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(GoFormat, DurationTable) {
  // Once a larger unit appears, the smaller ones are written even when zero, as in 1h0m0s. Below
  // one second a single unit is chosen, with a fraction if needed: 1500us gives 1.5ms.
  const Case cases[] = {
      {FormatDuration(0ns), "0s"},
      {FormatDuration(1h + 2min + 3500ms), "1h2m3.5s"},
      {FormatDuration(1500ms), "1.5s"},
      {FormatDuration(250ms), "250ms"},
      {FormatDuration(1500us), "1.5ms"},
      {FormatDuration(12ns), "12ns"},
      {FormatDuration(2us), "2µs"},
      {FormatDuration(-90s), "-1m30s"},
      {FormatDuration(1h), "1h0m0s"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(GoFormat, ChineseMessageWithWrappedCause) {
  Error cause("磁盘已满");
  Error e = Errorf("保存任务 %q 失败：%w", "写周报", cause);
  EXPECT_EQ(e.message(), "保存任务 \"写周报\" 失败：磁盘已满");
  // cause has no named kind, yet is() still finds it through the wrap.
  EXPECT_TRUE(e.is(cause));
}

// Only an error can be wrapped. The int 3 turns into the bad-verb text and the result has no
// cause.
TEST(GoFormat, WrapVerbOnNonErrorIsBadVerb) {
  Error e = Errorf("x %w", 3);
  EXPECT_EQ(e.message(), "x %!w(int=3)");
  EXPECT_EQ(e.cause(), nullptr);
}

TEST(GoFormat, TimePointsPrintLikeGoTimes) {
  // The test main pins TZ=Asia/Shanghai.
  const auto base = std::chrono::sys_days{std::chrono::year{2026} / 3 / 5} + 6h + 7min + 9s;
  // base is 06:07:09 UTC, which prints as 14:07:09 at +0800. Fractions lose trailing zeros, so
  // 42ms gives .042 while 1ns needs all nine digits, and a whole second has no fraction at all.
  const Case cases[] = {
      {FormatValue(ToGoArg(base + 42ms)), "2026-03-05 14:07:09.042 +0800 CST"},
      {FormatValue(ToGoArg(base)), "2026-03-05 14:07:09 +0800 CST"},
      {FormatValue(ToGoArg(std::chrono::sys_time<std::chrono::nanoseconds>(base) + 1ns)),
       "2026-03-05 14:07:09.000000001 +0800 CST"},
      {Sprintf("%T", std::chrono::system_clock::time_point(base)), "time.Time"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace vostrel::base
