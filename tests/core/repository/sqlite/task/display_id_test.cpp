#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/core/repository/sqlite/task/fixture.h"

namespace vostrel::sqlite::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class DisplayIDTest : public TaskRepoTest {
 protected:
  // A root "R" whose children hold the given numbers (a negative one marks a
  // deleted task holding the absolute number).
  void rootWith(const std::vector<int64_t>& numbers) {
    add(aTask("R"));
    int i = 0;
    for (int64_t n : numbers) {
      auto t = aTask(fmt::format("n{}", i++)).under("R", "R", 1).numbered(n < 0 ? -n : n);
      if (n < 0) t.deleted();
      add(t);
    }
  }
  base::Result<DisplayRange> allocate(int64_t n) {
    base::Result<DisplayRange> out = DisplayRange{};
    Must(db_->transaction(ctx(), [&](Tx& tx) -> base::Status {
      out = repo_->allocator().Allocate(ctx(), tx, "R", n);
      return {};
    }));
    return out;
  }
};

TEST_F(DisplayIDTest, AllocatesTheSmallestFreeRun) {
  // The numbers of "R" (negative: held by a deleted task), the provisional
  // ones minted offline, the numbers whose tree rows are then removed (as a
  // purge or a move out of the root frees them), and the run wanted.
  struct Case {
    std::string name;
    std::vector<int64_t> used;
    int64_t n;
    DisplayRange want;
    std::vector<int64_t> offline = {};
    std::vector<int64_t> freed = {};
  };
  std::vector<int64_t> dense;
  for (int64_t k = 1; k <= 50; ++k) dense.push_back(k);
  const std::vector<Case> cases = {
      {"empty root", {}, 3, {1, 3}},
      {"first gap", {1, 2, 3, 5}, 1, {4, 4}},
      {"a gap too narrow", {1, 2, 3, 5}, 2, {6, 7}},
      {"gap at the start", {2, 3}, 1, {1, 1}},
      {"a deleted task's number stays taken", {1, -2}, 1, {3, 3}},
      {"a wide first gap", {4, 9}, 3, {1, 3}},
      {"the second gap", {2, 6}, 3, {3, 5}},
      {"dense", dense, 1, {51, 51}},
      {"dense, a run", dense, 4, {51, 54}},
      {"the cloud's gap held offline", {1, 2, 4}, 1, {5, 5}, {3}},
      {"offline numbers in the cloud's gaps", {1, 5}, 1, {4, 4}, {2, 3}},
      {"a run around an offline number", {1, 9}, 3, {5, 7}, {4}},
      {"offline numbers only", {}, 2, {3, 4}, {1, 2}},
      {"offline numbers past the cloud's", {1, 2}, 1, {5, 5}, {3, 4}},
      {"an offline number after a gap", {1, 2}, 2, {3, 4}, {5}},
      {"a freed number", {1, 2, 3, 4}, 1, {2, 2}, {}, {2}},
      {"freed numbers side by side", {1, 2, 3, 4, 5, 6}, 2, {3, 4}, {}, {3, 4}},
      {"freed numbers too few", {1, 2, 3, 4, 5}, 3, {6, 8}, {}, {2, 4}},
      {"a freed number beside a gap", {1, 2, 3, 5, 6}, 2, {3, 4}, {}, {3}},
      {"a freed offline number", {1}, 1, {2, 2}, {2, 3}, {2}},
      {"every number freed", {1, 2}, 2, {1, 2}, {}, {1, 2}},
  };
  for (const Case& c : cases) {
    // The free runs kept with the tree rows answer; without them (a root the
    // runs do not cover) the walk over the numbers gives the same.
    for (const bool runsKept : {true, false}) {
      exec("DELETE FROM tasks");
      exec("DELETE FROM task_tree");
      exec("DELETE FROM task_number_gaps");
      rootWith(c.used);
      int i = 0;
      for (int64_t k : c.offline)
        add(aTask(fmt::format("off{}", i++)).under("R", "R", 1).numbered(k, /*offline*/ 1).pending());
      add(aTask("S"));
      add(aTask("other").under("S", "S", 1).numbered(c.want.Start));  // another root's numbers do not count
      for (int64_t k : c.freed)
        exec(fmt::format("DELETE FROM task_tree WHERE root_task_uuid = 'R' AND display_id = {}", k));
      if (!runsKept) exec("DELETE FROM task_number_gaps");
      logs_->clear();
      EXPECT_EQ(Must(allocate(c.n)), c.want) << c.name << " n=" << c.n << (runsKept ? "" : ", no free runs");
      if (runsKept) {
        EXPECT_TRUE(logs_->with("walking the numbers").empty()) << c.name << ": the runs answer";
      }
    }
  }
  for (int64_t bad : {0, -1}) {
    auto r = allocate(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), fmt::format("allocate display id: n must be > 0, got {}", bad));
  }
}

