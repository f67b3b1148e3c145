// Argument and result records of the RPC methods: plain structs that list
// their JSON keys once, so the dispatcher can decode params by the rules the
// interface was written against and encode results by the shape of the record.
//
//   struct ListParams {
//     std::string OwnerUUID;
//     int64_t Limit = 0;
//     static auto fields() { return ffi::Fields(ffi::F("owner_uuid", &ListParams::OwnerUUID),
//                                               ffi::F("limit", &ListParams::Limit)); }
//   };
//
// Decoding: a missing key or null leaves the zero value, unknown keys are
// ignored, a value of the wrong type (1.5 or true for an integer, "x" or []
// for a record) fails; keys match exactly first, then without case.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/model/json.h"

namespace vostrel::ffi {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// Converts between JSON and plain structs by walking a compile-time list of their fields. A
// record's fields() returns a tuple of key and member pointer pairs; DecodeRecord and EncodeRecord
// run over it and pass each member to Decode or Encode, which choose a branch by the member's type
// and come back for nested records, lists and maps. Decoding stops at the first failure and
// returns it as a Status. Decode and Encode are declared ahead of the record functions because
// each calls the other.
template <class R, class T>
struct Field {
  // Held as a bare pointer, so the key must outlive the tuple, as a string literal does.
  const char* key;
  T R::*member;
  using Type = T;
};

// Deduces the record and member types from the member pointer, so a field list need not spell them
// out.
template <class R, class T>
constexpr Field<R, T> F(const char* key, T R::*member) {
  return {key, member};
}

// The order of the arguments is the order in which members are decoded and keys are encoded.
template <class... Fs>
constexpr auto Fields(Fs... fs) {
  return std::tuple<Fs...>(fs...);
}

template <class T>
concept Record = requires {
  T::fields();
};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
// Only std::map with std::string keys matches; other key types and unordered maps do not.
template <class T>
struct IsStringMap : std::false_type {};
template <class T, class C, class A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};

template <class T>
inline constexpr bool kIsScalar = std::is_same_v<T, bool> || std::is_arithmetic_v<T> || std::is_same_v<T, std::string>;

namespace detail {

std::string_view KindName(const Json& j);
base::Error TypeError(const Json& j, std::string_view field, std::string_view want);
// The result points into `object` and is valid only as long as that is; null means that no key
// matches, even with ASCII case ignored.
const Json* FindKey(const Json& object, std::string_view key);

// Type names for the error texts. bool is tested first because it also counts as an integral type;
// a signed type narrower than 8 bytes gives "int", and an unsigned type of any width "uint64".
template <class T>
constexpr std::string_view GoTypeName() {
  if constexpr (std::is_same_v<T, bool>)
    return "bool";
  else if constexpr (std::is_same_v<T, std::string>)
    return "string";
  else if constexpr (std::is_floating_point_v<T>)
    return "float64";
  else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>)
    return sizeof(T) == 8 ? "int64" : "int";
  else if constexpr (std::is_integral_v<T>)
    return "uint64";
  else if constexpr (IsVector<T>::value)
    return "slice";
  else if constexpr (IsStringMap<T>::value)
    return "map";
  else
    return "object";
}

}  // namespace detail

// Decodes `j` into `out`; `field` names the place for the error text.
template <class T>
base::Status Decode(const Json& j, T& out, std::string_view field = {});

template <class R>
base::Status DecodeRecord(const Json& j, R& out, std::string_view field) {
  if (j.is_null()) return {};
  if (!j.is_object()) return base::Fail(detail::TypeError(j, field, "object"));
  base::Status st;
  // The fold over && ends at the first member that fails. Members decoded before it keep their new
  // values, so `out` may be partly filled after an error.
  std::apply(
      [&](auto... f) {
        (void)((
                   st =
                       [&] {
                         // A missing key counts as success and leaves the member as it was.
                         const Json* v = detail::FindKey(j, f.key);
                         if (!v) return base::Status{};
                         return Decode(*v, out.*(f.member), f.key);
                       }(),
                   st.has_value()) &&
               ...);
      },
      R::fields());
  return st;
}

