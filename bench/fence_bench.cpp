// The content fence on its hot path: every chat text and every model reply is
// checked, up to 32,768 code points, against the baseline or a large list.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "core/fence/fence.h"

namespace vostrel::fence {
namespace {

// 32,768 code points of Chinese text with separators and a few hits.
std::string LongText() {
  const std::string piece = "今天下午三点开会讨论项目进度，记得带上电脑·报告。";
  std::string out;
  size_t runes = 0;
  while (runes + 25 <= kMaxCheckedRunes) {
    out += piece;
    runes += 25;
  }
  return out + "赌博";
}

std::vector<Rule> ManyRules(int n) {
  std::vector<Rule> rules;
  for (int i = 0; i < n; ++i) {
    std::string word;
    for (int k = 0, v = i; k < 4; ++k, v /= 37) word += std::string("一二三四五六七八九十百千万亿甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉戌亥天地人")
                                                        .substr(static_cast<size_t>(v % 37) * 3, 3);
    rules.push_back({fmt::format("r{}", i), word, "test", i % 10 ? "flag" : "block", "literal"});
  }
  return rules;
}

void BM_CheckBaseline(benchmark::State& state) {
  auto list = LoadEmbedded();
  Guard g;
  g.Swap(&*list);
  const std::string text = LongText();
  for (auto _ : state) benchmark::DoNotOptimize(g.Check(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CheckBaseline)->Unit(benchmark::kMillisecond);

void BM_CheckTenThousandRules(benchmark::State& state) {
  WordList list{.Version = "2027-01-01T00:00:00Z", .Rules = ManyRules(10000), .Allow = EmbeddedAllow(), .Source = "bench"};
  Guard g;
  g.Swap(&list);
  const std::string text = LongText();
  for (auto _ : state) benchmark::DoNotOptimize(g.Check(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CheckTenThousandRules)->Unit(benchmark::kMillisecond);

void BM_BuildMatcher(benchmark::State& state) {
  const auto rules = ManyRules(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(Matcher(rules).NodeCount());
}
BENCHMARK(BM_BuildMatcher)->Arg(89)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vostrel::fence

BENCHMARK_MAIN();
