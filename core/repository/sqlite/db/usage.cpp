/*
 * Measures a database with read queries: pages, rows per table, and how much a cleanup could
 * remove. Usage and LocalStore::Tables both try the sizes from dbstat first and fall back to bare
 * row counts when that fails, and both ways rest on tableRowCountsOf. Usage fills its report step
 * by step and returns at the first failed count, except that a failure in the dbstat step or in
 * the related-row preview is only logged.
 */
#include "core/repository/sqlite/db/usage.h"

#include <algorithm>
#include <array>

#include "core/domain/apptime.h"
#include "core/model/time.h"
#include "core/repository/sqlite/db/local.h"
#include "core/repository/sqlite/db/maintenance.h"
#include "core/repository/sqlite/db/mapping.h"
#include "core/repository/sqlite/db/probes.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

base::Result<int64_t> CountOf(const base::Ctx& ctx, Executor& db, const std::string& sql, const Binds& binds = {}) {
  return db.scalar<int64_t>(ctx, sql, binds);
}

// One count of the related-row preview: the table, its condition with "%T"
// standing for the purgeable tasks, and how many times they appear.
struct RelatedCount {
  std::string_view table;
  std::string_view where;
};
// Where a condition names the tasks twice, the OR still counts a row once, even if both of its
// ends are purgeable tasks.
constexpr std::array<RelatedCount, 8> kRelatedCounts = {{
    {"task_references", "referrer_uuid IN (%T) OR referenced_uuid IN (%T)"},
    {"task_tags", "task_uuid IN (%T)"},
    {"task_dependencies", "task_uuid IN (%T) OR depends_on_uuid IN (%T)"},
    {"task_comments", "task_uuid IN (%T) AND entity_type = 'task'"},
    {"task_drafts", "task_uuid IN (%T)"},
    {"task_emojis", "task_uuid IN (%T)"},
    {"task_change_logs", "task_uuid IN (%T) AND entity_type = 'task'"},
    {"task_tree", "task_uuid IN (%T)"},
}};
// Kept out of the array because this table may be absent; it is added only after
// hasEntityTagsTable has found it.
constexpr RelatedCount kEntityTagsCount = {"entity_tags", "entity_uuid IN (%T) AND entity_type = 'task'"};

// Sums the rows in other tables that belong to purgeable tasks. This is a preview, so a failed
// count does not fail the report: it is logged, the remaining tables are skipped and the sum so
// far is returned.
int64_t CountRelatedRows(const base::Ctx& ctx, Executor& db, int64_t cutoffMs) {
  const std::string tasks = "SELECT t.uuid FROM tasks t WHERE " + std::string(kPurgeableTaskCondition);
  std::vector<RelatedCount> counts(kRelatedCounts.begin(), kRelatedCounts.end());
  if (hasEntityTagsTable(db)) counts.push_back(kEntityTagsCount);
  int64_t sum = 0;
  for (const RelatedCount& c : counts) {
    std::string where;
    Binds binds;
    for (size_t i = 0; i < c.where.size();) {
      if (c.where.compare(i, 2, "%T") == 0) {
        where += tasks;
        // Each copy of the subquery brings its own two placeholders, so the pair is bound once per
        // "%T", in the same order as in Usage. For task_dependencies that makes two copies and
        // four values.
        binds.add(cutoffMs).add(kInboxSettingKey);
        i += 2;
      } else {
        where += c.where[i++];
      }
    }
    auto n = CountOf(ctx, db, "SELECT COUNT(*) FROM " + std::string(c.table) + " WHERE " + where, binds);
    if (!n) {
      tclog::WithContext(ctx).Warn("Usage: count related rows failed", "error", n.error());
      break;
    }
    sum += *n;
  }
  return sum;
}

}  // namespace

