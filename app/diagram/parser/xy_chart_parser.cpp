/*
 * Reads an XY chart line by line: axis lines give titles, categories and a value range, and each
 * bar or line statement with readable numbers adds a series. Axis text is first cut into a title
 * and a rest, and the rest is then searched for a category list and a range. A chart without a
 * series is no diagram.
 */
#include "app/diagram/parser/xy_chart_parser.h"

#include "app/diagram/text/text_util.h"

namespace vostrel::app::diagram {
namespace {

// The minus sign counts as a range character, so a run can swallow the dashes of an arrow;
// findRange has to allow for that.
bool isRangeChar(QChar c) {
  return isAsciiDigit(c) || c == u'.' || c == u'e' || c == u'+' || c == u'-';
}

qsizetype skipBlanks(const QString& s, qsizetype i) {
  while (i < s.size() && isWs(s[i])) ++i;
  return i;
}

qsizetype rangeRunEnd(const QString& s, qsizetype i) {
  while (i < s.size() && isRangeChar(s[i])) ++i;
  return i;
}

}  // namespace

ChartParse<XYChartData> XYChartParser::parse(const QStringList& lines) const {
  XYChartData chart;
  for (const QString& raw : lines) {
    const QString line = raw.trimmed();
    if (line.isEmpty()) continue;
    const QString lower = line.toLower();
    if (lower.startsWith(u"xychart")) {
      if (lower.contains(u"horizontal")) chart.orientation = XYChartOrientation::horizontal;
    } else if (lower.startsWith(u"title ")) {
      QString title = line.mid(6).trimmed();
      // The size check keeps a lone quote from counting as both the opening and the closing one.
      if (title.size() >= 2 && title.startsWith(u'"') && title.endsWith(u'"')) title = title.mid(1, title.size() - 2);
      chart.title = title;
    } else if (lower.startsWith(u"x-axis ")) {
      Axis axis = parseAxis(line.mid(7).trimmed());
      chart.xAxisTitle = axis.title;
      // Categories from several x-axis lines add up, while the title is replaced each time.
      if (axis.categories) chart.categories += *axis.categories;
    } else if (lower.startsWith(u"y-axis ")) {
      Axis axis = parseAxis(line.mid(7).trimmed());
      chart.yAxisTitle = axis.title;
      if (axis.min) chart.yMin = axis.min;
      if (axis.max) chart.yMax = axis.max;
    } else if (lower.startsWith(u"bar ") || lower.startsWith(u"line ")) {
      const bool bar = lower.startsWith(u"bar ");
      std::vector<double> values = parseValues(line.mid(bar ? 4 : 5));
      if (!values.empty()) chart.series.push_back({bar ? XYSeriesType::bar : XYSeriesType::line, std::move(values)});
    }
  }
  if (chart.series.empty()) return std::nullopt;
  MermaidDiagramData data = chartDiagram(DiagramType::xyChart, chart.title);
  return std::make_pair(std::move(data), std::move(chart));
}

// The brackets are optional, and pieces that are empty or not a number are dropped.
std::vector<double> XYChartParser::parseValues(const QString& raw) {
  QString text = raw.trimmed();
  if (text.startsWith(u'[')) text.remove(0, 1);
  if (text.endsWith(u']')) text.chop(1);
  std::vector<double> values;
  for (const QString& piece : text.split(u',')) {
    const QString p = piece.trimmed();
    if (p.isEmpty()) continue;
    if (const auto v = parseReal(p)) values.push_back(*v);
  }
  return values;
}

// The title may be quoted, stand before a bracket, stand before a range, or be the whole text.
// Revenue 0 --> 100 splits before the arrow into Revenue and 0; as 0 is a number, the title is
// Revenue and the rest is 0 --> 100. With 0 --> 100 there is one word, so no title is set.
XYChartParser::Axis XYChartParser::parseAxis(const QString& text) {
  Axis axis;
  QString rest;
  if (text.startsWith(u'"')) {
    const qsizetype close = text.indexOf(u'"', 1);
    if (close >= 0) {
      axis.title = text.mid(1, close - 1);
      rest = text.mid(close + 1).trimmed();
    } else {
      rest = text;
    }
  } else if (text.startsWith(u'[')) {
    rest = text;
  } else if (const qsizetype bracket = text.indexOf(u'['); bracket >= 0) {
    axis.title = text.left(bracket).trimmed();
    rest = text.mid(bracket);
  } else if (const qsizetype arrow = text.indexOf(QStringLiteral("-->")); arrow >= 0) {
    static const QRegularExpression blanks = pattern(DIAGRAM_WS "+");
    const QStringList words = text.left(arrow).trimmed().split(blanks);
    if (words.size() >= 2 && parseReal(words.back())) {
      axis.title = words.mid(0, words.size() - 1).join(u' ');
      rest = words.back() + u' ' + text.mid(arrow);
    } else {
      rest = text;
    }
  } else {
    axis.title = text;
  }
  // The rest starts with its bracket at 0, so the length is the position of the last ] minus one:
  // for [a, b] that is 4 characters from 1.
  if (rest.startsWith(u'[') && rest.contains(u']'))
    axis.categories = parseCategories(rest.mid(1, rest.lastIndexOf(u']') - 1));
  if (const auto range = findRange(rest)) {
    axis.min = parseReal(range->first);
    axis.max = parseReal(range->second);
  }
  return axis;
}

// Quotes protect commas and are removed: "a, b", c gives a, b and c. Blank items are left out.
QStringList XYChartParser::parseCategories(const QString& text) {
  QStringList items;
  QString current;
  bool inQuotes = false;
  for (QChar c : text) {
    if (c == u'"') {
      inQuotes = !inQuotes;
    } else if (c == u',' && !inQuotes) {
      if (const QString item = current.trimmed(); !item.isEmpty()) items.push_back(item);
      current.clear();
    } else {
      current += c;
    }
  }
  if (const QString item = current.trimmed(); !item.isEmpty()) items.push_back(item);
  return items;
}

std::optional<std::pair<QString, QString>> XYChartParser::findRange(const QString& s) {
  // Every start inside one run of range characters ends that run at the same place, so one check per run
  // decides it: blanks and "-->" after the run, or a run that itself ends in "--" before a ">".
  const QStringView view(s);
  for (qsizetype i = 0; i < s.size();) {
    if (!isRangeChar(s[i])) {
      ++i;
      continue;
    }
    const qsizetype a = i;
    const qsizetype r = rangeRunEnd(s, a);
    const qsizetype p = skipBlanks(s, r);
    // The spaced form: in 0 --> 100 the run is 0 and the arrow follows the blank.
    if (view.mid(p).startsWith(u"-->")) {
      const qsizetype q = skipBlanks(s, p + 3);
      if (q < s.size() && isRangeChar(s[q])) return std::make_pair(s.mid(a, r - a), s.mid(q, rangeRunEnd(s, q) - q));
    }
    // The tight form: in 0-->100 the run is 0-- and ends at 3, so its last two characters belong
    // to the arrow. The bound keeps at least one character for the lower value. The texts may
    // still not be numbers; parseAxis converts them.
    if (r < s.size() && s[r] == u'>' && r - 2 >= a + 1 && s[r - 1] == u'-' && s[r - 2] == u'-') {
      const qsizetype q = skipBlanks(s, r + 1);
      if (q < s.size() && isRangeChar(s[q]))
        return std::make_pair(s.mid(a, r - 2 - a), s.mid(q, rangeRunEnd(s, q) - q));
    }
    i = r;
  }
  return std::nullopt;
}

}  // namespace vostrel::app::diagram
