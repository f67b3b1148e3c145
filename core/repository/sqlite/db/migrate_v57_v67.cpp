// Upgrade steps that repair what the sync engine and the task rules rely on:
// the inbox identity (57), task references from the links in descriptions
// (59) and the hybrid-clock stamps of task rows and parent roll-ups (67).
#include "core/base/ids.h"
#include "core/domain/funcs.h"
#include "core/repository/sqlite/db/migrate_vcommon.h"
#include "core/repository/sqlite/db/migrate_versions.h"
#include "core/repository/sqlite/task/reference_sync.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/repository/sqlite/task/task_stamps.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

using migration::Exec;
using migration::Print;
using migration::ReadMarker;
using migration::StepTx;
using migration::WriteDoneMarker;

namespace {

// Runs three upgrade steps against an open database, each of which can be run again without
// redoing finished work. Version 57 has no marker and judges the stored identity afresh each time,
// while 59 and 67 return early once their marker in `settings` exists and write it only after
// everything else succeeded. Version 67 reads stamp rows into memory, then drives the two repair
// functions with one shared clock, with a progress recompute between them. Errors travel up as
// failed results with the step's name added, except for an unreadable field stamp, which is logged
// and skipped.
const std::string liveRootWhere = "tt.parent_task_uuid IS NULL AND tt.depth = 0 AND t.deleted_at IS NULL";
// Assumes the aliases `t` for tasks and `tt` for task_tree, because the shared condition names
// them. Globals of one file are initialised from top to bottom, so the condition must stay above
// both queries built from it.
const std::string inboxIdentityLiveRootProbe =
    "SELECT 1 FROM tasks t JOIN task_tree tt ON t.uuid = tt.task_uuid WHERE t.uuid = ? AND " + liveRootWhere +
    " LIMIT 1";
// Oldest means the lowest `id`, not a creation time.
const std::string oldestLiveRootUUIDSQL =
    "SELECT t.uuid FROM tasks t JOIN task_tree tt ON t.uuid = tt.task_uuid WHERE " + liveRootWhere +
    " ORDER BY t.id ASC LIMIT 1";

// A task with a tree row that has no parent and depth 0 (deleted or not).
std::string NotRoot(std::string_view uuidColumn) {
  // A task without any tree row also passes this test, since no root row exists for it. The alias
  // `tt_r` keeps the subquery apart from an outer `tt`. The column name is pasted into the SQL, so
  // pass only fixed, table-qualified names.
  return "NOT EXISTS (SELECT 1 FROM task_tree tt_r WHERE tt_r.task_uuid = " + std::string(uuidColumn) +
         " AND tt_r.parent_task_uuid IS NULL AND tt_r.depth = 0)";
}

// One task's own stamp beside the raw text of its per-field stamps. The text is parsed later, row
// by row, so a malformed one costs only its own row.
struct StampRow {
  std::string uuid;
  domain::HLC row;
  std::string fieldHLC;
};

// The query must select uuid, milliseconds, counter, node and field stamps in exactly this order,
// because columns are read by position. All rows are collected before the callers begin to update,
// so their writes can't disturb the scan.
base::Result<std::vector<StampRow>> ReadStampRows(const base::Ctx& ctx, Db& db, const std::string& sql,
                                                  const Binds& binds) {
  auto rows = db.queryAll(ctx, sql, binds);
  if (!rows) return base::Fail(rows.error());
  std::vector<StampRow> out;
  out.reserve(rows->size());
  for (const auto& r : *rows)
    out.push_back(StampRow{r.text(0), domain::HLC{r.int64(1), static_cast<int32_t>(r.int64(2)), r.text(3)}, r.text(4)});
  return out;
}

}  // namespace

// The source must name the same uuid as the identity: a source left over from an earlier identity
// doesn't vouch for the present one.
bool inboxIdentityObserved(const base::Ctx& ctx, Db& db) {
  auto identity = ReadMarker(ctx, db, "inbox_task_uuid");
  auto source = ReadMarker(ctx, db, "inbox_identity_source");
  if (!identity || !*identity || !source || !*source) return false;
  const auto parsed = domain::ParseInboxIdentitySource(ctx, **source);
  return parsed.OK && (parsed.Source == "observed" || parsed.Source == "cloud") && parsed.Value == **identity;
}

