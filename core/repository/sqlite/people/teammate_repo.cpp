/*
 * Keeps the teammates table: local edits, reads with workload figures, and the exchange of rows
 * with sync. A local create or edit takes a clock stamp and a new change id and marks the row
 * pending (sync_state 1). ListPendingSyncTeammates hands such rows out, and MarkTeammatesSynced
 * clears the mark only if the change id is still the one handed out. ApplyTeammateSnapshot goes
 * the other way and writes an incoming row only when its stamp is newer than the local one. Both
 * sync writers free an account id from other rows first, because the column is unique.
 */
#include "core/repository/sqlite/people/teammate_repo.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "core/base/ids.h"
#include "core/domain/apptime.h"
#include "core/model/base.h"
#include "core/repository/errors.h"
#include "core/repository/sqlite/db/fragments.h"
#include "core/repository/sqlite/db/mapping.h"
#include "core/repository/sqlite/tag/pinyin.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {
namespace {

constexpr int kSearchLimit = 20;

// NULL for no account id and for an empty one: the unique index admits any
// number of NULLs but only one "".
Value AccountValue(const std::optional<std::string>& id) {
  if (!id || id->empty()) return Value{};
  return Value{*id};
}

// Falls back to the message text when the error is not recognised by its code, for instance after
// it was wrapped. The text is lowercased first, so "UNIQUE constraint failed" matches too.
bool isUniqueConstraintErr(const base::Error& err) {
  if (IsUniqueViolation(err)) return true;
  std::string text = err.message();
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // plain char can hold for non-ASCII bytes.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text.find("unique constraint") != std::string::npos;
}

// Teammates with their workload: live tasks assigned to them, archived ones
// only when the request includes them.
std::string WorkloadSelect(const base::Ctx& ctx) {
  // The task conditions sit in the ON clause, not in a WHERE, so a teammate without matching tasks
  // still comes back, with count 0 and points 0. The text ends inside that clause: callers append
  // an optional WHERE and must add GROUP BY tm.id, or the aggregates would collapse all teammates
  // into one row.
  return "SELECT " + ColumnList<domain::Teammate>("tm") +
         ", COUNT(t.id) AS task_count, COALESCE(SUM(t.points_centi), 0) AS points_centi_sum "
         "FROM teammates tm LEFT JOIN tasks t ON t.assignee_uuid = tm.uuid AND t.deleted_at IS NULL AND " +
         NotArchived(ctx, "t");
}

// WorkloadSelect lists the teammate columns first, so the task count follows at this index and the
// sum of points at the next one. Derived from the mapping, it moves along when a column is added.
const int kWorkloadCountColumn = static_cast<int>(model::Table<domain::Teammate>::Columns().size());

template <class R>
domain::TeammateMatch MatchOf(const R& row) {
  // The fixed indexes 1, 4 and 8 follow the column order of the Teammate mapping; reordering that
  // mapping requires changing them too.
  domain::TeammateMatch m;
  m.UUID = row.text(1);
  m.Nickname = row.text(4);
  m.AccountID = row.text(8);
  m.TaskCount = row.int64(kWorkloadCountColumn);
  // Points are summed as whole hundredths to avoid rounding drift; a sum of 250 becomes 2.5.
  m.WorkloadPoints = static_cast<double>(row.int64(kWorkloadCountColumn + 1)) / 100.0;
  return m;
}

}  // namespace

// Makes room for an account id before it is written to the row `uuid`, which would otherwise break
// the unique index. The row itself is excluded, so rewriting its own account id changes nothing
// here. The rows that lose the id get neither a new stamp nor the pending mark.
base::Status clearAccountIDOfOtherTx(const base::Ctx& ctx, Tx& tx, std::string_view accountID, std::string_view uuid) {
  auto r = tx.exec(ctx, "UPDATE teammates SET account_id = NULL WHERE account_id = ? AND uuid <> ?", {accountID, uuid});
  if (!r) return base::Fail(r.error());
  return {};
}

