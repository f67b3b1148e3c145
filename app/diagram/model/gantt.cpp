/*
 * Derives a chart's date range and length from its tasks, and the colour of a task from its
 * status.
 */
#include "app/diagram/model/gantt.h"

namespace vostrel::app::diagram {

Argb ganttStatusColor(GanttTaskStatus status) {
  switch (status) {
    case GanttTaskStatus::done: return 0xFF4CAF50;
    case GanttTaskStatus::active: return 0xFF2196F3;
    case GanttTaskStatus::critical: return 0xFFF44336;
    case GanttTaskStatus::milestone: return 0xFFFF9800;
    case GanttTaskStatus::normal: break;
  }
  return 0xFF9E9E9E;
}

// Empty without tasks, so callers must check before dereferencing.
std::optional<QDateTime> GanttChartData::minDate() const {
  std::optional<QDateTime> best;
  for (const auto& t : tasks)
    if (!best || t.startDate < *best) best = t.startDate;
  return best;
}

std::optional<QDateTime> GanttChartData::maxDate() const {
  std::optional<QDateTime> best;
  for (const auto& t : tasks)
    if (!best || t.endDate > *best) best = t.endDate;
  return best;
}

qint64 GanttChartData::totalDays() const {
  if (tasks.empty()) return 0;
  // The last day counts: a task that starts and ends at the same moment gives 0 + 1 = 1.
  return wholeDaysBetween(*minDate(), *maxDate()) + 1;
}

qint64 wholeDaysBetween(const QDateTime& from, const QDateTime& to) {
  qint64 days = from.date().daysTo(to.date());
  // A last day not yet complete is taken back: from the 1st, 18:00, to the 3rd, 09:00, is 2 - 1 =
  // 1.
  if (days > 0 && to.time() < from.time()) --days;
  if (days < 0 && to.time() > from.time()) ++days;
  return days;
}

}  // namespace vostrel::app::diagram
