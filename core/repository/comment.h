// The comments that users write on tasks, tags and teammates: the storage
// port the comment service works through.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/comment.h"

namespace vostrel::repository {

class CommentRepository {
 public:
  virtual ~CommentRepository() = default;
  // Gives the comment its uuid and times when it has none; stamped and pending.
  [[nodiscard]] virtual base::Status InsertComment(const base::Ctx& ctx, domain::TaskComment& c) = 0;
  // Deleted comments included; ErrNotFound when no comment has the id.
  [[nodiscard]] virtual base::Result<domain::TaskComment> GetCommentByID(const base::Ctx& ctx, std::string_view id) = 0;
  // Live comments of the entity ("task" when the type is empty), newest
  // first, at most `limit` when it is above 0.
  [[nodiscard]] virtual base::Result<std::vector<domain::TaskComment>> GetComments(const base::Ctx& ctx,
                                                                                   std::string_view entityType,
                                                                                   std::string_view entityUUID,
                                                                                   int limit) = 0;
  // GetComments of each listed entity, by entity uuid; one without comments is absent.
  [[nodiscard]] virtual base::Result<std::map<std::string, std::vector<domain::TaskComment>>> GetCommentsForEntities(
      const base::Ctx& ctx, std::string_view entityType, const std::vector<std::string>& entityUUIDs, int limit) {
    std::map<std::string, std::vector<domain::TaskComment>> out;
    for (const auto& uuid : entityUUIDs) {
      auto list = GetComments(ctx, entityType, uuid, limit);
      if (!list) return base::Fail(list.error());
      if (!list->empty()) out[uuid] = std::move(*list);
    }
    return out;
  }
  // Writes content, edit count and update time of the comment with that id.
  [[nodiscard]] virtual base::Status UpdateComment(const base::Ctx& ctx, const domain::TaskComment& c) = 0;
  // Soft-deletes (again, when already deleted); the rows changed.
  [[nodiscard]] virtual base::Result<int64_t> DeleteComment(const base::Ctx& ctx, std::string_view id) = 0;
  // Whether a task with the uuid exists and is not deleted.
  [[nodiscard]] virtual base::Result<bool> TaskIsLive(const base::Ctx& ctx, std::string_view taskUUID) = 0;
};

}  // namespace vostrel::repository
