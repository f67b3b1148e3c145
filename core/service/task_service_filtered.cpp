/*
 * Lists and counts tasks for a filter, leaving the search to SQL where it can and evaluating it in
 * memory when it has operators. ListFilteredTasks reads the rows, attaches tags and emojis and
 * flags tasks that start before a predecessor is due. CountMatchingTasks goes through it when a
 * search has to be evaluated, and otherwise asks the repository for the number. In the evaluated
 * case paging moves out of SQL, so rows are read, decorated, filtered, cut and flagged in that
 * order. The last two methods prune a task tree by a simpler text or number match.
 */
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/domain/appenv.h"
#include "core/model/time.h"
#include "core/service/search_query.h"
#include "core/service/task_service.h"
#include "core/service/text.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {
namespace {

bool isNumberSearch(std::string_view s) {
  // Only the first character counts, so "#abc" is a number search too and a later parse of it may
  // give no number.
  return !s.empty() && (s.front() == '#' || s.front() == '@');
}

// Whether the search needs the in-memory evaluation of the query language.
bool needsEvaluation(const base::Ctx& ctx, std::string_view search) {
  // A search that begins with # or @ stays with SQL whatever follows it, since operators further
  // on are never looked for.
  if (search.empty() || isNumberSearch(search)) return false;
  return HasSearchOperators(TokenizeSearchQuery(ctx, search));
}

// Go's %v of a map[string]int: keys in order.
std::string mapText(const std::map<std::string, int64_t>& m) {
  // Two reasons counted as title 2 and desc 1 give "map[desc:1 title:2]"; an empty map gives
  // "map[]".
  std::string out = "map[";
  bool first = true;
  for (const auto& [k, v] : m) {
    if (!first) out += ' ';
    first = false;
    out += k + ":" + std::to_string(v);
  }
  return out + "]";
}

}  // namespace

std::optional<int64_t> TaskService::dateConflictStartDay(const domain::Task& task) {
  if (task.Status != domain::Status::Todo && task.Status != domain::Status::InProgress) return std::nullopt;
  if (task.StartDate.IsZero()) return std::nullopt;
  return dayNumberOf(task.StartDate.UnixMilli());
}

int64_t TaskService::dayNumberOf(int64_t ms) {
  // The shift comes first so that days change at midnight of the app's offset, not at midnight
  // UTC. Start and due dates both have to pass through here, or their day numbers could not be
  // compared.
  const int64_t shifted = ms + int64_t{domain::AppOffsetMinutes()} * 60000;
  int64_t day = shifted / model::kDayMs;
  // Integer division rounds toward zero, which would put times just before day 0 into day 0. With
  // a zero offset, ms -1 divides to 0 with remainder -1, and the correction makes it day -1.
  if (shifted % model::kDayMs < 0) --day;
  return day;
}

// Tags and emojis of every listed task: one batched read each; when a batch
// fails, task by task, so that one bad task costs only its own decorations.
void TaskService::attachTagsAndEmojis(const base::Ctx& ctx, std::vector<domain::Task>& tasks) {
  if (tasks.empty()) return;
  auto log = tclog::WithContext(ctx);
  std::vector<std::string> uuids;
  uuids.reserve(tasks.size());
  for (const auto& t : tasks) uuids.push_back(t.UUID);

  auto tags = tagRepo_->GetTagsForTasks(ctx, uuids);
  auto emojis = tagRepo_->GetEmojisForTasks(ctx, uuids);
  for (auto& t : tasks) {
    // Cleared first, so a task with no tags, or one whose read fails, ends up with an empty list
    // and not with what it held before.
    t.Tags.clear();
    if (tags) {
      // Rows are moved out of the batch map, which relies on each UUID standing in tasks once.
      if (auto it = tags->find(t.UUID); it != tags->end()) t.Tags = std::move(it->second);
    } else if (auto own = tagRepo_->GetTaskTags(ctx, t.UUID); own) {
      t.Tags = std::move(*own);
    } else {
      log.Warn("task_service list filtered get task tags failed", "uuid", t.UUID, "error", own.error());
    }

    t.Emojis.clear();
    std::vector<domain::TaskEmoji> rows;
    if (emojis) {
      if (auto it = emojis->find(t.UUID); it != emojis->end()) rows = std::move(it->second);
    } else if (auto own = tagRepo_->GetTaskEmojis(ctx, t.UUID); own) {
      rows = std::move(*own);
    } else {
      log.Warn("task_service list filtered get task emojis failed", "uuid", t.UUID, "error", own.error());
    }
    t.Emojis.reserve(rows.size());
    for (auto& e : rows) t.Emojis.push_back(std::move(e.Emoji));
  }
}

