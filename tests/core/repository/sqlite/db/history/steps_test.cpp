// The coded upgrade steps one by one, each on a small database at the
// version just before it, and each run a second time to show its guard.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/domain/apptime.h"
#include "core/repository/sqlite/db/migrate_versions.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "tests/core/repository/sqlite/db/history/fixtures.h"
#include "tests/core/repository/sqlite/db/history/common.h"

namespace vostrel::sqlite::history {
namespace {


// Checks single upgrade steps by building a database at a chosen earlier version, planting rows,
// calling the step directly and reading the result back. Most tests go through RunTwice, which
// compares a dump of the database after the first and second run, so a step without a working
// guard fails. The step's messages reach `lines` through the printer in ctx, and tests that
// compare them exactly also prove the second run printed nothing. StampFixture adds rows with sync
// stamps and a fixed clock for the repairs that restamp tasks.
struct StepFixture : ::testing::Test {
  // The application's time zone is set to 480 minutes east of UTC, so day boundaries do not depend
  // on the machine running the tests.
  AppOffset zone{480};
  FixedClock clock;
  Lines lines;
  // Initialised from clock and lines, which therefore have to be declared above it.
  base::Ctx ctx = WithMigrationPrinter(clock.ctx(), lines.printer());

  // Builds with the plain context and not ctx, so messages from the earlier steps do not get into
  // `lines`. The database lives in memory and is gone once the last pointer to it is released.
  std::shared_ptr<Db> At(int version) { return BuildAt(clock.ctx(), ":memory:", version); }
  // Runs the step, then again, and expects the second run to change nothing.
  void RunTwice(Db& db, base::Status (*step)(const base::Ctx&, Db&)) {
    // An ASSERT in here leaves only this helper; the calling test goes on to its own checks.
    auto first = step(ctx, db);
    ASSERT_TRUE(first) << first.error().message();
    const std::string after = Dump(db);
    auto second = step(ctx, db);
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(Dump(db), after) << "the second run changed something";
  }
  // Writes the row exactly as given and checks nothing, so tests can store a wrong depth or a
  // duplicate number. A display of nullopt is stored as NULL.
  void Tree(Db& db, const std::string& task, const std::string& root, std::optional<std::string> parent, int depth,
            std::optional<int64_t> display, int sort = 0) {
    MustExec(db,
             "INSERT INTO task_tree (task_uuid, root_task_uuid, parent_task_uuid, depth, sort_order, display_id) "
             "VALUES (?, ?, ?, ?, ?, ?)",
             {task, root, parent, depth, sort, display});
  }
  // extraColumns has to begin with a comma, and `extra` supplies one value per added column in the
  // same order. For example ", points" with {0.25} gives a statement with five columns and five
  // placeholders.
  void Task(Db& db, const std::string& uuid, const std::string& extraColumns = "", const Binds& extra = {}) {
    std::string sql = "INSERT INTO tasks (uuid, title, created_at, updated_at" + extraColumns + ") VALUES (?, ?, ?, ?";
    for (size_t i = 0; i < extra.size(); ++i) sql += ", ?";
    sql += ")";
    Binds binds{uuid, "任务 " + uuid, kNow, kNow};
    for (const auto& a : extra.args()) binds.add(a.value);
    MustExec(db, sql, binds);
  }
};

using Steps = StepFixture;

// Root r already uses 1 and 4, so its unnumbered rows start at 5. The sort order decides between
// them, not the depth or the order of insertion: d has sort 1 and gets 5, c has sort 2 and gets 6.
// Root r2 has no numbers yet and starts at 1.
TEST_F(Steps, V14NumbersUnnumberedRowsAboveTheRootsHighestInSortOrder) {
  auto db = At(13);
  Tree(*db, "r", "r", std::nullopt, 0, std::nullopt);
  Tree(*db, "a", "r", "r", 1, 1);
  Tree(*db, "b", "r", "r", 1, 4);
  Tree(*db, "c", "r", "r", 1, std::nullopt, 2);
  Tree(*db, "d", "r", "a", 2, std::nullopt, 1);
  Tree(*db, "r2", "r2", std::nullopt, 0, std::nullopt);
  Tree(*db, "e", "r2", "r2", 1, std::nullopt);
  RunTwice(*db, migrateV14);
  auto number = [&](const char* t) { return Text(*db, "SELECT display_id FROM task_tree WHERE task_uuid = ?", {t}); };
  EXPECT_EQ(number("d"), "5");
  EXPECT_EQ(number("c"), "6");
  EXPECT_EQ(number("e"), "1") << "each root counts on its own";
  EXPECT_EQ(number("r"), "NULL") << "a root row stays without a number";
}

// All three messages must end up in the same session; the subquery would match none of them if
// their session_id had stayed empty.
TEST_F(Steps, V17PutsOldMessagesIntoOneDefaultSession) {
  auto db = At(16);
  for (int m = 0; m < 3; ++m)
    MustExec(*db, "INSERT INTO chat_history (id, role, content, created_at) VALUES (?, 'user', '你好', 1)",
             {fmt::format("m{}", m)});
  RunTwice(*db, migrateV17);
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM chat_session"), 1);
  EXPECT_EQ(Text(*db, "SELECT title FROM chat_session"), "历史会话");
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM chat_history WHERE session_id = (SELECT id FROM chat_session)"), 3);
  EXPECT_EQ(lines.lines, (std::vector<std::string>{"Migrate V17: created default session, backfilled messages"}));
}

TEST_F(Steps, V17WithTheSplitMarkerMakesTheSchemaButNoSession) {
  auto db = At(16);
  // With this setting in place the step still adds the column and the index, but creates no
  // session and prints nothing.
  MustExec(*db, "INSERT INTO settings (key, value, updated_at) VALUES ('local_db_split_v1', '1', 1)");
  ASSERT_TRUE(migrateV17(ctx, *db));
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM chat_session"), 0);
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM pragma_table_info('chat_history') WHERE name = 'session_id'"), 1);
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_chat_history_session'"), 1);
  EXPECT_TRUE(lines.lines.empty());
}

TEST_F(Steps, V18AndV20DropTheDepthCheckKeepingRowsAndIds) {
  auto db = At(13);
  Tree(*db, "r", "r", std::nullopt, 0, std::nullopt);
  Tree(*db, "a", "r", "r", 1, 1);
  // Leaves a gap before the first remaining id, so a table copy that numbered its rows afresh
  // would show up in the comparison of ids.
  MustExec(*db, "DELETE FROM task_tree WHERE task_uuid = 'r'");
  Tree(*db, "b", "a", "a", 5, 2);
  const std::string rows = Text(*db, "SELECT group_concat(id || ':' || task_uuid || ':' || depth, ',') FROM task_tree");
  // Both steps run directly on a version 13 database, without the steps between, so they may rely
  // only on what task_tree looks like there.
  RunTwice(*db, migrateV18);
  RunTwice(*db, migrateV20);
  EXPECT_EQ(Text(*db, "SELECT group_concat(id || ':' || task_uuid || ':' || depth, ',') FROM task_tree"), rows);
  // instr returns 0 when the text is not found, so this says the stored table definition has no
  // CHECK left.
  EXPECT_EQ(Text(*db, "SELECT instr(sql, 'CHECK') FROM sqlite_master WHERE name = 'task_tree'"), "0");
  // These steps record their own version in schema_migrations, once each despite being run twice.
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM schema_migrations WHERE version IN (18, 20)"), 2);
  // Tree asserts that the insert works, so a depth limit still in force would fail the test here.
  Tree(*db, "deep", "r", "b", 40, 3);  // no limit any more
  EXPECT_EQ(lines.lines, (std::vector<std::string>{"Applied migration 18 (task_tree depth 16)",
                                                   "Applied migration 20 (remove task_tree depth CHECK)"}));
}

// One date as stored before the step and as expected after it; nullopt stands for NULL.
struct ShiftCase {
  const char* name;
  std::optional<int64_t> stored;
  std::optional<int64_t> want;
};

class V31Shift : public StepFixture, public ::testing::WithParamInterface<ShiftCase> {};

// 1717977600 is 2024-06-10 00:00 UTC in seconds. Taking off 480 * 60 = 28800 gives 1717948800, the
// same date's midnight at +08:00. The result is no multiple of 86400 any more, so it no longer
// looks like a UTC midnight.
TEST_P(V31Shift, MovesOnlySecondsOnAUtcMidnightToTheZonesMidnight) {
  auto db = At(30);
  // Both date columns get the same value, so one case covers the two of them.
  Task(*db, "t", ", start_date, due_date", {GetParam().stored, GetParam().stored});
  RunTwice(*db, migrateV31);
  EXPECT_EQ(db->queryRow(base::Ctx(), "SELECT start_date FROM tasks")->optInt64(0), GetParam().want);
  EXPECT_EQ(db->queryRow(base::Ctx(), "SELECT due_date FROM tasks")->optInt64(0), GetParam().want);
}

// The millisecond value is a multiple of 86400 as well, so the step cannot go by divisibility
// alone; it also has to recognise the size. Zero divides evenly too and has to stay zero.
INSTANTIATE_TEST_SUITE_P(Values, V31Shift,
                         ::testing::Values(ShiftCase{"SecondsOnUtcMidnight", 1717977600, 1717977600 - 480 * 60},
                                           ShiftCase{"Milliseconds", 1717977600000, 1717977600000},
                                           ShiftCase{"NotOnMidnight", 1717977601, 1717977601}, ShiftCase{"Zero", 0, 0},
                                           ShiftCase{"Null", std::nullopt, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Steps, V31InUtcChangesNothingAndSaysSo) {
  // Replaces the fixture's +08:00 for this test; with no offset a UTC midnight already is the
  // local one.
  AppOffset utc(0);
  auto db = At(30);
  Task(*db, "t", ", start_date", {1717977600});
  ASSERT_TRUE(migrateV31(ctx, *db));
  EXPECT_EQ(Count(*db, "SELECT start_date FROM tasks"), 1717977600);
  EXPECT_EQ(lines.lines, (std::vector<std::string>{"Applied migration v31 (no date shift needed, timezone is UTC)"}));
}

// Yesterday has four replies and one logged call, but two rows are added and not three: one reply
// comes from a source that does not count as a call.
TEST_F(Steps, TheAICallEstimateTopsUpDaysWithFewerLogsThanReplies) {
  auto db = At(37);
  const int64_t todayMidnight = 1717948800000;  // 2024-06-10 00:00 +08:00
  const int64_t yesterday = todayMidnight - 86400000;
  int n = 0;
  auto reply = [&](const char* source, int64_t at) {
    MustExec(*db,
             "INSERT INTO chat_history (id, role, content, created_at, source) VALUES (?, 'assistant', 'ok', ?, ?)",
             {fmt::format("m{}", ++n), at, source});
  };
  reply("api", yesterday + 1000);
  reply("api", yesterday + 2000);
  reply("agent", yesterday + 3000);
  reply("manual", yesterday + 4000);
  // Lies exactly 14 days before today's midnight and gets no estimate, as both added rows belong
  // to yesterday. The window therefore begins after this moment.
  reply("api", todayMidnight - 14 * 86400000LL);
  MustExec(*db, "INSERT INTO ai_call_log (uuid, model, scene, success, created_at) VALUES ('l1', 'm', 'chat', 1, ?)",
           {yesterday + 500});
  RunTwice(*db, backfillAICallLog);
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM ai_call_log WHERE estimated = 1"), 2);
  // Estimated rows are put at the first millisecond of their day with an empty model, since
  // neither the real time nor the model is known.
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM ai_call_log WHERE estimated = 1 AND created_at = " +
                           std::to_string(yesterday) + " AND model = '' AND scene = 'chat' AND success = 1"),
            2);
}

// 0.25 points become 25 hundredths. A task without points gets 10, which is a tenth of a point,
// and not 0 or NULL.
TEST_F(Steps, V39TurnsPointsIntoHundredths) {
  auto db = At(38);
  Task(*db, "a", ", points", {0.25});
  Task(*db, "b", ", points", {nullptr});
  RunTwice(*db, migrateV39);
  EXPECT_EQ(Count(*db, "SELECT points_centi FROM tasks WHERE uuid = 'a'"), 25);
  EXPECT_EQ(Count(*db, "SELECT points_centi FROM tasks WHERE uuid = 'b'"), 10);
}

// In each group of equal numbers the first row keeps its number and the others move above the
// root's highest. Root A goes up to 10, so b3 gets 11 and b5 gets 12; root B goes up to 2, so y2
// and z2 get 3 and 4. That makes the four repairs in the message.
TEST_F(Steps, V41RenumbersDuplicatesAboveTheRootsHighestNumber) {
  auto db = At(40);
  Tree(*db, "a3", "A", "A", 1, 3);
  Tree(*db, "b3", "A", "A", 1, 3);
  Tree(*db, "a5", "A", "A", 1, 5);
  Tree(*db, "b5", "A", "A", 1, 5);
  Tree(*db, "a10", "A", "A", 1, 10);
  for (const char* t : {"x2", "y2", "z2"}) Tree(*db, t, "B", "B", 1, 2);
  Tree(*db, "c3", "C", "C", 1, 3);  // the same number in another root is no duplicate
  // Rows without a number are neither duplicates of each other nor given one. SQLite's unique
  // indexes accept several NULLs, so they do not stand in the way of the new index.
  Tree(*db, "n1", "A", "A", 1, std::nullopt);
  Tree(*db, "n2", "A", "A", 1, std::nullopt);
  RunTwice(*db, migrateV41);
  auto number = [&](const char* t) { return Text(*db, "SELECT display_id FROM task_tree WHERE task_uuid = ?", {t}); };
  EXPECT_EQ(number("a3"), "3");
  EXPECT_EQ(number("b3"), "11");
  EXPECT_EQ(number("a5"), "5");
  EXPECT_EQ(number("b5"), "12");
  EXPECT_EQ(number("x2"), "2");
  EXPECT_EQ(number("y2"), "3");
  EXPECT_EQ(number("z2"), "4");
  EXPECT_EQ(number("c3"), "3");
  EXPECT_EQ(number("n1"), "NULL");
  // The index can only be created once the duplicates are gone, so its presence also confirms the
  // order of the work.
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_task_tree_root_display'"), 1);
  EXPECT_EQ(lines.lines, (std::vector<std::string>{"Applied migration v41 (display_id unique index, repaired=4)"}));
}

// Only a names another existing task without an edge yet. b points at itself, c has an empty
// prerequisite, d names a task that does not exist, and the edge of e is already there.
TEST_F(Steps, V42MakesEdgesOnlyFromPrerequisitesThatNameAnotherTask) {
  auto db = At(41);
  Task(*db, "a", ", prerequisite_uuid", {"b"});
  Task(*db, "b", ", prerequisite_uuid", {"b"});
  Task(*db, "c", ", prerequisite_uuid", {""});
  Task(*db, "d", ", prerequisite_uuid", {"ghost"});
  Task(*db, "e", ", prerequisite_uuid", {"a"});
  // The table is made beforehand with one edge in it, so the step has to accept an existing table
  // and keep its rows.
  MustExec(*db,
           "CREATE TABLE IF NOT EXISTS task_dependencies (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT NOT "
           "NULL UNIQUE, task_uuid TEXT NOT NULL, depends_on_uuid TEXT NOT NULL, type TEXT NOT NULL DEFAULT 'FS', "
           "created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL)");
  MustExec(*db, "CREATE UNIQUE INDEX idx_task_dep_pair ON task_dependencies(task_uuid, depends_on_uuid)");
  MustExec(*db,
           "INSERT INTO task_dependencies (uuid, task_uuid, depends_on_uuid, created_at, updated_at) VALUES "
           "('old', 'e', 'a', 1, 1)");
  lines.lines.clear();
  RunTwice(*db, migrateV42);
  EXPECT_EQ(Text(*db,
                 "SELECT group_concat(task_uuid || '>' || depends_on_uuid, ',') FROM (SELECT * FROM "
                 "task_dependencies ORDER BY task_uuid)"),
            "a>b,e>a");
  // Counts new edges only: a>b was added, while e>a was there before.
  EXPECT_EQ(lines.lines, (std::vector<std::string>{"Applied migration v42 (task_dependencies table, backfilled=1)"}));
}

// A stored max_task_depth and its expected value after the step; nullopt means the setting has no
// row. `bumped` is the 0 or 1 that appears in the printed line.
struct DepthLimitCase {
  const char* name;
  std::optional<std::string> stored;
  std::optional<std::string> want;
  int bumped;
};

class V48Limit : public StepFixture, public ::testing::WithParamInterface<DepthLimitCase> {};

// Without a guard a second run would raise 5 to 6 and then to 7, which RunTwice would catch.
TEST_P(V48Limit, RaisesTheDepthLimitByOneUpTo16AndRecomputesDepths) {
  auto db = At(47);
  if (GetParam().stored)
    MustExec(*db, "INSERT INTO settings (key, value, updated_at) VALUES ('max_task_depth', ?, 1)",
             {*GetParam().stored});
  Tree(*db, "r", "r", std::nullopt, 0, std::nullopt);
  Tree(*db, "a", "r", "r", 1, 1);
  // Its parent a has depth 1, so b belongs at 2. It is the only wrong row, hence updated=1 in the
  // message.
  Tree(*db, "b", "r", "a", 1, 2);  // stored one level off
  RunTwice(*db, migrateV48);
  auto got = db->queryRow(base::Ctx(), "SELECT value FROM settings WHERE key = 'max_task_depth'");
  // A missing setting has to stay missing; the step must not create one with a default.
  EXPECT_EQ(got ? std::optional<std::string>(got->text(0)) : std::nullopt, GetParam().want);
  EXPECT_EQ(Count(*db, "SELECT depth FROM task_tree WHERE task_uuid = 'b'"), 2);
  EXPECT_EQ(
      lines.lines,
      (std::vector<std::string>{base::Sprintf(
          "Applied migration v48 (recompute task depth, updated=1, bumped max_task_depth=%d)", GetParam().bumped)}));
}

// 5 and 15 go up by one, while 16 and 20 stay, so a limit above 16 is not lowered either. Zero, a
// negative number and text are left as they were and cause no error.
INSTANTIATE_TEST_SUITE_P(Values, V48Limit,
                         ::testing::Values(DepthLimitCase{"Five", "5", "6", 1},
                                           DepthLimitCase{"Fifteen", "15", "16", 1},
                                           DepthLimitCase{"Sixteen", "16", "16", 0},
                                           DepthLimitCase{"Twenty", "20", "20", 0}, DepthLimitCase{"Zero", "0", "0", 0},
                                           DepthLimitCase{"Negative", "-3", "-3", 0},
                                           DepthLimitCase{"NotANumber", "abc", "abc", 0},
                                           DepthLimitCase{"Missing", std::nullopt, std::nullopt, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three of the five rows change. "/cockpit" and "/" lead to the same page id, an unknown route is
// kept, and a value that already is a page id is not touched again.
TEST_F(Steps, V49RewritesOldRoutesToPageIds) {
  auto db = At(48);
  int n = 0;
  for (const char* route : {"/cockpit", "/", "/unknown", "page-Ck2mP9xQvT4nR7sL", "/edit-task"})
    MustExec(*db, "INSERT INTO navigation_logs (uuid, event_type, route, created_at) VALUES (?, 'page_enter', ?, 1)",
             {fmt::format("n{}", ++n), route});
  RunTwice(*db, migrateV49);
  EXPECT_EQ(Text(*db, "SELECT group_concat(route, ',') FROM (SELECT route FROM navigation_logs ORDER BY id)"),
            "page-Ck2mP9xQvT4nR7sL,page-Ck2mP9xQvT4nR7sL,/unknown,page-Ck2mP9xQvT4nR7sL,page-Ht8rU5cVaY9sW2xQ");
  EXPECT_EQ(lines.lines, (std::vector<std::string>{"Applied migration v49 (navlog route alias, updated=3)"}));
}

// The route "/" would be rewritten without the marker, as the test before shows, so finding it
// unchanged means the step stopped before its work. The marker's row is what counts.
TEST_F(Steps, AMarkerOfAnyValueMeansTheWorkIsDone) {
  auto db = At(48);
  MustExec(*db, "INSERT INTO navigation_logs (uuid, event_type, route, created_at) VALUES ('n', 'page_enter', '/', 1)");
  MustExec(*db, "INSERT INTO settings (key, value, updated_at) VALUES ('migration_v49_navlog_route_alias', '', 1)");
  ASSERT_TRUE(migrateV49(ctx, *db));
  EXPECT_EQ(Text(*db, "SELECT route FROM navigation_logs"), "/");
  EXPECT_TRUE(lines.lines.empty());
}

TEST_F(Steps, V50DropsTheLegacyPointsOnlyOnceHundredthsExist) {
  auto withCenti = At(49);
  RunTwice(*withCenti, migrateV50);
  EXPECT_EQ(Count(*withCenti, "SELECT COUNT(*) FROM pragma_table_info('tasks') WHERE name = 'points'"), 0);
  EXPECT_EQ(lines.lines, (std::vector<std::string>{"Applied migration v50 (dropped legacy points column)"}));

  // The fixture has one `lines` for the whole test, so the first half's message is removed before
  // the second half.
  lines.lines.clear();
  // Version 38 comes before the step that creates points_centi, so dropping points here would lose
  // the only copy of the values.
  auto without = At(38);
  ASSERT_TRUE(migrateV50(ctx, *without));
  EXPECT_EQ(Count(*without, "SELECT COUNT(*) FROM pragma_table_info('tasks') WHERE name = 'points'"), 1);
  // Skipping is a success, not an error, and the reason is stored under the step's own marker.
  EXPECT_EQ(Text(*without, "SELECT value FROM settings WHERE key = 'migration_v50_points_drop'"),
            "skipped: points_centi missing");
  EXPECT_EQ(lines.lines,
            (std::vector<std::string>{"migration v50 skipped: points_centi missing, kept legacy points column"}));
}

// Only positive values small enough to be seconds are multiplied by 1000: 1700000000 becomes
// 1700000000000. Zero, NULL, -5 and a value already in milliseconds stay. A second multiplication
// would spoil the data for good, so the step stores a marker and copies the file first.
TEST_F(Steps, V51TurnsSecondsIntoMillisecondsOnceAfterAPrivateCopy) {
  TempDir dir;
  const std::string path = dir.file("v.db");
  // Needs a real file, unlike the other steps, because the backup is written next to it under the
  // file's own name.
  auto db = BuildAt(clock.ctx(), path, 50);
  for (auto [uuid, planned] : std::vector<std::pair<std::string, std::optional<int64_t>>>{
           {"s", 1700000000}, {"z", 0}, {"n", std::nullopt}, {"neg", -5}, {"ms", 1700000000000}})
    MustExec(*db, "INSERT INTO tasks (uuid, title, created_at, updated_at, planned_start) VALUES (?, 't', ?, ?, ?)",
             {uuid, 1700000000, 1700000000000, planned});
  RunTwice(*db, migrateV51);
  EXPECT_EQ(Text(*db, "SELECT group_concat(uuid || '=' || COALESCE(planned_start, 'NULL'), ',') FROM tasks"),
            "s=1700000000000,z=0,n=NULL,neg=-5,ms=1700000000000");
  // All five rows were created with seconds in created_at, so this column is converted in each of
  // them, whatever planned_start holds.
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM tasks WHERE created_at = 1700000000000"), 5);
  EXPECT_EQ(Text(*db, "SELECT value FROM settings WHERE key = 'migration_v51_time_unit'"), "ms");
  const std::string backup = path + ".v51-backup";
  // The copy holds all of the user's data, so only the owner may read or write it.
  EXPECT_EQ(ModeOf(backup), 0600u);
  // Opened read-only so that looking at the backup does not change it.
  auto copy = Db::Connect(backup, {.readOnly = true});
  ASSERT_TRUE(copy);
  EXPECT_EQ(Count(**copy, "SELECT planned_start FROM tasks WHERE uuid = 's'"), 1700000000) << "taken before the change";
  EXPECT_TRUE(lines.lines.empty());
}

// The old updated_at of 7 matters as much as the value: a row written again with the same value
// would look like a new edit.
TEST_F(Steps, V56LeavesAnExistingArchiveSettingAlone) {
  auto db = At(55);
  MustExec(*db, "INSERT INTO settings (key, value, updated_at) VALUES ('archive_include_in_list', '1', 7)");
  RunTwice(*db, migrateV56);
  EXPECT_EQ(Text(*db, "SELECT value || '@' || updated_at FROM settings WHERE key = 'archive_include_in_list'"), "1@7");
}

// A missing table is no error for this step, and it must not create the table either.
TEST_F(Steps, V46WithoutTheCallLogTableDoesNothing) {
  auto db = At(45);
  MustExec(*db, "DROP TABLE rpc_call_log");
  RunTwice(*db, migrateV46);
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'rpc_call_log'"), 0);
}

// The stamp comes from the row's own times: g2 takes its updated_at 9, g1 has none and takes its
// created_at 5. With both at 0 the stamp is 1, so no row keeps the 0 that means never stamped.
// sync_state 1 puts the rows in line for upload.
TEST_F(Steps, V61AndV68StampNeverStampedRowsAtTheirTimesOrOne) {
  auto db = At(60);
  MustExec(*db,
           "INSERT INTO tags (uuid, name, updated_at, created_at) VALUES ('g0', 'zero', 0, 0), ('g1', 'one', 0, "
           "5), ('g2', 'two', 9, 5)");
  RunTwice(*db, migrateV61);
  EXPECT_EQ(Text(*db, "SELECT group_concat(hlc_ms || '/' || sync_state, ',') FROM tags"), "1/1,5/1,9/1");
  auto later = At(67);
  MustExec(*later, "INSERT INTO teammates (uuid, nickname, created_at, updated_at) VALUES ('m', '同事', 0, 0)");
  RunTwice(*later, migrateV68);
  EXPECT_EQ(Text(*later, "SELECT hlc_ms || '/' || sync_state FROM teammates"), "1/1");
}

// Both comments get a stamp from their updated_at, 11 and 22. Only the live one is queued, with
// its own uuid as the change id; the deleted one stays at sync_state 0.
TEST_F(Steps, V64LeavesDeletedCommentsOutOfTheUpload) {
  auto db = At(63);
  MustExec(*db,
           "INSERT INTO task_comments (uuid, task_uuid, content, deleted, created_at, updated_at) VALUES "
           "('live', 't', 'x', 0, 1, 11), ('gone', 't', 'y', 1, 2, 22)");
  RunTwice(*db, migrateV64);
  EXPECT_EQ(Text(*db,
                 "SELECT hlc_ms || '/' || sync_state || '/' || sync_change_id FROM task_comments WHERE uuid = "
                 "'live'"),
            "11/1/live");
  EXPECT_EQ(Text(*db,
                 "SELECT hlc_ms || '/' || sync_state || '/' || sync_change_id FROM task_comments WHERE uuid = "
                 "'gone'"),
            "22/0/");
}

// The inbox settings before the step and the inbox expected after it. `source` has the form
// kind:uuid and tells how the identity was obtained; nullopt leaves the setting out.
struct InboxCase {
  const char* name;
  std::optional<std::string> identity;
  std::optional<std::string> source;
  bool withLiveRoots;
  std::string want;  // the inbox afterwards ("" for none)
};

class V57Inbox : public StepFixture, public ::testing::WithParamInterface<InboxCase> {};

// An identity pointing at a live root is kept. One that is deleted or not a root is replaced only
// if this program claimed it itself; one learned from the cloud or by observation stays, since it
// was settled elsewhere.
TEST_P(V57Inbox, KeepsALiveOrLearnedIdentityElseClaimsTheOldestLiveRoot) {
  auto db = At(56);
  // "dead" is a deleted root, "kid" a task under "old", the oldest live root.
  Task(*db, "dead", ", deleted_at", {kNow});
  Tree(*db, "dead", "dead", std::nullopt, 0, std::nullopt);
  if (GetParam().withLiveRoots) {
    // Task gives every row the same created_at, kNow, so "old" is not older by its time; it is
    // inserted before "new".
    Task(*db, "old");
    Tree(*db, "old", "old", std::nullopt, 0, std::nullopt);
    Task(*db, "kid");
    Tree(*db, "kid", "old", "old", 1, 1);
    Task(*db, "new");
    Tree(*db, "new", "new", std::nullopt, 0, std::nullopt);
  }
  if (GetParam().identity)
    MustExec(*db, "INSERT INTO settings (key, value, updated_at) VALUES ('inbox_task_uuid', ?, 1)",
             {*GetParam().identity});
  if (GetParam().source)
    MustExec(*db, "INSERT INTO settings (key, value, updated_at) VALUES ('inbox_identity_source', ?, 1)",
             {*GetParam().source});
  RunTwice(*db, migrateV57);
  auto inbox = db->queryRow(base::Ctx(), "SELECT value FROM settings WHERE key = 'inbox_task_uuid'");
  EXPECT_EQ(inbox ? inbox->text(0) : "", GetParam().want);
  // Where a root was newly claimed, the source has to be rewritten along with the identity, or it
  // would still name the former task.
  if (GetParam().want == "old" && GetParam().identity != "old") {
    EXPECT_EQ(Text(*db, "SELECT value FROM settings WHERE key = 'inbox_identity_source'"), "claimed:old");
  }
}

// "observed:other" does not protect "dead": the source must name the same task as the identity.
// Without any live root there is nothing to claim, and even a dead claimed identity is left in
// place.
INSTANTIATE_TEST_SUITE_P(
    Cases, V57Inbox,
    ::testing::Values(InboxCase{"LiveRootStays", "new", "claimed:new", true, "new"},
                      InboxCase{"DeletedRootClaimedIsReplaced", "dead", "claimed:dead", true, "old"},
                      InboxCase{"NonRootClaimedIsReplaced", "kid", "claimed:kid", true, "old"},
                      InboxCase{"DeletedRootFromTheCloudStays", "dead", "cloud:dead", true, "dead"},
                      InboxCase{"DeletedRootObservedStays", "dead", "observed:dead", true, "dead"},
                      InboxCase{"SourceNamingAnotherTaskIsNoLearnedIdentity", "dead", "observed:other", true, "old"},
                      InboxCase{"MissingIsClaimed", std::nullopt, std::nullopt, true, "old"},
                      InboxCase{"NoLiveRootChangesNothing", "dead", "claimed:dead", false, "dead"}),
    [](const auto& info) { return std::string(info.param.name); });

// The two links from a to b make one reference, and its link to itself makes none. The target need
// not exist, so c keeps its reference to ghost-1, unlike the prerequisites in version 42. A
// mention is not a task link.
TEST_F(Steps, V59FillsReferencesFromLinksOnceEach) {
  auto db = At(58);
  Task(*db, "a", ", description", {"先看 [乙](task:b) 再看 [乙二](task:b) 和 [自己](task:a)"});
  Task(*db, "c", ", description", {"[不存在](task:ghost-1)"});
  Task(*db, "d", ", description", {"[@某人](mention:x) 没有任务链接"});
  RunTwice(*db, migrateV59);
  EXPECT_EQ(Text(*db,
                 "SELECT group_concat(referrer_uuid || '>' || referenced_uuid, ',') FROM (SELECT * FROM "
                 "task_references ORDER BY referrer_uuid)"),
            "a>b,c>ghost-1");
  // Interrupted before its marker: the backfill runs again and adds no duplicates.
  MustExec(*db, "DELETE FROM settings WHERE key = 'migration_v59_task_references_backfill'");
  ASSERT_TRUE(migrateV59(ctx, *db));
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM task_references"), 2);
  // The last line is from the run after the marker was deleted; it found both pairs present and
  // added none.
  EXPECT_EQ(lines.lines.back(), "Applied migration v59 (task_references table, backfilled=0)");
}

// Rows carry stamps from "nodeA" while the clock stamps as "nodeZ" at kNow, so a restamped row can
// be told from an untouched one by its node alone.
struct StampFixture : StepFixture {
  std::shared_ptr<Db> db = At(66);
  std::shared_ptr<domain::Clock> clk = domain::NewClock(0, 0, "nodeZ", [] { return kNow; });
  // Gives each child its own display_id, because from version 41 on a unique index forbids the
  // same number twice under one root.
  int64_t number = 0;

  // Without a parent the row becomes a root of its own; with one it is placed at depth 1 in the
  // tree of "r", whatever the parent is called. The change id "chg-" plus uuid is known in
  // advance, so a test can see whether it was replaced.
  void Stamped(const std::string& uuid, std::optional<std::string> parent, int64_t ms, const std::string& fields,
               int syncState = 0, std::optional<int64_t> deleted = std::nullopt) {
    Task(*db, uuid, ", hlc_ms, hlc_node, field_hlc, sync_state, sync_change_id, deleted_at",
         {ms, "nodeA", fields, syncState, "chg-" + uuid, deleted});
    Tree(*db, uuid, parent ? "r" : uuid, parent, parent ? 1 : 0,
         parent ? std::optional<int64_t>(++number) : std::nullopt);
  }
  // Reads ms.counter.node/sync_state, for example "5.0.nodeA/0" for a row stamped at 5 that is not
  // waiting for upload.
  std::string State(const std::string& uuid) {
    return Text(*db,
                "SELECT hlc_ms || '.' || hlc_counter || '.' || hlc_node || '/' || sync_state FROM tasks WHERE "
                "uuid = ?",
                {uuid});
  }
};

// A row lags when its own stamp is older than the newest stamp among its fields. Only "lag"
// qualifies, with 0 against 1717000000000.2; it gets a new stamp from the clock, a new change id
// and a place in the upload. A field_hlc that is not JSON is passed over and does not stop the
// repair.
TEST_F(StampFixture, LaggingRowsAreRestampedPastTheirFieldStamps) {
  Stamped("r", std::nullopt, 0, R"({"title":"1717000000000.0.nodeA"})");        // a root: never read
  Stamped("lag", "r", 0, R"({"title":"1717000000000.2.nodeB"})");               // row stamp 0
  Stamped("even", "r", 1717000000000, R"({"title":"1717000000000.0.nodeA"})");  // equal: not lagging
  Stamped("none", "r", 5, "{}");                                                // no field stamps
  Stamped("bad", "r", 5, "not json");
  auto n = repairLaggingRowHLC(ctx, *db, *clk);
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 1);
  EXPECT_EQ(State("lag"), std::to_string(kNow) + ".0.nodeZ/1");
  EXPECT_NE(Text(*db, "SELECT sync_change_id FROM tasks WHERE uuid = 'lag'"), "chg-lag");
  EXPECT_EQ(State("r"), "0.0.nodeA/0");
  EXPECT_EQ(State("even"), "1717000000000.0.nodeA/0");
  EXPECT_EQ(State("none"), "5.0.nodeA/0");
  EXPECT_EQ(State("bad"), "5.0.nodeA/0");
  // The restamped row is no longer behind its fields, so the repair needs no marker to stop after
  // one pass.
  auto again = repairLaggingRowHLC(ctx, *db, *clk);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0);
}

// Of the five rows with children only p is stamped. The others are the root, a row already queued,
// one whose only child is deleted, and a deleted one.
TEST_F(StampFixture, EveryLiveParentBelowARootIsStampedForUploadOnce) {
  Stamped("r", std::nullopt, 1, "{}");
  Stamped("p", "r", 1, "{}");              // live parent with a live child
  Stamped("pending", "r", 1, "{}", 1);     // already waiting for upload
  Stamped("orphaned", "r", 1, "{}");       // its only child is deleted
  Stamped("dead", "r", 1, "{}", 0, kNow);  // a deleted parent
  for (auto [child, parent, deleted] : std::vector<std::tuple<std::string, std::string, bool>>{{"c1", "p", false},
                                                                                               {"c2", "pending", false},
                                                                                               {"c3", "orphaned", true},
                                                                                               {"c4", "dead", false},
                                                                                               {"c5", "r", false}}) {
    Task(*db, child, ", deleted_at", {deleted ? std::optional<int64_t>(kNow) : std::nullopt});
    // The children have no display_id, so they cannot clash with the numbers Stamped hands out
    // under the same root.
    Tree(*db, child, "r", parent, 2, std::nullopt);
  }
  TaskRepo repo(db);
  auto n = stampAllParentRows(ctx, *db, repo, *clk);
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 1);
  EXPECT_EQ(State("p"), std::to_string(kNow) + ".0.nodeZ/1");
  // The field stamp of completed_at_ms equals the new row stamp, so the row does not lag behind
  // its own field afterwards.
  EXPECT_EQ(Text(*db, "SELECT json_extract(field_hlc, '$.completed_at_ms') FROM tasks WHERE uuid = 'p'"),
            std::to_string(kNow) + ".0.nodeZ");
  // A row already waiting keeps its change id; a new one would make it a different change although
  // nothing about it was altered.
  EXPECT_EQ(Text(*db, "SELECT sync_change_id FROM tasks WHERE uuid = 'pending'"), "chg-pending");
  for (const char* untouched : {"r", "orphaned", "dead"}) EXPECT_EQ(State(untouched), "1.0.nodeA/0") << untouched;
}

// p starts with status 0 and takes over the status 2 and the 300 hundredths of its only child, and
// it is queued for upload. recomputed=2 counts the two rows with children, p and the root r.
// enqueued stays 0 although p ends with sync_state 1.
TEST_F(Steps, V67RunsOnceThenItsMarkerHoldsIt) {
  auto db = At(66);
  Task(*db, "r");
  Tree(*db, "r", "r", std::nullopt, 0, std::nullopt);
  Task(*db, "p", ", status", {0});
  Tree(*db, "p", "r", "r", 1, 1);
  Task(*db, "c", ", status, points_centi", {2, 300});
  Tree(*db, "c", "r", "p", 2, 2);
  lines.lines.clear();
  RunTwice(*db, migrateV67);
  EXPECT_EQ(Text(*db, "SELECT status || '/' || points_centi || '/' || sync_state FROM tasks WHERE uuid = 'p'"),
            "2/300/1");
  EXPECT_EQ(
      lines.lines,
      (std::vector<std::string>{"Applied migration v67 (parent stats resync, repaired=0, recomputed=2, enqueued=0)"}));
}

}  // namespace
}  // namespace vostrel::sqlite::history
