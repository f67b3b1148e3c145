/*
 * Builds databases as they stood at earlier schema versions and fills them with rows, many of them
 * deliberately irregular, for migration tests to upgrade. BuildAt makes the schema of a version,
 * the fill functions write their rows in a single transaction and return how many they wrote, and
 * BuildFilled joins the two for a given version. The rows are computed from running numbers and
 * fixed times, so two builds hold the same data, and Dump turns a database into text that can be
 * compared. Row numbers matter: special cases are tied to them, so a change in the shape of the
 * trees moves those cases to other rows.
 */
#include "tests/core/repository/sqlite/db/history/fixtures.h"

#include "core/base/gofmt.h"
#include "core/repository/sqlite/db/open.h"
#include "core/repository/sqlite/db/schema.h"

namespace vostrel::sqlite::history {

namespace {

constexpr int64_t kT0 = 1700000000;            // 2023-11-14, in seconds as early releases stored it
// Midnight in UTC is 08:00 at the fixed clock's +08:00, so a date read in local time still falls
// on the same day but not at its start.
constexpr int64_t kUtcMidnight = 1717977600;   // 2024-06-10 00:00 UTC, in seconds
constexpr int64_t kUtcMidnight2 = 1718064000;  // 2024-06-11 00:00 UTC, in seconds

// Pads to 20 digits, so sorting the text sorts the numbers. As the uuid follows from the number
// alone, rows can name each other, or a row that does not exist, without a lookup.
std::string TaskUUID(int i) {
  return base::Sprintf("T%020d", i);
}

}  // namespace

// Returned by value; a caller that passes its address to Migrate has to keep the vector alive
// until that call is over.
std::vector<CodedStep> StepsUpTo(int version) {
  std::vector<CodedStep> out;
  for (const auto& s : codedMigrationSteps())
    if (s.version <= version) out.push_back(s);
  return out;
}

// Sends the printed progress into lines instead of the console, and passes the step list on as a
// bare pointer that it does not own.
base::Status Migrate(const base::Ctx& ctx, Db& db, Lines& lines, int limit, const std::vector<CodedStep>* steps) {
  MigrateOptions opts;
  opts.limit = limit;
  opts.print = lines.printer();
  opts.steps = steps;
  return migrate(ctx, db, opts);
}

std::shared_ptr<Db> BuildAt(const base::Ctx& ctx, const std::string& path, int version) {
  auto db = testing::OpenOrDie(ctx, path);
  // Up to version 10 the scripts are run and recorded one by one, without going through migrate.
  if (version <= 10) {
    // Made first by hand, because every version applied in the loop is recorded at once.
    MustExec(*db,
             "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at INTEGER NOT NULL)");
    for (int v = 1; v <= version; ++v) {
      auto s = db->execScript(ctx, migrationEntry(v));
      EXPECT_TRUE(s) << v << ": " << (s ? "" : s.error().message());
      EXPECT_TRUE(recordMigration(ctx, *db, v));
    }
    return db;
  }
  Lines lines;
  // The version bounds the run twice: as the limit and by leaving out the coded steps above it.
  const auto steps = StepsUpTo(version);
  auto s = Migrate(ctx, *db, lines, version, &steps);
  EXPECT_TRUE(s) << (s ? "" : s.error().message());
  return db;
}

// Gives the schema entry of each table and index, followed by a table's rows. Equal text means
// equal schema and content as far as these entries and DebugText show them.
std::string Dump(Db& db) {
  const base::Ctx ctx;
  std::string out;
  // Ordering by name keeps the text independent of the order in which tables and indexes were
  // created.
  auto tables = db.queryAll(ctx, "SELECT name, sql FROM sqlite_master WHERE type IN ('table', 'index') ORDER BY name");
  EXPECT_TRUE(tables);
  for (const auto& t : *tables) {
    out += t.text(0) + ": " + t.text(1) + "\n";
    // rfind from position 0 tests for a prefix. Indexes and virtual tables give just their
    // definition line, and sqlite_sequence is left out, since it holds SQLite's own counters.
    if (t.text(1).rfind("CREATE TABLE", 0) != 0 || t.text(0) == "sqlite_sequence") continue;
    // Needs a table with a rowid; one declared WITHOUT ROWID would make this query fail.
    auto rows = db.queryAll(ctx, "SELECT * FROM \"" + t.text(0) + "\" ORDER BY rowid");
    EXPECT_TRUE(rows) << t.text(0);
    for (const auto& r : *rows) {
      for (const auto& v : r.values()) out += DebugText(v) + "|";
      out += "\n";
    }
  }
  return out;
}

V10Data FillV10(Db& db) {
  // The counts are raised next to the inserts, so an insert added for a counted table has to raise
  // its count as well. Settings rows are not counted.
  V10Data d;
  auto tx = db.transaction(base::Ctx(), [&](Tx& t) -> base::Status {
    int id = 0;
    // Numbers run depth first across all trees: root 1, its child 2, grandchild 3,
    // great-grandchild 4, grandchildren 5 and 6, next child 7. The return value is that number,
    // which is also the row's id.
    auto task = [&](int depth) {
      const int i = ++id;
      // Just the deepest level gets a status other than 0, running through 0, 1 and 2 with the
      // number.
      const bool leaf = depth == 3;
      std::optional<std::string> description = base::Sprintf("第 %d 项的说明", i);
      if (i == 2) description.reset();  // an early row without a description
      std::optional<double> points = 0.5;
      if (i == 5) points.reset();
      // Tasks 5 to 8 cover the forms a prerequisite can take: digits as text, an integer, a number
      // beyond the last task, 204, and text that is no number. The other rows keep the default
      // value.
      Value prerequisite;
      if (i == 5) prerequisite = std::string("2");  // digits kept as text
      if (i == 6) prerequisite = int64_t{3};
      if (i == 7) prerequisite = std::string("999");  // names no task
      if (i == 8) prerequisite = std::string("abc");
      std::optional<int64_t> start, due, deleted;
      if (i % 7 == 0) start = kUtcMidnight;
      if (i % 5 == 0) due = kUtcMidnight2;
      // Comes after the multiples of 5 and wins over them: task 55 is due an hour past midnight,
      // not at midnight.
      if (i % 11 == 0) due = kUtcMidnight2 + 3600;
      if (i == 10) deleted = kT0 + 999;
      // Tasks are one minute apart, in seconds: task 2 is created at 1700000120 and updated 30
      // seconds later.
      const int64_t created = kT0 + i * 60;
      MustExec(t,
               "INSERT INTO tasks (id, title, description, prerequisite, actual_effort, assignee, status, priority, "
               "start_date, due_date, created_at, updated_at, deleted_at, star, starred_at, points) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               {i, base::Sprintf("需求评审 %d", i), description, prerequisite, 0.0,
                i % 9 == 0 ? std::optional<std::string>("小王") : std::nullopt, leaf ? i % 3 : 0, i % 4, start, due,
                created, created + 30, deleted, i % 13 == 0 ? 1 : 0,
                i % 13 == 0 ? std::optional<int64_t>(created) : std::nullopt, points});
      ++d.tasks;
      return i;
    };
    auto tree = [&](int taskID, int root, std::optional<int> parent, int depth, int sort) {
      // An early row without an order (-1 stands for none).
      const int sortOrder = taskID == 4 ? -1 : sort;
      // NULLIF turns the -1 of task 4 into NULL, so that one statement serves rows with and
      // without an order.
      MustExec(t,
               "INSERT INTO task_tree (task_id, root_task_id, parent_task_id, depth, sort_order) "
               "VALUES (?, ?, ?, ?, NULLIF(?, -1))",
               {taskID, root, parent, depth, sortOrder});
      ++d.trees;
    };
    // Each root has 10 children, each child 3 grandchildren, and the first of those one
    // great-grandchild: 1 + 10 * (1 + 3 + 1) = 51 rows a tree, 204 in all, with roots at 1, 52,
    // 103 and 154.
    for (int r = 0; r < 4; ++r) {
      const int root = task(0);
      tree(root, root, std::nullopt, 0, r);
      for (int c = 0; c < 10; ++c) {
        const int child = task(1);
        tree(child, root, root, 1, c);
        for (int g = 0; g < 3; ++g) {
          const int grand = task(2);
          tree(grand, root, child, 2, g);
          if (g == 0) {
            const int great = task(3);
            tree(great, root, grand, 3, 0);
          }
        }
      }
    }
    // The tags get ids 1 to 6, which the i % 6 + 1 below relies on.
    const char* names[] = {"工作", "家庭", "紧急", "学习", "阅读", "健身"};
    for (int g = 0; g < 6; ++g) {
      MustExec(t, "INSERT INTO tags (id, name, color, task_count, updated_at, created_at) VALUES (?, ?, ?, 0, ?, ?)",
               {g + 1, names[g], "#1976D2", kT0, kT0});
      ++d.tags;
    }
    for (int i = 1; i <= id; ++i) {
      // Task 3 gets tag 4 and task 6 tag 1. Tasks divisible by 4 get the tag after that place, so
      // task 12 ends up with tags 1 and 2.
      if (i % 3 == 0) {
        MustExec(t, "INSERT INTO task_tags (task_id, tag_id, created_at) VALUES (?, ?, ?)", {i, i % 6 + 1, kT0 + i});
        ++d.taskTags;
      }
      if (i % 4 == 0 && (i + 1) % 6 != i % 6) {
        MustExec(t, "INSERT OR IGNORE INTO task_tags (task_id, tag_id, created_at) VALUES (?, ?, ?)",
                 {i, (i + 1) % 6 + 1, kT0 + i});
        // An ignored insert adds no row, so the count takes what SQLite reports for the statement,
        // 0 or 1.
        d.taskTags += static_cast<int>(sqlite3_changes(db.handle()));
      }
      if (i % 5 == 0) {
        MustExec(t, "INSERT INTO task_emojis (task_id, emoji, sort_order, updated_at) VALUES (?, '🔥', 0, ?)",
                 {i, kT0 + i});
        ++d.emojis;
      }
      MustExec(t, "INSERT INTO task_change_logs (id, task_id, changes, source, created_at) VALUES (?, ?, ?, ?, ?)",
               {base::Sprintf("cl-%d", i), i, base::Sprintf("{\"title\":\"需求评审 %d\"}", i), "manual", kT0 + i});
      ++d.changeLogs;
      if (i % 4 == 0) {
        // Every fourth task has a comment, and every eighth one that is flagged deleted: task 4
        // keeps its comment, task 8 does not.
        MustExec(t,
                 "INSERT INTO task_comments (id, task_id, content, edit_count, deleted, created_at, updated_at) "
                 "VALUES (?, ?, ?, 0, ?, ?, ?)",
                 {base::Sprintf("cm-%d", i), i, "看过了，下周跟进", i % 8 == 0 ? 1 : 0, kT0 + i, kT0 + i});
        ++d.comments;
      }
    }
    // std::map hands out its keys in sorted order (language, max_task_depth, theme), so the rows
    // are inserted in the same order in each build.
    for (const auto& [k, v] :
         std::map<std::string, std::string>{{"theme", "dark"}, {"max_task_depth", "5"}, {"language", "zh-CN"}})
      MustExec(t, "INSERT INTO settings (key, value, updated_at) VALUES (?, ?, ?)", {k, v, kT0});
    for (int m = 0; m < 40; ++m) {
      MustExec(t, "INSERT INTO chat_history (id, role, content, created_at) VALUES (?, ?, ?, ?)",
               {base::Sprintf("m-%d", m), m % 2 == 0 ? "user" : "assistant", "帮我排一下本周计划", kT0 + m});
      ++d.chats;
    }
    return {};
  });
  EXPECT_TRUE(tx) << (tx ? "" : tx.error().message());
  return d;
}

