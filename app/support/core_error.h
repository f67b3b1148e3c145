#pragma once

#include <expected>
#include <optional>
#include <string>

namespace vostrel::app {

// The one error type of the interface. `rpc` is a failure the core answered with (it may carry
// a code such as "UNAUTHORIZED"); the other kinds arise on the interface side.
struct CoreError {
  enum class Kind { rpc, plain, timeout, state, parse, io };

  Kind kind = Kind::plain;
  std::string message;
  std::optional<std::string> code;

  static CoreError rpc(std::string message, std::optional<std::string> code = std::nullopt) {
    return {Kind::rpc, std::move(message), std::move(code)};
  }
  static CoreError plain(std::string message) { return {Kind::plain, std::move(message), std::nullopt}; }
  static CoreError timeout(std::string message) { return {Kind::timeout, std::move(message), std::nullopt}; }
  static CoreError state(std::string message) { return {Kind::state, std::move(message), std::nullopt}; }
  static CoreError parse(std::string message) { return {Kind::parse, std::move(message), std::nullopt}; }
  static CoreError io(std::string message) { return {Kind::io, std::move(message), std::nullopt}; }

  bool operator==(const CoreError&) const = default;

  // "[CODE] message" for a coded core failure, else the message alone.
  std::string text() const {
    if (kind == Kind::rpc && code && !code->empty()) return "[" + *code + "] " + message;
    return message;
  }
};

template <class T>
using Result = std::expected<T, CoreError>;

struct Unit {};

inline Result<Unit> ok() {
  return Unit{};
}
inline std::unexpected<CoreError> fail(CoreError e) {
  return std::unexpected(std::move(e));
}

}  // namespace vostrel::app
