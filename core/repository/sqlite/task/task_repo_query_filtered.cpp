#include <algorithm>
#include <charconv>
#include <functional>
#include <optional>
#include <limits>
#include <string>
#include <unordered_map>

#include "core/repository/sqlite/db/fragments.h"
#include "core/repository/sqlite/task/task_columns.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/repository/sqlite/task/task_repo_query.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

using namespace taskcols;

// What a page's rows count in the tables that hold few rows for a task
// (gone children, live comments, live edges up and down to a live other
// end), one row per counted row, and the page's parents: one statement
// after the page, led by the page's uuids (@ids) and its parents' (@parents).
// A count in each row of the page would open a cursor on each of these
// tables for every row, though most rows have none.
constexpr std::string_view kPageCountsAndParents =
    "SELECT 0, j.value, 0, '', 0, NULL FROM @ids j CROSS JOIN task_hiders h ON h.parent_task_uuid = j.value AND "
    "h.gone = 1 "
    "UNION ALL SELECT 1, j.value, 0, '', 0, NULL FROM @ids j CROSS JOIN task_comments c ON c.task_uuid = j.value AND "
    "c.deleted_at IS NULL "
    "UNION ALL SELECT 2, j.value, 0, '', 0, NULL FROM @ids j CROSS JOIN task_dependencies d ON d.task_uuid = j.value "
    "AND d.deleted_at_ms IS NULL CROSS JOIN tasks o ON o.uuid = d.depends_on_uuid AND o.deleted_at IS NULL "
    "UNION ALL SELECT 3, j.value, 0, '', 0, NULL FROM @ids j CROSS JOIN task_dependencies d ON d.depends_on_uuid = "
    "j.value AND d.deleted_at_ms IS NULL CROSS JOIN tasks o ON o.uuid = d.task_uuid AND o.deleted_at IS NULL "
    "UNION ALL SELECT 4, p.value, pt.uuid IS NOT NULL, COALESCE(pt.title, ''), COALESCE(ptt.display_id, 0), "
    "ptt.parent_task_uuid FROM @parents p LEFT JOIN tasks pt ON pt.uuid = p.value AND pt.deleted_at IS NULL LEFT JOIN "
    "task_tree ptt ON ptt.task_uuid = pt.uuid";
enum PageRead : int64_t { kGoneChild = 0, kComment = 1, kEdgeUp = 2, kEdgeDown = 3, kParent = 4 };

// Whether the text goes into a JSON string as it is (the test of PlainJsonSet).
bool plainJsonText(std::string_view text) {
  for (const char c : text)
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
  return true;
}

constexpr std::string_view kHasLiveChild =
    "EXISTS (SELECT 1 FROM task_tree tt_l JOIN tasks t_l ON t_l.uuid = tt_l.task_uuid AND t_l.deleted_at IS NULL "
    "WHERE tt_l.parent_task_uuid = t.uuid)";
constexpr std::string_view kDisplayText = "COALESCE(CAST(tt.display_id AS TEXT), '')";
// The title and description in one value, as the text index holds it: a
// pattern of the form "%…%" that matches either also matches this, so it
// screens rows before the two exact tests.
constexpr std::string_view kSearchText = "(COALESCE(t.title, '') || ' ' || COALESCE(t.description, ''))";

// The fixed order fragments of the sort keys; the direction word follows the key column.
struct SortKey {
  std::string_view name;
  std::string_view before;  // after "starred first", ascending
  std::string_view column;
  bool nullable;
  // The indexes that hold the live tasks in this order, ascending and descending.
  std::string_view ascIndex, descIndex;
};
constexpr SortKey kSortKeys[] = {
    {"points", "", "t.points_centi", true, "idx_tasks_order_points_asc", "idx_tasks_order_points_desc"},
    {"status", "", "t.status", true, "idx_tasks_order_status_asc", "idx_tasks_order_status_desc"},
    {"createdAt", "", "t.created_at", false, "idx_tasks_order_created_asc", "idx_tasks_order_created_desc"},
    {"updatedAt", "", "t.updated_at", false, "idx_tasks_order_updated_asc", "idx_tasks_order_updated_desc"},
    {"plannedEnd", "CASE WHEN t.due_date IS NULL OR t.due_date = 0 THEN 1 ELSE 0 END", "t.due_date", true,
     "idx_tasks_order_due_asc", "idx_tasks_order_due_desc"},
    {"plannedStart", "CASE WHEN t.start_date IS NULL OR t.start_date = 0 THEN 1 ELSE 0 END", "t.start_date", true,
     "idx_tasks_order_start_asc", "idx_tasks_order_start_desc"},
};

const SortKey* findSortKey(std::string_view name) {
  for (const SortKey& k : kSortKeys)
    if (k.name == name) return &k;
  return nullptr;
}

// The period's default order: its first key (nullable) before the row id, or newest first.
std::string_view periodKey(std::string_view period) {
  if (period == "today" || period == "tomorrow") return "t.due_date";
  if (period == "overdue" || period == "span_today") return "COALESCE(NULLIF(t.due_date, 0), t.start_date)";
  if (period == "starting_today") return "t.start_date";
  return "";
}
bool newestFirst(std::string_view period) {
  return periodKey(period).empty();
}

void withPeriod(listFilteredQuery& q) {
  const std::string& p = q.params.Period;
  const int64_t s = q.tc.StartOfToday;
  const int64_t e = q.tc.EndOfToday;
  SqlWhere& w = q.where;
  auto dueIn = [&](int64_t from, int64_t to) { w.add("t.due_date >= ? AND t.due_date < ?", from, to); };
  if (p == "today") {
    dueIn(s, e);
  } else if (p == "tomorrow") {
    dueIn(s + kDayMs, s + 2 * kDayMs);
  } else if (p == "near_7d") {
    dueIn(s, s + 7 * kDayMs);
  } else if (p == "near_30d") {
    dueIn(s, s + 30 * kDayMs);
  } else if (p == "near_60d") {
    dueIn(s, s + 60 * kDayMs);
  } else if (p == "near_120d") {
    dueIn(s, s + 120 * kDayMs);
  } else if (p == "further") {
    w.add("t.due_date >= ?", s + 120 * kDayMs);
  } else if (p == "overdue") {
    w.add(std::string(kLastDate) + " > 0 AND " + std::string(kLastDate) + " < ?", s);
  } else if (p == "noschedule") {
    w.add("COALESCE(t.start_date, 0) = 0 AND COALESCE(t.due_date, 0) = 0");
  } else if (p == "span_today") {
    w.add("(t.start_date > 0 OR t.due_date > 0) AND " + std::string(kFirstDate) + " < ? AND " + std::string(kLastDate) +
              " >= ?",
          e, s);
  } else if (p == "starting_today") {
    w.add("t.start_date >= ? AND t.start_date < ?", s, e);
  }
}

