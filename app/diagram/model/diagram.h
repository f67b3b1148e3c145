#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>
#include <vector>

#include "app/diagram/model/enums.h"
#include "app/diagram/model/style.h"

namespace vostrel::app::diagram {

struct MermaidNode {
  QString id;
  QString label;
  // Class nodes: attributes, then methods. Entities: attribute lines. Everything else: none.
  std::vector<QStringList> compartments;
  NodeShape shape = NodeShape::rectangle;
  std::optional<NodeStyle> style;
  std::optional<QString> className;
  // Written by the layout engines; zero until then.
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  int rank = 0;
  int order = 0;
  // Set on sequence participants only.
  std::optional<ParticipantType> participantType;

  // Its own style, else the style of its class, else the diagram's default node style.
  const NodeStyle& drawingStyle(const MermaidStyle& diagramStyle) const;

  struct Changes {
    std::optional<QString> label;
    std::optional<NodeShape> shape;
    std::optional<NodeStyle> style;
    std::optional<QString> className;
    std::optional<std::vector<QStringList>> compartments;
  };
  // Same id, the given fields replaced, the layout fields back at zero.
  MermaidNode copyWith(const Changes& changes) const;

  // "MermaidNode(A: Start, shape: NodeShape.rectangle)"
  QString toString() const;

  // Nodes are keyed by id.
  bool operator==(const MermaidNode& other) const { return id == other.id; }
};

inline size_t qHash(const MermaidNode& node, size_t seed = 0) {
  return qHash(node.id, seed);
}

// Edges have no equality of their own: two edges between the same ends are two edges.
struct MermaidEdge {
  QString from;
  QString to;
  std::optional<QString> label;
  ArrowType arrowType = ArrowType::arrow;
  LineType lineType = LineType::solid;
  bool isSubgraphEdge = false;
  std::optional<EdgeMarker> fromMarker;
  std::optional<EdgeMarker> toMarker;
  std::optional<QString> fromLabel;
  std::optional<QString> toLabel;

  // "MermaidEdge(A -> B, label: null)"
  QString toString() const;
};

struct Subgraph {
  QString id;
  QString title;
  QStringList nodeIds;
};

class MermaidDiagramData {
 public:
  DiagramType type = DiagramType::unknown;
  std::vector<MermaidEdge> edges;
  DiagramDirection direction = DiagramDirection::topToBottom;
  // Flowcharts only, in the order their blocks close.
  std::vector<Subgraph> subgraphs;
  MermaidStyle style;
  std::optional<QString> title;

  MermaidDiagramData() = default;
  MermaidDiagramData(DiagramType type, std::vector<MermaidNode> nodes, std::vector<MermaidEdge> edges,
                     DiagramDirection direction, std::vector<Subgraph> subgraphs, MermaidStyle style,
                     std::optional<QString> title);

  const std::vector<MermaidNode>& nodes() const { return nodes_; }
  // The layouts write geometry into the nodes; the list itself and the ids stay as parsed.
  std::span<MermaidNode> layoutNodes() { return nodes_; }

  // The first node with this id.
  const MermaidNode* getNode(const QString& id) const;
  MermaidNode* getNode(const QString& id);
  // Its position in `nodes`, or -1.
  int indexOfNode(const QString& id) const;

  // The three lists replaced; kind, direction, style and title kept.
  MermaidDiagramData copyWith(std::vector<MermaidNode> nodes, std::vector<MermaidEdge> edges,
                              std::vector<Subgraph> subgraphs) const;

 private:
  void index();

  std::vector<MermaidNode> nodes_;
  QHash<QString, int> firstIndex_;  // looked up only, never iterated
};

}  // namespace vostrel::app::diagram
