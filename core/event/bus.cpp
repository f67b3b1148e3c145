/*
 * Fans each published event out to one queue per subscriber. The bus lock guards the map and each
 * queue has its own lock, taken inside the bus lock; queues never call the bus, so that order
 * cannot invert. A subscriber shares ownership of its queue and can drain it after the bus has
 * dropped it.
 */
#include "core/event/bus.h"

#include <algorithm>

namespace vostrel::event {

void to_json(nlohmann::json& j, const Event& e) {
  j = nlohmann::json{{"type", e.Type}, {"data", e.Data}};
}

bool Queue::TryPush(Event e) {
  {
    std::lock_guard lock(mu_);
    // Checked under the same lock as the push, so nothing enters after Close. At the default
    // capacity, a 65th waiting event is refused and the older 64 stay.
    if (closed_ || events_.size() >= capacity_) return false;
    events_.push_back(std::move(e));
  }
  cv_.notify_one();
  return true;
}

std::optional<Event> Queue::TryReceive() {
  std::lock_guard lock(mu_);
  if (events_.empty()) return std::nullopt;
  Event e = std::move(events_.front());
  events_.pop_front();
  return e;
}

std::optional<Event> Queue::ReceiveFor(std::chrono::steady_clock::duration timeout) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, timeout, [&] { return closed_ || !events_.empty(); });
  if (events_.empty()) return std::nullopt;
  Event e = std::move(events_.front());
  events_.pop_front();
  return e;
}

std::optional<Event> Queue::Receive(const base::Ctx& ctx) {
  // A context cannot wake us, so cancellation is noticed within one slice;
  // a deadline is waited for exactly.
  constexpr auto kSlice = std::chrono::milliseconds(20);
  std::unique_lock lock(mu_);
  for (;;) {
    if (!events_.empty()) {
      Event e = std::move(events_.front());
      events_.pop_front();
      return e;
    }
    // Tested after the buffer, so waiting events are still handed out when the context is done.
    if (closed_ || ctx.done()) return std::nullopt;
    auto until = std::chrono::steady_clock::now() + kSlice;
    // With 5 ms left to the deadline the wait is 5 ms, not the full slice.
    if (auto d = ctx.deadline()) until = std::min(until, *d);
    cv_.wait_until(lock, until, [&] { return closed_ || !events_.empty(); });
  }
}

void Queue::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  // Wakes all waiting readers, since no later push will.
  cv_.notify_all();
}

bool Queue::Closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

size_t Queue::Size() const {
  std::lock_guard lock(mu_);
  return events_.size();
}

Subscription EventBus::Subscribe(const base::Ctx&) {
  std::unique_lock lock(mu_);
  ++seq_;
  Subscription sub{"sub-" + std::to_string(seq_), std::make_shared<Queue>(kQueueCapacity)};
  subs_[sub.id] = sub.queue;
  return sub;
}

void EventBus::Unsubscribe(const base::Ctx&, const std::string& id) {
  std::unique_lock lock(mu_);
  auto it = subs_.find(id);
  if (it == subs_.end()) return;
  it->second->Close();
  subs_.erase(it);
}

void EventBus::Publish(const base::Ctx&, std::string_view type, const nlohmann::json& data) {
  // A shared lock lets publishers run side by side, while changes to the map wait.
  std::shared_lock lock(mu_);
  for (const auto& [id, queue] : subs_) queue->TryPush(Event{EventType(type), data});
}

void EventBus::Close(const base::Ctx&) {
  std::unique_lock lock(mu_);
  for (const auto& [id, queue] : subs_) queue->Close();
  subs_.clear();
}

}  // namespace vostrel::event
