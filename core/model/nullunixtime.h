// Reading and writing the stored time columns, and the optional time
// (`NullUnixTime`: a time and a Valid flag) whose JSON form is a number of
// milliseconds or null. The optional time exists twice with one behaviour: the
// head of soft-deleted records here, the domain records' own in core/domain;
// they differ only in the type name their scan errors carry.
#pragma once

#include <optional>
#include <string_view>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/model/json.h"
#include "core/model/time.h"
#include "core/model/value.h"

namespace vostrel::model {

// A stored value read as a time: NULL, 0 and empty text are the zero time;
// integers (also as text) follow the seconds/milliseconds rule (local zone);
// other text is tried as the space form, then RFC 3339, else the error
// "<typeName>: 无法解析时间文本 %q: 期望 %q 或 RFC3339". A float or any other kind
// gives nothing (the field keeps what it had).
[[nodiscard]] base::Result<std::optional<Time>> ScanStoredTime(const DbValue& v, std::string_view typeName);

// The optional time's JSON reader: null, "" and 0 are unset; a JSON text is
// RFC 3339 ("NullUnixTime: 时间字符串解析失败 %s: %w"); otherwise a base-10
// integer ("NullUnixTime: 时间戳解析失败 %s: %w") under the seconds rule.
// Returns the zero time for unset. Throws JsonError.
[[nodiscard]] Time ReadNullTimeJson(const Json& j);

template <class Tag>
struct BasicNullUnixTime {
  static constexpr std::string_view kColumnType = "INTEGER";
  static constexpr std::string_view kSerializer = "nullunixtime";

  model::Time Time;
  bool Valid = false;

  [[nodiscard]] static BasicNullUnixTime Of(const model::Time& t) { return {t, !t.IsZero()}; }
  [[nodiscard]] static BasicNullUnixTime FromMillis(int64_t ms) { return Of(model::Time::UnixMilli(ms)); }
  // Valid and not the zero time: what is stored and written as a number.
  [[nodiscard]] bool IsSet() const { return Valid && !Time.IsZero(); }
  [[nodiscard]] std::optional<int64_t> Millis() const {
    if (!IsSet()) return std::nullopt;
    return Time.UnixMilli();
  }

  // Reads a stored value; an unreadable kind gives an unset value.
  base::Status Scan(const DbValue& v) {
    auto r = ScanStoredTime(v, Tag::kScanName);
    if (!r) return std::unexpected(r.error());
    *this = {};
    if (r->has_value()) {
      Time = **r;
      Valid = !Time.IsZero();
    }
    return {};
  }
  // The storage value: milliseconds, or NULL when unset.
  [[nodiscard]] DbValue Value(const base::Ctx&) const {
    if (!IsSet()) return std::monostate{};
    return Time.UnixMilli();
  }

  friend void to_json(OJson& j, const BasicNullUnixTime& v) {
    if (v.IsSet())
      j = v.Time.UnixMilli();
    else
      j = nullptr;
  }
  friend void from_json(const Json& j, BasicNullUnixTime& v) {
    model::Time t = ReadNullTimeJson(j);
    v = Of(t);
  }
  friend bool operator==(const BasicNullUnixTime& a, const BasicNullUnixTime& b) {
    return a.IsSet() == b.IsSet() && (!a.IsSet() || a.Time == b.Time);
  }
};

struct SoftDeleteTimeTag {
  static constexpr std::string_view kScanName = "NullUnixTime";
};
using NullUnixTime = BasicNullUnixTime<SoftDeleteTimeTag>;

}  // namespace vostrel::model
