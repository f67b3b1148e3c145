// Where each repository's clock starts: the newest stamp of the tables it
// names, read by one index seek per table whatever their number of rows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/domain/hlc.h"
#include "core/repository/sqlite/db/migrate.h"
#include "core/repository/sqlite/db/schema.h"
#include "core/repository/sqlite/people/teammate_repo.h"
#include "core/repository/sqlite/tag/entity_tag_repo.h"
#include "core/repository/sqlite/tag/tag_repo.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "tests/core/repository/sqlite/testdb.h"

namespace vostrel::sqlite {
namespace {

using testing::FixedClock;
using testing::Lines;
using testing::MustExec;
using testing::TempDir;

enum class Repo { task, tag, entityTag, teammate };

const char* nameOf(Repo r) {
  switch (r) {
    case Repo::task: return "task";
    case Repo::tag: return "tag";
    case Repo::entityTag: return "entity tag";
    case Repo::teammate: return "teammate";
  }
  // Reached just for a value outside the enum, since each enumerator returns above.
  return "";
}

// A stamp a row holds, `ahead` ms after the fixed wall clock's minute to come.
struct Stamp {
  const char* table;
  int64_t ahead;
  int32_t counter;
  const char* entityType = "teammate";  // entity_tags only
};

// A clock's seed, as `ahead` and counter; none when nothing seeds it.
struct Seed {
  // Tells a clock that nothing seeds from one seeded at ahead 0 with counter 0.
  bool any = false;
  int64_t ahead = 0;
  int32_t counter = 0;
};
constexpr Seed none{};
// For example, at(5, 1) expects a seed 5 ms after base() with counter 1, which makes the clock's
// first stamp base() + 5 with counter 2.
constexpr Seed at(int64_t ahead, int32_t counter) {
  return {true, ahead, counter};
}

// Holds one migrated database file and a fixed wall clock. Rows are written straight into the
// tables with SQL and clocks are then built from the file, so that seeding is tested apart from
// the way the repositories write their stamps.
class ClockSeed : public ::testing::Test {
 protected:
  void SetUp() override { db_ = testing::Migrated(ctx(), dir_.file("seed.db")); }
  [[nodiscard]] base::Ctx ctx() const { return clock_.ctx(); }
  [[nodiscard]] int64_t now() const { return *clock_.ms; }
  // Stamps lie a minute ahead of the wall clock on purpose. A clock takes the later of its seed
  // and the wall time, so a seed in the past would be hidden behind now() and the test could not
  // see whether it was read.
  [[nodiscard]] int64_t base() const { return now() + 60000; }

  // Writes one row that carries the given stamp. Other times are fixed at 1, so the hlc columns
  // alone can decide the seed. The row number gives each row a new id, which also fills name
  // columns and is not reset between cases.
  void put(const Stamp& s) {
    const std::string id = fmt::format("r{}", ++rows_);
    const int64_t ms = base() + s.ahead;
    const std::string table = s.table;
    if (table == "tasks") {
      MustExec(*db_, "INSERT INTO tasks (uuid, created_at, updated_at, hlc_ms, hlc_counter) VALUES (?, 1, 1, ?, ?)",
               {id, ms, s.counter});
    } else if (table == "task_dependencies") {
      MustExec(*db_,
               "INSERT INTO task_dependencies (uuid, task_uuid, depends_on_uuid, created_at, updated_at, hlc_ms, "
               "hlc_counter) VALUES (?, ?, 'up', 1, 1, ?, ?)",
               {id, id, ms, s.counter});
    } else if (table == "task_comments") {
      MustExec(*db_,
               "INSERT INTO task_comments (uuid, task_uuid, content, created_at, updated_at, hlc_ms, hlc_counter) "
               "VALUES (?, 't', 'c', 1, 1, ?, ?)",
               {id, ms, s.counter});
    } else if (table == "tags") {
      MustExec(*db_,
               "INSERT INTO tags (uuid, name, created_at, updated_at, hlc_ms, hlc_counter) VALUES (?, ?, 1, 1, ?, ?)",
               {id, id, ms, s.counter});
    } else if (table == "tag_tombstones") {
      MustExec(*db_, "INSERT INTO tag_tombstones (uuid, name, deleted_at, hlc_ms, hlc_counter) VALUES (?, ?, 1, ?, ?)",
               {id, id, ms, s.counter});
    } else if (table == "teammates") {
      MustExec(*db_,
               "INSERT INTO teammates (uuid, nickname, created_at, updated_at, hlc_ms, hlc_counter) "
               "VALUES (?, 'n', 1, 1, ?, ?)",
               {id, ms, s.counter});
    } else if (table == "entity_tags") {
      MustExec(*db_,
               "INSERT INTO entity_tags (entity_type, entity_uuid, tag_uuid, hlc_ms, hlc_counter, created_at, "
               "updated_at) VALUES (?, ?, 'g', ?, ?, 1, 1)",
               {s.entityType, id, ms, s.counter});
    } else {
      // A mistyped table name in a case has to fail the test; otherwise the row would silently be
      // missing.
      ADD_FAILURE() << table;
    }
  }

