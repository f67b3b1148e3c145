#pragma once

#include <QString>
#include <QStringList>

#include "app/diagram/model/diagram_clock.h"
#include "app/diagram/model/parse_result.h"

namespace vostrel::app::diagram {

// The one way from diagram text to records: drops comments and blank lines, finds the kind line (after an
// optional front-matter block), and hands the cleaned lines to that kind's parser. It holds no state beyond
// the clock Gantt charts read; one instance serves every call.
class MermaidParser {
 public:
  explicit MermaidParser(DiagramClock clock = DiagramClock::system()) : clock_(std::move(clock)) {}

  // A diagram, no diagram, or an error text. Never throws. Text over any limit of limits.h is no diagram.
  ParseOutcome parseWithData(const QString& text) const;

  static QStringList cleanLines(const QStringList& lines);
  // The kind line is already trimmed and in lower case.
  static DiagramType detectDiagramType(const QString& kindLine);

 private:
  DiagramClock clock_;
};

// Whether the text is a diagram this engine draws; an error text counts as none.
bool isDrawableDiagram(const QString& text, const DiagramClock& clock = DiagramClock::system());

}  // namespace vostrel::app::diagram
