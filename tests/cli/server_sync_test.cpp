// The built binary against the fake cloud: the sync command, the receipts of
// the write commands, the freshness pull of the reads and the merge of an
// offline library, with database files of one account standing for devices.
#include <sqlite3.h>

#include <filesystem>
#include <set>

#include "core/cloud/calls.h"
#include "core/cloud/rpc.h"
#include "tests/cli/support.h"

namespace vostrel::cli::testing {
namespace {

// Device a starts initialised and logged in; tests that need a second device run initVostrel on
// b.db themselves. Both files live under one HOME, which also holds the CLI's config, so the login
// made through a.db serves b.db as well.
class ServerSyncTest : public BinaryTest {
 protected:
  void SetUp() override {
    BinaryTest::SetUp();
    acct_ = cloud_.state().addAccount("owner@example.com");
    // The key is issued by a call from the test process itself, so that process is pointed at the
    // fake cloud just around this call. The binary gets its address through its own environment
    // instead.
    cloud::SetTestEndpoint(cloud_.url());
    auto issued = cloud::CreateAppSecret(base::Ctx::Background(), cloud_.state().tokenFor(acct_));
    cloud::SetTestEndpoint("");
    ASSERT_TRUE(issued.has_value());
    key_ = issued->key;
    ASSERT_EQ(run({"initVostrel", "--db", a()}).code, 0) << err();
    auto login = run({"auth", "login", "--key", issued->key, "--db", a()});
    ASSERT_EQ(login.code, 0) << login.out << err();
    // Forgets the requests of the set-up, so a test that counts calls starts from zero.
    cloud_.clearCalls();
  }

  [[nodiscard]] std::string a() const { return home_.file("a.db"); }
  [[nodiscard]] std::string b() const { return home_.file("b.db"); }
  // One run against a device's database file.
  Proc on(const std::string& db, std::vector<std::string> args) {
    // Each run is a fresh process, so what one step leaves for the next goes through files or the
    // fake cloud. err() always refers to the latest run.
    args.insert(args.end(), {"--db", db});
    return run(args);
  }
  // With --no-sync the new row stays pending until a later command pushes it, which lets a test
  // decide how many rows a sync will find. The returned uuid is empty when the output holds no
  // document with one.
  std::string createOn(const std::string& db, const std::string& title) {
    auto r = on(db, {"task", "create", "--title", title, "--no-sync", "--json"});
    EXPECT_EQ(r.code, 0) << err();
    return doc(r.out).value("uuid", "");
  }
  // Reads the first column of the first row straight from the file, past the binary. A failed
  // prepare, no row and NULL all give an empty string, so a count that worked is told apart by
  // being a number.
  static std::string text(const std::string& db, const std::string& sql) {
    sqlite3* h = nullptr;
    sqlite3_open(db.c_str(), &h);
    sqlite3_stmt* st = nullptr;
    std::string v;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
        sqlite3_column_text(st, 0))
      v = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    // Finalizing comes before closing, since sqlite3_close refuses a connection that still has
    // statements. After a failed prepare the pointer is null, which finalize accepts.
    sqlite3_finalize(st);
    sqlite3_close(h);
    return v;
  }
  // Writes behind the binary's back, for states the commands can't produce on demand, such as two
  // rows with the same creation time. Nothing is marked for sync unless the SQL does it.
  static void exec(const std::string& db, const std::string& sql) {
    sqlite3* h = nullptr;
    sqlite3_open(db.c_str(), &h);
    EXPECT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
    sqlite3_close(h);
  }
  // Titles of the live tasks a device lists.
  std::set<std::string> titlesOn(const std::string& db) {
    auto r = on(db, {"task", "list", "--json", "--max-age", "-1"});
    EXPECT_EQ(r.code, 0) << err();
    std::set<std::string> out;
    // The document needs a name of its own: the loop walks a reference into it, and before C++23 a
    // temporary would be destroyed ahead of the first step.
    const auto listed = doc(r.out);
    for (const auto& t : listed["tasks"]) out.insert(t.value("title", ""));
    return out;
  }
  // A push answer refusing one row.
  static fakes::Reply refusing(const std::string& uuid, const std::string& reason) {
    // The call as a whole succeeds and the refusal sits inside its data, unlike Reply::Code, which
    // fails the entire call. Nothing is accepted, so a push of several rows would get no
    // confirmation for the others.
    return fakes::Reply::Ok({{"accepted", nlohmann::json::array()},
                             {"rejected", {{{"uuid", uuid}, {"reason", reason}}}},
                             {"next_seq", 0}});
  }