// Keeps an identity that points to a live root, or one that was observed even if its root isn't
// live here. Otherwise the oldest live root takes its place.
base::Status migrateV57(const base::Ctx& ctx, Db& db) {
  auto identity = ReadMarker(ctx, db, "inbox_task_uuid");
  if (!identity) return base::Fail(base::Errorf("migration v57: 读 identity: %w", identity.error()));
  if (*identity) {
    auto live = db.queryRow(ctx, inboxIdentityLiveRootProbe, {**identity});
    if (live) return {};
    // No row only means the identity isn't a live root, so the step goes on; any other error stops
    // it before something is overwritten.
    if (!live.error().is(ErrNoRows))
      return base::Fail(base::Errorf("migration v57: 校验 identity %q: %w", **identity, live.error()));
  }
  // Replacing a learned identity with a local guess would lose what the system was told, so this
  // check must come before the fallback.
  if (inboxIdentityObserved(ctx, db)) return {};
  auto oldest = db.queryRow(ctx, oldestLiveRootUUIDSQL);
  if (!oldest) {
    // Without a live root there is nothing to claim. The step succeeds and writes nothing, so a
    // later run can still fill the identity in.
    if (oldest.error().is(ErrNoRows)) return {};
    return base::Fail(base::Errorf("migration v57: 取最早的活根: %w", oldest.error()));
  }
  const std::string root = oldest->text(0);
  const int64_t now = domain::NowStorage(ctx);
  // The source goes first on purpose. If only this write lasts, the source and the identity
  // disagree and the next run tries again; with the order reversed, the new identity would pass
  // the live-root check and the stale source would stay.
  if (auto s = migration::UpsertSetting(ctx, db, "inbox_identity_source", "claimed:" + root, now); !s)
    return base::Fail(base::Errorf("migration v57: 回填 identity source: %w", s.error()));
  if (auto s = migration::UpsertSetting(ctx, db, "inbox_task_uuid", root, now); !s)
    return base::Fail(base::Errorf("migration v57: 回填 identity: %w", s.error()));
  tclog::WithContext(ctx).Info("migration v57: 回填根身份", "reason", "原身份缺失或不是活根", "identity", root,
                               "previous", identity->value_or(""));
  return {};
}

base::Status migrateV59(const base::Ctx& ctx, Db& db) {
  // These statements run even when the marker is set, and IF NOT EXISTS makes that harmless. The
  // unique index on the pair is what lets the backfill below ignore duplicates; it also covers
  // rows with `deleted_at` set, so such a pair isn't inserted a second time.
  for (std::string_view sql :
       {"CREATE TABLE IF NOT EXISTS task_references (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT NOT NULL UNIQUE, "
        "referrer_uuid TEXT NOT NULL, referenced_uuid TEXT NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER "
        "NOT NULL, deleted_at INTEGER)",
        "CREATE UNIQUE INDEX IF NOT EXISTS idx_task_ref_pair ON task_references(referrer_uuid, referenced_uuid)",
        "CREATE INDEX IF NOT EXISTS idx_task_ref_target ON task_references(referenced_uuid)"})
    if (auto s = Exec(ctx, db, sql, "migration v59: create task_references"); !s) return s;

  constexpr std::string_view kMarker = "migration_v59_task_references_backfill";
  auto marker = ReadMarker(ctx, db, kMarker);
  if (!marker) return base::Fail(base::Errorf("migration v59: read marker: %w", marker.error()));
  if (*marker) return {};

  // Descriptions are copied out in their own scope so that the read cursor is gone before the
  // inserts start.
  std::vector<std::pair<std::string, std::string>> described;
  {
    // A coarse filter: "[plan](task:abc)" matches because it contains "](task:", and deriveRefs
    // then decides which references really count. Deleted tasks are included.
    auto rows = db.query(ctx, "SELECT uuid, COALESCE(description, '') FROM tasks WHERE description LIKE '%](task:%'");
    if (!rows) return base::Fail(base::Errorf("migration v59: query descriptions: %w", rows.error()));
    while (true) {
      auto more = rows->next();
      if (!more) return base::Fail(base::Errorf("migration v59: iterate descriptions: %w", more.error()));
      if (!*more) break;
      std::string uuid, description;
      if (auto s = rows->row().scan(uuid, description); !s)
        return base::Fail(base::Errorf("migration v59: scan description: %w", s.error()));
      described.emplace_back(std::move(uuid), std::move(description));
    }
  }
  const int64_t now = domain::NowStorage(ctx);
  int64_t inserted = 0;
  for (const auto& [referrer, description] : described) {
    for (const auto& referenced : deriveRefs(ctx, description)) {
      // A task that links to itself gets no reference row.
      if (referenced == referrer) continue;
      const std::string uuid = base::NanoId(21);
      if (uuid.empty()) return base::Fail(base::Errorf("migration v59: nanoid: %w", base::Error("no system entropy")));
      // The referenced uuid isn't checked against tasks here, so a link to a task that doesn't
      // exist is recorded too.
      auto r = db.exec(ctx,
                       "INSERT OR IGNORE INTO task_references (uuid, referrer_uuid, referenced_uuid, created_at, "
                       "updated_at) VALUES (?, ?, ?, ?, ?)",
                       {uuid, referrer, referenced, now, now});
      if (!r) return base::Fail(base::Errorf("migration v59: insert %s -> %s: %w", referrer, referenced, r.error()));
      // An ignored duplicate affects 0 rows and isn't counted. If one description yields two new
      // targets and one known pair, the total grows by 2.
      inserted += r->rowsAffected > 0 ? 1 : 0;
    }
  }
  // Written last, so a run that failed midway repeats the backfill, and pairs already stored are
  // ignored.
  if (auto s = WriteDoneMarker(ctx, db, kMarker); !s)
    return base::Fail(base::Errorf("migration v59: write marker: %w", s.error()));
  Print(ctx, base::Sprintf("Applied migration v59 (task_references table, backfilled=%d)", inserted));
  return {};
}

