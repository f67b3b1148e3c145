// The shared pieces of the task commands: points, dates, status words, tag
// names, the freshness decision and its human line.
#include "cli/taskref.h"
#include "cli/sync.h"
#include "tests/cli/support.h"

namespace vostrel::cli::testing {
namespace {

// Range is checked inclusively, so 0 and 10 pass. 10.01 has a legal two decimals and still fails,
// on range. 0.07 guards the precision check against binary rounding: 0.07 * 100 is
// 7.000000000000001 in a double, so an exact whole-number comparison would refuse it. NaN compares
// false with both bounds, yet it must get the range message.
TEST(Points, RangeAndPrecision) {
  struct Case {
    double points;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {0, ""},
      {10, ""},
      {0.07, ""},
      {2.5, ""},
      {10.01, "--points 10.01 超出范围：取值 0 ~ 10（人天）"},
      {-0.5, "--points -0.5 超出范围：取值 0 ~ 10（人天）"},
      {11, "--points 11 超出范围：取值 0 ~ 10（人天）"},
      {1.234, "--points 1.234 精度超限：最多两位小数（0.01 人天）"},
      {0.075, "--points 0.075 精度超限：最多两位小数（0.01 人天）"},
      {std::nan(""), "--points NaN 超出范围：取值 0 ~ 10（人天）"},
  };
  for (const auto& c : cases) {
    auto st = ValidatePoints(c.points);
    if (c.error.empty())
      EXPECT_TRUE(st) << c.points;
    else
      EXPECT_EQ(st ? "" : st.error().message(), c.error);
  }
}

TEST(Dates, ZoneLessFormsAreLocalAndBadDatesFail) {
  // The test main runs at Asia/Shanghai (UTC+8).
  struct Case {
    std::string text;
    // Any negative value marks a failure, so a date before 1970 can't be listed as a success case.
    int64_t unixSeconds;  // -1: fails
  };
  // Text without an offset is read in local time: 09:30 at UTC+8 is 01:30 UTC, the same instant as
  // the Z case. Impossible days such as February 30 are refused, not rolled into March.
  const Case cases[] = {
      {"2025-03-01", 1740758400},                 // local midnight, 16:00 UTC the day before
      {"2025-03-01T09:30:00", 1740792600},        // 09:30 local
      {"2025-03-01T09:30:00.5", 1740792600},      // fraction kept below the second
      {"2025-03-01T09:30:00+08:00", 1740792600},  // offset kept
      {"2025-03-01T01:30:00Z", 1740792600},
      {"2025-02-30", -1},
      {"2024-02-29", 1709136000},
      {"2025-13-01", -1},
      {"03/01/2025", -1},
      {"2025-03-01T25:00:00", -1},
      {"", -1},
  };
  for (const auto& c : cases) {
    auto t = ParseCLIDate("--start", c.text);
    if (c.unixSeconds < 0) {
      // ASSERT leaves the test at once, which keeps error() from being read on a parsed date.
      ASSERT_FALSE(t) << c.text;
      EXPECT_EQ(t.error().message(), "--start 的取值无法解析：\"" + c.text + "\"（要 YYYY-MM-DD 或 RFC3339）");
    } else {
      ASSERT_TRUE(t) << c.text << ": " << t.error().message();
      EXPECT_EQ(t->Unix(), c.unixSeconds) << c.text;
    }
  }
}

TEST(StatusWords, StrictRefusesWhatLenientReadsAsToDo) {
  const std::pair<std::string, int64_t> known[] = {{"todo", 0},        {"progress", 1}, {"In-Progress", 1},
                                                   {"in_progress", 1}, {"DONE", 2},     {"discard", 3}};
  for (const auto& [w, v] : known) {
    // No status has the value -1, so a refused word shows up as a mismatch.
    EXPECT_EQ(ParseUpdateStatus(w).value_or(-1), v) << w;
    EXPECT_EQ(LenientStatus(w), v) << w;
  }
  auto bad = ParseUpdateStatus("Finished");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "--status \"Finished\" 不合法：可选 todo / in_progress / done / discard");
  EXPECT_EQ(LenientStatus("Finished"), 0);
}

TEST(TagNames, TrimmedDistinctCaseKept) {
  // Trimming comes before the duplicate check, so " a " and "a" merge, while "A" stays because
  // case counts.
  EXPECT_EQ(NormalizeTagNames({" a ", "a", "A"}).value(), (std::vector<std::string>{"a", "A"}));
  // A blank name fails the whole list, including the valid "x".
  auto empty = NormalizeTagNames({"x", "  "});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "标签名不能为空");
}

