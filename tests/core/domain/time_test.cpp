/*
 * Checks how time values are scanned, stored and written, and how task dates are judged against
 * the app's own UTC offset. That offset is process-wide, so tests that change it use the AppOffset
 * fixture, which puts the old value back. The current time comes from a wall clock placed in the
 * context, which lets a test fix it to the millisecond.
 */
#include <gtest/gtest.h>

#include "core/domain/appenv.h"
#include "core/domain/apptime.h"
#include "core/domain/task.h"
#include "core/domain/unixtime.h"
#include "tests/core/domain/common.h"

namespace vostrel::domain {
namespace {

using std::chrono::milliseconds;
using SysTime = std::chrono::system_clock::time_point;

// Runs each test at a given app offset and restores the process value after.
class AppOffset : public ::testing::Test {
 protected:
  void SetOffset(int minutes) { SetAppOffsetMinutes(minutes); }
  void TearDown() override { SetAppOffsetMinutes(saved_); }
  static base::Ctx At(int64_t ms) {
    // ms is captured by value because the clock is called after At has returned.
    return WithWallClock(base::Ctx{}, [ms] { return SysTime(milliseconds(ms)); });
  }

 private:
  // Read while the fixture is constructed, before the test body can call SetOffset, so it holds
  // the value to put back.
  int saved_ = AppOffsetMinutes();
};

// 2024-03-10T00:00:00Z
constexpr int64_t kHour = 3600000;

TEST_F(AppOffset, NowAndTodayFollowTheAppZone) {
  SetOffset(480);
  const base::Ctx ctx = At(kMar10Utc - 2 * kHour);  // 22:00 on 9 March UTC = 06:00 on 10 March at +08:00
  EXPECT_EQ(NowStorage(ctx), kMar10Utc - 2 * kHour);
  EXPECT_EQ(NowInAppTZ(ctx).FormatRFC3339Nano(), "2024-03-10T06:00:00+08:00");
  EXPECT_EQ(TodayMidnightInAppTZ(ctx).FormatRFC3339Nano(), "2024-03-10T00:00:00+08:00");
  EXPECT_EQ(LocationFromCtx(ctx).Name(), "app");

  // The same instant, 22:00 UTC on 9 March, is 17:00 that day at -05:00, so today's midnight moves
  // back to 9 March.
  SetOffset(-300);
  EXPECT_EQ(TodayMidnightInAppTZ(ctx).FormatRFC3339Nano(), "2024-03-09T00:00:00-05:00");
  SetOffset(0);
  EXPECT_EQ(TodayMidnightInAppTZ(ctx).FormatRFC3339Nano(), "2024-03-09T00:00:00Z");
  EXPECT_EQ(LocationFromCtx(ctx).Name(), "UTC");
}

TEST_F(AppOffset, TimeOfReadsStoredNumbersInTheLocalZone) {
  const base::Ctx ctx;
  // A ten-digit number is taken as seconds and a thirteen-digit one as milliseconds, so 1710028800
  // and 1710028800000 name the same instant.
  EXPECT_EQ(TimeOf(ctx, 1710028800).UnixMilli(), TimeOf(ctx, kMar10Utc).UnixMilli());
  EXPECT_EQ(TimeOf(ctx, kMar10Utc).FormatRFC3339Nano(), "2024-03-10T08:00:00+08:00");  // TZ of the test main
}

TEST_F(AppOffset, OverdueAfterTheLastSecondOfTheDayInTheAppZone) {
  SetOffset(480);
  // Due "10 March" as the interface sets it: midnight of that date at +08:00.
  const UnixTime due = model::Time::Date(2024, 3, 10, 0, 0, 0, 0, model::Zone::Fixed("app", 480 * 60));
  // 23:59:59.000 on 10 March at +08:00 is 15:59:59 UTC.
  const int64_t lastSecond = kMar10Utc + 15 * kHour + 59 * 60000 + 59000;
  auto at = [](int64_t ms) { return model::Time::UnixMilli(ms, model::Zone::UTC()); };

  struct Case {
    const char* name;
    domain::Status status;
    UnixTime start, dueDate;
    int64_t now;
    bool want;
  };
  // The limit is 23:59:59.000 of the due day, so the millisecond after it already counts as
  // overdue. The start date stands in only when no due date is set; in the fifth case the due date
  // is 13 March, so the start date's lapse does not matter.
  const Case cases[] = {
      {"on the last second", Status::Todo, {}, due, lastSecond, false},
      {"one millisecond later", Status::Todo, {}, due, lastSecond + 1, true},
      {"earlier that day in UTC terms", Status::InProgress, {}, due, kMar10Utc + 10 * kHour, false},
      {"judged by the start date without a due date", Status::Todo, due, {}, lastSecond + 1, true},
      {"due date wins over start date", Status::Todo, due, UnixTime(at(kMar10Utc + 72 * kHour)), lastSecond + 1, false},
      {"done is never overdue", Status::Done, {}, due, lastSecond + 100 * kHour, false},
      {"abandoned can be", Status::Abandoned, {}, due, lastSecond + 1, true},
      {"no dates", Status::Todo, {}, {}, lastSecond + 100 * kHour, false},
  };
  for (const auto& c : cases) {
    Task t;
    t.Status = c.status;
    t.StartDate = c.start;
    t.DueDate = c.dueDate;
    // IsOverdue takes the time as an argument, IsDateExpired takes it from the context's clock;
    // both must give the same answer.
    EXPECT_EQ(t.IsOverdue(base::Ctx{}, at(c.now)), c.want) << c.name;
    EXPECT_EQ(t.IsDateExpired(At(c.now)), c.want) << c.name;
  }

  // The same instant judged at UTC: the due day there ends eight hours later.
  SetOffset(0);
  Task t;
  t.DueDate = due;  // 16:00 on 9 March UTC
  // At offset 0 the due instant falls on 9 March, so the day ends at 23:59:59 UTC: midnight is
  // late, one second earlier is not.
  EXPECT_TRUE(t.IsOverdue(base::Ctx{}, at(kMar10Utc)));
  EXPECT_FALSE(t.IsOverdue(base::Ctx{}, at(kMar10Utc - 1000)));
}

TEST_F(AppOffset, DaysUntilDeadlineCutsTowardZero) {
  SetOffset(480);
  const int64_t now = kMar10Utc;
  struct Case {
    std::optional<int64_t> dueOffset;  // none: no due date
    int64_t want;
  };
  // Whole days come from a division that drops the fraction: 36 h gives 1, -12 h gives 0 and -47 h
  // gives -1. The result -1 also stands for no due date, so it alone does not show that a task is
  // late.
  const Case cases[] = {
      {std::nullopt, -1}, {36 * kHour, 1},   {12 * kHour, 0},   {-12 * kHour, 0},
      {-24 * kHour, -1},  {-30 * kHour, -1}, {-47 * kHour, -1}, {-48 * kHour, -2},
  };
  for (const auto& c : cases) {
    Task t;
    if (c.dueOffset) t.DueDate = UnixTime::FromMillis(now + *c.dueOffset);
    EXPECT_EQ(t.DaysUntilDeadline(At(now)), c.want) << (c.dueOffset ? *c.dueOffset : 0);
  }
}

TEST(UnixTime, ScansStoredFormsAndKeepsItselfForOtherKinds) {
  struct Case {
    const char* name;
    model::DbValue v;
    std::optional<int64_t> wantMs;  // none: unset
  };
  const Case cases[] = {
      {"null", std::monostate{}, std::nullopt},
      {"zero", int64_t{0}, std::nullopt},
      {"text zero", std::string("0"), std::nullopt},
      {"empty text", std::string(), std::nullopt},
      {"ten-digit seconds", int64_t{1710028800}, kMar10Utc},
      {"thirteen-digit millis", int64_t{kMar10Utc}, kMar10Utc},
      {"space form", std::string("2024-03-10 08:00:00.250+08:00"), kMar10Utc + 250},
      {"rfc3339", std::string("2024-03-10T00:00:00Z"), kMar10Utc},
  };
  for (const auto& c : cases) {
    // Starts from 42 rather than unset, so the null, zero and empty cases show that Scan clears an
    // earlier value.
    UnixTime t = UnixTime::FromMillis(42);
    ASSERT_TRUE(t.Scan(c.v)) << c.name;
    if (c.wantMs)
      EXPECT_EQ(t.UnixMilli(), *c.wantMs) << c.name;
    else
      EXPECT_TRUE(t.IsZero()) << c.name;
  }
  UnixTime kept = UnixTime::FromMillis(42);
  // A floating-point value is accepted without error but leaves the target as it was.
  ASSERT_TRUE(kept.Scan(model::DbValue(2.5)));
  EXPECT_EQ(kept.UnixMilli(), 42);

  auto bad = UnixTime().Scan(model::DbValue(std::string("2024/03/10")));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "UnixTime: 无法解析时间文本 \"2024/03/10\": 期望 \"2006-01-02 15:04:05.999999999-07:00\" 或 RFC3339");
}

TEST(UnixTime, StoresMillisOrNullAndWritesRFC3339) {
  const base::Ctx ctx;
  EXPECT_TRUE(model::IsNull(UnixTime().Value(ctx)));
  EXPECT_EQ(std::get<int64_t>(UnixTime::FromMillis(kMar10Utc + 7).Value(ctx)), kMar10Utc + 7);
  EXPECT_EQ(model::ToJsonText(UnixTime()), "\"0001-01-01T00:00:00Z\"");
  EXPECT_EQ(model::ToJsonText(UnixTime::FromMillis(kMar10Utc)), "\"2024-03-10T08:00:00+08:00\"");

  auto read = model::FromJsonText<UnixTime>("\"2024-03-10T01:02:03.5-02:00\"");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->FormatRFC3339Nano(), "2024-03-10T01:02:03.5-02:00");
  EXPECT_FALSE(model::FromJsonText<UnixTime>("\"10 March\""));
  // A bare number is refused as JSON input, although NullUnixTime writes one in the next test.
  EXPECT_FALSE(model::FromJsonText<UnixTime>("1710028800000"));
}

TEST(NullUnixTime, DomainTwinNamesUnixTimeInScanErrors) {
  NullUnixTime v;
  auto bad = v.Scan(model::DbValue(std::string("yesterday")));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message().rfind("UnixTime: 无法解析时间文本 \"yesterday\"", 0), 0u);
  ASSERT_TRUE(v.Scan(model::DbValue(int64_t{1710028800})));
  EXPECT_TRUE(v.Valid);
  EXPECT_EQ(model::ToJsonText(v), "1710028800000");
}

}  // namespace
}  // namespace vostrel::domain