// Finds non-root tasks whose row stamp is older than the newest of their field stamps and gives
// them a fresh stamp. Returns how many rows were changed.
base::Result<int64_t> repairLaggingRowHLC(const base::Ctx& ctx, Db& db, domain::Clock& clock) {
  auto rows = ReadStampRows(
      ctx, db,
      "SELECT uuid, COALESCE(hlc_ms, 0), COALESCE(hlc_counter, 0), COALESCE(hlc_node, ''), "
      "COALESCE(field_hlc, '') FROM tasks WHERE field_hlc IS NOT NULL AND field_hlc != '' AND field_hlc != '{}' AND " +
          NotRoot("tasks.uuid"),
      {});
  if (!rows) return base::Fail(base::Errorf("scan rows: %w", rows.error()));
  auto log = tclog::WithContext(ctx);
  int64_t repaired = 0;
  auto st = db.transaction(ctx, [&](Tx& tx) -> base::Status {
    for (const auto& r : *rows) {
      auto max = maxFieldStamp(ctx, r.fieldHLC);
      if (!max) {
        log.Error("DEBUG-4423 lagging-row-repair: bad field_hlc, skipped", "uuid", r.uuid, "error", max.error());
        continue;
      }
      // Equal stamps count as in order, so only a row strictly behind its fields is touched. This
      // also makes a repeated run pass over rows already repaired.
      if (!max->found || r.row.Compare(ctx, max->stamp) >= 0) continue;
      // The clock has to see both stamps before it issues the next one, so that the new stamp
      // comes after them even when they are ahead of this device's time.
      clock.Observe(ctx, r.row);
      clock.Observe(ctx, max->stamp);
      const domain::HLC next = clock.Now(ctx);
      const std::string changeID = base::NanoId(21);
      if (changeID.empty()) return base::Fail(base::Errorf("mint change id: %w", base::Error("no system entropy")));
      // The field stamps stay as they are; only the row stamp, sync state and change id move, in
      // one statement.
      auto up =
          tx.exec(ctx,
                  "UPDATE tasks SET hlc_ms = ?, hlc_counter = ?, hlc_node = ?, sync_state = ?, sync_change_id = ? "
                  "WHERE uuid = ?",
                  {next.MS, next.Counter, next.Node, 1, changeID, r.uuid});
      if (!up) return base::Fail(base::Errorf("restamp %s: %w", r.uuid, up.error()));
      ++repaired;
      log.Info("DEBUG-4423 lagging-row-repair", "uuid", r.uuid, "rowHLC", r.row.String(), "fieldHLC",
               max->stamp.String(), "newHLC", next.String());
    }
    return {};
  });
  if (!st) return base::Fail(st.error());
  return repaired;
}

