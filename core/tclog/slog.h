// The structured front end every core package logs through:
//   tclog::WithContext(ctx).Error("task_repo get failed", "uuid", uuid, "error", err);
// Arguments after the message are key/value pairs (or ready-made Attr); a lone
// trailing value, or a value where a key belongs, gets the key "!BADKEY".
#pragma once

#include <chrono>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/gofmt.h"

namespace vostrel::tclog {

inline constexpr int LevelTrace = -8;
inline constexpr int LevelDebug = -4;
inline constexpr int LevelInfo = 0;
inline constexpr int LevelWarn = 4;
inline constexpr int LevelError = 8;
inline constexpr int LevelFatal = 12;
inline constexpr int LevelPanic = 16;

// A field value: the Go-style operand, so it renders like the rest of the system.
using Value = base::GoArg;

struct Attr {
  std::string key;
  Value value;
};

// Types with secrets supply their own text so a line never shows the secret:
//   std::string LogValue(const AccountSession&)  -> "AccountSession{token:<redacted>}"
// Any type with a `LogValue` overload found by lookup is logged through it.
template <class T>
concept HasLogValue = requires(const T& v) {
  { LogValue(v) } -> std::convertible_to<std::string>;
};

template <class T>
Value ToValue(const T& v) {
  if constexpr (HasLogValue<T>) {
    return base::ToGoArg(std::string(LogValue(v)));
  } else if constexpr (std::is_pointer_v<T> && !std::is_convertible_v<T, const char*>) {
    // A reference logs what it points to (or <nil>); never its truthiness.
    using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;
    if (!v) return Value{};
    if constexpr (std::is_object_v<Pointee> && !std::is_void_v<Pointee>) {
      return ToValue(*v);
    } else {
      return Value{.kind = Value::Kind::Other,
                   .str = fmt::format("{}", fmt::ptr(reinterpret_cast<const void*>(v))),
                   .type = "unsafe.Pointer"};
    }
  } else {
    return base::detail::MakeArg(v);
  }
}

template <class T>
Attr Any(std::string key, const T& v) {
  return Attr{std::move(key), ToValue(v)};
}

// A message with the source position of the call that logs it.
struct Msg {
  template <class S>
  requires std::is_convertible_v<const S&, std::string_view> Msg(
      const S& s, std::source_location l = std::source_location::current())  // NOLINT: implicit on purpose
      : text(std::string_view(s)), loc(l) {}
  std::string_view text;
  std::source_location loc;
};

struct Record {
  std::chrono::system_clock::time_point time;
  int level = LevelInfo;
  std::string message;
  // Absent position: file empty, line 0.
  const char* file = nullptr;
  unsigned line = 0;
  std::vector<Attr> attrs;
};

class Handler {
 public:
  virtual ~Handler() = default;
  [[nodiscard]] virtual bool Enabled(int level) const = 0;
  virtual void Handle(const base::Ctx& ctx, const Record& r) const = 0;
  [[nodiscard]] virtual std::shared_ptr<const Handler> WithAttrs(std::vector<Attr> attrs) const = 0;
};

namespace detail {
// Walks call arguments: a text key takes the next value; an Attr stands alone;
// anything else where a key belongs, or a lone trailing key, gets "!BADKEY".
class ArgWalker {
 public:
  explicit ArgWalker(std::vector<Attr>& out) : out_(out) {}
  template <class T>
  void operator()(const T& a) {
    if constexpr (std::is_same_v<T, Attr>) {
      finish();
      out_.push_back(a);
    } else if (pending_) {
      out_.push_back(Attr{std::move(key_), ToValue(a)});
      pending_ = false;
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      key_.assign(std::string_view(a));
      pending_ = true;
    } else {
      out_.push_back(Attr{"!BADKEY", ToValue(a)});
    }
  }
  void finish() {
    if (!pending_) return;
    out_.push_back(Attr{"!BADKEY", base::ToGoArg(key_)});
    pending_ = false;
  }

 private:
  std::vector<Attr>& out_;
  std::string key_;
  bool pending_ = false;
};

template <class... A>
std::vector<Attr> CollectArgs(const A&... args) {
  std::vector<Attr> out;
  if constexpr (sizeof...(A) > 0) {
    out.reserve(sizeof...(A) / 2 + 1);
    ArgWalker walk(out);
    (walk(args), ...);
    walk.finish();
  }
  return out;
}
}  // namespace detail

// The structured logger: a handler plus the context passed with each record.
class SLogger {
 public:
  SLogger() = default;
  SLogger(std::shared_ptr<const Handler> h, base::Ctx ctx) : h_(std::move(h)), ctx_(std::move(ctx)) {}

  template <class... A>
  void Debug(Msg m, const A&... kv) const {
    Log(LevelDebug, m, kv...);
  }
  template <class... A>
  void Info(Msg m, const A&... kv) const {
    Log(LevelInfo, m, kv...);
  }
  template <class... A>
  void Warn(Msg m, const A&... kv) const {
    Log(LevelWarn, m, kv...);
  }
  template <class... A>
  void Error(Msg m, const A&... kv) const {
    Log(LevelError, m, kv...);
  }
  template <class... A>
  void Log(int level, Msg m, const A&... kv) const {
    if (!Enabled(level)) return;
    Emit(level, m, detail::CollectArgs(kv...));
  }

  [[nodiscard]] bool Enabled(int level) const { return h_ && h_->Enabled(level); }

  // A logger whose lines also carry these fields.
  template <class... A>
  [[nodiscard]] SLogger With(const A&... kv) const {
    if (!h_) return *this;
    return SLogger(h_->WithAttrs(detail::CollectArgs(kv...)), ctx_);
  }

  [[nodiscard]] const std::shared_ptr<const Handler>& handler() const { return h_; }
  void Emit(int level, const Msg& m, std::vector<Attr> attrs) const;
  void EmitAt(int level, std::string message, const char* file, unsigned line, std::vector<Attr> attrs,
              std::chrono::system_clock::time_point t = {}) const;

 private:
  std::shared_ptr<const Handler> h_;
  base::Ctx ctx_;
};

}  // namespace vostrel::tclog
