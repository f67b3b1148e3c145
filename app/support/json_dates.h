#pragma once

#include <QDateTime>

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

// Unix times and the dates of the core's JSON. Every date-time made here is in the app time zone.
namespace vostrel::app {

// The app time zone is the fixed offset the core was started with: dates are shown and days
// counted in it by arithmetic, without asking the system's zone database on every conversion.
// Until the core is started it is the machine's offset at the first use.
void setAppOffsetMinutes(int minutes);
int appOffsetSeconds();
// The same instant, in the app time zone; an invalid value stays invalid.
QDateTime inAppZone(const QDateTime& t);
// A wall-clock time of the app time zone.
QDateTime appDateTime(QDate d, QTime t = QTime(0, 0));
// Epoch milliseconds as a time of the app time zone.
QDateTime appDateTimeOfMs(std::int64_t ms);
QDateTime appNow();

// Epoch milliseconds of the instant.
std::int64_t unixOf(const QDateTime& t);
std::optional<std::int64_t> unixOfOrNull(const std::optional<QDateTime>& t);
// Unix time in the app time zone: milliseconds from 100000000000 on, seconds below. Throws
// std::range_error outside the representable range.
QDateTime dateTimeOf(std::int64_t value);
// The start of the calendar day in the app time zone.
QDateTime localMidnight(QDate d);

// An ISO 8601 date or date-time ("T" or a blank between, basic or extended form, optional
// fraction and zone; no zone means the app time zone), in the app time zone; none when it does not parse.
std::optional<QDateTime> parseIsoDateTime(const std::string& text);

// null gives none, an integer goes through dateTimeOf, a text through the ISO reader; anything
// else (and a text that does not parse) gives none. Never throws.
std::optional<QDateTime> parseJsonDate(const nlohmann::json& value);
// As parseJsonDate but throws std::invalid_argument for an unparsable text and for any other
// kind of value ("Expected int or String for date, got <type>").
QDateTime parseJsonDateRequired(const nlohmann::json& value);

// The name of a JSON value's type as the interface writes it in messages: Null, bool, int,
// double, String, List, Map.
std::string jsonTypeName(const nlohmann::json& value);

// Eleven epoch-millisecond anchors of the current calendar of the app time zone, sent with time-dependent queries.
struct TimeContext {
  std::int64_t nowUnix = 0;
  std::int64_t startOfToday = 0;
  std::int64_t endOfToday = 0;
  std::int64_t mondayStart = 0;
  std::int64_t monthStart = 0;
  std::int64_t monthEnd = 0;
  std::int64_t quarterStart = 0;
  std::int64_t quarterEnd = 0;
  std::int64_t yearStart = 0;
  std::int64_t yearEnd = 0;
  std::int64_t threeYearsEnd = 0;

  static TimeContext now();
  static TimeContext at(const QDateTime& local);
  nlohmann::ordered_json toJson() const;
};

}  // namespace vostrel::app
