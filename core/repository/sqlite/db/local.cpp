/*
 * Keeps a second database file beside the main one and moves the rows of the tables in
 * kLocalTables into it. OpenLocalDatabase drives the sequence: derive the path, set an outdated
 * file aside, open, bring the schema in line with main's, and move the rows; a damaged file is
 * renamed away and the open tried once more. The schema is read from the main database rather than
 * written down here, so main must have its tables before this runs. The move first copies each
 * table and then deletes from main only rows that were read back from the local file. When no
 * local file can be used, the result carries no database and main keeps its rows.
 */
#include "core/repository/sqlite/db/local.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "core/base/floatfmt.h"
#include "core/base/gofmt.h"
#include "core/domain/apptime.h"
#include "core/repository/sqlite/db/mapping.h"
#include "core/repository/sqlite/db/open.h"
#include "core/repository/sqlite/db/schema.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

// Rows per read and per transaction. A table of 1200 rows is copied as 500, 500 and 200, and a
// fourth read that finds nothing ends the loop.
constexpr int64_t kMoveBatch = 500;

// A stat that fails for another reason than a missing file also counts as absent, and callers then
// leave that path alone.
bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

base::Error RenameError(const std::string& path, int err) {
  return base::Errorf("改名 %s：%w", path, base::Error(std::strerror(err)));
}

// Lexical cleaning of a slash-separated path, as Go's path/filepath.Clean does.
std::string CleanPath(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view e = p.substr(i, j - i);
    i = j + 1;
    if (e.empty() || e == ".") continue;
    // A leading .. is kept in a relative path and dropped at the root: ../x stays ../x, while
    // /../x becomes /x. Elsewhere it removes the part before it, so a//b/./../c gives a/c, and
    // a/.. leaves nothing and ends as a single dot.
    if (e == "..") {
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!rooted)
        parts.push_back(e);
      continue;
    }
    parts.push_back(e);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out.push_back('/');
    out.append(parts[k]);
  }
  if (out.empty()) return ".";
  return out;
}

// A dot counts as the start of an extension only after the last slash: /data/app.db becomes
// /data/app_local.db, while /data.d/app becomes /data.d/app_local.
std::string WithLocalSuffix(std::string_view p) {
  const size_t slash = p.rfind('/');
  const size_t dot = p.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return std::string(p) + "_local";
  return std::string(p.substr(0, dot)) + "_local" + std::string(p.substr(dot));
}

std::string Quote(std::string_view name) {
  return QuoteIdent(name);
}

}  // namespace

std::string LocalDBPath(const base::Ctx&, const std::string& mainPath) {
  // An in-memory name has no file to sit beside. In SQLite each plain :memory: connection has a
  // database of its own, so the same name does not lead back to main's data.
  if (mainPath.empty() || mainPath == ":memory:") return mainPath;
  if (mainPath.starts_with("file:")) {
    // The suffix goes on the file part and the query is put back unchanged:
    // file:/data/app.db?mode=ro becomes file:/data/app_local.db?mode=ro.
    std::string_view rest = std::string_view(mainPath).substr(5);
    const size_t q = rest.find('?');
    const std::string_view file = rest.substr(0, q);
    const std::string_view query = q == std::string_view::npos ? std::string_view() : rest.substr(q);
    return "file:" + WithLocalSuffix(file) + std::string(query);
  }
  return WithLocalSuffix(mainPath);
}

// Gives the name to use for stat and rename, and whether the database lives in memory. Plain paths
// come back as they are; only file: URIs lose their prefix and query and get cleaned. For example,
// file:./x/../a.db?cache=shared&mode=memory gives a.db, and the second parameter marks it as in
// memory.
NormalizedPath normalizeLocalPath(const base::Ctx&, const std::string& path) {
  if (!path.starts_with("file:")) return {path, path.starts_with(":memory:")};
  std::string_view rest = std::string_view(path).substr(5);
  const size_t q = rest.find('?');
  const std::string cleaned = CleanPath(rest.substr(0, q));
  bool memory = cleaned.starts_with(":memory:");
  if (q != std::string_view::npos) {
    std::string_view query = rest.substr(q + 1);
    while (!query.empty()) {
      const size_t amp = query.find('&');
      const std::string_view param = query.substr(0, amp);
      const size_t eq = param.find('=');
      if (eq != std::string_view::npos && param.substr(0, eq) == "mode" && param.substr(eq + 1) == "memory")
        memory = true;
      if (amp == std::string_view::npos) break;
      query = query.substr(amp + 1);
    }
  }
  return {cleaned, memory};
}

