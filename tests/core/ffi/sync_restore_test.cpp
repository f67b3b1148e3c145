// Restoring a backup and undoing it through the Sync module on a started,
// signed-in core against the stateful fake cloud: the estimate and its
// refusal, a whole restore, the undo after a restore cut off between its
// transactions (and after a restart), the rollback information, a conflict,
// and the undo's outcome sentences with the fake scripted to fail.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <map>
#include <set>

#include "core/repository/sqlite/db/db.h"
#include "core/service/changelog_sink.h"
#include "core/sync/cloud_push.h"
#include "tests/core/ffi/support/signed_in_core.h"
#include "tests/core/service/offline/fixture.h"

namespace vostrel::ffi::testing {
namespace {

using json = nlohmann::json;
using service::testing::AddTask;
using service::testing::DumpAll;
using service::testing::DumpOptions;
using service::testing::IntegrityCheck;
using service::testing::MustExec;

const std::set<std::string> kImporterKeys = {
    std::string(service::kImportState),        std::string(service::kImportOrigin),
    std::string(service::kImportSourcePath),   std::string(service::kRestoreMode),
    std::string(service::kImportReportKey),    std::string(service::kImportedAt),
    std::string(service::kImportActivity),     std::string(service::kImportPendingRoots),
    std::string(service::kImportTotalInbox),   std::string(service::kImportTotalRest),
    std::string(service::kRenumberAttempts),   std::string(service::kRenumberRepairs),
    std::string(service::kRenumberMismatches), std::string(service::kRenumberResolved)};

// What an undo may leave different from the rows before the restore: sync
// bookkeeping, ids, the journal, tag tombstones and the bookkeeping settings
// of the importer and of the sync engine.
DumpOptions looseDump() {
  DumpOptions o{.skipColumns = {"hlc_ms", "hlc_counter", "hlc_node", "field_hlc", "sync_state", "sync_change_id",
                                "updated_at", "pushed_at_ms", "id"},
                // The free number runs follow task_tree, which the dump compares; a
                // restore round may leave the same free numbers split into other runs.
                // The tag marks are the open's own bookkeeping of what it must judge again, and
                // their id counter lives in sqlite_sequence.
                .skipTables = {"restore_op", "restore_op_row", "tag_tombstones", "task_number_gaps",
                               "task_tag_marks", "sqlite_sequence"},
                .skipSettings = kImporterKeys};
  for (const char* k : {"sync_last_seq", "sync_last_edge_seq", "sync_last_changelog_seq", "sync_last_comment_seq",
                        "sync_last_tag_ms", "sync_last_pull_at_ms"})
    o.skipSettings.insert(k);
  o.skipSettings.insert("ai.api_key");  // sealed again with a fresh nonce at every start
  return o;
}

struct TaskView {
  std::string title;
  bool deleted = false;
  std::optional<int64_t> display;
  bool operator==(const TaskView&) const = default;
};
std::ostream& operator<<(std::ostream& os, const TaskView& t) {
  return os << "{" << t.title << (t.deleted ? " deleted" : "") << " #"
            << (t.display ? std::to_string(*t.display) : "-") << "}";
}

class SyncRestore : public SignedInCore {
 protected:
  void SetUp() override {
    SignedInCore::SetUp();
    if (HasFatalFailure()) return;
    quietPushes(*device_);
    a_ = create("a");
    b_ = create("b");
    c_ = create("c");
    ASSERT_TRUE(device_->call(ctx_, "Task", "AddComment", {{"task_uuid", a_}, {"content", "note on a"}})
                    .contains("data"));
    ASSERT_TRUE(device_->call(ctx_, "Task", "AddDependency", {{"task_uuid", b_}, {"depends_on_uuid", a_}})
                    .contains("data"));
    syncAll();
    inbox_ = text("SELECT root_task_uuid FROM task_tree WHERE task_uuid = ?", a_);
    writeBackup();
    // Since the backup: a edited, c deleted, d created with a comment and an edge.
    ASSERT_TRUE(device_->call(ctx_, "Task", "Update", {{"uuid", a_}, {"title", "a edited"}}).contains("data"));
    ASSERT_TRUE(device_->call(ctx_, "Task", "Delete", {{"uuid", c_}}).contains("data"));
    d_ = create("d");
    ASSERT_TRUE(device_->call(ctx_, "Task", "AddComment", {{"task_uuid", d_}, {"content", "note on d"}})
                    .contains("data"));
    ASSERT_TRUE(device_->call(ctx_, "Task", "AddDependency", {{"task_uuid", d_}, {"depends_on_uuid", b_}})
                    .contains("data"));
    syncAll();
    before_ = DumpAll(*core_->mainDB, looseDump());
    for (const auto& u : {a_, b_, c_, d_}) beforeTasks_[u] = local(*device_, u);
  }

  // The test's runs are the only ones: the debounced push is stopped.
  void quietPushes(CoreDevice& d) {
    if (d.core_->cloudPushScheduler) d.core_->cloudPushScheduler->Stop(ctx_);
  }
  std::string create(const std::string& title) {
    json r = device_->call(ctx_, "Task", "Create", {{"title", title}});
    EXPECT_TRUE(r.contains("data")) << r.dump();
    return r.value("data", json()).value("uuid", "");
  }
  void syncAll(CoreDevice* d = nullptr) {
    CoreDevice& dev = d ? *d : *device_;
    if (dev.core_->changeLogSink) {
      ASSERT_TRUE(dev.core_->changeLogSink->Flush(ctx_));
    }
    for (int i = 0; i < 3; ++i) {
      auto r = dev.core_->syncAPI->RunSync(ctx_, {});
      ASSERT_TRUE(r) << r.error().message();
      if (r->StillPending == 0 && r->Pushed == 0) return;
    }
  }
  // The backup: the live file as it is now, plus a task the live side will
  // not have (with a comment and an edge), numbered 7.
  void writeBackup() {
    backup_ = (dir_ / "backup.db").string();
    ASSERT_TRUE(core_->mainDB->exec(ctx_, "VACUUM INTO ?", {backup_}));
    auto db = sqlite::testing::OpenOrDie(ctx_, backup_);
    AddTask(*db, {.uuid = "n", .root = inbox_, .parent = inbox_, .depth = 1, .display = 7, .created = 5000,
                  .updated = 5000, .title = "n from backup"});
    MustExec(*db,
             "INSERT INTO task_comments (uuid, task_uuid, content, created_at, updated_at) "
             "VALUES ('n-note', 'n', 'note on n', 5000, 5000)");
    MustExec(*db,
             "INSERT INTO task_dependencies (uuid, task_uuid, depends_on_uuid, created_at, updated_at) "
             "VALUES ('n-edge', 'n', ?, 5000, 5000)",
             {a_});
    ASSERT_TRUE(db->exec(ctx_, "PRAGMA wal_checkpoint(TRUNCATE)"));
    ASSERT_TRUE(db->close());
  }

