// The sync client's texts, loop events, number watch and progress store, fed through the event
// bridge as the core sends them.
#include <QString>

#include "tests/app/sync/sync_fixture.h"

namespace vostrel::testing {
namespace {

using app::ReasonCounts;
using nlohmann::json;

// The rows fix where a secret ends: a value runs up to "&", a comma, a semicolon or the end of the
// text, and that mark stays. Key names match whatever their case and keep the case they came in,
// while "bearer" is rewritten as "Bearer" and the run of spaces after it shrinks to one. A URL
// goes whole, query included, so its token leaves no trace of its own.
TEST(SyncTexts, RedactionTable) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"GET https://cos.example.com/a?token=abc&x=1 failed", "GET <url> failed"},
      {"auth Token=s3cr3t&next=1 PASSWORD=hunter2, q-ak=AK;", "auth Token=<redacted>&next=1 PASSWORD=<redacted>, q-ak=<redacted>;"},
      {"header bearer   eyJhbGciOi rest", "header Bearer <redacted> rest"},
      {"access_token=zzz", "access_token=<redacted>"},
      {"plain message", "plain message"},
  };
  for (const auto& c : cases) EXPECT_EQ(app::redactSyncError(c.in), c.out) << c.in;
}

// Length is counted in UTF-16 units, not in bytes or code points. A text of 200 units passes
// unchanged; a longer one is cut so that it still fits in 200 with the ellipsis counted.
TEST(SyncTexts, CutsAtTwoHundredWithoutSplittingAPair) {
  const std::string exact(200, 'a');
  EXPECT_EQ(app::redactSyncError(exact), exact);
  // 201 characters: 199 kept and an ellipsis.
  const std::string longer(201, 'b');
  EXPECT_EQ(app::redactSyncError(longer), std::string(199, 'b') + "…");
  // 199 letters and an emoji (two UTF-16 units): the emoji is past the cut and goes whole.
  EXPECT_EQ(app::redactSyncError(std::string(199, 'c') + "😀"), std::string(199, 'c') + "…");
  // An emoji across the cut is dropped whole, never halved.
  const std::string across = std::string(198, 'd') + "😀" + "e";
  // The input is 198 + 2 + 1 = 201 units, so it must be cut. Keeping 199 units would end between
  // the two halves of the emoji, so the cut steps back to 198 letters, and the ellipsis follows
  // them.
  const std::string cut = app::redactSyncError(across);
  EXPECT_EQ(cut, std::string(198, 'd') + "…");
  // The bytes EF BF BD are U+FFFD in UTF-8, which Qt writes in place of a lone surrogate. Finding
  // them here would mean that half of a pair survived the cut.
  EXPECT_FALSE(QString::fromStdString(cut).toUtf8().contains("\xef\xbf\xbd"));
}

// Reasons are ordered by falling count, and equal counts by the code, not by the Chinese label:
// "client_change_id_reused" comes before "uuid_owned_by_other" at 4 each. A code without a label
// is printed as it stands, and two codes may share one label, as "rejected" and
// "uuid_owned_by_other" do.
TEST(SyncTexts, RefusalLineTable) {
  struct Case {
    ReasonCounts in;
    std::string out;
  } cases[] = {
      {{}, ""},
      {{{"weird_code", 5}, {"rejected", 2}, {"parent_not_found", 2}}, "weird_code：5，找不到父任务：2，归属冲突：2"},
      {{{"content_too_large", 1}, {"invalid_comment", 3}}, "评论标识非法：3，评论正文过大：1"},
      {{{"uuid_owned_by_other", 4}, {"client_change_id_reused", 4}}, "评论变更标识被复用：4，归属冲突：4"},
  };
  for (const auto& c : cases) EXPECT_EQ(app::syncRejectedDetail(c.in), c.out);
}

