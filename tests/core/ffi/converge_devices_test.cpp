// Devices of one account, each a started core over its own file with its own
// node id and wall clock, signed in and aligned in cloud mode on the stateful
// fake cloud. They edit offline through the services, sync in both orders and
// must end alike: on every device and on the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include <nlohmann/json.hpp>

#include "core/base/ids.h"
#include "core/cloud/rpc.h"
#include "core/domain/apptime.h"
#include "core/domain/hlc.h"
#include "core/ffi/core.h"
#include "core/repository/sqlite/db/db.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/service/account_service.h"
#include "core/service/changelog_sink.h"
#include "core/service/comment_service.h"
#include "core/service/tag_service.h"
#include "core/service/task_service.h"
#include "core/service/user_service.h"
#include "core/sync/cloud_push.h"
#include "core/sync/sync_service.h"
#include "core/tclog/trace.h"
#include "tests/core/ffi/support/rollup_check.h"
#include "tests/fakes/cloud/fake_cloud.h"

namespace vostrel::ffi::testing {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr int64_t kStartMs = 1781000000000;

// One device: its own folder, clock, core and captured events.
struct Device {
  explicit Device(std::string n)
      : name(std::move(n)),
        dir(std::filesystem::temp_directory_path() / ("vostrel-converge-" + name + "-" + base::UuidV4Hex())),
        ms(std::make_shared<std::atomic<int64_t>>(kStartMs)),
        dispatcher(registry, tasks, [this](const base::Ctx&, std::string_view type, std::string_view) {
          std::lock_guard lock(mu);
          events.emplace_back(type);
          return base::Status{};
        }) {
    auto clock = ms;
    ctx = domain::WithWallClock(tclog::NewCtxWithId("converge-" + name), [clock] {
      return std::chrono::system_clock::time_point(std::chrono::milliseconds(clock->load()));
    });
  }
  ~Device() {
    if (core) (void)StopCore(ctx, *core, dispatcher);
    tasks.Drain(20s);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void advance(int64_t d) { ms->fetch_add(d); }

  std::string name;
  std::filesystem::path dir;
  std::shared_ptr<std::atomic<int64_t>> ms;
  base::Ctx ctx;
  Registry registry;
  TaskGroup tasks;
  std::mutex mu;
  std::vector<std::string> events;
  Dispatcher dispatcher;
  std::shared_ptr<CoreInstance> core;
};

class ConvergeDevices : public ::testing::Test {
 protected:
  using Snapshot = std::map<std::string, std::vector<std::string>>;

  void SetUp() override {
    ASSERT_TRUE(fake_.start());
    cloud::SetTestEndpoint(fake_.url());
    cloud::SetFlavor(ctx_, "prod");
  }
  void TearDown() override {
    devices_.clear();
    cloud::SetTestEndpoint("");
    cloud::SetFlavor(ctx_, "");
    fake_.stop();
  }

  // A new device, signed in and aligned; its edits reach the server only in
  // the runs the test makes, so the debounced push is stopped.
  Device& addDevice(const std::string& name) {
    auto d = std::make_unique<Device>(name);
    std::filesystem::create_directories(d->dir);
    auto core = StartCore(d->ctx, (d->dir / "vostrel.db").string(), d->registry, d->dispatcher);
    EXPECT_TRUE(core) << core.error().error.message();
    if (!core) std::abort();
    d->core = *core;
    EXPECT_TRUE(d->core->tasks->Wait(20s));
    d->core->cloudPushScheduler->Stop(d->ctx);
    // A refused or cut-off push is retried at once.
    d->core->syncSvc->SetRetryWait([](const base::Ctx&, std::chrono::milliseconds) { return true; });
    EXPECT_TRUE(d->core->settings->SetValue(d->ctx, "sync_db_cloud_mode", "1"));
    cloud::SetFlavor(ctx_, "alpha");  // the developer login is open only there
    auto login = d->core->accountSvc->MockLogin(d->ctx, account_);
    cloud::SetFlavor(ctx_, "prod");
    EXPECT_TRUE(login) << login.error().message();
    auto aligned = d->core->identitySvc->AlignToAccount(d->ctx, account_, "tester");
    EXPECT_TRUE(aligned) << aligned.error().message();
    devices_.push_back(std::move(d));
    return *devices_.back();
  }

  // One run; the result of a failed one is none.
  std::optional<sync::SyncResult> syncOnce(Device& d, bool mustSucceed = true) {
    // Change logs reach the table through a background writer: what the device
    // did before this round is written first, so the round can carry it.
    if (d.core->changeLogSink) {
      EXPECT_TRUE(d.core->changeLogSink->Flush(d.ctx));
    }
    auto out = d.core->syncSvc->Sync(d.ctx, runOptions_);
    if (mustSucceed) {
      EXPECT_TRUE(out.ok()) << d.name << ": " << (out.Err ? out.Err->message() : "");
    }
    if (!out.ok()) return std::nullopt;
    return out.Result;
  }
  static bool movedNothing(const sync::SyncResult& r) {
    return r.Pushed == 0 && r.Pulled == 0 && r.EdgesPulled == 0 && r.LogsPulled == 0 && r.CommentsPulled == 0 &&
           r.EdgesPushed == 0 && r.LogsPushed == 0 && r.CommentsPushed == 0;
  }
  static int64_t pendingRows(Device& d) {
    return number(d,
                  "SELECT (SELECT COUNT(*) FROM tasks WHERE sync_state = 1) + (SELECT COUNT(*) FROM task_dependencies "
                  "WHERE sync_state = 1) + (SELECT COUNT(*) FROM task_comments WHERE sync_state = 1) + (SELECT COUNT(*) "
                  "FROM task_change_logs WHERE pushed_at_ms = 0)");
  }
  // Every device syncs in turn until a whole pass moves nothing and leaves
  // nothing pending (a pull may mark rows for the next push).
  void syncUntilQuiet(bool reverse = false) {
    for (int pass = 0; pass < 12; ++pass) {
      bool quiet = true;
      for (size_t i = 0; i < devices_.size(); ++i) {
        Device& d = *devices_[reverse ? devices_.size() - 1 - i : i];
        auto r = syncOnce(d);
        if (!r || !movedNothing(*r) || pendingRows(d) > 0) quiet = false;
      }
      if (quiet) return;
    }
    ADD_FAILURE() << "no quiet pass after 12";
  }
  void syncInOrder(bool forward) {
    for (size_t i = 0; i < devices_.size(); ++i) syncOnce(*devices_[forward ? i : devices_.size() - 1 - i]);
    syncUntilQuiet(!forward);
  }

