#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

#include "app/diagram/model/enums.h"
#include "app/diagram/model/style.h"

namespace vostrel::app::diagram {

Argb ganttStatusColor(GanttTaskStatus status);

struct GanttTask {
  QString id;  // may be empty: such a task cannot be referenced
  QString name;
  QDateTime startDate;
  QDateTime endDate;  // the last day, inclusive
  std::optional<QString> section;
  GanttTaskStatus status = GanttTaskStatus::normal;
};

struct GanttChartData {
  std::optional<QString> title;
  std::vector<GanttTask> tasks;
  bool showTodayMarker = true;

  std::optional<QDateTime> minDate() const;
  std::optional<QDateTime> maxDate() const;
  // Calendar days from the first start to the last end, plus one; 0 without tasks.
  qint64 totalDays() const;
};

// Whole calendar days from one local moment to another, truncated toward zero. Calendar days, not
// spans of 24 hours: a daylight-saving change costs no day.
qint64 wholeDaysBetween(const QDateTime& from, const QDateTime& to);

}  // namespace vostrel::app::diagram
