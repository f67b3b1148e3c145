// The tasks tab over the real core on the benchmarks' user tree, as a user meets it after the
// start: the all-levels switch (the toggle to its first page shown), each page scrolled in it
// (the ask to the rows appended; the first ones while the tab's list of every task still loads,
// as after a real switch), then the resident memory after switches, searches and a long scroll;
// beside them one list of every task loaded alone and the searches, each to its rows shown.
// Prints one JSON line.
//
//   bench_all_levels_window [tasks] [pages] [tree.db]
//
// tree.db: a copy of bench_make_tree's tree of that size, taken instead of writing one.
// BENCH_DEBUG, BENCH_TRIM, BENCH_DUMP and BENCH_EXIT: see heapNote and the end of run.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/core_bridge/core_service.h"
#include "app/core_bridge/event_bridge.h"
#include "app/platform/platform_shim.h"
#include "app/screens/tasks/task_list_view.h"
#include "app/screens/tasks/tasks_screen.h"
#include "app/support/timers.h"
#include "bench/support/user_tree.h"

namespace vostrel::app {
namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

template <class T>
void wait(Future<T> f) {
  while (!f.ready()) QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// VmRSS and VmHWM in MB.
std::pair<double, double> residentMb() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return {0, 0};
  char line[256];
  double rss = 0, hwm = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) rss = std::atof(line + 6) / 1024.0;
    if (std::strncmp(line, "VmHWM:", 6) == 0) hwm = std::atof(line + 6) / 1024.0;
  }
  std::fclose(f);
  return {rss, hwm};
}

// The resident size and the heap's blocks in use, free and mapped apart, in MB, with BENCH_DEBUG.
// With BENCH_TRIM also the resident size once the heap is trimmed (what freeing alone would give
// back); with BENCH_DUMP=<dir> each stage's memory map and the free blocks of each of the heap's
// arenas as <dir>/<stage>.smaps and .malloc, which show the arena and the size of the holes
// holding an excess. With BENCH_EXIT=<stage> the run ends at that stage, unfreed, so that a heap
// profiler's leaks (heaptrack --print-leaks) are what the window holds there, by where it was made.
void heapNote(const char* stage) {
  if (const char* exitAt = std::getenv("BENCH_EXIT"); exitAt && std::strcmp(exitAt, stage) == 0) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
  }
#ifdef __GLIBC__
  if (!std::getenv("BENCH_DEBUG")) return;
  const struct mallinfo2 m = mallinfo2();
  std::fprintf(stderr, "%s: rss %.1f MB, heap in use %.1f MB, free in heap %.1f MB, mmapped %.1f MB\n", stage,
               residentMb().first, m.uordblks / 1048576.0, m.fordblks / 1048576.0, m.hblkhd / 1048576.0);
  if (std::getenv("BENCH_TRIM")) {
    ::malloc_trim(0);
    std::fprintf(stderr, "%s, trimmed: rss %.1f MB\n", stage, residentMb().first);
  }
  if (const char* dir = std::getenv("BENCH_DUMP")) {
    const std::string base = std::string(dir) + "/" + stage;
    std::ifstream map("/proc/self/smaps");
    std::ofstream(base + ".smaps") << map.rdbuf();
    if (std::FILE* f = std::fopen((base + ".malloc").c_str(), "w")) {
      ::malloc_info(0, f);
      std::fclose(f);
    }
  }
#else
  (void)stage;
#endif
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Lets every load in flight end (the list of every task among them).
void settle(TasksScreenState& st, int ms = 300) {
  wait(st.loadAllTasks());
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < until) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

