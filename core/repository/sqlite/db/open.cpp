#include "core/repository/sqlite/db/open.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/base/gofmt.h"
#include "core/repository/sqlite/db/file_check.h"
#include "core/repository/sqlite/db/files.h"
#include "core/repository/sqlite/db/fragments.h"
#include "core/repository/sqlite/db/own_file.h"
#include "core/repository/sqlite/db/rebuild.h"
#include "core/repository/sqlite/db/schema.h"
#include "core/repository/sqlite/db/upgrade_lock.h"
#include "core/repository/sqlite/tag/tag_repo.h"
#include "core/repository/sqlite/tag/tag_set.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace fs = std::filesystem;

namespace {

bool InMemoryOrEmpty(const std::string& path) {
  return path.empty() || path.starts_with(":memory:");
}

bool EqualFoldWal(std::string_view s) {
  return s.size() == 3 && (s[0] | 0x20) == 'w' && (s[1] | 0x20) == 'a' && (s[2] | 0x20) == 'l';
}

constexpr std::string_view kIncludeArchivedKey = "sqlite.include_archived";

}  // namespace

std::string DefaultDBPath(const base::Ctx&) {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  return (fs::path(home) / ".vostrel" / "vostrel.db").string();
}

namespace detail {

base::Status applyPragmas(const base::Ctx& ctx, Db& db, const std::string& path, bool holdsTables) {
  if (auto r = db.exec(ctx, base::Sprintf("PRAGMA busy_timeout = %d", kBusyTimeoutMs)); !r)
    return base::Fail(base::Errorf("set busy_timeout: %w", r.error()));
  auto got = db.scalar<int64_t>(ctx, "PRAGMA busy_timeout");
  if (!got) return base::Fail(base::Errorf("read back busy_timeout: %w", got.error()));
  if (*got != kBusyTimeoutMs)
    return base::Fail(
        base::Errorf("busy_timeout read back as %d, want %d (pragma silently ignored?)", *got, kBusyTimeoutMs));
  tclog::WithContext(ctx).Info("sqlite pragma applied", "busy_timeout_ms", kBusyTimeoutMs);
  // A file known to hold tables keeps its journal mode: there is nothing to count.
  if (holdsTables) return {};
  if (auto s = enableWALIfNew(ctx, db, path); !s)
    tclog::WithContext(ctx).Warn("sqlite journal_mode: 未能切到 WAL，继续以原日志模式开库", "db", path, "error",
                                 s.error());
  return {};
}

base::Status enableWALIfNew(const base::Ctx& ctx, Db& db, const std::string& path) {
  if (InMemoryOrEmpty(path)) return {};
  auto tables = db.scalar<int64_t>(ctx, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'");
  if (!tables) return base::Fail(base::Errorf("count tables: %w", tables.error()));
  // A file that holds tables keeps its journal mode (WAL, once set, stays with the file).
  if (*tables > 0) return {};
  if (auto r = db.exec(ctx, "PRAGMA journal_mode = WAL"); !r)
    return base::Fail(base::Errorf("set journal_mode: %w", r.error()));
  auto mode = db.scalar<std::string>(ctx, "PRAGMA journal_mode");
  if (!mode) return base::Fail(base::Errorf("read back journal_mode: %w", mode.error()));
  if (!EqualFoldWal(*mode))
    return base::Fail(base::Errorf("journal_mode read back as %q, want \"wal\" (pragma silently ignored?)", *mode));
  tclog::WithContext(ctx).Info("sqlite journal_mode applied", "mode", *mode);
  return {};
}

void prepareTempDir(const base::Ctx& ctx, Db& db, const std::string& path) {
  if (InMemoryOrEmpty(path)) return;
  auto log = tclog::WithContext(ctx);
  // A URI names its file inside; take the file SQLite resolved.
  const std::string file = path.starts_with("file:") ? db.fileName() : path;
  if (file.empty()) return;
  std::error_code ec;
  const fs::path dir = fs::absolute(fs::path(file).parent_path() / "tmp", ec);
  if (ec) {
    log.Error("sqlite temp dir: resolve abs path failed", "db_path", path, "error", ec.message());
    return;
  }
  if (auto s = MakeDirs(dir, 0755); !s) {
    log.Error("sqlite temp dir: create failed", "dir", dir.string(), "error", s.error());
    return;
  }
  std::string quoted;
  for (char c : dir.string()) {
    if (c == '\'') quoted.push_back('\'');
    quoted.push_back(c);
  }
  if (auto r = db.exec(ctx, "PRAGMA temp_store_directory = '" + quoted + "'"); !r) {
    log.Error("sqlite temp dir: set failed", "dir", dir.string(), "error", r.error());
    return;
  }
  auto got = db.scalar<std::string>(ctx, "PRAGMA temp_store_directory");
  if (!got) {
    log.Error("sqlite temp dir: read back failed", "dir", dir.string(), "error", got.error());
    return;
  }
  if (*got != dir.string()) {
    log.Error("sqlite temp dir: pragma did not take effect", "want", dir.string(), "got", *got);
    return;
  }
  log.Info("sqlite temp dir: set", "dir", dir.string());
}

}  // namespace detail

namespace {

base::Result<std::shared_ptr<Db>> configureOpened(const base::Ctx& ctx, std::shared_ptr<Db> db, const std::string& path,
                                                  bool withTempDir, bool holdsTables = false) {
  if (auto r = db->exec(ctx, "PRAGMA foreign_keys = ON"); !r)
    return base::Fail(base::Errorf("enable foreign keys: %w", r.error()));
  if (auto s = detail::applyPragmas(ctx, *db, path, holdsTables); !s)
    return base::Fail(base::Errorf("apply pragmas: %w", s.error()));
  if (withTempDir) detail::prepareTempDir(ctx, *db, path);
  return db;
}

// The connection the work will use, when the file exists and its layout is
// current: reading the version on it spares a second connection (and a
// second parse of the whole schema) on every open. None when the file must be
// rebuilt first, or the open is left to the general path.
struct Current {
  std::shared_ptr<Db> db;
  bool holdsTables = false;  // the version was read: the file has its table of versions
  int64_t version = 0;       // 0 when unknown or none
};

base::Result<Current> connectIfCurrent(const base::Ctx& ctx, const std::string& path) {
  if (InMemoryOrEmpty(path) || path.starts_with("file:")) return Current{};
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return Current{};
  auto db = Db::Connect(path);
  if (!db) return base::Fail(base::Errorf("open database: %w", db.error()));
  // Another program's database is refused before anything is written to it or read as ours.
  if (auto own = CheckOwnFile(ctx, **db, path); !own) {
    (*db)->keepFileOnClose();
    (void)(*db)->close();
    return base::Fail(own.error());
  }
  // An unreadable version is left alone, as the rebuild check leaves it; a damaged or newer
  // file is refused before anything is written to it.
  auto v = (*db)->scalar<int64_t>(ctx, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  if ((!v && v.error().is(ErrDamagedDB)) || (v && *v > kSchemaVersion)) {
    (*db)->keepFileOnClose();
    (void)(*db)->close();
    return base::Fail(v ? NewerError(*v, kSchemaVersion) : v.error());
  }
  if (v && LayoutNeedsRebuild(*v)) {
    (void)(*db)->close();
    return Current{.version = *v};
  }
  return Current{std::move(*db), v.has_value(), v.value_or(0)};
}

}  // namespace

base::Result<std::shared_ptr<Db>> openDB(const base::Ctx& ctx, const std::string& path, bool withTempDir) {
  auto db = Db::Connect(path);
  if (!db) return base::Fail(base::Errorf("open database: %w", db.error()));
  return configureOpened(ctx, std::move(*db), path, withTempDir);
}

base::Result<std::shared_ptr<Db>> Open(const base::Ctx& ctx, const std::string& path) {
  if (auto st = CheckFileHeader(path); !st) return base::Fail(st.error());
  auto current = connectIfCurrent(ctx, path);
  if (!current) return base::Fail(current.error());
  // A file to upgrade is upgraded by one program at a time: another one may be at it now, and
  // once it is done the file is looked at again.
  std::shared_ptr<UpgradeLock> upgrading;
  if (current->version > 0 && current->version < kSchemaVersion) {
    if (current->db) (void)current->db->close();
    auto lock = UpgradeLock::Take(path, kUpgradeWait);
    if (!lock) return base::Fail(lock.error());
    upgrading = *lock;
    current = connectIfCurrent(ctx, path);
    if (!current) return base::Fail(current.error());
    if (current->version >= kSchemaVersion) upgrading.reset();
  }
  base::Result<std::shared_ptr<Db>> db =
      current->db ? configureOpened(ctx, std::move(current->db), path, true, current->holdsTables)
                  : base::Result<std::shared_ptr<Db>>(std::shared_ptr<Db>());
  if (!db) return db;
  if (!*db) {
    if (auto s = rebuildIfNeeded(ctx, path); !s) return base::Fail(base::Errorf("schema rebuild: %w", s.error()));
    db = openDB(ctx, path, true);
    if (!db) return db;
  }
  if (upgrading) (*db)->holdWhileUpgrading(upgrading);
  // The reconcile may write (it drops the marks it judged): on a file small enough to check at
  // once, damage is looked for before that first write, so a damaged file is never written.
  if (CheckAtOnce(path))
    (*db)->checkBeforeFirstWrite([ctx, path](Db& d) -> base::Status {
      if (auto r = CheckUnlessMarked(ctx, d, path); !r) return base::Fail(r.error());
      return {};
    });
  // Counts first, so that the reconcile's repairs of edges move them too.
  if (auto s = keepTagCounts(ctx, **db); !s) tclog::WithContext(ctx).Warn("tag counts not kept", "error", s.error());
  if (auto n = reconcileTaskTagEdges(ctx, **db); !n)
    tclog::WithContext(ctx).Warn("tag mirror reconcile failed", "error", n.error());
  return db;
}

base::Status SnapshotWAL(const base::Ctx& ctx, const std::string& path) {
  auto db = Db::Connect(path);
  if (!db) return base::Fail(base::Errorf("open snapshot: %w", db.error()));
  if (auto r = (*db)->exec(ctx, "PRAGMA journal_mode = WAL"); !r)
    return base::Fail(base::Errorf("set journal_mode: %w", r.error()));
  auto mode = (*db)->scalar<std::string>(ctx, "PRAGMA journal_mode");
  if (!mode) return base::Fail(base::Errorf("read back journal_mode: %w", mode.error()));
  if (!EqualFoldWal(*mode))
    return base::Fail(base::Errorf("journal_mode read back as %q, want \"wal\" (pragma silently ignored?)", *mode));
  return (*db)->close();
}

base::Ctx WithIncludeArchived(const base::Ctx& ctx, bool include) {
  return ctx.withValue(std::string(kIncludeArchivedKey), include);
}

bool IncludeArchived(const base::Ctx& ctx) {
  const bool* v = ctx.valueAs<bool>(kIncludeArchivedKey);
  return v && *v;
}

bool IsPlainSubstring(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    return c == '%' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

std::string NotArchived(const base::Ctx& ctx, std::string_view alias) {
  return std::string(alias) + (IncludeArchived(ctx) ? ".is_archive IN (0, 1)" : ".is_archive = 0");
}

}  // namespace vostrel::sqlite
