/*
 * Holds the one process-wide hook for uncaught errors and the guard that runs continuations, so an
 * exception in one is reported and does not unwind into the code that settled the promise.
 */
#include "app/support/future.h"

#include <cstdio>
#include <exception>
#include <string>

namespace vostrel::app {
namespace {
UncaughtErrorHook& hook() {
  static UncaughtErrorHook h;
  return h;
}
}  // namespace

void setUncaughtErrorHook(UncaughtErrorHook h) {
  hook() = std::move(h);
}

void reportUncaughtError(std::string_view what) {
  if (hook()) {
    hook()(what);
  } else {
    // The view need not end in a zero byte, so its length is passed along.
    std::fprintf(stderr, "uncaught error: %.*s\n", static_cast<int>(what.size()), what.data());
  }
}

namespace detail {
void runGuarded(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    reportUncaughtError(e.what());
  } catch (...) {
    reportUncaughtError("unknown exception");
  }
}
}  // namespace detail

}  // namespace vostrel::app
