/*
 * Wraps an event type and an optional JSON payload in one compact envelope, copies it into
 * malloc'ed memory and calls the registered receiver with it. SendEvent builds the envelope before
 * it takes sendMu_, so the lock covers little more than the call itself. The thread-local
 * tlsPosting marks a thread that is inside a receiver, which lets the methods that need sendMu_
 * avoid locking it a second time. The free functions pass their arguments on to one shared bridge.
 */
#include "core/bridge/bridge.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "core/base/gofmt.h"
#include "core/base/gojson.h"

namespace vostrel::bridge {
namespace {

// The bridge whose receiver this thread is running, if any: such a thread
// already holds that bridge's send lock.
thread_local const EventBridge* tlsPosting = nullptr;

// Valid JSON without insignificant white space, with "<", ">", "&", U+2028
// and U+2029 escaped inside strings, as the rest of the core writes JSON.
void AppendCompact(std::string& out, std::string_view json) {
  // Expects text that has already passed JSON validation, so tracking whether the scan is inside a
  // string is enough.
  bool inString = false;
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (!inString) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
      if (c == '"') inString = true;
      out.push_back(c);
      continue;
    }
    switch (c) {
      case '\\':
        out.push_back(c);
        // The escaped character is copied together with its backslash, so an escaped quote does
        // not end the string.
        if (i + 1 < json.size()) out.push_back(json[++i]);
        break;
      case '"':
        inString = false;
        out.push_back(c);
        break;
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      // U+2028 and U+2029 are the bytes E2 80 A8 and E2 80 A9; other characters that begin with E2
      // pass through unchanged.
      case '\xE2':
        if (i + 2 < json.size() && json[i + 1] == '\x80' && (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
          out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
          i += 2;
          break;
        }
        out.push_back(c);
        break;
      default: out.push_back(c);
    }
  }
}

base::Result<std::string> Envelope(std::string_view type, std::optional<std::string_view> payload) {
  std::string out = "{\"type\":";
  base::AppendGoJsonString(out, type);
  out += ",\"payload\":";
  if (!payload) {
    out += "null";
  } else if (nlohmann::json::accept(*payload)) {
    AppendCompact(out, *payload);
  } else {
    // accept() gives no reason, so the payload is parsed a second time to get the message.
    std::string why = "unexpected end of input";
    try {
      nlohmann::json ignored = nlohmann::json::parse(*payload);
    } catch (const nlohmann::json::exception& e) {
      why = e.what();
      if (auto at = why.find("] "); why.starts_with("[json.exception") && at != std::string::npos)
        why = why.substr(at + 2);
    }
    return base::Fail(base::Sprintf("marshal event %q: payload is not valid JSON: %s", type, why));
  }
  out += "}";
  return out;
}

}  // namespace

void EventBridge::SetEventCallback(EventCallback callback) {
  // This thread already holds sendMu_, which is not recursive, so locking it here could deadlock.
  if (tlsPosting == this) {
    callback_.store(callback);
    return;
  }
  std::lock_guard lock(sendMu_);
  callback_.store(callback);
}

base::Status EventBridge::SendEvent(const base::Ctx&, std::string_view type, std::optional<std::string_view> payload) {
  const int64_t port = uiPort_.load();
  // Without a port the event counts as sent, before the payload or the closed state is looked at.
  if (port == 0) return {};
  auto envelope = Envelope(type, payload);
  if (!envelope) return base::Fail(envelope.error());
  if (tlsPosting == this) return base::Fail(base::Sprintf("event %q posted from inside the event receiver", type));

  // The receiver releases the text with free(), so it must come from malloc; the extra byte holds
  // the terminating null.
  char* text = static_cast<char*>(std::malloc(envelope->size() + 1));
  if (!text) return base::Fail(base::Sprintf("event %q: out of memory", type));
  std::memcpy(text, envelope->c_str(), envelope->size() + 1);

  int32_t rc;
  {
    std::lock_guard lock(sendMu_);
    // Checked under the same lock as the call, so a Close on another thread cannot fall between
    // the two.
    if (closed_) {
      std::free(text);
      return base::Fail(ErrBridgeClosed());
    }
    rc = postCObjectString(port, text);
  }
  if (rc != 0) {
    // A non-zero code means that no receiver took the text, so it still belongs to this function.
    std::free(text);
    return base::Fail(base::Sprintf("postCObjectString failed with code %d", rc));
  }
  return {};
}

int32_t EventBridge::postCObjectString(int64_t, char* text) {
  EventCallback callback = callback_.load();
  if (!callback) return -1;
  tlsPosting = this;
  try {
    callback(text);
  } catch (abi::__forced_unwind&) {
    // Thread cancellation unwinds the stack with this exception, and the runtime aborts the
    // process if a handler swallows it.
    tlsPosting = nullptr;
    throw;
  } catch (...) {
    // The text was handed over; whether the receiver freed it before
    // throwing is unknown, and a leak is the lesser harm.
  }
  tlsPosting = nullptr;
  return 0;
}

void EventBridge::Close() {
  if (tlsPosting == this) {
    closed_ = true;
    return;
  }
  std::lock_guard lock(sendMu_);
  closed_ = true;
}

bool EventBridge::Closed() const {
  if (tlsPosting == this) return closed_;
  std::lock_guard lock(sendMu_);
  return closed_;
}

EventBridge& Default() {
  static EventBridge* bridge = new EventBridge();
  return *bridge;
}

base::Status SendEvent(const base::Ctx& ctx, std::string_view type, std::optional<std::string_view> payload) {
  return Default().SendEvent(ctx, type, payload);
}

void SetEventCallback(EventCallback callback) {
  Default().SetEventCallback(callback);
}

void SetUIPort(int64_t port) {
  Default().SetUIPort(port);
}

Sender DefaultSender() {
  return [](const base::Ctx& ctx, std::string_view type, std::optional<std::string_view> payload) {
    return Default().SendEvent(ctx, type, payload);
  };
}

}  // namespace vostrel::bridge
