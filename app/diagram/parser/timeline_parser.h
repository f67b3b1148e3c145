#pragma once

#include <QStringList>

#include "app/diagram/model/timeline.h"
#include "app/diagram/parser/chart_parse.h"

namespace vostrel::app::diagram {

// "period : event" lines; a line without a colon describes the event before it.
class TimelineParser {
 public:
  ChartParse<TimelineChartData> parse(const QStringList& lines) const;
};

}  // namespace vostrel::app::diagram
