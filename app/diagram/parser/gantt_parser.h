#pragma once

#include <QStringList>

#include <expected>

#include "app/diagram/model/diagram_clock.h"
#include "app/diagram/model/gantt.h"
#include "app/diagram/parser/chart_parse.h"

namespace vostrel::app::diagram {

// Tasks with start and end days, a status and a section. A duration too large to read, or a span longer
// than the drawing can hold, is an error text.
class GanttParser {
 public:
  explicit GanttParser(DiagramClock clock) : clock_(std::move(clock)) {}

  std::expected<ChartParse<GanttChartData>, QString> parse(const QStringList& lines) const;

  static QString generateId(const QString& name);
  static bool isDate(const QString& text);
  std::optional<QDateTime> parseDate(const QString& text) const;

 private:
  std::expected<std::optional<GanttTask>, QString> parseTask(const QString& line, const std::vector<GanttTask>& tasks,
                                                             const QDateTime& defaultStart,
                                                             const std::optional<QString>& section) const;

  DiagramClock clock_;
};

}  // namespace vostrel::app::diagram
