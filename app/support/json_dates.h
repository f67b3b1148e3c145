#pragma once

#include <QDateTime>

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

// Unix times and the dates of the core's JSON. Every date-time made here is local time.
namespace vostrel::app {

// Epoch milliseconds of the instant.
std::int64_t unixOf(const QDateTime& t);
std::optional<std::int64_t> unixOfOrNull(const std::optional<QDateTime>& t);
// Unix time as local time: milliseconds from 100000000000 on, seconds below. Throws
// std::range_error outside the representable range.
QDateTime dateTimeOf(std::int64_t value);
// The local start of the calendar day.
QDateTime localMidnight(QDate d);

// An ISO 8601 date or date-time ("T" or a blank between, basic or extended form, optional
// fraction and zone; no zone means local), as local time; none when it does not parse.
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

// Eleven epoch-millisecond anchors of the current local calendar, sent with time-dependent queries.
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
