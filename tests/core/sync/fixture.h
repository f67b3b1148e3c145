// The push stage against the fake cloud on loopback: a migrated database
// file of the test's own, the real transport, a signed-in account on the
// fake, the events the engine sends and the waits it asks for.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/cloud/rpc.h"
#include "core/cloud/transport.h"
#include "core/repository/sqlite/db/settings.h"
#include "core/repository/sqlite/tag/entity_tag_repo.h"
#include "core/repository/sqlite/tag/tag_repo.h"
#include "core/service/ports.h"
#include "core/sync/sync_service.h"
#include "tests/core/repository/sqlite/task/fixture.h"
#include "tests/fakes/cloud/fake_cloud.h"

namespace vostrel::sync::testing {

using sqlite::testing::aTask;
using sqlite::testing::Must;
using sqlite::testing::TaskRow;

struct Event {
  std::string name;
  model::OJson payload;
};

class PushTest : public sqlite::testing::TaskRepoTest {
 protected:
  void SetUp() override {
    TaskRepoTest::SetUp();
    ASSERT_TRUE(fake.start());
    cloud::SetTestEndpoint(fake.url());
    cloud::SetFlavor(ctx(), "prod");
    account = fake.state().addAccount("owner@example.com");
    token = fake.state().tokenFor(account);
    tasks = std::shared_ptr<sqlite::TaskRepo>(repo_.get(), [](sqlite::TaskRepo*) {});
    settings = service::AdaptSettings(std::make_shared<sqlite::SettingRepo>(db_));
    auto bearer = [this](const base::Ctx&, std::string_view) -> base::Result<std::string> { return token; };
    transport = std::make_shared<cloud::SrvrpcTransport>(bearer, nullptr);
    makeService(nullptr);
  }
  // A service over the fixture's stores whose waits, clock and events the test records.
  void makeService(std::shared_ptr<service::CurrentUserService> user) {
    svc = std::make_unique<SyncService>(tasks, std::move(user), settings, transport);
    svc->SetRetryWait([this](const base::Ctx&, std::chrono::milliseconds d) {
      waits.push_back(d.count());
      return true;
    });
    svc->SetClock([this] { return now(); });
    svc->SetProgressEmitter(ctx(), [this](const base::Ctx&, std::string_view name, const model::OJson& p) {
      events.push_back({std::string(name), p});
      return base::Status{};
    });
  }
  void TearDown() override {
    cloud::SetTestEndpoint("");
    cloud::SetFlavor(ctx(), "");
    fake.stop();
    svc.reset();
    TaskRepoTest::TearDown();
  }

  // A pending task with a stamped title and a change id of its own.
  void addPending(TaskRow row, int64_t ms = 1718000000000) {
    const std::string fields = R"({"title":")" + std::to_string(ms) + R"(.0.dev00001"})";
    add(row.pending().stamped(ms, 0, "dev00001", fields));
    exec("UPDATE tasks SET sync_change_id = uuid || '-c1' WHERE uuid = ?", {row.uuid});
  }
  // A root R and `n` pending children "c00".."c<n-1>", created in that order.
  void addTree(int n) {
    addPending(aTask("R").created(1));
    for (int i = 0; i < n; ++i) {
      addPending(aTask((i < 10 ? "c0" : "c") + std::to_string(i)).under("R", "R", 1).created(10 + i));
    }
  }
  void set(std::string_view key, std::string_view value) { Must(settings->SetValue(ctx(), key, value)); }
  SyncResult run(SyncOptions opts = {}) {
    SyncResult res = NewSyncResult();
    auto st = svc->push(ctx(), account, res, opts);
    EXPECT_TRUE(st.has_value()) << (st ? "" : st.error().message());
    return res;
  }
  std::vector<fakes::RecordedCall> pushes() { return fake.calls("Task.Push"); }
  std::vector<Event> eventsOf(std::string_view name, std::string_view phase) {
    std::vector<Event> out;
    for (const auto& e : events)
      if (e.name == name && e.payload.value("phase", "") == phase) out.push_back(e);
    return out;
  }
  int64_t pendingCount() { return count("SELECT COUNT(*) FROM tasks WHERE sync_state = 1"); }

  fakes::FakeCloud fake;
  std::string account, token;
  std::shared_ptr<sqlite::TaskRepo> tasks;
  std::shared_ptr<service::SettingStore> settings;
  std::shared_ptr<cloud::SrvrpcTransport> transport;
  std::unique_ptr<SyncService> svc;
  std::vector<int64_t> waits;
  std::vector<Event> events;
};

}  // namespace vostrel::sync::testing
