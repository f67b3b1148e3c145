// The in-process event bus: the task service announces task changes, and any
// part of the core may subscribe. Each subscriber owns a bounded queue;
// publishing never waits, so a subscriber that stops reading only misses
// events of its own and never holds up the publisher or the others.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/base/ctx.h"

namespace vostrel::event {

using EventType = std::string;

inline constexpr std::string_view EventTaskAdded = "task_added";
inline constexpr std::string_view EventTaskChanged = "task_changed";  // updated, or promoted to a root
inline constexpr std::string_view EventTaskRemoved = "task_removed";  // a subtree was deleted

struct Event {
  EventType Type;       // JSON "type"
  nlohmann::json Data;  // JSON "data"; the task service sends {"id": uuid}
};

void to_json(nlohmann::json& j, const Event& e);

// Events a subscriber's queue holds before it misses new ones.
inline constexpr size_t kQueueCapacity = 64;

// A bounded queue with the manners of a closable channel: after Close the
// buffered events can still be received, then receiving reports the end.
class Queue {
 public:
  explicit Queue(size_t capacity = kQueueCapacity) : capacity_(capacity) {}
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // False (and the event dropped) when the queue is full or closed.
  bool TryPush(Event e);

  [[nodiscard]] std::optional<Event> TryReceive();
  // The next event; nothing after `timeout`, or once closed and drained.
  [[nodiscard]] std::optional<Event> ReceiveFor(std::chrono::steady_clock::duration timeout);
  // The next event; nothing when the context is done, or once closed and drained.
  [[nodiscard]] std::optional<Event> Receive(const base::Ctx& ctx);

  void Close();
  [[nodiscard]] bool Closed() const;
  [[nodiscard]] size_t Size() const;

 private:
  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Event> events_;
  bool closed_ = false;
};

struct Subscription {
  std::string id;  // "sub-1", "sub-2", ...
  std::shared_ptr<Queue> queue;
};

class EventBus {
 public:
  EventBus() = default;
  EventBus(const EventBus&) = delete;
  EventBus& operator=(const EventBus&) = delete;

  [[nodiscard]] Subscription Subscribe(const base::Ctx& ctx);
  // Closes and forgets the subscriber's queue; an unknown id is ignored.
  void Unsubscribe(const base::Ctx& ctx, const std::string& id);
  // Offers {type, data} to every subscriber without waiting.
  void Publish(const base::Ctx& ctx, std::string_view type, const nlohmann::json& data);
  // Closes every queue and forgets them; subscription numbers keep counting.
  void Close(const base::Ctx& ctx);

 private:
  std::shared_mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<Queue>> subs_;
  uint64_t seq_ = 0;
};

}  // namespace vostrel::event
