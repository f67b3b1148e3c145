// How a record maps to its table, as static data the storage layer walks: the
// stored columns in order with their flags, the default an insert stores in
// place of a zero value, the serializer of the field, and accessors that turn
// the field into a column value and back. The storage layer (which alone
// speaks SQL) binds `ColumnValues` and reads rows through `ScanInto`.
//
// Each stored record specialises `Table<T>` beside its declaration:
//   static constexpr std::string_view kName;              // table name
//   static std::span<const Column<T>> Columns();           // stored columns in order
// and optionally the record's hooks:
//   static void BeforeSave(const base::Ctx&, T&, int64_t nowMs);    // every insert and update
//   static void BeforeCreate(const base::Ctx&, T&, int64_t nowMs);  // inserts, after BeforeSave
//   static void AfterFind(const base::Ctx&, T&);                    // after every read
//   static bool ZeroGiven(const T&, std::string_view column);       // a zero the caller gave, kept on insert
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/base/gofmt.h"
#include "core/model/json.h"
#include "core/model/value.h"

namespace vostrel::model {

enum ColumnFlag : uint32_t {
  kPrimaryKey = 1u << 0,
  kAutoIncrement = 1u << 1,  // left out of inserts while 0
  kNotNull = 1u << 2,
  kUnique = 1u << 3,
  kIndexed = 1u << 4,
  kCreateTime = 1u << 5,  // now (ms) on insert when 0
  kUpdateTime = 1u << 6,  // now (ms) on insert when 0 and on every update
};

struct ColumnDefault {
  enum class Kind { None, Int, Real, Text };
  Kind kind = Kind::None;
  int64_t i = 0;
  double r = 0;
  std::string_view text;

  [[nodiscard]] static constexpr ColumnDefault Int(int64_t v) { return {Kind::Int, v, 0, {}}; }
  [[nodiscard]] static constexpr ColumnDefault Real(double v) { return {Kind::Real, 0, v, {}}; }
  [[nodiscard]] static constexpr ColumnDefault Text(std::string_view v) { return {Kind::Text, 0, 0, v}; }
  [[nodiscard]] bool IsSet() const { return kind != Kind::None; }
  [[nodiscard]] DbValue ToValue() const {
    switch (kind) {
      case Kind::Int: return i;
      case Kind::Real: return r;
      case Kind::Text: return std::string(text);
      case Kind::None: break;
    }
    return std::monostate{};
  }
};

template <class T>
struct Column {
  std::string_view name;
  uint32_t flags = 0;
  ColumnDefault def;
  // "" for plain values, "unixtime", "nullunixtime", or "json" (JSON text).
  std::string_view serializer;
  DbValue (*get)(const base::Ctx&, const T&) = nullptr;
  base::Status (*set)(T&, const DbValue&) = nullptr;

