// Values that cross the SQLite boundary: statement arguments (`Binds`, with
// "IN ?" lists), column values and their strict conversions, and the error
// kinds of the database layer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/model/table.h"
#include "core/model/value.h"

namespace vostrel::sqlite {

// Kinds of database errors; the message is SQLite's own text.
inline constexpr base::ErrorKind ErrSqlite{"sqlite error"};
// UNIQUE, NOT NULL, CHECK and foreign-key refusals.
inline constexpr base::ErrorKind ErrConstraint{"constraint failed"};
// The database's "no row" answer of queryRow / scalar (not the repositories'
// ErrNotFound, which `Mapping::first` gives).
inline constexpr base::ErrorKind ErrNoRows{"sql: no rows in result set"};
// A column value that cannot be read as the requested type.
inline constexpr base::ErrorKind ErrConversion{"sql: conversion failed"};
// The file is damaged (SQLITE_CORRUPT, SQLITE_NOTADB, a truncated file, a failed check), and
// every write on it is refused. Its errors carry the code kDamagedCode.
inline constexpr base::ErrorKind ErrDamagedDB{"database disk image is malformed"};
inline constexpr std::string_view kDamagedCode = "DB_DAMAGED";
// ErrDamagedDB with SQLite's words (or the check's) and the code.
[[nodiscard]] base::Error DamagedError(std::string message);

// True for a UNIQUE or PRIMARY KEY refusal.
[[nodiscard]] bool IsUniqueViolation(const base::Error& e);
// ErrNoRows becomes the repositories' ErrNotFound; any other error is kept.
[[nodiscard]] base::Error NotFoundIfNoRows(const base::Error& e);

// One SQLite value (NULL, INTEGER, REAL, TEXT or BLOB): the records' own
// column value type.
using Blob = model::Blob;
using Value = model::DbValue;

using model::IsNull;
// NULL, 0, 0.0, "" and an empty blob: the zero values a column default replaces.
[[nodiscard]] bool IsZero(const Value& v);
// The SQLite type name Go's driver would report for %T ("<nil>", "int64",
// "float64", "string", "[]uint8").
[[nodiscard]] std::string_view GoTypeName(const Value& v);
// A readable form for messages: NULL, 12, 1.5, "text", x'0a0b'.
[[nodiscard]] std::string DebugText(const Value& v);

// Field types that read and write themselves (the stored time types):
// `base::Status Scan(const Value&)` and `Value Value(const base::Ctx&) const`.
template <class T>
concept SelfScanning = model::detail::SelfScanning<T>;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// A list argument for "IN ?": the placeholder becomes "(?,?,…)", or "(NULL)"
// for an empty list (which matches nothing).
struct InList {
  std::vector<Value> values;
};

// Converts one C++ value into a statement value.
template <class T>
Value ToValue(const T& v) {
  using D = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<D, Value>) {
    return v;
  } else if constexpr (std::is_same_v<D, std::monostate> || std::is_same_v<D, std::nullptr_t> ||
                       std::is_same_v<D, std::nullopt_t>) {
    return Value{};
  } else if constexpr (std::is_same_v<D, bool>) {
    return Value{int64_t{v ? 1 : 0}};
  } else if constexpr (std::is_enum_v<D>) {
    return Value{static_cast<int64_t>(v)};
  } else if constexpr (std::is_integral_v<D>) {
    return Value{static_cast<int64_t>(v)};
  } else if constexpr (std::is_floating_point_v<D>) {
    return Value{static_cast<double>(v)};
  } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
    return Value{std::string(std::string_view(v))};
  } else if constexpr (std::is_same_v<D, Blob>) {
    return Value{v};
  } else if constexpr (IsOptional<D>::value) {
    if (!v) return Value{};
    return ToValue(*v);
  } else if constexpr (SelfScanning<D>) {
    return v.Value(base::Ctx());
  } else {
    static_assert(sizeof(D) == 0, "no statement value for this type");
  }
}

// In(ids): the list argument of "IN ?".
template <class C>
InList In(const C& items) {
  InList l;
  for (const auto& it : items) l.values.push_back(ToValue(it));
  return l;
}
template <class T>
InList In(std::initializer_list<T> items) {
  InList l;
  for (const auto& it : items) l.values.push_back(ToValue(it));
  return l;
}