template <class T>
base::Status Decode(const Json& j, T& out, std::string_view field) {
  // Null clears an optional, while for other types it leaves `out` untouched. The value is decoded
  // aside, so a failure does not change `out`.
  if constexpr (IsOptional<T>::value) {
    if (j.is_null()) {
      out.reset();
      return {};
    }
    typename T::value_type v{};
    if (auto s = Decode(j, v, field); !s) return s;
    out = std::move(v);
    return {};
  } else {
    if (j.is_null()) return {};
    if constexpr (std::is_same_v<T, Json>) {
      out = j;
    } else if constexpr (std::is_same_v<T, OJson>) {
      // The keys come out in the sorted order of Json, not in the order the sender wrote them.
      out = OJson::parse(j.dump());
    } else if constexpr (std::is_same_v<T, bool>) {
      if (!j.is_boolean()) return base::Fail(detail::TypeError(j, field, "bool"));
      out = j.get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (!j.is_string()) return base::Fail(detail::TypeError(j, field, "string"));
      out = j.get_ref<const std::string&>();
    } else if constexpr (std::is_floating_point_v<T>) {
      if (!j.is_number()) return base::Fail(detail::TypeError(j, field, "float64"));
      out = j.get<T>();
    } else if constexpr (std::is_integral_v<T>) {
      // An integer field takes only an integer literal within its range.
      if (j.is_number_integer() && !j.is_number_unsigned()) {
        const int64_t v = j.get<int64_t>();
        // For a uint64_t field the minimum is 0, so -1 is refused. The v > 0 test keeps a negative
        // value from turning into a huge unsigned one in the upper check.
        if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
            (v > 0 && static_cast<uint64_t>(v) > static_cast<uint64_t>(std::numeric_limits<T>::max())))
          return base::Fail(detail::TypeError(j, field, detail::GoTypeName<T>()));
        out = static_cast<T>(v);
      } else if (j.is_number_unsigned()) {
        const uint64_t v = j.get<uint64_t>();
        // For an int64_t field, 9223372036854775808 is one above the maximum and is refused
        // instead of wrapping to a negative number.
        if (v > static_cast<uint64_t>(std::numeric_limits<T>::max()))
          return base::Fail(detail::TypeError(j, field, detail::GoTypeName<T>()));
        out = static_cast<T>(v);
      } else {
        // Floats end here too: the parser reads 1.0 and 1e3 as floats, so they are refused
        // although they are whole.
        return base::Fail(detail::TypeError(j, field, detail::GoTypeName<T>()));
      }
    } else if constexpr (IsVector<T>::value) {
      if (!j.is_array()) return base::Fail(detail::TypeError(j, field, "slice"));
      // Parentheses give j.size() default elements; braces could make a list holding just that
      // number. A null item keeps its default, so [1,null,3] decodes to 1, 0, 3.
      T list(j.size());
      for (size_t i = 0; i < j.size(); ++i)
        if (auto s = Decode(j[i], list[i], field); !s) return s;
      out = std::move(list);
    } else if constexpr (IsStringMap<T>::value) {
      if (!j.is_object()) return base::Fail(detail::TypeError(j, field, "map"));
      T m;
      // m[it.key()] creates the entry before decoding, so a null value still leaves its key with a
      // default.
      for (auto it = j.begin(); it != j.end(); ++it)
        if (auto s = Decode(it.value(), m[it.key()], field); !s) return s;
      out = std::move(m);
    } else if constexpr (Record<T>) {
      return DecodeRecord(j, out, field);
    } else {
      // The condition depends on T, so it fails only when an unsupported type is actually used.
      static_assert(sizeof(T) == 0, "no decoder for this params field type");
    }
    return {};
  }
}

// ---- encoding

template <class T>
OJson Encode(const T& v);

template <class R>
OJson EncodeRecord(const R& r) {
  OJson out = OJson::object();
  // Every field is written, empty ones included.
  std::apply([&](auto... f) { ((out[f.key] = Encode(r.*(f.member))), ...); }, R::fields());
  return out;
}

template <class T>
OJson Encode(const T& v) {
  if constexpr (std::is_same_v<T, OJson>) {
    return v;
  } else if constexpr (std::is_same_v<T, Json>) {
    // Bytes that are not UTF-8 are replaced in the dump, which would otherwise throw.
    return OJson::parse(v.dump(-1, ' ', false, Json::error_handler_t::replace));
  } else if constexpr (kIsScalar<T>) {
    return OJson(v);
  } else if constexpr (IsOptional<T>::value) {
    // An empty optional becomes null; inside a record its key stays.
    if (!v) return nullptr;
    return Encode(*v);
  } else if constexpr (IsVector<T>::value) {
    OJson a = OJson::array();
    for (const auto& e : v) a.push_back(Encode(e));
    return a;
  } else if constexpr (IsStringMap<T>::value) {
    OJson o = OJson::object();
    for (const auto& [k, e] : v) o[k] = Encode(e);
    return o;
  } else if constexpr (Record<T>) {
    return EncodeRecord(v);
  } else {
    OJson j;
    // Other types, enums among them, need a to_json that takes an OJson and is found by
    // argument-dependent lookup; without one the code does not compile.
    to_json(j, v);
    return j;
  }
}

}  // namespace vostrel::ffi
