#pragma once

#include <QCoreApplication>
#include <QThreadPool>

#include <memory>
#include <type_traits>
#include <utility>

#include "app/support/background_pool.h"

namespace vostrel::app {

// Values of megabytes (a long description's texts, its change-log entries) take milliseconds to
// free: a pool thread frees them. Without an application or its pool they are freed here.
template <class T>
void freeOffThread(T&& value) {
  QThreadPool* pool = backgroundPool();
  if (!pool) return;
  auto held = std::make_shared<std::decay_t<T>>(std::forward<T>(value));
  pool->start([held]() mutable { held.reset(); });
}

// Shared, and freed on a pool thread by whichever holder lets go of it last.
template <class T>
std::shared_ptr<const T> sharedFreedOffThread(T value) {
  return std::shared_ptr<const T>(new T(std::move(value)), [](const T* p) {
    QThreadPool* pool = backgroundPool();
    if (pool) {
      pool->start([p] { delete p; });
    } else {
      delete p;
    }
  });
}

}  // namespace vostrel::app
