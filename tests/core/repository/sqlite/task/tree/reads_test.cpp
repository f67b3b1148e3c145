/*
 * Builds one fixed task tree per test and checks what the repository's read methods make of it.
 * SetUp stores the tree, two teammates and three comments, and the tests call the reads through
 * repo_, comparing uuids and node fields with the map drawn above the fixture. What differs
 * between the reads is how they treat deleted and archived tasks: some stop at them, some walk
 * through them but leave them out, and some list them too. Tests that need another state write it
 * with raw SQL first, so the reads have to pick it up from the stored rows.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "core/repository/errors.h"
#include "core/repository/sqlite/db/fragments.h"
#include "tests/core/repository/sqlite/task/tree/fixture.h"

namespace vostrel::sqlite::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// R "Root" #0
//   P "Parent" #1 (2.5 points, star 2, stored progress 0.4, two live comments)
//     C "Child" #2
//       G "Grandchild" #3 (done, stored progress 0.3)
//     D "Gone" #4 (deleted)
//       DL "Under gone" #5
//     X "Shelved" #6 (archived)
//       XL "Under shelved" #7
//   E "Emptied" #8 (stored progress 0.7)
//     E1 #9 (deleted)
//   F "Flagged" #10
//     F1 #11 (archived)
//     F2 #12 (deleted)
// Q "Other root" (no number yet)
// Z (a tree row whose parent is the empty text)
class TreeReadsTest : public TreeTest {
 protected:
  // Tree rows are given parent, root and depth by hand through under(parent, root, depth), so a
  // new task here must have its depth worked out from its parent: G under C at 2 gets 3. The
  // expected lists in the tests name the tasks one by one, so a task added here changes many of
  // them.
  void SetUp() override {
    TreeTest::SetUp();
    add(aTask("R").titled("Root"));
    // Points are stored in hundredths: 250 reads back as PointsCenti 250 and Points 2.5.
    auto p = aTask("P").titled("Parent").under("R", "R", 1).numbered(1).points(250);
    p.progress = 0.4;
    p.star = 2;
    p.assigneeUUID = "tm-nick";
    add(p);
    auto c = aTask("C").titled("Child").under("P", "R", 2).numbered(2);
    c.assigneeUUID = "tm-acc";
    add(c);
    // Status 2 is what makes G read as done: its Progress comes back as 1.0 although 0.3 is
    // stored.
    auto g = aTask("G").titled("Grandchild").under("C", "R", 3).numbered(3).withStatus(2);
    g.progress = 0.3;
    add(g);
    add(aTask("D").titled("Gone").under("P", "R", 2).numbered(4).deleted());
    add(aTask("DL").titled("Under gone").under("D", "R", 3).numbered(5));
    add(aTask("X").titled("Shelved").under("P", "R", 2).numbered(6).archived());
    add(aTask("XL").titled("Under shelved").under("X", "R", 3).numbered(7));
    auto e = aTask("E").titled("Emptied").under("R", "R", 1).numbered(8);
    e.progress = 0.7;
    add(e);
    add(aTask("E1").under("E", "R", 2).numbered(9).deleted());
    add(aTask("F").titled("Flagged").under("R", "R", 1).numbered(10));
    add(aTask("F1").under("F", "R", 2).numbered(11).archived());
    add(aTask("F2").under("F", "R", 2).numbered(12).deleted());
    // Q has no display number at all, unlike R, whose number is 0. The roots test needs this gap
    // to see the number filled in.
    add(aTask("Q").titled("Other root").numbered(std::nullopt));
    add(aTask("Z").under("", "Z", 0).numbered(0));
    // The two teammates cover both sources of an assignee name. The first has a nickname and a
    // blank account id and shows as its nickname; the second has both, and the account id "wang"
    // wins over the nickname "x".
    exec(
        "INSERT INTO teammates (uuid, nickname, account_id, created_at, updated_at) VALUES "
        "('tm-nick', '小王', '', 1, 1), ('tm-acc', 'x', 'wang', 1, 1)");
    // The third comment carries a deletion time, so P has three rows but a CommentCount of 2.
    exec(
        "INSERT INTO task_comments (uuid, task_uuid, content, created_at, updated_at, deleted_at) VALUES "
        "('c1', 'P', 'a', 1, 1, NULL), ('c2', 'P', 'b', 1, 1, NULL), ('c3', 'P', 'c', 1, 1, 5)");
    // Tests below expect exactly one matching log entry, so whatever was logged while the tree was
    // built must be gone first.
    logs_->clear();
  }
  // Whether archived tasks are shown travels in the context, not in the arguments, so the same
  // read call gives both views.
  [[nodiscard]] base::Ctx withArchived() const { return WithIncludeArchived(ctx(), true); }
};

// DL and XL are live themselves but missing from the expected list, because the walk does not go
// past their deleted or archived parents.
TEST_F(TreeReadsTest, SubtreeRowsCarryTheNodeLayout) {
  const auto nodes = Must(repo_->GetSubtree(ctx(), "R"));
  ASSERT_THAT(uuidsOf(nodes), UnorderedElementsAre("R", "P", "E", "F", "C", "G"));
  // Depth may stay equal between neighbours but never drop. Order among tasks of one depth is not
  // promised, hence the lookup by uuid below.
  for (size_t i = 1; i < nodes.size(); ++i) EXPECT_LE(nodes[i - 1].Depth, nodes[i].Depth) << "by depth";
  std::map<std::string, domain::TaskNode> byUUID;
  for (const auto& n : nodes) byUUID[n.UUID] = n;

  // A parent number of 0 is ambiguous: it stands for no parent in the row of R and for the real
  // number of R in the rows of P, E and F. The title tells the two apart.
  struct Want {
    std::string uuid;
    std::string parentTitle;
    int64_t parentNumber;
    std::string grandparentTitle;
    int64_t grandparentNumber;
    int64_t children;
    double progress;
    std::string assignee;
  };
  // Counts come from direct children: R has P, E and F, which gives 3, and F has the archived F1
  // and the deleted F2, which gives 1. C reads 0.0 although its one child is done, so the read
  // takes a parent's progress as stored and does not work it out from the children.
  const std::vector<Want> wants = {
      {"R", "", 0, "", 0, 3, 0.0, ""},
      {"P", "Root", 0, "", 0, 2, 0.4, "小王"},  // the archived child counts, the deleted one not
      {"C", "Parent", 1, "Root", 0, 1, 0.0, "wang"},
      {"G", "Child", 2, "Parent", 1, 0, 1.0, ""},  // a done leaf, whatever it stores
      {"E", "Root", 0, "", 0, 0, 0.7, ""},         // its only child is deleted: the stored roll-up
      {"F", "Root", 0, "", 0, 1, 0.0, ""},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.uuid);
    // A missing uuid throws here and fails the test, where the index operator would quietly insert
    // an empty node.
    const domain::TaskNode& n = byUUID.at(w.uuid);
    EXPECT_EQ(n.ParentTitle, w.parentTitle);
    EXPECT_EQ(n.ParentDisplayID, w.parentNumber);
    EXPECT_EQ(n.GrandparentTitle, w.grandparentTitle);
    EXPECT_EQ(n.GrandparentDisplayID, w.grandparentNumber);
    EXPECT_EQ(n.ChildrenCount, w.children);
    EXPECT_DOUBLE_EQ(n.Progress, w.progress);
    EXPECT_EQ(n.AssigneeName, w.assignee);
    EXPECT_THAT(n.Ancestors, IsEmpty()) << "only the single-task reader fills ancestors";
  }
  const domain::TaskNode& p = byUUID.at("P");
  EXPECT_EQ(p.CommentCount, 2);
  EXPECT_EQ(p.PointsCenti, 250);
  EXPECT_DOUBLE_EQ(p.Points, 2.5);
  EXPECT_FALSE(p.Star) << "only 1 is starred";
  EXPECT_EQ(p.RootTaskUUID, "R");
  EXPECT_EQ(p.ParentTaskUUID, std::optional<std::string>("R"));
  EXPECT_EQ(p.DisplayID, std::optional<int64_t>(1));
  EXPECT_EQ(p.Title, "Parent");
}

// The child counts are kept between writes (a parent of thousands is read on every turn of the
// assistant): each write, of this connection or another, shows in the next read.
TEST_F(TreeReadsTest, KeptChildCountsFollowEveryWriteOfAnyConnection) {
  // A second connection to the same database file. Its writes do not pass through db_, so a count
  // kept by the repository has to notice them through the database.
  auto other = Db::Connect(dir_.file("tasks.db"));
  ASSERT_TRUE(other) << other.error().message();
  struct Step {
    std::string name;
    Db* on;  // null: no write, the same counts read twice
    std::vector<std::string> sql;
    int64_t listed;   // the single-task read: archived children count, deleted ones not
    int64_t visible;  // CountChildren, archived hidden
  };
  // The steps build on each other, so their order matters. P starts with C and the archived X,
  // giving 2 listed and 1 visible. Adding N gives 3 and 2, deleting C leaves N and X for 2 and 1,
  // adding M gives 3 and 2 again, and taking X out of the archive makes all three visible.
  const std::vector<Step> steps = {
      {"as stored", nullptr, {}, 2, 1},
      {"read again", nullptr, {}, 2, 1},
      {"a child added here", db_.get(),
       {"INSERT INTO tasks (uuid, title, created_at, updated_at) VALUES ('N', 'n', 1, 1)",
        "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, display_id) "
        "VALUES ('N', 'N', 'R', 'P', 2, 13)"},
       3, 2},
      {"a child deleted by another connection", other->get(), {"UPDATE tasks SET deleted_at = 9 WHERE uuid = 'C'"}, 2,
       1},
      {"a child added by another connection", other->get(),
       {"INSERT INTO tasks (uuid, title, created_at, updated_at) VALUES ('M', 'm', 1, 1)",
        "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, display_id) "
        "VALUES ('M', 'M', 'R', 'P', 2, 14)"},
       3, 2},
      {"the archived child taken out of the archive", other->get(),
       {"UPDATE tasks SET is_archive = 0 WHERE uuid = 'X'"}, 3, 3},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    // A child added by hand needs its task row and its tree row, so one step may hold several
    // statements. All of them run before the counts are read.
    for (const auto& sql : s.sql) MustExec(*s.on, sql);
    // The single-task read counts archived children even with the plain context, so it must agree
    // with CountChildren under withArchived and may differ from the plain CountChildren.
    EXPECT_EQ(Must(repo_->GetByUUID(ctx(), "P")).ChildrenCount, s.listed);
    EXPECT_EQ(Must(repo_->CountChildren(ctx(), "P")), s.visible);
    EXPECT_EQ(Must(repo_->CountChildren(withArchived(), "P")), s.listed);
  }
  ASSERT_TRUE((*other)->close());
}

TEST_F(TreeReadsTest, SubtreeWalkStopsAtDeletedAndArchivedTasks) {
  struct Case {
    std::string task;
    bool includeArchived;
    std::vector<std::string> want;
  };
  // The starting task is held to the same rule as those below it: X gives nothing while archived
  // tasks are hidden, and D gives nothing even when they are shown, because it is deleted. An
  // unknown uuid is an empty list, not an error.
  const std::vector<Case> cases = {
      {"P", false, {"P", "C", "G"}},
      {"P", true, {"P", "C", "G", "X", "XL"}},
      {"X", false, {}},
      {"X", true, {"X", "XL"}},
      {"D", true, {}},
      {"nope", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.task + (c.includeArchived ? " with archived" : ""));
    const auto nodes = Must(repo_->GetSubtree(c.includeArchived ? withArchived() : ctx(), c.task));
    EXPECT_THAT(uuidsOf(nodes), ::testing::UnorderedElementsAreArray(c.want));
    // Calling front on an empty vector is undefined, and three of the cases expect no nodes.
    if (!nodes.empty()) {
      EXPECT_EQ(nodes.front().UUID, c.task) << "the task itself comes first";
    }
  }
}

// Deleted and archived tasks are passed through but not returned: DL and XL are found, while D, X,
// E1, F1 and F2 are left out. The starting task is returned too when it is live, as R is here.
TEST_F(TreeReadsTest, DescendantsAreFoundThroughDeletedAndArchivedTasks) {
  EXPECT_THAT(uuidsOf(Must(repo_->ListTaskDescendants(ctx(), "R"))),
              UnorderedElementsAre("R", "P", "C", "G", "DL", "XL", "E", "F"));
  // D is deleted, so it is missing from its own list and DL stands alone. The row still names D as
  // its parent by uuid, but title and number stay blank because they are taken from live parents.
  const auto underGone = Must(repo_->ListTaskDescendants(ctx(), "D"));
  ASSERT_THAT(uuidsOf(underGone), ElementsAre("DL"));
  EXPECT_EQ(underGone[0].ParentTaskUUID, std::optional<std::string>("D"));
  EXPECT_EQ(underGone[0].ParentTitle, "") << "a deleted parent has no title here";
  EXPECT_EQ(underGone[0].ParentDisplayID, 0);
  EXPECT_EQ(underGone[0].GrandparentTitle, "");

  // Asking by root gives the same eight tasks as walking down from R, this time also ordered by
  // depth.
  const auto byRoot = Must(repo_->ListTasksByRoot(ctx(), "R"));
  EXPECT_THAT(uuidsOf(byRoot), UnorderedElementsAre("R", "P", "C", "G", "DL", "XL", "E", "F"));
  for (size_t i = 1; i < byRoot.size(); ++i) EXPECT_LE(byRoot[i - 1].Depth, byRoot[i].Depth);
}

// The filter applies to the child and not to the parent: DL is returned under the deleted D, while
// D itself is missing under P.
TEST_F(TreeReadsTest, ChildrenAndRootsAreLiveAndVisible) {
  EXPECT_THAT(uuidsOf(Must(repo_->GetChildren(ctx(), "P"))), ElementsAre("C"));
  EXPECT_THAT(uuidsOf(Must(repo_->GetChildren(withArchived(), "P"))), UnorderedElementsAre("C", "X"));
  EXPECT_THAT(uuidsOf(Must(repo_->GetChildren(ctx(), "D"))), ElementsAre("DL")) << "the parent's state does not matter";
  EXPECT_THAT(uuidsOf(Must(repo_->GetChildren(ctx(), "G"))), IsEmpty());

  const auto roots = Must(repo_->ListRootTasks(ctx()));
  ASSERT_THAT(uuidsOf(roots), UnorderedElementsAre("R", "Q")) << "an empty parent text is no root here";
  // Q has no number stored, yet the read already answers 0 for it, the same as for R.
  for (const auto& r : roots) EXPECT_EQ(r.DisplayID, std::optional<int64_t>(0)) << r.UUID;
  // The number for Q is written back apart from the read that reported it, so the column may be
  // checked only after Drain.
  repo_->Drain();
  EXPECT_EQ(integer("SELECT display_id FROM task_tree WHERE task_uuid = 'Q'"), 0) << "stored after the read";
}

// Everything left out has its own reason: R is a root, D is deleted, XL is archived, and P has
// star 2, which does not count as starred. The rest run by star time, G at 200 before C at 100,
// with E last because it has none.
TEST_F(TreeReadsTest, StarredMembersAreBelowTheRootsNewestStarFirst) {
  exec("UPDATE tasks SET star = 1, starred_at = 100 WHERE uuid = 'C'");
  exec("UPDATE tasks SET star = 1, starred_at = 200 WHERE uuid = 'G'");
  exec("UPDATE tasks SET star = 1, starred_at = NULL WHERE uuid = 'E'");
  exec("UPDATE tasks SET star = 1, starred_at = 300 WHERE uuid IN ('R', 'D', 'XL')");
  // XL itself is live in the fixture and merely sits under an archived parent, so it must be
  // archived here for its own flag to exclude it.
  exec("UPDATE tasks SET is_archive = 1 WHERE uuid = 'XL'");
  EXPECT_THAT(uuidsOf(Must(repo_->ListStarredMembers(ctx()))), ElementsAre("G", "C", "E"));
}

TEST_F(TreeReadsTest, AnswersQuestionsAboutTheTreeShape) {
  struct Pair {
    std::string ancestor, descendant;
    bool want;
  };
  // A task counts as its own descendant, as P shows, but it has to exist, so the unknown pair is
  // false although both sides are equal. DL is found below P through the deleted D.
  for (const Pair& c : std::vector<Pair>{{"R", "G", true},
                                         {"G", "R", false},
                                         {"P", "P", true},
                                         {"nope", "nope", false},
                                         {"R", "Q", false},
                                         {"P", "DL", true},
                                         {"X", "XL", true},
                                         {"C", "DL", false}})
    EXPECT_EQ(Must(repo_->HasDescendant(ctx(), c.ancestor, c.descendant)), c.want)
        << c.ancestor << " above " << c.descendant;

  // Archived children count and deleted ones do not: F has the archived F1, while E has nothing
  // but the deleted E1. The state of the asked task plays no part, so the deleted D still has a
  // child.
  for (auto [uuid, want] : std::vector<std::pair<std::string, bool>>{
           {"P", true}, {"D", true}, {"X", true}, {"F", true}, {"G", false}, {"E", false}})
    EXPECT_EQ(Must(repo_->HasChildren(ctx(), uuid)), want) << uuid;

  // A root and an unknown task get the same answer, so a caller cannot tell them apart from this
  // result.
  EXPECT_EQ(Must(repo_->GetParentUUID(ctx(), "C")), "P");
  EXPECT_EQ(Must(repo_->GetParentUUID(ctx(), "R")), "");
  EXPECT_EQ(Must(repo_->GetParentUUID(ctx(), "nope")), "");

  // The result is the depth counted from the root of the whole tree, not from the asked task: the
  // leaf G gives 3, not 0. E sits at depth 1 and gives 2 because its deleted child E1 is included.
  for (auto [uuid, want] :
       std::vector<std::pair<std::string, int64_t>>{{"P", 3}, {"G", 3}, {"E", 2}, {"R", 3}, {"nope", 0}})
    EXPECT_EQ(Must(repo_->GetMaxSubtreeDepth(ctx(), uuid)), want) << uuid;
}

TEST_F(TreeReadsTest, SubtreeWalksCountLiveTasksAndListEveryUuid) {
  // Archived tasks count as live and deleted ones are passed through: P, C, G, DL, X and XL make
  // 6. A deleted starting task gives 0 at once, even though DL below D is live.
  for (auto [uuid, want] : std::vector<std::pair<std::string, int64_t>>{{"P", 6}, {"F", 2}, {"D", 0}, {"nope", 0}})
    EXPECT_EQ(Must(repo_->CountSubtreeLive(ctx(), uuid)), want) << uuid;

  // Unlike the count above, this list includes the deleted D, so the same walk from P gives 7
  // uuids against 6 live tasks. Starting at D itself still gives nothing.
  const auto all = Must(repo_->ListSubtreeUUIDs(ctx(), "P"));
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front(), "P");
  EXPECT_THAT(all, UnorderedElementsAre("P", "C", "G", "D", "DL", "X", "XL"));
  EXPECT_THAT(Must(repo_->ListSubtreeUUIDs(ctx(), "D")), IsEmpty());
}

TEST_F(TreeReadsTest, AncestorChainRunsFromTheRootAndSkipsDeletedTasks) {
  // Packs uuid, number, title and the archive flag of each ancestor into one text, so a single
  // matcher checks both content and order.
  auto chain = [&](const std::string& uuid) {
    std::vector<std::string> out;
    for (const auto& n : Must(repo_->ListAncestorChain(ctx(), uuid)))
      out.push_back(n.UUID + "#" + std::to_string(n.DisplayID) + ":" + n.Title + (n.IsArchive ? "(archived)" : ""));
    return out;
  };
  EXPECT_THAT(chain("G"), ElementsAre("R#0:Root", "P#1:Parent", "C#2:Child"));
  // The deleted parent D drops out and the chain goes on to P, while the archived X stays in the
  // chain of XL below. The asked task is never part of its own chain, so R has none.
  EXPECT_THAT(chain("DL"), ElementsAre("R#0:Root", "P#1:Parent"));
  EXPECT_THAT(chain("XL"), ElementsAre("R#0:Root", "P#1:Parent", "X#6:Shelved(archived)"));
  EXPECT_THAT(chain("R"), IsEmpty());
}

TEST_F(TreeReadsTest, TreeInfoIsTheStoredRow) {
  // D is deleted, and its tree row is still returned with parent and number as stored.
  const domain::TaskTreeInfo info = Must(repo_->GetTreeInfo(ctx(), "D"));
  EXPECT_GT(info.ID, 0);
  EXPECT_EQ(info.UUID, "D");
  EXPECT_EQ(info.TaskUUID, "D");
  EXPECT_EQ(info.RootTaskUUID, "R");
  EXPECT_EQ(info.ParentTaskUUID, std::optional<std::string>("P"));
  EXPECT_EQ(info.Depth, 2);
  EXPECT_EQ(info.DisplayID, std::optional<int64_t>(4));
  // A missing number stays missing in this read; it neither reports 0 nor fills the column in, as
  // the listing of roots does.
  EXPECT_FALSE(Must(repo_->GetTreeInfo(ctx(), "Q")).DisplayID.has_value());
  auto missing = repo_->GetTreeInfo(ctx(), "nope");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(repository::ErrNotFound));
  EXPECT_EQ(logs_->with("task_repo get tree info failed").size(), 1u);
}

TEST_F(TreeReadsTest, DeepestLeavesReportTheLevelInUse) {
  const auto world = Must(repo_->GetDeepestLeaves(ctx()));
  // Levels start at 1 where depth starts at 0, so G at depth 3 means level 4. Leaves under the
  // deleted D and the archived X are included, ordered by display number.
  EXPECT_EQ(world.MaxLevel, 4);
  std::vector<std::string> leaves;
  for (const auto& l : world.DeepestLeaves) leaves.push_back(l.TaskUUID + "#" + std::to_string(l.DisplayID));
  EXPECT_THAT(leaves, ElementsAre("G#3", "DL#5", "XL#7"));

  // With nothing but depth 0 left the level is 1, and roots are not reported as leaves although
  // they now have no children.
  exec("DELETE FROM task_tree WHERE depth > 0");
  const auto rootsOnly = Must(repo_->GetDeepestLeaves(ctx()));
  EXPECT_EQ(rootsOnly.MaxLevel, 1);
  EXPECT_THAT(rootsOnly.DeepestLeaves, IsEmpty());

  // Seven leaves are added from number 70 down to 10, so insertion order cannot pass for the
  // expected one. Five come back, the lowest numbers first, and 60 and 70 are cut off.
  for (int i = 7; i >= 1; --i) add(aTask("L" + std::to_string(i)).under("R", "R", 1).numbered(i * 10));
  std::vector<int64_t> numbers;
  for (const auto& l : Must(repo_->GetDeepestLeaves(ctx())).DeepestLeaves) numbers.push_back(l.DisplayID);
  EXPECT_THAT(numbers, ElementsAre(10, 20, 30, 40, 50));
}

TEST_F(TreeReadsTest, WalksEndOnACycle) {
  // Each walk below has to remember where it has been, or it would circle between P and C without
  // end. The stored depths are not touched, so the maximum depth is still 3.
  exec("UPDATE task_tree SET parent_task_uuid = 'C' WHERE task_uuid = 'P'");  // P -> C -> P
  EXPECT_THAT(uuidsOf(Must(repo_->GetSubtree(ctx(), "P"))), UnorderedElementsAre("P", "C", "G"));
  EXPECT_THAT(Must(repo_->ListSubtreeUUIDs(ctx(), "P")), UnorderedElementsAre("P", "C", "G", "D", "DL", "X", "XL"));
  EXPECT_EQ(Must(repo_->CountSubtreeLive(ctx(), "P")), 6);
  // R no longer has P beneath it and is not below P either, so a false answer can come only after
  // the looping walk has run out.
  EXPECT_FALSE(Must(repo_->HasDescendant(ctx(), "P", "R")));
  EXPECT_TRUE(Must(repo_->HasDescendant(ctx(), "C", "P")));
  EXPECT_EQ(Must(repo_->GetMaxSubtreeDepth(ctx(), "P")), 3);
  std::vector<std::string> chain;
  for (const auto& n : Must(repo_->ListAncestorChain(ctx(), "P"))) chain.push_back(n.UUID);
  EXPECT_THAT(chain, ElementsAre("C")) << "never the task itself";
  EXPECT_THAT(uuidsOf(Must(repo_->ListTaskDescendants(ctx(), "C"))), Contains("P"));
}

TEST_F(TreeReadsTest, NodeRowThatCannotBeReadFailsTheList) {
  // A NULL in this column makes the row of C unreadable. The whole list then fails instead of
  // coming back one child short, and the failure is logged once.
  exec("UPDATE tasks SET actual_effort = NULL WHERE uuid = 'C'");
  auto children = repo_->GetChildren(ctx(), "P");
  ASSERT_FALSE(children);
  EXPECT_EQ(logs_->with("task_repo get children scan failed").size(), 1u);
  EXPECT_THAT(uuidsOf(Must(repo_->GetChildren(ctx(), "C"))), ElementsAre("G")) << "other rows still read";
}

}  // namespace
}  // namespace vostrel::sqlite::testing
