/*
 * Joins ordinary task writes to the sync stamps that belong to them, so that neither is stored
 * without the other. A stamp is first taken from the task repository's clock, then a transaction
 * is opened on that repository's database, and the row write and the stamping both run inside it.
 * Calls with no keys or no uuids take no stamp.
 */
#include "core/repository/sqlite/task/stamped_writes.h"

#include "core/base/ids.h"
#include "core/repository/sqlite/people/comment_repo.h"
#include "core/repository/sqlite/task/task_repo.h"

namespace vostrel::sqlite {

StampedTaskWrites::StampedTaskWrites(std::shared_ptr<TaskRepo> tasks, std::shared_ptr<CommentRepo> comments)
    : tasks_(std::move(tasks)), comments_(std::move(comments)) {}

// Without keys this is a plain update with no field stamps. A null changeLog selects the update
// that records no change log.
base::Status StampedTaskWrites::UpdateWithFieldStamps(const base::Ctx& ctx, domain::Task& task,
                                                      domain::TaskChangeLog* changeLog,
                                                      const std::vector<std::string>& keys) {
  if (keys.empty()) {
    if (changeLog) return tasks_->UpdateTaskWithChangeLog(ctx, task, changeLog);
    return tasks_->Update(ctx, task);
  }
  // The stamp is taken before the transaction: building the clock reads the database.
  auto stamp = nextStamp(ctx);
  if (!stamp) return base::Fail(stamp.error());
  // The views borrow the caller's strings, which is fine because the transaction finishes before
  // this method returns.
  const std::vector<std::string_view> views(keys.begin(), keys.end());
  return tasks_->db()->transaction(ctx, [&](auto& tx) -> base::Status {
    // A failed save returns before any stamp is written, and its error ends the transaction.
    auto saved = changeLog ? tasks_->UpdateTaskWithChangeLog(ctx, task, changeLog) : tasks_->Update(ctx, task);
    if (!saved) return saved;
    return tasks_->stampFieldsTx(ctx, tx, task.UUID, views, *stamp, base::NanoId(21));
  });
}

base::Status StampedTaskWrites::StampFields(const base::Ctx& ctx, std::string_view uuid,
                                            const std::vector<std::string>& keys) {
  if (keys.empty()) return {};
  auto stamp = nextStamp(ctx);
  if (!stamp) return base::Fail(stamp.error());
  const std::vector<std::string_view> views(keys.begin(), keys.end());
  return tasks_->db()->transaction(ctx, [&](auto& tx) -> base::Status {
    return tasks_->stampFieldsTx(ctx, tx, uuid, views, *stamp, base::NanoId(21));
  });
}

// Returns the comment count reported by the cascade, not the number of tasks. An empty list gives
// 0 without touching the clock.
base::Result<int64_t> StampedTaskWrites::DeleteStamped(const base::Ctx& ctx, const std::vector<std::string>& uuids,
                                                       int64_t deletedAtMs) {
  if (uuids.empty()) return 0;
  auto stamp = nextStamp(ctx);
  if (!stamp) return base::Fail(stamp.error());
  int64_t comments = 0;
  auto st = tasks_->db()->transaction(ctx, [&](auto& tx) -> base::Status {
    // The deletion, its tombstone stamps and the comment cascade stand or fall together: an error
    // in any of them undoes the steps before it.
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

// Must be called before a transaction is opened, since clockOf may have to read the database to
// build the clock.
base::Result<domain::HLC> StampedTaskWrites::nextStamp(const base::Ctx& ctx) {
  auto clock = tasks_->clockOf(ctx);
  if (!clock) return base::Fail(clock.error());
  return (*clock)->Now(ctx);
}

}  // namespace vostrel::sqlite
