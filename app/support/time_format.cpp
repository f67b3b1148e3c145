/*
 * Turns times, durations, byte counts and rates into the short texts the interface shows, and cuts
 * calendar windows for statistics. Date texts made from a QDateTime go through one helper that
 * prints it as it stands, so callers bring it into the wanted zone first. Texts with one decimal
 * go through formatFixed, which rounds on decimal digits instead of leaving that to printf. The
 * functions keep no state; those that depend on the present take it as an argument, and only the
 * statistics window falls back to the app's clock.
 */
#include "app/support/time_format.h"

#include "app/support/json_dates.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace vostrel::app {
namespace {

std::string withUnit(double value, const char* unit) {
  return formatFixed(value, 1) + " " + unit;
}

// The layout is read as Latin-1, so Chinese characters cannot be part of it; functions that need
// them append UTF-8 text outside.
std::string print(const QDateTime& local, const char* layout) {
  return local.toString(QString::fromLatin1(layout)).toStdString();
}

}  // namespace

std::string formatFixed(double value, int decimals) {
  // The cap keeps the digit that decides the rounding well inside the 1080 printed below; a
  // negative count acts as 0.
  decimals = std::clamp(decimals, 0, 20);
  if (!std::isfinite(value)) {
    // Infinity and NaN have no decimal point to find, so they leave here in printf's own words.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%f", value);
    return buf;
  }
  // glibc prints the exact expansion of the binary value (a double has at most 1074 fraction
  // digits), so the digit after the last kept one decides, and an exact tie shows as 5 then zeros.
  std::vector<char> buf(1500);
  // The largest double has 309 digits before the point; with the point and 1080 decimals that
  // makes 1390 characters, which fits the buffer. The sign is left off so that rounding works on
  // the size alone and -0.25 mirrors 0.25.
  std::snprintf(buf.data(), buf.size(), "%.1080f", std::fabs(value));
  const std::string exact(buf.data());
  const auto dot = exact.find('.');
  // For 0.25 and one decimal the kept digits are "02" and the next one is 5, so the last goes up
  // to "03", which reads "0.3" once the point is back.
  std::string digits = exact.substr(0, dot) + exact.substr(dot + 1, decimals);
  if (exact[dot + 1 + decimals] >= '5') {
    // The carry runs left over the nines: 9.96875 with one decimal keeps "99", the next digit 6
    // turns that into "00", and a leading 1 gives "100", cut into "10.0".
    auto i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) digits.insert(digits.begin(), '1');
    else ++digits[i - 1];
  }
  std::string out = digits.substr(0, digits.size() - decimals);
  if (decimals > 0) {
    // Appended in place: "." + a temporary made GCC 12 warn of an overlapping copy.
    out += '.';
    out.append(digits, digits.size() - decimals);
  }
  // A value that rounds to zero loses its minus: -0.04 with one decimal gives "0.0".
  const bool zero = std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0'; });
  if (std::signbit(value) && !zero) out.insert(out.begin(), '-');
  return out;
}

std::string readableTimestamp(const QDateTime& local) {
  return print(local, "yyyyMMdd-HHmmss.zzz");
}

std::string dateTimeSeconds(const QDateTime& local) {
  return print(local, "yyyy-MM-dd HH:mm:ss");
}

std::string formatShortDateTime(const QDateTime& local) {
  return print(local, "MM-dd HH:mm");
}

std::string formatDate(const QDateTime& local) {
  return print(local, "yyyy-MM-dd");
}

std::string formatDateTime(const QDateTime& local) {
  return print(local, "MM-dd HH:mm:ss");
}

std::string formatFullDateTime(const QDateTime& local) {
  return dateTimeSeconds(local);
}

std::string formatHourMinute(const QDateTime& local) {
  return print(local, "HH:mm");
}

std::string formatMonthDay(const QDateTime& local) {
  return print(local, "MM-dd");
}

std::string formatClockTime(const QDateTime& local) {
  return print(local, "HH:mm:ss");
}

