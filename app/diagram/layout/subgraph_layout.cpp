// The subgraph entry of the layered layout: every top-level subgraph is laid out by itself (recursively) and
// stands in the outer graph as one cluster box; its members then move to where the outer layout put the box.
#include <QSet>

#include "app/diagram/layout/layered_layout.h"
#include "app/diagram/layout/subgraph_containment.h"

namespace vostrel::app::diagram {
namespace {

// Copies what a layout writes and leaves id, label and style of the target alone; dx and dy shift
// the position from one drawing into another.
void copyGeometry(MermaidNode& to, const MermaidNode& from, double dx, double dy) {
  to.x = from.x + dx;
  to.y = from.y + dy;
  to.width = from.width;
  to.height = from.height;
  to.rank = from.rank;
  to.order = from.order;
}

}  // namespace

// Members get their coordinates in two steps: first relative to their cluster box, then moved by
// the position the outer layout gives that box. Nodes outside every cluster are placed by the
// outer layout directly.
QSizeF LayeredLayout::computeSubgraphLayout(MermaidDiagramData& data, const MermaidStyle& style) {
  const std::vector<Subgraph>& subgraphs = data.subgraphs;
  const SubgraphContainment containment(subgraphs);
  // A span over the diagram's own nodes, so what is written here reaches the caller's data.
  auto nodes = data.layoutNodes();

  std::vector<MermaidNode> outerNodes;
  std::vector<std::vector<size_t>> clusterMembers;  // per outer node; empty for a free node
  QHash<QString, QString> clusterOf;
  for (size_t s = 0; s < subgraphs.size(); ++s) {
    bool topLevel = true;
    // Top level means that no other subgraph contains it; the search stops at the first one that
    // does.
    for (size_t o = 0; o < subgraphs.size() && topLevel; ++o) topLevel = !containment.contains(o, s);
    if (!topLevel) continue;
    const Subgraph& sub = subgraphs[s];
    const QSet<QString> ids(sub.nodeIds.begin(), sub.nodeIds.end());
    std::vector<size_t> members;
    std::vector<MermaidNode> memberNodes;
    for (size_t i = 0; i < nodes.size(); ++i)
      if (ids.contains(nodes[i].id)) {
        members.push_back(i);
        memberNodes.push_back(nodes[i]);
      }
    // Without a member node there is no box, and edges naming this subgraph keep its id as their
    // end.
    if (members.empty()) continue;
    std::vector<Subgraph> nested;
    QSet<QString> memberIds = ids;
    // The ids of nested subgraphs count as members too, so an edge ending at a nested subgraph
    // goes into the inner layout.
    for (size_t o = 0; o < subgraphs.size(); ++o)
      if (containment.contains(s, o)) {
        nested.push_back(subgraphs[o]);
        memberIds.insert(subgraphs[o].id);
      }
    std::vector<MermaidEdge> innerEdges;
    for (const MermaidEdge& e : data.edges)
      if (memberIds.contains(e.from) && memberIds.contains(e.to)) innerEdges.push_back(e);

    MermaidDiagramData inner = data.copyWith(std::move(memberNodes), std::move(innerEdges), std::move(nested));
    const MermaidStyle innerStyle = style.copyWith({.padding = 20.0});
    // The inner diagram lists only subgraphs strictly inside this one, so each level of recursion
    // has fewer of them and it ends.
    const QSizeF innerSize = computeLayout(inner, innerStyle);

    MermaidNode cluster;
    cluster.id = QStringLiteral("$cluster:") + sub.id;
    cluster.label = sub.title;
    // The box is widened for a long title and the content centred: an inner width of 100 with a
    // title of 90 gives 130, and dx = 15.
    cluster.width = std::max(innerSize.width(), measurer_.width(sub.title, 14) + 40);
    cluster.height = innerSize.height() + 30;
    const double dx = (cluster.width - innerSize.width()) / 2;
    for (size_t k = 0; k < members.size(); ++k) {
      // The k-th member matches the k-th inner node because both lists were filled in the same
      // pass. The offset of 30 equals the height added to the box above its content.
      copyGeometry(nodes[members[k]], inner.nodes()[k], dx, 30);
      clusterOf.insert(nodes[members[k]].id, cluster.id);
    }
    clusterOf.insert(sub.id, cluster.id);
    // Nested subgraphs have no box in the outer graph, so edges to them are led to the top-level
    // box.
    for (const Subgraph& n : inner.subgraphs) clusterOf.insert(n.id, cluster.id);
    outerNodes.push_back(std::move(cluster));
    clusterMembers.push_back(std::move(members));
  }

  std::vector<size_t> freeNodes;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (clusterOf.contains(nodes[i].id)) continue;
    MermaidNode free = nodes[i];
    const QSizeF size = measureNodeWithShape(free, style);
    free.width = size.width();
    free.height = size.height();
    outerNodes.push_back(std::move(free));
    // An empty member list marks a free node and keeps this list parallel to outerNodes.
    clusterMembers.emplace_back();
    freeNodes.push_back(i);
  }

  std::vector<MermaidEdge> outerEdges;
  for (const MermaidEdge& e : data.edges) {
    MermaidEdge outer = e;
    outer.from = clusterOf.value(e.from, e.from);
    outer.to = clusterOf.value(e.to, e.to);
    // An edge whose two ends fall into the same cluster is dropped, while a self edge of a free
    // node keeps both its ends and stays.
    if (outer.from == outer.to && outer.from != e.from) continue;
    if (outer.from == outer.to && outer.to != e.to) continue;
    outerEdges.push_back(std::move(outer));
  }

  const QSizeF size = placeNodes(outerNodes, outerEdges, data.direction, style);

  size_t freeIndex = 0;
  for (size_t o = 0; o < outerNodes.size(); ++o) {
    const MermaidNode& outer = outerNodes[o];
    if (clusterMembers[o].empty()) {
      // Free nodes were appended in the order of freeNodes, so a running index finds each one's
      // original.
      copyGeometry(nodes[freeNodes[freeIndex++]], outer, 0, 0);
      continue;
    }
    for (size_t member : clusterMembers[o]) {
      // Added, not assigned: the member already holds its position inside the box.
      nodes[member].x += outer.x;
      nodes[member].y += outer.y;
    }
  }
  return reserveEdgeSpace(data, size);
}

}  // namespace vostrel::app::diagram