  // Rows of a query, each row's columns quoted and joined.
  static std::vector<std::string> rows(Device& d, const std::vector<std::string>& cols, const std::string& rest) {
    std::string sql = "SELECT ";
    for (size_t i = 0; i < cols.size(); ++i) sql += (i ? " || '|' || quote(" : "quote(") + cols[i] + ")";
    sql += " " + rest;
    auto got = d.core->mainDB->queryAll(d.ctx, sql);
    EXPECT_TRUE(got) << sql << ": " << (got ? "" : got.error().message());
    std::vector<std::string> out;
    if (got)
      for (const auto& r : *got) out.push_back(r.text(0));
    return out;
  }
  static int64_t number(Device& d, const std::string& sql) {
    auto r = d.core->mainDB->queryRow(d.ctx, sql);
    EXPECT_TRUE(r) << sql;
    return r ? r->int64(0) : -1;
  }
  static std::string textOf(Device& d, const std::string& sql) {
    auto r = d.core->mainDB->queryRow(d.ctx, sql);
    return r ? r->text(0) : "<none>";
  }

  // Tasks the server holds, from every device's list; anything else on a
  // device is a scaffold root that gave way and was never sent.
  std::set<std::string> serverTasks() {
    std::set<std::string> out;
    for (auto& d : devices_)
      for (const auto& t : rows(*d, {"uuid"}, "FROM tasks")) {
        std::string u = t.substr(1, t.size() - 2);
        if (fake_.state().task(account_, u)) out.insert(u);
      }
    return out;
  }

  // Everything that must be alike on every device once all are quiet.
  Snapshot snapshot(Device& d) {
    std::string in;
    for (const auto& u : serverTasks()) in += (in.empty() ? "'" : ",'") + u + "'";
    std::map<std::string, std::vector<std::string>> s;
    // A parent's points and progress are rolled up from its children on each
    // device by itself and are compared on leaves only.
    const std::string leaf =
        "NOT EXISTS (SELECT 1 FROM task_tree c WHERE c.parent_task_uuid = t.uuid) THEN ";
    s["tasks"] = rows(d,
                      {"t.uuid", "title", "description", "status", "priority", "CASE WHEN " + leaf + "progress END",
                       "star", "date_lock", "start_date", "due_date", "completed_at", "deleted_at",
                       "CASE WHEN " + leaf + "points_centi END",
                       "COALESCE(assignee_uuid, '')", "tr.parent_task_uuid", "tr.root_task_uuid", "tr.depth",
                       "tr.sort_order", "tr.display_id"},
                      "FROM tasks t JOIN task_tree tr ON tr.task_uuid = t.uuid WHERE t.uuid IN (" + in +
                          ") ORDER BY t.uuid");
    // Stamp maps compared as maps, whatever order their keys were written in.
    for (const auto& r : rows(d, {"uuid", "field_hlc"}, "FROM tasks WHERE uuid IN (" + in + ") ORDER BY uuid")) {
      const auto bar = r.find('|');
      std::string text = r.substr(bar + 2, r.size() - bar - 3);
      s["field_hlc"].push_back(r.substr(0, bar) + json::parse(text).dump());
    }
    s["not sent"] = rows(d, {"uuid"}, "FROM tasks WHERE deleted_at IS NULL AND uuid NOT IN (" + in + ")");
    // Edges and comments of live tasks: a task's deletion retires its own
    // locally, so what hangs on deleted tasks is not compared.
    const std::string liveTasks = "(SELECT uuid FROM tasks WHERE deleted_at IS NULL)";
    s["edges"] = rows(d, {"task_uuid", "depends_on_uuid", "type", "hlc_ms", "hlc_counter", "hlc_node"},
                      "FROM task_dependencies WHERE deleted_at_ms IS NULL AND task_uuid IN " + liveTasks +
                          " AND depends_on_uuid IN " + liveTasks + " ORDER BY task_uuid, depends_on_uuid");
    s["comments"] = rows(d, {"uuid", "task_uuid", "content", "edit_count", "hlc_ms", "hlc_counter", "hlc_node"},
                         "FROM task_comments WHERE deleted_at IS NULL AND task_uuid IN " + liveTasks + " ORDER BY uuid");
    s["tags"] = rows(d, {"uuid", "name", "color", "task_count", "deleted_at IS NULL"}, "FROM tags ORDER BY uuid");
    s["task_tags"] = rows(d, {"task_uuid", "tag_uuid"},
                          "FROM task_tags WHERE task_uuid IN (SELECT uuid FROM tasks WHERE deleted_at IS NULL) "
                          "ORDER BY task_uuid, tag_uuid");
    s["logs"] = rows(d, {"uuid"}, "FROM task_change_logs WHERE pushed_at_ms > 0 ORDER BY uuid");
    return s;
  }

  // The rows of each kind that only one side holds, a few of each.
  static std::string differences(const Snapshot& x, const Snapshot& y) {
    std::string out;
    for (const auto& [kind, unsorted] : x) {
      std::vector<std::string> rows = unsorted, other = y.at(kind), onlyX, onlyY;
      std::sort(rows.begin(), rows.end());
      std::sort(other.begin(), other.end());
      std::set_difference(rows.begin(), rows.end(), other.begin(), other.end(), std::back_inserter(onlyX));
      std::set_difference(other.begin(), other.end(), rows.begin(), rows.end(), std::back_inserter(onlyY));
      for (const auto* side : {&onlyX, &onlyY})
        for (size_t i = 0; i < side->size() && i < 4; ++i)
          out += kind + (side == &onlyX ? " < " : " > ") + (*side)[i] + "\n";
    }
    return out;
  }

