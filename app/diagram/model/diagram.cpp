/*
 * Holds the diagram's nodes with a hash from id to position, so that edges and subgraphs, which
 * name nodes by id, can be resolved without a search. The hash is built once in the constructor
 * and relies on the node list and the ids staying as they were; only geometry and other fields may
 * change afterwards.
 */
#include "app/diagram/model/diagram.h"

namespace vostrel::app::diagram {

// With a style of its own, the node returns a reference into itself, valid only as long as that
// style is.
const NodeStyle& MermaidNode::drawingStyle(const MermaidStyle& diagramStyle) const {
  return style ? *style : diagramStyle.getNodeStyle(className);
}

// An unset field means "keep", so a change can replace a style or class name but cannot remove it.
MermaidNode MermaidNode::copyWith(const Changes& changes) const {
  MermaidNode copy;
  copy.id = id;
  copy.label = changes.label.value_or(label);
  copy.shape = changes.shape.value_or(shape);
  copy.style = changes.style ? changes.style : style;
  copy.className = changes.className ? changes.className : className;
  copy.compartments = changes.compartments.value_or(compartments);
  copy.participantType = participantType;
  return copy;
}

QString MermaidNode::toString() const {
  return QStringLiteral("MermaidNode(%1: %2, shape: %3)").arg(id, label, diagram::toString(shape));
}

QString MermaidEdge::toString() const {
  return QStringLiteral("MermaidEdge(%1 -> %2, label: %3)").arg(from, to, label.value_or(QStringLiteral("null")));
}

MermaidDiagramData::MermaidDiagramData(DiagramType type, std::vector<MermaidNode> nodes, std::vector<MermaidEdge> edges,
                                       DiagramDirection direction, std::vector<Subgraph> subgraphs, MermaidStyle style,
                                       std::optional<QString> title)
    : type(type),
      edges(std::move(edges)),
      direction(direction),
      subgraphs(std::move(subgraphs)),
      style(std::move(style)),
      title(std::move(title)),
      nodes_(std::move(nodes)) {
  // Must follow the filling of nodes_, which the index reads.
  index();
}

void MermaidDiagramData::index() {
  firstIndex_.clear();
  firstIndex_.reserve(qsizetype(nodes_.size()));
  // The first of several equal ids wins: A, B, A gives A = 0 and B = 1, and the third node is
  // reachable only through the list.
  for (int i = 0; i < int(nodes_.size()); ++i)
    if (!firstIndex_.contains(nodes_[size_t(i)].id)) firstIndex_.insert(nodes_[size_t(i)].id, i);
}

int MermaidDiagramData::indexOfNode(const QString& id) const {
  return firstIndex_.value(id, -1);
}

const MermaidNode* MermaidDiagramData::getNode(const QString& id) const {
  const int i = indexOfNode(id);
  return i < 0 ? nullptr : &nodes_[size_t(i)];
}

MermaidNode* MermaidDiagramData::getNode(const QString& id) {
  const int i = indexOfNode(id);
  return i < 0 ? nullptr : &nodes_[size_t(i)];
}

// Goes through the constructor, so the copy gets an index for its own nodes; geometry in the given
// nodes is kept.
MermaidDiagramData MermaidDiagramData::copyWith(std::vector<MermaidNode> nodes, std::vector<MermaidEdge> edges,
                                                std::vector<Subgraph> subgraphs) const {
  return MermaidDiagramData(type, std::move(nodes), std::move(edges), direction, std::move(subgraphs), style, title);
}

}  // namespace vostrel::app::diagram
