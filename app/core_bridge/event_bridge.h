#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/ffi/core_exports.h"

namespace vostrel::app {

// Receives the core's events {"type", "payload"} from any core thread and hands each to the
// listeners of its type on the interface thread, in the order the core posted them.
class EventBridge {
 public:
  using Listener = std::function<void(const std::string& type, const nlohmann::json& payload)>;
  using ListenerId = std::uint64_t;

  // Must be made on the interface thread.
  EventBridge();
  ~EventBridge();
  EventBridge(const EventBridge&) = delete;
  EventBridge& operator=(const EventBridge&) = delete;

  // The C function for CoreSetEventCallback; events it receives go to this bridge.
  CoreEventCallbackFn createEventCallback();
  // The port number for CoreInit: non-zero switches the core's posting on. Idempotent.
  std::int64_t init();

  ListenerId on(const std::string& type, Listener listener);
  void off(const std::string& type, ListenerId id);
  // Decodes and delivers one event now, on the calling (interface) thread.
  void dispatch(std::string_view text);

 private:
  struct Entry {
    ListenerId id;
    Listener listener;
  };
  static void receive(char* event);
  void logFailure(std::string_view text, std::string_view error);

  QObject inbox_;
  std::map<std::string, std::vector<Entry>, std::less<>> listeners_;
  ListenerId nextId_ = 1;
  std::int64_t port_ = 0;
};

}  // namespace vostrel::app
