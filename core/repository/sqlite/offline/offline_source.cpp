/*
 * Copies a database file into a private folder and answers questions about it from that copy.
 * OpenOfflineCopy copies, restricts and checks before an OfflineSource exists, so its methods work
 * on a copy that passed quick_check. The object owns the connection and the folder until Close,
 * which the destructor also calls. Because the layout may be older or foreign, reads probe with
 * isTable and columns first. SnapshotWith fails when essentials are missing, while Inspect reports
 * a foreign file as a result. SnapshotWith does not compare schema versions; a caller that merges
 * rows has to call RefuseNewerSchema for that.
 */
#include "core/repository/sqlite/offline/offline_source.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/base/gofmt.h"
#include "core/base/gojson.h"
#include "core/base/jsonread.h"
#include "core/base/utf8.h"
#include "core/crypto/secretbox.h"
#include "core/domain/secrets.h"
#include "core/repository/sqlite/db/files.h"
#include "core/repository/sqlite/db/schema.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace fs = std::filesystem;

namespace {

// Columns a table must have if it is present. This list does not demand the table itself;
// SnapshotWith checks for tasks and task_tree separately.
struct RequiredColumns {
  std::string_view table;
  std::vector<std::string_view> columns;
};

const std::vector<RequiredColumns>& requiredColumns() {
  // Allocated once and never freed, so no destructor runs at exit while the reference could still
  // be in use.
  static const std::vector<RequiredColumns>& kRequired = *new std::vector<RequiredColumns>{
      {"tasks", {"uuid", "updated_at", "deleted_at"}},
      {"task_tree", {"task_uuid", "root_task_uuid", "parent_task_uuid", "depth", "display_id"}},
      {"task_comments", {"deleted_at"}},
      {"task_change_logs", {"id"}},
  };
  return kRequired;
}

base::Error sysError(int err) { return base::Error(std::strerror(err)); }

// Copies one file when it exists; a missing companion is no error.
base::Status copyFileIfExists(const base::Ctx& ctx, const std::string& src, const std::string& dst) {
  struct stat st {};
  // Only ENOENT counts as missing. Any other failure is reported, so that an unreadable WAL is not
  // mistaken for an absent one, which would drop its commits from the copy.
  if (::stat(src.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return base::Fail(base::Errorf("读 %s：%w", src, sysError(errno)));
  }
  if (auto s = copyFile(ctx, src, dst); !s) return base::Fail(base::Errorf("复制 %s：%w", src, s.error()));
  return {};
}

// The error_code form reports a failure instead of throwing it, which matters because the
// destructor of OfflineSource comes through here. The result is ignored.
void removeDir(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// The file's own schema is not trusted: no functions from views or
// triggers, no writes to the schema, and no statement that writes.
base::Status harden(const base::Ctx& ctx, Db& db) {
  {
    // The lock covers the direct use of the raw handle and is released at the end of this block,
    // before the exec calls below.
    auto lk = db.lock(ctx);
    if (!lk) return base::Fail(lk.error());
    sqlite3* h = db.handle();
    if (sqlite3_db_config(h, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK ||
        sqlite3_db_config(h, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr) != SQLITE_OK ||
        sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr) != SQLITE_OK ||
        sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr) != SQLITE_OK)
      return base::Fail(base::Error(sqlite3_errmsg(h)));
  }
  if (auto r = db.exec(ctx, "PRAGMA trusted_schema = OFF"); !r) return base::Fail(r.error());
  // The copy is opened with readOnly false, so this setting is what refuses writing statements on
  // the connection. It comes last in the sequence.
  if (auto r = db.exec(ctx, "PRAGMA query_only = ON"); !r) return base::Fail(r.error());
  return {};
}

// Keeps error messages to one line when quick_check reports several; text without a newline is
// returned whole.
std::string firstLine(std::string_view s) {
  const auto nl = s.find('\n');
  return std::string(nl == std::string_view::npos ? s : s.substr(0, nl));
}

}  // namespace

// SQL cannot bind identifiers as parameters, so table and column names are quoted here before they
// are joined into a statement. Doubling keeps a backtick inside a name from ending the identifier
// early.
std::string quoteIdent(std::string_view name) {
  std::string out = "`";
  for (char c : name) {
    if (c == '`') out.push_back('`');
    out.push_back(c);
  }
  out.push_back('`');
  return out;
}

std::vector<std::string> quoteIdents(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& n : names) out.push_back(quoteIdent(n));
  return out;
}