// Returns the new name of a file that was set aside, or an empty string when nothing was moved. It
// must run before the local database is opened, because it renames the file by path. Only a failed
// rename of the main file is an error; a file that can't be opened or read is left for
// SelfHealLocal.
base::Result<std::string> ResetStaleLocalDB(const base::Ctx& ctx, const std::string& localPath) {
  const NormalizedPath n = normalizeLocalPath(ctx, localPath);
  if (n.inMemory || n.path.empty() || !FileExists(n.path)) return std::string();
  int64_t version = 0;
  {
    // Read-only by flag, the path taken literally (never parsed as a URI).
    auto db = Db::Connect(n.path, ConnectOptions{.readOnly = true});
    if (!db) return std::string();
    auto v = (*db)->scalar<int64_t>(ctx, "PRAGMA user_version");
    (void)(*db)->close();
    if (!v) {
      tclog::WithContext(ctx).Warn("ResetStaleLocalDB: 读 user_version 失败，未搬走，交给 SelfHealLocal", "path",
                                   n.path, "error", v.error());
      return std::string();
    }
    version = *v;
  }
  // A higher version also stays in place; EnsureLocalSchema turns it down later without touching
  // it.
  if (version >= kLocalSchemaVersion) return std::string();
  const std::string target = n.path + ".stale-" + std::to_string(domain::NowStorage(ctx));
  if (std::rename(n.path.c_str(), target.c_str()) != 0) return base::Fail(RenameError(n.path, errno));
  // SQLite finds these files by the database's name plus the suffix. Left behind, an old log would
  // lie next to the new database; renamed to the target plus the same suffix, it still belongs to
  // the file set aside.
  for (std::string_view suffix : {"-wal", "-shm"}) {
    const std::string side = n.path + std::string(suffix);
    if (!FileExists(side)) continue;
    const std::string sideTarget = target + std::string(suffix);
    if (std::rename(side.c_str(), sideTarget.c_str()) != 0)
      tclog::WithContext(ctx).Warn("ResetStaleLocalDB: 侧车改名失败", "path", side, "target", sideTarget, "error",
                                   std::string(std::strerror(errno)));
  }
  return target;
}

// Renames the database and its side files away so that the next open starts with a new file.
// Nothing is deleted. An empty result means there was no file to move.
base::Result<std::string> SelfHealLocal(const base::Ctx& ctx, const std::string& localPath) {
  const NormalizedPath n = normalizeLocalPath(ctx, localPath);
  if (n.inMemory) return base::Fail(base::Errorf("内存库无法自愈（%q）", localPath));
  if (n.path.empty()) return base::Fail(base::Errorf("本地库路径为空，无法自愈（%q）", localPath));
  const std::string target = n.path + ".corrupt-" + std::to_string(domain::NowStorage(ctx));
  bool moved = false;
  // The database itself goes last, so a side file that can't be renamed stops the work while the
  // database still has its own name.
  for (std::string_view suffix : {"-wal", "-shm", ""}) {
    const std::string file = n.path + std::string(suffix);
    if (!FileExists(file)) continue;
    if (std::rename(file.c_str(), (target + std::string(suffix)).c_str()) != 0)
      return base::Fail(RenameError(file, errno));
    moved = true;
  }
  return moved ? target : std::string();
}

base::Result<std::shared_ptr<Db>> OpenLocal(const base::Ctx& ctx, const std::string& localPath) {
  return openDB(ctx, localPath, false);
}

