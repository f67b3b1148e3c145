/*
 * Checks the geometry, pens and colours that the flowchart and sequence painters produce, using
 * recorded primitives. Most tests paint a short diagram text, read the node boxes from the
 * laid-out scene and derive the expected coordinates from them, so the offsets hold wherever
 * layout puts a node. The tests of the shared base call its static helpers directly through
 * record(). Many checks index into filtered results and therefore also fix the order in which
 * shapes are painted.
 */
#include <gtest/gtest.h>

#include <QFontMetricsF>

#include <cmath>
#include <numbers>

#include "app/diagram/paint/flowchart_painter.h"
#include "app/diagram/paint/sequence_painter.h"
#include "tests/app/diagram/paint_support.h"

namespace vostrel::app::diagram {
namespace {

using testing::Painted;
using testing::painted;
using testing::Primitive;
using Kind = Primitive::Kind;

constexpr double kPi = std::numbers::pi;
// Alpha comes first, so this is an opaque grey. Tests pick edge strokes out of a drawing by this
// pen colour.
constexpr Argb kEdge = 0xFF616161;

// Runs bare drawing code on a device of the default size, without a scene or layout. The painter
// has to end before the list is copied out, hence the inner scope.
std::vector<Primitive> record(const std::function<void(QPainter&)>& draw) {
  testing::RecordingDevice device;
  {
    QPainter painter(&device);
    draw(painter);
  }
  return device.primitives();
}

// The copies hold equal contents, so asking for a repaint shows that data and style are compared
// by identity, not by value. The last case passes the same two pointers to a painter of another
// type, which must repaint as well.
TEST(PainterBase, RepaintsOnlyForOtherObjects) {
  auto data = std::make_shared<const MermaidDiagramData>();
  auto style = std::make_shared<const MermaidStyle>();
  const FlowchartPainter first(data, style);
  EXPECT_FALSE(FlowchartPainter(data, style).shouldRepaint(first));
  EXPECT_TRUE(FlowchartPainter(std::make_shared<const MermaidDiagramData>(*data), style).shouldRepaint(first));
  EXPECT_TRUE(FlowchartPainter(data, std::make_shared<const MermaidStyle>(*style)).shouldRepaint(first));
  EXPECT_TRUE(SequencePainter(data, style, nullptr).shouldRepaint(first));
}

TEST(PainterBase, TextBackgroundIsEightWiderAndFourHigher) {
  const auto prims = record([](QPainter& p) {
    MermaidPainter::drawText(p, QStringLiteral("Label"), QPointF(100, 100), {.size = 12}, Qt::AlignHCenter, 0xFFFFFFFF);
  });
  const QSizeF text = TextBlock(QStringLiteral("Label"), {.size = 12}).size();
  // The background has to be recorded before the text, or it would cover it. Since its centre
  // stays at (100, 100), the extra size splits evenly: 4 on the left and right, 2 above and below.
  ASSERT_EQ(prims.front().kind, Kind::path);
  const QRectF box = prims.front().bounds();
  EXPECT_NEAR(box.width(), text.width() + 8, 1e-6);
  EXPECT_NEAR(box.height(), text.height() + 4, 1e-6);
  EXPECT_NEAR(box.center().x(), 100, 1e-6);
  EXPECT_NEAR(box.center().y(), 100, 1e-6);
}

TEST(PainterBase, ArrowHeadsDashesAndCrosses) {
  const QPointF tip(50, 50);
  QPen pen = MermaidPainter::createEdgePaint();
  const auto prims = record([&](QPainter& p) {
    MermaidPainter::drawArrowHead(p, tip, ArrowType::circle, pen, kPi / 4);
    MermaidPainter::drawArrowHead(p, tip, ArrowType::cross, pen, kPi / 4);
    MermaidPainter::drawDashedLine(p, QPointF(0, 0), QPointF(12, 0), pen, {5, 5});
  });
  // One circle, two strokes of the cross and two dashes make five primitives, in call order.
  ASSERT_EQ(prims.size(), 5u);
  // The circle touches the tip.
  const QRectF circle = prims[0].bounds();
  // A diameter of 10 with the centre 5 away from the tip puts the tip on the circle's rim.
  EXPECT_NEAR(circle.width(), 10, 1e-6);
  EXPECT_NEAR(QLineF(circle.center(), tip).length(), 5, 1e-6);
  // The cross stays upright on a diagonal edge.
  const QPointF q = tip - 8 * QPointF(std::cos(kPi / 4), std::sin(kPi / 4));
  EXPECT_EQ(prims[1].line, QLineF(q.x() - 4, q.y() - 4, q.x() + 4, q.y() + 4));
  EXPECT_EQ(prims[2].line, QLineF(q.x() + 4, q.y() - 4, q.x() - 4, q.y() + 4));
  // A dotted line 12 long: 0–5 and 10–12.
  EXPECT_EQ(prims[3].line, QLineF(0, 0, 5, 0));
  // Dash and gap repeat every 10, so the second dash starts at 10; it would run to 15 but is cut
  // at the end of the line.
  EXPECT_EQ(prims[4].line, QLineF(10, 0, 12, 0));
}

TEST(FlowchartPainterTest, StatePseudoNodesAreDotsWithoutText) {
  const Painted p = painted("stateDiagram-v2\n[*] --> A\nA --> [*]");
  const MermaidNode& start = p.node("$state:start");
  const MermaidNode& end = p.node("$state:end");
  // Two shapes have this fill: the start dot, 20 wide, and the smaller dot inside the end state,
  // 14 wide. The start comes first.
  const auto dots = p.filledWith(kFallbackStroke);
  ASSERT_EQ(dots.size(), 2u);
  EXPECT_NEAR(dots[0].bounds().width(), 20, 1e-6);
  EXPECT_NEAR(dots[0].bounds().center().x(), start.x + 12, 1e-6);
  EXPECT_NEAR(dots[1].bounds().width(), 14, 1e-6);
  // The end state's ring is told apart by its width of 22, which leaves (22 - 14) / 2 = 4 between
  // the ring and its dot.
  const auto rings = p.where([&](const Primitive& x) {
    return x.stroked() && !x.filled() && x.penColor() == kFallbackStroke && std::abs(x.bounds().width() - 22) < 1e-6;
  });
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_NEAR(rings[0].bounds().center().y(), end.y + 12, 1e-6);
  for (const Primitive& t : p.texts()) EXPECT_EQ(t.text.trimmed(), "A");
}

TEST(FlowchartPainterTest, ClassBoxHasABoldNameAndTwoDividers) {
  const Painted p = painted("classDiagram\nclass Animal {\n+int age\n+eat()\n}");
  const MermaidNode& n = p.node("Animal");
  const Primitive* name = p.text("Animal");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->font.weight(), QFont::Bold);
  // Height of one text row: 19.6.
  const double lh = 1.4 * 14;
  const auto dividers = p.where(
      [&](const Primitive& x) { return x.kind == Kind::line && x.penColor() == kFallbackStroke && x.line.dy() == 0; });
  ASSERT_EQ(dividers.size(), 2u);
  // The name row begins 8 below the top of the box and the divider follows 6 below that row: 8 +
  // 19.6 + 6 = 33.6 under n.y. The second divider comes after another 6 of space, one attribute
  // row and 6 more, at 65.2.
  EXPECT_DOUBLE_EQ(dividers[0].line.y1(), n.y + 8 + lh + 6);
  EXPECT_DOUBLE_EQ(dividers[1].line.y1(), n.y + 8 + lh + 12 + lh + 6);
  EXPECT_DOUBLE_EQ(dividers[0].line.x1(), n.x);
  EXPECT_DOUBLE_EQ(dividers[0].line.x2(), n.x + n.width);
  // The last member line's row ends 8 above the bottom edge.
  const Primitive* method = p.text("+eat()");
  ASSERT_NE(method, nullptr);
  const double rowBottom = n.y + n.height - 8;
  // textOrigin is the baseline, so it must fall inside the last row, between its top and its
  // bottom.
  EXPECT_GT(method->textOrigin.y(), rowBottom - lh);
  EXPECT_LT(method->textOrigin.y(), rowBottom);
  EXPECT_NEAR(method->textOrigin.x(), n.x + 14, 0.05);
}

TEST(FlowchartPainterTest, ThickEdgesAreThreeWideAndDottedOnesDashFiveGapThree) {
  const Painted thick = painted("graph TD\nA ==> B");
  // A solid edge is recorded as one path, whereas a dotted one arrives as a separate line for each
  // dash. The two halves of this test filter by different kinds for that reason.
  const auto strokes = thick.where([](const Primitive& x) { return x.kind == Kind::path && x.penColor() == kEdge; });
  ASSERT_FALSE(strokes.empty());
  EXPECT_DOUBLE_EQ(strokes[0].pen.widthF(), 3);

  const Painted dotted = painted("graph TD\nA -.-> B");
  const auto dashes = dotted.where([](const Primitive& x) { return x.kind == Kind::line && x.penColor() == kEdge; });
  ASSERT_GE(dashes.size(), 4u);
  EXPECT_NEAR(dashes[0].line.length(), 5, 1e-6);
  // The edge runs straight down, so the starts of neighbouring dashes differ in y by dash plus
  // gap, 5 + 3 = 8.
  EXPECT_NEAR(dashes[1].line.y1() - dashes[0].line.y1(), 8, 1e-6);
  EXPECT_DOUBLE_EQ(dashes[0].pen.widthF(), 1.5);
}

TEST(FlowchartPainterTest, BackEdgeRunsAlongTheRightLane) {
  const Painted p = painted("graph TD\nA --> B\nB -->|back| A");
  const MermaidNode& a = p.node("A");
  const MermaidNode& b = p.node("B");
  // Edges keep the order of the text, so index 1 is the one from B back to A. The route is asked
  // for again here to learn which lane the painter should have used.
  const auto route = resolveEdgeRoute(*p.scene.data, p.scene.data->edges[1]);
  ASSERT_TRUE(route);
  ASSERT_EQ(route->side, EdgeRouteSide::right);
  const auto curves = p.where([](const Primitive& x) { return x.kind == Kind::path && x.penColor() == kEdge; });
  ASSERT_EQ(curves.size(), 2u);
  const QPainterPath& detour = curves[1].path;
  // The detour leaves B at the middle of its right side and enters A at the middle of its right
  // side. Its rightmost point must touch the lane without passing it.
  EXPECT_EQ(detour.pointAtPercent(0), QPointF(b.x + b.width, b.y + b.height / 2));
  EXPECT_EQ(detour.pointAtPercent(1), QPointF(a.x + a.width, a.y + a.height / 2));
  EXPECT_NEAR(detour.boundingRect().right(), route->lane, 1e-6);
  // The head points left into A; the label lies right of the lane.
  const QPointF tip(a.x + a.width, a.y + a.height / 2);
  // Both strokes of an arrow head start at its tip, so their shared first point singles them out
  // from other lines.
  const auto head = p.where([&](const Primitive& x) { return x.kind == Kind::line && x.line.p1() == tip; });
  ASSERT_EQ(head.size(), 2u);
  for (const Primitive& h : head) EXPECT_GT(h.line.x2(), tip.x());
  ASSERT_NE(p.text("back"), nullptr);
  EXPECT_GT(p.text("back")->textOrigin.x(), route->lane);
}

TEST(FlowchartPainterTest, EdgeLabelSitsBesideTheMidpoint) {
  for (const char* kind : {"TD", "LR"}) {
    const Painted p = painted(QStringLiteral("graph %1\nA -->|yes| B").arg(kind));
    const MermaidNode& a = p.node("A");
    const MermaidNode& b = p.node("B");
    // The points where the edge leaves A and enters B depend on the diagram's direction, so both
    // directions go through the same helper.
    const auto [start, end] = FlowchartPainter::connectionPoints(a, b, p.scene.data->direction);
    const QPointF mid = (start + end) / 2;
    const Primitive* label = p.text("yes");
    ASSERT_NE(label, nullptr);
    const TextBlock block(QStringLiteral("yes"), {.size = 12});
    const double ascent = QFontMetricsF(label->font).ascent();
    // textOrigin is the baseline start of the text. Going up by the ascent reaches the top of the
    // block, and half the block's height down from there is its centre.
    const QPointF centre(label->textOrigin.x() + block.width() / 2,
                         label->textOrigin.y() - ascent + block.height() / 2);
    // The label moves across the direction of flow: for a midpoint of (50, 100) its centre is
    // expected at (62, 100) in a TD graph and at (50, 88) in an LR graph.
    const QPointF expected = kind == QStringLiteral("TD") ? mid + QPointF(12, 0) : mid + QPointF(0, -12);
    EXPECT_NEAR(centre.x(), expected.x(), 0.5) << kind;
    EXPECT_NEAR(centre.y(), expected.y(), 1.0) << kind;
  }
}

TEST(FlowchartPainterTest, EntityMarkersStandBackFromTheBoxEdge) {
  const Painted p = painted("erDiagram\nA ||--o{ B : has");
  const MermaidNode& a = p.node("A");
  const MermaidNode& b = p.node("B");
  const QPointF start(a.x + a.width / 2, a.y + a.height);
  const QPointF end(b.x + b.width / 2, b.y);
  // Lines are measured on the device because a marker may be drawn under a transform of its own;
  // only there does "horizontal" refer to the finished drawing.
  const auto bars = p.where([&](const Primitive& x) {
    const QLineF l = x.deviceLine();
    return x.kind == Kind::line && std::abs(l.dy()) < 1e-6 && std::abs(l.length() - 14) < 1e-6;
  });
  ASSERT_EQ(bars.size(), 3u);  // two for exactly one, one in the crow's foot
  // Distances count from the box edge along the line between the boxes: the bars at A sit 6 and 18
  // below its bottom. At B the bar is 18 above the top and the ring's centre 21 above, so with B's
  // top at 200 they lie at 182 and 179.
  EXPECT_NEAR(bars[0].deviceLine().y1(), start.y() + 6, 1e-6);
  EXPECT_NEAR(bars[1].deviceLine().y1(), start.y() + 18, 1e-6);
  EXPECT_NEAR(bars[2].deviceLine().y1(), end.y() - 18, 1e-6);
  const auto rings = p.where([](const Primitive& x) { return x.kind == Kind::ellipse; });
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_NEAR(rings[0].bounds().center().x(), end.x(), 1e-6);
  EXPECT_NEAR(rings[0].bounds().center().y(), end.y() - 21, 1e-6);
}

TEST(FlowchartPainterTest, NestedFramesAndEdgesToASubgraph) {
  const Painted nested = painted("graph TD\nsubgraph outer\nsubgraph inner\nA\nend\nend");
  // The frames are recognised by their fill. The outer one must be painted first, since the inner
  // one would otherwise disappear beneath it.
  const auto frames = nested.filledWith(0xFFF5F5F5);
  ASSERT_EQ(frames.size(), 2u);
  const QRectF outer = frames[0].bounds(), inner = frames[1].bounds();
  EXPECT_NEAR(inner.left() - outer.left(), 20, 1e-6);
  EXPECT_NEAR(outer.right() - inner.right(), 20, 1e-6);
  EXPECT_NEAR(outer.bottom() - inner.bottom(), 20, 1e-6);
  // The top gap is 30 larger than the 20 kept on the other three sides.
  EXPECT_NEAR(inner.top() - outer.top(), 50, 1e-6);
  EXPECT_TRUE(nested.allInside());

  const Painted toSub = painted("graph TD\nsubgraph one\nA\nend\nX --> one");
  const QRectF frame = toSub.filledWith(0xFFF5F5F5).at(0).bounds();
  const auto lines = toSub.where([](const Primitive& x) { return x.kind == Kind::path && x.penColor() == kEdge; });
  ASSERT_EQ(lines.size(), 1u);
  // An edge to a subgraph ends on its frame, at the middle of the top side, and not at a node
  // within it.
  const QPointF endPoint = lines[0].path.pointAtPercent(1);
  EXPECT_NEAR(endPoint.y(), frame.top(), 1e-6);
  EXPECT_NEAR(endPoint.x(), frame.center().x(), 1e-6);
}

TEST(FlowchartPainterTest, DeeplyNestedFramesAreComputedOnce) {
  // 32 levels, each holding the level inside it and one node: frames nest without blowing up the paint.
  QString text = QStringLiteral("graph TD\n");
  // The blocks open one inside the other and are closed only after the last one, so s31 is the
  // innermost.
  for (int i = 0; i < 32; ++i) text += QStringLiteral("subgraph s%1\nn%1\n").arg(i);
  for (int i = 0; i < 32; ++i) text += QStringLiteral("end\n");
  const Painted p = painted(text);
  // Exactly one fill per level: a frame painted again by way of its parents would raise the count.
  EXPECT_EQ(p.filledWith(0xFFF5F5F5).size(), 32u);
  EXPECT_TRUE(p.allInside());
}

TEST(SequencePainterTest, SelfMessageLoopsRightWithTheLabelBeside) {
  const Painted p = painted("sequenceDiagram\nA->>A: check");
  const MermaidNode& a = p.node("A");
  // The lifeline runs through the middle of the participant's box.
  const double x = a.x + a.width / 2;
  const auto loops =
      p.where([](const Primitive& s) { return s.kind == Kind::path && s.penColor() == kEdge && !s.filled(); });
  ASSERT_EQ(loops.size(), 1u);
  // The loop begins and ends on the lifeline. With x = 100 it spans 100 to 130, and the label
  // starts at 135, which is 5 beyond the loop.
  EXPECT_EQ(loops[0].bounds().left(), x);
  EXPECT_EQ(loops[0].bounds().width(), 30);
  EXPECT_EQ(loops[0].bounds().height(), 20);
  const double y = loops[0].bounds().top();
  // The head sits at the loop's lower end, 20 below its start. Its strokes open to the right, so
  // it points left, back at the lifeline.
  const auto head =
      p.where([&](const Primitive& s) { return s.kind == Kind::line && s.line.p1() == QPointF(x, y + 20); });
  ASSERT_EQ(head.size(), 2u);
  EXPECT_GT(head[0].line.x2(), x);
  ASSERT_NE(p.text("check"), nullptr);
  EXPECT_NEAR(p.text("check")->textOrigin.x(), x + 35, 0.05);  // text positions snap to 1/64 px
}

TEST(SequencePainterTest, ColoursRepeatAfterSixAndArrowsFollowTheirTokens) {
  const Painted seven = painted(
      "sequenceDiagram\nparticipant P1\nparticipant P2\nparticipant P3\nparticipant P4\n"
      "participant P5\nparticipant P6\nparticipant P7");
  const auto first = seven.filledWith(0xFFF3E5F5);
  // The fill belongs to the first of six colours; P7 has index 6, and 6 mod 6 = 0 brings it back
  // to that one.
  ASSERT_EQ(first.size(), 4u);  // P1 and P7, top and bottom
  // P7 in second place means that one whole row of boxes is painted before the other row starts.
  EXPECT_NEAR(first[1].bounds().left(), seven.node("P7").x, 1e-6);

  const Painted arrows = painted("sequenceDiagram\nA-->>B\nA-xB\nA-B\nA->>B:");
  const MermaidNode& b = arrows.node("B");
  // The four messages lie 50 apart from here: dashed at y0, cross at y0 + 50, plain at y0 + 100
  // and the one with an empty label at y0 + 150.
  const double y0 = testing::sequenceRowsFor(*arrows.scene.data, 50).firstMessage;
  auto linesAt = [&](double y) {
    return arrows.where(
        [&](const Primitive& s) { return s.kind == Kind::line && s.line.y1() == y && s.line.dy() == 0; });
  };
  EXPECT_GT(linesAt(y0).size(), 3u);  // dashed
  const double tip = b.x + b.width / 2;
  // Each stroke of a cross spans 8 horizontally and has its middle on the message line.
  auto crossAt = [&](double y) {
    return arrows.where([&](const Primitive& s) {
      return s.kind == Kind::line && std::abs(std::abs(s.line.dx()) - 8) < 1e-9 &&
             std::abs(s.line.center().y() - y) < 1e-9;
    });
  };
  EXPECT_EQ(crossAt(y0 + 50).size(), 2u);
  // The cross stands 8 short of B's lifeline, the same setback as on flowchart edges.
  EXPECT_NEAR(crossAt(y0 + 50)[0].line.center().x(), tip - 8, 1e-9);
  EXPECT_EQ(linesAt(y0 + 100).size(), 1u);  // a plain line, no head
  EXPECT_EQ(arrows.texts().size(), 4u);     // the participant labels, top and bottom; no message label
}

TEST(SequencePainterTest, HeaderOnlyDrawsNothingAndTheBottomActorFits) {
  // A header alone is no diagram: the view shows the text instead of an empty drawing.
  EXPECT_EQ(testing::parsed("sequenceDiagram"), "no diagram");
  // The actor's name stands under the figure's feet, centred on it, top and bottom, and the bottom actor
  // lies inside the drawing.
  const Painted p = painted("sequenceDiagram\nactor 用户\nparticipant A\n用户->>A: hi\nA-->>用户: ok");
  EXPECT_TRUE(p.allInside());
  const MermaidNode& actor = p.node("用户");
  const double cx = actor.x + actor.width / 2;
  // The pen width of 2 marks the strokes of the actor figure. One head is expected in the top row
  // and one in the bottom row.
  const auto heads = p.where([](const Primitive& s) { return s.kind == Kind::ellipse && s.pen.widthF() == 2; });
  ASSERT_EQ(heads.size(), 2u);
  const auto names = p.where([](const Primitive& s) { return s.kind == Kind::text && s.text.trimmed() == "用户"; });
  ASSERT_EQ(names.size(), 2u);
  // Pairs each head with the name of the same index, which relies on both being painted in the
  // same row order.
  for (size_t i = 0; i < 2; ++i) {
    const double top = heads[i].bounds().top();
    EXPECT_NEAR(heads[i].bounds().center().x(), cx, 1e-9);
    // Both legs end 55 below the top of the head, so each figure has two such lines.
    const auto feet = p.where([&](const Primitive& s) {
      return s.kind == Kind::line && s.pen.widthF() == 2 && std::abs(s.line.y2() - (top + 55)) < 1e-9;
    });
    EXPECT_EQ(feet.size(), 2u);
    const QFontMetricsF metrics(names[i].font);
    const QPointF baseline = names[i].transform.map(names[i].textOrigin);
    EXPECT_GE(baseline.y() - metrics.ascent(), top + 55);  // below the feet, not across the figure
    EXPECT_LE(baseline.y() + metrics.descent(), top + actor.height + 0.5);
    // Half the text's advance to the right of the baseline start is its middle, which has to meet
    // the figure's axis.
    EXPECT_NEAR(baseline.x() + metrics.horizontalAdvance(names[i].text) / 2, cx, 1.0);
  }
}

}  // namespace
}  // namespace vostrel::app::diagram
