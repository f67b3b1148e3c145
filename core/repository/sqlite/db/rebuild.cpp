/*
 * Replaces a database file whose recorded version is 1 to 68 with a newly built one in the current
 * layout. rebuildIfNeeded copies the old file, has normalizeLegacyForRebuild migrate that copy,
 * attaches it as `old` to a fresh database that is `main`, and runs copyLegacyData and
 * validateRebuilt across the two. Both schema names are written into the SQL, so the copy and
 * check functions work only on a connection with that attachment. The fresh file is then detached,
 * settled and renamed over the old one. A failure before that rename discards the temporary files
 * and returns an error.
 */
#include "core/repository/sqlite/db/rebuild.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>
#include <system_error>

#include "core/base/gofmt.h"
#include "core/domain/apptime.h"
#include "core/domain/hlc.h"
#include "core/repository/sqlite/db/files.h"
#include "core/repository/sqlite/db/local.h"
#include "core/repository/sqlite/db/open.h"
#include "core/repository/sqlite/db/probes.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace fs = std::filesystem;

namespace {

// The migration limit for the working copy and the lowest version accepted after it. A file
// already at 67 or 68 is above the limit, so the accepted range is 66 to 68.
constexpr int kNormalizeLimit = 66;
constexpr int kLastLegacyVersion = 68;

// lstat does not follow links, so a dangling symbolic link counts as present. Any failure of the
// call, such as a folder that may not be searched, counts as absent.
bool entryExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// On POSIX systems rename replaces an existing target without asking; the one caller uses it after
// entryExists found nothing at the target.
base::Status Rename(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0)
    return base::Fail(base::Error("rename " + from + " " + to + ": " + std::strerror(errno)));
  return {};
}

// The result of unlink is ignored, so a missing file and a failed removal look alike to the
// caller.
void RemoveIfPresent(const std::string& path) {
  ::unlink(path.c_str());
}

// Every copy a step made of the file ("<file>.v…").
void RemoveCopiesOf(const std::string& path) {
  // Meant for the working copy. keepSourceBackups gives the user's copies the live file's name
  // plus `.v`, so a call with the live path would delete them.
  const fs::path p(path);
  const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
  const std::string prefix = p.filename().string() + ".v";
  std::error_code ec;
  // Paths are gathered first and removed afterwards, because it is unspecified whether a running
  // directory iterator notices entries deleted under it.
  std::vector<fs::path> doomed;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.path().filename().string().starts_with(prefix)) doomed.push_back(entry.path());
  for (const auto& d : doomed) fs::remove(d, ec);
}

// The side files matter as much as the file: a log or rollback journal left behind could be taken
// by SQLite as belonging to the next database of that name.
void RemoveWithSideFiles(const std::string& path) {
  RemoveIfPresent(path);
  RemoveIfPresent(path + "-wal");
  RemoveIfPresent(path + "-shm");
  RemoveIfPresent(path + "-journal");
}

// A deletion time in epoch milliseconds: integers stay, reals and digit texts
// become integers, date-time texts are converted, and what cannot be read
// becomes `now`, so a deleted row never comes back to life.
std::string NormalizedDeletion(std::string_view column, int64_t now) {
  const std::string c(column);
  // 2440587.5 is the Julian day of the Unix epoch, so '1970-01-02' gives 2440588.5 - 2440587.5 = 1
  // day, or 86400000 ms. A digit text such as '1700000000000' is cast before that branch is
  // reached. An empty text is kept out of the digit branch, julianday yields NULL for it and
  // COALESCE supplies `now`. The column name is spliced in ten times, hence the row of equal
  // arguments.
  return base::Sprintf(
      "CASE WHEN %s IS NULL THEN NULL WHEN typeof(%s) = 'integer' THEN %s "
      "WHEN typeof(%s) = 'real' THEN CAST(%s AS INTEGER) "
      "WHEN typeof(%s) = 'text' AND %s <> '' AND %s NOT GLOB '*[^0-9]*' THEN CAST(%s AS INTEGER) "
      "ELSE COALESCE(CAST(ROUND((julianday(%s) - 2440587.5) * 86400000) AS INTEGER), %d) END",
      c, c, c, c, c, c, c, c, c, c, now);
}

// The columns of a table of the new database, `id` left out.
base::Result<std::vector<std::string>> NewColumns(const base::Ctx& ctx, Executor& db, std::string_view table) {
  // The names come from `main`, in table order, because the new layout decides what is copied.
  auto rows = db.queryAll(ctx, "SELECT name FROM pragma_table_info(?, 'main') ORDER BY cid", {table});
  if (!rows) return base::Fail(rows.error());
  std::vector<std::string> out;
  for (const auto& r : *rows)
    if (r.text(0) != "id") out.push_back(r.text(0));
  return out;
}

// Copies every column by name (except `id`), the named ones normalised as deletion times.
base::Result<std::string> CopyByName(const base::Ctx& ctx, Executor& db, std::string_view table,
                                     std::initializer_list<std::string_view> deletionColumns, int64_t now) {
  // Each column of the new table must exist under the same name in the old one, or the INSERT
  // fails when it is run. Tables whose columns differ need a hand-written statement in CopyList.
  auto columns = NewColumns(ctx, db, table);
  if (!columns) return base::Fail(columns.error());
  std::string into, select;
  for (const auto& c : *columns) {
    if (!into.empty()) {
      into += ", ";
      select += ", ";
    }
    into += c;
    bool deletion = false;
    for (std::string_view d : deletionColumns) deletion = deletion || d == c;
    select += deletion ? NormalizedDeletion(c, now) : c;
  }
  // ORDER BY id inserts the rows in their old order, although the id values themselves are not
  // carried over.
  return base::Sprintf("INSERT INTO main.%s (%s) SELECT %s FROM old.%s ORDER BY id", table, into, select, table);
}

// One table's copy. `sql` only builds the statement; it receives the connection because CopyByName
// has to query the column list first. copyLegacyData calls it when the old table exists and then
// runs the result.
struct CopyStep {
  std::string_view table;
  std::function<base::Result<std::string>(const base::Ctx&, Executor&, int64_t)> sql;
};

// Lets a statement with no time to fill in go back through the same return type as the formatted
// ones, without passing through Sprintf.
std::string Fixed(std::string text) {
  return text;
}