void withDays(listFilteredQuery& q) {
  const repository::FilteredTaskParams& p = q.params;
  SqlWhere& w = q.where;
  if (p.CompletedOnDate > 0)
    w.add("t.completed_at >= ? AND t.completed_at < ?", p.CompletedOnDate, p.CompletedOnDate + kDayMs);
  if (p.SpanContainsDate > 0) {
    const int64_t d = p.SpanContainsDate;
    w.add(kSpanOverlapsDay, d + kDayMs, d, d + kDayMs, d);
  }
  if (p.CreatedOnDate > 0) w.add("t.created_at >= ? AND t.created_at < ?", p.CreatedOnDate, p.CreatedOnDate + kDayMs);
  if (p.StartDateOnDate > 0)
    w.add("t.start_date >= ? AND t.start_date < ?", p.StartDateOnDate, p.StartDateOnDate + kDayMs);
}

void withFlags(listFilteredQuery& q) {
  const repository::FilteredTaskParams& p = q.params;
  SqlWhere& w = q.where;
  if (p.Star) w.add("t.star = 1");
  if (p.HasTag)
    w.add(
        "EXISTS (SELECT 1 FROM entity_tags et_h WHERE et_h.entity_type = 'task' AND et_h.deleted_at IS NULL "
        "AND et_h.entity_uuid = t.uuid)");
  if (p.HasEmoji) w.add("EXISTS (SELECT 1 FROM task_emojis te_h WHERE te_h.task_uuid = t.uuid)");
  if (!p.TagUUID.empty())
    w.add(
        "EXISTS (SELECT 1 FROM entity_tags et_t WHERE et_t.entity_type = 'task' AND et_t.deleted_at IS NULL "
        "AND et_t.entity_uuid = t.uuid AND et_t.tag_uuid = ?)",
        p.TagUUID);
  if (!p.MentionUUID.empty()) w.add("instr(t.description, ?) > 0", "](mention:" + p.MentionUUID + ")");
  if (!p.AssigneeUUID.empty()) w.add("t.assignee_uuid = ?", p.AssigneeUUID);
  if (!p.ShowParentTasks && p.ShowChildTasks) w.add("NOT " + std::string(kHasLiveChild));
  if (p.ShowParentTasks && !p.ShowChildTasks) w.add(kHasLiveChild);
}

void withStatuses(listFilteredQuery& q) {
  const repository::FilteredTaskParams& p = q.params;
  if (p.ShowTodo && p.ShowInProgress && p.ShowDone && p.ShowDiscard) return;
  std::vector<int64_t> admitted;
  if (p.ShowTodo) admitted.push_back(0);
  if (p.ShowInProgress) admitted.push_back(1);
  if (p.ShowDone) admitted.push_back(2);
  if (p.ShowDiscard) admitted.push_back(3);
  std::string in = "t.status IN (";
  for (size_t i = 0; i < admitted.size(); ++i) in += (i ? ", " : "") + std::to_string(admitted[i]);
  if (admitted.empty()) in += "NULL";
  q.where.add(in + ")");
}

bool noStatus(const repository::FilteredTaskParams& p) {
  return !p.ShowTodo && !p.ShowInProgress && !p.ShowDone && !p.ShowDiscard;
}

listFilteredQuery newQuery(const repository::FilteredTaskParams& params, const repository::TimeContext& tc,
                           std::string_view parentUUID) {
  listFilteredQuery q;
  q.params = params;
  q.tc = tc;
  q.parentUUID = std::string(parentUUID);
  q.search = params.Search;
  q.sortBy = params.SortBy;
  q.sortAsc = params.SortAsc;
  return q;
}

// The tasks below the parent, read from the ancestry rows: within the walk
// bound, and only where every task between them and the parent is live and
// visible (what lies below a deleted or archived task is not in scope).
std::string hiddenBetween(const base::Ctx& ctx, std::string_view scoped) {
  return "EXISTS (SELECT 1 FROM task_ancestry a_h WHERE a_h.task_uuid = " + std::string(scoped) +
         " AND a_h.distance BETWEEN 1 AND a_d.distance - 1 AND NOT EXISTS (SELECT 1 FROM tasks t_h WHERE t_h.uuid = "
         "a_h.ancestor_uuid AND t_h.deleted_at IS NULL AND " +
         NotArchived(ctx, "t_h") + "))";
}

// A large scope is read in the list's order and each task checked against
// its ancestry; a small one is listed from its ancestry rows and sorted. Both
// give the same rows.
constexpr int64_t kSmallScope = 2000;

constexpr std::string_view kFromAncestry =
    " FROM task_ancestry a_d CROSS JOIN tasks t ON t.uuid = a_d.task_uuid LEFT JOIN task_tree tt ON t.uuid = "
    "tt.task_uuid";

// Whether the parent has at most kSmallScope descendants (read no further).
base::Result<bool> isSmallScope(const base::Ctx& ctx, Executor& db, std::string_view parentUUID) {
  auto n = db.scalar<int64_t>(ctx,
                              "SELECT COUNT(*) FROM (SELECT 1 FROM task_ancestry WHERE ancestor_uuid = ? "
                              "AND distance > 0 LIMIT ?)",
                              {parentUUID, kSmallScope + 1});
  if (!n) return base::Fail(base::Errorf("probe descendant scope: %w", n.error()));
  return *n <= kSmallScope;
}

// The small scope's condition; it needs kFromAncestry.
std::string inSmallScope(const base::Ctx& ctx) {
  return "a_d.ancestor_uuid = ? AND a_d.distance BETWEEN 1 AND ? AND NOT " + hiddenBetween(ctx, "t.uuid");
}

// A large scope reads once, before the tasks, the scope's tasks that hide
// what lies below them: the hiders (gone, deleted or archived tasks) that have
// tree children. A task is then out of scope when one of its ancestors below
// the parent is among them: the same test as hiddenBetween, without reading
// every ancestor's task row for every task. The hiders lead, as there are
// few of them and the parent's ancestry rows are the whole scope.
constexpr std::string_view kHiddenInner =
    "WITH hidden_inner(uuid) AS MATERIALIZED (SELECT h_i.task_uuid FROM task_hiders h_i CROSS JOIN task_ancestry a_i "
    "ON a_i.ancestor_uuid = ? AND a_i.task_uuid = h_i.task_uuid AND a_i.distance BETWEEN 1 AND ? WHERE EXISTS "
    "(SELECT 1 FROM task_tree c_i WHERE c_i.parent_task_uuid = h_i.task_uuid) AND (h_i.gone = 1 OR NOT ";

