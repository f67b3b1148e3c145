// The sync client against the real core, started once on a temporary HOME, with the fake cloud
// on loopback: the e-mail sign-in runs the real database switch, rounds reach the fake, the
// number watch hears the real push, and another device's push arrives by a poll round.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <sqlite3.h>

#include "app/core_bridge/account_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/platform/platform_shim.h"
#include "app/screens/sync/client_devices.h"
#include "app/screens/sync/restore.h"
#include "app/state/account_session.h"
#include "app/sync/cloud_number_watch.h"
#include "app/sync/controller.h"
#include "app/sync/loop_events.h"
#include "app/sync/poller.h"
#include "app/sync/progress_store.h"
#include "app/sync/sync_migration.h"
#include "app/sync/sync_mode.h"
#include "app/sync/sync_status.h"
#include "tests/app/support/fake_engine.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/support/test_support.h"
#include "tests/fakes/cloud/fake_cloud.h"

namespace vostrel::testing {
namespace {

using app::Future;
using app::Result;
using nlohmann::json;

// What all tests of the suite share, made once. Members are destroyed in reverse order, so the
// core goes before the timers, events and preferences it was given pointers to. Keep it declared
// after them.
struct Started {
  fakes::FakeCloud cloud;
  QTemporaryDir home;
  app::QtTimers timers;
  // Real timers drive the core and the controller, but the poller gets this manual clock, so a
  // probe falls due when a test advances it and not by itself.
  ManualTimers pollClock;
  app::EventBridge events;
  FakePreferences prefs;
  std::unique_ptr<app::CoreService> core;
  // Counts the calls of rootAppBuilder, which stands in for building the real root of the app.
  int roots = 0;
};

// The tests form one story and depend on their order: the first signs in and stores the account,
// the middle ones add tasks to the same database, the last signs out. Run alone, a later test
// stops at its check that the account is not empty.
class SyncRealCore : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    s = new Started();
    // Both variables are set before the library is loaded and the default database path is asked
    // for, so what reads them from here on sees the temporary directory.
    qputenv("HOME", s->home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (s->home.path() + "/share").toUtf8());
    ASSERT_TRUE(s->cloud.start());
    // The address is read from the fake after its start has succeeded.
    qputenv("VOSTREL_CLOUD_TEST_BASE", QByteArray::fromStdString(s->cloud.url()));
    app::CoreServiceDeps d;
    auto bound = app::bindCoreExports(app::platform::loadCoreLibrary());
    ASSERT_TRUE(bound) << bound.error().text();
    d.bindings = *bound;
    d.timers = &s->timers;
    d.events = &s->events;
    // The path is a local string, so the callback keeps its own copy; it is called after this
    // function's variables may be gone.
    std::string logs = s->home.path().toStdString() + "/logs";
    d.logDirectory = [logs] { return Result<std::string>(logs); };
    d.cloudMode = [] { return app::SyncMode::instance().isEnabled(); };
    d.onReady = [] { app::CloudNumbers::instance().install(s->events); };
    s->core = std::make_unique<app::CoreService>(std::move(d));

    auto& mode = app::SyncMode::instance();
    mode.loadFromPrefs(&s->prefs);
    // The controller keeps working with the core, preferences and timers passed here, which is why
    // the teardown resets it before they are deleted.
    auto& c = app::SyncController::make(*s->core, &s->prefs, s->timers);
    c.installLoopHooks(s->events);
    c.installStopOnDisable();
    c.docsDirFn = [] { return s->home.path().toStdString() + "/Documents"; };
    // Signing in switches the database and asks for a new root; counting the requests lets a test
    // see that it happened exactly once.
    c.rootAppBuilder = [] { ++s->roots; };
    auto& poller = app::HeadPoller::make(s->pollClock);
    poller.headFn = [] { return s->core->syncHead(app::TraceContext::create()); };
    // The poller does not sync by itself. A round it wants goes through the controller like a
    // manual one, so the two can meet and one of them be skipped.
    poller.runOnceFn = [] { return app::SyncController::instance().runOnce(app::SyncRoundTrigger::poll); };
    poller.configLoadFn = [] { return Future<int>::done(5); };
    // A fixed value in place of a random one keeps the poller's delays repeatable.
    poller.random01 = [] { return 0.5; };
    // This is the way an edit left behind by a failed push gets to the server: the poller calls it
    // and the controller pushes what waits.
    poller.pendingRoundFn = [](bool afterFailures) {
      return app::SyncController::instance().pushWaitingChanges(afterFailures);
    };
    // Attached after its callbacks are set, so that nothing it starts finds them empty. It follows
    // the sync switch, which is why signing out later leaves the poller inactive.
    poller.attach(mode.enabled(), app::SyncPollConfig::instance().seconds(), &c.databaseSwitchedHook);
    mode.loadAccountKeyFromPrefs(&s->prefs);
    app::SyncMigration::core = s->core.get();
    app::TaskFacade::syncModeProbe = [] { return app::SyncMode::instance().isEnabled(); };
    // Connects task creation to the number watch: a task made through the facade is put on the
    // list of those waiting for the cloud's number.
    app::TaskFacade::cloudNumberWatch = [](const std::string& uuid) { app::CloudNumbers::instance().schedule(uuid); };

