// The Sync module's import methods on a started, signed-in core against the
// stateful fake cloud: the argument checks and the guard, preview then apply,
// a pause and a close in the middle of a round, each resumed to the end that
// every round must reach, and a second device that pulls what was imported.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/repository/sqlite/db/db.h"
#include "core/repository/sqlite/db/schema.h"
#include "core/service/changelog_sink.h"
#include "tests/core/ffi/support/rollup_check.h"
#include "tests/core/ffi/support/signed_in_core.h"
#include "tests/core/service/offline/fixture.h"

namespace vostrel::ffi::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using service::testing::AddTask;
using service::testing::DumpAll;
using service::testing::MustExec;
using service::testing::SetSetting;

// Blocks every request of one method until opened; counts who came.
class Gate {
 public:
  void hold(fakes::FakeCloud& fake, const std::string& method) {
    fake.onRequest(method, [this](const fakes::RecordedCall&) {
      std::unique_lock lock(mu_);
      ++arrived_;
      cv_.notify_all();
      cv_.wait_for(lock, 30s, [&] { return open_; });
    });
  }
  bool waitArrived() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 30s, [&] { return arrived_ > 0; });
  }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int arrived_ = 0;
  bool open_ = false;
};

class SyncImport : public SignedInCore {
 protected:
  void SetUp() override {
    SignedInCore::SetUp();
    if (HasFatalFailure()) return;
    // The live side has its Inbox on the server before the import.
    ASSERT_TRUE(device_->call(ctx_, "Task", "Create", {{"title", "live task"}}).contains("data"));
    ASSERT_TRUE(api_->RunSync(ctx_, {}));
    offlinePath_ = (dir_ / "offline.db").string();
    writeOfflineFile();
  }
  void TearDown() override {
    for (auto& g : gates_) g->open();
    SignedInCore::TearDown();
  }

  // An offline file with its own Inbox (three tasks), a project with a
  // subtree (twenty tasks, so a round needs several push chunks) and a
  // deleted task that is not uploaded.
  void writeOfflineFile() {
    auto db = sqlite::testing::Migrated(ctx_, offlinePath_);
    AddTask(*db, {.uuid = "off-inbox", .created = 2});
    SetSetting(*db, "inbox_task_uuid", "off-inbox");
    for (int i = 1; i <= 3; ++i) {
      const std::string u = "off-in-" + std::to_string(i);
      AddTask(*db, {.uuid = u, .root = "off-inbox", .parent = "off-inbox", .depth = 1, .display = i,
                    .title = "inbox " + std::to_string(i)});
      imported_.push_back(u);
    }
    AddTask(*db, {.uuid = "off-proj", .created = 3, .title = "project"});
    imported_.push_back("off-proj");
    for (int i = 1; i <= 20; ++i) {
      const std::string u = "off-p-" + std::to_string(i);
      const bool deep = i > 15;
      AddTask(*db, {.uuid = u, .root = "off-proj", .parent = deep ? "off-p-1" : "off-proj", .depth = deep ? 2 : 1,
                    .display = i, .created = 10 + i, .title = "step " + std::to_string(i)});
      imported_.push_back(u);
    }
    AddTask(*db, {.uuid = "off-gone", .root = "off-proj", .parent = "off-proj", .depth = 1, .display = 30,
                  .deleted = 5000, .title = "gone"});
    ASSERT_TRUE(db->exec(ctx_, "PRAGMA wal_checkpoint(TRUNCATE)"));
    ASSERT_TRUE(db->close());
  }

  json importArgs(const std::string& mode, const std::string& origin = "") {
    return {{"offline_db_path", offlinePath_}, {"primary_side", "local"}, {"mode", mode}, {"tiers", {"all"}},
            {"origin", origin}};
  }
  // The import's later result: its report, or the error as {"error"}.
  json importOffline(const std::string& mode, const std::string& origin = "") {
    json r = device_->callAsync(ctx_, "Sync", "ImportOffline", importArgs(mode, origin));
    if (r.contains("error")) return {{"error", r["error"]}};
    return r.value("data", json()).value("data", json());
  }
  json direct(const std::string& method, CoreDevice& d) {
    json r = d.call(ctx_, "Sync", method, json::object());
    EXPECT_TRUE(r.contains("data")) << method << " -> " << r.dump();
    return r.value("data", json());
  }
  Gate& gate(const std::string& method) {
    gates_.push_back(std::make_unique<Gate>());
    gates_.back()->hold(fake_, method);
    return *gates_.back();
  }

