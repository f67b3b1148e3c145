// The user's message box: entries of one owner, or shared by all (empty owner).
#include "core/base/gofmt.h"
#include "core/base/ids.h"
#include "core/domain/apptime.h"
#include "core/repository/sqlite/activity/activity_repo.h"
#include "core/repository/sqlite/db/mapping.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {
// The outer parentheses matter: callers append AND conditions, and AND binds tighter than OR, so
// without them the extra condition would apply to the owner's entries only. It holds one
// placeholder, for the owner.
constexpr std::string_view kOwnerOrShared = "(owner_uuid = '' OR owner_uuid = ?)";
}  // namespace

// Fills a missing uuid and creation time into the caller's entry, where they stay even when the
// insert fails. Storing and trimming share one transaction.
base::Status MsgBoxRepo::Insert(const base::Ctx& ctx, domain::MsgBox& entry) {
  if (entry.UUID.empty()) entry.UUID = base::NanoId();
  if (entry.CreatedAt == 0) entry.CreatedAt = domain::NowStorage(ctx);
  auto st = dbTransaction(ctx, *db_, [&](Tx& tx) -> base::Status {
    if (auto s = sqlite::Insert(ctx, tx, entry); !s) return base::Fail(base::Errorf("insert msg_box: %w", s.error()));
    // Counted after the insert, so the new row is included. The match is on the exact owner, so
    // shared entries have a cap of their own.
    auto count = tx.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM msg_box WHERE owner_uuid = ?", {entry.OwnerUUID});
    if (!count) return base::Fail(base::Errorf("count msg_box owner=%q: %w", entry.OwnerUUID, count.error()));
    if (*count <= kMsgBoxCapPerOwner) return {};
    // Picks the excess, oldest first, with id breaking ties: one row over the cap selects one id.
    // An entry inserted with an old CreatedAt can itself be the one removed.
    auto ids = tx.queryAll(ctx, "SELECT id FROM msg_box WHERE owner_uuid = ? ORDER BY created_at ASC, id ASC LIMIT ?",
                           {entry.OwnerUUID, *count - kMsgBoxCapPerOwner});
    if (!ids) return base::Fail(base::Errorf("select msg_box overflow: %w", ids.error()));
    std::vector<int64_t> victims;
    for (const auto& r : *ids) victims.push_back(r.int64(0));
    auto removed = tx.execChunked(ctx, "DELETE FROM msg_box WHERE id IN ?", In(victims));
    if (!removed) return base::Fail(base::Errorf("trim msg_box: %w", removed.error()));
    tclog::WithContext(ctx).Info("msg_box_repo trimmed", "owner", entry.OwnerUUID, "removed", *removed);
    return {};
  });
  if (!st) tclog::WithContext(ctx).Error("msg_box_repo insert failed", "error", st.error());
  return st;
}

// Own and shared entries are capped separately, so more rows than the default limit can match; the
// newest ones win.
base::Result<std::vector<domain::MsgBox>> MsgBoxRepo::List(const base::Ctx& ctx, std::string_view ownerUUID,
                                                           int64_t limit) {
  if (limit <= 0) limit = kMsgBoxCapPerOwner;
  auto rows = Find<domain::MsgBox>(
      ctx, *db_, "WHERE " + std::string(kOwnerOrShared) + " ORDER BY created_at DESC, id DESC LIMIT ?",
      {ownerUUID, limit});
  if (!rows) tclog::WithContext(ctx).Error("msg_box_repo list failed", "owner", ownerUUID, "error", rows.error());
  return rows;
}

// A null read_at means unread, the same test MarkAllRead uses to choose its rows.
base::Result<int64_t> MsgBoxRepo::UnreadCount(const base::Ctx& ctx, std::string_view ownerUUID) {
  auto n = db_->scalar<int64_t>(
      ctx, "SELECT COUNT(*) FROM msg_box WHERE " + std::string(kOwnerOrShared) + " AND read_at IS NULL", {ownerUUID});
  if (!n) tclog::WithContext(ctx).Error("msg_box_repo unread count failed", "owner", ownerUUID, "error", n.error());
  return n;
}

// A shared entry is one row with one read_at, so marking it here marks it read for every owner.
// Entries already read keep their first read time and aren't counted in the result.
base::Result<int64_t> MsgBoxRepo::MarkAllRead(const base::Ctx& ctx, std::string_view ownerUUID) {
  const int64_t now = domain::NowStorage(ctx);
  auto r = db_->exec(
      ctx,
      "UPDATE msg_box SET read_at = ?, updated_at = ? WHERE " + std::string(kOwnerOrShared) + " AND read_at IS NULL",
      {now, now, ownerUUID});
  if (!r) {
    tclog::WithContext(ctx).Error("msg_box_repo mark all read failed", "owner", ownerUUID, "error", r.error());
    return base::Fail(r.error());
  }
  return r->rowsAffected;
}

// An id that belongs to another owner matches nothing and raises no error, so the result can be
// smaller than the list. Deleting a shared entry removes it for every owner.
base::Result<int64_t> MsgBoxRepo::DeleteByIDs(const base::Ctx& ctx, std::string_view ownerUUID,
                                              const std::vector<int64_t>& ids) {
  if (ids.empty()) return 0;
  // The owner's placeholder stands before the id list in the SQL, though its value is passed after
  // it.
  auto r = db_->execChunked(ctx, "DELETE FROM msg_box WHERE " + std::string(kOwnerOrShared) + " AND id IN ?", In(ids),
                            {ownerUUID});
  if (!r) {
    tclog::WithContext(ctx).Error("msg_box_repo delete failed", "owner", ownerUUID, "count",
                                  static_cast<int64_t>(ids.size()), "error", r.error());
    return base::Fail(r.error());
  }
  return *r;
}

}  // namespace vostrel::sqlite