TEST_F(DisplayIDTest, FreeRunsThatDisagreeWithTheTreeRowsGiveTheSameNumbers) {
  // Runs spoilt after the numbers 2 and 3 of "R" were written, and whether
  // the allocator must then walk the numbers instead.
  struct Case {
    std::string name;
    std::string spoil;
    int64_t n;
    DisplayRange want;
    bool walks;
  };
  const std::vector<Case> cases = {
      {"a run over held numbers",
       "UPDATE task_number_gaps SET last_id = 5 WHERE root_task_uuid = 'R' AND first_id = 1",
       1,
       {1, 1},
       false},
      {"a run claims a held number", "INSERT INTO task_number_gaps VALUES ('R', 2, 2)", 1, {1, 1}, false},
      {"no runs for a numbered root", "DELETE FROM task_number_gaps WHERE root_task_uuid = 'R'", 1, {1, 1}, true},
      {"the open run missing",
       "DELETE FROM task_number_gaps WHERE root_task_uuid = 'R' AND first_id = 4",
       2,
       {4, 5},
       true},
      {"a run ending before it starts",
       "UPDATE task_number_gaps SET last_id = 0 WHERE root_task_uuid = 'R' AND first_id = 1",
       1,
       {1, 1},
       true},
  };
  for (const Case& c : cases) {
    exec("DELETE FROM tasks");
    exec("DELETE FROM task_tree");
    exec("DELETE FROM task_number_gaps");
    rootWith({2, 3});
    exec(c.spoil);
    logs_->clear();
    EXPECT_EQ(Must(allocate(c.n)), c.want) << c.name;
    EXPECT_EQ(logs_->with("walking the numbers").size(), c.walks ? 1u : 0u) << c.name;
  }
}

TEST_F(DisplayIDTest, AssignedNumbersFillGapsThenGrow) {
  rootWith({2, 3});
  auto next = [&] {
    int64_t got = 0;
    Must(db_->transaction(ctx(), [&](Tx& tx) -> base::Status {
      got = Must(repo_->assignDisplayID(ctx(), tx, "R"));
      static int k = 0;
      add(aTask(fmt::format("new{}", k++)).under("R", "R", 1).numbered(got));
      return {};
    }));
    return got;
  };
  EXPECT_EQ(next(), 1);
  EXPECT_EQ(next(), 4);
}

class ProvisionalTest : public DisplayIDTest {
 protected:
  std::optional<int64_t> provisional(int64_t depth, int64_t createdAt) {
    std::optional<int64_t> out;
    Must(db_->transaction(ctx(), [&](Tx& tx) -> base::Status {
      out = Must(repo_->provisionalDisplayID(ctx(), tx, "R", depth, createdAt));
      return {};
    }));
    return out;
  }
};

