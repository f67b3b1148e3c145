// Hot paths of the domain records: stamps issued and read for every synced
// write, task JSON for every list reply, and the free-number search of the
// display-number allocation.
#include <benchmark/benchmark.h>

#include <atomic>
#include <numeric>
#include <vector>

#include "core/domain/funcs.h"
#include "core/domain/hlc.h"
#include "core/domain/task.h"
#include "core/model/table.h"

namespace vostrel::domain {
namespace {

const base::Ctx kCtx;

void BM_ClockNow(benchmark::State& state) {
  std::atomic<int64_t> wall{1'700'000'000'000};
  auto clock = NewClock(0, 0, "node0001", [&] { return wall.load(std::memory_order_relaxed); });
  for (auto _ : state) benchmark::DoNotOptimize(clock->Now(kCtx));
}
BENCHMARK(BM_ClockNow);

void BM_ParseHLC(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ParseHLC(kCtx, "1700000000123.42.node0001"));
}
BENCHMARK(BM_ParseHLC);

Task SampleTask(int i) {
  Task t;
  t.ID = i;
  t.UUID = "uuid-" + std::to_string(i);
  t.Title = "整理第 " + std::to_string(i) + " 周的周报";
  t.Description = "- [ ] 收集数据\n- [ ] 写总结";
  t.StartDate = UnixTime::FromMillis(1'700'000'000'000 + i);
  t.DueDate = UnixTime::FromMillis(1'700'086'400'000 + i);
  t.Points = 1.5;
  t.DisplayID = i;
  t.ParentTaskUUID = "parent";
  t.Emojis = {"🔥"};
  return t;
}

// One list reply of 200 tasks, as text.
void BM_TaskListJson(benchmark::State& state) {
  std::vector<Task> tasks;
  for (int i = 0; i < 200; ++i) tasks.push_back(SampleTask(i));
  for (auto _ : state) benchmark::DoNotOptimize(model::ToJsonText(tasks));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(tasks.size()));
}
BENCHMARK(BM_TaskListJson);

void BM_TaskListToTree(benchmark::State& state) {
  std::vector<Task> tasks;
  for (int i = 0; i < 200; ++i) tasks.push_back(SampleTask(i));
  for (auto _ : state) {
    model::OJson j = tasks;
    benchmark::DoNotOptimize(j);
  }
}
BENCHMARK(BM_TaskListToTree);

void BM_TaskColumnValues(benchmark::State& state) {
  Task t = SampleTask(7);
  for (auto _ : state) {
    model::PrepareCreate(kCtx, t, 1'700'000'000'000);
    benchmark::DoNotOptimize(model::ColumnValues(kCtx, t));
  }
}
BENCHMARK(BM_TaskColumnValues);

// A root with n numbers in use and one gap near the end.
void BM_SmallestFreeRun(benchmark::State& state) {
  std::vector<int64_t> used(static_cast<size_t>(state.range(0)));
  std::iota(used.begin(), used.end(), 1);
  used[used.size() - 10] = 0;
  for (auto _ : state) benchmark::DoNotOptimize(SmallestFreeRun(used, 1));
}
BENCHMARK(BM_SmallestFreeRun)->Arg(1000)->Arg(100000);

}  // namespace
}  // namespace vostrel::domain

BENCHMARK_MAIN();