  int64_t count(sqlite::Db& db, const std::string& sql) {
    auto n = db.scalar<int64_t>(ctx_, sql);
    EXPECT_TRUE(n) << sql;
    return n ? *n : -1;
  }
  std::string setting(const std::string& key) {
    auto v = core_->mainDB->scalar<std::string>(ctx_, "SELECT value FROM settings WHERE key = ?", {key});
    return v ? *v : "";
  }
  // Numbers unique per root, and every imported task alive, numbered below its root.
  void expectNumbered(CoreDevice& d) {
    sqlite::Db& db = *d.core_->mainDB;
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM (SELECT 1 FROM task_tree WHERE display_id IS NOT NULL "
                        "GROUP BY root_task_uuid, display_id HAVING COUNT(*) > 1)"),
              0);
    for (const auto& u : imported_) {
      auto n = db.scalar<int64_t>(ctx_,
                                  "SELECT COUNT(*) FROM tasks t JOIN task_tree tt ON tt.task_uuid = t.uuid "
                                  "WHERE t.uuid = ? AND t.deleted_at IS NULL AND (tt.depth = 0 OR tt.display_id IS NOT NULL)",
                                  {u});
      EXPECT_TRUE(n && *n == 1) << d.dbPath() << " lacks " << u;
    }
  }
  // The end every round must reach: done, nothing pending, the fake holds
  // every imported task (not the folded Inbox nor the deleted one), a further
  // run pushes nothing, and a second device pulls them numbered per root.
  void expectDone(const json& report) {
    EXPECT_EQ(report.value("state", ""), "done") << report.dump();
    EXPECT_EQ(setting("offline_import_state"), "done");
    EXPECT_EQ(count(*core_->mainDB, "SELECT COUNT(*) FROM tasks WHERE sync_state = 1"), 0);
    for (const auto& u : imported_) EXPECT_TRUE(fake_.state().task(account_, u)) << u;
    EXPECT_FALSE(fake_.state().task(account_, "off-inbox"));
    EXPECT_FALSE(fake_.state().task(account_, "off-gone"));
    auto again = api_->RunSync(ctx_, {});
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->Pushed, 0);
    expectNumbered(*device_);
    CoreDevice& other = otherDevice("second");
    ASSERT_TRUE(other.core_);
    auto pulled = other.core_->syncAPI->RunSync(ctx_, {});
    ASSERT_TRUE(pulled) << pulled.error().message();
    expectNumbered(other);
  }

  std::string offlinePath_;
  std::vector<std::string> imported_;
  std::vector<std::unique_ptr<Gate>> gates_;
};

TEST_F(SyncImport, BadArgumentsAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    json change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{{"primary_side", "Local"}}, "primary_side 只能是 local 或 cloud，收到 \"Local\""},
      {{{"mode", "Apply"}}, "mode 只能是 preview 或 apply，收到 \"Apply\""},
      {{{"tiers", {"comments"}}}, "tiers 必须含 \"tasks\"：任务档不可省"},
      {{{"tiers", json::array()}},
       "tiers 不能为空：至少要给 [\"tasks\"]（可选档位 comments / changelogs；[\"all\"] 表示全表）"},
      {{{"origin", "Migrate"}}, "origin 只能是 migrate / restore，收到 \"Migrate\""},
  };
  const int64_t tasksBefore = count(*core_->mainDB, "SELECT COUNT(*) FROM tasks");
  for (bool busy : {false, true}) {
    // Parameter errors come before the guard, also while an import runs.
    api_->importBusy().store(busy);
    for (const auto& c : cases) {
      json args = importArgs("apply");
      args.update(c.change);
      json r = device_->callAsync(ctx_, "Sync", "ImportOffline", args);
      EXPECT_EQ(r.value("error", ""), c.error) << args.dump();
    }
  }
  api_->importBusy().store(false);
  EXPECT_EQ(setting("offline_import_state"), "");
  EXPECT_EQ(setting("offline_import_origin"), "");
  EXPECT_EQ(count(*core_->mainDB, "SELECT COUNT(*) FROM tasks"), tasksBefore);
  EXPECT_TRUE(service::importSnapshotPaths(core_->dbPath).empty()) << "no round snapshot was taken";
  EXPECT_FALSE(api_->importBusy().load());
}

