// Filter requests into the tasks tab, batch date changes, dependencies, progress texts, the title
// limit, the star toggle and the navigation guard.
#include <gtest/gtest.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "app/services/list_actions.h"
#include "app/services/task_rules.h"

namespace vostrel::app {
namespace {

using json = nlohmann::json;

// The title equals the uuid, so a test can tell tasks apart by either. A children count above zero
// makes a parent, and a nonzero dateLock locks the dates.
Task task(const std::string& uuid, int children = 0, int dateLock = 0, bool star = false) {
  return Task::fromJson(json{{"id", 1},
                             {"uuid", uuid},
                             {"created_at", 1741327509000},
                             {"updated_at", 1741327509000},
                             {"title", uuid},
                             {"children_count", children},
                             {"date_lock", dateLock},
                             {"star", star}});
}

// Sets just the two fields that grouping and progress depend on here.
DependencyItem dep(const std::string& dir, TaskStatus s) {
  DependencyItem d;
  d.direction = dir;
  d.status = s;
  return d;
}

TEST(TabFilterRequestTest, OnlyRealConditionsCount) {
  TabFilterRequest r;
  // The leaf flag, the parent and its ancestors say where to look, not what to filter by, so even
  // all three together don't count as a condition.
  r.leafOnly = true;
  r.parentUUID = "p";
  r.ancestorChain.push_back(
      Task::fromJson({{"id", 1}, {"uuid", "root"}, {"title", "Inbox"}, {"created_at", 0}, {"updated_at", 0}}));
  EXPECT_FALSE(r.hasFilterConditions());
  // The query is judged after trimming: blanks and tabs alone are no condition, while " x " is
  // one.
  r.searchQuery = "  \t";
  EXPECT_FALSE(r.hasFilterConditions());
  r.searchQuery = " x ";
  EXPECT_TRUE(r.hasFilterConditions());
  TabFilterRequest tag;
  tag.tagUUID = "t";
  EXPECT_TRUE(tag.hasFilterConditions());
  TabFilterRequest day;
  day.dateFilter = DateFilter{"created_on", QDateTime::currentDateTime()};
  EXPECT_TRUE(day.hasFilterConditions());
}

TEST(TabFilterRequestTest, PeriodLabelsBecomeKeys) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "all"},    {"全部", "all"},          {"今天", "today"},    {"近7天", "near_7d"},
      {"近30天", "near_30d"},   {"未安排", "noschedule"}, {"过期", "overdue"},  {"已过期", "overdue"},
      {"near_30d", "near_30d"}, {"whatever", "whatever"},
  };
  // A missing label means every period. Keys and unknown texts pass through unchanged, so a value
  // that is already normalized can be normalized again.
  for (const auto& [in, want] : cases) EXPECT_EQ(normalizeFilterPeriod(in), want) << in.value_or("<none>");
}

TEST(TabFilterRequestTest, FilterStatesFromRequests) {
  FilterRequestFields plain;
  plain.period = "今天";
  plain.tagUUID = "t1";
  plain.tagLabel = "工作";
  // Without a date filter, the request's period is translated and the statuses are the two open
  // ones. Both kinds of task are kept, because leafOnly isn't set.
  FilterState s = filterStateFromRequest(plain);
  EXPECT_EQ(s.period, "today");
  EXPECT_EQ(s.statuses, (FilterLabels{"待办", "进行中"}));
  EXPECT_EQ(s.parentChild, (FilterLabels{"父任务", "子任务"}));
  EXPECT_EQ(s.tagLabel, "工作");
  EXPECT_EQ(s.sortBy, "plannedEnd");
  EXPECT_TRUE(s.sortAsc);

  struct Case {
    std::string kind;
    FilterLabels statuses;
  };
  // The statuses follow the kind of date: completed_on needs the finished tasks, created_on takes
  // all four because a task in any state was created once, and the other two stay with the open
  // ones.
  const Case cases[] = {
      {"completed_on", {"已完成"}},
      {"span_contains", {"待办", "进行中"}},
      {"start_date_on", {"待办", "进行中"}},
      {"created_on", {"待办", "进行中", "已完成", "放弃"}},
  };
  for (const auto& c : cases) {
    FilterRequestFields f;
    f.period = "today";  // a date filter always lists every period
    f.leafOnly = true;
    f.dateFilter = DateFilter{c.kind, QDateTime::currentDateTime()};
    FilterState d = filterStateFromRequest(f);
    EXPECT_EQ(d.period, "all") << c.kind;
    EXPECT_EQ(d.statuses, c.statuses) << c.kind;
    // leafOnly narrows the list to subtasks, whatever the kind of date filter.
    EXPECT_EQ(d.parentChild, FilterLabels{"子任务"});
  }
}

