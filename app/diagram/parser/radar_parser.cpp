/*
 * Turns the lines of a radar chart text into chart data in one pass, picking the branch from a
 * lower-cased copy while titles, ids and labels keep their case. Axis lines go through a comma
 * splitter that respects quotes and brackets, curve lines through a matcher written by hand. Axes
 * and curves from several lines add up, and a line that fits no branch is skipped.
 */
#include "app/diagram/parser/radar_parser.h"

#include "app/diagram/limits.h"
#include "app/diagram/text/text_util.h"

namespace vostrel::app::diagram {

ChartParse<RadarChartData> RadarParser::parse(const QStringList& lines) const {
  RadarChartData chart;
  for (const QString& raw : lines) {
    const QString t = raw.trimmed();
    if (t.isEmpty()) continue;
    const QString k = t.toLower();
    if (k == u"radar-beta") continue;
    if (k.startsWith(u"title ")) {
      chart.title = t.mid(6).trimmed();
    } else if (k.startsWith(u"axis ")) {
      for (auto& axis : parseAxes(t)) chart.axes.push_back(std::move(axis));
    } else if (k.startsWith(u"curve ")) {
      if (auto curve = parseCurve(t)) chart.curves.push_back(std::move(*curve));
    } else if (k.startsWith(u"showlegend ")) {
      const QString v = t.mid(11).trimmed().toLower();
      chart.showLegend = v == u"true" || v == u"1" || v == u"yes";
    } else if (k.startsWith(u"max ")) {
      // An unreadable number leaves the bound unset, even if an earlier line had set it.
      chart.max = parseReal(t.mid(4));
    } else if (k.startsWith(u"min ")) {
      chart.min = parseReal(t.mid(4));
    } else if (k.startsWith(u"graticule ")) {
      chart.graticule = t.mid(10).trimmed().toLower() == u"circle" ? RadarGraticule::circle : RadarGraticule::polygon;
    } else if (k.startsWith(u"ticks ")) {
      const auto ticks = parseInteger(t.mid(6));
      // The clamp works on the 64-bit value, so a huge number cannot wrap when it becomes an int.
      // Unreadable text gives 5.
      chart.ticks = !ticks ? 5 : int(std::clamp<qint64>(*ticks, -1, limits::kMaxRadarTicks));
    }
  }
  if (chart.axes.empty() || chart.curves.empty()) return std::nullopt;
  MermaidDiagramData data = chartDiagram(DiagramType::radar, chart.title);
  return std::make_pair(std::move(data), std::move(chart));
}

// Quotes and brackets stay in the pieces, because parseAxes needs them to find the label: a["x,
// y"], b gives a["x, y"] and b. Empty pieces between commas are kept, an empty last one is not.
QStringList RadarParser::splitByCommaRespectingBrackets(const QString& text) {
  QStringList pieces;
  QString current;
  bool inQuotes = false;
  int depth = 0;
  for (QChar c : text) {
    if (c == u'"')
      inQuotes = !inQuotes;
    else if (c == u'[' && !inQuotes)
      ++depth;
    else if (c == u']' && !inQuotes)
      --depth;
    else if (c == u',' && !inQuotes && depth == 0) {
      pieces.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  if (!current.isEmpty()) pieces.push_back(current);
  return pieces;
}

std::vector<RadarAxis> RadarParser::parseAxes(const QString& line) {
  static const QRegularExpression labelled = pattern("^(.+?)\\[\"([^\"]+)\"\\]$");
  std::vector<RadarAxis> axes;
  for (const QString& raw : splitByCommaRespectingBrackets(line.mid(5).trimmed())) {
    const QString piece = raw.trimmed();
    if (piece.isEmpty()) continue;
    if (const auto m = labelled.match(piece); m.hasMatch())
      axes.push_back({m.captured(1).trimmed(), m.captured(2)});
    else
      axes.push_back({piece, piece});
  }
  return axes;
}

std::optional<RadarCurve> RadarParser::parseCurve(const QString& line) {
  // `^(.+?)(?:\["([^"]+)"\])?\{([^}]+)\}$` by hand: the braces must close the text and hold no "}", so the
  // valid opening braces are known up front and each candidate id length is one constant-time check.
  const QString s = line.mid(6).trimmed();
  const qsizetype n = s.size();
  if (n < 4 || s[n - 1] != u'}') return std::nullopt;
  // The values may not hold a closing brace, so their opening brace must come after the last one
  // before the end.
  const qsizetype previousClose = s.lastIndexOf(u'}', n - 2);
  auto validOpen = [&](qsizetype j) { return j > previousClose && j < n - 2 && s[j] == u'{'; };
  std::vector<qsizetype> nextQuote(size_t(n) + 1, n);
  for (qsizetype i = n - 1; i >= 0; --i) nextQuote[size_t(i)] = s[i] == u'"' ? i : nextQuote[size_t(i) + 1];
  std::optional<QString> label;
  qsizetype open = -1;
  qsizetype idEnd = -1;
  // k is the length of the id, shortest first. In a["L"]{1,2} k = 1 finds the closing quote at 4
  // and the brace at 6.
  for (qsizetype k = 1; k < n && open < 0; ++k) {
    if (s[k] == u'[' && k + 2 < n && s[k + 1] == u'"') {
      const qsizetype q = nextQuote[size_t(k) + 2];
      // An empty label fails the first test, so a[""]{1} goes on to the plain brace and gets a[""]
      // as its id.
      if (q > k + 2 && q + 1 < n && s[q + 1] == u']' && validOpen(q + 2)) {
        label = s.mid(k + 2, q - k - 2);
        open = q + 2;
        idEnd = k;
        break;
      }
    }
    if (validOpen(k)) {
      open = k;
      idEnd = k;
    }
  }
  if (open < 0) return std::nullopt;
  RadarCurve curve;
  curve.id = s.left(idEnd).trimmed();
  curve.label = label.value_or(curve.id);
  for (const QString& raw : s.mid(open + 1, n - open - 2).split(u',')) {
    QString piece = raw.trimmed();
    if (piece.isEmpty()) continue;
    // For speed: 3 the name is dropped and 3 kept; values follow the order in which they are
    // written.
    if (const qsizetype colon = piece.indexOf(u':'); colon >= 0) piece = piece.mid(colon + 1).trimmed();
    if (const auto v = parseReal(piece)) curve.values.push_back(*v);
  }
  if (curve.values.empty()) return std::nullopt;
  return curve;
}

}  // namespace vostrel::app::diagram
