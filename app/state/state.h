#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>

#include "app/support/future.h"

// The interface's shared state: observable values, providers that load from the core, and the
// container that owns them. Everything lives on the interface thread.
namespace vostrel::app {

// The signal half of every observable thing; templates cannot carry Q_OBJECT.
class StateNode : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 signals:
  void changed();
};

// A value that tells its watchers when it changes; a set with an equal value stays silent.
template <class T>
class Observable : public StateNode {
 public:
  explicit Observable(T initial = T{}, QObject* parent = nullptr) : StateNode(parent), value_(std::move(initial)) {}

  const T& value() const { return value_; }
  void set(T next) {
    if (notifiesEverySet() || !(next == value_)) {
      value_ = std::move(next);
      emit changed();
    } else {
      value_ = std::move(next);
    }
  }
  template <class F>
  void update(F f) {
    T next = value_;
    f(next);
    set(std::move(next));
  }

 protected:
  virtual bool notifiesEverySet() const { return false; }

 private:
  T value_;
};

// A value whose every set notifies, equal or not (requests that fire again with the same value).
template <class T>
class AlwaysNotify final : public Observable<T> {
 public:
  using Observable<T>::Observable;

 protected:
  bool notifiesEverySet() const override { return true; }
};

// A holder of an immutable state struct; subclasses change it only through setState.
template <class S>
class Notifier : public StateNode {
 public:
  explicit Notifier(S initial = S{}, QObject* parent = nullptr) : StateNode(parent), state_(std::move(initial)) {}
  const S& state() const { return state_; }

 protected:
  void setState(S next) {
    state_ = std::move(next);
    emit changed();
  }

 private:
  S state_;
};

// What a provider holds: loading (possibly with the previous value kept), a value or an error.
template <class T>
struct AsyncValue {
  bool loading = true;
  std::optional<T> value;
  std::optional<CoreError> error;

  bool hasValue() const { return value.has_value(); }
  bool hasError() const { return error.has_value(); }
};

// A provider's watch: while one is held the provider reloads at once when invalidated.
class WatchHandle {
 public:
  WatchHandle() = default;
  explicit WatchHandle(std::function<void()> release) : release_(std::move(release)) {}
  WatchHandle(WatchHandle&& o) noexcept : release_(std::exchange(o.release_, nullptr)) {}
  WatchHandle& operator=(WatchHandle&& o) noexcept {
    if (this != &o) {
      reset();
      release_ = std::exchange(o.release_, nullptr);
    }
    return *this;
  }
  ~WatchHandle() { reset(); }
  void reset() {
    if (auto r = std::exchange(release_, nullptr)) r();
  }

 private:
  std::function<void()> release_;
};

class ProviderNode : public StateNode {
  Q_OBJECT
 public:
  using StateNode::StateNode;
  virtual void invalidate() = 0;
  // Invalidates this provider whenever `source` changes (a provider built on another). A source
  // provider's first loaded value is no change: whoever read it before awaited that very load.
  void dependOn(StateNode& source);

 protected:
  // True while a provider announces the first value it ever loaded.
  bool announcingFirstLoad_ = false;

 signals:
  // A load began; `changed` follows when it settles (views that show a spinner meanwhile).
  void loadStarted();
};

// Loads a value from the core on its first read or watch. `invalidate` starts a new generation:
// an answer of an older one is dropped; a watched provider reloads at once, an unwatched one on
// its next read. The previous value stays visible while a reload runs.
template <class T>
class AsyncProvider final : public ProviderNode {
 public:
  using Loader = std::function<Future<T>()>;
  explicit AsyncProvider(Loader loader, QObject* parent = nullptr) : ProviderNode(parent), loader_(std::move(loader)) {}

  // The current state; starts the first load.
  const AsyncValue<T>& read() {
    ensureLoaded();
    return state_;
  }
  // The state without starting a load.
  const AsyncValue<T>& peek() const { return state_; }

  // The result of the current load, for callers that await it.
  Future<T> future() {
    ensureLoaded();
    return current_.future();
  }

  [[nodiscard]] WatchHandle watch() {
    ++watchers_;
    ensureLoaded();
    QPointer<AsyncProvider> self(this);
    return WatchHandle([self] {
      if (self) --self->watchers_;
    });
  }
  int watchers() const { return watchers_; }
  int generation() const { return generation_; }

  void invalidate() override {
    ++generation_;
    stale_ = true;
    if (watchers_ > 0) ensureLoaded();
  }

  // Sets the value without a load (a screen that already knows the answer).
  void setValue(T value) {
    ++generation_;
    stale_ = false;
    settledOnce_ = true;
    state_ = AsyncValue<T>{false, std::move(value), std::nullopt};
    current_ = SharedFuture<T>(Future<T>::done(*state_.value));
    emit changed();
  }

 private:
  void ensureLoaded() {
    if (!stale_) return;
    stale_ = false;
    const int gen = generation_;
    state_.loading = true;
    state_.error.reset();
    Promise<T> settled;
    current_ = SharedFuture<T>(settled.future());
    emit loadStarted();
    Future<T> f;
    try {
      f = loader_();
    } catch (const std::exception& e) {
      f = Future<T>::done(std::unexpected(CoreError::plain(e.what())));
    }
    QPointer<AsyncProvider> self(this);
    f.then([self, gen, settled](const Result<T>& r) {
      // Whoever awaited this load gets its answer; only the current generation becomes the state.
      if (!self || gen != self->generation_) {
        settled.settle(r);
        return;
      }
      if (r) {
        self->state_ = AsyncValue<T>{false, *r, std::nullopt};
      } else {
        self->state_.loading = false;
        self->state_.error = r.error();
      }
      settled.settle(r);
      const bool first = !std::exchange(self->settledOnce_, true);
      self->announcingFirstLoad_ = first;
      emit self->changed();
      if (self) self->announcingFirstLoad_ = false;
    });
  }

  Loader loader_;
  AsyncValue<T> state_;
  SharedFuture<T> current_;
  bool stale_ = true;
  bool settledOnce_ = false;
  int generation_ = 0;
  int watchers_ = 0;
};

// Owns the providers of one root app: a new container starts empty, so another database never
// sees the previous one's state. Providers are made on first use by their factory.
class ProviderContainer final : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~ProviderContainer() override;

  template <class P>
  P& get(const std::string& key, const std::function<std::unique_ptr<P>()>& make) {
    const Key k{std::type_index(typeid(P)), key};
    auto it = nodes_.find(k);
    if (it == nodes_.end()) {
      std::unique_ptr<P> made = make();
      made->setParent(nullptr);
      it = nodes_.emplace(k, std::unique_ptr<QObject>(made.release())).first;
    }
    return static_cast<P&>(*it->second);
  }
  bool has(const std::string& key) const;
  std::size_t size() const { return nodes_.size(); }

 private:
  using Key = std::pair<std::type_index, std::string>;
  std::map<Key, std::unique_ptr<QObject>> nodes_;
};

}  // namespace vostrel::app
