/*
 * Turns a parse outcome into lines of text, so that a test compares a whole record with one string
 * equality. parsed() runs a MermaidParser on a fixed clock and hands the outcome to describe(),
 * which chooses between error, no diagram, graph and chart, and joins the lines it gets back. The
 * describeChart overloads are picked by the type held in the result's variant. The wording, order
 * and separators are a contract with the expected strings in the tests, so a change here must be
 * made there too.
 */
#pragma once

// Short text forms of parse results, so a table row can state a whole record in a few lines.
#include <gtest/gtest.h>

#include <QTimeZone>

#include <string>

#include "app/diagram/model/parse_result.h"
#include "app/diagram/parser/mermaid_parser.h"

namespace vostrel::app::diagram::testing {

// Padding to eight digits keeps a low alpha visible: transparent black prints 00000000, which
// differs from "-" for no colour.
inline QString argb(std::optional<Argb> c) {
  return c ? QStringLiteral("%1").arg(*c, 8, 16, QLatin1Char('0')).toUpper() : QStringLiteral("-");
}

// Ten significant digits hide rounding noise, so 0.1 + 0.2 prints 0.3, and whole values print
// without a decimal point. Values that differ only after the tenth digit look equal.
inline QString num(double v) {
  return QString::number(v, 'g', 10);
}

// The quotes keep a present but empty text, printed as "", apart from an absent one, printed as a
// bare dash.
inline QString opt(const std::optional<QString>& t) {
  return t ? u'"' + *t + u'"' : QStringLiteral("-");
}

// Without a dot indexOf gives -1, so mid starts at 0 and the whole text is kept.
inline QString shortName(const QString& enumText) {
  return enumText.mid(enumText.indexOf(u'.') + 1);
}

// The stroke width has no absent form, so a number is printed even when the text sets only a fill.
inline QString describeStyle(const NodeStyle& s) {
  return QStringLiteral("style(fill=%1 stroke=%2 width=%3 text=%4)")
      .arg(argb(s.fillColor), argb(s.strokeColor), num(s.strokeWidth), argb(s.textColor));
}

// Nodes, edges and subgraphs keep the order of the data, so an expected record also checks that
// order. Optional parts are printed only when set, which keeps plain rows short.
inline QStringList describeGraph(const MermaidDiagramData& d) {
  QStringList out;
  out << shortName(toString(d.type)) + u' ' + shortName(toString(d.direction));
  for (const auto& n : d.nodes()) {
    // Passing the strings in one arg call fills the markers in a single pass, so a label that
    // contains "%1" is not filled again.
    QString line = QStringLiteral("node %1 \"%2\" %3").arg(n.id, n.label, shortName(toString(n.shape)));
    if (n.participantType) line += u' ' + shortName(toString(*n.participantType));
    // Each compartment has its own brackets, so an empty one still shows as [] and keeps its
    // place.
    for (const auto& c : n.compartments) line += " [" + c.join(u'|') + u']';
    if (n.style) line += u' ' + describeStyle(*n.style);
    if (n.className) line += " class=" + *n.className;
    out << line;
  }
  for (const auto& e : d.edges) {
    QString line = QStringLiteral("edge %1->%2 %3 %4")
                       .arg(e.from, e.to, shortName(toString(e.lineType)), shortName(toString(e.arrowType)));
    // This tests presence, not content: the empty label of "A -->|| B" prints as "".
    if (e.label) line += " \"" + *e.label + u'"';
    if (e.fromMarker) line += " from=" + shortName(toString(*e.fromMarker));
    if (e.toMarker) line += " to=" + shortName(toString(*e.toMarker));
    if (e.fromLabel) line += " fromLabel=" + *e.fromLabel;
    if (e.toLabel) line += " toLabel=" + *e.toLabel;
    if (e.isSubgraphEdge) line += " subgraph-edge";
    out << line;
  }
  // Repeated ids are kept, so a node listed twice shows twice, as in [A X A].
  for (const auto& s : d.subgraphs)
    out << QStringLiteral("sub %1 \"%2\" [%3]").arg(s.id, s.title, s.nodeIds.join(u' '));
  return out;
}

// Seconds are cut off and the zone is not printed; the time is shown in the zone the value
// carries.
inline QString when(const QDateTime& t) {
  return t.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

inline QStringList describeChart(const GanttChartData& c) {
  QStringList out{QStringLiteral("gantt title=%1 today=%2").arg(opt(c.title), c.showTodayMarker ? "on" : "off")};
  // The task id is a plain string, so an empty one stands for none and needs its own dash; the
  // section is optional and goes through opt.
  for (const auto& t : c.tasks)
    out << QStringLiteral("task %1 \"%2\" %3 .. %4 %5 section=%6")
               .arg(t.id.isEmpty() ? QStringLiteral("-") : t.id, t.name, when(t.startDate), when(t.endDate),
                    shortName(toString(t.status)), opt(t.section));
  return out;
}

inline QStringList describeChart(const PieChartData& c) {
  QStringList out{QStringLiteral("pie title=%1 showData=%2").arg(opt(c.title), c.showData ? "yes" : "no")};
  for (const auto& s : c.slices) out << QStringLiteral("slice \"%1\" %2").arg(s.label, num(s.value));
  return out;
}

inline QStringList describeChart(const TimelineChartData& c) {
  QStringList out{QStringLiteral("timeline title=%1").arg(opt(c.title))};
  for (const auto& s : c.sections) {
    QStringList events;
    // A description follows its own event in brackets, as in "Launch (Second note)", before the
    // events are joined.
    for (const auto& e : s.events) events << e.text + (e.description ? " (" + *e.description + u')' : QString());
    out << QStringLiteral("period \"%1\": %2").arg(s.period, events.join(QStringLiteral(" | ")));
  }
  return out;
}

inline QStringList describeChart(const KanbanChartData& c) {
  QStringList out{QStringLiteral("kanban title=%1 tickets=%2").arg(opt(c.title), opt(c.ticketBaseUrl))};
  for (const auto& col : c.columns) {
    // The limit is tested for presence, so a limit of 0 would print 0 and not a dash.
    out << QStringLiteral("column %1 \"%2\" wip=%3")
               .arg(col.id, col.title, col.wipLimit ? QString::number(*col.wipLimit) : QStringLiteral("-"));
    for (const auto& t : col.tasks)
      out << QStringLiteral("  card %1 \"%2\" assigned=%3 ticket=%4 %5")
                 .arg(t.id, t.text, opt(t.assigned), opt(t.ticket), shortName(toString(t.priority)));
  }
  return out;
}

inline QString numbers(const std::vector<double>& values) {
  QStringList parts;
  for (double v : values) parts << num(v);
  return parts.join(u',');
}

// An unset max or min prints a dash, while one set to 0 prints 0.
inline QStringList describeChart(const RadarChartData& c) {
  QStringList out{QStringLiteral("radar title=%1 legend=%2 max=%3 min=%4 %5 ticks=%6")
                      .arg(opt(c.title), c.showLegend ? "yes" : "no", c.max ? num(*c.max) : QStringLiteral("-"),
                           c.min ? num(*c.min) : QStringLiteral("-"), shortName(toString(c.graticule)))
                      .arg(c.ticks)};
  for (const auto& a : c.axes) out << QStringLiteral("axis %1 \"%2\"").arg(a.id, a.label);
  for (const auto& k : c.curves) out << QStringLiteral("curve %1 \"%2\" %3").arg(k.id, k.label, numbers(k.values));
  return out;
}

// Both axis lines are printed even when the text names no axis, giving "x-axis - []" and "y-axis -
// -..-". Categories are joined with a bar so that a comma inside one stays readable.
inline QStringList describeChart(const XYChartData& c) {
  QStringList out{QStringLiteral("xy title=%1 %2").arg(opt(c.title), shortName(toString(c.orientation)))};
  out << QStringLiteral("x-axis %1 [%2]").arg(opt(c.xAxisTitle), c.categories.join(QStringLiteral(" | ")));
  out << QStringLiteral("y-axis %1 %2..%3")
             .arg(opt(c.yAxisTitle), c.yMin ? num(*c.yMin) : QStringLiteral("-"),
                  c.yMax ? num(*c.yMax) : QStringLiteral("-"));
  for (const auto& s : c.series) out << shortName(toString(s.type)) + u' ' + numbers(s.values);
  return out;
}

// The order of the checks matters: the inner optional may be read only once the outcome is known
// to hold no error.
inline std::string describe(const ParseOutcome& outcome) {
  if (!outcome) return "error: " + outcome.error().toStdString();
  if (!*outcome) return "no diagram";
  const MermaidParseResult& r = **outcome;
  QStringList out = std::visit(
      [&](const auto& chart) -> QStringList {
        // An empty chart slot means the result is a graph, whose content is in r.data. The branch
        // is resolved at compile time, so monostate needs no describeChart overload.
        if constexpr (std::is_same_v<std::decay_t<decltype(chart)>, std::monostate>)
          return describeGraph(r.data);
        else
          return describeChart(chart);
      },
      r.chart);
  return out.join(u'\n').toStdString();
}

// 2024-06-03 09:30 in Shanghai, the zone the tests run in.
inline DiagramClock fixedClock(const char* zone = "Asia/Shanghai") {
  const QTimeZone tz(zone);
  // The local time stays 09:30 in whichever zone is passed, so another zone means another instant;
  // for Shanghai, at UTC+8, it is 01:30 UTC.
  const qint64 ms = QDateTime(QDate(2024, 6, 3), QTime(9, 30), tz).toMSecsSinceEpoch();
  // The lambda copies ms, so the clock outlives this call and its time stands still.
  return {[ms] { return ms; }, tz};
}

// Each call builds a new parser, so no state passes from one row to the next.
inline std::string parsed(const QString& text, const DiagramClock& clock = fixedClock()) {
  return describe(MermaidParser(clock).parseWithData(text));
}

// A row of a parse table: the text and what it reads as.
struct ParseCase {
  // Not owned; the rows point it at string literals, which live for the whole run.
  const char* name;
  QString text;
  std::string expected;
};

// gtest builds the test name from this, so it must be unique within one instantiation and hold
// only letters, digits and underscores.
inline std::string caseName(const ::testing::TestParamInfo<ParseCase>& info) {
  return info.param.name;
}

// The rows of a kind whose texts all start with the same header line, and whose records with the same line.
// An empty described header leaves the expected records as they are.
inline std::vector<ParseCase> underHeader(const QString& header, const std::string& describedHeader,
                                          std::vector<ParseCase> rows) {
  for (ParseCase& row : rows) {
    row.text = header + u'\n' + row.text;
    // The line break is added only before a non-empty record, so a row that expects nothing more
    // ends exactly at the header.
    if (!describedHeader.empty()) row.expected = describedHeader + (row.expected.empty() ? "" : "\n" + row.expected);
  }
  return rows;
}

// One table fixture for every parser: each row's text reads as its expected record. The test itself is
// defined once, in the front end's tests.
class ParseTable : public ::testing::TestWithParam<ParseCase> {};

}  // namespace vostrel::app::diagram::testing
