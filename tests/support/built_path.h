// Where this build's programs, libraries and test data lie, for tests that load or run them.
// The build hands each path relative to the folder of the test program (vostrel_test_path in
// tests/CMakeLists.txt): an absolute path in a compile's definitions made the compile differ by
// clone folder and kept the compiler cache from serving a clone elsewhere.
#pragma once

#include <filesystem>
#include <string>

namespace vostrel::testing {

// `relative` (as the build gave it) from the folder of the running program.
inline std::string BuiltPath(const char* relative) {
  static const std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  return (dir / relative).lexically_normal().string();
}

}  // namespace vostrel::testing
