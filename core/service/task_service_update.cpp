/*
 * Applies edits, moves and deletions to stored tasks, singly or in batches. An edit loads the
 * task, changes a copy in memory through applyFieldEdits, compares it with the loaded state and
 * writes it through syncWrites_ with per-field stamps and, if something differs, a change-log
 * entry. A deletion must first pass ensureNotProtectedRoot before deleteSubtreeAndStamp removes
 * the live subtree. After a successful write the code calls syncUp for the parent, publishes an
 * event and requests a cloud push. SetSyncWrites must have supplied a writer first, otherwise
 * edits and deletions return an error.
 */
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/gofmt.h"
#include "core/domain/apptime.h"
#include "core/event/bus.h"
#include "core/repository/errors.h"
#include "core/service/task_changes.h"
#include "core/service/task_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

namespace {

struct SyncKeyRow {
  std::string_view field;
  std::string_view key;
};

// Change-log field -> per-field stamp key. Planned dates have no stamp.
constexpr std::array<SyncKeyRow, 11> kDiffFieldToSyncKey{{
    {"title", "title"},
    {"description", "description"},
    {"status", "status"},
    {"priority", "priority"},
    {"startDate", "start_date_ms"},
    {"dueDate", "due_date_ms"},
    {"points", "points_centi"},
    {"star", "star"},
    {"dateLock", "date_lock"},
    {"sortOrder", "sort_order"},
    {"parentTaskUUID", "parent_uuid"},
}};

// Done and Abandoned count as one closed state, so switching between them is neither a completion
// nor a reopening.
bool isClosed(domain::Status s) {
  return s == domain::Status::Done || s == domain::Status::Abandoned;
}

base::Error noSyncWrites() {
  return base::Error("task service has no stamped task writes");
}

// Which log lines an edit writes: the uuid and the id forms differ.
struct EditLog {
  std::string_view checkChildrenFailed;
};

// Steps of an edit that only change the record in memory; the first refusal ends it.
base::Status applyFieldEdits(const base::Ctx& ctx, repository::TaskRepository& repo, domain::Task& task,
                             const UpdateOptions& opts, const EditLog& lines, const std::string& key,
                             const char* keyName) {
  if (opts.Title) {
    // Compared with the title still held in the record, so this must run before the assignment
    // below.
    if (auto s = checkTitleChange(ctx, opts.Title, task.Title, opts.AllowLongTitle); !s) return s;
    task.Title = *opts.Title;
  }
  if (opts.Description) task.Description = *opts.Description;
  if (opts.Status) {
    // The status of a task with children cannot be set by hand, not even to the value it already
    // has. A failed lookup refuses the edit as well.
    auto hasChildren = repo.HasChildren(ctx, task.UUID);
    if (!hasChildren) {
      tclog::WithContext(ctx).Error(lines.checkChildrenFailed, keyName, key, "error", hasChildren.error());
      return base::Fail(hasChildren.error());
    }
    if (*hasChildren) return base::Fail(ErrParentStatusImmutable());
    const bool wasClosed = isClosed(task.Status);
    const bool nowClosed = isClosed(*opts.Status);
    task.Status = *opts.Status;
    if (!wasClosed && nowClosed) task.CompletedAt = domain::NullUnixTime::Of(domain::NowInAppTZ(ctx));
    if (wasClosed && !nowClosed) task.CompletedAt = {};
  }
  if (opts.StartDate) task.StartDate = *opts.StartDate;
  if (opts.DueDate) task.DueDate = *opts.DueDate;
  if (opts.PlannedStart) task.PlannedStart = *opts.PlannedStart;
  if (opts.PlannedEnd) task.PlannedEnd = *opts.PlannedEnd;
  if (opts.Priority) task.Priority = *opts.Priority;
  if (opts.Star) {
    task.Star = *opts.Star;
    if (*opts.Star) {
      // A time given by the caller wins. Without one, starring a task that is already starred
      // keeps its earlier time, and a first star gets the current time.
      if (opts.StarredAt)
        task.StarredAt = domain::NullUnixTime::Of(*opts.StarredAt);
      else if (!task.StarredAt.IsSet())
        task.StarredAt = domain::NullUnixTime::Of(domain::NowInAppTZ(ctx));
    } else {
      task.StarredAt = {};
    }
  }
  if (opts.DateLock) task.DateLock = *opts.DateLock;
  if (opts.Points) task.Points = *opts.Points;
  // The range is checked only when this edit touches a date, so a task stored with a reversed
  // range can still get a new title. An unset date on either side passes, and so do equal dates.
  // Giving just one date checks it against the stored other one.
  if ((opts.StartDate || opts.DueDate) && !task.StartDate.IsZero() && !task.DueDate.IsZero() &&
      task.DueDate < task.StartDate)
    return base::Fail("invalid date range: due_date is before start_date");
  // Set for each accepted edit, even one that changes no field.
  task.UpdatedAt = domain::NowStorage(ctx);
  return {};
}

}  // namespace

