// A time value: an instant (seconds and nanoseconds since the Unix epoch)
// together with the zone it is shown in. The zero value is 1 January of year 1,
// 00:00:00 UTC, the "unset" time of every record.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace vostrel::model {

class Zone {
 public:
  // UTC by default.
  Zone() = default;
  [[nodiscard]] static Zone UTC() { return Zone(); }
  // The process's local zone (TZ), with its daylight-saving rules.
  [[nodiscard]] static Zone Local();
  // A zone that is always `offsetSeconds` east of UTC.
  [[nodiscard]] static Zone Fixed(std::string name, int offsetSeconds);

  // Seconds east of UTC in effect at the instant.
  [[nodiscard]] int OffsetAt(int64_t unixSeconds) const;
  [[nodiscard]] const std::string& Name() const { return name_; }
  [[nodiscard]] bool IsLocal() const { return kind_ == Kind::Local; }

  friend bool operator==(const Zone&, const Zone&) = default;

 private:
  enum class Kind { Utc, Local, Fixed };
  Zone(Kind k, std::string name, int offset) : kind_(k), offset_(offset), name_(std::move(name)) {}
  Kind kind_ = Kind::Utc;
  int offset_ = 0;
  std::string name_ = "UTC";
};

// A calendar reading of a time in its zone.
struct Civil {
  int64_t year = 1;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int32_t nanosecond = 0;
  friend bool operator==(const Civil&, const Civil&) = default;
};

class Time {
 public:
  // Seconds from 0001-01-01 00:00:00 UTC to the Unix epoch, negated.
  static constexpr int64_t kZeroUnixSeconds = -62135596800;

  Time() = default;

  [[nodiscard]] static Time Unix(int64_t seconds, int64_t nanoseconds, Zone zone = Zone::Local());
  [[nodiscard]] static Time UnixMilli(int64_t ms, Zone zone = Zone::Local());
  [[nodiscard]] static Time FromSys(std::chrono::system_clock::time_point tp, Zone zone = Zone::Local());
  // The instant whose reading in `zone` is the given date and time (fields in range).
  [[nodiscard]] static Time Date(int64_t year, int month, int day, int hour, int minute, int second, int32_t nanosecond,
                                 const Zone& zone);

  // The zero instant, whatever the zone.
  [[nodiscard]] bool IsZero() const { return sec_ == kZeroUnixSeconds && nsec_ == 0; }
  [[nodiscard]] int64_t Unix() const { return sec_; }
  // Milliseconds since the epoch, the part below a millisecond dropped (floor).
  [[nodiscard]] int64_t UnixMilli() const { return sec_ * 1000 + nsec_ / 1000000; }
  [[nodiscard]] int32_t Nanosecond() const { return nsec_; }
  [[nodiscard]] const Zone& Location() const { return zone_; }
  [[nodiscard]] Time In(Zone zone) const;
  // Seconds east of UTC of this time's zone at this instant.
  [[nodiscard]] int Offset() const { return zone_.OffsetAt(sec_); }
  [[nodiscard]] Civil Reading() const;

  [[nodiscard]] Time Add(std::chrono::nanoseconds d) const;
  // this - other, saturated at the limits of a 64-bit nanosecond count.
  [[nodiscard]] std::chrono::nanoseconds Sub(const Time& other) const;

  // "2006-01-02T15:04:05.999999999Z07:00": fraction without trailing zeros,
  // "Z" for a zero offset.
  [[nodiscard]] std::string FormatRFC3339Nano() const;
  // The same text appended to `out`.
  void AppendRFC3339Nano(std::string& out) const;

  // Instants compare; zones do not take part.
  friend bool operator==(const Time& a, const Time& b) { return a.sec_ == b.sec_ && a.nsec_ == b.nsec_; }
  friend std::strong_ordering operator<=>(const Time& a, const Time& b) {
    if (auto c = a.sec_ <=> b.sec_; c != 0) return c;
    return a.nsec_ <=> b.nsec_;
  }

 private:
  int64_t sec_ = kZeroUnixSeconds;
  int32_t nsec_ = 0;
  Zone zone_;
};

// RFC 3339 with an optional fraction of up to nine digits and "Z" or a
// numeric offset with a colon. Error text: "parsing time %q as RFC 3339".
[[nodiscard]] base::Result<Time> ParseRFC3339(std::string_view text);
// "YYYY-MM-DD hh:mm:ss[.fraction]±hh:mm" (a space between date and time).
[[nodiscard]] base::Result<Time> ParseSpaceForm(std::string_view text);
// The layout that names the space form in messages.
inline constexpr std::string_view kSpaceFormLayout = "2006-01-02 15:04:05.999999999-07:00";

inline constexpr int64_t kDayMs = 86400000;

// The stored-number rule: a value below 100000000000 counts seconds, a larger
// one milliseconds; negative values are seconds.
inline constexpr int64_t kMillisThreshold = 100000000000;
[[nodiscard]] Time TimeOfNumber(int64_t n, Zone zone = Zone::Local());

// strconv-style integer read: optional sign, base 10, 64 bits. The error reads
// `strconv.ParseInt: parsing "x": invalid syntax` (or "value out of range").
[[nodiscard]] base::Result<int64_t> ParseInt64(std::string_view s);

}  // namespace vostrel::model
