#include "app/support/time_format.h"

namespace vostrel::app {

std::string readableTimestamp(const QDateTime& local) {
  return local.toString(QStringLiteral("yyyyMMdd-HHmmss.zzz")).toStdString();
}

std::string dateTimeSeconds(const QDateTime& local) {
  return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

}  // namespace vostrel::app
