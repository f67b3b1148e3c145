// The deterministic main of the interface's tests: fixed locale and time zone, the offscreen
// platform and one pinned font.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

#include <clocale>
#include <cstdlib>
#include <ctime>

#include "tests/support/test_files.h"

int main(int argc, char** argv) {
  if (!std::getenv("TZ")) setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  std::setlocale(LC_ALL, "C.UTF-8");
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const vostrel::testing::TestFiles files(argc, argv);
  QApplication app(argc, argv);
  QApplication::setFont(QFont("Noto Sans CJK SC", 10));
  ::testing::InitGoogleTest(&argc, argv);
  if (!files.apply()) return 1;
  return RUN_ALL_TESTS();
}
