/*
 * Runs the import of an offline database, or the restore of a backup, as a round that can stop and
 * be resumed. A round snapshots the online database, pulls the cloud, plans and applies a merge,
 * then pushes the Inbox before the rest; a restore also journals its rows and settles display
 * numbers. The stored state names the step reached, and resume combines it with the pending roots,
 * the stored report and the snapshot's name to choose where to continue. Fields such as
 * roundStartMS_ last only as long as the object, so they are rebuilt after a restart.
 * RollbackRestore undoes a restore from its journal.
 */
#include "core/service/offline/importer.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <set>

#include "core/base/gofmt.h"
#include "core/base/gojson.h"
#include "core/base/jsonread.h"
#include "core/cloud/errors.h"
#include "core/domain/apptime.h"
#include "core/domain/funcs.h"
#include "core/repository/errors.h"
#include "core/repository/sqlite/db/files.h"
#include "core/repository/sqlite/db/open.h"
#include "core/repository/sqlite/offline/offline_source.h"
#include "core/repository/sqlite/offline/online_reader.h"
#include "core/service/offline/merge_apply.h"
#include "core/service/offline/restore_journal.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

namespace fs = std::filesystem;

namespace {

// Bounds the sync runs of one pushUntilQuiet call, which fails once it is reached even if the
// pending count was still falling.
constexpr int kMaxPushRuns = 100;
// How many times one pushUntilQuiet call of a restore stamps refused rows anew before it gives up
// and reports them as rejected.
constexpr int kMaxRestamps = 2;

// True while a stored round has begun and not ended. Empty, "idle", "done" and unknown states are
// not midway, so abandonForNewSource leaves them alone.
bool midway(std::string_view s) {
  return s == "merging" || s == "merged" || s == "previewing" || s == "renumbering" || s == "pushing_inbox" ||
         s == "pushing_rest";
}

// Takes the text only as a whole: "12" and "-12" parse, while "", "12a", " 12", "+12" and a number
// beyond 64 bits give none. importSnapshotPaths relies on this to tell snapshots from their side
// files.
std::optional<int64_t> parseInt(std::string_view s) {
  int64_t v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// Queries the table directly because the merge transaction writes the totals with upsertSettingTx,
// past the settings store. A missing, malformed or negative total reads as 0; only a database
// error fails.
base::Result<int64_t> readImportTotal(const base::Ctx& ctx, sqlite::Executor& db, std::string_view key) {
  auto row = db.queryRow(ctx, "SELECT value FROM settings WHERE key = ?", {key});
  if (!row) {
    if (row.error().is(sqlite::ErrNoRows)) return int64_t{0};
    return base::Fail(row.error());
  }
  auto v = parseInt(row->text(0));
  return v && *v >= 0 ? *v : 0;
}

// Puts at most five samples into the message, although the query may return 20; selfCheck logs the
// full list.
std::string sampleSuffix(const std::vector<std::string>& samples) {
  if (samples.empty()) return {};
  std::string out = "；样本：";
  for (size_t i = 0; i < samples.size() && i < 5; ++i) out += (i ? "；" : "") + samples[i];
  return out;
}

// The 20 binds the LIMIT of the sample query. A failed query is logged and gives back what was
// gathered so far, since the count has already decided that the check fails.
std::vector<std::string> selfCheckSamples(const base::Ctx& ctx, sqlite::Executor& tx, std::string_view check,
                                          const std::string& sql) {
  std::vector<std::string> out;
  auto st = tx.each(ctx, sql, {20}, [&](const sqlite::Row& r) -> base::Status {
    out.push_back(r.text(0));
    return {};
  });
  if (!st) tclog::WithContext(ctx).Warn("selfCheck sample query failed", "check", check, "error", st.error());
  return out;
}

}  // namespace

// Shared by the pull before a merge, the pull after the pushes and the one before a rollback. The
// pull is bounded at 50 rounds, so callers look at MoreRemaining to learn whether rows were left
// behind.
sync::SyncOptions importPullOptions() {
  sync::SyncOptions o;
  o.PullOnly = true;
  o.SkipRootBootstrap = true;
  o.RestoreRound = true;
  o.PullMaxRounds = 50;
  return o;
}

// Takes any executor, so that inside a transaction the value commits or rolls back together with
// the rows it describes. It goes past settings_, and values written here are therefore read back
// with SQL as well.
base::Status upsertSettingTx(const base::Ctx& ctx, sqlite::Executor& tx, std::string_view key, std::string_view value) {
  auto r = tx.exec(ctx,
                   "INSERT INTO settings (key, value, updated_at) VALUES (?, ?, ?) "
                   "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
                   {key, value, domain::NowStorage(ctx)});
  if (!r) return base::Fail(r.error());
  return {};
}

// A missing key and an empty value both give "", so callers cannot tell them apart.
base::Result<std::string> readSettingSQL(const base::Ctx& ctx, sqlite::Executor& db, std::string_view key) {
  auto row = db.queryRow(ctx, "SELECT value FROM settings WHERE key = ?", {key});
  if (!row) {
    if (row.error().is(sqlite::ErrNoRows)) return std::string();
    return base::Fail(row.error());
  }
  return row->text(0);
}

// The stored report is read back by from_json when a round resumes, so a key renamed here must be
// renamed there too; otherwise the field silently resumes as 0.
void to_json(model::OJson& j, const ImportReport& r) {
  j = model::OJson::object();
  j["state"] = r.State;
  j["source_tasks"] = r.SourceTasks;
  j["online_tasks"] = r.OnlineTasks;
  j["new_upload"] = r.NewUpload;
  j["conflict_local"] = r.ConflictLocal;
  j["conflict_cloud"] = r.ConflictCloud;
  j["skipped_deleted"] = r.SkippedDeleted;
  j["same_uuid"] = r.SameUUID;
  j["same_uuid_changed"] = r.SameUUIDChanged;
  j["pushed"] = r.Pushed;
  j["pulled"] = r.Pulled;
  j["renumbered"] = r.Renumbered;
  j["materialized_tombstones"] = r.MaterializedTombstones;
  j["push_total"] = r.PushTotal;
  j["pull_truncated"] = r.PullTruncated;
  j["pre_pull_seq"] = r.PrePullSeq;
  j["still_pending"] = r.StillPending;
  j["local_only"] = r.LocalOnly;
  j["restored"] = r.Restored;
  j["revived"] = r.Revived;
  j["soft_deleted"] = r.SoftDeleted;
  j["deleted_after_backup"] = r.DeletedAfterBackup;
  j["child_rows_to_delete"] = r.ChildRowsToDelete;
  j["tags_to_delete"] = r.TagsToDelete;
  j["local_pending_at_risk"] = r.LocalPendingAtRisk;
  j["backup_mtime_ms"] = r.BackupMTimeMS;
  j["push_rejected"] = r.PushRejected;
  j["orphans_repaired"] = r.OrphansRepaired;
  j["renumber_mismatch"] = r.RenumberMismatch;
  // An empty list is written as [] and not as null, so readers can count on an array.
  j["renumber_mismatches"] = r.RenumberMismatches.empty() ? model::OJson::array() : model::OJson(r.RenumberMismatches);
  j["display_ids_filled"] = r.DisplayIDsFilled;
  j["tombstones_cleared"] = r.TombstonesCleared;
  j["duplicates_repaired"] = r.DuplicatesRepaired;
  // The key is left out when no compaction took place: none was tried, it failed, or no tombstone
  // qualified. from_json does not read it back.
  if (r.Compact) {
    model::OJson c;
    c["tasks_deleted"] = r.Compact->TasksDeleted;
    c["rows_deleted"] = r.Compact->RowsDeleted;
    c["bytes_before"] = r.Compact->BytesBefore;
    c["bytes_after"] = r.Compact->BytesAfter;
    j["compact"] = std::move(c);
  }
}

// Reads leniently: a missing key or one of the wrong type becomes 0, false or "", so a report
// stored with fewer keys still loads. A text state is kept as it stands; whether it is acceptable
// is for the caller to judge.
void from_json(const model::Json& j, ImportReport& r) {
  const auto i64 = [&](const char* k) { return j.contains(k) && j[k].is_number() ? j[k].get<int64_t>() : 0; };
  const auto flag = [&](const char* k) { return j.contains(k) && j[k].is_boolean() && j[k].get<bool>(); };
  r.State = j.contains("state") && j["state"].is_string() ? j["state"].get<std::string>() : "";
  r.SourceTasks = i64("source_tasks");
  r.OnlineTasks = i64("online_tasks");
  r.NewUpload = i64("new_upload");
  r.ConflictLocal = i64("conflict_local");
  r.ConflictCloud = i64("conflict_cloud");
  r.SkippedDeleted = i64("skipped_deleted");
  r.SameUUID = i64("same_uuid");
  r.SameUUIDChanged = i64("same_uuid_changed");
  r.Pushed = i64("pushed");
  r.Pulled = i64("pulled");
  r.Renumbered = i64("renumbered");
  r.MaterializedTombstones = i64("materialized_tombstones");
  r.PushTotal = i64("push_total");
  r.PullTruncated = flag("pull_truncated");
  r.PrePullSeq = i64("pre_pull_seq");
  r.StillPending = i64("still_pending");
  r.LocalOnly = flag("local_only");
  r.Restored = i64("restored");
  r.Revived = i64("revived");
  r.SoftDeleted = i64("soft_deleted");
  r.DeletedAfterBackup = i64("deleted_after_backup");
  r.ChildRowsToDelete = i64("child_rows_to_delete");
  r.TagsToDelete = i64("tags_to_delete");
  r.LocalPendingAtRisk = i64("local_pending_at_risk");
  r.BackupMTimeMS = i64("backup_mtime_ms");
  r.PushRejected = i64("push_rejected");
  r.OrphansRepaired = i64("orphans_repaired");
  r.RenumberMismatch = i64("renumber_mismatch");
  r.RenumberMismatches.clear();
  // The list is shown to the user only; a damaged one reads as none.
  if (j.contains("renumber_mismatches") && j["renumber_mismatches"].is_array()) {
    try {
      r.RenumberMismatches = j["renumber_mismatches"].get<std::vector<RenumberMismatch>>();
    } catch (const std::exception&) {
      r.RenumberMismatches.clear();
    }
  }
  r.DisplayIDsFilled = i64("display_ids_filled");
  r.TombstonesCleared = i64("tombstones_cleared");
  r.DuplicatesRepaired = i64("duplicates_repaired");
}

void to_json(model::OJson& j, const ImportProgress& p) {
  j = model::OJson::object();
  j["state"] = p.State;
  j["origin"] = p.Origin;
  j["total"] = p.Total;
  j["done"] = p.Done;
  j["still_pending"] = p.StillPending;
}

// Refuses a bad list instead of repairing it. ["tasks", "tasks"] fails as a duplicate, ["all",
// "comments"] because "all" stands alone, and ["comments"] because the task tier is missing.
// ["all"] passes the last test since it sets Tasks as well.
base::Result<TierSet> parseTiers(const std::vector<std::string>& names) {
  if (names.empty())
    return base::Fail(base::Error(
        "tiers 不能为空：至少要给 [\"tasks\"]（可选档位 comments / changelogs；[\"all\"] 表示全表）"));
  TierSet t;
  std::set<std::string> seen;
  for (const auto& n : names) {
    if (n != "tasks" && n != "comments" && n != "changelogs" && n != "all")
      return base::Fail(base::Errorf("未知的档位 %q（只接受 %s）", n, "tasks / comments / changelogs / all"));
    if (!seen.insert(n).second) return base::Fail(base::Errorf("tiers 里有重复项 %q", n));
    if (n == "all") t.All = t.Tasks = true;
    if (n == "tasks") t.Tasks = true;
    if (n == "comments") t.Comments = true;
    if (n == "changelogs") t.ChangeLogs = true;
  }
  // Duplicates were refused in the loop, so more than one name here means that another tier stands
  // beside "all".
  if (t.All && names.size() > 1)
    return base::Fail(base::Error("\"all\" 不能与其它档位同用：要么给 [\"all\"]，要么给档位列"));
  if (!t.Tasks) return base::Fail(base::Error("tiers 必须含 \"tasks\"：任务档不可省"));
  return t;
}

// An empty origin counts as a migration, the same default that writeRoundSettings applies.
base::Result<std::string> parseOrigin(std::string_view origin) {
  if (origin.empty()) return std::string(kOriginMigrate);
  if (origin == kOriginMigrate || origin == kOriginRestore) return std::string(origin);
  return base::Fail(base::Errorf("origin 只能是 %s，收到 %q", "migrate / restore", origin));
}

// Gives one spelling to a path so that abandonForNewSource can compare rounds by text:
// "/data/./a/../b.db" becomes "/data/b.db", and a relative path is taken from the current
// directory. The work is lexical, so the file need not exist and two links to one file remain two
// sources.
std::string importSourceKey(const std::string& path) {
  const fs::path clean = fs::path(path).lexically_normal();
  std::error_code ec;
  const fs::path abs = fs::absolute(clean, ec);
  // When no absolute path can be formed, the normalized input serves as the key.
  std::string out = (ec ? clean : abs.lexically_normal()).string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Lists the snapshots beside the database, named by its file name, ".bak-" and a positive number.
// An unreadable directory gives an empty list, which callers take as having no snapshot.
std::vector<std::string> importSnapshotPaths(const std::string& dbPath) {
  std::vector<std::string> out;
  const fs::path p(dbPath);
  const std::string prefix = p.filename().string() + ".bak-";
  std::error_code ec;
  fs::directory_iterator it(p.parent_path().empty() ? fs::path(".") : p.parent_path(), ec);
  if (ec) return out;
  for (const auto& e : it) {
    const std::string name = e.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    // Skips the five characters of ".bak-". For "app.db.bak-1700-wal" the rest is "1700-wal",
    // which parseInt refuses, so side files are not taken for snapshots.
    const auto v = parseInt(name.substr(name.rfind(".bak-") + 5));
    if (v && *v > 0) out.push_back(e.path().string());
  }
  return out;
}

// The number in a snapshot's name is the start of its round and survives a restart, which makes it
// the round's identity: journal operations are matched against it. With ".bak-100" and ".bak-250"
// present the result is 250.
std::optional<int64_t> roundStartFromSnapshots(const std::string& dbPath) {
  std::optional<int64_t> best;
  for (const auto& p : importSnapshotPaths(dbPath)) {
    const auto v = parseInt(p.substr(p.rfind(".bak-") + 5));
    if (v && (!best || *v > *best)) best = *v;
  }
  return best;
}

// Copies the plan's counts, that is, what the merge is going to do, so a preview, an estimate and
// a real round report alike. Without a pre-pull the three pull fields keep their defaults. Callers
// replace the state where "previewing" does not fit.
ImportReport reportOf(const MergePlan& plan, const sync::SyncResult* prePull) {
  const MergeCounts& c = plan.Counts;
  ImportReport r;
  r.State = "previewing";
  r.SourceTasks = c.SourceTasks;
  r.NewUpload = c.New;
  r.ConflictLocal = c.ConflictLocal;
  r.ConflictCloud = c.ConflictCloud;
  r.SkippedDeleted = c.SkippedDeleted;
  r.SameUUID = c.SameUUID;
  r.SameUUIDChanged = c.SameUUIDChanged;
  r.Renumbered = c.Renumbered;
  r.MaterializedTombstones = c.MaterializedTombstones;
  r.Restored = c.Restored;
  r.Revived = c.Revived;
  r.SoftDeleted = c.SoftDeleted;
  r.DeletedAfterBackup = c.DeletedAfterBackup;
  r.ChildRowsToDelete = c.ChildRowsToDelete;
  r.TagsToDelete = c.TagsToDelete;
  r.LocalPendingAtRisk = c.LocalPendingAtRisk;
  r.OrphansRepaired = c.OrphansRepaired;
  if (prePull) {
    r.Pulled = prePull->Pulled;
    r.PullTruncated = prePull->MoreRemaining;
    r.PrePullSeq = prePull->NextSeq;
  }
  return r;
}

// The count only fills a report field, so a failure is logged and reads as 0 instead of stopping
// the round.
int64_t CountOnlineTasks(const base::Ctx& ctx, sqlite::Executor& db) {
  auto n = db.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM tasks WHERE deleted_at IS NULL");
  if (!n) {
    tclog::WithContext(ctx).Warn("offline import: count online tasks failed", "error", n.error());
    return 0;
  }
  return *n;
}

// Rows with sync_state 1 wait to be uploaded. Deleted ones are counted too, since their deletion
// still has to reach the cloud. A failure is passed on, because callers decide from this number
// whether a push is complete.
base::Result<int64_t> countPendingTasks(const base::Ctx& ctx, sqlite::Executor& db) {
  auto n = db.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM tasks t WHERE t.sync_state = ?", {1});
  if (!n) {
    tclog::WithContext(ctx).Error("offline import: count pending tasks failed", "error", n.error());
    return base::Fail(n.error());
  }
  return *n;
}

// Whole milliseconds of the modification time: 12 s and 345678901 ns give 12345. A file that
// cannot be examined gives 0.
int64_t backupMTimeMS(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// Runs as a hook of the merge, so an error returned here keeps the merge from being committed.
// Three queries look at the whole tree, then the depth is checked for the inserted rows, and last
// the pending roots are counted.
base::Status selfCheck(const base::Ctx& ctx, sqlite::Executor& tx, const std::vector<std::string>& insertedTasks) {
  // The count query gives 0 when its rule holds. The sample query returns one text column and
  // takes its row limit as the single bound value.
  struct Spec {
    std::string_view name;
    std::string count;
    std::string sample;
  };
  static const Spec kSpecs[] = {
      {"dangling-parent",
       "SELECT COUNT(*) FROM task_tree c WHERE c.parent_task_uuid IS NOT NULL AND NOT EXISTS "
       "(SELECT 1 FROM task_tree p WHERE p.task_uuid = c.parent_task_uuid)",
       "SELECT '子 ' || c.task_uuid || ' / 父 ' || c.parent_task_uuid || ' / 标题 ' || "
       "COALESCE((SELECT t.title FROM tasks t WHERE t.uuid = c.task_uuid), '(无 tasks 行)') FROM task_tree c "
       "WHERE c.parent_task_uuid IS NOT NULL AND NOT EXISTS (SELECT 1 FROM task_tree p WHERE p.task_uuid = "
       "c.parent_task_uuid) LIMIT ?"},
      {"dangling-root",
       "SELECT COUNT(*) FROM task_tree c WHERE NOT EXISTS (SELECT 1 FROM task_tree r WHERE r.task_uuid = "
       "c.root_task_uuid)",
       "SELECT '子 ' || c.task_uuid || ' / 根 ' || c.root_task_uuid FROM task_tree c WHERE NOT EXISTS "
       "(SELECT 1 FROM task_tree r WHERE r.task_uuid = c.root_task_uuid) LIMIT ?"},
      {"duplicate-display",
       "SELECT COUNT(*) FROM (SELECT 1 FROM task_tree WHERE display_id IS NOT NULL GROUP BY root_task_uuid, "
       "display_id HAVING COUNT(*) > 1)",
       "SELECT '根 ' || root_task_uuid || ' / 号 ' || display_id || ' / 任务 ' || group_concat(task_uuid, ',') "
       "FROM task_tree WHERE display_id IS NOT NULL GROUP BY root_task_uuid, display_id HAVING COUNT(*) > 1 "
       "LIMIT ?"},
  };
  // Stops at the first rule that is broken, so one error names one check even if others would fail
  // too.
  for (const Spec& s : kSpecs) {
    auto n = tx.scalar<int64_t>(ctx, s.count);
    if (!n) return base::Fail(base::Errorf("自检 %s 执行失败：%w", s.name, n.error()));
    if (*n == 0) continue;
    const auto samples = selfCheckSamples(ctx, tx, s.name, s.sample);
    if (!samples.empty()) {
      std::string all;
      for (const auto& x : samples) all += (all.empty() ? "" : "；") + x;
      tclog::WithContext(ctx).Warn("selfCheck failed with samples", "check", s.name, "rows", *n, "samples", all);
    }
    return base::Fail(base::Errorf("自检失败（%s）：%d 行不一致%s", s.name, *n, sampleSuffix(samples)));
  }
  const std::set<std::string> inserted(insertedTasks.begin(), insertedTasks.end());
  for (const auto& uuid : insertedTasks) {
    auto row = tx.queryRow(ctx, "SELECT depth, parent_task_uuid FROM task_tree WHERE task_uuid = ?", {uuid});
    if (!row) return base::Fail(base::Errorf("自检 depth-mismatch 读 %s 失败：%w", uuid, row.error()));
    const int64_t depth = row->int64(0);
    const std::string parent = row->text(1);
    // A root has no parent, which reads as empty text here, and its depth must be 0. It has
    // nothing further to compare.
    if (parent.empty()) {
      if (depth != 0) return base::Fail(base::Errorf("自检失败（depth-mismatch）：根 %s 的 depth=%d", uuid, depth));
      continue;
    }
    auto pd = tx.scalar<int64_t>(ctx, "SELECT depth FROM task_tree WHERE task_uuid = ?", {parent});
    if (!pd) return base::Fail(base::Errorf("自检失败（depth-mismatch）：%s 的父行 %s 不存在", uuid, parent));
    // The depth is compared only if the parent came in with the same merge: under an inserted
    // parent of depth 2 the child must have 3. Below a row that was there before, the parent only
    // has to exist.
    if (inserted.contains(parent) && depth != *pd + 1)
      return base::Fail(
          base::Errorf("自检失败（depth-mismatch）：%s depth=%d，父 %s depth=%d", uuid, depth, parent, *pd));
  }
  auto roots = tx.scalar<int64_t>(ctx,
                                  "SELECT COUNT(*) FROM tasks t JOIN task_tree tt ON tt.task_uuid = t.uuid "
                                  "WHERE t.sync_state = 1 AND tt.parent_task_uuid IS NULL AND tt.depth = 0 "
                                  "AND t.deleted_at IS NULL");
  if (!roots) return base::Fail(roots.error());
  // A single live root waiting for upload is accepted; from two on the merge is refused.
  if (*roots >= 2) return base::Fail(base::Errorf("自检失败（inbox-container-leak）：%d 个根处于待推状态", *roots));
  return {};
}

// The runner is a plain pointer that the importer does not own, so it has to outlive the importer.
OfflineImporter::OfflineImporter(std::shared_ptr<sqlite::Db> db, std::string dbPath,
                                 std::shared_ptr<SettingStore> settings, ImportSyncRunner* runner)
    : db_(std::move(db)), dbPath_(std::move(dbPath)), settings_(std::move(settings)), runner_(runner) {}

// A missing setting reads as "", which the callers treat as not set; any other failure carries the
// key in its message.
base::Result<std::string> OfflineImporter::settingValue(const base::Ctx& ctx, std::string_view key) {
  auto s = settings_->GetByKey(ctx, key);
  if (!s) {
    if (s.error().is(repository::ErrNotFound)) return std::string();
    return base::Fail(base::Errorf("read setting %s: %w", key, s.error()));
  }
  return s->Value;
}

base::Status OfflineImporter::setSetting(const base::Ctx& ctx, std::string_view key, std::string_view value) {
  return settings_->SetValue(ctx, key, value);
}

// The activity time is touched only after the state has been stored, and a failure to touch it
// does not undo the new state.
base::Status OfflineImporter::setImportState(const base::Ctx& ctx, std::string_view state) {
  if (auto s = setSetting(ctx, kImportState, state); !s) return s;
  touchActivity(ctx);
  return {};
}

// Returns nothing on purpose: a time stamp that could not be written is logged and the round goes
// on.
void OfflineImporter::touchActivity(const base::Ctx& ctx) {
  if (auto s = setSetting(ctx, kImportActivity, std::to_string(domain::NowStorage(ctx))); !s)
    tclog::WithContext(ctx).Warn("offline import: touch activity failed", "error", s.error());
}

// Import rounds, previews and EstimateRestore get their source here, so the schema check applies
// to each of them. A refused copy is closed before the error is returned, and a failure of that
// close is ignored in favour of the refusal.
base::Result<OfflineImporter::Copy> OfflineImporter::openCopy(const base::Ctx& ctx, const std::string& path) {
  auto copy = sqlite::OpenOfflineCopy(ctx, path, copyRoot_);
  if (!copy) return base::Fail(copy.error());
  // Refused before the round writes anything (snapshot, settings, state).
  if (auto s = (*copy)->RefuseNewerSchema(ctx); !s) {
    tclog::WithContext(ctx).Warn("offline import: source schema newer than this build, refused", "error", s.error());
    (void)(*copy)->Close(ctx);
    return base::Fail(s.error());
  }
  return copy;
}

// 0 means that no import has finished yet. Malformed or negative values are errors and not 0,
// because 0 would quietly turn the next import into a full merge.
base::Result<int64_t> OfflineImporter::ReadImportedAt(const base::Ctx& ctx) {
  auto v = settingValue(ctx, kImportedAt);
  if (!v) return base::Fail(v.error());
  if (v->empty()) return int64_t{0};
  auto n = parseInt(*v);
  if (!n) return base::Fail(base::Errorf("bad %s=%q: %w", kImportedAt, *v, base::Error("invalid syntax")));
  if (*n < 0) return base::Fail(base::Errorf("bad %s=%q: 负数不是合法时刻", kImportedAt, *v));
  return *n;
}

// The fields set first may hold values from an earlier call on the same object and are reset
// before any path can read them. A preview returns before the stored state is looked at here;
// preview reads the state itself.
base::Result<ImportReport> OfflineImporter::Import(const base::Ctx& ctx, ImportArgs args) {
  pauseRequested_.store(false);
  restoreRound_ = args.Full();
  restampRounds_ = 0;
  pushRejected_ = 0;
  // Only a restore whose cloud gate says no starts as local-only. An ordinary import leaves this
  // false, so its pull has to succeed.
  localOnly_ = restoreRound_ && cloudGate_ && !cloudGate_(ctx);
  if (args.OfflineDBPath.empty()) return base::Fail(base::Error("离线库路径为空"));
  if (args.PreviewOnly) return preview(ctx, args);
  auto state = settingValue(ctx, kImportState);
  if (!state) return base::Fail(state.error());
  if (restoreRound_) args.Tiers = TierSet::Restore();
  // Nothing is in progress in these states. Anything else is a stored round, which is continued
  // unless abandonForNewSource finds that it belongs to another source.
  if (state->empty() || *state == "idle" || *state == "done") return runFromScratch(ctx, args);
  auto abandoned = abandonForNewSource(ctx, args, *state);
  if (!abandoned) return base::Fail(abandoned.error());
  if (*abandoned) return runFromScratch(ctx, args);
  return resume(ctx, args, *state);
}

// True tells Import to start from scratch. False means that the stored round can be resumed: it is
// not midway, its source is unknown, or its source is the one given now.
base::Result<bool> OfflineImporter::abandonForNewSource(const base::Ctx& ctx, const ImportArgs& args,
                                                        const std::string& state) {
  if (!midway(state)) return false;
  auto stored = settingValue(ctx, kImportSourcePath);
  if (!stored) return base::Fail(stored.error());
  const auto log = tclog::WithContext(ctx);
  if (stored->empty()) {
    log.Warn("offline import: midway round has no source path; resuming as before", "state", state);
    return false;
  }
  const std::string current = importSourceKey(args.OfflineDBPath);
  if (*stored == current) return false;
  log.Warn("offline import: source path changed, restarting a full import", "state", state, "previous", *stored,
           "current", current);
  // The abandoned round's merged tasks outside the Inbox were never marked
  // for upload; marked now, so the new round or the ordinary sync takes them.
  auto roots = pendingRoots(ctx);
  if (!roots) return base::Fail(roots.error());
  // No stored list means that no merge was committed, and an empty one that nothing outside the
  // Inbox was merged; neither leaves anything to mark.
  if (*roots && !(*roots)->empty()) {
    // Tasks may have gone since the list was written, so only the uuids still in the table are
    // marked.
    auto present = db_->queryChunked(ctx, "SELECT uuid FROM tasks WHERE uuid IN ?", sqlite::In(**roots));
    if (!present) return base::Fail(present.error());
    std::vector<std::string> uuids;
    for (const auto& r : *present) uuids.push_back(r.text(0));
    if (auto s = MarkPendingUUIDs(ctx, *db_, uuids); !s) return base::Fail(s.error());
  }
  // The state changes before the bookkeeping goes. The other way round, an interruption in between
  // would leave a push state without its pending roots, and resume would have to fall back to the
  // pending rows.
  if (auto s = setImportState(ctx, "idle"); !s) return base::Fail(s.error());
  if (auto s = clearImportBookkeeping(ctx); !s) return base::Fail(s.error());
  return true;
}

// Describes the round for a later resume: the mode tells a restore from an import, and the source
// is kept in the normalized form that abandonForNewSource compares.
base::Status OfflineImporter::writeRoundSettings(const base::Ctx& ctx, const ImportArgs& args) {
  const std::string origin = args.Origin.empty() ? std::string(kOriginMigrate) : args.Origin;
  if (auto s = setSetting(ctx, kImportOrigin, origin); !s) return s;
  if (auto s = setSetting(ctx, kRestoreMode, args.Full() ? "authoritative" : ""); !s) return s;
  return setSetting(ctx, kImportSourcePath, importSourceKey(args.OfflineDBPath));
}

// The copy is opened first, so a source that cannot be used leaves the settings and snapshots as
// they were. The round start is fixed before the snapshot, whose name carries it, and the state is
// stored last, so a failure on the way does not announce a new round.
base::Result<ImportReport> OfflineImporter::runFromScratch(const base::Ctx& ctx, const ImportArgs& args) {
  auto copy = openCopy(ctx, args.OfflineDBPath);
  if (!copy) return base::Fail(copy.error());
  roundStartMS_ = domain::NowStorage(ctx);
  if (auto s = setSetting(ctx, kImportReportKey, ""); !s) return base::Fail(s.error());
  renumberMismatches_.clear();
  if (auto r = db_->exec(ctx, "DELETE FROM settings WHERE key IN (?, ?)", {kRenumberMismatches, kRenumberResolved}); !r)
    return base::Fail(r.error());
  if (auto s = snapshotTarget(ctx); !s) return base::Fail(s.error());
  if (auto s = writeRoundSettings(ctx, args); !s) return base::Fail(s.error());
  if (auto s = setImportState(ctx, "previewing"); !s) return base::Fail(s.error());
  return mergeAndPush(ctx, **copy, args);
}

// The journal operation moves to its pushing state inside the merge transaction, so finding it
// there proves that the merge was committed. Its start must equal the snapshot's number, otherwise
// it belongs to another round; without a snapshot the answer is false.
base::Result<bool> OfflineImporter::restoreMergeCommitted(const base::Ctx& ctx) {
  auto op = latestRestoreOp(ctx, *db_);
  if (!op) return base::Fail(op.error());
  const auto start = roundStartFromSnapshots(dbPath_);
  return *op && start && (*op)->Origin == kOriginRestore && (*op)->State == kOpPushing && (*op)->StartedMS == *start;
}

// For "/d/app.db" and a start of 1700000000000 this gives "/d/app.db.bak-1700000000000".
// importSnapshotPaths parses the same form, so the two have to change together.
std::string OfflineImporter::roundSnapshotPath() const { return dbPath_ + ".bak-" + std::to_string(roundStartMS_); }

// Lets an installed callback fail a round at a named step; its error is handled like an error of
// that step. Without a callback the steps pass.
base::Status OfflineImporter::probe(std::string_view step) const {
  if (!probe_) return {};
  return probe_(step);
}

// Writes a full copy of the online database before the round changes it, then drops the older
// copies. Any failure up to and including the copy itself stops the round.
base::Status OfflineImporter::snapshotTarget(const base::Ctx& ctx) {
  const std::string path = roundSnapshotPath();
  std::string quoted;
  for (char c : path) {
    // The path goes into the statement as a text literal, where a quote is written twice: it's
    // becomes it''s.
    if (c == '\'') quoted.push_back('\'');
    quoted.push_back(c);
  }
  (void)::unlink(path.c_str());
  // VACUUM INTO refuses a target that already has content, which is why a file of the same name is
  // removed just before.
  if (auto r = db_->exec(ctx, "VACUUM INTO '" + quoted + "'"); !r)
    return base::Fail(base::Errorf("备份在线库失败（磁盘空间不足？）：%w", r.error()));
  ::chmod(path.c_str(), 0600);
  // The copy is complete at this point, so a failed switch of its journal mode is logged and the
  // snapshot is kept.
  if (auto s = sqlite::SnapshotWAL(ctx, path); !s)
    tclog::WithContext(ctx).Warn("offline import: snapshot WAL switch failed", "path", path, "error", s.error());
  // Older snapshots go only once the new one exists, so a failed copy does not cost the previous
  // one. With the others gone, roundStartFromSnapshots finds this round.
  for (const auto& other : importSnapshotPaths(dbPath_)) {
    if (other == path) continue;
    std::error_code ec;
    // The empty suffix removes the snapshot itself and the other two its side files. Errors are
    // ignored; a snapshot left behind has an older number and normally loses to the newest.
    for (const char* side : {"", "-wal", "-shm"}) fs::remove(other + side, ec);
  }
  return {};
}

// Plans a round without applying the plan. It still pulls from the cloud, and outside a running
// round it also takes a snapshot and stores the state, so that a later Import goes on from
// "previewing".
base::Result<ImportReport> OfflineImporter::preview(const base::Ctx& ctx, const ImportArgs& args) {
  auto state = settingValue(ctx, kImportState);
  if (!state) return base::Fail(state.error());
  auto copy = openCopy(ctx, args.OfflineDBPath);
  if (!copy) return base::Fail(copy.error());
  const std::string& s = *state;
  // In these states the snapshot, settings and state belong to a stored round, and replacing them
  // would break its resume. The plan is built beside them and only the returned report says
  // "previewing".
  if (s == "merging" || s == "merged" || s == "previewing" || s == "pushing_inbox" || s == "pushing_rest") {
    if (!roundStartFromSnapshots(dbPath_))
      tclog::WithContext(ctx).Warn("offline import preview: midway state without snapshot; keeping state", "state", s);
  } else {
    roundStartMS_ = domain::NowStorage(ctx);
    if (auto st = snapshotTarget(ctx); !st) return base::Fail(st.error());
    if (auto st = writeRoundSettings(ctx, args); !st) return base::Fail(st.error());
    if (auto st = setImportState(ctx, "previewing"); !st) return base::Fail(st.error());
  }
  auto pr = buildPlanAndReport(ctx, **copy, args);
  if (!pr) return base::Fail(pr.error());
  pr->report.State = "previewing";
  return pr->report;
}

// Pulls first, so that the plan compares the source with the present cloud state, then reads the
// source and builds the plan. The merge itself is left to the caller, which lets previews and real
// rounds share this path.
base::Result<OfflineImporter::PlanAndReport> OfflineImporter::buildPlanAndReport(const base::Ctx& ctx,
                                                                                 sqlite::OfflineSource& copy,
                                                                                 const ImportArgs& args) {
  std::optional<sync::SyncResult> pulled;
  if (!localOnly_) {
    auto r = runner_ ? runner_->RunSync(ctx, importPullOptions())
                     : base::Result<sync::SyncResult>(std::unexpected(base::Error("sync runner unavailable")));
    if (r) {
      pulled = std::move(*r);
    } else if (restoreRound_ && cloudGate_ &&
               (r.error().is(cloud::ErrUnreachable) || r.error().message().find("未登录") != std::string::npos)) {
      // Reached only for a restore behind a cloud gate, when the failure means no connection or no
      // login. The merge then goes ahead on local data, and localOnly_ later makes pushRemaining
      // skip the push. Other pull errors end the round.
      tclog::WithContext(ctx).Warn("offline import: cloud unreachable, degrading to local-only restore", "error",
                                   r.error());
      localOnly_ = true;
    } else {
      return base::Fail(base::Errorf("拉取云端现状失败：%w", r.error()));
    }
  }
  sqlite::TableFilter filter;
  // Without tiers, or when the tiers give no table list, the filter stays at its default.
  if (args.Tiers) {
    if (auto t = args.Tiers->Tables()) filter = sqlite::TableFilter(TableSet(t->begin(), t->end()));
  }
  auto snap = copy.SnapshotWith(ctx, filter);
  if (!snap) return base::Fail(snap.error());
  // The time from which an import looks for changes; 0 asks for a full merge. A restore keeps 0
  // because it does not build on earlier imports.
  int64_t since = 0;
  if (!restoreRound_) {
    auto at = ReadImportedAt(ctx);
    if (!at) return base::Fail(at.error());
    since = *at;
    // A clock that has been set back leaves the stored time ahead of now, and changes made since
    // would look old. Falling back to 0 examines everything again.
    if (const int64_t now = domain::NowStorage(ctx); since > now) {
      tclog::WithContext(ctx).Warn("offline import: imported_at in the future; falling back to full merge", "since",
                                   since, "now", now);
      since = 0;
    }
  }
  auto inbox = copy.InboxTaskUUID(ctx);
  if (!inbox) return base::Fail(base::Errorf("读离线库 Inbox 身份失败：%w", inbox.error()));
  const int64_t mtime = backupMTimeMS(args.OfflineDBPath);
  sqlite::OnlineReader reader(db_);
  auto plan = BuildMergePlan(ctx, &*snap, reader, args.Primary, since, *inbox, false, restoreRound_, mtime);
  if (!plan) return base::Fail(plan.error());
  PlanAndReport out{std::move(*plan), {}};
  // Reads from out.plan because the plan was moved there one line earlier.
  out.report = reportOf(out.plan, pulled ? &*pulled : nullptr);
  out.report.BackupMTimeMS = mtime;
  out.report.OnlineTasks = CountOnlineTasks(ctx, *db_);
  return out;
}

// Has to run before a merge starts: while the state is "merging", stored pending roots count as
// proof that the merge was committed, and leftovers of an earlier round would be mistaken for it.
// Deleting keys that are absent is no error.
base::Status OfflineImporter::clearImportBookkeeping(const base::Ctx& ctx) {
  if (auto r = db_->exec(ctx, "DELETE FROM settings WHERE key IN (?, ?, ?, ?, ?)",
                         {kImportPendingRoots, kImportTotalInbox, kImportTotalRest, kRenumberMismatches,
                          kRenumberResolved});
      !r)
    return base::Fail(r.error());
  if (auto r = db_->exec(ctx, "DELETE FROM settings WHERE key = ?", {kRenumberRepairs}); !r)
    return base::Fail(r.error());
  return {};
}

// Has three outcomes. No value, for a missing or empty setting, means that no merge has stored its
// roots. A list, even an empty one, means that the merge was committed. Anything unreadable is an
// error, since taking it for a missing value could merge again.
base::Result<std::optional<std::vector<std::string>>> OfflineImporter::pendingRoots(const base::Ctx& ctx) {
  auto row = db_->queryRow(ctx, "SELECT value FROM settings WHERE key = ?", {kImportPendingRoots});
  if (!row) {
    if (row.error().is(sqlite::ErrNoRows)) return std::optional<std::vector<std::string>>();
    return base::Fail(row.error());
  }
  const std::string value = row->text(0);
  if (value.empty()) return std::optional<std::vector<std::string>>();
  const auto j = base::ReadJsonOrDiscarded<model::Json>(value);
  std::vector<std::string> out;
  bool ok = j.is_array();
  if (ok)
    for (const auto& e : j) {
      // One entry that is not text spoils the whole list; pushing the others would leave a task
      // behind unnoticed.
      if (!e.is_string()) {
        ok = false;
        break;
      }
      out.push_back(e.get<std::string>());
    }
  if (!ok)
    return base::Fail(base::Errorf("bad %s=%q: %w", kImportPendingRoots, value, base::Error("not a list of texts")));
  return std::optional<std::vector<std::string>>(std::move(out));
}

// A resumed push has no merge plan, so the counts of the merge come from the report that
// mergeAndPush stored. Problems are logged and the counts stay 0, because a gap in the report is
// no reason to hold up the push.
void OfflineImporter::seedResumeReport(const base::Ctx& ctx, ImportReport& report) {
  const auto log = tclog::WithContext(ctx);
  auto stored = settingValue(ctx, kImportReportKey);
  if (!stored) {
    log.Warn("offline import: read merge-time report failed; resume report keeps zeros", "error", stored.error());
    return;
  }
  if (stored->empty()) {
    log.Warn("offline import: merge-time report missing; resume report keeps zeros");
    return;
  }
  const auto j = base::ReadJsonOrDiscarded<model::Json>(*stored);
  if (!j.is_object()) {
    log.Warn("offline import: merge-time report unreadable; resume report keeps zeros", "error", "invalid JSON");
    return;
  }
  ImportReport merged = j.get<ImportReport>();
  // The same setting holds the final report, with state "done", once a round has finished. Its
  // numbers belong to that earlier round and must not enter this one.
  if (merged.State != "merged") {
    log.Warn("offline import: persisted report is not a merge-time snapshot; resume report keeps zeros", "state",
             merged.State);
    return;
  }
  report.NewUpload = merged.NewUpload;
  report.Restored = merged.Restored;
  report.Revived = merged.Revived;
  report.SoftDeleted = merged.SoftDeleted;
  report.DeletedAfterBackup = merged.DeletedAfterBackup;
  report.ChildRowsToDelete = merged.ChildRowsToDelete;
  report.TagsToDelete = merged.TagsToDelete;
  report.LocalPendingAtRisk = merged.LocalPendingAtRisk;
  report.BackupMTimeMS = merged.BackupMTimeMS;
}

// Takes a round from the plan to the push. The state becomes "merging" before the transaction and
// "merged" after it, and what a resume needs is committed together with the rows, so an
// interruption at any point can be told apart later.
base::Result<ImportReport> OfflineImporter::mergeAndPush(const base::Ctx& ctx, sqlite::OfflineSource& copy,
                                                         const ImportArgs& args) {
  const auto log = tclog::WithContext(ctx);
  // Done before the state turns to "merging", so that pending roots found in that state can only
  // come from this round's merge.
  if (auto s = clearImportBookkeeping(ctx); !s) return base::Fail(base::Errorf("清空上一轮导入簿记失败：%w", s.error()));
  if (auto s = setSetting(ctx, kRenumberAttempts, ""); !s)
    return base::Fail(base::Errorf("清空上一轮的置换次数失败：%w", s.error()));
  auto pr = buildPlanAndReport(ctx, copy, args);
  if (!pr) return base::Fail(pr.error());
  if (auto s = setImportState(ctx, "merging"); !s) return base::Fail(s.error());
  const MergePlan& plan = pr->plan;
  // Collects the uuids of the tree rows to be inserted, for the depth check in selfCheck. Rows
  // without a text uuid are passed over.
  std::vector<std::string> insertedTree;
  if (auto it = plan.Inserts.find("task_tree"); it != plan.Inserts.end())
    for (const auto& r : it->second.Rows)
      if (auto t = r.find("task_uuid"); t != r.end())
        if (auto* s = std::get_if<std::string>(&t->second)) insertedTree.push_back(*s);
  // A restore journals every row it writes, in the merge transaction, so that
  // it can be taken back; an import round journals nothing.
  std::string opUUID;
  RestoreCapture capture;
  TxHook journalHead;
  AfterHook journalRows;
  if (restoreRound_) {
    const int64_t prePullSeq = pr->report.PrePullSeq;
    // Opens the journal operation and reads the rows that the plan will change, so it has to come
    // before the plan's writes. The new operation replaces earlier ones, which leaves a single
    // restore to take back.
    journalHead = [&, prePullSeq](const base::Ctx& c, sqlite::Tx& tx) -> base::Status {
      if (auto s = probe("apply:before"); !s) return s;
      auto id = domain::NewNanoID();
      if (!id) return base::Fail(base::Errorf("记回滚点失败：%w", id.error()));
      opUUID = *id;
      RestoreOp op;
      op.UUID = opUUID;
      op.Origin = std::string(kOriginRestore);
      op.State = std::string(kOpApplying);
      op.StartedMS = roundStartMS_;
      op.SnapshotPath = roundSnapshotPath();
      op.PrePullSeq = prePullSeq;
      auto s = insertRestoreOp(c, tx, op);
      // Runs only if the insert succeeded, so an error of the first call is the one reported.
      if (s) s = clearRestoreOpsExcept(c, tx, opUUID);
      if (!s) return base::Fail(base::Errorf("记回滚点失败：%w", s.error()));
      auto cap = captureBeforeImages(c, tx, plan);
      if (!cap) return base::Fail(base::Errorf("记回滚点失败：%w", cap.error()));
      capture = std::move(*cap);
      return {};
    };
    // Runs once the inserted rows are known and completes the operation. The change to the pushing
    // state is part of the merge transaction, which is what restoreMergeCommitted relies on.
    journalRows = [&](const base::Ctx& c, sqlite::Tx& tx, const InsertedRows& inserted) -> base::Status {
      auto s = recordApplyTx(c, tx, opUUID, inserted, capture);
      if (s) s = setRestoreOpState(c, tx, opUUID, kOpPushing, domain::NowStorage(c));
      if (!s) return base::Fail(base::Errorf("记回滚点失败：%w", s.error()));
      return probe("apply:after");
    };
  }
  // Checks the merged data and then stores the push totals and the pending roots in the same
  // transaction. The roots therefore exist exactly when the merge was committed, even if the
  // process ends before the state reaches "merged".
  TxHook checks = [&](const base::Ctx& c, sqlite::Tx& tx) -> base::Status {
    if (auto s = selfCheck(c, tx, insertedTree); !s) return s;
    if (restoreRound_) {
      if (auto s = restoreSelfCheck(c, tx, plan); !s) return s;
    }
    if (auto s = probe("apply:selfcheck"); !s) return s;
    if (auto s = upsertSettingTx(c, tx, kImportTotalInbox, std::to_string(plan.InboxUUIDs.size())); !s) return s;
    if (auto s = upsertSettingTx(c, tx, kImportTotalRest, std::to_string(plan.OtherUUIDs.size())); !s) return s;
    return upsertSettingTx(c, tx, kImportPendingRoots,
                           model::Json(plan.OtherUUIDs).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  };
  auto applied = ApplyMergePlanWithHooks(ctx, *db_, plan, journalHead, journalRows, checks, probe_);
  if (!applied) {
    // A merge that failed has nothing to resume, so the state returns to "idle" and the next call
    // starts afresh. If that write fails as well, the message carries both errors.
    if (auto s = setImportState(ctx, "idle"); !s)
      return base::Fail(base::Errorf("%w（回退状态失败：%v）", applied.error(), s.error()));
    return base::Fail(applied.error());
  }
  // An interruption just before this leaves "merging" together with stored roots, and resume goes
  // on from there to the push.
  if (auto s = setImportState(ctx, "merged"); !s) return base::Fail(s.error());
  ImportReport merged = pr->report;
  // seedResumeReport accepts only this state, which separates the merge-time report from a
  // finished one.
  merged.State = "merged";
  model::OJson j = merged;
  if (auto s = setSetting(ctx, kImportReportKey, j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)); !s)
    log.Warn("offline import: persist merge-time report failed; a resume round will show zeros", "error", s.error());
  // The display data steers the numbering of a restore. An import clears it, as the object may
  // still hold the values of an earlier restore.
  renumberDisplay_ = restoreRound_;
  displayIDs_ = restoreRound_ ? plan.DisplayIDs : WantedDisplayIDs{};
  displayRoots_ = restoreRound_ ? plan.DisplayRoots : std::vector<std::string>{};
  renumberRepairs_.clear();
  // The empty resume state makes pushRemaining begin with the Inbox.
  return pushRemaining(ctx, plan.OtherUUIDs, pr->report, "", restoreRound_);
}

// Chooses the continuation from the stored state, and for a restore also from the mode and the
// journal. It calls itself after storing a corrected mode or state; the second pass then takes a
// different branch, so the recursion ends.
base::Result<ImportReport> OfflineImporter::resume(const base::Ctx& ctx, const ImportArgs& args,
                                                   const std::string& state) {
  const auto log = tclog::WithContext(ctx);
  auto mode = settingValue(ctx, kRestoreMode);
  // A mode that cannot be read counts as not set, which leads to the checks below and not to an
  // error.
  const bool authoritative = mode && *mode == "authoritative";
  // A merge whose journal op committed is never merged again: that would
  // journal the restored rows over their own undo point.
  const bool pushState = state == "merged" || state == "pushing_inbox" || state == "pushing_rest";
  // Before the merge is known to be done, or when a push state lacks the restore mode, the journal
  // decides whether the merge was committed. A push state with the mode set needs no such proof.
  if (restoreRound_ && (state == "previewing" || state == "merging" || (pushState && !authoritative))) {
    auto committed = restoreMergeCommitted(ctx);
    if (!committed) return base::Fail(committed.error());
    if (*committed) {
      log.Warn("restore: merge already committed for this round; resuming push", "state", state);
      if (auto s = setSetting(ctx, kRestoreMode, "authoritative"); !s) return base::Fail(s.error());
      // The mode is now stored, so the second pass skips this test and goes straight to the push.
      if (pushState) return resume(ctx, args, state);
      if (auto s = setImportState(ctx, "merged"); !s) return base::Fail(s.error());
      return resume(ctx, args, "merged");
    }
  }
  // A restore was asked for, but the stored round is not marked as one and its journal gave no
  // proof of a merge. It starts over, reusing the snapshot if there is one so that the copy from
  // before the round is kept.
  if (restoreRound_ && state != "previewing" && !authoritative) {
    log.Warn("restore: mode bit missing on a restore round; restarting the round");
    if (auto s = setImportState(ctx, "previewing"); !s) return base::Fail(s.error());
    if (auto s = setSetting(ctx, kRestoreMode, "authoritative"); !s) return base::Fail(s.error());
    if (roundStartFromSnapshots(dbPath_)) return resume(ctx, args, "previewing");
    return runFromScratch(ctx, args);
  }
  if (state == "merged" || state == "pushing_inbox" || state == "pushing_rest") {
    auto roots = pendingRoots(ctx);
    if (!roots) return base::Fail(roots.error());
    std::vector<std::string> list;
    if (*roots) {
      list = std::move(**roots);
    } else {
      log.Warn("offline import: pending_roots marker missing; falling back to pending rows");
      auto inbox = db_->queryRow(ctx, "SELECT value FROM settings WHERE key = ?", {"inbox_task_uuid"});
      if (!inbox && !inbox.error().is(sqlite::ErrNoRows)) return base::Fail(inbox.error());
      const std::string in = inbox ? inbox->text(0) : "";
      // Stands in for the missing list with the waiting tasks outside the Inbox tree, parents
      // before children by depth. If the Inbox is unknown its parameter is '' and the first
      // condition admits every waiting task.
      auto rows = db_->queryAll(ctx,
                                "SELECT t.uuid FROM tasks t JOIN task_tree tt ON tt.task_uuid = t.uuid "
                                "WHERE t.sync_state = 1 AND (? = '' OR tt.root_task_uuid <> ?) "
                                "ORDER BY tt.depth ASC, tt.display_id ASC, t.uuid ASC",
                                {in, in});
      if (!rows) return base::Fail(rows.error());
      for (const auto& r : *rows) list.push_back(r.text(0));
    }
    return resumePush(ctx, list, state, restoreRound_);
  }
  if (state == "merging") {
    auto roots = pendingRoots(ctx);
    if (!roots) return base::Fail(roots.error());
    // Roots are stored by the merge transaction itself, so their presence means that only the
    // state write was missed. Without them nothing of the merge was kept, and the round begins
    // again from "idle".
    if (*roots) {
      log.Warn("offline import: state=merging but merge already committed; resuming push");
      if (auto s = setImportState(ctx, "merged"); !s) return base::Fail(s.error());
      return resumePush(ctx, **roots, "merged", restoreRound_);
    }
    if (auto s = setImportState(ctx, "idle"); !s) return base::Fail(s.error());
    return runFromScratch(ctx, args);
  }
  if (state == "previewing") {
    if (!roundStartFromSnapshots(dbPath_))
      log.Warn("offline import: previewing without snapshot; proceeding without one");
    // A restore's snapshot names its round: the undo point is checked against it.
    const auto snapshot = roundStartFromSnapshots(dbPath_);
    // An import, or a restore without a snapshot, takes the present time. For an import that time
    // later becomes the stored import time.
    roundStartMS_ = restoreRound_ && snapshot ? *snapshot : domain::NowStorage(ctx);
    auto copy = openCopy(ctx, args.OfflineDBPath);
    if (!copy) return base::Fail(copy.error());
    return mergeAndPush(ctx, **copy, args);
  }
  if (state == "renumbering") {
    // The pushes were finished before this state, so only the numbering remains. The flag is set
    // again because it is lost when the process restarts.
    if (restoreRound_) {
      ImportReport report;
      report.OnlineTasks = CountOnlineTasks(ctx, *db_);
      seedResumeReport(ctx, report);
      renumberDisplay_ = true;
      return finalizeRenumber(ctx, std::move(report), true);
    }
    log.Warn("offline import: state=renumbering but this is not a restore round; restarting");
  }
  // Unknown states end up here as well and get a new round instead of an error.
  return runFromScratch(ctx, args);
}

// Enters the push without a plan: rebuilds the round start and the report, then hands over to
// pushRemaining with the state to continue from.
base::Result<ImportReport> OfflineImporter::resumePush(const base::Ctx& ctx, const std::vector<std::string>& uuids,
                                                       const std::string& state, bool restore) {
  // 0 means that the process was restarted since the round began. The start comes from the
  // snapshot, else from the last import time, else from the clock. It matters because finishImport
  // stores it as the point from which the next import looks for changes.
  if (roundStartMS_ == 0) {
    if (auto snap = roundStartFromSnapshots(dbPath_)) {
      roundStartMS_ = *snap;
    } else {
      auto at = ReadImportedAt(ctx);
      if (!at) return base::Fail(at.error());
      roundStartMS_ = *at;
      if (roundStartMS_ == 0) {
        roundStartMS_ = domain::NowStorage(ctx);
        tclog::WithContext(ctx).Warn("offline import: round start unrecoverable; using now");
      }
    }
  }
  ImportReport report;
  report.OnlineTasks = CountOnlineTasks(ctx, *db_);
  if (restore) seedResumeReport(ctx, report);
  renumberDisplay_ = restore;
  return pushRemaining(ctx, uuids, report, state, restore);
}

// Pushes in two segments. Merged tasks outside the Inbox stay unmarked until the Inbox segment has
// finished, so the Inbox reaches the cloud first. A stop leaves the state at the current segment,
// and the next Import call continues there.
base::Result<ImportReport> OfflineImporter::pushRemaining(const base::Ctx& ctx, const std::vector<std::string>& other,
                                                          ImportReport report, const std::string& resumeState,
                                                          bool restore) {
  const auto log = tclog::WithContext(ctx);
  {
    auto inbox = readImportTotal(ctx, *db_, kImportTotalInbox);
    auto rest = readImportTotal(ctx, *db_, kImportTotalRest);
    if (inbox && rest) {
      // The totals only fill the report, so failing to read them is logged and the push goes on.
      report.PushTotal = *inbox + *rest;
    } else {
      log.Warn("offline import: read push totals failed", "error", inbox ? rest.error() : inbox.error());
    }
  }
  if (localOnly_) {
    // The remaining tasks are marked although nothing is pushed now, so that an ordinary sync
    // takes them once the cloud can be reached.
    if (auto s = MarkPendingUUIDs(ctx, *db_, other); !s) return base::Fail(s.error());
    report.LocalOnly = true;
    log.Info("offline import: local-only restore (not logged in / offline), rows left pending", "roots", other.size(),
             "pushed", 0);
    return finishImport(ctx, std::move(report), restore);
  }
  // This state is stored only after the rest has been marked. Marking again would queue tasks that
  // an earlier attempt has already uploaded.
  if (resumeState == "pushing_rest") {
    log.Info("offline import: resume from pushing_rest, skip inbox push and re-mark");
  } else {
    if (auto s = setImportState(ctx, "pushing_inbox"); !s) return base::Fail(s.error());
    if (auto s = probe("push:inbox"); !s) return base::Fail(s.error());
    auto first = pushUntilQuiet(ctx);
    if (!first) return base::Fail(first.error());
    report.Pushed += first->pushed;
    if (first->stoppedEarly) {
      // A stop may come when nothing is left to send, in which case the round moves on. A count
      // that fails is treated as work left, because going on could skip Inbox tasks.
      auto pending = countPendingTasks(ctx, *db_);
      if (!pending || *pending > 0) return stopIncomplete(ctx, std::move(report), "pushing_inbox");
      log.Info("offline import: pause landed after inbox segment finished, advancing to rest");
    }
    if (auto s = MarkPendingUUIDs(ctx, *db_, other); !s) return base::Fail(s.error());
  }
  // Stored after the marking: an interruption in between resumes in the Inbox segment and repeats
  // the marking instead of missing it.
  if (auto s = setImportState(ctx, "pushing_rest"); !s) return base::Fail(s.error());
  if (auto s = probe("push:rest"); !s) return base::Fail(s.error());
  auto second = pushUntilQuiet(ctx);
  if (!second) return base::Fail(second.error());
  report.Pushed += second->pushed;
  if (second->stoppedEarly) {
    auto pending = countPendingTasks(ctx, *db_);
    // The same test for the second segment, which also stops when the count cannot be read.
    if (!pending || *pending != 0) return stopIncomplete(ctx, std::move(report), "pushing_rest");
    log.Info("offline import: pause landed after everything was pushed, finishing");
  }
  // The numbers that the server gave to the pushed tasks come back with this pull. If it fails,
  // the state is still "pushing_rest", so a later call repeats this step after a push that finds
  // little or nothing to do.
  auto pull = runner_->RunSync(ctx, importPullOptions());
  if (!pull) return base::Fail(base::Errorf("回填服务端编号失败：%w", pull.error()));
  if (pull->MoreRemaining) log.Warn("migrate: 回填编号的拉取撞上限，部分行本次没拿到号", "rows_cap", 10000);
  if (restore && renumberDisplay_) return finalizeRenumber(ctx, std::move(report), true);
  return finishImport(ctx, std::move(report), restore);
}

// Runs sync rounds until nothing is pending. A pause or deferred chunks end it early with
// stoppedEarly set; a count that no longer falls means refusal, which a restore notes in
// pushRejected_ and other callers get as an error.
base::Result<OfflineImporter::PushOutcome> OfflineImporter::pushUntilQuiet(const base::Ctx& ctx) {
  const auto log = tclog::WithContext(ctx);
  restampRounds_ = 0;
  pushRejected_ = 0;
  PushOutcome out;
  // -1 means that there is no earlier count to compare with, so the first round cannot be judged
  // as stuck.
  int64_t previous = -1;
  int64_t last = 0;
  sync::SyncOptions opts;
  opts.SkipRootBootstrap = true;
  // Works together with DeferredChunks below: a chunk that keeps failing is put off to a later
  // sync instead of failing the run.
  opts.DeferChunkFailure = true;
  opts.PushChunkSize = 16;
  opts.PushChunkMaxRetries = 5;
  opts.PushChunkRetryMaxDelay = std::chrono::seconds(60);
  opts.RestoreRound = true;
  opts.RenumberDisplay = renumberDisplay_;
  for (int runs = 0;; ++runs) {
    if (runs >= kMaxPushRuns) return base::Fail(base::Error("超过 100 轮仍未推完，已中止"));
    // The flag is read between rounds, so a round already under way is finished and counted before
    // the stop.
    if (pauseRequested_.load()) {
      log.Info("offline import: pause requested, stopping before next push round");
      out.stoppedEarly = true;
      return out;
    }
    auto r = runner_->RunSync(ctx, opts);
    // Touched before the result is examined, so a failed round counts as activity too.
    touchActivity(ctx);
    if (!r) return base::Fail(r.error());
    log.Info("restore push round", "renumber", renumberDisplay_, "pushed", r->Pushed, "still_pending", r->StillPending);
    out.pushed += r->Pushed;
    last = r->StillPending;
    if (r->StillPending == 0) return out;
    // With counts of 48, 16 and 16 the third round is the first without progress. Until then a
    // falling count simply leads to another round.
    if (previous >= 0 && r->StillPending >= previous) {
      // Deferred chunks have not been refused, so the rows may still go through later. The caller
      // gets an early stop instead of a rejection.
      if (r->DeferredChunks > 0) {
        out.stoppedEarly = true;
        return out;
      }
      // If a restore stays at 5 pending rows, rounds 2 and 4 each lead to a new stamp and round 6
      // ends the loop with pushRejected_ at 5.
      if (!restoreRound_ || restampRounds_ >= kMaxRestamps) break;
      ++restampRounds_;
      auto n = restampPending(ctx);
      if (!n) return base::Fail(n.error());
      if (*n == 0) break;
      log.Warn("offline import: push rejected, re-stamped and retrying", "round", restampRounds_, "rows", *n,
               "still_pending", r->StillPending);
      // Forgets the old count so that the newly stamped rows get a full round before progress is
      // judged again.
      previous = -1;
      continue;
    }
    previous = r->StillPending;
  }
  // A restore finishes and reports the refused rows; an import or a rollback stops with an error
  // instead.
  if (restoreRound_) {
    pushRejected_ = last;
    log.Warn("offline import: restore push rejected, reporting", "still_pending", last);
    return out;
  }
  return base::Fail(base::Errorf("仍有 %d 条推不上去（服务端拒绝），迁移已中止", last));
}

// Marks the waiting rows again, which gives them a new stamp for the next attempt. A result of 0
// tells pushUntilQuiet that there is nothing to retry.
base::Result<int64_t> OfflineImporter::restampPending(const base::Ctx& ctx) {
  auto rows = db_->queryAll(ctx, "SELECT uuid FROM tasks WHERE sync_state = ?", {1});
  if (!rows) return base::Fail(rows.error());
  std::vector<std::string> uuids;
  for (const auto& r : *rows) uuids.push_back(r.text(0));
  if (uuids.empty()) return int64_t{0};
  if (auto s = MarkPendingUUIDs(ctx, *db_, uuids); !s) return base::Fail(s.error());
  return static_cast<int64_t>(uuids.size());
}

// Leaves the stored state as it is, so the round can be resumed from the named segment. A pending
// count of -1 in the report means that it could not be read.
ImportReport OfflineImporter::stopIncomplete(const base::Ctx& ctx, ImportReport report, std::string_view state) {
  report.State = std::string(state);
  auto pending = countPendingTasks(ctx, *db_);
  report.StillPending = pending ? *pending : -1;
  report.PushRejected = pushRejected_;
  tclog::WithContext(ctx).Info("offline import incomplete", "state", state, "pushed", report.Pushed, "still_pending",
                               report.StillPending);
  return report;
}

// Closes a round in a fixed order: journal, compaction, state, import time, bookkeeping, final
// report. The steps after a successful push that merely tidy up are logged when they fail; storing
// the state and the import time is not optional.
base::Result<ImportReport> OfflineImporter::finishImport(const base::Ctx& ctx, ImportReport report, bool restore) {
  const auto log = tclog::WithContext(ctx);
  report.PushRejected = pushRejected_;
  if (auto s = probe("finish"); !s) return base::Fail(s.error());
  if (restore) closeRestoreJournal(ctx);
  if (restore && !report.LocalOnly) {
    auto pending = countPendingTasks(ctx, *db_);
    // Compaction removes deleted tasks for good, so it waits until nothing is pending. If the
    // count cannot be read it is skipped, and if it fails the restore still counts as done.
    if (pending && *pending == 0) {
      auto c = compactAfterRestore(ctx);
      if (!c) {
        log.Warn("restore compact failed", "error", c.error());
      } else {
        report.Compact = *c;
      }
    }
  }
  report.State = "done";
  if (auto s = setImportState(ctx, "done"); !s) return base::Fail(s.error());
  // Stores the start of the round and not its end, so offline changes made while it ran are still
  // newer than the stored time. A restore leaves the value alone.
  if (!restore) {
    if (auto s = setSetting(ctx, kImportedAt, std::to_string(roundStartMS_)); !s) return base::Fail(s.error());
  }
  // The state is already "done", so leftovers cannot be taken for a running round, and the next
  // merge clears them again before it starts.
  if (auto s = clearImportBookkeeping(ctx); !s)
    log.Warn("offline import: clear import bookkeeping failed", "error", s.error());
  // Mismatch titles come from the database and may not be valid UTF-8.
  const model::OJson j = report;
  if (auto s = setSetting(ctx, kImportReportKey, base::GoJson(j)); !s)
    log.Warn("offline import: write report failed", "error", s.error());
  log.Info("offline import done", "pushed", report.Pushed, "new", report.NewUpload, "localOnly", report.LocalOnly);
  return report;
}

namespace {

// Says which rows of a table belong to a set of tasks. The table and column names are quoted when
// used, while extra goes into the statement as raw SQL and must be a constant condition or empty.
struct CompactScope {
  const char* table;
  const char* column;
  const char* extra;
};
// Tables that serve several kinds of entity carry a condition, so that rows of other kinds with
// the same uuid stay. Dependencies are listed once for each end of the link, since either task may
// be the one removed.
constexpr CompactScope kCompactChildScopes[] = {
    {"task_tree", "task_uuid", ""},         {"task_tags", "task_uuid", ""},
    {"entity_tags", "entity_uuid", "entity_type = 'task'"}, {"task_emojis", "task_uuid", ""},
    {"task_drafts", "task_uuid", ""},       {"task_comments", "task_uuid", "entity_type = 'task'"},
    {"task_dependencies", "task_uuid", ""}, {"task_dependencies", "depends_on_uuid", ""},
};

// Moves the write-ahead log into the main file and truncates it, so that the file's size reflects
// what the database holds. A first column other than 0 means that the checkpoint was blocked,
// which the statement itself does not report as an error.
base::Status checkpointWAL(const base::Ctx& ctx, sqlite::Db& db) {
  auto r = db.queryRow(ctx, "PRAGMA wal_checkpoint(TRUNCATE)");
  if (!r) return base::Fail(base::Errorf("wal_checkpoint: %w", r.error()));
  if (r->int64(0) != 0)
    return base::Fail(base::Errorf("wal_checkpoint 没 check 成：busy=%d log_frames=%d checkpointed=%d（体积读数不可比）",
                                   r->int64(0), r->int64(1), r->int64(2)));
  return {};
}

// Measures the main file only, not its write-ahead log, and gives 0 when the size cannot be read.
int64_t fileSize(const std::string& path) {
  std::error_code ec;
  const auto n = fs::file_size(path, ec);
  return ec ? 0 : static_cast<int64_t>(n);
}

// Builds the SELECT that journals rows and the DELETE that removes them from the same scope, so
// both cover the same rows. For entity_tags the text ends in IN ? AND entity_type = 'task'.
std::string scopeSQL(std::string_view head, const CompactScope& s) {
  std::string sql = std::string(head) + sqlite::quoteIdent(s.table) + " WHERE " + sqlite::quoteIdent(s.column) + " IN ?";
  if (*s.extra) sql += std::string(" AND ") + s.extra;
  return sql;
}

// Before-images of every row the compaction removes, once per row, skipping
// rows the round has already journalled as inserted or deleted.
base::Result<int64_t> recordCompactionBeforeImages(const base::Ctx& ctx, sqlite::Tx& tx, const std::string& op,
                                                   const std::vector<std::string>& tombstones) {
  // Rows inserted by the round had no earlier state, and rows already deleted by it have their
  // image. A second entry for either would contradict the first.
  std::set<std::string> recorded;
  auto have = tx.queryAll(ctx,
                          "SELECT table_name, row_key FROM restore_op_row WHERE op_uuid = ? AND action IN "
                          "('delete', 'insert')",
                          {op});
  if (!have) return base::Fail(base::Errorf("读已有回滚记录: %w", have.error()));
  for (const auto& r : *have) recorded.insert(r.text(0) + '\x1f' + r.text(1));
  // Keyed by table and row key, so a link between two tombstones, which both dependency scopes
  // find, is kept once.
  std::map<std::string, std::pair<std::string, std::string>> rows;  // key -> (table, image)
  std::vector<CompactScope> scopes = {{"tasks", "uuid", ""}};
  scopes.insert(scopes.end(), std::begin(kCompactChildScopes), std::end(kCompactChildScopes));
  for (const CompactScope& sc : scopes) {
    // A table without registered keys cannot be journalled. The error ends the surrounding
    // transaction, so its rows are not removed without an image.
    const auto* keys = restoreTableKeys(sc.table);
    if (!keys) return base::Fail(base::Errorf("压缩：表 %q 未在 restoreTableKeys 登记", sc.table));
    auto found = tx.queryChunked(ctx, scopeSQL("SELECT * FROM ", sc), sqlite::In(tombstones), {}, 500);
    if (!found) return base::Fail(base::Errorf("读 %s.%s 的待删行: %w", sc.table, sc.column, found.error()));
    for (const auto& row : *found) {
      KeyMap image;
      for (int i = 0; i < row.columns(); ++i) image[std::string(row.name(i))] = row.value(i);
      // The image carries no display number, so putting the row back from it does not claim the
      // old one.
      if (std::string_view(sc.table) == "task_tree") image["display_id"] = model::DbValue{};
      auto rk = rowKeyString(sc.table, image);
      if (!rk) {
        tclog::WithContext(ctx).Warn("restore compact: 待删行缺业务键，不记 before-image", "table", sc.table);
        continue;
      }
      rows[std::string(sc.table) + '\x1f' + *rk] = {sc.table, valuesJSON(image)};
    }
  }
  int64_t n = 0;
  for (const auto& [key, entry] : rows) {
    if (recorded.contains(key)) continue;
    // Cuts at the first separator, which follows the table name, so a row key that contains the
    // separator itself stays whole.
    const std::string rk = key.substr(key.find('\x1f') + 1);
    if (auto s = recordRestoreRow(ctx, tx, op, entry.first, rk, "delete", entry.second, ""); !s)
      return base::Fail(s.error());
    ++n;
  }
  return n;
}

}  // namespace

// Removes deleted tasks whose deletion has already been synced, together with their child rows,
// and then shrinks the file. Images are journalled in the same transaction as the deletes. Returns
// no report when there is nothing to remove.
base::Result<std::optional<CompactReport>> OfflineImporter::compactAfterRestore(const base::Ctx& ctx) {
  const auto log = tclog::WithContext(ctx);
  // Brings pages still in the log into the main file before it is measured; otherwise BytesBefore
  // would miss them. A failure affects the figures only.
  if (auto s = checkpointWAL(ctx, *db_); !s)
    log.Warn("restore compact: wal checkpoint before measuring failed", "error", s.error());
  CompactReport report;
  report.BytesBefore = fileSize(dbPath_);
  // Deleted rows that still wait for upload are left out, because removing them here would lose
  // the deletion before the cloud has seen it.
  auto dead = db_->queryAll(ctx, "SELECT uuid FROM tasks WHERE deleted_at IS NOT NULL AND sync_state = 0");
  if (!dead) return base::Fail(base::Errorf("读待清理墓碑: %w", dead.error()));
  std::vector<std::string> tombstones;
  for (const auto& r : *dead) tombstones.push_back(r.text(0));
  if (tombstones.empty()) return std::optional<CompactReport>();
  auto latest = latestRestoreOp(ctx, *db_);
  if (!latest) return base::Fail(latest.error());
  const auto snapshot = roundStartFromSnapshots(dbPath_);
  // The images join the latest operation if it has not been rolled back and its start matches the
  // snapshot, or if there is no snapshot to compare with. One rollback then covers the restore and
  // the compaction. Otherwise the compaction opens an operation of its own.
  std::string op;
  if (*latest && (*latest)->State != kOpRolledBack && (!snapshot || *snapshot == (*latest)->StartedMS))
    op = (*latest)->UUID;
  const bool fresh = op.empty();
  int64_t images = 0;
  auto st = db_->transaction(ctx, [&](sqlite::Tx& tx) -> base::Status {
    // The report lives outside the transaction, so its counts start from 0 inside the body and
    // cannot add up over a repeated attempt.
    report.RowsDeleted = report.TasksDeleted = 0;
    if (fresh) {
      auto id = domain::NewNanoID();
      if (!id) return base::Fail(base::Errorf("restore compact: 生成回滚点 uuid: %w", id.error()));
      op = *id;
      int64_t start = 0;
      if (snapshot) {
        start = *snapshot;
      } else {
        log.Warn("restore compact: no round snapshot, the rollback point will be judged stale");
        start = domain::NowStorage(ctx);
      }
      RestoreOp o;
      o.UUID = op;
      o.Origin = std::string(kOriginCompact);
      o.State = std::string(kOpApplying);
      o.StartedMS = start;
      if (auto s = insertRestoreOp(ctx, tx, o); !s) return s;
    }
    // The images are read while the rows still exist, and the deletes follow in the same
    // transaction, so either both are kept or neither.
    auto n = recordCompactionBeforeImages(ctx, tx, op, tombstones);
    if (!n) return base::Fail(n.error());
    images = *n;
    for (const CompactScope& sc : kCompactChildScopes) {
      auto r = tx.execChunked(ctx, scopeSQL("DELETE FROM ", sc), sqlite::In(tombstones), {}, 500);
      if (!r) return base::Fail(r.error());
      report.RowsDeleted += *r;
    }
    auto t = tx.execChunked(ctx, "DELETE FROM tasks WHERE uuid IN ?", sqlite::In(tombstones), {}, 500);
    if (!t) return base::Fail(t.error());
    // Tasks count in both figures: 3 tasks with 7 child rows give TasksDeleted 3 and RowsDeleted
    // 10.
    report.TasksDeleted = *t;
    report.RowsDeleted += *t;
    if (fresh)
      if (auto s = setRestoreOpState(ctx, tx, op, kOpDone, domain::NowStorage(ctx)); !s) return s;
    // After every write of the compaction, so an abort here shows it rolls back whole.
    return probe("compact");
  });
  if (!st) return base::Fail(st.error());
  // Outside any transaction: VACUUM cannot run inside one.
  if (auto r = db_->exec(ctx, "VACUUM"); !r) return base::Fail(base::Errorf("VACUUM: %w", r.error()));
  // In WAL mode the vacuumed pages go to the log first, so the main file shrinks only with this
  // second checkpoint.
  if (auto s = checkpointWAL(ctx, *db_); !s)
    log.Warn("restore compact: wal checkpoint after vacuum failed", "error", s.error());
  report.BytesAfter = fileSize(dbPath_);
  log.Info("restore compacted local db", "tasks_deleted", report.TasksDeleted, "rows_deleted", report.RowsDeleted,
           "before_images", images, "bytes_before", report.BytesBefore, "bytes_after", report.BytesAfter);
  return std::optional<CompactReport>(report);
}

// The round's journal op is done once its push is; finished ops age out.
// Neither failure stops the round: the undo point stays usable either way.
void OfflineImporter::closeRestoreJournal(const base::Ctx& ctx) {
  const auto log = tclog::WithContext(ctx);
  auto op = latestRestoreOp(ctx, *db_);
  if (!op) {
    log.Warn("restore: read journal head failed", "error", op.error());
    return;
  }
  const int64_t now = domain::NowStorage(ctx);
  // The round is named by its snapshot, which outlives a restart; the start
  // kept in memory does not.
  if (*op && (*op)->State == kOpPushing) {
    const auto snapshot = roundStartFromSnapshots(dbPath_);
    if (!snapshot) {
      log.Warn("offline import: 本轮没有快照，回滚点保持原状；回滚入口会判它过期并拒绝", "op", (*op)->UUID,
               "op_started_ms", (*op)->StartedMS);
    } else if (*snapshot != (*op)->StartedMS) {
      log.Warn("offline import: restore op belongs to another round; not marking done", "op", (*op)->UUID,
               "op_started_ms", (*op)->StartedMS, "snapshot_ms", *snapshot);
    } else if (auto s = setRestoreOpState(ctx, *db_, (*op)->UUID, kOpDone, now); !s) {
      log.Warn("offline import: mark restore op done failed", "op", (*op)->UUID, "error", s.error());
    }
  }
  // Runs whatever became of the operation above, so old operations are pruned even if this round's
  // could not be marked.
  if (auto s = pruneRestoreOps(ctx, *db_, now); !s) log.Warn("restore: prune journal failed", "error", s.error());
}

// Written with plain SQL, so read with it too: the cached settings never see it.
base::Result<std::vector<cloud::RenumberRepair>> OfflineImporter::loadRenumberRepairs(const base::Ctx& ctx) {
  std::vector<cloud::RenumberRepair> out;
  auto v = readSettingSQL(ctx, *db_, kRenumberRepairs);
  if (!v) return base::Fail(v.error());
  if (v->empty()) return out;
  const auto j = base::ReadJsonOrDiscarded<model::Json>(*v);
  if (!j.is_array()) return base::Fail(base::Errorf("落盘的重号修复明细不可读：%w", base::Error("invalid JSON")));
  for (const auto& e : j) {
    // One bad entry fails the whole list. mergeRenumberRepairs writes back what is returned here,
    // so skipping an entry would erase it for good.
    if (!e.is_object() || !e.value("task_uuid", model::Json()).is_string() ||
        !e.value("display_id", model::Json()).is_number_integer())
      return base::Fail(base::Errorf("落盘的重号修复明细不可读：%w", base::Error("bad entry")));
    out.push_back({e["task_uuid"].get<std::string>(), e["display_id"].get<int64_t>()});
  }
  return out;
}

// Adds new repairs to the stored ones, so that a numbering finished over several attempts keeps
// them all. The later number wins: stored A=4 with new A=7 and B=2 gives A=7 and B=2. The result
// is sorted by uuid.
base::Result<std::vector<cloud::RenumberRepair>> OfflineImporter::mergeRenumberRepairs(
    const base::Ctx& ctx, const std::vector<cloud::RenumberRepair>& add) {
  auto stored = loadRenumberRepairs(ctx);
  if (!stored) return base::Fail(stored.error());
  std::map<std::string, int64_t> byTask;
  for (const auto& r : *stored) byTask[r.task_uuid] = r.display_id;
  for (const auto& r : add) byTask[r.task_uuid] = r.display_id;
  std::vector<cloud::RenumberRepair> out;
  model::Json j = model::Json::array();
  for (const auto& [uuid, id] : byTask) {
    out.push_back({uuid, id});
    j.push_back({{"task_uuid", uuid}, {"display_id", id}});
  }
  if (auto r = upsertSettingTx(ctx, *db_, kRenumberRepairs,
                               j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      !r)
    return base::Fail(base::Errorf("记重号修复明细失败：%w", r.error()));
  return out;
}

// Asks the server to settle the numbers of the given roots and stores the repairs before
// returning. renumberRepairs_ then holds those of earlier attempts too, while the returned totals
// are those of this call.
base::Result<OfflineImporter::RenumberTotals> OfflineImporter::finishRenumber(const base::Ctx& ctx,
                                                                              const std::vector<std::string>& roots,
                                                                              std::string_view caller) {
  touchActivity(ctx);
  if (!runner_) return base::Fail(base::Errorf("编号收尾（Task.RenumberFinish）失败：%w", base::Error("sync service unavailable")));
  auto resp = runner_->RenumberFinish(ctx, roots);
  if (!resp) return base::Fail(base::Errorf("编号收尾（Task.RenumberFinish）失败：%w", resp.error()));
  auto merged = mergeRenumberRepairs(ctx, resp->repairs);
  if (!merged) return base::Fail(merged.error());
  renumberRepairs_ = std::move(*merged);
  tclog::WithContext(ctx).Info("restore renumber finish", "roots", roots.size(), "caller", caller,
                               "tombstones_cleared", resp->tombstones_cleared, "duplicates_repaired",
                               resp->duplicates_repaired, "display_ids_filled", resp->display_ids_filled, "repairs",
                               resp->repairs.size(), "repairs_total", renumberRepairs_.size());
  return RenumberTotals{resp->tombstones_cleared, resp->duplicates_repaired, resp->display_ids_filled};
}

// Plans a restore with the same arguments as a real one but without a pull, a snapshot or a change
// of state. The counts therefore compare the backup with the local data as last synced.
base::Result<ImportReport> OfflineImporter::EstimateRestore(const base::Ctx& ctx, const std::string& path,
                                                            std::string_view primary) {
  auto copy = openCopy(ctx, path);
  if (!copy) return base::Fail(copy.error());
  auto snap = (*copy)->SnapshotWith(ctx, TierSet::Restore().Tables());
  if (!snap) return base::Fail(snap.error());
  auto inbox = (*copy)->InboxTaskUUID(ctx);
  if (!inbox) return base::Fail(base::Errorf("读离线库 Inbox 身份失败：%w", inbox.error()));
  const int64_t mtime = backupMTimeMS(path);
  sqlite::OnlineReader reader(db_);
  auto plan = BuildMergePlan(ctx, &*snap, reader, primary, 0, *inbox, false, true, mtime);
  if (!plan) return base::Fail(plan.error());
  ImportReport report = reportOf(*plan, nullptr);
  report.State = "estimate";
  report.BackupMTimeMS = mtime;
  report.OnlineTasks = CountOnlineTasks(ctx, *db_);
  return report;
}

base::Result<RestoreRollbackInfo> OfflineImporter::RollbackInfo(const base::Ctx& ctx) {
  return RestoreRollbackInfoOf(ctx, *db_, dbPath_);
}

// Undoes a restore locally, then pushes the result and settles the numbers. The operation is
// marked as rolled back near the end, so a failure before that leaves it usable and the call can
// be repeated.
OfflineImporter::RollbackOutcome OfflineImporter::RollbackRestore(const base::Ctx& ctx) {
  const auto log = tclog::WithContext(ctx);
  pauseRequested_.store(false);
  // Makes pushUntilQuiet treat refused rows as an error instead of stamping them anew, as it would
  // in a restore.
  restoreRound_ = false;
  const bool loggedIn = !cloudGate_ || cloudGate_(ctx);
  if (runner_) {
    // The pull only sharpens the conflict detection with newer cloud edits. Without a login, or
    // when it fails or is cut short, the rollback goes on with what is known locally.
    if (!loggedIn) {
      log.Warn("restore rollback: pre-pull skipped (not logged in); conflict detection sees local edits only");
    } else if (auto pull = runner_->RunSync(ctx, importPullOptions()); !pull) {
      log.Warn("restore rollback: pre-pull failed, continuing", "error", pull.error());
    } else if (pull->MoreRemaining) {
      log.Warn("restore rollback: pre-pull truncated, conflict detection may miss cloud edits", "rows_cap", 10000);
    }
  }
  auto fail = [](base::Error e) { return RollbackOutcome{std::nullopt, std::move(e)}; };
  auto plan = PlanRestoreRollback(ctx, *db_, dbPath_);
  if (!plan) return fail(plan.error());
  // A stale operation is refused before any local row is changed.
  if (plan->Stale) return fail(base::Errorf("回滚点已过期：%s", plan->StaleReason));
  auto counts = applyRollbackLocal(ctx, *db_, *plan, probe_);
  if (!counts) return fail(counts.error());
  auto writes = rollbackDisplayWriteUUIDs(ctx, *plan);
  if (!writes) return fail(writes.error());
  RestoreRollbackReport report;
  report.RolledBackTasks = counts->tasks;
  report.RemovedChildRows = counts->childRows;
  report.RemovedTags = counts->tags;
  report.RestoredRows = counts->restoredRows;
  report.NoActionRows = plan->NoActionRows;
  report.Conflicts = plan->Conflicts;
  const bool online = loggedIn && runner_;
  report.LocalOnly = !online;
  // The local rollback is in place from here on, so errors carry the report and the caller can
  // tell what has been undone.
  auto withReport = [&](base::Error e) { return RollbackOutcome{report, std::move(e)}; };
  if (online) {
    // Puts the flag back to false on every way out of this block, including the early returns.
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{renumberDisplay_};
    renumberDisplay_ = true;
    if (auto s = probe("rollback:push"); !s)
      return withReport(base::Errorf("%s，但推送未完成：%w", rollbackLocalClause(report), s.error()));
    auto pushed = pushUntilQuiet(ctx);
    if (!pushed) return withReport(base::Errorf("%s，但推送未完成：%w", rollbackLocalClause(report), pushed.error()));
    report.Pushed = pushed->pushed;
    if (pushed->stoppedEarly)
      return withReport(base::Errorf("%s，推送未完成（有块顺延到下一次同步）", rollbackLocalClause(report)));
    auto roots = rollbackDisplayRoots(ctx, *db_, *plan);
    if (!roots)
      return withReport(
          base::Errorf("%s，推送已完成，但取不到回滚涉及到的根：%w", rollbackLocalClause(report), roots.error()));
    auto totals = finishRenumber(ctx, *roots, "rollback-close");
    if (!totals)
      return withReport(base::Errorf("%s，推送已完成，但编号收口未完成：%w", rollbackLocalClause(report), totals.error()));
    report.TombstonesCleared = totals->tombstonesCleared;
    report.DuplicatesRepaired = totals->duplicatesRepaired;
    report.DisplayIDsFilled = totals->displayIDsFilled;
    // The server may renumber other tasks under the same roots; a warning is due only for rows
    // whose number the rollback itself wrote.
    const std::set<std::string> written(writes->begin(), writes->end());
    for (const auto& r : renumberRepairs_)
      if (written.contains(r.task_uuid))
        log.Warn("restore rollback: RenumberFinish repaired a rolled-back row; the cloud number may differ from "
                 "pre-restore",
                 "uuid", r.task_uuid, "display_id", r.display_id);
  } else if (!writes->empty()) {
    // The old numbers can only be settled online. Returning here leaves the operation unmarked, so
    // the rollback can be run again after a login.
    return withReport(base::Errorf("%s；编号这一项要登录后再点一次撤销补完", rollbackLocalClause(report)));
  }
  if (auto s = setImportState(ctx, "idle"); !s)
    return withReport(
        base::Errorf("%s，但导入状态没有复位（再点一次撤销即可补上）：%w", rollbackLocalClause(report), s.error()));
  // Comes after the push and the state change, because once the operation is marked the rollback
  // cannot be repeated to complete them.
  if (auto s = setRestoreOpState(ctx, *db_, plan->Op.UUID, kOpRolledBack, domain::NowStorage(ctx)); !s)
    return withReport(
        base::Errorf("%s，但回滚点未作废（可再点一次撤销完成作废）：%w", rollbackLocalClause(report), s.error()));
  renumberRepairs_.clear();
  if (auto r = db_->exec(ctx, "DELETE FROM settings WHERE key = ?", {kRenumberRepairs}); !r)
    log.Warn("restore rollback: clear renumber repairs failed", "error", r.error());
  if (auto r = db_->exec(ctx, "DELETE FROM settings WHERE key IN (?, ?)", {kRenumberMismatches, kRenumberResolved}); !r)
    log.Warn("restore rollback: clear renumber resolution failed", "error", r.error());
  return RollbackOutcome{report, std::nullopt};
}

// Numbers are given only in the two push states; in the others the state and origin come with the
// defaults of the rest.
base::Result<ImportProgress> OfflineImporter::Progress(const base::Ctx& ctx) {
  ImportProgress p;
  auto state = settingValue(ctx, kImportState);
  if (!state) return base::Fail(state.error());
  auto origin = settingValue(ctx, kImportOrigin);
  if (!origin) return base::Fail(origin.error());
  p.State = *state;
  p.Origin = *origin;
  if (p.State != "pushing_inbox" && p.State != "pushing_rest") return p;
  auto pending = countPendingTasks(ctx, *db_);
  if (!pending) return base::Fail(pending.error());
  auto inbox = readImportTotal(ctx, *db_, kImportTotalInbox);
  if (!inbox) return base::Fail(inbox.error());
  auto rest = readImportTotal(ctx, *db_, kImportTotalRest);
  if (!rest) return base::Fail(rest.error());
  p.StillPending = *pending;
  // During the Inbox segment the other tasks are not marked yet, so they are left out of the total
  // until the second segment starts.
  p.Total = p.State == "pushing_inbox" ? *inbox : *inbox + *rest;
  // Local edits made meanwhile also count as pending: with a total of 40 and 55 pending the
  // difference is -15, which is shown as 0.
  p.Done = std::clamp<int64_t>(p.Total - p.StillPending, 0, p.Total);
  return p;
}

}  // namespace vostrel::service
