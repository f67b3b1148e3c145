// One deterministic main for every test executable: fixed locale and time
// zone, so results never depend on the machine running them.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>

#include "tests/support/test_files.h"

int main(int argc, char** argv) {
  if (!std::getenv("TZ")) setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  std::setlocale(LC_ALL, "C.UTF-8");
  const vostrel::testing::TestFiles files(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  if (!files.apply()) return 1;
  return RUN_ALL_TESTS();
}