    auto path = s->core->defaultDBPath();
    ASSERT_TRUE(path) << path.error().text();
    // SQLite creates a database file but not the directory it lies in.
    QDir().mkpath(QFileInfo(QString::fromStdString(*path)).absolutePath());
    auto started = wait(s->core->init(*path));
    ASSERT_TRUE(started) << started.error().text();
  }
  // The order matters: the facade hooks are cleared first, then the loop is stopped while the core
  // can still do it, then the core is closed and the singletons are reset. The shared state goes
  // last, because the singletons were given references into it.
  static void TearDownTestSuite() {
    app::TaskFacade::syncModeProbe = nullptr;
    app::TaskFacade::cloudNumberWatch = nullptr;
    (void)wait(app::SyncController::instance().stopLoop(true));
    // The setup can stop at a failed assertion before the core is made, so the pointer may be
    // null.
    if (s->core) (void)s->core->close();
    app::HeadPoller::resetForTest();
    app::SyncController::resetForTest();
    app::SyncProgressStore::resetForTest();
    app::SyncLoopEvents::resetForTest();
    app::CloudNumbers::resetForTest();
    app::SyncStatus::resetForTest();
    app::SyncMode::resetForTest();
    app::SyncMigration::resetForTest();
    delete s;
    s = nullptr;
  }

  // Turns a future into a result by waiting for it. After ms milliseconds without an answer it
  // returns an error, so a call that hangs fails its test instead of blocking the run.
  template <class T>
  static Result<T> wait(Future<T> f, int ms = 60000) {
    if (!waitUntil([&] { return f.ready(); }, ms)) return app::fail(app::CoreError::plain("never completed"));
    return f.result();
  }
  // Waits and unwraps, for calls that have to succeed. ASSERT macros cannot be used in a function
  // that returns a value, so a failure is recorded and then thrown, which ends the test at once.
  template <class T>
  static T ok(Future<T> f) {
    auto r = wait(std::move(f));
    if (!r) {
      ADD_FAILURE() << r.error().text();
      throw std::runtime_error(r.error().text());
    }
    return *r;
  }
  static app::Task newTask(const std::string& title) {
    app::NewTask t;
    t.title = title;
    return ok(app::TaskFacade(*s->core).createTask(app::TraceContext::create(), t));
  }
  // The optional tells a missing key from an empty value; a missing one compares unequal to any
  // expected text.
  static std::optional<std::string> setting(const std::string& key) {
    return ok(s->core->getSetting(app::TraceContext::create(), key));
  }
  // A round through the controller, waited to the end of the loop it started.
  static app::SyncRunSummary roundToTheEnd(app::SyncRoundTrigger trigger) {
    // runOnce completes when the round has started its loop, not when the loop has ended. The loop
    // id in the summary is what the second wait needs.
    app::SyncRunSummary summary = ok(app::SyncController::instance().runOnce(trigger));
    EXPECT_FALSE(summary.error) << *summary.error;
    // A skipped round may bring no loop id, and then there is nothing to wait for.
    if (summary.loopId && !summary.loopId->empty()) {
      auto done = ok(app::SyncLoopEvents::instance().waitForDone(*summary.loopId));
      EXPECT_TRUE(done.has_value());
    }
    return summary;
  }

  static Started* s;
  // Filled by the sign-in test and read by the later ones; the token lets a test speak to the fake
  // as this account.
  static inline std::string account;
  static inline std::string token;
};

Started* SyncRealCore::s = nullptr;

