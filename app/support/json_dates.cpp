/*
 * Converts between epoch numbers, ISO texts, JSON values and date-times that all carry one fixed
 * offset. That offset sits in an atomic, set explicitly or taken from the machine on first read,
 * and the constructors of date-times here read it through appOffsetSeconds. JSON dates go to
 * dateTimeOf when they are integers and to parseIsoDateTime when they are texts; the two JSON
 * readers differ only in how they report failure. TimeContext builds its calendar anchors from the
 * same helpers, so its days begin at midnight of the app offset.
 */
#include "app/support/json_dates.h"

#include "app/support/app_clock.h"

#include <QRegularExpression>

#include <atomic>
#include <climits>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

namespace vostrel::app {
namespace {

constexpr std::int64_t kMillisThreshold = 100'000'000'000;
constexpr std::int64_t kMaxEpochMs = 8'640'000'000'000'000;

// INT_MIN until set or first read; read from the decode threads too.
std::atomic<int> appOffset{INT_MIN};

}  // namespace

void setAppOffsetMinutes(int minutes) {
  appOffset.store(minutes * 60, std::memory_order_relaxed);
}

int appOffsetSeconds() {
  int seconds = appOffset.load(std::memory_order_relaxed);
  if (seconds != INT_MIN) return seconds;
  int machine = QDateTime::currentDateTime().offsetFromUtc();
  // Only the first reader's value is stored, and a value set meanwhile is kept. The load
  // afterwards makes racing threads return the stored offset and not their own reading.
  appOffset.compare_exchange_strong(seconds, machine, std::memory_order_relaxed);
  return appOffset.load(std::memory_order_relaxed);
}

QDateTime inAppZone(const QDateTime& t) {
  return t.isValid() ? t.toOffsetFromUtc(appOffsetSeconds()) : t;
}

QDateTime appDateTime(QDate d, QTime t) {
  return QDateTime(d, t, Qt::OffsetFromUTC, appOffsetSeconds());
}

QDateTime appDateTimeOfMs(std::int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, appOffsetSeconds());
}

namespace {
std::function<std::int64_t()>& scriptedWallClock() {
  static std::function<std::int64_t()> clock;
  return clock;
}
}  // namespace

void setAppWallClock(std::function<std::int64_t()> nowMs) {
  // An empty function brings the system clock back.
  scriptedWallClock() = std::move(nowMs);
}

QDateTime appNow() {
  const auto& scripted = scriptedWallClock();
  return appDateTimeOfMs(scripted ? scripted() : QDateTime::currentMSecsSinceEpoch());
}

QDateTime localMidnight(QDate d) {
  return appDateTime(d);
}

std::int64_t unixOf(const QDateTime& t) {
  return t.toMSecsSinceEpoch();
}

std::optional<std::int64_t> unixOfOrNull(const std::optional<QDateTime>& t) {
  if (!t) return std::nullopt;
  return unixOf(*t);
}

QDateTime dateTimeOf(std::int64_t value) {
  // Every negative value is below the threshold and so counts as seconds. 1700000000 is multiplied
  // to 1700000000000, while 1700000000000 is taken as it stands.
  if (value < kMillisThreshold) {
    // Checked before the multiplication, which could otherwise overflow for a very negative value.
    if (value < -kMaxEpochMs / 1000) throw std::range_error("date value out of range: " + std::to_string(value));
    value *= 1000;
  }
  if (value > kMaxEpochMs || value < -kMaxEpochMs) {
    throw std::range_error("date value out of range: " + std::to_string(value));
  }
  return appDateTimeOfMs(value);
}