  // The repository's clock, built afresh from what the file holds.
  std::shared_ptr<domain::Clock> clockOf(Repo r) {
    // Result needs a starting value; this failure stands until the switch below replaces it.
    base::Result<std::shared_ptr<domain::Clock>> c = base::Fail(base::Error("no clock"));
    switch (r) {
      // Each call makes a new repository, so no clock built for an earlier case can be reused. The
      // clock is held by a shared pointer and outlives the temporary repository.
      case Repo::task: c = TaskRepo(db_).clockOf(ctx()); break;
      case Repo::tag: c = TagRepo(db_).clockOf(ctx()); break;
      case Repo::entityTag: c = EntityTagRepo(db_, nullptr).clockOf(ctx()); break;
      case Repo::teammate: {
        // The teammate repository takes its own time source, which is given the same fixed time by
        // value.
        const int64_t fixed = now();
        c = TeammateRepo(db_, [fixed] { return fixed; }).clockOf(ctx());
        break;
      }
    }
    EXPECT_TRUE(c) << nameOf(r) << ": " << (c ? "" : c.error().message());
    // After a failure, already reported above, the result is null and the caller has to check for
    // it.
    return c.value_or(nullptr);
  }

  TempDir dir_;
  FixedClock clock_;
  std::shared_ptr<Db> db_;
  int rows_ = 0;
};

// The rows to store and the seed each of the four clocks must find in them.
struct SeedCase {
  const char* name;
  std::vector<Stamp> rows;
  Seed task, tag, entityTag, teammate;
};

// A later ms wins, and the counter decides just between equal ms. Each clock looks at its own
// tables: with tasks at (1, 3) and task_dependencies at (6, 2) the task clock starts from (6, 2),
// while the tag and teammate clocks do not read dependencies and start from (1, 3). The entity tag
// clock reads entity_tags alone and skips edges whose type is task.
const SeedCase kSeedCases[] = {
    {"empty", {}, none, none, none, none},
    {"newest in tasks",
     {{"tasks", 5, 1}, {"task_dependencies", 4, 9}, {"task_comments", 3, 9}, {"tags", 2, 9}},
     at(5, 1),
     at(5, 1),
     none,
     at(5, 1)},
    {"newest in dependencies", {{"tasks", 1, 3}, {"task_dependencies", 6, 2}}, at(6, 2), at(1, 3), none, at(1, 3)},
    {"newest in comments", {{"tasks", 1, 3}, {"task_comments", 7, 0}}, at(7, 0), at(1, 3), none, at(1, 3)},
    {"one ms in three tables, the highest counter wins",
     {{"tasks", 4, 3}, {"task_dependencies", 4, 8}, {"task_comments", 4, 5}},
     at(4, 8),
     at(4, 3),
     none,
     at(4, 3)},
    {"one ms in one table, its highest counter wins whatever the order of rows",
     {{"task_comments", 4, 2}, {"task_comments", 4, 9}, {"task_comments", 4, 4}, {"task_comments", 3, 20}},
     at(4, 9),
     none,
     none,
     none},
    {"a higher counter at an older ms loses",
     {{"tasks", 4, 1}, {"task_comments", 3, 99}, {"tags", 3, 50}},
     at(4, 1),
     at(4, 1),
     none,
     at(4, 1)},
    {"equal stamps in two tables", {{"tasks", 2, 6}, {"task_dependencies", 2, 6}}, at(2, 6), at(2, 6), none, at(2, 6)},
    {"newest in tags", {{"tasks", 1, 0}, {"tags", 3, 2}}, at(1, 0), at(3, 2), none, at(3, 2)},
    {"newest in tag tombstones", {{"tags", 3, 2}, {"tag_tombstones", 3, 4}}, none, at(3, 4), none, at(3, 4)},
    {"newest in teammates", {{"tasks", 1, 0}, {"teammates", 8, 1}}, at(1, 0), at(1, 0), none, at(8, 1)},
    {"entity edges: a task's edge seeds nothing",
     {{"entity_tags", 9, 9, "task"}, {"entity_tags", 3, 4}, {"entity_tags", 3, 1, "project"}, {"tasks", 2, 0}},
     at(2, 0),
     at(2, 0),
     at(3, 4),
     at(2, 0)},
    {"entity edges of tasks alone", {{"entity_tags", 9, 9, "task"}}, none, none, none, none},
};

// The clock's first stamp follows its seed; with none it is the wall clock's.
TEST_F(ClockSeed, EachClockStartsAfterTheNewestStampOfItsTables) {
  for (const SeedCase& c : kSeedCases) {
    SCOPED_TRACE(c.name);
    // All cases share one database, so the rows of the previous case have to go, or an older
    // case's higher stamp would win.
    MustExec(*db_,
             "DELETE FROM tasks; DELETE FROM task_dependencies; DELETE FROM task_comments; DELETE FROM tags; "
             "DELETE FROM tag_tombstones; DELETE FROM teammates; DELETE FROM entity_tags");
    for (const Stamp& s : c.rows) put(s);
    const std::pair<Repo, Seed> wants[] = {
        {Repo::task, c.task}, {Repo::tag, c.tag}, {Repo::entityTag, c.entityTag}, {Repo::teammate, c.teammate}};
    for (const auto& [repo, seed] : wants) {
      auto clock = clockOf(repo);
      // clockOf has already recorded the failure; the other clocks are still worth checking.
      if (!clock) continue;
      const domain::HLC first = clock->Now(ctx());
      if (seed.any) {
        EXPECT_EQ(first.MS, base() + seed.ahead) << nameOf(repo);
        // The seed is ahead of the wall clock, so the ms stays as it is and the counter moves on
        // by one, which puts the first new stamp after the stored one.
        EXPECT_EQ(first.Counter, seed.counter + 1) << nameOf(repo);
      } else {
        // Without a seed the first stamp is the wall time, a full minute before base(), so a row
        // read by mistake would show here.
        EXPECT_EQ(first.MS, now()) << nameOf(repo);
        EXPECT_EQ(first.Counter, 0) << nameOf(repo);
      }
    }
  }
}

// The statements that read a stamp while the clock is built, with the plan of each.
std::vector<std::string> seedPlans(Db& db, const std::function<void()>& build) {
  std::vector<std::string> statements;
  // SQLite takes a plain function pointer, so the callback cannot capture anything and the vector
  // travels through the context argument instead.
  sqlite3_trace_v2(
      db.handle(), SQLITE_TRACE_STMT,
      [](unsigned, void* out, void*, void* sql) -> int {
        // For this event the last argument is the statement's text with its placeholders
        // unexpanded, so it can be explained again later without bound values.
        const std::string text = static_cast<const char*>(sql);
        // The text filter keeps the reads of stamps and drops whatever else runs during the build.
        if (text.find("hlc_ms") != std::string::npos) static_cast<std::vector<std::string>*>(out)->push_back(text);
        return 0;
      },
      &statements);
  build();
  // Tracing must stop before the loop below. The EXPLAIN statements contain hlc_ms as well, so
  // they would be appended to the vector while it is being walked, and the callback would go on
  // pointing at a local after the return.
  sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
  std::vector<std::string> plans;
  for (const std::string& sql : statements) {
    auto rows = db.queryAll(base::Ctx(), "EXPLAIN QUERY PLAN " + sql);
    if (!rows) {
      ADD_FAILURE() << sql << ": " << rows.error().message();
      continue;
    }
    std::string plan = sql + "\n";
    // Column 3 of EXPLAIN QUERY PLAN holds the readable step, such as a SEARCH or SCAN of a table.
    for (const auto& r : *rows) plan += r.text(3) + "\n";
    plans.push_back(plan);
  }
  return plans;
}

// The exact set of tables a repository's seed statement has to seek.
struct PlanCase {
  Repo repo;
  std::set<std::string> tables;
};

const PlanCase kPlanCases[] = {
    {Repo::task, {"tasks", "task_dependencies", "task_comments"}},
    {Repo::tag, {"tasks", "tags", "tag_tombstones"}},
    {Repo::entityTag, {"entity_tags"}},
    {Repo::teammate, {"tasks", "tags", "tag_tombstones", "teammates"}},
};

// Every table a seed reads is sought in an index that covers the read, and
// nothing is sorted or indexed on the fly: on a new file and on one that
// the version before these indexes left, once upgraded.
TEST_F(ClockSeed, EverySeedSeeksEachOfItsTablesInAnIndex) {
  // Plan steps can also name things that are not tables, such as subqueries; names outside this
  // set are skipped.
  const std::set<std::string> stamped = {"tasks",          "task_dependencies", "task_comments", "tags",
                                         "tag_tombstones", "teammates",         "entity_tags"};
  // Splits a plan step into its kind, the table and the rest of the line. The dot does not match a
  // line break, so a match stays within one step.
  const std::regex step(R"((SCAN|SEARCH) (\w+)(.*))");
  auto check = [&](const char* when) {
    for (const PlanCase& c : kPlanCases) {
      SCOPED_TRACE(std::string(when) + ", " + nameOf(c.repo) + " clock");
      const auto plans = seedPlans(*db_, [&] { clockOf(c.repo); });
      // Each clock reads all its tables in a single statement. A failed ASSERT leaves just this
      // lambda, so the steps after it in the test still run.
      ASSERT_EQ(plans.size(), 1u);
      const std::string& plan = plans.front();
      // This is how SQLite names a sort in a temporary structure; AUTOMATIC below marks an index
      // it builds for one query.
      EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
      EXPECT_EQ(plan.find("AUTOMATIC"), std::string::npos) << plan;
      std::set<std::string> sought;
      for (auto it = std::sregex_iterator(plan.begin(), plan.end(), step); it != std::sregex_iterator(); ++it) {
        const std::string table = (*it)[2];
        if (!stamped.contains(table)) continue;
        EXPECT_EQ(std::string((*it)[1]), "SEARCH") << table << "\n" << plan;
        EXPECT_TRUE(std::string((*it)[3]).starts_with(" USING COVERING INDEX ")) << table << "\n" << plan;
        sought.insert(table);
      }
      // Comparing whole sets catches a table that is no longer read as well as one that has been
      // added.
      EXPECT_EQ(sought, c.tables) << plan;
    }
  };
  check("new file");

  // Takes the file back to its state before migration 82 by dropping the indexes and, below, the
  // record of the version. No index on tasks is in the list, so the one its seek uses stays in
  // place.
  for (const char* index : {"idx_task_dep_hlc", "idx_task_comments_hlc", "idx_tags_hlc", "idx_tag_tombstones_hlc",
                            "idx_teammates_hlc", "idx_entity_tags_hlc"})
    MustExec(*db_, std::string("DROP INDEX ") + index);
  // Without this the migration would count as applied and the dropped indexes would not come back.
  MustExec(*db_, "DELETE FROM schema_migrations WHERE version >= 82");
  Lines lines;
  MigrateOptions opts;
  opts.print = lines.printer();
  ASSERT_TRUE(migrate(ctx(), *db_, opts));
  // Exactly one step runs, so 82 is also the last migration; adding a later one changes this list.
  EXPECT_EQ(lines.lines, std::vector<std::string>{"Applied migration 82"});
  check("upgraded file");
  // The script runs again while its indexes already exist. It has to accept that and leave the
  // plans as they were.
  ASSERT_TRUE(db_->execScript(ctx(), migrationEntry(82)));
  check("step run again");
}

}  // namespace
}  // namespace vostrel::sqlite
