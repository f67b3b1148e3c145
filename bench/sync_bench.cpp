// The sync store and runs on sizes a first upload meets: the seed marking of
// 100,000 tasks, applying a full 4 MiB pull page of tasks (one transaction
// per task, and the page as one write unit as the pull applies it), a push
// of 500 tasks in chunks of 8 through the fake cloud on loopback, and 10,000
// tasks pushed by one device and pulled by another; and the roll-up of the
// parents after a pulled page of 1,000 re-dated tasks.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "core/cloud/rpc.h"
#include "core/cloud/transport.h"
#include "core/repository/sqlite/db/settings.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/sync/sync_service.h"
#include "tests/fakes/cloud/fake_cloud.h"

namespace {

using namespace vostrel;

// Times the sync path on SQLite databases built for the run, from the repository calls alone up to
// two full sync services talking to a fake cloud. A Store ties a directory, a migrated database
// and a task repository together, so set-up SQL and repository calls reach the same tables. The
// page builders make pulled bundles as a remote device would stamp them, and the benchmarks feed
// these to ApplyRemoteTask. Set-up that must not count runs before the loop or while timing is
// paused. A failed call or a wrong count aborts the process, so a broken run reports no figure.
// The two network benchmarks share the cloud test endpoint, which is set before the first
// transport call and cleared before the fake cloud stops.
struct Store {
  // Members are destroyed in reverse order, so with the directory declared first, the repository
  // and database handles are released before the directory goes. The constructor also needs it
  // ready to name the file.
  bench::TempDir dir{"vostrel-sync-bench"};
  std::shared_ptr<sqlite::Db> db;
  std::shared_ptr<sqlite::TaskRepo> repo;

