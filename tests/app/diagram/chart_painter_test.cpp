/*
 * Turns diagram source text into recorded drawing primitives and checks the painters through them,
 * without comparing images. Shapes are found by kind, colour, text or position, so a colour shared
 * by two elements, such as a slice and its legend swatch, yields both. Expected geometry is mostly
 * worked out from other primitives of the same drawing, with a small tolerance. Decisions that
 * cannot be read from a drawing, such as the Gantt scale or whether to repaint, are tested on the
 * painters directly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/diagram/paint/gantt_painter.h"
#include "app/diagram/paint/kanban_painter.h"
#include "app/diagram/paint/timeline_painter.h"
#include "tests/app/diagram/paint_support.h"

namespace vostrel::app::diagram {
namespace {

using testing::Painted;
using testing::painted;
using testing::Primitive;
using Kind = Primitive::Kind;

// Gives one line for each primitive in drawing order, so equal fingerprints mean the same shapes
// in the same sequence. Fonts and the course of a path inside its bounds are not covered. The text
// goes in last because a later arg() would replace anything like %1 inside it.
QString fingerprint(const Painted& p) {
  QStringList out;
  for (const Primitive& x : p.primitives) {
    const QRectF b = x.bounds();
    out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
               .arg(int(x.kind))
               .arg(b.x())
               .arg(b.y())
               .arg(b.width())
               .arg(b.height())
               .arg(x.penColor(), 0, 16)
               .arg(x.brushColor(), 0, 16)
               .arg(x.text);
  }
  return out.join(u'\n');
}

// NaN makes every ordered comparison false, so a position check can miss it; each number is
// therefore tested for being finite.
bool allFinite(const Painted& p) {
  for (const Primitive& x : p.primitives) {
    const QRectF b = x.bounds();
    if (!std::isfinite(b.x()) || !std::isfinite(b.y()) || !std::isfinite(b.width()) || !std::isfinite(b.height()))
      return false;
  }
  return true;
}

// Gantt charts, with the clock at 2024-06-03 09:30.
TEST(GanttPainterTest, TodayLineOnlyInsideTheRangeAndWhenAsked) {
  // Finds the marker by its own pen colour. The clock's 3 June lies inside five days from 1 June,
  // but not inside five days from 1 January.
  auto todayLines = [](const Painted& p) {
    return p.where([](const Primitive& x) { return x.kind == Kind::line && x.penColor() == 0xFFE91E63; });
  };
  const Painted inside = painted("gantt\nA : 2024-06-01, 5d");
  EXPECT_EQ(todayLines(inside).size(), 1u);
  EXPECT_NE(inside.text("Today"), nullptr);
  EXPECT_TRUE(todayLines(painted("gantt\ntodayMarker Off\nA : 2024-06-01, 5d")).empty());
  EXPECT_TRUE(todayLines(painted("gantt\nA : 2024-01-01, 5d")).empty());
}

TEST(GanttPainterTest, ZeroDayTasksKeepABarAndAChartOfThemAColumn) {
  const Painted mixed = painted("gantt\nA : 2024-01-10, 0d\nB : 2024-01-10, 3d");
  const auto bars = mixed.filledWith(ganttStatusColor(GanttTaskStatus::normal));
  ASSERT_EQ(bars.size(), 2u);
  // No time is spanned, so a width in proportion would be 0 and the task invisible; it gets 4 px.
  EXPECT_NEAR(bars[0].bounds().width(), 4, 1e-6);
  // Only a zero-day task: no day is spanned, and the chart still draws inside its box.
  const Painted alone = painted("gantt\nZ : 2024-01-10, 0d");
  EXPECT_TRUE(allFinite(alone));
  EXPECT_TRUE(alone.allInside());
  EXPECT_EQ(alone.filledWith(ganttStatusColor(GanttTaskStatus::normal)).size(), 1u);
}

TEST(GanttPainterTest, ScaleFollowsTheSpaceOfADay) {
  // The first argument is the pixels each day gets: 22.5 still shows days, 7 falls back to weeks
  // and 1.75 to months.
  EXPECT_EQ(GanttPainter::scaleFor(900.0 / 40, 40), GanttPainter::Scale::days);
  EXPECT_EQ(GanttPainter::scaleFor(700.0 / 100, 100), GanttPainter::Scale::weeks);
  EXPECT_EQ(GanttPainter::scaleFor(700.0 / 400, 400), GanttPainter::Scale::months);
  // A single section whose only task has a 30-character name, so the label column's width comes
  // from that name or from the limits.
  const auto chart =
      std::make_shared<const GanttChartData>(GanttChartData{std::nullopt, {{"a", QString(30, u'x')}}, true});
  const GanttPainter painter(chart, std::make_shared<const MermaidStyle>(), &MermaidResponsiveConfig::mobile,
                             testing::fixedClock());
  EXPECT_EQ(painter.labelWidth(200), 100);  // 0.35 × 200 is below the minimum
  // 30 characters × 11 px × 0.6 + 20 = 218. That is under the cap of 0.35 × 1000 = 350, so the
  // text decides.
  EXPECT_NEAR(painter.labelWidth(1000), 30 * 11 * 0.6 + 20, 1e-9);
}

TEST(GanttPainterTest, SectionsAlternateTheirBands) {
  const Painted p = painted("gantt\nA : 2024-01-01, 1d\nsection One\nB : 1d\nsection Two\nC : 1d\nsection One\nD : 1d");
  const double padding = p.scene.style->padding;
  std::vector<std::pair<double, Argb>> rows;
  // The row bands are the filled rectangles that begin exactly at the padding; the task bars start
  // further right, behind the labels.
  for (const Primitive& x : p.primitives)
    if (x.kind == Kind::rect && x.filled() && std::abs(x.bounds().left() - padding) < 1e-9)
      rows.emplace_back(x.bounds().top(), x.brushColor());
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].second, 0xFFF5F5F5);
  // Each task belongs to another section than the one before it, the first to none, so the colour
  // has to change at every row.
  EXPECT_EQ(rows[1].second, 0xFFFFFFFF);
  EXPECT_EQ(rows[2].second, 0xFFF5F5F5);
  EXPECT_EQ(rows[3].second, 0xFFFFFFFF);
}

TEST(TimelinePainterTest, ColoursRepeatAndNarrowColumnsShrinkTheEvents) {
  QString nine = QStringLiteral("timeline");
  for (int i = 0; i < 9; ++i) nine += QStringLiteral("\n%1 : e").arg(2000 + i);
  // The width of 16 picks out the period dots. Nine periods give two dots in the first colour,
  // because the ninth starts the palette again.
  const auto dots = painted(nine).where([](const Primitive& x) {
    return x.kind == Kind::ellipse && x.brushColor() == timelinePeriodColor(0) &&
           std::abs(x.bounds().width() - 16) < 1e-9;
  });
  EXPECT_EQ(dots.size(), 2u);

  // 632 wide is the tablet profile: 600 of content in ten columns of 60.
  QString ten = QStringLiteral("timeline");
  for (int i = 0; i < 10; ++i) ten += QStringLiteral("\n%1 : 一个很长很长的事件名称").arg(2000 + i);
  const Painted p = painted(ten, 632);
  // A column of 60 leaves 60 × 0.55 = 33 for the text, the figure used for the boxes below.
  EXPECT_DOUBLE_EQ(TimelinePainter::eventWidthFactor(60), 0.55);
  // The top byte of the colour is its alpha. 38 of 255, about 15 %, marks the faintly tinted event
  // boxes and leaves out the solid shapes.
  const auto boxes =
      p.where([](const Primitive& x) { return x.kind == Kind::path && x.filled() && x.brushColor() >> 24 == 38; });
  ASSERT_EQ(boxes.size(), 10u);
  // 33 of text plus 4 of padding on either side.
  for (const Primitive& b : boxes) EXPECT_LE(b.bounds().width(), 33 + 2 * 4 + 1e-6);
  const auto events = p.where([](const Primitive& x) { return x.kind == Kind::text && x.text.contains(u'事'); });
  ASSERT_FALSE(events.empty());
  // Narrow columns also take 2 px off the event font of 13.
  EXPECT_NEAR(testing::pixelSize(events[0].font), 13 - 2, 1e-6);
}

TEST(PieChartPainterTest, LabelsOnlyOnWideSlicesAndColoursRepeatAfterTwelve) {
  const Painted two = painted("pie\nthin: 1\nwide: 99");
  // Both slices are drawn, but a share of 1 % is too narrow to hold its label.
  EXPECT_NE(two.text("99.0%"), nullptr);
  EXPECT_EQ(two.text("1.0%"), nullptr);

  QString thirteen = QStringLiteral("pie");
  for (int i = 0; i < 13; ++i) thirteen += QStringLiteral("\ns%1: 1").arg(i);
  const auto blue = painted(thirteen).filledWith(pieSliceColor(0));
  EXPECT_EQ(blue.size(), 4u);  // slices 1 and 13, and their legend swatches
}

TEST(PieChartPainterTest, LegendBelowOnAPhoneAndBesideElsewhere) {
  for (const double width : {390.0, 1100.0}) {
    const Painted p = painted("pie\nCats: 30\nDogs: 70", width);
    // The first slice and its legend swatch share this colour and are drawn in that order, so
    // index 0 is the slice and index 1 the swatch.
    const auto wedges = p.filledWith(pieSliceColor(0));
    ASSERT_EQ(wedges.size(), 2u);
    // One slice's bounds cover only part of the circle; joined with the other's they give the
    // whole pie.
    QRectF pie = wedges[0].bounds().united(p.filledWith(pieSliceColor(1))[0].bounds());
    const QRectF swatch = wedges[1].bounds();
    if (width < 600) {
      EXPECT_GT(swatch.top(), pie.bottom());
      // The legend is centred under the pie, but never starts left of the padding when it is too
      // wide for that.
      EXPECT_NEAR(swatch.left(), std::max((width - (testing::pieLegendWidth(p) + 10)) / 2, p.scene.style->padding),
                  1e-6);
    } else {
      EXPECT_GT(swatch.left(), pie.right());
      EXPECT_LT(swatch.top(), pie.center().y());
    }
    EXPECT_TRUE(p.allInside());
  }
}

TEST(KanbanPainterTest, CardShowsAvatarTicketAndStripe) {
  const Painted p = painted(
      "kanban\n  ready[Ready] wip:2\n    t1[Write spec] @{assigned: 'build bot', ticket: 'MC-1', priority: 'Very "
      "High'}");
  // The avatar shows the initials of "build bot".
  EXPECT_NE(p.text("BB"), nullptr);
  EXPECT_NE(p.text("#MC-1"), nullptr);
  // The stripe's colour stands for the priority "Very High" and appears once, on the only card.
  EXPECT_EQ(p.filledWith(0xFFD32F2F).size(), 1u);
}

// Every column gets three cards, so the limit alone decides: 3/2 is over and red, 3/3 is full and
// amber. The column without a limit adds no badge in either colour, and none is green.
TEST(KanbanPainterTest, WipBadgeColoursFollowTheCount) {
  QString board = QStringLiteral("kanban");
  for (const char* column : {"over[Over] wip:2", "full[Full] wip:3", "free[Free]"}) {
    board += QStringLiteral("\n") + column;
    // The ids take the first two letters of the column and a number, such as ov0 and fu1, so no
    // two cards share one.
    for (int i = 0; i < 3; ++i) board += QStringLiteral("\n    %1%2[Task]").arg(QString(column).left(2)).arg(i);
  }
  const Painted p = painted(board);
  EXPECT_EQ(p.filledWith(0xFFF44336).size(), 1u);
  EXPECT_EQ(p.filledWith(0xFFFFC107).size(), 1u);
  EXPECT_EQ(p.filledWith(0xFF4CAF50).size(), 0u);
  EXPECT_NE(p.text("3/2"), nullptr);
  EXPECT_NE(p.text("3/3"), nullptr);
}

TEST(KanbanPainterTest, TicketBaseIsNeverDrawnAndCardsDoNotForceARepaint) {
  const QString board = QStringLiteral("kanban\ncol[Col]\n    t[Text] @{ticket: 'A-1'}");
  // Equal fingerprints show that the base address leaves no trace in the drawing, neither as text
  // nor as another shape or colour.
  EXPECT_EQ(fingerprint(painted("---\nconfig:\n  ticketBaseUrl: 'tracker/#'\n---\n" + board)),
            fingerprint(painted(board)));

  auto style = std::make_shared<const MermaidStyle>();
  auto chart = [](const char* text) {
    KanbanChartData data;
    data.columns.push_back({"c", "Col", {{"t", text}}, std::nullopt});
    return std::make_shared<const KanbanChartData>(data);
  };
  const KanbanPainter before(chart("one"), style, &MermaidResponsiveConfig::desktop);
  // Only the cards differ here, and the painter does not ask for a repaint. Code that relies on
  // shouldRepaint will not notice changed cards.
  EXPECT_FALSE(KanbanPainter(chart("two"), style, &MermaidResponsiveConfig::desktop).shouldRepaint(before));
  // The new style holds the same values as the old one; being another object is enough, so styles
  // are compared by identity. Making a new style for each frame would repaint each time.
  EXPECT_TRUE(KanbanPainter(chart("two"), std::make_shared<const MermaidStyle>(), &MermaidResponsiveConfig::desktop)
                  .shouldRepaint(before));
  EXPECT_TRUE(KanbanPainter(chart("one"), style, &MermaidResponsiveConfig::tablet).shouldRepaint(before));
}

TEST(KanbanPainterTest, EveryColumnLiesInsideTheDrawing) {
  const QString board = QStringLiteral(
      "kanban\nc1[One]\n    a[Card]\nc2[Two]\n    b[Card]\nc3[Three]\n    c[Card]\nc4[Four]\nc5[Five]\nc6[Six]");
  // 340 gives phone columns under the widest; 700 gives tablet columns at their minimum of 200.
  for (const double width : {340.0, 390.0, 700.0, 1100.0}) {
    const Painted p = painted(board, width);
    // The column background has a colour of its own, so six fills mean that no column was left out
    // for lack of room.
    EXPECT_EQ(p.filledWith(0xFFF5F5F5).size(), 6u) << width;
    EXPECT_TRUE(p.allInside()) << width;
  }
}

TEST(RadarPainterTest, ScaleTopRingsAndLegend) {
  const QString axes = QStringLiteral("radar-beta\naxis a[\"Speed\"], b[\"Power\"], c\n");
  auto dots = [](const Painted& p, Argb colour) {
    return p.where(
        [&](const Primitive& x) { return x.kind == Kind::ellipse && x.filled() && x.brushColor() == colour; });
  };
  // Spokes run from the centre outwards, so the first one gives both the centre and the radius,
  // and the points can be measured without knowing the layout.
  auto spokeEnd = [](const Painted& p) {
    const auto spokes = p.where([](const Primitive& x) { return x.kind == Kind::line && x.penColor() == 0xFF9E9E9E; });
    return std::make_pair(spokes.at(0).line.p1(), spokes.at(0).line.length());
  };
  const Painted one = painted(axes + "curve x[\"Car\"]{3, 4, 5}");
  const auto [centre, radius] = spokeEnd(one);
  const auto points = dots(one, radarCurveColor(0));
  ASSERT_EQ(points.size(), 3u);
  // Without a max, the largest value sets the scale, so 5 lies on the outer ring.
  EXPECT_NEAR(QLineF(centre, points[2].bounds().center()).length(), radius, 1e-6);  // 5 of 5
  EXPECT_EQ(one.text("Car"), nullptr);                                              // one curve: no legend

  const Painted two = painted(axes + "curve x{1, 2, 3}\ncurve y[\"Bike\"]{2, 3, 4}");
  EXPECT_NE(two.text("Bike"), nullptr);
  EXPECT_EQ(painted(axes + "curve x{1, 2, 3}\ncurve y[\"Bike\"]{2, 3, 4}\nshowLegend no").text("Bike"), nullptr);

  // Values are held to the range: 15 is drawn at the maximum on the rim, and 1, below the minimum
  // of 2, at the centre.
  const Painted bounded = painted(axes + "curve x{15, 1, 4}\nmax 10\nmin 2");
  const auto [c2, r2] = spokeEnd(bounded);
  const auto clamped = dots(bounded, radarCurveColor(0));
  ASSERT_EQ(clamped.size(), 3u);
  EXPECT_NEAR(QLineF(c2, clamped[0].bounds().center()).length(), r2, 1e-6);
  EXPECT_NEAR(QLineF(c2, clamped[1].bounds().center()).length(), 0, 1e-6);

  // Rings are polygons by default and ellipses with the circle graticule, so the kind has to be
  // given along with the pen colour.
  auto rings = [](const Painted& p, Kind kind) {
    return p.where([&](const Primitive& x) { return x.kind == kind && x.penColor() == 0xFFE0E0E0; }).size();
  };
  EXPECT_EQ(rings(painted(axes + "curve x{1}\nticks 0"), Kind::polygon), 0u);
  EXPECT_EQ(rings(painted(axes + "curve x{1}\ngraticule Circle"), Kind::ellipse), 5u);
  // Three axes take three values: a fourth is dropped, while a curve with too few gets only the
  // points it has.
  EXPECT_EQ(dots(painted(axes + "curve x{1, 2, 3, 4}"), radarCurveColor(0)).size(), 3u);
  EXPECT_EQ(dots(painted(axes + "curve x{1, 2}"), radarCurveColor(0)).size(), 2u);
}

TEST(XYChartPainterTest, BarsShareTheirSlotAndLinesTakeTheNextColour) {
  const Painted one = painted(
      "xychart-beta\ntitle \"Sales\"\nx-axis [jan, feb, mar]\ny-axis \"Revenue\" 0 --> 100\nbar [10, 20, 30]\n"
      "line [5, 25, 15]");
  const auto bars = one.filledWith(xySeriesColor(0));
  ASSERT_EQ(bars.size(), 3u);
  // Two lines share the axis colour; the second is the horizontal one, whose ends give the width
  // of the plot.
  const auto axis = one.where([](const Primitive& x) { return x.kind == Kind::line && x.penColor() == 0xFF616161; });
  ASSERT_EQ(axis.size(), 2u);
  const double left = axis[1].line.x1(), right = axis[1].line.x2();
  const double slot = (right - left) / 3;
  for (int i = 0; i < 3; ++i) {
    // A single bar series fills 0.7 of its slot and stands in the middle of it, at 0.5, 1.5 and
    // 2.5 slots from the left.
    EXPECT_NEAR(bars[size_t(i)].bounds().width(), 0.7 * slot, 1e-6);
    EXPECT_NEAR(bars[size_t(i)].bounds().center().x(), left + slot * (i + 0.5), 1e-6);
  }
  EXPECT_EQ(one.strokedWith(xySeriesColor(1)).size(), 1u);  // the line

  const Painted mixed = painted("xychart-beta\nx-axis [a]\nbar [10]\nbar [20]\nline [15]");
  const QRectF first = mixed.filledWith(xySeriesColor(0)).at(0).bounds();
  const QRectF second = mixed.filledWith(xySeriesColor(1)).at(0).bounds();
  // With two bar series the bars of one slot stand side by side, without gap or overlap.
  EXPECT_NEAR(second.left(), first.right(), 1e-6);
  EXPECT_EQ(mixed.filledWith(xySeriesColor(2)).size(), 1u);  // the line's dot
}

TEST(XYChartPainterTest, AxisLabelsCountsAndOrientation) {
  auto labels = [](const Painted& p) {
    QStringList out;
    // Trimmed, because the drawn label may carry blanks around the number.
    for (const Primitive& t : p.texts()) out << t.text.trimmed();
    return out;
  };
  // The value axis is rounded up to even steps: 87 gives steps of 20 up to 100, and 0.42 below
  // gives steps of 0.1 up to 0.5. Without named categories the bars are numbered from 1.
  const QStringList big = labels(painted("xychart-beta\nbar [12, 87]"));
  for (const char* l : {"0", "20", "40", "60", "80", "100", "1", "2"}) EXPECT_TRUE(big.contains(l)) << l;
  const QStringList small = labels(painted("xychart-beta\nbar [0.42]"));
  for (const char* l : {"0", "0.1", "0.2", "0.3", "0.4", "0.5"}) EXPECT_TRUE(small.contains(l)) << l;
  // The third value has no category to stand in, so it gets no bar.
  EXPECT_EQ(painted("xychart-beta\nx-axis [a, b]\nbar [1, 2, 3]").filledWith(xySeriesColor(0)).size(), 2u);
  // The horizontal keyword is accepted and leaves the drawing as it is.
  EXPECT_EQ(fingerprint(painted("xychart-beta horizontal\nbar [1, 2]")),
            fingerprint(painted("xychart-beta\nbar [1, 2]")));
}

}  // namespace
}  // namespace vostrel::app::diagram