  [[nodiscard]] bool Has(uint32_t f) const { return (flags & f) != 0; }
};

template <class T>
struct Table;

// ---- field <-> column value ------------------------------------------------

namespace detail {
template <class F>
concept SelfScanning = requires(F& f, const F& cf, const DbValue& v, const base::Ctx& c) {
  { f.Scan(v) } -> std::same_as<base::Status>;
  { cf.Value(c) } -> std::same_as<DbValue>;
};
template <class F>
struct IsOptional : std::false_type {};
template <class F>
struct IsOptional<std::optional<F>> : std::true_type {};

base::Result<int64_t> ReadInt(const DbValue& v);
base::Result<double> ReadReal(const DbValue& v);
std::string ReadText(const DbValue& v);
}  // namespace detail

template <class F>
DbValue ToDbValue(const base::Ctx& ctx, const F& v) {
  if constexpr (detail::SelfScanning<F>) {
    return v.Value(ctx);
  } else if constexpr (detail::IsOptional<F>::value) {
    if (!v) return std::monostate{};
    return ToDbValue(ctx, *v);
  } else if constexpr (std::is_same_v<F, bool>) {
    return int64_t{v ? 1 : 0};
  } else if constexpr (std::is_enum_v<F> || std::is_integral_v<F>) {
    return static_cast<int64_t>(v);
  } else if constexpr (std::is_floating_point_v<F>) {
    return static_cast<double>(v);
  } else if constexpr (std::is_same_v<F, std::string>) {
    return v;
  } else {
    static_assert(sizeof(F) == 0, "no column form for this field type");
  }
}

// NULL reads as the zero value of plain fields and as nothing for optional ones.
template <class F>
base::Status FromDbValue(const DbValue& v, F& out) {
  if constexpr (detail::SelfScanning<F>) {
    return out.Scan(v);
  } else if constexpr (detail::IsOptional<F>::value) {
    if (IsNull(v)) {
      out.reset();
      return {};
    }
    typename F::value_type inner{};
    if (auto st = FromDbValue(v, inner); !st) return st;
    out = std::move(inner);
    return {};
  } else if constexpr (std::is_same_v<F, bool>) {
    auto i = detail::ReadInt(v);
    if (!i) return std::unexpected(i.error());
    out = *i != 0;
    return {};
  } else if constexpr (std::is_enum_v<F> || std::is_integral_v<F>) {
    auto i = detail::ReadInt(v);
    if (!i) return std::unexpected(i.error());
    out = static_cast<F>(*i);
    return {};
  } else if constexpr (std::is_floating_point_v<F>) {
    auto r = detail::ReadReal(v);
    if (!r) return std::unexpected(r.error());
    out = static_cast<F>(*r);
    return {};
  } else if constexpr (std::is_same_v<F, std::string>) {
    out = detail::ReadText(v);
    return {};
  } else {
    static_assert(sizeof(F) == 0, "no column form for this field type");
  }
}

template <class F>
constexpr std::string_view SerializerOf() {
  if constexpr (requires { F::kSerializer; })
    return F::kSerializer;
  else
    return {};
}

// A column of the field `M` of record `T`.
template <class T, auto M>
Column<T> Col(std::string_view name, uint32_t flags = 0, ColumnDefault def = {}) {
  using F = std::remove_cvref_t<decltype(std::declval<T&>().*M)>;
  return Column<T>{name,
                   flags,
                   def,
                   SerializerOf<F>(),
                   [](const base::Ctx& c, const T& r) -> DbValue { return ToDbValue(c, r.*M); },
                   [](T& r, const DbValue& v) -> base::Status { return FromDbValue(v, r.*M); }};
}

// A column that stores the field as JSON text (an empty or NULL column reads
// as the field's empty value).
template <class T, auto M>
Column<T> JsonCol(std::string_view name, uint32_t flags = 0) {
  using F = std::remove_cvref_t<decltype(std::declval<T&>().*M)>;
  return Column<T>{name,
                   flags,
                   {},
                   "json",
                   [](const base::Ctx&, const T& r) -> DbValue {
                     OJson j = r.*M;
                     return base::GoJson(j);
                   },
                   [](T& r, const DbValue& v) -> base::Status {
                     std::string text = detail::ReadText(v);
                     r.*M = F{};
                     if (text.empty() || text == "null") return {};
                     auto st = FromJsonTextInto(text, r.*M);
                     if (!st) return base::Fail(base::Errorf("decode json column: %w", st.error()));
                     return {};
                   }};
}

// Column groups joined in order.
template <class T>
[[nodiscard]] std::vector<Column<T>> JoinColumns(std::initializer_list<std::vector<Column<T>>> parts) {
  std::vector<Column<T>> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// ---- walking a record ------------------------------------------------------

template <class T>
[[nodiscard]] std::vector<std::string_view> ColumnNames() {
  std::vector<std::string_view> out;
  for (const auto& c : Table<T>::Columns()) out.push_back(c.name);
  return out;
}

template <class T>
[[nodiscard]] const Column<T>* FindColumn(std::string_view name) {
  for (const auto& c : Table<T>::Columns())
    if (c.name == name) return &c;
  return nullptr;
}

// The record's insert hooks, then the times (0 -> now) and the declared
// defaults in place of zero values the caller did not give; the record takes
// the stored values.
template <class T>
void PrepareCreate(const base::Ctx& ctx, T& rec, int64_t nowMs) {
  if constexpr (requires { Table<T>::BeforeSave(ctx, rec, nowMs); }) Table<T>::BeforeSave(ctx, rec, nowMs);
  if constexpr (requires { Table<T>::BeforeCreate(ctx, rec, nowMs); }) Table<T>::BeforeCreate(ctx, rec, nowMs);
  auto zeroGiven = [&](std::string_view column) {
    if constexpr (requires { Table<T>::ZeroGiven(rec, column); })
      return Table<T>::ZeroGiven(rec, column);
    else
      return false;
  };
  for (const auto& c : Table<T>::Columns()) {
    if (c.Has(kCreateTime | kUpdateTime)) {
      if (IsZeroOrNull(c.get(ctx, rec))) (void)c.set(rec, DbValue(nowMs));
    } else if (c.def.IsSet() && IsZeroOrNull(c.get(ctx, rec)) && !zeroGiven(c.name)) {
      (void)c.set(rec, c.def.ToValue());
    }
  }
}

// The save hook, and the update time refreshed.
template <class T>
void PrepareUpdate(const base::Ctx& ctx, T& rec, int64_t nowMs) {
  if constexpr (requires { Table<T>::BeforeSave(ctx, rec, nowMs); }) Table<T>::BeforeSave(ctx, rec, nowMs);
  for (const auto& c : Table<T>::Columns())
    if (c.Has(kUpdateTime)) (void)c.set(rec, DbValue(nowMs));
}

template <class T>
void FinishFind(const base::Ctx& ctx, T& rec) {
  if constexpr (requires { Table<T>::AfterFind(ctx, rec); }) Table<T>::AfterFind(ctx, rec);
}

// The storage values in column order.
template <class T>
[[nodiscard]] std::vector<DbValue> ColumnValues(const base::Ctx& ctx, const T& rec) {
  std::vector<DbValue> out;
  for (const auto& c : Table<T>::Columns()) out.push_back(c.get(ctx, rec));
  return out;
}

// Reads one row whose columns are named in `names`; names the record does not
// map are skipped. Runs the read hook.
template <class T>
[[nodiscard]] base::Status ScanInto(const base::Ctx& ctx, T& rec, std::span<const std::string> names,
                                    std::span<const DbValue> values) {
  for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
    const Column<T>* c = FindColumn<T>(names[i]);
    if (!c) continue;
    if (auto st = c->set(rec, values[i]); !st)
      return base::Fail(base::Errorf("scan %s.%s: %w", Table<T>::kName, c->name, st.error()));
  }
  FinishFind(ctx, rec);
  return {};
}

}  // namespace vostrel::model