// Accepts an optional sign and then digits only, so "+7" gives 7, while "", "-", "12a" and " 5"
// give 0. "99999999999999999999" gives the largest int64_t.
int64_t parseDecimalClamped(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  int64_t v = 0;
  // std::from_chars takes a leading minus but no plus, so the text is rebuilt without the plus.
  // Parsing the minus together with the digits lets the smallest int64_t through without overflow.
  const std::string signedText = (negative ? "-" : "") + std::string(digits);
  const auto [ptr, ec] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), v);
  if (ec == std::errc::result_out_of_range)
    return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  if (ec != std::errc() || ptr != signedText.data() + signedText.size()) return 0;
  return v;
}

base::Result<std::unique_ptr<OfflineSource>> OpenOfflineCopy(const base::Ctx& ctx, const std::string& path,
                                                             const fs::path& tempRoot) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // errno is saved at once, as later calls may overwrite it. ENOTDIR, where a parent in the path
    // is a plain file, counts as a missing source too.
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR)
      return base::Fail(base::Errorf("离线库不存在：%s: %w", path, ErrOfflineSourceMissing(std::strerror(err))));
    return base::Fail(base::Errorf("离线库不存在：%s: %w", path, sysError(err)));
  }
  std::error_code ec;
  fs::path root = tempRoot;
  if (root.empty()) root = fs::temp_directory_path(ec);
  if (ec) return base::Fail(base::Errorf("建临时目录：%w", base::Error(ec.message())));
  // mkdtemp makes the folder 0700.
  std::string tmpl = (root / (std::string(kOfflineCopyPrefix) + "XXXXXX")).string();
  // mkdtemp replaces the X characters in place, so tmpl holds the real folder name afterwards.
  // From here until the return at the end no object owns the folder, and each failure path has to
  // remove it itself.
  if (!::mkdtemp(tmpl.data())) return base::Fail(base::Errorf("建临时目录：%w", sysError(errno)));
  const fs::path dir = tmpl;
  const std::string copy = (dir / "offline.db").string();
  // SQLite finds the companions by adding these suffixes to the database name, so the copies must
  // keep them. Without the -wal file, commits not yet checkpointed would be absent from the copy.
  for (const char* side : {"", "-wal", "-shm"}) {
    if (auto s = copyFileIfExists(ctx, path + side, copy + side); !s) {
      removeDir(dir);
      return base::Fail(s.error());
    }
  }
  // copyFileIfExists lets a missing file pass, even the main one if it vanished after the stat
  // above. With create off, opening is not meant to put an empty database in its place.
  auto db = Db::Connect(copy, ConnectOptions{.readOnly = false, .create = false});
  if (!db) {
    removeDir(dir);
    return base::Fail(base::Errorf("打开离线库副本：%w", db.error()));
  }
  // The limits are set before quick_check, so the check and all later reads run under them. On
  // failure the connection is closed before its folder is removed.
  if (auto s = harden(ctx, **db); !s) {
    (void)(*db)->close();
    removeDir(dir);
    return base::Fail(base::Errorf("打开离线库副本：%w", s.error()));
  }
  auto check = (*db)->scalar<std::string>(ctx, "PRAGMA quick_check");
  // Two different failures meet here: the check could not run, or it ran and reported damage. The
  // files are copied one after another, so a program writing to the source meanwhile can leave
  // copies that do not fit together.
  if (!check || *check != "ok") {
    (void)(*db)->close();
    removeDir(dir);
    if (!check) return base::Fail(base::Errorf("离线库副本校验失败（可能源库正在被写入）：%w", check.error()));
    return base::Fail(base::Errorf("离线库副本校验失败：%s", firstLine(*check)));
  }
  // The constructor is private and open to this friend function only, so std::make_unique cannot
  // be used. The object now owns the folder and the connection.
  return std::unique_ptr<OfflineSource>(new OfflineSource(dir, std::move(*db)));
}

