/*
 * Builds a hybrid clock on first use from the highest stamp stored in the given tables and the
 * device's sync node id. One query finds the seed, and the clock made from it is kept and shared
 * by later calls. Other repositories receive it as a callable that returns the same clock.
 */
#include "core/repository/sqlite/db/comment_clock.h"

#include "core/base/gofmt.h"
#include "core/domain/apptime.h"
#include "core/repository/sqlite/db/mapping.h"
#include "core/repository/sqlite/db/settings.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

// Builds one query with a branch per table. With maxima (100, 3) and (100, 5) in two tables and
// (90, 9) in a third, the seed is 100 and 5: counters of lower milliseconds do not count.
base::Result<ClockSeed> readClockSeed(const base::Ctx& ctx, Executor& db, std::span<const std::string> tables,
                                      std::string_view where) {
  if (tables.empty()) return ClockSeed{};
  const std::string only = where.empty() ? std::string() : " WHERE " + std::string(where);
  const std::string also = where.empty() ? std::string() : " AND " + std::string(where);
  std::string highestMs, highestCounter;
  for (const auto& t : tables) {
    const std::string table = QuoteIdent(t);
    // Only the first branch names its column, since a UNION takes its column names from there.
    const bool first = highestMs.empty();
    highestMs += (first ? "" : " UNION ALL ") + std::string("SELECT (SELECT MAX(hlc_ms) FROM ") + table + only + ")" +
                 (first ? " AS x" : "");
    highestCounter += (first ? "" : " UNION ALL ") + std::string("SELECT (SELECT MAX(hlc_counter) FROM ") + table +
                      " WHERE hlc_ms = m.ms" + also + ")" + (first ? " AS c" : "");
  }
  // MAX over no rows is NULL, which COALESCE turns into 0.
  const std::string sql = "WITH m AS (SELECT MAX(x) AS ms FROM (" + highestMs +
                          ")) SELECT COALESCE(m.ms, 0), COALESCE((SELECT MAX(c) FROM (" + highestCounter +
                          ")), 0) FROM m";
  auto row = db.queryRow(ctx, sql);
  if (!row) return base::Fail(row.error());
  return ClockSeed{row->int64(0), static_cast<int32_t>(row->int64(1))};
}

LazyClock::LazyClock(std::shared_ptr<Db> db, Options opts) : db_(std::move(db)), opts_(std::move(opts)) {
  if (!opts_.now) opts_.now = [] { return domain::NowStorage(base::Ctx::Background()); };
}

base::Result<std::shared_ptr<domain::Clock>> LazyClock::get(const base::Ctx& ctx) {
  {
    // The mutex is released before the database is read, so a caller waiting for the connection
    // does not block others here.
    std::lock_guard lk(mu_);
    if (clock_) return clock_;
  }
  auto fail = [&](base::Error err) -> base::Result<std::shared_ptr<domain::Clock>> {
    if (!opts_.logMessage.empty()) tclog::WithContext(ctx).Error(opts_.logMessage, "error", err);
    return base::Fail(std::move(err));
  };
  // A failure stores nothing, so the next call tries again.
  auto seed = readClockSeed(ctx, *db_, opts_.tables);
  if (!seed) return fail(base::Errorf(opts_.seedError, seed.error()));
  auto node = ensureSyncNodeID(ctx, *db_);
  if (!node) return fail(node.error());
  auto made = domain::NewClock(seed->ms, seed->counter, *node, opts_.now);
  std::lock_guard lk(mu_);
  // A caller that lost the race drops its own clock and returns the installed one; two live clocks
  // could issue the same stamp.
  if (!clock_) clock_ = std::move(made);
  return clock_;
}

ClockSource LazyClock::sourceOf(std::shared_ptr<LazyClock> clock) {
  // The captured pointer keeps the clock alive as long as any copy of the source.
  return [clock = std::move(clock)](const base::Ctx& ctx) { return clock->get(ctx); };
}

ClockSource TaskClockSource(std::shared_ptr<Db> db, domain::Clock::NowFunc now) {
  return LazyClock::sourceOf(std::make_shared<LazyClock>(
      std::move(db), LazyClock::Options{.tables = {"tasks", "task_dependencies", "task_comments"},
                                        .seedError = "read hlc seed: %w",
                                        .logMessage = "task_repo clock failed",
                                        .now = std::move(now)}));
}

}  // namespace vostrel::sqlite
