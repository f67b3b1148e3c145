/*
 * Parses short sequence diagrams and compares a text description of each result: the nodes in
 * order of appearance, then the edges in message order. The table shares one header and one
 * expected first line, so a case holds only the lines below them.
 */
#include <gtest/gtest.h>

#include "tests/app/diagram/describe.h"

namespace vostrel::app::diagram {
namespace {

using testing::ParseCase;
using testing::parsed;
using testing::ParseTable;

// Participants arise from their first use or from a declaration, and declaring one after its use
// adds a second node with the same id. A blank before the arrow keeps the line from being a
// message, so Alice and Bob never appear. The head is read before the target: "A-xavier" is a
// cross to "avier", while in "A->xavier" the ">" already is the head and the x stays in the name.
// A colon without text yields an empty label, unlike no colon, which yields none. Block and note
// lines are accepted but add nothing.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseTable,
    ::testing::ValuesIn(testing::underHeader(
        "sequenceDiagram", "sequence leftToRight",
        {ParseCase{"ImplicitParticipants", "Alice->>Bob: Hello",
                   "node Alice \"Alice\" rectangle participant\nnode Bob \"Bob\" rectangle participant\n"
                   "edge Alice->Bob solid arrow \"Hello\""},
         ParseCase{"BlanksAroundTheArrowAreNoMessage", "participant A\nAlice ->> Bob: Hello",
                   "node A \"A\" rectangle participant"},
         ParseCase{"Alias", "participant A as Alice\nA->>B: hi",
                   "node A \"Alice\" rectangle participant\nnode B \"B\" rectangle participant\n"
                   "edge A->B solid arrow \"hi\""},
         ParseCase{"LateDeclarationAddsASecondParticipant", "A->>B: hi\nparticipant A",
                   "node A \"A\" rectangle participant\nnode B \"B\" rectangle participant\n"
                   "node A \"A\" rectangle participant\nedge A->B solid arrow \"hi\""},
         ParseCase{"ActorWithAlias", "actor U as 用户 张三\nU->>U: check",
                   "node U \"用户 张三\" circle actor\nedge U->U solid arrow \"check\""},
         ParseCase{"DeclarationWithoutAliasKeepsItsBlanks", "participant Big Service",
                   "node Big Service \"Big Service\" rectangle participant"},
         ParseCase{"Tokens", "A->B\nA->>B\nA-xB\nA-)B\nA-B\nA-->B\nA-->>B\nA--xB\nA--)B\nA--B",
                   "node A \"A\" rectangle participant\nnode B \"B\" rectangle participant\n"
                   "edge A->B solid arrow\nedge A->B solid arrow\nedge A->B solid cross\nedge A->B solid arrow\n"
                   "edge A->B solid none\nedge A->B dotted arrow\nedge A->B dotted arrow\nedge A->B dotted cross\n"
                   "edge A->B dotted arrow\nedge A->B dotted none"},
         ParseCase{"ColonWithoutText", "A->>B:",
                   "node A \"A\" rectangle participant\nnode B \"B\" rectangle participant\n"
                   "edge A->B solid arrow \"\""},
         ParseCase{"HeadIsReadBeforeTheTarget", "A-xavier: hi\nA->xavier: hi",
                   "node A \"A\" rectangle participant\nnode avier \"avier\" rectangle participant\n"
                   "node xavier \"xavier\" rectangle participant\n"
                   "edge A->avier solid cross \"hi\"\nedge A->xavier solid arrow \"hi\""},
         ParseCase{"BlocksAndNotesLeaveNoTrace",
                   "participant A\nNote right of A: text\nloop Every minute\nalt ok\nelse bad\nend\nopt x\npar y\nactivate A\n"
                   "deactivate A\nautonumber\nrect rgb(0, 0, 0)",
                   "node A \"A\" rectangle participant"}})),
    testing::caseName);

}  // namespace
}  // namespace vostrel::app::diagram
