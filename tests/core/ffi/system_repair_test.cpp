// The System methods of the Inbox identity, the tree repairs, the data reset
// and other database files, driven through envelopes on a started core.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/base/ids.h"
#include "core/ffi/core.h"
#include "core/ffi/rpc.h"
#include "core/ffi/task_group.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::ffi {
namespace {

using nlohmann::json;

// Fixture that gives each test its own folder, database file and started core. Requests go in
// through the dispatcher as JSON text; results of background work come back through the handler
// passed to it, which stores them in events_ for fixDisplayIDs to pick up. Tests that touch core_
// directly must first check that it started.
class SystemRepairTest : public ::testing::Test {
 protected:
  // A constructor can't use the ASSERT macros, since they return from the function. A failed start
  // is recorded with ADD_FAILURE instead and leaves core_ null, which is why most tests open with
  // ASSERT_TRUE(core_).
  SystemRepairTest()
      : dir_(std::filesystem::temp_directory_path() / ("vostrel-sysrepair-" + base::UuidV4Hex())),
        dispatcher_(registry_, tasks_, [this](const base::Ctx&, std::string_view type, std::string_view payload) {
          // mu_ guards events_, which a background repair may fill while the test thread searches
          // it.
          std::lock_guard lk(mu_);
          if (type == "rpc_async_result") events_.push_back(json::parse(payload));
          // Wakes the waiter for other event types too. That does no harm, as the waiter's
          // predicate looks for its own request_id again each time.
          cv_.notify_all();
          return base::Status{};
        }) {
    // The folder has to exist before the core opens its database file inside it.
    std::filesystem::create_directories(dir_);
    auto core = StartCore(ctx_, dbPath(), registry_, dispatcher_);
    if (!core)
      ADD_FAILURE() << core.error().code << ": " << core.error().error.message();
    else
      core_ = *core;
  }
  ~SystemRepairTest() override {
    // The order matters: let background tasks finish while the core is still there, then stop the
    // core, and only then delete the files it had open.
    tasks_.Drain(std::chrono::seconds(20));
    if (core_) (void)StopCore(ctx_, *core_, dispatcher_);
    // The error_code overload reports a failed removal without throwing; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string dbPath() const { return (dir_ / "vostrel.db").string(); }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }

  // Sends one request envelope and parses the reply. The raw reply stays in last_ so that a
  // failing check can print it. An empty trace leaves `_trace_id` out of the envelope altogether.
  json call(const std::string& module, const std::string& method, const json& params = json::object(),
            const std::string& trace = "") {
    json env = {{"module", module}, {"method", method}, {"params", params}};
    if (!trace.empty()) env["_trace_id"] = trace;
    last_ = dispatcher_.RPCCall(ctx_, env.dump());
    return json::parse(last_);
  }
  json sys(const std::string& method, const json& params = json::object()) { return call("System", method, params); }
  // For calls that must succeed: a reply with an error, or without data, fails the test here, and
  // the caller gets a null value if data is absent. Use sys() where an error is the expected
  // answer.
  json data(const std::string& method, const json& params = json::object()) {
    json r = sys(method, params);
    EXPECT_TRUE(r.contains("data") && !r.contains("error")) << method << " -> " << last_;
    return r.value("data", json());
  }
  // With no parent given, parent_uuid is left out and the task lands under the Inbox, not beside
  // it. Tests that need a second root therefore have to make one with SQL.
  std::string createTask(const std::string& title, const std::string& parent = "") {
    json p = {{"title", title}};
    if (!parent.empty()) p["parent_uuid"] = parent;
    json r = call("Task", "Create", p);
    EXPECT_TRUE(r.contains("data")) << last_;
    return r["data"].value("uuid", "");
  }
  // Writes straight to the database to set up states the RPC methods wouldn't produce. The ASSERT
  // inside only leaves this helper; the calling test carries on after a failure.
  void exec(const std::string& sql, const sqlite::Binds& binds = {}) {
    auto r = core_->mainDB->exec(ctx_, sql, binds);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  // A failed query, an unknown task and a NULL number all come back as nullopt.
  std::optional<int64_t> displayID(const std::string& uuid) {
    auto rows = core_->mainDB->queryAll(ctx_, "SELECT display_id FROM task_tree WHERE task_uuid = ?", {uuid});
    if (!rows || rows->empty() || (*rows)[0].isNull(0)) return std::nullopt;
    return (*rows)[0].int64(0);
  }
  // Forgets the recorded Inbox identity behind the service's back.
  void dropIdentity() {
    exec("DELETE FROM settings WHERE key IN ('inbox_task_uuid', 'inbox_identity_source')");
    core_->settingRepo->Clear(ctx_);
  }
  // Runs the asynchronous repair and answers the event's payload.
  json fixDisplayIDs(const std::string& trace) {
    // The direct reply only confirms the dispatch and echoes the trace as request_id; the count
    // arrives later as an event. Use a new trace for each call within a test, because events_ is
    // never emptied and the first match wins.
    json r = call("System", "FixOrphanDisplayIDs", json::object(), trace);
    EXPECT_EQ(r, json({{"data", {{"request_id", trace}, {"status", "dispatched"}}}})) << last_;
    // Locked only after the call has returned, so the handler is free to take mu_ while the
    // request is being dispatched.
    std::unique_lock lk(mu_);
    json found;
    // The predicate is checked before the first wait, so an event that arrived before the lock was
    // taken is still found. After 30 seconds without a match, found stays null.
    cv_.wait_for(lk, std::chrono::seconds(30), [&] {
      for (const auto& e : events_)
        if (e.value("request_id", "") == trace) {
          found = e;
          return true;
        }
      return false;
    });
    EXPECT_FALSE(found.is_null()) << "no rpc_async_result for " << trace;
    return found;
  }

  base::Ctx ctx_;
  std::filesystem::path dir_;
  Registry registry_;
  TaskGroup tasks_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<json> events_;
  // Declared after registry_, tasks_, mu_, cv_ and events_, which it or its handler refers to.
  // Members are built in this order and destroyed in reverse, so those outlive the dispatcher.
  Dispatcher dispatcher_;
  std::shared_ptr<CoreInstance> core_;
  std::string last_;
};

// ---- Inbox identity and roots

TEST_F(SystemRepairTest, NewDatabaseHasNoIdentityAndListingRootsCreatesTheInbox) {
  ASSERT_TRUE(core_);
  // Must come before the listing: asking for the state creates nothing, while ListRootTasks
  // creates the Inbox and records its identity.
  EXPECT_EQ(data("GetInboxIdentityState"), json({{"uuid", ""}, {"state", "missing"}}));

  const json roots = data("ListRootTasks");
  ASSERT_TRUE(roots.is_array()) << last_;
  ASSERT_EQ(roots.size(), 1u) << last_;
  EXPECT_EQ(roots[0].value("title", ""), "Inbox");

  const json state = data("GetInboxIdentityState");
  EXPECT_EQ(state.value("state", ""), "ok");
  // The two defaults differ on purpose: if both replies lacked a uuid, equal defaults would let
  // the check pass.
  EXPECT_EQ(state.value("uuid", ""), roots[0].value("uuid", "?"));
}

// ClearData leaves the root's identity as "claimed", not "ok". The repairs that move tasks under
// the Inbox work only with "ok", which SetInboxIdentity brings about.
TEST_F(SystemRepairTest, OrphanRepairsRefuseAClaimedIdentityUntilTheUserConfirmsIt) {
  ASSERT_TRUE(core_);
  // GIVEN a reset database (its root only claimed) with a second, stray root
  ASSERT_EQ(data("ClearData"), json({{"cleared", true}}));
  const json claimed = data("GetInboxIdentityState");
  ASSERT_EQ(claimed.value("state", ""), "claimed") << last_;
  const std::string root = claimed.value("uuid", "");
  const std::string stray = createTask("迷路的根", root);
  ASSERT_FALSE(stray.empty());
  // Parent, depth and root are changed together so that the row looks like a genuine root, not a
  // half-detached child.
  exec("UPDATE task_tree SET parent_task_uuid = NULL, depth = 0, root_task_uuid = task_uuid WHERE task_uuid = ?",
       {stray});

  // WHEN the repairs run against the claimed identity THEN they refuse and change nothing
  for (const char* method : {"CountOrphanRoots", "ReparentOrphansToInbox"}) {
    const json refused = sys(method);
    EXPECT_EQ(refused.value("code", ""), "RPC_ERROR") << method << " " << last_;
    // Matching the message text shows that the refusal is about the claimed identity and not some
    // other error with the same code.
    EXPECT_NE(refused.value("error", "").find("兜底认领"), std::string::npos) << method << " " << last_;
  }
  EXPECT_EQ(data("ListRootTasks").size(), 2u) << last_;

  // WHEN the user confirms the root THEN the stray root is counted and moved under it
  ASSERT_EQ(data("SetInboxIdentity", {{"uuid", root}}), json::object());
  EXPECT_EQ(data("GetInboxIdentityState").value("state", ""), "ok");
  EXPECT_EQ(data("CountOrphanRoots"), json({{"count", 1}}));
  EXPECT_EQ(data("ReparentOrphansToInbox"), json({{"count", 1}}));
  // The repair is complete after one run: the moved task no longer counts as an orphan.
  EXPECT_EQ(data("CountOrphanRoots"), json({{"count", 0}}));
  const json roots = data("ListRootTasks");
  ASSERT_EQ(roots.size(), 1u) << last_;
  EXPECT_EQ(roots[0].value("uuid", ""), root);
}

TEST_F(SystemRepairTest, SetInboxIdentityRefusesWhatIsNotALiveRoot) {
  ASSERT_TRUE(core_);
  // Creating the task also brings the Inbox into being, so there is a good identity that the three
  // refused calls could spoil. The list covers an empty uuid, a live task that isn't a root, and
  // an unknown uuid.
  const std::string child = createTask("子任务");
  for (const std::string& uuid : {std::string(), child, std::string("no-such-task")}) {
    const json r = sys("SetInboxIdentity", {{"uuid", uuid}});
    EXPECT_TRUE(r.contains("error")) << "uuid=" << uuid << " " << last_;
  }
  EXPECT_EQ(data("GetInboxIdentityState").value("state", ""), "ok");
}

TEST_F(SystemRepairTest, ResetInboxAsRootWithoutIdentityChangesNothing) {
  ASSERT_TRUE(core_);
  const std::string parent = createTask("父");
  createTask("子", parent);
  // The wrong depth gives a repair something to correct. On a healthy tree, equal snapshots would
  // not show that the reset held back.
  exec("UPDATE task_tree SET depth = 5 WHERE task_uuid = ?", {parent});
  dropIdentity();
  auto snapshot = [&] {
    // COALESCE turns a NULL parent into an empty string and a NULL number into -1, so each column
    // can be read as plain text or integer. Ordering by id makes the two snapshots comparable row
    // by row.
    auto rows = core_->mainDB->queryAll(ctx_,
                                        "SELECT task_uuid, COALESCE(parent_task_uuid, ''), depth, root_task_uuid, "
                                        "COALESCE(display_id, -1) FROM task_tree ORDER BY id");
    EXPECT_TRUE(rows);
    std::vector<std::string> out;
    for (const auto& r : *rows)
      out.push_back(r.text(0) + "|" + r.text(1) + "|" + std::to_string(r.int64(2)) + "|" + r.text(3) + "|" +
                    std::to_string(r.int64(4)));
    return out;
  };
  const auto before = snapshot();
  // A missing identity is answered as success with an empty object, not as an error.
  EXPECT_EQ(data("ResetInboxAsRoot"), json::object());
  EXPECT_EQ(snapshot(), before);
}

TEST_F(SystemRepairTest, RestoresDeletedRootsAndReportsTheDeepestLevel) {
  ASSERT_TRUE(core_);
  const std::string a = createTask("一层");
  const std::string b = createTask("二层", a);
  const json level = data("GetMaxLevelInfo");
  // The Inbox is level 1, the first task level 2 and its child level 3, although the stored depth
  // of that child is 2.
  EXPECT_EQ(level.value("max_level", -1), 3) << "levels counted from 1 at the root: " << last_;
  ASSERT_EQ(level["deepest_leaves"].size(), 1u) << last_;
  EXPECT_EQ(level["deepest_leaves"][0].value("task_uuid", ""), b);

  EXPECT_EQ(data("RestoreDeletedRootTasks"), json({{"count", 0}}));
  // Soft-deletes the Inbox, the one row at depth 0. A task counts as live while deleted_at is
  // NULL, so the exact time doesn't matter.
  exec("UPDATE tasks SET deleted_at = 1700000000000 WHERE uuid = (SELECT task_uuid FROM task_tree WHERE depth = 0)");
  EXPECT_EQ(data("RestoreDeletedRootTasks"), json({{"count", 1}}));
  EXPECT_EQ(data("ListRootTasks").size(), 1u) << last_;
}

// ---- display-number repair

TEST_F(SystemRepairTest, LocalRepairNumbersAboveTheRootsHighestInTreeOrder) {
  ASSERT_TRUE(core_);
  // Inbox > A(7), B, D; B > C. Taken by depth, then creation: B, D, then C.
  const std::string a = createTask("A");
  const std::string b = createTask("B");
  const std::string c = createTask("C", b);
  const std::string d = createTask("D");
  // Fixes the starting point: with 7 as the highest number, the three tasks set to NULL must get
  // 8, 9 and 10.
  exec("UPDATE task_tree SET display_id = 7 WHERE task_uuid = ?", {a});
  exec("UPDATE task_tree SET display_id = NULL WHERE task_uuid IN (?, ?, ?)", {b, c, d});
  int resumed = 0;
  // The hook fails on purpose. The repair must call it once and still number the tasks and report
  // success.
  core_->resumeRestoreRenumber = [&](const base::Ctx&) -> base::Status {
    ++resumed;
    return base::Fail(base::Error("importer busy"));
  };

  const json event = fixDisplayIDs("fix-local");
  // The outer data belongs to the event, the inner one is the method's own answer.
  EXPECT_EQ(event, json({{"data", {{"data", {{"count", 3}}}}}, {"request_id", "fix-local"}}));
  EXPECT_EQ(displayID(b), 8);
  EXPECT_EQ(displayID(d), 9);
  // C was created before D but sits one level deeper, so D takes 9 and C gets 10.
  EXPECT_EQ(displayID(c), 10);
  EXPECT_EQ(displayID(a), 7);
  EXPECT_EQ(resumed, 1);
}

TEST_F(SystemRepairTest, CloudRepairLeavesNumbersToTheServerHook) {
  ASSERT_TRUE(core_);
  const std::string t = createTask("等号");
  exec("UPDATE task_tree SET display_id = NULL WHERE task_uuid = ?", {t});
  // From here on the repair takes the cloud path, which asks displayIDBackfill for a count and
  // assigns no numbers itself.
  ASSERT_EQ(data("SetSetting", {{"key", "sync_db_cloud_mode"}, {"value", "1"}}), json::object());

  struct Case {
    const char* name;
    std::function<base::Result<int64_t>(const base::Ctx&)> hook;
    int64_t want;
  };
  // A hook that isn't set and one that fails both end in a count of 0 without an error. The last
  // hook only returns 5 and writes nothing, so the count is passed on as given while the task's
  // number stays NULL.
  const Case cases[] = {
      {"not wired", nullptr, 0},
      {"hook fails", [](const base::Ctx&) -> base::Result<int64_t> { return base::Fail(base::Error("offline")); }, 0},
      {"hook fills", [](const base::Ctx&) -> base::Result<int64_t> { return 5; }, 5},
  };
  int n = 0;
  for (const auto& tc : cases) {
    core_->displayIDBackfill = tc.hook;
    const std::string trace = "fix-cloud-" + std::to_string(n++);
    const json event = fixDisplayIDs(trace);
    EXPECT_EQ(event["data"]["data"], json({{"count", tc.want}})) << tc.name;
    EXPECT_FALSE(displayID(t).has_value()) << tc.name << ": no number is made on the device";
  }
}

// ---- reset, samples and onboarding

TEST_F(SystemRepairTest, ClearDataTwiceLeavesOneClaimedRootStart) {
  ASSERT_TRUE(core_);
  createTask("要被清掉的");
  // The second round resets a database that already holds only the claimed root; it must end in
  // the same state without adding another root.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(data("ClearData"), json({{"cleared", true}})) << "round " << round;
    const json roots = data("ListRootTasks");
    ASSERT_EQ(roots.size(), 1u) << last_;
    EXPECT_EQ(roots[0].value("title", ""), "起点");
    EXPECT_EQ(roots[0].value("description", ""), "默认根节点");
    const json state = data("GetInboxIdentityState");
    EXPECT_EQ(state.value("state", ""), "claimed");
    EXPECT_EQ(state.value("uuid", ""), roots[0].value("uuid", "?"));
  }
  // Counts live rows only, so this holds whether the reset removes old tasks or marks them
  // deleted.
  auto live = core_->mainDB->scalar<int64_t>(ctx_, "SELECT COUNT(*) FROM tasks WHERE deleted_at IS NULL");
  ASSERT_TRUE(live);
  EXPECT_EQ(*live, 1);
}

TEST_F(SystemRepairTest, OnboardingRunsOnceAndSamplesFillTheInbox) {
  ASSERT_TRUE(core_);
  const json first = data("EnsureOnboardingTasks");
  EXPECT_EQ(first.value("created", false), true) << last_;
  EXPECT_EQ(first.value("reason", ""), "seeded");
  EXPECT_FALSE(first.value("parent_uuid", "").empty());
  const json again = data("EnsureOnboardingTasks");
  // The default is the opposite of the expected value, so a reply without the field fails the
  // check.
  EXPECT_EQ(again.value("created", true), false);
  EXPECT_EQ(again.value("reason", ""), "already_done");

  EXPECT_EQ(data("SeedData"), json({{"seeded", true}}));
  // Depth 1 means directly under the Inbox. Tasks nested inside the projects are deeper and don't
  // add to the five.
  auto projects = core_->mainDB->scalar<int64_t>(ctx_, "SELECT COUNT(*) FROM task_tree WHERE depth = 1");
  ASSERT_TRUE(projects);
  EXPECT_EQ(*projects, 5) << "the onboarding parent and four sample projects";
}

// ---- other database files

void writeText(const std::string& path, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the text is on disk when the
  // function returns.
  std::ofstream(path) << text;
}

// A database file holding only the migration table at `version` (0: no tables at all).
void writeVersionedFile(const std::string& path, int64_t version) {
  auto db = sqlite::Db::Connect(path);
  ASSERT_TRUE(db) << db.error().message();
  if (version > 0) {
    ASSERT_TRUE((*db)->exec(base::Ctx(), "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY)"));
    ASSERT_TRUE((*db)->exec(base::Ctx(), "INSERT INTO schema_migrations (version) VALUES (?)", {version}));
  } else {
    // An unrelated table makes this a real SQLite file that merely lacks schema_migrations, which
    // is a different case from a file that isn't a database.
    ASSERT_TRUE((*db)->exec(base::Ctx(), "CREATE TABLE notes (body TEXT)"));
  }
  // Closed before returning, so the method under test opens a finished file that no other
  // connection holds.
  ASSERT_TRUE((*db)->close());
}

TEST_F(SystemRepairTest, CheckMigrationReadsTheFilesVersion) {
  writeVersionedFile(file("v10.db"), 10);
  writeVersionedFile(file("v11.db"), 11);
  writeText(file("notes.txt"), "just some words, not a database at all\n");
  struct Case {
    std::string path;
    json want;
  };
  // Covers both sides of the limit: 10 is below the required 11 and needs migrating, 11 does not.
  // A missing file also needs none and is reported with current_version 99.
  const Case cases[] = {
      {file("v10.db"), {{"needs_migration", true}, {"current_version", 10}, {"required_version", 11}}},
      {file("v11.db"), {{"needs_migration", false}, {"current_version", 11}, {"required_version", 11}}},
      {file("missing.db"), {{"needs_migration", false}, {"current_version", 99}, {"required_version", 11}}},
  };
  for (const auto& tc : cases) EXPECT_EQ(data("CheckMigration", {{"db_path", tc.path}}), tc.want) << tc.path;

  // A file that can't be read still gets a normal answer, with version 0 and an error text inside
  // data. It differs from the missing file, which reports 99.
  const json unreadable = data("CheckMigration", {{"db_path", file("notes.txt")}});
  EXPECT_EQ(unreadable.value("needs_migration", true), false);
  EXPECT_EQ(unreadable.value("current_version", -1), 0);
  EXPECT_FALSE(unreadable.value("error", "").empty()) << last_;
}

TEST_F(SystemRepairTest, InspectDBReportsUnusableFilesInsideTheAnswer) {
  writeText(file("notes.txt"), "just some words, not a database at all\n");
  writeVersionedFile(file("other.db"), 0);
  const std::string unreadable = "无法读取所选文件（不是有效的 SQLite 库）";
  struct Case {
    std::string path;
    std::string reason;
  };
  // A path of blanks counts as empty. A text file and a missing file share one reason, while a
  // valid SQLite file without the migration table gets its own.
  const Case cases[] = {
      {"   ", "db_path 为空"},
      {file("notes.txt"), unreadable},
      {file("missing.db"), unreadable},
      {file("other.db"), "不是 vostrel 数据库（缺少 schema_migrations）"},
  };
  for (const auto& tc : cases) {
    const json r = data("InspectDB", {{"db_path", tc.path}});
    EXPECT_EQ(r.value("valid", true), false) << tc.path;
    EXPECT_EQ(r.value("reason", ""), tc.reason) << tc.path;
  }
}

TEST_F(SystemRepairTest, InspectDBCountsACopyOfALiveDatabase) {
  ASSERT_TRUE(core_);
  const std::string parent = createTask("父");
  createTask("子", parent);
  // Stored as text but reported by InspectDB as the number 42; a value other than zero shows that
  // it was really read from the file.
  ASSERT_EQ(data("SetSetting", {{"key", "sync_last_seq"}, {"value", "42"}}), json::object());

  // A temporary folder of this test's own (not the database's own `tmp`, where the start keeps
  // what it knows of the file), to see that the copy is removed.
  const std::filesystem::path tmp = dir_ / "inspect-tmp";
  std::filesystem::create_directories(tmp);
  const char* oldTmp = std::getenv("TMPDIR");
  // Copied into a string at once, because the pointer from getenv may stop being valid when setenv
  // changes the variable.
  const std::string savedTmp = oldTmp ? oldTmp : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  // The core still has this database open during the call. TMPDIR is put back before the checks
  // below, so their outcome can't leave the variable changed for later tests.
  const json r = data("InspectDB", {{"db_path", dbPath()}});
  if (oldTmp)
    ::setenv("TMPDIR", savedTmp.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  EXPECT_EQ(r.value("valid", false), true) << last_;
  EXPECT_GE(r.value("schema_version", 0), 11);
  EXPECT_EQ(r.value("tasks_count", -1), 3) << "the Inbox and two tasks";
  EXPECT_EQ(r.value("user_tasks_count", -1), 2);
  EXPECT_EQ(r.value("last_seq", -1), 42);
  EXPECT_GT(r.value("file_size_bytes", 0), 0);
  EXPECT_FALSE(r.contains("reason"));
  // The copy is gone and the original is untouched.
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
  // Read through the running core, to show that the original still works after the inspection.
  EXPECT_EQ(call("Task", "Get", {{"uuid", parent}})["data"].value("title", ""), "父");
}

TEST_F(SystemRepairTest, CheckpointDBNeedsAPath) {
  ASSERT_TRUE(core_);
  const json empty = sys("CheckpointDB", {{"db_path", "  "}});
  // Unlike InspectDB, a blank path is an RPC error here, not an answer with a reason inside.
  EXPECT_EQ(empty, json({{"error", "checkpoint db: db_path 为空"}, {"code", "RPC_ERROR"}}));
  EXPECT_EQ(data("CheckpointDB", {{"db_path", dbPath()}}), json({{"busy", 0}}));
  // A missing file is not an error: it gives the same answer as a checkpoint of the live database.
  EXPECT_EQ(data("CheckpointDB", {{"db_path", file("missing.db")}}), json({{"busy", 0}}));
}

}  // namespace
}  // namespace vostrel::ffi
