/*
 * Saves, reads and deletes description drafts of tasks through a repository, and registers these
 * operations as a module. Each method passes the request to the repository; on failure it logs the
 * error and returns it wrapped with the name of the failed step. The module's entries share one
 * API object, which holds the repository.
 */
#include "core/ffi/taskdraft_module.h"

#include "core/domain/funcs.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

base::Status TaskDraftAPI::Upsert(const base::Ctx& ctx, DraftUpsertParams& p, DraftUpsertResult& r) {
  auto log = tclog::WithContext(ctx);
  // Generated before the write, so a failure here leaves the repository untouched.
  auto id = domain::NewNanoID();
  if (!id) {
    log.Error("TaskDraftAPI.Upsert: NewNanoID failed", "error", id.error().message());
    return base::Fail(id.error().wrap("generate uuid"));
  }
  domain::TaskDraft draft;
  draft.UUID = *id;
  draft.TaskUUID = p.TaskUUID;
  draft.Description = p.Description;
  if (auto s = repo_->UpsertDraft(ctx, draft); !s) {
    log.Error("TaskDraftAPI.Upsert failed", "taskUUID", LogSafe(p.TaskUUID), "error", s.error().message());
    return base::Fail(s.error().wrap("upsert draft"));
  }
  // Logs the size of the description in bytes, not its text.
  log.Info("TaskDraftAPI.Upsert OK", "taskUUID", LogSafe(p.TaskUUID), "descLen",
           static_cast<int64_t>(p.Description.size()));
  // draft already has its own copy of the ID, so moving it out here is harmless.
  r.UUID = std::move(*id);
  return {};
}

base::Status TaskDraftAPI::Get(const base::Ctx& ctx, DraftTaskParams& p, DraftOne& r) {
  auto d = repo_->GetDraft(ctx, p.TaskUUID);
  if (!d) {
    tclog::WithContext(ctx).Error("TaskDraftAPI.Get failed", "taskUUID", LogSafe(p.TaskUUID), "error",
                                  d.error().message());
    return base::Fail(d.error().wrap("get draft"));
  }
  r.Draft = std::move(*d);
  return {};
}

base::Status TaskDraftAPI::Delete(const base::Ctx& ctx, DraftTaskParams& p, Empty&) {
  auto log = tclog::WithContext(ctx);
  if (auto s = repo_->DeleteDraft(ctx, p.TaskUUID); !s) {
    log.Error("TaskDraftAPI.Delete failed", "taskUUID", LogSafe(p.TaskUUID), "error", s.error().message());
    return base::Fail(s.error().wrap("delete draft"));
  }
  log.Info("TaskDraftAPI.Delete OK", "taskUUID", LogSafe(p.TaskUUID));
  return {};
}

std::shared_ptr<Module> NewTaskDraftModule(std::shared_ptr<sqlite::TaskDraftRepo> repo) {
  // Passed to each Add call below, so the entries work on the same repository.
  auto api = std::make_shared<TaskDraftAPI>(std::move(repo));
  auto m = std::make_shared<Module>("TaskDraft");
  m->Add("Upsert", api, &TaskDraftAPI::Upsert);
  m->Add("Get", api, &TaskDraftAPI::Get);
  m->Add("Delete", api, &TaskDraftAPI::Delete);
  return m;
}

}  // namespace vostrel::ffi