  std::string acct_, key_;
};

// One pending task gives --status and --dry-run something to report. The count at the end covers
// all three commands, because the calls are cleared once, before the first of them.
TEST_F(ServerSyncTest, StatusDryRunAndFlagErrorsMakeNoRequest) {
  createOn(a(), "待推");
  cloud_.clearCalls();
  auto status = on(a(), {"sync", "--status", "--json"});
  ASSERT_EQ(status.code, 0) << err();
  const auto st = doc(status.out);
  EXPECT_EQ(st["daemon_online"], false);
  EXPECT_EQ(st["last_seq"], 0);
  EXPECT_GE(st["pending"].get<int64_t>(), 1);

  auto dry = on(a(), {"sync", "--dry-run"});
  ASSERT_EQ(dry.code, 0) << err();
  EXPECT_NE(dry.out.find("待推"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("（--dry-run 不发网络请求、不落库）"), std::string::npos);

  auto both = on(a(), {"sync", "--push-only", "--pull-only"});
  EXPECT_EQ(both.code, 1);
  EXPECT_NE(err().find("--push-only 与 --pull-only 只能二选一"), std::string::npos) << err();
  EXPECT_EQ(cloud_.count(), 0u);
}

TEST_F(ServerSyncTest, PushOnlyThenASecondDevicePullsOnly) {
  createOn(a(), "甲");
  // The first round is a full one: the library's Inbox gives way to the account's root.
  ASSERT_EQ(on(a(), {"sync"}).code, 0) << err();
  // These two are the only rows pending after the full round, hence exactly 2 in the receipt
  // below. Without that earlier sync, 甲 and the library's own rows would be pushed here too.
  createOn(a(), "乙");
  createOn(a(), "丙");
  cloud_.clearCalls();
  auto pushed = on(a(), {"sync", "--push-only"});
  ASSERT_EQ(pushed.code, 0) << pushed.out << err();
  EXPECT_NE(pushed.out.find("✅ 推送 2 条，拉取 0 条"), std::string::npos) << pushed.out;
  EXPECT_NE(pushed.out.find("剩余待推送 0 条"), std::string::npos);
  EXPECT_EQ(cloud_.count("Task.Pull"), 0u);
  EXPECT_EQ(cloud_.state().taskCount(acct_), 4u) << "three tasks and the root";
  for (const auto& c : cloud_.calls("Task.Push")) EXPECT_EQ(c.authorization, "Bearer " + key_);

  ASSERT_EQ(run({"initVostrel", "--db", b()}).code, 0);
  cloud_.clearCalls();
  // The new library has rows of its own, yet a pull-only round must leave them alone: nothing is
  // reported as pushed and no Task.Push arrives. The lower bound of 4 is the three tasks and the
  // root.
  auto pulled = on(b(), {"sync", "--pull-only", "--json"});
  ASSERT_EQ(pulled.code, 0) << pulled.out << err();
  const auto rec = doc(pulled.out);
  EXPECT_EQ(rec["pushed"], 0);
  EXPECT_GE(rec["pulled"].get<int64_t>(), 4);
  EXPECT_GT(rec["next_seq"].get<int64_t>(), 0);
  EXPECT_EQ(cloud_.count("Task.Push"), 0u);
  const auto titles = titlesOn(b());
  EXPECT_TRUE(titles.contains("甲") && titles.contains("乙") && titles.contains("丙")) << pulled.out;
}

TEST_F(ServerSyncTest, ARejectedRowFailsTheRoundAfterItsOutput) {
  createOn(a(), "先推");
  // Syncing first clears the other pending rows, so the refused one is alone in the next push and
  // the report says 1.
  ASSERT_EQ(on(a(), {"sync"}).code, 0) << err();
  const std::string uuid = createOn(a(), "被拒");
  cloud_.script("Task.Push", refusing(uuid, "标题违规"));
  auto refused = on(a(), {"sync", "--push-only"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.out.find("⚠️  被拒 1 条:\n  " + uuid + "  标题违规"), std::string::npos) << refused.out;
  EXPECT_NE(err().find("有 1 条被服务端拒绝"), std::string::npos) << err();
  // A refused row keeps sync_state 1 and so stays pending; a row the cloud has taken reads 0, as
  // the change log test below shows.
  EXPECT_EQ(text(a(), "SELECT sync_state FROM tasks WHERE uuid = '" + uuid + "'"), "1");
}

TEST_F(ServerSyncTest, AFailingChangeLogStageWarnsWhileTheTasksAreSynced) {
  createOn(a(), "先推");
  ASSERT_EQ(on(a(), {"sync"}).code, 0) << err();
  const std::string uuid = createOn(a(), "有记录");
  const std::string unpushedLogs = "SELECT COUNT(*) FROM task_change_logs WHERE pushed_at_ms = 0";
  ASSERT_NE(text(a(), unpushedLogs), "0") << "the creation is logged";
  // Only the push that carries change logs is refused; the task push before it goes through.
  fakes::Reply refused = fakes::Reply::Code(1, "变更记录写入失败");
  // A task push may carry no change_logs at all; the default empty array makes such a call fail
  // the condition, so it isn't the one refused.
  refused.when = [](const fakes::RecordedCall& c) { return !c.params.value("change_logs", nlohmann::json::array()).empty(); };
  // The text round has to come first: it pushes the one pending task and so prints 推送 1 条. By the
  // JSON round the task is already synced and just its logs are left, which must still be tried
  // and reported.
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    // The refusal is queued anew for each round, since a scripted reply is used up by the call it
    // answers. The final sync gets none and clears the backlog.
    cloud_.script("Task.Push", refused);
    auto r = json ? on(a(), {"sync", "--json"}) : on(a(), {"sync"});
    EXPECT_EQ(r.code, 0) << r.out << err();
    EXPECT_NE(err().find("⚠️  变更记录未同步（"), std::string::npos) << err();
    EXPECT_NE(err().find("变更记录写入失败"), std::string::npos) << err();
    EXPECT_NE(err().find("），任务已同步；稍后可用 vostrelcli sync 重试"), std::string::npos) << err();
    if (json) {
      const auto rec = doc(r.out);
      EXPECT_NE(rec.value("log_sync_error", "").find("变更记录写入失败"), std::string::npos) << r.out;
      EXPECT_GT(rec["pending_logs"].get<int64_t>(), 0) << r.out;
    } else {
      EXPECT_NE(r.out.find("✅ 推送 1 条"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("变更记录待推 "), std::string::npos) << r.out;
    }
    EXPECT_EQ(text(a(), "SELECT sync_state FROM tasks WHERE uuid = '" + uuid + "'"), "0");
    EXPECT_NE(text(a(), unpushedLogs), "0");
  }
  auto again = on(a(), {"sync"});
  ASSERT_EQ(again.code, 0) << again.out << err();
  EXPECT_EQ(err().find("变更记录未同步"), std::string::npos) << err();
  EXPECT_EQ(text(a(), unpushedLogs), "0");
}

TEST_F(ServerSyncTest, ProdWithoutAKeyIsRefusedBeforeAnyRequest) {
  // The login lives in this config file under HOME, not in the database, so removing it logs the
  // binary out while a.db stays usable.
  std::filesystem::remove(home_.file(".config/vostrel-cli.json5"));
  createOn(a(), "本地");
  cloud_.clearCalls();
  for (const std::vector<std::string>& args : {std::vector<std::string>{"sync"}, {"sync", "--pull-only"}}) {
    auto cmd = args;
    cmd.insert(cmd.end(), {"--env", "prod"});
    auto r = on(a(), cmd);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(err().find("prod 环境需要 APP key：请先运行 vostrelcli auth login"), std::string::npos) << err();
  }
  // Unlike sync, a write succeeds without a key: the task is saved locally, the exit code is 0 and
  // the trouble shows up in the receipt's sync state alone.
  auto created = on(a(), {"task", "create", "--title", "写", "--env", "prod", "--json"});
  EXPECT_EQ(created.code, 0) << err();
  EXPECT_EQ(doc(created.out)["sync"]["state"], "failed");
  EXPECT_EQ(cloud_.count(), 0u);
}

TEST_F(ServerSyncTest, WriteReceiptsCarryTheServersNumberAndTheGate) {
  // Without --no-sync the create pushes at once, and the receipt already holds the display_id
  // given by the server. The test compares it with the server's own row rather than with a fixed
  // number.
  auto created = on(a(), {"task", "create", "--title", "上云", "--json"});
  ASSERT_EQ(created.code, 0) << err();
  const auto task = doc(created.out);
  EXPECT_EQ(task["sync"]["state"], "pushed") << created.out;
  const std::string uuid = task["uuid"];
  const auto server = cloud_.state().task(acct_, uuid);
  ASSERT_TRUE(server.has_value());
  ASSERT_TRUE(task["display_id"].is_number()) << created.out;
  EXPECT_EQ(task["display_id"], (*server)["display_id"]);

  cloud_.script("Task.Push", refusing(uuid, "标题违规"));
  // --require-sync turns a failed push into exit code 3, though the local change is kept. Without
  // the flag a failed push leaves the exit code at 0, as in the prod test above.
  auto gated = on(a(), {"task", "update", uuid, "--title", "再改", "--require-sync"});
  EXPECT_EQ(gated.code, 3) << gated.out << err();
  EXPECT_NE(err().find("本地已写入，但未同步到云端（标题违规）"), std::string::npos) << err();
}

TEST_F(ServerSyncTest, ReadsPullWhenAskedAndNotAgainWithinTheWindow) {
  createOn(a(), "远端");
  ASSERT_EQ(on(a(), {"sync"}).code, 0) << err();
  ASSERT_EQ(run({"initVostrel", "--db", b()}).code, 0);
  cloud_.clearCalls();

  // The order of the reads matters: a library never synced isn't pulled, --max-age 0 forces a
  // pull, and that pull is what makes the next plain read fresh enough to skip one.
  auto never = on(b(), {"task", "list"});
  ASSERT_EQ(never.code, 0) << err();
  EXPECT_EQ(cloud_.count("Task.Pull"), 0u) << "a library never synced is not pulled by default";
  EXPECT_NE(never.out.find("本地数据：从未同步"), std::string::npos) << never.out;

  auto forced = on(b(), {"task", "list", "--max-age", "0"});
  ASSERT_EQ(forced.code, 0) << err();
  EXPECT_GE(cloud_.count("Task.Pull"), 1u);
  EXPECT_NE(forced.out.find("远端"), std::string::npos) << forced.out;
  EXPECT_NE(forced.out.find("本地数据：刚刚同步"), std::string::npos) << forced.out;

  cloud_.clearCalls();
  auto again = on(b(), {"task", "list"});
  ASSERT_EQ(again.code, 0) << err();
  EXPECT_EQ(cloud_.count("Task.Pull"), 0u) << "pulled moments ago";

  // Every page the pull may take is empty at the cursor and says more is left.
  const int64_t cursor = std::stoll(text(b(), "SELECT value FROM settings WHERE key = 'sync_last_seq'"));
  for (int page = 1; page <= 20; ++page)
    cloud_.script("Task.Pull", fakes::Reply::Ok({{"tasks", nlohmann::json::array()},
                                                 {"next_seq", cursor},
                                                 {"has_more", true}}));
  auto partial = on(b(), {"task", "list", "--max-age", "0"});
  ASSERT_EQ(partial.code, 0) << err();
  EXPECT_NE(partial.out.find("本地数据：刚刚拉取了部分变更（云端还有更多，可跑 vostrelcli sync 补齐）"),
            std::string::npos)
      << partial.out;
}

TEST_F(ServerSyncTest, ARepairPushedFromOneDeviceReachesTheOther) {
  // Two parents with one title, each given a child with one title, make four live rows. Merging
  // the pair as one cluster soft-deletes one parent and one child, which is the 1 簇 and 2 行
  // expected below.
  const std::string p1 = createOn(a(), "项目"), p2 = createOn(a(), "项目");
  for (const auto& parent : {p1, p2}) {
    auto child = on(a(), {"task", "create", "--title", "甲", "--parent", parent, "--no-sync"});
    ASSERT_EQ(child.code, 0) << err();
  }
  // Twins as a second import of one library leaves them: one creation time per title.
  exec(a(), "UPDATE tasks SET created_at = 1700000000000 WHERE title = '项目'");
  exec(a(), "UPDATE tasks SET created_at = 1700000001000 WHERE title = '甲'");
  ASSERT_EQ(on(a(), {"sync"}).code, 0) << err();
  ASSERT_EQ(run({"initVostrel", "--db", b()}).code, 0);
  ASSERT_EQ(on(b(), {"sync", "--pull-only"}).code, 0) << err();
  // A prefix to be completed with a quoted title. It skips soft-deleted rows, so a merged twin
  // drops out of the count although its row remains in the table.
  const std::string live = "SELECT COUNT(*) FROM tasks WHERE deleted_at IS NULL AND title = ";
  ASSERT_EQ(text(b(), live + "'项目'"), "2");

  auto repaired = on(a(), {"repair", "duplicates", "--apply"});
  ASSERT_EQ(repaired.code, 0) << repaired.out << err();
  EXPECT_NE(repaired.out.find("已合并 1 簇，软删 2 行。"), std::string::npos) << repaired.out;
  auto pushed = on(a(), {"sync", "--push-only"});
  ASSERT_EQ(pushed.code, 0) << pushed.out << err();
  ASSERT_EQ(on(b(), {"sync", "--pull-only"}).code, 0) << err();
  for (const std::string& db : {a(), b()}) {
    EXPECT_EQ(text(db, live + "'项目'"), "1") << db;
    EXPECT_EQ(text(db, live + "'甲'"), "1") << db;
  }
  // Device b never ran the repair itself. Finding no cluster there shows that the deletions
  // arrived by sync and that a second repair has nothing left to merge.
  auto none = on(b(), {"repair", "duplicates", "--apply"});
  EXPECT_EQ(none.code, 0) << err();
  EXPECT_NE(none.out.find("没有可执行的簇。"), std::string::npos) << none.out;
}

// The target is a.db, which is logged in; the source is offline.db, which each test creates in its
// own way or leaves absent on purpose.
class MigrateTest : public ServerSyncTest {
 protected:
  [[nodiscard]] std::string offline() const { return home_.file("offline.db"); }
  // An offline library that shares its first `shared` tasks with the target
  // (a copy of it) and has `own` tasks of its own.
  void offlineSharing(int shared, int own) {
    for (int i = 0; i < shared; ++i) createOn(a(), "共有" + std::to_string(i));
    std::filesystem::copy_file(a(), offline());
    for (int i = 0; i < own; ++i) createOn(offline(), "离线" + std::to_string(i));
  }
  int64_t rows(const std::string& db, const std::string& table) {
    return std::stoll(text(db, "SELECT COUNT(*) FROM " + table));
  }
};

TEST_F(MigrateTest, RefusalsComeBeforeAnythingIsCopied) {
  std::filesystem::create_symlink(a(), home_.file("link.db"));
  // No offline.db exists in this test, so the --primary case gets its message without a source to
  // read. LOCAL also shows that the value is case-sensitive. The last two cases reach a.db by a
  // symlink and by a relative path, so comparing the path texts wouldn't catch them.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"migrate"}, "必须指定 --from <离线库路径>"},
      {{"migrate", "--from", offline(), "--primary", "LOCAL"}, "--primary 只能是 local 或 cloud，收到 \"LOCAL\""},
      {{"migrate", "--from", home_.file("link.db")}, "--from 与目标库是同一个文件（" + a() + "）"},
      {{"migrate", "--from", "./.vostrel/../a.db"}, "--from 与目标库是同一个文件（" + a() + "）"},
  };
  // The binary runs in HOME, where the relative path starts.
  for (const auto& c : cases) {
    auto got = on(a(), c.args);
    EXPECT_EQ(got.code, 1) << c.message;
    EXPECT_NE(err().find(c.message), std::string::npos) << err();
  }
  EXPECT_EQ(cloud_.count(), 0u);
  // Goes through run() because on() would add a second --db. The refusal must also leave no file
  // behind, since opening a database could create one.
  auto missing = run({"migrate", "--from", offline(), "--db", home_.file("none.db")});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(err().find("migrate 要求目标库已存在且初始化过"), std::string::npos) << err();
  EXPECT_FALSE(std::filesystem::exists(home_.file("none.db")));
}

TEST_F(MigrateTest, DryRunPreviewsWithoutNetworkOrWritesAndHintsAtMostlySharedSources) {
  // With 6 shared and 3 own tasks plus the Inbox, 6 of 10 match and the hint counts the other 4.
  // With 4 shared and 5 own, just 4 of 10 match and no hint is printed.
  const struct {
    int shared, own;
    bool hint;
  } cases[] = {{6, 3, true}, {4, 5, false}};  // the source's Inbox is the tenth task
  for (const auto& c : cases) {
    // Both files are rebuilt for each case; leftovers from the first would change the counts, and
    // an existing offline.db would make the copy throw.
    std::filesystem::remove(offline());
    std::filesystem::remove(a());
    ASSERT_EQ(run({"initVostrel", "--db", a()}).code, 0);
    offlineSharing(c.shared, c.own);
    const int64_t settingsBefore = rows(a(), "settings"), tasksBefore = rows(a(), "tasks");
    cloud_.clearCalls();
    auto r = on(a(), {"migrate", "--from", offline(), "--dry-run"});
    ASSERT_EQ(r.code, 0) << err();
    EXPECT_EQ(cloud_.count(), 0u);
    EXPECT_EQ(rows(a(), "settings"), settingsBefore);
    EXPECT_EQ(rows(a(), "tasks"), tasksBefore);
    EXPECT_NE(r.out.find("本机 "), std::string::npos) << r.out;
    const std::string hint = "提示：源库有 6/10 条 uuid 与创建时间都与在线库一致，按同一任务合并，不会新增；其余 4 条";
    // Compared with the expected flag, so the second case fails if the hint does appear. The exact
    // text is checked just where a hint is due.
    EXPECT_EQ(r.out.find("提示：") != std::string::npos, c.hint) << r.out;
    if (c.hint) {
      EXPECT_NE(r.out.find(hint), std::string::npos) << r.out;
    }
    auto json = on(a(), {"migrate", "--from", offline(), "--dry-run", "--json"});
    EXPECT_EQ(doc(json.out)["state"], "previewing") << json.out;
  }
}

TEST_F(MigrateTest, ARealRunReachesASecondDevice) {
  // This source is initialised on its own instead of copied from a.db, so it shares no tasks with
  // the target. No sync follows the migrate: device b can see the tasks only if migrate pushed
  // them itself.
  ASSERT_EQ(run({"initVostrel", "--db", offline()}).code, 0);
  createOn(offline(), "离线一");
  createOn(offline(), "离线二");
  auto r = on(a(), {"migrate", "--from", offline(), "--json"});
  ASSERT_EQ(r.code, 0) << r.out << err();
  EXPECT_GT(cloud_.count("Task.Push"), 0u);
  ASSERT_EQ(run({"initVostrel", "--db", b()}).code, 0);
  ASSERT_EQ(on(b(), {"sync", "--pull-only"}).code, 0) << err();
  const auto titles = titlesOn(b());
  EXPECT_TRUE(titles.contains("离线一") && titles.contains("离线二")) << r.out;
}

TEST_F(MigrateTest, AStalledRunIsRerunToCompletion) {
  ASSERT_EQ(run({"initVostrel", "--db", offline()}).code, 0);
  createOn(offline(), "断点");
  for (int i = 0; i < 8; ++i) {
    // Each of these replies breaks off in the middle of its body, so the client can't tell from
    // the answer whether its push was stored.
    fakes::Reply drop = fakes::Reply::Ok();
    drop.dropMidBody = true;
    cloud_.script("Task.Push", drop);
  }
  auto first = on(a(), {"migrate", "--from", offline(), "--json"});
  // The exit code of the interrupted run is left unchecked; what counts is that the target's
  // import state isn't done. The same command is then repeated with no clean-up between, and must
  // reach done.
  EXPECT_NE(text(a(), "SELECT value FROM settings WHERE key = 'offline_import_state'"), "done") << first.out << err();
  auto again = on(a(), {"migrate", "--from", offline(), "--json"});
  ASSERT_EQ(again.code, 0) << again.out << err();
  EXPECT_EQ(text(a(), "SELECT value FROM settings WHERE key = 'offline_import_state'"), "done");
  ASSERT_EQ(run({"initVostrel", "--db", b()}).code, 0);
  ASSERT_EQ(on(b(), {"sync", "--pull-only"}).code, 0) << err();
  EXPECT_TRUE(titlesOn(b()).contains("断点"));
}

}  // namespace
}  // namespace vostrel::cli::testing
