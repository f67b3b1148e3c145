// Go-style formatting for the system's quoted messages: %s %d %q %v %T %w
// (and %x %t %c %e %f %g with flags, width and precision). Errorf builds an
// Error that wraps every %w operand, so the result still matches its causes.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "core/base/error.h"

namespace vostrel::base {

// One operand of a Go-style format, with the Go type name %T reports.
struct GoArg {
  enum class Kind { Str, Int, Uint, Float, Bool, Err, Nil, Duration, Other };
  Kind kind = Kind::Nil;
  std::string str;  // Str, Other (its %v text)
  int64_t i = 0;    // Int, Duration (nanoseconds)
  uint64_t u = 0;   // Uint
  double f = 0;     // Float
  bool b = false;   // Bool
  std::shared_ptr<const Error> err;  // Err (owned: values may outlive the call)
  std::string_view type = "<nil>";
};

// Forces the %T name of a value (for values read from storage or JSON).
template <class T>
struct GoTyped {
  const T& value;
  std::string_view type;
};

// Conversions. Overload ToGoArg for a record to give it its own %v text.
inline GoArg ToGoArg(std::string_view s) { return {.kind = GoArg::Kind::Str, .str = std::string(s), .type = "string"}; }
inline GoArg ToGoArg(const std::string& s) { return ToGoArg(std::string_view(s)); }
inline GoArg ToGoArg(const char* s) { return ToGoArg(std::string_view(s ? s : "")); }
// Any other pointer: "<nil>" or its address, never a silent bool.
template <class T>
  requires(!std::is_same_v<std::remove_cv_t<T>, char>)
GoArg ToGoArg(T* p) {
  if (!p) return {};
  return {.kind = GoArg::Kind::Other, .str = fmt::format("{}", static_cast<const void*>(p)), .type = "pointer"};
}
inline GoArg ToGoArg(bool b) { return {.kind = GoArg::Kind::Bool, .b = b, .type = "bool"}; }
inline GoArg ToGoArg(std::nullptr_t) { return {}; }
inline GoArg ToGoArg(const Error& e) {
  return {.kind = GoArg::Kind::Err, .err = std::make_shared<const Error>(e), .type = "*errors.errorString"};
}
inline GoArg ToGoArg(double v) { return {.kind = GoArg::Kind::Float, .f = v, .type = "float64"}; }
inline GoArg ToGoArg(float v) { return {.kind = GoArg::Kind::Float, .f = v, .type = "float32"}; }

template <std::integral T>
  requires(!std::same_as<T, bool>)
GoArg ToGoArg(T v) {
  constexpr std::string_view name = [] {
    if constexpr (std::is_same_v<T, char>) return std::string_view("int32");
    else if constexpr (std::is_signed_v<T>) {
      if constexpr (std::is_same_v<T, int>) return std::string_view("int");
      else if constexpr (sizeof(T) == 8) return std::string_view("int64");
      else if constexpr (sizeof(T) == 4) return std::string_view("int32");
      else if constexpr (sizeof(T) == 2) return std::string_view("int16");
      else return std::string_view("int8");
    } else {
      if constexpr (std::is_same_v<T, unsigned>) return std::string_view("uint");
      else if constexpr (sizeof(T) == 8) return std::string_view("uint64");
      else if constexpr (sizeof(T) == 4) return std::string_view("uint32");
      else if constexpr (sizeof(T) == 2) return std::string_view("uint16");
      else return std::string_view("uint8");
    }
  }();
  if constexpr (std::is_signed_v<T> || std::is_same_v<T, char>)
    return {.kind = GoArg::Kind::Int, .i = static_cast<int64_t>(v), .type = name};
  else
    return {.kind = GoArg::Kind::Uint, .u = static_cast<uint64_t>(v), .type = name};
}

template <class Rep, class Period>
GoArg ToGoArg(std::chrono::duration<Rep, Period> d) {
  return {.kind = GoArg::Kind::Duration,
          .i = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count(),
          .type = "time.Duration"};
}

template <class T>
GoArg ToGoArg(const std::optional<T>& v) {
  if (!v) return {};
  return ToGoArg(*v);
}

GoArg ToGoArg(const std::vector<std::string>& v);
GoArg ToGoArg(const std::vector<uint8_t>& v);

// A point in time prints as Go's time.Time does, in the process's local zone:
// "2026-03-05 14:07:09.042 +0800 CST" (fraction up to nine digits, trailing zeros dropped).
[[nodiscard]] std::string FormatTime(std::chrono::sys_time<std::chrono::nanoseconds> t);
template <class D>
GoArg ToGoArg(std::chrono::time_point<std::chrono::system_clock, D> t) {
  return {.kind = GoArg::Kind::Other,
          .str = FormatTime(std::chrono::time_point_cast<std::chrono::nanoseconds>(t)),
          .type = "time.Time"};
}

template <class T>
GoArg ToGoArg(const GoTyped<T>& t) {
  GoArg a = ToGoArg(t.value);
  a.type = t.type;
  return a;
}

namespace detail {
template <class T>
concept HasGoArg = requires(const T& v) { ToGoArg(v); };

template <class T>
GoArg MakeArg(const T& v) {
  if constexpr (HasGoArg<T>) {
    return ToGoArg(v);
  } else {
    static_assert(fmt::is_formattable<T>::value, "operand has no Go-style or fmt text form");
    return {.kind = GoArg::Kind::Other, .str = fmt::format("{}", v), .type = "struct"};
  }
}

std::string Format(std::string_view format, std::span<const GoArg> args);
}  // namespace detail

// Sprintf("任务 %q 不存在", title)
template <class... A>
[[nodiscard]] std::string Sprintf(std::string_view format, const A&... args) {
  const GoArg list[] = {detail::MakeArg(args)..., GoArg{}};
  return detail::Format(format, std::span<const GoArg>(list, sizeof...(A)));
}

// Errorf("load task %s: %w", uuid, err): the message as Sprintf gives it,
// wrapping every Error passed to a %w verb.
[[nodiscard]] Error ErrorfImpl(std::string_view format, std::span<const GoArg> args);

template <class... A>
[[nodiscard]] Error Errorf(std::string_view format, const A&... args) {
  const GoArg list[] = {detail::MakeArg(args)..., GoArg{}};
  return ErrorfImpl(format, std::span<const GoArg>(list, sizeof...(A)));
}

// strconv.Quote: a double-quoted text with Go escapes; printable runes stay,
// invalid UTF-8 bytes become \x escapes.
[[nodiscard]] std::string Quote(std::string_view s);

// time.Duration's text: 1h2m3.5s, 1.5s, 250ms, 0s.
[[nodiscard]] std::string FormatDuration(std::chrono::nanoseconds d);

// The default text form Go gives a value (%v).
[[nodiscard]] std::string FormatValue(const GoArg& a);

}  // namespace vostrel::base
