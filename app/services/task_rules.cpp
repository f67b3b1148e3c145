/*
 * Turns task data and user choices into filter states, batch date targets, dependency links and
 * message texts. Most of it is plain calculation without shared state. In a batch date change, the
 * counts from splitBatchDateTargets are meant to go with the update's result into
 * batchDateUpdateMessage. The one asynchronous part fetches a parent task and falls back to a
 * second source when the first fails.
 */
#include "app/services/task_rules.h"

#include <QString>

#include <cmath>
#include <stdexcept>

#include "app/support/time_format.h"

namespace vostrel::app {

// The match is exact, and two labels lead to "overdue". A text that is already a key, such as
// "today", passes through unchanged.
std::string normalizeFilterPeriod(const std::optional<std::string>& period) {
  if (!period) return "all";
  static const std::vector<std::pair<std::string, std::string>> labels{
      {"全部", "all"},          {"今天", "today"},        {"近7天", "near_7d"}, {"近30天", "near_30d"},
      {"未安排", "noschedule"}, {"过期", "overdue"},      {"已过期", "overdue"}};
  for (const auto& [label, key] : labels) {
    if (*period == label) return key;
  }
  return *period;
}

FilterState filterStateFromRequest(const FilterRequestFields& f) {
  FilterState s;
  s.parentChild = f.leafOnly ? FilterLabels{"子任务"} : FilterLabels{"父任务", "子任务"};
  s.mentionUUID = f.mentionUUID;
  s.mentionLabel = f.mentionLabel;
  s.tagUUID = f.tagUUID;
  s.tagLabel = f.tagLabel;
  s.assigneeUUID = f.assigneeUUID;
  s.assigneeLabel = f.assigneeLabel;
  // Without a date filter the statuses keep FilterState's defaults. With one, the request's own
  // period is ignored and the filter type picks the statuses.
  if (!f.dateFilter) {
    s.period = normalizeFilterPeriod(f.period);
    return s;
  }
  s.period = "all";
  const std::string& kind = f.dateFilter->type;
  if (kind == "completed_on") {
    s.statuses = {"已完成"};
  } else if (kind == "span_contains" || kind == "start_date_on") {
    s.statuses = {"待办", "进行中"};
  } else {
    // Filter types not named above put no limit on progress, so all four statuses are listed.
    s.statuses = {"待办", "进行中", "已完成", "放弃"};
  }
  return s;
}

// Of five selected tasks, one not loaded, one locked parent, one locked leaf and two free leaves,
// the result is two uuids, one parent and one locked. The unloaded one is in no count.
BatchDateTargets splitBatchDateTargets(const std::vector<Task>& loaded, const std::vector<std::string>& selected) {
  BatchDateTargets out;
  for (const auto& uuid : selected) {
    auto it = std::find_if(loaded.begin(), loaded.end(), [&](const Task& t) { return t.uuid() == uuid; });
    if (it == loaded.end()) continue;
    // Either sign makes a parent: a child count or children already loaded. This is tested before
    // the lock, so a locked parent counts once, as a parent.
    if (it->childrenCount() > 0 || !it->children().empty()) {
      ++out.parentsSkipped;
    } else if (it->dateLock() != 0) {
      ++out.lockedSkipped;
    } else {
      out.uuids.push_back(uuid);
    }
  }
  return out;
}

std::string batchDateUpdateMessage(int selectedCount, int lockedSkipped, int parentsSkipped, int targetCount,
                                   int updatedCount) {
  const std::string parents = std::to_string(parentsSkipped);
  const std::string locked = std::to_string(lockedSkipped);
  // Nothing could be changed, so the message gives the reason. If neither counter explains it and
  // something was selected, the selected tasks were no longer loaded.
  if (targetCount == 0) {
    if (parentsSkipped > 0 && lockedSkipped > 0) {
      return "所选任务中有 " + parents + " 个父任务、" + locked + " 个已锁定，均无法修改日期";
    }
    if (lockedSkipped > 0) return "所选任务的日期均已锁定";
    if (parentsSkipped > 0) return "所选任务均为父任务，无法修改日期";
    if (selectedCount == 0) return "没有选中任务";
    return "所选任务已不存在，请刷新后重试";
  }
  // There were targets but none was updated, which is reported as a failure. Otherwise 3 updated
  // and 1 parent skipped give "已更新 3 项任务的日期，跳过 1 个父任务".
  if (updatedCount == 0) return "修改日期失败，请重试";
  std::string msg = "已更新 " + std::to_string(updatedCount) + " 项任务的日期";
  if (parentsSkipped > 0) msg += "，跳过 " + parents + " 个父任务";
  if (lockedSkipped > 0) msg += "，跳过 " + locked + " 个已锁定任务";
  return msg;
}

DependencyEndpoints resolveDependencyEndpoints(const std::string& thisUuid, const std::string& direction,
                                               const std::string& pickedUuid) {
  // The predecessor goes first in the result: for task A and picked B, "up" gives {B, A} and
  // "down" gives {A, B}.
  if (direction == "up") return {pickedUuid, thisUuid};
  if (direction == "down") return {thisUuid, pickedUuid};
  throw std::invalid_argument("Invalid argument (direction): 只支持 up / down: \"" + direction + "\"");
}

// Two done, one open and one abandoned item give total 4, done 2, open 1, and so a ratio of 2/3.
DependencyGroupProgress DependencyGroupProgress::of(const std::vector<DependencyItem>& items) {
  DependencyGroupProgress p;
  p.total = int(items.size());
  for (const auto& i : items) {
    if (i.status == TaskStatus::done) ++p.done;
    if (i.status == TaskStatus::todo || i.status == TaskStatus::inProgress) ++p.open;
  }
  return p;
}

DependencyGroups groupDependencies(const std::vector<DependencyItem>& items) {
  DependencyGroups g;
  // Any direction other than "up" lands in `down`, whereas resolveDependencyEndpoints throws for
  // unknown ones. Items keep their order within each group.
  for (const auto& i : items) (i.direction == "up" ? g.up : g.down).push_back(i);
  return g;
}

std::optional<std::string> dependencyWarningMessage(int successors) {
  if (successors <= 0) return std::nullopt;
  return "已保存 · 该任务有 " + std::to_string(successors) + " 个下游任务，完成时间变化可能影响它们";
}

std::string formatProgressPercent(double fraction) {
  // NaN needs its own test because clamp would pass it through. Values outside 0 to 1 are pulled
  // to the nearer end.
  const double v = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0) * 100.0;
  // Just the exact ends drop the decimal; 0.004 is shown as "0.4%".
  if (v == 0.0) return "0%";
  if (v == 100.0) return "100%";
  return formatFixed(v, 1) + "%";
}