// Turns change-log entries into the stamp keys to renew, without duplicates and in the order of
// the entries. Fields missing from the table, such as planned dates, are passed over. A status
// change also renews the completion time, because applyFieldEdits may have changed both: entries
// for status and title give "status", "completed_at_ms", "title".
std::vector<std::string> StampKeysFor(const std::vector<domain::ChangeEntry>& entries) {
  std::vector<std::string> keys;
  auto add = [&](std::string_view k) {
    if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.emplace_back(k);
  };
  for (const auto& e : entries) {
    auto row = std::find_if(kDiffFieldToSyncKey.begin(), kDiffFieldToSyncKey.end(),
                            [&](const SyncKeyRow& r) { return r.field == e.Field; });
    if (row == kDiffFieldToSyncKey.end()) continue;
    add(row->key);
    if (row->field == "status") add("completed_at_ms");
  }
  return keys;
}

void to_json(model::OJson& j, const BatchDateFailure& v) {
  j = model::OJson::object();
  j["error"] = v.Error;
  j["status"] = "failed";
  j["title"] = v.Title;
  j["uuid"] = v.UUID;
}

// The error and skipped keys are left out unless they apply, so a reader has to test for their
// presence.
void to_json(model::OJson& j, const BatchDeleteItem& v) {
  j = model::OJson::object();
  if (v.Error) j["error"] = *v.Error;
  if (v.Skipped) j["skipped"] = true;
  j["status"] = v.Status;
  j["title"] = v.Title;
  j["uuid"] = v.UUID;
}

void TaskService::SetSyncWrites(const base::Ctx&, std::shared_ptr<repository::TaskSyncWrites> writes) {
  syncWrites_ = std::move(writes);
}

void TaskService::SetCommentService(const base::Ctx&, std::shared_ptr<CommentService> comments) {
  comments_ = std::move(comments);
}

void TaskService::publish(const base::Ctx& ctx, std::string_view type, std::string_view uuid) const {
  // A service without an event bus works normally and simply publishes nothing.
  if (!eventBus_) return;
  eventBus_->Publish(ctx, type, nlohmann::json{{"id", std::string(uuid)}});
}

base::Result<domain::Task> TaskService::UpdateByUUID(const base::Ctx& ctx, std::string_view uuid,
                                                     const UpdateOptions& opts) {
  return updateByUUID(ctx, uuid, opts, nullptr);
}

