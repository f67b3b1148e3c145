// A live database and an offline one beside it, both migrated, with small
// builders of task rows and a plan of the offline file against the live one.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <vector>
#include <string>

#include "core/repository/sqlite/offline/offline_source.h"
#include "core/repository/sqlite/offline/online_reader.h"
#include "core/service/offline/merge_plan.h"
#include "tests/core/repository/sqlite/testdb.h"

namespace vostrel::service::testing {

using sqlite::testing::Count;
using sqlite::testing::MustExec;

// Nothing is derived from the parent: a child has to set root, parent and depth together, as they
// are written as given. An empty root means the task is its own root.
struct TaskRow {
  std::string uuid;
  std::string root;
  std::string parent;  // "" for a root
  int64_t depth = 0;
  std::optional<int64_t> display;
  int64_t created = 1000;
  int64_t updated = 1000;
  std::optional<int64_t> deleted;
  std::string title = "t";
  int64_t sortOrder = 0;
  std::string fieldHLC = "{}";
};

// Writes the task and then its tree row under the same uuid. The sync state is not named here and
// is left to the schema's default.
inline void AddTask(sqlite::Db& db, const TaskRow& t) {
  MustExec(db,
           "INSERT INTO tasks (uuid, title, created_at, updated_at, deleted_at, field_hlc) VALUES (?, ?, ?, ?, ?, ?)",
           {t.uuid, t.title, t.created, t.updated, t.deleted, t.fieldHLC});
  // An empty parent is stored as NULL, not as an empty string. A row with only uuid P becomes root
  // P, parent NULL, depth 0.
  MustExec(db,
           "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, sort_order, display_id) "
           "VALUES (?, ?, ?, ?, ?, ?, ?)",
           {t.uuid, t.uuid, t.root.empty() ? t.uuid : t.root,
            t.parent.empty() ? std::optional<std::string>() : std::optional<std::string>(t.parent), t.depth,
            t.sortOrder, t.display});
}

// Every table of sqlite_master with every row, each row one line of
// "column=value" pairs, lines sorted, tables by name: equal dumps mean equal
// databases. Columns named in `skipColumns` and tables in `skipTables` are
// left out (sync bookkeeping of a rolled-back restore).
struct DumpOptions {
  // Matched by bare column name, so an entry applies in every table that has such a column.
  std::set<std::string> skipColumns;
  std::set<std::string> skipTables;
  // Keys of the settings table whose whole row is left out.
  std::set<std::string> skipSettings;
};

inline std::string DumpAll(sqlite::Db& db, const DumpOptions& opts = {}) {
  const auto ctx = base::Ctx::Background();
  auto tables = db.queryAll(ctx,
                            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                            "ORDER BY name");
  EXPECT_TRUE(tables.has_value());
  std::string out;
  for (const auto& t : *tables) {
    const std::string name = t.text(0);
    if (opts.skipTables.contains(name)) continue;
    // The rows come in no fixed order; sorting the finished lines below makes the dump independent
    // of it.
    auto rows = db.query(ctx, "SELECT * FROM " + sqlite::quoteIdent(name));
    EXPECT_TRUE(rows.has_value());
    const auto cols = rows->columnNames();
    std::vector<std::string> lines;
    while (true) {
      auto more = rows->next();
      EXPECT_TRUE(more.has_value());
      // A read error and the end of the rows both end the loop; the error has been recorded as a
      // failure just before.
      if (!more || !*more) break;
      std::string line;
      bool skip = false;
      for (size_t i = 0; i < cols.size(); ++i) {
        const auto v = rows->row().value(static_cast<int>(i));
        // This test stands before the column skip, so a setting is still recognised when the key
        // column itself is left out of the dump.
        if (name == "settings" && cols[i] == "key")
          if (auto* k = std::get_if<std::string>(&v); k && opts.skipSettings.contains(*k)) skip = true;
        if (opts.skipColumns.contains(cols[i])) continue;
        line += cols[i] + "=" + std::string(model::KindName(v)) + ":" + sqlite::DebugText(v) + " ";
      }
      if (!skip) lines.push_back(std::move(line));
    }
    std::sort(lines.begin(), lines.end());
    // The heading is written for an empty table too, so a table present in just one database shows
    // up as a difference.
    out += "[" + name + "]\n";
    for (const auto& l : lines) out += l + "\n";
  }
  return out;
}

// SQLite answers "ok" for a sound database. Otherwise this returns the first problem reported, or
// the text of the query error.
inline std::string IntegrityCheck(sqlite::Db& db) {
  auto r = db.queryRow(base::Ctx::Background(), "PRAGMA integrity_check");
  return r ? r->text(0) : r.error().message();
}

inline void SetSetting(sqlite::Db& db, const std::string& key, const std::string& value) {
  MustExec(db, "INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES (?, ?, 1)", {key, value});
}

class MergeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    live = sqlite::testing::Migrated(ctx, dir.file("live.db"));
    offline = sqlite::testing::Migrated(ctx, dir.file("offline.db"));
  }

  // The checkpoint moves rows still in the write-ahead log into offline.db, since the file is then
  // opened by its path. The first step to fail ends the method with its error, so a test can check
  // refusals as well as plans.
  base::Result<MergePlan> plan(std::string_view primary = kPrimaryLocal, int64_t since = 0,
                               const PlanTuning& tuning = {}) {
    (void)offline->exec(ctx, "PRAGMA wal_checkpoint(TRUNCATE)");
    auto copy = sqlite::OpenOfflineCopy(ctx, dir.file("offline.db"), dir.path());
    if (!copy) return base::Fail(copy.error());
    auto snap = (*copy)->SnapshotWith(ctx, std::nullopt);
    if (!snap) return base::Fail(snap.error());
    auto inbox = (*copy)->InboxTaskUUID(ctx);
    if (!inbox) return base::Fail(inbox.error());
    sqlite::OnlineReader reader(live);
    return BuildMergePlan(ctx, &*snap, reader, primary, since, *inbox, false, false, 0, tuning);
  }

  // On failure the test is marked failed but goes on with an empty plan, in which planned() finds
  // nothing and num() gives -1.
  MergePlan mustPlan(std::string_view primary = kPrimaryLocal, int64_t since = 0) {
    auto p = plan(primary, since);
    EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().message());
    return p ? std::move(*p) : MergePlan{};
  }

  // The planned insert row of a table whose column holds the value.
  static const domain::Row* planned(const MergePlan& p, const std::string& table, const std::string& col,
                                    const std::string& value) {
    // Returns the first match, or null both when the table has no inserts and when no row fits.
    // The pointer leads into the plan passed in, so that plan must outlive it.
    auto it = p.Inserts.find(table);
    if (it == p.Inserts.end()) return nullptr;
    for (const auto& r : it->second.Rows)
      if (r.Str(base::Ctx::Background(), col).first == value) return &r;
    return nullptr;
  }
  // Takes null so that it can wrap planned() directly; -1 then stands for no such row.
  static int64_t num(const domain::Row* r, const std::string& col) {
    return r ? r->I64(base::Ctx::Background(), col).first : -1;
  }

  // Declared before the databases and therefore destroyed after them.
  sqlite::testing::TempDir dir;
  base::Ctx ctx = base::Ctx::Background();
  std::shared_ptr<sqlite::Db> live;
  std::shared_ptr<sqlite::Db> offline;
};

}  // namespace vostrel::service::testing