namespace {

struct ColumnDef {
  std::string name;
  std::string type;
  bool notNull = false;
  // The default as SQL text, such as 'info' with its quotes, so it can be pasted into ALTER TABLE
  // as it stands.
  std::optional<std::string> defaultValue;
};

base::Result<std::vector<ColumnDef>> Columns(const base::Ctx& ctx, Db& db, std::string_view table) {
  auto rows = db.queryAll(ctx, "PRAGMA table_info(" + Quote(table) + ")");
  if (!rows) return base::Fail(rows.error());
  std::vector<ColumnDef> out;
  for (const auto& r : *rows) out.push_back(ColumnDef{r.text(1), r.text(2), r.int64(3) != 0, r.optText(4)});
  return out;
}

// Only adds: columns that exist just in the local table stay, and a differing type or default is
// not noticed. After it, the local table has each column that BuildPlan names in its insert.
base::Status AddMissingColumns(const base::Ctx& ctx, Db& local, Db& main, std::string_view table) {
  auto mainCols = Columns(ctx, main, table);
  if (!mainCols) return base::Fail(base::Errorf("读主库列 %s：%w", table, mainCols.error()));
  auto localCols = Columns(ctx, local, table);
  if (!localCols) return base::Fail(base::Errorf("读本地列 %s：%w", table, localCols.error()));
  for (const auto& c : *mainCols) {
    bool present = false;
    for (const auto& l : *localCols) present = present || l.name == c.name;
    if (present) continue;
    std::string def = Quote(c.name) + " " + c.type;
    if (c.notNull) {
      // SQLite refuses to add a NOT NULL column without a default, as the existing rows would have
      // no value for it. Stopping here gives a message that names the column.
      if (!c.defaultValue)
        return base::Fail(base::Errorf("本地补列 %s.%s：主库是 NOT NULL 但没有默认值，无法 ADD COLUMN", table, c.name));
      def += " NOT NULL DEFAULT " + *c.defaultValue;
    } else if (c.defaultValue) {
      def += " DEFAULT " + *c.defaultValue;
    }
    if (auto r = local.exec(ctx, "ALTER TABLE " + Quote(table) + " ADD COLUMN " + def); !r)
      return base::Fail(base::Errorf("本地补列 %s.%s：%w", table, c.name, r.error()));
  }
  return {};
}

// Safe to repeat on a file that is partly set up, since tables, columns, indexes and triggers that
// exist are passed over. `version` is the user_version the caller read before the work began.
base::Status EnsureLocalTables(const base::Ctx& ctx, Db& local, Db& main, int64_t version) {
  for (std::string_view table : kLocalTables) {
    auto n = local.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name = ?", {table});
    if (!n) return base::Fail(base::Errorf("检查本地表 %s：%w", table, n.error()));
    if (*n > 0) {
      if (auto s = AddMissingColumns(ctx, local, main, table); !s) return s;
      continue;
    }
    // The main database's own CREATE statement is run again, so keys and constraints come along
    // with the columns.
    auto sql = main.scalar<std::string>(ctx, "SELECT sql FROM sqlite_master WHERE type='table' AND name = ?", {table});
    if (!sql) {
      if (sql.error().is(ErrNoRows)) return base::Fail(base::Errorf("主库没有表 %s", table));
      return base::Fail(base::Errorf("读主库建表语句 %s：%w", table, sql.error()));
    }
    if (auto s = local.execScript(ctx, *sql); !s) return base::Fail(base::Errorf("本地建表 %s：%w", table, s.error()));
  }
  // A second loop, so that all the tables exist before an index or trigger is made. Indexes that
  // SQLite creates itself for UNIQUE and PRIMARY KEY have no SQL text and already came with their
  // table.
  for (std::string_view table : kLocalTables) {
    auto objects = main.queryAll(ctx,
                                 "SELECT type, name, sql FROM sqlite_master WHERE tbl_name = ? AND type IN "
                                 "('index','trigger') AND sql IS NOT NULL",
                                 {table});
    if (!objects) return base::Fail(base::Errorf("读主库索引 %s：%w", table, objects.error()));
    for (const auto& o : *objects) {
      const std::string type = o.text(0), name = o.text(1), sql = o.text(2);
      auto n = local.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM sqlite_master WHERE name = ?", {name});
      if (!n) return base::Fail(base::Errorf("检查本地索引 %s（表 %s）：%w", name, table, n.error()));
      if (*n > 0) continue;
      if (auto s = local.execScript(ctx, sql); !s)
        return base::Fail(base::Errorf("本地建 %s %s：%w", type, name, s.error()));
    }
  }
  if (version == kLocalSchemaVersion) return {};
  // The version is written last, so a file that carries it has been through all the steps above.
  // Other versions below the target reach the error after this block, as there is no step that
  // upgrades them.
  if (version == 0) {
    if (auto r = local.exec(ctx, base::Sprintf("PRAGMA user_version = %d", kLocalSchemaVersion)); !r)
      return base::Fail(base::Errorf("写 user_version：%w", r.error()));
    return {};
  }
  return base::Fail(
      base::Errorf("本地库结构版本是 %d，目标 %d，且没有被 ResetStaleLocalDB 换掉", version, kLocalSchemaVersion));
}

}  // namespace