  explicit Store(int tasks) {
    const base::Ctx ctx;
    db = bench::MigratedDb(ctx, dir.file("sync.db"));
    // With 0 the database stays as the migration left it, which is how the pulling device starts.
    if (tasks > 0 && !bench::FillFlatTasks(ctx, *db, tasks)) std::abort();
    repo = std::make_shared<sqlite::TaskRepo>(db);
  }
  // Runs before the members are destroyed. A SyncService that shares this repository has to be
  // declared after its Store, as it is below, so that the service is gone before the repository is
  // closed.
  ~Store() { repo->Close(); }
};

void BM_SeedMark100k(benchmark::State& state) {
  Store s(100000);
  const base::Ctx ctx;
  for (auto _ : state) {
    state.PauseTiming();
    // Puts back the column that the previous round's marking changed, outside the clock, so that
    // the three rounds do the same work.
    if (!s.db->exec(ctx, "UPDATE tasks SET sync_state = 0")) std::abort();
    state.ResumeTiming();
    auto uuids = s.repo->SeedCandidateUUIDs(ctx);
    if (!uuids) std::abort();
    auto n = s.repo->MarkPendingByUUIDs(ctx, *uuids);
    // Fewer than 100,000 marked rows would mean that the round measured less than the item count
    // below reports.
    if (!n || *n != 100000) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_SeedMark100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// About 500 bytes of answer per task: a 4 MiB page holds some 8,000.
constexpr int kPageTasks = 8000;

// A pulled page of kPageTasks children of "t1"; with tags, each carries two and their stamp.
std::vector<domain::SyncTaskBundle> pulledPage(bool withTags) {
  std::vector<domain::SyncTaskBundle> page;
  for (int i = 0; i < kPageTasks; ++i) {
    domain::SyncTaskBundle b;
    b.Task.UUID = fmt::format("pulled-{:06d}", i);
    b.Task.Title = fmt::format("任务标题 {}", i);
    b.Task.Description = std::string(200, 'd');
    b.Task.PointsCenti = 10;
    b.Task.CreatedAt = 1718000000000;
    // The update time and the HLC rise by 1 ms per task, so no two bundles of the page carry the
    // same stamp.
    b.Task.UpdatedAt = 1718000000000 + i;
    b.Tree.TaskUUID = b.Task.UUID;
    // The page hangs directly under "t1" and does not bring that task along, so the receiving
    // store must already hold it.
    b.Tree.RootTaskUUID = "t1";
    b.Tree.ParentTaskUUID = "t1";
    b.Tree.Depth = 1;
    b.Tree.SortOrder = i;
    b.Tree.DisplayID = 1000 + i;
    b.Meta.HLC = {1718000000000 + i, 0, "node-a"};
    // The field stamp is the text form of the same clock: for i = 5 both give 1718000000005,
    // counter 0, node-a.
    b.Meta.FieldHLC = {{"title", fmt::format("{}.0.node-a", 1718000000000 + i)}};
    if (withTags) {
      // The tag list has its own stamp, far older than the title's. Without tags neither the stamp
      // nor the list is set.
      b.Meta.FieldHLC["tag_uuids"] = "1.0.node-a";
      b.TagUUIDs = std::vector<std::string>{"tag-a", "tag-b"};
    }
    b.Meta.ChangeID = fmt::format("cid-{:06d}", i);
    page.push_back(std::move(b));
  }
  return page;
}

void BM_ApplyRemotePage(benchmark::State& state) {
  Store s(1);  // the root "t1"
  const base::Ctx ctx;
  const auto page = pulledPage(true);
  for (auto _ : state) {
    // Nothing is reset between the two iterations: the first applies the page to a store with just
    // the root, the second applies the same bundles with the same stamps over the rows already
    // there. The reported time averages the two.
    for (const auto& b : page)
      if (!s.repo->ApplyRemoteTask(ctx, b)) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * kPageTasks);
}
BENCHMARK(BM_ApplyRemotePage)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ApplyRemotePageAsOneBatch(benchmark::State& state) {
  Store s(1);
  const base::Ctx ctx;
  // This page has no tags, so the gap to BM_ApplyRemotePage covers the tag work as well as the
  // number of transactions.
  const auto page = pulledPage(false);
  for (auto _ : state) {
    auto st = s.repo->WriteBatch(ctx, [&]() -> base::Status {
      // The first task that fails ends the callback with its error, which comes back through
      // WriteBatch to the check below.
      for (const auto& b : page)
        if (auto r = s.repo->ApplyRemoteTask(ctx, b); !r) return r;
      return {};
    });
    if (!st) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * kPageTasks);
}
BENCHMARK(BM_ApplyRemotePageAsOneBatch)->Unit(benchmark::kMillisecond)->Iterations(2);

// A pulled page that re-dates and re-points 1,000 tasks under 200 parents
// (five each, below the root "t1"), applied as the pull applies it: without
// the roll-up (argument 0) and with the roll-up of the 200 parents and the
// root in the same write unit (argument 1). The difference is the roll-up's
// cost; every round changes every parent, so each one is written and stamped.
constexpr int kRedatedTasks = 1000;
constexpr int kRedateParents = 200;

std::vector<domain::SyncTaskBundle> redatePage(int round) {
  std::vector<domain::SyncTaskBundle> page;
  const int64_t day = 86400000;
  for (int i = 0; i < kRedatedTasks; ++i) {
    domain::SyncTaskBundle b;
    b.Task.UUID = fmt::format("leaf-{:04d}", i);
    b.Task.Title = fmt::format("叶 {}", i);
    // A leaf's points change with every round, cycling through 10 to 16: leaf 0 gets 11 in round
    // 1, 12 in round 2 and 10 again in round 7.
    b.Task.PointsCenti = 10 + (i + round) % 7;
    // Each round moves the date by 13 days within a window of 90: leaf 0 falls on day 13, then 26,
    // then 39, and in round 7 on 91 % 90 = 1. As 13 and 90 share no factor, a leaf would meet the
    // same date again only after 90 rounds, far beyond the 20 run here.
    b.Task.DueDate = domain::UnixTime::FromMillis(1790000000000 + ((i + round * 13) % 90) * day);
    b.Task.CreatedAt = 1718000000000;
    b.Task.UpdatedAt = 1718000000000 + round;
    b.Tree.TaskUUID = b.Task.UUID;
    b.Tree.RootTaskUUID = "t1";
    // Leaves 0, 200, 400, 600 and 800 go under t2, and leaf 199 under t201. The set-up SQL uses
    // the same formula, so applying a page never moves a leaf to another parent.
    b.Tree.ParentTaskUUID = fmt::format("t{}", 2 + i % kRedateParents);
    b.Tree.Depth = 2;
    b.Tree.SortOrder = i;
    // Rounds lie 10,000 ms apart and i stays below 1,000, so any stamp of a round is newer than
    // all those of the round before: round 1 ends at 1790000010999, round 2 begins at
    // 1790000020000.
    const int64_t ms = 1790000000000 + int64_t{round} * 10000 + i;
    b.Meta.HLC = {ms, 0, "node-b"};
    const std::string stamp = fmt::format("{}.0.node-b", ms);
    b.Meta.FieldHLC = {{"due_date_ms", stamp}, {"points_centi", stamp}};
    page.push_back(std::move(b));
  }
  return page;
}

void BM_PullRedate1000Under200Parents(benchmark::State& state) {
  const bool rollUp = state.range(0) != 0;
  Store s(1 + kRedateParents);  // the root "t1" and the parents t2 … t201
  const base::Ctx ctx;
  // The leaf rows inserted below name no display_id and redatePage sets none, so the parents'
  // numbers are cleared to match.
  if (!s.db->exec(ctx, "UPDATE task_tree SET display_id = NULL WHERE depth > 0")) std::abort();
  // Counts from 0 to 999: the last step is taken at i = 998, which gives 1,000 rows.
  const std::string series =
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kRedatedTasks - 1) +
      ") ";
  // The uuids must come out exactly as redatePage spells them, leaf-0000 to leaf-0999, so that the
  // pages change existing rows instead of adding new ones.
  if (!s.db->exec(ctx, "INSERT INTO tasks (uuid, title, points_centi, created_at, updated_at) " + series +
                           "SELECT printf('leaf-%04d', i), 'leaf', 10, 1718000000000, 1718000000000 FROM n") ||
      !s.db->exec(ctx, "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth) " + series +
                           "SELECT printf('leaf-%04d', i), printf('leaf-%04d', i), 't1', 't' || (2 + i % " +
                           std::to_string(kRedateParents) + "), 2 FROM n"))
    std::abort();
  std::vector<std::string> uuids;
  for (int i = 0; i < kRedatedTasks; ++i) uuids.push_back(fmt::format("leaf-{:04d}", i));
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Rounds start at 1 and the page is built off the clock. The counter goes on over the
    // iterations, since a repeated round would bring the values and stamps already stored.
    const auto page = redatePage(++round);
    state.ResumeTiming();
    auto st = s.repo->WriteBatch(ctx, [&]() -> base::Status {
      for (const auto& b : page)
        if (auto r = s.repo->ApplyRemoteTask(ctx, b); !r) return r;
      // Comes after the loop, so the parents are computed from the complete page, and inside the
      // callback, so it belongs to the same write unit.
      return rollUp ? s.repo->RollUpAbove(ctx, uuids) : base::Status{};
    });
    if (!st) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * kRedatedTasks);
}
BENCHMARK(BM_PullRedate1000Under200Parents)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Push500AtChunk8(benchmark::State& state) {
  fakes::FakeCloud fake;
  if (!fake.start()) std::abort();
  const base::Ctx ctx;
  cloud::SetTestEndpoint(fake.url());
  cloud::SetFlavor(ctx, "prod");
  const std::string account = fake.state().addAccount("bench@example.com");
  const std::string token = fake.state().tokenFor(account);
  Store s(500);
  auto settings = service::AdaptSettings(std::make_shared<sqlite::SettingRepo>(s.db));
  // The token is captured by reference; it is declared before the transport and so outlives it.
  auto transport = std::make_shared<cloud::SrvrpcTransport>(
      [&](const base::Ctx&, std::string_view) -> base::Result<std::string> { return token; }, nullptr);
  // No user service is given, because push is called directly with the account.
  sync::SyncService svc(s.repo, nullptr, settings, transport);
  auto uuids = s.repo->SeedCandidateUUIDs(ctx);
  if (!uuids) std::abort();
  for (auto _ : state) {
    state.PauseTiming();
    if (!s.db->exec(ctx, "UPDATE tasks SET sync_state = 0")) std::abort();
    if (!s.repo->MarkPendingByUUIDs(ctx, *uuids)) std::abort();
    // A new result for each round, so the check for 500 counts this round's tasks alone.
    sync::SyncResult res = sync::NewSyncResult();
    state.ResumeTiming();
    if (!svc.push(ctx, account, res, {}) || res.Pushed != 500) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * 500);
  // Cleared before the fake stops, so that later code in this process is not pointed at a server
  // that has gone.
  cloud::SetTestEndpoint("");
  fake.stop();
}
BENCHMARK(BM_Push500AtChunk8)->Unit(benchmark::kMillisecond)->Iterations(3);

// The transport with the time spent inside its calls counted.
class TimedTransport final : public cloud::SyncTransport {
 public:
  explicit TimedTransport(std::shared_ptr<cloud::SyncTransport> inner) : inner_(std::move(inner)) {}
  // Runs f once and adds its wall time to the total, whether the result is a value or an error.
  // Because f runs once, the callers may move the request out from inside their lambdas.
  template <class F>
  auto timed(F f) -> decltype(f()) {
    const auto t0 = std::chrono::steady_clock::now();
    auto r = f();
    spent += std::chrono::steady_clock::now() - t0;
    return r;
  }
  base::Result<cloud::PullResponse> PullTasks(const base::Ctx& ctx, std::string_view token,
                                              cloud::PullRequest req) override {
    return timed([&] { return inner_->PullTasks(ctx, token, std::move(req)); });
  }
  base::Result<cloud::PushResponse> PushTasks(const base::Ctx& ctx, std::string_view token,
                                              cloud::PushRequest req) override {
    return timed([&] { return inner_->PushTasks(ctx, token, std::move(req)); });
  }
  base::Result<cloud::RenumberFinishResponse> RenumberFinish(const base::Ctx& ctx, std::string_view token,
                                                             const cloud::RenumberFinishRequest& req) override {
    return timed([&] { return inner_->RenumberFinish(ctx, token, req); });
  }
  // Sum over the three calls, including the work the inner transport does around the network
  // itself. It is a plain field without a lock, so calls on one instance must not overlap.
  std::chrono::nanoseconds spent{0};

