#include "app/support/time_format.h"

#include <cstdio>

namespace vostrel::app {
namespace {
std::string oneDecimal(double value, const char* unit) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f %s", value, unit);
  return buf;
}
}  // namespace

std::string readableTimestamp(const QDateTime& local) {
  return local.toString(QStringLiteral("yyyyMMdd-HHmmss.zzz")).toStdString();
}

std::string dateTimeSeconds(const QDateTime& local) {
  return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

std::string formatShortDateTime(const QDateTime& local) {
  return local.toString(QStringLiteral("MM-dd HH:mm")).toStdString();
}

std::string formatDurationMs(std::int64_t ms) {
  if (ms < 1000) return std::to_string(ms) + " ms";
  return oneDecimal(static_cast<double>(ms) / 1000.0, "s");
}

std::string formatBytes(std::int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  if (bytes < 1'048'576) return oneDecimal(static_cast<double>(bytes) / 1024.0, "KB");
  if (bytes < 1'073'741'824) return oneDecimal(static_cast<double>(bytes) / 1'048'576.0, "MB");
  return oneDecimal(static_cast<double>(bytes) / 1'073'741'824.0, "GB");
}

}  // namespace vostrel::app
