// Whole runs: the options and their bounds, the guards that refuse or skip a
// run, the dry run, the root bootstrap and the seed.
#include "core/cloud/errors.h"
#include "core/repository/errors.h"
#include "tests/core/sync/run_fixture.h"

namespace vostrel::sync::testing {
namespace {

using fakes::Json;

TEST_F(RunTest, PageLimitIsBounded) {
  // Zero and negative limits give the default of 200, 1000 is cut to 500, and 350 passes
  // unchanged.
  const std::vector<std::pair<int, int64_t>> cases = {{0, 200}, {-3, 200}, {1000, 500}, {350, 350}};
  for (const auto& [given, sent] : cases) {
    fake.clearCalls();
    syncOk({.PullOnly = true, .Limit = given});
    auto pulls = fake.calls("Task.Pull");
    ASSERT_EQ(pulls.size(), 1u);
    EXPECT_EQ(pulls[0].params["limit"], sent) << given;
  }
}

TEST_F(RunTest, PushOnlyWithPullOnlyIsRefusedBeforeAnyCall) {
  auto out = sync({.PushOnly = true, .PullOnly = true});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.Err->message(), "--push-only 与 --pull-only 只能二选一");
  EXPECT_FALSE(out.Result);
  EXPECT_EQ(fake.count(), 0u);
}

TEST_F(RunTest, RestoreRoundGuard) {
  struct Case {
    int64_t activityAgo;
    bool restoreRound;
    bool skipped;
  };
  // The guard holds a run while import activity is less than 300000 ms old: 299999 skips, 300000
  // runs. Activity 1000 ms in the future does not hold it, and a restore round passes even with
  // activity 1000 ms ago.
  for (const Case& c : std::vector<Case>{{299999, false, true}, {300000, false, false}, {-1000, false, false},
                                         {1000, true, false}}) {
    fake.clearCalls();
    set("offline_import_state", "merging");
    set("offline_import_activity_ms", std::to_string(now() - c.activityAgo));
    auto res = syncOk({.PullOnly = true, .RestoreRound = c.restoreRound});
    EXPECT_EQ(fake.count("Task.Pull"), c.skipped ? 0u : 1u) << c.activityAgo;
    EXPECT_TRUE(res.RejectedReasons.empty());
  }
}

TEST_F(RunTest, IdentityChecks) {
  // An empty account from the guard is a mismatch with the local user; a failing guard, below,
  // passes its own message through.
  svc->SetAccountGuard([](const base::Ctx&) -> base::Result<std::string> { return std::string(); });
  auto other = sync();
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.Err->message(), "本地身份与登录账号不一致，拒绝同步");
  EXPECT_FALSE(other.Result);

  svc->SetAccountGuard([](const base::Ctx&) -> base::Result<std::string> { return base::Fail("未登录"); });
  EXPECT_EQ(sync().Err->message(), "未登录");
  // The guard still fails here, yet the message is about the empty uuid, so the local user is
  // checked before the guard's answer counts.
  user->uuid.clear();
  EXPECT_EQ(sync().Err->message(), "当前用户 uuid 为空，拒绝同步");
  EXPECT_EQ(fake.count(), 0u);
}

TEST_F(RunTest, DryRunWritesNothing) {
  add(aTask("R"));
  addPending(aTask("c1").titled("one").under("R", "R", 1));
  auto res = syncOk({.DryRun = true});
  ASSERT_EQ(res.Pending.size(), 1u);
  EXPECT_EQ(res.Pending[0].Title, "one");
  EXPECT_FALSE(res.Truncated);
  EXPECT_EQ(fake.count(), 0u);
  // "<missing>" is what setting() gives for an absent key, so not even the maintenance mark may be
  // written by a dry run.
  EXPECT_EQ(setting("sync_entity_maintenance_v1_done"), "<missing>");
  EXPECT_EQ(setting("sync_last_seq"), "<missing>");
  EXPECT_EQ(pendingCount(), 1);
}

