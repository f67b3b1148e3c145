/*
 * Brings a SQLite file up to kSchemaVersion, one numbered version at a time, and copies the file
 * beforehand so a failed upgrade can be undone. migrate sets the stage: printer, backup, commit
 * durability and, for an empty file, one outer transaction. It then hands over to migrateVersions,
 * which repairs old layouts, applies the versions above the highest recorded one and prunes old
 * backups. The schema_migrations table is the shared state: a version's changes and its row there
 * belong in the same transaction where possible, because the next start trusts that row. The
 * probes that test for tables and columns cover files whose schema is ahead of their records.
 */
#include "core/repository/sqlite/db/migrate.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include "core/base/gofmt.h"
#include "core/base/jsonread.h"
#include "core/domain/apptime.h"
#include "core/domain/hlc.h"
#include "core/model/json.h"
#include "core/repository/sqlite/db/files.h"
#include "core/repository/sqlite/db/probes.h"
#include "core/repository/sqlite/db/schema.h"
#include "core/repository/sqlite/db/value.h"
#include "core/repository/sqlite/tag/tag_repo.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace fs = std::filesystem;

namespace {

// Files below this size are upgraded without a copy; one of exactly 65536 bytes is still copied.
constexpr int64_t kMinBackupBytes = 65536;
// Serves both as the LIMIT of a page and as the step of its OFFSET, so the two cannot drift apart
// and skip or repeat edges.
constexpr int64_t kV72PageSize = 500;

// The result has a fixed width of 15 characters: eight digits, a hyphen, six digits. backupStamp
// cuts exactly that many from the end of a name, and the zero padding makes text order equal time
// order, so a change of format must be made in both places.
std::string AppStamp(const base::Ctx& ctx) {
  const model::Civil c = domain::NowInAppTZ(ctx).Reading();
  return base::Sprintf("%04d%02d%02d-%02d%02d%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

// The first row of "PRAGMA database_list": the main file ("" in memory).
base::Result<std::string> MainFile(const base::Ctx& ctx, Executor& db) {
  auto row = db.queryRow(ctx, "PRAGMA database_list");
  if (!row) return base::Fail(row.error());
  return row->text(2);
}

// A transaction whose BEGIN failure is told apart from the work's failures.
base::Status InTx(const base::Ctx& ctx, Db& db, std::string_view beginContext,
                  const std::function<base::Status(Tx&)>& fn) {
  // Set from inside the callback, so it is still false only when the transaction never reached the
  // work. Errors from the work itself, or from the commit after it, go back without the begin
  // prefix.
  bool began = false;
  auto st = db.transaction(ctx, [&](Tx& tx) {
    began = true;
    return fn(tx);
  });
  if (!st && !began && !beginContext.empty()) return base::Fail(base::Errorf("%s: %w", beginContext, st.error()));
  return st;
}

}  // namespace

void PrintToStdout(std::string_view line) {
  // Written by length because a string_view need not end in a null character. The flush below
  // makes each line appear at once even when stdout is a pipe.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

namespace {
constexpr std::string_view kMigrationPrinterKey = "sqlite.migration_printer";
}  // namespace

base::Ctx WithMigrationPrinter(const base::Ctx& ctx, Printer print) {
  return ctx.withValue(std::string(kMigrationPrinterKey), std::move(print));
}

void PrintMigrationLine(const base::Ctx& ctx, std::string_view line) {
  const Printer* p = ctx.valueAs<Printer>(kMigrationPrinterKey);
  // The second test catches a printer that is present but empty, which must not be called; both
  // cases fall back to stdout.
  if (p && *p)
    (*p)(line);
  else
    PrintToStdout(line);
}

// Gives the highest recorded version, or 0 for an empty table. Gaps below the maximum are not
// noticed. A missing table is an error here, which callers running before the table exists turn
// into 0 themselves.
base::Result<int64_t> CurrentSchemaVersion(const base::Ctx& ctx, Executor& db) {
  return db.scalar<int64_t>(ctx, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
}

// Takes any Executor so that the record can join the transaction of the change it describes. In
// the table created by migrateVersions the version is the primary key, so recording one twice
// fails instead of passing unnoticed.
base::Status recordMigration(const base::Ctx& ctx, Executor& ex, int version) {
  auto r = ex.exec(ctx, "INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)",
                   {version, domain::NowStorage(ctx)});
  if (!r) return base::Fail(r.error());
  return {};
}

// Runs the whole list in order and stops at the first failure. It does not consult
// schema_migrations, so a step must cope with being run on a file that already has its changes.
base::Status applySteps(const base::Ctx& ctx, Db& db, const std::vector<CodedStep>& steps) {
  for (const auto& step : steps) {
    if (auto s = step.run(ctx, db); !s) return base::Fail(base::Errorf("migration V%d: %w", step.version, s.error()));
  }
  return {};
}

// ---- backups ------------------------------------------------------------------------

std::string_view backupStamp(std::string_view name) {
  // Names end in the stamp, so "a.db.bak-v70-" plus 15 characters yields those 15. A shorter name
  // is returned whole, since the subtraction would otherwise wrap around.
  return name.size() < 15 ? name : name.substr(name.size() - 15);
}

// Deletes surplus copies next to the database, keeping the two newest and, with keepOriginals, the
// oldest of each version as well. Failing to list the directory or delete a file never fails the
// migration.
void pruneMigrationBackups(const base::Ctx& ctx, const std::string& dbPath, bool keepOriginals) {
  auto log = tclog::WithContext(ctx);
  const fs::path db(dbPath);
  const std::string base = db.filename().string();
  // A bare file name has no parent path, and an empty path cannot be listed, so the current
  // directory stands in.
  const fs::path dir = db.has_parent_path() ? db.parent_path() : fs::path(".");
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  struct Backup {
    std::string name;
    fs::path path;
    std::string version;
  };
  std::vector<Backup> backups;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    // Leftover temporary copies go whatever their age and however few backups exist. Pruning must
    // therefore not run while a snapshot of the same database is still being written.
    if (name.starts_with(base + ".bak-tmp-")) {
      std::error_code rm;
      fs::remove(entry.path(), rm);
      if (rm) log.Warn("migration backup: prune temp failed", "path", entry.path().string(), "error", rm.message());
      continue;
    }
    const std::string prefix = base + ".bak-v";
    if (!name.starts_with(prefix)) continue;
    const std::string rest = name.substr(prefix.size());
    // From "70-" plus a stamp this takes "70". Without a hyphen, find returns npos and the whole
    // rest counts as the version.
    backups.push_back(Backup{name, entry.path(), rest.substr(0, rest.find('-'))});
  }
  // Besides saving work, this guarantees that the two newest entries marked below exist.
  if (backups.size() <= 2) return;
  // Sorted by stamp and not by whole name, because as text "v9" would rank above "v70" whatever
  // their ages.
  std::sort(backups.begin(), backups.end(),
            [](const Backup& a, const Backup& b) { return backupStamp(a.name) > backupStamp(b.name); });
  std::vector<bool> keep(backups.size(), false);
  keep[0] = keep[1] = true;
  // With versions 70, 70, 69, 70 from newest to oldest, the map ends as 70 at index 3 and 69 at
  // index 2, so all four stay. Without keepOriginals, indexes 2 and 3 are deleted.
  if (keepOriginals) {
    // Newest first, so the last one seen of a version is its oldest.
    std::map<std::string, size_t> oldest;
    for (size_t i = 0; i < backups.size(); ++i) oldest[backups[i].version] = i;
    for (const auto& [version, i] : oldest) keep[i] = true;
  }
  for (size_t i = 0; i < backups.size(); ++i) {
    if (keep[i]) continue;
    std::error_code rm;
    fs::remove(backups[i].path, rm);
    if (rm) log.Warn("migration backup: prune failed", "path", backups[i].path.string(), "error", rm.message());
  }
}

namespace {
// The operating system's or SQLite's text may sit under several layers of added context, so the
// whole chain of causes is searched, not just the outermost message.
bool IsDiskFull(const base::Error& e) {
  for (const base::Error* at = &e; at; at = at->cause()) {
    const std::string& m = at->message();
    if (m.find("database or disk is full") != std::string::npos ||
        m.find("No space left on device") != std::string::npos || m.find("Disk quota exceeded") != std::string::npos)
      return true;
  }
  return false;
}

std::string Megabytes(int64_t bytes) {
  return base::Sprintf("%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
}
}  // namespace

// Turns a failed copy into the message the user sees, with the cause still attached and a fixed
// code for callers. A 100 MB file asks for 100 + 25 + 1, shown as "126.0 MB". The text promises
// that the upgrade has not begun and the data file is unchanged, so it may only be returned before
// the first version is applied.
base::Error MigrationBackupError(const base::Error& cause, int64_t fileBytes) {
  // A file that cannot be copied because it is damaged is no matter of the disk: it says so.
  if (cause.is(ErrDamagedDB)) return cause;
  // The copy, and room for the upgrade's own writes beside it.
  const int64_t needed = fileBytes + fileBytes / 4 + (1 << 20);
  const std::string text =
      IsDiskFull(cause)
          ? base::Sprintf(
                "磁盘空间不足，数据升级没有开始，数据文件未改动：升级前要先备份数据文件，需要约 %s "
                "可用空间，请清理磁盘后重试",
                Megabytes(needed))
          : base::Sprintf("升级前没能备份数据文件（%s），数据升级没有开始，数据文件未改动；请检查磁盘后重试",
                          cause.message());
  return base::Error::wrapping(text, {cause}).withCode(std::string(kBackupFailedCode));
}

// Returns true only when a copy was made. False covers both nothing to copy and failure; callers
// who care must look at `failed`, which is filled only when the snapshot itself fails. Trouble
// finding or measuring the file is logged and does not set it.
bool backupBeforeMigrate(const base::Ctx& ctx, Db& db, std::optional<base::Error>* failed) {
  auto log = tclog::WithContext(ctx);
  auto file = MainFile(ctx, db);
  if (!file) {
    log.Warn("migration backup: read database_list failed", "error", file.error());
    return false;
  }
  const std::string path = *file;
  if (path.empty() || path.starts_with(":memory:")) return false;

  // A file without a readable version table counts as version 0 and is still copied when large
  // enough.
  const int64_t version = CurrentSchemaVersion(ctx, db).value_or(0);
  // A file already at the current version needs one copy, not one per start, so an existing backup
  // of that version ends the work. The hyphen closing the prefix keeps "v7" from matching "v72".
  // If the directory cannot be listed, a new copy is attempted.
  if (version >= kSchemaVersion) {
    const fs::path p(path);
    const std::string prefix = p.filename().string() + base::Sprintf(".bak-v%d-", version);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(p.has_parent_path() ? p.parent_path() : fs::path("."), ec)) {
      std::error_code typeEc;
      if (entry.is_regular_file(typeEc) && entry.path().filename().string().starts_with(prefix)) return false;
    }
  }

  // The checkpoint moves pages from the WAL into the main file, so the size measured next reflects
  // them. A failed or busy checkpoint is only logged and does not stop the backup.
  int64_t busy = 0;
  if (auto row = db.queryRow(ctx, "PRAGMA wal_checkpoint(TRUNCATE)"); !row) {
    log.Warn("migration backup: wal checkpoint failed", "path", path, "error", row.error());
  } else {
    busy = row->int64(0);
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    log.Warn("migration backup: stat db failed", "path", path, "error", std::string(std::strerror(errno)));
    return false;
  }
  if (st.st_size < kMinBackupBytes) return false;

  const std::string stamp = AppStamp(ctx);
  // The different infix keeps an unfinished copy from being counted as a backup; a later prune
  // recognises it and removes it.
  const std::string tmp = path + ".bak-tmp-" + stamp;
  const std::string dst = base::Sprintf("%s.bak-v%d-%s", path, version, stamp);
  if (auto s = snapshotDatabase(ctx, db, tmp, dst); !s) {
    log.Warn("migration backup: copy failed", "src", path, "tmp", tmp, "dst", dst, "error", s.error());
    if (failed) *failed = MigrationBackupError(s.error(), static_cast<int64_t>(st.st_size));
    return false;
  }
  log.Info("migration backup created", "path", dst, "from_version", version, "size", static_cast<int64_t>(st.st_size),
           "busy", busy);
  // The upgrade has not run yet, so the oldest copy of each version is kept. Repeated failed
  // starts would otherwise push out the earliest one; migrateVersions prunes harder after success.
  pruneMigrationBackups(ctx, path, true);
  return true;
}

// ---- probes and atomic steps of versions 69 to 72 -----------------------------------------

bool targetSchemaInPlace(const base::Ctx& ctx, Executor& db) {
  // Two columns stand for the whole target schema. A probe that fails reads as "not in place", the
  // same as a missing column.
  auto a = tableHasColumn(ctx, db, "task_comments", "deleted_at");
  if (!a || !*a) return false;
  auto b = tableHasColumn(ctx, db, "settings", "created_at");
  return b && *b;
}

namespace {
bool IsTableWithEntityType(const base::Ctx& ctx, Executor& db, std::string_view table) {
  // The type is checked so that a view or index with this name does not pass for the table.
  auto type = db.scalar<std::string>(ctx, "SELECT type FROM sqlite_master WHERE name = ?", {table});
  if (!type || *type != "table") return false;
  auto has = tableHasColumn(ctx, db, table, "entity_type");
  return has && *has;
}
}  // namespace

bool v71SchemaInPlace(const base::Ctx& ctx, Executor& db) {
  return IsTableWithEntityType(ctx, db, "task_change_logs") && IsTableWithEntityType(ctx, db, "task_comments");
}

bool v72SchemaInPlace(const base::Ctx& ctx, Executor& db) {
  auto type = db.scalar<std::string>(ctx, "SELECT type FROM sqlite_master WHERE name = 'entity_tags'");
  return type && *type == "table";
}

// Guards the version 69 script, which lays the schema down anew and would lose existing rows.
// Missing tables are fine; a single row in any listed table refuses the step, and so does a failed
// probe, since emptiness must be proven.
base::Status assertV69SafeToRun(const base::Ctx& ctx, Executor& db) {
  for (std::string_view table : {"tasks", "chat_history", "settings", "task_comments", "tags"}) {
    auto exists = tableExists(ctx, db, table);
    if (!exists) return base::Fail(base::Errorf("V69 前置检查：探测表 %s 失败：%w", table, exists.error()));
    if (!*exists) continue;
    auto n = db.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM \"" + std::string(table) + "\"");
    if (!n) return base::Fail(base::Errorf("V69 前置检查：统计 %s 行数失败：%w", table, n.error()));
    if (*n > 0)
      return base::Fail(base::Errorf(
          "V69 拒绝执行：%s 还有 %d 行数据。带数据的库必须走整库重建（rebuild），不能直接跑目标 DDL 迁移", table, *n));
  }
  return {};
}

base::Status applyV69Atomically(const base::Ctx& ctx, Db& db, std::string_view schemaText) {
  auto fail = [](const base::Error& e) { return base::Fail(base::Errorf("migration %d failed: %w", 69, e)); };
  // Hold the connection for the whole step: the foreign-key switch must
  // take effect on the connection that runs the transaction.
  auto lock = db.lock(ctx);
  if (!lock) return fail(lock.error());
  if (auto r = db.exec(ctx, "PRAGMA foreign_keys = OFF"); !r) return fail(r.error());
  auto st = db.transaction(ctx, [&](Tx& tx) -> base::Status {
    if (auto s = tx.execScript(ctx, schemaText); !s) return s;
    return recordMigration(ctx, tx, 69);
  });
  (void)db.exec(ctx, "PRAGMA foreign_keys = ON");
  if (!st) return fail(st.error());
  return {};
}

base::Status applyV71Atomically(const base::Ctx& ctx, Db& db) {
  return InTx(ctx, db, "begin v71", [&](Tx& tx) -> base::Status {
    for (size_t i = 0; i < kV71Statements.size(); ++i) {
      // The message counts statements from 1, so index 0 is reported as statement 1.
      if (auto r = tx.exec(ctx, kV71Statements[i]); !r)
        return base::Fail(base::Errorf("v71 statement %d: %w", i + 1, r.error()));
    }
    if (auto s = recordMigration(ctx, tx, 71); !s)
      return base::Fail(base::Errorf("record migration %d: %w", 71, s.error()));
    return {};
  });
}

// The new table, its backfilled edges and the version record commit together. That is what lets
// v72SchemaInPlace take the mere presence of the table as a sign that this step is complete.
base::Status applyV72Atomically(const base::Ctx& ctx, Db& db) {
  int64_t inserted = 0;
  auto st = InTx(ctx, db, "begin v72", [&](Tx& tx) -> base::Status {
    for (size_t i = 0; i < kV72Statements.size(); ++i) {
      if (auto r = tx.exec(ctx, kV72Statements[i]); !r)
        return base::Fail(base::Errorf("v72 statement %d: %w", i + 1, r.error()));
    }
    auto n = backfillV72(ctx, tx);
    if (!n) return base::Fail(n.error());
    inserted = *n;
    if (auto s = recordMigration(ctx, tx, 72); !s)
      return base::Fail(base::Errorf("record migration %d: %w", 72, s.error()));
    return {};
  });
  if (!st) return st;
  // Logged only after the commit, so the count never describes edges that were rolled back.
  tclog::WithContext(ctx).Info("v72: 标签边回填完成", "inserted", inserted);
  return {};
}

// Reads one page of edges fully into memory before the caller writes. The inner join drops edges
// whose task is gone, and OFFSET counts the joined rows, so the fixed ORDER BY is needed to keep
// pages from overlapping. An empty result marks the end.
base::Result<std::vector<V72Edge>> readV72Batch(const base::Ctx& ctx, Tx& tx, int64_t offset) {
  auto rows = tx.query(ctx,
                       "SELECT tt.task_uuid, tt.tag_uuid, tt.created_at, tt.updated_at, COALESCE(t.field_hlc, '') "
                       "FROM task_tags tt JOIN tasks t ON t.uuid = tt.task_uuid "
                       "ORDER BY tt.task_uuid, tt.tag_uuid LIMIT ? OFFSET ?",
                       {kV72PageSize, offset});
  if (!rows) return base::Fail(base::Errorf("v72 read edges: %w", rows.error()));
  std::vector<V72Edge> out;
  while (true) {
    auto more = rows->next();
    if (!more) return base::Fail(more.error());
    if (!*more) break;
    V72Edge e;
    if (auto s = rows->row().scan(e.taskUUID, e.tagUUID, e.createdAt, e.updatedAt, e.fieldHLC); !s)
      return base::Fail(s.error());
    out.push_back(std::move(e));
  }
  return out;
}

// Picks the stamp a task's tag edges start with: the "tag_uuids" entry of its field_hlc, or the
// minimum "0.0." when that is absent or unusable. Bad data in one task thus costs a warning at
// most and does not stop the upgrade.
std::string v72StampOf(const base::Ctx& ctx, std::string_view taskUUID, std::string_view fieldHLC) {
  constexpr std::string_view kMin = "0.0.";
  if (fieldHLC.empty()) return std::string(kMin);
  model::Json j = base::ReadJsonOrDiscarded<model::Json>(fieldHLC);
  bool ok = j.is_object();
  // One value that is not a string discards the whole object: {"tag_uuids": "…", "title": 5}
  // yields the minimum stamp even though its tag entry is a string. The check also makes the later
  // get<std::string>() valid.
  if (ok)
    for (const auto& [k, v] : j.items())
      if (!v.is_string()) ok = false;
  if (!ok) {
    tclog::WithContext(ctx).Warn("v72: field_hlc 解析失败，按最小戳兜底", "task", std::string(taskUUID));
    return std::string(kMin);
  }
  auto it = j.find("tag_uuids");
  if (it == j.end() || it->get<std::string>().empty()) return std::string(kMin);
  const std::string stamp = it->get<std::string>();
  if (!domain::ParseHLC(ctx, stamp)) {
    tclog::WithContext(ctx).Warn("v72: tag_uuids 戳不合法，按最小戳兜底", "task", std::string(taskUUID));
    return std::string(kMin);
  }
  return stamp;
}

base::Result<int64_t> backfillV72(const base::Ctx& ctx, Tx& tx) {
  auto orphans = tx.scalar<int64_t>(
      ctx, "SELECT COUNT(*) FROM task_tags tt LEFT JOIN tasks t ON t.uuid = tt.task_uuid WHERE t.uuid IS NULL");
  if (!orphans) return base::Fail(base::Errorf("v72 count orphan edges: %w", orphans.error()));
  if (*orphans > 0) tclog::WithContext(ctx).Warn("v72: 跳过无主任务的打标边", "count", *orphans);

  int64_t inserted = 0;
  // Stops at the first empty page, not the first short one. With 1200 edges the offsets are 0,
  // 500, 1000 and 1500, the last finding nothing.
  for (int64_t offset = 0;; offset += kV72PageSize) {
    auto page = readV72Batch(ctx, tx, offset);
    if (!page) return base::Fail(page.error());
    if (page->empty()) break;
    // A task with several tags repeats its field_hlc on each row, so it is parsed, and warned
    // about, once per page. A task split across two pages is handled once in each.
    std::map<std::string, std::string> stamps;
    for (const auto& e : *page)
      if (!stamps.contains(e.taskUUID)) stamps[e.taskUUID] = v72StampOf(ctx, e.taskUUID, e.fieldHLC);
    for (const auto& e : *page) {
      const std::string& text = stamps[e.taskUUID];
      auto stamp = domain::ParseHLC(ctx, text);
      // Even the fallback stamp must parse. An error here rolls back all of version 72, including
      // the table.
      if (!stamp) return base::Fail(base::Errorf("v72 stamp %q: %w", text, stamp.error()));
      auto r = tx.exec(ctx,
                       "INSERT OR IGNORE INTO entity_tags (entity_type, entity_uuid, tag_uuid, deleted_at, hlc_ms, "
                       "hlc_counter, hlc_node, sync_state, created_at, updated_at) "
                       "VALUES ('task', ?, ?, NULL, ?, ?, ?, 0, ?, ?)",
                       {e.taskUUID, e.tagUUID, stamp->MS, stamp->Counter, stamp->Node, e.createdAt, e.updatedAt});
      if (!r) return base::Fail(base::Errorf("v72 insert edge %s/%s: %w", e.taskUUID, e.tagUUID, r.error()));
      // INSERT OR IGNORE leaves an existing edge untouched and reports no changed row, so only new
      // edges are counted.
      if (r->rowsAffected > 0) ++inserted;
    }
  }
  return inserted;
}

// ---- the runner -----------------------------------------------------------------------------------

namespace {
base::Status migrateVersions(const base::Ctx& ctx, Db& db, const std::vector<CodedStep>& steps, const Printer& print,
                             int limit, bool newFile = false);
}  // namespace

base::Status migrate(const base::Ctx& ctx, Db& db, int limit) {
  MigrateOptions opts;
  opts.limit = limit;
  return migrate(ctx, db, opts);
}

// The local objects here rely on reverse destruction: `done` comes first and so ends last, after
// the synchronous setting has been restored, on every return path.
base::Status migrate(const base::Ctx& requestCtx, Db& db, const MigrateOptions& opts) {
  // Whatever way the migration ends, the file's upgrade lock (taken when it was opened) goes.
  struct Done {
    Db& db;
    ~Done() { db.upgradeDone(); }
  } done{db};
  const Printer print = opts.print ? opts.print : Printer(PrintToStdout);
  // Dropping cancellation keeps an abandoned request from stopping the upgrade midway. The printer
  // travels in the context for steps that print through PrintMigrationLine.
  const base::Ctx ctx = WithMigrationPrinter(requestCtx.withoutCancel(), print);
  const std::vector<CodedStep>& steps = opts.steps ? *opts.steps : codedMigrationSteps();

  // No version is applied without its backup: a copy that cannot be written leaves the file as it was.
  std::optional<base::Error> backupFailed;
  if (opts.backup) backupBeforeMigrate(ctx, db, &backupFailed);
  // A failed copy blocks only a file with versions still to apply; one already current carries on.
  // An unreadable version counts as 0 and therefore blocks.
  if (backupFailed && CurrentSchemaVersion(ctx, db).value_or(0) < kSchemaVersion) return base::Fail(*backupFailed);

  // Each version commits on its own; in WAL mode those commits need not wait
  // for the disk one by one (a lost tail of versions is simply run again).
  struct RelaxedSync {
    const base::Ctx& ctx;
    Db& db;
    std::optional<int64_t> saved;
    ~RelaxedSync() {
      if (saved) (void)db.exec(ctx, base::Sprintf("PRAGMA synchronous = %d", *saved));
    }
  } relaxed{ctx, db, std::nullopt};
  if (auto mode = db.scalar<std::string>(ctx, "PRAGMA journal_mode"); mode && *mode == "wal") {
    // SQLite numbers the levels 0 OFF, 1 NORMAL, 2 FULL and 3 EXTRA. Only 2 and 3 are lowered;
    // `saved` stays empty otherwise, so the destructor never changes a setting that was not
    // touched here.
    if (auto sync = db.scalar<int64_t>(ctx, "PRAGMA synchronous");
        sync && *sync > 1 && db.exec(ctx, "PRAGMA synchronous = NORMAL"))
      relaxed.saved = *sync;
  }

  // A new file has nothing to keep apart: every version goes in one commit, and a failure
  // half-way leaves the file as empty as it was.
  if (opts.newFileInOneTransaction && opts.limit == 0) {
    // Zero objects means a truly new file. The callback works through `db`, not its Tx, so the
    // transactions opened further down must nest inside this one. If the count fails, the ordinary
    // path with a commit per version is taken.
    auto objects = db.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM sqlite_master");
    if (objects && *objects == 0)
      return db.transaction(ctx, [&](Tx&) { return migrateVersions(ctx, db, steps, print, opts.limit, true); });
  }
  return migrateVersions(ctx, db, steps, print, opts.limit);
}

namespace {

// The versions before the one that lays down the whole schema. On a file without any object they
// build only tables that version 69 drops again (the version list and the sequence table are all
// they leave), so such a file gets their records and starts at 69.
constexpr int kVersionsReplacedOnANewFile = 68;

// The recursion yields 1 to 68, the last row coming from n = 67. With these rows in place the
// highest version reads as 68, so the loop in migrateVersions begins at 69.
base::Status recordReplacedVersions(const base::Ctx& ctx, Db& db) {
  auto r = db.exec(ctx,
                   "WITH RECURSIVE v(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM v WHERE n < ?) "
                   "INSERT INTO schema_migrations (version, applied_at) SELECT n, ? FROM v",
                   {kVersionsReplacedOnANewFile, domain::NowStorage(ctx)});
  if (!r) return base::Fail(base::Errorf("record migrations 1-%d: %w", kVersionsReplacedOnANewFile, r.error()));
  return {};
}

base::Status migrateVersions(const base::Ctx& ctx, Db& db, const std::vector<CodedStep>& steps, const Printer& print,
                             int limit, bool newFile) {
  // Has to come first: the version reads and records below need the table. On an existing file it
  // does nothing.
  if (auto r = db.exec(ctx,
                       "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at "
                       "INTEGER NOT NULL)");
      !r)
    return base::Fail(base::Errorf("create migrations table: %w", r.error()));

  if (newFile) {
    if (auto s = recordReplacedVersions(ctx, db); !s) return s;
    print(base::Sprintf("Recorded migrations 1-%d for fresh database (migration %d lays down the whole schema)",
                        kVersionsReplacedOnANewFile, kVersionsReplacedOnANewFile + 1));
  }
  // Taken once, before anything changes, so both repair blocks below make the same choice. A file
  // that already has the target schema must not be put through repairs meant for the old layout.
  const bool targetAtStart = targetSchemaInPlace(ctx, db);
  if (!targetAtStart && !newFile) {
    if (auto s = ensureSchemaV2(ctx, db, print); !s) return base::Fail(base::Errorf("ensure schema v2: %w", s.error()));
    if (auto s = ensureTaskColumns(ctx, db, print); !s)
      return base::Fail(base::Errorf("ensure task columns: %w", s.error()));
    if (auto s = ensureMigrationV8Recorded(ctx, db, print); !s)
      return base::Fail(base::Errorf("ensure migration v8 recorded: %w", s.error()));
  }

  auto current = CurrentSchemaVersion(ctx, db);
  if (!current) return base::Fail(base::Errorf("get current version: %w", current.error()));
  if (!targetAtStart && !newFile) {
    if (auto s = migrateV11(ctx, db, print); !s) return base::Fail(base::Errorf("migration 11 failed: %w", s.error()));
    // Read again in case migrateV11 recorded a version; with the older number the loop could apply
    // it a second time.
    current = CurrentSchemaVersion(ctx, db);
    if (!current) return base::Fail(base::Errorf("get current version after v11: %w", current.error()));
  }

  const bool applies = *current < kSchemaVersion;
  // A limit of 0 means no limit. From version 68 with a limit of 70, versions 69 and 70 run and 71
  // ends the loop.
  for (int v = 1; v <= kSchemaVersion; ++v) {
    if (v <= *current) continue;
    if (limit > 0 && v > limit) break;
    if (v == 69) {
      // The schema is already there, so the script is skipped, but the coded step for 68 still
      // runs. It comes before the record, so if it fails, 69 stays unrecorded and is tried again
      // on the next start.
      if (targetSchemaInPlace(ctx, db)) {
        for (const auto& step : steps)
          if (step.version == 68)
            if (auto s = step.run(ctx, db); !s) return s;
        if (auto s = recordMigration(ctx, db, v); !s)
          return base::Fail(base::Errorf("record migration %d: %w", v, s.error()));
        print(base::Sprintf("Applied migration %d (target schema already in place)", v));
      } else {
        if (auto s = assertV69SafeToRun(ctx, db); !s) return s;
        if (auto s = applyV69Atomically(ctx, db, migrationEntry(69)); !s) return s;
        print(base::Sprintf("Applied migration %d", v));
      }
      continue;
    }
    if (v == 71 || v == 72) {
      // When the tables are found, only the record is written. For 72 this skips the backfill too.
      const bool inPlace = v == 71 ? v71SchemaInPlace(ctx, db) : v72SchemaInPlace(ctx, db);
      if (inPlace) {
        if (auto s = recordMigration(ctx, db, v); !s)
          return base::Fail(base::Errorf("record migration %d: %w", v, s.error()));
        print(base::Sprintf("Applied migration %d (v%d schema already in place)", v, v));
      } else {
        if (auto s = v == 71 ? applyV71Atomically(ctx, db) : applyV72Atomically(ctx, db); !s) return s;
        print(base::Sprintf("Applied migration %d", v));
      }
      continue;
    }
    // An entry and its record commit together, so a script that fails
    // half-way leaves nothing behind and runs whole on the next start.
    auto st = db.transaction(ctx, [&](Tx& tx) -> base::Status {
      if (auto s = tx.execScript(ctx, migrationEntry(v)); !s)
        return base::Fail(base::Errorf("migration %d failed: %w", v, s.error()));
      if (auto s = recordMigration(ctx, tx, v); !s)
        return base::Fail(base::Errorf("record migration %d: %w", v, s.error()));
      return {};
    });
    if (!st) return st;
    print(base::Sprintf("Applied migration %d", v));
  }

  // Reached without the target schema when, for example, a limit stopped the loop before 69. The
  // coded steps then supply what the numbered scripts alone do not.
  if (!targetSchemaInPlace(ctx, db)) {
    if (auto s = applySteps(ctx, db, steps); !s) return s;
  }

  // A file that has just reached the edge table keeps its tag counts from now on, not from the next open.
  if (applies)
    if (auto s = keepTagCounts(ctx, db); !s) tclog::WithContext(ctx).Warn("tag counts not kept", "error", s.error());

  // The migration went through: the backups fall back to the two newest.
  if (auto file = MainFile(ctx, db); file && !file->empty() && !file->starts_with(":memory:"))
    pruneMigrationBackups(ctx, *file, false);
  return {};
}

}  // namespace

}  // namespace vostrel::sqlite