// db_ takes a copy because the argument itself is moved into the clock. The clock options name the
// tables for its seed, which cover tasks and tags as well as teammates.
TeammateRepo::TeammateRepo(std::shared_ptr<Db> db, domain::Clock::NowFunc now)
    : db_(db),
      clock_(std::move(db), LazyClock::Options{.tables = {"tasks", "tags", "tag_tombstones", "teammates"},
                                               .seedError = "read teammate hlc seed: %w",
                                               .now = std::move(now)}) {}

base::Result<std::shared_ptr<domain::Clock>> TeammateRepo::clockOf(const base::Ctx& ctx) {
  return clock_.get(ctx);
}

// Draws a change id and a clock reading for one local write. It does not look at the stored row,
// unlike ApplyTeammateSnapshot, which feeds incoming stamps to this same clock.
base::Result<TeammateRepo::Stamp> TeammateRepo::nextStamp(const base::Ctx& ctx) {
  auto clock = clockOf(ctx);
  if (!clock) return base::Fail(clock.error());
  Stamp s;
  s.changeID = base::NanoId(21);
  s.hlc = (*clock)->Now(ctx);
  return s;
}

// Inserts first and deals with a conflict afterwards, rather than checking beforehand, so a row
// added in between is handled as well. If the account already has a teammate, that row is returned
// as it is and the given nickname and email are not applied to it.
base::Result<domain::Teammate> TeammateRepo::CreateTeammate(const base::Ctx& ctx, std::string nickname,
                                                            std::string email, std::string accountID,
                                                            std::string uuid) {
  auto log = tclog::WithContext(ctx);
  domain::Teammate tm;
  // A caller may supply the uuid; only an empty one is replaced by a generated id.
  tm.UUID = uuid.empty() ? base::NanoId(21) : std::move(uuid);
  tm.Nickname = std::move(nickname);
  tm.Email = std::move(email);
  // Left unset when empty, for the reason given at AccountValue. It is copied, since the conflict
  // path below still needs the id.
  if (!accountID.empty()) tm.AccountID = accountID;
  auto stamp = nextStamp(ctx);
  if (!stamp) return base::Fail(stamp.error());
  tm.HLCMs = stamp->hlc.MS;
  tm.HLCCounter = stamp->hlc.Counter;
  tm.HLCNode = stamp->hlc.Node;
  tm.SyncState = model::kSyncStatePending;
  tm.SyncChangeID = stamp->changeID;
  const int64_t now = domain::NowStorage(ctx);
  tm.CreatedAt = now;
  tm.UpdatedAt = now;
  auto st = Insert(ctx, *db_, tm);
  if (st) return tm;
  // Without an account id the conflict must come from another column, so there is no existing row
  // to look for.
  if (!accountID.empty() && isUniqueConstraintErr(st.error())) {
    log.Warn("teammate_repo create account_id conflict, return existing", "account_id", accountID);
    auto existing = GetTeammateByAccountID(ctx, accountID);
    // If the lookup finds nothing, for example because the uuid was the duplicate, the original
    // insert error is logged and returned, not the error of the lookup.
    if (existing) return existing;
  }
  log.Error("teammate_repo create failed", "account_id", accountID, "error", st.error());
  return base::Fail(st.error());
}

base::Result<domain::Teammate> TeammateRepo::GetTeammateByUUID(const base::Ctx& ctx, std::string_view uuid) {
  auto tm = First<domain::Teammate>(ctx, *db_, "uuid = ?", {uuid});
  // Not found is an ordinary answer here: the caller still receives the error, but only other
  // failures are logged.
  if (!tm && !tm.error().is(repository::ErrNotFound))
    tclog::WithContext(ctx).Error("teammate_repo get by uuid failed", "uuid", uuid, "error", tm.error());
  return tm;
}

base::Result<domain::Teammate> TeammateRepo::GetTeammateByAccountID(const base::Ctx& ctx, std::string_view accountID) {
  auto tm = First<domain::Teammate>(ctx, *db_, "account_id = ?", {accountID});
  if (!tm && !tm.error().is(repository::ErrNotFound))
    tclog::WithContext(ctx).Error("teammate_repo get by account_id failed", "account_id", accountID, "error",
                                  tm.error());
  return tm;
}