TEST(SyncLoopRecords, DecodeTable) {
  // A fractional number loses its fraction, so 2.9 becomes 2. Missing keys don't fail the decode:
  // needsSeed stays empty, and seedDoneBefore becomes -1, which keeps "not sent" apart from a real
  // 0.
  auto round = app::SyncRoundEvent::fromMap(json{{"loop_id", "L"}, {"round", 2.9}, {"pushed", 3}, {"outcome", "ok"}});
  EXPECT_EQ(round.round, 2);
  EXPECT_FALSE(round.needsSeed.has_value());
  EXPECT_EQ(round.seedDoneBefore, -1);
  // A needs_seed that was sent as false must stay distinct from one that was not sent. Within the
  // reasons, 2.5 is cut to 2 and a null count becomes 0, but its key is kept.
  auto withSeed = app::SyncRoundEvent::fromMap(json{{"needs_seed", false}, {"rejected_reasons", {{"a", 2.5}, {"b", nullptr}}}});
  ASSERT_TRUE(withSeed.needsSeed.has_value());
  EXPECT_FALSE(*withSeed.needsSeed);
  EXPECT_EQ(withSeed.rejectedReasons, (ReasonCounts{{"a", 2}, {"b", 0}}));
  // Reasons that are not a map decode to an empty set without a throw, unlike a number key that
  // holds text, which fails the whole event.
  EXPECT_TRUE(app::SyncRoundEvent::fromMap(json{{"rejected_reasons", "x"}}).rejectedReasons.empty());
  auto done = app::SyncLoopDoneEvent::fromMap(json{{"reason", "panic"}, {"blocked", 4}, {"rounds", 3}});
  EXPECT_TRUE(done.failed());
  EXPECT_EQ(done.blocked, 4);
  // failed() is narrower than the progress store's failed outcome: "stalled" is not a failure
  // here, yet the store below ends such a loop as failed.
  EXPECT_FALSE(app::SyncLoopDoneEvent::fromMap(json{{"reason", "stalled"}}).failed());
  // A number key holding text fails the decode; so does a checked-and-dropped key.
  EXPECT_ANY_THROW(app::SyncRoundEvent::fromMap(json{{"pushed", "3"}}));
  EXPECT_ANY_THROW(app::SyncRoundEvent::fromMap(json{{"renumbered", "x"}}));
  EXPECT_ANY_THROW(app::SyncLoopDoneEvent::fromMap(json{{"wall_ms", true}}));
  EXPECT_ANY_THROW(app::SyncLoopStartedEvent::fromMap(json{{"loop_id", 7}}));
}

class SyncLoopEventsTest : public SyncClientTest {
 protected:
  void SetUp() override {
    SyncClientTest::SetUp();
    // What is recorded is the index of the alternative inside the event variant, so the numbers
    // depend on the order in which SyncLoopEvent lists its types.
    loops->subscribe([this](const app::SyncLoopEvent& e) { seen.push_back(e.index()); });
  }
  std::vector<std::size_t> seen;  // 0 started, 1 round, 2 done
};

TEST_F(SyncLoopEventsTest, ForeignRoundsAndEndingsAreNotPublished) {
  send("sync_round", {{"loop_id", "x"}});  // no loop active: published
  send("sync_loop_started", {{"loop_id", "A"}, {"trigger", "poll"}});
  send("sync_round", {{"loop_id", "B"}});
  send("sync_round", {{"loop_id", "A"}});
  // The wait is taken while A is the active loop. B's ending is kept from subscribers but must
  // still answer whoever waits for B by its id.
  auto wait = loops->waitForDone("B");
  send("sync_loop_done", {{"loop_id", "B"}, {"reason", "max_rounds"}});
  // The three entries are the round of "x", A's start and A's round. B's round and B's ending left
  // no mark, and B's ending did not clear A as the active loop either.
  EXPECT_EQ(seen, (std::vector<std::size_t>{1, 0, 1}));
  EXPECT_EQ(loops->activeLoopId(), "A");
  ASSERT_TRUE(wait.ready());
  EXPECT_EQ((*wait.result())->reason, "max_rounds");
  send("sync_loop_done", {{"loop_id", "A"}, {"reason", "max_rounds"}});
  EXPECT_EQ(seen.back(), 2u);
  EXPECT_FALSE(loops->activeLoopId());
  // An empty id is published but not kept.
  send("sync_loop_done", {{"loop_id", ""}});
  EXPECT_EQ(seen.size(), 5u);
  // The two remembered endings are B's and A's. B's counts although it was not published, while
  // the ending with the empty id was published, as the fifth event, but not remembered.
  EXPECT_EQ(loops->rememberedCount(), 2u);
  // A bad payload is lost: nothing published.
  send("sync_loop_started", {{"loop_id", 5}});
  EXPECT_EQ(seen.size(), 5u);
}

