/*
 * Computes the task figures for statistics: counts by state and day, lists of due, completed and
 * overdue tasks, and per-day totals of completions, creations and workload. Shared SQL conditions
 * define what is visible, open, overdue or a leaf, and small helpers combine them with the
 * condition of each method. Times are in milliseconds, days are numbered from a given start, and
 * day ranges include their start but not their end. GetDashboardTotals gathers several of these
 * figures in one pass and relies on the same helpers, so a rule changed in one place must be
 * checked in the other.
 */
#include <ctime>
#include <string>
#include <unordered_set>

#include "core/base/gofmt.h"
#include "core/repository/sqlite/db/fragments.h"
#include "core/repository/sqlite/task/task_columns.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/repository/sqlite/task/task_repo_query.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

using namespace taskcols;

// Valid day offsets run from 0 to 13; offset 14 is already outside.
constexpr int64_t kWeeklyDays = 14;

// In SQL a null status makes this test null, so such a row does not pass as open.
constexpr std::string_view kOpen = "t.status NOT IN (2, 3)";
// A due date of 0 counts as not set and gives way to the start date: due 0 with start 500 yields
// 500. With neither set the result is 0 or null, and the users of this text drop both by testing
// for more than 0.
constexpr std::string_view kEffectiveDue = "COALESCE(NULLIF(t.due_date, 0), t.start_date)";
// Not a root: no tree row of the task without parent at depth 0.
constexpr std::string_view kNotRoot =
    "NOT EXISTS (SELECT 1 FROM task_tree tt_r WHERE tt_r.task_uuid = t.uuid AND tt_r.parent_task_uuid IS NULL "
    "AND tt_r.depth = 0)";
// The parenthesis is left open on purpose. The caller either closes it or first adds another
// condition on the child, t_l.
constexpr std::string_view kNoLiveChild =
    "NOT EXISTS (SELECT 1 FROM task_tree tt_l JOIN tasks t_l ON t_l.uuid = tt_l.task_uuid "
    "WHERE tt_l.parent_task_uuid = t.uuid AND t_l.deleted_at IS NULL";

// The text brings no placeholders of its own, so callers bind just the values of the conditions
// they add. It expects the tasks table under the alias t.
std::string liveVisible(const base::Ctx& ctx) {
  return "t.deleted_at IS NULL AND " + NotArchived(ctx, "t");
}

// A leaf as the counts see it: archived children still count.
std::string leafCount() {
  // Appended in place: GCC 12 takes the moved temporary of `string + ")"` for a copy out of bounds.
  std::string s(kNoLiveChild);
  s.push_back(')');
  return s;
}

// A leaf as the lists see it: children hidden by the archive switch do not count.
std::string leafList(const base::Ctx& ctx) {
  // The archive test goes inside the parenthesis and names t_l, so it filters the children and not
  // the task itself.
  return std::string(kNoLiveChild) + " AND " + NotArchived(ctx, "t_l") + ")";
}

