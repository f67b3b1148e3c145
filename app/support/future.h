#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/support/core_error.h"

// A single-threaded promise/future pair for work that completes later on the interface's event
// loop. A future has at most one continuation, which runs when the result arrives (at once when
// it is already there).
namespace vostrel::app {

// Where an exception that escapes a continuation goes (the interface's uncaught-error hook).
using UncaughtErrorHook = std::function<void(std::string_view what)>;
void setUncaughtErrorHook(UncaughtErrorHook hook);
void reportUncaughtError(std::string_view what);

namespace detail {
template <class T>
struct FutureState {
  std::optional<Result<T>> result;
  std::function<void(const Result<T>&)> continuation;
};
void runGuarded(const std::function<void()>& f);
}  // namespace detail

template <class T>
class Future;

namespace detail {
template <class X>
struct FutureValue;
template <class V>
struct FutureValue<Future<V>> {
  using type = V;
};
}  // namespace detail

template <class T>
class Promise {
 public:
  Promise() : state_(std::make_shared<detail::FutureState<T>>()) {}

  Future<T> future() const { return Future<T>(state_); }
  bool settled() const { return state_->result.has_value(); }

  void settle(Result<T> result) const {
    if (state_->result) return;
    state_->result = std::move(result);
    if (auto next = std::exchange(state_->continuation, nullptr)) {
      detail::runGuarded([&] { next(*state_->result); });
    }
  }
  void resolve(T value) const { settle(Result<T>(std::move(value))); }
  void reject(CoreError error) const { settle(std::unexpected(std::move(error))); }

 private:
  std::shared_ptr<detail::FutureState<T>> state_;
};

template <class T>
class Future {
 public:
  Future() : state_(std::make_shared<detail::FutureState<T>>()) {}

  static Future done(Result<T> result) {
    Promise<T> p;
    p.settle(std::move(result));
    return p.future();
  }

  bool ready() const { return state_->result.has_value(); }
  // Only meaningful when ready().
  const Result<T>& result() const { return *state_->result; }

  void then(std::function<void(const Result<T>&)> next) {
    if (state_->result) {
      detail::runGuarded([&] { next(*state_->result); });
    } else {
      state_->continuation = std::move(next);
    }
  }

  // Turns the value into another one; an error passes through.
  template <class F>
  auto map(F f) -> Future<typename std::invoke_result_t<F, const T&>::value_type> {
    using U = typename std::invoke_result_t<F, const T&>::value_type;
    Promise<U> out;
    then([out, f = std::move(f)](const Result<T>& r) {
      if (!r) {
        out.reject(r.error());
      } else {
        out.settle(f(*r));
      }
    });
    return out.future();
  }

  // Chains another asynchronous step on the value; an error passes through.
  template <class F>
  auto andThen(F f) -> std::invoke_result_t<F, const T&> {
    using Next = std::invoke_result_t<F, const T&>;
    using V = typename detail::FutureValue<Next>::type;
    Promise<V> out;
    then([out, f = std::move(f)](const Result<T>& r) {
      if (!r) {
        out.reject(r.error());
        return;
      }
      Next next = f(*r);
      next.then([out](const Result<V>& v) { out.settle(v); });
    });
    return out.future();
  }

  // Turns an error into a result; a value passes through.
  template <class F>
  Future<T> recover(F f) {
    Promise<T> out;
    then([out, f = std::move(f)](const Result<T>& r) { out.settle(r ? r : Result<T>(f(r.error()))); });
    return out.future();
  }

 private:
  friend class Promise<T>;
  explicit Future(std::shared_ptr<detail::FutureState<T>> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::FutureState<T>> state_;
};

// A result several callers await: each `then` gets its own continuation, run in the order they
// were added (at once when the result is already there). Made from a promise or a future.
template <class T>
class SharedFuture {
 public:
  SharedFuture() : state_(std::make_shared<State>()) {}
  explicit SharedFuture(Future<T> source) : state_(std::make_shared<State>()) {
    source.then([state = state_](const Result<T>& r) { settleState(*state, r); });
  }

  bool ready() const { return state_->result.has_value(); }
  // Only meaningful when ready().
  const Result<T>& result() const { return *state_->result; }

  void then(std::function<void(const Result<T>&)> next) const {
    if (state_->result) {
      detail::runGuarded([&] { next(*state_->result); });
    } else {
      state_->continuations.push_back(std::move(next));
    }
  }
  // A plain future of the same result, for one more awaiting caller.
  Future<T> future() const {
    Promise<T> p;
    then([p](const Result<T>& r) { p.settle(r); });
    return p.future();
  }

 private:
  struct State {
    std::optional<Result<T>> result;
    std::vector<std::function<void(const Result<T>&)>> continuations;
  };
  static void settleState(State& s, const Result<T>& r) {
    if (s.result) return;
    s.result = r;
    auto waiting = std::exchange(s.continuations, {});
    for (auto& next : waiting) detail::runGuarded([&] { next(*s.result); });
  }
  std::shared_ptr<State> state_;
};

}  // namespace vostrel::app
