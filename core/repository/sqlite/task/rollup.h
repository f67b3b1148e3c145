// Parent roll-ups inside a caller's transaction, for writers that change
// tasks outside the task service (the pull, an import's or restore's merge
// and its undo).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/hlc.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::sqlite {

// The roll-up of one parent from its direct children; with a clock a
// non-root parent's rolled-up fields are stamped. True when the row changed.
[[nodiscard]] base::Result<bool> syncParentStatsWithClockTx(const base::Ctx& ctx, Executor& tx, std::string_view uuid,
                                                            domain::Clock* clock);

// Rolls up every live ancestor of the tasks, and each task itself that has
// children, deepest first, so a parent follows its current children. The
// tasks are those whose parent, dates, status, points, progress or deletion
// changed, and the parents they left. Parents in `unstamped` are rolled up
// without a stamp: their caller stamps them pending later. Returns how many
// rows changed.
[[nodiscard]] base::Result<int64_t> rollUpAboveTx(const base::Ctx& ctx, Executor& tx,
                                                  const std::vector<std::string>& tasks, domain::Clock* clock,
                                                  const std::set<std::string>& unstamped = {});

}  // namespace vostrel::sqlite
