// Lines per second through the asynchronous file sink (1 and 8 logging
// threads) and the latency of one log call, beside spdlog's async logger set
// up the same way: a 1024-line queue that drops the oldest line, one writer
// thread, one file.
#include <benchmark/benchmark.h>

#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "core/tclog/tclog.h"

namespace {

namespace fs = std::filesystem;
using namespace vostrel;

// With 8 threads one iteration logs 8 * 20,000 = 160,000 lines, far more than a 1024-line queue
// holds, so lines can be lost and the written count has to be measured apart from the logged one.
constexpr int kLinesPerThread = 20000;
constexpr std::string_view kUuid = "0b7e3f0c-6a0e-4c59-9d1e-7f1e9e2a4d11";

const std::string& BenchDir() {
  // The static initializer runs once, so every caller gets the same directory; mkdtemp fills in
  // the X's in place, which is why it is given a mutable string.
  static const std::string dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "tclog-bench-XXXXXX").string();
    return std::string(::mkdtemp(tmpl.data()));
  }();
  return dir;
}

// Counts newlines in 64 KiB blocks. The last, short read fails the stream, but gcount() still
// gives its bytes, so they are counted before the loop ends. A file that can't be opened counts as
// 0.
uint64_t CountLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buf(1 << 16);
  uint64_t n = 0;
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    n += static_cast<uint64_t>(std::count(buf.data(), buf.data() + in.gcount(), '\n'));
  }
  return n;
}

// The process-wide sink on a fresh file that never rotates during a run.
std::string MountTclog(const std::string& name) {
  tclog::SetConsoleLevel(tclog::LevelPanic + 1);
  const std::string path = BenchDir() + "/" + name;
  // The library may call a benchmark function several times while it settles the iteration count;
  // lines left from an earlier call would inflate CountLines.
  fs::remove(path);
  if (!tclog::InitLogFile(BenchDir(), name, {[](tclog::FileLogConfig& c) { c.MaxSize = 4096; }})) std::abort();
  return path;
}

std::shared_ptr<spdlog::logger> MakeSpdlog(const std::string& name) {
  // Needed for each logger, since FinishSpdlog shuts the global pool down. It must come before
  // spdlog::thread_pool() is read below.
  spdlog::init_thread_pool(1024, 1);
  const std::string path = BenchDir() + "/" + name;
  fs::remove(path);
  auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true);
  auto log = std::make_shared<spdlog::async_logger>(name, sink, spdlog::thread_pool(),
                                                    spdlog::async_overflow_policy::overrun_oldest);
  log->set_pattern("%Y-%m-%dT%H:%M:%S.%e%z|%l|%v");
  return log;
}

// Drains the queue and closes the file: the pool's threads end after its last line.
void FinishSpdlog(std::shared_ptr<spdlog::logger>& log) {
  log->flush();
  // Queued messages hold their own reference to the logger, so dropping this one early loses none
  // of them; the sink goes with the last reference.
  log.reset();
  spdlog::shutdown();
}

void Report(benchmark::State& state, uint64_t logged, uint64_t written, double seconds) {
  state.SetItemsProcessed(static_cast<int64_t>(logged));
  state.counters["written/s"] = benchmark::Counter(static_cast<double>(written) / seconds);
  // For example, 40,000 lines written of 160,000 logged gives 25.
  state.counters["kept%"] = benchmark::Counter(100.0 * static_cast<double>(written) / static_cast<double>(logged));
}

void BM_TclogAsyncSink(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const std::string path = MountTclog("tclog-lines.log");
  const base::Ctx ctx = tclog::NewCtxWithId("bench-trace-0001");
  // Both totals run over all iterations, because they share one file that is counted once after
  // the loop.
  uint64_t logged = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&ctx] {
        const auto log = tclog::WithContext(ctx);
        for (int i = 0; i < kLinesPerThread; ++i) log.Info("task_repo get done", "uuid", kUuid, "n", i);
      });
    // The threads borrow ctx by reference, so they must end before it does; joining first also
    // puts every line ahead of the flush.
    for (auto& th : pool) th.join();
    // Inside the timed span, so the rate includes writing out what is still queued.
    tclog::Flush();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    logged += static_cast<uint64_t>(threads) * kLinesPerThread;
  }
  tclog::DefaultFileSink()->Close();
  Report(state, logged, CountLines(path), seconds);
  fs::remove(path);
}

void BM_SpdlogAsync(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  auto log = MakeSpdlog("spdlog-lines.log");
  const std::string path = BenchDir() + "/spdlog-lines.log";
  uint64_t logged = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&log] {
        for (int i = 0; i < kLinesPerThread; ++i)
          log->info("bench-trace-0001|bench/tclog_bench.cpp:1|task_repo get done uuid={} n={}", kUuid, i);
      });
    for (auto& th : pool) th.join();
    log->flush();
    // spdlog's flush is queued too: wait until the pool has drained it.
    while (spdlog::thread_pool()->queue_size() > 0) std::this_thread::yield();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    logged += static_cast<uint64_t>(threads) * kLinesPerThread;
  }
  // Must precede CountLines: lines still in the file's buffer would be missing from the count.
  FinishSpdlog(log);
  Report(state, logged, CountLines(path), seconds);
  fs::remove(path);
}

// Latency of single calls, measured one by one.
template <class Call>
void LatencyRun(benchmark::State& state, Call call) {
  std::vector<int64_t> samples;
  // Room for 1,048,576 samples, above the 200,000 iterations registered below, so the vector never
  // reallocates between calls.
  samples.reserve(1 << 20);
  int i = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    call(i++);
    const auto t1 = std::chrono::steady_clock::now();
    samples.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
  }
  std::sort(samples.begin(), samples.end());
  auto pct = [&](double p) {
    // Needs the sorted order. With 200,000 samples p50 reads index 100,000 and p99 index 198,000;
    // the min keeps the index within the last element.
    return static_cast<double>(samples[std::min(samples.size() - 1, static_cast<size_t>(p * samples.size()))]);
  };
  state.counters["p50_ns"] = pct(0.50);
  state.counters["p99_ns"] = pct(0.99);
  state.counters["p999_ns"] = pct(0.999);
}

void BM_TclogCallLatency(benchmark::State& state) {
  const std::string path = MountTclog("tclog-latency.log");
  const auto log = tclog::WithContext(tclog::NewCtxWithId("bench-trace-0002"));
  LatencyRun(state, [&](int i) { log.Info("task_repo get done", "uuid", kUuid, "n", i); });
  tclog::DefaultFileSink()->Close();
  fs::remove(path);
}

void BM_SpdlogCallLatency(benchmark::State& state) {
  auto log = MakeSpdlog("spdlog-latency.log");
  LatencyRun(state, [&](int i) {
    // The trace id and source position are fixed text, so only the uuid and the number are
    // formatted per call.
    log->info("bench-trace-0002|bench/tclog_bench.cpp:1|task_repo get done uuid={} n={}", kUuid, i);
  });
  FinishSpdlog(log);
  fs::remove(BenchDir() + "/spdlog-latency.log");
}

// Wall time, because the logging happens on other threads and the main thread's CPU time would
// miss it.
BENCHMARK(BM_TclogAsyncSink)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpdlogAsync)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
// A fixed count keeps the percentiles of both loggers over equally many samples.
BENCHMARK(BM_TclogCallLatency)->Iterations(200000);
BENCHMARK(BM_SpdlogCallLatency)->Iterations(200000);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows, so whatever remains is a mistake; no directory has
  // been made yet.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing, so cleanup can't change the
  // exit status.
  fs::remove_all(BenchDir(), ec);
  return 0;
}