base::Result<std::vector<domain::Task>> TaskService::ListFilteredTasks(const base::Ctx& ctx,
                                                                       const repository::TimeContext& tc,
                                                                       repository::FilteredTaskParams params) {
  auto log = tclog::WithContext(ctx);
  const std::string search = params.Search;
  if (needsEvaluation(ctx, search)) {
    // This flag steers the rest of the method. A caller may also have set it already, and the
    // in-memory evaluation then runs even for a search without operators.
    params.SkipSQLSearch = true;
    log.Info("list_filtered multi-condition search enabled, skipping SQL LIKE", "search", search, "limit",
             params.Limit);
  }
  // The requested page is saved before params is cleared, because it is applied to the evaluated
  // result further down.
  const int64_t limit = params.Limit;
  const int64_t offset = params.Offset;
  if (params.SkipSQLSearch) {
    // SQL must return every candidate here. If it cut the page first, the evaluation would drop
    // rows from that page and matches further on would be lost.
    params.Limit = 0;
    params.Offset = 0;
  }

  auto anomaly = [&](std::vector<domain::Task>& page) -> base::Status {
    if (auto s = fillAnomaly(ctx, page); !s) {
      log.Error("task_service fill anomaly failed", "error", s.error());
      return base::Fail(s.error());
    }
    return {};
  };
  // The page, its tags and emojis and, unless the search is evaluated here
  // over every task, its predecessors' dates are read in one read.
  std::vector<domain::Task> tasks;
  // Tells a page that ran and failed from one that was never started; only the latter is run
  // again.
  bool ran = false;
  auto page = [&]() -> base::Status {
    ran = true;
    auto listed = repo_->ListFiltered(ctx, params, tc);
    if (!listed) {
      log.Error("task_service list filtered tasks failed", "error", listed.error());
      return base::Fail(listed.error());
    }
    tasks = std::move(*listed);
    // Has to come before the match reasons and the evaluation, so that both are given tasks with
    // their tags filled in.
    attachTagsAndEmojis(ctx, tasks);

    if (!search.empty() && !params.SkipSQLSearch) {
      std::map<std::string, int64_t> byReason;
      std::vector<std::string> unexplained;
      for (auto& t : tasks) {
        t.MatchReasons = MatchReasons(ctx, search, t);
        if (t.MatchReasons.empty()) {
          unexplained.push_back(t.UUID);
        } else {
          // Just the first reason is counted, so the numbers in byReason add up to the explained
          // tasks even when a task matched in several ways.
          ++byReason[t.MatchReasons.front()];
        }
      }
      log.Info("list_filtered search attribution", "search", search, "branch", std::string(searchBranch(ctx, search)),
               "total", static_cast<int64_t>(tasks.size()), "byReason", mapText(byReason));
      if (!unexplained.empty()) {
        log.Error("list_filtered search attribution mismatch: results without match reason", "search", search, "count",
                  static_cast<int64_t>(unexplained.size()), "uuids", unexplained);
      }
    }
    // With an evaluated search the flags wait until the page is cut, which spares the dependency
    // read for tasks that are about to be dropped.
    return params.SkipSQLSearch ? base::Status{} : anomaly(tasks);
  };
  base::Status read;
  // The page answers for itself: a read that could not begin leaves it to its
  // own reads, and one that fails to end has still read the page.
  (void)repo_->ReadTogether(ctx, [&]() -> base::Status { return read = page(); });
  // Without this call a callback that never ran would leave read at its initial value, and an
  // empty list could pass for the result.
  if (!ran) read = page();
  if (!read) return base::Fail(read.error());

  if (params.SkipSQLSearch) {
    const auto tagged = countTasksWithTag(ctx, tasks, search);
    if (!tagged.Tag.empty()) {
      log.Info("GP-DEBUG-2957 tag count before post-filter", "search", search, "tag", tagged.Tag, "sqlResultTotal",
               static_cast<int64_t>(tasks.size()), "taggedInResult", tagged.Count);
    }
    const size_t before = tasks.size();
    // The UUIDs are copied now because EvaluateSearch takes the tasks over. They serve only the
    // log line below, hence the bound of 100 rows.
    std::vector<std::string> beforeUUIDs;
    if (before <= 100) {
      for (const auto& t : tasks) beforeUUIDs.push_back(t.UUID);
    }
    tasks = EvaluateSearch(ctx, TokenizeSearchQuery(ctx, search), std::move(tasks));
    std::vector<std::string> excluded;
    if (before <= 100) {
      std::set<std::string> kept;
      for (const auto& t : tasks) kept.insert(t.UUID);
      for (auto& u : beforeUUIDs)
        if (!kept.contains(u)) excluded.push_back(std::move(u));
    }
    log.Debug("list_filtered multi-condition post-filter applied", "search", search, "before",
              static_cast<int64_t>(before), "after", static_cast<int64_t>(tasks.size()), "excluded", excluded);

    if (offset > 0) {
      // The offset is held to the list size, since erasing past the end is undefined. With 25
      // matches, offset 20 and limit 10 leave 5 tasks; offset 30 drops all 25 and leaves an empty
      // page.
      const auto drop = static_cast<size_t>(offset) < tasks.size() ? static_cast<size_t>(offset) : tasks.size();
      tasks.erase(tasks.begin(), tasks.begin() + static_cast<std::ptrdiff_t>(drop));
    }
    // A limit of zero or less means no limit, and a limit beyond the remaining tasks must not
    // reach resize, which would append blank ones.
    if (limit > 0 && static_cast<size_t>(limit) < tasks.size()) tasks.resize(static_cast<size_t>(limit));
    if (auto s = anomaly(tasks); !s) return base::Fail(s.error());
  }

  return tasks;
}

