#include "core/ffi/msgbox_module.h"

#include "core/tclog/tclog.h"

namespace vostrel::ffi {

namespace {
base::Status failed(const base::Ctx& ctx, const char* what, const std::string& owner, const base::Error& e) {
  tclog::WithContext(ctx).Error(what, "owner", owner, "error", e.message());
  return base::Fail(e);
}
}  // namespace

base::Status MsgBoxAPI::Insert(const base::Ctx& ctx, MsgBoxInsertParams& p, MsgBoxInsertResult& r) {
  domain::MsgBox m;
  m.OwnerUUID = p.OwnerUUID;
  m.Kind = p.Kind;
  m.Title = p.Title;
  m.Body = p.Body;
  if (auto s = repo_->Insert(ctx, m); !s) return failed(ctx, "MsgBoxAPI.Insert failed", p.OwnerUUID, s.error());
  r.UUID = m.UUID;
  tclog::WithContext(ctx).Info("MsgBoxAPI.Insert OK", "uuid", m.UUID, "owner", p.OwnerUUID, "kind", p.Kind);
  return {};
}

base::Status MsgBoxAPI::List(const base::Ctx& ctx, MsgBoxListParams& p, MsgBoxListResult& r) {
  auto rows = repo_->List(ctx, p.OwnerUUID, p.Limit);
  if (!rows) return failed(ctx, "MsgBoxAPI.List failed", p.OwnerUUID, rows.error());
  r.Items = std::move(*rows);
  return {};
}

base::Status MsgBoxAPI::UnreadCount(const base::Ctx& ctx, MsgBoxOwnerParams& p, MsgBoxCountResult& r) {
  auto n = repo_->UnreadCount(ctx, p.OwnerUUID);
  if (!n) return failed(ctx, "MsgBoxAPI.UnreadCount failed", p.OwnerUUID, n.error());
  r.Count = *n;
  return {};
}

base::Status MsgBoxAPI::MarkAllRead(const base::Ctx& ctx, MsgBoxOwnerParams& p, MsgBoxUpdatedResult& r) {
  auto n = repo_->MarkAllRead(ctx, p.OwnerUUID);
  if (!n) return failed(ctx, "MsgBoxAPI.MarkAllRead failed", p.OwnerUUID, n.error());
  r.Updated = *n;
  return {};
}

base::Status MsgBoxAPI::Delete(const base::Ctx& ctx, MsgBoxDeleteParams& p, MsgBoxDeletedResult& r) {
  auto n = repo_->DeleteByIDs(ctx, p.OwnerUUID, p.IDs);
  if (!n) return failed(ctx, "MsgBoxAPI.Delete failed", p.OwnerUUID, n.error());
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
