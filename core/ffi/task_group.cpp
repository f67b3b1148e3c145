/*
 * Runs tasks on detached threads and tracks them by a count and a map of cancel functions under
 * mu_, which the waiting methods watch until the count is zero.
 */
#include "core/ffi/task_group.h"

#include <thread>
#include <vector>

namespace vostrel::ffi {

TaskGroup::TaskGroup() = default;

TaskGroup::~TaskGroup() {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return running_ == 0; });
}

bool TaskGroup::Go(const base::Ctx& ctx, std::function<void(const base::Ctx&)> fn) {
  auto [taskCtx, cancel] = ctx.withoutCancel().withCancel();
  uint64_t id = 0;
  {
    // Registered before the thread starts, so that a Drain in between already counts and cancels
    // the task.
    std::lock_guard lk(mu_);
    if (draining_) return false;
    id = ++nextID_;
    cancels_.emplace(id, cancel);
    ++running_;
  }
  std::thread([this, id, taskCtx = std::move(taskCtx), fn = std::move(fn)] {
    fn(taskCtx);
    std::lock_guard lk(mu_);
    cancels_.erase(id);
    --running_;
    // Notified while mu_ is held, so a waiting destructor cannot go on and destroy cv_ during the
    // call.
    cv_.notify_all();
  }).detach();
  return true;
}

bool TaskGroup::Drain(std::chrono::milliseconds bound) {
  std::vector<base::Ctx::CancelFunc> cancels;
  {
    std::lock_guard lk(mu_);
    draining_ = true;
    for (auto& [id, c] : cancels_) cancels.push_back(c);
  }
  // Called without mu_, which an ending task needs to remove its entry.
  for (auto& c : cancels) c();
  std::unique_lock lk(mu_);
  const bool empty = cv_.wait_for(lk, bound, [&] { return running_ == 0; });
  draining_ = false;
  return empty;
}

bool TaskGroup::Wait(std::chrono::milliseconds bound) {
  std::unique_lock lk(mu_);
  return cv_.wait_for(lk, bound, [&] { return running_ == 0; });
}

int64_t TaskGroup::Running() const {
  std::lock_guard lk(mu_);
  return running_;
}

}  // namespace vostrel::ffi
