#pragma once

#include <QtGlobal>

// Diagram text arrives from outside (sync, import, the assistant). Text over any of these limits is no
// diagram, so a hostile block costs bounded time and memory in the parsers, layouts and painters.
namespace vostrel::app::diagram::limits {

inline constexpr qsizetype kMaxTextUnits = 200'000;  // UTF-16 units of the whole text
inline constexpr qsizetype kMaxLineUnits = 10'000;   // UTF-16 units of one line
inline constexpr qsizetype kMaxNodes = 2'000;
inline constexpr qsizetype kMaxEdges = 5'000;
inline constexpr qsizetype kMaxSubgraphs = 200;
inline constexpr int kMaxSubgraphDepth = 32;
inline constexpr qsizetype kMaxParticipants = 200;
inline constexpr qsizetype kMaxMessages = 5'000;
// Slices, tasks, events, columns and cards, axes, curves and their values, categories and series values.
inline constexpr qsizetype kMaxChartEntries = 2'000;
inline constexpr int kMaxRadarTicks = 100;
// A longer Gantt span is an error text: its drawing would be millions of pixels wide.
inline constexpr int kMaxGanttSpanDays = 3'660;

}  // namespace vostrel::app::diagram::limits