  std::string text(const std::string& sql, const std::string& arg) {
    auto v = core_->mainDB->scalar<std::string>(ctx_, sql, {arg});
    return v ? *v : "";
  }
  int64_t count(const std::string& sql) {
    auto n = core_->mainDB->scalar<int64_t>(ctx_, sql);
    EXPECT_TRUE(n) << sql;
    return n ? *n : -1;
  }
  std::string setting(const std::string& key) {
    return text("SELECT value FROM settings WHERE key = ?", key);
  }
  TaskView local(CoreDevice& d, const std::string& uuid) {
    auto row = d.core_->mainDB->queryRow(ctx_,
                                         "SELECT t.title, t.deleted_at IS NOT NULL, tt.display_id FROM tasks t "
                                         "LEFT JOIN task_tree tt ON tt.task_uuid = t.uuid WHERE t.uuid = ?",
                                         {uuid});
    if (!row) return {"<missing>", false, std::nullopt};
    TaskView v{row->text(0), row->int64(1) != 0, std::nullopt};
    if (!row->isNull(2)) v.display = row->int64(2);
    return v;
  }
  TaskView remote(const std::string& uuid) {
    auto t = fake_.state().task(account_, uuid);
    if (!t) return {"<missing>", false, std::nullopt};
    TaskView v{t->value("title", ""), !t->value("deleted_at_ms", json()).is_null(), std::nullopt};
    if (auto id = t->value("display_id", json()); id.is_number_integer()) v.display = id.get<int64_t>();
    return v;
  }

  // The server gives a deleted task's number back when it closes numbers out.
  static bool sameOnServer(const TaskView& got, const TaskView& want) {
    return got.title == want.title && got.deleted == want.deleted && (want.deleted || got.display == want.display);
  }

  json restoreArgs() {
    return {{"offline_db_path", backup_}, {"primary_side", "local"}, {"mode", "apply"}, {"tiers", {"tasks"}},
            {"origin", "restore"}};
  }
  // The later result of an asynchronous call: its record, or {"error"}.
  json async(const std::string& method, const json& params = json::object()) {
    json r = device_->callAsync(ctx_, "Sync", method, params);
    if (r.contains("error")) return {{"error", r["error"]}};
    return r.value("data", json()).value("data", json());
  }
  json restore() { return async("ImportOffline", restoreArgs()); }
  json rollback() { return async("RollbackRestore"); }
  json rollbackInfo() {
    json r = device_->call(ctx_, "Sync", "RestoreRollbackInfo", json::object());
    EXPECT_TRUE(r.contains("data")) << r.dump();
    return r.value("data", json());
  }
  void cutAt(const std::string& step) {
    core_->importer->SetStepProbe([step](std::string_view s) -> base::Status {
      if (s == step) return base::Fail(base::Error("cut at " + std::string(s)));
      return {};
    });
  }

  // The rows before the restore are back, apart from bookkeeping; the task,
  // comment and edge the restore inserted stay as tombstones.
  void expectPreRestoreRows() {
    EXPECT_EQ(IntegrityCheck(*core_->mainDB), "ok");
    EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE uuid = 'n' AND deleted_at IS NOT NULL"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_comments WHERE uuid = 'n-note' AND deleted_at IS NOT NULL"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_dependencies WHERE uuid = 'n-edge' AND deleted_at_ms IS NOT NULL"), 1);
    const std::string copy = (dir_ / "after-undo.db").string();
    std::filesystem::remove(copy);
    ASSERT_TRUE(core_->mainDB->exec(ctx_, "VACUUM INTO ?", {copy}));
    auto db = sqlite::testing::OpenOrDie(ctx_, copy);
    for (const auto& u : inserted_) {
      EXPECT_TRUE(local(*device_, u).deleted) << u;
      MustExec(*db, "DELETE FROM tasks WHERE uuid = ?", {u});
      MustExec(*db, "DELETE FROM task_tree WHERE task_uuid = ?", {u});
    }
    MustExec(*db, "DELETE FROM task_comments WHERE uuid = 'n-note'");
    MustExec(*db, "DELETE FROM task_dependencies WHERE uuid = 'n-edge'");
    expectSameRows(DumpAll(*db, looseDump()), before_);
  }
  // Equal dumps, or the lines each has alone.
  static void expectSameRows(const std::string& got, const std::string& want) {
    if (got == want) return;
    auto lines = [](const std::string& s) {
      std::multiset<std::string> out;
      std::string table;
      size_t at = 0;
      while (at < s.size()) {
        const size_t end = s.find('\n', at);
        std::string l = s.substr(at, end - at);
        at = end == std::string::npos ? s.size() : end + 1;
        if (l.starts_with("[")) table = l;
        else out.insert(table + " " + l);
      }
      return out;
    };
    const auto g = lines(got), w = lines(want);
    std::string onlyGot, onlyWant;
    for (const auto& l : g)
      if (!w.contains(l)) onlyGot += "  + " + l + "\n";
    for (const auto& l : w)
      if (!g.contains(l)) onlyWant += "  - " + l + "\n";
    ADD_FAILURE() << "rows differ from before the restore\n" << onlyWant << onlyGot;
  }
  // After a sync the server holds the pre-restore tasks, and a second device
  // pulls the same.
  void expectCloudAndSecondDeviceConverge() {
    syncAll();
    for (const auto& [u, v] : beforeTasks_) {
      EXPECT_EQ(local(*device_, u), v) << u;
      EXPECT_TRUE(sameOnServer(remote(u), v)) << u << ": " << remote(u) << " vs " << v;
    }
    for (const auto& u : inserted_) EXPECT_TRUE(remote(u).deleted) << u;
    CoreDevice& other = otherDevice("second");
    ASSERT_TRUE(other.core_);
    quietPushes(other);
    syncAll(&other);
    for (const auto& [u, v] : beforeTasks_)
      EXPECT_TRUE(sameOnServer(local(other, u), v)) << u << ": " << local(other, u) << " vs " << v;
    for (const auto& u : inserted_) EXPECT_TRUE(local(other, u).deleted) << u;
  }

