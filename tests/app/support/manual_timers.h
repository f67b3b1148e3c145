/*
 * Lets tests drive timers by hand: start() files each callback under a growing sequence number
 * with its due time, and advance() runs those that fall due. The returned handle removes its entry
 * when cancelled or destroyed, so a caller must keep it for the timer to fire. Handles watch a
 * flag owned by the clock, which lets them outlive it.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "app/support/timers.h"

namespace vostrel::testing {

// A clock that moves only when the test says so; due timers fire in time order on advance().
class ManualTimers final : public app::Timers {
 public:
  std::int64_t nowMs() const override { return now_.load(); }

  std::unique_ptr<app::TimerHandle> start(std::int64_t delayMs, std::function<void()> fire) override {
    std::uint64_t seq = next_++;
    pending_[seq] = Entry{now_.load() + (delayMs < 0 ? 0 : delayMs), std::move(fire)};
    return std::make_unique<Handle>(this, seq, alive_);
  }

  // Moves the clock forward, firing every timer that falls due on the way.
  void advance(std::int64_t ms) {
    std::int64_t target = now_.load() + ms;
    for (;;) {
      auto due = pending_.end();
      for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        // The strict < keeps the lower sequence number on equal times, so timers due together fire
        // in the order they were started.
        if (it->second.at <= target && (due == pending_.end() || it->second.at < due->second.at)) due = it;
      }
      if (due == pending_.end()) break;
      if (due->second.at > now_.load()) now_.store(due->second.at);
      // Taken out and erased before the call, because the callback may start or cancel timers; the
      // loop then searches the map afresh.
      auto fire = std::move(due->second.fire);
      pending_.erase(due);
      fire();
    }
    now_.store(target);
  }

  size_t pending() const { return pending_.size(); }

 private:
  struct Entry {
    std::int64_t at;
    std::function<void()> fire;
  };
  class Handle final : public app::TimerHandle {
   public:
    Handle(ManualTimers* owner, std::uint64_t seq, std::weak_ptr<bool> alive)
        : owner_(owner), seq_(seq), alive_(std::move(alive)) {}
    ~Handle() override { cancel(); }
    void cancel() override {
      if (!alive_.expired()) owner_->pending_.erase(seq_);
    }

   private:
    ManualTimers* owner_;
    std::uint64_t seq_;
    std::weak_ptr<bool> alive_;
  };

  std::atomic<std::int64_t> now_{1'000'000};
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, Entry> pending_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vostrel::testing
