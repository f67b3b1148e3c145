/*
 * Turns bursts of requests into single pushes: Request restarts a timer, fire claims the run when
 * it expires, and runLoop pushes on a background task until no request is left over. mu_ guards
 * the shared state but is not held during a push. Callbacks hold the scheduler weakly, so it must
 * be owned by a shared_ptr.
 */
#include "core/sync/cloud_push.h"

#include <thread>

#include "core/tclog/tclog.h"

namespace vostrel::sync {

namespace {

class ThreadTimer final : public CloudTimer {
 public:
  ThreadTimer(std::chrono::milliseconds d, std::function<void()> fn) {
    auto [c, cancel] = base::Ctx::Background().withCancel();
    cancel_ = cancel;
    std::thread([c = c, d, fn = std::move(fn)] {
      if (!c.waitFor(d)) fn();
    }).detach();
  }
  bool Stop() override {
    cancel_();
    return true;
  }

 private:
  base::Ctx::CancelFunc cancel_;
};

}  // namespace

std::shared_ptr<CloudTimer> SystemAfterFunc(std::chrono::milliseconds d, std::function<void()> fn) {
  return std::make_shared<ThreadTimer>(d, std::move(fn));
}

CloudPushScheduler::CloudPushScheduler(RunFn run, std::chrono::milliseconds window, AfterFunc afterFunc,
                                       SpawnTask spawn)
    : run_(std::move(run)), window_(window), afterFunc_(std::move(afterFunc)), spawn_(std::move(spawn)) {}

void CloudPushScheduler::Request(const base::Ctx& ctx) {
  std::lock_guard lock(mu_);
  if (stopped_) return;
  if (running_) {
    trailing_ = true;
    return;
  }
  if (timer_) timer_->Stop();
  // Stopping a timer cannot recall a callback already under way. Numbers settle it: callback 1
  // arriving when gen_ is 2 does nothing in fire.
  const uint64_t gen = ++gen_;
  std::weak_ptr<CloudPushScheduler> weak = weak_from_this();
  const base::Ctx keep = ctx.withoutCancel();
  timer_ = afterFunc_(window_, [weak, keep, gen] {
    if (auto self = weak.lock()) self->fire(keep, gen);
  });
}

void CloudPushScheduler::fire(const base::Ctx& ctx, uint64_t generation) {
  std::unique_lock lock(mu_);
  if (generation != gen_) return;
  timer_.reset();
  if (stopped_) return;
  running_ = true;
  trailing_ = false;
  ++inFlight_;
  // A spawner that runs the body at once would otherwise block on mu_ in runLoop.
  lock.unlock();
  std::weak_ptr<CloudPushScheduler> weak = weak_from_this();
  auto body = [weak](const base::Ctx& c) {
    if (auto self = weak.lock()) self->runLoop(c);
  };
  if (!spawn_ || !spawn_(ctx, body)) {
    lock.lock();
    running_ = false;
    --inFlight_;
    idle_.notify_all();
  }
}

void CloudPushScheduler::runLoop(const base::Ctx& ctx) {
  // The edit's request has ended; its push must not be cut short with it.
  const base::Ctx keep = ctx.withoutCancel();
  for (;;) {
    if (auto st = run_(keep); !st)
      tclog::WithContext(keep).Warn("cloud push after local change failed", "error", st.error());
    // Under this lock a request either shows up as trailing or finds running_ false and arms a
    // timer; none is lost between.
    std::lock_guard lock(mu_);
    if (trailing_ && !stopped_) {
      trailing_ = false;
      continue;
    }
    running_ = false;
    --inFlight_;
    idle_.notify_all();
    return;
  }
}

void CloudPushScheduler::Stop(const base::Ctx&) {
  std::unique_lock lock(mu_);
  stopped_ = true;
  if (timer_) timer_->Stop();
  timer_.reset();
  // Waits for the current run, so calling Stop from inside run_ would never return.
  idle_.wait(lock, [&] { return inFlight_ == 0; });
}

}  // namespace vostrel::sync
