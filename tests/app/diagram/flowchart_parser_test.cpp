/*
 * Checks how flowchart text becomes nodes, edges, subgraphs and styles, and how the direction and
 * colours are read. The statement rows go through underHeader, which puts "graph TD" before each
 * text and "flowchart topToBottom" before each record, so a row states only what its own lines
 * add. The direction test varies the kind line through parsed(), and the colour test calls
 * FlowchartParser::parseColor without parsing a diagram. In the records nodes stand in the order
 * they first appear, and edges in the order they are written.
 */
#include <gtest/gtest.h>

#include "app/diagram/parser/flowchart_parser.h"
#include "tests/app/diagram/describe.h"

namespace vostrel::app::diagram {
namespace {

using testing::ParseCase;
using testing::parsed;
using testing::ParseTable;

// Where a node is mentioned matters: a bare A on its own line resets the label of A[Start], while
// a bare A in a chain keeps it. In a chain another shape replaces a rectangle, but a rectangle
// does not replace another shape. A subgraph is recorded at its end line, so inner comes before
// outer, and its members then join the outer list: A plus X A gives [A X A]. A style line works
// only after its node exists. Assigning an undefined class removes the earlier class and its
// style, and an unreadable stroke width leaves 1.
INSTANTIATE_TEST_SUITE_P(
    Statements, ParseTable,
    ::testing::ValuesIn(testing::underHeader(
        "graph TD", "flowchart topToBottom",
        {ParseCase{"Chain", "A --> B --> C",
                   "node A \"A\" rectangle\nnode B \"B\" rectangle\nnode C \"C\" rectangle\n"
                   "edge A->B solid arrow\nedge B->C solid arrow"},
         ParseCase{"PipeLabel", "A -->|yes| B",
                   "node A \"A\" rectangle\nnode B \"B\" rectangle\nedge A->B solid arrow \"yes\""},
         ParseCase{"PipeLabelKeepsItsBlanks", "A -->| yes | B",
                   "node A \"A\" rectangle\nnode B \"B\" rectangle\nedge A->B solid arrow \" yes \""},
         ParseCase{"EmptyPipeLabel", "A -->|| B",
                   "node A \"A\" rectangle\nnode B \"B\" rectangle\nedge A->B solid arrow \"\""},
         ParseCase{"LongArrow", "A ----> B", "node A \"A\" rectangle\nnode B \"B\" rectangle\nedge A->B solid arrow"},
         ParseCase{"ThickLineWithoutHead", "A ==== B",
                   "node A \"A\" rectangle\nnode B \"B\" rectangle\nedge A->B thick none"},
         ParseCase{"Tokens", "A ==> B\nA --- C\nA ... D\nA === E\nA -.-> F\nA -x-> G\nA -o-> H\nA -=-> I",
                   "node A \"A\" rectangle\nnode B \"B\" rectangle\nnode C \"C\" rectangle\nnode D \"D\" rectangle\n"
                   "node E \"E\" rectangle\nnode F \"F\" rectangle\nnode G \"G\" rectangle\nnode H \"H\" rectangle\n"
                   "node I \"I\" rectangle\n"
                   "edge A->B thick arrow\nedge A->C solid none\nedge A->D dotted none\nedge A->E thick none\n"
                   "edge A->F dotted arrow\nedge A->G solid cross\nedge A->H solid circle\nedge A->I thick arrow"},
         // The part declares nothing, but its key is an edge end and so a node of its own.
         ParseCase{"AmpersandPartKeysOnItsFirstId", "A & B --> C",
                   "node A \"A\" rectangle\nnode C \"C\" rectangle\nedge A->C solid arrow"},
         ParseCase{"ChineseIds", "开始[开始处理] --> 结束",
                   "node 开始 \"开始处理\" rectangle\nnode 结束 \"结束\" rectangle\nedge 开始->结束 solid arrow"},
         ParseCase{"TrailingSemicolonEndsTheStatement", "A --> B;",
                   "node A \"A\" rectangle\nnode B \"B\" rectangle\nedge A->B solid arrow"},
         ParseCase{"TrailingArrowAddsNothing", "A --> B -->",
                   "node A \"A\" rectangle\nnode B \"B\" rectangle\nedge A->B solid arrow"},
         ParseCase{"BareLineReplacesTheNode", "A[Start]\nA", "node A \"A\" rectangle"},
         ParseCase{"BareMentionInAChainKeepsTheLabel", "A[Start]\nA --> B",
                   "node A \"Start\" rectangle\nnode B \"B\" rectangle\nedge A->B solid arrow"},
         ParseCase{"OtherShapeReplacesARectangle", "A[Start] --> B\nA((Hub)) --> C",
                   "node A \"Hub\" circle\nnode B \"B\" rectangle\nnode C \"C\" rectangle\n"
                   "edge A->B solid arrow\nedge A->C solid arrow"},
         ParseCase{"RectangleDoesNotReplaceAnotherShape", "A((Hub)) --> C\nA[Start] --> B",
                   "node A \"Hub\" circle\nnode C \"C\" rectangle\nnode B \"B\" rectangle\n"
                   "edge A->C solid arrow\nedge A->B solid arrow"},
         ParseCase{"QuotesStayEscapesGo", "A[\"Hello world\"]\nB[say \\\"hi\\\" it\\'s]",
                   "node A \"\"Hello world\"\" rectangle\nnode B \"say \"hi\" it's\" rectangle"},
         ParseCase{"Shapes",
                   "a((c))\nb{{h}}\nc[[s]]\nd[(y)]\ne([t])\nf[/p/]\ng[\\q\\]\nh[/t\\]\ni[\\u/]\nj>k]\nk[r]\nl(o)\nm{d}",
                   "node a \"c\" circle\nnode b \"h\" hexagon\nnode c \"s\" subroutine\nnode d \"y\" cylinder\n"
                   "node e \"t\" stadium\nnode f \"p\" parallelogram\nnode g \"q\" parallelogramAlt\n"
                   "node h \"t\" trapezoid\nnode i \"u\" trapezoidAlt\nnode j \"k\" asymmetric\n"
                   "node k \"r\" rectangle\nnode l \"o\" roundedRect\nnode m \"d\" diamond"},
         ParseCase{"IdMustTouchTheBracket", "A [x]\nB", "node B \"B\" rectangle"},
         ParseCase{"TitledSubgraph", "subgraph one[First]\nA\nend", "node A \"A\" rectangle\nsub one \"First\" [A]"},
         ParseCase{"IdeographicSpaceIsWhiteSpace", "subgraph 一组\u3000[第一组]\nA\u3000-->\u3000B\nend",
                   "node A \"A\" rectangle\nnode B \"B\" rectangle\nedge A->B solid arrow\nsub 一组 \"第一组\" [A B]"},
         ParseCase{"SubgraphTitleOfWords", "subgraph Two words\nB\nend",
                   "node B \"B\" rectangle\nsub Two \"Two words\" [B]"},
         ParseCase{"NestedSubgraphMembersJoinTheOuter", "subgraph outer\nA\nsubgraph inner\nX --> A\nend\nend",
                   "node A \"A\" rectangle\nnode X \"X\" rectangle\nedge X->A solid arrow\n"
                   "sub inner \"inner\" [X A]\nsub outer \"outer\" [A X A]"},
         ParseCase{"EdgeToAClosedSubgraph", "subgraph one\nA\nend\nX --> one",
                   "node A \"A\" rectangle\nnode X \"X\" rectangle\nedge X->one solid arrow subgraph-edge\n"
                   "sub one \"one\" [A]"},
         ParseCase{"UnclosedSubgraphIsDropped", "subgraph s\nA", "node A \"A\" rectangle"},
         ParseCase{"UnmatchedEndIsSkipped", "end\nA", "node A \"A\" rectangle"},
         ParseCase{
             "ClassDefAndAssignment",
             "A\nB\nclassDef hot fill:#f00,stroke:#900,stroke-width:2px\nclass A,B hot\nclass B missing2\nclass B hot",
             "node A \"A\" rectangle style(fill=FFFF0000 stroke=FF990000 width=2 text=-) class=hot\n"
             "node B \"B\" rectangle style(fill=FFFF0000 stroke=FF990000 width=2 text=-) class=hot"},
         ParseCase{"UndefinedClassChangesNothing", "A\nclass A missing", "node A \"A\" rectangle"},
         ParseCase{"LaterAssignmentReplacesTheClass", "A\nclassDef hot fill:red\nclass A hot\nclass A missing",
                   "node A \"A\" rectangle"},
         ParseCase{"StyleBeforeTheNodeHasNoEffect", "style A fill:#0f0\nA", "node A \"A\" rectangle"},
         ParseCase{"StyleAfterTheNode", "A\nstyle A fill:#0f0,color:white,stroke-width:thin",
                   "node A \"A\" rectangle style(fill=FF00FF00 stroke=- width=1 text=FFFFFFFF)"},
         ParseCase{"ClassStyleReplacesTheOwnStyle", "A\nstyle A fill:#0f0\nclassDef c fill:blue\nclass A c",
                   "node A \"A\" rectangle style(fill=FF0000FF stroke=- width=1 text=-) class=c"},
         ParseCase{"NonFiniteStrokeWidthIsNoNumber", "A\nstyle A stroke-width:1e999px",
                   "node A \"A\" rectangle style(fill=- stroke=- width=1 text=-)"}})),
    testing::caseName);

// The direction comes from the word after the kind, and both "graph" and "flowchart" print as
// flowchart.
TEST(FlowchartDirection, FollowsTheKindLine) {
  // TD and TB are two spellings of one direction. An unknown word such as x is no error: it falls
  // back to topToBottom, and the rest of the text is still read.
  const std::vector<std::pair<QString, std::string>> table = {
      {"graph TD", "topToBottom"}, {"graph TB", "topToBottom"},     {"graph BT", "bottomToTop"},
      {"graph LR", "leftToRight"}, {"flowchart RL", "rightToLeft"}, {"graph x", "topToBottom"}};
  // The body is a single node, so the record has just two lines and a mismatch points at the kind
  // line. The expected text is built around the direction, which is the only part that changes
  // between rows.
  for (const auto& [kind, direction] : table)
    EXPECT_EQ(parsed(kind + "\nA"), "flowchart " + direction + "\nnode A \"A\" rectangle") << kind.toStdString();
}

// Three lengths of hex are read. With three digits each one is doubled, so #f80 becomes FF8800,
// and like six digits it gets a full alpha of FF. With eight digits the alpha comes first, so
// #80ff8800 is alpha 80 with colour FF8800.
TEST(FlowchartColor, ReadsHexDigitsAndNames) {
  // Four digits are refused even though each is valid hex, and so is a right length with a digit
  // outside hex, as in #ggg. Names come from a limited set: Red is found despite its capital,
  // while teal is not known. Empty text gives no colour.
  const std::vector<std::pair<QString, std::optional<Argb>>> table = {
      {"#f80", 0xFFFF8800},    {"#ff8800", 0xFFFF8800}, {"#80ff8800", 0x80FF8800}, {"#ggg", std::nullopt},
      {"#ff88", std::nullopt}, {"Red", 0xFFFF0000},     {"lightgrey", 0xFFD3D3D3}, {"darkgray", 0xFFA9A9A9},
      {"teal", std::nullopt},  {"", std::nullopt}};
  // Two optionals are equal when both are empty or both hold the same value, so unreadable text
  // has to give no colour at all; a default such as black would fail the row.
  for (const auto& [text, colour] : table) EXPECT_EQ(FlowchartParser::parseColor(text), colour) << text.toStdString();
}

}  // namespace
}  // namespace vostrel::app::diagram