// Shared by single and batch edits. If read is given, it receives the stored task right after
// loading, so a caller can still name the task when a later step refuses the edit.
base::Result<domain::Task> TaskService::updateByUUID(const base::Ctx& ctx, std::string_view uuid,
                                                     const UpdateOptions& opts, domain::Task* read) {
  auto log = tclog::WithContext(ctx);
  const std::string id(uuid);
  auto got = repo_->GetByUUID(ctx, uuid);
  if (!got) {
    if (got.error().is(repository::ErrNotFound)) return base::Fail(base::Sprintf("task not found: %s", id));
    log.Error("task_service update by uuid get task failed", "uuid", id, "error", got.error());
    return base::Fail(got.error());
  }
  if (read) *read = *got;
  if (!syncWrites_) return base::Fail(noSyncWrites());
  // The loaded state is kept apart from the edited copy: the diff needs both, and the old parent
  // is needed again after the write.
  const domain::Task before = *got;
  domain::Task task = std::move(*got);

  if (auto s =
          applyFieldEdits(ctx, *repo_, task, opts, {"task_service update by uuid check children failed"}, id, "uuid");
      !s)
    return base::Fail(s.error());

  // No parent and an empty parent uuid are treated alike, so asking to move a task without a
  // parent to "" is not a move. By this point applyFieldEdits has accepted the fields, so an edit
  // it refuses moves nothing.
  const std::string oldParent = before.ParentTaskUUID.value_or("");
  if (opts.ParentTaskUUID && *opts.ParentTaskUUID != oldParent) {
    const std::string& newParent = *opts.ParentTaskUUID;
    if (!newParent.empty()) {
      // Placing a task below one of its own descendants would cut the branch off in a loop, so
      // this is ruled out before the tree is touched.
      auto cycle = repo_->HasDescendant(ctx, id, newParent);
      if (!cycle) {
        log.Error("task_service update by uuid cycle detection failed", "uuid", id, "newParent", newParent, "error",
                  cycle.error());
        return base::Fail(cycle.error());
      }
      if (*cycle) return base::Fail("cannot move task under its own descendant");
      auto target = repo_->GetTreeInfo(ctx, newParent);
      if (!target) {
        log.Error("task_service update get target tree info failed", "parentUUID", newParent, "error", target.error());
        return base::Fail(target.error());
      }
      auto own = repo_->GetTreeInfo(ctx, id);
      if (!own) {
        log.Error("task_service update get task tree info failed", "uuid", id, "error", own.error());
        return base::Fail(own.error());
      }
      auto deepest = repo_->GetMaxSubtreeDepth(ctx, id);
      if (!deepest) {
        log.Error("task_service update get max subtree depth failed", "uuid", id, "error", deepest.error());
        return base::Fail(deepest.error());
      }
      // Counts the levels after the move, with depths starting at 0. The task lands at target
      // depth + 1 and its deepest descendant keeps its distance below it. With the target at 3,
      // the task at 1 and its deepest descendant at 4, that descendant ends up at depth 7, which
      // makes 3 + 4 - 1 + 2 = 8 levels.
      if (target->Depth + *deepest - own->Depth + 2 > kMaxTreeLevels)
        return base::Fail("移动后超过最高层级限制（16 层）");
    }
    // An empty uuid in the options asks for a move to the top level, which moveSubtree receives as
    // a missing parent. The cycle and depth checks above are skipped in that case.
    const std::optional<std::string> to = newParent.empty() ? std::nullopt : std::optional<std::string>(newParent);
    if (auto s = moveSubtree(ctx, id, to, "user"); !s) {
      log.Error("task_service update by uuid move subtree failed", "uuid", id, "error", s.error());
      return base::Fail(s.error());
    }
    syncUp(ctx, to);
    syncUp(ctx, before.ParentTaskUUID);
  }
  if (opts.PrerequisiteUUID) task.PrerequisiteUUID = *opts.PrerequisiteUUID;

  auto entries = diffTask(ctx, &before, &task);
  // Taken now for the log line at the end, since the entries are moved into the change-log entry
  // below.
  const std::string fields = changeFieldNames(entries);
  // An edit without differences is still written, as UpdatedAt has changed, but with no log entry
  // and no stamp keys.
  if (!entries.empty()) {
    auto entry = domain::NewEntityChangeLog(ctx, "task", id, std::move(entries), "manual", "user");
    const auto keys = StampKeysFor(entry.Changes);
    if (auto s = syncWrites_->UpdateWithFieldStamps(ctx, task, &entry, keys); !s) {
      log.Error("task_service update by uuid task with log failed", "uuid", id, "error", s.error());
      return base::Fail(s.error());
    }
  } else if (auto s = syncWrites_->UpdateWithFieldStamps(ctx, task, nullptr, {}); !s) {
    log.Error("task_service update by uuid failed", "uuid", id, "error", s.error());
    return base::Fail(s.error());
  }

  // The field values are stored only now, so the old parent is synced again after the write, and
  // after a move the new parent too.
  syncUp(ctx, before.ParentTaskUUID);
  if (opts.ParentTaskUUID && !opts.ParentTaskUUID->empty() && *opts.ParentTaskUUID != oldParent)
    syncUp(ctx, opts.ParentTaskUUID);
  log.Info("update task by uuid", "uuid", id, "fields", fields);
  publish(ctx, "task_changed", id);
  requestCloudPush(ctx);
  return task;
}

