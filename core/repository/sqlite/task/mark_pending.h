// Marking rows written by plain SQL for upload, inside the caller's
// transaction: the merge tools write tasks without the repository's clock, so
// they stamp them here above everything stored.
#pragma once

#include <string>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::sqlite {

// Gives the i-th task the stamp base + i + 1 on the row and every field, with
// this device's node, state pending and a new change id, then re-stamps every
// live edge touching them the same way after the tasks. The base is the
// highest hlc_ms of tasks and dependency edges, or `floorMs` when that is
// higher (a caller whose own writes put older stamps back). A task row not
// updated exactly once fails with
// "markPending(%s)：更新了 %d 行，说明计划与在线库脱节". An empty list does nothing.
[[nodiscard]] base::Status markPending(const base::Ctx& ctx, Executor& tx, const std::vector<std::string>& uuids,
                                       int64_t floorMs = 0);

// The highest hlc_ms stored in tasks and dependency edges (0 when none).
[[nodiscard]] base::Result<int64_t> maxStoredStampMs(const base::Ctx& ctx, Executor& tx);

}  // namespace vostrel::sqlite