std::string hiddenInnerWith(const base::Ctx& ctx) {
  return std::string(kHiddenInner) + NotArchived(ctx, "h_i") + ")) ";
}

// The large scope's condition under hiddenInnerWith. With tests that need the
// tree row (a search's number match), keyed on it: a test of `t` alone would
// run as soon as the task row is read, before those cheaper tests, so every
// task of the scan would have its ancestry read. Without them, keyed on the
// task, so the walk reads no tree row.
std::string inLargeScope(bool treeTests) {
  const std::string key = treeTests ? "tt.task_uuid" : "t.uuid";
  return "EXISTS (SELECT 1 FROM task_ancestry a_d WHERE a_d.ancestor_uuid = ? AND a_d.task_uuid = " + key +
         " AND a_d.distance BETWEEN 1 AND ? AND NOT (EXISTS (SELECT 1 FROM hidden_inner) AND EXISTS (SELECT 1 FROM "
         "task_ancestry a_h WHERE a_h.task_uuid = " +
         key +
         " AND a_h.distance BETWEEN 1 AND a_d.distance - 1 AND a_h.ancestor_uuid IN (SELECT uuid FROM "
         "hidden_inner))))";
}

// A large scope's text search newest first walks the index that holds the
// searched text (see walksTextIndex).
constexpr std::string_view kFromTextIndex =
    " FROM tasks t INDEXED BY idx_tasks_live_text LEFT JOIN task_tree tt ON t.uuid = tt.task_uuid";

// The parent's tree rows lead: with the (deleted_at, created_at) index the
// planner would otherwise walk every live task in the list's order.
constexpr std::string_view kChildrenFrom = " FROM task_tree tt CROSS JOIN tasks t ON t.uuid = tt.task_uuid";

}  // namespace

Binds SqlArgs::binds() const {
  Binds b;
  for (const Value& v : values_) b.add(v);
  return b;
}

// A page's rows mostly share a few parents, so their ancestry is read once
// per parent after the page (attachCountsAndAncestry) rather than joined to
// each row, with the counts of the sparse tables; the stored roll-up is kept
// or not by the reader from the tree children.
const std::string& selectClause() {
  static const std::string& sql = *new std::string(std::string(kTaskAndTree) + ", " + std::string(kTreeChildren) +
                                                   ", t.progress, " + std::string(kAssigneeName));
  return sql;
}

const std::string& listFromClause() {
  static const std::string& sql = *new std::string(std::string(kFromTaskAndTree));
  return sql;
}

std::optional<int64_t> parseDecimal(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (!negative) {
    if (magnitude > kMax) return std::nullopt;
    return static_cast<int64_t>(magnitude);
  }
  if (magnitude > kMax + 1) return std::nullopt;
  return magnitude == kMax + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
}

bool isInvalidNumberSearch(std::string_view search) {
  if (search.empty() || (search.front() != '#' && search.front() != '@')) return false;
  return !parseDecimal(search.substr(1));
}

// Whether a LIKE pattern can match a task's number as text (digits and a
// sign): no other character matches one of those.
bool canMatchNumber(std::string_view pattern) {
  return pattern.find_first_not_of("0123456789-%_") == std::string_view::npos;
}

// Whether the search's test reads the tree row (the task's number).
bool searchReadsTree(const listFilteredQuery& q) {
  const std::string& s = q.search;
  if (s.empty()) return false;
  if (s.front() == '#' || s.front() == '@') return true;
  return !q.params.SkipSQLSearch && canMatchNumber(s);
}

void withSearch(const base::Ctx&, listFilteredQuery& q) {
  const std::string& s = q.search;
  if (s.empty()) return;
  if (s.front() == '#' || s.front() == '@') {
    auto n = parseDecimal(std::string_view(s).substr(1));
    if (!n) {
      q.where.add("0");
      return;
    }
    q.where.add("tt.display_id = ?", *n);
    return;
  }
  if (q.params.SkipSQLSearch) return;
  // The tasks whose tag names match are listed once per statement, not
  // looked up for every task the scan passes. The few tags lead: the planner
  // cannot tell how few names a pattern admits, and from the edges it would
  // read every tagged task's edges to find them.
  const std::string tagged =
      "t.uuid IN (SELECT et_s.entity_uuid FROM tags tg_s CROSS JOIN entity_tags et_s ON et_s.tag_uuid = tg_s.uuid "
      "WHERE et_s.entity_type = 'task' AND et_s.deleted_at IS NULL AND tg_s.name LIKE ?)";
  // The text is a LIKE pattern on purpose: its "%" and "_" are wildcards.
  const std::string pattern = "%" + s + "%";
  if (IsPlainSubstring(s)) {
    // No wildcard and no letter whose case LIKE folds: the same rows by
    // instr(), which finds a substring without LIKE's walk of the pattern
    // at every character of every text the scan passes. Without a blank
    // the text cannot match across the one that joins title and
    // description, so the joined value, which the text index holds, is the
    // whole test and no task row is read for it.
    std::string text = "instr(" + std::string(kSearchText) + ", ?) > 0";
    SqlArgs args;
    args.add(s);
    if (s.find(' ') != std::string::npos) {
      text = "(" + text + " AND (instr(t.title, ?) > 0 OR instr(t.description, ?) > 0))";
      args.add(s, s);
    }
    if (canMatchNumber(s)) {
      text += " OR instr(" + std::string(kDisplayText) + ", ?) > 0";
      args.add(s);
    }
    args.add(pattern);
    q.where.addBound("(" + text + " OR " + tagged + ")", args);
    return;
  }
  const std::string text = "(" + std::string(kSearchText) + " LIKE ? AND (t.title LIKE ? OR t.description LIKE ?)) OR ";
  // The number is left out where it cannot match, so the scan reads no tree
  // row for it.
  if (!canMatchNumber(s)) {
    q.where.add(text + tagged, pattern, pattern, pattern, pattern);
    return;
  }
  q.where.add(text + std::string(kDisplayText) + " LIKE ? OR " + tagged, pattern, pattern, pattern, pattern, pattern);
}

std::string orderIndexFrom(const listFilteredQuery& q) {
  const SortKey* key = findSortKey(q.sortBy);
  if (!key || !q.search.empty()) return "";
  const repository::FilteredTaskParams& p = q.params;
  // A date filter reads its days from its own index; a tag, a person or a
  // mention admits few tasks, which the walk in order would pass by the
  // thousand before the page is full.
  if (!dateFilters(q).empty() || !p.TagUUID.empty() || !p.AssigneeUUID.empty() || !p.MentionUUID.empty()) return "";
  return " FROM tasks t INDEXED BY " + std::string(q.sortAsc ? key->ascIndex : key->descIndex) +
         " LEFT JOIN task_tree tt ON t.uuid = tt.task_uuid";
}

