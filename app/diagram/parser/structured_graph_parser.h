#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "app/diagram/model/diagram.h"

namespace vostrel::app::diagram {

// Reads class, state and entity-relation diagrams. Unlike the flowchart parser it is strict: one statement
// it cannot read makes the whole text no diagram. One parser serves one parse of the kind it was made for.
class StructuredGraphParser {
 public:
  explicit StructuredGraphParser(DiagramType kind) : kind_(kind) {}

  std::optional<MermaidDiagramData> parse(const QStringList& lines);

  // A class relation line read into its six groups; exposed for the scanner's tests.
  struct Relation {
    QString left;
    std::optional<QString> leftMultiplicity;
    QString token;
    std::optional<QString> rightMultiplicity;
    QString right;
    std::optional<QString> label;
  };
  static std::optional<Relation> matchClassRelation(const QString& line);

 private:
  bool readClass(const QString& line);
  bool readState(const QString& line);
  bool readEr(const QString& line);
  MermaidNode& node(const QString& name);
  MermaidNode& pseudoState(bool start);
  bool readDeclaration(const QString& line);
  bool closeBlock();

  DiagramType kind_;
  std::vector<MermaidNode> nodes_;
  QHash<QString, size_t> index_;
  std::vector<MermaidEdge> edges_;
  DiagramDirection direction_ = DiagramDirection::topToBottom;
  std::optional<QString> openBlock_;
  QStringList blockLines_;
};

}  // namespace vostrel::app::diagram
