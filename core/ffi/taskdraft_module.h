// The unsaved description draft of a task, one per task.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/domain/comment.h"
#include "core/ffi/rpc.h"
#include "core/ffi/tag_module.h"
#include "core/repository/sqlite/activity/draft_repo.h"

namespace vostrel::ffi {

struct DraftUpsertParams {
  std::string TaskUUID, Description;
  static auto fields() {
    return Fields(F("taskUUID", &DraftUpsertParams::TaskUUID), F("description", &DraftUpsertParams::Description));
  }
};
struct DraftTaskParams {
  std::string TaskUUID;
  static auto fields() { return Fields(F("taskUUID", &DraftTaskParams::TaskUUID)); }
};
// The id made by this call; the draft keeps its older uuid when it existed.
struct DraftUpsertResult {
  std::string UUID;
  static auto fields() { return Fields(F("uuid", &DraftUpsertResult::UUID)); }
};
// Unset (null) when the task has no live draft.
struct DraftOne {
  std::optional<domain::TaskDraft> Draft;
  static auto fields() { return Fields(F("draft", &DraftOne::Draft)); }
};

class TaskDraftAPI {
 public:
  explicit TaskDraftAPI(std::shared_ptr<sqlite::TaskDraftRepo> repo) : repo_(std::move(repo)) {}
  base::Status Upsert(const base::Ctx& ctx, DraftUpsertParams& p, DraftUpsertResult& r);
  base::Status Get(const base::Ctx& ctx, DraftTaskParams& p, DraftOne& r);
  base::Status Delete(const base::Ctx& ctx, DraftTaskParams& p, Empty& r);

 private:
  std::shared_ptr<sqlite::TaskDraftRepo> repo_;
};

[[nodiscard]] std::shared_ptr<Module> NewTaskDraftModule(std::shared_ptr<sqlite::TaskDraftRepo> repo);

}  // namespace vostrel::ffi