bool walksTextIndex(const listFilteredQuery& q) {
  const std::string& s = q.search;
  if (s.empty() || s.front() == '#' || s.front() == '@' || q.params.SkipSQLSearch) return false;
  if (parseDecimal(s)) return false;
  // In a sort key's order every row the search admits is sorted anyway, so
  // the narrow index is read whole rather than every task row; a date filter
  // keeps its own index, which reads only the rows of its days.
  if (findSortKey(q.sortBy)) return dateFilters(q).empty();
  return newestFirst(q.params.Period);
}

void withConditions(const base::Ctx& ctx, listFilteredQuery& q) {
  q.where.add("t.deleted_at IS NULL");
  withPeriod(q);
  withDays(q);
  withUndatedConditions(ctx, q);
}

SqlWhere dateFilters(const listFilteredQuery& q) {
  listFilteredQuery dated = q;
  dated.where = SqlWhere{};
  withPeriod(dated);
  withDays(dated);
  return dated.where;
}

void withUndatedConditions(const base::Ctx& ctx, listFilteredQuery& q) {
  withFlags(q);
  withStatuses(q);
  q.where.add(NotArchived(ctx, "t"));
  withSearch(ctx, q);
}

void withFilters(const base::Ctx& ctx, listFilteredQuery& q) {
  q.where.add("tt.parent_task_uuid = ?", q.parentUUID);
  withConditions(ctx, q);
}

std::string displayIDRankSQL(const listFilteredQuery& q, SqlArgs& args) {
  const std::string& s = q.search;
  if (s.empty() || q.params.SkipSQLSearch || s.front() == '#' || s.front() == '@') return "";
  auto n = parseDecimal(s);
  if (!n || *n < 0) return "";
  const std::string text = std::to_string(*n);
  args.add(text, text + "%");
  return "CASE WHEN CAST(tt.display_id AS TEXT) = ? THEN 0 WHEN CAST(tt.display_id AS TEXT) LIKE ? THEN 1 ELSE 2 END";
}

SqlOrder listOrder(const listFilteredQuery& q) {
  SqlOrder out;
  auto term = [&](std::string_view expr, bool desc, bool nullable) {
    out.terms.push_back({std::string(expr), {}, desc, nullable});
  };
  SqlArgs rankArgs;
  if (std::string rank = displayIDRankSQL(q, rankArgs); !rank.empty()) {
    term(rank, false, false);
    out.terms.back().args = rankArgs;
  }
  if (const SortKey* key = findSortKey(q.sortBy)) {
    term("t.star", true, true);
    if (!key->before.empty()) term(key->before, false, false);
    term(key->column, !q.sortAsc, key->nullable);
    term("t.id", false, false);
  } else if (const std::string_view first = periodKey(q.params.Period); !first.empty()) {
    term(first, false, true);
    term("t.id", false, false);
  } else {
    term("t.created_at", true, false);
    term("t.id", true, false);
  }
  std::string parts;
  for (const SortTerm& t : out.terms) {
    parts += (parts.empty() ? "" : ", ") + t.expr + (t.desc ? " DESC" : " ASC");
    out.args.append(t.args);
  }
  out.sql = " ORDER BY " + parts;
  return out;
}

SqlWhere rowsAfter(const std::vector<SortTerm>& terms, const std::vector<Value>& after) {
  SqlWhere out;
  if (terms.empty() || after.size() != terms.size()) return out.add("0");
  // Keys that are never NULL and run one way compare as one row value, which
  // an index walk in that order starts from.
  bool oneValue = true;
  for (size_t i = 0; i < terms.size(); ++i)
    oneValue = oneValue && !terms[i].nullable && terms[i].args.size() == 0 && terms[i].desc == terms[0].desc &&
               !IsNull(after[i]);
  if (oneValue) {
    std::string keys, marks;
    SqlArgs values;
    for (size_t i = 0; i < terms.size(); ++i) {
      keys += (i ? ", " : "") + terms[i].expr;
      marks += i ? ", ?" : "?";
      values.add(after[i]);
    }
    return out.addBound("(" + keys + ") " + (terms[0].desc ? "<" : ">") + " (" + marks + ")", values);
  }
  // The first key bounds the walk where it can; the rest is the order's own
  // comparison, term by term.
  const SortTerm& lead = terms[0];
  if (!IsNull(after[0]) && !lead.desc) {
    out.addBound(lead.expr + " >= ?", SqlArgs(lead.args).add(after[0]));
  } else if (!IsNull(after[0]) && !lead.nullable) {
    out.addBound(lead.expr + " <= ?", SqlArgs(lead.args).add(after[0]));
  } else if (IsNull(after[0]) && lead.desc) {
    out.addBound(lead.expr + " IS NULL", lead.args);
  }
  std::string any, ties;
  SqlArgs anyArgs, tieArgs;
  for (size_t i = 0; i < terms.size(); ++i) {
    const SortTerm& t = terms[i];
    const Value& v = after[i];
    std::string beyond;
    SqlArgs beyondArgs;
    if (!t.desc && IsNull(v)) {
      beyond = t.expr + " IS NOT NULL";
      beyondArgs.append(t.args);
    } else if (!t.desc) {
      beyond = t.expr + " > ?";
      beyondArgs.append(t.args).add(v);
    } else if (!IsNull(v)) {
      // Descending, NULL comes after every value.
      beyond = t.nullable ? "(" + t.expr + " < ? OR " + t.expr + " IS NULL)" : t.expr + " < ?";
      beyondArgs.append(t.args).add(v);
      if (t.nullable) beyondArgs.append(t.args);
    }
    if (!beyond.empty()) {
      any += (any.empty() ? "(" : " OR (") + (ties.empty() ? "" : ties + " AND ") + beyond + ")";
      anyArgs.append(tieArgs).append(beyondArgs);
    }
    ties += (ties.empty() ? "" : " AND ") + t.expr + (IsNull(v) ? " IS NULL" : " = ?");
    tieArgs.append(t.args);
    if (!IsNull(v)) tieArgs.add(v);
  }
  return out.addBound(any.empty() ? "0" : any, anyArgs);
}

