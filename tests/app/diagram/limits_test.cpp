/*
 * Feeds the parser diagram texts of a chosen size and checks that the size limits are kept
 * exactly. Each case pairs a text generator with a limit, and one parameterized test calls the
 * generator with that limit and with one more. A generator therefore has to grow by exactly one
 * counted unit per step of its argument, or the second text would not be one past the limit. Two
 * separate tests cover a radar tick count that is lowered instead of refused, and the layout and
 * frames of the longest subgraph chains.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app/diagram/limits.h"
#include "app/diagram/paint/flowchart_painter.h"
#include "tests/app/diagram/describe.h"
#include "tests/app/diagram/paint_support.h"

namespace vostrel::app::diagram {
namespace {

// Each limit at its value and one past it: the first is a diagram, the second none.
struct LimitCase {
  // Becomes the suffix of the generated test's name, so it has to be unique in the suite and hold
  // nothing but letters, digits and underscores.
  const char* name;
  std::function<QString(qsizetype)> text;
  qsizetype limit;
};

class DiagramLimits : public ::testing::TestWithParam<LimitCase> {};

bool drawable(const QString& text) {
  const ParseOutcome outcome = MermaidParser(testing::fixedClock()).parseWithData(text);
  // Both layers have to hold, the outcome and the value inside it; && keeps a failed outcome from
  // being dereferenced.
  return outcome && *outcome;
}

TEST_P(DiagramLimits, HoldAtTheLimitAndRejectOnePast) {
  const LimitCase& c = GetParam();
  EXPECT_TRUE(drawable(c.text(c.limit)));
  EXPECT_FALSE(drawable(c.text(c.limit + 1)));
}

QString repeated(qsizetype n, const std::function<QString(qsizetype)>& line) {
  QStringList lines;
  for (qsizetype i = 0; i < n; ++i) lines << line(i);
  // The join puts breaks between lines and none after the last, so callers add their own "\n"
  // where more text follows.
  return lines.join(u'\n');
}

INSTANTIATE_TEST_SUITE_P(
    Limits, DiagramLimits,
    ::testing::Values(
        LimitCase{"TextUnits",
                  [](qsizetype n) {
                    // a flowchart followed by comment lines that fill the text to n units
                    QString text = QStringLiteral("graph TD\nA");
                    while (text.size() < n) {
                      // One unit is set aside for the line break, so the loop ends at exactly n.
                      // With n = 20000 the text grows 10, 9011, 18012, 20000; with one unit left,
                      // room is 0 and the break alone fills it.
                      const qsizetype room = n - text.size() - 1;
                      text += u'\n' + QString(std::min<qsizetype>(room, 9000), u'%');
                    }
                    return text;
                  },
                  limits::kMaxTextUnits},
        LimitCase{"LineUnits", [](qsizetype n) { return "graph TD\nA[" + QString(n - 3, u'x') + u']'; },
                  limits::kMaxLineUnits},
        LimitCase{"Nodes",
                  [](qsizetype n) {
                    return "graph TD\n" + repeated(n, [](qsizetype i) { return "n" + QString::number(i); });
                  },
                  limits::kMaxNodes},
        LimitCase{
            "Edges",
            [](qsizetype n) { return "graph TD\n" + repeated(n, [](qsizetype) { return QStringLiteral("A-->B"); }); },
            limits::kMaxEdges},
        LimitCase{"Subgraphs",
                  [](qsizetype n) {
                    // Each subgraph ends before the next begins, so the count grows while the
                    // nesting in the text stays one deep.
                    return "graph TD\n" +
                           repeated(n, [](qsizetype i) { return "subgraph s" + QString::number(i) + "\nA\nend"; });
                  },
                  limits::kMaxSubgraphs},
        LimitCase{"SubgraphDepth",
                  [](qsizetype n) {
                    // The number of subgraphs grows with the depth, so this case tests the depth
                    // alone just as long as kMaxSubgraphDepth is below kMaxSubgraphs.
                    return "graph TD\n" + repeated(n, [](qsizetype i) { return "subgraph s" + QString::number(i); }) +
                           "\nA\n" + repeated(n, [](qsizetype) { return QStringLiteral("end"); });
                  },
                  limits::kMaxSubgraphDepth},
        LimitCase{"Participants",
                  [](qsizetype n) {
                    return "sequenceDiagram\n" +
                           repeated(n, [](qsizetype i) { return "participant P" + QString::number(i); });
                  },
                  limits::kMaxParticipants},
        LimitCase{"Messages",
                  [](qsizetype n) {
                    return "sequenceDiagram\n" + repeated(n, [](qsizetype) { return QStringLiteral("A->>B: hi"); });
                  },
                  limits::kMaxMessages},
        LimitCase{"ChartEntries",
                  [](qsizetype n) {
                    return "pie\n" + repeated(n, [](qsizetype i) { return "s" + QString::number(i) + ": 1"; });
                  },
                  limits::kMaxChartEntries},
        LimitCase{"GanttSpanDays", [](qsizetype n) { return "gantt\nA : 2024-01-01, " + QString::number(n) + "d"; },
                  limits::kMaxGanttSpanDays}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

TEST(DiagramLimitsRadar, TicksAboveTheCapCountAsTheCap) {
  // If the cap rises to 101 or more, this text needs a larger number to stay above it.
  const auto outcome = MermaidParser(testing::fixedClock()).parseWithData("radar-beta\naxis a\ncurve c{1}\nticks 101");
  ASSERT_TRUE(outcome && *outcome);
  EXPECT_EQ((*outcome)->radarChartData()->ticks, limits::kMaxRadarTicks);
}

// The layout and the frames walk subgraphs inside subgraphs by recursion. The deepest chains the
// limits let through, nested in the text or by equal members, lay out and paint with every frame.
TEST(DiagramLimitsNesting, TheDeepestSubgraphChainsLayOutAndPaint) {
  const QString byText = "graph TD\n" +
                         repeated(limits::kMaxSubgraphDepth, [](qsizetype i) { return "subgraph s" + QString::number(i); }) +
                         "\nA --> B\n" + repeated(limits::kMaxSubgraphDepth, [](qsizetype) { return QStringLiteral("end"); });
  const QString byMembers =
      "graph TD\n" + repeated(limits::kMaxSubgraphs, [](qsizetype i) { return "subgraph s" + QString::number(i) + "\nA\nend"; });
  for (const QString& text : {byText, byMembers}) {
    const auto p = testing::painted(text);
    const FlowchartPainter painter(p.scene.data, p.scene.style);
    const auto frames = painter.subgraphFrames();
    // One entry per subgraph is expected, and an entry without a value would be a subgraph left
    // without its frame.
    ASSERT_EQ(frames.size(), p.scene.data->subgraphs.size());
    for (const auto& f : frames) EXPECT_TRUE(f.has_value());
    EXPECT_GT(p.scene.size.width(), 0);
  }
}

}  // namespace
}  // namespace vostrel::app::diagram
