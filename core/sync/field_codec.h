// A task travels between devices field by field: the sixteen syncable keys,
// a task's values as a map of plain JSON values, the readers of those values
// and the per-field merge by stamp. Pure functions; the pull and the offline
// import share them.
//
//   auto [values, stamps, changed] = sync::MergeFields(local, localStamps, remote, remoteStamps, true);
//   domain::Task copy = task;
//   if (auto st = sync::ApplySyncValues(ctx, &copy, values, changed); !st) ...
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/task.h"
#include "core/model/json.h"
#include "core/model/time.h"

namespace vostrel::sync {

// The sixteen syncable fields, which also index a task's field stamps.
inline constexpr const std::array<std::string_view, 16>& syncFieldNames = domain::kSyncFieldKeys;
// A working copy of the list.
[[nodiscard]] std::vector<std::string> syncFieldList();

// key -> value (null, text, integer, float or a list of texts).
using SyncValues = model::Json;
// key -> stamp text "<ms>.<counter>.<node>".
using SyncStamps = std::map<std::string, std::string>;

[[nodiscard]] base::Result<std::string> asString(const model::Json& v);
// Null reads as 0; floats are truncated toward zero.
[[nodiscard]] base::Result<int64_t> asInt64(const model::Json& v);
[[nodiscard]] base::Result<double> asFloat64(const model::Json& v);
// Null and 0 are the zero time; numbers below 100000000000 are seconds.
[[nodiscard]] base::Result<model::Time> asTime(const base::Ctx& ctx, const model::Json& v);
// "<key>: <cause>", the cause still matchable.
[[nodiscard]] base::Error fieldErr(std::string_view key, const base::Error& err);

// Writes the listed keys of `values` into the task (parent, sort order and
// tags are accepted and left alone). Keys written before a failure stay
// written: callers pass a copy.
[[nodiscard]] base::Status ApplySyncValues(const base::Ctx& ctx, domain::Task* task, const SyncValues& values,
                                           const std::vector<std::string>& keys);
// Writes "sort_order" and "parent_uuid" of the listed keys into the tree row.
[[nodiscard]] base::Status ApplySyncTreeValues(domain::TaskTreeInfo* tree, const SyncValues& values,
                                               const std::vector<std::string>& keys);

// Empty and repeated uuids dropped, the rest in byte order; never absent.
[[nodiscard]] std::vector<std::string> normalizeTagUUIDs(const std::vector<std::string>& uuids);
// The normalized "tag_uuids" of a values map; none when missing or not a list.
[[nodiscard]] std::optional<std::vector<std::string>> tagUUIDsFromMerged(const SyncValues& values);

// -1, 0 or +1; a present stamp is newer than an absent one, unparsable
// stamps compare as texts.
[[nodiscard]] int compareStamps(const base::Ctx& ctx, std::string_view a, bool aPresent, std::string_view b,
                                bool bPresent);
// Numbers compare as floats (1 == 1.0); everything else structurally.
[[nodiscard]] bool sameValue(const model::Json& a, const model::Json& b);

struct MergedFields {
  SyncValues values = SyncValues::object();
  SyncStamps stamps;
  std::vector<std::string> changed;  // byte order
};
// Decides every key of either values map by its stamp; ties go to the remote
// side when `remoteWinsTies`. The kept stamp is the stamp of the kept value.
[[nodiscard]] MergedFields MergeFields(const base::Ctx& ctx, const SyncValues& local, const SyncStamps& localStamps,
                                       const SyncValues& remote, const SyncStamps& remoteStamps, bool remoteWinsTies);

}  // namespace vostrel::sync