const std::vector<CopyStep>& CopyList() {
  // Allocated once and never destroyed, so the list stays valid during static destruction. The
  // steps run in this order, with foreign keys switched off by copyLegacyData.
  static const std::vector<CopyStep>& steps = *new std::vector<CopyStep>{
      {"tasks", [](const base::Ctx& ctx, Executor& db,
                   int64_t now) { return CopyByName(ctx, db, "tasks", {"deleted_at"}, now); }},
      {"task_tree",
       [](const base::Ctx&, Executor&, int64_t now) -> base::Result<std::string> {
         // The task's uuid doubles as the uuid of its tree row. No time is read from the old row:
         // `now` fills both columns, so the copied tree rows share one timestamp. NULL in
         // sort_order or did_offline becomes 0.
         return base::Sprintf(
             "INSERT INTO main.task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, display_id, "
             "sort_order, did_offline, created_at, updated_at) SELECT task_uuid, task_uuid, root_task_uuid, "
             "parent_task_uuid, depth, display_id, COALESCE(sort_order, 0), COALESCE(did_offline, 0), %d, %d FROM "
             "old.task_tree ORDER BY id",
             now, now);
       }},
      {"tags",
       [](const base::Ctx&, Executor&, int64_t) -> base::Result<std::string> {
         return Fixed(
             "INSERT INTO main.tags (uuid, name, color, task_count, last_used_at, hlc_ms, hlc_counter, hlc_node, "
             "sync_status, sync_state, sync_change_id, created_at, updated_at) SELECT uuid, name, color, task_count, "
             "last_used_at, hlc_ms, hlc_counter, hlc_node, sync_status, sync_state, sync_change_id, created_at, "
             "updated_at FROM old.tags ORDER BY id");
       }},
      {"task_tags",
       [](const base::Ctx&, Executor&, int64_t now) -> base::Result<std::string> {
         // randomblob(16) in hex gives 32 characters without dashes, drawn anew for each row, so
         // rebuilding the same data twice yields different uuids here.
         return base::Sprintf(
             "INSERT INTO main.task_tags (uuid, task_uuid, tag_uuid, created_at, updated_at) SELECT "
             "lower(hex(randomblob(16))), task_uuid, tag_uuid, created_at, %d FROM old.task_tags",
             now);
       }},
      {"task_emojis",
       [](const base::Ctx&, Executor&, int64_t now) -> base::Result<std::string> {
         // Only updated_at survives from the old row, with `now` where it is NULL; created_at is
         // `now` throughout.
         return base::Sprintf(
             "INSERT INTO main.task_emojis (uuid, task_uuid, emoji, sort_order, created_at, updated_at) SELECT "
             "lower(hex(randomblob(16))), task_uuid, emoji, COALESCE(sort_order, 0), %d, COALESCE(updated_at, %d) "
             "FROM old.task_emojis",
             now, now);
       }},
      {"task_comments",
       [](const base::Ctx&, Executor&, int64_t now) -> base::Result<std::string> {
         // The old `deleted` flag carries no time, so a flag of 1 becomes a deleted_at of `now`,
         // while 0 or NULL becomes NULL. local_id is kept as the new id.
         return base::Sprintf(
             "INSERT INTO main.task_comments (id, uuid, task_uuid, content, edit_count, created_at, updated_at, "
             "deleted_at, hlc_ms, hlc_counter, hlc_node, sync_state, sync_change_id) SELECT local_id, uuid, "
             "task_uuid, content, edit_count, created_at, updated_at, CASE WHEN COALESCE(deleted, 0) <> 0 THEN %d "
             "ELSE NULL END, hlc_ms, hlc_counter, hlc_node, sync_state, sync_change_id FROM old.task_comments",
             now);
       }},
      // The change history travels too: the sync engine still pushes its
      // unsent rows and the activity views read it.
      {"task_change_logs",
       [](const base::Ctx&, Executor&, int64_t) -> base::Result<std::string> {
         // local_id is kept as id, and the old created_at fills both time columns.
         return Fixed(
             "INSERT INTO main.task_change_logs (id, uuid, task_uuid, changes, source, operator, platform, "
             "pushed_at_ms, created_at, updated_at) SELECT local_id, uuid, task_uuid, changes, source, operator, "
             "platform, pushed_at_ms, created_at, created_at FROM old.task_change_logs");
       }},
      {"task_references",
       [](const base::Ctx&, Executor&, int64_t now) -> base::Result<std::string> {
         return base::Sprintf(
             "INSERT INTO main.task_references (uuid, referrer_uuid, referenced_uuid, created_at, updated_at, "
             "deleted_at) SELECT uuid, referrer_uuid, referenced_uuid, created_at, updated_at, %s FROM "
             "old.task_references ORDER BY id",
             NormalizedDeletion("deleted_at", now));
       }},
      {"tag_tombstones",
       [](const base::Ctx&, Executor&, int64_t now) -> base::Result<std::string> {
         // One normalised expression serves deleted_at, created_at and updated_at, so the three
         // are equal in every copied tombstone.
         const std::string deleted = NormalizedDeletion("deleted_at", now);
         return base::Sprintf(
             "INSERT INTO main.tag_tombstones (uuid, name, color, deleted_at, hlc_ms, hlc_counter, hlc_node, "
             "sync_state, sync_change_id, created_at, updated_at) SELECT uuid, name, color, %s, hlc_ms, hlc_counter, "
             "hlc_node, sync_state, sync_change_id, %s, %s FROM old.tag_tombstones",
             deleted, deleted, deleted);
       }},
      {"task_dependencies",
       [](const base::Ctx& ctx, Executor& db, int64_t now) {
         // The deletion column is named deleted_at_ms here. CopyByName copies a column that is not
         // in this list as it stands, so a wrong name would leave old time formats in the new
         // table.
         return CopyByName(ctx, db, "task_dependencies", {"deleted_at_ms"}, now);
       }},
      {"teammates",
       [](const base::Ctx& ctx, Executor& db, int64_t now) { return CopyByName(ctx, db, "teammates", {}, now); }},
      {"users",
       [](const base::Ctx&, Executor&, int64_t) -> base::Result<std::string> {
         return Fixed(
             "INSERT INTO main.users (uuid, name, account_type, created_at, updated_at) SELECT uuid, name, "
             "account_type, created_at, updated_at FROM old.users ORDER BY id");
       }},
      {"user_bindings",
       [](const base::Ctx& ctx, Executor& db, int64_t now) { return CopyByName(ctx, db, "user_bindings", {}, now); }},
      {"settings",
       [](const base::Ctx&, Executor&, int64_t) -> base::Result<std::string> {
         // `WHERE true` is there for SQLite's parser: after a SELECT without WHERE, the ON of ON
         // CONFLICT would be read as a join condition. The upsert lets the old value win over a
         // row that already holds the key; that row keeps its uuid.
         return Fixed(
             "INSERT INTO main.settings (uuid, key, value, created_at, updated_at) SELECT uuid, key, value, "
             "updated_at, updated_at FROM old.settings WHERE true ON CONFLICT(key) DO UPDATE SET "
             "value = excluded.value, created_at = excluded.created_at, updated_at = excluded.updated_at");
       }},
      {"task_drafts",
       [](const base::Ctx&, Executor&, int64_t now) -> base::Result<std::string> {
         return base::Sprintf(
             "INSERT INTO main.task_drafts (uuid, task_uuid, description, created_at, updated_at, deleted_at) SELECT "
             "uuid, task_uuid, description, created_at, updated_at, %s FROM old.task_drafts ORDER BY id",
             NormalizedDeletion("deleted_at", now));
       }},
      {"chat_session",
       [](const base::Ctx&, Executor&, int64_t now) -> base::Result<std::string> {
         // The id is carried over because chat_history.session_id refers to it; renumbering would
         // part messages from their sessions.
         return base::Sprintf(
             "INSERT INTO main.chat_session (id, uuid, title, share_card, created_at, updated_at, deleted_at) SELECT "
             "id, uuid, title, share_card, created_at, updated_at, %s FROM old.chat_session",
             NormalizedDeletion("deleted_at", now));
       }},
      {"chat_history",
       [](const base::Ctx&, Executor&, int64_t now) -> base::Result<std::string> {
         // The old id becomes the uuid, with a random one where it is NULL. A role outside the
         // three, NULL included, falls through to ELSE and becomes 'user'. ORDER BY rowid keeps
         // the messages in their stored order.
         return base::Sprintf(
             "INSERT INTO main.chat_history (uuid, role, content, segments, task_refs, metadata, session_id, "
             "created_at, compressed, compressed_summary, source, actions, updated_at) SELECT "
             "COALESCE(id, lower(hex(randomblob(16)))), CASE WHEN role IN ('user', 'assistant', 'system') THEN role "
             "ELSE 'user' END, content, segments, task_refs, metadata, session_id, created_at, COALESCE(compressed, "
             "0), COALESCE(compressed_summary, ''), COALESCE(source, 'api'), COALESCE(actions, ''), "
             "COALESCE(created_at, %d) FROM old.chat_history ORDER BY rowid",
             now);
       }},
  };
  return steps;
}

