/*
 * Checks how class, state and entity diagrams are parsed by comparing a text description of each
 * result, in which rejected input reads "no diagram". The three tables compare whole descriptions,
 * so node order, labels and edge details are covered together. The tests after them cover the
 * class relation tokens, first through the parser and then on the scanner alone.
 */
#include <gtest/gtest.h>

#include "app/diagram/parser/structured_graph_parser.h"
#include "tests/app/diagram/describe.h"

namespace vostrel::app::diagram {
namespace {

using testing::ParseCase;
using testing::parsed;
using testing::ParseTable;

// The first bracket of a class lists its attributes and the second its methods. In "Order "*" <--
// "1" Customer" the edge is turned to Customer->Order and the multiplicities move with their ends,
// while the nodes keep the order of the text. A single line that does not fit rejects the whole
// diagram: a bare name, a block left open, a brace within a block or a direction in lower case.
INSTANTIATE_TEST_SUITE_P(
    Classes, ParseTable,
    ::testing::Values(
        ParseCase{"RelationAndMembers", "classDiagram\nAnimal <|-- Duck\nAnimal : +int age\nAnimal : +isMammal()",
                  "classDiagram topToBottom\nnode Animal \"Animal\" rectangle [+int age] [+isMammal()]\n"
                  "node Duck \"Duck\" rectangle [] []\nedge Animal->Duck solid none from=inheritance"},
        ParseCase{"Multiplicities", "classDiagram\nCustomer \"1\" --> \"*\" Order : places",
                  "classDiagram topToBottom\nnode Customer \"Customer\" rectangle [] []\n"
                  "node Order \"Order\" rectangle [] []\n"
                  "edge Customer->Order solid arrow \"places\" fromLabel=1 toLabel=*"},
        ParseCase{"LeftArrowIsReversed", "classDiagram\nOrder \"*\" <-- \"1\" Customer",
                  "classDiagram topToBottom\nnode Order \"Order\" rectangle [] []\n"
                  "node Customer \"Customer\" rectangle [] []\nedge Customer->Order solid arrow fromLabel=1 toLabel=*"},
        ParseCase{"Block", "classDiagram\nclass Animal {\n+int age\n+eat()\n}",
                  "classDiagram topToBottom\nnode Animal \"Animal\" rectangle [+int age] [+eat()]"},
        ParseCase{"LabelledDeclaration", "classDiagram\nclass 动物[\"会动的\"]",
                  "classDiagram topToBottom\nnode 动物 \"会动的\" rectangle [] []"},
        ParseCase{"NamesTakeCharactersBeyondTheBasicPlane", "classDiagram\n任务😀 --> 完成",
                  "classDiagram topToBottom\nnode 任务😀 \"任务😀\" rectangle [] []\nnode 完成 \"完成\" rectangle [] []\n"
                  "edge 任务😀->完成 solid arrow"},
        ParseCase{"BlockOpenAtTheEnd", "classDiagram\nclass Animal {\n+int age", "no diagram"},
        ParseCase{"BraceInsideABlock", "classDiagram\nclass A {\nfoo {\n}", "no diagram"},
        ParseCase{"BareClassName", "classDiagram\nAnimal", "no diagram"},
        ParseCase{"OnlyTheKindLine", "classDiagram", "no diagram"},
        ParseCase{"TrailingSemicolonAndDirection", "classDiagram\ndirection LR\nA --> B;",
                  "classDiagram leftToRight\nnode A \"A\" rectangle [] []\nnode B \"B\" rectangle [] []\n"
                  "edge A->B solid arrow"},
        ParseCase{"LowerCaseDirection", "classDiagram\ndirection lr\nA --> B", "no diagram"}),
    testing::caseName);

// "[*]" is the start on the left of an arrow and the end on the right. Each is a single node
// however often it is used: the second "[*] --> Busy" adds an edge but no node. A text after the
// colon replaces the label of a state, and a name alone declares one. Composite states and notes
// reject the whole diagram.
INSTANTIATE_TEST_SUITE_P(
    States, ParseTable,
    ::testing::Values(
        ParseCase{"StartAndEnd", "stateDiagram-v2\n[*] --> Idle\nIdle --> Busy : start\nBusy --> [*]\n[*] --> Busy",
                  "stateDiagram topToBottom\nnode $state:start \"\" stateStart\nnode Idle \"Idle\" roundedRect\n"
                  "node Busy \"Busy\" roundedRect\nnode $state:end \"\" stateEnd\n"
                  "edge $state:start->Idle solid arrow\nedge Idle->Busy solid arrow \"start\"\n"
                  "edge Busy->$state:end solid arrow\nedge $state:start->Busy solid arrow"},
        ParseCase{"ChoiceAndDescriptions",
                  "stateDiagram\nstate Check <<choice>>\nstate \"Waiting for input\" as Wait\nDone : 完成\nLoose",
                  "stateDiagram topToBottom\nnode Check \"\" diamond\nnode Wait \"Waiting for input\" roundedRect\n"
                  "node Done \"完成\" roundedRect\nnode Loose \"Loose\" roundedRect"},
        ParseCase{"CompositeState", "stateDiagram-v2\nstate Busy {\nA --> B\n}", "no diagram"},
        ParseCase{"Note", "stateDiagram-v2\nA --> B\nnote right of A : hi", "no diagram"},
        ParseCase{"LowerCaseDirection", "stateDiagram-v2\ndirection lr\nA", "no diagram"},
        ParseCase{"Direction", "stateDiagram-v2\ndirection BT\nA",
                  "stateDiagram bottomToTop\nnode A \"A\" roundedRect"}),
    testing::caseName);

// Each end of the line has its own cardinality: "||" is exactlyOne, "o{" zeroOrMore, "}|" and "|{"
// oneOrMore, "|o" and "o|" zeroOrOne. A relationship without a label rejects the diagram, though
// an entity may stand alone. Two blocks for the same entity are joined, so CUSTOMER ends up with
// both attributes in text order.
INSTANTIATE_TEST_SUITE_P(
    Entities, ParseTable,
    ::testing::Values(
        ParseCase{"Relationship", "erDiagram\nCUSTOMER ||--o{ ORDER : places",
                  "erDiagram topToBottom\nnode CUSTOMER \"CUSTOMER\" rectangle []\nnode ORDER \"ORDER\" rectangle []\n"
                  "edge CUSTOMER->ORDER solid none \"places\" from=exactlyOne to=zeroOrMore"},
        ParseCase{"LabelIsRequired", "erDiagram\nCUSTOMER ||--o{ ORDER", "no diagram"},
        ParseCase{
            "QuotedNamesAndDottedLine", "erDiagram\n\"LINE ITEM\" }|..|{ ORDER : \"in\"\nA |o--o| B : x",
            "erDiagram topToBottom\nnode LINE ITEM \"LINE ITEM\" rectangle []\nnode ORDER \"ORDER\" rectangle []\n"
            "node A \"A\" rectangle []\nnode B \"B\" rectangle []\n"
            "edge LINE ITEM->ORDER dotted none \"in\" from=oneOrMore to=oneOrMore\n"
            "edge A->B solid none \"x\" from=zeroOrOne to=zeroOrOne"},
        ParseCase{"AttributeBlock", "erDiagram\nCUSTOMER {\nstring name\n}\nCUSTOMER {\nint id\n}",
                  "erDiagram topToBottom\nnode CUSTOMER \"CUSTOMER\" rectangle [string name|int id]"},
        ParseCase{"BareEntity", "erDiagram\nCUSTOMER[\"客户\"]",
                  "erDiagram topToBottom\nnode CUSTOMER \"客户\" rectangle []"},
        ParseCase{"LowerCaseDirection", "erDiagram\ndirection lr\nA", "no diagram"}),
    testing::caseName);

// The fourteen relation tokens of class diagrams.
TEST(ClassRelationTokens, GiveDirectionMarkerHeadAndLine) {
  // Only "<--" and "<.." swap the ends of the edge. The other tokens that point left, such as
  // "<|--", keep A->B and put their marker at the from end.
  const std::vector<std::pair<QString, std::string>> table = {
      {"<|--", "A->B solid none from=inheritance"},
      {"--|>", "A->B solid none to=inheritance"},
      {"<|..", "A->B dotted none from=inheritance"},
      {"..|>", "A->B dotted none to=inheritance"},
      {"*--", "A->B solid none from=composition"},
      {"--*", "A->B solid none to=composition"},
      {"o--", "A->B solid none from=aggregation"},
      {"--o", "A->B solid none to=aggregation"},
      {"<--", "B->A solid arrow"},
      {"-->", "A->B solid arrow"},
      {"<..", "B->A dotted arrow"},
      {"..>", "A->B dotted arrow"},
      {"--", "A->B solid none"},
      {"..", "A->B dotted none"},
  };
  for (const auto& [token, edge] : table) {
    // The blanks matter: without them the "o" of "o--" would be taken into the name on its left.
    const std::string text = parsed("classDiagram\nA " + token + " B");
    // Cuts off everything through the last "edge ". If there is none, npos + 5 wraps round to 4
    // and the comparison fails without an exception.
    EXPECT_EQ(text.substr(text.rfind("edge ") + 5), edge) << token.toStdString();
  }
}

TEST(ClassRelationScanner, MatchesLikeABacktrackingPattern) {
  // A run of name characters gives back characters until a token fits, "o" and "-" included.
  auto r = StructuredGraphParser::matchClassRelation("Ao--B");
  ASSERT_TRUE(r);
  // The name first takes as much as it can and then gives back: after "Ao-" only "-B" remains,
  // which holds no token, but after "Ao" the "--" fits. The split into "A" and "o--" is never
  // reached.
  EXPECT_EQ(r->left, "Ao");
  EXPECT_EQ(r->token, "--");
  EXPECT_EQ(r->right, "B");
  r = StructuredGraphParser::matchClassRelation("Animal o-- Duck : has \"x\"");
  ASSERT_TRUE(r);
  // Here the blank ends the name at "Animal", so the whole "o--" is left for the token.
  EXPECT_EQ(r->token, "o--");
  // The label keeps its quotes and loses only the blank after the colon.
  EXPECT_EQ(r->label, "has \"x\"");
  // Several splits find a token here, but the " x" left over after the right name defeats each of
  // them.
  EXPECT_FALSE(StructuredGraphParser::matchClassRelation("a--a--a--a x"));
  // A relation needs a name on its left side.
  EXPECT_FALSE(StructuredGraphParser::matchClassRelation("--> B"));
}

}  // namespace
}  // namespace vostrel::app::diagram
