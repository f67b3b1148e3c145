// The task push against the stateful fake: chunks, parents first, verdicts
// recorded against the change id sent, retries, deferral and the parent retry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/cloud/errors.h"
#include "tests/core/sync/fixture.h"

namespace vostrel::sync::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST_F(PushTest, SeventeenTasksGoAsEightEightAndOneParentsFirst) {
  // addTree(16) queues the root R and sixteen children, 17 rows in all, one more than two full
  // chunks of eight, so the last request carries a single task.
  addTree(16);
  // The fake edits c03 while the first request is on the way.
  fake.onRequest("Task.Push", [this](const fakes::RecordedCall& call) {
    // The second chunk also holds eight tasks, so the size alone cannot pick the first request.
    // The row must still be pending under its first change id c03-c1; once the edit has replaced
    // that id the hook stays quiet.
    if (call.params.value("tasks", fakes::Json::array()).size() == 8 && count("SELECT COUNT(*) FROM tasks "
                                                                             "WHERE uuid = 'c03' AND sync_state = 1") &&
        text("SELECT sync_change_id FROM tasks WHERE uuid = 'c03'") == "c03-c1")
      Must(repo_->UpdatePoints(ctx(), "c03", 777));
  });
  const SyncResult res = run();

  const auto calls = pushes();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].params["tasks"].size(), 8u);
  EXPECT_EQ(calls[1].params["tasks"].size(), 8u);
  EXPECT_EQ(calls[2].params["tasks"].size(), 1u);
  EXPECT_EQ(calls[0].params["tasks"][0]["uuid"], "R") << "parents first";
  EXPECT_TRUE(calls[0].params["tasks"][0]["fields"]["parent_uuid"].is_null());
  EXPECT_TRUE(calls[0].params["tasks"][0]["fields"]["root_uuid"].is_null());
  EXPECT_FALSE(calls[1].params["tasks"][0].contains("display_id"));

  const auto phase = eventsOf("sync_phase", "push");
  ASSERT_EQ(phase.size(), 1u);
  EXPECT_EQ(phase[0].payload["total"], 17);
  EXPECT_EQ(phase[0].payload["batch_total"], 3);
  EXPECT_EQ(phase[0].payload["rows"].size(), 17u);
  const auto batches = eventsOf("sync_batch", "push");
  ASSERT_EQ(batches.size(), 3u);
  // index counts from 1 and done adds up over the batches: 8, 16, 17.
  EXPECT_EQ(batches[2].payload["index"], 3);
  EXPECT_EQ(batches[2].payload["done"], 17);

  // c03 counts as pushed because the server accepted it, yet its local row stays pending: the
  // verdict belongs to the change id that was sent, and the edit gave the row another one.
  EXPECT_EQ(res.Pushed, 17);
  EXPECT_EQ(fake.state().taskCount(account), 17u) << "the fake holds what it accepted";
  EXPECT_EQ(pendingCount(), 1) << "only the row edited meanwhile stays pending";
  EXPECT_EQ(integer("SELECT sync_state FROM tasks WHERE uuid = 'c03'"), 1);
  EXPECT_THAT(res.Pending, ::testing::SizeIs(1));
  EXPECT_EQ(res.StillPending, 1);
  EXPECT_EQ(integer("SELECT display_id FROM task_tree WHERE task_uuid = 'c00'"),
            fake.state().task(account, "c00")->value("display_id", 0))
      << "the cloud number is written";
}

TEST_F(PushTest, PhaseRowsAreCutToTwenty) {
  addTree(24);
  SyncOptions opts;
  // One chunk of 500 takes all 25 tasks, so the cut to 20 rows with 5 left out comes from the
  // event and not from chunking.
  opts.PushChunkSize = 500;
  run(opts);
  ASSERT_EQ(pushes().size(), 1u);
  const auto phase = eventsOf("sync_phase", "push");
  ASSERT_EQ(phase.size(), 1u);
  EXPECT_EQ(phase[0].payload["rows"].size(), 20u);
  EXPECT_EQ(phase[0].payload["rows_truncated"], 5);
  EXPECT_EQ(phase[0].payload["batch_total"], 1);
}

