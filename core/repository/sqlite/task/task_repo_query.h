// What the filtered task list and the task pickers share: conditions with
// their bound values, the 35 list columns, the search condition and the list
// statement that computes the derived columns for one page only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/repository/params.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::sqlite {

inline constexpr int64_t kDayMs = 86400000;

// First and last date of a task: the start (else the due) date, and the due
// (else the start) date; 0 counts as unset.
inline constexpr std::string_view kFirstDate = "COALESCE(NULLIF(t.start_date, 0), t.due_date)";
inline constexpr std::string_view kLastDate = "COALESCE(NULLIF(t.due_date, 0), t.start_date)";
// The task's span overlaps the day [?1, ?2): bound as dayEnd, dayStart,
// dayEnd, dayStart. The planned range when complete, else the dates.
inline constexpr std::string_view kSpanOverlapsDay =
    "(t.planned_start IS NOT NULL AND t.planned_end IS NOT NULL AND t.planned_start < ? AND t.planned_end >= ?) "
    "OR ((t.planned_start IS NULL OR t.planned_end IS NULL) AND (t.start_date > 0 OR t.due_date > 0) AND "
    "COALESCE(NULLIF(t.start_date, 0), t.due_date) < ? AND COALESCE(NULLIF(t.due_date, 0), t.start_date) >= ?)";

// Bound values in the order of their placeholders.
class SqlArgs {
 public:
  template <class... A>
  SqlArgs& add(const A&... a) {
    (values_.push_back(ToValue(a)), ...);
    return *this;
  }
  SqlArgs& append(const SqlArgs& other) {
    values_.insert(values_.end(), other.values_.begin(), other.values_.end());
    return *this;
  }
  [[nodiscard]] size_t size() const { return values_.size(); }
  [[nodiscard]] const std::vector<Value>& values() const { return values_; }
  [[nodiscard]] Binds binds() const;

 private:
  std::vector<Value> values_;
};

// Conditions joined with AND. Every condition is fixed SQL text; what a user
// typed only ever reaches the statement as a bound value.
class SqlWhere {
 public:
  template <class... A>
  SqlWhere& add(std::string_view cond, const A&... a) {
    if (!sql_.empty()) sql_ += " AND ";
    sql_ += "(";
    sql_ += cond;
    sql_ += ")";
    args_.add(a...);
    return *this;
  }
  // A condition with its values already gathered.
  SqlWhere& addBound(std::string_view cond, const SqlArgs& args) {
    add(cond);
    args_.append(args);
    return *this;
  }
  [[nodiscard]] bool empty() const { return sql_.empty(); }
  // The conditions, or "1" when there are none.
  [[nodiscard]] std::string text() const { return sql_.empty() ? "1" : sql_; }
  [[nodiscard]] const SqlArgs& args() const { return args_; }

 private:
  std::string sql_;
  SqlArgs args_;
};

// One key of a list's order: its expression with the values it binds, its
// direction, and whether it can be NULL (NULL sorts first ascending).
struct SortTerm {
  std::string expr;
  SqlArgs args;
  bool desc = false;
  bool nullable = false;
};

// An ORDER BY clause ("" for none) and its bound values; `terms` its keys
// one by one when they are known, which a paged list continues from.
struct SqlOrder {
  std::string sql;
  SqlArgs args;
  std::vector<SortTerm> terms;
};

// One call of the filtered list: the conditions under construction and what
// they are built from.
struct listFilteredQuery {
  SqlWhere where;
  repository::FilteredTaskParams params;
  repository::TimeContext tc;
  std::string parentUUID;
  std::string search;
  std::string sortBy;
  bool sortAsc = false;
};

// The list columns (without SELECT); they read `t` and `tt`.
[[nodiscard]] const std::string& selectClause();
inline constexpr int kListColumns = 31;
// FROM the task rows with their optional tree rows.
[[nodiscard]] const std::string& listFromClause();

// A decimal integer as Go's Atoi reads it: an optional sign, then digits
// only; none when the text is not one or does not fit.
[[nodiscard]] std::optional<int64_t> parseDecimal(std::string_view text);
// "#" or "@" followed by something that is not a decimal integer.
[[nodiscard]] bool isInvalidNumberSearch(std::string_view search);

// The search condition of the text (nothing for an empty text).
void withSearch(const base::Ctx& ctx, listFilteredQuery& q);
// Whether the search's rows are best found on the index that holds the
// searched text: a text search in the newest-first order, or in a sort key's
// order without a date filter.
[[nodiscard]] bool walksTextIndex(const listFilteredQuery& q);
// The FROM clause that walks the index holding the live tasks in the list's
// sort order, or "" where the list has no such order or a filter whose own
// index finds its rows sooner.
[[nodiscard]] std::string orderIndexFrom(const listFilteredQuery& q);
// Every condition of the list but its scope (live, period, days, flags,
// statuses, archive switch, search).
void withConditions(const base::Ctx& ctx, listFilteredQuery& q);
// The period and day filters of the query alone.
[[nodiscard]] SqlWhere dateFilters(const listFilteredQuery& q);
// The conditions after the period and day filters (flags, statuses, archive
// switch, search).
void withUndatedConditions(const base::Ctx& ctx, listFilteredQuery& q);
// The direct-children mode: the conditions and the tree parent.
void withFilters(const base::Ctx& ctx, listFilteredQuery& q);
// The number rank of a number-like search, or "" (the values go to `args`).
[[nodiscard]] std::string displayIDRankSQL(const listFilteredQuery& q, SqlArgs& args);
// The rank, then the sort key or the period's default order; every order
// ends on the row id so pages never overlap.
[[nodiscard]] SqlOrder listOrder(const listFilteredQuery& q);

// A statement of the 35 columns: `with` (a WITH clause or ""), `from` (a
// FROM that joins `t` and `tt`), the conditions and the order. A limit or
// offset above 0 pages the rows; the page is then picked before any derived
// column is computed. `args` receives the values after those of `with`.
[[nodiscard]] std::string listStatement(std::string_view with, std::string_view from, const SqlWhere& where,
                                        const SqlOrder& order, int64_t limit, int64_t offset, SqlArgs& args);

// The rows strictly after a row whose sort keys are `after`, in the order's
// terms: NULL before any value ascending and after any descending, ties
// broken by the next term. The order must end on a unique key.
[[nodiscard]] SqlWhere rowsAfter(const std::vector<SortTerm>& terms, const std::vector<Value>& after);

// Whether a row whose sort keys are `a` comes before one whose keys are `b`
// in the order of `terms`, as SQLite orders stored values: NULL, numbers,
// text bytewise, blobs.
[[nodiscard]] bool keysBefore(const std::vector<SortTerm>& terms, const std::vector<Value>& a,
                              const std::vector<Value>& b);

// listStatement's page with the order's terms as columns 35 on: `limit` rows
// from `offset` among those the conditions and, when given, `after`
// (rowsAfter) admit.
[[nodiscard]] std::string pageStatement(std::string_view with, std::string_view from, const SqlWhere& where,
                                        const SqlOrder& order, const std::vector<Value>* after, int64_t limit,
                                        int64_t offset, SqlArgs& args);

}  // namespace vostrel::sqlite