// The distinct texts in byte order as one JSON array: bound to "json_each(?)"
// joined to the rows where "IN ?" stood, one value however many texts there
// are, so the statement stays prepared where an "IN ?" list is parsed anew
// for every call, and the rows come as the list gives them (an IN list is
// walked in that order). None when a text holds a byte that JSON would have
// to escape (outside printable ASCII, a quote or a backslash): such lists
// keep "IN ?".
[[nodiscard]] std::optional<std::string> PlainJsonSet(const std::vector<std::string>& texts);

// The arguments of one statement, in placeholder order:
//   db.exec(ctx, "UPDATE t SET a = ? WHERE id IN ?", {a, sqlite::In(ids)});
class Binds {
 public:
  struct Arg {
    Value value;
    std::optional<std::vector<Value>> list;  // set for an "IN ?" list
  };

  Binds() = default;
  template <class... A>
  requires(sizeof...(A) > 0 && !(sizeof...(A) == 1 && (std::is_same_v<std::remove_cvref_t<A>, Binds> && ...)))
      Binds(const A&... a) {  // NOLINT: implicit so calls can pass {a, b}
    args_.reserve(sizeof...(A));
    (add(a), ...);
  }

  template <class T>
  Binds& add(const T& v) {
    if constexpr (std::is_same_v<std::remove_cvref_t<T>, InList>) {
      args_.push_back(Arg{Value{}, v.values});
    } else {
      args_.push_back(Arg{ToValue(v), std::nullopt});
    }
    return *this;
  }

  [[nodiscard]] const std::vector<Arg>& args() const { return args_; }
  [[nodiscard]] bool hasList() const;
  [[nodiscard]] size_t size() const { return args_.size(); }

 private:
  std::vector<Arg> args_;
};

// Rewrites each "?" whose argument is a list into "(?,?,…)" and flattens the
// arguments. Placeholders inside quotes and comments are left alone.
struct ExpandedSql {
  std::string sql;
  std::vector<Value> values;
};
[[nodiscard]] base::Result<ExpandedSql> ExpandLists(std::string_view sql, const Binds& binds);

// Strict reads, as Go's database/sql scans: NULL into a non-optional field
// fails, numbers read from numeric text, texts from numbers.
base::Status ConvertInto(const Value& v, int64_t& out);
base::Status ConvertInto(const Value& v, double& out);
base::Status ConvertInto(const Value& v, bool& out);
base::Status ConvertInto(const Value& v, std::string& out);
base::Status ConvertInto(const Value& v, Blob& out);
inline base::Status ConvertInto(const Value& v, Value& out) {
  out = v;
  return {};
}

template <class T>
base::Status ConvertInto(const Value& v, T& out) {
  using D = std::remove_cvref_t<T>;
  if constexpr (IsOptional<D>::value) {
    if (IsNull(v)) {
      out.reset();
      return {};
    }
    typename D::value_type inner{};
    auto s = ConvertInto(v, inner);
    if (!s) return s;
    out = std::move(inner);
    return {};
  } else if constexpr (std::is_enum_v<D>) {
    int64_t n = 0;
    auto s = ConvertInto(v, n);
    if (s) out = static_cast<D>(n);
    return s;
  } else if constexpr (std::is_integral_v<D> && !std::is_same_v<D, bool> && !std::is_same_v<D, int64_t>) {
    int64_t n = 0;
    auto s = ConvertInto(v, n);
    if (!s) return s;
    if (!std::in_range<D>(n)) return base::Fail(ErrConversion("sql: value " + std::to_string(n) + " out of range"));
    out = static_cast<D>(n);
    return {};
  } else if constexpr (std::is_same_v<D, float>) {
    double d = 0;
    auto s = ConvertInto(v, d);
    if (s) out = static_cast<float>(d);
    return s;
  } else if constexpr (SelfScanning<D>) {
    return out.Scan(v);
  } else {
    static_assert(sizeof(D) == 0, "no column conversion for this type");
  }
}

}  // namespace vostrel::sqlite