// "2024-03-04 16:00:00" in UTC.
std::string utcText(int64_t ms) {
  // Rounds down for times before 1970 as well: -1 ms gives (-1 - 999) / 1000 = -1, the last second
  // of 1969, where plain division would give 0.
  const std::time_t secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// The condition is joined with AND, so one containing OR at its top level must come in
// parentheses. The binds must match its placeholders in order. No tree table is joined, so a task
// counts once however many tree rows it has.
base::Result<int64_t> countTasks(const base::Ctx& ctx, Db& db, const std::string& cond, const Binds& binds,
                                 std::string_view failed) {
  auto n = db.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM tasks t WHERE " + liveVisible(ctx) + " AND " + cond, binds);
  if (!n) {
    tclog::WithContext(ctx).Error(failed, "error", n.error());
    return base::Fail(n.error());
  }
  return n;
}

// Task-list rows of the tasks meeting `cond` (on `t` alone). With a limit the
// page is picked first, so only its rows get the derived columns.
base::Result<std::vector<domain::Task>> listTasks(const base::Ctx& ctx, TaskRepo& repo, const std::string& cond,
                                                  SqlArgs args, std::string_view order, int64_t limit,
                                                  std::string_view queryFailed, std::string_view scanFailed) {
  auto log = tclog::WithContext(ctx);
  const std::string where = " WHERE " + liveVisible(ctx) + " AND " + cond;
  std::string sql;
  // Zero or a negative limit selects the branch without a limit, which returns all matches.
  if (limit > 0) {
    // The limit's placeholder comes after those of the condition, so its value must be added last.
    // The arguments were passed by value, so the caller's copy stays as it was.
    args.add(limit);
    // The order is needed inside to choose the right rows and outside to return them sorted, since
    // the join does not promise to keep it. It should end in a unique column, or tied rows could
    // make the page vary.
    sql = taskListSelect() + " JOIN (SELECT t.id AS page_id FROM tasks t" + where + " ORDER BY " + std::string(order) +
          " LIMIT ?) page ON page.page_id = t.id ORDER BY " + std::string(order);
  } else {
    sql = taskListSelect() + where + " ORDER BY " + std::string(order);
  }
  auto rows = repo.db()->query(ctx, sql, args.binds());
  if (!rows) {
    log.Error(queryFailed, "error", rows.error());
    return base::Fail(rows.error());
  }
  auto tasks = repo.scanTaskTreeRows(ctx, *rows);
  if (!tasks) {
    log.Error(scanFailed, "error", tasks.error());
    return base::Fail(tasks.error());
  }
  return tasks;
}

// The creation groups (by day offset, ascending) within the two weeks, each logged.
std::map<int64_t, int64_t> creationsInRange(const base::Ctx& ctx,
                                            const std::vector<std::pair<int64_t, int64_t>>& groups) {
  auto log = tclog::WithContext(ctx);
  std::map<int64_t, int64_t> out;
  for (const auto& [day, n] : groups) {
    // Offsets outside the two weeks are still logged, but left out of the result.
    const bool inRange = day >= 0 && day < kWeeklyDays;
    log.Info("weekly creations group", "day_offset", day, "count", n, "in_range", inRange);
    if (inRange) out[day] = n;
  }
  // The size is the number of days that have creations, not the number of tasks created.
  log.Info("get weekly creations done", "result", out.size());
  return out;
}

// Rows of (day offset, count), every offset read.
base::Result<std::vector<std::pair<int64_t, int64_t>>> dayGroups(const base::Ctx& ctx, Db& db, std::string_view column,
                                                                 const std::string& cond, int64_t from,
                                                                 std::string_view failed) {
  const std::string col(column);
  std::vector<std::pair<int64_t, int64_t>> out;
  // Both placeholders take the start: one for the subtraction, one for the lower bound. With a
  // start of 0, a time of 90000000 falls on day 1, as whole-number division drops the rest. The
  // bound keeps offsets from going negative and drops null times. There is no upper bound, so
  // callers cut off later days, and the added condition must have no placeholders.
  auto st = db.each(ctx,
                    "SELECT (" + col + " - ?) / 86400000 AS day_offset, COUNT(*) FROM tasks t WHERE " +
                        liveVisible(ctx) + " AND " + leafCount() + " AND " + cond + " AND " + col +
                        " >= ? GROUP BY day_offset ORDER BY day_offset",
                    {from, from}, [&](const Row& r) -> base::Status {
                      out.emplace_back(r.int64(0), r.int64(1));
                      return {};
                    });
  if (!st) {
    tclog::WithContext(ctx).Error(failed, "error", st.error());
    return base::Fail(st.error());
  }
  return out;
}

// Adds a leaf's points to the days from `from` that its span covers (the
// later of start and planned start to the later of due and planned end), an
// equal share each; a task of one day (or less) puts all on that day.
void spreadPoints(std::map<int64_t, double>& out, int64_t from, int64_t days, int64_t plannedStart, int64_t plannedEnd,
                  int64_t start, int64_t due, int64_t centi) {
  // A value of 0 means a date is not set, so the planned dates are used just when they are set and
  // later.
  int64_t begin = start;
  if (plannedStart != 0 && plannedStart > begin) begin = plannedStart;
  int64_t end = due;
  if (plannedEnd != 0 && plannedEnd > end) end = plannedEnd;
  // With neither a due date nor a planned end there is no span to spread over.
  if (end == 0) return;
  // Days already past are cut off before the shares are worked out, so all the points fall on what
  // remains of the span.
  if (begin < from) begin = from;
  const int64_t spanDays = (end - begin) / kDayMs;
  const double points = static_cast<double>(centi) / 100.0;
  if (spanDays > 0) {
    // Both end days count, hence the plus one. Take a start two days before the first day, a due
    // date exactly three days after it, and 800 hundredths: the span is cut to days 0 to 3, and 8
    // points over 4 days add 2 to each.
    const double share = points / static_cast<double>(spanDays + 1);
    for (int64_t i = 0; i < days; ++i) {
      const int64_t dayStart = from + i * kDayMs;
      // Shares that fall beyond the last requested day are dropped, not moved into the window.
      if (dayStart >= begin && dayStart <= end) out[i] += share;
    }
  } else {
    // This branch also takes spans whose end lies before their begin. A begin two days and five
    // hours after the first day gives index 2; an index past the window adds nothing.
    const int64_t index = (begin - from) / kDayMs;
    if (index >= 0 && index < days) out[index] += points;
  }
}

// The workload's rows: not abandoned, ending on or after `from` (bound twice).
constexpr std::string_view kWorkloadRow = "t.status <> 3 AND (t.planned_end >= ? OR t.due_date >= ?)";

}  // namespace

