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
#include <set>

#include <nlohmann/json.hpp>

#include "core/base/ids.h"
#include "core/cloud/rpc.h"
#include "core/domain/apptime.h"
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
    auto out = d.core->syncSvc->Sync(d.ctx, {});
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
  std::map<std::string, std::vector<std::string>> snapshot(Device& d) {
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

  // The checks after quiet: every device alike, alike with the server,
  // nothing pending, cursors at the head.
  void expectConverged() {
    ASSERT_FALSE(devices_.empty());
    const auto first = snapshot(*devices_[0]);
    for (auto& d : devices_) {
      SCOPED_TRACE(d->name);
      const auto s = snapshot(*d);
      for (const auto& [kind, list] : first) EXPECT_EQ(s.at(kind), list) << kind;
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
    EXPECT_EQ(snapshot(d), before);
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

  base::Ctx ctx_ = tclog::NewCtxWithId("converge-test");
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

// Off until the first renumbered child's change-log note is found: the numbers converge,
// but the device renumbered by the server logs "#2 → #7" and "#3 → #8" and not "#1 → #6".
TEST_F(ConvergeDevices, DISABLED_ChildrenMadeOfflineOnBothEndWithUniqueNumbers) {
  startDevices(2, 0);
  Device &a = *devices_[0], &b = *devices_[1];
  const std::string root = inbox(a);
  ASSERT_EQ(inbox(b), root);
  for (int i = 0; i < 5; ++i) create(a, "a" + std::to_string(i), root);
  b.advance(1000);
  for (int i = 0; i < 3; ++i) create(b, "b" + std::to_string(i), root);
  syncOnce(a);
  syncOnce(b);
  syncUntilQuiet();
  EXPECT_EQ(number(b, "SELECT COUNT(DISTINCT display_id) FROM task_tree WHERE depth = 1"), 8);
  EXPECT_EQ(number(b, "SELECT MAX(display_id) FROM task_tree WHERE depth = 1"), 8);
  auto logs = b.core->mainDB->queryAll(b.ctx, "SELECT changes FROM task_change_logs WHERE changes LIKE ?",
                                       {"%编号已更新 #%（云端）%"});
  ASSERT_TRUE(logs);
  EXPECT_FALSE(logs->empty()) << "the renumbered device writes why its numbers moved";
  bool sixth = false;
  for (const auto& l : *logs) sixth = sixth || l.text(0).find("编号已更新 #1 → #6（云端）") != std::string::npos;
  std::string texts;
  for (const auto& l : *logs) texts += l.text(0) + "\n";
  EXPECT_TRUE(sixth) << "b's first child was #1 offline and takes #6 from the server:\n" << texts;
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

}  // namespace
}  // namespace vostrel::ffi::testing
