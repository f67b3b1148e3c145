/*
 * Converts a task date between its stored value and JSON text; a bad stored value comes back as an
 * error status, while bad JSON throws.
 */
#include "core/domain/unixtime.h"

namespace vostrel::domain {

base::Status UnixTime::Scan(const model::DbValue& v) {
  auto r = model::ScanStoredTime(v, "UnixTime");
  if (!r) return std::unexpected(r.error());
  if (r->has_value()) *this = UnixTime(**r);
  return {};
}

model::DbValue UnixTime::Value(const base::Ctx&) const {
  // Without this test an unset date would be stored as a huge negative count, year 1 lying far
  // before 1970.
  if (IsZero()) return std::monostate{};
  return UnixMilli();
}

void to_json(model::OJson& j, const UnixTime& v) {
  j = v.FormatRFC3339Nano();
}

void from_json(const model::Json& j, UnixTime& v) {
  if (j.is_null()) return;
  if (!j.is_string()) throw model::JsonError("UnixTime: JSON value is not a text");
  auto t = model::ParseRFC3339(j.get_ref<const std::string&>());
  if (!t) throw model::JsonError("UnixTime: " + t.error().message());
  v = UnixTime(*t);
}

}  // namespace vostrel::domain