TEST(BuildPushTaskTest, DisplayNumbersAndFilters) {
  // Builds a row stamped 5.1.n with a title and an assignee stamp; depth 0 leaves the parent
  // unset, which makes it a root.
  auto bundle = [](int64_t depth, std::optional<int64_t> number) {
    domain::SyncTaskBundle b;
    b.Task.UUID = "t";
    b.Tree.Depth = depth;
    b.Tree.DisplayID = number;
    if (depth > 0) b.Tree.ParentTaskUUID = "p";
    b.Meta.HLC = {5, 1, "n"};
    b.Meta.ChangeID = "cid";
    b.Meta.FieldHLC = {{"title", "5.1.n"}, {"assignee_uuid", "5.1.n"}};
    return b;
  };
  struct Case {
    std::string name;
    bool seed, renumber;
    domain::SyncTaskBundle b;
    std::optional<int64_t> displayID;
  };
  // A number is sent only on a seed or renumber run, and then only for a non-root task whose
  // number is set and not 0. In the fourth case both flags are on and depth 0 still wins.
  const std::vector<Case> cases = {
      {"plain run", false, false, bundle(1, 4), std::nullopt},
      {"seed run", true, false, bundle(1, 4), 4},
      {"renumber run", false, true, bundle(1, 4), 4},
      {"a root never", true, true, bundle(0, 4), std::nullopt},
      {"number 0", true, false, bundle(1, 0), std::nullopt},
      {"no number", false, true, bundle(1, std::nullopt), std::nullopt},
  };
  for (const auto& c : cases) {
    auto built = buildPushTask(c.seed, c.renumber, false, true, std::nullopt, c.b);
    EXPECT_EQ(built.task.display_id, c.displayID) << c.name;
    EXPECT_TRUE(built.include) << c.name;
  }

  // Filters: tags off drop the tag list, the assignee waits for its capability,
  // a vocabulary keeps only the fields it names.
  auto b = bundle(1, 4);
  auto off = buildPushTask(false, false, false, false, std::nullopt, b);
  EXPECT_FALSE(off.task.fields.contains("assignee_uuid"));
  EXPECT_FALSE(off.task.fields.contains("tag_uuids"));
  EXPECT_THAT(off.task.field_hlc, ::testing::SizeIs(1));
  auto tags = buildPushTask(false, false, true, true, std::nullopt, b);
  EXPECT_EQ(tags.task.fields["tag_uuids"], fakes::Json::array());
  // The bundle has no tag stamp, so the row HLC {5, 1, "n"} is written out as 5.1.n in its place.
  EXPECT_EQ(tags.task.field_hlc["tag_uuids"], "5.1.n") << "the row stamp stands in";
  const std::set<std::string> vocab = {"status"};
  auto blocked = buildPushTask(false, false, true, true, vocab, b);
  EXPECT_FALSE(blocked.include) << "every stamp lies outside the vocabulary; the added tag stamp does not count";
  // Without any stamps there is nothing for the vocabulary to reject, so an empty map must not be
  // read as fully blocked.
  b.Meta.FieldHLC.clear();
  EXPECT_TRUE(buildPushTask(false, false, false, true, vocab, b).include) << "a task without stamps goes";
}

TEST_F(PushTest, FieldsOutsideTheVocabularyAreCountedAsBlocked) {
  addTree(2);
  set("sync_server_fields", "status,title");
  // The only stamp of this task is priority, which the stored vocabulary lacks. R and the two
  // children go, giving three pushed and one blocked, and the blocked row stays pending for a
  // later run.
  add(aTask("odd").under("R", "R", 1).pending().stamped(1718000000000, 0, "dev00001", R"({"priority":"1.0.n"})"));
  exec("UPDATE tasks SET sync_change_id = 'odd-c1' WHERE uuid = 'odd'");
  const SyncResult res = run();
  EXPECT_EQ(res.Blocked, 1);
  EXPECT_EQ(res.Pushed, 3);
  EXPECT_EQ(integer("SELECT sync_state FROM tasks WHERE uuid = 'odd'"), 1);
  EXPECT_EQ(text("SELECT value FROM settings WHERE key = 'sync_server_fields'").find("assignee_uuid"), 0u)
      << "the answer's vocabulary is stored";
}

