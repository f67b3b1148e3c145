#pragma once

#include <QDateTime>

#include <cstdint>
#include <string>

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

}  // namespace vostrel::app