base::Status EnsureLocalSchema(const base::Ctx& ctx, Db& local, Db& main) {
  auto version = local.scalar<int64_t>(ctx, "PRAGMA user_version");
  if (!version) return base::Fail(base::Errorf("读 user_version：%w", version.error()));
  // A newer release's file is left exactly as it is.
  if (*version > kLocalSchemaVersion)
    return base::Fail(ErrLocalSchemaNewer(
        base::Sprintf("本地库结构版本是 %d，目标 %d，且没有被 ResetStaleLocalDB 换掉", *version, kLocalSchemaVersion)));
  if (*version != 0) return EnsureLocalTables(ctx, local, main, *version);
  // A new file gets every table, index and its version in one commit instead of one per object,
  // and a failure half-way leaves it as empty as it was.
  return local.transaction(ctx, [&](Tx&) { return EnsureLocalTables(ctx, local, main, *version); });
}

// ---- the move ------------------------------------------------------------------------------

std::string_view localTableParent(std::string_view table) {
  // Rows of the child refer to the parent, so a parent with errors keeps the child from being
  // moved. An empty result means the table has no parent.
  return table == "chat_history" ? std::string_view("chat_session") : std::string_view();
}

namespace {

// What both passes need to know about one table, built once from main's columns. The two indexes
// are positions in columnList and so in each row of a Batch; -1 means there is no such column.
struct Plan {
  std::string table;
  std::string columnList;
  std::string insertSQL;
  // Used by the delete pass only. CopyTable builds its own query, because it pages by rowid and
  // must not start over.
  std::string selectSQL;
  int columns = 0;
  int idIndex = -1;
  int uuidIndex = -1;
};

// Returns the reason for failure, or nullopt once `plan` is filled in. The insert names its
// columns, so the local table may hold them in another order, as happens after AddMissingColumns
// has put one at the end.
std::optional<std::string> BuildPlan(const base::Ctx& ctx, Db& main, std::string_view table, Plan& plan) {
  auto cols = Columns(ctx, main, table);
  if (!cols) return "读主库列：" + cols.error().message();
  if (cols->empty()) return std::string("主库表没有列");
  plan.table = std::string(table);
  std::string marks;
  for (size_t i = 0; i < cols->size(); ++i) {
    const std::string& name = (*cols)[i].name;
    if (i) {
      plan.columnList += ",";
      marks += ",";
    }
    plan.columnList += Quote(name);
    marks += "?";
    if (name == "id") plan.idIndex = static_cast<int>(i);
    if (name == "uuid") plan.uuidIndex = static_cast<int>(i);
  }
  // Rows are checked, deleted and ordered by id, so a table without one can't be moved.
  if (plan.idIndex < 0) return std::string("表没有 id 列，无法分批搬运");
  plan.columns = static_cast<int>(cols->size());
  plan.insertSQL = "INSERT OR IGNORE INTO " + Quote(table) + " (" + plan.columnList + ") VALUES (" + marks + ")";
  plan.selectSQL = "SELECT " + plan.columnList + " FROM " + Quote(table) + " ORDER BY id LIMIT ?";
  return std::nullopt;
}

using Batch = std::vector<std::vector<Value>>;

struct Checked {
  // Ids whose rows were found in the local file; DeleteMoved removes exactly these from main.
  std::vector<Value> confirmed;
  int64_t inserted = 0;
  std::vector<std::string> mismatches;
};

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.append(sep);
    out += parts[i];
  }
  return out;
}

