#pragma once
// A test program holds the tests of many folders; ctest runs one folder by naming its
// source files (--test_files=tests/core/base/error_test.cpp,...).

namespace vostrel::testing {

// Takes --test_files=<paths> out of argv (before InitGoogleTest) and, once the tests are
// registered, narrows the run to the tests defined in those files. An explicit
// --gtest_filter wins. Returns false, with a message, when the files define no test, so a
// folder that lost its tests fails instead of passing empty.
class TestFiles {
 public:
  TestFiles(int& argc, char** argv);
  [[nodiscard]] bool apply() const;

 private:
  const char* list_ = nullptr;
};

}  // namespace vostrel::testing
