/*
 * Declares the closed sets of values that the diagram model is built from, and a text form for
 * each. The text is looked up by position in tables kept in the source file, so adding, removing
 * or moving a value means changing its table in the same step.
 */
#pragma once

#include <QString>

namespace vostrel::app::diagram {

// The positions of these values matter: the front end and the view dispatch on them.
enum class DiagramType {
  flowchart,
  sequence,
  classDiagram,
  stateDiagram,
  erDiagram,
  pieChart,
  ganttChart,
  timeline,
  kanban,
  radar,
  xyChart,
  // The type of a default-constructed diagram. A new kind put before it shifts its number, now 11.
  unknown
};

// Node measuring groups shapes by position.
enum class NodeShape {
  rectangle,
  roundedRect,
  stadium,
  diamond,
  hexagon,
  circle,
  parallelogram,
  parallelogramAlt,
  trapezoid,
  trapezoidAlt,
  cylinder,
  subroutine,
  asymmetric,
  doubleCircle,
  stateStart,
  stateEnd
};

// A new direction must also be sorted into isHorizontal below, which treats whatever it does not
// name as vertical.
enum class DiagramDirection { topToBottom, bottomToTop, leftToRight, rightToLeft };
enum class DeviceType { mobile, tablet, desktop };
enum class ArrowType { arrow, circle, cross, none };
enum class LineType { solid, dotted, thick };
enum class EdgeMarker { inheritance, composition, aggregation, exactlyOne, zeroOrOne, oneOrMore, zeroOrMore };
enum class EdgeRouteSide { top, bottom, left, right };
enum class MermaidThemeMode { light };
enum class ParticipantType { participant, actor };
// normal is what a task has until a status is set, although it is not the zero value:
// GanttTaskStatus{} would be done.
enum class GanttTaskStatus { done, active, critical, milestone, normal };
enum class KanbanPriority { veryHigh, high, normal, low, veryLow };
enum class RadarGraticule { circle, polygon };
enum class XYChartOrientation { vertical, horizontal };
enum class XYSeriesType { bar, line };

// "DiagramType.flowchart", "NodeShape.circle" and so on.
QString toString(DiagramType value);
// Scoped enums do not convert to one another, so the argument's type alone picks the overload.
QString toString(NodeShape value);
QString toString(DiagramDirection value);
QString toString(DeviceType value);
QString toString(ArrowType value);
QString toString(LineType value);
QString toString(EdgeMarker value);
QString toString(EdgeRouteSide value);
QString toString(MermaidThemeMode value);
QString toString(ParticipantType value);
QString toString(GanttTaskStatus value);
QString toString(KanbanPriority value);
QString toString(RadarGraticule value);
QString toString(XYChartOrientation value);
QString toString(XYSeriesType value);

inline bool isHorizontal(DiagramDirection direction) {
  return direction == DiagramDirection::leftToRight || direction == DiagramDirection::rightToLeft;
}

}  // namespace vostrel::app::diagram