// A status that no visible task has gets no entry, so a reader must treat a missing key as zero.
// The query names its index with INDEXED BY, and SQLite refuses the statement if that index is
// missing or cannot be used, so a change to the index has to be matched here.
base::Result<std::map<domain::Status, int64_t>> TaskRepo::CountByStatus(const base::Ctx& ctx) {
  const std::string visible = liveVisible(ctx);
  using Counts = std::map<domain::Status, int64_t>;
  // The visibility text depends on the context, so the same string is handed to stampedCount and
  // used in the query.
  return stampedCount<Counts>(ctx, statusCounts_, visible, [&]() -> base::Result<Counts> {
    Counts out;
    // From the list's index, which holds the archive flag and the status: no task row is read.
    auto st = db_->each(ctx,
                        "SELECT t.status, COUNT(*) FROM tasks t INDEXED BY idx_tasks_live_created WHERE " + visible +
                            " GROUP BY t.status",
                        {}, [&](const Row& r) -> base::Status {
                          // Adding instead of assigning keeps the total right if two groups
                          // convert to the same status.
                          out[static_cast<domain::Status>(r.int64(0))] += r.int64(1);
                          return {};
                        });
    if (!st) {
      tclog::WithContext(ctx).Error("task_repo count by status failed", "error", st.error());
      return base::Fail(st.error());
    }
    return out;
  });
}

// The limit is strict: a task whose date equals the start of the day is not overdue yet. Parents
// and roots are left out, so a tree adds its open leaves and not the tasks above them.
base::Result<int64_t> TaskRepo::CountOverdue(const base::Ctx& ctx, int64_t startOfDay) {
  auto n =
      db_->scalar<int64_t>(ctx,
                           "SELECT COUNT(*) FROM tasks t WHERE " + liveVisible(ctx) + " AND " + std::string(kOpen) +
                               " AND " + std::string(kEffectiveDue) + " > 0 AND " + std::string(kEffectiveDue) +
                               " < ? AND " + leafCount() + " AND " + std::string(kNotRoot),
                           {startOfDay});
  if (!n) {
    tclog::WithContext(ctx).Error("task_repo count overdue failed", "startOfDayUnix", startOfDay, "error", n.error());
    return base::Fail(n.error());
  }
  return n;
}

