// Background tasks the core starts on behalf of a request (asynchronous RPC
// methods, background writes): each runs on its own thread with a context the
// group can cancel, and shut-down drains the group before any database closes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "core/base/ctx.h"

namespace vostrel::ffi {

class TaskGroup {
 public:
  TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  // Waits for every task still running.
  ~TaskGroup();

  // Runs `fn` on a new thread with a context that keeps the values of `ctx`
  // and is cancelled by Drain. Refused (false, `fn` not run) while draining.
  bool Go(const base::Ctx& ctx, std::function<void(const base::Ctx&)> fn);

  // Cancels the running tasks and waits up to `bound` for them to end; true
  // when none is left. Later Go calls are accepted again.
  bool Drain(std::chrono::milliseconds bound);

  // Waits up to `bound` for the running tasks to end without cancelling them; true when none is left.
  bool Wait(std::chrono::milliseconds bound);

  [[nodiscard]] int64_t Running() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int64_t running_ = 0;
  bool draining_ = false;
  uint64_t nextID_ = 0;
  std::map<uint64_t, base::Ctx::CancelFunc> cancels_;
};

}  // namespace vostrel::ffi
