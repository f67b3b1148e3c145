#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

#include <QDateTime>

#include "app/support/json_dates.h"

namespace vostrel::testing {

// Switches the process's zone for one test and puts the previous one back. The app time zone
// follows, as a start in that zone would set it: the zone's offset at `at` (epoch ms).
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone, qint64 at = QDateTime::currentMSecsSinceEpoch()) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    previousOffset_ = app::appOffsetSeconds();
    setenv("TZ", zone, 1);
    tzset();
    app::setAppOffsetMinutes(QDateTime::fromMSecsSinceEpoch(at, Qt::LocalTime).offsetFromUtc() / 60);
  }
  ~ZoneScope() {
    setenv("TZ", previous_.c_str(), 1);
    tzset();
    app::setAppOffsetMinutes(previousOffset_ / 60);
  }

 private:
  std::string previous_ = "Asia/Shanghai";
  int previousOffset_ = 0;
};

}  // namespace vostrel::testing