TEST_F(PushTest, RetriesFollowTheErrorKind) {
  struct Case {
    std::string name;
    std::vector<fakes::Reply> replies;  // then the stateful server answers
    bool unreachable;                   // the server cannot be reached at all
    bool retryUnreachable;
    size_t sends;
    std::vector<int64_t> waits;
    bool ok;
  };
  auto rate = [](int64_t s) { return fakes::Reply::Code(2, "slow down", fakes::Json{{"retry_after_s", s}}); };
  // A wait is the larger of the doubling base (1 s, then 2 s) and what the server asks for. Asking
  // for 3 s therefore gives 3000 twice, and the third send finds the script empty and gets the
  // stateful answer. A request for 10 s is not waited out at all.
  const std::vector<Case> cases = {
      {"unreachable: 3 sends after 1 s and 2 s", {}, true, true, 3, {1000, 2000}, false},
      {"unreachable, not retried", {}, true, false, 1, {}, false},
      {"rate limit of 3 s", {rate(3), rate(3)}, false, false, 3, {3000, 3000}, true},
      {"rate limit of 10 s ends at once", {rate(10)}, false, true, 1, {}, false},
      {"a refusal is final", {fakes::Reply::Code(1, "no")}, false, true, 1, {}, false},
  };
  cloud::PushRequest req;
  for (const auto& c : cases) {
    fake.clearCalls();
    waits.clear();
    for (const auto& r : c.replies) fake.script("Task.Push", r);
    if (c.unreachable) cloud::SetTestEndpoint("http://127.0.0.1:1");
    auto r = svc->pushChunkWithRetry(ctx(), account, 1, c.retryUnreachable, 0, {}, req);
    // The endpoint goes back before the checks, so that the next case starts out reaching the
    // fake.
    cloud::SetTestEndpoint(fake.url());
    EXPECT_EQ(r.has_value(), c.ok) << c.name;
    if (c.unreachable) {
      // The fake sees none of these sends, so the recorded waits stand for them: two waits mean
      // three attempts.
      EXPECT_TRUE(!r && r.error().is(cloud::ErrUnreachable)) << c.name;
    } else {
      EXPECT_EQ(pushes().size(), c.sends) << c.name;
    }
    EXPECT_EQ(waits, c.waits) << c.name;
  }
  const auto err = cloud::NewRateLimitedError(3);
  // Retries count from 0, so retry 2 has a base of 1 s doubled twice, 4 s, which beats the 3 s the
  // server asked for.
  EXPECT_EQ(pushChunkRetryDelay(err, 2, std::chrono::seconds(5)).delay.count(), 4000) << "the base wins at retry 2";
}

TEST_F(PushTest, AnUnreachableChunkIsSplitDownToSingleTasks) {
  addTree(4);  // 5 tasks, one chunk
  cloud::SetTestEndpoint("http://127.0.0.1:1");
  SyncOptions opts;
  opts.DeferChunkFailure = true;
  const SyncResult res = run(opts);
  EXPECT_EQ(res.DeferredChunks, 5);
  EXPECT_TRUE(waits.empty()) << "an unreachable chunk is not retried before it is set aside";
  EXPECT_EQ(pendingCount(), 5);
  // Cutting n tasks down to singles takes n - 1 splits, so 5 tasks log 4.
  EXPECT_EQ(logs_->with("sync: push chunk deferred, splitting").size(), 4u) << "5 → 2+3, 2 → 1+1, 3 → 1+2, 2 → 1+1";
}

TEST_F(PushTest, ARateLimitedChunkFailsTheRunEvenWithDeferral) {
  addTree(1);
  for (int i = 0; i < 3; ++i)
    fake.script("Task.Push", fakes::Reply::Code(2, "slow down", fakes::Json{{"retry_after_s", 1}}));
  SyncOptions opts;
  opts.DeferChunkFailure = true;
  SyncResult res = NewSyncResult();
  auto st = svc->push(ctx(), account, res, opts);
  ASSERT_FALSE(st);
  EXPECT_TRUE(cloud::ErrorAs<cloud::RateLimitedError>(st.error()).has_value());
  EXPECT_EQ(waits, (std::vector<int64_t>{1000, 2000}));
}

TEST_F(PushTest, ChildrenOfAParentTheServerLacksAreResentWithItAtMostEight) {
  // P was uploaded once (synced here) but the server has lost it.
  add(aTask("P").stamped(1718000000000, 0, "dev00001", R"({"title":"1718000000000.0.dev00001"})"));
  for (int i = 0; i < 10; ++i) {
    addPending(aTask("k0" + std::to_string(i)).under("P", "P", 1).created(10 + i));
  }
  SyncOptions opts;
  // A chunk of 20 holds all ten children, so one request collects all ten refusals before the
  // retry.
  opts.PushChunkSize = 20;
  const SyncResult res = run(opts);
  const auto calls = pushes();
  ASSERT_GE(calls.size(), 2u);
  const auto& retry = calls[1].params["tasks"];
  // The retry is P plus seven children, the batch limit of eight. Three of the ten children are
  // left over, and they are the three rejected and still pending below.
  ASSERT_EQ(retry.size(), 8u);
  EXPECT_EQ(retry[0]["uuid"], "P") << "the parent first";
  EXPECT_EQ(retry[1]["uuid"], "k00");
  EXPECT_EQ(res.Pushed, 8);
  ASSERT_EQ(res.Rejected.size(), 3u) << "the children beyond the batch keep their verdict";
  EXPECT_EQ(res.Rejected[0].reason, "parent_not_found");
  EXPECT_EQ(fake.state().taskCount(account), 8u);
  EXPECT_EQ(pendingCount(), 3);
}

