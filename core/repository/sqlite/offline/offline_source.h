// Another database file of the application (an offline or older database, a
// backup, a file chosen for inspection) is only ever read through a private
// copy: the file and its WAL companions copied into a fresh owner-only folder
// of our own temporary area, opened query-only with the schema untrusted, and
// checked with quick_check before anything reads it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/exchange.h"
#include "core/domain/results.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::sqlite {

// The source path does not exist (wrapped by "离线库不存在：%s: %w").
inline constexpr base::ErrorKind ErrOfflineSourceMissing{"offline source does not exist"};

// The tables a snapshot reads, in reading order.
inline constexpr std::string_view kOfflineSnapshotTables[] = {
    "tasks",        "task_tree",        "tags",         "entity_tags",       "task_tags",
    "task_comments", "task_change_logs", "task_emojis", "task_dependencies", "task_drafts",
    "teammates",    "users",            "user_bindings", "emoji_recent",     "settings"};

// The file records a schema version above the newest this build knows.
inline constexpr base::ErrorKind ErrOfflineSchemaNewer{"offline source schema is newer than this build"};

// Prefix of the copy folders.
inline constexpr std::string_view kOfflineCopyPrefix = ".vostrel-offline-";

// `name` in backticks, inner backticks doubled.
[[nodiscard]] std::string quoteIdent(std::string_view name);
[[nodiscard]] std::vector<std::string> quoteIdents(const std::vector<std::string>& names);

using TableFilter = std::optional<std::set<std::string, std::less<>>>;

class OfflineSource {
 public:
  OfflineSource(const OfflineSource&) = delete;
  OfflineSource& operator=(const OfflineSource&) = delete;
  ~OfflineSource();

  // Closes the copy and removes its folder; the error is the close's.
  base::Status Close(const base::Ctx& ctx);

  // Whole tables as raw rows; no filter reads every snapshot table. A filter
  // must hold tasks and task_tree.
  [[nodiscard]] base::Result<domain::OfflineSnapshot> SnapshotWith(const base::Ctx& ctx, const TableFilter& tables);
  // The copied database's setting inbox_task_uuid ("" when absent).
  [[nodiscard]] base::Result<std::string> InboxTaskUUID(const base::Ctx& ctx);
  // What the file is: a database of ours, its version, account and counts.
  // A file of a later schema than this build's is not valid, and the reason
  // names both versions.
  [[nodiscard]] base::Result<domain::DBInspection> Inspect(const base::Ctx& ctx);
  // The highest recorded schema version (0 without schema_migrations).
  [[nodiscard]] base::Result<int64_t> SchemaVersion(const base::Ctx& ctx);
  // Fails (ErrOfflineSchemaNewer) when the file records a schema version
  // above the newest step this build knows: what its rows mean may differ
  // from what this build reads, so nothing of it may be merged.
  [[nodiscard]] base::Status RefuseNewerSchema(const base::Ctx& ctx);

  [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }
  [[nodiscard]] Db& db() { return *db_; }

 private:
  friend base::Result<std::unique_ptr<OfflineSource>> OpenOfflineCopy(const base::Ctx&, const std::string&,
                                                                      const std::filesystem::path&);
  OfflineSource(std::filesystem::path dir, std::shared_ptr<Db> db) : dir_(std::move(dir)), db_(std::move(db)) {}

  base::Result<bool> isTable(const base::Ctx& ctx, std::string_view table);
  base::Result<std::vector<std::string>> columns(const base::Ctx& ctx, std::string_view table);
  base::Result<std::string> settingValue(const base::Ctx& ctx, std::string_view key);

  std::filesystem::path dir_;
  std::shared_ptr<Db> db_;
};

// Copies `path` (and its -wal, -shm) into a new folder under `tempRoot` (the
// system's temporary folder when empty), opens and verifies the copy. On
// failure nothing is left on disk.
[[nodiscard]] base::Result<std::unique_ptr<OfflineSource>> OpenOfflineCopy(const base::Ctx& ctx,
                                                                           const std::string& path,
                                                                           const std::filesystem::path& tempRoot = {});

// A stored decimal number: 0 when it is none, the nearest limit beyond range.
[[nodiscard]] int64_t parseDecimalClamped(std::string_view text);

}  // namespace vostrel::sqlite
