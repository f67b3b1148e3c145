// The pull inside whole runs: the page checks, the cursors kept after a
// failure, and the field merge of pulled tasks with local ones.
#include <fmt/format.h>

#include "core/repository/errors.h"
#include "tests/core/sync/run_fixture.h"

namespace vostrel::sync::testing {
namespace {

using fakes::Json;

// Runs whole pull-only syncs against scripted pages and then checks the stored cursors, the rows
// and the reported events. SetUp adds a synced root and marks the owner and the maintenance step
// as settled, so a test's sync starts directly with its own pages. Pages are scripted in the order
// in which the pull will ask for them, and each sync continues from the cursor that the settings
// hold.
class PullTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    add(aTask("R"));  // a synced root: no bootstrap
    set("sync_last_owner", account);
    set("sync_entity_maintenance_v1_done", "1");
  }
};

TEST_F(PullTest, PageSequenceChecks) {
  struct Case {
    const char* name;
    std::vector<int64_t> seqs;
    int64_t next;
    std::string error;  // "" = accepted
  };
  // All cases start from cursor 10. A page may move it up to its own largest seq: with rows 11 and
  // 12, next 12 is accepted and 13 is refused, since the cursor would skip a row that was not
  // received. Without rows only 10 itself is accepted.
  const std::vector<Case> cases = {
      {"next past the largest seq", {11, 12}, 13, "越过本批最大 seq=12"},
      {"next at the largest seq", {11, 12}, 12, ""},
      {"empty page that stays", {}, 10, ""},
      {"empty page that moves", {}, 11, "空批不该推进游标"},
      {"cursor moving back", {}, 9, "小于请求的 since_seq=10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set("sync_last_seq", "10");
    Json tasks = Json::array();
    for (int64_t s : c.seqs) tasks.push_back(pulled(fmt::format("p{}", s), s, "t", 1718000000000 + s));
    scriptPull(page(tasks, c.next));
    auto out = sync({.PullOnly = true});
    if (c.error.empty()) {
      EXPECT_TRUE(out.ok()) << out.Err->message();
      EXPECT_EQ(setting("sync_last_seq"), std::to_string(c.next));
    } else {
      ASSERT_FALSE(out.ok());
      EXPECT_NE(out.Err->message().find(c.error), std::string::npos) << out.Err->message();
      EXPECT_EQ(setting("sync_last_seq"), "10") << "a refused page moves no cursor";
    }
  }
}

TEST_F(PullTest, EmptyCommentPageClaimingMoreStops) {
  Json p = page(Json::array(), 0);
  p["comment_supported"] = true;
  p["comments"] = Json::array();
  // Claims more comments while giving none and leaving the cursor at 0, so asking again would
  // bring the same answer.
  p["comment_has_more"] = true;
  p["comment_next_seq"] = 0;
  scriptPull(p);
  auto out = sync({.PullOnly = true});
  ASSERT_FALSE(out.ok());
  EXPECT_NE(out.Err->message().find("comment_has_more"), std::string::npos);
  EXPECT_EQ(fake.count("Task.Pull"), 1u) << "no spinning up to the page limit";
}

TEST_F(PullTest, ServerWithoutEdgesLeavesTheEdgeCursor) {
  set("sync_last_edge_seq", "4");
  // This page says nothing about edges or logs, unlike an answer that supports them and has no
  // rows. The pull reports both as unsupported and keeps the stored edge cursor at 4.
  scriptPull(page(Json::array(), 0));
  auto res = syncOk({.PullOnly = true});
  EXPECT_TRUE(res.EdgeSyncUnsupported);
  EXPECT_TRUE(res.LogSyncUnsupported);
  EXPECT_EQ(setting("sync_last_edge_seq"), "4");
}

TEST_F(PullTest, AFailedFourthPageKeepsTheFirstThree) {
  for (int i = 1; i <= 3; ++i)
    scriptPull(page(Json::array({pulled(fmt::format("p{}", i), i, "t", 1718000000000 + i)}), i, true));
  fake.script("Task.Pull", fakes::Reply::Code(1, "page four broke"));
  auto out = sync({.PullOnly = true});
  ASSERT_FALSE(out.ok());
  // A failed run still carries its result, so the caller can see the three pages that were saved.
  ASSERT_TRUE(out.Result);
  EXPECT_EQ(out.Result->NextSeq, 3);
  EXPECT_EQ(out.Result->Pulled, 3);
  EXPECT_FALSE(out.Result->PullCompleted);
  EXPECT_EQ(setting("sync_last_seq"), "3");
  EXPECT_EQ(setting("sync_last_pull_at_ms"), "<missing>") << "an unfinished pull is not the last pull";
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE uuid IN ('p1','p2','p3')"), 3);
}

TEST_F(PullTest, AFailureMidPageKeepsTheRowsBeforeIt) {
  // A root of the same tree holding number 5 makes the pulled #5 fail.
  exec("UPDATE task_tree SET display_id = 5 WHERE task_uuid = 'R'");
  scriptPull(page(Json::array({pulled("a", 1, "a", 1718000000001)}), 1, true));
  Json second = page(Json::array({pulled("b", 2, "b", 1718000000002), pulled("c", 3, "c", 1718000000003)}), 3);
  // Gives the second row, "c", the number that R already holds, so the failure comes after "b" has
  // been written.
  second["tasks"][1]["display_id"] = 5;
  second["comment_supported"] = true;
  second["comments"] = Json::array();
  second["comment_next_seq"] = 7;
  scriptPull(second);
  auto out = sync({.PullOnly = true});
  ASSERT_FALSE(out.ok());
  EXPECT_TRUE(out.Err->is(repository::ErrRemoteDisplayConflict));
  // The second page offered 3, but the cursor stays at 1 because the page was not finished. The
  // next pull asks from 1 again and meets "b" a second time, so applying a row twice has to be
  // harmless.
  EXPECT_EQ(setting("sync_last_seq"), "1") << "the task cursor of the first page";
  EXPECT_EQ(setting("sync_last_comment_seq"), "7") << "the comments of the page were applied first";
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE uuid = 'b'"), 1) << "rows before the failure stay";
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE uuid = 'c'"), 0);
}

TEST_F(PullTest, PulledFieldsMergeByStamp) {
  add(aTask("t").titled("local").under("R", "R", 1).numbered(3).stamped(1718000002000, 0, "dev00001",
                                                                        R"({"title":"1718000002000.0.dev00001"})"));
  // The pulled title is stamped one second before the local one (…1000 against …2000), so the row
  // arrives but its title loses.
  scriptPull(page(Json::array({pulled("t", 1, "older", 1718000001000)}), 1));
  syncOk({.PullOnly = true});
  EXPECT_EQ(text("SELECT title FROM tasks WHERE uuid = 't'"), "local") << "the local stamp is newer";

  Json tie = pulled("t", 2, "remote", 1718000002000);
  // Copies the local stamp whole, with counter and node, so that neither side is newer. Equal
  // milliseconds alone would leave the rest of the stamp to decide.
  tie["field_hlc"]["title"] = "1718000002000.0.dev00001";
  scriptPull(page(Json::array({tie}), 2));
  syncOk({.PullOnly = true});
  EXPECT_EQ(text("SELECT title FROM tasks WHERE uuid = 't'"), "remote") << "a tie goes to the server";
}

TEST_F(PullTest, ANewTaskTakesDefaultsAndTheServerNumber) {
  Json t = pulled("n", 1, "new", 1718000001000);
  t["display_id"] = 4;
  scriptPull(page(Json::array({t}), 1));
  syncOk({.PullOnly = true});
  EXPECT_EQ(count("SELECT points_centi FROM tasks WHERE uuid = 'n'"), 10);
  // State 1 is what marks a row as pending, so 0 keeps a task that was just pulled from being
  // pushed back.
  EXPECT_EQ(count("SELECT sync_state FROM tasks WHERE uuid = 'n'"), 0);
  EXPECT_EQ(count("SELECT display_id FROM task_tree WHERE task_uuid = 'n'"), 4);
  // The number came from the server, so it is not marked as one given out offline.
  EXPECT_EQ(count("SELECT did_offline FROM task_tree WHERE task_uuid = 'n'"), 0);
}

TEST_F(PullTest, APurgedTaskLeavesNothingBehind) {
  add(aTask("gone").under("R", "R", 1).numbered(2));
  Json t = pulled("gone", 1, "x", 1718000001000);
  t["purged_at_ms"] = 1718000001000;
  scriptPull(page(Json::array({t}), 1));
  syncOk({.PullOnly = true});
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE uuid = 'gone'"), 0);
  // The tree row is checked as well, since it is kept in a table of its own and could outlive the
  // task.
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tree WHERE task_uuid = 'gone'"), 0);
}

TEST_F(PullTest, PagesReportAsBatches) {
  scriptPull(page(Json::array(), 0));
  syncOk({.PullOnly = true});
  auto batches = eventsOf("sync_batch", "pull");
  // Even an empty page is reported as one batch, with `rows` present as an empty array, so a
  // listener need not handle a missing key.
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_TRUE(batches[0].payload["rows"].is_array());
  EXPECT_TRUE(batches[0].payload["rows"].empty());
  EXPECT_FALSE(batches[0].payload.contains("has_more"));
  EXPECT_EQ(eventsOf("sync_phase", "pull").size(), 1u);
}

}  // namespace
}  // namespace vostrel::sync::testing
