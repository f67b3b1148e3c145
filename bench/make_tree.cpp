// Writes the benchmarks' user tree into a new database file, for the tool's
// and the window's runs from outside (bench/compare_taskwarrior), and prints
// what a run needs to find its way in it as one JSON line.
//
//   bench_make_tree <tasks> <path> [seed] [--comments N] [--dependencies N]
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bench/support/user_tree.h"

int main(int argc, char** argv) {
  using namespace vostrel;
  const char* usage = "usage: bench_make_tree <tasks> <path> [seed] [--comments N] [--dependencies N]\n";
  std::vector<std::string> plain;
  int64_t comments = 0, dependencies = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--comments" || a == "--dependencies") && i + 1 < argc) {
      (a == "--comments" ? comments : dependencies) = std::strtoll(argv[++i], nullptr, 10);
    } else {
      plain.push_back(a);
    }
  }
  if (plain.size() < 2 || plain.size() > 3) {
    fmt::print(stderr, "{}", usage);
    return 2;
  }
  const int64_t tasks = std::strtoll(plain[0].c_str(), nullptr, 10);
  const std::string path = plain[1];
  const uint32_t seed = plain.size() == 3 ? static_cast<uint32_t>(std::strtoul(plain[2].c_str(), nullptr, 10)) : 74;
  std::error_code ec;
  if (tasks < 100 || comments < 0 || dependencies < 0 || dependencies > tasks - 3 ||
      std::filesystem::exists(path, ec)) {
    fmt::print(stderr,
               "bench_make_tree: want at least 100 tasks, at most three fewer dependencies than tasks and a path "
               "that does not exist yet\n");
    return 2;
  }
  bench::QuietStdLogger(tclog::LevelWarn);
  const bench::UserTree tree = bench::WriteUserTree(path, tasks, seed, comments, dependencies);
  fmt::print(
      "{{\"tasks\":{},\"inbox\":\"{}\",\"leafNumber\":{},\"leafUuid\":\"{}\",\"moduleUuid\":\"{}\","
      "\"searchWord\":\"{}\",\"taggedTasks\":{},\"dueLeaves\":{},\"deepest\":{},\"otherLeaves\":[{}]}}\n",
      tree.tasks, tree.inbox, tree.leafNumber, tree.leafUuid, tree.moduleUuid, tree.searchWord, tree.taggedTasks,
      tree.dueLeaves, tree.deepest, fmt::join(tree.otherLeaves, ","));
  return 0;
}
