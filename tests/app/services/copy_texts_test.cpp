// The clipboard texts of a task and of log and statistics rows.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/services/copy_texts.h"
#include "app/support/json_dates.h"

namespace vostrel::app {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Keys in extra replace or add to the base ones at the top level, so a test names just what it
// cares about.
Task task(json extra = json::object()) {
  json j{{"id", 1}, {"uuid", "u-1"}, {"title", "写周报"}, {"created_at", 1741327509000}, {"updated_at", 1741327509000}};
  j.update(extra);
  return Task::fromJson(j);
}

json tag(int id, const std::string& name) {
  return json{{"id", id}, {"name", name}, {"created_at", 1741327509000}, {"updated_at", 1741327509000}};
}

// "up" marks a predecessor and "down" a successor. The uuid is derived from the number, so 3 gives
// "d3".
DependencyItem dep(const std::string& dir, std::int64_t n, TaskStatus s, const std::string& title) {
  DependencyItem d;
  d.direction = dir;
  d.displayId = n;
  d.status = s;
  d.title = title;
  d.taskUuid = fmt::format("d{}", n);
  return d;
}

// nullopt means the dependencies were not loaded, and the text says so; an empty list, tested
// below, drops the section. A missing display id prints as "#-". The points 0.25 must become 0.3,
// whereas plain one-decimal formatting rounds this exact half to 0.2.
TEST(TaskCopyTextTest, ABareTaskWithoutLoadedDependencies) {
  EXPECT_EQ(buildTaskCopyText({}, std::nullopt, task({{"points", 0.25}}), nullptr),
            "写周报 (#-)\nuuid: u-1\n---\n状态: 待办\n工作量: 0.3 人天\n---\n依赖: 未加载，本次未能带上\n");
}

TEST(TaskCopyTextTest, EveryPartInItsPlace) {
  // The dates are built in local time, so the expected days hold in whatever time zone the test
  // runs.
  const Task t = task({{"display_id", 12},
                       {"status", 1},
                       {"points", 2},
                       {"start_date", unixOf(QDateTime(QDate(2025, 3, 7), QTime(9, 0), Qt::LocalTime))},
                       {"due_date", unixOf(QDateTime(QDate(2025, 3, 9), QTime(18, 0), Qt::LocalTime))},
                       {"tags", json::array({tag(1, "工作"), tag(2, "急")})},
                       {"description", "  见 @[李雷](m1)  \n"}});
  // Ancestors arrive nearest first and are printed from the root down, hence the reversed path.
  // The dependencies below are likewise given successor first but printed predecessor first.
  const std::vector<AncestorInfo> ancestors{{5, "父"}, {1, "根"}};
  const std::vector<DependencyItem> deps{dep("down", 3, TaskStatus::done, "后一"), dep("up", 2, TaskStatus::todo, "前一")};
  // Matches only the trimmed description and otherwise puts "?" in front, so text handed over with
  // its outer spaces would fail the comparison.
  auto plain = [](const std::string& s) { return s == "见 @[李雷](m1)" ? std::string("见 @李雷") : "?" + s; };
  EXPECT_EQ(buildTaskCopyText(ancestors, deps, t, plain),
            "写周报 (#12)\nuuid: u-1\n---\n路径: 根 (#1) > 父 (#5)\n状态: 进行中\n开始: 2025-03-07\n"
            "截止: 2025-03-09\n工作量: 2.0 人天\n标签: 工作, 急\n---\n依赖:\n  前置:\n    - #2 待办 前一 (d2)\n"
            "  后置:\n    - #3 已完成 后一 (d3)\n---\n见 @李雷\n");
  // Only successors: no predecessor block; an empty list: no section at all.
  const std::string down = buildTaskCopyText({}, std::vector{deps[0]}, task(), nullptr);
  EXPECT_EQ(down.find("前置"), std::string::npos);
  EXPECT_NE(down.find("  后置:\n"), std::string::npos);
  EXPECT_EQ(buildTaskCopyText({}, std::vector<DependencyItem>{}, task(), nullptr).find("依赖"), std::string::npos);
}

TEST(RowCopyTest, ContextsAndRowKeysInOrder) {
  const CopyWindow w{1000, 2000};
  // Insertion order has to survive, so b stays before a. The old context is overwritten, not kept
  // beside the new one.
  ordered_json row;
  row["b"] = 1;
  row["a"] = 2;
  row["context"] = "old";
  EXPECT_EQ(buildCopyJson(5, StatsRange::days7, row, "RPC 访问统计", "page-Rp3cL0gSt4t5vWx", w),
            R"({"b":1,"a":2,"context":{"screen":"RPC 访问统计","screen_route":"page-Rp3cL0gSt4t5vWx","tab":"明细",)"
            R"("range_key":"days7","range_label":"近7天","since":1000,"until":2000,"copied_at":5}})");
  const std::string stat = buildStatCopyJson(5, StatsRange::months3, 3, "耗时", row, "s", "r", w);
  // The prefix shows that context directly follows the row's own keys, so rank and rank_by come
  // after it.
  EXPECT_EQ(stat.rfind(R"({"b":1,"a":2,"context":{"screen":"s")", 0), 0u);
  const ordered_json parsed = ordered_json::parse(stat);
  EXPECT_EQ(parsed["rank"], 3);
  EXPECT_EQ(parsed["rank_by"], "耗时");
  EXPECT_EQ(parsed["context"]["tab"], "统计");
  EXPECT_EQ(parsed["context"]["range_label"], "近3个月");

  EXPECT_EQ(ordered_json::parse(buildEntryCopyJson(5, StatsRange::today, R"({"id":9})", "s", "r", w))["context"]["tab"],
            "明细");
  // Valid JSON that is not an object and text that does not parse raise different exception types,
  // so a caller has to expect both.
  EXPECT_THROW((void)buildEntryCopyJson(5, StatsRange::today, "[1,2]", "s", "r", w), std::invalid_argument);
  EXPECT_THROW((void)buildEntryCopyJson(5, StatsRange::today, "not json", "s", "r", w), nlohmann::json::exception);
}

TEST(RowCopyTest, TheTextCopyEndsTheWindowAtItsLastMoment) {
  // The clock says 14:05, yet the printed window runs to 23:59:59: today covers the whole day and
  // does not stop at the present moment.
  const QDateTime now(QDate(2025, 3, 7), QTime(14, 5), Qt::LocalTime);
  const CopyWindow today = statsWindow(StatsRange::today, now);
  EXPECT_EQ(renderStatCopyText(42, 1, "次数", "Task.List", today),
            "Task.List\n2025-03-07 00:00:00 ~ 2025-03-07 23:59:59\n次数: 42 · 榜单第 1 名（按次数）");
}

}  // namespace
}  // namespace vostrel::app