// The %v text of a stored id.
std::string IdText(const Value& v) {
  // The cases follow the order of Value's alternatives. If that order changed, std::get would
  // throw here.
  switch (v.index()) {
    case 0: return "<nil>";
    case 1: return std::to_string(std::get<int64_t>(v));
    case 2: return base::ShortestFloat(std::get<double>(v));
    case 3: return std::get<std::string>(v);
    default: return std::string(std::get<Blob>(v).begin(), std::get<Blob>(v).end());
  }
}

// Writes a batch into the local file (only when some id is missing there) and
// tells which ids the local file now holds as the same row.
base::Result<Checked> CheckAndWrite(const base::Ctx& ctx, Db& local, const Plan& plan, const Batch& batch) {
  Checked out;
  std::vector<Value> ids;
  for (const auto& row : batch) ids.push_back(row[plan.idIndex]);
  const std::string readLocal = std::string(plan.uuidIndex >= 0 ? "SELECT id, uuid FROM " : "SELECT id FROM ") +
                                Quote(plan.table) + " WHERE id IN ?";
  // These tell later which stage failed: the transaction never began, the body failed, or the body
  // finished and the commit didn't.
  bool began = false, worked = false;
  auto st = local.transaction(ctx, [&](Tx& tx) -> base::Status {
    began = true;
    auto readBack = [&]() -> base::Result<std::map<int64_t, Value>> {
      auto rows = tx.queryAll(ctx, readLocal, {InList{ids}});
      if (!rows) return base::Fail(base::Errorf("校验 %s 的本地行：%w", plan.table, rows.error()));
      std::map<int64_t, Value> found;
      for (const auto& r : *rows) found[r.int64(0)] = plan.uuidIndex >= 0 ? r.value(1) : Value{};
      return found;
    };
    auto found = readBack();
    if (!found) return base::Fail(found.error());
    // A full count means the ids are there already, as after an interrupted run, and nothing is
    // written. Otherwise the whole batch is inserted and OR IGNORE passes over rows whose key is
    // taken: with 480 of 500 ids present, 500 inserts run and at most 20 add a row.
    if (found->size() < batch.size()) {
      for (const auto& row : batch) {
        Binds b;
        for (const auto& v : row) b.add(v);
        auto r = tx.exec(ctx, plan.insertSQL, b);
        if (!r) return base::Fail(base::Errorf("写本地 %s：%w", plan.table, r.error()));
        out.inserted += r->rowsAffected;
      }
      // An ignored insert raises no error, so only a second read shows which rows really arrived.
      found = readBack();
      if (!found) return base::Fail(found.error());
    }
    for (const auto& row : batch) {
      const Value& id = row[plan.idIndex];
      int64_t idNum = 0;
      (void)ConvertInto(id, idNum);
      auto it = found->find(idNum);
      // Rows are the same when the id matches and, where the table has one, the uuid too. Other
      // columns are not compared. A uuid already held under another local id makes the insert be
      // ignored and the id turn up missing; an id held by another row shows as two different
      // uuids.
      if (plan.uuidIndex >= 0) {
        const Value& uuid = row[plan.uuidIndex];
        if (!std::holds_alternative<std::string>(uuid))
          return base::Fail(base::Sprintf("%s.uuid 不是字符串：%s", plan.table, GoTypeName(uuid)));
        if (it == found->end()) {
          out.mismatches.push_back(
              base::Sprintf("id=%s 本地没有这一行（写入被忽略：id 或 uuid 与本地另一行冲突）", IdText(id)));
          continue;
        }
        std::string localUUID;
        (void)ConvertInto(it->second, localUUID);
        if (localUUID != std::get<std::string>(uuid)) {
          out.mismatches.push_back(
              base::Sprintf("id=%s 本地 uuid=%q ≠ 主库 uuid=%q", IdText(id), localUUID, std::get<std::string>(uuid)));
          continue;
        }
      } else if (it == found->end()) {
        out.mismatches.push_back(
            base::Sprintf("id=%s 本地没有这一行（写入被忽略：id 或 uuid 与本地另一行冲突）", IdText(id)));
        continue;
      }
      out.confirmed.push_back(id);
    }
    worked = true;
    return {};
  });
  if (!st) {
    if (!began) return base::Fail(base::Errorf("开启本地事务：%w", st.error()));
    if (worked) return base::Fail(base::Errorf("提交本地事务：%w", st.error()));
    return base::Fail(st.error());
  }
  return out;
}

