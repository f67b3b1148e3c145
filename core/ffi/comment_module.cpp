/*
 * Exposes the comment and change-log services as named methods of two modules. Each handler passes
 * its parameters to the service and moves the answer into the reply, or returns through LogFailed.
 * The failure logs name the entity type at most, not the comment text or the entity's id.
 */
#include "core/ffi/comment_module.h"

#include "core/ffi/module_support.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

namespace {
// A fixed cap for comments, but only the default for change logs, where the caller may ask for
// more.
constexpr int kListLimit = 128;

}  // namespace

base::Status CommentAPI::Add(const base::Ctx& ctx, CommentAddParams& p, CommentOne& r) {
  auto v = svc_->AddComment(ctx, p.EntityType, p.EntityUUID, p.Content);
  if (!v) return LogFailed(ctx, "Comment.Add failed", v.error(), "entityType", LogSafe(p.EntityType));
  r.Comment = std::move(*v);
  return {};
}

// The parameters carry no limit, so the caller cannot raise the cap or page beyond it.
base::Status CommentAPI::List(const base::Ctx& ctx, TagEntityParams& p, CommentList& r) {
  auto v = svc_->GetCommentsLimited(ctx, p.EntityType, p.EntityUUID, kListLimit);
  if (!v) return LogFailed(ctx, "Comment.List failed", v.error(), "entityType", LogSafe(p.EntityType));
  if (!v->empty()) r.Comments = std::move(*v);
  return {};
}

// The request holds only the comment's id and text, so there is no entity type to log.
base::Status CommentAPI::Edit(const base::Ctx& ctx, CommentEditParams& p, CommentOne& r) {
  auto v = svc_->EditComment(ctx, p.ID, p.Content);
  if (!v) return LogFailed(ctx, "Comment.Edit failed", v.error());
  r.Comment = std::move(*v);
  return {};
}

base::Status CommentAPI::Delete(const base::Ctx& ctx, CommentIDParams& p, Empty&) {
  if (auto s = svc_->DeleteComment(ctx, p.ID); !s) return LogFailed(ctx, "Comment.Delete failed", s.error());
  return {};
}

base::Status ChangeLogAPI::List(const base::Ctx& ctx, ChangeLogListParams& p, ChangeLogList& r) {
  // Zero and negative limits both mean the default. A large one is capped before the cast to int:
  // 5000000000 becomes 2147483647 instead of being narrowed to some other number.
  const int64_t limit = p.Limit > 0 ? p.Limit : kListLimit;
  auto v = svc_->GetChangeLogsLimited(ctx, p.EntityType, p.EntityUUID,
                                      static_cast<int>(std::min<int64_t>(limit, std::numeric_limits<int>::max())));
  if (!v) return LogFailed(ctx, "ChangeLog.List failed", v.error(), "entityType", LogSafe(p.EntityType));
  // Logs stays unset when nothing was found, so the reply tells "none" by null, as with comments.
  if (!v->empty()) r.Logs = std::move(*v);
  return {};
}

// The strings are the names callers use, so renaming a C++ method is harmless while changing a
// string breaks them. The methods share one api object.
std::shared_ptr<Module> NewCommentModule(std::shared_ptr<service::CommentService> svc) {
  auto api = std::make_shared<CommentAPI>(std::move(svc));
  auto m = std::make_shared<Module>("Comment");
  m->Add("Add", api, &CommentAPI::Add);
  m->Add("List", api, &CommentAPI::List);
  m->Add("Edit", api, &CommentAPI::Edit);
  m->Add("Delete", api, &CommentAPI::Delete);
  return m;
}

std::shared_ptr<Module> NewChangeLogModule(std::shared_ptr<service::ChangeLogService> svc) {
  auto api = std::make_shared<ChangeLogAPI>(std::move(svc));
  auto m = std::make_shared<Module>("ChangeLog");
  m->Add("List", api, &ChangeLogAPI::List);
  return m;
}

}  // namespace vostrel::ffi
