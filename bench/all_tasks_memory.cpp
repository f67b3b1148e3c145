// What the tasks tab's list of every task holds in memory, on the user tree: the list read a
// chunk at a time as the tab reads it, decoded, put in tree order and indexed, first alone, then
// a second time while the first is kept (a refresh's reload over the list on hand), with the
// heap's highest use during each. Prints MB and bytes per task.
//
//   bench_all_tasks_memory [tasks] [tree.db]
#include <malloc.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/ffi/core_exports.h"
#include "app/core_bridge/task_facade.h"
#include "app/screens/tasks/tasks_screen_state.h"
#include "bench/support/bench_support.h"
#include "bench/support/user_tree.h"

namespace {

using namespace vostrel;
using app::TaskFacade;

double heapMb() {
  const struct mallinfo2 m = ::mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// The resident high-water mark since the last reset, in MB.
double residentPeakMb() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  double kb = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atof(line + 6);
  }
  std::fclose(f);
  return kb / 1024.0;
}

double residentMb() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  double kb = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::atof(line + 6);
  }
  std::fclose(f);
  return kb / 1024.0;
}

// From here on the high-water mark is the resident size now.
void resetResidentPeak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// The heap's highest use seen at the points the load passes, and the resident high-water mark
// over all of it (freed heap is trimmed before, so the mark is what the load itself touched).
struct Peak {
  Peak() {
    ::malloc_trim(0);
    base = heapMb();
    high = base;
    rssBase = residentMb();
    resetResidentPeak();
  }
  double base = 0;
  double high = 0;
  double rssBase = 0;
  void note() { high = std::max(high, heapMb()); }
  double residentRise() const { return residentPeakMb() - rssBase; }
};

std::string listChunk(std::int64_t limit, std::int64_t offset) {
  return fmt::format(
      R"({{"_trace_id":"bench-memory","module":"Task","method":"List","params":{{"filter":{{"Limit":{},"Offset":{}}}}}}})",
      limit, offset);
}

// Every task, as the tab's load reads it: chunks of the list's size, each decoded and dropped.
app::TaskTree loadEvery(Peak& peak) {
  TaskFacade::ListJoin joined;
  const std::int64_t chunk = TaskFacade::kTaskListChunk;
  for (std::int64_t offset = 0;; offset += chunk) {
    std::string env = listChunk(chunk, offset);
    char* reply = RPCCall(env.data());
    std::string text(reply);
    FreeString(reply);
    peak.note();
    auto added = joined.add(text);
    if (!added) {
      std::fprintf(stderr, "bench_all_tasks_memory: %s\n", added.error().message.c_str());
      std::exit(1);
    }
    peak.note();
    if (added->rows < chunk || !added->anyNew) break;
  }
  auto ordered = joined.take();
  peak.note();
  auto tree = app::TaskTree::of(std::move(ordered));
  peak.note();
  return tree;
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t n = argc > 1 ? std::atoll(argv[1]) : 100000;
  bench::TempDir dir("vostrel-all-tasks-memory");
  std::string path = argc > 2 ? argv[2] : dir.file("tree.db");
  if (argc <= 2) (void)bench::WriteUserTree(path, n);
  std::string offset = "480";
  FreeString(CoreInit(path.data(), offset.data(), nullptr, 0));
  ::malloc_trim(0);

  Peak first;
  auto tree = std::make_unique<app::TaskTree>(loadEvery(first));
  const double one = heapMb() - first.base;
  // What the load leaves resident once its freed blocks go back: the rest is the list and the
  // holes between its blocks. With BENCH_EXIT the run ends here, unfreed, so that a heap
  // profiler's "leaks" (heaptrack --print-leaks) are what one list holds, by where it was made.
  ::malloc_trim(0);
  const struct mallinfo2 loaded = ::mallinfo2();
  std::printf("after the load, trimmed: resident %.1f MB, heap in use %.1f MB, free in heap %.1f MB, mmapped %.1f MB\n",
              residentMb(), loaded.uordblks / 1048576.0, loaded.fordblks / 1048576.0, loaded.hblkhd / 1048576.0);
  if (std::getenv("BENCH_EXIT")) {
    std::fflush(stdout);
    ::_exit(0);
  }
  const double oneResident = first.residentRise();
  const auto tasks = static_cast<double>(tree->tasks.size());
  std::size_t tags = 0;
  std::size_t rare = 0, creator = 0;
  for (const auto& t : tree->tasks) {
    tags += t.tags().size();
    creator += t.creatorUuid().has_value();
    rare += t.prerequisiteUuid() || t.assigneeUuid() || t.assigneeName() || !t.children().empty() ||
            !t.parentTitle().empty() || !t.grandparentTitle().empty() || !t.ancestors().empty() ||
            !t.matchReasons().empty() || !t.emojis().empty();
  }

  Peak second;
  auto again = std::make_unique<app::TaskTree>(loadEvery(second));
  const double both = heapMb() - first.base;
  const double overlapResident = second.residentRise() + (second.rssBase - first.rssBase);
  tree.reset();
  ::malloc_trim(0);
  const double kept = heapMb() - first.base;

  std::printf("tasks %.0f, tags on them %zu; sizeof Task %zu, Tag %zu; a creator on %zu, other rare fields on %zu\n",
              tasks, tags, sizeof(app::Task), sizeof(app::Tag), creator, rare);
  std::printf("one list          heap %7.1f MB held (%.0f bytes a task); resident peak of its load +%.1f MB\n", one,
              one * 1024 * 1024 / tasks, oneResident);
  std::printf("reload over it    heap %7.1f MB held; resident peak +%.1f MB over the start\n", both, overlapResident);
  std::printf("after the old one heap %7.1f MB\n", kept);
  std::printf(
      "{\"one_mb\":%.1f,\"one_peak_mb\":%.1f,\"overlap_mb\":%.1f,\"overlap_peak_mb\":%.1f,"
      "\"bytes_per_task\":%.0f}\n",
      one, oneResident, both, overlapResident, one * 1024 * 1024 / tasks);
  again.reset();
  FreeString(CoreClose());
  return 0;
}