// A destructor cannot return the error, so a caller that wants it has to call Close first.
OfflineSource::~OfflineSource() { (void)Close(base::Ctx::Background()); }

// The folder is removed even when closing fails. A second call finds no connection and an empty
// path and returns success. After Close, db_ is null, so neither db() nor the reading methods may
// be used.
base::Status OfflineSource::Close(const base::Ctx&) {
  base::Status st;
  if (db_) st = db_->close();
  db_.reset();
  if (!dir_.empty()) removeDir(dir_);
  dir_.clear();
  return st;
}

namespace {

// Shared by RefuseNewerSchema and Inspect, so that both give the same explanation.
std::string newerSchemaText(int64_t version) {
  return base::Sprintf("这个库来自更新版本的 App（结构版本 %d，本 App 只认识到 %d）：其中的数据含义可能与本 App 的理解不同，请先升级 App 再导入",
                       version, kSchemaVersion);
}

}  // namespace

// A missing table and an empty one both give 0, since MAX over no rows is NULL and COALESCE turns
// it into 0.
base::Result<int64_t> OfflineSource::SchemaVersion(const base::Ctx& ctx) {
  auto has = isTable(ctx, "schema_migrations");
  if (!has) return base::Fail(has.error());
  if (!*has) return int64_t{0};
  auto version = db_->scalar<int64_t>(ctx, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  if (!version) return base::Fail(base::Errorf("读离线库的结构版本：%w", version.error()));
  return *version;
}

base::Status OfflineSource::RefuseNewerSchema(const base::Ctx& ctx) {
  auto version = SchemaVersion(ctx);
  if (!version) return base::Fail(version.error());
  // Equal and older versions pass, including 0 for a file that records none.
  if (*version <= kSchemaVersion) return {};
  return base::Fail(ErrOfflineSchemaNewer(newerSchemaText(*version)));
}

// The name is matched exactly, including its case.
base::Result<bool> OfflineSource::isTable(const base::Ctx& ctx, std::string_view table) {
  auto n = db_->scalar<int64_t>(ctx, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?", {table});
  if (!n) return base::Fail(n.error());
  return *n > 0;
}

// Only real tables count: a view or anything else of that name has no columns.
base::Result<std::vector<std::string>> OfflineSource::columns(const base::Ctx& ctx, std::string_view table) {
  auto is = isTable(ctx, table);
  if (!is) return base::Fail(base::Errorf("读 %s 的列：%w", table, is.error()));
  if (!*is) return std::vector<std::string>{};
  auto rows = db_->queryAll(ctx, "SELECT name FROM pragma_table_info(?)", {table});
  if (!rows) return base::Fail(base::Errorf("读 %s 的列：%w", table, rows.error()));
  std::vector<std::string> out;
  out.reserve(rows->size());
  for (const auto& r : *rows) out.push_back(r.text(0));
  return out;
}

// An absent row and a stored empty text look the same to the caller. A missing settings table is
// an error instead, so callers probe for the table first.
base::Result<std::string> OfflineSource::settingValue(const base::Ctx& ctx, std::string_view key) {
  auto v = db_->queryRow(ctx, "SELECT value FROM settings WHERE key = ?", {key});
  if (!v) {
    if (v.error().is(ErrNoRows)) return std::string();
    return base::Fail(v.error());
  }
  return v->text(0);
}

base::Result<domain::OfflineSnapshot> OfflineSource::SnapshotWith(const base::Ctx& ctx, const TableFilter& tables) {
  // The filter is checked before any table is read, so a bad one fails without partial work.
  if (tables) {
    for (std::string_view must : {"tasks", "task_tree"})
      if (!tables->contains(must)) return base::Fail(base::Errorf("快照表白名单必须含 %s（任务档不可省）", must));
  }
  domain::OfflineSnapshot snap;
  for (std::string_view table : kOfflineSnapshotTables) {
    if (tables && !tables->contains(table)) continue;
    auto cols = columns(ctx, table);
    if (!cols) return base::Fail(cols.error());
    // A table the file lacks gets no entry in either map, whereas an empty table gets its columns
    // and an empty list of rows.
    if (cols->empty()) continue;
    for (const auto& req : requiredColumns()) {
      if (req.table != table) continue;
      // All missing columns are collected first, so one error names them together.
      std::vector<std::string> missing;
      for (std::string_view c : req.columns)
        if (std::find(cols->begin(), cols->end(), c) == cols->end()) missing.emplace_back(c);
      if (!missing.empty()) {
        std::string joined;
        for (const auto& m : missing) joined += (joined.empty() ? "" : ", ") + m;
        return base::Fail(base::Errorf(
            "离线库的 %s 缺少必需列 %s：这个库不是本 App 的离线库，或版本差异太大。请先在旧版本 App 里打开一次再迁移",
            table, joined));
      }
    }
    // The columns are listed explicitly in the order of cols, so result index i belongs to
    // cols[i].
    std::string select;
    for (const auto& q : quoteIdents(*cols)) select += (select.empty() ? "" : ", ") + q;
    // Columns in name order, so that each row's map is filled at its end
    // instead of searched once per column.
    std::vector<size_t> byName(cols->size());
    for (size_t i = 0; i < byName.size(); ++i) byName[i] = i;
    // Sorts positions, not names: for the columns uuid, depth, name the result is 1, 2, 0. The
    // values are still fetched by their original position.
    std::sort(byName.begin(), byName.end(), [&](size_t a, size_t b) { return (*cols)[a] < (*cols)[b]; });
    std::vector<domain::Row> rows;
    rows.reserve(64);
    int64_t mended = 0;
    auto st = db_->each(ctx, "SELECT " + select + " FROM " + quoteIdent(table), {}, [&](const Row& r) -> base::Status {
      domain::Row row;
      for (size_t i : byName) {
        if (static_cast<int>(i) >= r.columns()) continue;
        Value v = r.value(static_cast<int>(i));
        // A file written before texts were checked may hold bytes that are not
        // UTF-8: they enter this database replaced, never as they are.
        if (auto* text = std::get_if<std::string>(&v); text && !base::utf8::Valid(*text)) {
          *text = base::ValidUtf8(*text);
          // Counts values, not rows: a row with two repaired texts adds 2. The total goes into one
          // warning per table.
          ++mended;
        }
        row.emplace_hint(row.end(), (*cols)[i], std::move(v));
      }
      rows.push_back(std::move(row));
      return {};
    });
    if (!st) return base::Fail(base::Errorf("读 %s：%w", table, st.error()));
    if (mended > 0)
      tclog::WithContext(ctx).Warn("offline source: texts that were not UTF-8 read with the bad bytes replaced",
                                   "table", table, "values", mended);
    // The names are moved out only now, because the row callback above still reads them.
    snap.Columns.emplace(std::string(table), std::move(*cols));
    snap.Rows.emplace(std::string(table), std::move(rows));
  }
  // The loop skips absent tables silently, so the two essential ones are checked here. A filter
  // must contain both, so their absence means that the file lacks them.
  if (!snap.Columns.contains("tasks")) return base::Fail(base::Error("离线库里没有 tasks 表：这不是本 App 的离线库"));
  if (!snap.Columns.contains("task_tree"))
    return base::Fail(base::Error("离线库里没有 task_tree 表：这不是本 App 的离线库"));
  return snap;
}

base::Result<std::string> OfflineSource::InboxTaskUUID(const base::Ctx& ctx) {
  // Probing first turns a missing settings table into an empty answer instead of a query error.
  auto has = isTable(ctx, "settings");
  if (!has) return base::Fail(has.error());
  if (!*has) return std::string();
  return settingValue(ctx, "inbox_task_uuid");
}

namespace {

// The account of the file's stored session; one sealed under this device's
// key is opened first, anything that does not read leaves the account unknown.
void readSessionIdentity(const base::Ctx& ctx, std::string stored, domain::DBInspection& out) {
  if (stored.empty()) return;
  if (crypto::SecretBox::IsSealed(stored)) {
    crypto::SecretBox box(crypto::DefaultKeyPath());
    auto opened = box.Open(domain::kSettingAccountSession, stored);
    if (!opened) {
      tclog::WithContext(ctx).Warn("System.InspectDB: stored session does not open", "error", opened.error().message());
      return;
    }
    stored = std::move(opened->value);
  }
  const auto j = base::ReadJsonOrDiscarded<nlohmann::json>(stored);
  if (!j.is_object()) return;
  // The two fields are taken independently; one that is missing or not a string leaves its output
  // unchanged.
  if (auto it = j.find("account_uuid"); it != j.end() && it->is_string()) out.AccountUUID = it->get<std::string>();
  if (auto it = j.find("name"); it != j.end() && it->is_string()) out.AccountName = it->get<std::string>();
}

}  // namespace

// A file without schema_migrations or settings is an answer, not an error: it returns early with a
// Reason. Errors are kept for failing queries on tables that should be readable.
base::Result<domain::DBInspection> OfflineSource::Inspect(const base::Ctx& ctx) {
  domain::DBInspection out;
  for (const char* table : {"schema_migrations", "settings"}) {
    auto has = isTable(ctx, table);
    if (!has) return base::Fail(has.error());
    if (!*has) {
      out.Reason = base::Sprintf("不是 vostrel 数据库（缺少 %s）", table);
      return out;
    }
  }
  out.Valid = true;
  auto version = db_->scalar<int64_t>(ctx, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  if (!version) return base::Fail(version.error());
  out.SchemaVersion = *version;
  // There is no return here, so a file from a later schema still gets its account and counts
  // filled in, although it is marked as not valid.
  if (*version > kSchemaVersion) {
    out.Valid = false;
    out.Reason = newerSchemaText(*version);
  }
  // Failed reads of the session or of sync_last_seq are tolerated and leave their fields as they
  // were, unlike the counts below, where a failure ends the inspection.
  if (auto session = settingValue(ctx, domain::kSettingAccountSession); session)
    readSessionIdentity(ctx, *session, out);
  if (auto seq = settingValue(ctx, "sync_last_seq"); seq) out.LastSeq = parseDecimalClamped(*seq);

  // Each table is paired with the field its count goes to; an absent table leaves that field
  // untouched.
  const std::pair<const char*, int64_t*> counts[] = {
      {"tasks", &out.TasksCount}, {"task_comments", &out.CommentsCount}, {"task_change_logs", &out.ChangeLogsCount}};
  for (const auto& [table, field] : counts) {
    auto has = isTable(ctx, table);
    if (!has) return base::Fail(has.error());
    if (!*has) continue;
    auto n = db_->scalar<int64_t>(ctx, "SELECT COUNT(*) FROM " + quoteIdent(table));
    if (!n) return base::Fail(n.error());
    *field = *n;
  }
  auto hasTasks = isTable(ctx, "tasks");
  if (!hasTasks) return base::Fail(hasTasks.error());
  if (!*hasTasks) return out;
  auto cols = columns(ctx, "tasks");
  if (!cols) return base::Fail(cols.error());
  const auto has = [&](std::string_view c) { return std::find(cols->begin(), cols->end(), c) != cols->end(); };
  // Without uuid the Inbox cannot be told apart, so the count of all rows is used, deleted ones
  // included.
  if (!has("uuid")) {
    out.UserTasksCount = out.TasksCount;
    return out;
  }
  // Live tasks but the recorded Inbox; without a record every live task counts.
  auto inbox = db_->queryRow(ctx, "SELECT value FROM settings WHERE key = 'inbox_task_uuid'");
  if (!inbox && !inbox.error().is(ErrNoRows)) return base::Fail(inbox.error());
  // The condition that is always true lets each optional one be appended with AND.
  std::string sql = "SELECT COUNT(*) FROM tasks WHERE 1 = 1";
  if (has("deleted_at")) sql += " AND deleted_at IS NULL";
  Binds binds;
  if (inbox) {
    // IS NOT also keeps rows whose uuid is NULL, which an ordinary inequality would drop. With
    // five live tasks, one of them the recorded Inbox, the count is 4; if the record matches no
    // live task it is 5.
    sql += " AND uuid IS NOT ?";
    binds.add(inbox->text(0));
  }
  auto n = db_->scalar<int64_t>(ctx, sql, binds);
  if (!n) return base::Fail(n.error());
  out.UserTasksCount = *n;
  return out;
}

}  // namespace vostrel::sqlite