base::Result<int64_t> TaskService::CountMatchingTasks(const base::Ctx& ctx, const repository::TimeContext& tc,
                                                      repository::FilteredTaskParams params) {
  auto log = tclog::WithContext(ctx);
  if (needsEvaluation(ctx, params.Search)) params.SkipSQLSearch = true;
  if (params.SkipSQLSearch) {
    // Cleared so that the list is complete: ListFilteredTasks would otherwise apply the page
    // itself and the count could not exceed the limit.
    params.Limit = 0;
    params.Offset = 0;
    auto listed = ListFilteredTasks(ctx, tc, std::move(params));
    if (!listed) {
      log.Error("task_service count matching via list failed", "error", listed.error());
      return base::Fail(listed.error());
    }
    return static_cast<int64_t>(listed->size());
  }
  auto n = repo_->CountMatching(ctx, params, tc);
  if (!n) {
    log.Error("task_service count matching tasks failed", "error", n.error());
    return base::Fail(n.error());
  }
  return *n;
}

base::Result<std::vector<int64_t>> TaskService::CountMatchingTasksEach(
    const base::Ctx& ctx, const repository::TimeContext& tc,
    const std::vector<repository::FilteredTaskParams>& params) {
  bool evaluated = false;
  // One search that needs evaluation sends the whole batch down the one-by-one path, where
  // CountMatchingTasks again chooses SQL or memory for each entry. Results keep the order of
  // params, and the first failure discards the counts made so far.
  for (const auto& p : params) evaluated = evaluated || p.SkipSQLSearch || needsEvaluation(ctx, p.Search);
  if (evaluated) {
    std::vector<int64_t> out;
    for (const auto& p : params) {
      auto n = CountMatchingTasks(ctx, tc, p);
      if (!n) return base::Fail(n.error());
      out.push_back(*n);
    }
    return out;
  }
  auto n = repo_->CountMatchingEach(ctx, params, tc);
  if (!n) {
    tclog::WithContext(ctx).Error("task_service count matching tasks failed", "error", n.error());
    return base::Fail(n.error());
  }
  return n;
}

