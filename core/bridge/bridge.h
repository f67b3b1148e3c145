// The event bridge: carries events out of the core to the user interface as
// one JSON text {"type", "payload"} handed to the C function the interface
// registered. Posts are serialised, so the receiver is never entered twice at
// once; it runs on the posting core thread and owns the text it is given
// (it frees it with free()).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/base/ctx.h"
#include "core/base/error.h"

namespace vostrel::bridge {

extern "C" {
typedef void (*EventCallback)(char* text);
}

inline constexpr base::ErrorKind ErrBridgeClosed{"event bridge closed"};

class EventBridge {
 public:
  EventBridge() = default;
  EventBridge(const EventBridge&) = delete;
  EventBridge& operator=(const EventBridge&) = delete;

  // The interface's native port: while it is 0 every event is dropped
  // (successfully). Nothing is ever posted to the port itself.
  void SetUIPort(int64_t port) { uiPort_.store(port); }
  [[nodiscard]] int64_t UIPort() const { return uiPort_.load(); }

  // Stores the receiver (null removes it). When this returns, no post into
  // the previous receiver is still running, so its owner may tear it down.
  // Called from inside the receiver it only stores.
  void SetEventCallback(EventCallback callback);

  // Posts {"type": type, "payload": payload}; the payload is JSON text
  // inserted as it is (a missing payload is null). Fails when the payload is
  // not valid JSON, when no receiver is stored ("postCObjectString failed
  // with code -1"), after Close, or when called from inside the receiver.
  [[nodiscard]] base::Status SendEvent(const base::Ctx& ctx, std::string_view type,
                                       std::optional<std::string_view> payload);

  // No receiver runs once this returns, and none runs later.
  void Close();
  [[nodiscard]] bool Closed() const;

 private:
  // Hands the text to the stored receiver: 0 when one took it, -1 when none
  // is stored. Runs under sendMu_.
  int32_t postCObjectString(int64_t port, char* text);

  std::atomic<int64_t> uiPort_{0};
  std::atomic<EventCallback> callback_{nullptr};
  mutable std::mutex sendMu_;
  bool closed_ = false;  // guarded by sendMu_
};

// The process's bridge, used by the exported functions and every sender.
// It lives until the process ends, so late background posts stay safe.
[[nodiscard]] EventBridge& Default();

// The same operations on Default().
[[nodiscard]] base::Status SendEvent(const base::Ctx& ctx, std::string_view type,
                                     std::optional<std::string_view> payload);
void SetEventCallback(EventCallback callback);
void SetUIPort(int64_t port);

// A replaceable event sender (cloud-push results, uploads, sync progress).
using Sender =
    std::function<base::Status(const base::Ctx& ctx, std::string_view type, std::optional<std::string_view> payload)>;

// Forwards to SendEvent on Default().
[[nodiscard]] Sender DefaultSender();

}  // namespace vostrel::bridge