std::string CtxText(const base::Ctx& ctx) {
  auto e = ctx.err();
  return e ? e->message() : std::string();
}

// First pass: copies a whole table without deleting from main. It pages by the last rowid seen, so
// a row that can't be matched doesn't hold up the ones after it. Problems end up in stat.Err,
// which MoveLocalTables reads to decide about the child table.
void CopyTable(const base::Ctx& ctx, Db& main, Db& local, const Plan& plan, TableMoveStat& stat) {
  std::optional<int64_t> lastRowid;
  while (true) {
    std::string sql = "SELECT rowid, " + plan.columnList + " FROM " + Quote(plan.table);
    Binds binds;
    if (lastRowid) {
      sql += " WHERE rowid > ?";
      binds.add(*lastRowid);
    }
    sql += " ORDER BY rowid LIMIT ?";
    binds.add(kMoveBatch);
    auto rows = main.queryAll(ctx, sql, binds);
    if (!rows) {
      stat.Err = "读主库：" + rows.error().message();
      return;
    }
    if (rows->empty()) return;
    stat.Rows += static_cast<int64_t>(rows->size());
    Batch batch;
    for (const auto& r : *rows) {
      // The first value is the rowid used for paging. Without it the row lines up with columnList,
      // and so with idIndex and uuidIndex.
      std::vector<Value> v(r.values().begin() + 1, r.values().end());
      batch.push_back(std::move(v));
    }
    lastRowid = rows->back().int64(0);
    auto checked = CheckAndWrite(ctx, local, plan, batch);
    if (!checked) {
      stat.Err = checked.error().message();
      return;
    }
    stat.Inserted += checked->inserted;
    // The copy goes on, but later batches without a mismatch don't clear this text, so the child
    // table is still skipped.
    if (!checked->mismatches.empty())
      stat.Err = base::Sprintf("校验 %s：%s（不是同一行，跳过继续抄）", plan.table, Join(checked->mismatches, "; "));
    if (ctx.done()) {
      stat.Err = CtxText(ctx);
      return;
    }
  }
}

// Second pass: reads from the lowest id again after each deletion, so main's table shrinks from
// the front. Each batch goes through CheckAndWrite once more, so rows added to main since the copy
// are written locally before they are deleted.
void DeleteMoved(const base::Ctx& ctx, Db& main, Db& local, const Plan& plan, TableMoveStat& stat) {
  while (true) {
    if (ctx.done()) {
      stat.Err = CtxText(ctx);
      return;
    }
    auto rows = main.queryAll(ctx, plan.selectSQL, {kMoveBatch});
    if (!rows) {
      stat.Err = "读主库：" + rows.error().message();
      return;
    }
    if (rows->empty()) {
      // Main's table is empty, so a problem noted by the copy pass no longer matters.
      stat.Err.clear();
      return;
    }
    Batch batch;
    for (const auto& r : *rows) batch.push_back(r.values());
    auto checked = CheckAndWrite(ctx, local, plan, batch);
    if (!checked) {
      stat.Err = checked.error().message();
      return;
    }
    stat.Inserted += checked->inserted;
    if (!checked->confirmed.empty()) {
      int64_t deleted = 0;
      bool began = false, worked = false;
      // The two files share no transaction. The local commit is already done here, so an
      // interruption leaves a row in both files and not in neither; the next run finds it in the
      // local file and only deletes it from main.
      auto st = main.transaction(ctx, [&](Tx& tx) -> base::Status {
        began = true;
        auto r = tx.exec(ctx, "DELETE FROM " + Quote(plan.table) + " WHERE id IN ?", {InList{checked->confirmed}});
        if (!r) return base::Fail(base::Errorf("删主库 %s：%w", plan.table, r.error()));
        deleted = r->rowsAffected;
        worked = true;
        return {};
      });
      if (!st) {
        if (!began)
          stat.Err = base::Errorf("开启主库事务：%w", st.error()).message();
        else if (worked)
          stat.Err = base::Errorf("提交主库事务：%w", st.error()).message();
        else
          stat.Err = st.error().message();
        return;
      }
      stat.Deleted += deleted;
      // Without this stop the same batch would be read again and again.
      if (deleted == 0) {
        stat.Err = "本地已写入，但主库一行都没删掉";
        return;
      }
    }
    if (!checked->mismatches.empty()) {
      const std::string joined = Join(checked->mismatches, "; ");
      // Conflicting rows stay in main and gather at the front of each batch. With 3 of them among
      // the first 500 of 1000 rows, the rounds delete 497, 497 and 3; the fourth reads just the 3
      // conflicts, confirms none and stops.
      if (checked->confirmed.empty()) {
        stat.Err =
            base::Sprintf("主库 %s 停在 %d 行冲突上，本趟无法继续：%s", plan.table, checked->mismatches.size(), joined);
        return;
      }
      stat.Err = base::Sprintf("校验 %s：%s（不是同一行，跳过）", plan.table, joined);
    }
  }
}

}  // namespace

