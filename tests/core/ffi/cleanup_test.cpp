// The data-usage methods and the cleanup service on a started core, with the
// server steps against the fake cloud.
#include <gtest/gtest.h>

#include <atomic>

#include "core/cloud/rpc.h"
#include "core/cloud/transport.h"
#include "core/ffi/cleanup_service.h"
#include "core/repository/sqlite/db/maintenance.h"
#include "core/service/account_service.h"
#include "tests/core/ffi/support/started_core.h"
#include "tests/fakes/cloud/fake_cloud.h"

namespace vostrel::ffi {
namespace {

using nlohmann::json;
// Runs the System module's cleanup calls on a real local database and checks the reply, the rows
// left behind and the calls the fake cloud received. Tests that need a chosen sign-in state or
// clock call wireServer first, which swaps the core's cleanup service for one built here; server
// replies are queued with cloud_.script before the call that uses them. The purges work in stages:
// arguments, logs still waiting for upload (change logs only), server, then local rows. A stage
// that fails leaves the local rows alone. Row ages are given in milliseconds, as multiples of kDay
// back from the present.
constexpr int64_t kDay = 86'400'000;

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class CleanupTest : public testing::StartedCore {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cloud_.start());
    cloud::SetTestEndpoint(cloud_.url());
    cloud::SetFlavor(ctx_, "prod");
  }
  // Endpoint and flavor are set through free functions, not held by the fixture, so they are put
  // back here before the fake server stops.
  void TearDown() override {
    cloud::SetTestEndpoint("");
    cloud::SetFlavor(ctx_, "");
    cloud_.stop();
  }

  // The cloud client as the cleanup service's ports, signed in with `token`
  // (none: signed out).
  void wireServer(std::optional<std::string> token = "tok", CleanupService::SteadyClock clock = nullptr) {
    auto transport = std::make_shared<cloud::SrvrpcTransport>(
        [token](const base::Ctx&, std::string_view) -> base::Result<std::string> {
          if (!token) return base::Fail(service::ErrNotLoggedIn());
          return *token;
        },
        nullptr);
    // Held weakly so that the service, which the core owns, does not keep the database open by
    // itself. The callback locks it on each call and may run only while the core still holds
    // mainDB.
    std::weak_ptr<sqlite::Db> db = core_->mainDB;
    CleanupService::Deps d;
    d.countPendingChangeLogs = [db](const base::Ctx& c) { return CountPendingChangeLogsForTasks(c, *db.lock()); };
    d.usage = core_->usageRepo;
    d.transport = transport;
    // One object fills both ports. The job port can also be left out, which
    // WithoutAJobPortJobStatusIsTooOld covers.
    d.jobs = transport;
    d.settings = core_->settings;
    d.dbPath = core_->dbPath;
    d.steadyNow = std::move(clock);
    // System calls made after this reach the new service, so wireServer must come before the call
    // under test; it may be called again within a test to change the sign-in state.
    core_->cleanupSvc = std::make_shared<CleanupService>(std::move(d));
  }

