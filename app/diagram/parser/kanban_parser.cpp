/*
 * Builds a Kanban board in one pass, holding the current column apart until the next one starts or
 * the lines end. The indentation of the untrimmed line decides what it can be: four leading spaces
 * make it a card for the held column, fewer make it a column. Lines that fit neither form are
 * dropped without an error.
 */
#include "app/diagram/parser/kanban_parser.h"

#include <limits>

#include "app/diagram/text/text_util.h"

namespace vostrel::app::diagram {
namespace {

// Letter case is ignored, and an unknown word means normal priority.
KanbanPriority priorityOf(const QString& value) {
  const QString v = value.toLower();
  if (v == u"very high") return KanbanPriority::veryHigh;
  if (v == u"high") return KanbanPriority::high;
  if (v == u"low") return KanbanPriority::low;
  if (v == u"very low") return KanbanPriority::veryLow;
  return KanbanPriority::normal;
}

}  // namespace

ChartParse<KanbanChartData> KanbanParser::parse(const QStringList& lines) const {
  if (lines.isEmpty()) return std::nullopt;
  KanbanChartData chart;
  qsizetype first = 0;
  // Without a closing "---" nothing is skipped, and the opening line is read like the rest.
  if (lines.front().trimmed() == u"---") {
    qsizetype close = -1;
    for (qsizetype i = 1; i < lines.size() && close < 0; ++i)
      if (lines[i].trimmed() == u"---") close = i;
    if (close > 0) {
      static const QRegularExpression url = pattern("ticketBaseUrl:" DIAGRAM_WS "*['\"]([^'\"]+)['\"]");
      for (qsizetype i = 1; i < close && !chart.ticketBaseUrl; ++i)
        if (const auto m = url.match(lines[i]); m.hasMatch()) chart.ticketBaseUrl = m.captured(1);
      first = close + 1;
    }
  }
  static const QRegularExpression column = pattern("^(" DIAGRAM_ID "+)\\[([^\\]]+)\\](?:" DIAGRAM_WS "+wip:(\\d+))?$");
  std::optional<KanbanColumn> open;
  for (qsizetype i = first; i < lines.size(); ++i) {
    const QString& line = lines[i];
    const QString t = line.trimmed();
    if (t.isEmpty() || t.toLower() == u"kanban") continue;
    if (t.startsWith(u"title ", Qt::CaseInsensitive)) {
      chart.title = t.mid(6).trimmed();
      continue;
    }
    const bool indented = line.startsWith(u"    ");
    if (!indented) {
      if (const auto m = column.match(t); m.hasMatch()) {
        if (open) chart.columns.push_back(std::move(*open));
        KanbanColumn c;
        c.id = m.captured(1);
        c.title = m.captured(2);
        // A limit too large for an int is left unset; the column itself is kept.
        if (m.hasCaptured(3))
          if (const auto limit = parseInteger(m.captured(3)); limit && *limit <= std::numeric_limits<int>::max())
            c.wipLimit = int(*limit);
        open = std::move(c);
        continue;
      }
    }
    // A card that comes before the first column has no place to go and is dropped.
    if (indented && open)
      if (auto task = parseTask(t)) open->tasks.push_back(std::move(*task));
  }
  // No later column follows to push the last one.
  if (open) chart.columns.push_back(std::move(*open));
  if (chart.columns.empty()) return std::nullopt;
  MermaidDiagramData data = chartDiagram(DiagramType::kanban, chart.title);
  return std::make_pair(std::move(data), std::move(chart));
}

// "t1[Write docs] @{ticket: 'A-7', priority: 'High'}" gives the id t1, the ticket A-7 and high
// priority.
std::optional<KanbanTask> KanbanParser::parseTask(const QString& t) {
  static const QRegularExpression card =
      pattern("^(" DIAGRAM_ID "+)\\[([^\\]]+)\\](?:" DIAGRAM_WS "+@\\{([^}]+)\\})?$");
  const auto m = card.match(t);
  if (!m.hasMatch()) return std::nullopt;
  KanbanTask task;
  task.id = m.captured(1);
  task.text = m.captured(2);
  if (!m.hasCaptured(3)) return task;
  for (const QString& piece : m.captured(3).split(u',')) {
    const QStringList parts = piece.split(u':');
    // A value with a colon of its own makes more than two parts, so that pair is skipped and the
    // others still count.
    if (parts.size() != 2) continue;
    const QString key = parts[0].trimmed();
    QString value = parts[1].trimmed();
    value.remove(u'\'');
    value.remove(u'"');
    if (key == u"assigned")
      task.assigned = value;
    else if (key == u"ticket")
      task.ticket = value;
    else if (key == u"priority")
      task.priority = priorityOf(value);
  }
  return task;
}

}  // namespace vostrel::app::diagram