base::Result<std::vector<domain::Teammate>> TeammateRepo::ListTeammates(const base::Ctx& ctx) {
  std::vector<domain::Teammate> out;
  const std::string sql =
      WorkloadSelect(ctx) + " GROUP BY tm.id ORDER BY tm.last_used_at DESC, task_count DESC, tm.id DESC";
  auto st = db_->each(ctx, sql, {}, [&](const Row& row) -> base::Status {
    auto tm = ReadRecord<domain::Teammate>(ctx, row);
    if (!tm) return base::Fail(tm.error());
    // The two aggregates are not part of the mapped columns, so ReadRecord does not fill them and
    // they are read by position.
    tm->TaskCount = row.int64(kWorkloadCountColumn);
    tm->WorkloadPoints = static_cast<double>(row.int64(kWorkloadCountColumn + 1)) / 100.0;
    out.push_back(std::move(*tm));
    return {};
  });
  if (!st) {
    tclog::WithContext(ctx).Error("teammate_repo list failed", "error", st.error());
    return base::Fail(st.error());
  }
  // Pinyin after the walk: the query holds the connection until it ends.
  for (auto& tm : out) {
    // The sort key is built from the display name, not from the stored nickname directly. The list
    // keeps its SQL order; the keys are only attached for the caller to use.
    const std::string name = tm.DisplayID(ctx);
    tm.SortKey = pinyinSortKey(ctx, name);
    tm.PinyinFull = tm.SortKey;
    tm.PinyinInitials = pinyinProject(ctx, name, PinyinStyle::FirstLetters).text;
  }
  return out;
}

base::Result<std::vector<domain::TeammateMatch>> TeammateRepo::SearchTeammates(const base::Ctx& ctx,
                                                                               std::string_view query) {
  // The query is trimmed and matched anywhere in the nickname or account id: " li " becomes %li%.
  // A blank query becomes %%, which matches every non-NULL value, so it returns the most recently
  // used teammates up to kSearchLimit.
  const std::string pattern = "%" + std::string(trimSpace(query)) + "%";
  const std::string sql = WorkloadSelect(ctx) +
                          " WHERE tm.nickname LIKE ? OR tm.account_id LIKE ? GROUP BY tm.id "
                          "ORDER BY tm.last_used_at DESC, tm.id DESC LIMIT ?";
  std::vector<domain::TeammateMatch> out;
  // The same pattern is bound twice, once for each LIKE, followed by the limit.
  auto st = db_->each(ctx, sql, {pattern, pattern, kSearchLimit}, [&](const Row& row) -> base::Status {
    out.push_back(MatchOf(row));
    return {};
  });
  if (!st) {
    tclog::WithContext(ctx).Error("teammate_repo search failed", "query", query, "error", st.error());
    return base::Fail(st.error());
  }
  return out;
}

base::Result<std::map<std::string, domain::TeammateMatch>> TeammateRepo::GetWorkloadStats(const base::Ctx& ctx) {
  std::map<std::string, domain::TeammateMatch> out;
  auto st = db_->each(ctx, WorkloadSelect(ctx) + " GROUP BY tm.id", {}, [&](const Row& row) -> base::Status {
    auto m = MatchOf(row);
    // Copied before the move below, because the key and the value come from the same object.
    std::string key = m.UUID;
    out.emplace(std::move(key), std::move(m));
    return {};
  });
  if (!st) {
    tclog::WithContext(ctx).Error("teammate_repo workload stats failed", "error", st.error());
    return base::Fail(st.error());
  }
  return out;
}

// Only moves the two local times. The stamp, change id and sync state stay as they are, so using a
// teammate does not queue it for upload.
base::Status TeammateRepo::UpdateLastUsed(const base::Ctx& ctx, std::string_view uuid) {
  const int64_t now = domain::NowStorage(ctx);
  auto r = db_->exec(ctx, "UPDATE teammates SET last_used_at = ?, updated_at = ? WHERE uuid = ?", {now, now, uuid});
  if (!r) {
    tclog::WithContext(ctx).Error("teammate_repo update last used failed", "uuid", uuid, "error", r.error());
    return base::Fail(r.error());
  }
  return {};
}

