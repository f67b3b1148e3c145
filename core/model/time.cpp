/*
 * Converts between instants, calendar readings, numbers and text. An instant is kept as seconds
 * since 1970 plus nanoseconds from 0 to 999999999, with a zone that only affects how it is read;
 * Unix establishes that range, and UnixMilli, FromSys, Date and Add all go through it. Parsing
 * runs from ParseForm to Date, which subtracts the zone's offset, and formatting adds the offset
 * back before CivilOf splits the seconds into fields.
 */
#include "core/model/time.h"

#include <charconv>
#include <ctime>
#include <limits>

#include <fmt/format.h>

#include "core/base/gofmt.h"

namespace vostrel::model {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end.
  y -= m <= 2;
  // Rounds down for negative years: year -1 gives era -1 and leaves yoe at 399, within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t mp = (m + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the year becomes 1969, era 4, yoe 369 and doy 306, so doe is 135080 and 584388
  // + 135080 - 719468 gives 0.
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil: day 0 becomes 719468, which gives era 4, yoe 369, doy 306 and mp
// 10, and so 1970-01-01.
void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

// Division in C++ rounds toward zero, which would leave negative remainders for times before 1970.
// Here -1 over 1000 gives -1, not 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

bool IsLeap(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysIn(int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

struct Cursor {
  std::string_view s;
  size_t i = 0;
  // Needs exactly n digits, and moves the position and sets out only on success.
  bool Digits(size_t n, int& out) {
    if (i + n > s.size()) return false;
    int v = 0;
    for (size_t k = 0; k < n; ++k) {
      char c = s[i + k];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    i += n;
    out = v;
    return true;
  }
  bool Lit(char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  bool AtEnd() const { return i == s.size(); }
};

// Both accepted forms differ only in the date/time separator and in whether
// "Z" may stand for the offset.
std::optional<Time> ParseForm(std::string_view text, char sep, bool allowZ) {
  Cursor c{text};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!c.Digits(4, year) || !c.Lit('-') || !c.Digits(2, month) || !c.Lit('-') || !c.Digits(2, day) || !c.Lit(sep) ||
      !c.Digits(2, hour) || !c.Lit(':') || !c.Digits(2, minute) || !c.Lit(':') || !c.Digits(2, second))
    return std::nullopt;
  int32_t nsec = 0;
  if (c.Lit('.')) {
    size_t digits = 0;
    int32_t scale = 100000000;
    while (c.i < text.size() && text[c.i] >= '0' && text[c.i] <= '9') {
      // Nine digits fill the nanoseconds and a tenth is refused, not rounded. With ".25" the sum
      // is 200000000 + 50000000.
      if (++digits > 9) return std::nullopt;
      nsec += (text[c.i] - '0') * scale;
      scale /= 10;
      ++c.i;
    }
    if (digits == 0) return std::nullopt;
  }
  int offset = 0;
  bool utc = false;
  if (allowZ && c.Lit('Z')) {
    utc = true;
  } else {
    int sign = 0;
    if (c.Lit('+'))
      sign = 1;
    else if (c.Lit('-'))
      sign = -1;
    else
      return std::nullopt;
    int oh, om;
    if (!c.Digits(2, oh) || !c.Lit(':') || !c.Digits(2, om)) return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    // The sign covers the minutes too: "-05:30" gives -19800.
    offset = sign * (oh * 3600 + om * 60);
  }
  if (!c.AtEnd()) return std::nullopt;
  // Digits lets through anything from 00 to 99 and Date checks nothing, so ranges are enforced
  // here. The month test must come before DaysIn, which uses the month as an array index.
  if (month < 1 || month > 12 || day < 1 || day > DaysIn(year, month) || hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  Zone zone = utc ? Zone::UTC() : Zone::Fixed("", offset);
  return Time::Date(year, month, day, hour, minute, second, nsec, zone);
}

}  // namespace

Zone Zone::Local() {
  return Zone(Kind::Local, "Local", 0);
}
Zone Zone::Fixed(std::string name, int offsetSeconds) {
  return Zone(Kind::Fixed, std::move(name), offsetSeconds);
}

int Zone::OffsetAt(int64_t unixSeconds) const {
  switch (kind_) {
    case Kind::Utc: return 0;
    case Kind::Fixed: return offset_;
    case Kind::Local: {
      std::time_t t = static_cast<std::time_t>(unixSeconds);
      std::tm tm{};
      // The offset depends on the instant, since daylight saving may apply; if the C library
      // cannot convert it, the offset is 0.
      if (!localtime_r(&t, &tm)) return 0;
      return static_cast<int>(tm.tm_gmtoff);
    }
  }
  return 0;
}

Time Time::Unix(int64_t seconds, int64_t nanoseconds, Zone zone) {
  Time t;
  // Carries excess or negative nanoseconds into the seconds: 5 seconds and -1 nanosecond become 4
  // seconds and 999999999.
  if (nanoseconds < 0 || nanoseconds >= 1000000000) {
    seconds += FloorDiv(nanoseconds, 1000000000);
    nanoseconds -= FloorDiv(nanoseconds, 1000000000) * 1000000000;
  }
  t.sec_ = seconds;
  t.nsec_ = static_cast<int32_t>(nanoseconds);
  t.zone_ = std::move(zone);
  return t;
}

Time Time::UnixMilli(int64_t ms, Zone zone) {
  // The remainder is never negative: -1 ms becomes second -1 plus 999000000 nanoseconds.
  return Unix(FloorDiv(ms, 1000), (ms - FloorDiv(ms, 1000) * 1000) * 1000000, std::move(zone));
}

Time Time::FromSys(std::chrono::system_clock::time_point tp, Zone zone) {
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
  return Unix(FloorDiv(ns, 1000000000), ns - FloorDiv(ns, 1000000000) * 1000000000, std::move(zone));
}

Time Time::Date(int64_t year, int month, int day, int hour, int minute, int second, int32_t nanosecond,
                const Zone& zone) {
  // The wall clock counted as if it were UTC; the offset comes off below, so 08:00 at +08:00 ends
  // as 00:00 UTC.
  const int64_t local = DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
  // A zone with rules: look the offset up near the wanted instant, then again
  // at the instant that reading gives (enough across one transition).
  int off = zone.OffsetAt(local);
  off = zone.OffsetAt(local - off);
  return Unix(local - off, nanosecond, zone);
}

Time Time::In(Zone zone) const {
  // Only the zone changes; the instant stays the same.
  Time t = *this;
  t.zone_ = std::move(zone);
  return t;
}

namespace {

// The reading of the local seconds `local`.
Civil CivilOf(int64_t local, int32_t nsec) {
  // Rounding down keeps rest within 0 to 86399, so local second -1 reads as 23:59:59 on
  // 1969-12-31.
  const int64_t days = FloorDiv(local, kSecondsPerDay);
  const int64_t rest = local - days * kSecondsPerDay;
  Civil c;
  CivilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(rest / 3600);
  c.minute = static_cast<int>(rest % 3600 / 60);
  c.second = static_cast<int>(rest % 60);
  c.nanosecond = nsec;
  return c;
}

}  // namespace

Civil Time::Reading() const {
  return CivilOf(sec_ + Offset(), nsec_);
}

Time Time::Add(std::chrono::nanoseconds d) const {
  const int64_t ns = d.count();
  // Both parts of d carry its sign, so the nanosecond sum may leave its range either way; Unix
  // brings it back.
  return Unix(sec_ + ns / 1000000000, nsec_ + ns % 1000000000, zone_);
}

std::chrono::nanoseconds Time::Sub(const Time& other) const {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // 64-bit nanoseconds span only about 292 years each way, so the difference is taken in 128 bits
  // and then clamped to the nearest limit.
  const __int128 ns = static_cast<__int128>(sec_ - other.sec_) * 1000000000 + (nsec_ - other.nsec_);
  if (ns > kMax) return std::chrono::nanoseconds(kMax);
  if (ns < kMin) return std::chrono::nanoseconds(kMin);
  return std::chrono::nanoseconds(static_cast<int64_t>(ns));
}

namespace {

// Expects v from 0 to 99 and returns the position after the two digits.
char* twoDigits(char* p, int v) {
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
  return p + 2;
}

}  // namespace

std::string Time::FormatRFC3339Nano() const {
  std::string out;
  AppendRFC3339Nano(out);
  return out;
}

void Time::AppendRFC3339Nano(std::string& out) const {
  // The zone's offset is looked up once (a local zone asks the C library).
  const int off = Offset();
  const Civil c = CivilOf(sec_ + off, nsec_);
  // Lists write several dates per task, so the digits are placed by hand;
  // a year outside four digits keeps the general formatting.
  char buf[64];
  char* p = buf;
  if (c.year >= 0 && c.year <= 9999) {
    const int y = static_cast<int>(c.year);
    p = twoDigits(twoDigits(p, y / 100), y % 100);
  } else {
    p = fmt::format_to(p, "{:04}", c.year);
  }
  *p++ = '-';
  p = twoDigits(p, c.month);
  *p++ = '-';
  p = twoDigits(p, c.day);
  *p++ = 'T';
  p = twoDigits(p, c.hour);
  *p++ = ':';
  p = twoDigits(p, c.minute);
  *p++ = ':';
  p = twoDigits(p, c.second);
  if (c.nanosecond != 0) {
    *p++ = '.';
    int32_t ns = c.nanosecond;
    char digits[9];
    for (int i = 8; i >= 0; --i, ns /= 10) digits[i] = static_cast<char>('0' + ns % 10);
    // Trailing zeros are dropped, so 250000000 is written as "25". The loop stops because the
    // value is known to be nonzero.
    int n = 9;
    while (digits[n - 1] == '0') --n;
    for (int i = 0; i < n; ++i) *p++ = digits[i];
  }
  // The offset decides, not the kind of zone: a local or fixed zone at offset 0 is also written as
  // Z.
  if (off == 0) {
    *p++ = 'Z';
  } else {
    // The sign is written separately, so -19800 is split as 19800 and gives -05:30.
    const int a = off < 0 ? -off : off;
    *p++ = off < 0 ? '-' : '+';
    p = a / 3600 < 100 ? twoDigits(p, a / 3600) : fmt::format_to(p, "{}", a / 3600);
    *p++ = ':';
    p = twoDigits(p, a % 3600 / 60);
  }
  out.append(buf, p);
}

base::Result<Time> ParseRFC3339(std::string_view text) {
  if (auto t = ParseForm(text, 'T', true)) return *t;
  return base::Fail(base::Sprintf("parsing time %q as RFC 3339", text));
}

base::Result<Time> ParseSpaceForm(std::string_view text) {
  if (auto t = ParseForm(text, ' ', false)) return *t;
  return base::Fail(base::Sprintf("parsing time %q as %q", text, kSpaceFormLayout));
}

Time TimeOfNumber(int64_t n, Zone zone) {
  // The threshold itself already counts as milliseconds.
  if (n < kMillisThreshold) return Time::Unix(n, 0, std::move(zone));
  return Time::UnixMilli(n, std::move(zone));
}

base::Result<int64_t> ParseInt64(std::string_view s) {
  std::string_view digits = s;
  bool neg = false;
  // from_chars takes no plus sign, and no minus for an unsigned value, so the sign is removed
  // first.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    neg = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return base::Fail(base::Sprintf("strconv.ParseInt: parsing %q: invalid syntax", s));
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // On overflow from_chars still moves past all the digits, so an overlong number followed by a
  // letter is reported as a syntax error, not a range error.
  if (p != digits.data() + digits.size() || ec == std::errc::invalid_argument)
    return base::Fail(base::Sprintf("strconv.ParseInt: parsing %q: invalid syntax", s));
  // The negative side reaches one further, to a magnitude of 2^63.
  const uint64_t limit = neg ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
  if (ec == std::errc::result_out_of_range || v > limit)
    return base::Fail(base::Sprintf("strconv.ParseInt: parsing %q: value out of range", s));
  // Negating while unsigned avoids signed overflow when v is 2^63, the smallest int64.
  return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

}  // namespace vostrel::model
