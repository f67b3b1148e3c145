/*
 * Moves method calls and their answers between the native and interface ends of named channels. A
 * MethodChannel fixes its side and name and passes everything to the shared Messenger, which
 * queues the call on its event loop, looks up the handler of the opposite side and queues the
 * answer the same way. Handlers sit in one map keyed by side and channel name, so both ends of a
 * channel can have their own.
 */
#include "app/channel/channel.h"

#include <exception>

namespace vostrel::channel {

Reply Reply::success(nlohmann::json value) {
  Reply r;
  r.kind_ = Kind::success;
  r.value_ = std::move(value);
  return r;
}

Reply Reply::error(std::string code, std::string message, nlohmann::json details) {
  Reply r;
  r.kind_ = Kind::error;
  r.code_ = std::move(code);
  r.message_ = std::move(message);
  r.details_ = std::move(details);
  return r;
}

Reply Reply::notImplemented() {
  Reply r;
  r.kind_ = Kind::notImplemented;
  return r;
}

std::string Reply::text() const {
  switch (kind_) {
    case Kind::success: return {};
    case Kind::notImplemented: return "not implemented";
    // With code "handler_failed" and message "bad id" this gives "handler_failed: bad id"; without
    // a message the code stands alone, with no trailing colon.
    case Kind::error: return message_.empty() ? code_ : code_ + ": " + message_;
  }
  return {};
}

Messenger::Messenger() = default;
Messenger::~Messenger() = default;

void Messenger::setHandler(Side side, std::string_view channel, MethodHandler handler) {
  // The key owns its string, because the view passed in may not last as long as the map entry.
  auto key = std::make_pair(side, std::string(channel));
  if (handler) {
    handlers_[key] = std::move(handler);
  } else {
    handlers_.erase(key);
  }
}

bool Messenger::hasHandler(Side side, std::string_view channel) const {
  return handlers_.contains(std::make_pair(side, std::string(channel)));
}

void Messenger::invoke(Side from, std::string_view channel, MethodCall call, ReplyCallback reply) {
  Side to = from == Side::native ? Side::interface : Side::native;
  // The lambda owns copies of its data, since it runs after invoke has returned. With loop_ as the
  // context object, calls still queued when the messenger is destroyed are dropped and do not run
  // on a dead object.
  QMetaObject::invokeMethod(
      &loop_,
      [this, to, channel = std::string(channel), call = std::move(call), reply = std::move(reply)]() mutable {
        deliver(to, std::move(channel), std::move(call), std::move(reply));
      },
      Qt::QueuedConnection);
}

void Messenger::deliver(Side to, std::string channel, MethodCall call, ReplyCallback reply) {
  // The reply goes back through the loop as well, so a caller never sees its answer
  // before its own invoke returned.
  ReplyCallback answer = [this, reply = std::move(reply)](const Reply& r) {
    // A caller that passed no callback gets no answer event queued.
    if (!reply) return;
    QMetaObject::invokeMethod(
        &loop_, [reply, r] { reply(r); }, Qt::QueuedConnection);
  };
  auto it = handlers_.find(std::make_pair(to, channel));
  if (it == handlers_.end()) {
    answer(Reply::notImplemented());
    return;
  }
  MethodHandler handler = it->second;  // a handler may replace itself while it runs
  try {
    handler(call, answer);
  } catch (const std::exception& e) {
    // An exception must not escape into the event loop, so it becomes an error reply the caller
    // can handle.
    answer(Reply::error("handler_failed", e.what()));
  }
}

MethodChannel::MethodChannel(Messenger& messenger, Side side, std::string name)
    : messenger_(messenger), side_(side), name_(std::move(name)) {}

void MethodChannel::setMethodCallHandler(MethodHandler handler) {
  messenger_.setHandler(side_, name_, std::move(handler));
}

void MethodChannel::invokeMethod(std::string method, nlohmann::json arguments, ReplyCallback reply) {
  messenger_.invoke(side_, name_, MethodCall{std::move(method), std::move(arguments)}, std::move(reply));
}

}  // namespace vostrel::channel