TEST_F(SyncImport, PreviewThenApplyReachesTheEnd) {
  json preview = importOffline("preview");
  ASSERT_FALSE(preview.contains("error")) << preview.dump();
  EXPECT_EQ(preview.value("state", ""), "previewing");
  EXPECT_EQ(preview.value("new_upload", -1), static_cast<int64_t>(imported_.size()));
  EXPECT_EQ(preview.value("skipped_deleted", -1), 1);
  EXPECT_EQ(count(*core_->mainDB, "SELECT COUNT(*) FROM tasks WHERE uuid LIKE 'off-%'"), 0) << "a preview merges nothing";
  json progress = direct("ImportProgress", *device_);
  EXPECT_EQ(progress.value("state", ""), "previewing");
  EXPECT_EQ(progress.value("origin", ""), "migrate");

  json done = importOffline("apply");
  ASSERT_FALSE(done.contains("error")) << done.dump();
  EXPECT_EQ(done.value("pushed", -1), static_cast<int64_t>(imported_.size()));
  EXPECT_FALSE(api_->importBusy().load());
  expectDone(done);
}

TEST_F(SyncImport, WhileAnImportRunsASecondIsRefusedAndAPauseStopsItResumably) {
  Gate& pushes = gate("Task.Push");
  std::atomic<bool> finished = false;
  json first;
  std::thread runner([&] {
    first = importOffline("apply");
    finished = true;
  });
  ASSERT_TRUE(pushes.waitArrived());
  EXPECT_TRUE(api_->importBusy().load());
  json second = device_->callAsync(ctx_, "Sync", "ImportOffline", importArgs("apply"));
  EXPECT_EQ(second.value("error", ""), "上一轮迁移或恢复尚未结束，请稍后重试");
  json paused = direct("PauseImport", *device_);
  EXPECT_EQ(paused.value("state", ""), "pushing_inbox");
  EXPECT_EQ(paused.value("origin", ""), "migrate");
  EXPECT_EQ(paused.value("total", -1), 3);
  EXPECT_FALSE(finished.load());
  pushes.open();
  runner.join();
  ASSERT_FALSE(first.contains("error")) << first.dump();
  EXPECT_NE(first.value("state", ""), "done") << "the pause stops the round before its next push";
  EXPECT_EQ(setting("offline_import_state"), first.value("state", ""));
  EXPECT_FALSE(api_->importBusy().load());

  expectDone(importOffline("apply"));
}

TEST_F(SyncImport, ACloseCancelsTheRoundAndTheNextStartResumesIt) {
  Gate& pushes = gate("Task.Push");
  std::thread runner([&] { (void)importOffline("apply"); });
  ASSERT_TRUE(pushes.waitArrived());
  const auto start = std::chrono::steady_clock::now();
  device_->close(ctx_);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s) << "the close cancels the round's call";
  runner.join();
  pushes.open();
  fake_.onRequest("Task.Push", nullptr);

  ASSERT_TRUE(restart());
  EXPECT_EQ(setting("offline_import_state"), "pushing_inbox");
  EXPECT_EQ(count(*core_->mainDB, "SELECT COUNT(*) FROM tasks WHERE uuid LIKE 'off-%'"),
            static_cast<int64_t>(imported_.size()))
      << "the merge stays committed";
  expectDone(importOffline("apply"));
}

// The offline Inbox's tasks land under the live Inbox: its points and due
// date follow them, and so do the offline project's, on this device and on
// one that pulls them.
TEST_F(SyncImport, TheLiveInboxRollsUpTheImportedChildren) {
  const int64_t kLater = 1900000000000;  // after the live task's own due date (today)
  {
    auto db = sqlite::testing::OpenOrDie(ctx_, offlinePath_);
    for (int i = 1; i <= 3; ++i)
      MustExec(*db, "UPDATE tasks SET points_centi = ?, due_date = ? WHERE uuid = ?",
               {int64_t{20} * i, kLater + i * 86400000, "off-in-" + std::to_string(i)});
    MustExec(*db, "UPDATE tasks SET points_centi = 50, due_date = ?, status = 2 WHERE uuid = 'off-p-3'", {kLater + 1});
    ASSERT_TRUE(db->exec(ctx_, "PRAGMA wal_checkpoint(TRUNCATE)"));
    ASSERT_TRUE(db->close());
  }
  json done = importOffline("apply");
  ASSERT_FALSE(done.contains("error")) << done.dump();
  ASSERT_EQ(done.value("state", ""), "done") << done.dump();
  const std::string inbox = setting("inbox_task_uuid");
  auto figure = [&](sqlite::Db& db, const std::string& col, const std::string& uuid) {
    auto v = db.scalar<std::string>(ctx_, "SELECT quote(" + col + ") FROM tasks WHERE uuid = ?", {uuid});
    return v ? *v : "<none>";
  };
  sqlite::Db& live = *core_->mainDB;
  EXPECT_EQ(figure(live, "points_centi", inbox),
            std::to_string(count(live, "SELECT SUM(t.points_centi) FROM tasks t JOIN task_tree tt ON tt.task_uuid = "
                                       "t.uuid WHERE tt.parent_task_uuid = '" + inbox + "' AND t.deleted_at IS NULL")));
  EXPECT_EQ(count(live, "SELECT COUNT(*) FROM task_tree WHERE parent_task_uuid = '" + inbox + "'"), 4)
      << "the live task and the three of the offline Inbox";
  EXPECT_EQ(figure(live, "due_date", inbox), std::to_string(kLater + 3 * 86400000));
  EXPECT_EQ(figure(live, "due_date", "off-proj"), std::to_string(kLater + 1));
  const auto wrong = RollUpMismatches(ctx_, live);
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " parents, first: " << wrong.front();
  CoreDevice& other = otherDevice("second");
  ASSERT_TRUE(other.core_);
  ASSERT_TRUE(other.core_->syncAPI->RunSync(ctx_, {}));
  for (const std::string& u : {inbox, std::string("off-proj"), std::string("off-p-1")})
    for (const char* col : {"points_centi", "due_date", "status"})
      EXPECT_EQ(figure(*other.core_->mainDB, col, u), figure(live, col, u)) << u << " " << col;
  const auto wrongThere = RollUpMismatches(ctx_, *other.core_->mainDB);
  EXPECT_TRUE(wrongThere.empty()) << wrongThere.size() << " parents, first: " << wrongThere.front();
}