  json sys(const std::string& method, const json& params = json::object()) {
    return dataIn("System", method, params);
  }
  void exec(const std::string& sql, const sqlite::Binds& binds = {}) {
    auto r = core_->mainDB->exec(ctx_, sql, binds);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  int64_t count(const std::string& sql) { return *core_->mainDB->scalar<int64_t>(ctx_, sql); }
  // `n` tasks deleted two days ago, synced: what a tombstone purge removes.
  void addPurgeable(int64_t n) {
    // seq counts from 1 to n, so n = 3 gives gone-1, gone-2 and gone-3. Pass at least 1, as the
    // first row is made before the limit is looked at. The names start again at gone-1 on each
    // call, so call it once per test.
    exec(
        "WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < ?) "
        "INSERT INTO tasks (uuid, title, created_at, updated_at, deleted_at, sync_state) "
        "SELECT 'gone-' || i, 't', 1, 1, ?, 0 FROM seq",
        {n, nowMs() - 2 * kDay});
  }
  // A pushedAt of 0 marks a log still waiting for upload; the tests use 5 for one that was
  // uploaded.
  void addChangeLog(const std::string& uuid, int64_t createdAt, int64_t pushedAt) {
    exec(
        "INSERT INTO task_change_logs (uuid, task_uuid, changes, created_at, pushed_at_ms, entity_type) "
        "VALUES (?, 'x', '{}', ?, ?, 'task')",
        {uuid, createdAt, pushedAt});
  }
  // Gives "<absent>" for a missing key, so that a setting cleared to "" can be told from one that
  // was never written.
  std::string setting(const std::string& key) {
    auto v = core_->settings->GetByKey(ctx_, key);
    return v ? v->Value : std::string("<absent>");
  }

  fakes::FakeCloud cloud_;
};

TEST_F(CleanupTest, ChangeLogPurgeRefusesOtherDaysWithoutCallingAnything) {
  wireServer();
  // Old enough and uploaded, so a purge that ran would take it. That the row survives shows the
  // refusal came first.
  addChangeLog("old", nowMs() - 40 * kDay, 5);
  json r = sys("PurgeChangeLogs", {{"days", 14}});
  EXPECT_EQ(r["ok"], false);
  EXPECT_EQ(r["failed_stage"], "args");
  EXPECT_EQ(r["error_message"], "只支持 7 / 10 / 30 天");
  EXPECT_EQ(cloud_.count(), 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_change_logs"), 1);
}

TEST_F(CleanupTest, ChangeLogPurgeRefusesWhileALogWaitsForUpload) {
  wireServer();
  // One waiting log blocks the whole purge: "pushed" could go by age and state, but it stays too.
  addChangeLog("waiting", nowMs() - 40 * kDay, 0);
  addChangeLog("pushed", nowMs() - 40 * kDay, 5);
  json r = sys("PurgeChangeLogs", {{"days", 30}});
  EXPECT_EQ(r["ok"], false);
  EXPECT_EQ(r["failed_stage"], "sync_pending");
  EXPECT_EQ(r["error_message"], "还有未上传的变更记录，未执行清理");
  EXPECT_EQ(cloud_.count(), 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_change_logs"), 2);
}

TEST_F(CleanupTest, ChangeLogPurgeSignedOutSkipsTheServerAndPurgesLocally) {
  // Both passes share one database. The token in each uuid keeps the rows apart, and the
  // two-day-old row left by the first pass is too young for the 30-day limit, so local_deleted is
  // 1 both times.
  for (auto token : {std::optional<std::string>(), std::optional<std::string>("tok")}) {
    SCOPED_TRACE(token ? "signed in" : "signed out");
    wireServer(token);
    // Forgets the calls of the previous pass, so the count at the end covers this one alone.
    cloud_.clearCalls();
    cloud_.script("Task.PurgeLogs", fakes::Reply::Ok({{"deleted", 4}, {"truncated", false}, {"watermark_ms", 1}}));
    addChangeLog("old-" + token.value_or("none"), nowMs() - 40 * kDay, 5);
    addChangeLog("new-" + token.value_or("none"), nowMs() - 2 * kDay, 5);
    json r = sys("PurgeChangeLogs", {{"days", 30}});
    EXPECT_EQ(r["ok"], true) << r;
    EXPECT_EQ(r["server_skipped"], !token.has_value());
    EXPECT_EQ(r["server_deleted"], token ? 4 : 0);
    EXPECT_EQ(r["local_deleted"], 1);
    EXPECT_EQ(r["failed_stage"], "");
    EXPECT_GT(r["before_bytes"].get<int64_t>(), 0);
    EXPECT_EQ(cloud_.count("Task.PurgeLogs"), token ? 1u : 0u);
  }
}

TEST_F(CleanupTest, ServerLoopsStopAfterTheirRoundsAndGoOnLocally) {
  wireServer();
  // Every reply says there is more, and more replies are queued than either loop uses, so only the
  // loops' own limits end them: 5 rounds of 2 logs make 10, and 20 rounds of 1 attachment row make
  // 20.
  for (int i = 0; i < 30; ++i) {
    cloud_.script("Task.PurgeLogs", fakes::Reply::Ok({{"deleted", 2}, {"truncated", true}}));
    cloud_.script("Task.PurgeTombstones",
                  fakes::Reply::Ok({{"attachment_rows", 1}, {"demoted", 1}, {"truncated", true}}));
  }
  addPurgeable(2);
  json logs = sys("PurgeChangeLogs", {{"days", 7}});
  EXPECT_EQ(logs["ok"], true);
  EXPECT_EQ(logs["server_deleted"], 10);
  EXPECT_EQ(cloud_.count("Task.PurgeLogs"), 5u);
  EXPECT_EQ(cloud_.calls("Task.PurgeLogs")[0].params, json({{"days", 7}}));

  json tomb = sys("PurgeSoftDeleted");
  // Running out of rounds is not a failure: the reply stays ok and the two local tasks are still
  // purged.
  EXPECT_EQ(tomb["ok"], true);
  EXPECT_EQ(cloud_.count("Task.PurgeTombstones"), 20u);
  EXPECT_EQ(cloud_.calls("Task.PurgeTombstones")[0].params, json({{"batch", 200}}));
  EXPECT_EQ(tomb["server_attachment_rows"], 20);
  EXPECT_EQ(tomb["local_purged"], 2);
}

TEST_F(CleanupTest, ServerLoopsStartNoRoundOnceTheBudgetIsSpent) {
  // Every look at the clock is five seconds later: rounds at 0, 5 and 10 s.
  auto t = std::make_shared<std::atomic<int64_t>>(0);
  // The counter is shared because the service keeps the clock after this statement. Each reading
  // moves time on by itself, so the test spends the budget without waiting.
  wireServer("tok", [t] { return std::chrono::steady_clock::time_point(std::chrono::seconds(5 * (*t)++)); });
  for (int i = 0; i < 30; ++i)
    cloud_.script("Task.PurgeTombstones", fakes::Reply::Ok({{"attachment_rows", 1}, {"truncated", true}}));
  json r = sys("PurgeSoftDeleted");
  EXPECT_EQ(r["ok"], true);
  // Three rounds is well under the limit of 20 met when time stands free, so it was the clock that
  // stopped the loop.
  EXPECT_EQ(cloud_.count("Task.PurgeTombstones"), 3u);
  EXPECT_EQ(r["server_attachment_rows"], 3);
}

TEST_F(CleanupTest, AServerThatDoesNotKnowThePurgeIsTooOld) {
  wireServer();
  // -32601 is the JSON-RPC code for an unknown method. The service turns it into its own "server
  // too old" message and stops before the local delete, so the log remains.
  cloud_.script("Task.PurgeLogs", fakes::Reply::RpcError(-32601, "method not found"));
  addChangeLog("old", nowMs() - 40 * kDay, 5);
  json r = sys("PurgeChangeLogs", {{"days", 30}});
  EXPECT_EQ(r["ok"], false);
  EXPECT_EQ(r["failed_stage"], "server");
  EXPECT_EQ(r["error_message"], "服务端版本过低，未执行清理");
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_change_logs"), 1);

  // A rate limit ends the purge as well; the 3 in retry_after_s ends up in the message shown to
  // the user.
  cloud_.script("Task.PurgeTombstones", fakes::Reply::Code(2, "slow down", json{{"retry_after_s", 3}}));
  addPurgeable(1);
  json t = sys("PurgeSoftDeleted");
  EXPECT_EQ(t["ok"], false);
  EXPECT_EQ(t["failed_stage"], "server");
  EXPECT_EQ(t["error_message"], "服务端限流，建议 3 秒后重试");
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE uuid = 'gone-1'"), 1);
}

TEST_F(CleanupTest, PurgeStartFallsBackToTheSynchronousLoopOnAnOldServer) {
  wireServer();
  addPurgeable(3);
  // The same error that is final for the change-log purge only makes this call switch to the
  // synchronous method.
  cloud_.script("Task.PurgeTombstonesAsync", fakes::Reply::RpcError(-32601, "method not found"));
  // Not truncated, so one round is enough and the reply carries exactly its figures, 7 and 2.
  cloud_.script("Task.PurgeTombstones", fakes::Reply::Ok({{"attachment_rows", 7}, {"demoted", 2}, {"truncated", false}}));
  json r = sys("PurgeSoftDeletedStart");
  EXPECT_EQ(r["ok"], true) << r;
  EXPECT_EQ(r["server_mode"], "sync");
  EXPECT_EQ(r["server_attachment_rows"], 7);
  EXPECT_EQ(r["server_demoted"], 2);
  EXPECT_EQ(r["local_purged"], 3);
  // Nothing runs on in the background in this mode, so there is no job to ask about.
  EXPECT_EQ(r["job_uuid"], "");
}

TEST_F(CleanupTest, PurgeStartStoresTheJobAndStatusFollowsIt) {
  wireServer();
  cloud_.script("Task.PurgeTombstonesAsync", fakes::Reply::Ok({{"job_uuid", "job-1"}, {"reused", false}}));
  json start = sys("PurgeSoftDeletedStart");
  EXPECT_EQ(start["server_mode"], "async");
  EXPECT_EQ(start["job_uuid"], "job-1");
  // The id is kept in the settings, which lets a later PurgeJobStatus find the job without being
  // given one.
  EXPECT_EQ(setting("cleanup.purge_job_uuid"), "job-1");

  // Builds a job report that differs only in status and error. The checks below treat 2 as
  // finished and 3 as failed.
  auto job = [](int status) {
    return fakes::Reply::Ok({{"job_uuid", "job-1"},
                             {"kind", "purge"},
                             {"status", status},
                             {"progress_done", 5},
                             {"progress_total", 5},
                             {"result", {{"attachment_rows", 3}, {"demoted", 1}}},
                             {"last_error", status == 3 ? "boom" : ""}});
  };
  cloud_.script("Job.Status", job(3));
  json failed = sys("PurgeJobStatus");
  EXPECT_EQ(failed["status"], 3);
  EXPECT_EQ(failed["last_error"], "boom");
  // A failed job stays stored, so it can be asked about again; only the finished one below clears
  // the setting.
  EXPECT_EQ(setting("cleanup.purge_job_uuid"), "job-1");
  EXPECT_EQ(cloud_.calls("Job.Status")[0].params, json({{"job_uuid", "job-1"}}));

  cloud_.script("Job.Status", job(2));
  json done = sys("PurgeJobStatus", {{"job_uuid", "job-1"}});
  EXPECT_EQ(done["ok"], true);
  EXPECT_EQ(done["status"], 2);
  EXPECT_EQ(done["attachment_rows"], 3);
  EXPECT_EQ(done["demoted"], 1);
  EXPECT_EQ(setting("cleanup.purge_job_uuid"), "");

  // With no id given and none stored, the answer is ok with status -1, and the cloud is not asked:
  // the count stays at 2.
  json none = sys("PurgeJobStatus");
  EXPECT_EQ(none["ok"], true);
  EXPECT_EQ(none["status"], -1);
  EXPECT_EQ(cloud_.count("Job.Status"), 2u);
}

// Leaves out wireServer on purpose, so this exercises the cleanup service the core builds for
// itself.
TEST_F(CleanupTest, TheStartedCoreSkipsTheServerWhileSignedOut) {
  addPurgeable(1);
  json r = sys("PurgeSoftDeletedStart");
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(r["server_mode"], "skipped");
  EXPECT_EQ(r["server_skipped"], true);
  EXPECT_EQ(r["local_purged"], 1);
  json none = sys("PurgeJobStatus");
  EXPECT_EQ(none["ok"], true);
  EXPECT_EQ(none["status"], -1);
  // Naming a job means asking the server, which needs a login. The call before it had no job to
  // look up and so succeeded.
  json s = sys("PurgeJobStatus", {{"job_uuid", "job-9"}});
  EXPECT_EQ(s["ok"], false);
  EXPECT_EQ(s["status"], -1);
  EXPECT_EQ(s["error_message"], "未登录");
  EXPECT_EQ(sys("DataUsage")["sync_configured"], false);
  EXPECT_EQ(cloud_.count(), 0u);
}

TEST_F(CleanupTest, WithoutAJobPortJobStatusIsTooOld) {
  // Built directly, with neither transport nor job port. The missing port is noticed before the
  // empty id, which would otherwise give an ok reply with status -1.
  CleanupService svc({.countPendingChangeLogs = [](const base::Ctx&) -> base::Result<int64_t> { return 0; },
                      .usage = core_->usageRepo,
                      .settings = core_->settings});
  PurgeJobProgress out;
  auto s = svc.PurgeJobStatus(ctx_, "", out);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "服务端版本过低，未执行清理");
  EXPECT_EQ(out.Status, -1);
}

TEST_F(CleanupTest, TombstonePurgeRemovesMoreThanOneBatch) {
  exec("PRAGMA synchronous = OFF");  // one transaction per task; the disk need not see each
  // More than one batch, so the local purge has to keep going until no purgeable task is left.
  addPurgeable(6000);
  json r = sys("PurgeSoftDeleted");
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(r["local_purged"], 6000);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE uuid LIKE 'gone-%'"), 0);
}

TEST_F(CleanupTest, DataUsageAndVacuumCoverBothDatabases) {
  // The call log's writer thread would add rows between the vacuum's own
  // figure and the sizes read here.
  core_->rpcLogSvc->Stop(ctx_);
  addPurgeable(2);
  json u = sys("DataUsage");
  EXPECT_GT(u["file_bytes"].get<int64_t>(), 0);
  EXPECT_EQ(u["soft_deleted_purgeable"], 2);
  EXPECT_GT(u["local_file_bytes"].get<int64_t>(), 0);
  EXPECT_TRUE(u["local_tables"].is_array());
  EXPECT_EQ(u["sync_configured"], false);
  json v = sys("VacuumDB");
  EXPECT_EQ(v["ok"], true);
  // Measured after the vacuum, to match after_bytes: the main and local databases, each with its
  // write-ahead log.
  const auto [mainFile, mainWal] = sqlite::dbFileSizes(core_->dbPath);
  const auto [localFile, localWal] = sqlite::dbFileSizes(core_->localPath);
  EXPECT_EQ(v["after_bytes"], mainFile + mainWal + localFile + localWal);
}

}  // namespace
}  // namespace vostrel::ffi