// The tables whose row counts must agree after the copy.
constexpr std::string_view kValidated[] = {
    "tasks",         "task_tree",      "task_dependencies", "task_tags",        "task_emojis", "task_references",
    "tags",          "tag_tombstones", "task_comments",     "task_change_logs", "settings",    "users",
    "user_bindings", "teammates",      "task_drafts",       "chat_session",     "chat_history"};

// A consistency count that is run on both sides. `tables` names what the query reads, and the
// check is skipped unless the old database has them all.
struct RelationCheck {
  std::string_view name;
  std::vector<std::string_view> tables;
  std::string_view countFormat;  // %s: the schema
};

// The counts need not be 0. validateRebuilt compares old with new, so three orphans before and
// three after pass with a warning, while three and four fail.
const std::vector<RelationCheck>& RelationChecks() {
  static const std::vector<RelationCheck>& checks = *new std::vector<RelationCheck>{
      {"孤儿树行（有 task_tree 没 tasks）",
       {"task_tree", "tasks"},
       "SELECT COUNT(*) FROM %[1]s.task_tree tt WHERE NOT EXISTS (SELECT 1 FROM %[1]s.tasks t WHERE t.uuid = "
       "tt.task_uuid)"},
      {"孤儿任务（有 tasks 没 task_tree）",
       {"tasks", "task_tree"},
       "SELECT COUNT(*) FROM %[1]s.tasks t WHERE NOT EXISTS (SELECT 1 FROM %[1]s.task_tree tt WHERE tt.task_uuid = "
       "t.uuid)"},
      {"根节点 depth 不是 0",
       {"task_tree"},
       "SELECT COUNT(*) FROM %[1]s.task_tree WHERE parent_task_uuid IS NULL AND depth != 0"},
      {"孤儿聊天消息（session_id 指向不存在的会话）",
       {"chat_history", "chat_session"},
       "SELECT COUNT(*) FROM %[1]s.chat_history h WHERE h.session_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM "
       "%[1]s.chat_session s WHERE s.id = h.session_id)"},
  };
  return checks;
}

std::string InSchema(std::string_view format, std::string_view schema) {
  std::string out(format);
  // Plain text replacement of a five-character marker: `FROM %[1]s.tasks` becomes `FROM
  // old.tasks`. The search resumes at the inserted name, which ends only because the schema name
  // holds no marker itself.
  for (size_t pos = out.find("%[1]s"); pos != std::string::npos; pos = out.find("%[1]s", pos))
    out.replace(pos, 5, schema);
  return out;
}

// Checkpoints the old file so that it holds every committed page; the busy
// count tells whether another writer kept part of it in its log.
base::Result<int64_t> CheckpointOld(const base::Ctx& ctx, const std::string& path) {
  auto db = Db::Connect(path, ConnectOptions{.readOnly = false, .create = false});
  if (!db) return base::Fail(db.error());
  base::Result<int64_t> busy = base::Fail("not run");
  // Without a wait, a checkpoint that meets another connection at work would give up at once.
  if (auto r = (*db)->exec(ctx, base::Sprintf("PRAGMA busy_timeout = %d", kBusyTimeoutMs)); !r) {
    busy = base::Fail(r.error());
  } else if (auto row = (*db)->queryRow(ctx, "PRAGMA wal_checkpoint(TRUNCATE)"); !row) {
    busy = base::Fail(row.error());
  } else {
    // Column 0 of the checkpoint's row is its busy flag: 0 when it ran to the end, 1 when
    // something blocked it.
    busy = row->int64(0);
  }
  auto closed = (*db)->close();
  // An earlier error says more than a failed close, so the close is reported only when the
  // checkpoint query itself succeeded.
  if (busy && !closed) return base::Fail(closed.error());
  return busy;
}

