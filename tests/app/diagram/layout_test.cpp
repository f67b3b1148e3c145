/*
 * Pins the numbers of the layout engines on small graphs that can be worked out by hand. The
 * builder functions make a diagram, computeLayout writes positions and sizes into its nodes and
 * returns the size of the drawing, and the checks read both back. Edge routes are resolved from
 * boxes that already have their places, so a layout or hand-set coordinates must come first. Sums
 * recur with a margin of 20, gaps of 50 between neighbours and 60 between ranks, and Latin letters
 * half as wide as the font size.
 */
#include <gtest/gtest.h>

#include "app/diagram/layout/edge_routing.h"
#include "app/diagram/layout/layered_layout.h"
#include "app/diagram/layout/sequence_layout.h"
#include "app/diagram/parser/sequence_parser.h"
#include "tests/app/diagram/describe.h"
#include "tests/app/diagram/fake_measurer.h"

namespace vostrel::app::diagram {
namespace {

using Direction = DiagramDirection;

// The label repeats the id, so the length of the id sets the width: "A" gives 7 + 28 = 35.
MermaidNode node(const char* id, NodeShape shape = NodeShape::rectangle) {
  return {.id = id, .label = id, .shape = shape};
}

MermaidEdge edge(const char* from, const char* to, std::optional<QString> label = std::nullopt) {
  return {.from = from, .to = to, .label = std::move(label)};
}

MermaidDiagramData graph(std::vector<MermaidNode> nodes, std::vector<MermaidEdge> edges,
                         Direction direction = Direction::topToBottom, std::vector<Subgraph> subgraphs = {}) {
  return MermaidDiagramData(DiagramType::flowchart, std::move(nodes), std::move(edges), direction, std::move(subgraphs),
                            MermaidStyle(), std::nullopt);
}

class LayeredLayoutTest : public ::testing::Test {
 protected:
  // Changes d in place and uses the fixture's style, not the one stored in the diagram.
  QSizeF layout(MermaidDiagramData& d) { return LayeredLayout(measurer).computeLayout(d, style); }
  // The id must exist in the diagram, as the pointer is dereferenced unchecked.
  const MermaidNode& at(const MermaidDiagramData& d, const char* id) { return *d.getNode(id); }

