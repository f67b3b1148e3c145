// The task and tag repository operations that the upgrade steps and the
// opening of the main database run over a database at any historical layout:
// parent roll-ups, depths, tag counts, the task clock and field stamps, task
// links in descriptions and the task-tag edge repair.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/hlc.h"
#include "core/repository/sqlite/db.h"

namespace vostrel::sqlite::migration {

// The roll-up field keys of a parent, in stamping order.
inline constexpr std::array<std::string_view, 6> kParentStatsStampKeys = {
    "status", "progress", "points_centi", "start_date_ms", "due_date_ms", "completed_at_ms"};

// The task clock: seeded from the highest row stamp of tasks, task
// dependencies and task comments, with this device's node id.
base::Result<std::shared_ptr<domain::Clock>> clockOf(const base::Ctx& ctx, Db& db);

// Every live parent with live children recomputed from them, deepest first,
// in one transaction. With `clock`, a changed non-root parent gets new stamps
// on its roll-up fields and becomes pending. With `skipBadStamps`, parents
// whose field stamps do not parse are left out instead of failing the run.
// Returns the number of parents changed.
base::Result<int64_t> recomputeAllProgress(const base::Ctx& ctx, Db& db, domain::Clock* clock, bool skipBadStamps);

// Every tree row reachable from a root (at most 64 levels) gets its distance
// from that root as its depth; returns the number of rows changed.
base::Result<int64_t> RecomputeAllDepths(const base::Ctx& ctx, Db& db);

// Each tag's task_count set to the number of live tasks that carry it.
base::Result<int64_t> RecomputeAllTagCounts(const base::Ctx& ctx, Db& db);

struct MaxStamp {
  domain::HLC stamp;
  bool found = false;
};
// The largest stamp of a field_hlc text ("parse field_hlc %q: %w" when it is
// no JSON object of texts, "parse field_hlc[%s] %q: %w" for a bad stamp).
base::Result<MaxStamp> maxFieldStamp(const base::Ctx& ctx, std::string_view fieldHLC);

// A stamp later than the row stamp and every field stamp.
base::Result<domain::HLC> nextParentStatsStamp(const base::Ctx& ctx, domain::Clock& clock, const domain::HLC& row,
                                               std::string_view fieldHLC);

// Sets the given keys of a task's field_hlc to `stamp`, the row stamp to
// `stamp`, sync_state 1 and the change id.
base::Status stampFieldsTx(const base::Ctx& ctx, Executor& tx, std::string_view uuid,
                           const std::vector<std::string_view>& keys, const domain::HLC& stamp,
                           std::string_view changeID);

// The distinct task uuids a text links with "](task:<uuid>)", in order of
// first appearance.
std::vector<std::string> deriveRefs(const base::Ctx& ctx, std::string_view text);

// Brings the task edges of entity_tags, their mirror task_tags and the
// "tag_uuids" field stamps back into step (the mirror's set wins); returns
// the number of tasks repaired. Nothing is done without entity_tags.
base::Result<int64_t> reconcileTaskTagEdges(const base::Ctx& ctx, Db& db);

}  // namespace vostrel::sqlite::migration