TEST_F(RunTest, AFailedPushStillPulls) {
  add(aTask("R"));
  addPending(aTask("c1").under("R", "R", 1));
  // Code 1 is a final refusal, so the push ends after one send and the run goes on to the pull.
  fake.script("Task.Push", fakes::Reply::Code(1, "push refused"));
  fake.script("Task.Pull", fakes::Reply::Ok({{"tasks", Json::array({pulled("p1", 1, "from cloud", 1718000001000)})},
                                             {"next_seq", 1},
                                             {"edge_supported", false},
                                             {"log_supported", false},
                                             {"comment_supported", false},
                                             {"owner_task_count_supported", true},
                                             {"owner_task_count", 1}}));
  auto out = sync();
  ASSERT_FALSE(out.ok());
  EXPECT_NE(out.Err->message().find("push refused"), std::string::npos);
  // The error and the result come back together; the cursor is also stored, so the next run does
  // not ask for p1 again.
  ASSERT_TRUE(out.Result);
  EXPECT_EQ(out.Result->Pulled, 1);
  EXPECT_EQ(out.Result->NextSeq, 1);
  EXPECT_TRUE(out.Result->PullCompleted);
  EXPECT_TRUE(out.Result->CloudTasksSupported);
  EXPECT_EQ(setting("sync_last_seq"), "1");
}

TEST_F(RunTest, APushFailureAndAPullFailureAreJoined) {
  add(aTask("R"));
  addPending(aTask("c1").under("R", "R", 1));
  fake.script("Task.Push", fakes::Reply::Code(1, "push refused"));
  fake.script("Task.Pull", fakes::Reply::Code(1, "pull refused"));
  auto out = sync();
  ASSERT_FALSE(out.ok());
  // The push error comes first, then the pull error, each with its own prefix and a newline
  // between them.
  EXPECT_EQ(out.Err->message(), "服务端拒绝: push refused\n服务端拒绝: pull refused");
}

TEST_F(RunTest, EntityMaintenanceResetsTwoCursorsOnce) {
  set("sync_last_owner", account);
  set("sync_last_changelog_seq", "9");
  set("sync_last_comment_seq", "9");
  // The pull fails on purpose, so a cursor of 0 afterwards shows the reset does not depend on a
  // completed pull. The stored owner is this account, which rules out the reset for a changed
  // owner.
  fake.script("Task.Pull", fakes::Reply::Code(1, "stop before the pull writes"));
  (void)sync({.PullOnly = true});
  EXPECT_EQ(setting("sync_last_changelog_seq"), "0");
  EXPECT_EQ(setting("sync_entity_maintenance_v1_done"), "1");
  set("sync_last_changelog_seq", "5");
  fake.script("Task.Pull", fakes::Reply::Code(1, "again"));
  (void)sync({.PullOnly = true});
  EXPECT_EQ(setting("sync_last_changelog_seq"), "5");
}

TEST_F(RunTest, CursorsOfAnotherOwnerReadAsZero) {
  set("sync_last_owner", "someone-else");
  set("sync_last_seq", "40");
  set("sync_last_edge_seq", "40");
  set("sync_entity_maintenance_v1_done", "1");
  // The maintenance mark is already set, so the zeros sent below come from the owner change alone;
  // the new owner is then recorded.
  syncOk({.PullOnly = true});
  auto pulls = fake.calls("Task.Pull");
  ASSERT_EQ(pulls.size(), 1u);
  EXPECT_EQ(pulls[0].params["since_seq"], 0);
  EXPECT_EQ(pulls[0].params["edge_since_seq"], 0);
  EXPECT_EQ(setting("sync_last_owner"), account);
  EXPECT_EQ(logs_->with("sync: owner 变了，边游标重置为 0").size(), 1u);
}

TEST_F(RunTest, BadCursorValuesReadAsZero) {
  set("sync_last_owner", account);
  set("sync_last_seq", "-4");
  syncOk({.PullOnly = true});
  EXPECT_EQ(fake.calls("Task.Pull")[0].params["since_seq"], 0);
  // -4 is a number, but a negative cursor is handled like one that cannot be parsed.
  EXPECT_EQ(logs_->with("sync: 游标不可解析，当作 0").size(), 1u);
}

// ---- root bootstrap -------------------------------------------------------------------

class RootBootstrapTest : public RunTest {
 protected:
  // The account already owns root "CLOUD" on the server.
  void serverRoot() {
    // The root goes in through the transport, not the service, so local rows and settings know
    // nothing of it.
    cloud::PushRequest req;
    cloud::PushTask t;
    t.uuid = "CLOUD";
    t.hlc = {1717000000000, 0, "srv00001"};
    t.client_change_id = "cloud-c1";
    t.field_hlc = {{"title", "1717000000000.0.srv00001"}};
    t.fields = {{"title", "Inbox"}, {"parent_uuid", nullptr}};
    req.tasks.push_back(t);
    ASSERT_TRUE(transport->PushTasks(ctx(), account, req));
    fake.clearCalls();
  }
  void scaffold(std::string_view source, bool children) {
    addPending(aTask("R").titled("Inbox"));
    set("inbox_task_uuid", "R");
    set("inbox_identity_source", std::string(source) + ":R");
    if (children) {
      addPending(aTask("c1").under("R", "R", 1).numbered(1).created(10));
      addPending(aTask("c2").under("R", "R", 1).numbered(2).created(11));
    }
  }
};