// Collects the names first and counts afterwards, so that no count runs while the listing query is
// still being stepped. SQLite's own tables are left out.
base::Result<std::map<std::string, int64_t>> tableRowCountsOf(const base::Ctx& ctx, Executor& db) {
  std::vector<std::string> names;
  auto st = db.each(ctx, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", {},
                    [&](const Row& r) -> base::Status {
                      auto name = r.get<std::string>(0);
                      if (!name) return base::Fail(name.error());
                      names.push_back(std::move(*name));
                      return {};
                    });
  if (!st) return base::Fail(st.error());
  std::map<std::string, int64_t> out;
  for (const auto& name : names) {
    // A table name cannot be bound as a parameter, so it is quoted into the text.
    auto n = CountOf(ctx, db, "SELECT COUNT(*) FROM " + QuoteIdent(name));
    if (!n) return base::Fail(n.error());
    out[name] = *n;
  }
  return out;
}

// Joins three readings by name: bytes per table or index, the table each index belongs to, and
// rows per table. The dbstat query comes first, so where dbstat is missing the call fails before
// the costly row counts.
base::Result<std::vector<domain::TableUsage>> tableUsageOf(const base::Ctx& ctx, Executor& db) {
  std::map<std::string, int64_t> pages;
  auto st = db.each(ctx, "SELECT name, SUM(pgsize) FROM dbstat GROUP BY name", {}, [&](const Row& r) -> base::Status {
    pages[r.text(0)] = r.int64(1);
    return {};
  });
  if (!st) return base::Fail(st.error());

  // Indexes SQLite makes itself for UNIQUE and PRIMARY KEY are listed here too, so their pages are
  // charged to their table.
  std::map<std::string, std::string> indexOwner;
  st = db.each(ctx, "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index'", {},
               [&](const Row& r) -> base::Status {
                 indexOwner[r.text(0)] = r.text(1);
                 return {};
               });
  if (!st) return base::Fail(st.error());

  auto rows = tableRowCountsOf(ctx, db);
  if (!rows) return base::Fail(rows.error());

  std::vector<domain::TableUsage> out;
  // Position of each table in `out`, valid only until the sort below.
  std::map<std::string, size_t> at;
  for (const auto& [name, n] : *rows) {
    // A table without rows gets no entry, and so the pages of its indexes are skipped in the next
    // loop as well.
    if (n <= 0) continue;
    auto p = pages.find(name);
    at[name] = out.size();
    out.push_back({name, n, p == pages.end() ? 0 : p->second, 0});
  }
  // A table of 40960 bytes with indexes of 8192 and 4096 ends with Bytes 40960 and IndexBytes
  // 12288, and is sorted by 53248.
  for (const auto& [name, bytes] : pages) {
    auto owner = indexOwner.find(name);
    if (owner == indexOwner.end()) continue;
    auto entry = at.find(owner->second);
    if (entry == at.end()) continue;
    out[entry->second].IndexBytes += bytes;
  }
  std::sort(out.begin(), out.end(), [](const domain::TableUsage& a, const domain::TableUsage& b) {
    const int64_t sa = a.Bytes + a.IndexBytes;
    const int64_t sb = b.Bytes + b.IndexBytes;
    // std::sort does not keep equal elements in order, so the name decides ties and the result is
    // the same on each call.
    if (sa != sb) return sa > sb;
    return a.Name < b.Name;
  });
  return out;
}

base::Result<std::vector<domain::TableUsage>> tableRowsOnlyOf(const base::Ctx& ctx, Executor& db) {
  auto rows = tableRowCountsOf(ctx, db);
  if (!rows) return base::Fail(rows.error());
  std::vector<domain::TableUsage> out;
  for (const auto& [name, n] : *rows)  // the map is ordered by name
    if (n > 0) out.push_back({name, n, 0, 0});
  return out;
}