TEST(BatchDateTest, TargetsAndSkipsInSelectionOrder) {
  // Here p has two children and a lock, l has a lock alone, and a and b can be changed.
  const std::vector<Task> loaded{task("a"), task("p", 2, 1), task("l", 0, 1), task("b")};
  BatchDateTargets t = splitBatchDateTargets(loaded, {"b", "gone", "p", "l", "a"});
  // The result follows the selection and not the loaded list, so b comes before a. "gone" is
  // selected but not loaded; it is left out and counted in neither of the skip numbers.
  EXPECT_EQ(t.uuids, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(t.parentsSkipped, 1);  // a locked parent counts as a parent
  EXPECT_EQ(t.lockedSkipped, 1);

  struct Case {
    int selected, locked, parents, targets, updated;
    std::string want;
  };
  // The first five cases have no targets, so the text gives the reason: parents and locks, one of
  // the two, nothing selected, or selected tasks that no longer exist. With targets, the number of
  // updated tasks decides: 0 is a failure, otherwise it is named and followed by the skipped
  // parents and locked tasks that aren't zero.
  const Case cases[] = {
      {3, 1, 2, 0, 0, "所选任务中有 2 个父任务、1 个已锁定，均无法修改日期"},
      {2, 2, 0, 0, 0, "所选任务的日期均已锁定"},
      {2, 0, 2, 0, 0, "所选任务均为父任务，无法修改日期"},
      {0, 0, 0, 0, 0, "没有选中任务"},
      {5, 0, 0, 0, 0, "所选任务已不存在，请刷新后重试"},
      {3, 0, 0, 3, 0, "修改日期失败，请重试"},
      {3, 0, 0, 3, 3, "已更新 3 项任务的日期"},
      {5, 1, 2, 2, 2, "已更新 2 项任务的日期，跳过 2 个父任务，跳过 1 个已锁定任务"},
      {3, 1, 0, 2, 1, "已更新 1 项任务的日期，跳过 1 个已锁定任务"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(batchDateUpdateMessage(c.selected, c.locked, c.parents, c.targets, c.updated), c.want);
  }
}

TEST(DependencyTest, EndpointsGroupsAndProgress) {
  // The first endpoint is the task that comes before, the second the one that depends on it.
  // Adding "other" as up therefore puts it first, and as down it puts "me" first.
  EXPECT_EQ(resolveDependencyEndpoints("me", "up", "other"), (DependencyEndpoints{"other", "me"}));
  EXPECT_EQ(resolveDependencyEndpoints("me", "down", "other"), (DependencyEndpoints{"me", "other"}));
  try {
    (void)resolveDependencyEndpoints("me", "sideways", "other");
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& e) {
    // The message has to name the parameter, the accepted values and the value that was passed.
    EXPECT_NE(std::string(e.what()).find("direction"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("只支持 up / down"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("sideways"), std::string::npos);
  }

  // Only the exact text "up" goes into the upper group. "UP" in capitals lands in the lower one
  // next to "down", so each group ends up with two items.
  DependencyGroups g = groupDependencies({dep("up", TaskStatus::done), dep("down", TaskStatus::todo),
                                          dep("UP", TaskStatus::inProgress), dep("up", TaskStatus::discard)});
  EXPECT_EQ(g.up.size(), 2u);
  EXPECT_EQ(g.down.size(), 2u);
  EXPECT_EQ(g.upProgress().total, 2);
  // One done and one discarded item give 2 in total but a ratio of 1.0: the discarded one is
  // counted, yet it doesn't hold the progress back.
  EXPECT_EQ(g.upProgress().ratio(), 1.0);
  EXPECT_EQ(g.downProgress().open, 2);
  EXPECT_FALSE(g.isEmpty());
  EXPECT_TRUE(groupDependencies({}).isEmpty());

  DependencyGroupProgress abandoned =
      DependencyGroupProgress::of({dep("up", TaskStatus::discard), dep("up", TaskStatus::discard)});
  EXPECT_EQ(abandoned.total, 2);
  // With discarded items alone nothing is left to measure, so the ratio is 0.0 instead of complete
  // or the result of a division by zero.
  EXPECT_EQ(abandoned.ratio(), 0.0);

  // No tasks downstream means no message at all, which is different from an empty text.
  EXPECT_EQ(dependencyWarningMessage(0), std::nullopt);
  EXPECT_EQ(dependencyWarningMessage(3), "已保存 · 该任务有 3 个下游任务，完成时间变化可能影响它们");
}

TEST(ProgressTextTest, WholeEndsAndOneDecimalBetween) {
  // Exact or exceeded ends, and NaN, give a whole "0%" or "100%". Values in between keep one
  // decimal even if they round to an end: 0.9995 is 99.95 percent and shows as "100.0%", 0.00001
  // as "0.0%". The half in 0.0125, or 1.25 percent, is rounded up to 1.3.
  const std::pair<double, std::string> cases[] = {
      {0.0, "0%"},   {1.0, "100%"},       {1.2, "100%"},      {-3, "0%"},
      {NAN, "0%"},   {0.9995, "100.0%"},  {0.5, "50.0%"},     {0.00001, "0.0%"},
      {0.0125, "1.3%"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(formatProgressPercent(in), want) << in;
}

TEST(ParentRefreshTest, TheFallbackRunsOnlyAfterAPrimaryFailure) {
  std::vector<std::string> reported;
  auto report = [&](const CoreError& e) { reported.push_back(e.message); };
  // Both helpers return a function and not a future, so a fetch starts only if the code under test
  // calls it.
  auto fetched = [](const std::string& uuid) { return [uuid] { return Future<Task>::done(task(uuid)); }; };
  auto failing = [](const std::string& msg) {
    return [msg] { return Future<Task>::done(std::unexpected(CoreError::plain(msg))); };
  };

  // The fallback is the first argument and the primary fetch the last, the reverse of the order in
  // which they are tried.
  auto a = fetchParentTaskForRefresh(fetched("fallback"), report, fetched("primary")).result();
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->task.uuid(), "primary");
  EXPECT_FALSE(a->fromFallback);

  auto b = fetchParentTaskForRefresh(fetched("fallback"), report, failing("no parent")).result();
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->task.uuid(), "fallback");
  EXPECT_TRUE(b->fromFallback);
  // The primary error goes to the report function even though the fallback saves the result. The
  // earlier successful fetch left nothing in this list.
  EXPECT_EQ(reported, std::vector<std::string>{"no parent"});

  auto c = fetchParentTaskForRefresh(failing("both"), report, failing("first")).result();
  ASSERT_FALSE(c.has_value());
  // If both fail, the caller gets the fallback's error, not the first one.
  EXPECT_EQ(c.error().message, "both");
}

TEST(TitleLimitTest, CountsCodePointsAfterTrimming) {
  // 24 letters and one emoji are 25 code points, although the emoji takes four bytes in UTF-8 and
  // the string is 28 bytes long. A count of bytes would put it over the limit of 25.
  const std::string emoji25 = std::string(24, 'x') + "😀";
  EXPECT_EQ(title_limit::runeCount(emoji25 + "   "), 25);
  // Exactly 25 after trimming is still allowed; one more character, as in the next line, is over.
  EXPECT_FALSE(title_limit::isOver(25, std::string(25, 'a') + "  \n"));
  EXPECT_TRUE(title_limit::isOver(25, emoji25 + "y"));
  // A missing limit means unlimited, both for the check and for the message.
  EXPECT_FALSE(title_limit::isOver(std::nullopt, std::string(1000, 'a')));
  EXPECT_EQ(title_limit::overLimitMessage(std::nullopt, std::string(1000, 'a')), std::nullopt);
  EXPECT_EQ(title_limit::overLimitMessage(25, "短"), std::nullopt);
  // The message gives the count in characters: the title has 4, though it takes 12 bytes in UTF-8.
  EXPECT_EQ(title_limit::overLimitMessage(3, "四个汉字"), "标题最多 3 字符，当前 4 字符");
}

TEST(StarToggleTest, StarringStampsTheTimeAndUnstarringClearsIt) {
  const QDateTime now(QDate(2025, 3, 7), QTime(9, 0), Qt::LocalTime);
  Task starred = starToggled(task("a"), now);
  EXPECT_TRUE(starred.star());
  EXPECT_EQ(starred.starredAt(), now);
  // The later time passed here has no effect, because removing the star clears the stamp instead
  // of moving it.
  Task plain = starToggled(starred, now.addDays(1));
  EXPECT_FALSE(plain.star());
  EXPECT_EQ(plain.starredAt(), std::nullopt);
}

TEST(NavigationGuardTest, OneNavigationAtATimeAndAFailureIsSwallowed) {
  std::vector<std::string> lines;
  // The writer is global and refers to the local list of lines, so it has to be removed at the end
  // of the test, before that list goes away.
  AppLogger::setConsoleWriter([&](const std::string& l) { lines.push_back(l); });
  auto has = [&](const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
  };
  NavigationGuard g;
  const BoundLogger log("trace0000001");
  // Kept open so that the first navigation is still running when the second one asks.
  Promise<Unit> first;
  Future<Unit> a = g.guard(log, "open", [&] { return first.future(); });
  int ranSecond = 0;
  Future<Unit> b = g.guard(log, "open", [&] {
    ++ranSecond;
    return Future<Unit>::done(ok());
  });
  // The skipped call gets a future that is already complete, so a caller waiting on it doesn't
  // hang, and its function isn't run.
  EXPECT_TRUE(b.ready());
  EXPECT_EQ(ranSecond, 0);
  EXPECT_TRUE(has("[NAV-GUARD] open: START"));
  EXPECT_TRUE(has("[NAV-GUARD] open: SKIP (already navigating)"));
  first.reject(CoreError::plain("page gone"));
  ASSERT_TRUE(a.ready());
  // The rejection is logged and turned into a success, so the caller sees no error. The guard is
  // also released, and the navigation after it can run.
  EXPECT_TRUE(a.result().has_value());
  EXPECT_TRUE(has("[NAV-GUARD] open: ERROR page gone | "));
  EXPECT_FALSE(g.navigating());
  (void)g.guard(log, "again", [&] {
    ++ranSecond;
    return Future<Unit>::done(ok());
  });
  EXPECT_EQ(ranSecond, 1);
  EXPECT_TRUE(has("[NAV-GUARD] again: DONE"));

  // The screen holding the guard goes before its navigation ends.
  auto held = std::make_unique<NavigationGuard>();
  Promise<Unit> late;
  Future<Unit> c = held->guard(log, "late", [&] { return late.future(); });
  // The guard is destroyed while its navigation is still open. The completion that follows
  // therefore can't rely on the guard being there, yet it still has to log the end and complete
  // the caller's future.
  held.reset();
  late.resolve(Unit{});
  EXPECT_TRUE(c.ready());
  EXPECT_TRUE(has("[NAV-GUARD] late: DONE"));
  AppLogger::setConsoleWriter(nullptr);
}

}  // namespace
}  // namespace vostrel::app
