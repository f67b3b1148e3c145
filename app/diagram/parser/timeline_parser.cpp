/*
 * Groups timeline events by period: events wait in a pending list until the next period starts or
 * the text ends, and then become one section.
 */
#include "app/diagram/parser/timeline_parser.h"

#include "app/diagram/parser/kind_line.h"

namespace vostrel::app::diagram {

ChartParse<TimelineChartData> TimelineParser::parse(const QStringList& lines) const {
  if (lines.isEmpty()) return std::nullopt;
  TimelineChartData chart;
  std::optional<QString> period;
  std::vector<TimelineEvent> pending;
  auto finish = [&] {
    if (period && !pending.empty()) {
      chart.sections.push_back(TimelineSection{*period, pending});
      pending.clear();
    }
  };
  // A front-matter block before the kind line is configuration, not periods.
  for (qsizetype i = kindLineIndex(lines).value_or(0); i < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    if (line.isEmpty()) continue;
    if (line.startsWith(u"title ", Qt::CaseInsensitive)) {
      chart.title = line.mid(6).trimmed();
      continue;
    }
    // Only the first colon splits, so 2004 : a : b is one event named a : b.
    const qsizetype colon = line.indexOf(u':');
    if (colon < 0) {
      // A later line replaces the description. Before the first event such a line is dropped.
      if (!pending.empty()) pending.back().description = line;
      continue;
    }
    const QString left = line.left(colon).trimmed();
    const QString right = line.mid(colon + 1).trimmed();
    if (left.isEmpty()) {
      if (!right.isEmpty() && period) pending.push_back(TimelineEvent{right, {*period}, std::nullopt});
      continue;
    }
    // Must run before period changes, since it stores the pending events under the old one. A
    // period without events leaves no section.
    finish();
    pending.clear();
    if (!right.isEmpty()) pending.push_back(TimelineEvent{right, {left}, std::nullopt});
    period = left;
  }
  finish();
  if (chart.sections.empty()) return std::nullopt;
  MermaidDiagramData data = chartDiagram(DiagramType::timeline, chart.title);
  return std::make_pair(std::move(data), std::move(chart));
}

}  // namespace vostrel::app::diagram