// Looks at the due date alone; unlike the overdue rule, it does not fall back to the start date.
base::Result<int64_t> TaskRepo::CountTodayTodo(const base::Ctx& ctx, int64_t dayStart, int64_t dayEnd) {
  return countTasks(ctx, *db_,
                    std::string(kOpen) + " AND t.due_date >= ? AND t.due_date < ? AND " + leafCount() + " AND " +
                        std::string(kNotRoot),
                    {dayStart, dayEnd}, "task_repo count today todo failed");
}

// There is no leaf or root test here, so a finished parent counts along with its finished
// children.
base::Result<int64_t> TaskRepo::CountTodayDone(const base::Ctx& ctx, int64_t dayStart, int64_t dayEnd) {
  return countTasks(ctx, *db_, "t.status = 2 AND t.completed_at >= ? AND t.completed_at < ?", {dayStart, dayEnd},
                    "task_repo count today done failed");
}

// Parents and roots count too, and GetDashboardTotals follows the same rule for its own figure.
base::Result<int64_t> TaskRepo::CountInProgress(const base::Ctx& ctx) {
  return countTasks(ctx, *db_, "t.status = 1", {}, "task_repo count in progress failed");
}

// The parentheses keep the shared overlap text together as one condition. Its four placeholders
// take the end of the day before the start, twice over, so the order of the binds must not be
// changed to match the other counts.
base::Result<int64_t> TaskRepo::CountSpanToday(const base::Ctx& ctx, int64_t dayStart, int64_t dayEnd) {
  return countTasks(ctx, *db_,
                    std::string(kOpen) + " AND (" + std::string(kSpanOverlapsDay) + ") AND " + leafCount() + " AND " +
                        std::string(kNotRoot),
                    {dayEnd, dayStart, dayEnd, dayStart}, "task_repo count span today failed");
}

// Counts by start date whatever the due date is, so one task can be part of this count and of
// CountTodayTodo.
base::Result<int64_t> TaskRepo::CountStartingToday(const base::Ctx& ctx, int64_t dayStart, int64_t dayEnd) {
  return countTasks(ctx, *db_,
                    std::string(kOpen) + " AND t.start_date >= ? AND t.start_date < ? AND " + leafCount() + " AND " +
                        std::string(kNotRoot),
                    {dayStart, dayEnd}, "task_repo count starting today failed");
}

// Leaves out status 2 alone, so tasks with status 3 are listed, and a root without visible
// children is listed as well. The result can therefore be longer than the number from
// CountTodayTodo.
base::Result<std::vector<domain::Task>> TaskRepo::ListTodayLeafTasks(const base::Ctx& ctx, int64_t dayStart,
                                                                     int64_t dayEnd, int64_t limit) {
  SqlArgs args;
  args.add(dayStart, dayEnd);
  return listTasks(ctx, *this, "t.status <> 2 AND t.due_date >= ? AND t.due_date < ? AND " + leafList(ctx), args,
                   "t.due_date ASC, t.id ASC", limit, "task_repo list today leaf tasks failed",
                   "task_repo list today leaf tasks scan failed");
}

// Newest completion first. The 0 passed as limit asks for the whole range.
base::Result<std::vector<domain::Task>> TaskRepo::GetCompletedLeafTasks(const base::Ctx& ctx, int64_t from,
                                                                        int64_t to) {
  SqlArgs args;
  args.add(from, to);
  return listTasks(ctx, *this, "t.status = 2 AND t.completed_at >= ? AND t.completed_at < ? AND " + leafList(ctx), args,
                   "t.completed_at DESC, t.id DESC", 0, "task_repo get completed leaf tasks failed",
                   "task_repo get completed leaf tasks scan failed");
}

// Unlike ListTodayLeafTasks this requires an open task, so both status 2 and status 3 are left
// out.
base::Result<std::vector<domain::Task>> TaskRepo::GetPlannedLeafTasks(const base::Ctx& ctx, int64_t from, int64_t to) {
  SqlArgs args;
  args.add(from, to);
  return listTasks(ctx, *this, std::string(kOpen) + " AND t.due_date >= ? AND t.due_date < ? AND " + leafList(ctx),
                   args, "t.due_date ASC, t.id ASC", 0, "task_repo get planned leaf tasks failed",
                   "task_repo get planned leaf tasks scan failed");
}

