/*
 * Validates comment requests, stores them through the repository and asks for a cloud push after
 * each successful change. Adding and listing first map the entity type to its stored form, while
 * editing and deleting work from the comment id alone. Repository failures are logged and handed
 * back; input that breaks a rule is refused before anything is written.
 */
#include "core/service/comment_service.h"

#include <utility>

#include "core/base/gofmt.h"
#include "core/domain/apptime.h"
#include "core/repository/errors.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

// Callers must go on with the returned string and not their argument, since an empty argument
// comes back as "task". The match is exact, so "Task" is refused.
base::Result<std::string> NormalizeEntityType(std::string_view entityType) {
  if (entityType.empty()) return std::string("task");
  if (entityType == "task" || entityType == "tag" || entityType == "teammate") return std::string(entityType);
  return base::Fail(base::Errorf("%w: %q", ErrUnknownEntityType(), entityType));
}

CommentService::CommentService(std::shared_ptr<repository::CommentRepository> comments,
                               std::shared_ptr<CloudPush> cloudPush)
    : comments_(std::move(comments)), cloudPush_(std::move(cloudPush)) {}

base::Result<domain::TaskComment> CommentService::AddComment(const base::Ctx& ctx, std::string_view entityType,
                                                             std::string_view entityUUID, std::string content) {
  // Counts bytes, not characters, and exactly 4096 still passes. At three UTF-8 bytes for a common
  // Chinese character, 1365 of them take 4095 bytes and fit, while 1366 take 4098 and do not.
  if (content.size() > kCommentMaxBytes) return base::Fail(ErrCommentTooLong());
  auto type = NormalizeEntityType(entityType);
  if (!type) return base::Fail(type.error());
  // Compares the normalized type, so a request with an empty type gets the live-task check as
  // well.
  if (*type == domain::kEntityTask) {
    auto live = comments_->TaskIsLive(ctx, entityUUID);
    if (!live) {
      tclog::WithContext(ctx).Error("task_service add comment check task failed", "entityUUID", entityUUID, "error",
                                    live.error());
      return base::Fail(live.error());
    }
    // The lookup itself worked and answered no. This is the caller's case to handle, so it is
    // returned without the error log that a failed lookup gets above.
    if (!*live) return base::Fail(base::Errorf("%w: %s", ErrCommentTaskGone(), entityUUID));
  }
  auto c = domain::NewEntityComment(ctx, *type, std::string(entityUUID), std::move(content));
  if (auto s = comments_->InsertComment(ctx, c); !s) {
    tclog::WithContext(ctx).Error("task_service add comment failed", "entityType", *type, "entityUUID", entityUUID,
                                  "error", s.error());
    return base::Fail(s.error());
  }
  tclog::WithContext(ctx).Info("add comment", "entityType", *type, "entityUUID", entityUUID, "commentID", c.ID);
  // Comes after the insert, so a failed one requests no push. The push is optional, hence the null
  // check.
  if (cloudPush_) cloudPush_->Request(ctx);
  return c;
}

base::Result<std::vector<domain::TaskComment>> CommentService::GetComments(const base::Ctx& ctx,
                                                                           std::string_view entityType,
                                                                           std::string_view entityUUID) {
  return GetCommentsLimited(ctx, entityType, entityUUID, kDefaultCommentLimit);
}

base::Result<std::vector<domain::TaskComment>> CommentService::GetCommentsLimited(const base::Ctx& ctx,
                                                                                  std::string_view entityType,
                                                                                  std::string_view entityUUID,
                                                                                  int limit) {
  auto type = NormalizeEntityType(entityType);
  if (!type) return base::Fail(type.error());
  auto list = comments_->GetComments(ctx, *type, entityUUID, limit);
  // Logs only; the failed result then goes back unchanged through the common return.
  if (!list) {
    tclog::WithContext(ctx).Error("task_service get comments failed", "entityType", *type, "uuid", entityUUID, "error",
                                  list.error());
  }
  return list;
}

base::Result<domain::TaskComment> CommentService::EditComment(const base::Ctx& ctx, std::string_view id,
                                                              std::string content) {
  if (content.size() > kCommentMaxBytes) return base::Fail(ErrCommentTooLong());
  auto c = comments_->GetCommentByID(ctx, id);
  if (!c) {
    // An unknown id gets a message naming it and no error log; other failures are logged and keep
    // their original error.
    if (c.error().is(repository::ErrNotFound)) return base::Fail(base::Sprintf("comment not found: %s", id));
    tclog::WithContext(ctx).Error("task_service edit comment get failed", "id", id, "error", c.error());
    return base::Fail(c.error());
  }
  // Edits the loaded comment, so the fields not set here keep their stored values. The counter
  // rises on every successful edit, even when the text is the same: a comment edited twice comes
  // back with a count 2 higher.
  c->Content = std::move(content);
  c->EditCount += 1;
  c->UpdatedAt = domain::NowStorage(ctx);
  if (auto s = comments_->UpdateComment(ctx, *c); !s) {
    tclog::WithContext(ctx).Error("task_service edit comment update failed", "id", id, "error", s.error());
    // Returns the error and not `c`, which already holds the new text that was not saved.
    return base::Fail(s.error());
  }
  tclog::WithContext(ctx).Info("edit comment", "commentID", c->ID, "editCount", c->EditCount);
  if (cloudPush_) cloudPush_->Request(ctx);
  return c;
}

base::Status CommentService::DeleteComment(const base::Ctx& ctx, std::string_view id) {
  // Refused here, before the repository is asked to delete anything.
  if (id.empty()) return base::Fail("delete comment: empty id");
  auto n = comments_->DeleteComment(ctx, id);
  if (!n) {
    tclog::WithContext(ctx).Error("task_service delete comment failed", "id", id, "error", n.error());
    return base::Fail(n.error());
  }
  // The repository reports how many comments it removed. A count of 0 is no store failure, yet the
  // caller still gets an error, logged as a warning, and no push is requested because nothing
  // changed.
  if (*n > 0) {
    tclog::WithContext(ctx).Info("delete comment", "commentID", id);
    if (cloudPush_) cloudPush_->Request(ctx);
    return {};
  }
  tclog::WithContext(ctx).Warn("task_service delete comment not found", "id", id);
  return base::Fail(base::Sprintf("comment not found: %s", id));
}

}  // namespace vostrel::service