// The same edit addressed by the numeric id. It does not read ParentTaskUUID or PrerequisiteUUID
// from the options; moves and prerequisite changes go through updateByUUID.
base::Result<domain::Task> TaskService::Update(const base::Ctx& ctx, int64_t id, const UpdateOptions& opts) {
  auto log = tclog::WithContext(ctx);
  auto got = repo_->GetByID(ctx, id);
  if (!got) {
    if (got.error().is(repository::ErrNotFound)) return base::Fail(base::Sprintf("task not found: %d", id));
    log.Error("task_service update get task failed", "id", id, "error", got.error());
    return base::Fail(got.error());
  }
  if (!syncWrites_) return base::Fail(noSyncWrites());
  const domain::Task before = *got;
  domain::Task task = std::move(*got);
  if (auto s = applyFieldEdits(ctx, *repo_, task, opts, {"task_service update check children failed"},
                               std::to_string(id), "id");
      !s)
    return base::Fail(s.error());

  // The same stamps and pending mark as an edit by uuid: otherwise the edit never reaches the cloud.
  auto entries = diffTask(ctx, &before, &task);
  if (!entries.empty()) {
    auto entry = domain::NewEntityChangeLog(ctx, "task", task.UUID, std::move(entries), "manual", "user");
    const auto keys = StampKeysFor(entry.Changes);
    if (auto s = syncWrites_->UpdateWithFieldStamps(ctx, task, &entry, keys); !s) {
      log.Error("task_service update task with log failed", "uuid", task.UUID, "error", s.error());
      return base::Fail(s.error());
    }
  } else if (auto s = syncWrites_->UpdateWithFieldStamps(ctx, task, nullptr, {}); !s) {
    log.Error("task_service update failed", "id", id, "error", s.error());
    return base::Fail(s.error());
  }
  syncUp(ctx, before.ParentTaskUUID);
  log.Info("update task", "id", id);
  publish(ctx, "task_changed", task.UUID);
  requestCloudPush(ctx);
  return task;
}

base::Result<domain::Task> TaskService::SetDateLock(const base::Ctx& ctx, std::string_view uuid,
                                                    domain::DateLock lock) {
  UpdateOptions opts;
  opts.DateLock = lock;
  return UpdateByUUID(ctx, uuid, opts);
}

// A missing date leaves the stored one as it is, so one end of the range can be changed alone.
base::Status TaskService::UpdateTaskDates(const base::Ctx& ctx, std::string_view uuid, std::optional<model::Time> start,
                                          std::optional<model::Time> due) {
  UpdateOptions opts;
  opts.StartDate = std::move(start);
  opts.DueDate = std::move(due);
  if (auto r = UpdateByUUID(ctx, uuid, opts); !r) {
    tclog::WithContext(ctx).Error("task_service update task dates failed", "uuid", uuid, "error", r.error());
    return base::Fail(r.error());
  }
  return {};
}

