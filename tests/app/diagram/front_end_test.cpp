/*
 * Checks the path from raw text to a recognised diagram: skipping front matter, cutting percent
 * comments, dropping blank lines and reading the kind line. The table cases send a whole text
 * through parsed and compare the resulting dump, where a text that yields nothing reads "no
 * diagram". The later tests call single steps directly, so a failure there points at one step and
 * not at the whole path.
 */
#include <gtest/gtest.h>

#include "app/diagram/parser/mermaid_parser.h"
#include "tests/app/diagram/describe.h"

namespace vostrel::app::diagram {
namespace {

using testing::ParseCase;
using testing::parsed;
using testing::ParseTable;

// The whole dump is compared, so an extra node or a changed default shape or arrow fails a case
// just as a missing node does.
TEST_P(ParseTable, ReadsTheTextAsExpected) {
  EXPECT_EQ(parsed(GetParam().text), GetParam().expected);
}

// Comments are cut before labels are read: "A[50%% off]" shrinks to "A[50", which gives no node,
// while the single percent sign in "B[100%]" stays in its label.
INSTANTIATE_TEST_SUITE_P(
    FrontEnd, ParseTable,
    ::testing::Values(
        ParseCase{"Empty", "", "no diagram"}, ParseCase{"OnlyBlanks", "  \n\t\n\u3000", "no diagram"},
        ParseCase{"OnlyComments", "%% one\n  %% two", "no diagram"},
        ParseCase{"InitDirectiveDisappears", "%%{init: {'theme':'dark'}}%%\ngraph TD\nA-->B",
                  "flowchart topToBottom\nnode A \"A\" rectangle\nnode B \"B\" rectangle\nedge A->B solid arrow"},
        ParseCase{"NoteAfterAStatementIsCut", "graph TD\nA[Go] %% the start",
                  "flowchart topToBottom\nnode A \"Go\" rectangle"},
        ParseCase{"LabelLosesEverythingFromPercentPercent", "graph TD\nA[50%% off]\nB[100%]",
                  "flowchart topToBottom\nnode B \"100%\" rectangle"},
        ParseCase{"FrontMatterBeforeTheKindLine", "---\ntitle: Orders\n---\nflowchart LR\nA --> B",
                  "flowchart leftToRight\nnode A \"A\" rectangle\nnode B \"B\" rectangle\nedge A->B solid arrow"},
        ParseCase{"UnclosedFrontMatter", "---\ntitle: Orders\nflowchart LR\nA --> B", "no diagram"},
        ParseCase{"FrontMatterWithNothingAfterIt", "---\ntitle: Orders\n---", "no diagram"},
        ParseCase{"KindInCapitals", "GRAPH LR\nA", "flowchart leftToRight\nnode A \"A\" rectangle"},
        ParseCase{"FlowchartAlone", "flowchart\nA --> B", "no diagram"},
        ParseCase{"StateDiagramInCapitalsWithSuffix", "STATEDIAGRAM-V2\nIdle",
                  "stateDiagram topToBottom\nnode Idle \"Idle\" roundedRect"},
        ParseCase{"BlankLinesAndCarriageReturnsHaveNoEffect", "\r\n\ngraph TD\r\n  \r\n\tA\r\n\n",
                  "flowchart topToBottom\nnode A \"A\" rectangle"},
        ParseCase{"UnknownKind", "mindmap\n  root", "no diagram"}),
    testing::caseName);

TEST(DiagramKindDetection, MatchesPrefixesInOrder) {
  // A flowchart needs something after its keyword, so "graph td" is known and "graph" is not,
  // while "pie" may stand alone. "ganttchart" shows that further letters after a keyword do no
  // harm. The lines are in lower case here; KindInCapitals covers capitals.
  const std::vector<std::pair<QString, DiagramType>> table = {
      {"graph td", DiagramType::flowchart},
      {"graph", DiagramType::unknown},
      {"flowchart lr", DiagramType::flowchart},
      {"flowchart", DiagramType::unknown},
      {"sequencediagram", DiagramType::sequence},
      {"pie showdata", DiagramType::pieChart},
      {"pie", DiagramType::pieChart},
      {"ganttchart", DiagramType::ganttChart},
      {"timeline", DiagramType::timeline},
      {"kanban", DiagramType::kanban},
      {"radar-beta", DiagramType::radar},
      {"radar", DiagramType::unknown},
      {"xychart-beta", DiagramType::xyChart},
      {"classdiagram", DiagramType::classDiagram},
      {"statediagram-v2", DiagramType::stateDiagram},
      {"statediagram", DiagramType::stateDiagram},
      {"erdiagram", DiagramType::erDiagram},
      {"---", DiagramType::unknown},
      {"mindmap", DiagramType::unknown},
  };
  for (const auto& [line, type] : table) EXPECT_EQ(MermaidParser::detectDiagramType(line), type) << line.toStdString();
}

TEST(DiagramCleanLines, CutsAtTheFirstPercentPercentAndKeepsTheRestUntrimmed) {
  // A line left empty or blank by the cut is dropped, but the first line keeps its two blanks at
  // both ends, so code that reads these lines can't count on trimmed text.
  EXPECT_EQ(MermaidParser::cleanLines({"  A --> B  %% note", "%%{init}%%", "   ", "C"}),
            (QStringList{"  A --> B  ", "C"}));
}

TEST(DiagramDrawable, AnErrorTextCountsAsNoDiagram) {
  const auto clock = testing::fixedClock();
  EXPECT_TRUE(isDrawableDiagram("pie\nA: 1", clock));
  // The kind is recognised here too; with 0 as its only value the pie still doesn't count as
  // drawable.
  EXPECT_FALSE(isDrawableDiagram("pie\nA: 0", clock));
  // The duration is beyond the range of a 64-bit integer, so it can't be read as a number of days.
  EXPECT_FALSE(isDrawableDiagram("gantt\nA : 2024-01-01, 99999999999999999999d", clock));
}

}  // namespace
}  // namespace vostrel::app::diagram
