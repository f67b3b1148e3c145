/*
 * Judges, by reading alone, whether a database file has the layout of this program's data file, so
 * that another program's file can be refused before a write. CheckOwnFile gathers the table names,
 * passes a file without tables, refuses a non-zero user version and then picks a rule by the
 * recorded schema version. ColumnsOf reports read trouble through the shared Layout and not
 * through its return value, so the verdict comes last, once damage and unread columns have been
 * considered.
 */
#include "core/repository/sqlite/db/own_file.h"

#include <algorithm>
#include <array>
#include <set>

#include "core/base/gofmt.h"
#include "core/base/gojson.h"
#include "core/repository/sqlite/db/value.h"

namespace vostrel::sqlite {

namespace {

// The tables of the releases before the version table (scripts 1 to 10).
constexpr std::array<std::string_view, 9> kFirstTables = {
    "tasks",     "chat_history", "settings",         "task_tree",    "tags",
    "task_tags", "task_emojis",  "task_change_logs", "task_comments"};

struct Layout {
  std::set<std::string> tables;
  // Turns false when a column list could not be read; an empty set from ColumnsOf is then no
  // evidence of a missing column.
  bool read = true;
  base::Status failed;  // a statement that met damage
};

// The columns of a table, or none when they cannot be read.
std::set<std::string> ColumnsOf(const base::Ctx& ctx, Executor& db, std::string_view table, Layout& layout) {
  std::set<std::string> out;
  auto rows = db.queryAll(ctx, "SELECT name FROM pragma_table_info(?)", {table});
  if (!rows) {
    layout.read = false;
    if (rows.error().is(ErrDamagedDB)) layout.failed = base::Fail(rows.error());
    return out;
  }
  for (const auto& r : *rows) out.insert(r.text(0));
  return out;
}

bool HasAll(const std::set<std::string>& have, std::initializer_list<std::string_view> want) {
  return std::all_of(want.begin(), want.end(), [&](std::string_view w) { return have.contains(std::string(w)); });
}

}  // namespace

base::Error ForeignError(const std::string& path) {
  return ErrForeignDB(base::Sprintf("数据文件 %s 不是 Vostrel 的数据文件（像是别的程序的数据库），没有改动它；"
                                    "请把它移走，或换回 Vostrel 的数据文件后重试",
                                    base::ValidUtf8(path)))
      .withCode(std::string(kForeignCode));
}

base::Status CheckOwnFile(const base::Ctx& ctx, Executor& db, const std::string& path) {
  Layout layout;
  // The underscore is escaped because LIKE reads a bare one as any character; unescaped, a table
  // named sqlitex1 would be skipped too.
  auto names = db.queryAll(
      ctx, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
  if (!names) return names.error().is(ErrDamagedDB) ? base::Fail(names.error()) : base::Status{};
  for (const auto& r : *names) layout.tables.insert(r.text(0));
  if (layout.tables.empty()) return {};

  auto userVersion = db.scalar<int64_t>(ctx, "PRAGMA user_version");
  if (!userVersion) return userVersion.error().is(ErrDamagedDB) ? base::Fail(userVersion.error()) : base::Status{};
  if (*userVersion != 0) return base::Fail(ForeignError(path));

  auto has = [&](std::string_view t) { return layout.tables.contains(std::string(t)); };
  // A lambda, so that the column query runs only in the branches that need it and after `tasks` is
  // known to exist.
  auto tasksWithTimes = [&] {
    return has("tasks") && HasAll(ColumnsOf(ctx, db, "tasks", layout), {"created_at", "updated_at"});
  };

  bool own = false;
  if (!has("schema_migrations")) {
    // Without a version table, {tasks, tags} passes if tasks has both times, while {tasks, notes}
    // fails on the unlisted name.
    own = std::all_of(layout.tables.begin(), layout.tables.end(),
                      [](const std::string& t) {
                        return std::find(kFirstTables.begin(), kFirstTables.end(), t) != kFirstTables.end();
                      }) &&
          tasksWithTimes();
  } else if (HasAll(ColumnsOf(ctx, db, "schema_migrations", layout), {"version", "applied_at"})) {
    auto v = db.scalar<int64_t>(ctx, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
    if (!v) return v.error().is(ErrDamagedDB) ? base::Fail(v.error()) : base::Status{};
    if (*v == 0) {
      own = layout.tables.size() == 1 || tasksWithTimes();
    } else {
      own = tasksWithTimes() &&
            (*v < 3 || (has("settings") && HasAll(ColumnsOf(ctx, db, "settings", layout), {"key", "value"}))) &&
            (*v < 4 || has("task_tree"));
    }
  }
  // Damage met while reading columns outranks the verdict, since `own` was then computed from
  // incomplete sets.
  if (!layout.failed) return layout.failed;
  // A column list that could not be read is no proof of a foreign file.
  if (own || !layout.read) return {};
  return base::Fail(ForeignError(path));
}

}  // namespace vostrel::sqlite
