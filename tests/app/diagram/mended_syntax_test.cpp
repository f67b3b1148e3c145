// Ordinary diagrams as users paste them: statement separators, labels inside arrows, activation suffixes,
// front matter before the chart kinds, line breaks in labels, and texts with nothing readable.
#include <gtest/gtest.h>

#include "app/diagram/parser/mermaid_parser.h"
#include "tests/app/diagram/describe.h"

namespace vostrel::app::diagram {
namespace {

using testing::ParseCase;
using testing::ParseTable;

// The cases leave out the kind line, which the two strings before the list supply for text and
// description. A semicolon separates statements just outside brackets and pipes: "A-->B; A-->C;"
// gives two edges, while the semicolons in A["x;y"], |a;b| and B(c;d) remain label text. In a
// labelled arrow the closing part decides the head, so "-- 关联 ---" has none and "-- text -->" has
// an arrow. An opener without its closer drops the whole line, and "A -- B" leaves neither A nor
// B. The colour #0f0 doubles each digit and gains an opaque alpha, giving FF00FF00.
INSTANTIATE_TEST_SUITE_P(
    FlowchartMended, ParseTable,
    ::testing::ValuesIn(testing::underHeader(
        "graph TD", "flowchart topToBottom",
        {ParseCase{"SemicolonKeepsShapeAndLabel", "A[开始] --> B{创建中};\nB -->|是| C[完成];",
                   "node A \"开始\" rectangle\nnode B \"创建中\" diamond\nnode C \"完成\" rectangle\n"
                   "edge A->B solid arrow\nedge B->C solid arrow \"是\""},
         ParseCase{"StatementsShareALine", "A-->B; A-->C;",
                   "node A \"A\" rectangle\nnode B \"B\" rectangle\nnode C \"C\" rectangle\n"
                   "edge A->B solid arrow\nedge A->C solid arrow"},
         ParseCase{"SemicolonInsideLabelsStays", "A[\"x;y\"] -->|a;b| B(c;d)",
                   "node A \"\"x;y\"\" rectangle\nnode B \"c;d\" roundedRect\nedge A->B solid arrow \"a;b\""},
         ParseCase{"DeclarationsEndingInSemicolons", "A[一];\nB((二));\nstyle A fill:#0f0;",
                   "node A \"一\" rectangle style(fill=FF00FF00 stroke=- width=1 text=-)\nnode B \"二\" circle"},
         ParseCase{"DashLabel", "A-- text -->B",
                   "node A \"A\" rectangle\nnode B \"B\" rectangle\nedge A->B solid arrow \"text\""},
         ParseCase{"DashLabelWithBlanks", "A -- yes --> B",
                   "node A \"A\" rectangle\nnode B \"B\" rectangle\nedge A->B solid arrow \"yes\""},
         ParseCase{"ThickLabel", "A == text ==> B",
                   "node A \"A\" rectangle\nnode B \"B\" rectangle\nedge A->B thick arrow \"text\""},
         ParseCase{"DottedLabel", "A-. text .->B",
                   "node A \"A\" rectangle\nnode B \"B\" rectangle\nedge A->B dotted arrow \"text\""},
         ParseCase{"LabelOnALineWithoutHead", "A-- 关联 ---B[乙]",
                   "node A \"A\" rectangle\nnode B \"乙\" rectangle\nedge A->B solid none \"关联\""},
         ParseCase{"LabelledArrowInAChain", "A[甲]-- 一 -->B-->C",
                   "node A \"甲\" rectangle\nnode B \"B\" rectangle\nnode C \"C\" rectangle\n"
                   "edge A->B solid arrow \"一\"\nedge B->C solid arrow"},
         ParseCase{"DashesInsideANodeLabelAreText", "A[a -- b] --> B",
                   "node A \"a -- b\" rectangle\nnode B \"B\" rectangle\nedge A->B solid arrow"},
         ParseCase{"OpenerWithoutCloserIsNoArrow", "A -- B\nC", "node C \"C\" rectangle"},
         ParseCase{"LineBreaksInLabels", "A[one<br>two] -->|x<br/>y| B(three<BR />four)",
                   "node A \"one\ntwo\" rectangle\nnode B \"three\nfour\" roundedRect\nedge A->B solid arrow \"x\ny\""},
         ParseCase{"LineBreakInASubgraphTitle", "subgraph s[上<br>下]\nA\nend",
                   "node A \"A\" rectangle\nsub s \"上\n下\" [A]"}})),
    testing::caseName);

// These texts bring their own kind line, which a semicolon ends just as a line break does. A blank
// before the bracket makes "A [x]" unreadable, and "-->" without ends adds nothing, so no diagram
// results. In the ER case each mark belongs to the entity beside it: "||--o{" reads as exactlyOne
// at A and zeroOrMore at B, and B stays one node though two relations name it. The state marker
// [*] depends on its side of the arrow: on the left it is the start node, on the right a separate
// end node.
INSTANTIATE_TEST_SUITE_P(
    WholeTextsMended, ParseTable,
    ::testing::Values(
        ParseCase{"ClassicOneLiner", "graph TD; A-->B; A-->C;",
                  "flowchart topToBottom\nnode A \"A\" rectangle\nnode B \"B\" rectangle\nnode C \"C\" rectangle\n"
                  "edge A->B solid arrow\nedge A->C solid arrow"},
        ParseCase{"KindLineWithSemicolon", "graph LR;\nA-->B;",
                  "flowchart leftToRight\nnode A \"A\" rectangle\nnode B \"B\" rectangle\nedge A->B solid arrow"},
        ParseCase{"NoReadableNode", "graph TD\nA [x]\n-->", "no diagram"},
        ParseCase{"OnlyTheKindLine", "flowchart LR", "no diagram"},
        ParseCase{"StatementsAfterTheErKind", "erDiagram\nA ||--o{ B : has; B }|--|| C : in",
                  "erDiagram topToBottom\nnode A \"A\" rectangle []\nnode B \"B\" rectangle []\n"
                  "node C \"C\" rectangle []\nedge A->B solid none \"has\" from=exactlyOne to=zeroOrMore\n"
                  "edge B->C solid none \"in\" from=oneOrMore to=exactlyOne"},
        ParseCase{"StateLabelLineBreak", "stateDiagram-v2\n[*] --> 甲 : 开<br>始; 甲 --> [*]",
                  "stateDiagram topToBottom\nnode $state:start \"\" stateStart\nnode 甲 \"甲\" roundedRect\n"
                  "node $state:end \"\" stateEnd\nedge $state:start->甲 solid arrow \"开\n始\"\n"
                  "edge 甲->$state:end solid arrow"}),
    testing::caseName);

// The second string is empty because each case spells out its full description; "no diagram" could
// not follow a header. The + or - after an arrow is no part of the participant's name: "A->>+B"
// still goes to B, and the description shows no activation. The semicolon closing "#9829;" belongs
// to the entity code, which stays undecoded in the label, so the message is not split there. An
// alias changes the label and not the id, so A remains the edge's end. A note over A does not
// create A, hence the last case has no participant.
INSTANTIATE_TEST_SUITE_P(
    SequenceMended, ParseTable,
    ::testing::ValuesIn(testing::underHeader(
        "sequenceDiagram", "",
        {ParseCase{"ActivationSuffixes", "A->>+B: 请求\nB-->>-A: 应答\nA-x+B\nA-)-B: 完",
                   "sequence leftToRight\nnode A \"A\" rectangle participant\nnode B \"B\" rectangle participant\n"
                   "edge A->B solid arrow \"请求\"\nedge B->A dotted arrow \"应答\"\nedge A->B solid cross\n"
                   "edge A->B solid arrow \"完\""},
         ParseCase{"MessagesShareALine", "A->>B: one; B->>A: two",
                   "sequence leftToRight\nnode A \"A\" rectangle participant\nnode B \"B\" rectangle participant\n"
                   "edge A->B solid arrow \"one\"\nedge B->A solid arrow \"two\""},
         ParseCase{"EntityCodeIsNoSeparator", "A->>B: I #9829; you",
                   "sequence leftToRight\nnode A \"A\" rectangle participant\nnode B \"B\" rectangle participant\n"
                   "edge A->B solid arrow \"I #9829; you\""},
         ParseCase{"LineBreakInAliasAndMessage", "participant A as 张<br/>三\nA->>A: 自<br>检",
                   "sequence leftToRight\nnode A \"张\n三\" rectangle participant\nedge A->A solid arrow \"自\n检\""},
         ParseCase{"NoParticipantIsNoDiagram", "autonumber\nNote over A: x", "no diagram"}})),
    testing::caseName);

// Nothing between the two "---" lines may reach the chart: the block's title leaves title=-, and
// its "pie:" key is not taken for the kind line. The word showData counts after the real kind line
// alone. The Gantt end date includes the last day, so 3d from 2024-06-01 ends on 2024-06-03. A
// line break within a timeline entry keeps it one event.
INSTANTIATE_TEST_SUITE_P(
    ChartFrontMatter, ParseTable,
    ::testing::Values(
        ParseCase{"GanttSkipsTheBlock",
                  "---\ndisplayMode: compact\ntitle: 计划\n---\ngantt\ndateFormat YYYY-MM-DD\nsection 开发\n"
                  "编码 :a1, 2024-06-01, 3d",
                  "gantt title=- today=on\ntask a1 \"编码\" 2024-06-01 00:00 .. 2024-06-03 00:00 normal section=\"开发\""},
        ParseCase{"TimelineSkipsTheBlock", "---\nconfig:\n  theme: base\n---\ntimeline\n2024 : 发布<br>上线",
                  "timeline title=-\nperiod \"2024\": 发布\n上线"},
        ParseCase{"PieSkipsTheBlockAndKeepsShowData",
                  "---\nconfig:\n  pie:\n    textPosition: 0.5\n---\npie showData\ntitle 份额\n\"甲\" : 3\n\"乙\" : 1",
                  "pie title=\"份额\" showData=yes\nslice \"甲\" 3\nslice \"乙\" 1"},
        ParseCase{"PieWithoutShowData", "---\ntitle: x\n---\npie\n\"甲\" : 3",
                  "pie title=- showData=no\nslice \"甲\" 3"}),
    testing::caseName);

TEST(DiagramDrawable, NothingReadableFallsBackToTheCodeBlock) {
  const auto clock = testing::fixedClock();
  // Each text names a known kind but yields no node or participant, so recognizing the kind must
  // not be enough to call a text drawable.
  for (const char* text : {"graph TD\nA [x]", "flowchart LR\n", "sequenceDiagram\nautonumber"})
    EXPECT_FALSE(isDrawableDiagram(QString::fromUtf8(text), clock)) << text;
  // The counterpart that must pass, without which a function answering false to everything would
  // satisfy this test.
  EXPECT_TRUE(isDrawableDiagram("graph TD; A-->B;", clock));
}

}  // namespace
}  // namespace vostrel::app::diagram