std::string pageStatement(std::string_view with, std::string_view from, const SqlWhere& where, const SqlOrder& order,
                          const std::vector<Value>* after, int64_t limit, int64_t offset, SqlArgs& args) {
  SqlWhere cond = where;
  if (after) {
    const SqlWhere seek = rowsAfter(order.terms, *after);
    cond.addBound(seek.text(), seek.args());
  }
  std::string keys, outerKeys;
  for (size_t i = 0; i < order.terms.size(); ++i) {
    const SortTerm& t = order.terms[i];
    keys += ", " + t.expr + " AS page_k" + std::to_string(i);
    args.append(t.args);
    outerKeys += ", page.page_k" + std::to_string(i);
  }
  args.append(cond.args()).append(order.args).add(limit > 0 ? limit : -1, offset > 0 ? offset : 0);
  // The page leads as a co-routine, so its rows are not first written aside.
  // Its rows come out in its order, as each join after it finds one row: an
  // ORDER BY here would copy every whole row into a sorter. The reader checks
  // the order by the keys (inPageOrder).
  return std::string(with) + "SELECT " + selectClause() + outerKeys + " FROM (SELECT t.id AS page_id" + keys +
         std::string(from) + " WHERE " + cond.text() + order.sql +
         " LIMIT ? OFFSET ?) page CROSS JOIN tasks t ON t.id = page.page_id LEFT JOIN task_tree tt ON t.uuid = "
         "tt.task_uuid";
}

namespace {

// SQLite's order of two stored values: NULL, numbers, text (bytewise), blobs.
int compareStored(const Value& a, const Value& b) {
  auto rank = [](const Value& v) {
    if (std::holds_alternative<std::monostate>(v)) return 0;
    if (std::holds_alternative<int64_t>(v) || std::holds_alternative<double>(v)) return 1;
    return std::holds_alternative<std::string>(v) ? 2 : 3;
  };
  const int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 0) return 0;
  if (ra == 1) {
    const auto* ia = std::get_if<int64_t>(&a);
    const auto* ib = std::get_if<int64_t>(&b);
    if (ia && ib) return *ia < *ib ? -1 : *ia > *ib ? 1 : 0;
    const double da = ia ? static_cast<double>(*ia) : std::get<double>(a);
    const double db = ib ? static_cast<double>(*ib) : std::get<double>(b);
    return da < db ? -1 : da > db ? 1 : 0;
  }
  if (ra == 2) return std::get<std::string>(a).compare(std::get<std::string>(b));
  const auto& ba = std::get<Blob>(a);
  const auto& bb = std::get<Blob>(b);
  return ba < bb ? -1 : bb < ba ? 1 : 0;
}

}  // namespace

bool keysBefore(const std::vector<SortTerm>& terms, const std::vector<Value>& a, const std::vector<Value>& b) {
  for (size_t i = 0; i < terms.size() && i < a.size() && i < b.size(); ++i) {
    const int c = compareStored(a[i], b[i]);
    if (c != 0) return terms[i].desc ? c > 0 : c < 0;
  }
  return false;
}

namespace {

// The page's rows sorted by their keys where the statement did not give them
// in order (it does, as long as the plan keeps the page as the outer loop).
void inPageOrder(const std::vector<SortTerm>& terms, std::vector<domain::Task>& tasks,
                 std::vector<std::vector<Value>>& keys) {
  bool sorted = true;
  for (size_t i = 1; i < keys.size() && sorted; ++i) sorted = !keysBefore(terms, keys[i], keys[i - 1]);
  if (sorted) return;
  std::vector<size_t> at(keys.size());
  for (size_t i = 0; i < at.size(); ++i) at[i] = i;
  std::stable_sort(at.begin(), at.end(), [&](size_t x, size_t y) { return keysBefore(terms, keys[x], keys[y]); });
  std::vector<domain::Task> t2;
  std::vector<std::vector<Value>> k2;
  t2.reserve(at.size());
  k2.reserve(at.size());
  for (size_t i : at) {
    t2.push_back(std::move(tasks[i]));
    k2.push_back(std::move(keys[i]));
  }
  tasks = std::move(t2);
  keys = std::move(k2);
}

}  // namespace

std::string listStatement(std::string_view with, std::string_view from, const SqlWhere& where, const SqlOrder& order,
                          int64_t limit, int64_t offset, SqlArgs& args) {
  const std::string cond = " WHERE " + where.text();
  if (limit <= 0 && offset <= 0) {
    args.append(where.args()).append(order.args);
    return std::string(with) + "SELECT " + selectClause() + std::string(from) + cond + order.sql;
  }
  args.append(where.args()).append(order.args).add(limit > 0 ? limit : -1, offset > 0 ? offset : 0);
  args.append(order.args);
  return std::string(with) + "SELECT " + selectClause() + listFromClause() + " JOIN (SELECT t.id AS page_id" +
         std::string(from) + cond + order.sql + " LIMIT ? OFFSET ?) page ON page.page_id = t.id" + order.sql;
}

base::Result<bool> TaskRepo::smallScope(const base::Ctx& ctx, std::string_view parentUUID) {
  // Parents remembered at most; a list view shows a handful.
  constexpr size_t kKeptScopes = 32;
  const std::optional<uint32_t> version = db_->dataVersion();
  if (version) {
    std::lock_guard lk(scopeMu_);
    if (scopeVersion_ != version) {
      smallScopes_.clear();
      scopeVersion_ = version;
    }
    if (auto it = smallScopes_.find(parentUUID); it != smallScopes_.end()) return it->second;
  }
  auto small = isSmallScope(ctx, *db_, parentUUID);
  if (!small || !version) return small;
  std::lock_guard lk(scopeMu_);
  if (scopeVersion_ == version && smallScopes_.size() < kKeptScopes) smallScopes_.emplace(parentUUID, *small);
  return small;
}

base::Result<std::vector<domain::Task>> TaskRepo::scanListFilteredRows(const base::Ctx& ctx, Rows& rows, int keyColumns,
                                                                       std::vector<std::vector<Value>>* keys,
                                                                       int64_t expected) {
  std::vector<domain::Task> out;
  if (expected > 0) {
    out.reserve(static_cast<size_t>(expected));
    if (keys) keys->reserve(static_cast<size_t>(expected));
  }
  while (true) {
    auto more = rows.next();
    if (!more) return base::Fail(more.error());
    if (!*more) break;
    const Row& r = rows.row();
    if (keys) {
      std::vector<Value>& k = keys->emplace_back();
      for (int i = 0; i < keyColumns; ++i) k.push_back(r.value(kListColumns + i));
    }
    domain::Task t;
    if (auto s = scanTaskAndTreeColumns(r, t); !s) return base::Fail(s.error());
    const int64_t treeChildren = r.int64(28);
    // The gone ones are taken off with the page's other counts.
    t.ChildrenCount = treeChildren;
    // kProgress: the stored roll-up of a task with any child row, else done or not.
    t.Progress = treeChildren > 0 ? r.real(29) : t.Status == domain::Status::Done ? 1.0 : 0.0;
    t.AssigneeName = r.text(30);
    fixRootDisplayID(ctx, t);
    out.push_back(std::move(t));
  }
  if (auto s = attachCountsAndAncestry(ctx, out); !s) return base::Fail(s.error());
  return out;
}

