/*
 * Pins down the time type: its text form, the two parsers, the reading of bare numbers, its
 * arithmetic and the integer parser. A time carries an instant and a zone, so the cases check
 * both, the instant as milliseconds and the zone as an offset in seconds. Numbers go through a
 * threshold that tells seconds from milliseconds.
 */
#include "core/model/time.h"

#include <gtest/gtest.h>

namespace vostrel::model {
namespace {

struct FormatCase {
  const char* name;
  Time t;
  const char* want;
};

TEST(TimeFormat, WritesRFC3339WithShortestFractionAndZoneOffset) {
  // The zone moves the clock reading, not the instant: 22:13:20 UTC is 06:13:20 on the next day at
  // +08:00. An offset of 8:05:43 shifts the clock by its seconds too, but the text shows +08:05.
  // The case without a zone needs a local zone eight hours east of UTC.
  const FormatCase cases[] = {
      {"zero", Time{}, "0001-01-01T00:00:00Z"},
      {"utc millis", Time::UnixMilli(1700000000123, Zone::UTC()), "2023-11-14T22:13:20.123Z"},
      {"east", Time::UnixMilli(1700000000123, Zone::Fixed("app", 8 * 3600)), "2023-11-15T06:13:20.123+08:00"},
      {"west half hour", Time::Unix(1700000000, 0, Zone::Fixed("", -(5 * 3600 + 1800))), "2023-11-14T16:43:20-05:30"},
      {"trailing zeros trimmed", Time::Unix(0, 500000000, Zone::UTC()), "1970-01-01T00:00:00.5Z"},
      {"nanoseconds", Time::Unix(0, 1, Zone::UTC()), "1970-01-01T00:00:00.000000001Z"},
      {"before epoch", Time::UnixMilli(-1, Zone::UTC()), "1969-12-31T23:59:59.999Z"},
      {"leap day", Time::Date(2024, 2, 29, 23, 59, 59, 0, Zone::UTC()), "2024-02-29T23:59:59Z"},
      {"local zone (Asia/Shanghai)", Time::UnixMilli(1700000000000), "2023-11-15T06:13:20+08:00"},
      {"five-digit year", Time::Date(10000, 1, 1, 0, 0, 0, 0, Zone::UTC()), "10000-01-01T00:00:00Z"},
      {"year before 1", Time::Date(-1, 12, 31, 0, 0, 0, 0, Zone::UTC()), "-001-12-31T00:00:00Z"},
      {"offset seconds dropped", Time::Unix(0, 0, Zone::Fixed("lmt", 8 * 3600 + 5 * 60 + 43)),
       "1970-01-01T08:05:43+08:05"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.t.FormatRFC3339Nano(), c.want) << c.name;
}

TEST(TimeParse, AcceptsBothStoredTextFormsAndRejectsOthers) {
  struct Case {
    const char* text;
    bool spaceForm;
    std::optional<int64_t> wantMs;  // none: must fail
    int wantOffset;
  };
  // The offset is subtracted to get the instant: 03:04:05 at +08:00 is 19:04:05 UTC on the day
  // before, or 1704135845. The failing cases cover a missing zone, impossible dates, hour 24, a
  // tenth fraction digit, a dot without digits and a trailing space.
  const Case cases[] = {
      {"2024-01-02T03:04:05Z", false, 1704164645000, 0},
      {"2024-01-02T03:04:05.123456789+08:00", false, 1704135845123, 8 * 3600},
      {"2024-01-02T03:04:05-07:30", false, 1704191645000, -(7 * 3600 + 1800)},
      {"2024-01-02 03:04:05.1+08:00", true, 1704135845100, 8 * 3600},
      {"2024-01-02 03:04:05+00:00", true, 1704164645000, 0},
      {"2024-01-02 03:04:05Z", true, std::nullopt, 0},  // the space form needs a numeric offset
      {"2024-01-02T03:04:05", false, std::nullopt, 0},
      {"2024/01/02 03:04:05+08:00", true, std::nullopt, 0},
      {"2024-13-02T03:04:05Z", false, std::nullopt, 0},
      {"2023-02-29T03:04:05Z", false, std::nullopt, 0},
      {"2024-01-02T24:00:00Z", false, std::nullopt, 0},
      {"2024-01-02T03:04:05.1234567890Z", false, std::nullopt, 0},
      {"2024-01-02T03:04:05.Z", false, std::nullopt, 0},
      {"2024-01-02T03:04:05Z ", false, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    // The caller picks the parser. Neither form is tried as a fallback for the other.
    auto got = c.spaceForm ? ParseSpaceForm(c.text) : ParseRFC3339(c.text);
    if (!c.wantMs) {
      EXPECT_FALSE(got.has_value()) << c.text;
      // Leaves before the checks below, which need a value.
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message();
    EXPECT_EQ(got->UnixMilli(), *c.wantMs) << c.text;
    // The offset must survive parsing, since the instant alone cannot tell which zone the text
    // had.
    EXPECT_EQ(got->Offset(), c.wantOffset) << c.text;
  }
}

TEST(TimeParse, KeepsNanosecondsAndRoundTripsThroughFormat) {
  auto t = ParseRFC3339("2024-01-02T03:04:05.123456789+08:00");
  ASSERT_TRUE(t);
  // Checked apart from the table above, whose milliseconds would hide the loss of the last six
  // digits.
  EXPECT_EQ(t->Nanosecond(), 123456789);
  EXPECT_EQ(t->FormatRFC3339Nano(), "2024-01-02T03:04:05.123456789+08:00");
}

TEST(TimeOfNumber, ReadsSmallValuesAsSecondsAndLargeOnesAsMilliseconds) {
  struct Case {
    int64_t n;
    int64_t wantMs;
  };
  // The threshold is 100000000000. One less is still multiplied by 1000, so neighbouring inputs
  // land far apart.
  const Case cases[] = {
      {1700000000, 1700000000000},     // ten digits: seconds
      {1700000000000, 1700000000000},  // thirteen digits: milliseconds
      {99999999999, 99999999999000},   // just below the threshold: seconds
      {100000000000, 100000000000},    // the threshold: milliseconds
      {-5, -5000},                     // negative: seconds
  };
  for (const auto& c : cases) EXPECT_EQ(TimeOfNumber(c.n).UnixMilli(), c.wantMs) << c.n;
  // A bare number carries no zone, so the result is placed in the local one.
  EXPECT_TRUE(TimeOfNumber(1700000000).Location().IsLocal());
}

TEST(TimeArithmetic, SubSaturatesAcrossCenturies) {
  const Time now = Time::UnixMilli(1700000000000, Zone::UTC());
  // Year 1 lies more than two thousand years back, while 64 bits of nanoseconds reach about 292
  // years. The difference must stop at the limit, as overflow would flip its sign.
  EXPECT_EQ(now.Sub(Time{}).count(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(Time{}.Sub(now).count(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(now.Add(std::chrono::hours(2)).Sub(now), std::chrono::hours(2));
}

TEST(ParseInt64, FollowsTheStrconvRules) {
  EXPECT_EQ(*ParseInt64("+42"), 42);
  // The magnitude of the minimum is one more than the maximum, so the sign has to count in the
  // range check. The same digits without the minus fail below.
  EXPECT_EQ(*ParseInt64("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(ParseInt64("9223372036854775808").error().message(),
            "strconv.ParseInt: parsing \"9223372036854775808\": value out of range");
  EXPECT_EQ(ParseInt64("1.5").error().message(), "strconv.ParseInt: parsing \"1.5\": invalid syntax");
  // Empty text and a lone sign hold no digits, so they are errors and not 0.
  EXPECT_FALSE(ParseInt64(""));
  EXPECT_FALSE(ParseInt64("-"));
}

}  // namespace
}  // namespace vostrel::model
