/*
 * Keeps a context as two shared parts: an immutable linked list of values and a cancellation
 * state. Deriving a child copies the context and replaces one part, leaving the parent untouched.
 * Cancellation travels down from a state to the children it has adopted, while a deadline is
 * copied into the child when it is made and compared with the clock on demand, so no timer is
 * involved.
 */
#include "core/base/ctx.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace vostrel::base {

// One key and value. Nodes are never changed once linked, so many contexts can share the same tail
// without a lock.
struct Ctx::Node {
  std::string key;
  std::any value;
  std::shared_ptr<const Node> parent;
};

class CancelState : public std::enable_shared_from_this<CancelState> {
 public:
  explicit CancelState(std::optional<Ctx::Clock::time_point> deadline) : deadline_(deadline) {}

  void cancel(const ErrorKind& reason) {
    std::vector<std::weak_ptr<CancelState>> children;
    {
      std::lock_guard lock(mu_);
      // The first cancellation wins; later calls keep its reason and do not visit the children
      // again.
      if (cancelled_.load()) return;
      reason_ = &reason;
      cancelled_.store(true);
      children.swap(children_);
    }
    // The flag was set under the mutex, so a waiter cannot test it and then miss this wake-up.
    // Children are cancelled after unlocking, which means no two states' mutexes are held
    // together.
    cv_.notify_all();
    for (auto& w : children)
      if (auto c = w.lock()) c->cancel(reason);
  }

  // Links a child; a child of an already cancelled parent starts cancelled.
  void adopt(const std::shared_ptr<CancelState>& child) {
    const ErrorKind* reason = nullptr;
    {
      std::lock_guard lock(mu_);
      if (cancelled_.load()) {
        reason = reason_;
      } else {
        // Drops the entries of children that are gone, so a long-lived parent does not gather one
        // for each past request.
        std::erase_if(children_, [](const auto& w) { return w.expired(); });
        children_.push_back(child);
      }
    }
    if (reason) child->cancel(*reason);
  }

  bool done() const {
    if (cancelled_.load(std::memory_order_acquire)) return true;
    return deadline_ && Ctx::Clock::now() >= *deadline_;
  }

  std::optional<Error> err() const {
    // Cancellation is tested before the deadline, so a context that is both reports the reason it
    // was cancelled with.
    if (cancelled_.load(std::memory_order_acquire)) {
      std::lock_guard lock(mu_);
      return (*reason_)();
    }
    if (deadline_ && Ctx::Clock::now() >= *deadline_) return ErrDeadlineExceeded();
    return std::nullopt;
  }

  bool waitFor(Ctx::Clock::duration timeout) const {
    auto until = Ctx::Clock::now() + timeout;
    // Nothing signals the condition variable when a deadline passes, so the wait itself must end
    // there.
    if (deadline_) until = std::min(until, *deadline_);
    std::unique_lock lock(mu_);
    cv_.wait_until(lock, until, [&] { return cancelled_.load(); });
    return done();
  }

  std::optional<Ctx::Clock::time_point> deadline() const { return deadline_; }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::atomic<bool> cancelled_{false};
  const ErrorKind* reason_ = nullptr;
  std::optional<Ctx::Clock::time_point> deadline_;
  std::vector<std::weak_ptr<CancelState>> children_;
};

Ctx Ctx::withValue(std::string key, std::any value) const {
  Ctx c = *this;
  c.node_ = std::make_shared<const Node>(Node{std::move(key), std::move(value), node_});
  return c;
}

const std::any* Ctx::value(std::string_view key) const {
  // Walks from the newest value to the oldest, which is how a child's value hides its parent's
  // under the same key.
  for (const Node* n = node_.get(); n; n = n->parent.get())
    if (n->key == key) return &n->value;
  return nullptr;
}

std::pair<Ctx, Ctx::CancelFunc> Ctx::withCancel() const {
  // The largest time point stands for no deadline of its own; a deadline of the parent still
  // applies.
  return withDeadline(Clock::time_point::max());
}

std::pair<Ctx, Ctx::CancelFunc> Ctx::withDeadline(Clock::time_point deadline) const {
  std::optional<Clock::time_point> dl;
  if (deadline != Clock::time_point::max()) dl = deadline;
  // With 5 s left on the parent, a child asking for 10 s gets the parent's 5 s.
  if (cancel_ && cancel_->deadline() && (!dl || *cancel_->deadline() < *dl)) dl = cancel_->deadline();
  auto state = std::make_shared<CancelState>(dl);
  if (cancel_) cancel_->adopt(state);
  Ctx c = *this;
  c.cancel_ = state;
  // Held weakly, so a kept cancel function does not keep the state alive, and calling it after the
  // contexts are gone does nothing.
  std::weak_ptr<CancelState> weak = state;
  return {c, [weak] {
            if (auto s = weak.lock()) s->cancel(ErrCanceled);
          }};
}

Ctx Ctx::withoutCancel() const {
  Ctx c = *this;
  c.cancel_.reset();
  return c;
}

bool Ctx::done() const { return cancel_ && cancel_->done(); }

std::optional<Error> Ctx::err() const {
  if (!cancel_) return std::nullopt;
  return cancel_->err();
}

std::optional<Ctx::Clock::time_point> Ctx::deadline() const {
  if (!cancel_) return std::nullopt;
  return cancel_->deadline();
}

bool Ctx::waitFor(Clock::duration timeout) const {
  if (!cancel_) {
    // Nothing can cancel a background context: just let the time pass. Never destroyed: background
    // threads still wait here while the process exits.
    static std::mutex& mu = *new std::mutex;
    static std::condition_variable& cv = *new std::condition_variable;
    std::unique_lock lock(mu);
    // The predicate is always false, so a spurious wake-up does not cut the wait short.
    cv.wait_for(lock, timeout, [] { return false; });
    return false;
  }
  return cancel_->waitFor(timeout);
}

}  // namespace vostrel::base
