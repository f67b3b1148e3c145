// A live database and an offline one beside it, both migrated, with small
// builders of task rows and a plan of the offline file against the live one.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/repository/sqlite/offline/offline_source.h"
#include "core/repository/sqlite/offline/online_reader.h"
#include "core/service/offline/merge_plan.h"
#include "tests/core/repository/sqlite/testdb.h"

namespace vostrel::service::testing {

using sqlite::testing::Count;
using sqlite::testing::MustExec;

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

inline void AddTask(sqlite::Db& db, const TaskRow& t) {
  MustExec(db,
           "INSERT INTO tasks (uuid, title, created_at, updated_at, deleted_at, field_hlc) VALUES (?, ?, ?, ?, ?, ?)",
           {t.uuid, t.title, t.created, t.updated, t.deleted, t.fieldHLC});
  MustExec(db,
           "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, sort_order, display_id) "
           "VALUES (?, ?, ?, ?, ?, ?, ?)",
           {t.uuid, t.uuid, t.root.empty() ? t.uuid : t.root,
            t.parent.empty() ? std::optional<std::string>() : std::optional<std::string>(t.parent), t.depth,
            t.sortOrder, t.display});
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

  MergePlan mustPlan(std::string_view primary = kPrimaryLocal, int64_t since = 0) {
    auto p = plan(primary, since);
    EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().message());
    return p ? std::move(*p) : MergePlan{};
  }

  // The planned insert row of a table whose column holds the value.
  static const domain::Row* planned(const MergePlan& p, const std::string& table, const std::string& col,
                                    const std::string& value) {
    auto it = p.Inserts.find(table);
    if (it == p.Inserts.end()) return nullptr;
    for (const auto& r : it->second.Rows)
      if (r.Str(base::Ctx::Background(), col).first == value) return &r;
    return nullptr;
  }
  static int64_t num(const domain::Row* r, const std::string& col) {
    return r ? r->I64(base::Ctx::Background(), col).first : -1;
  }

  sqlite::testing::TempDir dir;
  base::Ctx ctx = base::Ctx::Background();
  std::shared_ptr<sqlite::Db> live;
  std::shared_ptr<sqlite::Db> offline;
};

}  // namespace vostrel::service::testing