int run(std::int64_t n, int pages, const char* tree) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + "/share").toUtf8());
  QDir(home.path()).mkpath("data");
  const std::string db = home.path().toStdString() + "/data/vostrel.db";
  if (tree) {
    QFile::copy(QString::fromUtf8(tree), QString::fromStdString(db));
  } else {
    (void)bench::WriteUserTree(db, n);
  }

  QtTimers timers;
  EventBridge events;
  auto bound = bindCoreExports(platform::loadCoreLibrary());
  if (!bound) {
    std::fprintf(stderr, "bench_all_levels_window: the core library did not load\n");
    return 1;
  }
  CoreServiceDeps d;
  d.bindings = *bound;
  d.timers = &timers;
  d.events = &events;
  const std::string logs = home.path().toStdString() + "/logs";
  d.logDirectory = [logs] { return Result<std::string>(logs); };
  auto core = std::make_unique<CoreService>(std::move(d));
  auto started = core->init(db);
  while (!started.ready()) QApplication::processEvents(QEventLoop::AllEvents, 5);
  if (!started.result()) {
    std::fprintf(stderr, "bench_all_levels_window: the core did not start\n");
    return 1;
  }

  std::vector<double> switches, pageMs, firstPages, deepPages, searches;
  double rss = 0, peak = 0, startRss = 0, everyMs = 0;
  std::size_t deepRows = 0;
  {
    TasksScreenHost host;
    host.core = core.get();
    host.timers = &timers;
    auto screen = std::make_unique<TasksScreen>(host, nullptr, [](bool) {});
    screen->resize(1100, 720);
    screen->show();
    screen->start();
    auto& st = screen->state();
    wait(st.loadTasks());
    settle(st);
    // One list of every task with nothing else in flight.
    auto t0 = Clock::now();
    wait(st.loadAllTasks());
    everyMs = msSince(t0);
    // The tree's dates lie in the past: all time, the open statuses, as a user looking over
    // the whole library sets it.
    FilterState all = st.filterState();
    all.period = "all";
    wait(st.onFilterTagsChanged(all));
    while (st.isLoading()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    settle(st);
    startRss = residentMb().first;
    heapNote("start");

    // The switch on, its pages scrolled, the switch off: twice.
    for (int round = 0; round < 2; ++round) {
      t0 = Clock::now();
      wait(st.toggleExpandDescendants());
      switches.push_back(msSince(t0));
      if (std::getenv("BENCH_DEBUG") && round == 0)
        std::fprintf(stderr, "switch %d: rows %zu total %lld more %d all %d every %zu period %s\n", round, st.tasks().size(),
                     static_cast<long long>(st.totalCount()), st.hasMore(), st.includeAllDescendants(), st.allTasks().size(), st.filterState().period.c_str());
      for (int p = 0; p < pages && st.hasMore(); ++p) {
        t0 = Clock::now();
        wait(st.loadMore());
        (p < 3 ? firstPages : pageMs).push_back(msSince(t0));
      }
      if (std::getenv("BENCH_DEBUG"))
        std::fprintf(stderr, "round %d: switch %.1f ms, pages %.1f ms (first %.1f)\n", round, switches.back(),
                     median(pageMs), median(firstPages));
      settle(st);
      wait(st.toggleExpandDescendants());
      settle(st);
    }
    // Searches at the root and over every level.
    auto search = [&](const char* text) {
      const auto asked = Clock::now();
      st.onSearchQueryChanged(text);
      while (st.isLoading()) QApplication::processEvents(QEventLoop::AllEvents, 5);
      if (*text) searches.push_back(msSince(asked));
    };
    heapNote("switches");
    for (const char* text : {"周报", "设计", "#12"}) search(text);
    wait(st.toggleExpandDescendants());
    for (const char* text : {"周报", "设计", ""}) search(text);
    heapNote("searches");
    // A long scroll: forty pages, each viewport painted on the way down.
    TaskListView* list = screen->list();
    for (int p = 0; p < 40 && st.hasMore(); ++p) {
      // A page the scroll below already asked is waited for: the time is the rows' arrival.
      while (st.isLoadingMore()) QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
      const std::size_t before = st.tasks().size();
      const auto t0 = Clock::now();
      wait(st.loadMore());
      while (st.isLoadingMore() || (st.hasMore() && st.tasks().size() == before))
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
      deepPages.push_back(msSince(t0));
      const int step = std::max(1, list->viewport()->height());
      for (int at = list->contentHeight() - 50 * 80; at < list->contentHeight(); at += step) {
        list->jumpTo(std::max(0, at));
        QApplication::processEvents(QEventLoop::AllEvents, 1);
      }
    }
    deepRows = st.tasks().size();
    settle(st, 1000);
    std::tie(rss, peak) = residentMb();
    heapNote("end");
    // With BENCH_EXIT set to no stage's name the run ends here, unfreed, and without
    // the tree's copy, which heapNote's earlier exits leave behind.
    if (std::getenv("BENCH_EXIT")) {
      // Files only: the heap stays as it is.
      (void)home.remove();
      std::fflush(stdout);
      std::fflush(stderr);
      ::_exit(0);
    }
  }
  (void)core->close();
  std::printf(
      "{\"tasks\":%lld,\"every_ms\":%.1f,\"switch_ms\":%.1f,\"switch_max_ms\":%.1f,\"first_pages_ms\":%.1f,"
      "\"page_ms\":%.1f,\"page_max_ms\":%.1f,\"search_ms\":%.1f,\"search_max_ms\":%.1f,\"deep_page_ms\":%.1f,"
      "\"deep_rows\":%zu,\"start_rss_mb\":%.1f,\"rss_mb\":%.1f,\"peak_mb\":%.1f}\n",
      static_cast<long long>(n), everyMs, median(switches), *std::max_element(switches.begin(), switches.end()),
      median(firstPages), median(pageMs), pageMs.empty() ? 0.0 : *std::max_element(pageMs.begin(), pageMs.end()),
      median(searches), *std::max_element(searches.begin(), searches.end()), median(deepPages), deepRows, startRss,
      rss, peak);
  return 0;
}

}  // namespace
}  // namespace vostrel::app

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // As the application starts: where large blocks live decides what the heap gives back.
  vostrel::app::platform::keepLargeBlocksMapped();
  QApplication app(argc, argv);
  const std::int64_t n = argc > 1 ? std::atoll(argv[1]) : 100000;
  const int pages = argc > 2 ? std::atoi(argv[2]) : 20;
  return vostrel::app::run(n, pages, argc > 3 ? argv[3] : nullptr);
}