TEST_F(SyncLoopEventsTest, EightEndingsAreKeptAndWaitsShareOneEnding) {
  // Nine endings go into a memory of eight, so L9 pushes out L1, the oldest. L2 to L9 stay, and a
  // wait for one of those is answered at once.
  for (int i = 1; i <= 9; ++i) send("sync_loop_done", {{"loop_id", "L" + std::to_string(i)}, {"reason", "ok"}});
  EXPECT_TRUE(loops->waitForDone("L2").ready());
  EXPECT_TRUE(loops->waitForDone("L9").ready());
  // L1 has been forgotten, so both waits start out open although that loop did end once. A later
  // ending with the same id then settles the two of them together, with the same contents.
  auto first = loops->waitForDone("L1");
  auto second = loops->waitForDone("L1");
  EXPECT_FALSE(first.ready());
  send("sync_loop_done", {{"loop_id", "L1"}, {"reason", "canceled"}, {"pushed", 2}});
  ASSERT_TRUE(first.ready() && second.ready());
  EXPECT_EQ((*first.result())->pushed, 2);
  EXPECT_EQ((*second.result())->reason, "canceled");
  // A loop that never ends answers none after 90 minutes.
  auto never = loops->waitForDone("gone");
  // Stopping one millisecond short of the limit pins the boundary. At the limit the wait completes
  // with an empty result, so a caller has to check for a value before reading the ending.
  timers().advance(app::SyncLoopEvents::kWaitTimeoutMs - 1);
  EXPECT_FALSE(never.ready());
  timers().advance(1);
  ASSERT_TRUE(never.ready());
  EXPECT_FALSE(*never.result());
}

class CloudNumberWatchTest : public SyncClientTest {
 protected:
  app::CloudNumbers& watch() { return app::CloudNumbers::instance(); }
  void SetUp() override {
    SyncClientTest::SetUp();
    watch().install(events());
    watch().install(events());
  }
};

// The two counters answer different questions. The revision moves when the waits or the known
// numbers changed, and by one per push however many tasks it touched: "rejected and attempted
// leave" ends two waits and adds 1. The tick moves when a push carried readable accepted or
// offline items, even if they changed nothing.
TEST_F(CloudNumberWatchTest, PushResultTable) {
  struct Case {
    const char* name;
    std::vector<std::string> waiting;
    json payload;
    std::vector<std::string> stillWaiting;
    std::int64_t revisionDelta, tickDelta;
  } cases[] = {
      {"accepted with number", {"a"}, {{"accepted", {{{"uuid", "a"}, {"display_id", 7}}}}}, {}, 1, 1},
      {"accepted without number ends the wait", {"a"}, {{"accepted", {{{"uuid", "a"}}}}}, {}, 1, 1},
      {"offline number", {"a"}, {{"offline_assigned", {{{"uuid", "a"}, {"display_id", 9}}}}}, {}, 1, 1},
      {"offline item without number changes nothing", {"a"}, {{"offline_assigned", {{{"uuid", "a"}}}}}, {"a"}, 0, 1},
      {"rejected and attempted leave", {"a", "b", "c"},
       {{"rejected", {{{"uuid", "a"}}}}, {"attempted", {"b", 3}}}, {"c"}, 1, 0},
      {"error without attempted clears all", {"a", "b"}, {{"error", "boom"}}, {}, 1, 0},
      {"error with attempted clears only those", {"a", "b"}, {{"error", "boom"}, {"attempted", {"a"}}}, {"b"}, 1, 0},
      {"bad uuid stops with no notice", {"a"}, {{"accepted", {{{"uuid", 5}}}}}, {"a"}, 0, 0},
      {"not a list", {"a"}, {{"accepted", "x"}}, {"a"}, 0, 0},
  };
  for (const auto& c : cases) {
    // A fresh watch for each row keeps numbers and waits from leaking into the next one. It runs
    // on the manual timers, so no wait lapses while the row is checked.
    app::CloudNumbers::resetForTest();
    auto& w = app::CloudNumbers::make(timers());
    for (const auto& u : c.waiting) w.watch(u);
    // Both counters are read after the waits are set up, because starting a wait can move the
    // revision too, and the deltas must show the push alone.
    const auto rev = w.revision().value(), tick = w.tick().value();
    w.onPushResult(c.payload);
    // Each uuid that was waiting is checked both ways: it must have left, or it must still be
    // there. In the row with "attempted" holding "b" and 3, the 3 is passed over without spoiling
    // the rest, so "b" leaves and "c" stays.
    for (const auto& u : c.waiting) {
      const bool expected = std::find(c.stillWaiting.begin(), c.stillWaiting.end(), u) != c.stillWaiting.end();
      EXPECT_EQ(w.isWaiting(u), expected) << c.name << " " << u;
    }
    EXPECT_EQ(w.revision().value() - rev, c.revisionDelta) << c.name;
    EXPECT_EQ(w.tick().value() - tick, c.tickDelta) << c.name;
  }
}

