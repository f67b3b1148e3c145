#include "core/repository/sqlite/db/comment_clock.h"

#include "core/base/gofmt.h"
#include "core/domain/apptime.h"
#include "core/repository/sqlite/db/mapping.h"
#include "core/repository/sqlite/db/settings.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

base::Result<ClockSeed> readClockSeed(const base::Ctx& ctx, Executor& db, std::span<const std::string> tables) {
  if (tables.empty()) return ClockSeed{};
  std::string unionSQL;
  for (const auto& t : tables) {
    if (!unionSQL.empty()) unionSQL += " UNION ALL ";
    unionSQL += "SELECT hlc_ms, hlc_counter FROM " + QuoteIdent(t);
  }
  const std::string sql = "WITH s(ms, c) AS (" + unionSQL +
                          "), m AS (SELECT MAX(ms) AS ms FROM s) "
                          "SELECT COALESCE(m.ms, 0), COALESCE((SELECT MAX(c) FROM s WHERE s.ms = m.ms), 0) FROM m";
  auto row = db.queryRow(ctx, sql);
  if (!row) return base::Fail(row.error());
  return ClockSeed{row->int64(0), static_cast<int32_t>(row->int64(1))};
}

LazyClock::LazyClock(std::shared_ptr<Db> db, Options opts) : db_(std::move(db)), opts_(std::move(opts)) {
  if (!opts_.now) opts_.now = [] { return domain::NowStorage(base::Ctx::Background()); };
}

base::Result<std::shared_ptr<domain::Clock>> LazyClock::get(const base::Ctx& ctx) {
  {
    std::lock_guard lk(mu_);
    if (clock_) return clock_;
  }
  auto fail = [&](base::Error err) -> base::Result<std::shared_ptr<domain::Clock>> {
    if (!opts_.logMessage.empty()) tclog::WithContext(ctx).Error(opts_.logMessage, "error", err);
    return base::Fail(std::move(err));
  };
  auto seed = readClockSeed(ctx, *db_, opts_.tables);
  if (!seed) return fail(base::Errorf(opts_.seedError, seed.error()));
  auto node = ensureSyncNodeID(ctx, *db_);
  if (!node) return fail(node.error());
  auto made = domain::NewClock(seed->ms, seed->counter, *node, opts_.now);
  std::lock_guard lk(mu_);
  if (!clock_) clock_ = std::move(made);
  return clock_;
}

ClockSource LazyClock::sourceOf(std::shared_ptr<LazyClock> clock) {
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