base::Status TaskRepo::attachCountsAndAncestry(const base::Ctx& ctx, std::vector<domain::Task>& tasks) {
  if (tasks.empty()) return {};
  // A task's title and number where it is live; its number and parent are
  // read from its tree row.
  struct Node {
    bool live = false;
    std::string title;
    int64_t number = 0;
    std::optional<std::string> parent;
  };
  std::unordered_map<std::string, Node> parents, grandparents;
  // The rows by uuid; the tasks' own strings stay in place meanwhile.
  std::unordered_map<std::string_view, size_t> rowOf;
  rowOf.reserve(tasks.size());
  std::vector<std::string> wanted;
  bool plainIds = true;
  size_t idBytes = 2;
  for (size_t i = 0; i < tasks.size(); ++i) {
    rowOf.emplace(tasks[i].UUID, i);
    plainIds = plainIds && plainJsonText(tasks[i].UUID);
    idBytes += tasks[i].UUID.size() + 3;
    const auto& parent = tasks[i].ParentTaskUUID;
    if (parent && parents.try_emplace(*parent).second) wanted.push_back(*parent);
  }
  // The row's uuid, read into one buffer for every row.
  std::string uuid;
  auto parentRow = [&](const Row& r) {
    auto it = parents.find(uuid);
    if (it == parents.end()) return;
    it->second = {r.int64(2) != 0, r.text(3), r.int64(4),
                  r.isNull(5) ? std::nullopt : std::optional<std::string>(r.text(5))};
  };
  auto take = [&](const Row& r) -> base::Status {
    if (r.isNull(1)) return {};
    r.textInto(1, uuid);
    const int64_t kind = r.int64(0);
    if (kind == kParent) {
      parentRow(r);
      return {};
    }
    auto it = rowOf.find(uuid);
    if (it == rowOf.end()) return {};
    domain::Task& t = tasks[it->second];
    if (kind == kGoneChild) --t.ChildrenCount;
    if (kind == kComment) ++t.CommentCount;
    if (kind == kEdgeUp) ++t.DependencyUpCount;
    if (kind == kEdgeDown) ++t.DependencyDownCount;
    return {};
  };
  auto withRows = [](std::string sql, std::string_view ids, std::string_view parents) {
    sql.replace(sql.find("@parents"), 8, parents);
    for (size_t at = sql.find("@ids"); at != std::string::npos; at = sql.find("@ids", at)) sql.replace(at, 4, ids);
    return sql;
  };
  const std::optional<std::string> parentSet = PlainJsonSet(wanted);
  if (plainIds && parentSet) {
    // A list's uuids are distinct already.
    std::string idSet;
    idSet.reserve(idBytes);
    for (const auto& t : tasks) idSet.append(idSet.empty() ? "[\"" : ",\"").append(t.UUID).append("\"");
    idSet += ']';
    static const std::string& sql =
        *new std::string(withRows(std::string(kPageCountsAndParents), "json_each(?1)", "json_each(?2)"));
    if (auto st = db_->each(ctx, sql, {idSet, *parentSet}, take); !st) return st;
  } else {
    std::vector<std::string_view> ids;
    for (const auto& t : tasks) ids.push_back(t.UUID);
    // Ids that JSON would have to escape are read one by one (NULL where one
    // list is shorter, which no row matches and `take` passes over).
    static const std::string& sql =
        *new std::string(withRows(std::string(kPageCountsAndParents), "(SELECT ?1 AS value)", "(SELECT ?2 AS value)"));
    for (size_t i = 0; i < std::max(ids.size(), wanted.size()); ++i) {
      const Binds binds{i < ids.size() ? Value{std::string(ids[i])} : Value{},
                        i < wanted.size() ? Value{wanted[i]} : Value{}};
      if (auto st = db_->each(ctx, sql, binds, take); !st) return st;
    }
  }
  for (auto& t : tasks) t.DependencyCount = t.DependencyUpCount + t.DependencyDownCount;
  if (parents.empty()) return {};
  // A page's rows share few grandparents, so each of them is read once after
  // the parents, and not at all where it is a live parent already read. The
  // grandparent's number counts whether it is live or not.
  wanted.clear();
  for (const auto& [uuid, node] : parents) {
    if (!node.parent || grandparents.contains(*node.parent)) continue;
    if (auto known = parents.find(*node.parent); known != parents.end() && known->second.live) {
      grandparents.emplace(*node.parent, known->second);
    } else {
      grandparents.emplace(*node.parent, Node{});
      wanted.push_back(*node.parent);
    }
  }
  if (!wanted.empty()) {
    auto grandparentRow = [&](const Row& r) -> base::Status {
      auto it = grandparents.find(r.text(0));
      if (it == grandparents.end()) return {};
      it->second.title = r.text(1);
      it->second.number = r.int64(2);
      return {};
    };
    const std::string sql =
        "SELECT j.value, COALESCE(gt.title, ''), COALESCE(gtt.display_id, 0) FROM @rows j LEFT JOIN tasks gt ON "
        "gt.uuid = j.value AND gt.deleted_at IS NULL LEFT JOIN task_tree gtt ON gtt.task_uuid = j.value";
    auto rowsOf = [&](std::string_view rows) {
      std::string text = sql;
      return text.replace(text.find("@rows"), 5, rows);
    };
    if (auto set = PlainJsonSet(wanted)) {
      if (auto st = db_->each(ctx, rowsOf("json_each(?)"), {*set}, grandparentRow); !st) return st;
    } else {
      for (const auto& u : wanted)
        if (auto st = db_->each(ctx, rowsOf("(SELECT ? AS value)"), {u}, grandparentRow); !st) return st;
    }
  }
  for (auto& t : tasks) {
    if (!t.ParentTaskUUID) continue;
    const Node& p = parents[*t.ParentTaskUUID];
    t.ParentTitle = p.title;
    t.ParentDisplayID = p.number;
    if (p.parent) {
      const Node& g = grandparents[*p.parent];
      t.GrandparentTitle = g.title;
      t.GrandparentDisplayID = g.number;
    }
    if (!t.GrandparentTitle.empty()) t.Ancestors.push_back({t.GrandparentDisplayID, t.GrandparentTitle});
    if (!t.ParentTitle.empty()) t.Ancestors.push_back({t.ParentDisplayID, t.ParentTitle});
  }
  return {};
}

