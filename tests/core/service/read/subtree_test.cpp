// The subtree read against a plain recomputation: the tree walked one parent
// at a time, each task read alone with its own tags and emojis, ordered by
// depth, then place among siblings, ties in the order the walk meets them
// (siblings in the order their tree rows were written).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <tuple>
#include <vector>

#include "core/repository/sqlite/db/fragments.h"
#include "tests/core/service/read/read_fixture.h"

namespace vostrel::service::testing {
namespace {

// R #0
//   A #1 (sort 0, two tags, two emojis, two live comments and a deleted one, stored progress 0.5)
//     A1 #4 (sort 1, done, assigned)   A2 #5 (sort 1: a tie with A1, its tree row written first)   A3 #6 (sort 0)
//       A1a #7 (depends on A2)   A1b #8 (deleted)
//         A1a1 #9 (grandparent A1)
//   B #2 (sort 0: a tie with A)
//     B1 #10 (deleted)
//       B1a #11 (live, under a deleted parent)
//         B1a1 #16 (its grandparent is deleted but keeps its number)
//     B2 #12 (archived)
//       B2a #13 (live, under an archived parent)
//   C #3 (sort 2, done, tagged with a deleted link)
//     M #14 (a tree row whose task row is gone)
//       M1 #15
// S: another root with its own child; L: a task without a tree row, L1 its child.
class SubtreeTest : public TaskServiceTest {
 protected:
  void SetUp() override {
    TaskServiceTest::SetUp();
    struct Row {
      std::string uuid, parent;
      int64_t depth, number, sort;
    };
    const std::vector<Row> rows = {
        {"R", "", 0, 0, 0},       {"A", "R", 1, 1, 0},     {"B", "R", 1, 2, 0},     {"C", "R", 1, 3, 2},
        {"A2", "A", 2, 5, 1},     {"A1", "A", 2, 4, 1},    {"A3", "A", 2, 6, 0},    {"A1a", "A1", 3, 7, 0},
        {"A1b", "A1", 3, 8, 1},   {"A1a1", "A1a", 4, 9, 0}, {"B1", "B", 2, 10, 0},  {"B1a", "B1", 3, 11, 0},
        {"B2", "B", 2, 12, 1},    {"B2a", "B2", 3, 13, 0},  {"M", "C", 2, 14, 0},    {"M1", "M", 3, 15, 0},
        {"B1a1", "B1a", 4, 16, 0},
    };
    for (const Row& r : rows) {
      auto spec = aTask("title " + r.uuid).withUUID(r.uuid).describedAs("about " + r.uuid).numbered(r.number);
      if (!r.parent.empty()) spec.under(r.parent, "R", r.depth);
      if (r.uuid == "A1b" || r.uuid == "B1") spec.deleted();
      if (r.uuid == "A1") spec.withStatus(2).assignedTo("tm1");
      addTask(spec);
      exec("UPDATE task_tree SET sort_order = ? WHERE task_uuid = ?", {r.sort, r.uuid});
    }
    addTask(aTask("other root").withUUID("S").numbered(0));
    addTask(aTask("other child").withUUID("S1").under("S", "S", 1).numbered(1));
    addTask(aTask("no tree row").withUUID("L").numbered(0));
    addTask(aTask("below it").withUUID("L1").under("L", "L", 1).numbered(1));
    exec("DELETE FROM task_tree WHERE task_uuid = 'L'");
    exec("DELETE FROM tasks WHERE uuid = 'M'");
    exec("UPDATE tasks SET status = 2 WHERE uuid = 'C'");
    exec("UPDATE tasks SET is_archive = 1 WHERE uuid = 'B2'");
    exec("UPDATE tasks SET progress = 0.5, star = 1, priority = 2 WHERE uuid = 'A'");
    exec("INSERT INTO teammates (uuid, nickname, account_id, created_at, updated_at) VALUES ('tm1', '小李', '', 1, 1)");

    tagTask("A", "red");
    tagTask("A", "blue");
    const std::string gone = tagTask("C", "gone");
    exec("UPDATE entity_tags SET deleted_at = 5 WHERE entity_uuid = 'C' AND tag_uuid = ?", {gone});
    tagTask("A2", "green");
    MustOk(tagRepo_->SetTaskEmojis(ctx(), "A", {"🔥", "✅"}));
    MustOk(tagRepo_->SetTaskEmojis(ctx(), "A3", {"⭐"}));
    MustOk(tagRepo_->SetTaskEmojis(ctx(), "B1a", {"❌"}));
    addComment("A", "one");
    addComment("A", "two");
    addComment("A", "three");
    exec("UPDATE task_comments SET deleted_at = 5 WHERE content = 'three'");
    addComment("A1a1", "deep");
    exec(
        "INSERT INTO task_dependencies (uuid, task_uuid, depends_on_uuid, created_at, updated_at) "
        "VALUES ('d1', 'A1a', 'A2', 1, 1)");
    logs_->clear();
  }

