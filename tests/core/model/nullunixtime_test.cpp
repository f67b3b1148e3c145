/*
 * Covers the nullable time type on its two paths: values scanned from the database and values read
 * from JSON. Both accept seconds, milliseconds and time text, and both bring them to one instant.
 * Going out, a time becomes milliseconds or null. The zero time counts as unset, so it must never
 * be stored or written as a number.
 */
#include "core/model/nullunixtime.h"

#include <gtest/gtest.h>

namespace vostrel::model {
namespace {

TEST(ScanStoredTime, ReadsEveryStoredForm) {
  struct Case {
    const char* name;
    DbValue v;
    std::optional<int64_t> wantMs;  // none: the zero time
  };
  // Equal instants in different forms must agree. In the space form, 06:13:20.5 at +08:00 is
  // 22:13:20.5 UTC on the day before, which gives 1700000000500.
  const Case cases[] = {
      {"null", std::monostate{}, std::nullopt},
      {"zero", int64_t{0}, std::nullopt},
      {"seconds", int64_t{1700000000}, 1700000000000},
      {"millis", int64_t{1700000000123}, 1700000000123},
      {"empty text", std::string(), std::nullopt},
      {"text zero", std::string("0"), std::nullopt},
      {"text seconds", std::string("1700000000"), 1700000000000},
      {"bytes millis", Blob{'1', '7', '0', '0', '0', '0', '0', '0', '0', '0', '1', '2', '3'}, 1700000000123},
      {"space form", std::string("2023-11-15 06:13:20.5+08:00"), 1700000000500},
      {"rfc3339", std::string("2023-11-14T22:13:20Z"), 1700000000000},
  };
  for (const auto& c : cases) {
    auto got = ScanStoredTime(c.v, "NullUnixTime");
    ASSERT_TRUE(got.has_value()) << c.name;
    // Two layers are checked: the outer one says that the scan did not fail, the inner one that
    // the kind of value was handled. Null is handled too and yields the zero time.
    ASSERT_TRUE(got->has_value()) << c.name;
    if (!c.wantMs)
      EXPECT_TRUE((*got)->IsZero()) << c.name;
    else
      EXPECT_EQ((*got)->UnixMilli(), *c.wantMs) << c.name;
  }
}

TEST(ScanStoredTime, LeavesFloatsAloneAndNamesTheTypeOnBadText) {
  // A float is neither an error nor a time: the call succeeds with an empty inner value, and the
  // caller decides what that means.
  auto f = ScanStoredTime(DbValue(1.5), "NullUnixTime");
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->has_value());

  auto bad = ScanStoredTime(DbValue(std::string("2024/01/02")), "NullUnixTime");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "NullUnixTime: 无法解析时间文本 \"2024/01/02\": 期望 \"2006-01-02 15:04:05.999999999-07:00\" 或 RFC3339");
}

TEST(NullUnixTime, StoresMillisOnlyWhenValidAndNotZero) {
  base::Ctx ctx;
  EXPECT_TRUE(IsNull(NullUnixTime{}.Value(ctx)));
  // The flag alone is not enough: a zero time marked valid is still stored as null.
  EXPECT_TRUE(IsNull(NullUnixTime{Time{}, true}.Value(ctx)));
  EXPECT_EQ(std::get<int64_t>(NullUnixTime::FromMillis(1700000000123).Value(ctx)), 1700000000123);

  // Starts from a set value, so the next scan has to clear it and not merely leave it alone.
  NullUnixTime v = NullUnixTime::FromMillis(5000000000000);
  ASSERT_TRUE(v.Scan(DbValue(1.5)));  // another kind gives an unset value
  EXPECT_FALSE(v.Valid);
  ASSERT_TRUE(v.Scan(DbValue(int64_t{1700000000})));
  EXPECT_TRUE(v.Valid);
  EXPECT_EQ(v.Time.UnixMilli(), 1700000000000);
  // Follows a successful scan, so Valid must go from true back to false.
  ASSERT_TRUE(v.Scan(DbValue(int64_t{0})));
  EXPECT_FALSE(v.Valid);
}

TEST(NullUnixTime, JsonIsMillisOrNull) {
  struct Case {
    const char* in;
    std::optional<int64_t> wantMs;  // none: unset
  };
  // Empty text, 0 and the text of the zero time all read as unset without an error.
  const Case cases[] = {
      {"null", std::nullopt},
      {"\"\"", std::nullopt},
      {"0", std::nullopt},
      {"1700000000", 1700000000000},  // ten digits: seconds
      {"1700000000123", 1700000000123},
      {"\"2023-11-14T22:13:20Z\"", 1700000000000},
      {"\"0001-01-01T00:00:00Z\"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = FromJsonText<NullUnixTime>(c.in);
    ASSERT_TRUE(got) << c.in << ": " << got.error().message();
    EXPECT_EQ(got->Millis(), c.wantMs) << c.in;
  }
  EXPECT_EQ(ToJsonText(NullUnixTime{Time{}, true}), "null");
  EXPECT_EQ(ToJsonText(NullUnixTime::FromMillis(1700000000123)), "1700000000123");
}

TEST(NullUnixTime, JsonErrorsCarryTheInputAndCause) {
  auto badText = FromJsonText<NullUnixTime>("\"yesterday\"");
  ASSERT_FALSE(badText);
  // Matches the start only, because the cause that follows comes from the time parser.
  EXPECT_EQ(badText.error().message().rfind("NullUnixTime: 时间字符串解析失败 \"yesterday\": ", 0), 0u)
      << badText.error().message();

  // The number is parsed as an integer from its own text, so the message can quote 1.5 exactly.
  auto badNumber = FromJsonText<NullUnixTime>("1.5");
  ASSERT_FALSE(badNumber);
  EXPECT_EQ(badNumber.error().message(),
            "NullUnixTime: 时间戳解析失败 1.5: strconv.ParseInt: parsing \"1.5\": invalid syntax");
  EXPECT_FALSE(FromJsonText<NullUnixTime>("true"));
}

}  // namespace
}  // namespace vostrel::model