// Shared path of the field edits: it appends the stamp, pending mark and time to the caller's SET
// list. `sets` goes into the SQL as text, so it must be fixed code with placeholders, and `data`
// must hold its values in the same order. "remark = ?" with one value thus ends up with eight
// placeholders and eight binds.
base::Status TeammateRepo::updateStamped(const base::Ctx& ctx, std::string_view uuid, std::string_view sets, Binds data,
                                         std::string_view failMsg, std::string_view noRowsMsg) {
  auto stamp = nextStamp(ctx);
  if (!stamp) return base::Fail(stamp.error());
  const std::string sql = "UPDATE teammates SET " + std::string(sets) +
                          ", hlc_ms = ?, hlc_counter = ?, hlc_node = ?, sync_state = ?, sync_change_id = ?, "
                          "updated_at = ? WHERE uuid = ?";
  // The order here must follow the placeholders in the text above, with the uuid last for the
  // WHERE.
  data.add(stamp->hlc.MS)
      .add(stamp->hlc.Counter)
      .add(stamp->hlc.Node)
      .add(model::kSyncStatePending)
      .add(stamp->changeID)
      .add(domain::NowStorage(ctx))
      .add(uuid);
  auto log = tclog::WithContext(ctx);
  auto r = db_->exec(ctx, sql, data);
  if (!r) {
    log.Error(failMsg, "uuid", uuid, "error", r.error());
    return base::Fail(r.error());
  }
  // An UPDATE that matches no row is no error to SQLite, so an unknown uuid is turned into
  // ErrNotFound here.
  if (r->rowsAffected == 0) {
    log.Warn(noRowsMsg, "uuid", uuid);
    return base::Fail(repository::ErrNotFound());
  }
  return {};
}

// Overwrites all three fields, so a caller changing one has to pass the current values of the
// others; an empty string is stored as such.
base::Status TeammateRepo::UpdateTeammate(const base::Ctx& ctx, std::string_view uuid, std::string_view nickname,
                                          std::string_view email, std::string_view phone) {
  return updateStamped(ctx, uuid, "nickname = ?, email = ?, phone = ?", {nickname, email, phone},
                       "teammate_repo update failed", "teammate_repo update no rows");
}

base::Status TeammateRepo::UpdateTeammateRemark(const base::Ctx& ctx, std::string_view uuid, std::string_view remark) {
  return updateStamped(ctx, uuid, "remark = ?", {remark}, "teammate_repo update remark failed",
                       "teammate_repo update remark no rows");
}

base::Result<std::vector<domain::SyncTeammateBundle>> TeammateRepo::ListPendingSyncTeammates(const base::Ctx& ctx,
                                                                                             int limit) {
  // Oldest change first, with the uuid settling equal stamps, so a limited batch always takes the
  // earliest edits and the rest follow in later calls. A limit of 0 or less returns everything.
  std::string sql =
      "SELECT uuid, nickname, email, phone, remark, account_id, hlc_ms, hlc_counter, hlc_node, created_at, "
      "updated_at, sync_change_id FROM teammates WHERE sync_state = 1 AND deleted_at_ms IS NULL "
      "ORDER BY hlc_ms ASC, hlc_counter ASC, uuid ASC";
  Binds binds;
  if (limit > 0) {
    sql += " LIMIT ?";
    binds.add(limit);
  }
  std::vector<domain::SyncTeammateBundle> out;
  auto st = db_->each(ctx, sql, binds, [&](const Row& row) -> base::Status {
    domain::SyncTeammateBundle b;
    b.UUID = row.text(0);
    b.Nickname = row.text(1);
    b.Email = row.text(2);
    b.Phone = row.text(3);
    b.Remark = row.text(4);
    // Read as optional so that a NULL account id stays distinct from an empty text.
    b.AccountID = row.optText(5);
    b.HLC = {row.int64(6), static_cast<int32_t>(row.int64(7)), row.text(8)};
    b.CreatedAtMS = row.int64(9);
    b.UpdatedAtMS = row.int64(10);
    // The caller has to return this id to MarkTeammatesSynced, which compares it with the stored
    // one.
    b.ChangeID = row.text(11);
    out.push_back(std::move(b));
    return {};
  });
  if (!st) return base::Fail(st.error());
  return out;
}