TEST_F(CloudNumberWatchTest, NumbersFlipFromOfflineAndWaitsLapse) {
  auto& w = watch();
  w.onPushResult({{"offline_assigned", {{{"uuid", "t"}, {"display_id", 4}}}}});
  EXPECT_TRUE(w.receivedDidOffline("t"));
  const auto rev = w.revision().value();
  // The number is the same 4, but it now comes from an accepted item. Clearing the offline mark
  // counts as a change, so the revision rises by one.
  w.onPushResult({{"accepted", {{{"uuid", "t"}, {"display_id", 4}}}}});
  EXPECT_FALSE(w.receivedDidOffline("t"));
  EXPECT_EQ(w.receivedDisplayId("t"), 4);
  EXPECT_EQ(w.revision().value(), rev + 1);
  // Known numbers still raise the tick.
  const auto tick = w.tick().value();
  w.onPushResult({{"accepted", {{{"uuid", "t"}, {"display_id", 4}}}}});
  EXPECT_EQ(w.tick().value(), tick + 1);
  EXPECT_EQ(w.revision().value(), rev + 1);
  // Remembering the number and the mark that are already held is no change, so listeners to the
  // revision are not woken.
  w.remember("t", 4, false);
  EXPECT_EQ(w.revision().value(), rev + 1);

  // A new task: ticks at 1.5 s and 5 s, waiting for up to 30 s; a second watch adds nothing.
  w.schedule("n");
  // Scheduling has already started the wait, so the revision is read afterwards. The explicit
  // watch that follows must find the task waiting and leave the revision alone.
  const auto afterSchedule = w.revision().value();
  w.watch("n");
  EXPECT_EQ(w.revision().value(), afterSchedule);
  const auto t0 = w.tick().value();
  timers().advance(1500);
  EXPECT_EQ(w.tick().value(), t0 + 1);
  timers().advance(3500);
  EXPECT_EQ(w.tick().value(), t0 + 2);
  EXPECT_TRUE(w.isWaiting("n"));
  // 1500 + 3500 + 25000 makes 30000 ms since the schedule, the moment the wait lapses. Giving up
  // changes what is waiting, so it moves the revision once.
  timers().advance(25000);
  EXPECT_FALSE(w.isWaiting("n"));
  EXPECT_EQ(w.revision().value(), afterSchedule + 1);
}

class SyncProgressStoreTest : public SyncClientTest {
 protected:
  void SetUp() override {
    SyncClientTest::SetUp();
    // The clock is a counter that moves one millisecond per reading, starting at 1001, so times in
    // the store rise strictly and don't depend on the machine.
    store().clock = [this] { return ++clockMs; };
  }
  app::SyncProgressStore& store() { return app::SyncProgressStore::instance(); }
  const app::SyncProgressSnapshot& snap() { return store().snapshot(); }
  std::string lastLine() { return snap().logLines.empty() ? "" : snap().logLines.back().line; }
  std::int64_t clockMs = 1000;
};