base::Result<std::vector<domain::Task>> TaskRepo::listRows(const base::Ctx& ctx, std::string_view with,
                                                           const SqlArgs& withArgs, std::string_view from,
                                                           const SqlWhere& where, const SqlOrder& order, int64_t limit,
                                                           int64_t offset) {
  if (limit > 0 || offset > 0) return readPage(ctx, with, withArgs, from, where, order, limit, offset);
  SqlArgs args = withArgs;
  const std::string sql = listStatement(with, from, where, order, 0, 0, args);
  auto rows = db_->query(ctx, sql, args.binds());
  if (!rows) return base::Fail(rows.error());
  auto tasks = scanListFilteredRows(ctx, *rows);
  rows->close();
  return tasks;
}

base::Result<std::vector<domain::Task>> TaskRepo::readPage(const base::Ctx& ctx, std::string_view with,
                                                           const SqlArgs& withArgs, std::string_view from,
                                                           const SqlWhere& where, const SqlOrder& order, int64_t limit,
                                                           int64_t offset) {
  std::string list = std::string(with) + "\x1e" + std::string(from) + "\x1e" + where.text() + "\x1e" + order.sql;
  list = ListName(list, SqlArgs(withArgs).append(where.args()).append(order.args).values());
  const int keyColumns = static_cast<int>(order.terms.size());
  auto read = [&](const std::optional<PageAnchors::Anchor>& start, bool lead,
                  std::vector<std::vector<Value>>& keys) -> base::Result<std::vector<domain::Task>> {
    const int64_t skip = offset - (start ? start->offset : 0);
    SqlArgs args = withArgs;
    const std::string sql = pageStatement(with, from, where, order, start ? &start->keys : nullptr,
                                          limit > 0 && lead ? limit + 1 : limit, lead ? skip - 1 : skip, args);
    auto rows = db_->query(ctx, sql, args.binds());
    if (!rows) return base::Fail(rows.error());
    auto tasks = scanListFilteredRows(ctx, *rows, keyColumns, &keys, limit > 0 ? limit + 1 : 0);
    rows->close();
    if (tasks) inPageOrder(order.terms, *tasks, keys);
    return tasks;
  };
  const std::optional<Db::ChangeStamp> stamp = order.terms.empty() ? std::nullopt : db_->changeStamp(ctx);
  std::optional<PageAnchors::Anchor> start;
  if (stamp && offset > 0) start = pages_.nearest(list, offset, *stamp);
  // Rows to pass before the page: one of them is read along, so the page's
  // start is kept for when it is read again.
  const bool lead = stamp && offset - (start ? start->offset : 0) > 0;
  std::vector<std::vector<Value>> keys;
  auto tasks = read(start, lead, keys);
  if (!tasks) return tasks;
  const std::optional<Db::ChangeStamp> now = stamp ? db_->changeStamp(ctx) : std::nullopt;
  if (now != stamp) {
    // The rows changed meanwhile, so the start may not stand: read afresh, keep nothing.
    if (!start && !lead) return tasks;
    keys.clear();
    tasks = read(std::nullopt, false, keys);
    return tasks;
  }
  if (lead && !tasks->empty()) {
    pages_.keep(list, *stamp, offset, std::move(keys.front()));
    keys.erase(keys.begin());
    tasks->erase(tasks->begin());
  }
  if (stamp && !tasks->empty()) pages_.keep(list, *stamp, offset + static_cast<int64_t>(tasks->size()), keys.back());
  return tasks;
}

base::Status TaskRepo::ReadTogether(const base::Ctx& ctx, const std::function<base::Status()>& fn) {
  return db_->readTransaction(ctx, [&](Tx&) { return fn(); });
}

base::Result<std::vector<domain::Task>> TaskRepo::ListFiltered(const base::Ctx& ctx,
                                                               const repository::FilteredTaskParams& params,
                                                               const repository::TimeContext& tc) {
  auto log = tclog::WithContext(ctx);
  std::string parent = params.ParentUUID;
  if (parent.empty()) {
    auto root = GetRootTask(ctx);
    if (!root) {
      log.Error("resolve root UUID for ListFiltered failed", "error", root.error());
      return base::Fail(root.error());
    }
    parent = root->UUID;
  }
  if (params.IncludeAllDescendants) return listFilteredWithDescendants(ctx, tc, parent, params);
  if (noStatus(params)) {
    log.Debug("GP-DEBUG-4116 ListFiltered early-return", "reason", "所有状态都未勾选", "parentUUID", parent);
    return std::vector<domain::Task>{};
  }
  if (isInvalidNumberSearch(params.Search)) {
    log.Debug("GP-DEBUG-4116 ListFiltered early-return", "reason", "无效的 @/# 数字搜索", "search", params.Search,
              "parentUUID", parent);
    return std::vector<domain::Task>{};
  }
  listFilteredQuery q = newQuery(params, tc, parent);
  withFilters(ctx, q);
  log.Debug("task_repo list filtered query");
  auto tasks = listRows(ctx, "", {}, kChildrenFrom, q.where, listOrder(q), params.Limit, params.Offset);
  if (!tasks) {
    log.Error("task_repo list filtered query failed", "error", tasks.error());
    return base::Fail(tasks.error());
  }
  log.Debug("GP-DEBUG-2957 ListFiltered executed", "period", params.Period, "showTodo", params.ShowTodo,
            "showInProgress", params.ShowInProgress, "showDone", params.ShowDone, "showDiscard", params.ShowDiscard,
            "parentUUID", parent, "includeAllDescendants", params.IncludeAllDescendants, "resultCount", tasks->size());
  logListScopeGap(ctx, "orm", parent, static_cast<int64_t>(tasks->size()));
  return tasks;
}

namespace {

// The filter set without its period and day filters.
repository::FilteredTaskParams undated(repository::FilteredTaskParams p) {
  p.Period.clear();
  p.CompletedOnDate = p.SpanContainsDate = p.CreatedOnDate = p.StartDateOnDate = 0;
  return p;
}

}  // namespace

base::Result<int64_t> TaskRepo::CountMatching(const base::Ctx& ctx, const repository::FilteredTaskParams& params,
                                              const repository::TimeContext& tc) {
  auto n = CountMatchingEach(ctx, {params}, tc);
  if (!n) return base::Fail(n.error());
  return n->front();
}