TEST_F(ProvisionalTest, NoNumberWithoutAnEarlierConsumer) {
  rootWith({1, 2});
  add(aTask("synced").under("R", "R", 1).created(100));                          // not pending
  add(aTask("numbered").under("R", "R", 1).numbered(7).pending().created(100));  // a cloud number
  add(aTask("later").under("R", "R", 1).pending().created(900));                 // created after
  EXPECT_EQ(provisional(1, 500), std::nullopt);
}

TEST_F(ProvisionalTest, CountsOnlyConsumersThatPrecedeTheNewTask) {
  // Cloud numbers 1, 2, 4; an earlier consumer already holds provisional 3.
  rootWith({1, 2, 4});
  add(aTask("p1").under("R", "R", 1).numbered(3, /*offline*/ 1).pending().created(100));
  // Deeper but older: makes the probe true, yet is not counted.
  add(aTask("deep").under("R", "R", 3).pending().created(50));
  EXPECT_EQ(provisional(1, 500), std::optional<int64_t>(5)) << "k = 1: KthFree gives 5, which is free";
  EXPECT_EQ(provisional(3, 500), std::optional<int64_t>(6)) << "k = 2: 6";
}

TEST_F(ProvisionalTest, WalksTheRootsNumbersOnlyAsFarAsTheAnswer) {
  // Cloud numbers of "R" (negative: held by a deleted task), provisional
  // numbers held by consumers created before the new task and after it, and
  // the number wanted for a depth-1 task created at 500.
  struct Case {
    std::string name;
    std::vector<int64_t> cloud;
    std::vector<std::optional<int64_t>> earlier;
    std::vector<int64_t> later;
    int64_t want;
    bool deepConsumer = false;  // an older consumer deeper down: a number is due, yet none precede
  };
  std::vector<int64_t> dense;
  for (int64_t n = 1; n <= 40; ++n) dense.push_back(n);
  std::vector<int64_t> earlyGap = {1};
  for (int64_t n = 3; n <= 60; ++n) earlyGap.push_back(n);
  const std::vector<Case> cases = {
      {"dense root", dense, {std::nullopt}, {}, 42},
      {"gap early, numbers after it", earlyGap, {std::nullopt}, {}, 61},
      {"the walk stops at the first gap", earlyGap, {}, {}, 2, true},
      {"no earlier consumer", earlyGap, {}, {}, 0},
      {"gaps", {1, 2, 4, 7, 8}, {std::nullopt}, {}, 5},
      {"an earlier consumer holds a gap", {1, 2, 4, 7, 8}, {3, std::nullopt}, {}, 6},
      {"later consumers' numbers are skipped", {1, 2}, {std::nullopt}, {4, 5}, 6},
      {"a skipped run ends at a cloud number", {1, 2, 7}, {std::nullopt}, {4, 5, 6}, 8},
      {"a deleted task's number stays taken", {1, -2, 3}, {std::nullopt}, {}, 5},
  };
  for (const Case& c : cases) {
    exec("DELETE FROM tasks");
    exec("DELETE FROM task_tree");
    rootWith(c.cloud);
    add(aTask("S"));
    add(aTask("other").under("S", "S", 1).numbered(3));  // another root's numbers do not count
    if (c.deepConsumer) add(aTask("deep").under("R", "R", 3).pending().created(50));
    int i = 0;
    for (const auto& n : c.earlier) {
      auto t = aTask(fmt::format("e{}", i++)).under("R", "R", 1).pending().created(100);
      if (n) t.numbered(*n, /*offline*/ 1);
      add(t);
    }
    for (int64_t n : c.later)
      add(aTask(fmt::format("l{}", i++)).under("R", "R", 1).numbered(n, /*offline*/ 1).pending().created(900));
    // The free runs kept with the tree rows answer; without them (a root the
    // runs do not cover) the walk over the numbers gives the same.
    for (const bool runsKept : {true, false}) {
      if (!runsKept) exec("DELETE FROM task_number_gaps");
      const auto got = provisional(1, 500);
      const std::string name = c.name + (runsKept ? "" : ", no free runs");
      if (c.want == 0) {
        EXPECT_EQ(got, std::nullopt) << name << ": no earlier consumer, no number";
        continue;
      }
      EXPECT_EQ(got, std::optional<int64_t>(c.want)) << name;
    }
  }
}

