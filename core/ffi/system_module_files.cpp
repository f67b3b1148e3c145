// The System methods that look at a database file by its path: the
// inspection of a file chosen for import, a truncating checkpoint and the
// old-format check. None needs the open database, so they are also answered
// before the core is started.
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/base/gofmt.h"
#include "core/crypto/secretbox.h"
#include "core/domain/secrets.h"
#include "core/ffi/system_module.h"
#include "core/repository/sqlite/db/db.h"
#include "core/repository/sqlite/db/files.h"
#include "core/repository/sqlite/db/maintenance.h"
#include "core/repository/sqlite/db/probes.h"
#include "core/repository/sqlite/db/rebuild.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

namespace fs = std::filesystem;

namespace {

inline constexpr base::ErrorKind ErrOfflineSourceMissing{"source file does not exist"};
constexpr std::string_view kUnreadableReason = "无法读取所选文件（不是有效的 SQLite 库）";

std::string trimSpaces(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

// A private copy of a database file (with its write-ahead log) in a fresh
// temporary folder, so that looking at it never touches the original.
class OfflineCopy {
 public:
  OfflineCopy() = default;
  OfflineCopy(const OfflineCopy&) = delete;
  OfflineCopy& operator=(const OfflineCopy&) = delete;
  ~OfflineCopy() { close(); }

  base::Status open(const base::Ctx& ctx, const std::string& source) {
    std::error_code ec;
    if (!fs::exists(source, ec))
      return base::Fail(base::Errorf("离线库不存在：%s: %w", source, ErrOfflineSourceMissing()));
    std::string tmpl = (fs::temp_directory_path(ec) / ".vostrel-offline-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return base::Fail(base::Errorf("make temporary folder: %s", std::strerror(errno)));
    dir_ = tmpl;
    const std::string copy = (dir_ / "offline.db").string();
    if (auto s = sqlite::copyFile(ctx, source, copy); !s) return s;
    for (const char* side : {"-wal", "-shm"}) {
      if (!fs::exists(source + side, ec)) continue;
      if (auto s = sqlite::copyFile(ctx, source + side, copy + side); !s) return s;
    }
    auto db = sqlite::Db::Connect(copy, sqlite::ConnectOptions{.readOnly = false, .create = false});
    if (!db) return base::Fail(db.error());
    db_ = std::move(*db);
    auto check = db_->scalar<std::string>(ctx, "PRAGMA quick_check");
    if (!check) return base::Fail(base::Errorf("quick_check: %w", check.error()));
    if (*check != "ok") return base::Fail(base::Errorf("quick_check 返回 %q", *check));
    return {};
  }

  [[nodiscard]] sqlite::Db& db() { return *db_; }

  void close() {
    if (db_) (void)db_->close();
    db_.reset();
    if (!dir_.empty()) {
      std::error_code ec;
      fs::remove_all(dir_, ec);
      dir_.clear();
    }
  }

 private:
  fs::path dir_;
  std::shared_ptr<sqlite::Db> db_;
};

base::Result<int64_t> countIfPresent(const base::Ctx& ctx, sqlite::Db& db, const std::string& table,
                                     const std::string& where = {}) {
  auto has = sqlite::tableExists(ctx, db, table);
  if (!has) return base::Fail(has.error());
  if (!*has) return int64_t{0};
  auto n = db.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM \"" + table + "\"" + where);
  if (!n) return base::Fail(base::Errorf("count %s: %w", table, n.error()));
  return *n;
}

std::string settingOf(const base::Ctx& ctx, sqlite::Db& db, std::string_view key) {
  auto v = db.scalar<std::string>(ctx, "SELECT value FROM settings WHERE key = ?", {key});
  return v ? *v : std::string();
}

// The account of the file's stored session; a session that does not open
// under this device's key leaves the account unknown.
void readAccount(const base::Ctx& ctx, sqlite::Db& db, domain::DBInspection& out) {
  std::string stored = settingOf(ctx, db, domain::kSettingAccountSession);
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
  const auto j = nlohmann::json::parse(stored, nullptr, false);
  if (!j.is_object()) return;
  if (auto it = j.find("account_uuid"); it != j.end() && it->is_string()) out.AccountUUID = it->get<std::string>();
  if (auto it = j.find("name"); it != j.end() && it->is_string()) out.AccountName = it->get<std::string>();
}

// What the copy holds: its version, account, pull position and row counts.
base::Status inspect(const base::Ctx& ctx, sqlite::Db& db, domain::DBInspection& out) {
  for (const char* table : {"schema_migrations", "settings"}) {
    auto has = sqlite::tableExists(ctx, db, table);
    if (!has) return base::Fail(has.error());
    if (!*has) {
      out.Valid = false;
      out.Reason = base::Sprintf("不是 vostrel 数据库（缺少 %s）", table);
      return {};
    }
  }
  auto version = db.scalar<int64_t>(ctx, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  if (!version) return base::Fail(base::Errorf("read schema version: %w", version.error()));
  out.Valid = true;
  out.SchemaVersion = *version;
  readAccount(ctx, db, out);
  if (const std::string seq = settingOf(ctx, db, "sync_last_seq"); !seq.empty()) {
    try {
      out.LastSeq = std::stoll(seq);
    } catch (...) {
      out.LastSeq = 0;
    }
  }
  auto tasks = countIfPresent(ctx, db, "tasks");
  if (!tasks) return base::Fail(tasks.error());
  out.TasksCount = *tasks;
  auto comments = countIfPresent(ctx, db, "task_comments");
  if (!comments) return base::Fail(comments.error());
  out.CommentsCount = *comments;
  auto logs = countIfPresent(ctx, db, "task_change_logs");
  if (!logs) return base::Fail(logs.error());
  out.ChangeLogsCount = *logs;

  // Live tasks other than the file's Inbox: its recorded identity, else its oldest root.
  std::string where;
  auto hasDeleted = sqlite::tableHasColumn(ctx, db, "tasks", "deleted_at");
  if (!hasDeleted) return base::Fail(hasDeleted.error());
  if (*hasDeleted) where = " WHERE deleted_at IS NULL";
  std::string inbox = settingOf(ctx, db, "inbox_task_uuid");
  if (inbox.empty()) {
    auto hasTree = sqlite::tableExists(ctx, db, "task_tree");
    if (hasTree && *hasTree && *hasDeleted) {
      auto oldest = db.scalar<std::string>(ctx,
                                           "SELECT t.uuid FROM tasks t JOIN task_tree tt ON tt.task_uuid = t.uuid "
                                           "WHERE t.deleted_at IS NULL AND tt.parent_task_uuid IS NULL "
                                           "ORDER BY t.id ASC LIMIT 1");
      if (oldest) inbox = *oldest;
    }
  }
  if (*tasks > 0) {
    auto user = db.scalar<int64_t>(
        ctx, "SELECT COUNT(*) FROM tasks" + where + (where.empty() ? " WHERE" : " AND") + " uuid <> ?", {inbox});
    if (!user) return base::Fail(base::Errorf("count user tasks: %w", user.error()));
    out.UserTasksCount = *user;
  }
  return {};
}

}  // namespace

void to_json(OJson& j, const MigrationCheck& v) {
  j = OJson::object();
  j["needs_migration"] = v.NeedsMigration;
  j["current_version"] = v.CurrentVersion;
  j["required_version"] = v.RequiredVersion;
  if (!v.Error.empty()) j["error"] = v.Error;
}

base::Status SystemAPI::InspectDB(const base::Ctx& ctx, DBPathParams& p, InspectDBResult& r) {
  const auto log = tclog::WithContext(ctx);
  domain::DBInspection& out = r.Inspection;
  const std::string path = trimSpaces(p.DBPath);
  if (path.empty()) {
    out.Valid = false;
    out.Reason = "db_path 为空";
    return {};
  }
  std::error_code ec;
  if (const auto size = fs::file_size(path, ec); !ec) out.FileSizeBytes = static_cast<int64_t>(size);

  OfflineCopy copy;
  if (auto s = copy.open(ctx, path); !s) {
    const bool missing = s.error().is(ErrOfflineSourceMissing);
    log.Warn("System.InspectDB: cannot open the file", "path", LogSafe(path, 512), "kind",
             missing ? "not_found" : "invalid_or_unreadable", "error", s.error().message());
    out.Valid = false;
    out.Reason = std::string(kUnreadableReason);
    return {};
  }
  if (auto s = inspect(ctx, copy.db(), out); !s) {
    log.Error("System.InspectDB failed", "path", LogSafe(path, 512), "error", s.error().message());
    return s;
  }
  log.Info("System.InspectDB: done", "path", LogSafe(path, 512), "valid", out.Valid, "schema", out.SchemaVersion,
           "tasks", out.TasksCount);
  return {};
}

base::Status SystemAPI::CheckpointDB(const base::Ctx& ctx, DBPathParams& p, CheckpointResult& r) {
  const std::string path = trimSpaces(p.DBPath);
  if (path.empty()) return base::Fail(base::Error("checkpoint db: db_path 为空"));
  auto busy = sqlite::checkpointTruncate(ctx, path, 5000);
  if (!busy) {
    tclog::WithContext(ctx).Error("System.CheckpointDB failed", "path", LogSafe(path, 512), "error",
                                  busy.error().message());
    return base::Fail(busy.error());
  }
  r.Busy = *busy > 0 ? 1 : 0;
  return {};
}

base::Status SystemAPI::CheckMigration(const base::Ctx& ctx, DBPathParams& p, MigrationCheckResult& r) {
  MigrationCheck& out = r.Check;
  out.RequiredVersion = kRequiredSchemaVersion;
  std::error_code ec;
  // A file that cannot even be looked at is left to the read below, which reports why.
  if (const bool exists = !p.DBPath.empty() && fs::exists(p.DBPath, ec); !exists && !ec) {
    out.CurrentVersion = 99;
    out.NeedsMigration = false;
    return {};
  }
  auto v = sqlite::ReadSchemaVersion(ctx, p.DBPath);
  if (!v) {
    tclog::WithContext(ctx).Warn("System.CheckMigration: read schema version failed", "path", LogSafe(p.DBPath, 512),
                                 "error", v.error().message());
    out.NeedsMigration = false;
    out.CurrentVersion = 0;
    out.Error = v.error().message();
    return {};
  }
  out.CurrentVersion = *v;
  out.NeedsMigration = *v < kRequiredSchemaVersion;
  return {};
}

void AddSystemFileMethods(Module& m, const std::shared_ptr<SystemAPI>& api) {
  m.Add("InspectDB", api, &SystemAPI::InspectDB);
  m.Add("CheckpointDB", api, &SystemAPI::CheckpointDB);
  m.Add("CheckMigration", api, &SystemAPI::CheckMigration);
}

std::shared_ptr<Module> NewPreStartSystemModule() {
  auto api = std::make_shared<SystemAPI>(std::weak_ptr<CoreInstance>());
  auto m = std::make_shared<Module>("System");
  AddSystemFileMethods(*m, api);
  return m;
}

}  // namespace vostrel::ffi
