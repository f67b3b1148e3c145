// Comments and change-log entries of tasks, tags and teammates.
#pragma once

#include <memory>
#include <optional>

#include "core/ffi/rpc.h"
#include "core/ffi/tag_module.h"
#include "core/service/changelog_service.h"
#include "core/service/comment_service.h"

namespace vostrel::ffi {

// As in the other types here, fields() ties each outside name to a member. A new member is not
// carried until it is listed there, and the quoted names must stay in step with the callers.
struct CommentAddParams {
  std::string EntityType, EntityUUID, Content;
  static auto fields() {
    return Fields(F("entity_type", &CommentAddParams::EntityType), F("entity_uuid", &CommentAddParams::EntityUUID),
                  F("content", &CommentAddParams::Content));
  }
};
// The id alone selects the comment; its entity is not part of the request.
struct CommentEditParams {
  std::string ID, Content;
  static auto fields() { return Fields(F("id", &CommentEditParams::ID), F("content", &CommentEditParams::Content)); }
};
struct CommentIDParams {
  std::string ID;
  static auto fields() { return Fields(F("id", &CommentIDParams::ID)); }
};
// The reply of both Add and Edit: the comment as the service returned it.
struct CommentOne {
  domain::TaskComment Comment;
  static auto fields() { return Fields(F("comment", &CommentOne::Comment)); }
};
// Unset (null) when the entity has none.
struct CommentList {
  std::optional<std::vector<domain::TaskComment>> Comments;
  static auto fields() { return Fields(F("comments", &CommentList::Comments)); }
};
struct ChangeLogListParams {
  std::string EntityType, EntityUUID;
  // Optional in effect: 0, the default, or a negative value makes ChangeLogAPI::List use its own
  // limit.
  int64_t Limit = 0;
  static auto fields() {
    return Fields(F("entity_type", &ChangeLogListParams::EntityType),
                  F("entity_uuid", &ChangeLogListParams::EntityUUID), F("limit", &ChangeLogListParams::Limit));
  }
};
// Logs is set only when at least one entry was found, so readers must check it before use.
struct ChangeLogList {
  std::optional<std::vector<domain::TaskChangeLog>> Logs;
  static auto fields() { return Fields(F("logs", &ChangeLogList::Logs)); }
};

// Holds no state besides the service pointer. The service must not be null, because the handlers
// use it without a check.
class CommentAPI {
 public:
  explicit CommentAPI(std::shared_ptr<service::CommentService> svc) : svc_(std::move(svc)) {}
  base::Status Add(const base::Ctx& ctx, CommentAddParams& p, CommentOne& r);
  // Takes the entity parameters of the tag module, which is why that header is included; a change
  // to them also changes this method.
  base::Status List(const base::Ctx& ctx, TagEntityParams& p, CommentList& r);
  base::Status Edit(const base::Ctx& ctx, CommentEditParams& p, CommentOne& r);
  base::Status Delete(const base::Ctx& ctx, CommentIDParams& p, Empty& r);

 private:
  std::shared_ptr<service::CommentService> svc_;
};

// Offers reading only; this interface has no way to add or alter change-log entries. The service
// must not be null here either.
class ChangeLogAPI {
 public:
  explicit ChangeLogAPI(std::shared_ptr<service::ChangeLogService> svc) : svc_(std::move(svc)) {}
  base::Status List(const base::Ctx& ctx, ChangeLogListParams& p, ChangeLogList& r);

 private:
  std::shared_ptr<service::ChangeLogService> svc_;
};

// Each call builds a new module with its own api object, which shares ownership of the service.
[[nodiscard]] std::shared_ptr<Module> NewCommentModule(std::shared_ptr<service::CommentService> svc);
[[nodiscard]] std::shared_ptr<Module> NewChangeLogModule(std::shared_ptr<service::ChangeLogService> svc);

}  // namespace vostrel::ffi
