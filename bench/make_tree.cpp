// Writes the benchmarks' user tree into a new database file, for the tool's
// and the window's runs from outside (bench/compare_taskwarrior), and prints
// what a run needs to find its way in it as one JSON line.
//
//   bench_make_tree <tasks> <path> [seed]
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/bench_support.h"
#include "bench/support/user_tree.h"

int main(int argc, char** argv) {
  using namespace vostrel;
  if (argc < 3 || argc > 4) {
    fmt::print(stderr, "usage: bench_make_tree <tasks> <path> [seed]\n");
    return 2;
  }
  const int64_t tasks = std::strtoll(argv[1], nullptr, 10);
  const std::string path = argv[2];
  const uint32_t seed = argc == 4 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 74;
  std::error_code ec;
  if (tasks < 100 || std::filesystem::exists(path, ec)) {
    fmt::print(stderr, "bench_make_tree: want at least 100 tasks and a path that does not exist yet\n");
    return 2;
  }
  bench::QuietStdLogger(tclog::LevelWarn);
  const bench::UserTree tree = bench::WriteUserTree(path, tasks, seed);
  fmt::print(
      "{{\"tasks\":{},\"inbox\":\"{}\",\"leafNumber\":{},\"leafUuid\":\"{}\",\"moduleUuid\":\"{}\","
      "\"searchWord\":\"{}\",\"taggedTasks\":{},\"dueLeaves\":{},\"deepest\":{},\"otherLeaves\":[{}]}}\n",
      tree.tasks, tree.inbox, tree.leafNumber, tree.leafUuid, tree.moduleUuid, tree.searchWord, tree.taggedTasks,
      tree.dueLeaves, tree.deepest, fmt::join(tree.otherLeaves, ","));
  return 0;
}