std::string formatDateHourMinute(const QDateTime& local) {
  // The layout "yyyy" would pad the year to four digits; written as a number, the year 987 stays
  // "987".
  return std::to_string(local.date().year()) + print(local, "-MM-dd HH:mm");
}

std::string formatSlashDateTime(const QDateTime& local) {
  return std::to_string(local.date().year()) + print(local, "/MM/dd HH:mm");
}

std::string formatDotDate(const QDate& day) {
  return day.toString(QStringLiteral("yyyy.MM.dd")).toStdString();
}

std::string formatChineseMonthDay(const QDate& day) {
  return std::to_string(day.month()) + "月" + std::to_string(day.day()) + "日";
}

std::string formatAxisDay(const QDate& day) {
  return std::to_string(day.month()) + "/" + std::to_string(day.day());
}

std::string formatReviewDay(const QDate& day) {
  return std::to_string(day.month()) + "-" + std::to_string(day.day());
}

std::string formatPickerDay(const QDate& day) {
  return day.toString(QStringLiteral("MM/dd")).toStdString();
}

std::string formatDurationMs(std::int64_t ms) {
  if (ms < 1000) return std::to_string(ms) + " ms";
  // 1250 ms is exactly 1.25 and shows as "1.3 s", while 1950 ms gives 1.95, whose binary value
  // lies just below, and shows as "1.9 s".
  return withUnit(static_cast<double>(ms) / 1000.0, "s");
}

