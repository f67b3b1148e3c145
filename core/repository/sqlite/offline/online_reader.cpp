/*
 * Runs read-only queries on the live SQLite database and returns plain values or rows keyed by
 * column name. Where the caller picks the table for a row read, the name passes a whitelist first,
 * because an identifier becomes part of the SQL text while values are bound. Whole-row reads go
 * through rawRows, which takes its names from the result set; RowBy asks TableColumns for the
 * names and selects exactly those. Database errors are passed up as they are, and the lookups that
 * return a flag turn ErrNoRows into false instead of an error.
 */
#include "core/repository/sqlite/offline/online_reader.h"

#include <algorithm>

#include "core/base/gofmt.h"
#include "core/repository/sqlite/offline/offline_source.h"

namespace vostrel::sqlite {

namespace {

// Guards ChildRows. The comparison is exact and case-sensitive, so "Tags" is refused although
// SQLite would resolve it to tags.
bool childRowsAllowed(std::string_view t) {
  static constexpr std::string_view kAllowed[] = {"tags",        "entity_tags",  "task_tags",    "task_emojis",
                                                  "task_drafts", "task_dependencies", "task_comments"};
  return std::find(std::begin(kAllowed), std::end(kAllowed), t) != std::end(kAllowed);
}

// Narrower than childRowsAllowed: a table open to ChildRows is not thereby open to RowBy.
bool rowByTableAllowed(std::string_view t) { return t == "task_drafts" || t == "task_emojis"; }

// Every row of a query with all its columns, names from the result set.
base::Result<std::vector<domain::Row>> rawRows(const base::Ctx& ctx, Db& db, std::string_view sql,
                                               const Binds& binds) {
  auto rows = db.query(ctx, sql, binds);
  if (!rows) return base::Fail(rows.error());
  // The names are fetched once and matched to values by position: names[i] belongs to column i of
  // every record.
  const std::vector<std::string> names = rows->columnNames();
  std::vector<domain::Row> out;
  while (true) {
    // Three outcomes: an error, false at the end, or true with a row ready. An error midway drops
    // the rows gathered so far, so a caller never gets a partial list.
    auto more = rows->next();
    if (!more) return base::Fail(more.error());
    if (!*more) break;
    domain::Row row;
    for (int i = 0; i < rows->row().columns(); ++i) row.emplace(names[static_cast<size_t>(i)], rows->row().value(i));
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace

// Pairs names[i] with column i, so names must follow the order of the SELECT and must not be
// longer than the row. RowBy meets this by building its select list from the same vector.
domain::Row toDomainRow(const OwnedRow& r, const std::vector<std::string>& names) {
  domain::Row row;
  for (size_t i = 0; i < names.size(); ++i) row.emplace(names[i], r.value(static_cast<int>(i)));
  return row;
}

base::Result<std::vector<domain::Row>> OnlineReader::ChildRows(const base::Ctx& ctx, std::string_view table) {
  if (!childRowsAllowed(table)) return base::Fail(base::Errorf("ChildRows: 表 %q 不在白名单", table));
  return rawRows(ctx, *db_, "SELECT * FROM " + quoteIdent(table), {});
}

base::Result<std::vector<int64_t>> OnlineReader::DisplayIDs(const base::Ctx& ctx, std::string_view rootUUID) {
  std::vector<int64_t> out;
  out.reserve(64);
  // There is no ORDER BY, so callers must not rely on the order of the ids. Tree rows without a
  // display id are left out, not returned as 0.
  auto st = db_->each(ctx, "SELECT display_id FROM task_tree WHERE root_task_uuid = ? AND display_id IS NOT NULL",
                      {rootUUID}, [&](const Row& r) -> base::Status {
                        out.push_back(r.int64(0));
                        return {};
                      });
  if (!st) return base::Fail(st.error());
  return out;
}

base::Result<std::vector<domain::LiveTask>> OnlineReader::LiveTasks(const base::Ctx& ctx) {
  std::vector<domain::LiveTask> out;
  // The LEFT JOIN keeps a live task that has no task_tree row: it comes back with an empty parent,
  // itself as root, and 0 for depth, sort order and display id.
  auto st = db_->each(ctx,
                      "SELECT t.uuid, COALESCE(tt.parent_task_uuid, ''), COALESCE(tt.root_task_uuid, t.uuid), "
                      "COALESCE(tt.depth, 0), COALESCE(tt.sort_order, 0), COALESCE(tt.display_id, 0), "
                      "COALESCE(t.created_at, 0), COALESCE(t.sync_state, 0), COALESCE(t.title, '') "
                      "FROM tasks t LEFT JOIN task_tree tt ON tt.task_uuid = t.uuid WHERE t.deleted_at IS NULL",
                      {}, [&](const Row& r) -> base::Status {
                        // Purely positional: the select list, these column indexes and the field
                        // order of LiveTask have to change together.
                        out.push_back(domain::LiveTask{r.text(0), r.text(1), r.text(2), r.int64(3), r.int64(4),
                                                       r.int64(5), r.int64(6), r.int64(7), r.text(8)});
                        return {};
                      });
  if (!st) return base::Fail(st.error());
  return out;
}

base::Result<int64_t> OnlineReader::MaxSortOrder(const base::Ctx& ctx, std::string_view parentUUID) {
  // MAX over no rows is NULL, so a parent without children gives 0; children at 10 and 30 give 30.
  return db_->scalar<int64_t>(ctx, "SELECT COALESCE(MAX(sort_order), 0) FROM task_tree WHERE parent_task_uuid = ?",
                              {parentUUID});
}

base::Result<std::pair<domain::Row, bool>> OnlineReader::RowBy(const base::Ctx& ctx, std::string_view table,
                                                               const std::map<std::string, std::string>& where) {
  if (!rowByTableAllowed(table)) return base::Fail(base::Errorf("RowBy 不允许查表 %q", table));
  auto cols = TableColumns(ctx, table);
  if (!cols) return base::Fail(cols.error());
  if (cols->empty()) return std::pair<domain::Row, bool>{{}, false};
  // std::map walks its keys in ascending byte order.
  std::string cond;
  Binds binds;
  for (const auto& [k, v] : where) {
    // Condition and bind are added in the same pass and so stay in step: keys a and b give a = ?
    // AND b = ?, names quoted, with the value of a bound first.
    cond += (cond.empty() ? "" : " AND ") + quoteIdent(k) + " = ?";
    binds.add(v);
  }
  std::string select;
  for (const auto& q : quoteIdents(*cols)) select += (select.empty() ? "" : ", ") + q;
  auto row = db_->queryRow(ctx, "SELECT " + select + " FROM " + quoteIdent(table) + " WHERE " + cond + " LIMIT 1",
                           binds);
  if (!row) {
    if (row.error().is(ErrNoRows)) return std::pair<domain::Row, bool>{{}, false};
    return base::Fail(row.error());
  }
  return std::pair<domain::Row, bool>{toDomainRow(*row, *cols), true};
}

base::Result<std::pair<std::string, bool>> OnlineReader::Setting(const base::Ctx& ctx, std::string_view key) {
  // KEY is an SQL keyword, hence the quotes. The flag tells a stored empty value ("", true) from a
  // missing key ("", false).
  auto row = db_->queryRow(ctx, "SELECT value FROM settings WHERE \"key\" = ?", {key});
  if (!row) {
    if (row.error().is(ErrNoRows)) return std::pair<std::string, bool>{"", false};
    return base::Fail(row.error());
  }
  return std::pair<std::string, bool>{row->text(0), true};
}

base::Result<std::set<std::string>> OnlineReader::SettingKeys(const base::Ctx& ctx) {
  std::set<std::string> out;
  auto st = db_->each(ctx, "SELECT \"key\" FROM settings", {}, [&](const Row& r) -> base::Status {
    out.insert(r.text(0));
    return {};
  });
  if (!st) return base::Fail(st.error());
  return out;
}

base::Result<std::vector<std::string>> OnlineReader::TableColumns(const base::Ctx& ctx, std::string_view table) {
  std::vector<std::string> out;
  auto st = db_->each(ctx, "SELECT name FROM pragma_table_info(?)", {table}, [&](const Row& r) -> base::Status {
    out.push_back(r.text(0));
    return {};
  });
  if (!st) return base::Fail(st.error());
  return out;
}

base::Result<std::pair<std::string, bool>> OnlineReader::TagUUIDByName(const base::Ctx& ctx, std::string_view name) {
  auto row = db_->queryRow(ctx, "SELECT uuid FROM tags WHERE name = ? LIMIT 1", {name});
  if (!row) {
    if (row.error().is(ErrNoRows)) return std::pair<std::string, bool>{"", false};
    return base::Fail(row.error());
  }
  return std::pair<std::string, bool>{row->text(0), true};
}

base::Result<bool> OnlineReader::TaskExists(const base::Ctx& ctx, std::string_view uuid) {
  // Soft-deleted tasks count as existing, unlike in LiveTasks, since deleted_at is not tested.
  auto n = db_->scalar<int64_t>(ctx, "SELECT COUNT(*) FROM tasks WHERE uuid = ?", {uuid});
  if (!n) return base::Fail(n.error());
  return *n > 0;
}

base::Result<domain::Row> OnlineReader::TaskRow(const base::Ctx& ctx, std::string_view uuid) {
  auto rows = rawRows(ctx, *db_, "SELECT * FROM tasks WHERE uuid = ? LIMIT 1", {uuid});
  if (!rows) return base::Fail(rows.error());
  // A missing task is an error here, not a false flag, so a successful result always holds a row.
  if (rows->empty()) return base::Fail(base::Error("task not found: " + std::string(uuid)));
  return std::move(rows->front());
}

}  // namespace vostrel::sqlite
