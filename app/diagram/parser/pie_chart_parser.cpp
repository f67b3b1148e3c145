/*
 * Reads a pie chart line by line, taking each line as a title or as a label with a number. Quoted
 * labels are tried first, and bareSlice handles the rest. Whichever form matches, slice makes the
 * final decision on the number. Lines that give no slice are skipped, and a chart without slices
 * is no chart.
 */
#include "app/diagram/parser/pie_chart_parser.h"

#include "app/diagram/parser/kind_line.h"

#include "app/diagram/text/text_util.h"

namespace vostrel::app::diagram {
namespace {

// The callers accept any run of digits and dots, so the number can still be unreadable here. Zero
// is refused as well.
std::optional<PieSlice> slice(const QString& label, const QString& number) {
  const auto value = parseReal(number);
  if (!value || *value <= 0.0) return std::nullopt;
  return PieSlice{label, *value};
}

// Returns i itself when no number starts there, which bareSlice takes as no match.
qsizetype numberRunEnd(const QString& s, qsizetype i) {
  while (i < s.size() && (isAsciiDigit(s[i]) || s[i] == u'.')) ++i;
  return i;
}

// The first match of `([^:]+):\s*([\d.]+)`. Every start between two colons reaches the same colon, so the
// match depends on the colons alone; scanning them once keeps a long line linear.
std::optional<PieSlice> bareSlice(const QString& s) {
  // In "a:b: 5" the first colon is followed by no number, so the segment moves past it and the
  // second colon gives the label "b" and the value 5.
  qsizetype segmentStart = 0;
  for (qsizetype c = s.indexOf(u':'); c >= 0; segmentStart = c + 1, c = s.indexOf(u':', c + 1)) {
    if (c == segmentStart) continue;
    qsizetype d = c + 1;
    while (d < s.size() && isWs(s[d])) ++d;
    const qsizetype e = numberRunEnd(s, d);
    if (e == d) continue;
    const QString label = s.mid(segmentStart, c - segmentStart).trimmed();
    // A blank label before a number ends the search; later colons are not tried.
    if (label.isEmpty()) return std::nullopt;
    return slice(label, s.mid(d, e - d));
  }
  return std::nullopt;
}

}  // namespace

// Quoted forms must come first, since a label may hold a colon: "Ratio 1:2" : 30 gives 30, while
// the bare scan would stop at the inner colon and read 2.
std::optional<PieSlice> PieChartParser::parseSlice(const QString& line) {
  static const QRegularExpression doubleQuoted = pattern("\"([^\"]+)\"" DIAGRAM_WS "*:" DIAGRAM_WS "*([\\d.]+)");
  static const QRegularExpression singleQuoted = pattern("'([^']+)'" DIAGRAM_WS "*:" DIAGRAM_WS "*([\\d.]+)");
  for (const QRegularExpression* re : {&doubleQuoted, &singleQuoted}) {
    if (const auto m = re->match(line); m.hasMatch())
      if (auto s = slice(m.captured(1), m.captured(2))) return s;
  }
  return bareSlice(line);
}

ChartParse<PieChartData> PieChartParser::parse(const QStringList& lines) const {
  if (lines.isEmpty()) return std::nullopt;
  PieChartData chart;
  // A front-matter block before the kind line is configuration, not slices.
  const qsizetype kind = kindLineIndex(lines).value_or(0);
  // The flag is looked for only on the kind line, as in "pie showData".
  chart.showData = lines[kind].trimmed().toLower().contains(u"showdata");
  for (qsizetype i = kind + 1; i < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    if (line.isEmpty()) continue;
    if (line.startsWith(u"title ", Qt::CaseInsensitive))
      chart.title = line.mid(6).trimmed();
    else if (auto s = parseSlice(line))
      chart.slices.push_back(std::move(*s));
  }
  if (chart.slices.empty()) return std::nullopt;
  MermaidDiagramData data = chartDiagram(DiagramType::pieChart, chart.title);
  return std::make_pair(std::move(data), std::move(chart));
}

}  // namespace vostrel::app::diagram
