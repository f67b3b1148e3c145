/*
 * Checks the diagram model's value types and text helpers directly, without parsing or painting
 * anything. The tests build small objects by hand and compare styles, copies, lookups, width
 * profiles, chart ranges and formatted numbers with fixed results. They share no objects, so they
 * can run in any order. Many expectations sit on a boundary or on empty, zero, negative or
 * overflowing input, where a change of behaviour shows first.
 */
#include <gtest/gtest.h>

#include "app/diagram/model/parse_result.h"
#include "app/diagram/model/responsive_config.h"
#include "app/diagram/text/text_util.h"

namespace vostrel::app::diagram {
namespace {

TEST(DiagramStyle, ClassStyleOnlyForAKnownClass) {
  MermaidStyle style;
  NodeStyle hot;
  hot.fillColor = 0xFFFF0000;
  style.classStyles[QStringLiteral("hot")] = hot;
  EXPECT_EQ(style.getNodeStyle(std::nullopt), style.defaultNodeStyle);
  EXPECT_EQ(style.getNodeStyle(QStringLiteral("cold")), style.defaultNodeStyle);
  EXPECT_EQ(style.getNodeStyle(QStringLiteral("hot")), hot);

  MermaidNode plain{.id = "a"};
  MermaidNode classed{.id = "b", .className = QStringLiteral("hot")};
  // An own style wins over the class even when it holds nothing but defaults: being set is what
  // counts, not differing from the default.
  MermaidNode own{.id = "c", .style = NodeStyle{}, .className = QStringLiteral("hot")};
  EXPECT_EQ(plain.drawingStyle(style), style.defaultNodeStyle);
  EXPECT_EQ(classed.drawingStyle(style), hot);
  EXPECT_EQ(own.drawingStyle(style), NodeStyle{});
}

TEST(DiagramNode, CopyResetsTheLayoutAndKeepsTheId) {
  MermaidNode n{.id = "A", .label = "Start", .x = 3, .y = 4, .width = 5, .height = 6, .rank = 2, .order = 1};
  const MermaidNode copy = n.copyWith({.label = QStringLiteral("Go")});
  EXPECT_EQ(copy.id, "A");
  EXPECT_EQ(copy.label, "Go");
  EXPECT_EQ(copy.x + copy.y + copy.width + copy.height, 0.0);
  EXPECT_EQ(copy.rank + copy.order, 0);
  // Nodes are keyed by id; edges are not values.
  EXPECT_EQ(copy, n);
  // Equal nodes have to hash alike or hash containers would miss them, so the changed label must
  // not enter the hash.
  EXPECT_EQ(qHash(copy), qHash(n));
  EXPECT_EQ(n.toString(), "MermaidNode(A: Start, shape: NodeShape.rectangle)");
  EXPECT_EQ((MermaidEdge{.from = "A", .to = "B"}).toString(), "MermaidEdge(A -> B, label: null)");
}

TEST(DiagramData, FindsTheFirstNodeOfAnId) {
  // The second A stays in the list, but a lookup by id stops at the first.
  MermaidDiagramData d(DiagramType::sequence, {{.id = "A", .label = "first"}, {.id = "B"}, {.id = "A", .label = "2nd"}},
                       {}, DiagramDirection::leftToRight, {}, {}, std::nullopt);
  ASSERT_NE(d.getNode("A"), nullptr);
  EXPECT_EQ(d.getNode("A")->label, "first");
  EXPECT_EQ(d.getNode("C"), nullptr);
  const MermaidDiagramData copy = d.copyWith({{.id = "C"}}, {}, {});
  EXPECT_EQ(copy.type, DiagramType::sequence);
  EXPECT_EQ(copy.direction, DiagramDirection::leftToRight);
  EXPECT_NE(copy.getNode("C"), nullptr);
}

TEST(DiagramProfiles, AreChosenByWidth) {
  // Each profile includes its lower bound: 600 is already a tablet and 1024 already a desktop.
  EXPECT_EQ(MermaidResponsiveConfig::getConfigForWidth(599).deviceType, DeviceType::mobile);
  EXPECT_EQ(MermaidResponsiveConfig::getConfigForWidth(600).deviceType, DeviceType::tablet);
  EXPECT_EQ(MermaidResponsiveConfig::getConfigForWidth(1023).deviceType, DeviceType::tablet);
  EXPECT_EQ(MermaidResponsiveConfig::getConfigForWidth(1024).deviceType, DeviceType::desktop);
  MermaidStyle style;
  style.classStyles[QStringLiteral("c")] = NodeStyle{};
  const MermaidStyle phone = applyResponsiveStyle(style, MermaidResponsiveConfig::mobile);
  EXPECT_EQ(phone.padding, 12.0);
  EXPECT_EQ(phone.nodeSpacingX, 30.0);
  EXPECT_EQ(phone.nodeSpacingY, 25.0);
  EXPECT_EQ(phone.defaultNodeStyle.fontSize, 11.0);
  // The phone's font size of 11 goes to the default style alone; a class style keeps its own 14.
  EXPECT_EQ(phone.classStyles.at(QStringLiteral("c")).fontSize, 14.0);
}

TEST(ChartValues, NiceCeilingsAndPercentages) {
  // Values go up to the next 1, 2 or 5 times a power of ten, and one already there stays: 100
  // remains 100, 101 becomes 200. Zero and negative values give 10.
  const std::vector<std::pair<double, double>> nice = {{0.3, 0.5}, {7, 10},     {12, 20},   {45, 50}, {100, 100},
                                                       {101, 200}, {87.5, 100}, {120, 200}, {0, 10},  {-4, 10}};
  for (const auto& [x, expected] : nice) EXPECT_DOUBLE_EQ(roundUpToNice(x), expected) << x;

  XYChartData xy;
  xy.series = {{XYSeriesType::bar, {12, 87}}};
  // The axis starts at 0 though the smallest bar is 12, and the top 87 goes up to 100. With
  // negative values the minimum is taken as it is.
  EXPECT_EQ(xy.effectiveYMin(), 0);
  EXPECT_EQ(xy.effectiveYMax(), 100);
  xy.series = {{XYSeriesType::bar, {-3, -1}}};
  EXPECT_EQ(xy.effectiveYMin(), -3);
  EXPECT_EQ(xy.effectiveYMax(), 10);
  EXPECT_EQ(xy.dataPointCount(), 2);

  RadarChartData radar;
  radar.curves = {{"a", "a", {0, 0}}};
  // With all values 0 the maximum is 10, so the scale still has an extent.
  EXPECT_EQ(radar.effectiveMax(), 10);
  radar.curves = {{"a", "a", {3, 4, 5}}};
  EXPECT_EQ(radar.effectiveMax(), 5);

  PieChartData pie{std::nullopt, {{"Cats", 30}, {"Dogs", 70}}, true};
  EXPECT_EQ(pie.legendEntry(pie.slices[0]), "Cats: 30 (30.0%)");
  pie.showData = false;
  EXPECT_EQ(pie.legendEntry(pie.slices[1]), "Dogs (70.0%)");
}

TEST(ChartValues, KanbanInitialsAndColoursAreStable) {
  EXPECT_EQ(kanbanInitials("build bot"), "BB");
  EXPECT_EQ(kanbanInitials(" 张三 "), "张");
  // The double blank makes no empty word, and words after the second are ignored.
  EXPECT_EQ(kanbanInitials("a  b c"), "AB");
  EXPECT_EQ(kanbanInitials("   "), "?");
  EXPECT_EQ(kanbanAvatarColor("build bot"), kanbanAvatarColor(QStringLiteral("build bot")));
}

TEST(DiagramNumbers, ReadFiniteRealsAndFormatFixedDecimals) {
  // "1e999" and 400 nines exceed the range of a double, and like the word "Infinity" they give no
  // value instead of an infinite one.
  const std::vector<std::pair<QString, std::optional<double>>> reals = {
      {"3", 3},  {" -2.5 ", -2.5}, {"+1e3", 1000},           {".5", 0.5},      {"5.", 5}, {"1e999", {}},
      {"x", {}}, {"1.2.3", {}},    {QString(400, u'9'), {}}, {"Infinity", {}}, {"", {}}};
  for (const auto& [text, value] : reals) EXPECT_EQ(parseReal(text), value) << text.toStdString();
  // Twenty digits do not fit 64 bits; the result is empty, neither wrapped nor clamped.
  EXPECT_EQ(parseInteger(u"99999999999999999999"), std::nullopt);
  EXPECT_EQ(parseInteger(u"-12"), -12);
  // 12.25 is exact in binary and so a true tie: ties go away from zero, where rounding to even
  // would give 12.2.
  EXPECT_EQ(fixedDecimals(12.25, 1), "12.3");
  EXPECT_EQ(fixedDecimals(-12.25, 1), "-12.3");
  EXPECT_EQ(fixedDecimals(0.05, 1), "0.1");
  EXPECT_EQ(fixedDecimals(29.5, 0), "30");
  EXPECT_EQ(axisNumber(20), "20");
  EXPECT_EQ(axisNumber(0.30000000000000004), "0.3");
  EXPECT_EQ(axisNumber(1e21), "1e+21");
}

}  // namespace
}  // namespace vostrel::app::diagram
