#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/models/filter_state.h"
#include "app/models/task.h"
#include "app/models/task_filter.h"
#include "app/models/task_results.h"
#include "app/state/page_context.h"
#include "app/support/future.h"

// Small task rules of the interface: filter requests into the tasks tab, batch date changes,
// dependencies, progress texts and the title limit.
namespace vostrel::app {

// Chinese period labels to keys; none is "all", other texts pass as keys.
std::string normalizeFilterPeriod(const std::optional<std::string>& period);

struct FilterRequestFields {
  std::optional<std::string> assigneeLabel, assigneeUUID;
  std::optional<DateFilter> dateFilter;
  bool leafOnly = false;
  std::optional<std::string> mentionLabel, mentionUUID;
  std::optional<std::string> period;
  std::optional<std::string> tagLabel, tagUUID;
};
FilterState filterStateFromRequest(const FilterRequestFields& f);

struct BatchDateTargets {
  std::vector<std::string> uuids;
  int parentsSkipped = 0;
  int lockedSkipped = 0;
};
// Visits the selection in order: unloaded uuids drop out, parents and then date-locked tasks are
// skipped and counted.
BatchDateTargets splitBatchDateTargets(const std::vector<Task>& loaded, const std::vector<std::string>& selected);
std::string batchDateUpdateMessage(int selectedCount, int lockedSkipped, int parentsSkipped, int targetCount,
                                   int updatedCount);

struct DependencyEndpoints {
  std::string dependsOn;
  std::string taskUuid;
  bool operator==(const DependencyEndpoints&) const = default;
};
// "up": the picked task is a predecessor; "down": a successor. Throws std::invalid_argument
// otherwise.
DependencyEndpoints resolveDependencyEndpoints(const std::string& thisUuid, const std::string& direction,
                                               const std::string& pickedUuid);

struct DependencyGroupProgress {
  int total = 0;
  int done = 0;
  int open = 0;
  static DependencyGroupProgress of(const std::vector<DependencyItem>& items);
  // Abandoned items count in the total only.
  double ratio() const { return done + open == 0 ? 0.0 : double(done) / double(done + open); }
};

struct DependencyGroups {
  std::vector<DependencyItem> up;
  std::vector<DependencyItem> down;
  DependencyGroupProgress upProgress() const { return DependencyGroupProgress::of(up); }
  DependencyGroupProgress downProgress() const { return DependencyGroupProgress::of(down); }
  bool isEmpty() const { return up.empty() && down.empty(); }
};
DependencyGroups groupDependencies(const std::vector<DependencyItem>& items);

std::optional<std::string> dependencyWarningMessage(int successors);

// "0%", "100%", else one decimal: "50.0%".
std::string formatProgressPercent(double fraction);

struct ParentRefreshOutcome {
  Task task;
  bool fromFallback = false;
};
// The primary fetch, else (the error reported) the fallback; a fallback failure reaches the caller.
Future<ParentRefreshOutcome> fetchParentTaskForRefresh(std::function<Future<Task>()> fallback,
                                                       std::function<void(const CoreError&)> reportError,
                                                       std::function<Future<Task>()> primary);

// The core's title limit in code points, none until it has been loaded.
namespace title_limit {
// Code points after trimming white space.
int runeCount(const std::string& title);
bool isOver(const std::optional<int>& maxRunes, const std::string& title);
std::optional<std::string> overLimitMessage(const std::optional<int>& maxRunes, const std::string& title);
}  // namespace title_limit

}  // namespace vostrel::app
