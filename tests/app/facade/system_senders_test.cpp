// System, history, export and log senders against the fake core.
#include <gtest/gtest.h>

#include "app/core_bridge/history_facade.h"
#include "app/core_bridge/log_facade.h"
#include "app/core_bridge/system_facade.h"
#include "tests/app/facade/facade_fixture.h"

namespace vostrel::app::system_sender_test {

using nlohmann::json;

// Checks the system, history and log facades in both directions: the exact params a sender
// journals at the fake core, and how null, partial or failed replies are read. A test usually
// scripts a reply, awaits the sender and then compares the last params sent; senders that are not
// awaited are polled through the journal. Whether null means empty, zero, absent or an error
// differs by method, and these tests fix the choice for each. The facades are built in SetUp once
// the core has started.
class SystemSenders : public testing::FacadeFixture {
 protected:
  void SetUp() override {
    FacadeFixture::SetUp();
    system.emplace(*core);
    history.emplace(*core);
    logs.emplace(*core);
  }
  std::optional<SystemFacade> system;
  std::optional<HistoryFacade> history;
  std::optional<LogFacade> logs;
};

TEST_F(SystemSenders, SettingsReadTheValueAndNullForAnUnknownKey) {
  // No reply is scripted for either call: what is read back is the value just set.
  ASSERT_TRUE(await(core->setSetting(ctx, "theme", "dark")));
  EXPECT_EQ(await(core->getSetting(ctx, "theme")).value(), std::optional<std::string>("dark"));
  // An unknown key is a success that holds nothing, so value() is allowed here.
  EXPECT_EQ(await(core->getSetting(ctx, "missing")).value(), std::nullopt);
  reply("System.GetAllSettings", nullptr);
  EXPECT_TRUE(await(system->getAllSettings(ctx)).value().empty());
  // A single value that is not a string fails the whole map; it is neither skipped nor converted.
  reply("System.GetAllSettings", json{{"a", "1"}, {"b", 2}});
  EXPECT_FALSE(await(system->getAllSettings(ctx)));
  ASSERT_TRUE(await(system->clearPurgeJobUuid(ctx)));
  // Clearing writes an empty string under the key instead of removing it.
  EXPECT_EQ(sent("System.SetSetting"), (json{{"key", "cleanup.purge_job_uuid"}, {"value", ""}}));
}

TEST_F(SystemSenders, ClearDataBumpsTheSettingsGenerationOnlyOnSuccess) {
  // Read first and compared relatively, so the test does not depend on what the start-up did to
  // the counter.
  int before = core->settingsGeneration();
  replyError("System.ClearData", "busy");
  EXPECT_FALSE(await(system->clearData(ctx)));
  EXPECT_EQ(core->settingsGeneration(), before);
  reply("System.ClearData", json::object());
  EXPECT_TRUE(await(system->clearData(ctx)));
  // Exactly one step, counted from before the failed attempt, so a bump on failure would show here
  // as well.
  EXPECT_EQ(core->settingsGeneration(), before + 1);
}

TEST_F(SystemSenders, PageContextIsSentRawWithOnlyTheGivenKeys) {
  reply("System.SetPageContext", json::object());
  system->setPageContext("/tasks", "任务");
  system->setPageContext("/task", "T", "u1", 12);
  // Nothing is awaited for these senders, so the journal tells when both calls have arrived.
  ASSERT_TRUE(testing::waitUntil([&] { return calls("System.SetPageContext") == 2; }));
  std::vector<json> params;
  // sent() returns just the last call; the loop collects both in the order they were made.
  for (const auto& e : testing::fakeCoreJournal()) {
    if (e.value("method", "") == "System.SetPageContext") params.push_back(e["params"]);
  }
  // Without a task, task_uuid and display_id are left out, not sent as null or 0.
  EXPECT_EQ(params[0], (json{{"route", "/tasks"}, {"title", "任务"}}));
  EXPECT_EQ(params[1], (json{{"route", "/task"}, {"title", "T"}, {"task_uuid", "u1"}, {"display_id", 12}}));

  reply("System.GetPageContext", json{{"route", "/task"}, {"title", "T"}});
  EXPECT_EQ(await(system->getPageContext()).value()["route"], "/task");
  // A failed read becomes a successful null, so callers see no error.
  replyError("System.GetPageContext", "boom");
  EXPECT_TRUE(await(system->getPageContext()).value().is_null());
}

TEST_F(SystemSenders, RepairCountsReadNullAsZeroAndLogTheirOutcome) {
  reply("System.RestoreDeletedRootTasks", json{{"count", 2}});
  EXPECT_EQ(await(system->restoreDeletedRootTasks(ctx)).value(), 2);
  EXPECT_TRUE(logged("[RestoreRoots] restoreDeletedRootTasks returned count=2"));
  // A null reply counts as zero, but an object without a count, as a few lines below, is an error.
  for (const char* m : {"System.ReparentOrphansToInbox", "System.CountOrphanRoots"}) reply(m, nullptr);
  EXPECT_EQ(await(system->reparentOrphansToInbox(ctx)).value(), 0);
  EXPECT_EQ(await(system->countOrphanRoots(ctx)).value(), 0);
  // A count of zero leaves no line for this method, whereas listRootTasks logs count=0 too.
  EXPECT_FALSE(logged("[OrphanRepair] CountOrphanRoots returned"));
  reply("System.CountOrphanRoots", json{{"other", 1}});
  EXPECT_FALSE(await(system->countOrphanRoots(ctx)));

  reply("System.GetInboxIdentityState", nullptr);
  // A null reply still gives a usable state: an empty uuid and the word "missing". The max level
  // info below comes back as an empty optional instead.
  auto state = await(system->getInboxIdentityState(ctx)).value();
  EXPECT_EQ(state.uuid, "");
  EXPECT_EQ(state.state, "missing");
  reply("System.GetMaxLevelInfo", nullptr);
  EXPECT_FALSE(await(system->getMaxLevelInfo(ctx)).value());

  reply("System.ListRootTasks", nullptr);
  EXPECT_TRUE(await(system->listRootTasks(ctx)).value().empty());
  EXPECT_TRUE(logged("[RootSwitcher] listRootTasks returned count=0 roots="));
  reply("System.ListRootTasks", json::array({testing::taskJson("r1"), testing::taskJson("r2")}));
  EXPECT_EQ(await(system->listRootTasks(ctx)).value().size(), 2u);
  // The uuids are joined by commas in the order of the reply; without tasks nothing follows
  // `roots=`.
  EXPECT_TRUE(logged("[RootSwitcher] listRootTasks returned count=2 roots=r1,r2"));
  reply("System.EnsureOnboardingTasks", nullptr);
  // Null is turned into an empty object, so the caller can look up keys in it.
  EXPECT_EQ(await(system->ensureOnboardingTasks(ctx)).value(), json::object());
}

TEST_F(SystemSenders, FixOrphanDisplayIDsWaitsForItsResultEvent) {
  // The direct reply only confirms the dispatch and has no count. The 4 comes from the event,
  // nested under two data keys, and the event is matched by its request id.
  script("System.FixOrphanDisplayIDs",
         {{"reply", {{"data", {{"request_id", "$trace"}, {"status", "dispatched"}}}}},
          {"events", {{{"type", "rpc_async_result"},
                       {"payload", {{"request_id", "$trace"}, {"data", {{"data", {{"count", 4}}}}}}}}}}});
  EXPECT_EQ(await(system->fixOrphanDisplayIDs(ctx)).value(), 4);
  EXPECT_TRUE(logged("[DisplayIDRepair] fixOrphanDisplayIDs returned count=4"));
}

TEST_F(SystemSenders, MemStatsAndPageContextSendNothingBeforeReady) {
  ASSERT_TRUE(core->close());
  // Resetting after the close keeps calls made while the core was starting or closing out of the
  // final count, which must be zero.
  FakeCore_Reset();
  system->setPageContext("/x", "X");
  // Without a ready core the stats are zeros in a successful result, not an error.
  auto m = await(system->memStats()).value();
  EXPECT_EQ(m.heapMb, 0);
  EXPECT_EQ(m.sysMb, 0);
  EXPECT_EQ(testing::fakeCoreCount("RPCCall"), 0);
}

TEST_F(SystemSenders, HistorySendersAndTheirReplies) {
  reply("ChangeLog.List", nullptr);
  EXPECT_TRUE(await(history->getEntityChangeLogs(ctx, "task", "u1")).value()->empty());
  // No limit was passed and 0 is sent explicitly.
  EXPECT_EQ(sent("ChangeLog.List"), (json{{"entity_type", "task"}, {"entity_uuid", "u1"}, {"limit", 0}}));

  reply("Task.AddChangeLog", json::object());
  FieldChange change;
  change.field = "title";
  change.newValue = std::string("B");  // moved in: GCC 12 misreads a one-letter literal assigned in place
  ASSERT_TRUE(await(history->addTaskChangeLog(ctx, {change}, "me", "u1")));
  // The old value that was never set goes out as an empty string, and the source is added by the
  // facade. The operator comes before the task uuid in the call, so swapping the two would compile
  // and show up only here.
  EXPECT_EQ(sent("Task.AddChangeLog"),
            (json{{"task_uuid", "u1"},
                  {"changes", {{{"field", "title"}, {"old", ""}, {"new", "B"}}}},
                  {"source", "app"},
                  {"operator", "me"}}));

  reply("TaskDraft.Get", nullptr);
  EXPECT_FALSE(await(history->getDraft(ctx, "u1")).value());
  // This method's key is taskUUID, not the task_uuid used by the change log; the exact comparison
  // guards the spelling.
  EXPECT_EQ(sent("TaskDraft.Get"), (json{{"taskUUID", "u1"}}));

  reply("SearchHistory.Get", nullptr);
  // Here null is a failure, unlike the missing draft above, which is a success without a value.
  EXPECT_FALSE(await(history->getSearchHistory()));
  reply("SearchHistory.Save", json::array({"q", "older"}));
  // The result is the list the core answered with, including the older entry the caller did not
  // pass.
  EXPECT_EQ(await(history->saveSearchHistory("q")).value(), (std::vector<std::string>{"q", "older"}));

  reply("Export.TaskExportZip", json{{"file_path", "/o/x.zip"}, {"file_name", "x.zip"}, {"exported", 3}});
  auto zip = await(history->exportTasksToZip(true, "/o", {"u1"})).value();
  EXPECT_EQ(zip.exported, 3);
  // The reply has no skipped field, and that reads as 0.
  EXPECT_EQ(zip.skipped, 0);
  EXPECT_EQ(sent("Export.TaskExportZip"), (json{{"uuids", {"u1"}}, {"output_dir", "/o"}, {"deep_refs", true}}));
  reply("Export.TaskExportSingleLineJSON", json{{"other", 1}});
  // A reply without the expected text is an error, not an empty export.
  EXPECT_FALSE(await(history->exportTaskAsSingleLineJSON("u1", false)));
}

TEST_F(SystemSenders, LogPagesCursorsAndRankings) {
  reply("NavLog.GetRecent", json{{"logs", {{{"id", 9}, {"created_at", 100}, {"route", "/x"}}}}, {"has_more", true}});
  // The cursor holds the time first and the id second: {100, 9} is sent as cursor_created_at 100
  // and cursor_id 9, the same pair as the row in the reply.
  auto page = await(logs->getRecentNavLogs(LogQuery{.cursor = {100, 9}, .limit = 50, .since = 1, .until = 2})).value();
  EXPECT_TRUE(page.hasMore);
  EXPECT_EQ(page.rows.at(0).route, "/x");
  EXPECT_EQ(sent("NavLog.GetRecent"),
            (json{{"since", 1}, {"until", 2}, {"limit", 50}, {"cursor_created_at", 100}, {"cursor_id", 9}}));

  reply("RpcLog.Recent", json{{"logs", json::array()}});
  EXPECT_FALSE(await(logs->listRpcLogs(ctx, LogQuery{})).value().hasMore);
  // A default query sends its zeros and a limit of 50, and RPC logs name the cursor before_ts and
  // before_id.
  EXPECT_EQ(sent("RpcLog.Recent"), (json{{"since", 0}, {"until", 0}, {"limit", 50}, {"before_ts", 0}, {"before_id", 0}}));

  reply("RpcLog.Top", nullptr);
  // The sort key and the flag are joined into one word: duration with false becomes
  // "duration_asc". A null ranking reads as an empty list.
  EXPECT_TRUE(await(logs->listRpcLogTop(ctx, 1, StatsSort{StatsSortKey::duration, false}, 2)).value().empty());
  EXPECT_EQ(sent("RpcLog.Top"), (json{{"since", 1}, {"until", 2}, {"limit", 30}, {"sort", "duration_asc"}}));

  reply("NavLog.Log", json::object());
  // The argument order differs from the params: action, event type, extra, page name, route.
  logs->logNavigation("open", "page_view", std::nullopt, "任务", "/tasks");
  logs->logNavigation("tap", "click", json{{"k", 1}}, "P", "/p");
  ASSERT_TRUE(testing::waitUntil([&] { return calls("NavLog.Log") == 2; }));
  std::vector<json> params;
  for (const auto& e : testing::fakeCoreJournal()) {
    if (e.value("method", "") == "NavLog.Log") params.push_back(e["params"]);
  }
  EXPECT_EQ(params[0], (json{{"event_type", "page_view"}, {"route", "/tasks"}, {"page_name", "任务"}, {"action", "open"},
                             {"extra", ""}}));
  // The extra field is sent as text in both calls: an object is dumped to a JSON string, and none
  // becomes an empty string.
  EXPECT_EQ(params[1]["extra"], R"({"k":1})");
}

}  // namespace vostrel::app::system_sender_test