base::Result<std::vector<domain::Task>> TaskRepo::ListOverdueTasks(const base::Ctx& ctx, int64_t startOfDay,
                                                                   int64_t limit) {
  // Open tasks only, by the date that makes them overdue, as CountOverdue
  // counts them (parents and roots are listed too).
  SqlArgs args;
  // The effective date appears twice in the condition, but just the upper bound has a placeholder,
  // so one value is enough.
  args.add(startOfDay);
  return listTasks(
      ctx, *this,
      std::string(kOpen) + " AND " + std::string(kEffectiveDue) + " > 0 AND " + std::string(kEffectiveDue) + " < ?",
      args, std::string(kEffectiveDue) + " ASC, t.id ASC", limit, "task_repo list overdue tasks query failed",
      "task_repo list overdue tasks scan failed");
}

// Counts leaves by the day they were completed. Days without completions have no entry, and days
// from offset 14 on are dropped here because the query has no upper bound.
base::Result<std::map<int64_t, int64_t>> TaskRepo::GetWeeklyCompletion(const base::Ctx& ctx, int64_t from) {
  auto groups =
      dayGroups(ctx, *db_, "t.completed_at", "t.status = 2", from, "task_repo get weekly completion query failed");
  if (!groups) return base::Fail(groups.error());
  std::map<int64_t, int64_t> out;
  for (const auto& [day, n] : *groups)
    if (day >= 0 && day < kWeeklyDays) out[day] = n;
  return out;
}

base::Result<std::map<int64_t, int64_t>> TaskRepo::GetWeeklyCreations(const base::Ctx& ctx, int64_t from) {
  auto log = tclog::WithContext(ctx);
  log.Info("get weekly creations start", "mondayStart", from, "mondayStart_utc", utcText(from));
  // The condition 1 is always true in SQL; it fills the place after AND, since creations need no
  // further test.
  auto groups = dayGroups(ctx, *db_, "t.created_at", "1", from, "task_repo get weekly creations query failed");
  if (!groups) return base::Fail(groups.error());
  return creationsInRange(ctx, *groups);
}

// Maps day offsets from 0 up to days - 1 to points; days that no task covers have no entry. An
// empty assignee means the tasks of everyone.
base::Result<std::map<int64_t, double>> TaskRepo::GetFutureWorkload(const base::Ctx& ctx, int64_t from, int64_t days,
                                                                    std::string_view assigneeUUID) {
  auto log = tclog::WithContext(ctx);
  // Leaves only, tested where the rows are read: a count of every parent's
  // children read each child row.
  std::string sql =
      "SELECT COALESCE(t.planned_start, 0), COALESCE(t.planned_end, 0), COALESCE(t.start_date, 0), "
      "COALESCE(t.due_date, 0), COALESCE(t.points_centi, 0) FROM tasks t WHERE " +
      liveVisible(ctx) + " AND " + std::string(kWorkloadRow) + " AND " + leafCount();
  // The workload condition compares two dates with the start, so the start is bound twice.
  Binds binds{from, from};
  if (!assigneeUUID.empty()) {
    // Added at the end of the text, so its value is also bound last.
    sql += " AND t.assignee_uuid = ?";
    binds.add(assigneeUUID);
  }
  auto rows = db_->query(ctx, sql, binds);
  if (!rows) {
    log.Error("task_repo get future workload query failed", "error", rows.error());
    return base::Fail(rows.error());
  }
  std::map<int64_t, double> out;
  while (true) {
    auto more = rows->next();
    if (!more) {
      log.Error("task_repo get future workload rows error", "error", more.error());
      return base::Fail(more.error());
    }
    if (!*more) break;
    // The select turns null dates and points into 0, the value spreadPoints reads as not set.
    int64_t plannedStart = 0, plannedEnd = 0, start = 0, due = 0, centi = 0;
    if (auto s = rows->row().scan(plannedStart, plannedEnd, start, due, centi); !s) {
      log.Error("task_repo get future workload scan failed", "error", s.error());
      return base::Fail(s.error());
    }
    spreadPoints(out, from, days, plannedStart, plannedEnd, start, due, centi);
  }
  return out;
}