// Prefers the caller's box and otherwise makes one on the default key path. Null means that no key
// path is known; copyLegacyAIConfig then carries the key over unsealed.
std::shared_ptr<crypto::SecretBox> BoxOf(const RebuildOptions& opts) {
  if (opts.box) return opts.box;
  const std::string path = crypto::DefaultKeyPath();
  if (path.empty()) return nullptr;
  return std::make_shared<crypto::SecretBox>(path);
}

// The user's pre-upgrade copy of the old file, then the working copy the rebuild starts from,
// both read from the old file without writing to it (its log is only checkpointed).
base::Status copyForRebuild(const base::Ctx& ctx, const std::string& path, const std::string& source) {
  auto db = Db::Connect(path, ConnectOptions{.readOnly = false, .create = false});
  if (!db) return base::Fail(base::Errorf("打开旧库：%w", db.error()));
  base::Status st;
  if (auto r = (*db)->exec(ctx, base::Sprintf("PRAGMA busy_timeout = %d", kBusyTimeoutMs)); !r) {
    st = base::Fail(base::Errorf("设置 busy_timeout：%w", r.error()));
  } else {
    std::optional<base::Error> failed;
    // The user's copy comes first. If it fails, no working copy is made and the rebuild ends with
    // the old file still in place.
    backupBeforeMigrate(ctx, **db, &failed);
    if (failed) {
      st = base::Fail(*failed);
    } else if (auto s = snapshotDatabase(ctx, **db, source, source); !s) {
      st = base::Fail(base::Errorf("复制旧库：%w", s.error()));
    }
  }
  (void)(*db)->close();
  return st;
}

// Makes the rebuilt file whole on its own before it is renamed: its log written back into it
// and gone, the file closed and flushed. A log left beside it would not follow the rename.
base::Status settleRebuilt(const base::Ctx& ctx, Db& fresh, const std::string& temp) {
  // The order counts: checkpoint while the connection is open, close it, look for leftover log
  // bytes, and flush last so that the finished file is what reaches the disk.
  auto row = fresh.queryRow(ctx, "PRAGMA wal_checkpoint(TRUNCATE)");
  if (!row) return base::Fail(base::Errorf("临时库写回日志：%w", row.error()));
  if (row->int64(0) != 0) return base::Fail(base::Errorf("临时库写回日志未完成（busy=%d）", row->int64(0)));
  if (auto s = fresh.close(); !s) return base::Fail(base::Errorf("关闭临时库：%w", s.error()));
  struct stat st {};
  // An absent log makes stat fail and passes, as does one of 0 bytes. A log with content means
  // that pages may still lie outside the file about to be renamed.
  if (::stat((temp + "-wal").c_str(), &st) == 0 && st.st_size > 0)
    return base::Fail(base::Errorf("关闭临时库后日志仍有 %d 字节", static_cast<int64_t>(st.st_size)));
  if (auto s = syncPath(temp); !s) return base::Fail(base::Errorf("刷写临时库：%w", s.error()));
  return {};
}

// The copies the steps of the working copy made of it (the version-10 and version-51 ones)
// are the user's copies of the old file: they take its name.
void keepSourceBackups(const base::Ctx& ctx, const std::string& source, const std::string& path) {
  const fs::path src(source);
  const fs::path dir = src.has_parent_path() ? src.parent_path() : fs::path(".");
  const std::string prefix = src.filename().string() + ".v";
  const std::string to = fs::path(path).filename().string() + ".v";
  std::error_code ec;
  // Renaming inside the loop would change the folder while it is being listed, so the pairs are
  // gathered first. With source `s.db` and path `main.db`, `s.db.v10-x` is paired with
  // `main.db.v10-x`.
  std::vector<std::pair<fs::path, fs::path>> moves;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    // Names with `-tmp` are not carried over; RemoveCopiesOf at the end deletes them.
    if (!name.starts_with(prefix) || name.find("-tmp") != std::string::npos) continue;
    moves.emplace_back(entry.path(), dir / (to + name.substr(prefix.size())));
  }
  for (const auto& [from, dst] : moves) {
    // A file already standing under the target name is not overwritten.
    if (entryExists(dst.string()) || !renameDurably(from.string(), dst.string())) {
      tclog::WithContext(ctx).Warn("rebuild: 旧库副本未能改名", "path", from.string());
      RemoveIfPresent(from.string());
    }
  }
  RemoveCopiesOf(source);
}

}  // namespace

// The bounds are inclusive: 1 and 68 are rebuilt, while 0 and 69 are not.
bool LayoutNeedsRebuild(int64_t version) {
  return version > 0 && version <= kLastLegacyVersion;
}

base::Result<int64_t> readSchemaVersion(const base::Ctx& ctx, const std::string& path) {
  // Read-only by flag and the path taken literally, never parsed as a URI.
  auto db = Db::Connect(path, ConnectOptions{.readOnly = true, .create = false});
  if (!db) return base::Fail(db.error());
  // COALESCE turns an empty version table into 0, while a missing table is an error.
  // rebuildIfNeeded leaves the file alone in both cases.
  auto v = (*db)->scalar<int64_t>(ctx, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  (void)(*db)->close();
  if (!v) return base::Fail(v.error());
  return *v;
}

// Takes a dsn and normalises it, unlike the lower-case function above, which wants a plain file
// path. A dsn without a file behind it is an error here, whereas rebuildIfNeeded treats the same
// case as nothing to do.
base::Result<int64_t> ReadSchemaVersion(const base::Ctx& ctx, const std::string& dsn) {
  const NormalizedPath n = normalizeLocalPath(ctx, dsn);
  if (n.inMemory || n.path.empty()) return base::Fail(base::Errorf("内存库没有文件可读版本（%q）", dsn));
  return readSchemaVersion(ctx, n.path);
}

// Looks in the attached schema, so without an attachment named `old` the query itself fails; a
// table that is merely absent gives false.
base::Result<bool> legacyTableExists(const base::Ctx& ctx, Executor& db, std::string_view table) {
  auto n = db.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM old.sqlite_master WHERE type = 'table' AND name = ?", {table});
  if (!n) return base::Fail(n.error());
  return *n > 0;
}

base::Status setForeignKeys(const base::Ctx& ctx, Executor& db, bool on) {
  const int want = on ? 1 : 0;
  if (auto r = db.exec(ctx, base::Sprintf("PRAGMA foreign_keys = %d", want)); !r)
    return base::Fail(base::Errorf("设置 foreign_keys=%d：%w", want, r.error()));
  auto got = db.scalar<int64_t>(ctx, "PRAGMA foreign_keys");
  if (!got) return base::Fail(base::Errorf("回读 foreign_keys：%w", got.error()));
  if (*got != want)
    return base::Fail(base::Errorf("foreign_keys 回读为 %d，期望 %d（在事务里设置会静默无效）", *got, want));
  return {};
}

// Counts rows with a non-NULL deleted_at in `old` and in `main`. The table name is joined into the
// SQL text, so it has to come from a fixed list such as the one in validateRebuilt, and the table
// must have that column on both sides.
base::Result<SoftDeleteCounts> softDeleteCounts(const base::Ctx& ctx, Executor& db, std::string_view table) {
  SoftDeleteCounts out;
  const std::string t(table);
  auto o = db.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM old.\"" + t + "\" WHERE deleted_at IS NOT NULL");
  if (!o) return base::Fail(base::Errorf("%s 旧库软删计数：%w", table, o.error()));
  auto n = db.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM main.\"" + t + "\" WHERE deleted_at IS NOT NULL");
  if (!n) return base::Fail(base::Errorf("%s 新库软删计数：%w", table, n.error()));
  out.oldRows = *o;
  out.newRows = *n;
  return out;
}