base::Result<int64_t> TeammateRepo::CountPendingSyncTeammates(const base::Ctx& ctx) {
  // Uses the same filter as ListPendingSyncTeammates, so the count equals the length of its
  // unlimited list; change both together.
  return db_->scalar<int64_t>(ctx, "SELECT COUNT(*) FROM teammates WHERE sync_state = 1 AND deleted_at_ms IS NULL");
}

// Accepts the result of an upload, all items in one transaction, so a failure on one leaves the
// others pending too. Values from the item replace the local ones, including the stamp, and the
// row leaves the pending state.
base::Status TeammateRepo::MarkTeammatesSynced(const base::Ctx& ctx, const std::vector<domain::SyncedTeammate>& items) {
  if (items.empty()) return {};
  return db_->transaction(ctx, [&](Tx& tx) -> base::Status {
    for (const auto& it : items) {
      auto stored = tx.scalar<std::string>(ctx, "SELECT sync_change_id FROM teammates WHERE uuid = ?", {it.UUID});
      if (!stored) {
        // The row has gone since the upload; there is nothing to mark, and the other items still
        // count.
        if (stored.error().is(ErrNoRows)) continue;
        return base::Fail(stored.error());
      }
      // Edited again after the push: the newer edit stays pending.
      if (*stored != it.ChangeID) continue;
      const Value account = AccountValue(it.AccountID);
      auto fail = [&](const base::Error& err) -> base::Status {
        tclog::WithContext(ctx).Error("teammate_repo mark synced failed", "uuid", it.UUID, "error", err);
        return base::Fail(err);
      };
      if (!IsNull(account)) {
        // Has to run before the UPDATE below, which would fail on the unique index while another
        // row still holds this account id.
        if (auto c = clearAccountIDOfOtherTx(ctx, tx, *it.AccountID, it.UUID); !c) return fail(c.error());
      }
      // Clearing sync_change_id means that a repeated acknowledgement with the old id no longer
      // matches and is skipped. updated_at is left alone, since this is not an edit.
      auto r = tx.exec(ctx,
                       "UPDATE teammates SET nickname = ?, email = ?, phone = ?, remark = ?, account_id = ?, "
                       "hlc_ms = ?, hlc_counter = ?, hlc_node = ?, sync_state = 0, sync_change_id = '' "
                       "WHERE uuid = ? AND sync_change_id = ?",
                       {it.Nickname, it.Email, it.Phone, it.Remark, account, it.HLC.MS, it.HLC.Counter, it.HLC.Node,
                        it.UUID, it.ChangeID});
      if (!r) return fail(r.error());
    }
    return {};
  });
}

// Queues every live teammate that is not pending yet, except those in `keep`, and returns how many
// rows were marked. Stamps are not renewed: the rows are sent with the stamp of their last real
// change. Rows already pending keep their change id, so an upload under way can still be
// acknowledged.
base::Result<int64_t> TeammateRepo::MarkTeammatesPendingExcept(const base::Ctx& ctx,
                                                               const std::vector<std::string>& keep) {
  // The transparent comparator allows lookups by string_view without building a string.
  const std::set<std::string, std::less<>> skip(keep.begin(), keep.end());
  int64_t marked = 0;
  auto st = db_->transaction(ctx, [&](Tx& tx) -> base::Status {
    // The list to leave alone can exceed the statement's argument limit, so it is applied here.
    auto rows = tx.queryAll(ctx, "SELECT uuid FROM teammates WHERE sync_state <> 1 AND deleted_at_ms IS NULL");
    if (!rows) return base::Fail(rows.error());
    for (const auto& row : *rows) {
      const std::string uuid = row.text(0);
      if (skip.contains(uuid)) continue;
      auto r =
          tx.exec(ctx, "UPDATE teammates SET sync_state = 1, sync_change_id = ? WHERE uuid = ? AND sync_state <> 1",
                  {base::NanoId(21), uuid});
      if (!r) {
        tclog::WithContext(ctx).Error("teammate_repo mark pending failed", "uuid", uuid, "error", r.error());
        return base::Fail(r.error());
      }
      marked += r->rowsAffected;
    }
    return {};
  });
  if (!st) return base::Fail(st.error());
  return marked;
}

