// A debug pack of a large main database (checkpoint, consistent copy,
// redaction, zip) and the mail message built from the zip into a null sink.
// Each prints its time, MB/s and the process's peak memory, which stays flat
// whatever the file size: everything is streamed. The sizes in MB come from
// VOSTREL_BENCH_PACK_MB (default "64,500"); the files live under the
// temporary folder only while the benchmark runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "core/ffi/debug_pack.h"
#include "core/ffi/smtp_send.h"

namespace {

namespace fs = std::filesystem;
using namespace vostrel;

// Times two streamed jobs over inputs of configurable size: packing a database filled on the spot,
// and reading a mail message to its end. main registers both for each size before it runs what is
// registered. A run builds its input in a temporary folder outside the timed stretch, measures
// with steady_clock and passes the seconds to SetIterationTime, which UseManualTime makes the
// reported time. Both jobs finish in Report, which derives the counters from seconds and input
// bytes.
std::vector<int64_t> Sizes() {
  const char* env = std::getenv("VOSTREL_BENCH_PACK_MB");
  std::stringstream in(env && *env ? env : "64,500");
  std::vector<int64_t> out;
  // Each piece must begin with a number, because std::stoll throws on an empty or non-numeric one.
  for (std::string part; std::getline(in, part, ',');) out.push_back(std::stoll(part));
  return out;
}

// A migrated database grown to about `mb` megabytes with rows of barely compressible text.
std::string MakeDatabase(const fs::path& dir, int64_t mb) {
  const std::string path = (dir / "vostrel.db").string();
  const base::Ctx ctx = bench::QuietCtx("diag-bench");
  auto db = bench::MigratedDb(ctx, path, false);
  if (!db->exec(ctx, "CREATE TABLE bench_filler (id INTEGER PRIMARY KEY, body BLOB)")) std::abort();
  const int64_t rows = mb * 16;  // 64 KiB each
  // One statement inserts 256 rows, or 16 MiB, so sizes round up to whole batches: mb = 64 needs
  // 1,024 rows in four batches, while mb = 1 asks for 16 rows and still gets 256. Callers
  // therefore measure the file instead of relying on mb.
  for (int64_t done = 0; done < rows; done += 256) {
    if (!db->exec(ctx,
                  "WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < 255) "
                  "INSERT INTO bench_filler (body) SELECT randomblob(65536) FROM s"))
      std::abort();
  }
  if (!db->close()) std::abort();
  return path;
}

// bytes is the size of the input, not of what the job produced, and a MB here is 1,048,576 bytes:
// 524,288,000 bytes in 2 s report 500 MB and 250 MB/s.
void Report(benchmark::State& state, double seconds, int64_t bytes) {
  const double mb = static_cast<double>(bytes) / 1048576.0;
  state.counters["MB"] = mb;
  state.counters["MB/s"] = mb / seconds;
  state.counters["peak_rss_MB"] = bench::PeakRssMb();
}

void BM_PackDebugZip(benchmark::State& state) {
  bench::QuietStdLogger(tclog::LevelWarn);
  const bench::TempDir dir("diag-bench");
  const std::string db = MakeDatabase(dir.path(), state.range(0));
  const int64_t bytes = static_cast<int64_t>(fs::file_size(db));
  const base::Ctx ctx = bench::QuietCtx("diag-bench");
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto zip = ffi::PackDebugZip(ctx, dir.path().string(), db, {.IncludeDb = true, .IncludeDeviceInfo = true});
    // The clock is read before the error check and the removal of the zip, so neither counts.
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!zip) {
      state.SkipWithError(zip.error().message().c_str());
      return;
    }
    state.SetIterationTime(s);
    Report(state, s, bytes);
    fs::remove(zip->path);
  }
}

void BM_MailMessageFromZip(benchmark::State& state) {
  const bench::TempDir dir("diag-bench");
  const std::string zip = dir.file("debug.zip");
  {
    std::FILE* f = std::fopen(zip.c_str(), "wb");
    std::vector<char> chunk(1 << 20);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (int64_t i = 0; i < state.range(0); ++i) std::fwrite(chunk.data(), 1, chunk.size(), f);
    // Closing flushes what stdio still buffers; file_size below could otherwise come out short.
    std::fclose(f);
  }
  const int64_t bytes = static_cast<int64_t>(fs::file_size(zip));
  // One 64 KiB buffer serves all reads, so the message is never held whole here.
  std::vector<char> sink(64 * 1024);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto msg = ffi::MailMessage::Open("me@qq.com", "Vostrel 调试包 2025-01-02 15:04:05", zip, bytes, nullptr);
    if (!msg) {
      state.SkipWithError(msg.error().message().c_str());
      return;
    }
    int64_t out = 0;
    for (;;) {
      auto n = (*msg)->Read(sink.data(), sink.size());
      if (!n || *n == 0) break;
      out += static_cast<int64_t>(*n);
    }
    benchmark::DoNotOptimize(out);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(s);
    Report(state, s, bytes);
  }
}

void Register() {
  for (int64_t mb : Sizes()) {
    // Registration happens at run time because the sizes are known only after the environment is
    // read. A single iteration keeps the large inputs from being processed repeatedly.
    benchmark::RegisterBenchmark("BM_PackDebugZip", BM_PackDebugZip)
        ->Arg(mb)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_MailMessageFromZip", BM_MailMessageFromZip)
        ->Arg(mb)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