// Returns true when the migrated file already has the current layout, which tells the caller that
// no rebuild is needed. It writes to the file at `path`, which is why rebuildIfNeeded hands it the
// working copy and not the live file.
base::Result<bool> normalizeLegacyForRebuild(const base::Ctx& ctx, const std::string& path, const Printer& print,
                                             bool workingCopy) {
  auto db = Db::Connect(path, ConnectOptions{.readOnly = false, .create = false});
  if (!db) return base::Fail(base::Errorf("打开旧库：%w", db.error()));
  bool closed = false;
  auto close = [&]() -> base::Status {
    // Set before the call, so that the guard below does not try a failed close a second time.
    closed = true;
    return (*db)->close();
  };
  // Covers the early returns, where the close result is dropped. The regular path closes
  // explicitly because a close error has to be reported there.
  struct CloseOnExit {
    std::function<void()> fn;
    ~CloseOnExit() { fn(); }
  } onExit{[&] {
    if (!closed) (void)close();
  }};
  if (auto r = (*db)->exec(ctx, base::Sprintf("PRAGMA busy_timeout = %d", kBusyTimeoutMs)); !r)
    return base::Fail(base::Errorf("设置 busy_timeout：%w", r.error()));
  // A working copy commits through a rollback journal: once closed, the file holds all of it,
  // with no log of its own that a rename would leave behind.
  if (workingCopy) {
    auto mode = (*db)->scalar<std::string>(ctx, "PRAGMA journal_mode = DELETE");
    if (!mode) return base::Fail(base::Errorf("设置 journal_mode：%w", mode.error()));
  }
  MigrateOptions opts;
  // With this limit the migrations stop at version 66; the fresh database in rebuildIfNeeded is
  // migrated without one.
  opts.limit = kNormalizeLimit;
  opts.print = print;
  // copyForRebuild has already taken the user's copy before a working copy gets here, so no
  // further backup is asked for.
  opts.backup = !workingCopy;
  if (auto s = migrate(ctx, **db, opts); !s)
    return base::Fail(base::Errorf("把旧库迁到 V%d：%w", kNormalizeLimit, s.error()));
  // Asked before the close, since it needs the connection.
  const bool target = targetSchemaInPlace(ctx, **db);
  if (auto s = close(); !s) return base::Fail(base::Errorf("关闭旧库：%w", s.error()));
  return target;
}

// Derives the task rows of entity_tags from task_tags and tasks, so it must run after both have
// been copied into `main`. Edges without a task are counted, logged and then dropped by the inner
// join; validateRebuilt leaves them out of its expected count in the same way.
base::Status backfillRebuiltEntityTags(const base::Ctx& ctx, Db& db) {
  auto has =
      db.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM main.sqlite_master WHERE type = 'table' AND name = 'task_tags'");
  if (!has) return base::Fail(base::Errorf("回填 entity_tags：探测 task_tags: %w", has.error()));
  if (*has == 0) return {};
  auto orphans = db.scalar<int64_t>(ctx,
                                    "SELECT COUNT(*) FROM main.task_tags tt LEFT JOIN main.tasks t ON t.uuid = "
                                    "tt.task_uuid WHERE t.uuid IS NULL");
  if (!orphans) return base::Fail(base::Errorf("回填 entity_tags：统计无主边: %w", orphans.error()));
  if (*orphans > 0) tclog::WithContext(ctx).Warn("rebuild: 跳过无主任务的打标边", "count", *orphans);

  // The edges are read in full before the transaction starts, and the block below ends the query
  // first, so no open cursor spans the inserts. Memory use grows with the number of edges.
  std::vector<V72Edge> edges;
  {
    auto rows = db.query(ctx,
                         "SELECT tt.task_uuid, tt.tag_uuid, tt.created_at, tt.updated_at, COALESCE(t.field_hlc, '') "
                         "FROM main.task_tags tt JOIN main.tasks t ON t.uuid = tt.task_uuid "
                         "ORDER BY tt.task_uuid, tt.tag_uuid");
    if (!rows) return base::Fail(base::Errorf("回填 entity_tags：读任务边: %w", rows.error()));
    while (true) {
      auto more = rows->next();
      if (!more) return base::Fail(base::Errorf("回填 entity_tags：读任务边行: %w", more.error()));
      if (!*more) break;
      V72Edge e;
      if (auto s = rows->row().scan(e.taskUUID, e.tagUUID, e.createdAt, e.updatedAt, e.fieldHLC); !s)
        return base::Fail(base::Errorf("回填 entity_tags：读任务边行: %w", s.error()));
      edges.push_back(std::move(e));
    }
  }
  // One transaction for the whole fill: the rows are the same, the disk is spared.
  return db.transaction(ctx, [&](Tx& tx) -> base::Status {
    std::string lastTask, stampText;
    for (const auto& e : edges) {
      // Edges arrive sorted by task, so the stamp is computed once for each run of equal uuids:
      // edges A, A, B call v72StampOf twice. The test for an empty stamp covers a first edge whose
      // uuid equals the initial empty lastTask.
      if (e.taskUUID != lastTask || stampText.empty()) {
        stampText = v72StampOf(ctx, e.taskUUID, e.fieldHLC);
        lastTask = e.taskUUID;
      }
      auto stamp = domain::ParseHLC(ctx, stampText);
      if (!stamp) return base::Fail(base::Errorf("回填 entity_tags：解析 %s 的戳: %w", e.taskUUID, stamp.error()));
      // OR IGNORE passes over an edge that breaks a uniqueness rule instead of ending the
      // transaction; the edge count in validateRebuilt shows whether one went missing that way.
      auto r =
          tx.exec(ctx,
                  "INSERT OR IGNORE INTO main.entity_tags (entity_type, entity_uuid, tag_uuid, deleted_at, hlc_ms, "
                  "hlc_counter, hlc_node, sync_state, created_at, updated_at) "
                  "VALUES ('task', ?, ?, NULL, ?, ?, ?, 0, ?, ?)",
                  {e.taskUUID, e.tagUUID, stamp->MS, stamp->Counter, stamp->Node, e.createdAt, e.updatedAt});
      if (!r) return base::Fail(base::Errorf("回填 entity_tags %s/%s: %w", e.taskUUID, e.tagUUID, r.error()));
    }
    return {};
  });
}