// Merges incoming teammates by stamp, the newer side winning, and returns how many rows were
// inserted or updated. Skipped items are not counted, and applying the same snapshot twice gives 0
// the second time because its stamps then equal the stored ones.
base::Result<int64_t> TeammateRepo::ApplyTeammateSnapshot(const base::Ctx& ctx,
                                                          const std::vector<domain::SyncTeammateSnapshot>& items) {
  // Fetched before the transaction starts, so a failure to set up the clock ends the call with
  // nothing opened.
  auto clock = clockOf(ctx);
  if (!clock) return base::Fail(clock.error());
  int64_t applied = 0;
  auto st = db_->transaction(ctx, [&](Tx& tx) -> base::Status {
    for (const auto& it : items) {
      (*clock)->Observe(ctx, it.HLC);
      auto row = tx.queryRow(ctx, "SELECT hlc_ms, hlc_counter, hlc_node FROM teammates WHERE uuid = ?", {it.UUID});
      if (!row && !row.error().is(ErrNoRows)) return base::Fail(row.error());
      const bool exists = row.has_value();
      if (exists) {
        const domain::HLC local{row->int64(0), static_cast<int32_t>(row->int64(1)), row->text(2)};
        // Equal counts as already applied. A local edit with a later stamp survives, and its
        // pending mark stays, so it can still be uploaded.
        if (it.HLC.Compare(ctx, local) <= 0) continue;
      }
      const Value account = AccountValue(it.AccountID);
      // Only reached for items that will be written, so a stale item cannot take an account id
      // away from another row. NULL needs no clearing, as any number of rows may hold it.
      if (!IsNull(account)) {
        if (auto c = clearAccountIDOfOtherTx(ctx, tx, *it.AccountID, it.UUID); !c) return c;
      }
      base::Result<ExecResult> r;
      if (!exists) {
        const int64_t now = domain::NowStorage(ctx);
        // Inserted with sync_state 0 and no change id, so a received row is not sent back as a
        // local change. Times that are missing or not positive fall back to the current time.
        r = tx.exec(
            ctx,
            "INSERT INTO teammates (uuid, nickname, email, phone, remark, account_id, created_at, updated_at, "
            "hlc_ms, hlc_counter, hlc_node, sync_state, sync_change_id) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, '')",
            {it.UUID, it.Nickname, it.Email, it.Phone, it.Remark, account, it.CreatedAtMS > 0 ? it.CreatedAtMS : now,
             it.UpdatedAtMS > 0 ? it.UpdatedAtMS : now, it.HLC.MS, it.HLC.Counter, it.HLC.Node});
      } else {
        // UpdatedAtMS is bound twice, for the test and for the value: 0 keeps the stored time,
        // anything above replaces it. A pending local edit that is older than the item is
        // overwritten and its pending mark cleared.
        r = tx.exec(ctx,
                    "UPDATE teammates SET nickname = ?, email = ?, phone = ?, remark = ?, account_id = ?, "
                    "hlc_ms = ?, hlc_counter = ?, hlc_node = ?, "
                    "updated_at = CASE WHEN ? > 0 THEN ? ELSE updated_at END, sync_state = 0, sync_change_id = '' "
                    "WHERE uuid = ?",
                    {it.Nickname, it.Email, it.Phone, it.Remark, account, it.HLC.MS, it.HLC.Counter, it.HLC.Node,
                     it.UpdatedAtMS, it.UpdatedAtMS, it.UUID});
      }
      if (!r) return base::Fail(r.error());
      ++applied;
    }
    return {};
  });
  if (!st) {
    // Rolled back: nothing of the snapshot was written, so no count is reported.
    tclog::WithContext(ctx).Error("teammate_repo apply snapshot failed", "error", st.error());
    return base::Fail(st.error());
  }
  return applied;
}

}  // namespace vostrel::sqlite
