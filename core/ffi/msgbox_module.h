// The in-app message box: notices per owner (an account uuid, or empty for
// entries every owner sees).
#pragma once

#include <memory>

#include "core/ffi/rpc.h"
#include "core/repository/activity.h"

namespace vostrel::ffi {

// In these structs fields() ties each member to its key in the message. A member can be renamed
// freely, but a changed key breaks the callers that send or read it.
struct MsgBoxInsertParams {
  std::string OwnerUUID, Kind, Title, Body;
  static auto fields() {
    return Fields(F("owner_uuid", &MsgBoxInsertParams::OwnerUUID), F("kind", &MsgBoxInsertParams::Kind),
                  F("title", &MsgBoxInsertParams::Title), F("body", &MsgBoxInsertParams::Body));
  }
};
// Filled only when the insert succeeded.
struct MsgBoxInsertResult {
  std::string UUID;
  static auto fields() { return Fields(F("uuid", &MsgBoxInsertResult::UUID)); }
};
struct MsgBoxListParams {
  std::string OwnerUUID;
  // Reaches the repository unchanged, 0 and negative numbers included.
  int64_t Limit = 0;
  static auto fields() {
    return Fields(F("owner_uuid", &MsgBoxListParams::OwnerUUID), F("limit", &MsgBoxListParams::Limit));
  }
};
struct MsgBoxListResult {
  std::vector<domain::MsgBox> Items;
  static auto fields() { return Fields(F("items", &MsgBoxListResult::Items)); }
};
// Shared by UnreadCount and MarkAllRead, so a field added here appears in both calls.
struct MsgBoxOwnerParams {
  std::string OwnerUUID;
  static auto fields() { return Fields(F("owner_uuid", &MsgBoxOwnerParams::OwnerUUID)); }
};
struct MsgBoxCountResult {
  int64_t Count = 0;
  static auto fields() { return Fields(F("count", &MsgBoxCountResult::Count)); }
};
// The number MarkAllRead got back from the repository.
struct MsgBoxUpdatedResult {
  int64_t Updated = 0;
  static auto fields() { return Fields(F("updated", &MsgBoxUpdatedResult::Updated)); }
};
// Messages are deleted by numeric id, not by the uuid that Insert answers, so that uuid alone is
// not enough to delete one. The owner is passed to the repository together with the ids.
struct MsgBoxDeleteParams {
  std::string OwnerUUID;
  std::vector<int64_t> IDs;
  static auto fields() {
    return Fields(F("owner_uuid", &MsgBoxDeleteParams::OwnerUUID), F("ids", &MsgBoxDeleteParams::IDs));
  }
};
struct MsgBoxDeletedResult {
  int64_t Deleted = 0;
  static auto fields() { return Fields(F("deleted", &MsgBoxDeletedResult::Deleted)); }
};

// Keeps no state between calls apart from the repository pointer. The handlers have the same
// shape, context, parameters, result and status, which lets the module register them alike.
class MsgBoxAPI {
 public:
  explicit MsgBoxAPI(std::shared_ptr<repository::MsgBoxRepository> repo) : repo_(std::move(repo)) {}
  base::Status Insert(const base::Ctx& ctx, MsgBoxInsertParams& p, MsgBoxInsertResult& r);
  base::Status List(const base::Ctx& ctx, MsgBoxListParams& p, MsgBoxListResult& r);
  base::Status UnreadCount(const base::Ctx& ctx, MsgBoxOwnerParams& p, MsgBoxCountResult& r);
  base::Status MarkAllRead(const base::Ctx& ctx, MsgBoxOwnerParams& p, MsgBoxUpdatedResult& r);
  base::Status Delete(const base::Ctx& ctx, MsgBoxDeleteParams& p, MsgBoxDeletedResult& r);

 private:
  // Used without a null check in each method, so it must be set at construction.
  std::shared_ptr<repository::MsgBoxRepository> repo_;
};

[[nodiscard]] std::shared_ptr<Module> NewMsgBoxModule(std::shared_ptr<repository::MsgBoxRepository> repo);

}  // namespace vostrel::ffi