V40Data FillV40(Db& db) {
  V40Data d;
  auto tx = db.transaction(base::Ctx(), [&](Tx& t) -> base::Status {
    int i = 0;
    std::map<std::string, int> next;  // display counters per root
    // depth is the level the row really has and steers its status and number; storedDepth is what
    // is written to the table, so a caller can store a level that does not match the parent.
    auto add = [&](const std::string& root, std::optional<std::string> parent, int depth, int storedDepth, int sort) {
      const int n = ++i;
      const std::string uuid = TaskUUID(n);
      // An empty root means that the row is a root itself and names its own uuid.
      const std::string rootUUID = root.empty() ? uuid : root;
      std::string description = base::Sprintf("第 %d 项", n);
      // Task 17 links twice to task 16 and once to itself, so that a reader of links meets a
      // repeated target and a self-reference in one text.
      if (n % 17 == 0 && n > 1)
        description += base::Sprintf(" 参见 [上一项](task:%s) 与 [同一项](task:%s)，另见 [自己](task:%s)",
                                     TaskUUID(n - 1), TaskUUID(n - 1), uuid);
      if (n == 30) description += " [外部](task:missing-task-uuid)";
      std::optional<std::string> prereq;
      // Task 13 depends on task 11, task 26 on 24. Tasks 14, 15 and 16 then hold the irregular
      // values: the task itself, an empty string and a uuid that no task has.
      if (n % 13 == 0) prereq = TaskUUID(n - 2);
      if (n == 14) prereq = uuid;
      if (n == 15) prereq = "";
      if (n == 16) prereq = "no-such-task";
      // Three stored forms of a deletion: milliseconds as an integer, a date as text, and text
      // that is no date. The rows are far enough in to exist, as there are 245 tasks.
      Value deleted;
      if (n == 200) deleted = int64_t{1717000000000};
      if (n == 210) deleted = std::string("2024-01-01 00:00:00");
      if (n == 220) deleted = std::string("not a date");
      // Both units side by side: even rows in seconds, odd ones in milliseconds. Task 2 gets
      // 1700000120 and task 3 gets 1700000180000.
      const int64_t created = n % 2 == 0 ? kT0 + n * 60 : (kT0 + n * 60) * 1000;
      std::optional<int64_t> start;
      if (n % 7 == 0) start = kUtcMidnight;
      MustExec(t,
               "INSERT INTO tasks (uuid, title, description, prerequisite_uuid, status, priority, start_date, "
               "created_at, updated_at, star, points, points_centi, deleted_at, progress) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0.25, 25, ?, 0)",
               {uuid, base::Sprintf("任务 %d", n), description, prereq, depth >= 2 ? n % 3 : 0, n % 4, start, created,
                created, deleted});
      ++d.tasks;
      std::optional<int64_t> display;
      // Counted within a root, which has no number itself. In the first tree task 4 gets 3 and
      // task 6 gets 5; in the second, whose root is task 50, task 57 gets 7 and task 60 gets 10.
      if (depth > 0) display = ++next[rootUUID];
      MustExec(t,
               "INSERT INTO task_tree (task_uuid, root_task_uuid, parent_task_uuid, depth, sort_order, display_id) "
               "VALUES (?, ?, ?, ?, ?, ?)",
               {uuid, rootUUID, parent, storedDepth, sort, display});
      ++d.trees;
      return uuid;
    };
    // A tree has 1 + 8 * (1 + 4 + 1) = 49 rows, so the roots are tasks 1, 50, 99, 148 and 197. The
    // rows picked by number below depend on this.
    for (int r = 0; r < 5; ++r) {
      const std::string root = add("", std::nullopt, 0, 0, r);
      d.roots.push_back(root);
      for (int c = 0; c < 8; ++c) {
        const std::string child = add(root, root, 1, 1, c);
        for (int g = 0; g < 4; ++g) {
          const std::string grand = add(root, child, 2, 2, g);
          // The third root's great-grandchildren were stored one level off.
          if (g == 0) add(root, grand, 3, r == 3 ? 1 : 3, 0);
        }
      }
    }
    // Duplicate numbers: two in the first root share 3, two in the second share 7.
    MustExec(t, "UPDATE task_tree SET display_id = 3 WHERE task_uuid = ?", {TaskUUID(6)});
    // Task 57 already has 7, so task 60 now clashes with it inside the same root.
    MustExec(t, "UPDATE task_tree SET display_id = 7 WHERE task_uuid = ?", {TaskUUID(60)});
    // Rows of the third root that never got a number.
    MustExec(t, "UPDATE task_tree SET display_id = NULL WHERE task_uuid IN (?, ?)", {TaskUUID(140), TaskUUID(141)});

    const char* names[] = {"工作", "家庭", "紧急", "学习", "阅读", "健身", "旅行", "财务"};
    for (int g = 0; g < 8; ++g) {
      MustExec(t, "INSERT INTO tags (uuid, name, color, task_count, updated_at, created_at) VALUES (?, ?, ?, 0, ?, ?)",
               {base::Sprintf("G%020d", g), names[g], "#1976D2", kT0, kT0});
      ++d.tags;
    }
    for (int n = 1; n <= i; ++n) {
      // n is a multiple of 4 here, so n % 8 is 0 or 4: two of the eight tags are used and the
      // other six stay without tasks.
      if (n % 4 == 0) {
        MustExec(t, "INSERT INTO task_tags (task_uuid, tag_uuid, created_at) VALUES (?, ?, ?)",
                 {TaskUUID(n), base::Sprintf("G%020d", n % 8), kT0 + n});
        ++d.taskTags;
      }
      if (n % 2 == 0) {
        MustExec(t,
                 "INSERT INTO task_change_logs (uuid, task_uuid, changes, source, created_at, operator) VALUES (?, ?, "
                 "?, 'manual', ?, 'user')",
                 {base::Sprintf("cl-%d", n), TaskUUID(n), "{\"status\":1}", kT0 + n});
        ++d.changeLogs;
      }
      if (n % 6 == 0) {
        // The tasks divisible by 12 have their comment flagged deleted, the remaining multiples of
        // 6 a live one.
        MustExec(t,
                 "INSERT INTO task_comments (uuid, task_uuid, content, edit_count, deleted, created_at, updated_at) "
                 "VALUES (?, ?, ?, 1, ?, ?, ?)",
                 {base::Sprintf("cm-%d", n), TaskUUID(n), "已和产品确认", n % 12 == 0 ? 1 : 0, kT0 + n, kT0 + n});
        ++d.comments;
      }
      if (n % 5 == 0)
        MustExec(t, "INSERT INTO task_emojis (task_uuid, emoji, sort_order, updated_at) VALUES (?, '📌', 0, ?)",
                 {TaskUUID(n), kT0});
    }
    for (const auto& [k, v] : std::map<std::string, std::string>{{"theme", "dark"}, {"max_task_depth", "5"}})
      MustExec(t, "INSERT INTO settings (key, value, updated_at) VALUES (?, ?, ?)", {k, v, kT0});
    MustExec(t, "INSERT INTO chat_session (uuid, title, created_at, updated_at) VALUES ('s-plan', '周计划', ?, ?)",
             {kT0, kT0});
    for (int m = 0; m < 30; ++m) {
      MustExec(t,
               "INSERT INTO chat_history (id, role, content, created_at, session_id, source) VALUES (?, ?, ?, ?, 1, "
               "'api')",
               {base::Sprintf("m-%d", m), m % 2 == 0 ? "user" : "assistant", "今天先做哪件事？", kT0 + m});
      ++d.chats;
    }
    // Paths with a leading slash and one name without it, so the stored routes are not all of one
    // shape.
    const char* routes[] = {"/", "/cockpit", "/tasks", "/chat", "/unknown", "page-Dp4nQ1yRwU5oS8tM"};
    for (int r = 0; r < 6; ++r) {
      MustExec(t,
               "INSERT INTO navigation_logs (uuid, event_type, route, created_at, updated_at) VALUES (?, "
               "'page_enter', ?, ?, ?)",
               {base::Sprintf("nav-%d", r), routes[r], kT0 + r, kT0 + r});
      ++d.navlogs;
    }
    for (int m = 0; m < 3; ++m) {
      // The last of the three has an updated_at of 0 beside a real created_at.
      MustExec(t, "INSERT INTO teammates (uuid, nickname, email, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
               {base::Sprintf("tm-%d", m), base::Sprintf("同事%d", m), "", kT0, m == 2 ? 0 : kT0});
      ++d.teammates;
    }
    MustExec(t, "INSERT INTO users (uuid, name, created_at, updated_at) VALUES ('u-1', '我', ?, ?)", {kT0, kT0});
    for (int n = 1; n <= 4; ++n) {
      // The drafts belong to tasks 3, 6, 9 and 12, all in the first tree.
      MustExec(t,
               "INSERT INTO task_drafts (uuid, task_uuid, description, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
               {base::Sprintf("dr-%d", n), TaskUUID(n * 3), "草稿", kT0, kT0});
      ++d.drafts;
    }
    MustExec(t,
             "INSERT INTO ai_config (id, provider, api_key, model, updated_at) VALUES (1, '', 'sk-old-secret', "
             "'deepseek-chat', 0)");
    return {};
  });
  EXPECT_TRUE(tx) << (tx ? "" : tx.error().message());
  return d;
}

