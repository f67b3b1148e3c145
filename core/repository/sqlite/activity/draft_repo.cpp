/*
 * Keeps one description draft per task by trying an update first and inserting only when no row
 * was there. Deleting sets deleted_at, reads skip marked rows, and the next save clears the mark
 * on the same row. The update therefore has to look at deleted rows too, or a save after a delete
 * would add a second row for the task.
 */
#include "core/repository/sqlite/activity/draft_repo.h"

#include "core/domain/apptime.h"
#include "core/domain/funcs.h"
#include "core/repository/errors.h"
#include "core/repository/sqlite/db/mapping.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

base::Status TaskDraftRepo::UpsertDraft(const base::Ctx& ctx, domain::TaskDraft& draft) {
  auto log = tclog::WithContext(ctx);
  const int64_t now = domain::NowStorage(ctx);
  draft.UpdatedAt = now;
  auto r =
      db_->exec(ctx, "UPDATE task_drafts SET deleted_at = NULL, description = ?, updated_at = ? WHERE task_uuid = ?",
                {draft.Description, now, draft.TaskUUID});
  if (!r) {
    log.Error("TaskDraftRepo.UpsertDraft update failed", "error", r.error());
    return base::Fail(r.error());
  }
  // A row was updated, live or revived. Of the record only UpdatedAt has changed by now; its UUID
  // and CreatedAt stay as the caller passed them and may differ from the stored row.
  if (r->rowsAffected > 0) return {};
  // A uuid supplied by the caller is kept.
  if (draft.UUID.empty()) {
    auto id = domain::NewNanoID();
    if (!id) {
      log.Error("TaskDraftRepo.UpsertDraft generate uuid failed", "error", id.error());
      return base::Fail(id.error());
    }
    draft.UUID = *id;
  }
  draft.CreatedAt = now;
  // A record that was read or marked earlier must not be inserted as already deleted.
  draft.DeletedAt = {};
  if (auto s = Insert(ctx, *db_, draft); !s) {
    log.Error("TaskDraftRepo.UpsertDraft create failed", "error", s.error());
    return s;
  }
  return {};
}

base::Result<std::optional<domain::TaskDraft>> TaskDraftRepo::GetDraft(const base::Ctx& ctx,
                                                                       std::string_view taskUUID) {
  auto d = First<domain::TaskDraft>(ctx, *db_, "task_uuid = ? AND deleted_at IS NULL", {taskUUID});
  if (!d) {
    // Having no draft is a normal state, so it becomes an empty optional; only other failures are
    // logged and returned as errors.
    if (d.error().is(repository::ErrNotFound)) return std::optional<domain::TaskDraft>{};
    tclog::WithContext(ctx).Error("TaskDraftRepo.GetDraft failed", "error", d.error());
    return base::Fail(d.error());
  }
  return std::optional<domain::TaskDraft>(std::move(*d));
}

base::Status TaskDraftRepo::DeleteDraft(const base::Ctx& ctx, std::string_view taskUUID) {
  auto r = db_->exec(ctx, "UPDATE task_drafts SET deleted_at = ? WHERE task_uuid = ? AND deleted_at IS NULL",
                     {domain::NowStorage(ctx), taskUUID});
  if (!r) {
    tclog::WithContext(ctx).Error("TaskDraftRepo.DeleteDraft failed", "error", r.error());
    return base::Fail(r.error());
  }
  return {};
}

}  // namespace vostrel::sqlite
