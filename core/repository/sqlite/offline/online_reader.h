// The live database's side of merge planning, over its plain SQL handle.
#pragma once

#include <memory>

#include "core/repository/online_reader.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::sqlite {

// Read-only implementation of the repository interface. It caches nothing: each call queries the
// database again, so two calls can see different data if something writes in between.
class OnlineReader final : public repository::OnlineReader {
 public:
  explicit OnlineReader(std::shared_ptr<Db> db) : db_(std::move(db)) {}

  // Accepts only the tables whitelisted in the implementation; another name fails before any SQL
  // runs.
  base::Result<std::vector<domain::Row>> ChildRows(const base::Ctx& ctx, std::string_view table) override;
  base::Result<std::vector<int64_t>> DisplayIDs(const base::Ctx& ctx, std::string_view rootUUID) override;
  base::Result<std::vector<domain::LiveTask>> LiveTasks(const base::Ctx& ctx) override;
  base::Result<int64_t> MaxSortOrder(const base::Ctx& ctx, std::string_view parentUUID) override;
  // The keys of `where` are column names and are joined with AND, compared for equality. The flag
  // is false when no row matches, and the row is then empty.
  base::Result<std::pair<domain::Row, bool>> RowBy(const base::Ctx& ctx, std::string_view table,
                                                   const std::map<std::string, std::string>& where) override;
  base::Result<std::pair<std::string, bool>> Setting(const base::Ctx& ctx, std::string_view key) override;
  base::Result<std::set<std::string>> SettingKeys(const base::Ctx& ctx) override;
  base::Result<std::vector<std::string>> TableColumns(const base::Ctx& ctx, std::string_view table) override;
  base::Result<std::pair<std::string, bool>> TagUUIDByName(const base::Ctx& ctx, std::string_view name) override;
  base::Result<bool> TaskExists(const base::Ctx& ctx, std::string_view uuid) override;
  // Fails when the uuid has no row, where RowBy, Setting and TagUUIDByName return false.
  base::Result<domain::Row> TaskRow(const base::Ctx& ctx, std::string_view uuid) override;

 private:
  // Shared ownership keeps the handle alive for as long as the reader exists.
  std::shared_ptr<Db> db_;
};

// A raw row over the named columns.
[[nodiscard]] domain::Row toDomainRow(const OwnedRow& r, const std::vector<std::string>& names);

}  // namespace vostrel::sqlite
