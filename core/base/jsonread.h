// Reading JSON that comes from outside (RPC envelopes, server and provider
// replies, stored and imported columns) with a bound on nesting. A value
// nested deeper than the bound is never built: copying, writing out or
// comparing a value walks it by recursion, one call per level, so an
// unbounded one would run out of stack.
#pragma once

#include <cstddef>
#include <exception>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// nlohmann's values are destroyed without recursion from 3.11 on (checked in
// its destroy()); a deep value that was built can still go safely.
static_assert(NLOHMANN_JSON_VERSION_MAJOR > 3 || (NLOHMANN_JSON_VERSION_MAJOR == 3 && NLOHMANN_JSON_VERSION_MINOR >= 11),
              "values must be destroyed without recursion");

namespace vostrel::base {

// Containers nested in one another: `1` is 0 deep, `[]` 1, `{"a":[1]}` 2.
inline constexpr int kMaxJsonDepth = 64;

struct JsonReadError {
  enum class Kind { Syntax, TooDeep };
  Kind kind = Kind::Syntax;
  size_t byte = 0;      // where the syntax failed (nlohmann's count)
  std::string message;  // nlohmann's text, or the depth refusal
  std::exception_ptr cause;  // nlohmann's error of a syntax failure
  [[nodiscard]] bool tooDeep() const { return kind == Kind::TooDeep; }
};

namespace detail {

// nlohmann's own tree builder behind a depth count. With `pruned` set a
// container past the bound is skipped and stands as null, and the top-level
// keys it lay under are collected; without it the read stops there.
template <class J>
class BoundedSax {
 public:
  using number_integer_t = typename J::number_integer_t;
  using number_unsigned_t = typename J::number_unsigned_t;
  using number_float_t = typename J::number_float_t;
  using string_t = typename J::string_t;
  using binary_t = typename J::binary_t;

  BoundedSax(J& root, int maxDepth, std::set<std::string>* pruned)
      : dom_(root, false), max_(maxDepth), pruned_(pruned) {}

  bool null() { return skip_ ? true : dom_.null(); }
  bool boolean(bool v) { return skip_ ? true : dom_.boolean(v); }
  bool number_integer(number_integer_t v) { return skip_ ? true : dom_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return skip_ ? true : dom_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) { return skip_ ? true : dom_.number_float(v, s); }
  bool string(string_t& v) { return skip_ ? true : dom_.string(v); }
  bool binary(binary_t& v) { return skip_ ? true : dom_.binary(v); }
  bool key(string_t& k) {
    if (skip_) return true;
    if (depth_ == 1) topKey_ = k;
    return dom_.key(k);
  }
  bool start_object(std::size_t n) { return open() && (skip_ || dom_.start_object(n)); }
  bool start_array(std::size_t n) { return open() && (skip_ || dom_.start_array(n)); }
  bool end_object() { return close([&] { return dom_.end_object(); }); }
  bool end_array() { return close([&] { return dom_.end_array(); }); }

  template <class Exception>
  bool parse_error(std::size_t byte, const std::string&, const Exception& ex) {
    error_ = JsonReadError{JsonReadError::Kind::Syntax, byte, ex.what(), std::make_exception_ptr(ex)};
    return false;
  }

  [[nodiscard]] const std::optional<JsonReadError>& error() const { return error_; }

 private:
  bool open() {
    if (skip_) {
      ++skip_;
      return true;
    }
    if (depth_ + 1 <= max_) {
      ++depth_;
      return true;
    }
    if (!pruned_) {
      error_ = JsonReadError{JsonReadError::Kind::TooDeep, 0,
                             "JSON nested deeper than " + std::to_string(max_) + " levels", {}};
      return false;
    }
    pruned_->insert(depth_ >= 1 ? topKey_ : std::string());
    skip_ = 1;
    return true;
  }
  template <class Fn>
  bool close(Fn&& fn) {
    if (skip_) {
      // The skipped container ends: null takes its place.
      return --skip_ == 0 ? dom_.null() : true;
    }
    --depth_;
    return fn();
  }

  nlohmann::detail::json_sax_dom_parser<J> dom_;
  int max_;
  std::set<std::string>* pruned_;
  int depth_ = 0;
  size_t skip_ = 0;
  std::string topKey_;
  std::optional<JsonReadError> error_;
};

}  // namespace detail

// The value of `text`, refused when it nests deeper than `maxDepth`.
template <class J = nlohmann::json>
[[nodiscard]] std::expected<J, JsonReadError> ReadJson(std::string_view text, int maxDepth = kMaxJsonDepth) {
  J out;
  detail::BoundedSax<J> sax(out, maxDepth, nullptr);
  if (!J::sax_parse(text.begin(), text.end(), &sax) || sax.error())
    return std::unexpected(sax.error().value_or(JsonReadError{JsonReadError::Kind::Syntax, 0, "invalid JSON", {}}));
  return out;
}

// The same, but a container past `maxDepth` becomes null; `prunedUnder` gets
// the top-level keys such containers lay under ("" for a top-level array).
template <class J = nlohmann::json>
[[nodiscard]] std::expected<J, JsonReadError> ReadJsonPruned(std::string_view text, int maxDepth,
                                                             std::set<std::string>& prunedUnder) {
  J out;
  detail::BoundedSax<J> sax(out, maxDepth, &prunedUnder);
  if (!J::sax_parse(text.begin(), text.end(), &sax) || sax.error())
    return std::unexpected(sax.error().value_or(JsonReadError{JsonReadError::Kind::Syntax, 0, "invalid JSON", {}}));
  return out;
}

// `text` read as nlohmann's parse(text, nullptr, false) reads it: a discarded
// value when it is not JSON or nests too deep.
template <class J = nlohmann::json>
[[nodiscard]] J ReadJsonOrDiscarded(std::string_view text, int maxDepth = kMaxJsonDepth) {
  auto j = ReadJson<J>(text, maxDepth);
  return j ? std::move(*j) : J(J::value_t::discarded);
}

// The same for code written against nlohmann's parse(text): throws what it
// throws, and a parse_error for a value that nests too deep.
template <class J = nlohmann::json>
[[nodiscard]] J ParseJson(std::string_view text, int maxDepth = kMaxJsonDepth) {
  auto j = ReadJson<J>(text, maxDepth);
  if (j) return std::move(*j);
  if (j.error().cause) std::rethrow_exception(j.error().cause);
  throw J::parse_error::create(101, j.error().byte, j.error().message, nullptr);
}

// Whether a value already built nests deeper than `maxDepth` (walked without recursion).
template <class J>
[[nodiscard]] bool JsonDeeperThan(const J& v, int maxDepth) {
  std::vector<std::pair<const J*, int>> stack{{&v, 0}};
  while (!stack.empty()) {
    auto [cur, depth] = stack.back();
    stack.pop_back();
    if (!cur->is_structured()) continue;
    if (depth + 1 > maxDepth) return true;
    for (const auto& child : *cur)
      if (child.is_structured()) stack.emplace_back(&child, depth + 1);
  }
  return false;
}

}  // namespace vostrel::base
