// Per-field sync stamps of a task: the `field_hlc` column holds a JSON object
// from field key to stamp text "<ms>.<counter>.<node>", keys in ascending
// byte order.
#pragma once

#include <array>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/hlc.h"
#include "core/domain/task.h"

namespace vostrel::sqlite {

// The synchronised fields of a task, as the cloud exchange names them.
inline constexpr const auto& kFieldHLCKeys = domain::kSyncFieldKeys;

// The roll-up fields of a parent, in stamping order.
inline constexpr std::array<std::string_view, 6> kParentStatsStampKeys = {
    "status", "progress", "points_centi", "start_date_ms", "due_date_ms", "completed_at_ms"};

using FieldStamps = std::map<std::string, std::string, std::less<>>;

// Every one of the 16 keys under the same stamp, as stored JSON ("{}" when
// writing fails).
[[nodiscard]] std::string BuildFieldHLC(const base::Ctx& ctx, const domain::HLC& stamp);

// The stored text as a map. Empty text and JSON null are no stamps; anything
// but an object of texts fails with "parse field_hlc %q: %w".
[[nodiscard]] base::Result<FieldStamps> parseFieldHLC(const base::Ctx& ctx, std::string_view text);
[[nodiscard]] std::string encodeFieldHLC(const FieldStamps& stamps);

struct MaxFieldStamp {
  domain::HLC stamp;
  bool found = false;
};
// The largest stamp of a field_hlc text; found is false when no value is a
// non-empty text. "parse field_hlc %q: %w" for a text that is no object (the
// empty text included), "parse field_hlc[%s] %q: %w" for a bad stamp.
[[nodiscard]] base::Result<MaxFieldStamp> maxFieldStamp(const base::Ctx& ctx, std::string_view fieldHLC);

// A stamp later than the row stamp (observed when its milliseconds are not 0)
// and every field stamp of the row.
[[nodiscard]] base::Result<domain::HLC> nextParentStatsStamp(const base::Ctx& ctx, domain::Clock& clock,
                                                             const domain::HLC& row, std::string_view fieldHLC);

class Executor;

// Gives each key of the task's field_hlc the stamp, sets the row stamp,
// sync_state 1 and the change id. A stored stamp is never lowered: when the
// row holds one not older than `stamp`, the clock (when given) observes it
// and a later stamp is written instead.
[[nodiscard]] base::Status stampFieldsWithClockTx(const base::Ctx& ctx, Executor& tx, std::string_view uuid,
                                                  std::span<const std::string_view> keys, const domain::HLC& stamp,
                                                  std::string_view changeID, domain::Clock* clock);

}  // namespace vostrel::sqlite
