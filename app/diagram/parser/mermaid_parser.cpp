/*
 * Takes diagram text through a fixed series of steps and stops at the first that finds no diagram.
 * Size checks come first, then cleaning, the search for the kind line and the choice of parser.
 * The wrap overloads bring the parsers' different results into one record, a graph with an empty
 * chart slot or a chart with its data. That record then gets nodes for loose edge ends, is
 * measured against the limits and has its label breaks converted, in that order.
 */
#include "app/diagram/parser/mermaid_parser.h"

#include <QSet>

#include <array>

#include "app/diagram/limits.h"
#include "app/diagram/parser/flowchart_parser.h"
#include "app/diagram/parser/gantt_parser.h"
#include "app/diagram/parser/kanban_parser.h"
#include "app/diagram/parser/kind_line.h"
#include "app/diagram/parser/pie_chart_parser.h"
#include "app/diagram/parser/radar_parser.h"
#include "app/diagram/parser/sequence_parser.h"
#include "app/diagram/parser/structured_graph_parser.h"
#include "app/diagram/parser/timeline_parser.h"
#include "app/diagram/parser/xy_chart_parser.h"
#include "app/diagram/text/text_util.h"

namespace vostrel::app::diagram {
namespace {

// Counts what a chart holds, containers as well as their contents: a timeline of 2 sections with 3
// events each counts 8. std::visit needs an overload for each chart type, so a new type does not
// compile until it is added here and in BreakChartLines.
struct ChartEntries {
  qsizetype operator()(const std::monostate&) const { return 0; }
  qsizetype operator()(const PieChartData& c) const { return qsizetype(c.slices.size()); }
  qsizetype operator()(const GanttChartData& c) const { return qsizetype(c.tasks.size()); }
  qsizetype operator()(const TimelineChartData& c) const {
    qsizetype n = qsizetype(c.sections.size());
    for (const auto& s : c.sections) n += qsizetype(s.events.size());
    return n;
  }
  qsizetype operator()(const KanbanChartData& c) const {
    qsizetype n = qsizetype(c.columns.size());
    for (const auto& col : c.columns) n += qsizetype(col.tasks.size());
    return n;
  }
  qsizetype operator()(const RadarChartData& c) const {
    qsizetype n = qsizetype(c.axes.size() + c.curves.size());
    for (const auto& curve : c.curves) n += qsizetype(curve.values.size());
    return n;
  }
  qsizetype operator()(const XYChartData& c) const {
    qsizetype n = c.categories.size() + qsizetype(c.series.size());
    for (const auto& s : c.series) n += qsizetype(s.values.size());
    return n;
  }
};

bool withinLimits(const MermaidParseResult& r) {
  const auto& d = r.data;
  // A sequence diagram has limits of its own, on participants and messages, and is not measured
  // against the graph limits below.
  if (d.type == DiagramType::sequence)
    return qsizetype(d.nodes().size()) <= limits::kMaxParticipants && qsizetype(d.edges.size()) <= limits::kMaxMessages;
  return qsizetype(d.nodes().size()) <= limits::kMaxNodes && qsizetype(d.edges.size()) <= limits::kMaxEdges &&
         qsizetype(d.subgraphs.size()) <= limits::kMaxSubgraphs &&
         std::visit(ChartEntries{}, r.chart) <= limits::kMaxChartEntries;
}

// Every label of the result with its "<br>" forms as line breaks.
struct BreakChartLines {
  // A plain graph has no chart text; its labels are handled in breakLabelLines.
  void operator()(std::monostate&) const {}
  void operator()(PieChartData& c) const {
    breakLines(c.title);
    for (auto& s : c.slices) breakLines(s.label);
  }
  void operator()(GanttChartData& c) const {
    breakLines(c.title);
    for (auto& t : c.tasks) {
      breakLines(t.name);
      breakLines(t.section);
    }
  }
  void operator()(TimelineChartData& c) const {
    breakLines(c.title);
    for (auto& s : c.sections) {
      breakLines(s.period);
      for (auto& e : s.events) {
        breakLines(e.text);
        breakLines(e.description);
      }
    }
  }
  void operator()(KanbanChartData& c) const {
    breakLines(c.title);
    for (auto& col : c.columns) {
      breakLines(col.title);
      for (auto& t : col.tasks) breakLines(t.text);
    }
  }
  void operator()(RadarChartData& c) const {
    breakLines(c.title);
    for (auto& a : c.axes) breakLines(a.label);
    for (auto& k : c.curves) breakLines(k.label);
  }
  void operator()(XYChartData& c) const {
    breakLines(c.title);
    breakLines(c.xAxisTitle);
    breakLines(c.yAxisTitle);
    for (auto& k : c.categories) breakLines(k);
  }
};

// Changes only displayed text. Ids stay as they were, so edges and subgraphs still find their
// nodes.
void breakLabelLines(MermaidParseResult& r) {
  for (MermaidNode& n : r.data.layoutNodes()) {
    breakLines(n.label);
    for (QStringList& compartment : n.compartments)
      for (QString& line : compartment) breakLines(line);
  }
  for (MermaidEdge& e : r.data.edges) {
    breakLines(e.label);
    breakLines(e.fromLabel);
    breakLines(e.toLabel);
  }
  for (Subgraph& s : r.data.subgraphs) breakLines(s.title);
  breakLines(r.data.title);
  std::visit(BreakChartLines{}, r.chart);
}

// Every edge end is something to draw to: a node, or a subgraph that frames nodes. An end that is
// neither becomes a node labelled with its id, as the language has it, so no edge ends in nothing.
void addMissingEdgeEnds(MermaidDiagramData& d) {
  // In the other kinds an edge end without a node is left alone.
  const DiagramType t = d.type;
  if (t != DiagramType::flowchart && t != DiagramType::classDiagram && t != DiagramType::stateDiagram &&
      t != DiagramType::erDiagram)
    return;
  QSet<QString> framed;
  for (const Subgraph& s : d.subgraphs)
    for (const QString& id : s.nodeIds)
      if (d.getNode(id)) {
        // One member that exists as a node is enough. A subgraph with none is not a target, so an
        // edge to it gets a node with the subgraph's id.
        framed.insert(s.id);
        break;
      }
  std::vector<MermaidNode> added;
  QSet<QString> addedIds;
  for (const MermaidEdge& e : d.edges)
    for (const QString& end : {e.from, e.to}) {
      // getNode does not see the nodes still waiting in the added list, so addedIds keeps "A -->
      // X" and "X --> B" from creating X twice.
      if (d.getNode(end) || framed.contains(end) || addedIds.contains(end)) continue;
      MermaidNode n;
      n.id = end;
      n.label = end;
      if (t == DiagramType::stateDiagram) n.shape = NodeShape::roundedRect;
      // The compartments are empty: two for a class, one for an entity.
      if (t == DiagramType::classDiagram) n.compartments.resize(2);
      if (t == DiagramType::erDiagram) n.compartments.resize(1);
      addedIds.insert(end);
      added.push_back(std::move(n));
    }
  if (added.empty()) return;
  // New nodes go after the declared ones, in the order the edges first name them, so the declared
  // nodes keep their positions.
  std::vector<MermaidNode> nodes = d.nodes();
  for (MermaidNode& n : added) nodes.push_back(std::move(n));
  d = d.copyWith(std::move(nodes), std::move(d.edges), std::move(d.subgraphs));
}

template <typename Chart>
std::optional<MermaidParseResult> wrap(ChartParse<Chart> parsed) {
  if (!parsed) return std::nullopt;
  return MermaidParseResult{std::move(parsed->first), std::move(parsed->second)};
}

// For parsers that return a graph alone. The monostate marks the result as having no chart, which
// the test for an empty graph in parseWithData relies on.
std::optional<MermaidParseResult> wrap(std::optional<MermaidDiagramData> parsed) {
  if (!parsed) return std::nullopt;
  return MermaidParseResult{std::move(*parsed), std::monostate{}};
}

}  // namespace

// Cuts each line at its first "%%", even inside a label, and drops it if only blanks remain. Kept
// lines are not trimmed, because the Kanban parser tells cards from columns by their leading
// spaces.
QStringList MermaidParser::cleanLines(const QStringList& lines) {
  QStringList kept;
  for (QString line : lines) {
    if (const qsizetype comment = line.indexOf(QStringLiteral("%%")); comment >= 0) line.truncate(comment);
    if (!line.trimmed().isEmpty()) kept.push_back(line);
  }
  return kept;
}

// Prefixes let variants through, such as "statediagram-v2" or "xychart-beta". The space after
// "graph" and "flowchart" is part of the match, so the bare word, once trimmed, is unknown.
DiagramType MermaidParser::detectDiagramType(const QString& kindLine) {
  struct Prefix {
    std::u16string_view text;
    DiagramType type;
  };
  // The count must equal the number of entries: a spare element would have an empty prefix, which
  // any line starts with. The first match wins, so a prefix that extends another has to come
  // before it.
  static constexpr std::array<Prefix, 12> prefixes = {{
      {u"graph ", DiagramType::flowchart},
      {u"flowchart ", DiagramType::flowchart},
      {u"sequencediagram", DiagramType::sequence},
      {u"pie", DiagramType::pieChart},
      {u"gantt", DiagramType::ganttChart},
      {u"timeline", DiagramType::timeline},
      {u"kanban", DiagramType::kanban},
      {u"radar-beta", DiagramType::radar},
      {u"xychart", DiagramType::xyChart},
      {u"classdiagram", DiagramType::classDiagram},
      {u"statediagram", DiagramType::stateDiagram},
      {u"erdiagram", DiagramType::erDiagram},
  }};
  for (const auto& p : prefixes)
    if (kindLine.startsWith(QStringView(p.text.data(), qsizetype(p.text.size())))) return p.type;
  return DiagramType::unknown;
}

ParseOutcome MermaidParser::parseWithData(const QString& text) const {
  // The length is tested first, so oversized text is neither trimmed nor split.
  if (text.size() > limits::kMaxTextUnits || text.trimmed().isEmpty()) return std::nullopt;
  const QStringList raw = text.split(u'\n');
  // Measured before comments are cut, so an overlong comment also makes the text no diagram.
  for (const QString& line : raw)
    if (line.size() > limits::kMaxLineUnits) return std::nullopt;
  const QStringList lines = cleanLines(raw);
  if (lines.isEmpty()) return std::nullopt;
  const auto kind = kindLineIndex(lines);
  // Front matter that never closes, or has nothing after it, ends here.
  if (!kind) return std::nullopt;
  const DiagramType type = detectDiagramType(lines[*kind].trimmed().toLower());

  std::optional<MermaidParseResult> result;
  switch (type) {
    case DiagramType::flowchart: {
      // The parser is kept in a variable because the nesting depth is read from it after the parse
      // and is not taken from the result.
      FlowchartParser parser;
      result = wrap(parser.parse(lines));
      if (parser.deepestNesting() > limits::kMaxSubgraphDepth) return std::nullopt;
      break;
    }
    case DiagramType::sequence: result = wrap(SequenceParser().parse(lines)); break;
    case DiagramType::classDiagram:
    case DiagramType::stateDiagram:
    case DiagramType::erDiagram: result = wrap(StructuredGraphParser(type).parse(lines)); break;
    case DiagramType::pieChart: result = wrap(PieChartParser().parse(lines)); break;
    case DiagramType::ganttChart: {
      auto parsed = GanttParser(clock_).parse(lines);
      // Gantt is the one kind whose error text is passed on to the caller.
      if (!parsed) return std::unexpected(parsed.error());
      result = wrap(std::move(*parsed));
      break;
    }
    case DiagramType::timeline: result = wrap(TimelineParser().parse(lines)); break;
    case DiagramType::kanban: result = wrap(KanbanParser().parse(lines)); break;
    case DiagramType::radar: result = wrap(RadarParser().parse(lines)); break;
    case DiagramType::xyChart: result = wrap(XYChartParser().parse(lines)); break;
    case DiagramType::unknown: return std::nullopt;
  }
  // Comes before the limit check so that the nodes it adds are counted too.
  if (result) addMissingEdgeEnds(result->data);
  if (result && !withinLimits(*result)) return std::nullopt;
  // A graph in which nothing could be read is no diagram: the caller shows the text instead of an empty box.
  if (result && std::holds_alternative<std::monostate>(result->chart) && result->data.nodes().empty())
    return std::nullopt;
  if (result) breakLabelLines(*result);
  return result;
}

// Two layers are tested: the outer one is empty of a value on an error text, the inner one when
// there is no diagram. This runs the full parse.
bool isDrawableDiagram(const QString& text, const DiagramClock& clock) {
  const ParseOutcome outcome = MermaidParser(clock).parseWithData(text);
  return outcome.has_value() && outcome->has_value();
}

}  // namespace vostrel::app::diagram
