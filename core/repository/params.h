// Option and parameter records of the storage interfaces, built by callers
// and handed to the repositories.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/base/ctx.h"
#include "core/domain/status.h"
#include "core/model/json.h"
#include "core/model/time.h"

namespace vostrel::repository {

// Tag lists and searches.
struct TagQueryOptions {
  int64_t Limit = 0;
  // The limit when above 0, else 16.
  [[nodiscard]] int64_t EffectiveLimit(const base::Ctx& ctx) const;
};
using TagQueryOption = std::function<void(TagQueryOptions&)>;
[[nodiscard]] TagQueryOption WithLimit(int64_t n);
[[nodiscard]] TagQueryOptions ApplyTagQueryOptions(std::span<const TagQueryOption> opts);

// The creation of a task in the tree; options apply in the order given.
struct TaskWriteConfig {
  bool DeferDisplayID = false;                     // a provisional number instead of the next free one
  std::optional<std::string> LinkPredecessorUUID;  // also link the new task after that task
};
using TaskWriteOption = std::function<void(TaskWriteConfig&)>;
[[nodiscard]] TaskWriteOption DeferDisplayID();
[[nodiscard]] TaskWriteOption LinkPredecessor(std::string uuid);
[[nodiscard]] TaskWriteConfig ApplyTaskWriteOptions(std::span<const TaskWriteOption> opts);

// A partial task update: an absent field is left alone.
struct TaskFieldUpdate {
  std::optional<std::string> Title;
  std::optional<std::string> Description;
  std::optional<int64_t> PointsCenti;
};

// A keyset page of log rows.
struct NavLogQuery {
  int64_t Since = 0;
  int64_t Until = 0;
  int64_t CursorCreatedAt = 0;
  int64_t CursorID = 0;
  int64_t Limit = 0;
};
struct CosUploadLogQuery {
  int64_t Since = 0;
  int64_t Until = 0;
  int64_t CursorCreatedAt = 0;
  int64_t CursorID = 0;
  int64_t Limit = 0;
};

// Dependency date checks.
struct UpDependencyDateRow {
  std::string TaskUUID;
  int64_t DueDate = 0;  // Unix ms, 0 when unset
  int64_t Status = 0;
};
struct UpDependencyDateInfo {
  std::string TaskUUID;
  int64_t DisplayID = 0;
  int64_t DidOffline = 0;
  std::string Title;
  int64_t DueDate = 0;  // Unix ms, 0 when unset
  int64_t Status = 0;
};

// The plain task list of the task repository.
struct TaskFilter {
  std::optional<domain::Status> Status;
  std::string ProjectID;
  std::string Assignee;
  std::optional<model::Time> StartAfter;
  std::optional<model::Time> EndBefore;
  std::string Search;
  std::optional<bool> HasDep;
  std::optional<bool> Starred;
  int64_t Limit = 0;
  int64_t Offset = 0;
};

// Calendar anchors in Unix ms of the app zone.
struct TimeContext {
  int64_t NowUnix = 0;       // "now_unix"
  int64_t StartOfToday = 0;  // "start_of_today"
  int64_t EndOfToday = 0;    // "end_of_today": the next midnight
  int64_t MondayStart = 0;
  int64_t MonthStart = 0;
  int64_t MonthEnd = 0;
  int64_t QuarterStart = 0;
  int64_t QuarterEnd = 0;
  int64_t YearStart = 0;
  int64_t YearEnd = 0;
  int64_t ThreeYearsEnd = 0;
};

// The interface's filtered task list; every key is written.
struct FilteredTaskParams {
  std::string Period;
  bool ShowTodo = false;
  bool ShowInProgress = false;
  bool ShowDone = false;
  bool ShowDiscard = false;
  bool Star = false;
  bool HasTag = false;
  bool HasEmoji = false;
  std::string MentionUUID;
  std::string TagUUID;
  std::string AssigneeUUID;
  std::string Search;
  bool SkipSQLSearch = false;
  bool ShowParentTasks = false;
  bool ShowChildTasks = false;
  std::string ParentUUID;
  bool IncludeAllDescendants = false;
  int64_t Limit = 0;
  int64_t Offset = 0;
  std::string SortBy;
  bool SortAsc = false;
  int64_t CompletedOnDate = 0;  // Unix ms
  int64_t SpanContainsDate = 0;
  int64_t CreatedOnDate = 0;
  int64_t StartDateOnDate = 0;

  bool operator==(const FilteredTaskParams&) const = default;
};

void to_json(model::OJson& j, const TimeContext& v);
void from_json(const model::Json& j, TimeContext& v);
void to_json(model::OJson& j, const FilteredTaskParams& v);
void from_json(const model::Json& j, FilteredTaskParams& v);

}  // namespace vostrel::repository