std::string formatBytes(std::int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  if (bytes < 1'048'576) return withUnit(static_cast<double>(bytes) / 1024.0, "KB");
  if (bytes < 1'073'741'824) return withUnit(static_cast<double>(bytes) / 1'048'576.0, "MB");
  return withUnit(static_cast<double>(bytes) / 1'073'741'824.0, "GB");
}

std::string formatRelativeTime(std::int64_t thenMs, std::int64_t nowMs) {
  if (thenMs < 1) return "未知";
  const std::int64_t d = nowMs - thenMs;
  // A time ahead of now, as clocks that disagree can give, counts as just now.
  if (d <= 0) return "刚刚";
  const std::int64_t minutes = d / 60'000;
  if (minutes == 0) return "刚刚";
  if (minutes < 60) return std::to_string(minutes) + " 分钟前";
  const std::int64_t hours = d / 3'600'000;
  if (hours < 24) return std::to_string(hours) + " 小时前";
  // Days are full spans of 24 hours, not calendar days: something from yesterday evening still
  // reads in hours the next morning. From 366 on the date takes over.
  const std::int64_t days = d / 86'400'000;
  if (days <= 365) return std::to_string(days) + " 天前";
  const QDateTime then = dateTimeOf(thenMs);
  return std::to_string(then.date().year()) + "-" + print(then, "MM-dd");
}

std::string devicePlatformLabel(const std::string& platform) {
  if (platform == "android") return "Android";
  if (platform == "ios") return "iOS";
  if (platform == "mac" || platform == "macos") return "macOS";
  if (platform == "cli") return "命令行";
  if (platform.empty()) return "未知设备";
  return platform;
}

std::optional<std::chrono::milliseconds> estimateRemainingByRate(std::int64_t done, std::int64_t batchDone,
                                                                std::int64_t total,
                                                                std::chrono::microseconds batchElapsed) {
  if (total <= 0) return std::nullopt;
  // Tested before the batch figures, so finished work answers 0 even when the last batch gives no
  // rate.
  if (done >= total) return std::chrono::milliseconds(0);
  if (batchDone <= 0 || batchElapsed.count() <= 0) return std::nullopt;
  const std::int64_t elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(batchElapsed).count();
  // With 300 of 1000 done and a last batch of 50 in 2 s, 2000 ms * 700 / 50 leaves 28,000 ms.
  const std::int64_t product = elapsedMs * (total - done);
  return std::chrono::milliseconds(std::llround(static_cast<double>(product) / static_cast<double>(batchDone)));
}

std::string formatEta(std::chrono::microseconds remaining) {
  const std::int64_t s = std::chrono::duration_cast<std::chrono::seconds>(remaining).count();
  if (s < 60) return "不到 1 分钟";
  // 61 s becomes 2 minutes while 60 s stays 1. Hours are split off after this rounding, so 3541 s
  // counts as 60 minutes and shows "约 1 小时", not "约 60 分钟".
  const std::int64_t m = (s + 59) / 60;
  if (m < 60) return "约 " + std::to_string(m) + " 分钟";
  const std::int64_t h = m / 60;
  const std::int64_t r = m - 60 * h;
  if (r == 0) return "约 " + std::to_string(h) + " 小时";
  return "约 " + std::to_string(h) + " 小时 " + std::to_string(r) + " 分钟";
}

std::string formatElapsed(std::chrono::microseconds elapsed) {
  using namespace std::chrono;
  const std::int64_t s = duration_cast<seconds>(elapsed).count();
  const std::int64_t m = duration_cast<minutes>(elapsed).count();
  const std::int64_t h = duration_cast<hours>(elapsed).count();
  if (s < 1) return "0 秒";
  // From a full hour on the seconds are dropped: 3,659 s is 60 whole minutes and shows "1 小时".
  if (h > 0) {
    if (m % 60 == 0) return std::to_string(h) + " 小时";
    return std::to_string(h) + " 小时 " + std::to_string(m % 60) + " 分";
  }
  if (m < 1) return std::to_string(s) + " 秒";
  if (s % 60 == 0) return std::to_string(m) + " 分";
  return std::to_string(m) + " 分 " + std::to_string(s % 60) + " 秒";
}

std::optional<QColor> slowDurationColorOf(std::optional<std::int64_t> ms) {
  // Exactly 50 ms is not slow yet, and an unknown duration gets no colour.
  if (ms && *ms > 50) return QColor::fromRgba(kSlowDurationRgb);
  return std::nullopt;
}

QColor parseHexColor(const std::string& text) {
  std::string hex = text;
  // Only the first # goes, wherever it stands; a second one stops the parse and yields the
  // default.
  if (const auto hash = hex.find('#'); hash != std::string::npos) hex.erase(hash, 1);
  std::uint64_t value = 0;
  const auto* end = hex.data() + hex.size();
  const auto [ptr, ec] = std::from_chars(hex.data(), end, value, 16);
  // A partial read or an overflow is not a colour either.
  if (hex.empty() || ec != std::errc() || ptr != end) return QColor::fromRgba(kDefaultTagRgb);
  // The mask drops a leading alpha pair: "80FF8000" leaves FF8000, and the alpha is set to FF.
  return QColor::fromRgba(0xFF000000u | static_cast<QRgb>(value & 0xFFFFFFu));
}

std::pair<std::int64_t, std::int64_t> statsWindow(StatsRange range, const std::optional<QDateTime>& now) {
  // The day is decided in the app's zone, whatever zone `now` carries.
  const QDateTime at = inAppZone(now.value_or(appNow()));
  const QDate today = at.date();
  QDate start = today;
  switch (range) {
    case StatsRange::today: break;
    // Today is itself one of the days, hence 6 back for 7 and 29 back for 30.
    case StatsRange::days7: start = today.addDays(-6); break;
    case StatsRange::days30: start = today.addDays(-29); break;
    case StatsRange::months3: start = today.addMonths(-3); break;  // the day clamps to the month's length
  }
  return {unixOf(localMidnight(start)), unixOf(localMidnight(today.addDays(1)))};
}

std::int64_t statsWindowDays(StatsRange range, const std::optional<QDateTime>& now) {
  const auto [start, end] = statsWindow(range, now);
  // On 2025-03-07 the months3 window starts at 2024-12-07 and counts 91 days, today included.
  return (end - start) / 86'400'000;
}

}  // namespace vostrel::app