  testing::FixedAdvanceMeasurer measurer;
  MermaidStyle style;
};

TEST_F(LayeredLayoutTest, MeasuresEachShape) {
  // "AB" is 14 wide at size 14 and one line is 19.6 high.
  const std::vector<std::pair<NodeShape, QSizeF>> table = {
      {NodeShape::rectangle, {42, 35.6}},     {NodeShape::roundedRect, {46, 39.6}},
      {NodeShape::stadium, {54, 43.6}},       {NodeShape::diamond, {90, 70}},
      {NodeShape::hexagon, {74, 51.6}},       {NodeShape::circle, {59.6, 59.6}},
      {NodeShape::parallelogram, {64, 39.6}}, {NodeShape::parallelogramAlt, {64, 39.6}},
      {NodeShape::trapezoid, {54, 39.6}},     {NodeShape::trapezoidAlt, {54, 39.6}},
      {NodeShape::cylinder, {46, 59.6}},      {NodeShape::subroutine, {54, 39.6}},
      {NodeShape::asymmetric, {42, 35.6}},    {NodeShape::doubleCircle, {59.6, 59.6}},
      {NodeShape::stateStart, {24, 24}},      {NodeShape::stateEnd, {24, 24}},
  };
  // A rectangle adds 28 to the text's width and 16 to its height: 14 + 28 = 42 and 19.6 + 16 =
  // 35.6. The tolerance is there because such decimals have no exact binary form.
  const LayeredLayout engine(measurer);
  for (const auto& [shape, size] : table) {
    const QSizeF got = engine.measureNodeWithShape({.id = "n", .label = "AB", .shape = shape}, style);
    EXPECT_NEAR(got.width(), size.width(), 1e-9) << toString(shape).toStdString();
    EXPECT_NEAR(got.height(), size.height(), 1e-9) << toString(shape).toStdString();
  }
  // A class box: the name and the attribute line, the empty method compartment still one row high.
  const MermaidNode animal{.id = "Animal", .label = "Animal", .compartments = {{"+int age"}, {}}};
  const QSizeF box = engine.measureNodeWithShape(animal, style);
  // The longest line decides: "+int age" has 8 characters, so 56 + 28 = 84, while the name would
  // need just 42.
  EXPECT_NEAR(box.width(), 8 * 7 + 28, 1e-9);
  EXPECT_NEAR(box.height(), 1.4 * 14 * 3 + 24 + 16, 1e-9);
}

TEST_F(LayeredLayoutTest, EmptyAndSingleNode) {
  auto empty = graph({}, {});
  // Without nodes there are no margins either.
  EXPECT_EQ(layout(empty), QSizeF(0, 0));
  auto single = graph({node("A")}, {});
  const QSizeF size = layout(single);
  EXPECT_EQ(at(single, "A").x, 20);
  EXPECT_EQ(at(single, "A").y, 20);
  // The margin of 20 counts on both sides, which gives 75 by 75.6.
  EXPECT_DOUBLE_EQ(size.width(), 35 + 40);
  EXPECT_DOUBLE_EQ(size.height(), 35.6 + 40);
}

TEST_F(LayeredLayoutTest, CyclesAreBrokenByTheFirstSearch) {
  auto cycle = graph({node("A"), node("B"), node("C")}, {edge("A", "B"), edge("B", "C"), edge("C", "A")});
  layout(cycle);
  // The edge that closes the cycle doesn't count for the ranks; the other two give 0, 1 and 2.
  EXPECT_EQ(at(cycle, "A").rank, 0);
  EXPECT_EQ(at(cycle, "B").rank, 1);
  EXPECT_EQ(at(cycle, "C").rank, 2);
  // The back edge C → A is drawn as a detour.
  EXPECT_TRUE(resolveEdgeRoute(cycle, cycle.edges[2]));
  // A forward edge to the next rank needs no detour.
  EXPECT_FALSE(resolveEdgeRoute(cycle, cycle.edges[0]));

  // Every node has a predecessor: the search starts from the first declared node.
  auto pure = graph({node("A"), node("B")}, {edge("B", "A"), edge("A", "B")});
  layout(pure);
  // B -> A is declared first, yet A gets rank 0: the order of the nodes decides, not that of the
  // edges.
  EXPECT_EQ(at(pure, "A").rank, 0);
  EXPECT_EQ(at(pure, "B").rank, 1);
}

TEST_F(LayeredLayoutTest, SelfLoopWidensTheNodeGapOnly) {
  for (const auto& [direction, gap] :
       {std::pair{Direction::topToBottom, 60.0}, std::pair{Direction::leftToRight, 76.8}}) {
    // B and C share a rank with B in front, so the loop at B needs its room between the two, where
    // the plain gap would be 50 in the top-to-bottom case.
    auto d = graph({node("A"), node("B"), node("C")}, {edge("A", "B"), edge("A", "C"), edge("B", "B")}, direction);
    layout(d);
    const MermaidNode& b = at(d, "B");
    const MermaidNode& c = at(d, "C");
    // The loop must stay out of the ranking, since no node can lie one rank below itself.
    EXPECT_EQ(b.rank, 1);
    // Neighbours of a rank stand side by side across the flow: along y when it is horizontal,
    // along x otherwise.
    if (isHorizontal(direction))
      EXPECT_NEAR(c.y - (b.y + b.height), gap, 1e-9);
    else
      EXPECT_NEAR(c.x - (b.x + b.width), gap, 1e-9);
  }
}

TEST_F(LayeredLayoutTest, ParallelEdgesCountTwiceInTheBarycenter) {
  // P leads to X before Y, so the first pass puts X first; X's barycenter (0 + 1 + 1) / 3 then moves it
  // behind Y's (0 + 1) / 2.
  auto d = graph({node("P"), node("Q"), node("X"), node("Y")},
                 {edge("P", "X"), edge("P", "Y"), edge("Q", "X"), edge("Q", "X"), edge("Q", "Y")});
  layout(d);
  // X stands at 0.67 and Y at 0.5. With the double edge counted once, both would be at 0.5 and
  // nothing would move X back.
  EXPECT_EQ(at(d, "Y").order, 0);
  EXPECT_EQ(at(d, "X").order, 1);
  EXPECT_LT(at(d, "Y").x, at(d, "X").x);
}

TEST_F(LayeredLayoutTest, EdgeToAMissingIdChangesNothing) {
  auto plain = graph({node("A"), node("B")}, {edge("A", "B")});
  auto dangling = graph({node("A"), node("B")}, {edge("A", "B"), edge("A", "Z"), edge("Z", "B")});
  // Z has no node, so both of its edges are ignored. If A -> Z -> B counted as a path, B would
  // slip one rank further down.
  EXPECT_EQ(layout(plain), layout(dangling));
  for (const char* id : {"A", "B"}) {
    EXPECT_EQ(at(plain, id).x, at(dangling, id).x);
    EXPECT_EQ(at(plain, id).y, at(dangling, id).y);
    EXPECT_EQ(at(plain, id).rank, at(dangling, id).rank);
  }
}

TEST_F(LayeredLayoutTest, MirroredDirectionsStartAtTheFarSide) {
  auto rl = graph({node("A"), node("B")}, {edge("A", "B")}, Direction::rightToLeft);
  QSizeF size = layout(rl);
  // In a mirrored direction the far edge of the first box keeps the margin of 20, not its x.
  EXPECT_DOUBLE_EQ(at(rl, "A").x + at(rl, "A").width, size.width() - 20);
  EXPECT_LT(at(rl, "B").x, at(rl, "A").x);
  auto bt = graph({node("A"), node("B")}, {edge("A", "B")}, Direction::bottomToTop);
  size = layout(bt);
  EXPECT_DOUBLE_EQ(at(bt, "A").y + at(bt, "A").height, size.height() - 20);
  EXPECT_LT(at(bt, "B").y, at(bt, "A").y);
}

TEST_F(LayeredLayoutTest, NarrowLayersAreCentredAndLabelsWidenTheRankGap) {
  auto d = graph({node("A"), node("B"), node("C")}, {edge("A", "B", "a\nb\nc"), edge("A", "C")});
  layout(d);
  const MermaidNode& a = at(d, "A");
  const MermaidNode& b = at(d, "B");
  const MermaidNode& c = at(d, "C");
  const double widest = b.width + 50 + c.width;
  // The lower rank is 35 + 50 + 35 = 120 wide, so A starts at 20 + (120 - 35) / 2 = 62.5.
  EXPECT_DOUBLE_EQ(a.x, 20 + (widest - a.width) / 2);
  // Three label lines need 50.4 + 24 = 74.4, more than the plain rank gap of 60.
  EXPECT_NEAR(b.y - (a.y + a.height), 3 * 16.8 + 24, 1e-9);
}

TEST_F(LayeredLayoutTest, BackEdgeLaneLeftOfTheDrawingGrowsIt) {
  // C is wide, so the lane of B → A goes left of B, 40 beyond B's left edge at 20: 20 more on the left.
  MermaidNode wide = node("C");
  // Forty letters make C 40 * 7 + 28 = 308 wide, which puts the right side of the drawing much
  // further from B than the left.
  wide.label = QString(40, u'w');
  for (const auto& [label, room] :
       {std::pair{std::optional<QString>{}, 20.0}, std::pair{std::optional<QString>{"back"}, 20.0 + 4 * 6 + 8}}) {
    auto straight = graph({node("A"), node("B"), wide}, {edge("A", "B"), edge("A", "C")});
    auto looped = graph({node("A"), node("B"), wide}, {edge("A", "B"), edge("A", "C"), edge("B", "A", label)});
    const QSizeF before = layout(straight);
    const QSizeF after = layout(looped);
    const auto route = resolveEdgeRoute(looped, looped.edges[2]);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->side, EdgeRouteSide::left);
    // The lane would lie at 20 - 40 = -20, so the drawing moves right by 20. The label "back"
    // takes 4 * 6 + 8 = 32 more, 52 in all, and the total width grows by the same amount.
    EXPECT_DOUBLE_EQ(at(looped, "B").x, at(straight, "B").x + room);
    EXPECT_DOUBLE_EQ(after.width(), before.width() + room);
    EXPECT_DOUBLE_EQ(after.height(), before.height());
  }
}

Subgraph sub(const char* id, QStringList ids, const char* title = nullptr) {
  return {id, title ? title : id, std::move(ids)};
}

TEST_F(LayeredLayoutTest, SubgraphIsOneClusterInTheOuterGraph) {
  auto d = graph({node("A"), node("B"), node("C")}, {edge("A", "B"), edge("C", "A")}, Direction::topToBottom,
                 {sub("one", {"A", "B"})});
  const QSizeF size = layout(d);
  const MermaidNode& a = at(d, "A");
  const MermaidNode& b = at(d, "B");
  const MermaidNode& c = at(d, "C");
  // C and A both have rank 0 although A lies lower: a rank counts within its own layout, and C is
  // ranked against the cluster as a whole.
  EXPECT_EQ(c.rank, 0);
  EXPECT_EQ(a.rank, 0);  // from the inner layout
  EXPECT_EQ(b.rank, 1);
  // The cluster sits one rank gap below C; its members 30 below its top plus the inner margin.
  const double clusterTop = c.y + c.height + 60;
  // C ends at 55.6 and the cluster starts at 115.6, so A lies at 165.6 and B at 261.2.
  EXPECT_DOUBLE_EQ(a.y, clusterTop + 30 + 20);
  EXPECT_DOUBLE_EQ(b.y, a.y + a.height + 60);
  const double clusterWidth = 35 + 40;
  // The title "one" would need 21 + 40 = 61, less than the 75 of the members, so it doesn't widen
  // the cluster.
  EXPECT_DOUBLE_EQ(size.width(), clusterWidth + 40);
  EXPECT_DOUBLE_EQ(a.x, 20 + 20);
}

TEST_F(LayeredLayoutTest, WideTitleWidensTheClusterAndCentresTheMembers) {
  auto d = graph({node("A")}, {}, Direction::topToBottom, {sub("s", {"A"}, "A rather long title")});
  const QSizeF size = layout(d);
  const double title = 19 * 7;
  EXPECT_DOUBLE_EQ(size.width(), title + 40 + 40);
  const double innerWidth = 35 + 40;
  // The cluster is 133 + 40 = 173 wide and its content 75, so A starts at 20 + 49 + 20 = 89.
  EXPECT_DOUBLE_EQ(at(d, "A").x, 20 + (title + 40 - innerWidth) / 2 + 20);
}

TEST_F(LayeredLayoutTest, EdgeToTheSubgraphIdRanksTheCluster) {
  // The edge names the subgraph and not a node. It is not dropped like an edge to an unknown id
  // but places the whole cluster below C.
  auto d = graph({node("A"), node("C")}, {edge("C", "one")}, Direction::topToBottom, {sub("one", {"A"})});
  layout(d);
  EXPECT_GT(at(d, "A").y, at(d, "C").y + at(d, "C").height);
}

TEST_F(LayeredLayoutTest, SameNodeSetNestsTheEarlierSubgraph) {
  auto once = graph({node("A")}, {}, Direction::topToBottom, {sub("s", {"A"})});
  auto twice = graph({node("A")}, {}, Direction::topToBottom, {sub("inner", {"A"}), sub("outer", {"A"})});
  layout(once);
  layout(twice);
  // Each level of nesting adds its 30 for the title and 20 of inner margin, so A moves from 70 to
  // 120.
  EXPECT_DOUBLE_EQ(at(twice, "A").y - at(once, "A").y, 50);
}

TEST(EdgeRouting, DetoursFollowTheRules) {
  // Hand-placed boxes: A over B over C in one column, D wide to the right of B.
  auto d = graph({{.id = "A", .x = 20, .y = 20, .width = 40, .height = 30, .rank = 0},
                  {.id = "B", .x = 20, .y = 110, .width = 40, .height = 30, .rank = 1},
                  {.id = "C", .x = 20, .y = 200, .width = 40, .height = 30, .rank = 2},
                  {.id = "D", .x = 100, .y = 110, .width = 200, .height = 30, .rank = 1}},
                 {edge("A", "B"), edge("A", "C"), edge("B", "A"), edge("A", "A"), edge("A", "Z")});
  EXPECT_EQ(resolveEdgeRoute(d, d.edges[0]), std::nullopt);
  // B stands in the way of A -> C. D reaches 300 on the right, so the left is nearer, 40 beyond
  // the boxes: 20 - 40 = -20. A lane may be negative here; making room for it is up to the layout.
  EXPECT_EQ(resolveEdgeRoute(d, d.edges[1]), (EdgeRoute{EdgeRouteSide::left, -20}));
  EXPECT_EQ(resolveEdgeRoute(d, d.edges[2]), (EdgeRoute{EdgeRouteSide::left, -20}));
  // A self-loop keeps to its own box and ignores D: right edge 60 + 45 = 105.
  EXPECT_EQ(resolveEdgeRoute(d, d.edges[3]), (EdgeRoute{EdgeRouteSide::right, 105}));
  EXPECT_EQ(resolveEdgeRoute(d, d.edges[4]), std::nullopt);

  // Left to right: a back edge goes over the top unless the bottom is nearer.
  auto h = graph({{.id = "A", .x = 20, .y = 100, .width = 40, .height = 30, .rank = 0},
                  {.id = "B", .x = 120, .y = 100, .width = 40, .height = 30, .rank = 1},
                  {.id = "U", .x = 120, .y = 20, .width = 40, .height = 30, .rank = 1}},
                 {edge("B", "A"), edge("A", "A")}, Direction::leftToRight);
  // The boxes end at 130, so the lower lane is at 170, 55 from the middle of A and B at 115. The
  // upper one would be at 20 - 40 = -20, 135 away, because U stands above B.
  EXPECT_EQ(resolveEdgeRoute(h, h.edges[0]), (EdgeRoute{EdgeRouteSide::bottom, 170}));
  EXPECT_EQ(resolveEdgeRoute(h, h.edges[1]), (EdgeRoute{EdgeRouteSide::top, 55}));
}

TEST(SimpleLayout, RowsOfTheSquareRoot) {
  MermaidStyle style;
  std::vector<MermaidNode> five;
  for (const char* id : {"a", "b", "c", "d", "e"}) five.push_back(node(id));
  auto tb = graph(five, {});
  SimpleLayoutEngine().computeLayout(tb, style);
  // Five nodes make rows of three, the square root of 5 rounded up, so the fourth starts the
  // second row at the left margin.
  EXPECT_EQ(tb.nodes()[3].x, 20);
  EXPECT_GT(tb.nodes()[3].y, tb.nodes()[2].y);
  EXPECT_EQ(tb.nodes()[2].y, 20);
  auto lr = graph(five, {}, Direction::leftToRight);
  SimpleLayoutEngine().computeLayout(lr, style);
  // Left to right, the nodes stay in a single row.
  for (const MermaidNode& n : lr.nodes()) EXPECT_EQ(n.y, 20);

  auto one = graph({node("A")}, {});
  const QSizeF size = SimpleLayoutEngine().computeLayout(one, style);
  const MermaidNode& a = one.nodes()[0];
  EXPECT_EQ(a.x, 20);
  EXPECT_DOUBLE_EQ(size.width(), a.width + 90);
  EXPECT_DOUBLE_EQ(size.height(), a.height + 40);
  const QSizeF circle = LayoutEngine::measureNode(node("o", NodeShape::circle), style);
  // This engine has sizes of its own: 19.6 + 32 = 51.6, where a circle in the layered layout
  // measures 59.6.
  EXPECT_DOUBLE_EQ(circle.width(), 14 * 1.4 + 32);
  EXPECT_DOUBLE_EQ(circle.height(), circle.width());
}

TEST(SequenceLayoutTest, PlacesParticipantsInOneRowAndCoversTheBottomRow) {
  const auto parse = [](const QString& text) {
    // Both layers of the outcome are read unchecked, so the text must give a diagram.
    return std::move(*(*MermaidParser(testing::fixedClock()).parseWithData(text))).data;
  };
  MermaidStyle style;
  auto d = parse("sequenceDiagram\nA->>B: Hello");
  // Without a measurer a name is estimated at 0.6 of the font size per character: "A" takes 8.4 +
  // 24 = 32.4. The object is used again for later diagrams, so nothing may carry over from one
  // call to the next.
  SequenceLayout layout(&MermaidResponsiveConfig::desktop);
  QSizeF size = layout.computeLayout(d, style);
  EXPECT_DOUBLE_EQ(d.nodes()[0].x, 20);
  // The second box starts a gap of 90 after the first, at 142.4.
  EXPECT_DOUBLE_EQ(d.nodes()[1].x, 20 + 32.4 + 90);
  EXPECT_DOUBLE_EQ(d.nodes()[1].y, 30);
  EXPECT_DOUBLE_EQ(size.width(), 40 + 2 * 32.4 + 90);
  EXPECT_DOUBLE_EQ(size.height(), 35.6 + 30 + 40 + 50 + 50 + 20);  // equal heights: the plain formula

  // An actor (figure and name under it) taller than the first box: rows follow it and the bottom actor fits.
  auto actor = parse("sequenceDiagram\nparticipant A\nactor User\nA->>User: hi");
  size = layout.computeLayout(actor, style);
  const double tall = 55 + 4 + 4 + 14 * 1.4;
  EXPECT_DOUBLE_EQ(actor.nodes()[1].height, tall);
  EXPECT_DOUBLE_EQ(actor.nodes()[1].width, 4 * 14 * 0.6 + 32);
  // The rows follow from the box heights, so the layout must run first. The tallest box counts: 55
  // + 4 + 4 + 19.6 = 82.6, and the first message comes at 30 + 82.6 + 40 = 152.6.
  const SequenceRows rows = sequenceRows(actor, 50);
  EXPECT_DOUBLE_EQ(rows.firstMessage, 30 + tall + 40);
  EXPECT_DOUBLE_EQ(size.height(), rows.bottomBoxes + tall);

  // Measured names: a box is never narrower than its name at 14 px, and no wider where the estimate holds.
  struct FullEm final : TextMeasurer {
    double width(const QString& text, double size, int) const override { return double(text.size()) * size; }
  };
  const FullEm fullEm;
  auto named = parse("sequenceDiagram\nparticipant 桌面应用\nparticipant Core");
  SequenceLayout(&MermaidResponsiveConfig::mobile, &fullEm).computeLayout(named, style);
  // The measured 56 beats the estimate of 33.6, so the box is 80 wide and not 57.6.
  EXPECT_DOUBLE_EQ(named.nodes()[0].width, 4 * 14 + 24);
  auto estimated = parse("sequenceDiagram\nparticipant 桌面应用");
  const testing::FixedAdvanceMeasurer half;
  SequenceLayout(&MermaidResponsiveConfig::desktop, &half).computeLayout(estimated, style);
  // The measured width stays within the estimate here, so the estimated 33.6 + 24 = 57.6 stands.
  EXPECT_DOUBLE_EQ(estimated.nodes()[0].width, 4 * 14 * 0.6 + 24);

  // The front end turns a header alone into no diagram; the layout still sizes what the parser gives.
  auto empty = *SequenceParser().parse({QStringLiteral("sequenceDiagram")});
  // With no participants the size is zero, without margins, as for an empty graph in the layered
  // layout.
  EXPECT_EQ(layout.computeLayout(empty, style), QSizeF(0, 0));
}

}  // namespace
}  // namespace vostrel::app::diagram
