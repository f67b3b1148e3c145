/*
 * Keeps settings in a SQLite table, with an in-memory map in front of it. Single-key reads try the
 * map first and fall back to the inner store; writes go to the inner store first and then refresh
 * the map from a read-back. The map is guarded by mu_, which is not held during calls to the inner
 * store, so slow database work does not block readers. The sync node id is read and created
 * directly in the table, bypassing the map.
 */
#include "core/repository/sqlite/db/settings.h"

#include <mutex>

#include "core/base/gofmt.h"
#include "core/base/ids.h"
#include "core/domain/apptime.h"
#include "core/repository/errors.h"
#include "core/repository/sqlite/db/mapping.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

base::Result<domain::Setting> SettingRepo::GetByKey(const base::Ctx& ctx, std::string_view key) {
  auto row = First<domain::Setting>(ctx, *db_, "\"key\" = ?", {key});
  // A missing key is an ordinary answer, so it is returned to the caller without an error in the
  // log.
  if (!row && !row.error().is(repository::ErrNotFound))
    tclog::WithContext(ctx).Error("setting_repo get by key failed", "key", std::string(key), "error", row.error());
  return row;
}

base::Status SettingRepo::SetValue(const base::Ctx& ctx, std::string_view key, std::string_view value) {
  // The new uuid and created_at count only when the key is inserted; on conflict the existing row
  // keeps its own, and just value and updated_at change.
  const std::string uuid = base::NanoId(21);
  const int64_t now = domain::NowStorage(ctx);
  auto r = db_->exec(ctx,
                     "INSERT INTO settings (uuid, key, value, updated_at, created_at) VALUES (?, ?, ?, ?, ?) "
                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
                     {uuid, key, value, now, now});
  if (!r) {
    tclog::WithContext(ctx).Error("setting_repo set value failed", "key", std::string(key), "error", r.error());
    return base::Fail(r.error());
  }
  return {};
}

base::Result<std::vector<domain::Setting>> SettingRepo::GetAll(const base::Ctx& ctx) {
  auto rows = Find<domain::Setting>(ctx, *db_);
  if (!rows) tclog::WithContext(ctx).Error("setting_repo get all failed", "error", rows.error());
  return rows;
}

CachedSettingRepo::CachedSettingRepo(const base::Ctx& ctx, std::shared_ptr<SettingStore> inner)
    : inner_(std::move(inner)) {
  auto rows = inner_->GetAll(ctx);
  if (!rows) {
    // A failed warm-up is not fatal: the map stays empty and fills as keys are read or written.
    tclog::WithContext(ctx).Warn("setting_cache warmUp failed, starting cold", "error", rows.error());
    return;
  }
  std::unique_lock lock(mu_);
  for (auto& s : *rows) {
    // These keys are left out of the warm-up only; a later GetByKey for one still loads and caches
    // it.
    if (s.Key.starts_with("migration_")) continue;
    // The key is copied first because the whole row, its Key included, is moved into the map next.
    std::string key = s.Key;
    cache_.insert_or_assign(std::move(key), std::move(s));
  }
  tclog::WithContext(ctx).Info("setting_cache warmUp complete", "count", static_cast<int64_t>(cache_.size()));
}

base::Result<domain::Setting> CachedSettingRepo::GetByKey(const base::Ctx& ctx, std::string_view key) {
  {
    std::shared_lock lock(mu_);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  }
  auto row = inner_->GetByKey(ctx, key);
  if (!row) {
    if (!row.error().is(repository::ErrNotFound))
      tclog::WithContext(ctx).Error("CachedSettingRepo.GetByKey DB fallback failed", "key", std::string(key), "error",
                                    row.error());
    // Failures are not cached, so an absent key is looked up in the inner store on every call.
    return row;
  }
  std::unique_lock lock(mu_);
  // A value written meanwhile by SetValue wins over this older read.
  cache_.try_emplace(std::string(key), *row);
  return row;
}

base::Status CachedSettingRepo::SetValue(const base::Ctx& ctx, std::string_view key, std::string_view value) {
  if (auto s = inner_->SetValue(ctx, key, value); !s) {
    tclog::WithContext(ctx).Error("setting_cache SetValue DB write failed", "key", std::string(key), "error",
                                  s.error());
    return s;
  }
  // Reading the row back gives the map the stored uuid and timestamps, which the caller never
  // supplies.
  auto row = inner_->GetByKey(ctx, key);
  std::unique_lock lock(mu_);
  if (!row) {
    // The write has succeeded, so the old entry is now stale; dropping it sends the next read to
    // the database, and the call still reports success.
    if (auto it = cache_.find(key); it != cache_.end()) cache_.erase(it);
    lock.unlock();
    tclog::WithContext(ctx).Warn("setting_cache SetValue readback failed, cache not updated", "key", std::string(key),
                                 "error", row.error());
    return {};
  }
  cache_.insert_or_assign(std::string(key), std::move(*row));
  return {};
}

base::Result<std::vector<domain::Setting>> CachedSettingRepo::GetAll(const base::Ctx& ctx) {
  return inner_->GetAll(ctx);
}

void CachedSettingRepo::Clear(const base::Ctx& ctx) {
  size_t dropped = 0;
  {
    std::unique_lock lock(mu_);
    dropped = cache_.size();
    cache_.clear();
  }
  tclog::WithContext(ctx).Info("setting_cache cleared", "rows", static_cast<int64_t>(dropped));
}

std::shared_ptr<CachedSettingRepo> NewCachedSettingRepo(const base::Ctx& ctx, std::shared_ptr<Db> db) {
  return std::make_shared<CachedSettingRepo>(ctx, std::make_shared<SettingRepo>(std::move(db)));
}

base::Result<std::string> ensureSyncNodeID(const base::Ctx& ctx, Executor& db) {
  std::string node;
  // Read and write in one transaction, so two clocks built at the same
  // moment cannot each mint a node id of their own.
  auto st = db.transaction(ctx, [&](Tx& tx) -> base::Status {
    auto value = tx.scalar<std::string>(ctx, "SELECT value FROM settings WHERE key = ?", {"sync_node_id"});
    // An empty stored value counts as no id and is overwritten by the upsert below.
    if (value && !value->empty()) {
      node = *value;
      return {};
    }
    // Only a missing row may lead to a new id; any other read error stops here, so an existing id
    // is not replaced.
    if (!value && !value.error().is(ErrNoRows)) {
      tclog::WithContext(ctx).Error("sync node id read failed", "error", value.error());
      return base::Fail(base::Errorf("read sync node id: %w", value.error()));
    }
    node = base::NanoId(21).substr(0, 8);
    auto r = tx.exec(ctx,
                     "INSERT INTO settings (key, value, updated_at) VALUES (?, ?, ?) "
                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
                     {"sync_node_id", node, domain::NowStorage(ctx)});
    if (!r) {
      tclog::WithContext(ctx).Error("sync node id persist failed", "error", r.error());
      return base::Fail(base::Errorf("persist sync node id: %w", r.error()));
    }
    return {};
  });
  // The status must be checked before node is used, since node is already set when the insert
  // fails and would then hold an id that was not stored.
  if (!st) return base::Fail(st.error());
  return node;
}

}  // namespace vostrel::sqlite
