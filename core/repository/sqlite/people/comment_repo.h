// Comments on tasks, tags and teammates in one table (`task_comments`),
// soft-deleted, every change stamped from the task repository's clock with a
// fresh change id and left pending for the sync engine. Each write is one
// statement; its stamp is taken first, so two edits of a comment never share
// a stamp and the later write wins.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/comment.h"
#include "core/domain/hlc.h"
#include "core/repository/comment.h"
#include "core/repository/sqlite/db/comment_clock.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::sqlite {

struct CommentStamp {
  domain::HLC hlc;
  std::string changeID;
};

class CommentRepo : public repository::CommentRepository {
 public:
  // `clock` is the task repository's clock source (tasks, dependencies and
  // comments share it); see TaskClockSource for one of its own.
  CommentRepo(std::shared_ptr<Db> db, ClockSource clock);

  base::Status InsertComment(const base::Ctx& ctx, domain::TaskComment& c) override;
  base::Result<domain::TaskComment> GetCommentByID(const base::Ctx& ctx, std::string_view id) override;
  base::Result<std::map<std::string, std::vector<domain::TaskComment>>> GetCommentsForEntities(
      const base::Ctx& ctx, std::string_view entityType, const std::vector<std::string>& entityUUIDs,
      int limit) override;
  base::Result<std::vector<domain::TaskComment>> GetComments(const base::Ctx& ctx, std::string_view entityType,
                                                             std::string_view entityUUID, int limit) override;
  base::Status UpdateComment(const base::Ctx& ctx, const domain::TaskComment& c) override;
  base::Result<int64_t> DeleteComment(const base::Ctx& ctx, std::string_view id) override;
  base::Result<bool> TaskIsLive(const base::Ctx& ctx, std::string_view taskUUID) override;

  // Soft-deletes every live task comment of the tasks, with the deletion's
  // stamp (a fresh one when its milliseconds are 0); the comments deleted.
  [[nodiscard]] base::Result<int64_t> CascadeCommentDeletions(const base::Ctx& ctx,
                                                              const std::vector<std::string>& taskUUIDs,
                                                              const domain::HLC& stamp);

  // A stamp later than the comment's stored one (when it exists) and a new change id.
  [[nodiscard]] base::Result<CommentStamp> nextCommentStampAfter(const base::Ctx& ctx, std::string_view id);

 private:
  std::shared_ptr<Db> db_;
  ClockSource clock_;
};

// The cascade inside the caller's transaction, under one given stamp: every
// live task comment of the tasks is deleted now, pending with a new change
// id; the number of comments deleted.
[[nodiscard]] base::Result<int64_t> cascadeCommentDeletionsTx(const base::Ctx& ctx, Executor& tx,
                                                              const std::vector<std::string>& taskUUIDs,
                                                              const domain::HLC& stamp);

}  // namespace vostrel::sqlite
