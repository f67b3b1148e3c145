// The key/value settings store: the plain repository over the `settings`
// table, the read-through cache the desktop core puts in front of it, and the
// device's sync node id.
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/user.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::sqlite {

// The settings interface both repositories offer.
class SettingStore {
 public:
  virtual ~SettingStore() = default;
  // The row, or repository::ErrNotFound when no row has the key.
  [[nodiscard]] virtual base::Result<domain::Setting> GetByKey(const base::Ctx& ctx, std::string_view key) = 0;
  // Inserts the key or replaces its value and update time.
  [[nodiscard]] virtual base::Status SetValue(const base::Ctx& ctx, std::string_view key, std::string_view value) = 0;
  [[nodiscard]] virtual base::Result<std::vector<domain::Setting>> GetAll(const base::Ctx& ctx) = 0;
};

class SettingRepo final : public SettingStore {
 public:
  explicit SettingRepo(std::shared_ptr<Db> db) : db_(std::move(db)) {}
  base::Result<domain::Setting> GetByKey(const base::Ctx& ctx, std::string_view key) override;
  base::Status SetValue(const base::Ctx& ctx, std::string_view key, std::string_view value) override;
  base::Result<std::vector<domain::Setting>> GetAll(const base::Ctx& ctx) override;

 private:
  std::shared_ptr<Db> db_;
};

// Caches the rows that exist (a missing key is never cached, so it is read
// from the database every time); database calls run outside the lock.
class CachedSettingRepo final : public SettingStore {
 public:
  // Warmed up at once; keys beginning with "migration_" are left to the first read.
  explicit CachedSettingRepo(const base::Ctx& ctx, std::shared_ptr<SettingStore> inner);

  base::Result<domain::Setting> GetByKey(const base::Ctx& ctx, std::string_view key) override;
  // Writes through and caches the row read back; when that read fails the
  // key is dropped from the cache so no stale value outlives the write.
  base::Status SetValue(const base::Ctx& ctx, std::string_view key, std::string_view value) override;
  // Always read from the table.
  base::Result<std::vector<domain::Setting>> GetAll(const base::Ctx& ctx) override;
  // Empties the cache (after settings were deleted behind its back).
  void Clear(const base::Ctx& ctx);

 private:
  std::shared_ptr<SettingStore> inner_;
  std::shared_mutex mu_;
  std::map<std::string, domain::Setting, std::less<>> cache_;
};

[[nodiscard]] std::shared_ptr<CachedSettingRepo> NewCachedSettingRepo(const base::Ctx& ctx, std::shared_ptr<Db> db);

// The setting `sync_node_id`: made once per database (8 characters of a new
// nano id) and kept.
[[nodiscard]] base::Result<std::string> ensureSyncNodeID(const base::Ctx& ctx, Executor& db);

}  // namespace vostrel::sqlite