TEST_F(ProvisionalTest, FreeRunsThatGiveAHeldNumberAreNotTrusted) {
  rootWith({1, 2, 4});
  add(aTask("p1").under("R", "R", 1).pending().created(100));
  exec("UPDATE task_number_gaps SET first_id = 1 WHERE root_task_uuid = 'R' AND first_id = 3");
  EXPECT_EQ(provisional(1, 500), std::optional<int64_t>(5)) << "the runs say 2, a cloud number: walk instead";
  EXPECT_EQ(logs_->with("task_repo free number runs disagree with the tree rows").size(), 1u);
}

TEST_F(DisplayIDTest, RepairNumbersAfterTheRootsHighest) {
  rootWith({1, 7});
  add(aTask("a").under("R", "R", 2));
  add(aTask("b").under("R", "R", 1).pending());
  add(aTask("gone").under("R", "R", 1).deleted());
  add(aTask("S"));
  exec("UPDATE task_tree SET display_id = NULL WHERE task_uuid = 'S'");  // roots are never candidates
  EXPECT_EQ(Must(repo_->FixOrphanDisplayIDs(ctx(), false)), 2);
  EXPECT_EQ(integer("SELECT display_id FROM task_tree WHERE task_uuid = 'b'"), 8) << "depth 1 first";
  EXPECT_EQ(integer("SELECT display_id FROM task_tree WHERE task_uuid = 'a'"), 9);
  EXPECT_TRUE(row("SELECT display_id FROM task_tree WHERE task_uuid = 'gone'").isNull(0));
  EXPECT_TRUE(row("SELECT display_id FROM task_tree WHERE task_uuid = 'S'").isNull(0));
  EXPECT_EQ(integer("SELECT did_offline FROM task_tree WHERE task_uuid = 'b'"), 0);
  EXPECT_EQ(integer("SELECT sync_state FROM tasks WHERE uuid = 'b'"), 1);
  EXPECT_EQ(logs_->with("FixOrphanDisplayIDs: root repaired").size(), 1u);
  EXPECT_EQ(Must(repo_->FixOrphanDisplayIDs(ctx(), false)), 0);
  EXPECT_EQ(logs_->with("FixOrphanDisplayIDs: nothing to repair").size(), 1u);
}

TEST_F(DisplayIDTest, CloudModeOnlyCounts) {
  rootWith({1});
  add(aTask("clean1").under("R", "R", 1));
  add(aTask("clean2").under("R", "R", 2));
  add(aTask("pend").under("R", "R", 1).pending());
  auto other = aTask("blocked").under("R", "R", 1);
  other.syncState = 2;
  add(other);
  EXPECT_EQ(Must(repo_->FixOrphanDisplayIDs(ctx(), true)), 2) << "synced rows without a number";
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tree WHERE display_id IS NULL"), 4) << "nothing written";
  const auto line = logs_->with("FixOrphanDisplayIDs: cloud mode, count only");
  ASSERT_EQ(line.size(), 1u);
  EXPECT_THAT(line[0], HasSubstr("candidates=2"));
  EXPECT_THAT(line[0], HasSubstr("clean=2"));
  EXPECT_THAT(line[0], HasSubstr("pending=1"));
  EXPECT_THAT(line[0], HasSubstr("other=1"));

  NullDisplayCounts counts;
  Must(repo_->countNullDisplayBySyncState(ctx(), counts));
  EXPECT_EQ(counts.bySyncState, (std::map<int64_t, int64_t>{{-1, 1}, {0, 2}, {1, 1}}));
  EXPECT_EQ(counts.sample.size(), 3u);
}

}  // namespace
}  // namespace vostrel::sqlite::testing