  // The checks after quiet: every device alike, alike with the server,
  // nothing pending, cursors at the head.
  void expectConverged() {
    ASSERT_FALSE(devices_.empty());
    const auto first = snapshot(*devices_[0]);
    for (auto& d : devices_) {
      SCOPED_TRACE(d->name);
      const auto s = snapshot(*d);
      EXPECT_TRUE(s == first) << differences(first, s);
      EXPECT_TRUE(s.at("not sent").empty()) << "a live task the server lacks";
      EXPECT_EQ(number(*d, "SELECT COUNT(*) FROM tasks WHERE sync_state = 1"), 0);
      EXPECT_EQ(number(*d, "SELECT COUNT(*) FROM task_dependencies WHERE sync_state = 1"), 0);
      EXPECT_EQ(number(*d, "SELECT COUNT(*) FROM task_comments WHERE sync_state = 1"), 0);
      EXPECT_EQ(number(*d, "SELECT COUNT(*) FROM task_change_logs WHERE pushed_at_ms = 0"), 0);
      EXPECT_EQ(number(*d, "SELECT COUNT(*) FROM task_tree WHERE did_offline <> 0"), 0);
      EXPECT_EQ(number(*d, "SELECT COUNT(*) FROM (SELECT root_task_uuid, display_id FROM task_tree "
                           "WHERE display_id IS NOT NULL AND depth > 0 GROUP BY 1, 2 HAVING COUNT(*) > 1)"),
                0)
          << "numbers unique per root";
      EXPECT_EQ(number(*d, "SELECT COUNT(*) FROM tasks WHERE deleted_at IS NULL AND uuid IN "
                           "(SELECT task_uuid FROM task_tree WHERE depth = 0)"),
                1)
          << "one live root";
      auto head = d->core->syncSvc->Head(d->ctx);
      ASSERT_TRUE(head) << head.error().message();
      EXPECT_FALSE(head->Changed);
    }
    // The server agrees with the first device on every task it holds.
    Device& a = *devices_[0];
    const auto uuids = serverTasks();
    EXPECT_EQ(uuids.size(), fake_.state().taskCount(account_));
    for (const auto& u : uuids) {
      SCOPED_TRACE(u);
      auto srv = *fake_.state().task(account_, u);
      const std::string q = " FROM tasks t JOIN task_tree tr ON tr.task_uuid = t.uuid WHERE t.uuid = '" + u + "'";
      EXPECT_EQ(json::parse(textOf(a, "SELECT field_hlc" + q)), srv["field_hlc"]);
      EXPECT_EQ(textOf(a, "SELECT title" + q), srv["title"].get<std::string>());
      EXPECT_EQ(textOf(a, "SELECT COALESCE(tr.parent_task_uuid, '')" + q),
                srv["parent_uuid"].is_string() ? srv["parent_uuid"].get<std::string>() : "");
      EXPECT_EQ(textOf(a, "SELECT tr.root_task_uuid" + q), srv["root_uuid"].get<std::string>());
      EXPECT_EQ(number(a, "SELECT tr.depth" + q), srv["depth"].get<int64_t>());
      EXPECT_EQ(number(a, "SELECT t.deleted_at IS NOT NULL" + q), srv["deleted_at_ms"].is_null() ? 0 : 1);
      if (srv["display_id"].is_number()) {
        EXPECT_EQ(number(a, "SELECT tr.display_id" + q), srv["display_id"].get<int64_t>());
      }
    }
  }
  // Nothing moves once quiet, and a page served again changes nothing.
  void expectStable() {
    Device& d = *devices_.back();
    const auto before = snapshot(d);
    auto again = syncOnce(d);
    ASSERT_TRUE(again);
    EXPECT_TRUE(movedNothing(*again));
    for (const char* k : {"sync_last_seq", "sync_last_edge_seq", "sync_last_changelog_seq", "sync_last_comment_seq"})
      ASSERT_TRUE(d.core->settings->SetValue(d.ctx, k, "0"));
    ASSERT_TRUE(syncOnce(d));
    const auto after = snapshot(d);
    EXPECT_TRUE(after == before) << differences(before, after);
    EXPECT_EQ(number(d, "SELECT COUNT(*) FROM tasks WHERE sync_state = 1"), 0);
  }

  // The signed-in devices, the first one's Inbox on the server and `n` tasks
  // under it on every device.
  std::vector<std::string> startDevices(int count, int n) {
    const char* names[] = {"a", "b", "c"};
    Device& a = addDevice(names[0]);
    auto root = a.core->taskSvc->GetOrCreateInbox(a.ctx);
    EXPECT_TRUE(root) << root.error().message();
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(create(a, "task " + std::to_string(i)));
    syncOnce(a);
    for (int i = 1; i < count; ++i) {
      Device& d = addDevice(names[i]);
      d.ms->store(a.ms->load() + 7 * i);
      syncOnce(d);
    }
    syncUntilQuiet();
    return out;
  }
  std::string create(Device& d, const std::string& title, const std::string& parent = "") {
    service::CreateOptions o;
    o.Title = title;
    std::vector<service::TreeTaskOption> opts;
    opts.push_back(service::WithParent(parent.empty() ? inbox(d) : parent));
    auto made = d.core->taskSvc->CreateTreeTask(d.ctx, o, opts);
    EXPECT_TRUE(made) << made.error().message();
    d.advance(3);
    return made ? made->UUID : "";
  }
  void setTitle(Device& d, const std::string& uuid, const std::string& title) {
    service::UpdateOptions o;
    o.Title = title;
    auto r = d.core->taskSvc->UpdateByUUID(d.ctx, uuid, o);
    EXPECT_TRUE(r) << r.error().message();
    d.advance(3);
  }
  std::string inbox(Device& d) { return textOf(d, "SELECT value FROM settings WHERE key = 'inbox_task_uuid'"); }
  void setDue(Device& d, const std::string& uuid, int64_t ms) {
    service::UpdateOptions o;
    o.DueDate = model::Time::UnixMilli(ms);
    auto r = d.core->taskSvc->UpdateByUUID(d.ctx, uuid, o);
    EXPECT_TRUE(r) << r.error().message();
    d.advance(3);
  }
  // The rolled-up figures of one task, as text.
  static std::string figures(Device& d, const std::string& uuid) {
    return textOf(d, "SELECT quote(points_centi) || '/' || quote(start_date) || '/' || quote(due_date) || '/' || "
                     "status || '/' || quote(progress) FROM tasks WHERE uuid = '" + uuid + "'");
  }
  // Every parent on every device holds the roll-up of its children, and the
  // rolled-up figures of every task agree between the devices.
  void expectRollUpsFollowChildren() {
    for (auto& d : devices_) {
      SCOPED_TRACE(d->name);
      const auto wrong = RollUpMismatches(d->ctx, *d->core->mainDB);
      EXPECT_TRUE(wrong.empty()) << wrong.size() << " parents, first: " << wrong.front();
    }
    const auto all = [&](Device& d) {
      return rows(d, {"uuid", "points_centi", "start_date", "due_date", "status", "progress"},
                  "FROM tasks WHERE deleted_at IS NULL ORDER BY uuid");
    };
    const auto first = all(*devices_[0]);
    for (auto& d : devices_) EXPECT_EQ(all(*d), first) << d->name;
  }