TEST_F(PushTest, OfflineNumbersAndTheirChangeLogTexts) {
  addTree(2);
  exec("UPDATE task_tree SET display_id = NULL WHERE task_uuid IN ('c00', 'c01')");
  cloud::SetTestEndpoint("http://127.0.0.1:1");
  SyncOptions opts;
  opts.OfflineDisplayFallback = true;
  SyncResult res = NewSyncResult();
  auto st = svc->push(ctx(), account, res, opts);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(cloud::ErrUnreachable));
  ASSERT_EQ(res.OfflineAssigned.size(), 2u);
  EXPECT_EQ(integer("SELECT did_offline FROM task_tree WHERE task_uuid = 'c01'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_change_logs WHERE source = 'sync' AND changes LIKE "
                  "'%无网络，已分配离线编号 #%'"),
            2);

  // Online again: the server gives its own numbers and the replacement is noted.
  cloud::SetTestEndpoint(fake.url());
  // A known old number makes the note predictable; the new one is the server's choice, so the
  // check below stops at the hash sign.
  exec("UPDATE task_tree SET display_id = 7 WHERE task_uuid = 'c01'");
  run();
  EXPECT_EQ(integer("SELECT did_offline FROM task_tree WHERE task_uuid = 'c01'"), 0);
  const std::string note =
      text("SELECT changes FROM task_change_logs WHERE task_uuid = 'c01' AND changes LIKE '%云端%'");
  EXPECT_THAT(note, HasSubstr("编号已更新 #7 → #"));
}

TEST_F(PushTest, AHolderDisplacedByAPulledNumberPushes) {
  addPending(aTask("R"));
  run();
  add(aTask("L").under("R", "R", 1).numbered(3));  // synced long ago, never stamped
  exec("UPDATE tasks SET sync_change_id = 'seeded-once' WHERE uuid = 'L'");
  domain::SyncTaskBundle pulled;
  pulled.Task.UUID = "X";
  // X arrives under the same root with number 3, which L holds.
  pulled.Tree = {0, "X", "X", "R", std::string("R"), 1, 0, 3, 0};
  pulled.Meta.HLC = {1718000000000, 0, "other001"};
  Must(repo_->ApplyRemoteTask(ctx(), pulled));
  // Applying X takes the number from L and marks L pending, though nobody edited it.
  ASSERT_EQ(pendingCount(), 1);

  const SyncResult res = run();
  EXPECT_EQ(res.Pushed, 1);
  EXPECT_EQ(pendingCount(), 0);
  ASSERT_TRUE(fake.state().task(account, "L").has_value());
  EXPECT_NE(pushes().back().params["tasks"][0]["client_change_id"], "seeded-once");
}

TEST_F(PushTest, TheBacklogGateHoldsALaterOfflineNumberBackForTenMinutes) {
  add(aTask("R"));
  add(aTask("P").under("R", "R", 1).numbered(1));
  // A was numbered first (created first) but sits deeper, so it is pushed after B.
  add(aTask("A").under("P", "R", 2).numbered(5, 1).pending().created(now() - 1000));
  // B is younger and has the higher offline number, but at depth 1 it is listed before A at depth
  // 2.
  add(aTask("B").under("R", "R", 1).numbered(6, 1).pending().created(now() - 500));
  auto listed = Must(repo_->ListPendingSyncTasks(ctx(), false, 0));
  auto gated = Must(svc->gateBackloggedOffline(ctx(), listed));
  // B waits because A, with the earlier offline number 5, is still pending; pushing B now would
  // let it reach the server first.
  ASSERT_EQ(gated.keep.size(), 1u);
  EXPECT_EQ(gated.keep[0].Task.UUID, "A");
  EXPECT_THAT(gated.held, ElementsAre("B"));

  // The same list goes in again and only the clock has moved; exactly 600000 ms is already enough.
  advance(600000);
  gated = Must(svc->gateBackloggedOffline(ctx(), listed));
  EXPECT_EQ(gated.keep.size(), 2u) << "released after ten minutes";
  EXPECT_EQ(logs_->with("sync: backlog gate released by timeout").size(), 1u);

  exec("UPDATE task_tree SET did_offline = 0");
  // The bundles carry the offline flag as it was read, so the list has to be read again after the
  // update.
  listed = Must(repo_->ListPendingSyncTasks(ctx(), false, 0));
  gated = Must(svc->gateBackloggedOffline(ctx(), listed));
  EXPECT_EQ(gated.keep.size(), 2u) << "without offline numbers the gate lets everything pass";
}

}  // namespace
}  // namespace vostrel::sync::testing