BatchDateResult TaskService::BatchUpdateDate(const base::Ctx& ctx, const std::vector<std::string>& uuids,
                                             std::optional<int64_t> start, std::optional<int64_t> due) {
  auto log = tclog::WithContext(ctx);
  log.Info("batch update date start", "count", uuids.size());
  // Three cases: no value leaves the date alone, zero or a negative number replaces it with a
  // default time, and a positive number is converted to a time.
  auto dateOf = [&](const std::optional<int64_t>& n) -> std::optional<model::Time> {
    if (!n) return std::nullopt;
    return *n > 0 ? domain::TimeOf(ctx, *n) : model::Time();
  };
  UpdateOptions opts;
  opts.StartDate = dateOf(start);
  opts.DueDate = dateOf(due);
  BatchDateResult out;
  for (const auto& uuid : uuids) {
    // Declared inside the loop so that a failed load reports an empty title and not the title of
    // the previous task.
    domain::Task read;
    // Tasks are written one by one. A failure is recorded and the loop goes on, so earlier updates
    // stay in place.
    auto r = updateByUUID(ctx, uuid, opts, &read);
    if (!r) {
      log.Error("batch update date failed for task", "uuid", uuid, "error", r.error());
      out.Failures.push_back({uuid, read.Title, r.error().message()});
      continue;
    }
    ++out.Updated;
  }
  log.Info("batch update date done", "updated", out.Updated, "total", uuids.size());
  return out;
}

// Succeeds if the task may be deleted. A task that is not a live root passes after the first
// check; for a live root, both the recorded identity and the root the repository returns are
// compared.
base::Status TaskService::ensureNotProtectedRoot(const base::Ctx& ctx, std::string_view uuid) {
  auto live = repo_->IsLiveRoot(ctx, uuid);
  if (!live) return base::Fail(live.error());
  if (!*live) return {};
  // The recorded identity is protected even when the root read below falls
  // back to another root (its settings read can fail on its own).
  if (auto recorded = InboxIdentityUUID(ctx); recorded && !recorded->empty() && *recorded == uuid)
    return base::Fail(ErrInboxRootProtected());
  auto inbox = repo_->GetRootTask(ctx);
  // If no root is found there is nothing left to compare with and the deletion may go on. Other
  // read errors refuse it, so an unknown answer does not let the protected root go.
  if (!inbox) {
    if (inbox.error().is(repository::ErrNotFound)) return {};
    return base::Fail(inbox.error());
  }
  if (inbox->UUID == uuid) return base::Fail(ErrInboxRootProtected());
  return {};
}

// Returns the uuids it removed. The caller has to run ensureNotProtectedRoot first and request the
// cloud push afterwards, which lets a batch push once for all its tasks.
base::Result<std::vector<std::string>> TaskService::deleteSubtreeAndStamp(const base::Ctx& ctx,
                                                                          const domain::Task& task) {
  auto log = tclog::WithContext(ctx);
  auto uuids = repo_->ListLiveSubtreeUUIDs(ctx, task.UUID);
  if (!uuids) {
    log.Error("task_service delete collect live subtree failed", "uuid", task.UUID, "error", uuids.error());
    return base::Fail(uuids.error());
  }
  // The subtree can vanish between the caller's read and this one. The error wraps ErrNotFound so
  // that BatchDelete can recognize the case and count it as already deleted.
  if (uuids->empty()) return base::Fail(base::Errorf("delete subtree %s: %w", task.UUID, repository::ErrNotFound()));
  if (!syncWrites_) return base::Fail(noSyncWrites());
  // The deletion, its tombstone stamps and the comment cascade commit together:
  // a task is never deleted here without being pending for upload.
  auto comments = syncWrites_->DeleteStamped(ctx, *uuids, domain::NowStorage(ctx));
  if (!comments) {
    log.Error("task_service delete subtree db failed", "uuid", task.UUID, "error", comments.error());
    return base::Fail(comments.error());
  }
  syncUp(ctx, task.ParentTaskUUID);
  // Descendants get their own event too, so a listener need not know the tree to drop them.
  for (const auto& u : *uuids) publish(ctx, "task_removed", u);
  log.Info("task_service delete subtree done", "uuid", task.UUID, "size", uuids->size(), "comments", *comments);
  return std::move(*uuids);
}