TEST_F(SyncProgressStoreTest, EventTable) {
  // Before any loop an anonymous phase is applied.
  send("sync_phase", {{"phase", "push"}, {"total", 3}, {"batch_total", 1}});
  EXPECT_EQ(snap().outcome, app::SyncProgressOutcome::running);
  EXPECT_EQ(snap().loopId, "");
  EXPECT_EQ(lastLine(), "开始推送 3 条（1 批）");

  send("sync_loop_started", {{"loop_id", "L"}, {"started_at_ms", 77}});
  EXPECT_TRUE(snap().logLines.empty());
  // The start time is taken from the event, not from the store's clock, which would have given a
  // value above 1000. The start also emptied the log left by the anonymous phase.
  EXPECT_EQ(snap().startedAtMs, 77);

  struct Case {
    const char* type;
    json payload;
    std::string line;  // "" when the event is dropped
  } cases[] = {
      {"sync_phase", {{"loop_id", "L"}, {"phase", "push"}, {"total", 40}, {"batch_total", 2},
                      {"rows", {{{"uuid", "u"}, {"title", "买菜"}, {"display_id", 12.9}}}}},
       "开始推送 40 条（2 批）"},
      {"sync_batch", {{"loop_id", "other"}, {"index", 1}}, ""},
      {"sync_batch", {{"loop_id", "L"}, {"index", 3}, {"batch_total", 2}, {"ok", 18}, {"failed", 2},
                      {"rejected_reasons", {{"parent_not_found", 2}}}},
       "推送 第 3 批 · 20 条 · 成功 18 · 被拒 2（找不到父任务：2）"},
      {"sync_batch", {{"loop_id", "L"}, {"index", 3}, {"batch_total", 5}, {"ok", 1}}, "推送 第 3/5 批 · 1 条 · 成功 1 · 被拒 0"},
      {"sync_phase", {{"loop_id", "L"}, {"phase", "tags"}}, "开始推送标签"},
      {"sync_phase", {{"loop_id", "L"}, {"phase", "edges"}, {"total", 4}, {"batch_total", 1}}, "开始推送依赖边 4 条（1 批）"},
      {"sync_phase", {{"loop_id", "L"}, {"phase", "pull"}}, "开始拉取变更"},
      {"sync_batch", {{"loop_id", "L"}, {"phase", "pull"}, {"index", 2}, {"ok", 9}}, "拉取 第 2 页 · 9 条"},
      {"sync_batch", {{"loop_id", "L"}, {"phase", "comments"}, {"index", 1}, {"ok", 1}}, "评论 第 1 批 · 1 条 · 成功 1 · 被拒 0"},
      {"sync_phase", {{"loop_id", "L"}, {"phase", "mystery"}}, "阶段：mystery"},
      {"sync_phase", {{"loop_id", "L"}, {"phase", "comments"}, {"total", 2}, {"batch_total", 1}}, "开始推送评论 2 条（1 批）"},
  };
  // The rows run in order against one store, so each builds on the state left by those before. A
  // batch counts ok plus failed: 18 and 2 give 20. The batch total is shown only when it is not
  // below the index, so 3 of 2 prints "第 3 批" and 3 of 5 prints "第 3/5 批".
  for (const auto& c : cases) {
    const auto before = snap().logLines.size();
    send(c.type, c.payload);
    if (c.line.empty()) {
      EXPECT_EQ(snap().logLines.size(), before) << c.payload.dump();
    } else {
      EXPECT_EQ(lastLine(), c.line) << c.payload.dump();
    }
  }
  EXPECT_EQ(snap().phase, app::SyncStage::comments);
  EXPECT_EQ(snap().phaseTotal, 2);
}

