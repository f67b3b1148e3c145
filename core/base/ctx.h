// The request context passed first to every core operation: values (the
// logging trace among them), cancellation and a deadline. Immutable and cheap
// to copy; derive a child to add anything.
#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/error.h"

namespace vostrel::base {

class CancelState;

class Ctx {
 public:
  using Clock = std::chrono::steady_clock;
  using CancelFunc = std::function<void()>;

  // The empty root context: no values, never cancelled.
  Ctx() = default;
  static Ctx Background() { return {}; }

  // A child that carries `value` under `key`; lookups see the nearest key.
  [[nodiscard]] Ctx withValue(std::string key, std::any value) const;
  // The value under `key`, or null.
  [[nodiscard]] const std::any* value(std::string_view key) const;
  template <class T>
  [[nodiscard]] const T* valueAs(std::string_view key) const {
    const std::any* v = value(key);
    return v ? std::any_cast<T>(v) : nullptr;
  }

  // A child cancelled by the returned function or when this context is.
  [[nodiscard]] std::pair<Ctx, CancelFunc> withCancel() const;
  // A child that is also done at the deadline (the earlier of it and ours).
  [[nodiscard]] std::pair<Ctx, CancelFunc> withDeadline(Clock::time_point deadline) const;
  [[nodiscard]] std::pair<Ctx, CancelFunc> withTimeout(Clock::duration timeout) const {
    return withDeadline(Clock::now() + timeout);
  }
  // Keeps the values, drops cancellation and deadline (background work that
  // must outlive the request).
  [[nodiscard]] Ctx withoutCancel() const;

  // Cancelled, or past its deadline. Cheap enough to poll in loops.
  [[nodiscard]] bool done() const;
  // ErrCanceled or ErrDeadlineExceeded once done, else nothing.
  [[nodiscard]] std::optional<Error> err() const;
  [[nodiscard]] std::optional<Clock::time_point> deadline() const;
  // Waits until done or `timeout` passed; true when done.
  bool waitFor(Clock::duration timeout) const;

 private:
  struct Node;
  std::shared_ptr<const Node> node_;
  std::shared_ptr<CancelState> cancel_;
};

}  // namespace vostrel::base
