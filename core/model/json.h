// JSON forms of the records. Records write themselves into
// nlohmann::ordered_json (key order as each record declares it; turn it into
// text with base::GoJson) and read themselves from nlohmann::json the way Go's
// decoder does: missing keys and nulls leave a field alone, unknown keys are
// ignored, a value of the wrong kind fails.
#pragma once

#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/base/gojson.h"
#include "core/base/jsonread.h"

namespace vostrel::model {

using OJson = nlohmann::ordered_json;
using Json = nlohmann::json;

// What a record's reader throws for a value it cannot take; the text helpers
// below turn it (and nlohmann's own errors) into an Error.
class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Records are read from JSON objects; null leaves a record alone, as in Go.
inline void ExpectObject(const Json& j, std::string_view type) {
  if (!j.is_object() && !j.is_null())
    throw JsonError("json: cannot unmarshal " + std::string(j.type_name()) + " into Go value of type " +
                    std::string(type));
}

// The "empty" of the omit rule: empty text, 0, false, null, an empty list or map.
template <class T>
bool IsEmptyJsonValue(const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
    return v == T{};
  } else if constexpr (requires { v.has_value(); }) {
    return !v.has_value();
  } else if constexpr (requires { v.empty(); }) {
    return v.empty();
  } else if constexpr (requires { v.is_null(); }) {
    return v.is_null();
  } else {
    static_assert(sizeof(T) == 0, "no omit rule for this type");
  }
}

namespace detail {
// Records write each key once, so a new key is appended without the ordered
// map's linear search for an existing one.
inline void Append(OJson& j, const char* key, OJson value) {
  if (!j.is_object()) j = OJson::object();
  using Base = std::vector<std::pair<const std::string, OJson>>;
  static_cast<Base&>(j.get_ref<OJson::object_t&>()).emplace_back(key, std::move(value));
}
}  // namespace detail

template <class T>
void PutValue(OJson& j, const char* key, const T& v) {
  if constexpr (std::is_enum_v<T>) {
    detail::Append(j, key, static_cast<std::underlying_type_t<T>>(v));
  } else if constexpr (requires {
                         v.has_value();
                         *v;
                       }) {
    if (v.has_value()) {
      PutValue(j, key, *v);
    } else {
      detail::Append(j, key, nullptr);
    }
  } else {
    detail::Append(j, key, OJson(v));
  }
}

// Writes the key.
template <class T>
void Put(OJson& j, const char* key, const T& v) {
  PutValue(j, key, v);
}
// Writes the key unless the value is empty.
template <class T>
void PutOmit(OJson& j, const char* key, const T& v) {
  if (!IsEmptyJsonValue(v)) PutValue(j, key, v);
}
// A list that is always written: an empty one as [].
template <class T>
void PutList(OJson& j, const char* key, const std::vector<T>& v) {
  detail::Append(j, key, v.empty() ? OJson::array() : OJson(v));
}

namespace detail {
// An integer of the field's width; fractions and values out of range fail as
// they do in Go's decoder.
template <class T>
T ReadInteger(const Json& v, const char* key) {
  if (!v.is_number_integer())
    throw JsonError(std::string("json: cannot unmarshal ") + (v.is_number() ? "number " + v.dump() : v.type_name()) +
                    " into field " + key + " of an integer type");
  bool fits;
  if (v.is_number_unsigned()) {
    fits = v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<T>::max());
  } else {
    const int64_t i = v.get<int64_t>();
    fits = std::is_signed_v<T> ? i >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
                                     i <= static_cast<int64_t>(std::numeric_limits<T>::max())
                               : i >= 0 && static_cast<uint64_t>(i) <= std::numeric_limits<T>::max();
  }
  if (!fits) throw JsonError("json: cannot unmarshal number " + v.dump() + " into field " + key + " (out of range)");
  return v.get<T>();
}
}  // namespace detail

// Reads the key into `out` when present and not null. An optional field is
// reset by an explicit null, as Go's decoder resets a pointer.
template <class T>
void Get(const Json& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it == j.end()) return;
  if constexpr (requires {
                  out.reset();
                  out.emplace();
                }) {
    if (it->is_null()) {
      out.reset();
      return;
    }
    using V = std::remove_cvref_t<decltype(*out)>;
    V v{};
    it->get_to(v);
    out = std::move(v);
  } else if constexpr (std::is_enum_v<T>) {
    if (it->is_null()) return;
    out = static_cast<T>(detail::ReadInteger<std::underlying_type_t<T>>(*it, key));
  } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    if (it->is_null()) return;
    out = detail::ReadInteger<T>(*it, key);
  } else {
    if (it->is_null()) return;
    it->get_to(out);
  }
}

// A JSON object of the record, written as Go writes it.
template <class T>
[[nodiscard]] std::string ToJsonText(const T& v, const base::GoJsonOptions& opt = {}) {
  OJson j = v;
  return base::GoJson(j, opt);
}

// Decodes a record from JSON text (nested no deeper than base::kMaxJsonDepth).
template <class T>
[[nodiscard]] base::Result<T> FromJsonText(std::string_view text) {
  try {
    auto read = base::ReadJson<Json>(text);
    if (!read) return base::Fail(read.error().message);
    Json& j = *read;
    T v{};
    j.get_to(v);
    return v;
  } catch (const JsonError& e) {
    return base::Fail(e.what());
  } catch (const nlohmann::json::exception& e) {
    return base::Fail(std::string(e.what()));
  }
}

// Decodes into an existing value (keys that are missing keep their values).
template <class T>
[[nodiscard]] base::Status FromJsonTextInto(std::string_view text, T& v) {
  try {
    auto read = base::ReadJson<Json>(text);
    if (!read) return base::Fail(read.error().message);
    read->get_to(v);
    return {};
  } catch (const JsonError& e) {
    return base::Fail(e.what());
  } catch (const nlohmann::json::exception& e) {
    return base::Fail(std::string(e.what()));
  }
}

}  // namespace vostrel::model