base::Status TaskUsageRepo::Usage(const base::Ctx& ctx, const std::string& dbPath, domain::UsageReport& out) {
  // Cleared first, so that after a failure nothing of an earlier report is left in it.
  out = {};
  Db& db = *db_;
  auto pageSize = CountOf(ctx, db, "PRAGMA page_size");
  if (!pageSize) return base::Fail(pageSize.error());
  out.PageSize = *pageSize;
  auto pageCount = CountOf(ctx, db, "PRAGMA page_count");
  if (!pageCount) return base::Fail(pageCount.error());
  out.PageCount = *pageCount;
  auto freePages = CountOf(ctx, db, "PRAGMA freelist_count");
  if (!freePages) return base::Fail(freePages.error());
  out.FreelistPages = *freePages;

  std::tie(out.FileBytes, out.WALBytes) = dbFileSizes(dbPath);

  if (auto tables = tableUsageOf(ctx, db); tables) {
    out.Tables = std::move(*tables);
    out.DBStatOK = true;
  } else {
    // Any failure of tableUsageOf leads here, not just a missing dbstat. DBStatOK then tells the
    // reader that the zero sizes mean unknown, not empty.
    tclog::WithContext(ctx).Warn("Usage: dbstat unavailable, degrading", "error", tables.error());
    out.DBStatOK = false;
    auto rows = tableRowsOnlyOf(ctx, db);
    if (!rows) return base::Fail(rows.error());
    out.Tables = std::move(*rows);
  }

  // One day back from now. The same cutoff goes to the purgeable count and to the related-row
  // count, so both describe the same tasks.
  const int64_t cutoff = domain::NowStorage(ctx) - model::kDayMs;
  const std::string cond(kPurgeableTaskCondition);
  // Every soft-deleted task, including those the purge condition still holds back.
  auto deleted = CountOf(ctx, db, "SELECT COUNT(*) FROM tasks WHERE deleted_at IS NOT NULL");
  if (!deleted) return base::Fail(deleted.error());
  out.SoftDeletedTasks = *deleted;
  auto purgeable = CountOf(ctx, db, "SELECT COUNT(*) FROM tasks t WHERE " + cond, {cutoff, kInboxSettingKey});
  if (!purgeable) return base::Fail(purgeable.error());
  out.SoftDeletedPurgeable = *purgeable;

  auto logs = CountOf(ctx, db, "SELECT COUNT(*) FROM task_change_logs");
  if (!logs) return base::Fail(logs.error());
  out.ChangeLogs = *logs;
  // In pushed_at_ms, 0 marks a log still to be pushed and -1 one that is not to be pushed. The
  // pending count takes task logs only, while the total and the skipped count take every entity
  // type.
  auto pending =
      CountOf(ctx, db, "SELECT COUNT(*) FROM task_change_logs WHERE entity_type = 'task' AND pushed_at_ms = 0");
  if (!pending) return base::Fail(pending.error());
  out.ChangeLogsPending = *pending;
  auto skipped = CountOf(ctx, db, "SELECT COUNT(*) FROM task_change_logs WHERE pushed_at_ms = -1");
  if (!skipped) return base::Fail(skipped.error());
  out.ChangeLogsSkipped = *skipped;
  // How many logs a purge keeping 7, 10 or 30 days would remove. Pending logs are left out,
  // skipped ones are included. A pushed log 12 days old counts for 7 and for 10 days but not for
  // 30.
  const std::array<std::pair<int64_t, int64_t*>, 3> previews = {
      {{7, &out.Preview7d}, {10, &out.Preview10d}, {30, &out.Preview30d}}};
  for (auto [days, field] : previews) {
    auto n = CountOf(ctx, db,
                     "SELECT COUNT(*) FROM task_change_logs WHERE entity_type = 'task' AND created_at < ? AND "
                     "pushed_at_ms <> 0",
                     {domain::NowStorage(ctx) - days * model::kDayMs});
    if (!n) return base::Fail(n.error());
    *field = *n;
  }

  out.SoftDeletedRelatedRows = CountRelatedRows(ctx, db, cutoff);
  return {};
}

// ---- the device-local store ----------------------------------------------------------

base::Result<LocalStore::TableList> LocalStore::Tables(const base::Ctx& ctx) const {
  // The flag in the returned list says whether its sizes were measured or are just the zeros of
  // the fallback.
  auto tables = tableUsageOf(ctx, *db);
  if (tables) return TableList{std::move(*tables), true};
  tclog::WithContext(ctx).Warn("LocalStore: dbstat unavailable, degrading", "error", tables.error());
  auto rows = tableRowsOnlyOf(ctx, *db);
  if (!rows) return base::Fail(rows.error());
  return TableList{std::move(*rows), false};
}

}  // namespace vostrel::sqlite