// Moves row 1 of the old ai_config into three settings keys. copyLegacyData calls it after the
// settings table has been copied, so these values replace those copied under the same keys. A
// missing table or a missing row is a success with nothing written.
base::Status copyLegacyAIConfig(const base::Ctx& ctx, Executor& db, int64_t now, const RebuildOptions& opts) {
  auto exists = legacyTableExists(ctx, db, "ai_config");
  if (!exists) return base::Fail(base::Errorf("探测旧表 ai_config：%w", exists.error()));
  if (!*exists) return {};
  auto row = db.queryRow(ctx, "SELECT provider, api_key, model, updated_at FROM old.ai_config WHERE id = 1");
  if (!row) {
    if (row.error().is(ErrNoRows)) return {};
    return base::Fail(base::Errorf("读旧 ai_config：%w", row.error()));
  }
  std::string provider = row->text(0), apiKey = row->text(1);
  const std::string model = row->text(2);
  int64_t at = row->int64(3);
  // A time of 0 or below gives way to `now`, so the settings rows never carry such a value.
  if (at <= 0) at = now;
  if (provider.empty()) provider = "deepseek";
  if (!apiKey.empty()) {
    auto box = BoxOf(opts);
    // A missing box is turned into an error value, so that it and a failed Seal share the one
    // branch that keeps the key as it is.
    auto sealed = box ? box->Seal("ai.api_key", apiKey) : base::Result<std::string>(base::Fail("no key file"));
    if (sealed) {
      apiKey = *sealed;
    } else {
      // A plain value is still read and sealed on its next write.
      tclog::WithContext(ctx).Warn("rebuild: ai.api_key 未能加密，按原样搬入", "error", sealed.error());
    }
  }
  // The pairs hold views, so provider, apiKey and model must stay unchanged while the loop runs.
  // apiKey has its final value, sealed or plain, by this point.
  for (const auto& [key, value] : {std::pair<std::string_view, std::string_view>{"ai.provider", provider},
                                   {"ai.api_key", apiKey},
                                   {"ai.model", model}}) {
    // On an existing key only value and updated_at change; the row keeps its uuid and created_at.
    auto r = db.exec(ctx,
                     "INSERT INTO main.settings (uuid, key, value, created_at, updated_at) "
                     "VALUES (lower(hex(randomblob(16))), ?, ?, ?, ?) "
                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
                     {key, value, at, at});
    if (!r) return base::Fail(base::Errorf("写 settings %s：%w", key, r.error()));
  }
  return {};
}

// Fills `main` from `old` table by table, then derives the tag edges and the AI settings from what
// was copied. One `now` serves the whole run, so the times it fills in are equal across tables. No
// common transaction is opened here: an error can leave earlier tables filled, and rebuildIfNeeded
// then discards the temporary file as a whole.
base::Status copyLegacyData(const base::Ctx& ctx, Db& db, const RebuildOptions& opts) {
  const int64_t now = domain::NowStorage(ctx);
  // The checks stay off during the copy because enforcement would refuse a row whose parent is
  // missing or not yet copied, and inherited orphans are meant to be carried over.
  if (auto s = setForeignKeys(ctx, db, false); !s) return s;
  // Switches the checks back on when an error returns early. On success it is disarmed, because a
  // destructor could not report that the switch failed.
  struct FkOn {
    const base::Ctx& ctx;
    Db& db;
    bool armed = true;
    ~FkOn() {
      if (armed) (void)setForeignKeys(ctx, db, true);
    }
  } fkOn{ctx, db};

  auto chat = legacyTableExists(ctx, db, "chat_history");
  if (!chat) return base::Fail(base::Errorf("探测旧表 %s：%w", "chat_history", chat.error()));
  if (*chat) {
    // Counted only for the log; the copy statement itself maps these rows to 'user'. COALESCE
    // makes a NULL role count, since NULL NOT IN (...) is NULL and the row would be left out.
    auto odd = db.scalar<int64_t>(
        ctx, "SELECT COUNT(*) FROM old.chat_history WHERE COALESCE(role, '') NOT IN ('user', 'assistant', 'system')");
    if (!odd) return base::Fail(base::Errorf("统计 chat_history 的异常 role：%w", odd.error()));
    if (*odd > 0)
      tclog::WithContext(ctx).Warn("rebuild: chat_history 里 role 不在新结构允许的三种之内，按 user 搬", "rows", *odd);
  }
  for (const auto& step : CopyList()) {
    auto exists = legacyTableExists(ctx, db, step.table);
    if (!exists) return base::Fail(base::Errorf("探测旧表 %s：%w", step.table, exists.error()));
    // A table that the old file lacks is passed over here, but validateRebuilt fails on it when it
    // is in kValidated.
    if (!*exists) continue;
    auto sql = step.sql(ctx, db, now);
    if (!sql) return base::Fail(base::Errorf("复制 %s 失败：%w", step.table, sql.error()));
    if (auto r = db.exec(ctx, *sql); !r) return base::Fail(base::Errorf("复制 %s 失败：%w", step.table, r.error()));
  }
  if (auto s = backfillRebuiltEntityTags(ctx, db); !s) return s;
  if (auto s = copyLegacyAIConfig(ctx, db, now, opts); !s) return s;
  fkOn.armed = false;
  return setForeignKeys(ctx, db, true);
}