  std::string tagTask(const std::string& uuid, const std::string& name) {
    auto tag = tagRepo_->CreateTag(ctx(), name, "#00ff00");
    EXPECT_TRUE(tag);
    auto tags = Must(tagRepo_->GetTaskTags(ctx(), uuid));
    std::vector<std::string> ids;
    for (const auto& t : tags) ids.push_back(t.UUID);
    ids.push_back(tag->UUID);
    MustOk(tagRepo_->SetTaskTags(ctx(), uuid, ids));
    return tag->UUID;
  }

  // The walk done by hand: children by their tree rows, a task kept when it
  // reads alone (live and visible), its branch skipped when it does not.
  std::vector<domain::TaskNode> recomputed(const base::Ctx& c, const std::string& root) {
    std::vector<domain::TaskNode> out;
    std::deque<std::string> todo = {root};
    while (!todo.empty()) {
      const std::string uuid = todo.front();
      todo.pop_front();
      auto one = Must(taskRepo_->GetNode(c, uuid));
      if (one.empty()) continue;
      domain::TaskNode n = std::move(one.front());
      n.Tags = Must(tagRepo_->GetTaskTags(c, uuid));
      n.Emojis = Must(tagRepo_->GetTaskEmojis(c, uuid));
      out.push_back(std::move(n));
      auto kids = Must(db_->queryAll(c, "SELECT task_uuid FROM task_tree WHERE parent_task_uuid = ?", {uuid}));
      for (const auto& k : kids) todo.push_back(k.text(0));
    }
    if (out.empty()) return out;
    std::stable_sort(out.begin() + 1, out.end(), [](const domain::TaskNode& a, const domain::TaskNode& b) {
      return std::tuple(a.Depth, a.SortOrder) < std::tuple(b.Depth, b.SortOrder);
    });
    return out;
  }