TEST_F(SyncRealCore, SignInSwitchesTheDatabaseAndTheFirstUploadReachesTheCloud) {
  auto& c = app::SyncController::instance();
  // Made before there is an account, so its later arrival in the cloud shows that local work
  // survives the switch of databases.
  const app::Task before = newTask("登录前的任务");
  EXPECT_EQ(setting("sync_db_cloud_mode"), "0");

  app::AccountFacade facade(*s->core);
  std::optional<int> tab;
  app::AccountSessionNotifier session(facade, c, tab);
  ASSERT_EQ(ok(session.sendLoginCode("sync@x.cn")), 60);
  // The code is taken from the fake's own state, where a user would read it in the mail.
  ok(session.login("sync@x.cn", s->cloud.state().otpFor("sync@x.cn")));
  ASSERT_TRUE(session.state().value && *session.state().value);
  account = (*session.state().value)->accountUuid;
  token = s->cloud.state().tokenFor(account);
  // The order of the writes is a rule: the account's key is stored before sync is switched on, and
  // the sign-out test expects the reverse. So the preferences do not say that sync is on without
  // naming an account.
  EXPECT_EQ(s->prefs.journal, (std::vector<std::string>{"account_db_key=" + account, "sync_db_enabled=true"}));
  EXPECT_EQ(s->roots, 1);
  EXPECT_TRUE(c.enabled());
  EXPECT_EQ(setting("sync_db_cloud_mode"), "1");
  EXPECT_EQ(setting("current_user_uuid"), account);

  // The island spins from the round's start until its loop ends.
  app::SyncRunSummary first = ok(c.runOnce(app::SyncRoundTrigger::manual));
  ASSERT_FALSE(first.error) << *first.error;
  ASSERT_TRUE(first.loopId);
  // The round's future is done here but its loop is not, so the island must still be running.
  EXPECT_EQ(app::SyncStatus::instance().controller().state(), app::StatusIslandState::running);
  ASSERT_TRUE(ok(app::SyncLoopEvents::instance().waitForDone(*first.loopId)));
  // The island may follow the loop's end with a delay, so its change is waited for and not read at
  // once.
  EXPECT_TRUE(waitUntil(
      [] { return app::SyncStatus::instance().controller().state() != app::StatusIslandState::running; }, 5000));
  EXPECT_GE(c.tagsRevision().value(), 1);
  // A task made before the sign-in is pending and goes up with the first round.
  EXPECT_TRUE(s->cloud.state().task(account, before.uuid()));

  // The first upload marks, runs its own round and waits for that loop's end.
  app::SeedSummary seeded = ok(c.seedAll());
  EXPECT_FALSE(seeded.error) << *seeded.error;
  // Both flags have to be clear: uploading would mean that seedAll answered too early, stalled
  // that it gave up waiting.
  EXPECT_FALSE(c.seedStatus().value().uploading);
  EXPECT_FALSE(c.seedStatus().value().stalled);
  EXPECT_EQ(app::SyncProgressStore::instance().snapshot().outcome, app::SyncProgressOutcome::succeeded);
}

TEST_F(SyncRealCore, ANewTaskGetsTheCloudsNumberFromTheRealPush) {
  ASSERT_FALSE(account.empty());
  auto& numbers = app::CloudNumbers::instance();
  const app::Task t = newTask("同步后新建");
  // Holds because newTask goes through the facade, whose hook scheduled the uuid.
  EXPECT_TRUE(numbers.isWaiting(t.uuid()));
  // Taken before the round, so the increase checked below belongs to this round and not to earlier
  // ones.
  const auto revision = app::SyncController::instance().revision().value();
  roundToTheEnd(app::SyncRoundTrigger::manual);
  // The number comes through the core's event and not in the round's answer, so it can arrive
  // after the loop has ended.
  ASSERT_TRUE(waitUntil([&] { return !numbers.isWaiting(t.uuid()); }, 20000));
  auto cloudTask = s->cloud.state().task(account, t.uuid());
  ASSERT_TRUE(cloudTask);
  ASSERT_TRUE(numbers.receivedDisplayId(t.uuid()));
  // The number shown locally must be the one the fake assigned, so the expected value is read from
  // the fake and not written here.
  EXPECT_EQ(*numbers.receivedDisplayId(t.uuid()), cloudTask->value("display_id", json()).get<std::int64_t>());
  EXPECT_FALSE(numbers.receivedDidOffline(t.uuid()));
  EXPECT_GT(app::SyncController::instance().revision().value(), revision);
  // The detail's log ends with the loop's line.
  const auto& log = app::SyncProgressStore::instance().snapshot().logLines;
  ASSERT_FALSE(log.empty());
  // rfind with position 0 tests for a prefix; the count that follows it depends on the round.
  EXPECT_EQ(log.back().line.rfind("推送完成，共 ", 0), 0u) << log.back().line;
}

