// A record's JSON form, declared once: its keys in order, each with the rule it
// is written by, and both to_json and from_json derived from that one list.
//
// The value form of a key follows from the field's type, as json.h writes and
// reads it: numbers, texts and bools as themselves, enums as their number, an
// optional as its value or null, times and nested records through their own
// to_json/from_json, lists and maps as arrays and objects. Reading follows
// Go's decoder: a missing key or null leaves the field alone (an optional is
// reset by null), unknown keys are ignored, a value of the wrong kind fails.
//
// The rules of a key:
//   Key<&R::F>("k")     always written
//   Omit<&R::F>("k")    left out when empty: "", 0, false, none, an empty list or map
//   List<&R::F>("k")    always written, an empty list as []
//   Raw<&R::F>("k")     a JSON value carried as received (null included)
//   Embed<kPartJson>()  the keys of an embedded part (a base record) at this level
// A key whose form is none of these is a JsonField written out with a writer
// and a reader of its own.
//
// Example (the header declares to_json and from_json as for any record):
//
//   struct Receipt : meta::UuidMeta {
//     int64_t Count = 0;
//     std::string Note;
//     std::vector<std::string> Skipped;
//   };
//
//   constexpr auto kReceiptJson = model::JsonFields<Receipt>({
//       model::Embed<meta::kUuidMetaJson>(),  // "uuid"
//       model::Key<&Receipt::Count>("count"),
//       model::Omit<&Receipt::Note>("note"),
//       model::List<&Receipt::Skipped>("skipped"),
//   });
//   VOSTREL_JSON_FORM(Receipt, "domain.Receipt", kReceiptJson)
//
// writes {"uuid":"","count":0,"skipped":[]} for an empty receipt; the second
// argument names the type in the error for a value that is no object.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <type_traits>

#include "core/model/json.h"

namespace vostrel::model {

template <class T>
struct JsonField {
  using Record = T;
  const char* key;  // null for an embedded part
  void (*write)(OJson& j, const char* key, const T& rec);
  void (*read)(const Json& j, const char* key, T& rec);
};

// A record's field list, in key order.
template <class T, size_t N>
constexpr std::array<JsonField<T>, N> JsonFields(const JsonField<T> (&fields)[N]) {
  return std::to_array(fields);
}

template <class T>
void WriteJsonFields(OJson& j, std::span<const JsonField<T>> fields, const T& rec) {
  for (const auto& f : fields) f.write(j, f.key, rec);
}

template <class T>
void ReadJsonFields(const Json& j, std::span<const JsonField<T>> fields, T& rec) {
  for (const auto& f : fields) f.read(j, f.key, rec);
}

// The whole object: what a record's to_json and from_json do.
template <class T>
void WriteJsonObject(OJson& j, std::span<const JsonField<T>> fields, const T& rec) {
  j = OJson::object();
  WriteJsonFields(j, fields, rec);
}

template <class T>
void ReadJsonObject(const Json& j, std::string_view type, std::span<const JsonField<T>> fields, T& rec) {
  ExpectObject(j, type);
  ReadJsonFields(j, fields, rec);
}

enum class JsonRule { kKey, kOmit, kList, kRaw };

namespace detail {
// A field of the member `M` that becomes the JsonField of any record having
// that member, so that `&R::F` names inherited members too.
template <auto M, JsonRule Rule>
struct JsonMember {
  const char* key;

  constexpr explicit JsonMember(const char* k) : key(k) {}

  template <class T>
  constexpr operator JsonField<T>() const {  // NOLINT: converts where the list is declared
    return {key, &Write<T>, &Read<T>};
  }

  template <class T>
  static void Write(OJson& j, const char* key, const T& rec) {
    const auto& v = rec.*M;
    if constexpr (Rule == JsonRule::kOmit)
      PutOmit(j, key, v);
    else if constexpr (Rule == JsonRule::kList)
      PutList(j, key, v);
    else
      Put(j, key, v);
  }

  template <class T>
  static void Read(const Json& j, const char* key, T& rec) {
    if constexpr (Rule == JsonRule::kRaw) {
      if (auto it = j.find(key); it != j.end()) rec.*M = std::remove_cvref_t<decltype(rec.*M)>(*it);
    } else {
      Get(j, key, rec.*M);
    }
  }
};

template <const auto& Fields>
struct JsonPart {
  using Part = typename std::remove_cvref_t<decltype(Fields[0])>::Record;

  template <class T>
  constexpr operator JsonField<T>() const {  // NOLINT: converts where the list is declared
    static_assert(std::is_base_of_v<Part, T>, "an embedded part is a base of the record");
    return {nullptr, &Write<T>, &Read<T>};
  }

  template <class T>
  static void Write(OJson& j, const char*, const T& rec) {
    WriteJsonFields<Part>(j, Fields, rec);
  }
  template <class T>
  static void Read(const Json& j, const char*, T& rec) {
    ReadJsonFields<Part>(j, Fields, rec);
  }
};
}  // namespace detail

template <auto M>
using Key = detail::JsonMember<M, JsonRule::kKey>;
template <auto M>
using Omit = detail::JsonMember<M, JsonRule::kOmit>;
template <auto M>
using List = detail::JsonMember<M, JsonRule::kList>;
template <auto M>
using Raw = detail::JsonMember<M, JsonRule::kRaw>;
template <const auto& Fields>
using Embed = detail::JsonPart<Fields>;

}  // namespace vostrel::model

// Defines to_json and from_json of `Type` (in the namespace it is used in)
// from its field list; `typeName` is the name the non-object error gives.
#define VOSTREL_JSON_FORM(Type, typeName, fields)                   \
  void to_json(::vostrel::model::OJson& j, const Type& v) {         \
    ::vostrel::model::WriteJsonObject<Type>(j, fields, v);          \
  }                                                                 \
  void from_json(const ::vostrel::model::Json& j, Type& v) {        \
    ::vostrel::model::ReadJsonObject<Type>(j, typeName, fields, v); \
  }
