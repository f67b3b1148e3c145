// The stamped writes of tasks that the sync engine uploads: a task save whose
// changed fields get per-field stamps, per-field stamps alone, and a deletion
// that leaves tombstone stamps and takes the tasks' comments with it. Each is
// one transaction, so a failure never leaves a change stored but not pending.
//
// `sqlite::StampedTaskWrites` implements it over the task and comment
// repositories; the composition root gives it to the task service:
//   svc.SetSyncWrites(ctx, std::make_shared<sqlite::StampedTaskWrites>(tasks, comments));
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/comment.h"
#include "core/domain/task.h"

namespace vostrel::repository {

class TaskSyncWrites {
 public:
  virtual ~TaskSyncWrites() = default;
  // Saves the whole row, re-derives its description references, inserts the
  // change-log row when given and stamps the keys (none: nothing stamped).
  [[nodiscard]] virtual base::Status UpdateWithFieldStamps(const base::Ctx& ctx, domain::Task& task,
                                                           domain::TaskChangeLog* changeLog,
                                                           const std::vector<std::string>& keys) = 0;
  // Stamps the keys of one task under one new stamp; no keys does nothing.
  [[nodiscard]] virtual base::Status StampFields(const base::Ctx& ctx, std::string_view uuid,
                                                 const std::vector<std::string>& keys) = 0;
  // Soft-deletes the tasks at `deletedAtMs` (tag edges dropped, tag counts
  // refreshed), stamps each task's "deleted_at_ms" and soft-deletes their live
  // comments, all or nothing. Returns the comments deleted.
  [[nodiscard]] virtual base::Result<int64_t> DeleteStamped(const base::Ctx& ctx, const std::vector<std::string>& uuids,
                                                            int64_t deletedAtMs) = 0;
};

}  // namespace vostrel::repository