base::Result<std::vector<int64_t>> TaskRepo::CountMatchingEach(
    const base::Ctx& ctx, const std::vector<repository::FilteredTaskParams>& params,
    const repository::TimeContext& tc) {
  if (params.empty()) return std::vector<int64_t>{};
  const repository::FilteredTaskParams shared = undated(params.front());
  for (const auto& p : params) {
    if (undated(p) == shared) continue;
    std::vector<int64_t> out;
    for (const auto& one : params) {
      auto n = CountMatching(ctx, one, tc);
      if (!n) return base::Fail(n.error());
      out.push_back(*n);
    }
    return out;
  }
  auto log = tclog::WithContext(ctx);
  std::string parent = shared.ParentUUID;
  if (parent.empty()) {
    auto root = GetRootTask(ctx);
    if (!root) {
      log.Error("resolve root UUID for CountMatching failed", "error", root.error());
      return base::Fail(root.error());
    }
    parent = root->UUID;
  }
  if (noStatus(shared) || isInvalidNumberSearch(shared.Search)) return std::vector<int64_t>(params.size(), 0);
  return countEachDated(ctx, tc, parent, params);
}

base::Result<std::vector<int64_t>> TaskRepo::countEachDated(const base::Ctx& ctx, const repository::TimeContext& tc,
                                                            std::string_view parentUUID,
                                                            const std::vector<repository::FilteredTaskParams>& params) {
  const repository::FilteredTaskParams& first = params.front();
  const bool descendants = first.IncludeAllDescendants;
  bool small = false;
  if (descendants) {
    auto probed = smallScope(ctx, parentUUID);
    if (!probed) return base::Fail(probed.error());
    small = *probed;
  }
  // One statement for all: the rows any of the date filters admits, each
  // counted under the filters it meets. A single set is counted as it is.
  std::string counts, anyDate;
  SqlArgs countArgs, anyArgs;
  for (size_t i = 0; i < params.size(); ++i) {
    const SqlWhere dates = dateFilters(newQuery(params[i], tc, parentUUID));
    anyDate += (i ? " OR (" : "(") + dates.text() + ")";
    anyArgs.append(dates.args());
    counts += (i ? ", " : "") + ("COUNT(CASE WHEN " + dates.text() + " THEN 1 END)");
    countArgs.append(dates.args());
  }
  const bool single = params.size() == 1;
  if (single) {
    counts = "COUNT(*)";
    countArgs = SqlArgs{};
  }
  listFilteredQuery q = newQuery(first, tc, parentUUID);
  if (!descendants) q.where.add("tt.parent_task_uuid = ?", q.parentUUID);
  q.where.add("t.deleted_at IS NULL");
  if (!single) {
    q.where.addBound(anyDate, anyArgs);
  } else if (const SqlWhere dates = dateFilters(q); !dates.empty()) {
    q.where.addBound(dates.text(), dates.args());
  }
  withUndatedConditions(ctx, q);
  if (descendants) q.where.add(small ? inSmallScope(ctx) : inLargeScope(searchReadsTree(q)), parentUUID, kTreeWalkLevels);
  SqlArgs args;
  std::string with;
  if (descendants && !small) {
    with = hiddenInnerWith(ctx);
    args.add(parentUUID, kTreeWalkLevels);
  }
  args.append(countArgs).append(q.where.args());
  // A text search counts every task whose text it admits, read from the
  // narrow index that holds the text rather than from every task row.
  const bool textIndex = descendants && !small && dateFilters(q).empty() && walksTextIndex(q);
  const std::string_view from = !descendants ? kChildrenFrom
                                : small      ? kFromAncestry
                                : textIndex  ? kFromTextIndex
                                             : kFromTaskAndTree;
  std::vector<int64_t> out;
  auto st = db_->each(ctx, with + "SELECT " + counts + std::string(from) + " WHERE " + q.where.text(), args.binds(),
                      [&](const Row& r) -> base::Status {
                        for (int i = 0; i < static_cast<int>(params.size()); ++i) out.push_back(r.int64(i));
                        return {};
                      });
  if (!st || out.size() != params.size()) {
    const base::Error err = st ? base::Errorf("count matching: no row") : st.error();
    tclog::WithContext(ctx).Error(
        descendants ? "task_repo count filtered with descendants failed" : "task_repo count matching failed", "error",
        err);
    return base::Fail(err);
  }
  return out;
}

base::Result<std::vector<domain::Task>> TaskRepo::listFilteredWithDescendants(
    const base::Ctx& ctx, const repository::TimeContext& tc, std::string_view parentUUID,
    const repository::FilteredTaskParams& params) {
  if (noStatus(params) || isInvalidNumberSearch(params.Search)) return std::vector<domain::Task>{};
  auto log = tclog::WithContext(ctx);
  auto small = smallScope(ctx, parentUUID);
  if (!small) {
    log.Error("task_repo list filtered with descendants scope probe failed", "error", small.error());
    return base::Fail(small.error());
  }
  listFilteredQuery q = newQuery(params, tc, parentUUID);
  withConditions(ctx, q);
  // Last, so the plain tests of a row run before its ancestry is read.
  q.where.add(*small ? inSmallScope(ctx) : inLargeScope(searchReadsTree(q)), parentUUID, kTreeWalkLevels);
  SqlArgs args;
  std::string with;
  if (!*small) {
    with = hiddenInnerWith(ctx);
    args.add(parentUUID, kTreeWalkLevels);
  }
  const std::string ordered = *small ? "" : orderIndexFrom(q);
  const std::string_view from = *small              ? kFromAncestry
                                : walksTextIndex(q) ? kFromTextIndex
                                : !ordered.empty()  ? std::string_view(ordered)
                                                    : kFromTaskAndTree;
  log.Debug("GP-DEBUG-2957 listFilteredWithDescendants SQL", "argCount", args.size() + q.where.args().size());
  auto tasks = listRows(ctx, with, args, from, q.where, listOrder(q), params.Limit, params.Offset);
  if (!tasks && from == ordered && tasks.error().message().find("no such index") != std::string::npos) {
    // A file that lacks the order's index (one this build could not
    // upgrade) is still listed, by sorting every row.
    log.Warn("task_repo list filtered order index missing", "error", tasks.error());
    tasks = listRows(ctx, with, args, kFromTaskAndTree, q.where, listOrder(q), params.Limit, params.Offset);
  }
  if (!tasks) {
    log.Error("task_repo list filtered with descendants query failed", "error", tasks.error());
    return base::Fail(tasks.error());
  }
  log.Debug("GP-DEBUG-2957 listFilteredWithDescendants executed", "period", params.Period, "parentUUID", parentUUID,
            "resultCount", tasks->size());
  logListScopeGap(ctx, "cte", parentUUID, static_cast<int64_t>(tasks->size()));
  return tasks;
}

}  // namespace vostrel::sqlite
