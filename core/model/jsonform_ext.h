// Two additions to the declared JSON forms of jsonform.h:
//   Flatten<&R::F, kPartJson>()  the keys of a member record, written and read
//                                at the record's level
//   VOSTREL_JSON_READ_FORM       only from_json, for answers that carry tokens
//                                or keys, which nothing should write back out
#pragma once

#include <type_traits>

#include "core/model/jsonform.h"

namespace vostrel::model {

namespace detail {
template <auto M, const auto& Fields>
struct JsonFlatMember {
  using Part = typename std::remove_cvref_t<decltype(Fields[0])>::Record;

  template <class T>
  constexpr operator JsonField<T>() const {  // NOLINT: converts where the list is declared
    return {nullptr, &Write<T>, &Read<T>};
  }

  template <class T>
  static void Write(OJson& j, const char*, const T& rec) {
    WriteJsonFields<Part>(j, Fields, rec.*M);
  }
  template <class T>
  static void Read(const Json& j, const char*, T& rec) {
    ReadJsonFields<Part>(j, Fields, rec.*M);
  }
};
}  // namespace detail

template <auto M, const auto& Fields>
using Flatten = detail::JsonFlatMember<M, Fields>;

}  // namespace vostrel::model

#define VOSTREL_JSON_READ_FORM(Type, typeName, fields)              \
  void from_json(const ::vostrel::model::Json& j, Type& v) {        \
    ::vostrel::model::ReadJsonObject<Type>(j, typeName, fields, v); \
  }
