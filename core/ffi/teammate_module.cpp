/*
 * Bridges the teammate RPC methods to TeammateService. A call arrives with decoded parameters and
 * an empty result struct; the method asks the service, then either moves the value into the result
 * and returns an ok status, or returns what LogFailed makes of the error. NewTeammateModule binds
 * one shared TeammateAPI under the method names callers use. The methods keep nothing between
 * calls, so whatever state there is sits behind the service.
 */
#include "core/ffi/teammate_module.h"

#include "core/ffi/module_support.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

// The result is written only after the error check, so a failed call leaves r as it came in. The
// other methods with a fallible result follow the same order.
base::Status TeammateAPI::List(const base::Ctx& ctx, TagNoParams&, TeammateList& r) {
  auto v = svc_->ListTeammates(ctx);
  if (!v) return LogFailed(ctx, "Teammate.List failed", v.error());
  r.Teammates = std::move(*v);
  return {};
}

base::Status TeammateAPI::Search(const base::Ctx& ctx, TeammateQueryParams& p, TeammateMatchList& r) {
  auto v = svc_->SearchTeammates(ctx, p.Query);
  if (!v) return LogFailed(ctx, "Teammate.Search failed", v.error());
  r.Matches = std::move(*v);
  return {};
}

base::Status TeammateAPI::Create(const base::Ctx& ctx, TeammateCreateParams& p, TeammateOne& r) {
  auto v = svc_->CreateTeammate(ctx, p.Nickname, p.Email, p.AccountID);
  if (!v) return LogFailed(ctx, "Teammate.Create failed", v.error());
  r.Teammate = std::move(*v);
  return {};
}

// The uuid goes into the failure log through LogSafe; nickname, email and phone are left out of
// it.
base::Status TeammateAPI::Update(const base::Ctx& ctx, TeammateUpdateParams& p, TeammateOne& r) {
  auto v = svc_->UpdateTeammate(ctx, p.UUID, p.Nickname, p.Email, p.Phone);
  if (!v) return LogFailed(ctx, "Teammate.Update failed", v.error(), "uuid", LogSafe(p.UUID));
  r.Teammate = std::move(*v);
  return {};
}

base::Status TeammateAPI::UpdateRemark(const base::Ctx& ctx, TeammateRemarkParams& p, TeammateOne& r) {
  auto v = svc_->UpdateTeammateRemark(ctx, p.UUID, p.Remark);
  if (!v) return LogFailed(ctx, "Teammate.UpdateRemark failed", v.error(), "uuid", LogSafe(p.UUID));
  r.Teammate = std::move(*v);
  return {};
}

base::Status TeammateAPI::EnsureCurrent(const base::Ctx& ctx, TagNoParams&, TeammateOne& r) {
  auto v = svc_->EnsureCurrentTeammate(ctx);
  if (!v) return LogFailed(ctx, "Teammate.EnsureCurrent failed", v.error());
  r.Teammate = std::move(*v);
  return {};
}

// The service gives back a bare status here, so there is no value to move. An unset AssigneeUUID
// is passed on as unset, not turned into an empty string.
base::Status TeammateAPI::SetAssignee(const base::Ctx& ctx, TeammateAssignParams& p, Empty&) {
  if (auto s = svc_->SetTaskAssignee(ctx, p.TaskUUID, p.AssigneeUUID); !s)
    return LogFailed(ctx, "Teammate.SetAssignee failed", s.error());
  return {};
}

// This call returns ok whatever the count is, so a caller has to read `updated` to learn how many
// tasks changed.
base::Status TeammateAPI::BatchSetAssignee(const base::Ctx& ctx, TeammateBatchAssignParams& p, UpdatedCount& r) {
  r.Updated = svc_->BatchSetAssignee(ctx, p.TaskUUIDs, p.AssigneeUUID).Updated;
  return {};
}

// Every entry shares the same api object. The strings are the names callers use, so renaming a C++
// method must leave them alone.
std::shared_ptr<Module> NewTeammateModule(std::shared_ptr<service::TeammateService> svc) {
  auto api = std::make_shared<TeammateAPI>(std::move(svc));
  auto m = std::make_shared<Module>("Teammate");
  m->Add("List", api, &TeammateAPI::List);
  m->Add("Search", api, &TeammateAPI::Search);
  m->Add("Create", api, &TeammateAPI::Create);
  m->Add("Update", api, &TeammateAPI::Update);
  m->Add("UpdateRemark", api, &TeammateAPI::UpdateRemark);
  m->Add("EnsureCurrent", api, &TeammateAPI::EnsureCurrent);
  m->Add("SetAssignee", api, &TeammateAPI::SetAssignee);
  m->Add("BatchSetAssignee", api, &TeammateAPI::BatchSetAssignee);
  return m;
}

}  // namespace vostrel::ffi
