// Client models: decoding task-node replies shaped as Task.ListFiltered (a flat page) and
// Task.ListTree (children nested under their parents) sends them, 5k and 20k nodes, into Tasks,
// and encoding the Tasks back. Each run reports the time per task.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <random>
#include <string>
#include <vector>

#include "app/models/json_reader.h"
#include "app/models/task.h"

namespace vostrel::app {
namespace {

using nlohmann::json;

// One node as the core writes it in lists: RFC 3339 dates in the local zone or null, emojis as
// objects, a tag, ancestors labels.
json node(int i, std::mt19937& rng, const std::string& parent) {
  // Maps any non-negative number to a valid date: the month stays in 1 to 12 and the day in 1 to
  // 28, which every month has. For example, 40 gives 2025-05-13.
  auto date = [&](int day) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "2025-%02d-%02dT00:00:00+08:00", 1 + day % 12, 1 + day % 28);
    return json(buf);
  };
  // Braced elements are evaluated left to right, so a seed always yields the same nodes. A date
  // takes two draws when present and one when null; adding or moving a drawn field therefore
  // shifts all later values.
  json j{{"id", i + 1},
         {"uuid", "task-" + std::to_string(i)},
         {"title", "任务 " + std::to_string(i) + " 的标题"},
         {"description", i % 3 ? json("描述文字 " + std::to_string(i)) : json(nullptr)},
         {"start_date", rng() % 2 ? date(int(rng() % 365)) : json(nullptr)},
         {"due_date", rng() % 2 ? date(int(rng() % 365)) : json(nullptr)},
         {"priority", int(rng() % 4)},
         {"status", int(rng() % 4)},
         {"created_at", "2025-03-07T14:05:09+08:00"},
         {"updated_at", "2025-03-07T14:05:09.123+08:00"},
         {"star", rng() % 5 == 0 ? 1 : 0},
         {"date_lock", 0},
         {"starred_at", nullptr},
         {"completed_at", nullptr},
         {"tags", i % 4 ? json::array()
                        : json::array({{{"id", 1},
                                        {"uuid", "tag-1"},
                                        {"name", "工作"},
                                        {"color", "#1976D2"},
                                        {"created_at", 1741327509000},
                                        {"updated_at", 1741327509000}}})},
         {"emojis", i % 5 ? json::array() : json::array({{{"emoji", "🔥"}}})},
         {"root_task_uuid", "root"},
         {"parent_task_uuid", parent},
         {"display_id", i + 1},
         {"depth", 1},
         {"sort_order", i},
         {"points", 1.0},
         {"children_count", 0},
         {"progress", 0.25},
         {"comment_count", int(rng() % 3)},
         {"is_date_expired", false},
         {"parent_title", "父任务"},
         {"parent_display_id", 1}};
  return j;
}

std::string filteredReply(int n) {
  // The fixed seed keeps the reply identical between runs, so timings can be compared.
  std::mt19937 rng(7);
  json list = json::array();
  for (int i = 0; i < n; ++i) list.push_back(node(i, rng, "root"));
  return list.dump();
}

// A tree of fan-out 8: every node but the leaves holds its children nested.
std::string treeReply(int n) {
  std::mt19937 rng(11);
  std::vector<json> nodes;
  nodes.reserve(n);
  // Node i hangs under (i - 1) / 8, so node p owns 8p + 1 to 8p + 8: node 9 goes under node 1.
  // Node 0 has an empty parent.
  for (int i = 0; i < n; ++i) nodes.push_back(node(i, rng, i == 0 ? "" : "task-" + std::to_string((i - 1) / 8)));
  // Runs backwards because a node is moved into its parent and must already hold its own children
  // by then. With n = 10, node 9 enters node 1 before node 1 enters node 0. Siblings end up in
  // descending order.
  for (int i = n - 1; i > 0; --i) {
    json& parent = nodes[(i - 1) / 8];
    if (!parent.contains("children")) parent["children"] = json::array();
    parent["children"].push_back(std::move(nodes[i]));
    parent["children_count"] = parent["children"].size();
  }
  // Takes nodes[0] unconditionally, so n must be at least 1.
  return json::array({std::move(nodes[0])}).dump();
}

// Counts every level, so a flat and a nested reply of 5,000 nodes both give 5,000.
size_t countTasks(const std::vector<Task>& tasks) {
  size_t n = 0;
  for (const auto& t : tasks) n += 1 + countTasks(t.children());
  return n;
}

void report(benchmark::State& state, size_t tasks) {
  state.counters["tasks"] = double(tasks);
  // The rate scales tasks by the iterations, and kInvert turns tasks per second into seconds per
  // task: 5,000 tasks in 10 ms show as 2 µs.
  state.counters["time_per_task"] =
      benchmark::Counter(double(tasks), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
                         benchmark::Counter::kIs1000);
}

void decode(benchmark::State& state, const std::string& reply) {
  size_t tasks = 0;
  for (auto _ : state) {
    // The text is parsed again in each pass, so the time covers JSON parsing as well as building
    // the Tasks.
    json data = json::parse(reply);
    std::vector<Task> decoded = decodeList<Task>(data, "bench");
    tasks = countTasks(decoded);
    benchmark::DoNotOptimize(decoded);
  }
  report(state, tasks);
}

void encode(benchmark::State& state, const std::string& reply) {
  std::vector<Task> decoded = decodeList<Task>(json::parse(reply), "bench");
  // These pointers lead into decoded, which must stay unchanged while they are in use.
  std::vector<const Task*> all;
  // A lambda cannot name itself, so it receives itself as self. The explicit void return type
  // allows the recursive call, which a deduced type would not.
  auto collect = [&](auto& self, const std::vector<Task>& list) -> void {
    for (const auto& t : list) {
      all.push_back(&t);
      self(self, t.children());
    }
  };
  collect(collect, decoded);
  for (auto _ : state) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const Task* t : all) out.push_back(t->toJson());
    // Serializing to text is part of the measured work, not just toJson.
    benchmark::DoNotOptimize(out.dump());
  }
  report(state, all.size());
}

void BM_DecodeListFiltered(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count; both replies are built once, before any timed loop.
  static const std::string reply5k = filteredReply(5000), reply20k = filteredReply(20000);
  // Any argument other than 5000 selects the 20k reply, so a new size needs its own string here.
  decode(state, state.range(0) == 5000 ? reply5k : reply20k);
}
void BM_DecodeListTree(benchmark::State& state) {
  // With fan-out 8, five levels hold 4,681 nodes and six hold 37,449, so both sizes nest six
  // levels deep.
  static const std::string reply5k = treeReply(5000), reply20k = treeReply(20000);
  decode(state, state.range(0) == 5000 ? reply5k : reply20k);
}
void BM_EncodeTasks(benchmark::State& state) {
  static const std::string reply5k = filteredReply(5000), reply20k = filteredReply(20000);
  encode(state, state.range(0) == 5000 ? reply5k : reply20k);
}

BENCHMARK(BM_DecodeListFiltered)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeListTree)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeTasks)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vostrel::app

BENCHMARK_MAIN();
