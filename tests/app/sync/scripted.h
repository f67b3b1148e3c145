#pragma once

#include <gtest/gtest.h>

#include <deque>

#include "app/support/future.h"

namespace vostrel::testing {

// A core operation answered by the test: each call opens a promise, settled in call order.
template <class T>
struct Scripted {
  std::deque<app::Promise<T>> open;
  int calls = 0;
  app::Future<T> next() {
    ++calls;
    open.emplace_back();
    return open.back().future();
  }
  void answer(app::Result<T> r) {
    ASSERT_FALSE(open.empty());
    app::Promise<T> p = open.front();
    open.pop_front();
    p.settle(std::move(r));
  }
};

}  // namespace vostrel::testing