  base::Ctx ctx_ = tclog::NewCtxWithId("converge-test");
  sync::SyncOptions runOptions_;
  fakes::FakeCloud fake_;
  std::string account_ = "acct-converge-1";
  std::vector<std::unique_ptr<Device>> devices_;
};

TEST_F(ConvergeDevices, ThreeDevicesOneFieldTheLaterStampWinsInEitherOrder) {
  auto t = startDevices(3, 1);
  for (bool forward : {true, false}) {
    const std::string round = forward ? " (a first)" : " (c first)";
    SCOPED_TRACE(round);
    for (size_t i = 0; i < devices_.size(); ++i) {
      devices_[i]->advance(1000 * static_cast<int64_t>(i + 1));
      setTitle(*devices_[i], t[0], "from " + devices_[i]->name + round);
    }
    syncInOrder(forward);
    EXPECT_EQ(textOf(*devices_[0], "SELECT title FROM tasks WHERE uuid = '" + t[0] + "'"), "from c" + round);
    expectConverged();
  }
  expectStable();
}

TEST_F(ConvergeDevices, DifferentFieldsOfOneTaskBothSurvive) {
  auto t = startDevices(2, 1);
  Device &a = *devices_[0], &b = *devices_[1];
  a.advance(1000);
  b.advance(2000);
  setTitle(a, t[0], "title by a");
  service::UpdateOptions o;
  o.Description = "notes by b";
  o.Priority = 3;
  ASSERT_TRUE(b.core->taskSvc->UpdateByUUID(b.ctx, t[0], o));
  syncInOrder(false);
  const std::string q = " FROM tasks WHERE uuid = '" + t[0] + "'";
  EXPECT_EQ(textOf(a, "SELECT title" + q), "title by a");
  EXPECT_EQ(textOf(a, "SELECT description" + q), "notes by b");
  EXPECT_EQ(number(a, "SELECT priority" + q), 3);
  expectConverged();
}

TEST_F(ConvergeDevices, ADeleteAgainstAnEdit) {
  struct Case {
    const char* name;
    bool deleteIsLater;
  };
  for (const Case& c : {Case{"the delete is later", true}, Case{"the edit is later", false}}) {
    SCOPED_TRACE(c.name);
    devices_.clear();
    fake_.state().setNowMs(kStartMs);
    account_ = std::string("acct-del-") + (c.deleteIsLater ? "1" : "2");
    auto t = startDevices(2, 2);
    Device &a = *devices_[0], &b = *devices_[1];
    a.advance(c.deleteIsLater ? 5000 : 1000);
    b.advance(c.deleteIsLater ? 1000 : 5000);
    ASSERT_TRUE(a.core->taskSvc->DeleteByUUID(a.ctx, t[0]));
    setTitle(b, t[0], "edited elsewhere");
    syncInOrder(true);
    const std::string q = " FROM tasks WHERE uuid = '" + t[0] + "'";
    EXPECT_EQ(number(b, "SELECT deleted_at IS NOT NULL" + q), 1) << "a deletion stamp is its own field";
    EXPECT_EQ(textOf(a, "SELECT title" + q), "edited elsewhere") << "the title merges on its own";
    expectConverged();
  }
}

// Children made offline on both devices under the shared root. A device
// numbers its later children provisionally and leaves the first without a
// number: only a provisional number the server replaces gets a note.
TEST_F(ConvergeDevices, ChildrenMadeOfflineOnBothEndWithUniqueNumbers) {
  startDevices(2, 0);
  Device &a = *devices_[0], &b = *devices_[1];
  const std::string root = inbox(a);
  ASSERT_EQ(inbox(b), root);
  for (int i = 0; i < 5; ++i) create(a, "a" + std::to_string(i), root);
  b.advance(1000);
  std::vector<std::string> made;
  for (int i = 0; i < 3; ++i) made.push_back(create(b, "b" + std::to_string(i), root));
  const auto numberOf = [&](const std::string& uuid) {
    return textOf(b, "SELECT quote(display_id) || '/' || did_offline FROM task_tree WHERE task_uuid = '" + uuid + "'");
  };
  EXPECT_EQ(numberOf(made[0]), "NULL/0") << "nothing waits for a number before the first child";
  EXPECT_EQ(numberOf(made[1]), "2/1");
  EXPECT_EQ(numberOf(made[2]), "3/1");
  syncOnce(a);
  syncOnce(b);
  syncUntilQuiet();
  EXPECT_EQ(number(b, "SELECT COUNT(DISTINCT display_id) FROM task_tree WHERE depth = 1"), 8);
  EXPECT_EQ(number(b, "SELECT MAX(display_id) FROM task_tree WHERE depth = 1"), 8);
  EXPECT_EQ(numberOf(made[0]), "6/0");
  EXPECT_EQ(numberOf(made[1]), "7/0");
  EXPECT_EQ(numberOf(made[2]), "8/0");
  const auto notes = [&](Device& d) {
    std::multiset<std::string> out;
    auto logs = d.core->mainDB->queryAll(d.ctx, "SELECT task_uuid, changes FROM task_change_logs WHERE changes LIKE ?",
                                         {"%编号已更新 #%（云端）%"});
    EXPECT_TRUE(logs);
    if (logs)
      for (const auto& l : *logs) {
        const std::string text = l.text(1);
        const auto at = text.find("编号已更新 #");
        out.insert(l.text(0) + " " + text.substr(at, text.find("（云端）", at) - at));
      }
    return out;
  };
  EXPECT_EQ(notes(b), (std::multiset<std::string>{made[1] + " 编号已更新 #2 → #7", made[2] + " 编号已更新 #3 → #8"}));
  EXPECT_TRUE(notes(a).count(made[1] + " 编号已更新 #2 → #7")) << "the note is a change log like any other";
  expectConverged();
}

TEST_F(ConvergeDevices, ANewDeviceWithAScaffoldInboxAndChildrenGivesWay) {
  startDevices(1, 2);
  Device& a = *devices_[0];
  Device& b = addDevice("b");
  b.ms->store(a.ms->load() + 100);
  auto made = b.core->taskSvc->GetOrCreateInbox(b.ctx);
  ASSERT_TRUE(made) << made.error().message();
  const std::string scaffold = made->UUID;
  create(b, "before the first sync", scaffold);
  create(b, "also before it", scaffold);
  syncOnce(b);
  syncUntilQuiet();
  const std::string root = inbox(a);
  EXPECT_NE(scaffold, root);
  EXPECT_EQ(inbox(b), root);
  EXPECT_EQ(textOf(b, "SELECT value FROM settings WHERE key = 'inbox_identity_source'"), "cloud:" + root);
  EXPECT_EQ(number(a, "SELECT COUNT(*) FROM task_tree WHERE parent_task_uuid = '" + root + "'"), 4);
  EXPECT_FALSE(fake_.state().task(account_, scaffold)) << "the scaffold root is never sent";
  expectConverged();
  expectRollUpsFollowChildren();
}

TEST_F(ConvergeDevices, AMovedSubtreeFollowsOnEveryDevice) {
  auto t = startDevices(2, 2);
  Device &a = *devices_[0], &b = *devices_[1];
  const std::string child = create(a, "child", t[0]);
  const std::string grandchild = create(a, "grandchild", child);
  syncUntilQuiet();
  a.advance(1000);
  auto moved = a.core->taskSvc->BatchChangeParent(a.ctx, {child}, t[1], true);
  ASSERT_EQ(moved.Moved, 1) << (moved.Errors.empty() ? "" : moved.Errors[0]);
  syncInOrder(true);
  EXPECT_EQ(textOf(b, "SELECT parent_task_uuid FROM task_tree WHERE task_uuid = '" + child + "'"), t[1]);
  EXPECT_EQ(number(b, "SELECT depth FROM task_tree WHERE task_uuid = '" + grandchild + "'"), 3);
  expectConverged();
}

TEST_F(ConvergeDevices, TagsSwitchedOnMidStreamPushTaggedTasksOnce) {
  auto caps = fake_.state().capabilities();
  caps.tags = false;
  caps.fields.erase(std::find(caps.fields.begin(), caps.fields.end(), "tag_uuids"));
  fake_.state().setCapabilities(caps);
  auto t = startDevices(2, 2);
  Device &a = *devices_[0], &b = *devices_[1];
  auto tag = a.core->tagSvc->CreateTag(a.ctx, "work", "#FF0000");
  ASSERT_TRUE(tag) << tag.error().message();
  ASSERT_TRUE(a.core->tagSvc->SetTaskTags(a.ctx, t[0], {tag->UUID}));
  syncUntilQuiet();
  EXPECT_EQ(number(b, "SELECT COUNT(*) FROM task_tags"), 0) << "the server keeps no tags yet";

  caps.tags = true;
  caps.fields.push_back("tag_uuids");
  fake_.state().setCapabilities(caps);
  fake_.clearCalls();
  syncUntilQuiet();
  int sent = 0;
  for (const auto& call : fake_.calls("Task.Push"))
    for (const auto& task : call.params.value("tasks", json::array())) sent += task.value("uuid", "") == t[0];
  EXPECT_EQ(sent, 1) << "the tagged task goes again once";
  EXPECT_EQ(number(b, "SELECT COUNT(*) FROM task_tags WHERE task_uuid = '" + t[0] + "'"), 1);
  expectConverged();
}

// A device whose clock runs ten minutes ahead edits first; the other,
// having pulled that edit, edits after it and wins everywhere: its clock
// moved past the fast stamp it saw.
TEST_F(ConvergeDevices, AClockTenMinutesAheadLosesToAnEditMadeAfterSeeingIt) {
  auto t = startDevices(2, 1);
  Device &a = *devices_[0], &b = *devices_[1];
  b.advance(10 * 60 * 1000);
  setTitle(b, t[0], "from the fast clock");
  syncOnce(b);
  syncOnce(a);
  setTitle(a, t[0], "later, right clock");
  syncInOrder(true);
  const std::string q = " FROM tasks WHERE uuid = '" + t[0] + "'";
  EXPECT_EQ(textOf(b, "SELECT title" + q), "later, right clock");
  expectConverged();
}

// A library with data of its own, never uploaded, seeds the account: the
// first upload counts up to its total, and a second device pulls it all.
TEST_F(ConvergeDevices, ASeedOfLocalDataCompletesAndReachesTheOtherDevice) {
  Device& a = addDevice("a");
  auto root = a.core->taskSvc->GetOrCreateInbox(a.ctx);
  ASSERT_TRUE(root) << root.error().message();
  for (int i = 0; i < 6; ++i) create(a, "local " + std::to_string(i));
  ASSERT_TRUE(a.core->mainDB->exec(a.ctx, "UPDATE tasks SET sync_state = 0"));  // as an old library has them
  auto seeded = a.core->syncSvc->SeedForFirstUpload(a.ctx);
  ASSERT_TRUE(seeded) << seeded.error().message();
  EXPECT_EQ(seeded->Total, 7);
  ASSERT_TRUE(syncOnce(a));  // the first round makes the library's Inbox the account's root
  auto r = syncOnce(a);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->SeedTotal, 7);
  EXPECT_EQ(r->SeedDone, r->SeedTotal);
  EXPECT_EQ(r->SeedState, "") << "the upload is complete";
  EXPECT_EQ(textOf(a, "SELECT value FROM settings WHERE key = 'sync_seed_state'"), "");
  Device& b = addDevice("b");
  b.ms->store(a.ms->load() + 7);
  syncUntilQuiet();
  EXPECT_EQ(number(b, "SELECT COUNT(*) FROM tasks WHERE deleted_at IS NULL AND title LIKE 'local %'"), 6);
  expectConverged();
}

// Two devices re-date one child each of a container, offline: each rolls the
// container up with its own child's date only, and the later roll-up would
// win everywhere. The pull rolls the container up again from the children
// the device then holds, so both end with the later due date of the two.
TEST_F(ConvergeDevices, AContainerFollowsBothChildrenItsDevicesReDated) {
  startDevices(2, 0);
  Device &a = *devices_[0], &b = *devices_[1];
  const std::string box = create(a, "容器");
  const std::string one = create(a, "叶一", box);
  const std::string two = create(a, "叶二", box);
  syncUntilQuiet();
  const int64_t day = 86400000;
  const int64_t now = a.ms->load();
  a.advance(1000);
  setDue(a, one, now + 60 * day);
  b.advance(2000);  // b's roll-up of the container is the later one
  setDue(b, two, now + 10 * day);
  EXPECT_EQ(number(b, "SELECT due_date FROM tasks WHERE uuid = '" + box + "'"),
            number(b, "SELECT due_date FROM tasks WHERE uuid = '" + two + "'"))
      << "b knows only its own child's date";
  syncInOrder(true);
  for (auto& d : devices_) {
    SCOPED_TRACE(d->name);
    EXPECT_EQ(number(*d, "SELECT due_date FROM tasks WHERE uuid = '" + one + "'"), now + 60 * day);
    EXPECT_EQ(number(*d, "SELECT due_date FROM tasks WHERE uuid = '" + box + "'"), now + 60 * day);
  }
  EXPECT_EQ(figures(a, inbox(a)), figures(b, inbox(b)));
  expectRollUpsFollowChildren();
  expectConverged();
}

// A cleared date is a field edit of its own: it travels as no date under its own stamp, beside
// another device's later edit of the other date.
TEST_F(ConvergeDevices, AClearedStartReachesTheOtherDeviceBesideItsDueEdit) {
  startDevices(2, 0);
  Device &a = *devices_[0], &b = *devices_[1];
  const std::string t = create(a, "清开始");
  const int64_t day = 86400000;
  const int64_t now = a.ms->load();
  ASSERT_TRUE(a.core->taskSvc->UpdateTaskDates(a.ctx, t, model::Time::UnixMilli(now + day),
                                                 model::Time::UnixMilli(now + 3 * day)));
  syncUntilQuiet();
  a.advance(1000);
  ASSERT_TRUE(a.core->taskSvc->UpdateTaskDates(a.ctx, t, model::Time(), std::nullopt));
  b.advance(2000);
  setDue(b, t, now + 5 * day);
  syncInOrder(true);
  const std::string q = " FROM tasks WHERE uuid = '" + t + "'";
  for (auto& d : devices_) {
    SCOPED_TRACE(d->name);
    EXPECT_EQ(number(*d, "SELECT start_date IS NULL" + q), 1);
    EXPECT_EQ(number(*d, "SELECT due_date" + q), now + 5 * day);
  }
  expectConverged();
}

// A pull that deletes a parent's only child: the parent keeps its last
// figures (a task whose children are all gone), and the Inbox above it
// follows on both devices.
TEST_F(ConvergeDevices, APulledDeletionOfAParentsOnlyChild) {
  startDevices(2, 1);
  Device &a = *devices_[0], &b = *devices_[1];
  const std::string box = create(a, "容器");
  const std::string only = create(a, "独子", box);
  setDue(a, only, a.ms->load() + 86400000);
  syncUntilQuiet();
  const std::string kept = figures(b, box);
  a.advance(1000);
  ASSERT_TRUE(a.core->taskSvc->DeleteByUUID(a.ctx, only));
  syncInOrder(true);
  EXPECT_EQ(number(b, "SELECT deleted_at IS NOT NULL FROM tasks WHERE uuid = '" + only + "'"), 1);
  EXPECT_EQ(figures(b, box), kept);
  EXPECT_EQ(figures(a, box), kept);
  EXPECT_EQ(figures(a, inbox(a)), figures(b, inbox(b)));
  expectRollUpsFollowChildren();
  expectConverged();
}

// A read gives a done leaf's progress as 1 where 0 is stored. An edit must
// not write that back: an edit that changes nothing is neither stamped nor
// pushed, so the device would keep its own progress for good.
TEST_F(ConvergeDevices, EditsOfADoneLeafLeaveItsStoredProgressAlike) {
  startDevices(2, 1);
  Device &a = *devices_[0], &b = *devices_[1];
  const std::string box = create(a, "容器");
  std::vector<std::string> leaves;
  for (const char* title : {"原样", "改名", "重开"}) leaves.push_back(create(a, title, box));
  for (const auto& t : leaves) {
    service::UpdateOptions o;
    o.Status = domain::Status::Done;
    ASSERT_TRUE(a.core->taskSvc->UpdateByUUID(a.ctx, t, o));
  }
  syncUntilQuiet();
  b.advance(1000);
  service::UpdateOptions same, reopen;
  same.Status = domain::Status::Done;
  reopen.Status = domain::Status::Todo;
  ASSERT_TRUE(b.core->taskSvc->UpdateByUUID(b.ctx, leaves[0], same));
  setTitle(b, leaves[1], "改了名");
  ASSERT_TRUE(b.core->taskSvc->UpdateByUUID(b.ctx, leaves[2], reopen));
  const auto stored = [&](Device& d) {
    std::string out;
    for (const auto& t : leaves)
      out += textOf(d, "SELECT status || '/' || quote(progress) FROM tasks WHERE uuid = '" + t + "'") + " ";
    return out;
  };
  EXPECT_EQ(stored(b), "2/0.0 2/0.0 0/0.0 ");
  syncInOrder(false);
  for (auto& d : devices_) EXPECT_EQ(stored(*d), "2/0.0 2/0.0 0/0.0 ") << d->name;
  expectRollUpsFollowChildren();
  expectConverged();
}

// Random edits of what parents roll up (dates, status, points, moves,
// deletions) over three devices and three levels, synced now and then: after
// the last quiet round every parent on every device holds the roll-up of its
// children, and the devices agree on every figure.
TEST_F(ConvergeDevices, RandomRollUpInputsEndRolledUpAlikeOnEveryDevice) {
  const uint32_t seed = 20261217;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  auto chance = [&](int percent) { return static_cast<int>(pick(100)) < percent; };
  runOptions_.OfflineDisplayFallback = true;
  const std::vector<std::string> groups = startDevices(3, 3);
  Device& first = *devices_[0];
  // Two containers under each group, with two leaves each.
  std::vector<std::string> boxes;
  for (const auto& g : groups)
    for (int i = 0; i < 2; ++i) {
      const std::string box = create(first, "box " + std::to_string(boxes.size()), g);
      boxes.push_back(box);
      for (int j = 0; j < 2; ++j) create(first, "leaf " + std::to_string(j), box);
    }
  syncUntilQuiet();
  const int64_t day = 86400000;
  const auto leaves = [&](Device& d) {
    std::vector<std::string> out;
    for (const auto& r : rows(d, {"task_uuid"}, "FROM task_tree tr JOIN tasks t ON t.uuid = tr.task_uuid "
                                                "WHERE tr.depth = 3 AND t.deleted_at IS NULL ORDER BY tr.task_uuid"))
      out.push_back(r.substr(1, r.size() - 2));
    return out;
  };
  for (int edit = 0; edit < 300; ++edit) {
    Device& d = *devices_[pick(devices_.size())];
    d.advance(static_cast<int64_t>(1 + pick(2000)));
    auto& svc = *d.core->taskSvc;
    const auto mine = leaves(d);
    const size_t kind = mine.size() < 4 ? 0 : pick(8);
    const std::string t = mine.empty() ? "" : mine[pick(mine.size())];
    service::UpdateOptions o;
    switch (kind) {
      case 0:
        create(d, "new " + std::to_string(edit), boxes[pick(boxes.size())]);
        break;
      case 1:
        o.DueDate = model::Time::UnixMilli(kStartMs + static_cast<int64_t>(pick(90)) * day);
        ASSERT_TRUE(svc.UpdateByUUID(d.ctx, t, o));
        break;
      case 2:
        o.StartDate = model::Time::UnixMilli(kStartMs - static_cast<int64_t>(pick(30)) * day);
        ASSERT_TRUE(svc.UpdateByUUID(d.ctx, t, o));
        break;
      case 3:
        o.Status = static_cast<domain::Status>(pick(4));
        (void)svc.UpdateByUUID(d.ctx, t, o);  // a rule may refuse a change of status
        break;
      case 4:
        o.Points = static_cast<double>(pick(8)) / 2.0;
        ASSERT_TRUE(svc.UpdateByUUID(d.ctx, t, o));
        break;
      case 5:
        (void)svc.BatchChangeParent(d.ctx, {t}, boxes[pick(boxes.size())], true);
        break;
      case 6:
        if (chance(50)) {
          ASSERT_TRUE(svc.DeleteByUUID(d.ctx, t));
        }
        break;
      default:
        o.Title = "title " + std::to_string(edit);
        ASSERT_TRUE(svc.UpdateByUUID(d.ctx, t, o));
        break;
    }
    d.advance(1);
    if (chance(15)) syncOnce(*devices_[pick(devices_.size())]);
  }
  syncUntilQuiet();
  syncUntilQuiet(true);
  expectRollUpsFollowChildren();
  expectConverged();
}

// A field's stamp and value on the device that wrote it, right after the edit.
struct Written {
  std::string stamp, value;
};

// A thousand edits spread over three devices that sync now and then in a
// random order, go offline for a while and lose pushes on the way. Edits
// keep to shapes that cannot close a loop between devices: new tasks go
// under one of four fixed parents and move between them, and an edge points
// from a later task to an earlier one.
TEST_F(ConvergeDevices, AThousandRandomEditsConverge) {
  const uint32_t seed = 20261216;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  auto chance = [&](int percent) { return static_cast<int>(pick(100)) < percent; };
  // What the app's own runs ask: a push the server cannot be reached for numbers its tasks offline.
  runOptions_.OfflineDisplayFallback = true;

  const std::vector<std::string> parents = startDevices(3, 4);
  Device& first = *devices_[0];
  std::vector<std::string> tags;
  for (const char* name : {"red", "green", "blue"}) {
    auto tag = first.core->tagSvc->CreateTag(first.ctx, name, "#102030");
    ASSERT_TRUE(tag) << tag.error().message();
    tags.push_back(tag->UUID);
  }
  syncUntilQuiet();

  std::map<std::string, size_t> order;  // leaf uuid -> creation index
  std::map<std::pair<std::string, std::string>, std::vector<Written>> written;
  std::vector<bool> offline(devices_.size(), false);
  const std::map<std::string, std::string> column = {
      {"title", "title"},
      {"description", "description"},
      {"priority", "priority"},
      {"star", "star"},
      {"deleted_at_ms", "deleted_at"},
      {"parent_uuid", "(SELECT parent_task_uuid FROM task_tree WHERE task_uuid = tasks.uuid)"},
      {"tag_uuids", "(SELECT group_concat(tag_uuid) FROM (SELECT tag_uuid FROM task_tags WHERE task_uuid = "
                    "tasks.uuid ORDER BY tag_uuid))"}};
  auto record = [&](Device& d, const std::string& uuid, const std::string& key) {
    const std::string q = " FROM tasks WHERE uuid = '" + uuid + "'";
    auto stamps = json::parse(textOf(d, "SELECT field_hlc" + q));
    ASSERT_TRUE(stamps.contains(key)) << uuid << " " << key;
    written[{uuid, key}].push_back(
        {stamps[key].get<std::string>(), textOf(d, "SELECT quote(" + column.at(key) + ")" + q)});
  };
  // The device's live tasks below the fixed parents.
  auto leaves = [&](Device& d) {
    std::vector<std::string> out;
    for (const auto& r : rows(d, {"task_uuid"}, "FROM task_tree tr JOIN tasks t ON t.uuid = tr.task_uuid "
                                                "WHERE tr.depth = 2 AND t.deleted_at IS NULL ORDER BY tr.task_uuid"))
      out.push_back(r.substr(1, r.size() - 2));
    return out;
  };

  for (int edit = 0; edit < 1000; ++edit) {
    Device& d = *devices_[pick(devices_.size())];
    d.advance(static_cast<int64_t>(1 + pick(2000)));
    auto& svc = *d.core->taskSvc;
    const auto mine = leaves(d);
    const std::string label = std::to_string(edit);
    const size_t kind = mine.size() < 3 ? 0 : pick(12);
    // Field edits and tags reach the fixed parents too.
    const std::string t = kind >= 1 && kind <= 4 && chance(20) ? parents[pick(parents.size())]
                                                               : (mine.empty() ? "" : mine[pick(mine.size())]);
    switch (kind) {
      case 0: {
        const std::string made = create(d, "new " + label, parents[pick(parents.size())]);
        ASSERT_FALSE(made.empty());
        order[made] = order.size();
        record(d, made, "title");
        break;
      }
      case 1: {
        service::UpdateOptions o;
        o.Title = "title " + label;
        ASSERT_TRUE(svc.UpdateByUUID(d.ctx, t, o));
        record(d, t, "title");
        break;
      }
      case 2: {
        service::UpdateOptions o;
        o.Description = "notes " + label;
        o.Priority = static_cast<int64_t>(pick(4));
        ASSERT_TRUE(svc.UpdateByUUID(d.ctx, t, o));
        record(d, t, "description");
        record(d, t, "priority");
        break;
      }
      case 3: {
        service::UpdateOptions o;
        o.Star = chance(50);
        ASSERT_TRUE(svc.UpdateByUUID(d.ctx, t, o));
        record(d, t, "star");
        break;
      }
      case 4: {
        std::vector<std::string> set;
        for (const auto& u : tags)
          if (chance(40)) set.push_back(u);
        ASSERT_TRUE(d.core->tagSvc->SetTaskTags(d.ctx, t, set));
        record(d, t, "tag_uuids");
        break;
      }
      case 5: {
        const std::string to = parents[pick(parents.size())];
        if (svc.BatchChangeParent(d.ctx, {t}, to, true).Moved == 1) record(d, t, "parent_uuid");
        break;
      }
      case 6:
        if (chance(40)) {
          ASSERT_TRUE(svc.DeleteByUUID(d.ctx, t));
          record(d, t, "deleted_at_ms");
        }
        break;
      case 7:
      case 8: {
        // Comments the device holds alive on its live tasks.
        std::vector<std::string> held;
        for (const auto& r : rows(d, {"c.uuid"}, "FROM task_comments c JOIN tasks t ON t.uuid = c.task_uuid "
                                                 "WHERE c.deleted_at IS NULL AND t.deleted_at IS NULL ORDER BY c.uuid"))
          held.push_back(r.substr(1, r.size() - 2));
        if (held.empty() || chance(50)) {
          auto c = d.core->commentSvc->AddComment(d.ctx, "task", t, "comment " + label);
          ASSERT_TRUE(c) << c.error().message();
        } else if (chance(25)) {
          ASSERT_TRUE(d.core->commentSvc->DeleteComment(d.ctx, held[pick(held.size())]));
        } else {
          ASSERT_TRUE(d.core->commentSvc->EditComment(d.ctx, held[pick(held.size())], "edited " + label));
        }
        break;
      }
      default: {
        std::string other = mine[pick(mine.size())];
        if (other == t || !order.contains(t) || !order.contains(other)) break;
        auto [later, earlier] = order[t] > order[other] ? std::pair(t, other) : std::pair(other, t);
        if (chance(30))
          ASSERT_TRUE(svc.RemoveDependency(d.ctx, later, earlier));
        else
          (void)svc.AddDependency(d.ctx, later, earlier);  // a parent-made leaf may refuse
        break;
      }
    }
    d.advance(1);
    if (!chance(15)) continue;
    // A random device syncs, unless it is offline for a spell. Now and then
    // the answer to its push is cut off: once after the server stored the
    // push (the retry sends it again), or on every try, so the run fails and
    // its new tasks take offline numbers.
    const size_t si = pick(devices_.size());
    if (chance(10)) offline[si] = !offline[si];
    if (offline[si]) continue;
    const int cuts = chance(8) ? (chance(50) ? 1 : 3) : 0;
    for (int i = 0; i < cuts; ++i) {
      fakes::Reply cut = fakes::Reply::Ok();
      cut.dropMidBody = true;
      if (cuts == 1) {
        cut.before = [this](const fakes::RecordedCall& c) {
          (void)fake_.state().handle(c.method, c.params, c.authorization.substr(7), true);
        };
      }
      fake_.script("Task.Push", cut);
    }
    syncOnce(*devices_[si], cuts == 0);
    fake_.unscript("Task.Push");
  }
  ASSERT_GT(order.size(), 50u);
  syncUntilQuiet();
  syncUntilQuiet(true);
  expectConverged();
  expectRollUpsFollowChildren();

  // Every field an edit wrote holds, on each device, the value of its
  // latest-stamped edit under that stamp.
  const base::Ctx& ctx = first.ctx;
  auto stampOf = [&](const std::string& text) {
    auto h = domain::ParseHLC(ctx, text);
    EXPECT_TRUE(h) << text;
    return h ? *h : domain::HLC{};
  };
  for (auto& d : devices_) {
    SCOPED_TRACE(d->name);
    for (const auto& [key, edits] : written) {
      const auto& [uuid, field] = key;
      const Written* latest = &edits.front();
      for (const auto& w : edits)
        if (stampOf(w.stamp).Compare(ctx, stampOf(latest->stamp)) > 0) latest = &w;
      const std::string q = " FROM tasks WHERE uuid = '" + uuid + "'";
      EXPECT_EQ(json::parse(textOf(*d, "SELECT field_hlc" + q)).value(field, ""), latest->stamp)
          << uuid << " " << field;
      // A deletion drops the task's tag links and keeps their stamp.
      if (field == "tag_uuids" && number(*d, "SELECT deleted_at IS NOT NULL" + q) == 1) continue;
      EXPECT_EQ(textOf(*d, "SELECT quote(" + column.at(field) + ")" + q), latest->value) << uuid << " " << field;
    }
  }
  expectStable();
}

}  // namespace
}  // namespace vostrel::ffi::testing