base::Status TaskService::fillAnomaly(const base::Ctx& ctx, std::vector<domain::Task>& tasks) {
  std::unordered_map<std::string, int64_t> startDay;
  std::vector<std::string> uuids;
  for (const auto& t : tasks) {
    // The list counts each task's live edges up with it: a task without one
    // has no predecessor to wait for, and a page without any reads nothing.
    if (t.DependencyUpCount == 0) continue;
    // A UUID that occurs twice is asked for once, because emplace reports false for the second
    // one.
    if (auto d = dateConflictStartDay(t); d && startDay.emplace(t.UUID, *d).second) uuids.push_back(t.UUID);
  }
  if (uuids.empty()) return {};
  auto rows = repo_->ListUpDependencyDateRows(ctx, uuids);
  if (!rows) {
    tclog::WithContext(ctx).Error("TaskService.fillAnomaly list up dependency rows failed", "count",
                                  static_cast<int64_t>(uuids.size()), "error", rows.error());
    return base::Fail(rows.error());
  }
  std::set<std::string> flagged;
  for (const auto& r : *rows) {
    auto it = startDay.find(r.TaskUUID);
    if (it == startDay.end()) continue;
    if (r.Status != 0 && r.Status != 1) continue;
    if (r.DueDate <= 0) continue;
    // Whole days are compared and the test is strict. A task starting on day 10 is flagged when a
    // predecessor is due on day 12, but not when it is due on day 10. One such predecessor is
    // enough.
    if (it->second < dayNumberOf(r.DueDate)) flagged.insert(r.TaskUUID);
  }
  for (auto& t : tasks)
    if (flagged.contains(t.UUID)) t.HasAnomaly = true;
  // Flags are only ever raised here; a task that arrives with HasAnomaly set keeps it.
  return {};
}

bool TaskService::taskNodeMatchesSearch(const base::Ctx&, const domain::TaskNode& node, std::string_view search) const {
  if (isNumberSearch(search)) {
    const auto n = ParseNumberSearch(search);
    // A number search compares the whole display ID and nothing else; if the text does not parse,
    // no node matches.
    return n && node.DisplayID && *node.DisplayID == *n;
  }
  const std::string q = text::ToLower(search);
  if (text::ToLower(node.Title).find(q) != std::string::npos) return true;
  if (text::ToLower(node.Description).find(q) != std::string::npos) return true;
  // Part of the ID is enough here, so "12" also finds task 312. An empty search matches every
  // node, as an empty string is found in any title.
  if (node.DisplayID && std::to_string(*node.DisplayID).find(search) != std::string::npos) return true;
  for (const auto& tag : node.TaskNode::Tags)
    if (text::ToLower(tag.Name).find(q) != std::string::npos) return true;
  return false;
}

void TaskService::filterChildrenBySearch(const base::Ctx& ctx, domain::TaskNode& node, std::string_view search) const {
  std::vector<domain::TaskNode> kept;
  for (auto& child : node.Children) {
    // Grandchildren are pruned first, so the test below sees only surviving descendants. A child
    // that does not match stays as the path to one that does, while a matching child still loses
    // its own children that do not match. The node passed in is never tested itself.
    filterChildrenBySearch(ctx, child, search);
    if (!child.Children.empty() || taskNodeMatchesSearch(ctx, child, search)) kept.push_back(std::move(child));
  }
  node.Children = std::move(kept);
}

}  // namespace vostrel::service