V66Data FillV66(Db& db) {
  V66Data d;
  auto tx = db.transaction(base::Ctx(), [&](Tx& t) -> base::Status {
    constexpr int64_t kMs = 1717000000000;
    int i = 0;
    auto add = [&](const std::string& root, std::optional<std::string> parent, int depth, int display) {
      const int n = ++i;
      const std::string uuid = TaskUUID(n);
      const std::string rootUUID = root.empty() ? uuid : root;
      // Written as milliseconds, counter and node joined by dots, for task 25
      // 1717000000025.0.nodeA. It says the same as the row's own hlc columns, so an ordinary row
      // agrees with the stamp of its title.
      const std::string stamp = base::Sprintf("%d.0.nodeA", kMs + n);
      // Task 1, the first root, is the one row with a deletion time; the inbox settings further
      // down name it for that reason.
      MustExec(t,
               "INSERT INTO tasks (uuid, title, description, status, created_at, updated_at, points_centi, hlc_ms, "
               "hlc_counter, hlc_node, field_hlc, sync_state, sync_change_id, is_archive, date_lock, deleted_at) "
               "VALUES (?, ?, ?, ?, ?, ?, 100, ?, 0, 'nodeA', ?, 0, ?, 0, 0, ?)",
               {uuid, base::Sprintf("迭代 %d", n), "", depth == 2 ? n % 3 : 0, kMs + n, kMs + n, kMs + n,
                base::Sprintf("{\"title\":\"%s\"}", stamp), uuid, n == 1 ? std::optional<int64_t>(kMs) : std::nullopt});
      ++d.tasks;
      MustExec(
          t,
          "INSERT INTO task_tree (task_uuid, root_task_uuid, parent_task_uuid, depth, sort_order, display_id, "
          "did_offline) VALUES (?, ?, ?, ?, 0, ?, 0)",
          {uuid, rootUUID, parent, depth, depth == 0 ? std::optional<int64_t>() : std::optional<int64_t>(display)});
      return uuid;
    };
    // A tree has 1 + 6 * (1 + 2) = 19 rows, 57 in all, with roots at tasks 1, 20 and 39.
    for (int r = 0; r < 3; ++r) {
      const std::string root = add("", std::nullopt, 0, 0);
      // Starts anew for each root and counts children and grandchildren in one series: the first
      // child is 1, its children 2 and 3, the second child 4.
      int display = 0;
      for (int c = 0; c < 6; ++c) {
        const std::string child = add(root, root, 1, ++display);
        // Two rows of the second tree are handed back to the caller: the first child, task 21, and
        // the first child of the second child, task 25. The latter is given an hlc_ms of 1000
        // below, far behind its title's stamp of 1717000000500.
        if (r == 1 && c == 0) d.parentTask = child;
        for (int g = 0; g < 2; ++g) {
          const std::string grand = add(root, child, 2, ++display);
          if (r == 1 && c == 1 && g == 0) d.laggingTask = grand;
        }
      }
    }
    // A row whose own stamp never caught up with the stamp of its title.
    MustExec(t, "UPDATE tasks SET hlc_ms = 1000, field_hlc = ? WHERE uuid = ?",
             {base::Sprintf("{\"title\":\"%d.3.nodeB\"}", kMs + 500), d.laggingTask});
    // The recorded inbox is the deleted first root, claimed earlier on this device.
    MustExec(t, "INSERT INTO settings (key, value, updated_at) VALUES ('inbox_task_uuid', ?, ?)", {TaskUUID(1), kMs});
    // Names the same task as the setting before it; the two have to change together.
    MustExec(t, "INSERT INTO settings (key, value, updated_at) VALUES ('inbox_identity_source', ?, ?)",
             {"claimed:" + TaskUUID(1), kMs});
    for (int n = 1; n <= i; ++n) {
      // Every third entry has a pushed_at_ms of 0, the others the time of their creation.
      MustExec(t,
               "INSERT INTO task_change_logs (uuid, task_uuid, changes, source, created_at, operator, platform, "
               "pushed_at_ms) VALUES (?, ?, '{}', 'manual', ?, 'user', 'mac', ?)",
               {base::Sprintf("cl-%d", n), TaskUUID(n), kMs + n, n % 3 == 0 ? 0 : kMs + n});
      ++d.changeLogs;
    }
    // For n = 3, 6, 9 and 12 the task refers to n + 1 and depends on n + 2, so task 3 refers to 4
    // and depends on 5. The highest number used is 14, still within the first tree.
    for (int n = 3; n <= 12; n += 3) {
      MustExec(t,
               "INSERT INTO task_references (uuid, referrer_uuid, referenced_uuid, created_at, updated_at) VALUES (?, "
               "?, ?, ?, ?)",
               {base::Sprintf("ref-%d", n), TaskUUID(n), TaskUUID(n + 1), kMs, kMs});
      ++d.references;
      MustExec(t,
               "INSERT INTO task_dependencies (uuid, task_uuid, depends_on_uuid, type, created_at, updated_at, hlc_ms) "
               "VALUES (?, ?, ?, 'FS', ?, ?, ?)",
               {base::Sprintf("dep-%d", n), TaskUUID(n), TaskUUID(n + 2), kMs, kMs, kMs});
      ++d.dependencies;
    }
    // The fill inserts no tag row, so this tag is known by its tombstone alone.
    MustExec(t,
             "INSERT INTO tag_tombstones (uuid, name, color, deleted_at, hlc_ms, hlc_counter, hlc_node, sync_state, "
             "sync_change_id) VALUES ('gone-tag', '旧标签', '#000000', ?, ?, 0, 'nodeA', 1, 'chg')",
             {kMs, kMs});
    for (int m = 0; m < 2; ++m) {
      MustExec(t, "INSERT INTO teammates (uuid, nickname, created_at, updated_at) VALUES (?, ?, 0, 0)",
               {base::Sprintf("tm-%d", m), base::Sprintf("同事%d", m)});
      ++d.teammates;
    }
    MustExec(t,
             "INSERT INTO user_bindings (uuid, user_uuid, provider, open_id, bound_at, created_at, updated_at) VALUES "
             "('b-1', 'u-1', 'wechat', 'o-1', ?, ?, ?)",
             {kMs, kMs, kMs});
    return {};
  });
  EXPECT_TRUE(tx) << (tx ? "" : tx.error().message());
  return d;
}

// Whatever version up to 13 is asked for, the rows are written in the form of version 10, and for
// 11 to 13 the migrations then carry them on. A version below 10 therefore also yields a database
// at 10.
std::shared_ptr<Db> BuildFilled(const base::Ctx& ctx, const std::string& path, int version) {
  if (version <= 13) {
    auto db = BuildAt(ctx, path, 10);
    FillV10(*db);
    if (version > 10) {
      Lines lines;
      // The same bound as in BuildAt, so that coded steps above the wanted version do not run on
      // the filled rows.
      const auto steps = StepsUpTo(version);
      auto s = Migrate(ctx, *db, lines, version, &steps);
      EXPECT_TRUE(s) << (s ? "" : s.error().message());
    }
    return db;
  }
  auto db = BuildAt(ctx, path, version);
  // From 14 on the rows are written straight into the finished schema: FillV40 serves up to 65 and
  // FillV66 from there. Their inserts name columns, so a version passed here must have all of
  // them.
  if (version < 66)
    FillV40(*db);
  else
    FillV66(*db);
  return db;
}

}  // namespace vostrel::sqlite::history
