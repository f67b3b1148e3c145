// The records of task edits and deletions: the partial update, the per-task
// results of the batch forms, the named refusals and the table from
// change-log fields to per-field sync stamp keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/domain/comment.h"
#include "core/domain/status.h"
#include "core/model/json.h"
#include "core/model/time.h"

namespace vostrel::service {

inline constexpr base::ErrorKind ErrParentStatusImmutable{"不允许修改，父任务的状态由子任务自动计算同步"};
inline constexpr base::ErrorKind ErrInboxRootProtected{"不能删除当前 Inbox 根（身份根）"};

// An absent field leaves the task's value as it is. A zero time clears that
// date; an empty ParentTaskUUID makes the task a root; an empty
// PrerequisiteUUID clears it.
struct UpdateOptions {
  std::optional<std::string> Title;
  std::optional<std::string> Description;
  std::optional<domain::Status> Status;
  std::optional<model::Time> StartDate;
  std::optional<model::Time> DueDate;
  std::optional<model::Time> PlannedStart;
  std::optional<model::Time> PlannedEnd;
  std::optional<int64_t> Priority;
  std::optional<bool> Star;
  std::optional<model::Time> StarredAt;  // read only together with Star
  std::optional<double> Points;          // person-days
  std::optional<domain::DateLock> DateLock;
  std::optional<std::string> ParentTaskUUID;
  std::optional<std::string> PrerequisiteUUID;
  bool AllowLongTitle = false;
};

// The stamp keys of the changed fields, first seen first, each once; "status"
// brings "completed_at_ms" along.
[[nodiscard]] std::vector<std::string> StampKeysFor(const std::vector<domain::ChangeEntry>& entries);

// A task of a batch date change that failed: {"error", "status": "failed", "title", "uuid"}.
struct BatchDateFailure {
  std::string UUID;
  std::string Title;  // empty when the task could not be read
  std::string Error;
};
void to_json(model::OJson& j, const BatchDateFailure& v);

struct BatchDateResult {
  int64_t Updated = 0;
  std::vector<BatchDateFailure> Failures;
};

// One requested uuid of a batch deletion: {"error"?, "skipped"?, "status", "title", "uuid"};
// status "deleted" or "failed". A skip is a task that no longer exists.
struct BatchDeleteItem {
  std::string UUID;
  std::string Status = "failed";
  std::string Title;
  std::optional<std::string> Error;
  bool Skipped = false;
};
void to_json(model::OJson& j, const BatchDeleteItem& v);

struct BatchDeleteResult {
  int64_t Deleted = 0;                 // deleted and skipped items
  std::vector<BatchDeleteItem> Items;  // one per requested uuid, in request order
};

}  // namespace vostrel::service