std::optional<QDateTime> parseIsoDateTime(const std::string& text) {
  // The year takes four to six digits and gives some back when needed: in "20240115" it first
  // tries six, then settles on 2024 so that month and day still match. A fraction is accepted only
  // after seconds.
  static const QRegularExpression pattern(QStringLiteral(
      R"(^\s*([+-]?\d{4,6})-?(\d{2})-?(\d{2})(?:[T ](\d{2}):?(\d{2})(?::?(\d{2})(?:[.,](\d+))?)?)?\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?\s*$)"));
  auto m = pattern.match(QString::fromStdString(text));
  if (!m.hasMatch()) return std::nullopt;
  QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  if (!date.isValid()) return std::nullopt;
  int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
  int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
  int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
  int ms = 0;
  // Pads and cuts the fraction to three digits: "5" becomes 500 ms, and "123456" becomes 123 ms,
  // truncated and not rounded.
  if (!m.captured(7).isEmpty()) ms = (m.captured(7) + QStringLiteral("00")).left(3).toInt();
  // 24:00 is the end of the day, as ISO 8601 allows.
  bool endOfDay = hour == 24 && minute == 0 && second == 0 && ms == 0;
  // QTime has no hour 24, so the end of the day is built as 00:00 and moved on by one day further
  // down.
  QTime time(endOfDay ? 0 : hour, minute, second, ms);
  if (!time.isValid()) return std::nullopt;
  QString zone = m.captured(8);
  QDateTime out;
  if (zone.isEmpty()) {
    out = appDateTime(date, time);
  } else {
    int offset = 0;
    if (zone != QLatin1String("Z") && zone != QLatin1String("z")) {
      // "+05:30" becomes "0530", that is 5 hours and 30 minutes or 19800 seconds; "-05" has no
      // minutes and gives -18000.
      QString digits = zone.mid(1).remove(QLatin1Char(':'));
      int hours = digits.left(2).toInt(), minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
      if (hours > 23 || minutes > 59) return std::nullopt;
      offset = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    out = inAppZone(QDateTime(date, time, Qt::OffsetFromUTC, offset));
  }
  if (endOfDay) out = out.addDays(1);
  if (!out.isValid()) return std::nullopt;
  return out;
}

std::optional<QDateTime> parseJsonDate(const nlohmann::json& value) {
  if (value.is_number_integer()) {
    try {
      // An unsigned value beyond the signed range is replaced by the largest signed one, which
      // dateTimeOf refuses, so the result is none and not a wrapped negative date.
      return dateTimeOf(value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX
                            ? INT64_MAX
                            : value.get<std::int64_t>());
    } catch (const std::range_error&) {
      return std::nullopt;
    }
  }
  if (value.is_string()) return parseIsoDateTime(value.get<std::string>());
  return std::nullopt;
}

QDateTime parseJsonDateRequired(const nlohmann::json& value) {
  if (value.is_number_integer()) {
    // Refused here, before the signed read could wrap it, so the message shows the number as it
    // was sent.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX) {
      throw std::range_error("date value out of range: " + value.dump());
    }
    return dateTimeOf(value.get<std::int64_t>());
  }
  if (value.is_string()) {
    auto parsed = parseIsoDateTime(value.get<std::string>());
    if (!parsed) throw std::invalid_argument("Invalid date format: " + value.get<std::string>());
    return *parsed;
  }
  throw std::invalid_argument("Expected int or String for date, got " + jsonTypeName(value));
}

std::string jsonTypeName(const nlohmann::json& value) {
  if (value.is_array()) return "List";
  if (value.is_object()) return "Map";
  if (value.is_string()) return "String";
  if (value.is_null()) return "Null";
  if (value.is_boolean()) return "bool";
  // Covers unsigned integers too. Booleans are not numbers to the library, so the order of these
  // tests does not matter.
  if (value.is_number_integer()) return "int";
  return "double";
}

TimeContext TimeContext::now() {
  return at(appNow());
}

TimeContext TimeContext::at(const QDateTime& local) {
  // The argument may be in any zone: the instant is kept as it is, and only the calendar day is
  // read in the app zone.
  const QDate today = inAppZone(local).date();
  TimeContext c;
  c.nowUnix = unixOf(local);
  c.startOfToday = unixOf(localMidnight(today));
  // Calendar midnights, not 24-hour steps, so a daylight-saving change day is not an hour off.
  c.endOfToday = unixOf(localMidnight(today.addDays(1)));
  // dayOfWeek counts Monday as 1, so a Wednesday goes back two days and a Monday none.
  c.mondayStart = unixOf(localMidnight(today.addDays(-(today.dayOfWeek() - 1))));
  const QDate monthFirst(today.year(), today.month(), 1);
  c.monthStart = unixOf(localMidnight(monthFirst));
  // The period ends lie one second before the next period starts, at 23:59:59, whereas endOfToday
  // is the next midnight itself.
  c.monthEnd = unixOf(localMidnight(monthFirst.addMonths(1))) - 1000;
  // Integer division finds the quarter's first month: August gives 7 / 3 * 3 + 1 = 7, July.
  const QDate quarterFirst(today.year(), (today.month() - 1) / 3 * 3 + 1, 1);
  c.quarterStart = unixOf(localMidnight(quarterFirst));
  c.quarterEnd = unixOf(localMidnight(quarterFirst.addMonths(3))) - 1000;
  c.yearStart = unixOf(localMidnight(QDate(today.year(), 1, 1)));
  c.yearEnd = unixOf(appDateTime(QDate(today.year(), 12, 31), QTime(23, 59, 59)));
  // The span covers the current year and the two after it.
  c.threeYearsEnd = unixOf(appDateTime(QDate(today.year() + 2, 12, 31), QTime(23, 59, 59)));
  return c;
}

nlohmann::ordered_json TimeContext::toJson() const {
  // The ordered type keeps the keys in the order written here.
  return nlohmann::ordered_json{{"now_unix", nowUnix},         {"start_of_today", startOfToday},
                                {"end_of_today", endOfToday},   {"monday_start", mondayStart},
                                {"month_start", monthStart},    {"month_end", monthEnd},
                                {"quarter_start", quarterStart}, {"quarter_end", quarterEnd},
                                {"year_start", yearStart},      {"year_end", yearEnd},
                                {"three_years_end", threeYearsEnd}};
}

}  // namespace vostrel::app
