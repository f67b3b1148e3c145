// The people repositories' reads on a large file: the teammate list with its
// workload aggregate and pinyin keys (every assignee picker), the teammate
// search, and the comment list of one task among 100k comments.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "bench/support/bench_support.h"
#include "core/repository/sqlite/people/comment_repo.h"
#include "core/repository/sqlite/people/teammate_repo.h"

namespace {

using namespace vostrel;

// Times three reads of the teammate and comment repositories against one file database that is
// filled once per run. The first benchmark to call Shared() triggers the filling, before its timed
// loop starts. Each benchmark builds its own repository over the shared handle, and if the filling
// failed, each is skipped with the stored message.
constexpr int kTeammates = 200;
constexpr int kTasks = 50000;
constexpr int kCommentedTasks = 10000;
constexpr int kComments = 100000;

struct Fixture {
  std::shared_ptr<sqlite::Db> db;
  std::string error;
};

// The folder is declared before the fixture, so at exit the handle is released before the folder
// goes. The lambda runs once; a failure leaves db null and keeps the message for later callers.
const Fixture& Shared() {
  static const bench::TempDir dir("people-bench");
  static const Fixture f = [] {
    Fixture out;
    const base::Ctx ctx;
    auto db = bench::MigratedDb(ctx, dir.file("vostrel.db"));
    static const char* kNames[] = {"李伟", "王芳", "Lily", "张三", "Anna 陈", "赵敏", "Bob", "刘洋"};
    auto st = db->transaction(ctx, [&](sqlite::Tx& tx) -> base::Status {
      // NULLIF turns a bound 0 into NULL, so tm-0, tm-3 and tm-6 have no last use, while tm-4 has
      // 1004.
      for (int i = 0; i < kTeammates; ++i) {
        auto r = tx.exec(ctx,
                         "INSERT INTO teammates (uuid, nickname, created_at, updated_at, last_used_at) "
                         "VALUES (?, ?, 1, 1, NULLIF(?, 0))",
                         {fmt::format("tm-{}", i), fmt::format("{}{}", kNames[i % 8], i), i % 3 == 0 ? 0 : 1000 + i});
        if (!r) return base::Fail(r.error());
      }
      // Since 200 is a multiple of 4, skipping every fourth task leaves tm-0, tm-4 and so on
      // without work, while the other 150 teammates get 50000 / 200 = 250 tasks each. Deleted
      // tasks bunch up too: i % 10 follows the teammate number, so all 250 tasks of tm-10 are
      // deleted and none of tm-11's.
      for (int i = 0; i < kTasks; ++i) {
        auto r = tx.exec(ctx,
                         "INSERT INTO tasks (uuid, title, assignee_uuid, points_centi, deleted_at, created_at, "
                         "updated_at) VALUES (?, 't', ?, 50, ?, 1, 1)",
                         {fmt::format("task-{}", i),
                          i % 4 == 0 ? sqlite::Value{} : sqlite::Value{fmt::format("tm-{}", i % kTeammates)},
                          i % 10 == 0 ? sqlite::Value{int64_t{5}} : sqlite::Value{}});
        if (!r) return base::Fail(r.error());
      }
      // Gives each of the first 10,000 tasks 100000 / 10000 = 10 comments: task-0 gets c-0,
      // c-10000 and so on, with rising times.
      for (int i = 0; i < kComments; ++i) {
        auto r = tx.exec(ctx,
                         "INSERT INTO task_comments (uuid, task_uuid, content, created_at, updated_at) "
                         "VALUES (?, ?, 'a comment of ordinary length', ?, ?)",
                         {fmt::format("c-{}", i), fmt::format("task-{}", i % kCommentedTasks), i, i});
        if (!r) return base::Fail(r.error());
      }
      return {};
    });
    if (!st) return Fixture{nullptr, st.error().message()};
    out.db = db;
    return out;
  }();
  return f;
}

void BM_ListTeammates(benchmark::State& state) {
  const auto& f = Shared();
  if (!f.db) return state.SkipWithError(f.error.c_str());
  sqlite::TeammateRepo repo(f.db);
  const base::Ctx ctx;
  for (auto _ : state) {
    auto list = repo.ListTeammates(ctx);
    if (!list) return state.SkipWithError(list.error().message().c_str());
    benchmark::DoNotOptimize(list->size());
  }
}
BENCHMARK(BM_ListTeammates)->Unit(benchmark::kMillisecond);

void BM_SearchTeammates(benchmark::State& state) {
  const auto& f = Shared();
  if (!f.db) return state.SkipWithError(f.error.c_str());
  sqlite::TeammateRepo repo(f.db);
  const base::Ctx ctx;
  for (auto _ : state) {
    auto hits = repo.SearchTeammates(ctx, "li");
    if (!hits) return state.SkipWithError(hits.error().message().c_str());
    benchmark::DoNotOptimize(hits->size());
  }
}
BENCHMARK(BM_SearchTeammates)->Unit(benchmark::kMillisecond);

void BM_GetCommentsOfOneTask(benchmark::State& state) {
  const auto& f = Shared();
  if (!f.db) return state.SkipWithError(f.error.c_str());
  sqlite::CommentRepo repo(f.db, sqlite::TaskClockSource(f.db));
  const base::Ctx ctx;
  int i = 0;
  for (auto _ : state) {
    // Moves to another task on each call, wrapping at 10,000 because later tasks have no comments.
    auto list = repo.GetComments(ctx, "task", fmt::format("task-{}", i++ % kCommentedTasks), 0);
    if (!list) return state.SkipWithError(list.error().message().c_str());
    benchmark::DoNotOptimize(list->size());
  }
}
BENCHMARK(BM_GetCommentsOfOneTask)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
