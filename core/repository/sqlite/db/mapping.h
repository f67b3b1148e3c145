// The record mapper: the statements every repository needs, built from a
// record's table description (`model::Table<T>`: its stored columns in order,
// flags, defaults and hooks).
//
//   auto tag = sqlite::First<domain::Tag>(ctx, db, "uuid = ?", {uuid});   // ErrNotFound when none
//   auto st = sqlite::Insert(ctx, tx, tag);        // hooks, defaults, times, new id read back
//   auto n = sqlite::UpdateColumns(ctx, tx, tag, {"name", "color"});
//   auto rows = db.query(ctx, "SELECT " + sqlite::ColumnList<domain::Tag>("t") + " FROM tags t ...");
//   ... sqlite::ReadRecord<domain::Tag>(ctx, rows->row());
#pragma once

#include <algorithm>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/base/gofmt.h"
#include "core/model/table.h"
#include "core/repository/errors.h"
#include "core/repository/sqlite/db/db.h"
#include "core/repository/sqlite/db/value.h"

namespace vostrel::sqlite {

template <class T>
concept Stored = requires {
  { model::Table<T>::kName } -> std::convertible_to<std::string_view>;
  model::Table<T>::Columns();
};

// "NavLog" -> "nav_log": the table of a record that names none.
[[nodiscard]] std::string SnakeCase(std::string_view name);
// The identifier in double quotes, inner quotes doubled.
[[nodiscard]] std::string QuoteIdent(std::string_view name);

template <Stored T>
[[nodiscard]] std::string TableName() {
  return std::string(model::Table<T>::kName);
}

// The stored columns: "id", "uuid", … or, with an alias, "t"."id", "t"."uuid", ….
template <Stored T>
[[nodiscard]] std::string ColumnList(std::string_view alias = {}) {
  std::string out;
  for (const auto& c : model::Table<T>::Columns()) {
    if (!out.empty()) out += ", ";
    if (!alias.empty()) out.append(alias).push_back('.');
    out += QuoteIdent(c.name);
  }
  return out;
}

// A record from a row, matched by column name (columns the record does not
// store are skipped); runs the record's read hook.
template <Stored T, class R>
[[nodiscard]] base::Result<T> ReadRecord(const base::Ctx& ctx, const R& row) {
  T rec{};
  const int n = row.columns();
  for (int i = 0; i < n; ++i) {
    const model::Column<T>* c = model::FindColumn<T>(row.name(i));
    if (!c) continue;
    if (auto st = c->set(rec, row.value(i)); !st)
      return base::Fail(base::Errorf("scan %s.%s: %w", model::Table<T>::kName, c->name, st.error()));
  }
  model::FinishFind(ctx, rec);
  return rec;
}

namespace detail {
template <class T>
const model::Column<T>* PrimaryKey() {
  for (const auto& c : model::Table<T>::Columns())
    if (c.Has(model::kPrimaryKey)) return &c;
  return nullptr;
}
}  // namespace detail

// A column the record does not map, given a value of its own in an insert.
struct ExtraColumn {
  std::string_view name;
  Value value;
};

// Inserts the record: the insert hooks, times of 0 set to the mapper's clock,
// declared defaults in place of zero values, and an auto-increment key left out
// while 0 and read back afterwards. `extra` columns follow the record's in the
// same statement.
template <Stored T>
[[nodiscard]] base::Status Insert(const base::Ctx& ctx, Executor& ex, T& rec, std::span<const ExtraColumn> extra = {}) {
  model::PrepareCreate(ctx, rec, ex.database().nowMs());
  std::string names, marks;
  Binds binds;
  const model::Column<T>* autoKey = nullptr;
  for (const auto& c : model::Table<T>::Columns()) {
    Value v = c.get(ctx, rec);
    if (c.Has(model::kAutoIncrement) && model::IsZeroOrNull(v)) {
      autoKey = &c;
      continue;
    }
    if (!names.empty()) {
      names += ", ";
      marks += ", ";
    }
    names += QuoteIdent(c.name);
    marks += "?";
    binds.add(v);
  }
  for (const ExtraColumn& c : extra) {
    if (!names.empty()) {
      names += ", ";
      marks += ", ";
    }
    names += QuoteIdent(c.name);
    marks += "?";
    binds.add(c.value);
  }
  const std::string sql =
      "INSERT INTO " + QuoteIdent(model::Table<T>::kName) + " (" + names + ") VALUES (" + marks + ")";
  auto r = ex.exec(ctx, sql, binds);
  if (!r) return base::Fail(r.error());
  if (autoKey) return autoKey->set(rec, Value{r->lastInsertId});
  return {};
}

// Writes the named columns (every column but the key when none are named, and
// always the update time) by primary key; returns the rows changed.
template <Stored T>
[[nodiscard]] base::Result<int64_t> UpdateColumns(const base::Ctx& ctx, Executor& ex, T& rec,
                                                  std::vector<std::string_view> names) {
  const model::Column<T>* pk = detail::PrimaryKey<T>();
  if (!pk)
    return base::Fail(ErrSqlite(base::Sprintf("sql: %s has no primary key to update by", model::Table<T>::kName)));
  model::PrepareUpdate(ctx, rec, ex.database().nowMs());
  if (names.empty()) {
    for (const auto& c : model::Table<T>::Columns())
      if (&c != pk) names.push_back(c.name);
  }
  for (const auto& c : model::Table<T>::Columns())
    if (c.Has(model::kUpdateTime) && std::find(names.begin(), names.end(), c.name) == names.end())
      names.push_back(c.name);
  std::string sets;
  Binds binds;
  for (std::string_view n : names) {
    const model::Column<T>* c = model::FindColumn<T>(n);
    if (!c) return base::Fail(ErrSqlite(base::Sprintf("sql: %s has no column %s", model::Table<T>::kName, n)));
    if (!sets.empty()) sets += ", ";
    sets += QuoteIdent(c->name) + " = ?";
    binds.add(c->get(ctx, rec));
  }
  binds.add(pk->get(ctx, rec));
  const std::string sql =
      "UPDATE " + QuoteIdent(model::Table<T>::kName) + " SET " + sets + " WHERE " + QuoteIdent(pk->name) + " = ?";
  auto r = ex.exec(ctx, sql, binds);
  if (!r) return base::Fail(r.error());
  return r->rowsAffected;
}

template <Stored T>
[[nodiscard]] base::Result<int64_t> UpdateColumns(const base::Ctx& ctx, Executor& ex, T& rec,
                                                  std::initializer_list<std::string_view> names) {
  return UpdateColumns(ctx, ex, rec, std::vector<std::string_view>(names));
}

// Writes every column of the record by primary key (the save hook runs).
template <Stored T>
[[nodiscard]] base::Result<int64_t> Update(const base::Ctx& ctx, Executor& ex, T& rec) {
  return UpdateColumns(ctx, ex, rec, std::vector<std::string_view>{});
}

// "SELECT <stored columns> FROM <table> <tail>", tail being WHERE / ORDER BY / LIMIT.
template <Stored T>
[[nodiscard]] base::Result<std::vector<T>> Find(const base::Ctx& ctx, Executor& ex, std::string_view tail = {},
                                                const Binds& binds = {}) {
  std::string sql = "SELECT " + ColumnList<T>() + " FROM " + QuoteIdent(model::Table<T>::kName);
  if (!tail.empty()) sql.append(" ").append(tail);
  std::vector<T> out;
  auto st = ex.each(ctx, sql, binds, [&](const Row& row) -> base::Status {
    auto rec = ReadRecord<T>(ctx, row);
    if (!rec) return base::Fail(rec.error());
    out.push_back(std::move(*rec));
    return {};
  });
  if (!st) return base::Fail(st.error());
  return out;
}

// The first record in key order that matches `where`; ErrNotFound when none.
template <Stored T>
[[nodiscard]] base::Result<T> First(const base::Ctx& ctx, Executor& ex, std::string_view where = {},
                                    const Binds& binds = {}) {
  std::string tail;
  if (!where.empty()) tail.append("WHERE ").append(where).append(" ");
  if (const auto* pk = detail::PrimaryKey<T>()) tail.append("ORDER BY " + QuoteIdent(pk->name) + " ");
  tail.append("LIMIT 1");
  auto rows = Find<T>(ctx, ex, tail, binds);
  if (!rows) return base::Fail(rows.error());
  if (rows->empty()) return base::Fail(repository::ErrNotFound());
  return std::move(rows->front());
}

}  // namespace vostrel::sqlite
