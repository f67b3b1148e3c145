// The shared texts of times, durations, sizes and colours, and the statistics window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>

#include "app/support/json_dates.h"
#include "app/support/time_format.h"
#include "tests/app/support/zone_scope.h"

namespace vostrel::app::formats_test {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The test main pins the zone to Asia/Shanghai (UTC+8, no daylight saving).
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  // Built in the machine's zone, not from the app's offset, so the expected values below hold only
  // while the two agree. Tests that set another app offset build their instants in UTC instead.
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

using testing::ZoneScope;

// Both rules are needed together: the digits come from the exact binary value, so only fractions a
// double holds exactly, such as 0.125, can tie, and a tie then goes away from zero on either side,
// as 0.25 and -0.25 show.
TEST(FixedDecimals, RoundTheExactBinaryValueWithTiesAwayFromZero) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      {0.25, 1, "0.3"},        // an exact tie: printf would give 0.2
      {1.25, 1, "1.3"},        // likewise 1.2
      {-0.25, 1, "-0.3"},
      {0.15, 1, "0.1"},        // 0.1499999…: scaling by ten first would make a false tie
      {2.675, 2, "2.67"},      // 2.67499999…
      {0.125, 2, "0.13"},
      {2.5, 0, "3"},
      {9.96, 1, "10.0"},       // the carry runs into a new digit
      {999.95, 1, "1000.0"},   // 999.950000000000045…
      {-0.04, 1, "0.0"},       // no sign on a zero
      {0.0, 1, "0.0"},
      {1e-300, 1, "0.0"},
      {123456789.0, 1, "123456789.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatFixed(c.value, c.decimals), c.text) << c.value;
  // Sizes and durations take the same ties.
  EXPECT_EQ(formatBytes(1280), "1.3 KB");
  EXPECT_EQ(formatDurationMs(1250), "1.3 s");
  // One byte short of 1 GB. The unit is chosen before rounding, so 1023.999… MB rounds up to
  // 1024.0 MB and does not turn into 1.0 GB.
  EXPECT_EQ(formatBytes(1'073'741'823), "1024.0 MB");
}

TEST(Formats, DateLayoutsPadEveryField) {
  const QDateTime t = local(2025, 3, 7, 14, 5, 9, 123);
  EXPECT_EQ(formatDate(t), "2025-03-07");
  EXPECT_EQ(formatDateTime(t), "03-07 14:05:09");
  EXPECT_EQ(formatFullDateTime(t), "2025-03-07 14:05:09");
  EXPECT_EQ(formatHourMinute(t), "14:05");
  EXPECT_EQ(formatMonthDay(t), "03-07");
  EXPECT_EQ(formatShortDateTime(t), "03-07 14:05");
  EXPECT_EQ(readableTimestamp(t), "20250307-140509.123");
  EXPECT_EQ(formatDate(local(987, 1, 2)), "0987-01-02");
}

// Each short form of a day, at a one-digit and a two-digit month and day: the padded forms keep their
// zeros, the others drop them.
TEST(Formats, EachShortDayFormPadsOnlyWhereItsScreenDoes) {
  struct Case {
    std::string (*format)(const QDate&);
    const char* name;
    const char* early;  // 2025-03-07
    const char* late;   // 2026-12-18
  };
  const Case cases[] = {
      {formatDotDate, "dot", "2025.03.07", "2026.12.18"},
      {formatChineseMonthDay, "chinese", "3月7日", "12月18日"},
      {formatAxisDay, "axis", "3/7", "12/18"},
      {formatReviewDay, "review", "3-7", "12-18"},
      {formatPickerDay, "picker", "03/07", "12/18"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.format(QDate(2025, 3, 7)), c.early) << c.name;
    EXPECT_EQ(c.format(QDate(2026, 12, 18)), c.late) << c.name;
  }
}

// Each date-and-time form at a time of one-digit fields and one of two-digit fields, and in a
// three-digit year: the fields a screen pads keep their zeros, the years the screens write unpadded
// lose theirs.
TEST(Formats, EachDateTimeFormPadsOnlyWhereItsScreenDoes) {
  struct Case {
    std::string (*format)(const QDateTime&);
    const char* name;
    const char* early;  // 2025-03-07 04:05:09
    const char* late;   // 2026-12-18 23:59:58
    const char* old;    // 0987-01-02 03:04:05
  };
  const Case cases[] = {
      {formatClockTime, "clock", "04:05:09", "23:59:58", "03:04:05"},
      {formatDateHourMinute, "date and minute", "2025-03-07 04:05", "2026-12-18 23:59", "987-01-02 03:04"},
      {formatSlashDateTime, "slashes", "2025/03/07 04:05", "2026/12/18 23:59", "987/01/02 03:04"},
      {formatFullDateTime, "full", "2025-03-07 04:05:09", "2026-12-18 23:59:58", "0987-01-02 03:04:05"},
      {formatDateTime, "month and second", "03-07 04:05:09", "12-18 23:59:58", "01-02 03:04:05"},
      {formatShortDateTime, "month and minute", "03-07 04:05", "12-18 23:59", "01-02 03:04"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.format(local(2025, 3, 7, 4, 5, 9, 7)), c.early) << c.name;
    // The 999 ms must be cut off, not rounded: rounding would carry 23:59:58 to 23:59:59.
    EXPECT_EQ(c.format(local(2026, 12, 18, 23, 59, 58, 999)), c.late) << c.name;
    EXPECT_EQ(c.format(local(987, 1, 2, 3, 4, 5)), c.old) << c.name;
  }
}

TEST(Formats, RelativeTimeStepsFromMinutesToTheDate) {
  const std::int64_t now = unixOf(local(2025, 3, 7, 14, 5, 9));
  constexpr std::int64_t kMin = 60'000, kHour = 3'600'000, kDay = 86'400'000;
  // Minutes, hours and days are each tried at their first millisecond and one before it, as the
  // counts round down. Zero and negative times are unknown, and a time ahead of now reads as just
  // now. Days are counted up to 365; 366 days before 7 March 2025 is 6 March 2024, shown as a
  // date.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "未知"},
      {-5, "未知"},
      {now + 1000, "刚刚"},
      {now, "刚刚"},
      {now - kMin + 1, "刚刚"},
      {now - kMin, "1 分钟前"},
      {now - kHour + 1, "59 分钟前"},
      {now - kHour, "1 小时前"},
      {now - kDay + 1, "23 小时前"},
      {now - kDay, "1 天前"},
      {now - 365 * kDay, "365 天前"},
      {now - 366 * kDay, "2024-03-06"},
      {1, "1970-01-01"},  // small values are seconds
  };
  for (auto [then, text] : cases) EXPECT_EQ(formatRelativeTime(then, now), text) << then;
}

TEST(Formats, DevicePlatformLabelsAreExact) {
  // Matching is case-sensitive: MAC is not taken for mac. An unknown name comes back unchanged,
  // and an empty one gets a text of its own.
  const std::pair<const char*, const char*> cases[] = {
      {"android", "Android"}, {"ios", "iOS"},   {"mac", "macOS"},       {"macos", "macOS"},
      {"cli", "命令行"},      {"", "未知设备"}, {"Android", "Android"}, {"MAC", "MAC"},
      {"linux", "linux"},
  };
  for (auto [platform, label] : cases) EXPECT_EQ(devicePlatformLabel(platform), label) << platform;
}

TEST(Progress, RemainingTimeAtTheLastBatchRate) {
  struct Case {
    std::int64_t done, batchDone, total;
    microseconds elapsed;
    std::optional<milliseconds> remaining;
  };
  // The estimate is elapsed × (total - done) / batchDone: 1000 ms × 50 / 10 = 5000 ms. A missing
  // total is ruled out first, then completion, and only then the rate, so a finished job gives
  // zero even with an empty batch. Elapsed time is cut to whole milliseconds before multiplying:
  // 1999 µs counts as 1 ms, where keeping the microseconds would give 2.9985 ms and so 3.
  const Case cases[] = {
      {0, 10, 0, seconds(1), std::nullopt},          // no total
      {10, 10, 10, seconds(1), milliseconds(0)},     // finished
      {12, 0, 10, microseconds(0), milliseconds(0)}, // past the end, even without a rate
      {5, 0, 10, seconds(1), std::nullopt},
      {5, 10, 10, microseconds(0), std::nullopt},
      {5, 10, 10, microseconds(-1), std::nullopt},
      {50, 10, 100, seconds(1), milliseconds(5000)},
      {0, 2, 3, microseconds(1999), milliseconds(2)},  // whole ms: 1 × 3 / 2 = 1.5 rounds up
      {0, 3, 1, milliseconds(1), milliseconds(0)},     // 0.33 rounds down
  };
  for (const auto& c : cases) {
    EXPECT_EQ(estimateRemainingByRate(c.done, c.batchDone, c.total, c.elapsed), c.remaining)
        << c.done << "/" << c.total << " batch " << c.batchDone;
  }
}

TEST(Progress, EtaRoundsMinutesUpAndElapsedTruncates) {
  // Minutes round up before they are split into hours, so 3541 s makes 60 minutes and reads as one
  // hour, not as 60 minutes. Anything under 60 s has its own text.
  const std::pair<microseconds, const char*> eta[] = {
      {seconds(0), "不到 1 分钟"},   {milliseconds(59'999), "不到 1 分钟"}, {seconds(60), "约 1 分钟"},
      {seconds(61), "约 2 分钟"},    {seconds(3540), "约 59 分钟"},        {seconds(3541), "约 1 小时"},
      {seconds(3600), "约 1 小时"},  {seconds(3601), "约 1 小时 1 分钟"},  {seconds(7200 + 1800), "约 2 小时 30 分钟"},
  };
  for (auto [d, text] : eta) EXPECT_EQ(formatEta(d), text) << d.count();
  // The parts are cut, not rounded, and a part of zero is left out once a larger one is there.
  // From an hour up the seconds are dropped: 3659 s is 1 h 0 min 59 s and shows only the hour.
  const std::pair<microseconds, const char*> elapsed[] = {
      {milliseconds(500), "0 秒"}, {seconds(1), "1 秒"},          {seconds(59), "59 秒"},
      {seconds(60), "1 分"},       {seconds(90), "1 分 30 秒"},    {seconds(3599), "59 分 59 秒"},
      {seconds(3600), "1 小时"},   {seconds(3659), "1 小时"},      {seconds(3660), "1 小时 1 分"},
  };
  for (auto [d, text] : elapsed) EXPECT_EQ(formatElapsed(d), text) << d.count();
}

TEST(Colours, SlowDurationsAndTagHexTexts) {
  EXPECT_EQ(slowDurationColorOf(std::nullopt), std::nullopt);
  // The limit belongs to the ordinary side: 50 has no colour, 51 has one.
  EXPECT_EQ(slowDurationColorOf(50), std::nullopt);
  EXPECT_EQ(slowDurationColorOf(51), QColor(0xD3, 0x2F, 0x2F));

  const QColor blue(0x19, 0x76, 0xD2);
  // A # is dropped even from the middle, so ab#cdef reads as abcdef, but a trailing space is not
  // trimmed and sends the text to the fallback blue. Both letter cases are accepted.
  const std::pair<const char*, QColor> cases[] = {
      {"#FF0000", QColor(255, 0, 0)},
      {"FF0000", QColor(255, 0, 0)},
      {"#00ff7f", QColor(0, 255, 127)},
      {"#80FF0000", QColor(255, 0, 0)},  // the alpha byte is ignored
      {"ab#cdef", QColor(0xAB, 0xCD, 0xEF)},
      {"#12G456", blue},
      {"", blue},
      {"#", blue},
      {"#FF0000 ", blue},
      {"#12345678901234567890", blue},  // too long to be a number
  };
  for (const auto& [text, colour] : cases) {
    const QColor got = parseHexColor(text);
    EXPECT_EQ(got, colour) << text;
    EXPECT_EQ(got.alpha(), 255) << text;
  }
}

TEST(StatsWindow, CountsCalendarDaysBackFromTomorrowsMidnight) {
  // The 31st, so that going three months back lands on a day February lacks. The 15:30 must not
  // show in the window, whose ends are midnights.
  const QDateTime may31 = local(2025, 5, 31, 15, 30);
  const std::int64_t tomorrow = unixOf(local(2025, 6, 1));
  struct Case {
    StatsRange range;
    QDateTime start;
    std::int64_t days;
  };
  // Today is counted in, so seven days start six days back, on the 25th. From 28 February to 31
  // May there are 1 + 31 + 30 + 31 = 93 days, so the length of three months depends on the date.
  const Case cases[] = {
      {StatsRange::today, local(2025, 5, 31), 1},
      {StatsRange::days7, local(2025, 5, 25), 7},
      {StatsRange::days30, local(2025, 5, 2), 30},
      {StatsRange::months3, local(2025, 2, 28), 93},  // 31 February clamps to the 28th
  };
  for (const auto& c : cases) {
    EXPECT_EQ(statsWindow(c.range, may31), std::make_pair(unixOf(c.start), tomorrow)) << int(c.range);
    EXPECT_EQ(statsWindowDays(c.range, may31), c.days) << int(c.range);
  }
  const auto [start, end] = statsWindow(StatsRange::today);
  EXPECT_EQ(end - start, 86'400'000);
}

TEST(CalendarAnchors, CountDaysInTheAppZonesFixedOffsetAcrossADaylightSavingChange) {
  // Started in Berlin on 30 March 2025 at noon (UTC+2, after the change): the app zone stays
  // UTC+2, so every day has 24 hours, as the core's day numbers do.
  const QDateTime noonUtc(QDate(2025, 3, 30), QTime(10, 0), Qt::UTC);
  // The start instant matters as much as the zone: before that night's change Berlin is at UTC+1,
  // and the offset asserted next would be 3600.
  ZoneScope berlin("Europe/Berlin", noonUtc.toMSecsSinceEpoch());
  ASSERT_EQ(appOffsetSeconds(), 7200);
  const QDateTime changeDay = dateTimeOf(noonUtc.toMSecsSinceEpoch());
  EXPECT_EQ(changeDay.time(), QTime(12, 0));
  const TimeContext c = TimeContext::at(changeDay);
  const auto utc = [](int y, int mo, int d, int h) { return QDateTime(QDate(y, mo, d), QTime(h, 0), Qt::UTC); };
  // Midnight at UTC+2 is 22:00 UTC the day before. Berlin's own clocks still stood at UTC+1 at
  // that midnight, so a start taken from the machine's zone would be 23:00 UTC and the day would
  // have 23 hours.
  EXPECT_EQ(c.startOfToday, unixOf(utc(2025, 3, 29, 22)));
  EXPECT_EQ(c.endOfToday - c.startOfToday, 24 * 3'600'000);
  // 30 March 2025 is a Sunday, so the week began on Monday 24 March, before the change, and still
  // takes UTC+2.
  EXPECT_EQ(c.mondayStart, unixOf(utc(2025, 3, 23, 22)));
  EXPECT_EQ(c.startOfToday % 86'400'000, (86'400'000 - 7'200'000) % 86'400'000);

  const auto [start, end] = statsWindow(StatsRange::days7, changeDay);
  EXPECT_EQ(start, unixOf(utc(2025, 3, 23, 22)));
  EXPECT_EQ(end, unixOf(utc(2025, 3, 30, 22)));
  EXPECT_EQ(dateTimeOf(end).time(), QTime(0, 0));
}

TEST(AppZone, DatesAreShownAndReadInTheOffsetTheCoreWasStartedWithNotTheMachines) {
  // The machine is in Shanghai (UTC+8); the app zone is UTC-5.
  const int machine = appOffsetSeconds();
  // This setting outlasts the test, so the old offset is put back on the last line. The checks
  // between are EXPECTs, which carry on after a failure; an ASSERT would return early and leave
  // UTC-5 to later tests.
  setAppOffsetMinutes(-300);
  const std::int64_t at = QDateTime(QDate(2025, 3, 7), QTime(14, 4, 1), Qt::UTC).toMSecsSinceEpoch();
  EXPECT_EQ(dateTimeOf(at).time(), QTime(9, 4, 1));
  EXPECT_EQ(formatFullDateTime(dateTimeOf(at)), "2025-03-07 09:04:01");
  // The same instant arrives as 22:04:01 Shanghai time and must be converted, not just relabelled.
  EXPECT_EQ(formatFullDateTime(inAppZone(QDateTime::fromMSecsSinceEpoch(at, Qt::LocalTime))), "2025-03-07 09:04:01");
  // A date without a zone is a date of the app zone.
  EXPECT_EQ(unixOf(*parseIsoDateTime("2025-03-07T09:04:01")), at);
  EXPECT_EQ(unixOf(*parseIsoDateTime("2025-03-07")), at - (9 * 3600 + 4 * 60 + 1) * 1000);
  EXPECT_EQ(formatDate(*parseIsoDateTime("2025-03-07T23:30:00+08:00")), "2025-03-07");
  const TimeContext c = TimeContext::at(dateTimeOf(at));
  EXPECT_EQ(c.startOfToday, QDateTime(QDate(2025, 3, 7), QTime(5, 0), Qt::UTC).toMSecsSinceEpoch());
  setAppOffsetMinutes(machine / 60);
}

}  // namespace vostrel::app::formats_test

namespace vostrel::app::formats_test {

TEST(UnixTime, FloorsTowardsMinusInfinityAndReadsSecondsBelowTheThreshold) {
  const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
  EXPECT_EQ(unixOf(epoch), 0);
  // One microsecond before the epoch is millisecond -1, not 0.
  EXPECT_EQ(unixOf(QDateTime::fromMSecsSinceEpoch(-1, Qt::UTC)), -1);
  EXPECT_EQ(unixOfOrNull(std::nullopt), std::nullopt);
  // Numbers below 100,000,000,000 are read as seconds and from there up as milliseconds.
  // 99,999,999,999 s reaches the year 5138, while 100,000,000,000 ms is only March 1973.
  EXPECT_EQ(dateTimeOf(99'999'999'999).date().year(), 5138);
  EXPECT_EQ(dateTimeOf(100'000'000'000).date(), QDate(1973, 3, 3));
  EXPECT_EQ(dateTimeOf(0).toMSecsSinceEpoch(), 0);
  // Negative numbers fall below the threshold too, so -5 is five seconds before the epoch, not
  // five milliseconds.
  EXPECT_EQ(dateTimeOf(-5).toMSecsSinceEpoch(), -5000);
  EXPECT_EQ(dateTimeOf(-5).offsetFromUtc(), 8 * 3600);
  // A time out of range throws and is not clamped. This is 1 ms past 100,000,000 days of
  // 86,400,000 ms.
  EXPECT_THROW((void)dateTimeOf(8'640'000'000'000'001), std::range_error);
}

TEST(UnixTime, JsonDatesOfEveryForm) {
  using nlohmann::json;
  const QDateTime morning = local(2025, 3, 7, 9, 4, 1);
  struct Case {
    json value;
    std::optional<QDateTime> want;
  };
  // Text without a zone is read in the app zone, while Z and +08:00 are honoured: 01:04:01Z is
  // 09:04:01 at UTC+8. A number must be an integer, so 1.5 gives no date. Bad input yields an
  // empty result here; the required form below throws instead.
  const Case cases[] = {
      {nullptr, std::nullopt},
      {unixOf(morning), morning},
      {"2025-03-07", local(2025, 3, 7)},
      {"2025-03-07T09:04:01", morning},
      {"2025-03-07 09:04:01", morning},
      {"20250307T090401", morning},
      {"2025-03-07T01:04:01Z", morning},
      {"2025-03-07T09:04:01.250+08:00", morning.addMSecs(250)},
      {"not a date", std::nullopt},
      {true, std::nullopt},
      {1.5, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseJsonDate(c.value), c.want) << c.value.dump();
  // QDateTime compares instants, so the table above cannot tell whether the result carries the
  // app's offset or stays in UTC; this line can.
  EXPECT_EQ(parseJsonDate("2025-03-07T01:04:01Z")->offsetFromUtc(), 8 * 3600);
  EXPECT_THROW((void)parseJsonDateRequired("garbage"), std::invalid_argument);
  try {
    (void)parseJsonDateRequired(json::array());
    // Reached only when nothing was thrown; without it a call that accepted the array would pass.
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Expected int or String for date, got List");
  }
}

TEST(CalendarAnchors, MonthQuarterAndYearEnds) {
  const TimeContext dec = TimeContext::at(local(2025, 12, 31, 18));
  // Month, quarter and year ends are the last whole second, 23:59:59, not the next midnight.
  EXPECT_EQ(dec.monthEnd, unixOf(local(2025, 12, 31, 23, 59, 59)));
  EXPECT_EQ(dec.quarterEnd, unixOf(local(2025, 12, 31, 23, 59, 59)));
  EXPECT_EQ(dec.yearEnd, unixOf(local(2025, 12, 31, 23, 59, 59)));
  // The current year is the first of the three: 2025, 2026, 2027.
  EXPECT_EQ(dec.threeYearsEnd, unixOf(local(2027, 12, 31, 23, 59, 59)));
  for (int month : {10, 11, 12}) {
    EXPECT_EQ(TimeContext::at(local(2025, month, 15)).quarterStart, unixOf(local(2025, 10, 1))) << month;
  }
  const TimeContext feb = TimeContext::at(local(2024, 2, 10));
  EXPECT_EQ(feb.monthStart, unixOf(local(2024, 2, 1)));
  EXPECT_EQ(feb.monthEnd, unixOf(local(2024, 2, 29, 23, 59, 59)));
  EXPECT_EQ(feb.quarterEnd, unixOf(local(2024, 3, 31, 23, 59, 59)));
  // Monday is its own week start; Sunday's lies six days back.
  EXPECT_EQ(TimeContext::at(local(2025, 3, 3, 12)).mondayStart, unixOf(local(2025, 3, 3)));
  EXPECT_EQ(TimeContext::at(local(2025, 3, 9, 12)).mondayStart, unixOf(local(2025, 3, 3)));
  const auto keys = TimeContext::at(local(2025, 3, 9)).toJson();
  std::vector<std::string> names;
  for (const auto& [k, v] : keys.items()) names.push_back(k);
  // The order counts, not just the names. now_unix comes first, so toJson() must build an ordered
  // object: nlohmann's default json sorts its keys and would put end_of_today first.
  EXPECT_EQ(names, (std::vector<std::string>{"now_unix", "start_of_today", "end_of_today", "monday_start",
                                             "month_start", "month_end", "quarter_start", "quarter_end",
                                             "year_start", "year_end", "three_years_end"}));
}

TEST(Formats, DurationAndSizeSteps) {
  const std::pair<std::int64_t, std::string> durations[] = {{999, "999 ms"}, {1000, "1.0 s"}, {12345, "12.3 s"},
                                                            {-5, "-5 ms"}};
  for (const auto& [ms, want] : durations) EXPECT_EQ(formatDurationMs(ms), want);
  // Units step by 1024 and a unit begins at its exact size: 1023 is still bytes, which are shown
  // without a decimal.
  const std::pair<std::int64_t, std::string> sizes[] = {
      {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1'048'576, "1.0 MB"}, {1'073'741'824, "1.0 GB"}};
  for (const auto& [n, want] : sizes) EXPECT_EQ(formatBytes(n), want);
}

}  // namespace vostrel::app::formats_test
