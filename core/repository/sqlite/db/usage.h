// The storage side of the data-usage and cleanup services: how big the main
// database is and where its space goes, VACUUM, and the purges of pushed
// change logs and of soft-deleted tasks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/exchange.h"
#include "core/repository/sqlite/db/db.h"
#include "core/repository/task_repository.h"

namespace vostrel::sqlite {

struct PurgeCounts {
  int64_t tasks = 0;        // tasks removed
  int64_t relatedRows = 0;  // their other rows (tree, tags, comments, ...)
};

class UsageRepository {
 public:
  virtual ~UsageRepository() = default;

  // Never fails; see vacuumOn.
  [[nodiscard]] virtual base::Result<domain::VacuumResult> Vacuum(const base::Ctx& ctx, const std::string& dbPath) = 0;
  // Deletes task change logs created before the cutoff that were pushed or
  // are never to be pushed; pending ones stay.
  [[nodiscard]] virtual base::Result<int64_t> PurgeChangeLogsBefore(const base::Ctx& ctx, int64_t cutoffMs) = 0;
  // Removes up to 5000 purgeable soft-deleted tasks deleted before the
  // cutoff, one transaction each. After a failure `out` holds the work done.
  [[nodiscard]] virtual base::Status PurgeSoftDeletedBefore(const base::Ctx& ctx, int64_t cutoffMs,
                                                            PurgeCounts& out) = 0;
  // Only reads. After a failure `out` holds what was filled before it.
  [[nodiscard]] virtual base::Status Usage(const base::Ctx& ctx, const std::string& dbPath,
                                           domain::UsageReport& out) = 0;
};

// The usage repository over the main database; tasks are removed through
// the task store's own purge.
class TaskUsageRepo final : public UsageRepository {
 public:
  TaskUsageRepo(std::shared_ptr<Db> db, std::shared_ptr<repository::TaskPurgeStore> tasks);

  base::Result<domain::VacuumResult> Vacuum(const base::Ctx& ctx, const std::string& dbPath) override;
  base::Result<int64_t> PurgeChangeLogsBefore(const base::Ctx& ctx, int64_t cutoffMs) override;
  base::Status PurgeSoftDeletedBefore(const base::Ctx& ctx, int64_t cutoffMs, PurgeCounts& out) override;
  base::Status Usage(const base::Ctx& ctx, const std::string& dbPath, domain::UsageReport& out) override;

 private:
  std::shared_ptr<Db> db_;
  std::shared_ptr<repository::TaskPurgeStore> tasks_;
};

// Per-table usage from the dbstat table: one entry per table with rows, its
// own pages and those of its indexes, largest first (ties by name). Fails
// where dbstat is not available.
[[nodiscard]] base::Result<std::vector<domain::TableUsage>> tableUsageOf(const base::Ctx& ctx, Executor& db);
// Rows of every table.
[[nodiscard]] base::Result<std::map<std::string, int64_t>> tableRowCountsOf(const base::Ctx& ctx, Executor& db);
// The fallback without dbstat: tables with rows, by name, sizes 0.
[[nodiscard]] base::Result<std::vector<domain::TableUsage>> tableRowsOnlyOf(const base::Ctx& ctx, Executor& db);

}  // namespace vostrel::sqlite