// Copies all tables in the order of kLocalTables, then deletes in reverse. With a parent listed
// before its child, the parent arrives first in the local file and leaves main last. A failure in
// one table is kept in its own stat and doesn't stop unrelated tables; only an ended context cuts
// the run short.
MoveResult MoveLocalTables(const base::Ctx& ctx, Db& main, Db& local) {
  using Clock = std::chrono::steady_clock;
  const size_t n = kLocalTables.size();
  std::vector<TableMoveStat> stats(n);
  std::vector<std::optional<Plan>> plans(n);
  std::vector<Clock::time_point> started(n);
  std::vector<Clock::duration> spent(n, Clock::duration::zero());
  std::map<std::string_view, size_t> indexOf;

  for (size_t i = 0; i < n; ++i) {
    const std::string_view table = kLocalTables[i];
    indexOf[table] = i;
    stats[i].Table = std::string(table);
    started[i] = Clock::now();
    Plan plan;
    if (auto err = BuildPlan(ctx, main, table, plan))
      stats[i].Err = *err;
    else
      plans[i] = std::move(plan);
    spent[i] += Clock::now() - started[i];
  }
  // Gives the parent's stat if it has an error, else null. A parent must itself be in
  // kLocalTables, since the lookup would otherwise yield index 0. A parent whose plan couldn't be
  // built counts as failed as well.
  auto parentErr = [&](size_t i) -> const TableMoveStat* {
    const std::string_view parent = localTableParent(kLocalTables[i]);
    if (parent.empty()) return nullptr;
    const TableMoveStat& p = stats[indexOf[parent]];
    return p.Err.empty() ? nullptr : &p;
  };
  // Used for the early returns too, so an interrupted run still reports what was copied and
  // deleted up to then.
  auto finish = [&]() {
    MoveResult out;
    for (size_t i = 0; i < n; ++i) {
      stats[i].Duration = std::chrono::duration_cast<std::chrono::milliseconds>(spent[i]);
      const auto& s = stats[i];
      if (s.Rows > 0 || s.Deleted > 0 || !s.Err.empty())
        tclog::WithContext(ctx).Info("local-move: table", "table", s.Table, "rows", s.Rows, "inserted", s.Inserted,
                                     "deleted", s.Deleted, "err", s.Err, "ms",
                                     static_cast<int64_t>(s.Duration.count()));
      if (s.Deleted > 0) out.deletedAny = true;
    }
    out.stats = stats;
    return out;
  };

  for (size_t i = 0; i < n; ++i) {
    if (!plans[i]) continue;
    const auto t0 = Clock::now();
    if (const TableMoveStat* p = parentErr(i)) {
      stats[i].Err =
          base::Sprintf("父表 %s 没通过校验，整张跳过（否则子行会被并进错误的本地父行）：%s", p->Table, p->Err);
    } else {
      CopyTable(ctx, main, local, *plans[i], stats[i]);
    }
    spent[i] += Clock::now() - t0;
    if (ctx.done()) {
      MoveResult out = finish();
      out.err = ctx.err();
      return out;
    }
  }
  // The index is unsigned, so it is tested before it is lowered: with n = 3 the body sees 2, 1 and
  // 0.
  for (size_t k = n; k-- > 0;) {
    if (!plans[k]) continue;
    const auto t0 = Clock::now();
    // The child's turn comes before the parent's here, so this still sees the error of the copy
    // pass, before DeleteMoved can clear it.
    if (const TableMoveStat* p = parentErr(k)) {
      if (stats[k].Err.empty())
        stats[k].Err =
            base::Sprintf("父表 %s 没通过校验，整张跳过（否则子行会被并进错误的本地父行）：%s", p->Table, p->Err);
    } else {
      DeleteMoved(ctx, main, local, *plans[k], stats[k]);
    }
    spent[k] += Clock::now() - t0;
    if (ctx.done()) {
      MoveResult out = finish();
      out.err = ctx.err();
      return out;
    }
  }
  return finish();
}

