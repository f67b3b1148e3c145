/*
 * Hands the process arguments to the runner and returns its exit code.
 */
#include "runner/runner.h"

int main(int argc, char** argv) {
  return vostrel::runner::runDesktopApp(argc, argv);
}
