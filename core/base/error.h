// Errors as values: a message, optional wrapped causes, the identity of a
// named error (so a wrapped ErrNotFound still matches), and an optional RPC code.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel::base {

class Error;

// The identity of a named error. Compared by address: declare each kind once
// (`inline constexpr ErrorKind ErrNotFound{"record not found"};`).
class ErrorKind {
 public:
  constexpr explicit ErrorKind(const char* message) : message_(message) {}
  ErrorKind(const ErrorKind&) = delete;
  ErrorKind& operator=(const ErrorKind&) = delete;

  // A fresh error of this kind with its default message.
  [[nodiscard]] Error operator()() const;
  // A fresh error of this kind with another message.
  [[nodiscard]] Error operator()(std::string message) const;
  [[nodiscard]] constexpr const char* message() const { return message_; }

 private:
  const char* message_;
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  [[nodiscard]] const std::string& message() const { return message_; }
  [[nodiscard]] const std::string& what() const { return message_; }
  [[nodiscard]] const ErrorKind* kind() const { return kind_; }
  [[nodiscard]] const std::vector<std::shared_ptr<const Error>>& causes() const {
    return causes_;
  }
  // First wrapped cause, or null.
  [[nodiscard]] const Error* cause() const {
    return causes_.empty() ? nullptr : causes_.front().get();
  }

  // RPC error code ("NOT_FOUND", "INVALID_PARAMS", ...); empty when none was set.
  // A wrapping error inherits the code of its first cause unless it sets its own.
  [[nodiscard]] const std::string& code() const;
  Error& withCode(std::string code) & {
    code_ = std::move(code);
    return *this;
  }
  Error&& withCode(std::string code) && {
    code_ = std::move(code);
    return std::move(*this);
  }

  // True when this error or any error it wraps is of the given kind.
  [[nodiscard]] bool is(const ErrorKind& kind) const;
  // True when this error or any error it wraps is exactly `target` (same kind
  // for named errors, same message otherwise).
  [[nodiscard]] bool is(const Error& target) const;

  // "<context>: <message>" wrapping this error.
  [[nodiscard]] Error wrap(std::string_view context) const;
  // "<context>：<message>", the full-width colon that Chinese messages use.
  [[nodiscard]] Error wrapZh(std::string_view context) const;

  // Builds an error whose message is given and whose causes are `causes`.
  static Error wrapping(std::string message, std::vector<Error> causes);

 private:
  friend class ErrorKind;
  std::string message_;
  const ErrorKind* kind_ = nullptr;
  std::string code_;
  std::vector<std::shared_ptr<const Error>> causes_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

[[nodiscard]] inline std::unexpected<Error> Fail(Error e) { return std::unexpected(std::move(e)); }
[[nodiscard]] inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}

// Kinds every package shares.
inline constexpr ErrorKind ErrCanceled{"context canceled"};
inline constexpr ErrorKind ErrDeadlineExceeded{"context deadline exceeded"};

}  // namespace vostrel::base
