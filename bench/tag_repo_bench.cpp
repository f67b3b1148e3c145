// The tag search over 5000 tags (names mixing Chinese and Latin), as the
// picker calls it on every keystroke, and the listing with its sort keys.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "core/repository/sqlite/tag/pinyin.h"
#include "core/repository/sqlite/tag/tag_repo.h"
#include "core/repository/sqlite/tag/tag_search.h"
#include "core/tclog/logger.h"

namespace {

using namespace vostrel;

// Measures the tag search, the ranking, the listing, the pinyin conversion and a bare table read,
// so that the cost of a search can be split into its parts. Apart from the pinyin one, the
// benchmarks use one database, which Shared fills on first use. They ask for it before their timed
// loops and then just read, so the order in which they run does not change the data.
constexpr int kTags = 5000;

// Gives the same names on every platform: the output of mt19937 for a seed is fixed by the
// standard, and the plain remainder avoids the library's distributions, which are not.
std::vector<std::string> TagNames() {
  static const std::vector<std::string> han = {"项", "目", "管", "理", "工", "作", "学", "习", "生", "活", "重",
                                               "要", "紧", "急", "会", "议", "客", "户", "设", "计", "测", "试",
                                               "发", "布", "运", "维", "财", "务", "家", "庭", "健", "康"};
  static const std::vector<std::string> latin = {"ai", "api", "ui", "ops", "q3", "v2", "bug", "doc"};
  std::mt19937 rng(42);
  std::vector<std::string> out;
  for (int i = 0; i < kTags; ++i) {
    std::string name;
    // One name in five, 1,000 in all, starts with a Latin word.
    if (i % 5 == 0) name += latin[rng() % latin.size()];
    const int n = 2 + static_cast<int>(rng() % 3);
    for (int k = 0; k < n; ++k) name += han[rng() % han.size()];
    // The index after the last Chinese character makes each name unique, even when the same
    // characters are drawn twice.
    name += std::to_string(i);
    out.push_back(std::move(name));
  }
  return out;
}

struct Store {
  std::shared_ptr<sqlite::Db> db;
  std::shared_ptr<sqlite::TagRepo> repo;
};

Store& Shared() {
  // Declared before the store, so at exit it is destroyed after the database handle.
  static const bench::TempDir dir("tag-bench");
  static Store s = [] {
    bench::QuietStdLogger(tclog::LevelWarn);
    const base::Ctx ctx;
    Store st;
    st.db = bench::MigratedDb(ctx, dir.file("vostrel.db"));
    st.repo = std::make_shared<sqlite::TagRepo>(st.db);
    const auto names = TagNames();
    std::vector<std::string> used;
    for (size_t i = 0; i < names.size(); ++i) {
      auto t = st.repo->CreateTag(ctx, names[i], "");
      // Stamps a third of the tags as used, so the listing sorts a mix of used and unused ones.
      if (t && i % 3 == 0) used.push_back(t->UUID);
    }
    (void)st.repo->UpdateTagsLastUsed(ctx, used);
    return st;
  }();
  return s;
}

void BM_SearchTags(benchmark::State& state, const char* query) {
  auto& s = Shared();
  const base::Ctx ctx;
  size_t hits = 0;
  for (auto _ : state) {
    auto r = s.repo->SearchTags(ctx, query);
    if (!r) state.SkipWithError(r.error().message().c_str());
    // SkipWithError does not leave the loop body, so a failed result still gets here and counts as
    // 0 hits.
    hits = r ? r->size() : 0;
    benchmark::DoNotOptimize(r);
  }
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["tags"] = kTags;
}
// The first two queries spell 项目 by its initials and in full; both characters are in the name
// pool.
BENCHMARK_CAPTURE(BM_SearchTags, initials_xm, "xm")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchTags, full_xiangmu, "xiangmu")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchTags, chinese_guanli, "管理")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchTags, no_match_zzzz, "zzzz")->Unit(benchmark::kMillisecond);

// The ranking alone, without the table read.
void BM_RankOnly(benchmark::State& state) {
  auto& s = Shared();
  const base::Ctx ctx;
  auto tags = s.repo->ListTags(ctx).value();
  // The same query as initials_xm, so the difference between the two is mostly the table read.
  for (auto _ : state) benchmark::DoNotOptimize(sqlite::rankTagMatches(ctx, tags, "xm", 16));
}
BENCHMARK(BM_RankOnly)->Unit(benchmark::kMillisecond);

void BM_ListTags(benchmark::State& state) {
  auto& s = Shared();
  const base::Ctx ctx;
  for (auto _ : state) benchmark::DoNotOptimize(s.repo->ListTags(ctx));
}
BENCHMARK(BM_ListTags)->Unit(benchmark::kMillisecond);

void BM_PinyinProjectName(benchmark::State& state) {
  const base::Ctx ctx;
  for (auto _ : state)
    benchmark::DoNotOptimize(sqlite::pinyinProject(ctx, "AI项目管理工作计划", sqlite::PinyinStyle::Full));
}
BENCHMARK(BM_PinyinProjectName);

// The table read alone, for scale.
void BM_RawScan(benchmark::State& state) {
  auto& s = Shared();
  const base::Ctx ctx;
  for (auto _ : state) {
    size_t n = 0;
    (void)s.db->each(ctx, "SELECT uuid, name FROM tags ORDER BY name", {}, [&](const sqlite::Row& r) -> base::Status {
      // Column 1 is the name. Adding up the lengths makes the scan fetch the text of every row.
      n += r.text(1).size();
      return {};
    });
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_RawScan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