// Gives the results of CountInProgress, GetWeeklyCreations and GetFutureWorkload without an
// assignee from one read of the tasks. Parents are collected first because the second read needs
// the complete set.
base::Result<repository::DashboardTotals> TaskRepo::GetDashboardTotals(const base::Ctx& ctx, int64_t from,
                                                                       int64_t days) {
  auto log = tclog::WithContext(ctx);
  log.Info("get weekly creations start", "mondayStart", from, "mondayStart_utc", utcText(from));
  // The tasks with a live child, found from the distinct parents of the tree
  // rows: the pass below then tests each task against this set instead of
  // looking for its children.
  std::unordered_set<int64_t> parents;
  // Uses the same rule as leafCount: a child that is archived but not deleted still makes its task
  // a parent. CROSS JOIN makes SQLite go through the distinct parents first and look up each one's
  // task.
  auto st =
      db_->each(ctx,
                "SELECT tp.id FROM (SELECT DISTINCT tt.parent_task_uuid AS p FROM task_tree tt WHERE "
                "tt.parent_task_uuid IS NOT NULL) d CROSS JOIN tasks tp ON tp.uuid = d.p WHERE EXISTS (SELECT 1 "
                "FROM task_tree tt_l JOIN tasks t_l ON t_l.uuid = tt_l.task_uuid WHERE tt_l.parent_task_uuid = d.p "
                "AND t_l.deleted_at IS NULL)",
                {}, [&](const Row& r) -> base::Status {
                  parents.insert(r.int64(0));
                  return {};
                });
  if (!st) {
    log.Error("task_repo get dashboard totals parents failed", "error", st.error());
    return base::Fail(st.error());
  }
  // In the order of the workload's own read, so its sums come out the same.
  const std::string workload(kWorkloadRow);
  // A row is read if it matters to at least one figure, so the columns must tell which ones. The
  // day offset is null for tasks created before the start, and the workload flag repeats the
  // condition from the WHERE part.
  const std::string sql =
      "SELECT t.id, t.status, CASE WHEN t.created_at >= ? THEN (t.created_at - ?) / 86400000 END, CASE WHEN " +
      workload +
      " THEN 1 ELSE 0 END, COALESCE(t.planned_start, 0), COALESCE(t.planned_end, 0), COALESCE(t.start_date, 0), "
      "COALESCE(t.due_date, 0), COALESCE(t.points_centi, 0) FROM tasks t WHERE " +
      liveVisible(ctx) + " AND (t.status = 1 OR t.created_at >= ? OR " + workload + ") ORDER BY t.id";
  repository::DashboardTotals out;
  std::map<int64_t, int64_t> created;
  // The start is bound seven times: two for the day offset, two for the workload flag, one for the
  // creation bound and two for the workload condition.
  st = db_->each(ctx, sql, {from, from, from, from, from, from, from}, [&](const Row& r) -> base::Status {
    // Must stay ahead of the parent test, because tasks in progress are counted whether or not
    // they have children.
    if (r.int64(1) == 1) ++out.InProgress;
    // From here on leaves alone count; returning an empty status moves on to the next row.
    if (parents.contains(r.int64(0))) return {};
    // A null offset means the row was read for another figure, so it must not be counted as
    // created on day 0.
    if (!r.isNull(2)) ++created[r.int64(2)];
    if (r.int64(3) == 1)
      spreadPoints(out.FutureWorkload, from, days, r.int64(4), r.int64(5), r.int64(6), r.int64(7), r.int64(8));
    return {};
  });
  if (!st) {
    log.Error("task_repo get dashboard totals failed", "error", st.error());
    return base::Fail(st.error());
  }
  // The map is sorted by key, which gives creationsInRange its groups in ascending day order, and
  // that call drops the offsets from 14 on.
  out.WeeklyCreations = creationsInRange(ctx, std::vector<std::pair<int64_t, int64_t>>(created.begin(), created.end()));
  return out;
}

}  // namespace vostrel::sqlite
