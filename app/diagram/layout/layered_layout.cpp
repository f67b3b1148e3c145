/*
 * Lays out graph nodes in layers along the flow. computeLayout measures the nodes, placeNodes
 * turns them into ranks, orders and coordinates, and reserveEdgeSpace then shifts them and
 * enlarges the drawing for detour lanes. Inside placeNodes the graph works on node positions in
 * the span rather than ids, and its steps build on each other: back edges must be known before
 * ranks, ranks before layers, and layers before ordering. The ranks stored in the nodes are also
 * what edge routing reads, so routes can only be resolved after placement.
 */
#include "app/diagram/layout/layered_layout.h"

#include <algorithm>
#include <deque>
#include <unordered_set>

#include "app/diagram/layout/edge_routing.h"

namespace vostrel::app::diagram {
namespace {

// Empty text counts as one line.
int lineCount(const QString& text) {
  return int(text.count(u'\n')) + 1;
}

// The graph of one layout call, over node positions; an id maps to its last node, as a later declaration
// replaces an earlier one.
struct LayeredGraph {
  // Successors and predecessors in edge order. Parallel edges stay as repeated entries in both
  // lists, so the degree counting in assignRanks balances.
  std::vector<std::vector<int>> out;
  std::vector<std::vector<int>> in;
  std::vector<int> roots;
  std::unordered_set<std::uint64_t> backEdges;  // looked up, never iterated