// Gives new roll-up stamps to live, non-root tasks with at least one live child. Rows whose
// `sync_state` is already 1 are left out, which includes those repairLaggingRowHLC has just
// restamped.
base::Result<int64_t> stampAllParentRows(const base::Ctx& ctx, Db& db, TaskRepo& repo, domain::Clock& clock) {
  auto rows =
      ReadStampRows(ctx, db,
                    "SELECT t.uuid, COALESCE(t.hlc_ms, 0), COALESCE(t.hlc_counter, 0), COALESCE(t.hlc_node, ''), "
                    "COALESCE(t.field_hlc, '') FROM tasks t WHERE t.deleted_at IS NULL AND " +
                        NotRoot("t.uuid") +
                        " AND t.sync_state != ? AND EXISTS (SELECT 1 FROM task_tree tt JOIN tasks tc ON tc.uuid "
                        "= tt.task_uuid WHERE tt.parent_task_uuid = t.uuid AND tc.deleted_at IS NULL)",
                    {1});
  if (!rows) return base::Fail(base::Errorf("scan parents: %w", rows.error()));
  auto log = tclog::WithContext(ctx);
  int64_t stamped = 0;
  auto st = db.transaction(ctx, [&](Tx& tx) -> base::Status {
    for (const auto& r : *rows) {
      // The new stamp is derived from both the row stamp and the field stamps, using the clock
      // shared with the earlier repair.
      auto next = nextParentStatsStamp(ctx, clock, r.row, r.fieldHLC);
      if (!next) {
        log.Error("DEBUG-4423 parent-stats-resync: bad field_hlc, skipped", "uuid", r.uuid, "error", next.error());
        continue;
      }
      const std::string changeID = base::NanoId(21);
      if (changeID.empty()) return base::Fail(base::Errorf("mint change id: %w", base::Error("no system entropy")));
      // Each parent gets its own change id, and all parents are stamped inside the one
      // transaction.
      if (auto s = repo.stampFieldsTx(ctx, tx, r.uuid, kParentStatsStampKeys, *next, changeID); !s)
        return base::Fail(base::Errorf("stamp %s: %w", r.uuid, s.error()));
      ++stamped;
    }
    return {};
  });
  if (!st) return base::Fail(st.error());
  return stamped;
}

// The order matters: lagging rows are repaired first, progress is recomputed next, and parents are
// stamped last so that their stamps follow the recomputed figures.
base::Status migrateV67(const base::Ctx& ctx, Db& db) {
  constexpr std::string_view kMarker = "migration_v67_parent_stats_resync";
  auto marker = ReadMarker(ctx, db, kMarker);
  if (!marker) return base::Fail(base::Errorf("migration v67: read marker: %w", marker.error()));
  if (*marker) return {};
  // The repository shares ownership of the database, so `db` must already be held by a shared_ptr.
  TaskRepo repo(db.shared_from_this());
  auto clock = repo.clockOf(ctx);
  if (!clock) return base::Fail(base::Errorf("migration v67: get clock: %w", clock.error()));
  auto log = tclog::WithContext(ctx);

  auto repaired = repairLaggingRowHLC(ctx, db, **clock);
  if (!repaired) {
    log.Error("migration v67: repair lagging row hlc failed", "error", repaired.error());
    return base::Fail(base::Errorf("migration v67: repair lagging row hlc: %w", repaired.error()));
  }
  auto recomputed = repo.recomputeAllProgress(ctx, true);
  if (!recomputed) {
    log.Error("migration v67: recompute all progress failed", "error", recomputed.error());
    return base::Fail(base::Errorf("migration v67: recompute all progress: %w", recomputed.error()));
  }
  auto enqueued = stampAllParentRows(ctx, db, repo, **clock);
  if (!enqueued) {
    log.Error("migration v67: enqueue parents failed", "error", enqueued.error());
    return base::Fail(base::Errorf("migration v67: enqueue parents: %w", enqueued.error()));
  }
  // Any earlier failure returns before this point, leaving the marker unset so that the next run
  // goes through all three phases again.
  if (auto s = WriteDoneMarker(ctx, db, kMarker); !s)
    return base::Fail(base::Errorf("migration v67: write marker: %w", s.error()));
  log.Info("DEBUG-4423 parent-stats-resync", "phase", "migrateV67", "repaired", *repaired, "recomputed", *recomputed,
           "enqueued", *enqueued);
  Print(ctx, base::Sprintf("Applied migration v67 (parent stats resync, repaired=%d, recomputed=%d, enqueued=%d)",
                           *repaired, *recomputed, *enqueued));
  return {};
}

}  // namespace vostrel::sqlite
