/*
 * Turns enum values into text of the form "Type.name". Each overload passes its type name and a
 * table of names to one shared template, which uses the value's position as the index. The tables
 * must therefore list the names in the order of the declarations in the header; a swapped pair
 * would compile and give wrong text.
 */
#include "app/diagram/model/enums.h"

#include <array>
#include <string_view>

namespace vostrel::app::diagram {
namespace {

// N is deduced from the table, so one body serves enums of different lengths.
template <typename E, std::size_t N>
QString enumText(std::string_view type, const std::array<std::string_view, N>& names, E value) {
  const auto index = static_cast<std::size_t>(value);
  // A value beyond the table gives "?" instead of a read past its end; a negative one becomes a
  // huge index in the cast and ends there too.
  const std::string_view name = index < N ? names[index] : std::string_view("?");
  // The length is passed along because a string_view need not end in a zero character.
  return QString::fromLatin1(type.data(), qsizetype(type.size())) + u'.' +
         QString::fromLatin1(name.data(), qsizetype(name.size()));
}

}  // namespace

// The declared size does not guard against a gap: more names than 12 fail to compile, but fewer
// leave empty entries at the end, which print as "DiagramType." with nothing after the dot.
QString toString(DiagramType v) {
  static constexpr std::array<std::string_view, 12> names = {"flowchart", "sequence", "classDiagram", "stateDiagram",
                                                             "erDiagram", "pieChart", "ganttChart",   "timeline",
                                                             "kanban",    "radar",    "xyChart",      "unknown"};
  return enumText("DiagramType", names, v);
}

// Counted from zero along the rows: doubleCircle is value 13 and entry 13, the second in the last
// row.
QString toString(NodeShape v) {
  static constexpr std::array<std::string_view, 16> names = {
      "rectangle",     "roundedRect",      "stadium",    "diamond",      "hexagon",  "circle",
      "parallelogram", "parallelogramAlt", "trapezoid",  "trapezoidAlt", "cylinder", "subroutine",
      "asymmetric",    "doubleCircle",     "stateStart", "stateEnd"};
  return enumText("NodeShape", names, v);
}

QString toString(DiagramDirection v) {
  static constexpr std::array<std::string_view, 4> names = {"topToBottom", "bottomToTop", "leftToRight", "rightToLeft"};
  return enumText("DiagramDirection", names, v);
}

QString toString(DeviceType v) {
  static constexpr std::array<std::string_view, 3> names = {"mobile", "tablet", "desktop"};
  return enumText("DeviceType", names, v);
}

// "circle" is also a name in NodeShape and RadarGraticule; the type in front keeps the texts
// apart.
QString toString(ArrowType v) {
  static constexpr std::array<std::string_view, 4> names = {"arrow", "circle", "cross", "none"};
  return enumText("ArrowType", names, v);
}

QString toString(LineType v) {
  static constexpr std::array<std::string_view, 3> names = {"solid", "dotted", "thick"};
  return enumText("LineType", names, v);
}

QString toString(EdgeMarker v) {
  static constexpr std::array<std::string_view, 7> names = {"inheritance", "composition", "aggregation", "exactlyOne",
                                                            "zeroOrOne",   "oneOrMore",   "zeroOrMore"};
  return enumText("EdgeMarker", names, v);
}

QString toString(EdgeRouteSide v) {
  static constexpr std::array<std::string_view, 4> names = {"top", "bottom", "left", "right"};
  return enumText("EdgeRouteSide", names, v);
}

// With a single name, every value other than light prints as "MermaidThemeMode.?".
QString toString(MermaidThemeMode v) {
  static constexpr std::array<std::string_view, 1> names = {"light"};
  return enumText("MermaidThemeMode", names, v);
}

QString toString(ParticipantType v) {
  static constexpr std::array<std::string_view, 2> names = {"participant", "actor"};
  return enumText("ParticipantType", names, v);
}

// Here normal comes last, while in KanbanPriority it stands in the middle, so the tables cannot be
// copied from one another.
QString toString(GanttTaskStatus v) {
  static constexpr std::array<std::string_view, 5> names = {"done", "active", "critical", "milestone", "normal"};
  return enumText("GanttTaskStatus", names, v);
}

QString toString(KanbanPriority v) {
  static constexpr std::array<std::string_view, 5> names = {"veryHigh", "high", "normal", "low", "veryLow"};
  return enumText("KanbanPriority", names, v);
}

QString toString(RadarGraticule v) {
  static constexpr std::array<std::string_view, 2> names = {"circle", "polygon"};
  return enumText("RadarGraticule", names, v);
}

QString toString(XYChartOrientation v) {
  static constexpr std::array<std::string_view, 2> names = {"vertical", "horizontal"};
  return enumText("XYChartOrientation", names, v);
}

QString toString(XYSeriesType v) {
  static constexpr std::array<std::string_view, 2> names = {"bar", "line"};
  return enumText("XYSeriesType", names, v);
}

}  // namespace vostrel::app::diagram
