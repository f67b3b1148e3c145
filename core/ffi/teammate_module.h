// Teammates (assignees), the current user's own teammate and task assignees.
#pragma once

#include <memory>

#include "core/ffi/rpc.h"
#include "core/ffi/tag_module.h"
#include "core/service/teammate_service.h"

namespace vostrel::ffi {

// The string keys in fields() are the wire names and are independent of the C++ member names.
struct TeammateQueryParams {
  std::string Query;
  static auto fields() { return Fields(F("query", &TeammateQueryParams::Query)); }
};
// The account id can be given only here; TeammateUpdateParams has no field for it.
struct TeammateCreateParams {
  std::string Nickname, Email, AccountID;
  static auto fields() {
    return Fields(F("nickname", &TeammateCreateParams::Nickname), F("email", &TeammateCreateParams::Email),
                  F("account_id", &TeammateCreateParams::AccountID));
  }
};
// All four are plain strings, so the service cannot tell a value that was left out from one that
// is empty.
struct TeammateUpdateParams {
  std::string UUID, Nickname, Email, Phone;
  static auto fields() {
    return Fields(F("uuid", &TeammateUpdateParams::UUID), F("nickname", &TeammateUpdateParams::Nickname),
                  F("email", &TeammateUpdateParams::Email), F("phone", &TeammateUpdateParams::Phone));
  }
};
// The remark has its own call, so Update neither carries nor needs it.
struct TeammateRemarkParams {
  std::string UUID, Remark;
  static auto fields() {
    return Fields(F("uuid", &TeammateRemarkParams::UUID), F("remark", &TeammateRemarkParams::Remark));
  }
};
// AssigneeUUID is optional so that "no assignee" stays distinct from an empty id all the way to
// the service. The keys are snake_case, unlike the taskUUID of the draft calls.
struct TeammateAssignParams {
  std::string TaskUUID;
  std::optional<std::string> AssigneeUUID;
  static auto fields() {
    return Fields(F("task_uuid", &TeammateAssignParams::TaskUUID),
                  F("assignee_uuid", &TeammateAssignParams::AssigneeUUID));
  }
};
// One assignee applies to the whole list, with the same unset state as in the single call.
struct TeammateBatchAssignParams {
  std::vector<std::string> TaskUUIDs;
  std::optional<std::string> AssigneeUUID;
  static auto fields() {
    return Fields(F("task_uuids", &TeammateBatchAssignParams::TaskUUIDs),
                  F("assignee_uuid", &TeammateBatchAssignParams::AssigneeUUID));
  }
};
// Shared by the four calls that return one teammate. The member has the name of its type, so the
// type must stay qualified with its namespace.
struct TeammateOne {
  domain::Teammate Teammate;
  static auto fields() { return Fields(F("teammate", &TeammateOne::Teammate)); }
};
struct TeammateList {
  std::vector<domain::Teammate> Teammates;
  static auto fields() { return Fields(F("teammates", &TeammateList::Teammates)); }
};
struct TeammateMatchList {
  std::vector<domain::TeammateMatch> Matches;
  static auto fields() { return Fields(F("matches", &TeammateMatchList::Matches)); }
};
// Starts at 0 and is overwritten with the service's count.
struct UpdatedCount {
  int64_t Updated = 0;
  static auto fields() { return Fields(F("updated", &UpdatedCount::Updated)); }
};

// The parameter and result types in these signatures decide which fields() describes each call, so
// changing one changes the wire format.
class TeammateAPI {
 public:
  explicit TeammateAPI(std::shared_ptr<service::TeammateService> svc) : svc_(std::move(svc)) {}
  base::Status List(const base::Ctx& ctx, TagNoParams& p, TeammateList& r);
  base::Status Search(const base::Ctx& ctx, TeammateQueryParams& p, TeammateMatchList& r);
  base::Status Create(const base::Ctx& ctx, TeammateCreateParams& p, TeammateOne& r);
  base::Status Update(const base::Ctx& ctx, TeammateUpdateParams& p, TeammateOne& r);
  base::Status UpdateRemark(const base::Ctx& ctx, TeammateRemarkParams& p, TeammateOne& r);
  base::Status EnsureCurrent(const base::Ctx& ctx, TagNoParams& p, TeammateOne& r);
  base::Status SetAssignee(const base::Ctx& ctx, TeammateAssignParams& p, Empty& r);
  base::Status BatchSetAssignee(const base::Ctx& ctx, TeammateBatchAssignParams& p, UpdatedCount& r);

 private:
  // Must not be null: the methods dereference it without a check.
  std::shared_ptr<service::TeammateService> svc_;
};

// The module holds the api and the api holds svc, so the service lives at least as long as the
// module.
[[nodiscard]] std::shared_ptr<Module> NewTeammateModule(std::shared_ptr<service::TeammateService> svc);

}  // namespace vostrel::ffi
