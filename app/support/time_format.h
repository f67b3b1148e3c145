#pragma once

#include <QColor>
#include <QDate>
#include <QDateTime>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace vostrel::app {

// 20260305-090401.123: date and time without separators inside them, for file names.
std::string readableTimestamp(const QDateTime& local);
// 2026-03-05 09:04:01
std::string dateTimeSeconds(const QDateTime& local);
// 03-07 14:05
std::string formatShortDateTime(const QDateTime& local);
// 999 ms, 1.0 s, 12.3 s
std::string formatDurationMs(std::int64_t ms);
// 1023 B, 1.0 KB, 1.5 MB, 1.0 GB
std::string formatBytes(std::int64_t bytes);

// The value with a fixed number of decimals, the nearest of the exact binary number with exact
// ties away from zero (0.25 gives "0.3", -0.25 "-0.3"); printf would round those ties to even.
// Every one-decimal text of the interface goes through here.
std::string formatFixed(double value, int decimals);

// 2025-03-07
std::string formatDate(const QDateTime& local);
// 03-07 14:05:09
std::string formatDateTime(const QDateTime& local);
// 2025-03-07 14:05:09
std::string formatFullDateTime(const QDateTime& local);
// 14:05
std::string formatHourMinute(const QDateTime& local);
// 03-07
std::string formatMonthDay(const QDateTime& local);
// 14:05:09: a sync log line's time.
std::string formatClockTime(const QDateTime& local);
// 2025-03-07 14:05: a change-log entry's copied time; the year is not padded.
std::string formatDateHourMinute(const QDateTime& local);
// 2025/03/07 14:05: a build's time in the about rows; the year is not padded.
std::string formatSlashDateTime(const QDateTime& local);

// The short forms of a day that the screens quote, one function per form, so each screen names the
// kind of day it shows instead of writing a layout of its own.
// 2025.03.07: a task card's day.
std::string formatDotDate(const QDate& day);
// 3月7日: a day in a heading or a sentence; no leading zeros.
std::string formatChineseMonthDay(const QDate& day);
// 3/7: a day under a chart's bar or on its axis, a blocking task's due day; no leading zeros.
std::string formatAxisDay(const QDate& day);
// 3-7: a review card's day; no leading zeros.
std::string formatReviewDay(const QDate& day);
// 03/07: the date pickers' day.
std::string formatPickerDay(const QDate& day);

// "刚刚", "5 分钟前", "3 小时前", "365 天前", then the local date; "未知" for a time below 1.
std::string formatRelativeTime(std::int64_t thenMs, std::int64_t nowMs);
// The device list's name of a platform; unknown names pass through unchanged.
std::string devicePlatformLabel(const std::string& platform);

// Time left at the last batch's rate; none when there is nothing to go on.
std::optional<std::chrono::milliseconds> estimateRemainingByRate(std::int64_t done, std::int64_t batchDone,
                                                                std::int64_t total,
                                                                std::chrono::microseconds batchElapsed);
// "不到 1 分钟", "约 2 分钟", "约 1 小时 1 分钟"; minutes round up.
std::string formatEta(std::chrono::microseconds remaining);
// "0 秒", "1 分 30 秒", "1 小时 1 分"; every unit truncated.
std::string formatElapsed(std::chrono::microseconds elapsed);

// Red for a call slower than 50 ms; none keeps the caller's own colour.
std::optional<QColor> slowDurationColorOf(std::optional<std::int64_t> ms);
// "#RRGGBB" (or eight digits, alpha ignored) as an opaque colour; the default tag blue otherwise.
QColor parseHexColor(const std::string& text);
inline constexpr QRgb kDefaultTagRgb = 0xFF1976D2;
inline constexpr QRgb kSlowDurationRgb = 0xFFD32F2F;

// The statistics screens' ranges.
enum class StatsRange { today, days7, days30, months3 };
// [start, end) in Unix ms: calendar days back from today's midnight to tomorrow's midnight.
std::pair<std::int64_t, std::int64_t> statsWindow(StatsRange range,
                                                  const std::optional<QDateTime>& now = std::nullopt);
std::int64_t statsWindowDays(StatsRange range, const std::optional<QDateTime>& now = std::nullopt);

}  // namespace vostrel::app