TEST(TaskMap, NumberlessRootHasNullNumberAndNoParent) {
  domain::Task t;
  t.UUID = "u1";
  t.Title = "写周报";
  t.Points = 0.1;
  t.Status = domain::Status::Done;
  auto m = TaskToMap(t);
  EXPECT_TRUE(m["display_id"].is_null());
  EXPECT_FALSE(m.contains("parent_uuid"));
  EXPECT_FALSE(m.contains("description"));
  EXPECT_EQ(m["status"], "已完成");
  // No tags gives an empty array, unlike the parent and description, whose keys are left out.
  EXPECT_EQ(m["tags"], nlohmann::json::array());
  EXPECT_EQ(TaskLabel(t), "#- 写周报");
}

TEST(Freshness, Decision) {
  const int64_t now = kNow;
  struct Case {
    std::string name;
    FreshnessState st;
    std::string owner;
    // Seconds, while the state's times are milliseconds: 30000 is 30 s and within 120, 600000 is
    // 600 s and beyond it. 0 forces a pull and -1 forbids one.
    int64_t maxAge;
    bool pull, stale;
    std::string reason;
  };
  const FreshnessState never{0, 0, ""};
  const FreshnessState recent{now - 30000, 7, "me"};
  const FreshnessState old{now - 600000, 7, "me"};
  // A cursor without a pull time means a sync happened at an unknown moment, which is reported
  // differently from never synced.
  const FreshnessState cursorOnly{0, 7, ""};
  const Case cases[] = {
      {"never synced, default", never, "me", 120, false, true, "本库从未同步"},
      {"never synced, forced", never, "me", 0, true, false, ""},
      {"recent same owner", recent, "me", 120, false, false, ""},
      {"recent other owner pulls", recent, "you", 120, true, false, ""},
      {"old pulls", old, "me", 120, true, false, ""},
      {"no pull, recent", recent, "me", -1, false, false, ""},
      {"no pull, other owner", recent, "you", -1, false, true, "本地数据已过期"},
      {"no pull, old", old, "me", -1, false, true, "本地数据已过期"},
      {"no pull, cursor only", cursorOnly, "me", -1, false, true, "同步时刻未知"},
      {"forced, recent", recent, "me", 0, true, false, ""},
  };
  for (const auto& c : cases) {
    const auto d = DecideFreshness(c.st, std::nullopt, c.owner, c.maxAge, now);
    EXPECT_EQ(d.pull, c.pull) << c.name;
    EXPECT_EQ(d.stale, c.stale) << c.name;
    EXPECT_EQ(d.reason, c.reason) << c.name;
  }
  // A read error outranks the forced pull: the same state with 0 pulls in the table above.
  const auto broken = DecideFreshness(never, std::string("disk I/O error"), "me", 0, now);
  EXPECT_FALSE(broken.pull);
  EXPECT_EQ(broken.reason, "读取本地同步状态失败：disk I/O error");
}

TEST(Freshness, HumanLineAndAgeText) {
  // Units round down, so 59999 ms is 59 seconds and 86399999 ms is 23 hours. Negative ages, from a
  // pull time ahead of now, count as just synced.
  const std::pair<int64_t, std::string> ages[] = {
      {-5, "刚刚同步"},        {4999, "刚刚同步"},        {5000, "5 秒前同步"},        {59999, "59 秒前同步"},
      {60000, "1 分钟前同步"}, {3600000, "1 小时前同步"}, {86399999, "23 小时前同步"}, {86400000, "1 天前同步"}};
  for (const auto& [ms, text] : ages) EXPECT_EQ(FormatAgeText(ms), text) << ms;

  FreshnessMeta never{std::nullopt, 0, true, "本库从未同步"};
  EXPECT_EQ(FreshnessHumanLine(never, kNow), "本地数据：从未同步（可能不是最新）");
  // The nonzero second field is what separates an unknown time from never synced.
  FreshnessMeta failed{std::nullopt, 3, true, "自动拉取失败：同步服务未初始化"};
  EXPECT_EQ(FreshnessHumanLine(failed, kNow), "本地数据：同步时刻未知（自动拉取失败：同步服务未初始化，可能不是最新）");
  FreshnessMeta recent{kNow - 120000, 3, false, ""};
  EXPECT_EQ(FreshnessHumanLine(recent, kNow), "本地数据：2 分钟前同步");
  FreshnessMeta stale{kNow - 120000, 3, true, "本地数据已过期"};
  EXPECT_EQ(FreshnessHumanLine(stale, kNow), "本地数据：2 分钟前同步（本地数据已过期，可能已过期）");
  // This reason replaces the usual age text and suffix with a partial-pull line that names the
  // command to run.
  FreshnessMeta more{kNow, 3, true, "云端还有更多未拉取"};
  EXPECT_EQ(FreshnessHumanLine(more, kNow), "本地数据：刚刚拉取了部分变更（云端还有更多，可跑 vostrelcli sync 补齐）");
  EXPECT_EQ(FreshnessToMap(recent)["last_pull_at"], "2025-03-01T09:28:00+08:00");
  EXPECT_FALSE(FreshnessToMap(recent).contains("reason"));
}

}  // namespace
}  // namespace vostrel::cli::testing
