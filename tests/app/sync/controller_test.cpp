// The sync controller's rounds, counters, island and first upload, the database switch and the
// head poller, with the core-facing steps replaced: failures and replies that come late.
#include <QFile>
#include <QTemporaryDir>

#include "app/state/data_providers.h"
#include "tests/app/sync/sync_fixture.h"

namespace vostrel::testing {
namespace {

using app::Future;
using app::Promise;
using app::StatusIslandState;
using app::SyncRunSummary;
using nlohmann::json;

// Keeps a round open until the test resolves it, so the state in the middle of a round can be
// checked. The triggers handed to the core step are recorded in order.
class SyncControllerTest : public SyncClientTest {
 protected:
  void SetUp() override {
    SyncClientTest::SetUp();
    triggers.clear();
    controller->runFn = [this](const std::string& trigger) {
      triggers.push_back(trigger);
      // Each run gets a fresh promise, so pending belongs to the latest round only.
      pending = Promise<SyncRunSummary>();
      return pending.future();
    };
  }
  std::vector<std::string> triggers;
  Promise<SyncRunSummary> pending;
};

TEST_F(SyncControllerTest, OneRoundAtATime) {
  auto first = controller->runOnce(app::SyncRoundTrigger::poll);
  // While the first round is out, the second call does not queue: it answers at once with a
  // skipped summary and never reaches runFn, so the triggers hold just poll.
  auto second = controller->runOnce(app::SyncRoundTrigger::manual);
  ASSERT_TRUE(second.ready());
  EXPECT_TRUE(second.result()->skipped);
  EXPECT_EQ(second.result()->pushed, 0);
  EXPECT_EQ(triggers, std::vector<std::string>{"poll"});
  EXPECT_EQ(island(), StatusIslandState::running);
  pending.resolve(SyncRunSummary{.pushed = 0, .pulled = 0});
  ASSERT_TRUE(first.ready());
  EXPECT_FALSE(controller->roundInFlight());
}

TEST_F(SyncControllerTest, RoundOutcomesTable) {
  // The data revision rises only when something was pushed or pulled. The tags revision rises
  // after each completed round, even one that moved nothing; skipped and failed rounds raise
  // neither. Blocked tasks keep the island from showing success although one was pulled.
  struct Case {
    const char* name;
    SyncRunSummary summary;
    std::int64_t revision, tagsRevision;
    int blocked;
    StatusIslandState afterSettle;
  } cases[] = {
      {"nothing moved", {}, 0, 1, 0, StatusIslandState::idle},
      {"pulled with blocked tasks", {.pulled = 1, .blocked = 3}, 1, 1, 3, StatusIslandState::idle},
      {"pushed", {.pushed = 2}, 1, 1, 0, StatusIslandState::success},
      {"skipped by the core", {.skipped = true}, 0, 0, 0, StatusIslandState::idle},
      {"failed", SyncRunSummary::failed("boom"), 0, 0, 0, StatusIslandState::error},
  };
  for (const auto& c : cases) {
    // Each row needs counters that start at zero. Tearing down before setting up keeps the calls
    // paired with the ones the test framework makes around the body.
    TearDown();
    SetUp();
    auto round = controller->runOnce(app::SyncRoundTrigger::manual);
    pending.resolve(c.summary);
    ASSERT_TRUE(round.ready()) << c.name;
    EXPECT_EQ(controller->revision().value(), c.revision) << c.name;
    EXPECT_EQ(controller->tagsRevision().value(), c.tagsRevision) << c.name;
    EXPECT_EQ(controller->blocked().value(), c.blocked) << c.name;
    // The success mark shows from the first second on.
    timers().advance(1000);
    // Success is checked after 1 s because it is a passing mark. The other rows wait 6 s in all,
    // which shows that idle is reached and that an error is still there.
    if (c.afterSettle != StatusIslandState::success) timers().advance(5000);
    EXPECT_EQ(island(), c.afterSettle) << c.name;
  }
}

TEST_F(SyncControllerTest, ALoopFinishesTheIslandAndRoundsDriveIt) {
  // The summary below names loop L1, so the end of this round does not finish the island: 5 s
  // later it still runs, waiting for the loop's own events.
  auto round = controller->runOnce(app::SyncRoundTrigger::firstFrame);
  send("sync_loop_started", {{"loop_id", "L1"}, {"trigger", "firstFrame"}});
  pending.resolve(SyncRunSummary{.pushed = 1, .loopId = "L1"});
  timers().advance(5000);
  EXPECT_EQ(island(), StatusIslandState::running);

  send("sync_round", {{"loop_id", "L1"}, {"round", 1}, {"pushed", 1}, {"outcome", "interrupted"}});
  EXPECT_EQ(island(), StatusIslandState::paused);
  // The summary and the round event both report the same push, yet the revision stands at 1: with
  // a loop, the change is counted once.
  EXPECT_EQ(controller->revision().value(), 1);
  // Neither the summary that named a loop nor the interrupted round touches the tags revision; the
  // quiet round below raises it to 1.
  EXPECT_EQ(controller->tagsRevision().value(), 0);
  send("sync_round", {{"loop_id", "L1"}, {"round", 2}, {"outcome", "quiet"}});
  EXPECT_EQ(island(), StatusIslandState::running);
  EXPECT_EQ(controller->tagsRevision().value(), 1);

  // Success needs a quiet end that moved something and blocked nothing. A canceled loop ends idle
  // even with 3 pushed, and so does a quiet one with a blocked task.
  struct Case {
    json done;
    StatusIslandState island;
  } endings[] = {
      {{{"reason", "max_rounds"}}, StatusIslandState::idle},
      {{{"reason", "canceled"}, {"pushed", 3}}, StatusIslandState::idle},
      {{{"reason", "quiet"}, {"pulled", 2}, {"blocked", 1}}, StatusIslandState::idle},
      {{{"reason", "quiet"}, {"pulled", 2}}, StatusIslandState::success},
      {{{"reason", "panic"}}, StatusIslandState::error},
  };
  int n = 1;
  // Each ending gets its own loop id and start event, so it is matched to a running loop. The
  // panic row has to stay last because its error does not fade.
  for (const auto& e : endings) {
    const std::string id = "E" + std::to_string(n++);
    send("sync_loop_started", {{"loop_id", id}});
    json d = e.done;
    d["loop_id"] = id;
    send("sync_loop_done", d);
    timers().advance(1500);
    EXPECT_EQ(island(), e.island) << d.dump();
    // An end without a blocked count resets it: the third row sets 1 and the fourth brings it back
    // to 0.
    EXPECT_EQ(controller->blocked().value(), d.value("blocked", 0));
  }
  // The error sticks.
  timers().advance(60000);
  EXPECT_EQ(island(), StatusIslandState::error);
}

TEST_F(SyncControllerTest, StopsTheLoopWhenSyncTurnsOffAndTheAutoSlotWaitsForSync) {
  controller->installStopOnDisable();
  // Installing twice must not stop the loop twice: the single entry in stopCalls below would
  // become two.
  controller->installStopOnDisable();
  // Asking while sync is off fails without using up the slot, so the first request after sync
  // comes on still gets it, and the second does not.
  EXPECT_FALSE(controller->consumeAutoSyncSlot());
  app::SyncMode::instance().enabled().set(true);
  EXPECT_TRUE(stopCalls.empty());
  app::SyncMode::instance().enabled().set(false);
  EXPECT_EQ(stopCalls, std::vector<bool>{false});
  app::SyncMode::instance().enabled().set(true);
  EXPECT_TRUE(controller->consumeAutoSyncSlot());
  EXPECT_FALSE(controller->consumeAutoSyncSlot());
}

TEST_F(SyncControllerTest, TagListsReloadAfterARound) {
  app::ProviderContainer container;
  // A global pointer into this test's controller. It is set before the providers are built and
  // cleared at the end, so no later test follows a destroyed controller.
  app::syncTagsRevision = &controller->tagsRevision();
  auto providers = app::dataProviders(container, *core);
  const int before = providers.tagList.generation();
  auto round = controller->runOnce(app::SyncRoundTrigger::manual);
  // An empty summary is enough, since a completed round raises the tags revision even when nothing
  // moved.
  pending.resolve(SyncRunSummary{});
  EXPECT_GT(providers.tagList.generation(), before);
  EXPECT_GT(providers.recentTags.generation(), before);
  app::syncTagsRevision = nullptr;
}

TEST(SyncRunSummaryDecode, Table) {
  // Numbers are cut to integers, so 2.7 becomes 2 and 1.0 becomes 1. A null seed_state is
  // accepted, and a missing loop_id gives an empty optional instead of an empty string.
  auto s = app::syncRunSummaryFromJson(json{{"pushed", 2.7}, {"loop_id", "L"}, {"needs_seed", true},
                                            {"rejected_reasons", {{"parent_not_found", 1.0}}}, {"seed_state", nullptr}});
  EXPECT_EQ(s.pushed, 2);
  EXPECT_EQ(s.loopId, "L");
  EXPECT_TRUE(s.needsSeed);
  EXPECT_EQ(s.rejectedReasons.at("parent_not_found"), 1);
  EXPECT_FALSE(app::syncRunSummaryFromJson(json::object()).loopId);
  // Wrong types throw instead of being converted: a number in quotes, a number for the reasons
  // object, a text as a reason's count, and 1 for a boolean.
  for (const json& bad : {json{{"pushed", "1"}}, json{{"rejected_reasons", 3}}, json{{"rejected_reasons", {{"x", "y"}}}},
                          json{{"skipped", 1}}}) {
    EXPECT_ANY_THROW(app::syncRunSummaryFromJson(bad)) << bad.dump();
  }
}

// ------------------------------------------------------------------ first upload

class SeedTest : public SyncControllerTest {
 protected:
  void SetUp() override {
    SyncControllerTest::SetUp();
    // Table tests call SetUp again on the same object, so the initial value of the member is not
    // enough.
    seeds = 0;
    controller->seedFn = [this] {
      ++seeds;
      seedPending = Promise<app::SeedSummary>();
      return seedPending.future();
    };
  }
  int seeds = 0;
  Promise<app::SeedSummary> seedPending;
};

TEST_F(SeedTest, TwoCallsMakeOneSeedAndWaitForTheLoop) {
  // Both calls share one upload: the loop is stopped once, tasks are marked once, and each caller
  // gets its own future for the same outcome.
  auto a = controller->seedAll();
  auto b = controller->seedAll();
  EXPECT_EQ(stopCalls, std::vector<bool>{true});
  EXPECT_EQ(seeds, 1);
  seedPending.resolve(app::SeedSummary{.total = 5, .marked = 5});
  // Once marking is done, the round follows under the trigger seed; until then no round has been
  // started.
  ASSERT_EQ(triggers, std::vector<std::string>{"seed"});
  send("sync_loop_started", {{"loop_id", "S"}, {"trigger", "seed"}});
  pending.resolve(SyncRunSummary{.loopId = "S", .seedState = "uploading", .seedTotal = 5});
  // The round's summary names loop S, so the upload is not over with the round. Only the loop's
  // done event settles both futures.
  EXPECT_FALSE(a.ready());
  send("sync_loop_done", {{"loop_id", "S"}, {"reason", "quiet"}, {"seed_total", 5}, {"seed_done", 5}});
  ASSERT_TRUE(a.ready() && b.ready());
  // The result joins two sources: done comes from the loop's last event, marked from the marking
  // step.
  EXPECT_EQ(a.result()->done, 5);
  EXPECT_FALSE(a.result()->stalled);
  EXPECT_FALSE(a.result()->error);
  EXPECT_EQ(b.result()->marked, 5);
  EXPECT_FALSE(controller->seedStatus().value().needsSeed);
}

TEST_F(SeedTest, SummaryTable) {
  // A skipped round counts as stalled without an error, and a round without a loop id as stalled
  // with no_loop_id. For a failed loop the error text wins over the reason, so panic with x gives
  // x, while max_rounds is a stall and no error.
  struct Case {
    const char* name;
    SyncRunSummary round;
    std::optional<json> done;
    bool stalled;
    std::optional<std::string> error;
  } cases[] = {
      {"skipped", SyncRunSummary::skippedRound(), std::nullopt, true, std::nullopt},
      {"no loop", SyncRunSummary{}, std::nullopt, true, "no_loop_id"},
      {"failed loop", SyncRunSummary{.loopId = "S"}, json{{"reason", "failed"}}, false, "failed"},
      {"loop error text", SyncRunSummary{.loopId = "S"}, json{{"reason", "panic"}, {"error", "x"}}, false, "x"},
      {"max rounds", SyncRunSummary{.loopId = "S"}, json{{"reason", "max_rounds"}}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    auto s = controller->seedAll();
    seedPending.resolve(app::SeedSummary{.total = 3, .marked = 3});
    // The start event comes before the round's answer, so the loop is already known when the
    // summary refers to it.
    if (c.round.loopId) send("sync_loop_started", {{"loop_id", *c.round.loopId}});
    pending.resolve(c.round);
    // Rows without a done event must settle from the round's summary alone.
    if (c.done) {
      json d = *c.done;
      d["loop_id"] = "S";
      send("sync_loop_done", d);
    }
    ASSERT_TRUE(s.ready()) << c.name;
    EXPECT_EQ(s.result()->stalled, c.stalled) << c.name;
    EXPECT_EQ(s.result()->error, c.error) << c.name;
    EXPECT_EQ(s.result()->marked, 3) << c.name;
  }
  // A failed marking runs no round.
  TearDown();
  SetUp();
  auto s = controller->seedAll();
  // An error in the marking step ends the upload there: it is passed on as it is, and runFn is
  // never called.
  seedPending.resolve(app::SeedSummary{.error = "core down"});
  ASSERT_TRUE(s.ready());
  EXPECT_EQ(s.result()->error, "core down");
  EXPECT_TRUE(triggers.empty());
}

TEST_F(SeedTest, SeedStatusFollowsRoundsAndLoops) {
  auto& st = controller->seedStatus();
  // Three sources feed the same status in turn: a round's summary, the loop's events and, at the
  // end, a local progress reading.
  controller->applyRoundToSeed(SyncRunSummary{.stillPending = 4, .seedState = "uploading", .seedTotal = 10,
                                              .seedDone = 2, .needsSeed = true});
  EXPECT_TRUE(st.value().uploading);
  EXPECT_EQ(st.value().stillPending, 4);
  send("sync_loop_started", {{"loop_id", "L"}});
  // The count stays at 2 of 10 and the outcome is stalled, so the stall is noted; the next event
  // moves it to 6 with outcome ok and clears it.
  send("sync_round", {{"loop_id", "L"}, {"seed_state", "uploading"}, {"seed_total", 10}, {"seed_done", 2},
                      {"outcome", "stalled"}, {"rejected_reasons", {{"parent_not_found", 1}}}});
  EXPECT_TRUE(st.value().stalled);
  send("sync_round", {{"loop_id", "L"}, {"seed_state", "uploading"}, {"seed_total", 10}, {"seed_done", 6},
                      {"outcome", "ok"}, {"still_pending", 3}});
  EXPECT_FALSE(st.value().stalled);
  EXPECT_EQ(st.value().done, 6);
  EXPECT_EQ(st.value().stillPending, 3);
  // A still_pending of -1 means no count, so the 3 from the event before is kept, whereas the
  // rejected reasons are replaced by the new ones.
  send("sync_loop_done", {{"loop_id", "L"}, {"reason", "max_rounds"}, {"seed_state", "uploading"}, {"seed_total", 10},
                          {"seed_done", 7}, {"still_pending", -1}, {"rejected_reasons", {{"rejected", 2}}}});
  // The end of the loop wins over its seed_state: the event still says uploading, but after
  // max_rounds nothing is being uploaded any more. With 7 of 10 done the upload is still needed.
  EXPECT_FALSE(st.value().uploading);
  EXPECT_TRUE(st.value().stalled);
  EXPECT_TRUE(st.value().needsSeed);
  EXPECT_EQ(st.value().rejectedReasons, (app::ReasonCounts{{"rejected", 2}}));
  EXPECT_EQ(st.value().stillPending, 3);
  // A new loop clears the stall.
  send("sync_loop_started", {{"loop_id", "L2"}});
  EXPECT_FALSE(st.value().stalled);
  // A local progress without a pending count keeps the old one.
  controller->applyLocalProgress(app::SyncLocalProgress{.seedTotal = 10, .seedDone = 10});
  // Done has reached the total, 10 of 10, so no upload is needed any longer.
  EXPECT_FALSE(st.value().needsSeed);
  EXPECT_EQ(st.value().stillPending, 3);
}

TEST_F(SeedTest, ParentNotFoundStartsOneAutomaticUpload) {
  // The automatic upload starts when a round rejects a task with parent_not_found while the status
  // still says an upload is needed and tasks are pending.
  controller->seedStatus().set(app::SeedStatus{.needsSeed = true, .stillPending = 5});
  auto round = controller->runOnce(app::SyncRoundTrigger::manual);
  pending.resolve(SyncRunSummary{.rejected = 1, .stillPending = 5, .needsSeed = true,
                                 .rejectedReasons = {{"parent_not_found", 1}}});
  EXPECT_TRUE(controller->autoSeedStarted());
  EXPECT_EQ(seeds, 1);
  seedPending.resolve(app::SeedSummary{.error = "x"});
  // The status is put back as it was before the first start, so the conditions hold again and only
  // the used-up automatic start can prevent a second upload. The failed first attempt does not
  // give it back.
  controller->seedStatus().set(app::SeedStatus{.needsSeed = true, .stillPending = 5});
  controller->checkAutoSeed({{"parent_not_found", 2}}, 5);
  EXPECT_EQ(seeds, 1);
}

// ------------------------------------------------------------------ the database switch

class SwitchTest : public SyncClientTest {
 protected:
  // Replaces the file, core and session steps with lambdas that write their names into steps, so a
  // test can compare the order of the whole switch without touching a database.
  void SetUp() override {
    SyncClientTest::SetUp();
    // The path is reported only while the core is open, so closing and opening are visible to the
    // controller as they would be with a real core.
    controller->currentDbPathFn = [this] { return open ? std::optional(path) : std::nullopt; };
    controller->resolveDbPathFn = [this] { return app::Result<std::string>(path); };
    controller->docsDirFn = [] { return std::string("/docs"); };
    controller->existsFn = [](const std::string&) { return false; };
    controller->closeFn = [this] {
      steps.push_back("close");
      open = false;
      return app::ok();
    };
    controller->initFn = [this](const std::string& p) {
      steps.push_back("init " + p);
      // Only the first opening fails. The old and the new database share one path here, so the
      // reopening flag is what lets the second opening, the one that restores the old state,
      // succeed.
      if (failInit && p == path && !reopening) {
        reopening = true;
        return Future<app::Unit>::done(app::fail(app::CoreError::plain("init failed")));
      }
      open = true;
      return Future<app::Unit>::done(app::ok());
    };
    controller->loadCoreLibInfoFn = [] { return Future<app::Unit>::done(app::ok()); };
    controller->alignFn = [this](const std::string& uuid, const std::string&) {
      steps.push_back("align " + uuid);
      return Future<app::Unit>::done(failAlign ? app::Result<app::Unit>(app::fail(app::CoreError::rpc("refused")))
                                               : app::ok());
    };
    controller->clearSessionFn = [this] {
      steps.push_back("logout");
      return Future<app::Unit>::done(app::ok());
    };
    controller->clearBindingsFn = [this] {
      steps.push_back("unbind");
      return Future<app::Unit>::done(app::ok());
    };
    controller->rootAppBuilder = [this] { ++roots; };
  }
  std::string path = "/home/u/.vostrel/vostrel.db";
  bool open = true, failInit = false, failAlign = false, reopening = false;
  std::vector<std::string> steps;
  int roots = 0;
};

TEST_F(SwitchTest, EnteringAndLeavingPersistInOrder) {
  auto entered = controller->enterAccount("acc-1", "张三");
  ASSERT_TRUE(entered.ready());
  ASSERT_TRUE(entered.result()) << entered.result().error().text();
  // The key is stored before the flag: an end between the two writes leaves sync off with a key,
  // never sync on without one. Leaving writes them the other way round for the same reason.
  EXPECT_EQ(prefs.journal, (std::vector<std::string>{"account_db_key=acc-1", "sync_db_enabled=true"}));
  // Alignment needs the database open, so it comes after init. The new root is counted separately
  // and is built once per finished switch.
  EXPECT_EQ(steps, (std::vector<std::string>{"close", "init " + path, "align acc-1"}));
  EXPECT_EQ(stopCalls, std::vector<bool>{true});
  EXPECT_EQ(roots, 1);
  EXPECT_TRUE(app::SyncMode::instance().isEnabled());

  prefs.journal.clear();
  steps.clear();
  auto left = controller->leaveAccount();
  ASSERT_TRUE(left.ready() && left.result());
  EXPECT_EQ(prefs.journal, (std::vector<std::string>{"sync_db_enabled=false", "account_db_key="}));
  EXPECT_EQ(steps, (std::vector<std::string>{"close", "init " + path, "logout", "unbind"}));
  EXPECT_EQ(roots, 2);

  // Leaving while anonymous never closes the core.
  steps.clear();
  // The session and the bindings are cleared again even though no account is active; only the
  // closing and opening are left out.
  auto again = controller->leaveAccount();
  ASSERT_TRUE(again.ready() && again.result());
  EXPECT_EQ(steps, (std::vector<std::string>{"logout", "unbind"}));
}

TEST_F(SwitchTest, BadKeysChangeNothing) {
  // The key becomes part of a file name, so the empty key, path characters, a length of 65 and
  // non-ASCII letters are refused before the first step: nothing is closed and nothing is stored.
  for (const std::string& key : std::vector<std::string>{"", "../x", "a/b", std::string(65, 'a'), "名字"}) {
    auto r = controller->enterAccount(key, "n");
    ASSERT_TRUE(r.ready());
    EXPECT_FALSE(r.result()) << key;
  }
  EXPECT_TRUE(steps.empty());
  EXPECT_TRUE(prefs.journal.empty());
  EXPECT_FALSE(app::SyncMode::instance().isEnabled());
}

TEST_F(SwitchTest, AFailingOpenRestoresEverything) {
  // Sets a known earlier value, so the test can tell a restored setting from one that was never
  // written.
  prefs.bools["sync_db_enabled"] = false;
  failInit = true;
  auto r = controller->enterAccount("acc-2", "n");
  ASSERT_TRUE(r.ready());
  ASSERT_FALSE(r.result());
  // The caller gets the error of the failed opening, not the outcome of the successful reopening
  // that follows it.
  EXPECT_EQ(r.result().error().message, "init failed");
  EXPECT_FALSE(app::SyncMode::instance().isEnabled());
  EXPECT_EQ(app::SyncMode::instance().accountKey(), "");
  EXPECT_EQ(prefs.bools["sync_db_enabled"], false);
  EXPECT_EQ(prefs.strings["account_db_key"], "");
  // The previous database is open again; no new root.
  EXPECT_EQ(steps.back(), "init " + path);
  EXPECT_TRUE(open);
  // The running interface stays in place, because the database it showed is the one that is open
  // again.
  EXPECT_EQ(roots, 0);
}

TEST_F(SwitchTest, ARefusedAlignmentKeepsTheNewKey) {
  failAlign = true;
  auto r = controller->enterAccount("acc-3", "n");
  ASSERT_TRUE(r.ready());
  ASSERT_FALSE(r.result());
  EXPECT_EQ(r.result().error().message, "refused");
  // Unlike a failed opening, a refused alignment comes after the new database is open, so the mode
  // and both settings stay with the new account. The call still reports the error, and no new root
  // is built.
  EXPECT_TRUE(app::SyncMode::instance().isEnabled());
  EXPECT_EQ(prefs.strings["account_db_key"], "acc-3");
  EXPECT_TRUE(prefs.bools["sync_db_enabled"]);
  EXPECT_EQ(roots, 0);
}

TEST_F(SwitchTest, SharedFileMovesIntoPlaceAndBackOnFailure) {
  // The current file lies in the documents folder while the resolver below names the one under the
  // home directory, so entering the account has to move it first.
  path = "/docs/vostrel-sync.db";
  std::vector<std::pair<std::string, std::string>> moves;
  controller->resolveDbPathFn = [] { return app::Result<std::string>("/home/u/.vostrel/vostrel.db"); };
  controller->existsFn = [](const std::string& p) { return p == "/docs/vostrel-sync.db"; };
  controller->moveFn = [&](const std::string& a, const std::string& b) {
    moves.emplace_back(a, b);
    return app::ok();
  };
  controller->initFn = [this](const std::string& p) {
    steps.push_back("init " + p);
    // Only the old place can be opened. The opening after the move therefore fails, and the switch
    // has to undo the move before it opens the old path again.
    return Future<app::Unit>::done(p == path ? app::ok() : app::Result<app::Unit>(app::fail(app::CoreError::plain("no"))));
  };
  auto r = controller->enterAccount("acc-4", "n");
  ASSERT_TRUE(r.ready());
  EXPECT_FALSE(r.result());
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0], std::make_pair(std::string("/docs/vostrel-sync.db"), std::string("/home/u/.vostrel/vostrel.db")));
  // The second move is the exact reverse of the first.
  EXPECT_EQ(moves[1], std::make_pair(std::string("/home/u/.vostrel/vostrel.db"), std::string("/docs/vostrel-sync.db")));
  EXPECT_EQ(steps.back(), "init /docs/vostrel-sync.db");
}

TEST(SyncDbFiles, PathsAndMoves) {
  EXPECT_EQ(app::syncDbNameFor(""), "vostrel-sync.db");
  EXPECT_EQ(app::syncDbNameFor("k1"), "vostrel-sync-k1.db");
  // The suffix goes in front of the extension, and the query after the question mark stays at the
  // end.
  EXPECT_EQ(app::localDbPathOf("file:/x/a.db?mode=ro"), "file:/x/a_local.db?mode=ro");
  // Only a dot in the last path component starts an extension: the one in the folder x.y is
  // ignored, and the suffix is simply appended.
  EXPECT_EQ(app::localDbPathOf("/x.y/db"), "/x.y/db_local");
  EXPECT_EQ(app::localDbPathOf("/h/vostrel.db"), "/h/vostrel_local.db");
  // An in-memory database and an empty path have no companion file and come back unchanged.
  EXPECT_EQ(app::localDbPathOf(":memory:"), ":memory:");
  EXPECT_EQ(app::localDbPathOf(""), "");

  QTemporaryDir dir;
  const std::string d = dir.path().toStdString();
  // The lambda has to return void, because a failing ASSERT_TRUE returns from it without a value.
  auto write = [](const std::string& p) {
    QFile f(QString::fromStdString(p));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  };
  write(d + "/a.db");
  write(d + "/a.db-wal");
  write(d + "/a_local.db");
  // One call takes the companions along: the -wal file and the _local database are renamed with
  // the main file.
  ASSERT_TRUE(app::moveDbFiles(d + "/a.db", d + "/b.db"));
  EXPECT_TRUE(app::dbFileExists(d + "/b.db"));
  EXPECT_TRUE(app::dbFileExists(d + "/b.db-wal"));
  EXPECT_TRUE(app::dbFileExists(d + "/b_local.db"));
  EXPECT_FALSE(app::dbFileExists(d + "/a.db"));
  // A file in the way is never replaced.
  write(d + "/c.db");
  write(d + "/a.db");
  // The target exists, so the move is refused and the source stays where it was.
  EXPECT_FALSE(app::moveDbFiles(d + "/a.db", d + "/c.db"));
  EXPECT_TRUE(app::dbFileExists(d + "/a.db"));
}

// ------------------------------------------------------------------ the head poller

class PollerTest : public SyncClientTest {
 protected:
  // Puts the poller on the fake timers and answers its probes and rounds from members, which the
  // lambdas read at each call, so a test can change the answer between two probes.
  void SetUp() override {
    SyncClientTest::SetUp();
    poller = &app::HeadPoller::make(timers());
    poller->configLoadFn = [] { return Future<int>::done(5); };
    poller->random01 = [this] { return r; };
    poller->headFn = [this] {
      ++probes;
      return Future<std::optional<app::SyncHeadInfo>>::done(head);
    };
    poller->runOnceFn = [this] {
      ++rounds;
      return Future<SyncRunSummary>::done(roundResult);
    };
    // The switch, the period and the hook for a switched database are shared objects. The poller
    // follows them, so tests steer it by setting those values.
    poller->attach(app::SyncMode::instance().enabled(), app::SyncPollConfig::instance().seconds(),
                   &controller->databaseSwitchedHook);
  }
  // With the jitter at its middle, the delay of the pending probe.
  void nextProbe() { timers().advance(poller->nextDelayMs()); }
  app::HeadPoller* poller = nullptr;
  // At 0.5 the jitter factor is exactly 1, so delays are whole multiples of the base period.
  double r = 0.5;
  // An empty optional stands for a failed probe, and a default value for an answer without news.
  std::optional<app::SyncHeadInfo> head = app::SyncHeadInfo{};
  SyncRunSummary roundResult;
  int probes = 0, rounds = 0;
};

TEST_F(PollerTest, DelaysWithBackOffAndJitter) {
  app::SyncMode::instance().enabled().set(true);
  poller->start();
  // The period doubles with each failure, is capped at 300 s and then scaled by 0.8 to 1.2. For 60
  // s and 3 failures, 480 s is capped to 300 s, which gives 240000 to 360000 ms. The result may
  // exceed the cap since the jitter comes last.
  struct Case {
    int period, failures;
    double r;
    std::int64_t ms;
  } cases[] = {
      {5, 0, 0.0, 4000}, {5, 0, 0.999999, 6000}, {60, 3, 0.0, 240000}, {60, 3, 1.0, 360000}, {5, 10, 0.5, 300000},
  };
  for (const auto& c : cases) {
    // A changed period takes part in the next computed delay without a restart of the poller.
    app::SyncPollConfig::instance().seconds().set(c.period);
    r = c.r;
    // Failures are counted by failed probes.
    head.reset();
    while (poller->failures() < c.failures) timers().advance(1000);
    head = app::SyncHeadInfo{};
    EXPECT_EQ(poller->failures(), c.failures);
    EXPECT_EQ(poller->nextDelayMs(), c.ms) << c.period << "/" << c.failures;
    // A good probe resets the count.
    for (int i = 0; i < 400 && poller->failures() > 0; ++i) timers().advance(1000);
    EXPECT_EQ(poller->failures(), 0);
  }
}

// The back-off ends with the first probe the server answers: the next one is a base period on.
TEST_F(PollerTest, AfterFailuresTheNextProbeIsAtTheBasePeriodAgain) {
  app::SyncMode::instance().enabled().set(true);
  poller->start();
  head.reset();
  for (int i = 0; i < 3; ++i) nextProbe();
  ASSERT_EQ(probes, 3);
  ASSERT_EQ(poller->failures(), 3);
  // Three failures double 5 s three times: 5000 * 8 = 40000 ms.
  EXPECT_EQ(poller->nextDelayMs(), 40000);
  head = app::SyncHeadInfo{};
  nextProbe();
  ASSERT_EQ(probes, 4);
  EXPECT_EQ(poller->failures(), 0);
  // One millisecond short of the base period nothing may happen; the step after it sends the
  // probe. A leftover 40 s delay would fail here.
  timers().advance(4999);
  EXPECT_EQ(probes, 4);
  timers().advance(1);
  EXPECT_EQ(probes, 5);
}

TEST_F(PollerTest, ANetworkChangeProbesAtOnceOnlyWhilePolling) {
  // Sync is still off and the poller was not started, so the network change must not cause a
  // probe.
  poller->onNetworkChanged();
  EXPECT_EQ(probes, 0) << "sync is off";
  app::SyncMode::instance().enabled().set(true);
  poller->start();
  head.reset();
  // Four failures put the next probe 80 s away, so the one that follows the network change cannot
  // come from the timer.
  for (int i = 0; i < 4; ++i) nextProbe();
  ASSERT_EQ(poller->failures(), 4);
  const int before = probes;
  head = app::SyncHeadInfo{};
  poller->onNetworkChanged();
  EXPECT_EQ(probes, before + 1);
  EXPECT_EQ(poller->failures(), 0);
  // The probe sent early also replaces the long wait: the next one is due after the plain 5 s.
  timers().advance(5000);
  EXPECT_EQ(probes, before + 2) << "back at the base period";
  // A probe still out: the change waits for it.
  Promise<std::optional<app::SyncHeadInfo>> late;
  poller->headFn = [&] {
    ++probes;
    return late.future();
  };
  // This probe goes out by the timer and stays unanswered. The network change after it adds no
  // second one, so the count rises by one only.
  timers().advance(5000);
  poller->onNetworkChanged();
  EXPECT_EQ(probes, before + 3);
  late.resolve(app::SyncHeadInfo{});
}

// Local changes that a failed push left behind go out with the first probe the server answers:
// after a failed push (the one that follows a local edit too), or after failed probes while
// tasks are pending. A probe that finds nothing waiting starts no round.
TEST_F(PollerTest, ChangesLeftByAnOutageGoOutWhenTheServerAnswersAgain) {
  struct Case {
    const char* name;
    bool pushFailed;
    int failedProbes;
    std::int64_t pending;
    bool round;
  } cases[] = {
      {"a failed push", true, 0, 0, true},
      {"failed probes, tasks pending", false, 2, 3, true},
      {"failed probes, nothing pending", false, 2, 0, false},
      {"nothing failed", false, 0, 3, false},
  };
  for (const Case& c : cases) {
    SetUp();
    std::vector<std::string> triggers;
    // Each round succeeds with one push, and its trigger is recorded, so the rows differ only in
    // whether a round is started at all.
    controller->runFn = [&](const std::string& trigger) {
      triggers.push_back(trigger);
      SyncRunSummary s;
      s.pushed = 1;
      return Future<SyncRunSummary>::done(s);
    };
    app::SyncLocalProgress progress;
    progress.stillPending = c.pending;
    controller->progressFn = [&] { return Future<app::SyncLocalProgress>::done(progress); };
    // Joins the poller to the controller: after a probe is answered, the controller decides
    // whether waiting changes need a round, told whether probes had failed before.
    poller->pendingRoundFn = [this](bool afterFailures) { return controller->pushWaitingChanges(afterFailures); };
    app::SyncMode::instance().enabled().set(true);
    poller->start();
    if (c.pushFailed) {
      // The event reports a push that was attempted and failed. It sets changesWaiting at once,
      // before any probe, and that alone is reason enough for a round: this row has no failed
      // probe and a pending count of 0.
      send("cloud_push_result", {{"accepted", json::array()}, {"attempted", {"u1"}}, {"error", "unreachable"}});
      EXPECT_TRUE(controller->changesWaiting().value()) << c.name;
      EXPECT_EQ(island(), StatusIslandState::paused) << c.name << ": the island tells that changes wait";
    }
    head.reset();
    for (int i = 0; i < c.failedProbes; ++i) nextProbe();
    ASSERT_EQ(poller->failures(), c.failedProbes) << c.name;
    head = app::SyncHeadInfo{};
    nextProbe();
    // Pending tasks without a preceding failure start nothing, as the last row shows with 3
    // pending. A round that does start runs under the trigger poll.
    EXPECT_EQ(triggers, c.round ? std::vector<std::string>{"poll"} : std::vector<std::string>{}) << c.name;
    EXPECT_FALSE(controller->changesWaiting().value()) << c.name;
    EXPECT_NE(island(), StatusIslandState::paused) << c.name;
    // Once out, the next probes run no round of their own.
    timers().advance(6000);
    EXPECT_EQ(triggers.size(), c.round ? 1u : 0u) << c.name;
    TearDown();
  }
}

TEST_F(PollerTest, AFailedRoundForWaitingChangesBacksOffAndTriesAgain) {
  // The first round fails and the second succeeds. A third would make at() throw, so the answers
  // also limit the number of rounds.
  std::vector<SyncRunSummary> answers = {SyncRunSummary::failed("unreachable"), SyncRunSummary{}};
  int runs = 0;
  controller->runFn = [&](const std::string&) { return Future<SyncRunSummary>::done(answers.at(runs++)); };
  poller->pendingRoundFn = [this](bool afterFailures) { return controller->pushWaitingChanges(afterFailures); };
  app::SyncMode::instance().enabled().set(true);
  poller->start();
  send("cloud_push_result", {{"attempted", {"u1"}}, {"error", "unreachable"}});
  timers().advance(6000);
  EXPECT_EQ(runs, 1);
  // The probe itself was answered; it is the failed round that counts as a failure and doubles the
  // next delay to 10 s.
  EXPECT_EQ(poller->failures(), 1);
  EXPECT_TRUE(controller->changesWaiting().value());
  EXPECT_EQ(island(), StatusIslandState::error);
  // The second probe is due 15 s after the start and the third at 20 s. At 18 s exactly one more
  // round has run, and its success clears both the failure count and the waiting mark.
  timers().advance(12000);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(poller->failures(), 0);
  EXPECT_FALSE(controller->changesWaiting().value());
  // A push that goes through clears what a failed one noted.
  send("cloud_push_result", {{"attempted", {"u2"}}, {"error", "unreachable"}});
  // A later push result without an error withdraws the mark, with no round in between.
  send("cloud_push_result", {{"attempted", {"u2"}}, {"accepted", {{{"uuid", "u2"}, {"display_id", 4}}}}});
  EXPECT_FALSE(controller->changesWaiting().value());
}

TEST_F(PollerTest, PeriodSettingsAreNormalized) {
  std::vector<std::string> written;
  auto& cfg = app::SyncPollConfig::instance();
  cfg.writeFn = [&](const std::string& key, const std::string& v) {
    EXPECT_EQ(key, "sync_poll_interval_seconds");
    written.push_back(v);
    return Future<app::Unit>::done(app::ok());
  };
  // Values are rounded to the nearest 5 and kept within 5 to 60: 12 gives 10, 13 gives 15, 63
  // gives 60 and -4 gives 5. The normalized number is what gets stored.
  for (int v : {0, 61, 12, 13, 7, 8, 63, -4}) (void)cfg.set(v);
  EXPECT_EQ(written, (std::vector<std::string>{"5", "60", "10", "15", "5", "10", "60", "5"}));
  // A missing or unreadable setting gives 5, and a stored number is rounded like a new one, so 33
  // loads as 35.
  for (auto [stored, expect] : {std::pair<std::optional<std::string>, int>{std::nullopt, 5}, {"x", 5}, {"30", 30}, {"33", 35}}) {
    cfg.readFn = [stored](const std::string&) { return Future<std::optional<std::string>>::done(stored); };
    ASSERT_TRUE(cfg.load().ready());
    EXPECT_EQ(cfg.seconds().value(), expect);
  }
  cfg.readFn = [](const std::string&) {
    return Future<std::optional<std::string>>::done(app::fail(app::CoreError::plain("down")));
  };
  // Starts from 30, so that the fall back to 5 after a failed read can be told from a value left
  // untouched.
  cfg.seconds().set(30);
  (void)cfg.load();
  EXPECT_EQ(cfg.seconds().value(), 5);
}

TEST_F(PollerTest, RoundsOnlyOnNewsAndStopsForGoodWithoutAProbe) {
  // Starting with sync off leaves the poller inactive but remembered: turning sync on activates it
  // without another start.
  poller->start();
  EXPECT_FALSE(poller->active());
  app::SyncMode::instance().enabled().set(true);
  EXPECT_TRUE(poller->active());
  head->changed = true;
  // A skipped answer starts no round even when it also says changed; only after skipped is cleared
  // does the same news lead to one.
  head->skipped = true;
  timers().advance(6000);
  EXPECT_EQ(probes, 1);
  EXPECT_EQ(rounds, 0);
  head->skipped = false;
  timers().advance(6000);
  EXPECT_EQ(rounds, 1);
  roundResult = SyncRunSummary::failed("down");
  timers().advance(6000);
  EXPECT_EQ(rounds, 2);
  // The probe succeeded, but the round it started failed, and that counts as a failure too.
  EXPECT_EQ(poller->failures(), 1);
  // Leaving the front stops polling; coming back starts from no failures.
  poller->onLifecycleState(app::LifecycleState::hidden);
  EXPECT_FALSE(poller->timerPending());
  poller->onLifecycleState(app::LifecycleState::resumed);
  // Coming back from hidden clears the failure of the round above, so polling restarts at the base
  // period.
  EXPECT_EQ(poller->failures(), 0);
  head = app::SyncHeadInfo{.unsupported = true};
  timers().advance(6000);
  EXPECT_TRUE(poller->unsupported());
  EXPECT_FALSE(poller->active());
  // Unsupported is final for this poller: resuming, which restarted polling before, no longer
  // does.
  poller->onLifecycleState(app::LifecycleState::resumed);
  EXPECT_FALSE(poller->active());
}

TEST_F(PollerTest, SwitchingOffDuringAProbeIgnoresTheAnswer) {
  // Holds the answer back so that sync can be turned off while the probe is still out.
  Promise<std::optional<app::SyncHeadInfo>> late;
  poller->headFn = [&] {
    ++probes;
    return late.future();
  };
  app::SyncMode::instance().enabled().set(true);
  poller->start();
  timers().advance(6000);
  EXPECT_EQ(probes, 1);
  app::SyncMode::instance().enabled().set(false);
  // The late answer reports a change, which would normally start a round. With sync off it must
  // neither do so nor schedule the next probe.
  late.resolve(app::SyncHeadInfo{.changed = true});
  EXPECT_EQ(rounds, 0);
  EXPECT_FALSE(poller->timerPending());
}

}  // namespace
}  // namespace vostrel::testing
