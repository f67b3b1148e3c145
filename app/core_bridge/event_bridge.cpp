/*
 * Carries event text from core threads to listeners on the interface thread. The C callback copies
 * and frees the buffer, then queues the text on the current bridge's inbox_; the queued call
 * decodes it and runs the listeners registered for its type. gTarget and gInbox change together
 * under gTargetMu and name the one bridge being fed, so the latest createEventCallback takes over
 * delivery. listeners_ has no lock and belongs to the interface thread.
 */
#include "app/core_bridge/event_bridge.h"

#include <cstdlib>
#include <exception>
#include <mutex>

#include <fmt/format.h>

#include "app/core_bridge/app_logger.h"
#include "app/support/json_depth.h"

namespace vostrel::app {
namespace {
// The bridge that the registered C callback feeds. The callback may run on any core thread
// while the bridge is being replaced, hence the lock.
std::mutex gTargetMu;
EventBridge* gTarget = nullptr;
QObject* gInbox = nullptr;

// The first `n` characters (code points) of UTF-8 text.
std::string_view headOf(std::string_view text, size_t n) {
  size_t i = 0;
  size_t chars = 0;
  while (i < text.size() && chars < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length: 0xC3 >> 5 is 0x6, so two bytes. A stray
    // continuation byte counts as one, which keeps the loop moving.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    i += len;
    ++chars;
  }
  // A sequence cut off at the end of the text can push i past its size.
  return text.substr(0, std::min(i, text.size()));
}
}  // namespace

EventBridge::EventBridge() = default;

EventBridge::~EventBridge() {
  std::lock_guard lock(gTargetMu);
  // A bridge that was already replaced must not clear its successor's registration.
  if (gTarget == this) {
    gTarget = nullptr;
    gInbox = nullptr;
  }
}

CoreEventCallbackFn EventBridge::createEventCallback() {
  std::lock_guard lock(gTargetMu);
  gTarget = this;
  gInbox = &inbox_;
  return &EventBridge::receive;
}

void EventBridge::receive(char* event) {
  // Copy and release on the core's thread, so nothing of the core's memory crosses threads.
  std::string text;
  if (event) {
    try {
      text = event;
    } catch (...) {
    }
    std::free(event);
  } else {
    return;
  }
  std::lock_guard lock(gTargetMu);
  if (!gTarget) return;
  EventBridge* target = gTarget;
  // Posting under the lock keeps the destructor from finishing between the check above and the
  // post. Qt drops calls still queued for inbox_ when it is destroyed, so they never reach a dead
  // target.
  QMetaObject::invokeMethod(
      gInbox, [target, text = std::move(text)] { target->dispatch(text); }, Qt::QueuedConnection);
}

std::int64_t EventBridge::init() {
  if (port_ == 0) port_ = 1;
  return port_;
}

EventBridge::ListenerId EventBridge::on(const std::string& type, Listener listener) {
  // Ids start at 1 and are shared by all types, so 0 is never handed out at first use.
  ListenerId id = nextId_++;
  listeners_[type].push_back(Entry{id, std::move(listener)});
  return id;
}

void EventBridge::off(const std::string& type, ListenerId id) {
  auto it = listeners_.find(type);
  if (it == listeners_.end()) return;
  auto& list = it->second;
  for (auto e = list.begin(); e != list.end(); ++e) {
    if (e->id == id) {
      list.erase(e);
      return;
    }
  }
}

void EventBridge::logFailure(std::string_view text, std::string_view error) {
  std::string_view head = headOf(text, 16);
  freshLogger().error(fmt::format("[Bridge] dispatch failed len={} head={} error={}", text.size(), head, error));
}

void EventBridge::dispatch(std::string_view text) {
  std::string type;
  nlohmann::json payload = nlohmann::json::object();
  try {
    nlohmann::json event = parseBoundedJson(text);
    if (!event.is_object()) throw std::runtime_error("event is not a JSON object");
    auto t = event.find("type");
    // An event with no type, or a null one, is dropped without a log entry.
    if (t == event.end() || t->is_null()) return;
    if (!t->is_string()) throw std::runtime_error("\"type\" is not text");
    type = t->get<std::string>();
    auto p = event.find("payload");
    if (p != event.end() && !p->is_null()) {
      if (!p->is_object()) throw std::runtime_error("\"payload\" is not an object");
      payload = *p;
    }
  } catch (const std::exception& e) {
    logFailure(text, e.what());
    return;
  }
  // Iterating over a copy lets a listener call on or off meanwhile; one removed during this event
  // still receives it.
  std::vector<Entry> copy;
  if (auto it = listeners_.find(type); it != listeners_.end()) copy = it->second;
  // One listener that throws must not keep the event from the listeners after it.
  for (const auto& entry : copy) {
    try {
      entry.listener(type, payload);
    } catch (const std::exception& e) {
      logFailure(text, e.what());
    } catch (...) {
      logFailure(text, "unknown exception");
    }
  }
}

}  // namespace vostrel::app