TEST_F(RootBootstrapTest, AnObservedScaffoldGivesWayToTheCloudRoot) {
  serverRoot();
  scaffold("observed", true);
  auto res = syncOk();
  EXPECT_EQ(text("SELECT parent_task_uuid FROM task_tree WHERE task_uuid = 'c1'"), "CLOUD");
  EXPECT_EQ(text("SELECT root_task_uuid FROM task_tree WHERE task_uuid = 'c2'"), "CLOUD");
  // R is soft-deleted and no longer pending; if it stayed pending, its deletion would be pushed
  // for a root the server never had.
  EXPECT_EQ(count("SELECT deleted_at IS NOT NULL AND sync_state = 0 FROM tasks WHERE uuid = 'R'"), 1);
  EXPECT_EQ(setting("inbox_task_uuid"), "CLOUD");
  EXPECT_EQ(setting("inbox_identity_source"), "cloud:CLOUD");
  ASSERT_TRUE(fake.state().task(account, "c1"));
  EXPECT_FALSE(fake.state().task(account, "R")) << "the scaffold root is never pushed";
  EXPECT_EQ(res.Pushed, 2);
  EXPECT_EQ(pendingCount(), 0);
}

TEST_F(RootBootstrapTest, CandidateRules) {
  struct Case {
    const char* source;
    bool children;
    bool candidate;
  };
  // An observed root is a candidate with or without children, a claimed one only while it has
  // none, and one from the cloud is not.
  for (const Case& c : std::vector<Case>{{"observed", true, true},
                                         {"observed", false, true},
                                         {"claimed", true, false},
                                         {"claimed", false, true},
                                         {"cloud", false, false}}) {
    exec("DELETE FROM task_tree");
    exec("DELETE FROM tasks");
    scaffold(c.source, c.children);
    auto got = svc->NeedsRootBootstrap(ctx());
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.candidate) << c.source << " children=" << c.children;
  }
  // The loop ends with R alone. Set back to observed that would be a candidate, as in the second
  // case, so the refusal comes from the extra pending task, which has no tree row.
  addPending(aTask("elsewhere").withoutTree());
  exec("DELETE FROM task_tree WHERE task_uuid <> 'R'");
  set("inbox_identity_source", "observed:R");
  EXPECT_FALSE(*svc->NeedsRootBootstrap(ctx())) << "a pending task outside the scaffold cancels it";
}

TEST_F(RootBootstrapTest, PushOnlyWaitsForAFullRun) {
  scaffold("observed", true);
  auto res = syncOk({.PushOnly = true});
  // The root has to be settled with the server first, so a push-only run sends nothing and reports
  // the wait rather than an error.
  EXPECT_TRUE(res.DeferredUntilFullSync);
  EXPECT_EQ(fake.count(), 0u);
}

TEST_F(RootBootstrapTest, WithoutACloudRootTheScaffoldIsPushedAsItIs) {
  scaffold("observed", true);
  auto res = syncOk();
  EXPECT_EQ(res.Pushed, 3);
  EXPECT_EQ(fake.state().ownerRoot(account), "R");
  EXPECT_EQ(logs_->with("sync: 云端还没有权威根，跳过让位").size(), 1u);
}

TEST_F(RootBootstrapTest, PullOnlyDoesNotAdoptTheCloudRoot) {
  serverRoot();
  scaffold("observed", true);
  syncOk({.PullOnly = true});
  EXPECT_EQ(setting("inbox_task_uuid"), "R");
  EXPECT_EQ(text("SELECT parent_task_uuid FROM task_tree WHERE task_uuid = 'c1'"), "R");
}

// ---- seed ---------------------------------------------------------------------------

TEST_F(RunTest, SeedNeedsCloudModeThenMarksEverything) {
  add(aTask("R"));
  add(aTask("a").under("R", "R", 1).numbered(1));
  auto refused = svc->SeedForFirstUpload(ctx());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(ErrSeedRequiresCloudMode));
  EXPECT_EQ(setting("sync_seed_state"), "<missing>");

  set("sync_db_cloud_mode", "1");
  auto seeded = svc->SeedForFirstUpload(ctx());
  ASSERT_TRUE(seeded);
  EXPECT_EQ(seeded->Total, 2);
  // Both tasks were synced before; the seed marks them again so that the next run uploads them.
  EXPECT_EQ(seeded->Marked, 2);
  EXPECT_EQ(seeded->Done, 0);
  auto res = syncOk();
  EXPECT_EQ(res.SeedDone, res.SeedTotal);
  EXPECT_EQ(res.SeedState, "") << "the upload is complete";
  EXPECT_EQ(setting("sync_seed_state"), "");
}