 private:
  std::shared_ptr<cloud::SyncTransport> inner_;
};

// Names a fixed account as the current user, with just the UUID filled in. Both devices share one
// instance, which makes them two devices of the same account.
class OneUser final : public service::CurrentUserService {
 public:
  explicit OneUser(std::string uuid) : uuid_(std::move(uuid)) {}
  base::Result<domain::User> EnsureCurrentUser(const base::Ctx&) override {
    domain::User u;
    u.UUID = uuid_;
    return u;
  }

 private:
  std::string uuid_;
};

// Device A uploads 10,000 tasks, device B pulls them all.
void BM_PushThenPull10kTwoDevices(benchmark::State& state) {
  fakes::FakeCloud fake;
  if (!fake.start()) std::abort();
  const base::Ctx ctx;
  cloud::SetTestEndpoint(fake.url());
  cloud::SetFlavor(ctx, "prod");
  for (auto _ : state) {
    state.PauseTiming();
    // A new account for each iteration, so device B pulls this iteration's 10,000 tasks and the
    // exact count below holds.
    const std::string account = fake.state().addAccount(fmt::format("bench{}@example.com", state.iterations()));
    const std::string token = fake.state().tokenFor(account);
    auto user = std::make_shared<OneUser>(account);
    auto bearer = [token](const base::Ctx&, std::string_view) -> base::Result<std::string> { return token; };
    Store a(10000), b(0);
    auto timedA = std::make_shared<TimedTransport>(std::make_shared<cloud::SrvrpcTransport>(bearer, nullptr));
    auto timedB = std::make_shared<TimedTransport>(std::make_shared<cloud::SrvrpcTransport>(bearer, nullptr));
    sync::SyncService devA(a.repo, user, service::AdaptSettings(std::make_shared<sqlite::SettingRepo>(a.db)), timedA);
    sync::SyncService devB(b.repo, user, service::AdaptSettings(std::make_shared<sqlite::SettingRepo>(b.db)), timedB);
    auto uuids = a.repo->SeedCandidateUUIDs(ctx);
    if (!uuids || !a.repo->MarkPendingByUUIDs(ctx, *uuids)) std::abort();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    int64_t pushed = 0;
    // One Sync may push fewer tasks than remain, so it is repeated until the sum is reached. The
    // check for 0 keeps a stalled push from looping for ever.
    while (pushed < 10000) {
      auto out = devA.Sync(ctx, {.PushOnly = true, .SkipRootBootstrap = true, .PushChunkSize = 500});
      if (!out.ok() || out.Result->Pushed == 0) std::abort();
      pushed += out.Result->Pushed;
    }
    // At 500 tasks a round, 10,000 tasks take 20 rounds; the ceiling of 50 leaves room for rounds
    // that bring fewer.
    auto pulled = devB.Sync(ctx, {.PullOnly = true, .Limit = 500, .SkipRootBootstrap = true, .PullMaxRounds = 50});
    if (!pulled.ok() || pulled.Result->Pulled != 10000) std::abort();
    const auto total = std::chrono::steady_clock::now() - t0;
    const auto http = timedA->spent + timedB->spent;
    // The part of the two syncs spent outside the transports: 10 s in total with 4 s inside their
    // calls gives 0.6. The two times can be added because B starts after A has finished.
    state.counters["outside_http_share"] =
        1.0 - static_cast<double>(http.count()) / static_cast<double>(total.count());
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  cloud::SetTestEndpoint("");
  fake.stop();
}
BENCHMARK(BM_PushThenPull10kTwoDevices)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
