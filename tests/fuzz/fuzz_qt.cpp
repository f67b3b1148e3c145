/*
 * Creates the process's QApplication once and deletes it on request.
 */
#include <QApplication>

#include "tests/fuzz/fuzz_support.h"

namespace vostrel::fuzz {

void EnsureQtApp() {
  if (QCoreApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps using argc and argv, so they must outlive this call.
  static int argc = 1;
  static char name[] = "vostrel-fuzz";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

void CloseQtApp() {
  delete QCoreApplication::instance();
}

}  // namespace vostrel::fuzz
