/*
 * Turns a comma-separated list of source paths into a gtest filter. The constructor takes the flag
 * out of argv and keeps a pointer to its value; apply needs the tests registered, walks them all,
 * joins the names of those defined in the listed files with colons and sets the result as the
 * filter.
 */
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel::testing {

namespace {

constexpr std::string_view kFlag = "--test_files=";

// The compiler may have seen a source by an absolute or a relative path; both end in the
// path relative to the project.
bool definedIn(const char* file, const std::vector<std::string>& files) {
  if (!file) return false;
  const std::string path = std::filesystem::path(file).lexically_normal().generic_string();
  for (const std::string& f : files) {
    if (path == f) return true;
    // The slash check keeps a listed base/error_test.cpp from matching a path that ends in
    // database/error_test.cpp.
    if (path.size() > f.size() && path.ends_with(f) && path[path.size() - f.size() - 1] == '/') return true;
  }
  return false;
}

}  // namespace

TestFiles::TestFiles(int& argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with(kFlag)) {
      // Points into argv's own string, so nothing is copied; if the flag is repeated, the last one
      // wins.
      list_ = argv[i] + kFlag.size();
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
}

bool TestFiles::apply() const {
  if (!list_) return true;
  std::vector<std::string> files;
  for (std::string_view rest = list_; !rest.empty();) {
    const size_t comma = rest.find(',');
    // A comma at position 0 is an empty entry, as in "a,,b", and is skipped.
    if (comma != 0) files.emplace_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  std::string names;
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const ::testing::TestInfo& test = *suite.GetTestInfo(j);
      if (!definedIn(test.file(), files)) continue;
      if (!names.empty()) names += ':';
      names += test.test_suite_name();
      names += '.';
      names += test.name();
    }
  }
  if (names.empty()) {
    std::fprintf(stderr, "no test is defined in %s\n", list_);
    return false;
  }
  // "*" is gtest's default filter; any other value is left as it is.
  if (GTEST_FLAG_GET(filter) == "*") GTEST_FLAG_SET(filter, names);
  return true;
}

}  // namespace vostrel::testing
