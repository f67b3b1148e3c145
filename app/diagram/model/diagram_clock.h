#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <functional>

namespace vostrel::app::diagram {

// What Gantt charts read of the time: now, and the zone whose calendar days they count.
struct DiagramClock {
  std::function<qint64()> nowMs;
  QTimeZone zone;

  QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs(), zone); }

  static DiagramClock system() {
    return {[] { return QDateTime::currentMSecsSinceEpoch(); }, QTimeZone::systemTimeZone()};
  }
};

}  // namespace vostrel::app::diagram
