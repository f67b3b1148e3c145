// The two time field types of the domain records. `UnixTime` (task dates):
// stored as Unix milliseconds, the zero time as NULL; JSON is its RFC 3339
// text in the zone it carries (the zero time as "0001-01-01T00:00:00Z").
// `NullUnixTime` (optional times): stored as milliseconds or NULL; JSON is the
// milliseconds or null.
#pragma once

#include <string_view>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/model/json.h"
#include "core/model/nullunixtime.h"
#include "core/model/time.h"
#include "core/model/value.h"

namespace vostrel::domain {

class UnixTime : public model::Time {
 public:
  static constexpr std::string_view kColumnType = "INTEGER";
  static constexpr std::string_view kSerializer = "unixtime";

  UnixTime() = default;
  UnixTime(const model::Time& t) : model::Time(t) {}  // NOLINT: a time value is a UnixTime
  [[nodiscard]] static UnixTime FromMillis(int64_t ms) { return model::Time::UnixMilli(ms); }

  // Reads a stored value (see model::ScanStoredTime); a value of another kind
  // leaves the field as it was.
  base::Status Scan(const model::DbValue& v);
  [[nodiscard]] model::DbValue Value(const base::Ctx& ctx) const;
};

void to_json(model::OJson& j, const UnixTime& v);
// RFC 3339 text; null leaves the value alone.
void from_json(const model::Json& j, UnixTime& v);

struct DomainTimeTag {
  static constexpr std::string_view kScanName = "UnixTime";
};
using NullUnixTime = model::BasicNullUnixTime<DomainTimeTag>;

}  // namespace vostrel::domain