// The push goes straight into the fake with another node name, so the core under test knows
// nothing of it. The task can appear locally just through a probe that finds the head moved and
// the round that follows.
TEST_F(SyncRealCore, AnotherDevicesPushArrivesByAPollRound) {
  ASSERT_FALSE(account.empty());
  const std::string root = s->cloud.state().ownerRoot(account);
  ASSERT_FALSE(root.empty());
  const std::string uuid = "0b7f3e1c-1111-4aaa-8bbb-222233334444";
  const auto now = QDateTime::currentMSecsSinceEpoch();
  json push{{"tasks",
             {{{"uuid", uuid},
               {"client_change_id", "other-device-1"},
               {"hlc", {{"ms", now}, {"counter", 0}, {"node", "otherdevice"}}},
               {"fields", {{"title", "另一台设备的任务"}, {"parent_uuid", root}, {"status", 0}}}}}}};
  auto answer = s->cloud.state().handle("Task.Push", push, token, true);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->code, 0) << answer->msg;

  auto& poller = app::HeadPoller::instance();
  poller.start();
  ASSERT_TRUE(poller.active());
  app::TaskFacade tasks(*s->core);
  // Each turn moves the poll clock if a probe is scheduled, then asks the local database for the
  // task. While a probe or round is under way no timer is pending, and the turn just looks again.
  ASSERT_TRUE(waitUntil(
      [&] {
        if (poller.timerPending()) s->pollClock.advance(6000);
        auto got = tasks.getTask(app::TraceContext::create(), uuid);
        return waitUntil([&] { return got.ready(); }, 5000) && got.result() && got.result()->has_value();
      },
      60000));
  // Stopped so that later tests do not get probes they did not ask for.
  poller.stop();
}

TEST_F(SyncRealCore, TheDevicesListNamesThisDeviceAndNeedsASignIn) {
  ASSERT_FALSE(account.empty());
  app::CoreService* core = s->core.get();
  // This device's identity, then a push that tells the server of it.
  const std::string folder = QFileInfo(QString::fromStdString(core->dbPath())).absolutePath().toStdString();
  ok(core->deviceAPI(app::TraceContext::create(), json{{"support_dir", folder}, {"raw_id", ""}}));
  // Gives the next round something to push, since the server learns of the device from a push.
  newTask("设备登记");
  // A poll round may still be running: wait for a round of our own.
  bool ran = false;
  // A skipped round pushed nothing and does not count. The loop tries up to 20 times with pauses
  // of 200 ms, so about 4 seconds of pauses besides the rounds themselves.
  for (int i = 0; i < 20 && !ran; ++i) {
    ran = !roundToTheEnd(app::SyncRoundTrigger::manual).skipped;
    if (!ran) QTest::qWait(200);
  }
  ASSERT_TRUE(ran);
  // The state loads from its construction on, so the test waits for it to leave the loading phase
  // before looking at the list.
  app::ClientDevicesState signedIn([core] { return app::ClientDeviceService(*core).list(); });
  ASSERT_TRUE(waitUntil([&] { return signedIn.phase() != app::ClientDevicesState::Phase::loading; }, 20000));
  ASSERT_EQ(signedIn.phase(), app::ClientDevicesState::Phase::ready);
  const auto& devices = signedIn.list()->devices;
  auto current = std::find_if(devices.begin(), devices.end(), [](const auto& e) { return e.isCurrent; });
  ASSERT_NE(current, devices.end());
  EXPECT_TRUE(app::clientDeviceTitle(*current).ends_with("（本机）"));
}