  // The source fills the high 32 bits and the target the low 32, so 3 to 5 and 5 to 3 get
  // different keys.
  static std::uint64_t key(int from, int to) { return (std::uint64_t(std::uint32_t(from)) << 32) | std::uint32_t(to); }
  bool isBackEdge(int from, int to) const { return backEdges.contains(key(from, to)); }
};

LayeredGraph buildGraph(std::span<MermaidNode> nodes, const std::vector<MermaidEdge>& edges) {
  LayeredGraph g;
  const int n = int(nodes.size());
  g.out.resize(size_t(n));
  g.in.resize(size_t(n));
  QHash<QString, int> index;
  index.reserve(n);
  for (int i = 0; i < n; ++i) index.insert(nodes[size_t(i)].id, i);
  for (const MermaidEdge& e : edges) {
    const int from = index.value(e.from, -1);
    const int to = index.value(e.to, -1);
    // An edge naming an unknown id takes no part in ranking or ordering.
    if (from < 0 || to < 0) continue;
    g.out[size_t(from)].push_back(to);
    g.in[size_t(to)].push_back(from);
  }
  for (int i = 0; i < n; ++i)
    if (g.in[size_t(i)].empty()) g.roots.push_back(i);
  // When each node has an incoming edge, as in A to B to A, there is no natural start, so the
  // first node serves as one.
  if (g.roots.empty() && n > 0) g.roots.push_back(0);
  return g;
}

// Depth-first search from the roots, then from every node not reached, in node order; an edge to a node on
// the current path is a back edge. An explicit stack keeps deep chains off the call stack.
void findBackEdges(LayeredGraph& g) {
  const size_t n = g.out.size();
  std::vector<char> visited(n, 0), onPath(n, 0);
  std::vector<std::pair<int, size_t>> stack;
  auto search = [&](int start) {
    if (visited[size_t(start)]) return;
    visited[size_t(start)] = onPath[size_t(start)] = 1;
    stack.emplace_back(start, 0);
    while (!stack.empty()) {
      // These are references into the stack's last entry, and a push may reallocate the stack. The
      // successor index is therefore advanced before the push, and neither name is used after it.
      auto& [v, next] = stack.back();
      const auto& successors = g.out[size_t(v)];
      if (next < successors.size()) {
        const int s = successors[next++];
        // For A to B to C to A, the search reaches C with A still on the path, so C to A becomes
        // the back edge.
        if (onPath[size_t(s)]) {
          g.backEdges.insert(LayeredGraph::key(v, s));
        } else if (!visited[size_t(s)]) {
          visited[size_t(s)] = onPath[size_t(s)] = 1;
          stack.emplace_back(s, 0);
        }
      } else {
        // The node leaves the path but stays visited, so a later edge into it joins two branches
        // and is not taken for a cycle.
        onPath[size_t(v)] = 0;
        stack.pop_back();
      }
    }
  };
  for (int r : g.roots) search(r);
  for (size_t i = 0; i < n; ++i) search(int(i));
}

// Processes nodes in topological order, so a node's rank is final once its last forward
// predecessor is done. With A to B, B to C and A to C, C gets rank 2, not 1. Both loops must skip
// the same back edges: otherwise a degree would miss zero and its node would never be queued.
std::vector<int> assignRanks(const LayeredGraph& g) {
  const size_t n = g.out.size();
  std::vector<int> rank(n, 0), degree(n, 0);
  std::deque<int> queue;
  for (size_t v = 0; v < n; ++v) {
    for (int p : g.in[v])
      if (!g.isBackEdge(p, int(v))) ++degree[v];
    if (degree[v] == 0) queue.push_back(int(v));
  }
  while (!queue.empty()) {
    const int u = queue.front();
    queue.pop_front();
    for (int s : g.out[size_t(u)]) {
      if (g.isBackEdge(u, s)) continue;
      rank[size_t(s)] = std::max(rank[size_t(s)], rank[size_t(u)] + 1);
      if (--degree[size_t(s)] == 0) queue.push_back(s);
    }
  }
  return rank;
}

// The first pass: an insertion sort whose comparison looks for the first node of the previous layer that
// leads to both nodes and compares their positions in its successor list. That comparison is no strict weak
// ordering, so it is answered from per-node lists of (index in the previous layer, edge position), exactly as
// the insertion sort asks it.
void initialOrder(std::vector<std::vector<int>>& layers, const LayeredGraph& g, const std::vector<int>& rank) {
  std::vector<std::vector<std::pair<int, int>>> from(g.out.size());
  for (size_t i = 1; i < layers.size(); ++i) {
    const auto& previous = layers[i - 1];
    for (int v : layers[i]) from[size_t(v)].clear();
    // Walking the previous layer in ascending order leaves each list sorted by parent position,
    // which the merge in the comparison relies on.
    for (int j = 0; j < int(previous.size()); ++j) {
      const auto& successors = g.out[size_t(previous[size_t(j)])];
      for (int k = 0; k < int(successors.size()); ++k) {
        const int s = successors[size_t(k)];
        // Only the lists of the current layer were cleared, so successors in other layers must be
        // left out.
        if (rank[size_t(s)] != int(i)) continue;
        auto& list = from[size_t(s)];
        if (!list.empty() && list.back().first == j)
          list.back().second = k;  // the last position counts
        else
          list.emplace_back(j, k);
      }
    }
    // Merges two sorted parent lists up to the first shared parent. If that parent lists B before
    // A, comparing A with B gives 1 and B moves ahead.
    auto compare = [&](int a, int b) {
      const auto& la = from[size_t(a)];
      const auto& lb = from[size_t(b)];
      size_t x = 0, y = 0;
      while (x < la.size() && y < lb.size()) {
        if (la[x].first < lb[y].first)
          ++x;
        else if (la[x].first > lb[y].first)
          ++y;
        else
          return la[x].second < lb[y].second ? -1 : la[x].second > lb[y].second ? 1 : 0;
      }
      // Without a shared parent the nodes count as equal and keep their relative order.
      return 0;
    };
    auto& layer = layers[i];
    for (size_t k = 1; k < layer.size(); ++k) {
      const int node = layer[k];
      size_t j = k;
      // Moving only on a strictly positive result keeps ties in place. A library sort must not
      // replace this loop, since it requires a consistent ordering.
      while (j > 0 && compare(layer[j - 1], node) > 0) {
        layer[j] = layer[j - 1];
        --j;
      }
      layer[j] = node;
    }
  }
}

void orderByBarycenter(std::vector<int>& layer, const std::vector<int>& fixed,
                       const std::vector<std::vector<int>>& neighbours, std::vector<int>& order,
                       std::vector<int>& positionInFixed) {
  // positionInFixed is scratch space shared between calls. It must hold -1 everywhere on entry,
  // and the last loop restores that for the fixed layer's nodes.
  if (layer.empty() || fixed.empty()) return;
  for (int i = 0; i < int(fixed.size()); ++i) positionInFixed[size_t(fixed[size_t(i)])] = i;
  std::vector<std::pair<double, int>> keyed;
  keyed.reserve(layer.size());
  for (int v : layer) {
    double sum = 0;
    int count = 0;
    for (int w : neighbours[size_t(v)]) {
      const int p = positionInFixed[size_t(w)];
      // Neighbours outside the fixed layer still read -1 and do not count.
      if (p < 0) continue;
      sum += p;
      ++count;
    }
    // Neighbours at positions 0 and 3 give the key 1.5. A node with no neighbour in the fixed
    // layer uses its current position, so it tends to stay where it is.
    keyed.emplace_back(count > 0 ? sum / count : double(order[size_t(v)]), v);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (int i = 0; i < int(keyed.size()); ++i) {
    layer[size_t(i)] = keyed[size_t(i)].second;
    order[size_t(keyed[size_t(i)].second)] = i;
  }
  for (int v : fixed) positionInFixed[size_t(v)] = -1;
}

}  // namespace

QSizeF LayeredLayout::computeLayout(MermaidDiagramData& data, const MermaidStyle& style) {
  auto nodes = data.layoutNodes();
  // placeNodes reads the first layer unconditionally, so an empty diagram has to leave here.
  if (nodes.empty()) return {0, 0};
  if (!data.subgraphs.empty()) return computeSubgraphLayout(data, style);
  for (MermaidNode& n : nodes) {
    const QSizeF size = measureNodeWithShape(n, style);
    n.width = size.width();
    n.height = size.height();
  }
  const QSizeF size = placeNodes(nodes, data.edges, data.direction, style);
  return reserveEdgeSpace(data, size);
}

QSizeF LayeredLayout::measureNodeWithShape(const MermaidNode& node, const MermaidStyle& style) const {
  // The start and end markers have a fixed size, whatever their label.
  if (node.shape == NodeShape::stateStart || node.shape == NodeShape::stateEnd) return {24, 24};
  const double f = node.drawingStyle(style).fontSize;
  const QStringList labelLines = node.label.split(u'\n');
  const bool hasCompartments = !node.compartments.empty();
  double w = 0;
  auto measure = [&](const QString& line) {
    // In a node with compartments the label is measured bold; so is a compartment line whose text
    // equals a label line.
    const bool bold = hasCompartments && labelLines.contains(line);
    w = std::max(w, measurer_.width(line, f, bold ? 700 : 400));
  };
  for (const QString& line : labelLines) measure(line);
  double rows = double(labelLines.size());
  for (const QStringList& compartment : node.compartments) {
    for (const QString& line : compartment) measure(line);
    // An empty compartment still takes one row. At font size 14, a one-line label with
    // compartments of 3 and 0 lines has 5 rows and a text height of 98 + 24 = 122.
    rows += double(std::max<qsizetype>(compartment.size(), 1));
  }
  const double h = 1.4 * f * rows + 12.0 * double(node.compartments.size());
  switch (node.shape) {
    case NodeShape::roundedRect: return {w + 32, h + 20};
    case NodeShape::stadium: return {w + 40, h + 24};
    case NodeShape::diamond: {
      // Text 80 by 20 gives 1.5 * max(100, 32) = 150, so the diamond is 150 wide and 120 high.
      const double s = 1.5 * std::max(w + 20, h + 12);
      return {std::max(s, 90.0), std::max(0.8 * s, 70.0)};
    }
    case NodeShape::hexagon: return {w + 60, h + 32};
    case NodeShape::circle:
    case NodeShape::doubleCircle: {
      const double side = std::max(w, h) + 40;
      return {side, side};
    }
    case NodeShape::parallelogram:
    case NodeShape::parallelogramAlt: return {w + 50, h + 20};
    case NodeShape::trapezoid:
    case NodeShape::trapezoidAlt: return {w + 40, h + 20};
    case NodeShape::cylinder: return {w + 32, h + 40};
    case NodeShape::subroutine: return {w + 40, h + 20};
    default: return {w + 28, h + 16};
  }
}

QSizeF LayeredLayout::placeNodes(std::span<MermaidNode> nodes, const std::vector<MermaidEdge>& edges,
                                 DiagramDirection direction, const MermaidStyle& style) const {
  LayeredGraph g = buildGraph(nodes, edges);
  findBackEdges(g);
  const std::vector<int> rank = assignRanks(g);
  const size_t n = nodes.size();

  std::vector<std::vector<int>> layers;
  for (size_t v = 0; v < n; ++v) {
    nodes[v].rank = rank[v];
    if (size_t(rank[v]) >= layers.size()) layers.resize(size_t(rank[v]) + 1);
    layers[size_t(rank[v])].push_back(int(v));
  }

  std::vector<int> order(n, 0);
  auto number = [&](const std::vector<int>& layer) {
    for (int i = 0; i < int(layer.size()); ++i) order[size_t(layer[size_t(i)])] = i;
  };
  number(layers[0]);
  initialOrder(layers, g, rank);
  // The first pass rearranged the layers without touching the order array, so the positions are
  // written again before the sweeps read them.
  for (const auto& layer : layers) number(layer);
  std::vector<int> positionInFixed(n, -1);
  for (int iteration = 0; iteration < 4; ++iteration) {
    // Each round sweeps forward, ordering a layer by its predecessors, then backward, ordering it
    // by its successors.
    for (size_t i = 1; i < layers.size(); ++i)
      orderByBarycenter(layers[i], layers[i - 1], g.in, order, positionInFixed);
    // The test reads the index before lowering it, which keeps the unsigned counter from wrapping.
    // Three layers visit 1 and then 0; a single layer visits none.
    for (size_t i = layers.size() - 1; i-- > 0;)
      orderByBarycenter(layers[i], layers[i + 1], g.out, order, positionInFixed);
  }
  for (size_t v = 0; v < n; ++v) nodes[v].order = order[v];

  const bool horizontal = isHorizontal(direction);
  // Layers advance along x in a horizontal flow and along y in a vertical one, so the two spacings
  // swap roles.
  double rankGap = 1.2 * (horizontal ? style.nodeSpacingX : style.nodeSpacingY);
  double nodeGap = horizontal ? style.nodeSpacingY : style.nodeSpacingX;
  for (const MermaidEdge& e : edges) {
    if (e.from != e.to) {
      if (!e.label || e.label->isEmpty()) continue;
      // The gap must hold the label's extent along the flow. In a vertical flow, a two-line label
      // needs 33.6 + 24 = 57.6. The largest need applies between all layers.
      const double extent = horizontal ? measurer_.width(*e.label, 12) : lineCount(*e.label) * 16.8;
      rankGap = std::max(rankGap, extent + 24);
    } else {
      // A self-loop runs 45 beside its node, so its label needs room across the flow. The 60
      // covers that offset and the 8 that reserveEdgeSpace adds to a label.
      const double extent =
          horizontal ? lineCount(e.label.value_or(QString())) * 16.8 : (e.label ? measurer_.width(*e.label, 12) : 0.0);
      nodeGap = std::max(nodeGap, extent + 60);
    }
  }
  auto along = [&](const MermaidNode& node) { return horizontal ? node.width : node.height; };
  auto across = [&](const MermaidNode& node) { return horizontal ? node.height : node.width; };

  std::vector<double> breadth(layers.size(), 0);
  double widest = 0;
  for (size_t i = 0; i < layers.size(); ++i) {
    for (int v : layers[i]) breadth[i] += across(nodes[size_t(v)]);
    // The check keeps the unsigned size from wrapping below zero.
    if (!layers[i].empty()) breadth[i] += nodeGap * double(layers[i].size() - 1);
    widest = std::max(widest, breadth[i]);
  }
  const double m = style.padding;
  double t = m;
  double farAcross = 0;
  for (size_t i = 0; i < layers.size(); ++i) {
    // With padding 16, a layer 200 broad beside a widest one of 300 starts at 66.
    double c = m + (widest - breadth[i]) / 2;
    double deepest = 0;
    for (int v : layers[i]) {
      MermaidNode& node = nodes[size_t(v)];
      (horizontal ? node.x : node.y) = t;
      (horizontal ? node.y : node.x) = c;
      farAcross = std::max(farAcross, c + across(node));
      c += across(node) + nodeGap;
      deepest = std::max(deepest, along(node));
    }
    t += deepest + rankGap;
  }
  // The loop added a gap after the last layer too, which is taken off here.
  const double extentAlong = t - rankGap + m;
  const double extentAcross = farAcross + m;
  const double width = horizontal ? extentAlong : extentAcross;
  const double height = horizontal ? extentAcross : extentAlong;
  for (MermaidNode& node : nodes) {
    // Reversed flows are laid out forward and then mirrored. In a width of 200, a node 50 wide at
    // x 16 moves to 134, so the padding is kept.
    if (direction == DiagramDirection::rightToLeft) node.x = width - node.x - node.width;
    if (direction == DiagramDirection::bottomToTop) node.y = height - node.y - node.height;
  }
  return {width, height};
}

QSizeF LayeredLayout::reserveEdgeSpace(MermaidDiagramData& data, QSizeF size) const {
  double left = 0, right = 0, top = 0, bottom = 0;
  for (const MermaidEdge& e : data.edges) {
    // Lanes are resolved while the nodes are still unshifted, so they share the coordinates of the
    // size passed in.
    const auto route = resolveEdgeRoute(data, e);
    if (!route) continue;
    const bool sideways = route->side == EdgeRouteSide::left || route->side == EdgeRouteSide::right;
    double extent = 0;
    if (e.label && !e.label->isEmpty())
      extent = (sideways ? measurer_.width(*e.label, 12) : lineCount(*e.label) * 16.8) + 8;
    switch (route->side) {
      // A left lane at -24 with no label needs 24 more, which puts it at 0 after the shift; a
      // label adds its width and 8.
      case EdgeRouteSide::left: left = std::max(left, extent - route->lane); break;
      case EdgeRouteSide::right: right = std::max(right, route->lane + extent - size.width()); break;
      case EdgeRouteSide::top: top = std::max(top, extent - route->lane); break;
      case EdgeRouteSide::bottom: bottom = std::max(bottom, route->lane + extent - size.height()); break;
    }
  }
  if (left == 0 && right == 0 && top == 0 && bottom == 0) return size;
  // Only room on the left and top moves the nodes; room on the right and bottom just enlarges the
  // drawing.
  for (MermaidNode& n : data.layoutNodes()) {
    n.x += left;
    n.y += top;
  }
  return {size.width() + left + right, size.height() + top + bottom};
}

}  // namespace vostrel::app::diagram
