// The pushes beside the tasks against the fake: edges, change logs, comments,
// tags, and the capabilities learned from the answers.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/core/sync/fixture.h"

namespace vostrel::sync::testing {
namespace {

using ::testing::ElementsAre;

// Checks what is pushed beside the tasks by comparing three views of one push: the requests that
// the fake recorded, the local rows afterwards and the counts in the result. The helpers insert
// pending logs and comments directly by SQL, so sizes and states are exact. Most tests call a
// single push stage; the tag tests run the whole push, as tags follow the tasks. Capabilities are
// set on the fake or in the settings before the push, and tests with several pushes clear the
// calls or the result between them.
class SecondaryPushTest : public PushTest {
 protected:
  // `newBytes` is the length of the text inside the JSON, not of the stored column, which is
  // longer by the wrapper around it. The owner is 'T' for any entity type.
  void addLog(const std::string& uuid, size_t newBytes, std::string_view type = "task", int64_t created = 1) {
    const std::string changes = R"([{"field":"x","old":"","new":")" + std::string(newBytes, 'a') + R"("}])";
    exec(
        "INSERT INTO task_change_logs (uuid, entity_type, task_uuid, changes, source, platform, created_at) "
        "VALUES (?, ?, 'T', ?, 'manual', 'mac', ?)",
        {uuid, type, changes, created});
  }
  // The row is inserted as pending (state 1). Its updated_at is the number of comments already
  // stored, so later comments get higher values.
  void addComment(const std::string& uuid, size_t bytes) {
    exec(
        "INSERT INTO task_comments (uuid, task_uuid, content, created_at, updated_at, hlc_ms, hlc_node, sync_state, "
        "sync_change_id) VALUES (?, 'T', ?, 1, ?, 1718000000000, 'n', 1, ?)",
        {uuid, std::string(bytes, 'c'), static_cast<int64_t>(count("SELECT COUNT(*) FROM task_comments")),
         uuid + "-c1"});
  }
  // One entry for each push that carries the key, in the order sent. Pushes without it are left
  // out, so the task pushes of a whole run do not disturb the list.
  std::vector<size_t> sizesOf(const std::string& key) {
    std::vector<size_t> out;
    for (const auto& c : pushes())
      if (c.params.contains(key)) out.push_back(c.params[key].size());
    return out;
  }
  // 0 is a log still waiting, a positive value one that was delivered, and -1 one that is passed
  // over and not sent.
  int64_t pushedAt(const std::string& uuid) {
    return integer("SELECT pushed_at_ms FROM task_change_logs WHERE uuid = ?", {uuid});
  }
};

TEST_F(SecondaryPushTest, FortyOneEdgesGoAsTwentyTwentyAndOne) {
  // The fake refuses an edge whose ends it does not know, so D and t0 to t39 are pushed first.
  // Only the "ghost" edge is left to fail for that reason.
  addPending(aTask("D").created(1));
  for (int i = 0; i < 40; ++i) addPending(aTask(fmt::format("t{}", i)).created(10 + i));
  run();  // the tasks reach the server first
  for (int i = 0; i < 40; ++i) addEdge(fmt::format("t{}", i), "D", std::nullopt, 1);
  addEdge("t0", "ghost", std::nullopt, 1);  // an end the server does not know
  // The edges are added without going through an edit, so the change id and stamp are filled in
  // here for all 41.
  exec("UPDATE task_dependencies SET sync_change_id = uuid, hlc_ms = 1718000000001, hlc_node = 'dev00001'");
  // A deleted edge still has to travel, so that the server learns of the deletion; the end of the
  // test looks for its `deleted` flag.
  exec("UPDATE task_dependencies SET deleted_at_ms = 5 WHERE task_uuid = 't1'");
  auto caps = fake.state().capabilities();
  caps.edgeRefusals["t2|D"] = "cycle";
  fake.state().setCapabilities(caps);
  // Drops the calls and events of the task push, so that the sizes and phases below belong to the
  // edges alone.
  fake.clearCalls();
  events.clear();

  SyncResult res = NewSyncResult();
  Must(svc->pushEdges(ctx(), account, false, res, {}));
  EXPECT_THAT(sizesOf("edges"), ElementsAre(20u, 20u, 1u));
  const auto phase = eventsOf("sync_phase", "edges");
  ASSERT_EQ(phase.size(), 1u);
  EXPECT_EQ(phase[0].payload["total"], 41);
  EXPECT_EQ(phase[0].payload["batch_total"], 3);
  // 41 edges less the two refused ones. The deleted edge of t1 counts as pushed.
  EXPECT_EQ(res.EdgesPushed, 39);
  EXPECT_EQ(res.EdgeRejectedReasons, (ReasonCounts{{"cycle", 1}, {"endpoint_not_found", 1}}));
  EXPECT_EQ(res.EdgeStillPending, 1) << "endpoint_not_found stays pending";
  // A cycle cannot be cured by sending the edge again, so it is blocked with its reason, while the
  // edge with the unknown end stays pending and may succeed later.
  EXPECT_EQ(res.EdgeBlocked, 1);
  EXPECT_EQ(text("SELECT sync_block_reason FROM task_dependencies WHERE task_uuid = 't2'"), "cycle");
  EXPECT_EQ(fake.state().counts(account).edges, 39u);
  bool sawDeleted = false;
  for (const auto& c : pushes())
    for (const auto& e : c.params.value("edges", fakes::Json::array()))
      if (e["task_uuid"] == "t1") sawDeleted = e["deleted"] == true;
  EXPECT_TRUE(sawDeleted);
}

TEST_F(SecondaryPushTest, ChangeLogChunksKeepToTheirLimits) {
  struct Case {
    std::string name;
    size_t logs, bytes;
    std::vector<size_t> chunks;
    // Differs from the number of chunks when size splits them: the total is announced from the row
    // count, 25 logs fitting one chunk of 200, but the large logs then need two requests.
    int64_t batchTotal;
  };
  // The first case fills chunks by count, 200 + 200 + 50. In the second, 20 logs of 200 kB are
  // about 4 MB and a further one does not fit, so the chunk closes long before 200 rows.
  const std::vector<Case> cases = {
      {"450 of 10 kB", 450, 10000, {200, 200, 50}, 3},
      {"25 of 200 kB", 25, 200000, {20, 5}, 1},
  };
  for (const auto& c : cases) {
    // Clears only the local logs. The fake keeps what it received, so its count at the end is 450
    // + 25 = 475; the case name in each uuid keeps the two sets apart.
    exec("DELETE FROM task_change_logs");
    fake.clearCalls();
    events.clear();
    for (size_t i = 0; i < c.logs; ++i) addLog(c.name + std::to_string(i), c.bytes, "task", static_cast<int64_t>(i));
    SyncResult res = NewSyncResult();
    Must(svc->pushChangeLogs(ctx(), account, res, {}));
    EXPECT_EQ(sizesOf("change_logs"), c.chunks) << c.name;
    EXPECT_EQ(res.LogsPushed, static_cast<int64_t>(c.logs)) << c.name;
    EXPECT_EQ(res.PendingLogs, 0) << c.name;
    const auto phase = eventsOf("sync_phase", "logs");
    ASSERT_EQ(phase.size(), 1u) << c.name;
    EXPECT_EQ(phase[0].payload["batch_total"], c.batchTotal) << c.name;
  }
  EXPECT_EQ(fake.state().counts(account).logs, 475u);
}

TEST_F(SecondaryPushTest, ALogOfOneMebibyteGoesAndOneByteMoreNever) {
  // [{"field":"x","old":"","new":"<n>"}] is 31 bytes around the text.
  const size_t wrapper = std::string(R"([{"field":"x","old":"","new":""}])").size();
  // The text is shortened by the wrapper, so that the whole JSON value is exactly 1048576 bytes.
  // The next log is one byte longer.
  addLog("fits", 1048576 - wrapper, "task", 1);
  addLog("over", 1048576 - wrapper + 1, "task", 2);
  addLog("empty", 0, "task", 3);
  // An empty column is not valid JSON, yet the log is still sent, with its changes as an empty
  // array.
  exec("UPDATE task_change_logs SET changes = '' WHERE uuid = 'empty'");
  SyncResult res = NewSyncResult();
  Must(svc->pushChangeLogs(ctx(), account, res, {}));
  EXPECT_GT(pushedAt("fits"), 0);
  EXPECT_EQ(pushedAt("over"), -1);
  EXPECT_GT(pushedAt("empty"), 0);
  size_t sent = 0;
  for (const auto& c : pushes())
    for (const auto& l : c.params.value("change_logs", fakes::Json::array())) {
      ++sent;
      EXPECT_NE(l["uuid"], "over");
      if (l["uuid"] == "empty") {
        EXPECT_EQ(l["changes"], fakes::Json::array());
      }
    }
  EXPECT_EQ(sent, 2u);
}

TEST_F(SecondaryPushTest, ALogRejectedInEveryRoundStaysPending) {
  set("sync_log_entity_supported", "1");  // this device lists every type ...
  auto caps = fake.state().capabilities();
  caps.logEntity = false;  // ... the server takes only task logs
  fake.state().setCapabilities(caps);
  addLog("tagged", 10, "tag", 1);
  addLog("plain", 10, "task", 2);
  SyncResult res = NewSyncResult();
  Must(svc->pushChangeLogs(ctx(), account, res, {}));
  // The refused log stays pending and so is picked again in each round; the limit of 20 rounds
  // ends the push. The plain log is accepted and counted once.
  EXPECT_EQ(pushes().size(), 20u) << "sent again in each of the 20 rounds";
  EXPECT_EQ(pushedAt("tagged"), 0);
  EXPECT_GT(pushedAt("plain"), 0);
  EXPECT_EQ(res.LogsPushed, 1);
  EXPECT_EQ(res.PendingLogs, 1);
  EXPECT_EQ(pushes()[0].params["change_logs"][0]["task_uuid"], "") << "a tag's log names no task";
  EXPECT_EQ(pushes()[0].params["change_logs"][0]["entity_uuid"], "T");
}

TEST_F(SecondaryPushTest, CommentsBySizeAndVerdict) {
  // The limit counts bytes and includes its end: 4096 goes out and 4097 is marked -1 locally.
  addComment("max", 4096);
  addComment("over", 4097);
  SyncResult res = NewSyncResult();
  Must(svc->pushComments(ctx(), account, res, {}));
  ASSERT_EQ(pushes().size(), 1u);
  ASSERT_EQ(pushes()[0].params["comments"].size(), 1u);
  EXPECT_EQ(pushes()[0].params["comments"][0]["uuid"], "max");
  EXPECT_EQ(integer("SELECT sync_state FROM task_comments WHERE uuid = 'max'"), 0);
  EXPECT_EQ(integer("SELECT sync_state FROM task_comments WHERE uuid = 'over'"), -1) << "skipped without a request";
  EXPECT_EQ(fake.state().counts(account).comments, 1u);

  // Verdicts the server gives: refused as too large (skipped), refused otherwise
  // (pending), accepted false (pending).
  for (const char* c : {"big", "busy", "maybe"}) addComment(c, 10);
  // Replaces the fake's own verdict for the next push, because the three answers have to arrive
  // together in one reply.
  fake.script("Task.Push",
              fakes::Reply::Ok({{"accepted", fakes::Json::array()},
                                {"rejected", fakes::Json::array()},
                                {"comment_supported", true},
                                {"comment_accepted", {{{"uuid", "maybe"}, {"seq", 0}, {"accepted", false}}}},
                                {"comment_rejected",
                                 {{{"uuid", "big"}, {"seq", 0}, {"accepted", false}, {"reason", "content_too_large"}},
                                  {{"uuid", "busy"}, {"seq", 0}, {"accepted", false}, {"reason", "later"}}}}}));
  // Starts a new result, so the counts below leave out the first push.
  res = NewSyncResult();
  Must(svc->pushComments(ctx(), account, res, {}));
  EXPECT_EQ(integer("SELECT sync_state FROM task_comments WHERE uuid = 'big'"), -1);
  EXPECT_EQ(integer("SELECT sync_state FROM task_comments WHERE uuid = 'busy'"), 1);
  EXPECT_EQ(integer("SELECT sync_state FROM task_comments WHERE uuid = 'maybe'"), 1);
  // Only "big" and "busy" are in the rejected list. "maybe" was answered with accepted false,
  // which is no rejection but leaves it pending, so the two still pending are "busy" and "maybe".
  EXPECT_EQ(res.CommentRejected, 2);
  EXPECT_EQ(res.CommentRejectedReasons, (ReasonCounts{{"content_too_large", 1}, {"later", 1}}));
  EXPECT_EQ(res.CommentStillPending, 2);
}

TEST_F(SecondaryPushTest, FortyOneTagsWithADeferredChunk) {
  auto tags = std::make_shared<sqlite::TagRepo>(db_);
  svc->SetTagRepository(tags);
  set("sync_tags_supported", "1");
  for (int i = 0; i < 41; ++i) Must(tags->CreateTag(ctx(), fmt::format("tag{}", i), ""));
  addPending(aTask("R"));
  // The task chunk goes through; tag chunk 2 meets a dropped connection.
  fake.onRequest("Task.Push", [this](const fakes::RecordedCall& call) {
    // The test for `tags` leaves the task push alone, and the count picks a single moment, so that
    // the broken reply is scripted once and the later try succeeds.
    if (call.params.contains("tags") && pushes().size() == 2)
      fake.script("Task.Push", [] {
        fakes::Reply r;
        r.dropMidBody = true;
        return r;
      }());
  });
  SyncOptions opts;
  // Lets the push go on past a failed chunk and try it again at the end. That gives the request
  // sizes 20, 20 (dropped), 1, and then 20 again.
  opts.DeferChunkFailure = true;
  run(opts);
  EXPECT_THAT(sizesOf("tags"), ElementsAre(20u, 20u, 1u, 20u));
  std::vector<int64_t> indexes;
  for (const auto& e : eventsOf("sync_batch", "tags")) indexes.push_back(e.payload["index"]);
  EXPECT_THAT(indexes, ElementsAre(1, 3, 2)) << "the set-aside chunk is reported with its own number";
  EXPECT_EQ(eventsOf("sync_phase", "tags")[0].payload["batch_total"], 3);
  EXPECT_EQ(fake.state().counts(account).tags, 41u);
  EXPECT_EQ(Must(tags->CountPendingSyncTags(ctx())), 0);
}

TEST_F(SecondaryPushTest, AnAnswerWithoutTagsStopsTheTagPush) {
  auto tags = std::make_shared<sqlite::TagRepo>(db_);
  svc->SetTagRepository(tags);
  set("sync_tags_supported", "1");
  for (int i = 0; i < 25; ++i) Must(tags->CreateTag(ctx(), fmt::format("tag{}", i), ""));
  auto caps = fake.state().capabilities();
  caps.tags = false;
  fake.state().setCapabilities(caps);
  run();
  EXPECT_THAT(sizesOf("tags"), ElementsAre(20u)) << "the second chunk is not sent";
  // The 20 tags that were sent stay pending too: without a verdict on tags in the answer, none of
  // them may be taken as delivered.
  EXPECT_EQ(Must(tags->CountPendingSyncTags(ctx())), 25);
}

TEST_F(SecondaryPushTest, AFieldTheServerLearnsMarksTheTasksThatCarryIt) {
  set("sync_server_fields", "title");
  add(aTask("P").stamped(10, 0, "n", R"({"priority":"10.0.n","title":"10.0.n"})"));
  add(aTask("Q").stamped(10, 0, "n", R"({"title":"10.0.n"})"));
  // "priority" and "server_only" are new here. P carries a stamp for priority and becomes pending,
  // so its value reaches the server; Q does not carry it and stays as it is. The repeated name is
  // stored once, and the list is kept sorted.
  Must(svc->noteFieldVocabulary(ctx(), {"title", "priority", "server_only", "priority"}));
  EXPECT_EQ(integer("SELECT sync_state FROM tasks WHERE uuid = 'P'"), 1);
  EXPECT_EQ(integer("SELECT sync_state FROM tasks WHERE uuid = 'Q'"), 0);
  EXPECT_EQ(text("SELECT value FROM settings WHERE key = 'sync_server_fields'"), "priority,server_only,title");
  EXPECT_FALSE(svc->fieldCapable(ctx())->contains("status"));
  Must(svc->noteFieldVocabulary(ctx(), {"title"}));
  EXPECT_EQ(text("SELECT value FROM settings WHERE key = 'sync_server_fields'"), "title") << "a dropped name goes";
  set("sync_server_fields", " , ,");
  // A list with nothing but blanks and commas gives no value at all, which keeps "not known" apart
  // from a known set that lacks a field.
  EXPECT_FALSE(svc->fieldCapable(ctx()).has_value());
  // Only the exact text "1" turns the capability on; a trailing space or "true" leaves it off.
  for (const char* v : {"1 ", "true", ""}) {
    set("sync_tags_supported", v);
    EXPECT_FALSE(svc->tagsCapable(ctx())) << v;
  }
  set("sync_tags_supported", "1");
  EXPECT_TRUE(svc->tagsCapable(ctx()));
}

}  // namespace
}  // namespace vostrel::sync::testing