// The fallback is started only once the primary has failed. `reportError` may be empty, but
// `fallback` must be callable. If both fail, the caller gets the fallback's error and the
// primary's goes to `reportError`.
Future<ParentRefreshOutcome> fetchParentTaskForRefresh(std::function<Future<Task>()> fallback,
                                                       std::function<void(const CoreError&)> reportError,
                                                       std::function<Future<Task>()> primary) {
  Promise<ParentRefreshOutcome> out;
  primary().then([out, fallback = std::move(fallback), reportError = std::move(reportError)](const Result<Task>& r) {
    if (r) {
      out.resolve({*r, false});
      return;
    }
    if (reportError) reportError(r.error());
    fallback().then([out](const Result<Task>& f) {
      if (f) {
        out.resolve({*f, true});
      } else {
        out.reject(f.error());
      }
    });
  });
  return out.future();
}

namespace title_limit {

int runeCount(const std::string& title) {
  // Counting in UCS-4 makes an emoji outside the basic plane one character, where QString's own
  // size would say two.
  return int(QString::fromStdString(title).trimmed().toUcs4().size());
}

bool isOver(const std::optional<int>& maxRunes, const std::string& title) {
  // Without a limit no title is over. A title exactly at the limit passes: with 10, the eleventh
  // character is the first too many.
  return maxRunes && runeCount(title) > *maxRunes;
}

std::optional<std::string> overLimitMessage(const std::optional<int>& maxRunes, const std::string& title) {
  if (!isOver(maxRunes, title)) return std::nullopt;
  // Reading `*maxRunes` is valid here because isOver is true only when a limit is set.
  return "标题最多 " + std::to_string(*maxRunes) + " 字符，当前 " + std::to_string(runeCount(title)) + " 字符";
}

}  // namespace title_limit
}  // namespace vostrel::app