base::Status TaskService::DeleteByUUID(const base::Ctx& ctx, std::string_view uuid) {
  auto log = tclog::WithContext(ctx);
  const std::string id(uuid);
  auto task = repo_->GetByUUID(ctx, uuid);
  if (!task) {
    if (task.error().is(repository::ErrNotFound)) return base::Fail(base::Sprintf("task not found: %s", id));
    log.Error("task_service delete by uuid get task failed", "uuid", id, "error", task.error());
    return base::Fail(task.error());
  }
  // Must come before the deletion, as deleteSubtreeAndStamp does not check for the protected root
  // itself.
  if (auto s = ensureNotProtectedRoot(ctx, uuid); !s) return s;
  log.Info("delete task by uuid", "uuid", id, "title", task->Title, "depth", task->Depth, "parent",
           task->ParentTaskUUID.value_or(""), "root", task->RootTaskUUID);
  if (auto r = deleteSubtreeAndStamp(ctx, *task); !r) {
    log.Error("task_service delete by uuid failed", "uuid", id, "error", r.error());
    return base::Fail(r.error());
  }
  requestCloudPush(ctx);
  log.Info("delete task done", "uuid", id);
  return {};
}

base::Status TaskService::Delete(const base::Ctx& ctx, int64_t id) {
  auto log = tclog::WithContext(ctx);
  auto task = repo_->GetByID(ctx, id);
  if (!task) {
    if (task.error().is(repository::ErrNotFound)) return base::Fail(base::Sprintf("task not found: %d", id));
    log.Error("task_service delete get task failed", "id", id, "error", task.error());
    return base::Fail(task.error());
  }
  // The guard works on uuids, so the task has to be loaded by its id first.
  if (auto s = ensureNotProtectedRoot(ctx, task->UUID); !s) return s;
  log.Info("delete task", "id", id, "title", task->Title);
  if (auto r = deleteSubtreeAndStamp(ctx, *task); !r) {
    log.Error("task_service delete failed", "id", id, "error", r.error());
    return base::Fail(r.error());
  }
  requestCloudPush(ctx);
  return {};
}

// Produces one item per requested uuid, in the same order, and carries on after failures. Deleted
// counts requested entries, not removed tasks: for a parent followed by its child, the parent's
// deletion takes both, the child is then marked as skipped, and Deleted is 2.
BatchDeleteResult TaskService::BatchDelete(const base::Ctx& ctx, const std::vector<std::string>& uuids) {
  auto log = tclog::WithContext(ctx);
  log.Info("batch delete start", "count", uuids.size());
  BatchDeleteResult out;
  for (const auto& uuid : uuids) {
    BatchDeleteItem item;
    item.UUID = uuid;
    auto task = repo_->GetByUUID(ctx, uuid);
    if (!task) {
      // Only a task that no longer exists is a skip; a failed read is a failure.
      if (task.error().is(repository::ErrNotFound)) {
        log.Info("batch delete task not found (already deleted by cascade)", "uuid", uuid);
        item.Status = "deleted";
        item.Skipped = true;
        ++out.Deleted;
      } else {
        log.Error("batch delete get task failed", "uuid", uuid, "error", task.error());
        item.Error = task.error().message();
      }
      out.Items.push_back(std::move(item));
      continue;
    }
    item.Title = task->Title;
    // A protected root becomes a failed item and does not stop the rest of the batch.
    if (auto s = ensureNotProtectedRoot(ctx, uuid); !s) {
      item.Error = s.error().message();
      out.Items.push_back(std::move(item));
      continue;
    }
    auto deleted = deleteSubtreeAndStamp(ctx, *task);
    if (deleted) {
      log.Info("batch delete item", "uuid", uuid, "title", task->Title, "subtreeSize", deleted->size());
      item.Status = "deleted";
      // Descendants removed along with this task do not add to the count.
      ++out.Deleted;
    } else if (deleted.error().is(repository::ErrNotFound)) {
      log.Info("batch delete subtree already gone", "uuid", uuid);
      item.Status = "deleted";
      item.Skipped = true;
      ++out.Deleted;
    } else {
      log.Error("batch delete failed for subtree root", "uuid", uuid, "title", task->Title, "error", deleted.error());
      item.Error = deleted.error().message();
    }
    out.Items.push_back(std::move(item));
  }
  log.Info("batch delete done", "deleted", out.Deleted, "total", uuids.size());
  // One push covers the whole batch. It is left out when each entry failed or the list was empty.
  if (out.Deleted > 0) requestCloudPush(ctx);
  return out;
}

}  // namespace vostrel::service
