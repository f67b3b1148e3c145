// Comments on tasks, tags and teammates: add, list, edit and delete, with a
// size limit in bytes, an edit counter and a cloud push after every change.
// Also the entity-type rule shared with the change-log reads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/comment.h"
#include "core/repository/comment.h"
#include "core/service/ports.h"

namespace vostrel::service {

inline constexpr size_t kCommentMaxBytes = 4096;
// The limit as the user reads it: bytes, and about a third as many Chinese characters.
inline constexpr base::ErrorKind ErrCommentTooLong{"评论不能超过 4096 字节（约 1365 个汉字）"};
inline constexpr base::ErrorKind ErrUnknownEntityType{"未知的实体类型：只认 task / tag / teammate"};
inline constexpr base::ErrorKind ErrCommentTaskGone{"任务不存在或已删除，不能评论"};
inline constexpr int kDefaultCommentLimit = 128;

// "" -> "task"; "task", "tag" and "teammate" as they are (case matters);
// anything else ErrUnknownEntityType: the text, ": " and the type quoted.
[[nodiscard]] base::Result<std::string> NormalizeEntityType(std::string_view entityType);

class CommentService {
 public:
  CommentService(std::shared_ptr<repository::CommentRepository> comments, std::shared_ptr<CloudPush> cloudPush);

  // A task comment needs a live task (ErrCommentTaskGone: the text, ": " and
  // the uuid); tags and teammates are not looked up. Content may be empty.
  [[nodiscard]] base::Result<domain::TaskComment> AddComment(const base::Ctx& ctx, std::string_view entityType,
                                                             std::string_view entityUUID, std::string content);
  // Up to 128 live comments, newest first.
  [[nodiscard]] base::Result<std::vector<domain::TaskComment>> GetComments(const base::Ctx& ctx,
                                                                           std::string_view entityType,
                                                                           std::string_view entityUUID);
  // All of them when `limit` is 0 or less.
  [[nodiscard]] base::Result<std::vector<domain::TaskComment>> GetCommentsLimited(const base::Ctx& ctx,
                                                                                  std::string_view entityType,
                                                                                  std::string_view entityUUID,
                                                                                  int limit);
  // A deleted comment is edited too and stays deleted.
  [[nodiscard]] base::Result<domain::TaskComment> EditComment(const base::Ctx& ctx, std::string_view id,
                                                              std::string content);
  [[nodiscard]] base::Status DeleteComment(const base::Ctx& ctx, std::string_view id);

 private:
  std::shared_ptr<repository::CommentRepository> comments_;
  std::shared_ptr<CloudPush> cloudPush_;
};

}  // namespace vostrel::service