TEST_F(SyncProgressStoreTest, SubPhasesKeepRowsAndUnknownPhasesKeepTheStage) {
  send("sync_loop_started", {{"loop_id", "L"}});
  send("sync_phase", {{"loop_id", "L"}, {"phase", "push"}, {"total", 5}, {"batch_total", 1},
                      {"rows", {{{"title", "甲"}, {"display_id", 2.9}}}}, {"rows_truncated", 4}});
  ASSERT_EQ(snap().currentRows.size(), 1u);
  EXPECT_EQ(snap().currentRows[0].displayId, 2);
  // "tags" belongs to the push, so it moves the stage but its total of 0 does not replace the 5,
  // and the row from the push stays on screen.
  send("sync_phase", {{"loop_id", "L"}, {"phase", "tags"}, {"total", 0}});
  EXPECT_EQ(snap().phase, app::SyncStage::tags);
  EXPECT_EQ(snap().phaseTotal, 5);
  EXPECT_EQ(snap().currentRows.size(), 1u);
  // An unknown phase does the reverse: the stage stays at tags, while the total and the rows are
  // replaced by what the event brought, here 0 and none.
  send("sync_phase", {{"loop_id", "L"}, {"phase", "odd"}, {"total", 0}});
  EXPECT_EQ(snap().phase, app::SyncStage::tags);
  EXPECT_EQ(snap().phaseTotal, 0);
  EXPECT_TRUE(snap().currentRows.empty());
  // A wrong type drops the event.
  const auto lines = snap().logLines.size();
  send("sync_batch", {{"loop_id", "L"}, {"ok", "many"}});
  EXPECT_EQ(snap().logLines.size(), lines);
}

TEST_F(SyncProgressStoreTest, LogKeepsTwentyAndEndingsWriteTheirLine) {
  send("sync_loop_started", {{"loop_id", "L"}});
  // The 21st batch pushes out the oldest line, so the log starts with batch 2.
  for (int i = 1; i <= 21; ++i) send("sync_batch", {{"loop_id", "L"}, {"index", i}, {"ok", 1}});
  ASSERT_EQ(snap().logLines.size(), 20u);
  EXPECT_EQ(snap().logLines.front().line, "推送 第 2 批 · 1 条 · 成功 1 · 被拒 0");

  struct Case {
    json done;
    app::SyncProgressOutcome outcome;
    std::string line;
    std::optional<std::string> error;
  } cases[] = {
      {{{"reason", "max_rounds"}, {"pushed", 0}}, app::SyncProgressOutcome::succeeded, "同步完成", std::nullopt},
      {{{"reason", "quiet"}, {"pushed", 12}}, app::SyncProgressOutcome::succeeded, "推送完成，共 12 条", std::nullopt},
      {{{"reason", "canceled"}}, app::SyncProgressOutcome::canceled, "同步已取消", std::nullopt},
      {{{"reason", "stalled"}, {"error", ""}}, app::SyncProgressOutcome::failed, "同步失败", std::nullopt},
      {{{"reason", "failed"}, {"error", "POST https://x/y?token=1 refused"}}, app::SyncProgressOutcome::failed,
       "同步失败：POST <url> refused", "POST <url> refused"},
  };
  // Each start under the same id "M" begins a new run and clears what the last ending left.
  // "max_rounds" counts as success, a push of 0 gives the plain line without a count, and an empty
  // error text is treated as no error, so no colon follows.
  for (const auto& c : cases) {
    send("sync_loop_started", {{"loop_id", "M"}});
    json d = c.done;
    d["loop_id"] = "M";
    send("sync_loop_done", d);
    EXPECT_EQ(snap().outcome, c.outcome) << d.dump();
    EXPECT_EQ(lastLine(), c.line);
    EXPECT_EQ(snap().errorSummary, c.error);
  }
  // After a finished loop an anonymous event is dropped; one of the same loop runs again.
  send("sync_phase", {{"phase", "pull"}});
  EXPECT_EQ(snap().outcome, app::SyncProgressOutcome::failed);
  send("sync_phase", {{"loop_id", "M"}, {"phase", "pull"}});
  EXPECT_EQ(snap().outcome, app::SyncProgressOutcome::running);
  // Going back to running must also drop the error, or the resumed loop would still show why the
  // last run failed.
  EXPECT_FALSE(snap().errorSummary);
}

}  // namespace
}  // namespace vostrel::testing
