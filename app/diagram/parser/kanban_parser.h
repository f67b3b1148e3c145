#pragma once

#include <QStringList>

#include "app/diagram/model/kanban.h"
#include "app/diagram/parser/chart_parse.h"

namespace vostrel::app::diagram {

// Columns "id[Title]" with an optional "wip:N"; cards indented by four spaces, "id[Text]" with an optional
// "@{key: value, ...}" block.
class KanbanParser {
 public:
  ChartParse<KanbanChartData> parse(const QStringList& lines) const;
  static std::optional<KanbanTask> parseTask(const QString& text);
};

}  // namespace vostrel::app::diagram