  // The undo runs through, and everything before the restore is back.
  void expectUndoneWhole() {
    json undo = rollback();
    ASSERT_FALSE(undo.contains("error")) << undo.dump();
    EXPECT_EQ(setting("offline_import_state"), "idle");
    expectPreRestoreRows();
    expectCloudAndSecondDeviceConverge();
  }

  std::string inbox_, a_, b_, c_, d_, backup_;
  std::string before_;
  std::map<std::string, TaskView> beforeTasks_;
  std::vector<std::string> inserted_ = {"n"};
};

TEST_F(SyncRestore, AnEstimateWritesNothingAndARefusedBackupKeepsItsCode) {
  const std::string dumpBefore = DumpAll(*core_->mainDB);
  json r = device_->call(ctx_, "Sync", "RestoreEstimate", {{"offline_db_path", backup_}, {"primary_side", "local"}});
  ASSERT_TRUE(r.contains("data")) << r.dump();
  EXPECT_EQ(r["data"].value("state", ""), "estimate");
  EXPECT_EQ(r["data"].value("new_upload", -1), 1) << "n";
  EXPECT_EQ(r["data"].value("revived", -1), 1) << "c";
  EXPECT_EQ(r["data"].value("soft_deleted", -1), 1) << "d";
  EXPECT_EQ(DumpAll(*core_->mainDB), dumpBefore);

  struct Case {
    std::string name;
    std::function<void(sqlite::Db&)> spoil;
  };
  const std::vector<Case> refusals = {
      {"two tasks with one number",
       [&](sqlite::Db& db) {
         MustExec(db, "DROP INDEX IF EXISTS idx_task_tree_root_display");
         MustExec(db, "UPDATE task_tree SET display_id = 7 WHERE task_uuid = ?", {b_});
       }},
      {"a parent cycle",
       [&](sqlite::Db& db) {
         MustExec(db, "UPDATE task_tree SET parent_task_uuid = 'n' WHERE task_uuid = ?", {a_});
         MustExec(db, "UPDATE task_tree SET parent_task_uuid = ? WHERE task_uuid = 'n'", {a_});
       }},
  };
  for (const auto& c : refusals) {
    const std::string spoilt = (dir_ / "spoilt.db").string();
    std::filesystem::remove(spoilt);
    std::filesystem::copy_file(backup_, spoilt);
    {
      auto db = sqlite::testing::OpenOrDie(ctx_, spoilt);
      c.spoil(*db);
      ASSERT_TRUE(db->exec(ctx_, "PRAGMA wal_checkpoint(TRUNCATE)"));
      ASSERT_TRUE(db->close());
    }
    json refused =
        device_->call(ctx_, "Sync", "RestoreEstimate", {{"offline_db_path", spoilt}, {"primary_side", "local"}});
    EXPECT_EQ(refused.value("code", ""), "RESTORE_PLAN_REJECTED") << c.name << ": " << refused.dump();
    EXPECT_FALSE(refused.value("error", "").empty()) << c.name;
    EXPECT_EQ(DumpAll(*core_->mainDB), dumpBefore) << c.name;
    EXPECT_FALSE(api_->importBusy().load());
  }
}

TEST_F(SyncRestore, TheEstimateChecksItsArgumentsAndTheGuard) {
  struct Case {
    json params;
    bool busy;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{{"offline_db_path", ""}, {"primary_side", "local"}}, false, "offline_db_path 不能为空"},
      {{{"offline_db_path", ""}, {"primary_side", "local"}}, true, "offline_db_path 不能为空"},
      {{{"offline_db_path", "x.db"}, {"primary_side", "Cloud"}}, false, "primary_side 只能是 local 或 cloud，收到 \"Cloud\""},
      {{{"offline_db_path", "x.db"}, {"primary_side", "cloud"}}, true, "上一轮迁移或恢复尚未结束，请稍后重试"},
  };
  for (const auto& c : cases) {
    api_->importBusy().store(c.busy);
    json r = device_->call(ctx_, "Sync", "RestoreEstimate", c.params);
    EXPECT_EQ(r.value("error", ""), c.error) << c.params.dump() << " busy " << c.busy;
    EXPECT_EQ(api_->importBusy().load(), c.busy) << "a refused call leaves the guard as it was";
  }
  api_->importBusy().store(true);
  EXPECT_EQ(rollback().value("error", ""), "上一轮迁移或恢复尚未结束，请稍后重试");
  EXPECT_EQ(rollbackInfo().value("available", true), false) << "the information takes no guard";
  api_->importBusy().store(false);
}

TEST_F(SyncRestore, ARestoreLetsTheBackupWinAndTheUndoBringsEverythingBack) {
  json info = rollbackInfo();
  EXPECT_FALSE(info.value("available", true));
  EXPECT_TRUE(info.at("conflict_rows").is_null());

  json report = restore();
  ASSERT_FALSE(report.contains("error")) << report.dump();
  EXPECT_EQ(report.value("state", ""), "done") << report.dump();
  EXPECT_FALSE(report.value("local_only", true));
  EXPECT_FALSE(api_->importBusy().load());
  // The backup won: a's old title, c alive, d soft-deleted, n there with its number.
  EXPECT_EQ(local(*device_, a_).title, "a");
  EXPECT_FALSE(local(*device_, c_).deleted);
  EXPECT_EQ(local(*device_, "n"), (TaskView{"n from backup", false, 7}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE uuid = '" + d_ + "' AND deleted_at IS NULL"), 0);
  for (const auto& u : {a_, b_, c_}) EXPECT_EQ(local(*device_, u).display, beforeTasks_[u].display) << u;
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tree WHERE task_uuid = '" + inbox_ + "' AND display_id = 0"), 1)
      << "the Inbox keeps its 0";
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tree WHERE depth > 0 AND display_id IS NULL"), 0);
  EXPECT_EQ(remote(a_).title, "a");
  EXPECT_FALSE(remote(c_).deleted);
  EXPECT_TRUE(remote(d_).deleted);
  EXPECT_EQ(remote("n"), (TaskView{"n from backup", false, 7}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE sync_state = 1"), 0);
  EXPECT_EQ(IntegrityCheck(*core_->mainDB), "ok");

  info = rollbackInfo();
  EXPECT_TRUE(info.value("available", false));
  EXPECT_FALSE(info.value("stale", true)) << info.dump();
  EXPECT_EQ(info.value("inserted_tasks", -1), 1);
  EXPECT_EQ(info.value("conflicts", -1), 0);
  EXPECT_EQ(info.at("conflict_rows"), json::array());

  json undo = rollback();
  ASSERT_FALSE(undo.contains("error")) << undo.dump();
  EXPECT_EQ(undo.value("rolled_back_tasks", -1), 1);
  EXPECT_GT(undo.value("restored_rows", 0), 0);
  EXPECT_GT(undo.value("pushed", 0), 0);
  EXPECT_FALSE(undo.value("local_only", true));
  EXPECT_TRUE(undo.at("conflicts").is_null());
  EXPECT_EQ(setting("offline_import_state"), "idle");
  expectPreRestoreRows();
  expectCloudAndSecondDeviceConverge();

  EXPECT_FALSE(rollbackInfo().value("available", true));
  EXPECT_EQ(rollback().value("error", ""), "没有可撤销的恢复");
}

// A restore cut off between its transactions, then undone: the rows before
// it come back, the server holds them after a sync, and so does a second device.
class SyncRestoreCut : public SyncRestore, public ::testing::WithParamInterface<const char*> {};

TEST_P(SyncRestoreCut, IsUndoneWhole) {
  const std::string step = GetParam();
  const bool restartAfter = step == "restart";
  cutAt(restartAfter ? "push:inbox" : step);
  json cut = restore();
  ASSERT_TRUE(cut.contains("error")) << cut.dump();
  EXPECT_NE(cut.value("error", "").find("cut at"), std::string::npos) << cut.dump();
  core_->importer->SetStepProbe({});
  if (restartAfter) {
    ASSERT_TRUE(restart());
    quietPushes(*device_);
  }
  json info = rollbackInfo();
  EXPECT_TRUE(info.value("available", false));
  EXPECT_FALSE(info.value("stale", true)) << info.dump();

  expectUndoneWhole();
}

INSTANTIATE_TEST_SUITE_P(Steps, SyncRestoreCut,
                         ::testing::Values("push:inbox", "push:rest", "renumber:close", "finish", "restart"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (auto& ch : n)
                             if (ch == ':') ch = '_';
                           return n;
                         });

// The network lost after the first pushed chunk of a restore: the round
// stays in its first push segment, and a later run finishes it or the undo
// takes it back. With the whole server gone the run fails and its error is
// the answer; with only the task chunks put off the call ends incomplete.
struct NetworkLoss {
  const char* cut;   // "server" or "task chunks"
  const char* then;  // "resume" or "undo"
};
class SyncRestoreNetworkLoss : public SyncRestore, public ::testing::WithParamInterface<NetworkLoss> {
 protected:
  // Twenty more backup tasks, so the inbox segment takes two chunks.
  void widenBackup() {
    auto db = sqlite::testing::OpenOrDie(ctx_, backup_);
    for (int i = 0; i < 20; ++i) {
      const std::string u = fmt::format("m{:02}", i);
      AddTask(*db, {.uuid = u, .root = inbox_, .parent = inbox_, .depth = 1, .display = 100 + i, .created = 5000,
                    .updated = 5000, .title = "from backup " + u});
      inserted_.push_back(u);
    }
    ASSERT_TRUE(db->exec(ctx_, "PRAGMA wal_checkpoint(TRUNCATE)"));
    ASSERT_TRUE(db->close());
  }
};

TEST_P(SyncRestoreNetworkLoss, LeavesTheRoundInItsPushSegment) {
  const bool wholeServer = std::string(GetParam().cut) == "server";
  widenBackup();
  core_->syncSvc->SetRetryWait([](const base::Ctx&, std::chrono::milliseconds) { return true; });
  int pushes = 0;
  fake_.onRequest("Task.Push", [&](const fakes::RecordedCall&) {
    if (++pushes != 2) return;
    if (wholeServer) {
      fake_.setUnreachable([](const fakes::RecordedCall&) { return true; });
    } else {
      fake_.setUnreachable([](const fakes::RecordedCall& c) {
        return c.method == "Task.Push" && !c.params.value("tasks", json::array()).empty();
      });
    }
  });
  json cut = restore();
  fake_.onRequest("Task.Push", nullptr);
  fake_.setUnreachable({});
  if (wholeServer) {
    ASSERT_TRUE(cut.contains("error")) << cut.dump();
    EXPECT_NE(cut.value("error", "").find("无法连接服务端"), std::string::npos) << cut.dump();
  } else {
    ASSERT_FALSE(cut.contains("error")) << cut.dump();
    EXPECT_EQ(cut.value("state", ""), "pushing_inbox") << cut.dump();
    EXPECT_GT(cut.value("still_pending", 0), 0) << cut.dump();
    EXPECT_GT(cut.value("pushed", 0), 0) << "the first chunk went up";
  }
  EXPECT_EQ(setting("offline_import_state"), "pushing_inbox");
  EXPECT_FALSE(api_->importBusy().load());
  EXPECT_GT(count("SELECT COUNT(*) FROM tasks WHERE sync_state = 1"), 0) << "rows wait for the next run";
  EXPECT_TRUE(rollbackInfo().value("available", false));

  if (std::string(GetParam().then) == "resume") {
    const std::string op = text("SELECT op_uuid FROM restore_op WHERE origin = ?", "restore");
    ASSERT_FALSE(op.empty());
    json report = restore();
    ASSERT_FALSE(report.contains("error")) << report.dump();
    EXPECT_EQ(report.value("state", ""), "done") << report.dump();
    EXPECT_EQ(text("SELECT op_uuid FROM restore_op WHERE origin = ?", "restore"), op)
        << "the push resumed over the same undo point";
    EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE sync_state = 1"), 0);
    EXPECT_EQ(remote(a_).title, "a");
    EXPECT_FALSE(remote(c_).deleted);
    EXPECT_TRUE(remote(d_).deleted);
    for (const auto& u : inserted_) {
      const TaskView want = local(*device_, u);
      EXPECT_FALSE(want.deleted) << u;
      EXPECT_EQ(remote(u), want) << u;
    }
    EXPECT_EQ(local(*device_, "m19").display, 119);
    EXPECT_TRUE(rollbackInfo().value("available", false));
    return;
  }
  expectUndoneWhole();
}

INSTANTIATE_TEST_SUITE_P(Cuts, SyncRestoreNetworkLoss,
                         ::testing::Values(NetworkLoss{"server", "resume"}, NetworkLoss{"server", "undo"},
                                           NetworkLoss{"task chunks", "resume"},
                                           NetworkLoss{"task chunks", "undo"}),
                         [](const auto& info) {
                           std::string n = std::string(info.param.cut) + "_then_" + info.param.then;
                           for (auto& ch : n)
                             if (ch == ' ') ch = '_';
                           return n;
                         });

// The backup's number for n was given to d after the backup was taken.
class SyncRestoreTakenNumber : public SyncRestore {
 protected:
  void SetUp() override {
    SyncRestore::SetUp();
    if (HasFatalFailure()) return;
    taken_ = *beforeTasks_[d_].display;
    auto db = sqlite::testing::OpenOrDie(ctx_, backup_);
    MustExec(*db, "UPDATE task_tree SET display_id = ? WHERE task_uuid = 'n'", {taken_});
    ASSERT_TRUE(db->exec(ctx_, "PRAGMA wal_checkpoint(TRUNCATE)"));
    ASSERT_TRUE(db->close());
  }
  int64_t taken_ = 0;
};

// The undo gives d its number back: n, which the undo tombstones, lets go of
// it first. The cloud still holds the number for n's tombstone when d comes
// back, so there d takes the number the cloud gives, and both sides agree.
TEST_F(SyncRestoreTakenNumber, TheUndoGivesTheNumberBackToTheLaterTask) {
  json report = restore();
  ASSERT_FALSE(report.contains("error")) << report.dump();
  EXPECT_EQ(report.value("state", ""), "done") << report.dump();
  EXPECT_EQ(local(*device_, "n"), (TaskView{"n from backup", false, taken_}));
  EXPECT_EQ(remote("n"), (TaskView{"n from backup", false, taken_}));

  cutAt("rollback:push");
  const std::string cut = rollback().value("error", "");
  core_->importer->SetStepProbe({});
  EXPECT_TRUE(cut.starts_with("本地已")) << cut;
  EXPECT_NE(cut.find("但推送未完成：cut at rollback:push"), std::string::npos) << cut;
  EXPECT_EQ(local(*device_, d_), (TaskView{"d", false, taken_}));
  EXPECT_EQ(local(*device_, "n"), (TaskView{"n from backup", true, std::nullopt}));
  expectPreRestoreRows();

  json undo = rollback();
  ASSERT_FALSE(undo.contains("error")) << undo.dump();
  EXPECT_EQ(setting("offline_import_state"), "idle");
  ASSERT_TRUE(remote(d_).display) << remote(d_);
  beforeTasks_[d_].display = remote(d_).display;
  expectCloudAndSecondDeviceConverge();
}

// The close-out stopped before it could put n's backup number back (the
// number is still held, locally, by d's tombstone): the backup's number is
// refused with that reason and nothing is written; keeping the current number
// is taken, pushed, verified and finishes the restore.
TEST_F(SyncRestoreTakenNumber, TheUserDecidesANumberTheCloseOutCouldNotSettle) {
  cutAt("renumber:permute");
  json report = restore();
  core_->importer->SetStepProbe({});
  ASSERT_FALSE(report.contains("error")) << report.dump();
  EXPECT_EQ(report.value("state", ""), "renumbering") << report.dump();
  ASSERT_EQ(report.at("renumber_mismatches").size(), 1u) << report.dump();
  const json& m = report["renumber_mismatches"][0];
  EXPECT_EQ(m.value("uuid", ""), "n");
  EXPECT_EQ(m.value("reason", ""), "number_differs");
  EXPECT_EQ(m.value("want", 0), taken_);
  EXPECT_FALSE(m.value("can_use_backup", true));
  const int64_t got = m.value("got", 0);
  ASSERT_GT(got, 0);
  EXPECT_NE(got, taken_);

  const std::string rows = DumpAll(*core_->mainDB);
  json refused = async("ResolveRenumber", {{"resolutions", {{{"uuid", "n"}, {"decision", "backup"}}}}});
  EXPECT_EQ(refused.value("error", ""), "uuid=n 不能用备份编号：该编号已被「d」占用（含已删除的任务）");
  EXPECT_EQ(DumpAll(*core_->mainDB), rows) << "a refused decision writes nothing";
  EXPECT_EQ(setting("offline_import_state"), "renumbering");
  EXPECT_FALSE(api_->importBusy().load());

  json accepted = async("ResolveRenumber", {{"resolutions", {{{"uuid", "n"}, {"decision", "current"}}}}});
  ASSERT_FALSE(accepted.contains("error")) << accepted.dump();
  EXPECT_TRUE(accepted.value("done", false)) << accepted.dump();
  EXPECT_EQ(accepted.value("resolved", -1), 1);
  EXPECT_EQ(accepted.value("remaining", -1), 0);
  EXPECT_EQ(accepted.value("still_pending", -1), 0);
  EXPECT_EQ(setting("offline_import_state"), "done");
  EXPECT_EQ(setting("offline_import_renumber_mismatches"), "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE sync_state = 1"), 0);
  EXPECT_EQ(local(*device_, "n"), (TaskView{"n from backup", false, got}));
  EXPECT_EQ(remote("n"), (TaskView{"n from backup", false, got}));
  EXPECT_FALSE(api_->importBusy().load());
}

TEST_F(SyncRestore, TheInformationTellsAStaleUndoPointAndTheUndoRefusesIt) {
  ASSERT_FALSE(restore().contains("error"));
  const auto snaps = service::importSnapshotPaths(core_->dbPath);
  ASSERT_EQ(snaps.size(), 1u);
  const std::string later = core_->dbPath + ".bak-" + std::to_string(std::numeric_limits<int32_t>::max() * 1000LL);
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a later round's snapshot", [&] { std::filesystem::rename(snaps[0], later); },
       "本机快照与这个回滚点不是同一轮的（这之后还有过一次恢复）"},
      {"no snapshot", [&] { std::filesystem::remove(later); }, "本机没有恢复前的快照，无法确认这是最近一轮"},
  };
  for (const auto& c : cases) {
    c.arrange();
    json info = rollbackInfo();
    EXPECT_TRUE(info.value("available", false)) << c.name;
    EXPECT_TRUE(info.value("stale", false)) << c.name;
    EXPECT_EQ(info.value("stale_reason", ""), c.reason) << c.name;
    EXPECT_EQ(info.value("inserted_tasks", -1), 1) << "a stale plan is counted all the same";
    // The undo pulls first. The server's close-out cleared the number of d's
    // tombstone after the restore's last pull, so a sync brings that back
    // first (the compaction had removed it): then a refused undo writes nothing.
    syncAll();
    const std::string rows = DumpAll(*core_->mainDB, looseDump());
    EXPECT_EQ(rollback().value("error", ""), "回滚点已过期：" + c.reason) << c.name;
    EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE uuid = 'n' AND deleted_at IS NULL"), 1) << c.name;
    expectSameRows(DumpAll(*core_->mainDB, looseDump()), rows);
  }
}

TEST_F(SyncRestore, ATaskChangedAfterThePushIsAConflictTheUndoLeavesAlone) {
  ASSERT_FALSE(restore().contains("error"));
  const int64_t pushedMs = count("SELECT pushed_ms FROM restore_op");
  ASSERT_GT(pushedMs, 0);
  MustExec(*core_->mainDB, "UPDATE tasks SET title = 'n kept', updated_at = ? WHERE uuid = 'n'", {pushedMs + 1000});
  json info = rollbackInfo();
  EXPECT_EQ(info.value("conflicts", -1), 1);
  EXPECT_EQ(info.value("inserted_tasks", -1), 0);
  ASSERT_EQ(info.at("conflict_rows").size(), 1u) << info.dump();
  const json& row = info["conflict_rows"][0];
  EXPECT_EQ(row.value("table", ""), "tasks");
  EXPECT_EQ(row.value("row_key", ""), "n");
  EXPECT_EQ(row.value("reason", ""), "恢复之后被改过");
  EXPECT_EQ(json::parse(row.value("current_val", "{}")).value("title", ""), "n kept") << row.dump();
  EXPECT_FALSE(row.contains("before_val")) << "the brief form";

  // An undo point that was never pushed has no conflicts.
  MustExec(*core_->mainDB, "UPDATE restore_op SET pushed_ms = 0");
  EXPECT_EQ(rollbackInfo().value("conflicts", -1), 0);
  MustExec(*core_->mainDB, "UPDATE restore_op SET pushed_ms = ?", {pushedMs});

  json undo = rollback();
  ASSERT_FALSE(undo.contains("error")) << undo.dump();
  ASSERT_TRUE(undo.at("conflicts").is_array());
  ASSERT_EQ(undo["conflicts"].size(), 1u);
  EXPECT_EQ(undo["conflicts"][0].value("row_key", ""), "n");
  EXPECT_EQ(undo.value("rolled_back_tasks", -1), 0);
  EXPECT_EQ(local(*device_, "n"), (TaskView{"n kept", false, 7})) << "the kept task keeps its number too";
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_comments WHERE uuid = 'n-note' AND deleted_at IS NULL"), 1)
      << "and its comment";
  EXPECT_EQ(local(*device_, a_).title, "a edited");
}

TEST_F(SyncRestore, RowsTheServerRefusesAreReportedAndTheRestoreStillEnds) {
  auto caps = fake_.state().capabilities();
  caps.taskRefusals[a_] = "title_refused";
  fake_.state().setCapabilities(caps);
  json report = restore();
  ASSERT_FALSE(report.contains("error")) << report.dump();
  EXPECT_EQ(report.value("state", ""), "done");
  EXPECT_EQ(report.value("push_rejected", -1), 1);
  EXPECT_FALSE(report.contains("compact")) << "no compaction while rows wait for the server";
  EXPECT_EQ(remote(a_).title, "a edited");
  EXPECT_EQ(remote("n").title, "n from backup");
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE sync_state = 1 AND uuid = '" + a_ + "'"), 1);

  caps.taskRefusals.clear();
  fake_.state().setCapabilities(caps);
  syncAll();
  EXPECT_EQ(remote(a_).title, "a") << "the refused row goes up with the next sync";
  ASSERT_FALSE(rollback().contains("error"));
  expectPreRestoreRows();
  expectCloudAndSecondDeviceConverge();
}

// Each way an undo can end short, told in one sentence that starts with what
// the local undo did; starting the undo again finishes the job.
TEST_F(SyncRestore, EachShortEndOfTheUndoIsToldAndASecondUndoFinishesIt) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string tail;  // what the sentence says after the local part
    std::function<void()> heal;
  };
  auto& caps = fake_.state();
  const std::vector<Case> cases = {
      {"the push fails",
       [&] { fake_.script("Task.Push", fakes::Reply::Code(500, "server broke")); },
       "，但推送未完成：", [] {}},
      {"the server refuses a row",
       [&] {
         auto c = caps.capabilities();
         c.taskRefusals[d_] = "title_refused";
         caps.setCapabilities(c);
       },
       "，但推送未完成：仍有 1 条推不上去（服务端拒绝），迁移已中止",
       [&] {
         auto c = caps.capabilities();
         c.taskRefusals.clear();
         caps.setCapabilities(c);
       }},
      {"the close-out fails",
       [&] { fake_.script("Task.RenumberFinish", fakes::Reply::Code(500, "renumber broke")); },
       "，推送已完成，但编号收口未完成：", [] {}},
      {"signed out with numbers to write back",
       [&] { ASSERT_TRUE(core_->accountSvc->Logout(ctx_)); },
       "；编号这一项要登录后再点一次撤销补完",
       [&] {
         cloud::SetFlavor(ctx_, "alpha");
         ASSERT_TRUE(core_->accountSvc->MockLogin(ctx_, account_));
         cloud::SetFlavor(ctx_, "prod");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json report = restore();
    ASSERT_FALSE(report.contains("error")) << report.dump();
    c.arrange();
    json failed = rollback();
    const std::string error = failed.value("error", "");
    EXPECT_TRUE(error.starts_with("本地已")) << error;
    EXPECT_NE(error.find(c.tail), std::string::npos) << error;
    EXPECT_EQ(count("SELECT COUNT(*) FROM restore_op WHERE state = 'rolledback'"), 0) << "the undo point stays";
    EXPECT_TRUE(rollbackInfo().value("available", false));
    c.heal();
    json again = rollback();
    ASSERT_FALSE(again.contains("error")) << again.dump();
    EXPECT_EQ(again.value("rolled_back_tasks", -1), 0) << "already a tombstone";
    EXPECT_EQ(setting("offline_import_state"), "idle");
    EXPECT_EQ(count("SELECT COUNT(*) FROM restore_op WHERE state = 'rolledback'"), 1);
    syncAll();
    for (const auto& [u, v] : beforeTasks_)
      EXPECT_TRUE(sameOnServer(remote(u), v)) << u << ": " << remote(u) << " vs " << v;
  }
}

TEST_F(SyncRestore, AFailingCloseOutWaitsInRenumberingUntilTheRepairResumesIt) {
  fake_.script("Task.RenumberFinish", fakes::Reply::Code(500, "renumber broke"));
  json report = restore();
  ASSERT_FALSE(report.contains("error")) << report.dump();
  EXPECT_EQ(report.value("state", ""), "renumbering") << report.dump();
  EXPECT_EQ(setting("offline_import_state"), "renumbering");

  // While another operation holds the guard the repair leaves the round alone.
  api_->importBusy().store(true);
  json skipped = device_->callAsync(ctx_, "System", "FixOrphanDisplayIDs", json::object());
  EXPECT_TRUE(skipped.contains("data")) << skipped.dump();
  EXPECT_EQ(setting("offline_import_state"), "renumbering");
  api_->importBusy().store(false);

  json repaired = device_->callAsync(ctx_, "System", "FixOrphanDisplayIDs", json::object());
  EXPECT_TRUE(repaired.contains("data")) << repaired.dump();
  EXPECT_EQ(setting("offline_import_state"), "done");
  EXPECT_FALSE(api_->importBusy().load());
  EXPECT_EQ(remote("n"), (TaskView{"n from backup", false, 7}));
}

TEST_F(SyncRestore, ARepairThatDisagreesWithTheBackupIsListedAndTheRestoreCloses) {
  fake_.script("Task.RenumberFinish",
               fakes::Reply::Ok({{"tombstones_cleared", 0},
                                 {"duplicates_repaired", 1},
                                 {"repairs", {{{"task_uuid", a_}, {"display_id", 9}}}},
                                 {"display_ids_filled", 0}}));
  json report = restore();
  ASSERT_FALSE(report.contains("error")) << report.dump();
  EXPECT_EQ(report.value("state", ""), "done") << report.dump();
  EXPECT_EQ(report.value("renumber_mismatch", -1), 1);
  ASSERT_EQ(report.at("renumber_mismatches").size(), 1u) << report.dump();
  const json& m = report["renumber_mismatches"][0];
  EXPECT_EQ(m.value("uuid", ""), a_);
  EXPECT_EQ(m.value("reason", ""), "repair_conflicts");
  EXPECT_EQ(m.value("got", 0), 9);
  EXPECT_EQ(m.value("want", 0), *beforeTasks_[a_].display);
  EXPECT_EQ(setting("offline_import_renumber_repairs"), "") << "the finish clears the stored repairs";
}

// A backup taken of the closed core's files (with -wal and -shm), a restore
// from it and its undo, as a user goes through them: the undo must bring
// back what the restore overwrote, on the device, on the server and on a
// device that pulls afterwards, whether or not anything else was edited
// after the restore.
class SyncRestoreUndo : public SignedInCore {
 protected:
  void SetUp() override {
    SignedInCore::SetUp();
    if (HasFatalFailure()) return;
    stopPushes();
    jia_ = create("甲任务");
    yi_ = create("乙任务");
    syncAll();
    // The backup: the files of the closed core, copied as they lie.
    backup_ = (dir_ / "backup.db").string();
    api_.reset();
    core_.reset();
    device_->close(ctx_);
    for (const char* side : {"", "-wal", "-shm"}) {
      const std::string from = (dir_ / "vostrel.db").string() + side;
      if (std::filesystem::exists(from)) std::filesystem::copy_file(from, backup_ + side);
    }
    device_ = std::make_unique<CoreDevice>((dir_ / "vostrel.db").string());
    ASSERT_TRUE(device_->start(ctx_));
    core_ = device_->core_;
    api_ = core_->syncAPI;
    stopPushes();
  }
  void stopPushes() {
    if (core_->cloudPushScheduler) core_->cloudPushScheduler->Stop(ctx_);
  }
  std::string create(const std::string& title) {
    json r = device_->call(ctx_, "Task", "Create", {{"title", title}});
    EXPECT_TRUE(r.contains("data")) << r.dump();
    return r.value("data", json()).value("uuid", "");
  }
  void call(const std::string& method, const json& params) {
    json r = device_->call(ctx_, "Task", method, params);
    EXPECT_TRUE(r.contains("data")) << method << ": " << r.dump();
  }
  void syncAll(CoreDevice* d = nullptr) {
    CoreDevice& dev = d ? *d : *device_;
    for (int i = 0; i < 4; ++i) {
      auto r = dev.core_->syncAPI->RunSync(ctx_, {});
      ASSERT_TRUE(r) << r.error().message();
      if (r->StillPending == 0 && r->Pushed == 0) return;
    }
  }
  json async(const std::string& method, const json& params = json::object()) {
    json r = device_->callAsync(ctx_, "Sync", method, params);
    if (r.contains("error")) return {{"error", r["error"]}};
    return r.value("data", json()).value("data", json());
  }
  json restore() {
    return async("ImportOffline", {{"offline_db_path", backup_},
                                   {"primary_side", "cloud"},
                                   {"mode", "apply"},
                                   {"tiers", {"all"}},
                                   {"origin", "restore"}});
  }

  // The title and deletion of every task the account knows, as the device
  // holds them (live tasks of the device, and those of `uuids`).
  std::map<std::string, std::string> content(CoreDevice& d) {
    std::map<std::string, std::string> out;
    auto rows = d.core_->mainDB->queryAll(
        ctx_,
        "SELECT t.uuid, t.title || CASE WHEN t.deleted_at IS NULL THEN '' ELSE ' (deleted)' END || ' #' || "
        "COALESCE(tt.display_id, '-') || ' ' || COALESCE(tt.parent_task_uuid, '-') FROM tasks t "
        "JOIN task_tree tt ON tt.task_uuid = t.uuid WHERE tt.depth > 0 ORDER BY t.uuid");
    EXPECT_TRUE(rows);
    if (rows)
      for (const auto& r : *rows) out[r.text(0)] = r.text(1);
    return out;
  }
  std::map<std::string, std::string> onServer(const std::map<std::string, std::string>& like) {
    std::map<std::string, std::string> out;
    for (const auto& [u, v] : like) {
      auto t = fake_.state().task(account_, u);
      if (!t) {
        out[u] = "<missing>";
        continue;
      }
      out[u] = t->value("title", "") + (t->value("deleted_at_ms", json()).is_null() ? "" : " (deleted)");
    }
    return out;
  }
  static std::map<std::string, std::string> live(const std::map<std::string, std::string>& c) {
    std::map<std::string, std::string> out;
    for (const auto& [u, v] : c)
      if (v.find(" (deleted) #") == std::string::npos) out[u] = v;
    return out;
  }
  static std::map<std::string, std::string> titles(const std::map<std::string, std::string>& c) {
    std::map<std::string, std::string> out;
    for (const auto& [u, v] : c) out[u] = v.substr(0, v.find(" #"));
    return out;
  }

  // Restore, undo, and compare with the content before the restore.
  void restoreAndUndo() {
    const auto before = content(*device_);
    json report = restore();
    ASSERT_FALSE(report.contains("error")) << report.dump();
    ASSERT_EQ(report.value("state", ""), "done") << report.dump();
    EXPECT_EQ(content(*device_).at(jia_).substr(0, std::string("甲任务 ").size()), "甲任务 ") << "the backup won";
    // The restore journalled the tree rows of 甲 and 乙 it wrote with the
    // numbers they held: the undo counts every other journalled row it
    // writes back (the task rows it overwrote, the change logs it cleared),
    // not those two; the Inbox keeps its 0 throughout.
    auto journalled = core_->mainDB->scalar<int64_t>(ctx_, "SELECT COUNT(*) FROM restore_op_row WHERE action <> 'insert'");
    ASSERT_TRUE(journalled);
    json undo = async("RollbackRestore");
    ASSERT_FALSE(undo.contains("error")) << undo.dump();
    if (exactCount_) {
      EXPECT_EQ(undo.value("restored_rows", -1), *journalled - 2) << undo.dump();
    } else {
      EXPECT_LE(undo.value("restored_rows", -1), *journalled - 2) << undo.dump();
    }
    EXPECT_EQ(content(*device_), before);
    EXPECT_EQ(onServer(before), titles(before));
    syncAll();
    EXPECT_EQ(content(*device_), before) << "a later sync keeps the undo";
    CoreDevice& other = otherDevice("second");
    ASSERT_TRUE(other.core_);
    syncAll(&other);
    // A deleted task's number is its own device's business; the live tasks
    // agree in full, every task in title and deletion.
    EXPECT_EQ(titles(content(other)), titles(before));
    EXPECT_EQ(live(content(other)), live(before)) << "a device that pulls afterwards";
    // The undo's stamps lie above the restore's and carry this device's node.
    auto node = core_->mainDB->scalar<std::string>(ctx_, "SELECT value FROM settings WHERE key = 'sync_node_id'");
    ASSERT_TRUE(node);
    auto stamp = core_->mainDB->scalar<std::string>(ctx_, "SELECT hlc_node FROM tasks WHERE uuid = ?", {jia_});
    EXPECT_EQ(stamp.value_or(""), *node);
  }

  std::string jia_, yi_, backup_;
  bool exactCount_ = true;
};

TEST_F(SyncRestoreUndo, TheUndoBringsBackATitleEditedAfterTheBackup) {
  call("Update", {{"uuid", jia_}, {"title", "甲任务改名"}});
  syncAll();
  restoreAndUndo();
  EXPECT_EQ(content(*device_).at(jia_).substr(0, std::string("甲任务改名").size()), "甲任务改名");
}

TEST_F(SyncRestoreUndo, TheUndoBringsBackATaskMadeAndATaskDeletedAfterTheBackup) {
  call("Update", {{"uuid", jia_}, {"title", "甲任务改名"}});
  const std::string bing = create("丙任务");
  call("Delete", {{"uuid", yi_}});
  syncAll();
  exactCount_ = false;  // rows the restore wrote unchanged besides the two tree rows are not counted either
  restoreAndUndo();
  EXPECT_EQ(fake_.state().task(account_, bing)->value("title", ""), "丙任务");
  EXPECT_TRUE(fake_.state().task(account_, bing)->value("deleted_at_ms", json()).is_null()) << "made after: alive";
  EXPECT_FALSE(fake_.state().task(account_, yi_)->value("deleted_at_ms", json()).is_null()) << "deleted after";
}

}  // namespace
}  // namespace vostrel::ffi::testing