// Decides whether the swap may go ahead, so it must run while `old` is still attached. Lost or
// extra rows, a failed integrity check and a changed relation count are errors; differing
// soft-delete counts and inherited orphans are only logged.
base::Status validateRebuilt(const base::Ctx& ctx, Executor& db) {
  auto log = tclog::WithContext(ctx);
  for (std::string_view table : kValidated) {
    auto exists = legacyTableExists(ctx, db, table);
    if (!exists) return base::Fail(base::Errorf("探测旧表 %s：%w", table, exists.error()));
    if (!*exists) return base::Fail(base::Errorf("旧库缺少表 %s，未复制任何数据即无法校验", table));
    const std::string t(table);
    auto o = db.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM old.\"" + t + "\"");
    if (!o) return base::Fail(base::Errorf("%s 旧表计数：%w", table, o.error()));
    auto n = db.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM main.\"" + t + "\"");
    if (!n) return base::Fail(base::Errorf("%s 新表计数：%w", table, n.error()));
    if (table == "settings") {
      // settings may grow because copyLegacyAIConfig can add keys: 10 old rows and 13 new ones
      // pass. Added rows could hide a lost one, so the keys are compared as well.
      if (*n < *o) return base::Fail(base::Errorf("settings 行数变少：旧 %d / 新 %d", *o, *n));
      auto missing = db.scalar<int64_t>(
          ctx, "SELECT COUNT(*) FROM (SELECT key FROM old.settings EXCEPT SELECT key FROM main.settings)");
      if (!missing) return base::Fail(base::Errorf("settings 键比对：%w", missing.error()));
      if (*missing > 0) return base::Fail(base::Errorf("settings 有 %d 个键没搬过来", *missing));
      continue;
    }
    if (*o != *n) return base::Fail(base::Errorf("%s 行数不一致：旧 %d / 新 %d", table, *o, *n));
  }

  auto edges = db.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM main.entity_tags WHERE entity_type = 'task'");
  if (!edges) return base::Fail(base::Errorf("entity_tags 回填核对：%w", edges.error()));
  // Edges without a task are excluded here as they were in the backfill: 10 task_tags rows, one of
  // them orphaned, call for 9 edges.
  auto tagged = db.scalar<int64_t>(
      ctx,
      "SELECT COUNT(*) FROM main.task_tags tt WHERE EXISTS (SELECT 1 FROM main.tasks t WHERE t.uuid = tt.task_uuid)");
  if (!tagged) return base::Fail(base::Errorf("entity_tags 回填核对：%w", tagged.error()));
  if (*edges != *tagged)
    return base::Fail(base::Errorf("entity_tags 任务边数 %d 与 task_tags 的 %d 行不一致", *edges, *tagged));

  for (std::string_view table : {"tasks", "task_references", "task_drafts", "chat_session"}) {
    auto exists = legacyTableExists(ctx, db, table);
    if (!exists) return base::Fail(base::Errorf("探测旧表 %s：%w", table, exists.error()));
    if (!*exists) continue;
    // NormalizedDeletion keeps NULL as NULL and gives every other value a number, so equal counts
    // are expected. A difference is logged and does not stop the rebuild.
    auto counts = softDeleteCounts(ctx, db, table);
    if (!counts) return base::Fail(counts.error());
    if (counts->oldRows != counts->newRows)
      log.Warn("rebuild: 软删时间归一后行数变少 —— 这些已删记录在升级后变成了未删", "table", std::string(table),
               "old_rows", counts->oldRows, "new_rows", counts->newRows);
  }

  auto integrity = db.scalar<std::string>(ctx, "PRAGMA main.integrity_check");
  if (!integrity) return base::Fail(base::Errorf("integrity_check: %w", integrity.error()));
  if (*integrity != "ok") return base::Fail(base::Errorf("integrity_check 返回 %q", *integrity));

  for (const auto& check : RelationChecks()) {
    bool all = true;
    for (std::string_view table : check.tables) {
      auto exists = legacyTableExists(ctx, db, table);
      if (!exists) return base::Fail(base::Errorf("%s：探测旧表 %s：%w", check.name, table, exists.error()));
      all = all && *exists;
    }
    if (!all) continue;
    auto o = db.scalar<int64_t>(ctx, InSchema(check.countFormat, "old"));
    if (!o) return base::Fail(base::Errorf("%s（旧库）：%w", check.name, o.error()));
    auto n = db.scalar<int64_t>(ctx, InSchema(check.countFormat, "main"));
    if (!n) return base::Fail(base::Errorf("%s（新库）：%w", check.name, n.error()));
    if (*o != *n) return base::Fail(base::Errorf("%s：旧 %d 行 / 新 %d 行，映射前后不一致", check.name, *o, *n));
    if (*o > 0) log.Warn("rebuild: 旧库本来就有这条不一致，按原样搬过去", "check", std::string(check.name), "rows", *o);
  }
  return {};
}

// Narrower than RemoveCopiesOf: a name must have the `.v` prefix and also contain `-backup-`. A
// folder that cannot be listed is passed over without an error.
void removeTempBackups(const base::Ctx&, const std::string& tempPath) {
  const fs::path p(tempPath);
  const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
  const std::string prefix = p.filename().string() + ".v";
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  std::vector<fs::path> doomed;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && name.find("-backup-") != std::string::npos) doomed.push_back(entry.path());
  }
  for (const auto& d : doomed) fs::remove(d, ec);
}

