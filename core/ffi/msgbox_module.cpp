/*
 * Answers the message box calls by passing each one to the repository and moving its outcome into
 * the result struct. When the repository fails, the error is logged with the owner and returned,
 * and the result keeps its defaults. NewMsgBoxModule binds the methods to one shared API object.
 */
#include "core/ffi/msgbox_module.h"

#include "core/ffi/module_support.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

base::Status MsgBoxAPI::Insert(const base::Ctx& ctx, MsgBoxInsertParams& p, MsgBoxInsertResult& r) {
  domain::MsgBox m;
  m.OwnerUUID = p.OwnerUUID;
  m.Kind = p.Kind;
  m.Title = p.Title;
  m.Body = p.Body;
  if (auto s = repo_->Insert(ctx, m); !s)
    return LogFailed(ctx, "MsgBoxAPI.Insert failed", s.error(), "owner", p.OwnerUUID);
  // The request carries no uuid and none is set above, so the answer is what m holds after the
  // repository's Insert; reading it earlier would miss that.
  r.UUID = m.UUID;
  tclog::WithContext(ctx).Info("MsgBoxAPI.Insert OK", "uuid", m.UUID, "owner", p.OwnerUUID, "kind", p.Kind);
  return {};
}

base::Status MsgBoxAPI::List(const base::Ctx& ctx, MsgBoxListParams& p, MsgBoxListResult& r) {
  // The limit goes through as it came: no default or upper bound is applied here, unlike the page
  // limit of the navigation log.
  auto rows = repo_->List(ctx, p.OwnerUUID, p.Limit);
  if (!rows) return LogFailed(ctx, "MsgBoxAPI.List failed", rows.error(), "owner", p.OwnerUUID);
  r.Items = std::move(*rows);
  return {};
}

base::Status MsgBoxAPI::UnreadCount(const base::Ctx& ctx, MsgBoxOwnerParams& p, MsgBoxCountResult& r) {
  auto n = repo_->UnreadCount(ctx, p.OwnerUUID);
  if (!n) return LogFailed(ctx, "MsgBoxAPI.UnreadCount failed", n.error(), "owner", p.OwnerUUID);
  r.Count = *n;
  return {};
}

base::Status MsgBoxAPI::MarkAllRead(const base::Ctx& ctx, MsgBoxOwnerParams& p, MsgBoxUpdatedResult& r) {
  auto n = repo_->MarkAllRead(ctx, p.OwnerUUID);
  if (!n) return LogFailed(ctx, "MsgBoxAPI.MarkAllRead failed", n.error(), "owner", p.OwnerUUID);
  r.Updated = *n;
  return {};
}

base::Status MsgBoxAPI::Delete(const base::Ctx& ctx, MsgBoxDeleteParams& p, MsgBoxDeletedResult& r) {
  auto n = repo_->DeleteByIDs(ctx, p.OwnerUUID, p.IDs);
  if (!n) return LogFailed(ctx, "MsgBoxAPI.Delete failed", n.error(), "owner", p.OwnerUUID);
  // This is the repository's count, not the number of ids asked for, which is why the log line
  // below carries both.
  r.Deleted = *n;
  tclog::WithContext(ctx).Info("MsgBoxAPI.Delete OK", "owner", p.OwnerUUID, "requested",
                               static_cast<int64_t>(p.IDs.size()), "deleted", *n);
  return {};
}

std::shared_ptr<Module> NewMsgBoxModule(std::shared_ptr<repository::MsgBoxRepository> repo) {
  auto api = std::make_shared<MsgBoxAPI>(std::move(repo));
  auto m = std::make_shared<Module>("MsgBox");
  m->Add("Insert", api, &MsgBoxAPI::Insert);
  m->Add("List", api, &MsgBoxAPI::List);
  m->Add("UnreadCount", api, &MsgBoxAPI::UnreadCount);
  m->Add("MarkAllRead", api, &MsgBoxAPI::MarkAllRead);
  m->Add("Delete", api, &MsgBoxAPI::Delete);
  return m;
}

}  // namespace vostrel::ffi
