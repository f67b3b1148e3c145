/*
 * Tests the life of the service: starting, closing, restarting, and recovering when a step fails.
 * Starting runs the exports in a fixed order, with CoreInit off the interface thread and the later
 * steps taken once its answer is back. The service counts as ready only after the log file step
 * has succeeded. Most tests script one reply of the fake core, start or close the service, then
 * compare the journal of calls, the log lines and the ready flag. The subclasses change the
 * dependencies by overriding deps.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include "app/support/json_dates.h"
#include "app/support/time_format.h"
#include "tests/app/core_bridge/core_fixture.h"

namespace vostrel::app {
namespace {

using testing::CoreFixture;
using testing::fakeCoreCount;
using testing::fakeCoreJournal;
using testing::fakeCoreScript;
using testing::waitUntil;

class CoreInitTest : public CoreFixture {
 protected:
  // Returns the first entry for the call, or a null value if there is none. For "RPCCall" that is
  // the earliest RPC, whatever its method.
  json journalEntry(const std::string& call) {
    for (const auto& e : fakeCoreJournal()) {
      if (e["call"] == call) return e;
    }
    return nullptr;
  }
};

TEST_F(CoreInitTest, InitCallsTheExportsInTheirOrderThenWritesCloudModeAndReadsLimits) {
  // The version must be set before the start, since it is sent during it; without one,
  // CoreSetClientInfo is left out.
  core->setClientVersion("0.3.708+2708");
  startCore();
  EXPECT_EQ(journalCalls(),
            (std::vector<std::string>{"InitLogSink", "CoreSetEventCallback", "CoreInit", "CoreSetFlavor",
                                      "CoreSetClientInfo", "InitLogFile", "System.SetSetting", "System.Limits"}));
  json init = journalEntry("CoreInit");
  EXPECT_EQ(init["db_path"], dbPath());
  // The fixture's offset of 480 minutes reaches the core as text, not as a number.
  EXPECT_EQ(init["tz"], "480");
  EXPECT_NE(init["port"], 0);
  EXPECT_EQ(journalEntry("CoreSetFlavor")["flavor"], "prod");
  EXPECT_EQ(journalEntry("CoreSetClientInfo")["version"], "0.3.708+2708");
  // The first RPC is the System.SetSetting write, because System.Limits comes after it. The value
  // is "0" as the fixture supplies no cloud mode.
  json write = journalEntry("RPCCall");
  EXPECT_EQ(write["params"], (json{{"key", "sync_db_cloud_mode"}, {"value", "0"}}));
  EXPECT_TRUE(core->ready());
  EXPECT_EQ(core->settingsGeneration(), 1);
  EXPECT_EQ(core->taskTitleLimit(), 25);
  EXPECT_TRUE(logged("[Startup] log file initialized at: " + dir.path().toStdString() + "/logs"));
}

// The mode is asked at every open, as the account switch sets it before reopening.
class CloudModeInitTest : public CoreInitTest {
 protected:
  CoreServiceDeps deps() override {
    CoreServiceDeps d = CoreFixture::deps();
    // Reads the member at the time of the call, so a test can change the mode between opens
    // without building a new core.
    d.cloudMode = [this] { return accountMode; };
    return d;
  }
  bool accountMode = false;
};

TEST_F(CloudModeInitTest, TheCloudModeKeyFollowsTheModeAtEachOpen) {
  for (bool mode : {true, false, true}) {
    accountMode = mode;
    startCore();
    json write;
    // The journal keeps growing across the rounds, so the loop runs to the end and keeps the last
    // matching write, which belongs to the current open.
    for (const auto& e : fakeCoreJournal())
      if (e["call"] == "RPCCall" && e.contains("params") && e["params"].value("key", "") == "sync_db_cloud_mode")
        write = e["params"];
    EXPECT_EQ(write["value"], mode ? "1" : "0") << mode;
    EXPECT_TRUE(logged(std::string("sync_db_cloud_mode=") + (mode ? "1" : "0") + " written"));
    ASSERT_TRUE(core->close().has_value());
  }
}

TEST_F(CoreInitTest, TheCoreStartsOffTheInterfaceThreadAndASecondAskWaitsForTheSameStart) {
  // Holds CoreInit at a gate, so the test can look at the service while its start is still under
  // way.
  fakeCoreScript({{"CoreInitGate", "start"}});
  app::Future<app::Unit> started = core->init(dbPath());
  // The interface keeps its turns while the core opens the file.
  bool turned = false;
  QTimer::singleShot(0, [&] { turned = true; });
  // The timer can fire only if this thread's event loop runs while CoreInit is held, which it
  // could not do if init blocked here.
  ASSERT_TRUE(waitUntil([&] { return turned && fakeCoreCount("CoreInit") == 1; }));
  EXPECT_FALSE(started.ready());
  EXPECT_FALSE(core->ready());
  // Asked before the gate opens, so it joins the running start. Both futures succeed although
  // CoreInit runs once.
  app::Future<app::Unit> again = core->init(dbPath());
  FakeCore_OpenGate("start");
  ASSERT_TRUE(await(started).has_value());
  ASSERT_TRUE(await(again).has_value());
  EXPECT_TRUE(core->ready());
  EXPECT_EQ(fakeCoreCount("CoreInit"), 1);
  EXPECT_EQ(journalCalls(),
            (std::vector<std::string>{"InitLogSink", "CoreSetEventCallback", "CoreInit", "CoreSetFlavor", "InitLogFile",
                                      "System.SetSetting", "System.Limits"}));
}

TEST_F(CoreInitTest, ACloseOrTheEndWhileTheCoreStartsWaitsForItAndNothingRunsAfter) {
  // The first round closes the service during the start, the second destroys it. In both, the
  // steps after CoreInit must not run.
  for (const bool end : {false, true}) {
    SCOPED_TRACE(end ? "the service ends" : "close");
    FakeCore_Reset();
    makeCore();
    fakeCoreScript({{"CoreInitGate", "start"}});
    app::Future<app::Unit> started = core->init(dbPath());
    ASSERT_TRUE(waitUntil([&] { return fakeCoreCount("CoreInit") == 1; }));
    // The start ends before its answer is taken on this thread.
    FakeCore_OpenGate("start");
    if (end) {
      core.reset();
    } else {
      // Close waits for the running start, then closes the core which that start opened. The
      // pending init ends with an error, so its caller is not left waiting.
      ASSERT_TRUE(core->close().has_value());
      EXPECT_FALSE(core->ready());
      EXPECT_EQ(fakeCoreCount("CoreClose"), 1) << "the core it opened is closed";
      auto r = await(started);
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().text(), "the core was closed while it was starting");
    }
    // Gives anything still queued for this thread its chance to run before the counts are checked,
    // so a late continuation would show up.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(fakeCoreCount("CoreSetFlavor"), 0);
    EXPECT_EQ(fakeCoreCount("RPCCall"), 0);
  }
  // The last round destroyed the core. Building a new one also replaces the log writer, which held
  // a pointer to the old one.
  makeCore();
}

TEST_F(CoreInitTest, InitWhileReadyDoesNothing) {
  startCore();
  // The second init completes without reaching the core, so the settings generation stays at 1.
  startCore();
  EXPECT_EQ(fakeCoreCount("CoreInit"), 1);
  EXPECT_EQ(core->settingsGeneration(), 1);
}

TEST_F(CoreInitTest, AFailedCoreInitLeavesTheCoreStoppedWithItsCodeAndALaterInitStarts) {
  fakeCoreScript({{"CoreInit", {{"error", "migration v12 failed"}, {"code", "MIGRATE_ERROR"}}}});
  auto r = await(core->init(dbPath()));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "[MIGRATE_ERROR] migration v12 failed");
  EXPECT_FALSE(core->ready());
  EXPECT_EQ(fakeCoreCount("CoreSetFlavor"), 0);

  // A null entry takes the scripted failure away, so the next init gets the ordinary reply.
  FakeCore_Script(R"({"CoreInit": null})");
  startCore();
  EXPECT_TRUE(core->ready());
}

// The version is kept apart from the running core, so one set between close and reopen is used by
// the next start. Its failure does not stop that start.
TEST_F(CoreInitTest, WithoutClientVersionNoClientInfoIsSentAndAFailingOneIsOnlyLogged) {
  startCore();
  EXPECT_EQ(fakeCoreCount("CoreSetClientInfo"), 0);
  ASSERT_TRUE(core->close().has_value());
  core->setClientVersion("1.0.0+1");
  fakeCoreScript({{"CoreSetClientInfo", {{"error", "settings locked"}, {"code", "SET_CLIENT_INFO"}}}});
  startCore();
  EXPECT_TRUE(logged("[Startup] CoreSetClientInfo failed: [SET_CLIENT_INFO] settings locked"));
}

TEST_F(CoreInitTest, ALogFileFailureAfterCoreInitLeavesTheFlagClearAndTheNextInitCompletes) {
  fakeCoreScript({{"InitLogFile", {{"error", "disk full"}, {"code", "LOG_INIT_ERROR"}}}});
  auto r = await(core->init(dbPath()));
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(core->ready());
  EXPECT_TRUE(logged("log file init failed at: "));

  FakeCore_Script(R"({"InitLogFile": null})");
  startCore();
  EXPECT_TRUE(core->ready());
  // Ready was never set, so the second init repeats the whole sequence, including the CoreInit
  // that had succeeded the first time.
  EXPECT_EQ(fakeCoreCount("CoreInit"), 2);
}

TEST_F(CoreInitTest, CloseTwiceClosesTheCoreOnceAndAFailedCloseKeepsItRunning) {
  startCore();
  fakeCoreScript({{"CoreClose", {{"error", "database is locked"}, {"code", "DB_ERROR"}}}});
  auto failed = core->close();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code, "DB_ERROR");
  EXPECT_TRUE(core->ready());

  FakeCore_Script(R"({"CoreClose": null})");
  EXPECT_TRUE(core->close().has_value());
  EXPECT_TRUE(core->close().has_value());
  // Three closes make two calls: the failed one, which leaves the service ready, and the one that
  // succeeds. The third finds nothing running and returns success.
  EXPECT_EQ(fakeCoreCount("CoreClose"), 2);
  EXPECT_FALSE(core->ready());
}

// Neither call needs a started core: the test never runs init.
TEST_F(CoreInitTest, DefaultPathAndMigrationCheckGoStraightToTheCore) {
  auto path = core->defaultDBPath();
  ASSERT_TRUE(path.has_value());
  EXPECT_TRUE(path->ends_with("/.vostrel/vostrel.db"));

  fakeCoreScript({{"CoreDefaultDBPath", {{"data", ""}}}});
  auto empty = core->defaultDBPath();
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().text(), "CoreDefaultDBPath returned an empty path — cannot resolve $HOME");

  fakeCoreScript({{"methods", {{"System.CheckMigration", {{"reply", {{"data", {{"needs_migration", false}}}}}}}}}});
  auto check = await(core->checkMigration("/data/old.db"));
  ASSERT_TRUE(check.has_value());
  // The check also records the path it was given as the service's database path.
  EXPECT_EQ(core->dbPath(), "/data/old.db");
  EXPECT_EQ(fakeCoreJournal().back()["params"], (json{{"db_path", "/data/old.db"}}));
}

TEST_F(CoreInitTest, TheCoreVersionFillsMissingFieldsWithUnknown) {
  startCore();
  fakeCoreScript({{"methods", {{"System.Version", {{"reply", {{"data", {{"version", "1.4.2"}}}}}}}}}});
  auto r = await(core->loadCoreLibInfo());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(core->coreLibInfo().version, "1.4.2");
  EXPECT_EQ(core->coreLibInfo().buildTime, "unknown");
}

// Only a true integer counts: 25 is accepted, while the text "25" and the fraction 25.5 are
// refused rather than converted. A missing key or an array gives no value instead of an error.
TEST(CoreLimitsTest, TheTitleLimitIsReadOnlyFromAnInteger) {
  EXPECT_EQ(CoreService::parseTaskTitleMaxRunes(json{{"task_title_max_runes", 25}}), 25);
  EXPECT_EQ(CoreService::parseTaskTitleMaxRunes(json{{"task_title_max_runes", "25"}}), std::nullopt);
  EXPECT_EQ(CoreService::parseTaskTitleMaxRunes(json{{"task_title_max_runes", 25.5}}), std::nullopt);
  EXPECT_EQ(CoreService::parseTaskTitleMaxRunes(json::object()), std::nullopt);
  EXPECT_EQ(CoreService::parseTaskTitleMaxRunes(json::array()), std::nullopt);
}

// The early log sink: missing from the core, or failing to find its folder the first time.
class LogSinkTest : public CoreFixture {
 protected:
  CoreServiceDeps deps() override {
    CoreServiceDeps d = CoreFixture::deps();
    if (dropSink) d.bindings.initLogSink = nullptr;
    if (folderFailsOnce) {
      std::string logs = dir.path().toStdString() + "/logs";
      // The count lives behind a shared pointer so that copies of the lambda share it. The first
      // request for the folder fails and later ones return the path.
      auto calls = std::make_shared<int>(0);
      d.logDirectory = [logs, calls]() -> Result<std::string> {
        if ((*calls)++ == 0) return fail(CoreError::io("support folder not ready"));
        return logs;
      };
    }
    return d;
  }
  bool dropSink = false;
  bool folderFailsOnce = false;
};

TEST_F(LogSinkTest, ACoreWithoutTheEarlySinkStartsWithoutAWarning) {
  dropSink = true;
  // SetUp built its core while the flag was still clear, so a new one is needed for the flag to
  // take effect.
  makeCore();
  startCore();
  EXPECT_EQ(fakeCoreCount("InitLogSink"), 0);
  EXPECT_FALSE(logged("early log sink mount failed"));
}

TEST_F(LogSinkTest, AFolderMissingAtFirstIsAskedForAgainBeforeTheLogFile) {
  folderFailsOnce = true;
  makeCore();
  startCore();
  // The first request fails, so the early sink is never mounted. The second, made for the log
  // file, succeeds, and the start completes.
  EXPECT_EQ(fakeCoreCount("InitLogSink"), 0);
  EXPECT_TRUE(logged("[Startup] early log sink mount failed: support folder not ready"));
  EXPECT_EQ(core->logFolder(), dir.path().toStdString() + "/logs");
}

class OffsetTest : public CoreFixture {
 protected:
  CoreServiceDeps deps() override {
    CoreServiceDeps d = CoreFixture::deps();
    d.utcOffsetMinutes = [] { return -300; };
    return d;
  }
};

TEST_F(OffsetTest, AZoneWestOfGreenwichGivesANegativeOffsetThatTheInterfaceShowsDatesIn) {
  // Starting the core changes the offset for the whole process, so the previous one is kept here
  // and put back at the end for the tests that follow.
  const int machine = appOffsetSeconds();
  makeCore();
  startCore();
  for (const auto& e : fakeCoreJournal()) {
    if (e["call"] == "CoreInit") {
      EXPECT_EQ(e["tz"], "-300");
    }
  }
  // 2025-03-07T14:04:01Z, in the zone the core was started with rather than the machine's.
  EXPECT_EQ(appOffsetSeconds(), -300 * 60);
  // With an offset of -300 minutes, 14:04:01 UTC is shown five hours earlier, as 09:04:01.
  EXPECT_EQ(formatFullDateTime(dateTimeOf(1741356241000)), "2025-03-07 09:04:01");
  // The getter answers in seconds and the setter takes minutes, hence the division.
  setAppOffsetMinutes(machine / 60);
}

}  // namespace
}  // namespace vostrel::app