// A file of a later schema than this build's may mean something else by its
// rows: the import refuses it, naming both versions, and writes nothing (no
// round state, no snapshot, no task); the inspection tells why it is not valid.
TEST_F(SyncImport, ASourceOfALaterSchemaIsRefusedAndNothingIsWritten) {
  const int64_t newer = sqlite::kSchemaVersion + 1;
  struct Case {
    std::string name;
    std::vector<std::string> statements;
  };
  const std::vector<Case> cases = {
      {"one version above", {}},
      {"one version above with a table and a column of its own",
       {"CREATE TABLE task_moods (task_uuid TEXT PRIMARY KEY, mood TEXT)",
        "INSERT INTO task_moods VALUES ('off-in-1', 'calm')", "ALTER TABLE tasks ADD COLUMN mood TEXT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir_ / ("later-" + std::to_string(&c - cases.data()) + ".db")).string();
    std::filesystem::copy_file(offlinePath_, path);
    {
      auto db = sqlite::testing::OpenOrDie(ctx_, path);
      MustExec(*db, "INSERT INTO schema_migrations (version, applied_at) VALUES (?, 1)", {newer});
      for (const auto& sql : c.statements) MustExec(*db, sql);
      ASSERT_TRUE(db->exec(ctx_, "PRAGMA wal_checkpoint(TRUNCATE)"));
      ASSERT_TRUE(db->close());
    }
    // The set-up's change logs are written in the background up to 200 ms later: in the table
    // before the first dump, or they would show up between the two.
    ASSERT_TRUE(core_->changeLogSink->Flush(ctx_));
    const std::string rows = DumpAll(*core_->mainDB);
    for (const char* mode : {"preview", "apply"}) {
      json args = importArgs(mode);
      args["offline_db_path"] = path;
      json r = device_->callAsync(ctx_, "Sync", "ImportOffline", args);
      const std::string error = r.value("error", "");
      EXPECT_NE(error.find("结构版本 " + std::to_string(newer)), std::string::npos) << mode << ": " << r.dump();
      EXPECT_NE(error.find("只认识到 " + std::to_string(sqlite::kSchemaVersion)), std::string::npos) << error;
      EXPECT_EQ(DumpAll(*core_->mainDB), rows) << mode << ": nothing is written";
      EXPECT_TRUE(service::importSnapshotPaths(core_->dbPath).empty()) << "no round snapshot was taken";
      EXPECT_FALSE(api_->importBusy().load());
    }
    json inspected = device_->call(ctx_, "System", "InspectDB", {{"db_path", path}});
    const json verdict = inspected.value("data", json::object());
    EXPECT_FALSE(verdict.value("valid", true)) << inspected.dump();
    EXPECT_EQ(verdict.value("schema_version", 0), newer);
    EXPECT_NE(verdict.value("reason", "").find(std::to_string(sqlite::kSchemaVersion)), std::string::npos)
        << inspected.dump();
  }
  // The same file at this build's version is read as before.
  json inspected = device_->call(ctx_, "System", "InspectDB", {{"db_path", offlinePath_}});
  EXPECT_TRUE(inspected.value("data", json::object()).value("valid", false)) << inspected.dump();
}

}  // namespace
}  // namespace vostrel::ffi::testing