// The first upload is offered when the server holds clearly fewer tasks than
// this device: by at least the larger of 50 and a tenth of the local total.
TEST_F(RunTest, NeedsSeedThresholds) {
  add(aTask("R"));
  // grow only adds rows, so the cases must come in order of rising local total. The count starts
  // at the present number of tasks, and the outer i < ? drops that first row when the total is
  // already reached, as in the second and third cases.
  auto grow = [&](int total) {
    exec("INSERT INTO tasks (uuid, title, created_at, updated_at) WITH RECURSIVE n(i) AS (SELECT (SELECT COUNT(*) "
         "FROM tasks) UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) SELECT 'n' || i, 't', 1, 1 FROM n WHERE i < ?",
         {total, total});
    // The task id serves as display number, which keeps the numbers under R distinct.
    exec("INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, display_id) "
         "SELECT uuid, uuid, 'R', 'R', 1, id FROM tasks WHERE uuid NOT IN (SELECT task_uuid FROM task_tree)");
  };
  struct Case {
    int localTotal;
    std::optional<int64_t> serverCount;
    bool needsSeed;
  };
  // At 300 local tasks a tenth is 30, so the gap must reach 50: 250 asks for a seed, 251 does not.
  // At 1000 it is 100, so 900 does and 901 does not. A server that gives no count leads to a seed
  // too.
  for (const Case& c : std::vector<Case>{{300, 250, true},
                                         {300, 251, false},
                                         {300, std::nullopt, true},
                                         {1000, 900, true},
                                         {1000, 901, false}}) {
    SCOPED_TRACE(std::to_string(c.localTotal) + " local, server " +
                 (c.serverCount ? std::to_string(*c.serverCount) : "silent"));
    grow(c.localTotal);
    Json p = page(Json::array(), 0);
    p["owner_task_count_supported"] = c.serverCount.has_value();
    if (c.serverCount) p["owner_task_count"] = *c.serverCount;
    scriptPull(p);
    auto res = syncOk();
    EXPECT_EQ(res.SeedTotal, c.localTotal);
    EXPECT_EQ(res.NeedsSeed, c.needsSeed);
  }
}

TEST_F(RunTest, LocalProgressAsksForASeedWhenNeverPulled) {
  add(aTask("R"));
  add(aTask("a").under("R", "R", 1).numbered(1));
  addPending(aTask("b").under("R", "R", 1).numbered(2));
  auto p = svc->LocalProgress(ctx());
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->NeedsSeed);
  EXPECT_EQ(p->StillPending, 1);
  set("sync_seed_state", "uploading");
  // Nothing pending is taken as all uploaded: the three tasks count as done, and the stored
  // "uploading" is not reported any more.
  exec("UPDATE tasks SET sync_state = 0");
  p = svc->LocalProgress(ctx());
  EXPECT_EQ(p->SeedDone, 3);
  EXPECT_EQ(p->SeedState, "") << "complete";
}

// ---- head ---------------------------------------------------------------------------

TEST_F(RunTest, HeadComparesServerAndCursors) {
  auto never = svc->Head(ctx());
  ASSERT_TRUE(never);
  EXPECT_TRUE(never->Changed) << "never pulled";
  // The pull records the cursors, which is what turns the never-pulled answer into a comparison.
  syncOk({.PullOnly = true});
  auto quiet = svc->Head(ctx());
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(quiet->Changed);
  set("sync_last_tag_ms", "-1");
  set("sync_last_seq", "0");
  // A tag cursor of -1 counts as 0, so it does not lag behind the head of an empty server.
  EXPECT_FALSE(svc->Head(ctx())->Changed) << "tags at 0 against a head of 0";
}

TEST_F(RunTest, HeadUnknownToTheServer) {
  auto caps = fake.state().capabilities();
  caps.head = false;
  fake.state().setCapabilities(caps);
  auto h = svc->Head(ctx());
  ASSERT_FALSE(h);
  // A method the server lacks has its own error kind, so a caller can tell it from a refused or
  // failed call.
  EXPECT_TRUE(h.error().is(cloud::ErrMethodNotFound));
}

}  // namespace
}  // namespace vostrel::sync::testing
