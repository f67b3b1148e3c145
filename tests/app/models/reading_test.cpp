// The shared readers of the client models: Unix times, JSON dates, calendar anchors, the small
// texts of times and sizes, and the name order.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/models/json_reader.h"
#include "app/support/json_dates.h"
#include "app/support/name_sort.h"
#include "app/support/time_format.h"

namespace vostrel::app::reading_test {

// The test main pins the zone to Asia/Shanghai (UTC+8, no daylight saving).
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  // Parts left out mean midnight. With the pinned zone, local(2025, 3, 7, 14, 5, 9) is 06:05:09
  // UTC.
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

TEST(UnixTime, RoundsTowardMinusInfinityAndPicksUnitsByMagnitude) {
  EXPECT_EQ(unixOf(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)), 0);
  // One millisecond before the epoch belongs to second -1; plain integer division would give 0.
  EXPECT_EQ(unixOf(QDateTime::fromMSecsSinceEpoch(-1, Qt::UTC)), -1);
  EXPECT_EQ(unixOfOrNull(std::nullopt), std::nullopt);
  // 99,999,999,999 is still seconds (year 5138); 100,000,000,000 is milliseconds (March 1973).
  EXPECT_EQ(dateTimeOf(99'999'999'999).date().year(), 5138);
  EXPECT_EQ(dateTimeOf(100'000'000'000).date(), QDate(1973, 3, 3));
  // The same instant in seconds and in milliseconds: the first number is below 100,000,000,000,
  // the second is above it.
  EXPECT_EQ(dateTimeOf(1'741'327'509), dateTimeOf(1'741'327'509'000));
  // QDateTime equality compares instants and ignores the zone, so the offset needs a check of its
  // own.
  EXPECT_EQ(dateTimeOf(0).offsetFromUtc(), appOffsetSeconds());
  // A number too large to be a date is refused with an exception, so callers reading unchecked
  // numbers must expect one.
  EXPECT_THROW(dateTimeOf(9'000'000'000'000'000), std::range_error);
}

// json holds JSON source, so a text case carries its own quotes; an empty expected means the value
// is not read as a date.
struct DateCase {
  const char* json;
  std::optional<QDateTime> expected;
};

class JsonDateTable : public ::testing::TestWithParam<DateCase> {};

TEST_P(JsonDateTable, ReadsIsoTextAndUnixNumbersInTheAppZone) {
  const auto& c = GetParam();
  auto got = parseJsonDate(nlohmann::json::parse(c.json));
  // This must stop the test on a mismatch, since the lines below dereference both optionals.
  ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.json;
  if (got) {
    EXPECT_EQ(*got, *c.expected) << c.json << " -> " << got->toString(Qt::ISODateWithMs).toStdString();
    EXPECT_EQ(got->offsetFromUtc(), appOffsetSeconds()) << c.json;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, JsonDateTable,
    ::testing::Values(DateCase{R"("2025-03-07T14:05:09+08:00")", local(2025, 3, 7, 14, 5, 9)},
                      DateCase{R"("2025-03-07T06:05:09Z")", local(2025, 3, 7, 14, 5, 9)},
                      DateCase{R"("2025-03-07T01:05:09.5-05:00")", local(2025, 3, 7, 14, 5, 9, 500)},
                      DateCase{R"("2025-03-07T14:05:09.123456789+08:00")", local(2025, 3, 7, 14, 5, 9, 123)},
                      DateCase{R"("2025-03-07 14:05")", local(2025, 3, 7, 14, 5)},
                      DateCase{R"("20250307T140509")", local(2025, 3, 7, 14, 5, 9)},
                      DateCase{R"("2025-03-07")", local(2025, 3, 7)},
                      DateCase{R"("not a date")", std::nullopt}, DateCase{R"("2025-02-30")", std::nullopt},
                      DateCase{"1741327509", local(2025, 3, 7, 14, 5, 9)},
                      DateCase{"1741327509000", local(2025, 3, 7, 14, 5, 9)}, DateCase{"null", std::nullopt},
                      DateCase{"1.5", std::nullopt}, DateCase{"true", std::nullopt},
                      DateCase{"[1]", std::nullopt}));

TEST(JsonDateRequired, FailsWithTheTypeNameOrTheFormatError) {
  EXPECT_EQ(parseJsonDateRequired(1741327509), local(2025, 3, 7, 14, 5, 9));
  for (const char* bad : {"null", "true", "1.5", "{}", "[]"}) {
    try {
      parseJsonDateRequired(nlohmann::json::parse(bad));
      // Reached only when nothing was thrown, which would otherwise pass unnoticed.
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "Expected int or String for date, got " +
                                           jsonTypeName(nlohmann::json::parse(bad)));
    }
  }
  // The loop above takes the type name from jsonTypeName itself, so this case spells out the full
  // message to pin the name "Null".
  EXPECT_STREQ([] {
    try {
      parseJsonDateRequired(nullptr);
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string();
  }().c_str(), "Expected int or String for date, got Null");
  // Text of the right type but no date format fails with the same exception type.
  EXPECT_THROW(parseJsonDateRequired("yesterday"), std::invalid_argument);
}

TEST(TimeContextAnchors, FollowTheLocalCalendar) {
  // 31 December (a Wednesday in 2025): the month and quarter end on the same last second.
  TimeContext c = TimeContext::at(local(2025, 12, 31, 15, 30));
  EXPECT_EQ(c.nowUnix, unixOf(local(2025, 12, 31, 15, 30)));
  EXPECT_EQ(c.startOfToday, unixOf(local(2025, 12, 31)));
  // The end of today is the first second of tomorrow, unlike the month, quarter and year ends,
  // which are their own last second at 23:59:59.
  EXPECT_EQ(c.endOfToday, unixOf(local(2026, 1, 1)));
  EXPECT_EQ(c.mondayStart, unixOf(local(2025, 12, 29)));
  EXPECT_EQ(c.monthStart, unixOf(local(2025, 12, 1)));
  EXPECT_EQ(c.monthEnd, unixOf(local(2025, 12, 31, 23, 59, 59)));
  EXPECT_EQ(c.quarterStart, unixOf(local(2025, 10, 1)));
  EXPECT_EQ(c.quarterEnd, c.monthEnd);
  EXPECT_EQ(c.yearStart, unixOf(local(2025, 1, 1)));
  EXPECT_EQ(c.yearEnd, unixOf(local(2025, 12, 31, 23, 59, 59)));
  // The current year counts as the first of the three: 2025, 2026, 2027.
  EXPECT_EQ(c.threeYearsEnd, unixOf(local(2027, 12, 31, 23, 59, 59)));
  // On a Monday the week starts today; on a Sunday six days before.
  EXPECT_EQ(TimeContext::at(local(2025, 3, 3, 9)).mondayStart, unixOf(local(2025, 3, 3)));
  // Sunday closes the week, so 9 March goes back to Monday the 3rd and not on to the 10th.
  EXPECT_EQ(TimeContext::at(local(2025, 3, 9, 9)).mondayStart, unixOf(local(2025, 3, 3)));
  EXPECT_EQ(TimeContext::at(local(2025, 11, 15)).quarterStart, unixOf(local(2025, 10, 1)));

  std::vector<std::string> keys;
  // items() refers to the object it is called on, so the JSON is kept in a variable while the loop
  // runs.
  const auto anchors = c.toJson();
  for (const auto& [k, v] : anchors.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"now_unix", "start_of_today", "end_of_today", "monday_start",
                                            "month_start", "month_end", "quarter_start", "quarter_end", "year_start",
                                            "year_end", "three_years_end"}));
}

TEST(Formats, DurationsBytesAndShortDates) {
  EXPECT_EQ(formatShortDateTime(local(2025, 3, 7, 14, 5, 9)), "03-07 14:05");
  // Below 1000, negatives included, the number stays in milliseconds; from 1000 on it is seconds
  // with one decimal, so 12345 gives 12.3.
  const std::pair<std::int64_t, const char*> durations[] = {{999, "999 ms"}, {-5, "-5 ms"}, {1000, "1.0 s"},
                                                             {12345, "12.3 s"}};
  for (auto [ms, text] : durations) EXPECT_EQ(formatDurationMs(ms), text) << ms;
  // Units step by 1024, and the unit is picked before rounding: one byte short of a gigabyte is
  // still megabytes and rounds up to "1024.0 MB".
  const std::pair<std::int64_t, const char*> sizes[] = {{1023, "1023 B"},
                                                         {1024, "1.0 KB"},
                                                         {1536, "1.5 KB"},
                                                         {1'048'576, "1.0 MB"},
                                                         {1'073'741'823, "1024.0 MB"},
                                                         {1'073'741'824, "1.0 GB"}};
  for (auto [n, text] : sizes) EXPECT_EQ(formatBytes(n), text) << n;
}

// The getters return references to the object's own strings, so it must outlive the comparison;
// the temporaries below last until their full expression ends.
struct Named : SortableByName {
  Named(std::string k, std::string n) : key(std::move(k)), name(std::move(n)) {}
  const std::string& sortKey() const override { return key; }
  const std::string& sortName() const override { return name; }
  std::string key, name;
};

TEST(NameOrder, SortKeyFirstThenLowerCasedNameThenRawName) {
  // By name, Zed would come after B; the item with a sort key goes first, although plain text
  // order puts an empty key before "a".
  EXPECT_LT(compareByName(Named("a", "Zed"), Named("", "B")), 0);
  EXPECT_GT(compareByName(Named("", "B"), Named("a", "Zed")), 0);
  // Both names are "abc" in lower case, so the raw names decide, and "A" sorts before "a".
  EXPECT_LT(compareByName(Named("", "Abc"), Named("", "abc")), 0);
  EXPECT_EQ(compareByName(Named("", "abc"), Named("", "abc")), 0);
}

TEST(Reader, AppliesTheReadingRules) {
  const nlohmann::json map = nlohmann::json::parse(R"({
    "t": "x", "n": null, "r": 1.9, "neg": -1.9, "i": 7, "s": "42", "b": true, "f1": 1.7, "f2": 2,
    "list": ["a", "b"], "objs": [{"v": 1}, 3, {"v": 2}], "zero": "0001-01-01T00:00:00Z"})");
  JsonReader r(map, "M");
  EXPECT_EQ(r.text("t"), "x");
  EXPECT_EQ(r.text("n", "d"), "d");
  EXPECT_EQ(r.textOrNull("absent"), std::nullopt);
  // Fractions are cut toward zero, so 1.9 gives 1 and -1.9 gives -1, unlike unixOf, which rounds
  // down.
  EXPECT_EQ(r.number("r"), 1);
  EXPECT_EQ(r.number("neg"), -1);
  EXPECT_EQ(r.number("absent", 5), 5);
  EXPECT_EQ(r.integer("i"), 7);
  // integer refuses the fraction that number and lenientInteger cut off.
  EXPECT_THROW(r.integer("r"), JsonDecodeError);
  // Digits inside a text are not parsed: "42" gives the fallback, 0 unless the caller names
  // another.
  EXPECT_EQ(r.lenientInteger("s"), 0);
  EXPECT_EQ(r.lenientInteger("r"), 1);
  EXPECT_EQ(r.lenientInteger("t", -1), -1);
  // 1.7 counts as set but 2 does not, so this is not a test for nonzero.
  EXPECT_TRUE(r.flagFromNumber("f1"));
  EXPECT_FALSE(r.flagFromNumber("f2"));
  EXPECT_TRUE(r.boolOrFlag("b"));
  EXPECT_EQ(r.texts("list"), (std::vector<std::string>{"a", "b"}));
  // The year 1 timestamp stands for "no date" and reads as empty.
  EXPECT_EQ(r.optionalDate("zero"), std::nullopt);
  // The exception comes from value() on an empty optional; the reader itself accepts the missing
  // key.
  EXPECT_THROW(r.optionalDate("absent").value(), std::bad_optional_access);

  struct V {
    std::int64_t v;
    static V fromJson(const nlohmann::json& m) { return V{JsonReader(m, "V").requiredNumber("v")}; }
  };
  // objs has a bare 3 between its two objects: the skipping form passes over it, while the strict
  // one fails the whole list.
  EXPECT_EQ(r.objectsSkipping<V>("objs").size(), 2u);
  EXPECT_THROW(r.objects<V>("objs"), JsonDecodeError);

  // The unary plus turns each lambda into a plain function pointer, giving the list the single
  // element type it needs. Apart from the last, the cases have a value of the wrong type, which is
  // an error even where a missing key would get a default.
  for (auto bad : {+[](const JsonReader& x) { (void)x.text("i"); }, +[](const JsonReader& x) { (void)x.number("t"); },
                   +[](const JsonReader& x) { (void)x.boolean("i"); },
                   +[](const JsonReader& x) { (void)x.texts("objs"); },
                   +[](const JsonReader& x) { (void)x.requiredText("absent"); }}) {
    EXPECT_THROW(bad(r), JsonDecodeError);
  }
  EXPECT_THROW(JsonReader(nlohmann::json::array(), "M"), JsonDecodeError);
}

}  // namespace vostrel::app::reading_test