// Has to run before the database is opened for work: the file is replaced by a rename, so a
// connection made earlier would stay on the replaced file. Success does not mean that a rebuild
// took place; it is also the answer for an in-memory database, a missing file and a version
// outside the range.
base::Status rebuildIfNeeded(const base::Ctx& ctx, const std::string& dsn, const RebuildOptions& opts) {
  auto log = tclog::WithContext(ctx);
  const NormalizedPath n = normalizeLocalPath(ctx, dsn);
  if (n.inMemory || n.path.empty()) return {};
  const std::string& path = n.path;
  const std::string backup = PreRebuildBackupPath(path);
  const std::string temp = RebuildTempPath(path);
  const std::string source = RebuildSourcePath(path);

  if (!entryExists(path)) {
    if (!entryExists(backup)) return {};
    // Only a rebuild caught between its two renames leaves the new file
    // beside the backup; a missing database on its own is a fresh start and
    // must not bring an old one back.
    if (!entryExists(temp)) {
      log.Warn("rebuild: 正式库不存在，旧的 .pre-rebuild.bak 不自动还原", "path", path, "backup", backup);
      return {};
    }
    // The restored file goes through the version check below like any other. If its version still
    // calls for a rebuild, the rebuild starts afresh after the leftover temporary file is removed.
    if (auto s = Rename(backup, path); !s)
      return base::Fail(base::Errorf("把中断留下的 %s 还原成正式库：%w", backup, s.error()));
    log.Warn("上次重建在换名中途中断，已把 .pre-rebuild.bak 还原为正式库", "path", path);
  }

  auto version = readSchemaVersion(ctx, path);
  // An unreadable version is no failure here: the file stays as it is and the caller goes on.
  if (!version) return {};
  if (!LayoutNeedsRebuild(*version)) return {};

  // Until the new file replaces it in one rename, the old file is only read: the steps that
  // bring it to the rebuild's starting version run on a copy of it, and every failure on the
  // way leaves the old file as it was, with nothing of the attempt beside it.
  std::shared_ptr<Db> fresh;
  // Shared by the failing steps below, and also called with a throwaway error to clear an earlier
  // attempt's leftovers and to finish when no rebuild is needed. The connection is closed before
  // its files are removed. Neither `path` nor `backup` is touched, so a caller that has already
  // made the backup removes it itself.
  auto cleanup = [&](base::Error e) -> base::Status {
    if (fresh) (void)fresh->close();
    fresh.reset();
    RemoveWithSideFiles(temp);
    RemoveWithSideFiles(source);
    removeTempBackups(ctx, temp);
    RemoveCopiesOf(source);
    return base::Fail(std::move(e));
  };
  (void)cleanup(base::Error("leftovers"));

  if (auto s = copyForRebuild(ctx, path, source); !s) return cleanup(s.error());
  {
    auto target = normalizeLegacyForRebuild(ctx, source, opts.print, true);
    if (!target) return cleanup(target.error());
    // The copy turned out to hold the current layout: the file needs no rebuild.
    if (*target) {
      (void)cleanup(base::Error("no rebuild"));
      return {};
    }
    // Read anew because the copy has been migrated: one that began at 30 should now read 66, while
    // one at 67 or 68 keeps its number. Any other value stops the rebuild before a row is copied.
    auto again = readSchemaVersion(ctx, source);
    if (!again) return cleanup(base::Errorf("读回旧库版本：%w", again.error()));
    if (*again < kNormalizeLimit || *again > kLastLegacyVersion)
      return cleanup(base::Errorf("旧库归一到重建起点之后读回 V%d，不在 V%d..V%d 之间", *again, kNormalizeLimit,
                                  kLastLegacyVersion));
  }

  auto opened = openDB(ctx, temp, false);
  if (!opened) return cleanup(base::Errorf("打开临时库：%w", opened.error()));
  fresh = *opened;
  MigrateOptions mopts;
  mopts.print = opts.print;
  if (auto s = migrate(ctx, *fresh, mopts); !s) return cleanup(base::Errorf("临时库迁移失败：%w", s.error()));
  // A migration that reports success is not taken as proof; the layout itself is checked before
  // the copy starts.
  if (!targetSchemaInPlace(ctx, *fresh)) return cleanup(base::Error("临时库没有跑到目标结构"));
  // The working copy is attached here, not the live file, and the name `old` must match the SQL of
  // the copy and check functions.
  if (auto r = fresh->exec(ctx, "ATTACH DATABASE ? AS old", {source}); !r)
    return cleanup(base::Errorf("attach 旧库：%w", r.error()));
  if (auto s = copyLegacyData(ctx, *fresh, opts); !s) return cleanup(base::Errorf("复制数据：%w", s.error()));
  if (auto s = validateRebuilt(ctx, *fresh); !s) return cleanup(base::Errorf("校验失败：%w", s.error()));
  // Lets go of the working copy, which is renamed to the backup name below.
  if (auto r = fresh->exec(ctx, "DETACH DATABASE old"); !r) return cleanup(base::Errorf("detach 旧库：%w", r.error()));
  if (auto s = settleRebuilt(ctx, *fresh, temp); !s) return cleanup(s.error());
  // settleRebuilt has closed the connection; dropping the pointer keeps cleanup from closing it
  // again.
  fresh.reset();

  // The old file's log must be empty before another file takes its name: SQLite would read it
  // as the new file's.
  auto busy = CheckpointOld(ctx, path);
  if (!busy) return cleanup(base::Errorf("checkpoint 旧库：%w", busy.error()));
  // A non-zero flag means that another connection kept the checkpoint from finishing, so the swap
  // is called off while the old file still has its name.
  if (*busy != 0) return cleanup(base::Errorf("checkpoint 旧库仍有写者持锁（busy=%d）", *busy));
  RemoveIfPresent(backup);
  // The backup is the working copy, at version 66 to 68, and not the file as it stood at the
  // start. The file at `path` keeps its name until the next rename.
  if (auto s = renameDurably(source, backup); !s) {
    RemoveIfPresent(backup);
    return cleanup(base::Errorf("旧库改名：%w", s.error()));
  }
  // The old file keeps every secret it ever held: readable by its owner only.
  (void)::chmod(backup.c_str(), 0600);
  // One rename puts the new file in the old one's place: the name holds the one or the other.
  if (auto s = renameFile(temp, path); !s) {
    // The old file is still at `path`, so the backup is withdrawn along with the temporary files.
    RemoveIfPresent(backup);
    return cleanup(base::Errorf("新库改名：%w", s.error()));
  }
  // These side files belong to the replaced database and must be gone before anything opens the
  // new one under the same name.
  RemoveIfPresent(path + "-wal");
  RemoveIfPresent(path + "-shm");
  // The new file is already in place, so a failure from here on is logged and not returned.
  if (auto s = syncFolderOf(path); !s) log.Warn("rebuild: 换名后刷写文件夹失败", "path", path, "error", s.error());
  // Only after the swap do the copies made during the migration take the live file's name; on a
  // failure cleanup deletes them with the working copy.
  keepSourceBackups(ctx, source, path);
  removeTempBackups(ctx, temp);
  log.Info("schema rebuild done", "from", int64_t{kNormalizeLimit}, "backup", backup);
  return {};
}

}  // namespace vostrel::sqlite
