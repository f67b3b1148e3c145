/*
 * Moves local data from one owner uuid to another and copies a session into a second database
 * file. AlignOwner does the move in a single transaction: user row, bindings, teammate row and
 * task references change together, then the sync cursor is dropped, and a failure at any step
 * leaves the old owner in place everywhere. CopySessionRow works on its own connection, which it
 * opens, migrates, writes and closes.
 */
#include "core/repository/sqlite/people/identity_repo.h"

#include "core/base/gofmt.h"
#include "core/domain/funcs.h"
#include "core/repository/sqlite/db/migrate.h"
#include "core/repository/sqlite/db/open.h"
#include "core/repository/sqlite/db/sealed_settings.h"
#include "core/repository/sqlite/db/settings.h"

namespace vostrel::sqlite {

namespace {

// The single placeholder takes the whole InList from cursorKeys. AlignOwner and ClearSyncCursor
// share the statement, so both clear the same keys.
constexpr std::string_view kClearCursorSQL = "DELETE FROM settings WHERE key IN ?";

// The position and the owner it belongs to are removed as a pair, so neither is left behind
// without the other.
InList cursorKeys() {
  return In({std::string_view("sync_last_seq"), std::string_view("sync_last_owner")});
}

}  // namespace

base::Status alignTeammateMirror(const base::Ctx& ctx, Executor& tx, std::string_view from, std::string_view to,
                                 int64_t nowMs) {
  auto n = tx.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM teammates WHERE uuid = ?", {to});
  if (!n) return base::Fail(base::Errorf("align owner: count teammate mirror: %w", n.error()));
  // No row for the new uuid yet, so the old one can be renamed to it. If the old row does not
  // exist either, the UPDATE matches nothing and the step still succeeds.
  if (*n == 0) {
    auto changeID = domain::NewNanoID();
    if (!changeID) return base::Fail(base::Errorf("align owner: new change id: %w", changeID.error()));
    auto r =
        tx.exec(ctx, "UPDATE teammates SET uuid = ?, sync_state = 1, sync_change_id = ?, updated_at = ? WHERE uuid = ?",
                {to, *changeID, nowMs, from});
    if (!r) return base::Fail(base::Errorf("align owner: rename teammate mirror: %w", r.error()));
    return {};
  }
  // Renaming would give two rows the same uuid, so the row already stored under the new uuid wins
  // and the values of the old one are discarded.
  if (auto r = tx.exec(ctx, "DELETE FROM teammates WHERE uuid = ?", {from}); !r)
    return base::Fail(base::Errorf("align owner: drop duplicate self teammate: %w", r.error()));
  return {};
}

base::Status IdentityRepo::AlignOwner(const base::Ctx& ctx, std::string_view from, std::string_view to) {
  if (from.empty() || to.empty())
    return base::Fail(base::Errorf("align owner: uuid is empty (from=%q, to=%q)", from, to));
  // Nothing to move; returning here also keeps the cursor, which would otherwise be cleared for no
  // change of owner.
  if (from == to) return {};
  return runTransaction(ctx, *db_, [&](Tx& tx) -> base::Status {
    const int64_t now = db_->nowMs();
    // Binds new uuid, time, old uuid in that order, so every statement passed in must have exactly
    // these three placeholders in this order. `failure` is a format that wraps the database error
    // with %w.
    auto run = [&](std::string_view sql, std::string_view failure) -> base::Status {
      if (auto r = tx.exec(ctx, sql, {to, now, from}); !r) return base::Fail(base::Errorf(failure, r.error()));
      return {};
    };
    if (auto s = run("UPDATE users SET uuid = ?, updated_at = ? WHERE uuid = ?", "align owner: rename user row: %w");
        !s)
      return s;
    if (auto s = run("UPDATE user_bindings SET user_uuid = ?, updated_at = ? WHERE user_uuid = ?",
                     "align owner: repoint bindings: %w");
        !s)
      return s;
    if (auto s = alignTeammateMirror(ctx, tx, from, to, now); !s) return s;
    if (auto s = run("UPDATE tasks SET assignee_uuid = ?, updated_at = ? WHERE assignee_uuid = ?",
                     "align owner: repoint task assignee: %w");
        !s)
      return s;
    if (auto s = run("UPDATE tasks SET creator_uuid = ?, updated_at = ? WHERE creator_uuid = ?",
                     "align owner: repoint task creator: %w");
        !s)
      return s;
    // Done last but inside the same transaction, so the cursor disappears only if the new owner is
    // really in place.
    if (auto r = tx.exec(ctx, kClearCursorSQL, {cursorKeys()}); !r)
      return base::Fail(base::Errorf("align owner: clear sync cursor: %w", r.error()));
    return {};
  });
}

base::Status IdentityRepo::ClearSyncCursor(const base::Ctx& ctx) {
  if (auto r = db_->exec(ctx, kClearCursorSQL, {cursorKeys()}); !r) return base::Fail(r.error());
  return {};
}

base::Status CopySessionRow(const base::Ctx& ctx, const std::string& path, std::string_view session,
                            std::shared_ptr<crypto::SecretBox> box) {
  // The session is a secret: it is never written to the other file in the clear.
  if (!box) return base::Fail(base::Error("copy session row: no secret box to seal the session"));
  auto db = Open(ctx, path);
  if (!db) return base::Fail(base::Errorf("copy session row: open target: %w", db.error()));
  // Closes the target on every way out, including a failed migration. Being declared before the
  // store, it is destroyed after it, so the store is gone when the connection closes.
  struct Closer {
    std::shared_ptr<Db> db;
    ~Closer() { (void)db->close(); }
  } closer{*db};
  MigrateOptions quiet;
  quiet.print = [](std::string_view) {};  // the library has no console
  // The schema has to be in place before the store below can write its setting, as the target file
  // may be new or older.
  if (auto s = migrate(ctx, **db, quiet); !s)
    return base::Fail(base::Errorf("copy session row: migrate target: %w", s.error()));
  SealedSettingStore store(std::make_shared<SettingRepo>(*db), std::move(box));
  return store.SetValue(ctx, "account_session", session);
}

}  // namespace vostrel::sqlite