// A file that can't be read with stat counts as 0 bytes, so a database without a log gives its own
// size and 0.
std::pair<int64_t, int64_t> LocalStore::FileBytes(const base::Ctx&) const {
  auto size = [](const std::string& p) -> int64_t {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  };
  return {size(path), size(path + "-wal")};
}

LocalStore NewLocalStore(const base::Ctx&, std::shared_ptr<Db> local, std::string path) {
  return LocalStore{std::move(local), std::move(path)};
}

// Problems with the local file are logged and not returned. Callers must check `db`: it stays
// empty when the file can't be used, and no row has then been moved by this call.
LocalDatabase OpenLocalDatabase(const base::Ctx& ctx, const std::string& mainPath, Db& main) {
  auto log = tclog::WithContext(ctx);
  LocalDatabase out;
  out.path = LocalDBPath(ctx, mainPath);
  // A failed check doesn't end the work; the open below decides whether the file can be used.
  if (auto moved = ResetStaleLocalDB(ctx, out.path); !moved) {
    log.Error("local db: stale check failed", "path", out.path, "error", moved.error());
  } else if (!moved->empty()) {
    log.Warn("local db: stale file moved aside", "path", out.path, "moved_to", *moved);
  }

  auto openAndEnsure = [&]() -> base::Result<std::shared_ptr<Db>> {
    auto db = OpenLocal(ctx, out.path);
    if (!db) return base::Fail(db.error());
    // The connection is closed before the error goes back, because SelfHealLocal may rename the
    // file next.
    if (auto s = EnsureLocalSchema(ctx, **db, main); !s) {
      (void)(*db)->close();
      return base::Fail(s.error());
    }
    return db;
  };
  auto db = openAndEnsure();
  if (!db && db.error().is(ErrLocalSchemaNewer)) {
    // A newer release's file is no damage: keep it for that release.
    log.Warn("local db: written by a newer release, running without it", "path", out.path, "error", db.error());
    return out;
  }
  if (!db) {
    log.Warn("local db: open failed, self-healing", "path", out.path, "error", db.error());
    auto healed = SelfHealLocal(ctx, out.path);
    if (!healed)
      log.Error("local db: self-heal failed", "path", out.path, "error", healed.error());
    else if (!healed->empty())
      log.Warn("local db: damaged file moved aside", "path", out.path, "moved_to", *healed);
    // Tried once more even if the healing failed, and a second failure is final.
    db = openAndEnsure();
  }
  if (!db) {
    log.Error("local db: unusable, logs stay in the main database", "path", out.path, "error", db.error());
    return out;
  }
  out.db = *db;
  // Errors of single tables travel in out.moved and leave the database in use; moved.err is set
  // only when the context ended. Rows not deleted from main are met again by the next call.
  MoveResult moved = MoveLocalTables(ctx, main, *out.db);
  out.moved = std::move(moved.stats);
  out.deletedFromMain = moved.deletedAny;
  if (moved.err) log.Warn("local db: move interrupted", "error", *moved.err);
  return out;
}

}  // namespace vostrel::sqlite
