#include "app/support/background_pool.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <atomic>
#include <mutex>

namespace vostrel::app {

namespace {

Q_GLOBAL_STATIC(QThreadPool, pool)
std::atomic<bool> drained{false};
std::once_flag drainAtExit;

}  // namespace

QThreadPool* backgroundPool() {
  if (!QCoreApplication::instance() || drained.load()) return nullptr;
  // Its jobs end by posting to the application: they finish while it still stands, as Qt's own
  // pool's do.
  std::call_once(drainAtExit, [] {
    qAddPostRoutine([] {
      drained.store(true);
      pool()->waitForDone();
    });
  });
  return pool();
}

}  // namespace vostrel::app
