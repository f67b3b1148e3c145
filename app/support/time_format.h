#pragma once

#include <QDateTime>

#include <string>

namespace vostrel::app {

// 20260305-090401.123: date and time without separators inside them, for file names.
std::string readableTimestamp(const QDateTime& local);
// 2026-03-05 09:04:01
std::string dateTimeSeconds(const QDateTime& local);

}  // namespace vostrel::app
