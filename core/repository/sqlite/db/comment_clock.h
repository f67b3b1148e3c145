// A repository's hybrid clock, built on first use: seeded from the highest
// stamp found in the tables the repository names, with the device's sync node
// id. Two first users may race; the first clock installed wins.
//
//   LazyClock clock(db, {.tables = {"tasks", "task_dependencies", "task_comments"},
//                        .seedError = "read hlc seed: %w"});
//   auto c = clock.get(ctx);   // then (*c)->Now(ctx)
//
// Build it before opening a transaction: the seed is read through the same
// connection and would otherwise wait for that transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/hlc.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::sqlite {

struct ClockSeed {
  int64_t ms = 0;
  int32_t counter = 0;
};

// The highest hlc_ms over the tables and the highest counter among the rows
// at that millisecond; both 0 when the tables are empty. `where`, a fixed
// condition (never outside input), limits the rows read in every table.
// Each table's maximum is read on its own, so that an index of the table on
// (hlc_ms, hlc_counter) answers it in one seek whatever the number of rows.
[[nodiscard]] base::Result<ClockSeed> readClockSeed(const base::Ctx& ctx, Executor& db,
                                                    std::span<const std::string> tables, std::string_view where = {});

// Where a repository takes its clock from.
using ClockSource = std::function<base::Result<std::shared_ptr<domain::Clock>>(const base::Ctx&)>;

class LazyClock {
 public:
  struct Options {
    std::vector<std::string> tables;  // fixed table names, never outside input
    std::string seedError;            // wraps a failed seed read, e.g. "read hlc seed: %w"
    std::string logMessage;           // logged with "error" on failure; nothing when empty
    domain::Clock::NowFunc now;       // Unix ms; the system clock when empty
  };
  LazyClock(std::shared_ptr<Db> db, Options opts);

  [[nodiscard]] base::Result<std::shared_ptr<domain::Clock>> get(const base::Ctx& ctx);
  // The same, as a source other repositories can share.
  [[nodiscard]] static ClockSource sourceOf(std::shared_ptr<LazyClock> clock);

 private:
  std::shared_ptr<Db> db_;
  Options opts_;
  std::mutex mu_;
  std::shared_ptr<domain::Clock> clock_;
};

// The task repository's clock (tasks, their dependencies and comments), for a
// comment store that is used without the task repository's own.
[[nodiscard]] ClockSource TaskClockSource(std::shared_ptr<Db> db, domain::Clock::NowFunc now = {});

}  // namespace vostrel::sqlite
