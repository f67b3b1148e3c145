// The stamped writes of tasks that the sync engine uploads: a task save whose
// changed fields get per-field stamps, per-field stamps alone, and a deletion
// that leaves tombstone stamps and takes the tasks' comments with it. Each is
// one transaction, so a failure never leaves a change stored but not pending.
//
// `StampedTaskWritesOf` adapts the database layer's task and comment
// repositories; the composition root gives it to the task service:
//   svc.SetSyncWrites(ctx, std::make_shared<StampedTaskWritesOf<sqlite::TaskRepo, sqlite::CommentRepo>>(tasks,
//   comments));
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/base/ids.h"
#include "core/domain/comment.h"
#include "core/domain/hlc.h"
#include "core/domain/task.h"

namespace vostrel::service {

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

template <class TaskRepo, class CommentRepo>
class StampedTaskWritesOf final : public TaskSyncWrites {
 public:
  StampedTaskWritesOf(std::shared_ptr<TaskRepo> tasks, std::shared_ptr<CommentRepo> comments)
      : tasks_(std::move(tasks)), comments_(std::move(comments)) {}

  base::Status UpdateWithFieldStamps(const base::Ctx& ctx, domain::Task& task, domain::TaskChangeLog* changeLog,
                                     const std::vector<std::string>& keys) override {
    if (keys.empty()) {
      if (changeLog) return tasks_->UpdateTaskWithChangeLog(ctx, task, changeLog);
      return tasks_->Update(ctx, task);
    }
    // The stamp is taken before the transaction: building the clock reads the database.
    auto stamp = nextStamp(ctx);
    if (!stamp) return base::Fail(stamp.error());
    const std::vector<std::string_view> views(keys.begin(), keys.end());
    return tasks_->db()->transaction(ctx, [&](auto& tx) -> base::Status {
      auto saved = changeLog ? tasks_->UpdateTaskWithChangeLog(ctx, task, changeLog) : tasks_->Update(ctx, task);
      if (!saved) return saved;
      return tasks_->stampFieldsTx(ctx, tx, task.UUID, views, *stamp, base::NanoId(21));
    });
  }

  base::Status StampFields(const base::Ctx& ctx, std::string_view uuid, const std::vector<std::string>& keys) override {
    if (keys.empty()) return {};
    auto stamp = nextStamp(ctx);
    if (!stamp) return base::Fail(stamp.error());
    const std::vector<std::string_view> views(keys.begin(), keys.end());
    return tasks_->db()->transaction(ctx, [&](auto& tx) -> base::Status {
      return tasks_->stampFieldsTx(ctx, tx, uuid, views, *stamp, base::NanoId(21));
    });
  }

  base::Result<int64_t> DeleteStamped(const base::Ctx& ctx, const std::vector<std::string>& uuids,
                                      int64_t deletedAtMs) override {
    if (uuids.empty()) return 0;
    auto stamp = nextStamp(ctx);
    if (!stamp) return base::Fail(stamp.error());
    int64_t comments = 0;
    auto st = tasks_->db()->transaction(ctx, [&](auto& tx) -> base::Status {
      if (auto s = tasks_->DeleteByUUIDs(ctx, uuids); !s) return s;
      if (auto s = tasks_->stampDeletionTx(ctx, tx, uuids, deletedAtMs, *stamp); !s) return s;
      // An empty stamp: the comments get a fresh one of their own.
      auto n = comments_->CascadeCommentDeletions(ctx, uuids, domain::HLC{});
      if (!n) return base::Fail(n.error());
      comments = *n;
      return {};
    });
    if (!st) return base::Fail(st.error());
    return comments;
  }

 private:
  base::Result<domain::HLC> nextStamp(const base::Ctx& ctx) {
    auto clock = tasks_->clockOf(ctx);
    if (!clock) return base::Fail(clock.error());
    return (*clock)->Now(ctx);
  }

  std::shared_ptr<TaskRepo> tasks_;
  std::shared_ptr<CommentRepo> comments_;
};

}  // namespace vostrel::service
