// The narrow, read-only view of the live database that merge planning uses:
// raw rows only, one statement per question, no repository caches.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/exchange.h"
#include "core/domain/row.h"

namespace vostrel::repository {

class OnlineReader {
 public:
  virtual ~OnlineReader() = default;

  // Every row of a child table (tags, entity_tags, task_tags, task_emojis,
  // task_drafts, task_dependencies, task_comments), deleted ones included.
  [[nodiscard]] virtual base::Result<std::vector<domain::Row>> ChildRows(const base::Ctx& ctx,
                                                                         std::string_view table) = 0;
  // Every non-null display number of the root's tree rows.
  [[nodiscard]] virtual base::Result<std::vector<int64_t>> DisplayIDs(const base::Ctx& ctx,
                                                                      std::string_view rootUUID) = 0;
  [[nodiscard]] virtual base::Result<std::vector<domain::LiveTask>> LiveTasks(const base::Ctx& ctx) = 0;
  [[nodiscard]] virtual base::Result<int64_t> MaxSortOrder(const base::Ctx& ctx, std::string_view parentUUID) = 0;
  // The first row of task_drafts or task_emojis matching every given column.
  [[nodiscard]] virtual base::Result<std::pair<domain::Row, bool>> RowBy(
      const base::Ctx& ctx, std::string_view table, const std::map<std::string, std::string>& where) = 0;
  [[nodiscard]] virtual base::Result<std::pair<std::string, bool>> Setting(const base::Ctx& ctx,
                                                                           std::string_view key) = 0;
  [[nodiscard]] virtual base::Result<std::set<std::string>> SettingKeys(const base::Ctx& ctx) = 0;
  // The table's columns in declaration order; none when it does not exist.
  [[nodiscard]] virtual base::Result<std::vector<std::string>> TableColumns(const base::Ctx& ctx,
                                                                            std::string_view table) = 0;
  [[nodiscard]] virtual base::Result<std::pair<std::string, bool>> TagUUIDByName(const base::Ctx& ctx,
                                                                                 std::string_view name) = 0;
  [[nodiscard]] virtual base::Result<bool> TaskExists(const base::Ctx& ctx, std::string_view uuid) = 0;
  [[nodiscard]] virtual base::Result<domain::Row> TaskRow(const base::Ctx& ctx, std::string_view uuid) = 0;
};

}  // namespace vostrel::repository
