/*
 * Checks what CreateTreeTask writes for a new task: its place and number in the tree, its stamps,
 * its defaults, the archive state taken from its parent and an optional link to a predecessor. A
 * test typically adds existing tasks, creates one through create(), then compares the stored rows
 * and sometimes the record passed in, which the call fills. Creation is all or nothing, which a
 * deliberately failing link shows. The last test goes on to SyncParentStats and checks which field
 * stamps it renews.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

#include "core/domain/hlc.h"
#include "core/repository/params.h"
#include "core/repository/sqlite/task/task_stamps.h"
#include "tests/core/repository/sqlite/task/tree/fixture.h"

namespace vostrel::sqlite::testing {
namespace {

using ::testing::HasSubstr;

class TreeInsertTest : public TreeTest {
 protected:
  base::Status create(domain::Task& t, std::string_view root, std::optional<std::string> parent, int64_t depth,
                      std::vector<repository::TaskWriteOption> opts = {}) {
    return repo_->CreateTreeTask(ctx(), t, root, parent, depth, opts);
  }
  static domain::Task titled(std::string title, std::string uuid = "") {
    domain::Task t;
    t.Title = std::move(title);
    t.UUID = std::move(uuid);
    return t;
  }
};

TEST_F(TreeInsertTest, PlacesRootsAndChildrenWithTheirNumbers) {
  // Root R holds 1, 2, 3 (a deleted task's) and 5; root Q has a pending task
  // still waiting for its cloud number and the cloud number 1.
  add(aTask("R"));
  add(aTask("r1").under("R", "R", 1).numbered(1));
  add(aTask("r2").under("R", "R", 1).numbered(2));
  add(aTask("r3").under("R", "R", 1).numbered(3).deleted());
  add(aTask("r5").under("R", "R", 1).numbered(5));
  add(aTask("Q"));
  add(aTask("q1").under("Q", "Q", 1).numbered(1));
  // qw is pending without a number; its earlier creation time puts it ahead of a task created now.
  add(aTask("qw").under("Q", "Q", 1).pending().created(now() - 1000));

  struct Case {
    std::string name;
    std::string root;
    std::optional<std::string> parent;
    int64_t depth;
    bool deferred;
    std::optional<std::string> wantRoot;  // the task itself when none
    std::optional<int64_t> wantNumber;
    int64_t wantOffline;
  };
  // R has 1, 2, 3 and 5 taken, the deleted task's 3 included, so the next child gets 4. In Q
  // number 1 is taken and qw waits ahead, so the provisional number is 3, not 2, and didOffline is
  // 1. With nothing waiting, a deferred child has no number at all.
  const std::vector<Case> cases = {
      {"a root", "", std::nullopt, 0, false, std::nullopt, 0, 0},
      {"a root asked for a provisional number", "", std::nullopt, 0, true, std::nullopt, 0, 0},
      {"a child takes the smallest free number of its root", "R", "R", 1, false, "R", 4, 0},
      {"a deferred child with nothing waiting for a cloud number", "R", "r1", 2, true, "R", std::nullopt, 0},
      {"a deferred child behind a task waiting for its number", "Q", "Q", 1, true, "Q", 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    domain::Task t = titled(c.name);
    std::vector<repository::TaskWriteOption> opts;
    if (c.deferred) opts.push_back(repository::DeferDisplayID());
    Must(create(t, c.root, c.parent, c.depth, opts));
    // Built after the call, since a root names itself and a generated uuid exists only by then.
    const StoredTree want{c.wantRoot.value_or(t.UUID), c.parent, c.depth, c.wantNumber, c.wantOffline};
    EXPECT_EQ(stored(t.UUID), want);
    EXPECT_EQ((StoredTree{t.RootTaskUUID, t.ParentTaskUUID, t.Depth, t.DisplayID, t.DidOffline}), want)
        << "the record is filled as stored";
    EXPECT_EQ(t.SortOrder, 0);
    exec("DELETE FROM task_tree WHERE task_uuid = ?", {t.UUID});  // each case sees the same numbers
    exec("DELETE FROM tasks WHERE uuid = ?", {t.UUID});
  }
}

TEST_F(TreeInsertTest, StampsEveryFieldOfANewTaskAndMarksItPending) {
  add(aTask("R").stamped(now() + 5000, 3, "other"));  // the clock starts past the highest stored stamp
  domain::Task t = titled("new");
  Must(create(t, "R", "R", 1));
  const OwnedRow r =
      row("SELECT hlc_ms, hlc_counter, hlc_node, field_hlc, sync_state, sync_change_id FROM tasks WHERE uuid = ?",
          {t.UUID});
  const domain::HLC stamp{r.int64(0), static_cast<int32_t>(r.int64(1)), r.text(2)};
  // The clock reads less than the highest stored stamp, so the milliseconds stay at that stamp's
  // and the counter goes from 3 to 4. The node is the one kept in this database's settings, not
  // "other".
  EXPECT_EQ(stamp.MS, now() + 5000);
  EXPECT_EQ(stamp.Counter, 4);
  EXPECT_EQ(stamp.Node, text("SELECT value FROM settings WHERE key = 'sync_node_id'"));
  const auto fields = nlohmann::json::parse(r.text(3));
  std::set<std::string> keys;
  for (const auto& [k, v] : fields.items()) {
    keys.insert(k);
    EXPECT_EQ(v.get<std::string>(), stamp.String()) << k;
  }
  // Equality of the sets catches a missing key as well as an extra one; the count of 16 also
  // catches a change to the key list itself.
  EXPECT_EQ(keys, std::set<std::string>(kFieldHLCKeys.begin(), kFieldHLCKeys.end()));
  EXPECT_EQ(keys.size(), 16u);
  EXPECT_EQ(r.int64(4), 1);
  EXPECT_EQ(r.text(5).size(), 21u);
}

TEST_F(TreeInsertTest, GivesANewUuidAndDefaultPointsOnlyWhereMissing) {
  struct Case {
    std::string uuid;
    double points;
    bool pointsGiven;
    int64_t createdAt;
    int64_t wantCenti;
    double wantPoints;
  };
  // Zero points mean the default of 0.1 unless PointsGiven says the zero is meant. 0.125 is 12.5
  // hundredths and is stored as 13, while the record keeps 0.125.
  const std::vector<Case> cases = {
      {"", 0, false, 0, 10, 0.1},
      {"zero-given", 0, true, 0, 0, 0},
      {"mine", 2.5, false, 1700000000000, 250, 2.5},
      {"half", 0.125, false, 0, 13, 0.125},  // halves away from zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uuid);
    domain::Task t = titled("t", c.uuid);
    t.Points = c.points;
    t.PointsGiven = c.pointsGiven;
    t.CreatedAt = c.createdAt;
    Must(create(t, "", std::nullopt, 0));
    if (c.uuid.empty())
      EXPECT_EQ(t.UUID.size(), 21u);
    else
      EXPECT_EQ(t.UUID, c.uuid);
    EXPECT_DOUBLE_EQ(t.Points, c.wantPoints);
    const OwnedRow r = row("SELECT points_centi, created_at, updated_at FROM tasks WHERE uuid = ?", {t.UUID});
    EXPECT_EQ(r.int64(0), c.wantCenti);
    // A creation time of 0 counts as not given and becomes now; updated_at is now even for a task
    // with an older creation time.
    EXPECT_EQ(r.int64(1), c.createdAt ? c.createdAt : now());
    EXPECT_EQ(r.int64(2), now());
  }
}

TEST_F(TreeInsertTest, ChildTakesTheArchiveStateOfItsParent) {
  add(aTask("R"));
  add(aTask("live").under("R", "R", 1).numbered(1));
  add(aTask("shelved").under("R", "R", 1).numbered(2).archived());
  struct Case {
    std::string parent;
    int64_t want;
  };
  // A parent without a task row is no error here: the child is created unarchived.
  for (const Case& c : std::vector<Case>{{"live", 0}, {"shelved", 1}, {"no-task-row", 0}}) {
    SCOPED_TRACE(c.parent);
    logs_->clear();
    domain::Task t = titled("child");
    Must(create(t, "R", c.parent, 2));
    EXPECT_EQ(integer("SELECT is_archive FROM tasks WHERE uuid = ?", {t.UUID}), c.want);
    // One log line when the state is inherited, none otherwise, so want serves as the expected
    // count. The log is cleared per case because it gathers lines.
    EXPECT_EQ(logs_->with("CreateTreeTask inherited archive from parent").size(), static_cast<size_t>(c.want));
  }
}

TEST_F(TreeInsertTest, LinksThePredecessorUnderTheTasksStamp) {
  add(aTask("R"));
  add(aTask("before").under("R", "R", 1).numbered(1));
  domain::Task t = titled("after");
  Must(create(t, "R", "R", 1, {repository::LinkPredecessor("before")}));
  const OwnedRow task = row("SELECT hlc_ms, hlc_counter, hlc_node, sync_change_id FROM tasks WHERE uuid = ?", {t.UUID});
  const OwnedRow dep =
      row("SELECT depends_on_uuid, type, created_at, updated_at, hlc_ms, hlc_counter, hlc_node, sync_state, "
          "sync_change_id, deleted_at_ms, length(uuid) FROM task_dependencies WHERE task_uuid = ?",
          {t.UUID});
  EXPECT_EQ(dep.text(0), "before");
  EXPECT_EQ(dep.text(1), "FS");
  EXPECT_EQ(dep.int64(2), now());
  EXPECT_EQ(dep.int64(3), now());
  // Columns 4 to 6 of the link line up with columns 0 to 2 of the task; keep both SELECT lists in
  // step.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(dep.value(4 + i), task.value(i)) << "same stamp, part " << i;
  EXPECT_EQ(dep.int64(7), 1);
  EXPECT_EQ(dep.text(8).size(), 21u);
  EXPECT_NE(dep.text(8), task.text(3)) << "a change id of its own";
  EXPECT_TRUE(dep.isNull(9));
  EXPECT_EQ(dep.int64(10), 21);
}

TEST_F(TreeInsertTest, FailedStepLeavesNeitherTaskNorTreeRow) {
  add(aTask("R"));
  add(aTask("before").under("R", "R", 1).numbered(1));
  addEdge("X", "before");  // the pair exists already: the link cannot be inserted
  // The uuid is fixed in advance so that the edge above can claim the pair. The refused link must
  // take the new task row and tree row with it, which the two counts below check.
  domain::Task t = titled("after", "X");
  auto st = create(t, "R", "R", 1, {repository::LinkPredecessor("before")});
  ASSERT_FALSE(st);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE uuid = 'X'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tree WHERE task_uuid = 'X'"), 0);
  const auto failed = logs_->with("task_repo create tree task link predecessor failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_THAT(failed[0], HasSubstr("predecessor_uuid=before"));
}

TEST_F(TreeInsertTest, RollUpAfterCreationStampsOnlyTheRolledUpFieldsLater) {
  domain::Task root = titled("root");
  Must(create(root, "", std::nullopt, 0));
  domain::Task parent = titled("parent");
  Must(create(parent, root.UUID, root.UUID, 1));
  domain::Task a = titled("a"), b = titled("b");
  Must(create(a, root.UUID, parent.UUID, 2));
  Must(create(b, root.UUID, parent.UUID, 2));
  exec("UPDATE tasks SET status = 2 WHERE uuid = ?", {a.UUID});
  const auto created = nlohmann::json::parse(text("SELECT field_hlc FROM tasks WHERE uuid = ?", {parent.UUID}));

  Must(repo_->SyncParentStats(ctx(), parent.UUID));
  const auto after = nlohmann::json::parse(text("SELECT field_hlc FROM tasks WHERE uuid = ?", {parent.UUID}));
  const std::set<std::string> rolled(kParentStatsStampKeys.begin(), kParentStatsStampKeys.end());
  // Creation gave all fields one stamp, so the title's stands for each of them.
  const domain::HLC before = domain::ParseHLC(ctx(), created["title"].get<std::string>()).value();
  for (const auto& [k, v] : after.items()) {
    if (!rolled.contains(k)) {
      EXPECT_EQ(v, created[k]) << k;
      continue;
    }
    const domain::HLC h = domain::ParseHLC(ctx(), v.get<std::string>()).value();
    EXPECT_GT(h.Compare(ctx(), before), 0) << k;
  }
  // The roll-up renews some stamps without dropping the keys it does not touch.
  EXPECT_EQ(after.size(), 16u);
  const OwnedRow p = row("SELECT status, points_centi, progress FROM tasks WHERE uuid = ?", {parent.UUID});
  EXPECT_EQ(p.int64(0), 0);
  // Both children have the default 0.1 points, and 10 + 10 = 20 hundredths. One of the two has
  // status 2, which makes the progress 0.5 and leaves the parent's status at 0.
  EXPECT_EQ(p.int64(1), 20);
  EXPECT_DOUBLE_EQ(p.real(2), 0.5);
}

}  // namespace
}  // namespace vostrel::sqlite::testing
