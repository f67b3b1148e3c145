#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/channel/visibility.h"

namespace vostrel::channel {

inline constexpr std::string_view kShellChannel = "com.calvessio/shell";
inline constexpr std::string_view kUpdateChannel = "com.calvessio/update";
inline constexpr std::string_view kShareChannel = "com.calvessio/share";

struct VOSTREL_SHARED_TYPE MethodCall {
  std::string method;
  nlohmann::json arguments;  // null when the call has none
};

// The outcome of one call: a value, an error with a code, or "no handler for this method".
class VOSTREL_SHARED_TYPE Reply {
 public:
  enum class Kind { success, error, notImplemented };

  static Reply success(nlohmann::json value = nullptr);
  static Reply error(std::string code, std::string message = {}, nlohmann::json details = nullptr);
  static Reply notImplemented();

  Kind kind() const { return kind_; }
  bool ok() const { return kind_ == Kind::success; }
  const nlohmann::json& value() const { return value_; }
  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }
  const nlohmann::json& details() const { return details_; }
  // "code: message" for errors, "not implemented" for a missing handler, "" on success.
  std::string text() const;

 private:
  Kind kind_ = Kind::success;
  nlohmann::json value_;
  std::string code_;
  std::string message_;
  nlohmann::json details_;
};

using ReplyCallback = std::function<void(const Reply&)>;
using MethodHandler = std::function<void(const MethodCall&, ReplyCallback)>;

// Which end of a channel a party sits at: the native runner or the interface library.
enum class Side { native, interface };

// Carries method calls between the two ends of every named channel. Calls and replies are
// delivered later on the event loop of the thread that made the messenger, in the order they
// were sent; a call to an end without a handler is answered "not implemented".
class VOSTREL_SHARED_TYPE Messenger {
 public:
  Messenger();
  ~Messenger();
  Messenger(const Messenger&) = delete;
  Messenger& operator=(const Messenger&) = delete;

  // Installs (or, with an empty handler, removes) the handler for calls arriving at `side`.
  void setHandler(Side side, std::string_view channel, MethodHandler handler);
  bool hasHandler(Side side, std::string_view channel) const;
  // Sends a call from `from` to the other end of `channel`.
  void invoke(Side from, std::string_view channel, MethodCall call, ReplyCallback reply = {});

 private:
  void deliver(Side to, std::string channel, MethodCall call, ReplyCallback reply);

  QObject loop_;
  std::map<std::pair<Side, std::string>, MethodHandler, std::less<>> handlers_;
};

// One end of one named channel.
class VOSTREL_SHARED_TYPE MethodChannel {
 public:
  MethodChannel(Messenger& messenger, Side side, std::string name);

  const std::string& name() const { return name_; }
  void setMethodCallHandler(MethodHandler handler);
  void invokeMethod(std::string method, nlohmann::json arguments = nullptr, ReplyCallback reply = {});

 private:
  Messenger& messenger_;
  Side side_;
  std::string name_;
};

}  // namespace vostrel::channel
