// The debounced upload after local edits: requests within a short window
// become one push-only run, never two at once, with one trailing run when
// requests came during a push.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/service/ports.h"

namespace vostrel::sync {

class CloudTimer {
 public:
  virtual ~CloudTimer() = default;
  virtual bool Stop() = 0;
};
// (duration, callback) -> a one-shot timer that runs the callback once on a
// task of its own after the duration.
using AfterFunc = std::function<std::shared_ptr<CloudTimer>(std::chrono::milliseconds, std::function<void()>)>;
// Runs `fn` on a background task; false when refused (the owner is closing).
using SpawnTask = std::function<bool(const base::Ctx&, std::function<void(const base::Ctx&)>)>;

class CloudPushScheduler final : public service::CloudPushRequestor,
                                 public std::enable_shared_from_this<CloudPushScheduler> {
 public:
  using RunFn = std::function<base::Status(const base::Ctx&)>;
  CloudPushScheduler(RunFn run, std::chrono::milliseconds window, AfterFunc afterFunc, SpawnTask spawn);

  void Request(const base::Ctx& ctx) override;
  // Final: a push in progress ends its current run, no trailing run follows.
  void Stop(const base::Ctx& ctx);

 private:
  void fire(const base::Ctx& ctx, uint64_t generation);
  void runLoop(const base::Ctx& ctx);

  RunFn run_;
  std::chrono::milliseconds window_;
  AfterFunc afterFunc_;
  SpawnTask spawn_;
  std::mutex mu_;
  std::condition_variable idle_;
  std::shared_ptr<CloudTimer> timer_;
  uint64_t gen_ = 0;
  bool running_ = false;
  bool trailing_ = false;
  bool stopped_ = false;
  int64_t inFlight_ = 0;
};

// The system's one-shot timer: a thread that waits, unless stopped first.
[[nodiscard]] std::shared_ptr<CloudTimer> SystemAfterFunc(std::chrono::milliseconds d, std::function<void()> fn);

}  // namespace vostrel::sync