  static std::vector<std::string> dumped(const std::vector<domain::TaskNode>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) {
      model::OJson j;
      to_json(j, n);
      // What the JSON leaves out.
      j["#points_centi"] = n.PointsCenti;
      j["#children"] = n.Children.size();
      out.push_back(j.dump());
    }
    return out;
  }
};

TEST_F(SubtreeTest, EveryNodeMatchesTheTaskReadAloneInTheWalksOrder) {
  struct Case {
    std::string root;
    bool archived;
    size_t nodes;
  };
  const std::vector<Case> cases = {
      {"R", false, 9},  // R A B C A3 A1 A2 A1a A1a1, not B1's or B2's branches
      {"R", true, 11},  // and B2, B2a
      {"A1", false, 3},
      {"B2", false, 0},
      {"B2", true, 2},
      {"B1", true, 0},
      {"S", false, 2},
      {"L", false, 2},
      {"B1a", false, 2},
      {"C", false, 1},
      {"absent", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root + (c.archived ? " with archived" : ""));
    const base::Ctx at = sqlite::WithIncludeArchived(ctx(), c.archived);
    const auto got = Must(svc_->GetSubtree(at, c.root));
    const auto want = recomputed(at, c.root);
    EXPECT_EQ(got.size(), c.nodes);
    EXPECT_THAT(dumped(got), ::testing::ElementsAreArray(dumped(want)));
  }
}

TEST_F(SubtreeTest, NodesCarryTheirCountsDecorationsAndAncestry) {
  const auto got = Must(svc_->GetSubtree(ctx(), "R"));
  std::vector<std::string> order;
  for (const auto& n : got) order.push_back(n.UUID);
  EXPECT_THAT(order, ::testing::ElementsAre("R", "A", "B", "C", "A3", "A2", "A1", "A1a", "A1a1"));
  auto at = [&](const std::string& uuid) -> const domain::TaskNode& {
    return *std::find_if(got.begin(), got.end(), [&](const auto& n) { return n.UUID == uuid; });
  };
  const auto& a = at("A");
  EXPECT_EQ(a.ChildrenCount, 3);
  EXPECT_EQ(a.CommentCount, 2);
  EXPECT_DOUBLE_EQ(a.Progress, 0.5);
  ASSERT_EQ(a.Tags.size(), 2u);
  ASSERT_EQ(a.Emojis.size(), 2u);
  EXPECT_EQ(a.Emojis[0].Emoji, "🔥");
  EXPECT_EQ(a.Emojis[1].Emoji, "✅");
  EXPECT_EQ(at("B").ChildrenCount, 1) << "the archived child counts, the deleted one not";
  EXPECT_EQ(at("A1").ChildrenCount, 1);
  EXPECT_DOUBLE_EQ(at("A1").Progress, 0.0) << "a parent's stored roll-up, whatever its status";
  EXPECT_DOUBLE_EQ(at("A2").Progress, 0.0);
  EXPECT_EQ(at("A1").AssigneeName, "小李");
  EXPECT_THAT(at("C").Tags, ::testing::IsEmpty());
  EXPECT_EQ(at("C").ChildrenCount, 0) << "a child row without its task is no child";
  EXPECT_DOUBLE_EQ(at("C").Progress, 0.0) << "yet it makes the stored roll-up count, not the done status";
  EXPECT_EQ(at("A2").Tags.size(), 1u);
  EXPECT_EQ(at("A1a").DependencyCount, 0) << "the subtree read counts no dependencies";
  const auto& deep = at("A1a1");
  EXPECT_EQ(deep.ParentTitle, "title A1a");
  EXPECT_EQ(deep.ParentDisplayID, 7);
  EXPECT_EQ(deep.GrandparentTitle, "title A1");
  EXPECT_EQ(deep.GrandparentDisplayID, 4);
  EXPECT_EQ(deep.CommentCount, 1);
}

// The tags and emojis are read through the tree below the start where it has
// a tree row; each node must carry what the reads by list give it, in their order.
TEST_F(SubtreeTest, DecorationsMatchTheReadsByListOfTheNodes) {
  // Tag uuids in an order that is neither their creation's, their ids' nor their names'.
  exec("INSERT INTO tags (uuid, name, created_at, updated_at) VALUES ('tag-c', 'mid', 1, 1)");
  exec("INSERT INTO tags (uuid, name, created_at, updated_at) VALUES ('tag-a', 'zeta', 1, 1)");
  exec("INSERT INTO tags (uuid, name, created_at, updated_at) VALUES ('tag-b', 'alpha', 1, 1)");
  const std::string long1 = "6f1c2b3a-9d4e-4f50-8a61-72b3c4d5e6f7", long2 = "0a1b2c3d-4e5f-4061-8273-8495a6b7c8d9";
  addTask(aTask("long one").withUUID(long1).under("A3", "R", 3).numbered(20));
  addTask(aTask("long two").withUUID(long2).under(long1, "R", 4).numbered(21));
  MustOk(tagRepo_->SetTaskTags(ctx(), long1, {"tag-c", "tag-a", "tag-b"}));
  MustOk(tagRepo_->SetTaskTags(ctx(), long2, {"tag-b"}));
  MustOk(tagRepo_->SetTaskTags(ctx(), "L1", {"tag-a", "tag-c"}));
  MustOk(tagRepo_->SetTaskTags(ctx(), "B2a", {"tag-a"}));
  // Emojis whose places tie fall to the emoji.
  for (const char* e : {"🌙", "🌊", "🍀"})
    exec("INSERT INTO task_emojis (task_uuid, emoji, sort_order, updated_at) VALUES (?, ?, 0, 1)", {long1, e});
  MustOk(tagRepo_->SetTaskEmojis(ctx(), "L", {"⭐"}));

  struct Case {
    std::string root;
    bool archived;
  };
  const std::vector<Case> cases = {{"R", false}, {"R", true}, {"A", false}, {long1, false}, {"L", false}, {"B2", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root + (c.archived ? " with archived" : ""));
    const base::Ctx at = sqlite::WithIncludeArchived(ctx(), c.archived);
    const auto got = Must(svc_->GetSubtree(at, c.root));
    ASSERT_FALSE(got.empty());
    std::vector<std::string> uuids;
    for (const auto& n : got) uuids.push_back(n.UUID);
    const auto tags = Must(tagRepo_->GetTagsForTasks(at, uuids));
    const auto emojis = Must(tagRepo_->GetEmojisForTasks(at, uuids));
    for (const auto& n : got) {
      SCOPED_TRACE(n.UUID);
      std::vector<std::string> gotTags, wantTags, gotEmojis, wantEmojis;
      for (const auto& t : n.Tags) gotTags.push_back(t.UUID + " " + t.Name);
      if (auto it = tags.find(n.UUID); it != tags.end())
        for (const auto& t : it->second) wantTags.push_back(t.UUID + " " + t.Name);
      for (const auto& e : n.Emojis) gotEmojis.push_back(e.Emoji + std::to_string(e.SortOrder));
      if (auto it = emojis.find(n.UUID); it != emojis.end())
        for (const auto& e : it->second) wantEmojis.push_back(e.Emoji + std::to_string(e.SortOrder));
      EXPECT_EQ(gotTags, wantTags);
      EXPECT_EQ(gotEmojis, wantEmojis);
    }
    auto of = [&](const std::string& uuid) -> const domain::TaskNode* {
      auto it = std::find_if(got.begin(), got.end(), [&](const auto& n) { return n.UUID == uuid; });
      return it == got.end() ? nullptr : &*it;
    };
    if (const auto* n = of(long1)) {
      ASSERT_EQ(n->Tags.size(), 3u);
      EXPECT_EQ(n->Tags[0].UUID + n->Tags[1].UUID + n->Tags[2].UUID, "tag-atag-btag-c");
      ASSERT_EQ(n->Emojis.size(), 3u);
      EXPECT_EQ(n->Emojis[0].Emoji + n->Emojis[1].Emoji + n->Emojis[2].Emoji, "🌊🌙🍀");
      EXPECT_EQ(n->ParentTitle, "title A3");
      EXPECT_EQ(of(long2)->ParentTitle, "long one");
      EXPECT_EQ(of(long2)->Tags.size(), 1u);
    }
    if (c.root == "L") {
      ASSERT_NE(of("L1"), nullptr);
      EXPECT_EQ(of("L1")->Tags.size(), 2u) << "a start without a tree row is read by list";
      EXPECT_EQ(of("L")->Emojis.size(), 1u);
    }
  }
}

}  // namespace
}  // namespace vostrel::service::testing