TEST_F(SyncRealCore, ARestoreEstimateDecodesTheCoresReportAndWritesNothing) {
  ASSERT_FALSE(account.empty());
  // A backup: a copy of the open database, taken beside the core's own connection.
  const std::string backup = s->home.path().toStdString() + "/backup.db";
  sqlite3* db = nullptr;
  // A second connection, read-only, so that taking the backup cannot change the database the core
  // has open.
  ASSERT_EQ(sqlite3_open_v2(s->core->dbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // VACUUM INTO writes a consistent copy into a new file, including what is still in the
  // write-ahead log, which copying the file alone could miss. It refuses a target that already has
  // content, so each test uses its own file name.
  const std::string vacuum = "VACUUM INTO '" + backup + "'";
  EXPECT_EQ(sqlite3_exec(db, vacuum.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
  // The undo point is compared before and after: an estimate that had applied something would have
  // changed its availability or its finish time.
  const auto before = ok(app::SyncMigration::rollbackInfo());
  const app::ImportReport report = ok(app::SyncMigration::estimate(backup, "cloud"));
  // The tests above have made four tasks by now, one of them from the other device, so 3 is a
  // lower bound that does not depend on the exact number.
  EXPECT_GE(report.sourceTasks, 3);
  // The backup is a copy of a database whose tasks are already in the cloud, so none of them
  // counts as new.
  EXPECT_EQ(report.newUpload, 0);
  const auto after = ok(app::SyncMigration::rollbackInfo());
  EXPECT_EQ(after.available, before.available);
  EXPECT_EQ(after.finishedMs, before.finishedMs);
  // A path that is no backup fails with the core's error.
  auto missing = wait(app::SyncMigration::estimate(s->home.path().toStdString() + "/none.db", "cloud"));
  EXPECT_FALSE(missing);
}

// A backup in which two tasks of one root share a number: the core refuses to plan it, and the
// page shows why and offers no restore.
TEST_F(SyncRealCore, ABackupWithADuplicateNumberIsRefusedOnThePage) {
  ASSERT_FALSE(account.empty());
  const std::string backup = s->home.path().toStdString() + "/duplicate.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(s->core->dbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, ("VACUUM INTO '" + backup + "'").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  // Opened for writing this time, but on the copy; the core's own database stays as it is.
  ASSERT_EQ(sqlite3_open(backup.c_str(), &db), SQLITE_OK);
  // The index goes first so that it cannot refuse the repeated number. Then the task with the
  // highest number gets the lowest: of 1, 2 and 5, the 5 becomes 1. Depth above 0 leaves the roots
  // out. Two different numbers are needed for a real duplicate, and the earlier tests provide
  // them.
  const char* duplicate =
      "DROP INDEX IF EXISTS idx_task_tree_root_display;"
      "UPDATE task_tree SET display_id = (SELECT MIN(display_id) FROM task_tree WHERE depth > 0) "
      "WHERE task_uuid = (SELECT task_uuid FROM task_tree WHERE depth > 0 AND display_id IS NOT NULL "
      "ORDER BY display_id DESC LIMIT 1);";
  EXPECT_EQ(sqlite3_exec(db, duplicate, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  // Counts the rows of the UPDATE; 0 would mean that no numbered task was found and the backup is
  // still valid.
  EXPECT_GT(sqlite3_changes(db), 0);
  sqlite3_close(db);

  auto refused = wait(app::SyncMigration::estimate(backup, "cloud"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code.value_or(""), "RESTORE_PLAN_REJECTED") << refused.error().text();
  app::RestoreSyncUi ui;
  int asked = 0;
  // The dialog would say yes, so if the disabled button let the tap through, the count would show
  // it.
  ui.confirmRestore = [&](const std::vector<app::RestoreLine>&, const std::string&) {
    ++asked;
    return Future<bool>::done(true);
  };
  // The operations are left empty here, where the headless page tests pass scripted ones, and the
  // page's answers come from the real core.
  app::RestoreSyncState page({backup, "duplicate.db", {}, 200}, {}, std::move(ui), s->timers);
  ASSERT_TRUE(waitUntil([&] { return page.view().find("restore-preview-error") != nullptr; }, 30000));
  EXPECT_EQ(page.view().find("restore-preview-error")->text, "这份备份无法恢复。");
  EXPECT_FALSE(page.view().primary.enabled);
  page.tapPrimary();
  EXPECT_EQ(asked, 0);
}

// The restore page over the real core and the fake cloud: a backup taken, a title changed and
// synced, the restore brings the backup's title back on the device and the server, and the
// page's undo brings back the later one.
TEST_F(SyncRealCore, TheRestorePageRestoresABackupAndItsUndoBringsTheLaterTitleBack) {
  ASSERT_FALSE(account.empty());
  app::TaskFacade tasks(*s->core);
  const app::Task t = newTask("恢复前的标题");
  // The old title has to be on the server before the backup is taken, so that the restore has
  // something to bring back on both sides.
  roundToTheEnd(app::SyncRoundTrigger::manual);
  const std::string backup = s->home.path().toStdString() + "/restore-backup.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(s->core->dbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, ("VACUUM INTO '" + backup + "'").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  ok(tasks.updateTaskTitle(app::TraceContext::create(), t.uuid(), "备份之后改的标题"));
  roundToTheEnd(app::SyncRoundTrigger::manual);
  // The marker keeps a missing task apart from one with an empty title. The next helper does the
  // same for the server's copy.
  auto titleHere = [&] {
    auto got = ok(tasks.getTask(app::TraceContext::create(), t.uuid()));
    return got ? got->title() : std::string("<gone>");
  };
  auto titleThere = [&] {
    auto r = s->cloud.state().task(account, t.uuid());
    return r ? r->value("title", std::string()) : std::string("<gone>");
  };
  // Checks the starting point: without the later title on the server, the check after the restore
  // would prove nothing.
  ASSERT_EQ(titleThere(), "备份之后改的标题");

  bool confirmYes = true;
  std::optional<bool> closed;
  app::RestoreSyncUi ui;
  ui.confirmRestore = [&](const std::vector<app::RestoreLine>&, const std::string&) {
    return Future<bool>::done(confirmYes);
  };
  ui.confirmUndo = [&](const std::vector<app::RestoreLine>&) { return Future<bool>::done(true); };
  ui.openSheet = [](auto, auto, auto) { return Future<app::Unit>::done(app::Unit{}); };
  ui.close = [&](bool v) { closed = v; };
  app::DbInspection in;
  in.valid = true;
  app::RestoreSyncState page({backup, "restore-backup.db", in, 200}, {}, std::move(ui), s->timers);
  using Phase = app::RestoreSyncState::Phase;
  ASSERT_TRUE(waitUntil([&] { return page.view().find("restore-preview-counts") != nullptr; }, 30000));
  EXPECT_EQ(page.view().find("restore-preview-error"), nullptr);
  page.tapPrimary();
  // Waits for either end, so a failed restore is reported at once with its message and not after
  // the full two minutes.
  ASSERT_TRUE(waitUntil([&] { return page.phase() == Phase::done || page.phase() == Phase::failed; }, 120000));
  ASSERT_EQ(page.phase(), Phase::done) << page.view().find("restore-run-error")->text;
  EXPECT_EQ(titleHere(), "恢复前的标题");
  EXPECT_EQ(titleThere(), "恢复前的标题");
  // The undo is offered after the page has read the new undo point, which happens after the
  // restore is done.
  ASSERT_TRUE(waitUntil([&] { return page.view().undo.shown && page.view().undo.enabled; }, 30000));

  page.tapUndo();
  ASSERT_TRUE(waitUntil([&] { return page.view().find("restore-rollback-result") || page.view().find("restore-rollback-error"); },
                        120000));
  ASSERT_TRUE(page.view().find("restore-rollback-result")) << page.view().find("restore-rollback-error")->text;
  EXPECT_EQ(page.phase(), Phase::idle);
  // The undo has to reach the server as well, so both copies are checked again.
  EXPECT_EQ(titleHere(), "备份之后改的标题");
  EXPECT_EQ(titleThere(), "备份之后改的标题");
  // The result can show while the undo is still busy; the page is destroyed at the end of the test
  // and should have finished by then.
  ASSERT_TRUE(waitUntil([&] { return !page.view().find("restore-rollback-busy"); }, 30000));
}

// The line to the server cut for longer than the push after an edit keeps trying: the edit
// waits on the desktop, the island says so, and the first probe the server answers again takes
// it up, with no focus change. Without probes during the cut that is one poll period after the
// line is back; after failed ones, the first probe that gets through.
TEST_F(SyncRealCore, AnEditDuringALongCutReachesTheServerOnceItAnswersAgain) {
  ASSERT_FALSE(account.empty());
  auto& c = app::SyncController::instance();
  auto& poller = app::HeadPoller::instance();
  app::TaskFacade tasks(*s->core);
  auto titleThere = [&](const std::string& uuid) {
    auto r = s->cloud.state().task(account, uuid);
    return r ? r->value("title", std::string()) : std::string("<gone>");
  };
  // With 0 the line comes back before any probe has failed; with 2 the poller has already counted
  // failures and its next delay is asked for anew.
  for (int failedProbes : {0, 2}) {
    const app::Task t = newTask("断线前的标题");
    roundToTheEnd(app::SyncRoundTrigger::manual);
    ASSERT_EQ(titleThere(t.uuid()), "断线前的标题");
    poller.start();
    ASSERT_TRUE(poller.active());

    // The predicate accepts every recorded call, so the fake answers none of them until it is
    // replaced by an empty one.
    s->cloud.setUnreachable([](const fakes::RecordedCall&) { return true; });
    const std::string edited = "断线时改的标题 " + std::to_string(failedProbes);
    ok(tasks.updateTaskTitle(app::TraceContext::create(), t.uuid(), edited));
    // The push after the edit gives up; nothing else of the core tries again.
    ASSERT_TRUE(waitUntil([&] { return c.changesWaiting().value(); }, 60000)) << failedProbes;
    EXPECT_EQ(app::SyncStatus::instance().controller().state(), app::StatusIslandState::paused);
    for (int i = 0; i < failedProbes; ++i) {
      // The count is taken before each probe and must grow, which proves that the probe ran and
      // failed. Advancing by the poller's own delay plus a second makes it due, whatever that
      // delay has become.
      const int before = poller.failures();
      s->pollClock.advance(poller.nextDelayMs() + 1000);
      ASSERT_TRUE(waitUntil([&] { return poller.failures() > before; }, 30000)) << "probe " << i;
    }
    // The failed probes must not have let the edit through.
    EXPECT_EQ(titleThere(t.uuid()), "断线前的标题");

    s->cloud.setUnreachable({});
    // One step of the poll clock: the probe then due, and nothing after it.
    s->pollClock.advance(poller.nextDelayMs() + 1000);
    ASSERT_TRUE(waitUntil([&] { return titleThere(t.uuid()) == edited; }, 60000)) << failedProbes;
    // The title can be on the server before the controller has finished its round, so the checks
    // below wait until nothing is pending and no round runs.
    ASSERT_TRUE(waitUntil([&] { return !c.changesWaiting().value() && !c.roundInFlight(); }, 60000));
    // One answered probe clears the failures, also the two of the second pass.
    EXPECT_EQ(poller.failures(), 0);
    EXPECT_NE(app::SyncStatus::instance().controller().state(), app::StatusIslandState::paused);
    poller.stop();
    // The second pass starts with a round of its own; a loop still active from this one could get
    // in its way.
    ASSERT_TRUE(waitUntil([&] { return !app::SyncLoopEvents::instance().activeLoopId(); }, 60000));
  }
}

TEST_F(SyncRealCore, LeavingTurnsSyncOffAndStopsTheLoop) {
  ASSERT_FALSE(account.empty());
  auto& c = app::SyncController::instance();
  // Emptied so that the comparison below sees the writes of the sign-out alone.
  s->prefs.journal.clear();
  app::AccountFacade facade(*s->core);
  std::optional<int> tab;
  app::AccountSessionNotifier session(facade, c, tab);
  // This notifier is new and knows no session; build reads the existing one from the core before
  // logout can end it.
  ok(session.build());
  ok(session.logout());
  // The reverse of the sign-in: sync goes off first, then the account's key is cleared.
  EXPECT_EQ(s->prefs.journal, (std::vector<std::string>{"sync_db_enabled=false", "account_db_key="}));
  EXPECT_FALSE(c.enabled());
  EXPECT_EQ(setting("sync_db_cloud_mode"), "0");
  EXPECT_FALSE(app::HeadPoller::instance().active());
  app::CoreService* core = s->core.get();
  app::ClientDevicesState signedOut([core] { return app::ClientDeviceService(*core).list(); });
  ASSERT_TRUE(waitUntil([&] { return signedOut.phase() != app::ClientDevicesState::Phase::loading; }, 20000));
  // Without an account the list must say that a sign-in is needed, which is a phase of its own and
  // not a general failure.
  EXPECT_EQ(signedOut.phase(), app::ClientDevicesState::Phase::unauthorized);
}

}  // namespace
}  // namespace vostrel::testing
