// The unsaved description draft of a task (table `task_drafts`, at most one
// per task), kept for the description editor. Deleting a draft only marks it;
// the next save revives the same row.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/comment.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::sqlite {

class TaskDraftRepo {
 public:
  explicit TaskDraftRepo(std::shared_ptr<Db> db) : db_(std::move(db)) {}

  // Writes the draft of its task (reviving a deleted one in place); the
  // record's uuid is used only when a row is inserted. Fills the times.
  [[nodiscard]] base::Status UpsertDraft(const base::Ctx& ctx, domain::TaskDraft& draft);
  // The live draft, or none.
  [[nodiscard]] base::Result<std::optional<domain::TaskDraft>> GetDraft(const base::Ctx& ctx,
                                                                        std::string_view taskUUID);
  // Marks the live draft deleted; none is no error.
  [[nodiscard]] base::Status DeleteDraft(const base::Ctx& ctx, std::string_view taskUUID);

 private:
  std::shared_ptr<Db> db_;
};

}  // namespace vostrel::sqlite
