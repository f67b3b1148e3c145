/*
 * Runs the schema migrations on real SQLite files and checks the resulting schema, the data
 * carried over, the backups made and the lines printed. Rows in schema_migrations decide which
 * versions still run, so a test gets an older file by stopping at a limit or by deleting the
 * newest of those rows. Failures are set up by giving a table the name of an index that a version
 * is about to create, since SQLite keeps tables and indexes in one namespace. A fixed clock makes
 * backup names predictable, and tests move it by hand when copies must differ. The later tests
 * call the backup helpers and the conversions of versions 11 and 72 more directly.
 */
#include "core/repository/sqlite/db/migrate.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include <fmt/format.h>

#include "core/repository/sqlite/db/files.h"
#include "core/repository/sqlite/db/schema.h"
#include "core/repository/sqlite/task/task_repo_query.h"
#include "tests/core/repository/sqlite/testdb.h"

namespace vostrel::sqlite {
namespace {

using testing::Count;
using testing::FixedClock;
using testing::Lines;
using testing::ModeOf;
using testing::MustExec;
using testing::TempDir;

// The names are sorted, so the result can be compared with a literal list whatever order the
// tables were created in.
std::vector<std::string> Tables(Db& db) {
  std::vector<std::string> out;
  auto rows = db.queryAll(base::Ctx(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  for (const auto& r : *rows) out.push_back(r.text(0));
  return out;
}

// A limit of 0 runs up to the newest version; 68 stops after version 68. Printed lines are added
// to what the Lines object already holds, so a test that reuses one clears it first.
base::Status RunMigrate(const base::Ctx& ctx, Db& db, Lines& lines, int limit = 0) {
  MigrateOptions opts;
  opts.limit = limit;
  opts.print = lines.printer();
  return migrate(ctx, db, opts);
}

// Pads the database past the size below which no backup is made.
void Grow(Db& db) {
  // Can be called again on the same file: the table is kept and another 100000 bytes are added.
  MustExec(db, "CREATE TABLE IF NOT EXISTS filler (b BLOB)");
  MustExec(db, "INSERT INTO filler VALUES (randomblob(100000))");
}

TEST(Migrate, ANewDatabaseEndsAtTheCurrentSchemaWithEveryVersionRecorded) {
  TempDir dir;
  FixedClock clock;
  const auto ctx = clock.ctx();
  const std::string path = dir.file("vostrel.db");
  auto db = testing::OpenOrDie(ctx, path);
  Lines lines;
  ASSERT_TRUE(RunMigrate(ctx, *db, lines));

  // Versions 1 to 68 build only what 69 drops: a new file starts at 69.
  std::vector<std::string> want = {
      "Recorded migrations 1-68 for fresh database (migration 69 lays down the whole schema)"};
  // Versions 69 to 82 add 14 lines, so 15 are expected in all. A new migration has to raise the
  // bounds and counts in these tests as well.
  for (int v = 69; v <= 82; ++v) want.push_back(fmt::format("Applied migration {}", v));
  EXPECT_EQ(lines.lines, want);

  // There are 82 rows although 14 versions were applied, because 1 to 68 are recorded without
  // being run.
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM schema_migrations"), 82);
  EXPECT_EQ(*CurrentSchemaVersion(ctx, *db), 82);
  // Both ends equal the fixed clock's value, so no version was stamped from the system clock.
  EXPECT_EQ(Count(*db,
                  "SELECT MIN(applied_at) = 1718000000000 AND MAX(applied_at) = 1718000000000 FROM "
                  "schema_migrations"),
            1);
  // sqlite_sequence is made by SQLite itself for tables with AUTOINCREMENT; the other names come
  // from the migrations.
  EXPECT_EQ(Tables(*db), (std::vector<std::string>{"ai_call_log",
                                                   "ai_request_logs",
                                                   "balance_snapshots",
                                                   "chat_history",
                                                   "chat_session",
                                                   "content_fence_logs",
                                                   "cos_upload_logs",
                                                   "emoji_recent",
                                                   "entity_tags",
                                                   "msg_box",
                                                   "navigation_logs",
                                                   "restore_op",
                                                   "restore_op_row",
                                                   "rpc_call_log",
                                                   "schema_migrations",
                                                   "settings",
                                                   "sqlite_sequence",
                                                   "tag_tombstones",
                                                   "tags",
                                                   "task_ancestry",
                                                   "task_change_logs",
                                                   "task_comments",
                                                   "task_dependencies",
                                                   "task_drafts",
                                                   "task_emojis",
                                                   "task_hiders",
                                                   "task_number_gaps",
                                                   "task_references",
                                                   "task_rollup_children",
                                                   "task_tags",
                                                   "task_tree",
                                                   "tasks",
                                                   "teammates",
                                                   "user_bindings",
                                                   "users"}));
  EXPECT_TRUE(targetSchemaInPlace(ctx, *db));
  EXPECT_TRUE(v71SchemaInPlace(ctx, *db));
  EXPECT_TRUE(v72SchemaInPlace(ctx, *db));
  // One seeded setting is the whole content of the table. Any marker row left behind by a
  // migration would make this count 2.
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM settings"), 1);
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM settings WHERE key = 'archive_include_in_list' AND value = '0'"), 1);
  EXPECT_EQ(*db->scalar<std::string>(ctx, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(Count(*db, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(Count(*db, "PRAGMA synchronous"), 2) << "full again once the versions are in";

  // The new file was too small for a pre-migration copy and, made by this
  // run, holds nothing of the user's for a version-10 copy either.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"tmp", "vostrel.db", "vostrel.db-shm", "vostrel.db-wal"}));
}

// Everything a file holds that a reader can tell apart: its objects in the order the schema is
// loaded (which decides the planner's choice among equal indexes; the sequence table, found by its
// name, last), every row of every table, and the pragmas stored in its header. A random-hex default
// shows only its length, a default of the clock's second only its type.
std::vector<std::string> Contents(Db& db) {
  // The result is a flat list of text lines, so two databases can be compared with one equality
  // check and a difference shows up as a readable line.
  const base::Ctx ctx;
  std::vector<std::string> out;
  std::vector<std::string> tables;
  auto objects = db.queryAll(ctx,
                             "SELECT type, name, tbl_name, COALESCE(sql, '') FROM sqlite_master "
                             "ORDER BY name = 'sqlite_sequence', rowid");
  EXPECT_TRUE(objects);
  for (const auto& r : *objects) {
    out.push_back(r.text(0) + " " + r.text(1) + " " + r.text(2) + "\n" + r.text(3));
    if (r.text(0) == "table") tables.push_back(r.text(1));
  }
  for (const std::string& table : tables) {
    // A column without a default has a null dflt_value. COALESCE turns it into empty text, so both
    // tests give 0 and the column's plain value is shown.
    auto columns = db.queryAll(ctx,
                               "SELECT name, instr(COALESCE(dflt_value, ''), 'randomblob') > 0, "
                               "instr(COALESCE(dflt_value, ''), 'strftime') > 0 "
                               "FROM pragma_table_info(?) ORDER BY cid",
                               {table});
    EXPECT_TRUE(columns);
    std::string select;
    for (const auto& c : *columns) {
      // Double quotes keep a column whose name is an SQL keyword from breaking the statement.
      const std::string quoted = "\"" + c.text(0) + "\"";
      const std::string shown = c.int64(1)   ? "'random of ' || quote(length(" + quoted + "))"
                                : c.int64(2) ? "'clock ' || typeof(" + quoted + ")"
                                             : "quote(" + quoted + ")";
      // All columns are joined into one text. For columns a and b the query selects quote("a") ||
      // '|' || quote("b"). quote() turns a null into the word NULL; without it a single null would
      // make the whole joined row null and hide the other columns.
      select += (select.empty() ? "" : " || '|' || ") + shown;
    }
    // Sorting by the joined text leaves the order in which rows were inserted out of the
    // comparison.
    auto rows = db.queryAll(ctx, "SELECT " + select + " FROM \"" + table + "\" ORDER BY 1");
    EXPECT_TRUE(rows) << table;
    for (const auto& r : *rows) out.push_back(table + ": " + r.text(0));
  }
  for (const char* pragma :
       {"user_version", "application_id", "page_size", "auto_vacuum", "encoding", "journal_mode"}) {
    auto v = db.queryRow(ctx, std::string("PRAGMA ") + pragma);
    EXPECT_TRUE(v) << pragma;
    out.push_back(std::string(pragma) + " " + v->text(0));
  }
  return out;
}

// A new file starts at version 69 and comes out as the file every version made one commit at a
// time does: a version added to the list that the short way skipped, or a table of an early
// version that 69 does not drop, tells them apart.
TEST(Migrate, ANewFileStartsAtTheWholeSchemaAndEndsAsEveryVersionRunInTurnLeavesIt) {
  TempDir dir;
  FixedClock clock;
  const auto ctx = clock.ctx();
  // Both files are made under the same fixed clock, so stored times agree and the route taken
  // through the migrations is the one thing that differs.
  auto made = [&](const std::string& name, bool newFileAtOnce, Lines& lines) {
    auto db = testing::OpenOrDie(ctx, dir.file(name));
    MigrateOptions opts;
    opts.print = lines.printer();
    opts.newFileInOneTransaction = newFileAtOnce;
    EXPECT_TRUE(migrate(ctx, *db, opts));
    return db;
  };
  Lines wholeLines, stepLines;
  auto whole = made("whole.db", true, wholeLines);
  auto stepwise = made("stepwise.db", false, stepLines);
  ASSERT_FALSE(wholeLines.lines.empty());
  EXPECT_TRUE(wholeLines.lines.front().starts_with("Recorded migrations 1-68 ")) << wholeLines.lines.front();
  ASSERT_GE(stepLines.lines.size(), 2u);
  // Version 11 prints a line of its own here, while the other route covers it in "1-68". This
  // confirms that the option really selected two different routes.
  EXPECT_EQ(stepLines.lines[1], "Applied migration 11 (UUID schema)");

  const std::vector<std::string> want = Contents(*stepwise);
  // Guards the comparison below: two nearly empty lists would also be equal.
  EXPECT_GT(want.size(), 200u);
  EXPECT_EQ(Contents(*whole), want);
  EXPECT_EQ(Count(*whole, "SELECT COUNT(*) FROM schema_migrations"), kSchemaVersion);
  EXPECT_EQ(Count(*whole, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(*whole->scalar<std::string>(ctx, "PRAGMA integrity_check"), "ok");
  // Opened again, the file made at once is taken as current: nothing more is applied.
  Lines again;
  ASSERT_TRUE(RunMigrate(ctx, *whole, again));
  // gtest evaluates the streamed message only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(again.lines.empty()) << again.lines.front();
}

// A new file's versions commit together: one that fails, whichever it is, leaves the file as
// empty as it was (not even the version list), and the next run makes it whole.
TEST(Migrate, ANewFileWhoseVersionFailsHalfWayIsLeftEmptyAndMadeWholeNextTime) {
  struct Case {
    const char* afterLine;  // the line after which an object takes a name the next version needs
    const char* blocker;
    const char* error;
  };
  // The blockers hit the first version run, the second, one whose error has its own "v72
  // statement" form, and a late one, so the rollback is tried at several depths.
  const Case cases[] = {
      {"Recorded migrations 1-68 for fresh database (migration 69 lays down the whole schema)",
       "CREATE TABLE idx_restore_op_row_key (x)", "migration 69 failed: "},
      {"Applied migration 69", "CREATE TABLE idx_msg_box_owner_created (x)", "migration 70 failed: "},
      {"Applied migration 71", "CREATE TABLE idx_entity_tags_key (x)", "v72 statement 2: "},
      {"Applied migration 78", "CREATE TABLE idx_tasks_order_due_asc (x)", "migration 79 failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    TempDir dir;
    const base::Ctx ctx;
    auto db = testing::OpenOrDie(ctx, dir.file("new.db"));
    std::vector<std::string> lines;
    MigrateOptions opts;
    // The callback runs in the middle of the migration and uses the same connection, so the
    // blocking table is created inside the open transaction. It is rolled back with the rest,
    // which is why the next run succeeds without a DROP.
    opts.print = [&](std::string_view line) {
      lines.emplace_back(line);
      if (line == c.afterLine) MustExec(*db, c.blocker);
    };
    auto st = migrate(ctx, *db, opts);
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().message().find(c.error), std::string::npos) << st.error().message();
    // Nothing is printed after the failure, so the last line is still the one that set up the
    // blocker.
    EXPECT_EQ(lines.back(), c.afterLine);
    // Zero objects means that schema_migrations is gone too. The next run therefore sees a new
    // file again and starts with the same first line.
    EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM sqlite_master"), 0);

    Lines again;
    ASSERT_TRUE(RunMigrate(ctx, *db, again));
    EXPECT_EQ(again.lines.front(), lines.front());
    EXPECT_EQ(*CurrentSchemaVersion(ctx, *db), kSchemaVersion);
    EXPECT_TRUE(v72SchemaInPlace(ctx, *db));
  }
}

TEST(Migrate, AFileThatAlreadyHeldTablesIsCopiedBeforeTheUuidConversion) {
  TempDir dir;
  FixedClock clock;
  const auto ctx = clock.ctx();
  const std::string path = dir.file("vostrel.db");
  auto db = testing::OpenOrDie(ctx, path);
  // One table of any kind is enough for the file not to count as new, so the versions run in turn
  // and a copy is made before version 11.
  MustExec(*db, "CREATE TABLE notes (body TEXT)");
  MustExec(*db, "INSERT INTO notes VALUES ('mine')");
  Lines lines;
  ASSERT_TRUE(RunMigrate(ctx, *db, lines));

  // The clock stands at 06:13:20 UTC, and this name carries 14:13:20, eight hours later. The
  // ".bak-" copies in the tests below carry the UTC time instead, so the two name forms cannot be
  // built the same way.
  const std::string v10 = path + ".v10-backup-20240610-141320";
  ASSERT_GE(lines.lines.size(), 3u);
  EXPECT_EQ(lines.lines[1], "Database backed up to " + v10);
  // The copy is private and a database of its own, taken before the conversion.
  EXPECT_EQ(ModeOf(v10), 0600u);
  auto copy = Db::Connect(v10, {.readOnly = true});
  ASSERT_TRUE(copy);
  EXPECT_EQ(Count(**copy, "SELECT COUNT(*) FROM schema_migrations"), 10);
  EXPECT_EQ(Count(**copy, "SELECT COUNT(*) FROM notes WHERE body = 'mine'"), 1);
  // Ten recorded versions and no uuid column in tasks show that the copy holds the state just
  // before the conversion.
  EXPECT_EQ(Count(**copy, "SELECT COUNT(*) FROM pragma_table_info('tasks') WHERE name = 'uuid'"), 0);
}

TEST(Migrate, AtTheCurrentVersionOneBackupIsMadeOnceAndNothingIsPrinted) {
  TempDir dir;
  FixedClock clock;
  const std::string path = dir.file("vostrel.db");
  auto db = testing::Migrated(clock.ctx(), path);
  Grow(*db);

  // The clock moves one minute before each run, from 06:13:20 to 06:14:20 and then 06:15:20. A
  // second copy would get a new name and be counted below, not overwrite the first unnoticed.
  Lines lines;
  *clock.ms += 60000;
  ASSERT_TRUE(RunMigrate(clock.ctx(), *db, lines));
  *clock.ms += 60000;
  ASSERT_TRUE(RunMigrate(clock.ctx(), *db, lines));
  EXPECT_TRUE(lines.lines.empty());
  // Pre-migration copies carry the app zone's time (UTC until start-up sets it).
  const std::string backup = path + ".bak-v82-20240610-061420";
  EXPECT_TRUE(std::filesystem::exists(backup));
  EXPECT_EQ(ModeOf(backup), 0600u);
  int backups = 0;
  // The comparison gives 0 or 1, so the sum is the number of copies.
  for (const auto& n : dir.names()) backups += n.find(".bak-") != std::string::npos;
  EXPECT_EQ(backups, 1);
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM schema_migrations"), 82);
}

TEST(Migrate, ACancelledRequestDoesNotCutTheMigrationShort) {
  TempDir dir;
  auto [ctx, cancel] = base::Ctx().withCancel();
  // The database is opened under a fresh context; the cancelled one is handed to the migration
  // alone.
  auto db = testing::OpenOrDie(base::Ctx(), dir.file("c.db"));
  cancel();
  Lines lines;
  ASSERT_TRUE(RunMigrate(ctx, *db, lines));
  EXPECT_EQ(Count(*db, "SELECT MAX(version) FROM schema_migrations"), 82);
}

// The dashboard's date reads run on their indexes, a plain read of the live
// rows stays on the plain index (the table's own order) and the list's
// newest-first walk reads only its index: on a new database, on one of an
// earlier version (where a later index leading with deleted_at took the
// plain reads) once it gains the steps, and after the steps run again.
TEST(Migrate, TheReadIndexesServeTheirReadsAndPlainScansKeepTheTablesOrder) {
  TempDir dir;
  const base::Ctx ctx;
  auto db = testing::Migrated(ctx, dir.file("d.db"));
  // Column 3 of EXPLAIN QUERY PLAN is the readable detail. If the statement cannot be prepared,
  // the error text is returned in its place, so the search for an index name fails and prints the
  // reason.
  auto plan = [&](const std::string& sql) {
    std::string out;
    auto rows = db->queryAll(ctx, "EXPLAIN QUERY PLAN " + sql);
    if (!rows) return rows.error().message();
    for (const auto& r : *rows) out += r.text(3) + "\n";
    return out;
  };
  const std::string live = "SELECT COUNT(*) FROM tasks t WHERE t.deleted_at IS NULL AND ";
  const std::string rows = "SELECT t.* FROM tasks t WHERE t.deleted_at IS NULL AND ";
  // The last date is an expression, not a column, so SQLite writes it as <expr> in the plan.
  const std::string last = std::string(kLastDate);
  struct Case {
    std::string sql, index;
  };
  // Each expected text is a part of the plan's detail. Those that go on after deleted_at=? require
  // the range on the date to be served by the index too, not just the test for live rows. COVERING
  // means that the table itself is not read.
  const std::vector<Case> cases = {
      {live + "t.due_date >= 1 AND t.due_date < 2",
       "INDEX idx_tasks_live_due (deleted_at=? AND due_date>? AND due_date<?)"},
      {live + "t.start_date >= 1 AND t.start_date < 2",
       "INDEX idx_tasks_live_start (deleted_at=? AND start_date>? AND"},
      {live + "t.status = 2 AND t.completed_at >= 1 AND t.completed_at < 2",
       "INDEX idx_tasks_live_completed (deleted_at=? AND"},
      {live + last + " > 0 AND " + last + " < 2",
       "INDEX idx_tasks_live_last_date (deleted_at=? AND <expr>>? AND <expr><?)"},
      {rows + "t.status = 1", "INDEX idx_tasks_deleted_at (deleted_at=?)"},
      {rows + "t.is_archive = 0", "INDEX idx_tasks_deleted_at (deleted_at=?)"},
      {"SELECT t.id FROM tasks t WHERE t.deleted_at IS NULL AND t.is_archive = 0 AND t.status IN (0, 1) AND "
       "t.uuid <> 'r' ORDER BY t.created_at DESC, t.id DESC LIMIT 50 OFFSET 10000",
       "COVERING INDEX idx_tasks_live_created (deleted_at=?)"},
  };
  // A text search's walk tests the text the index holds: its program builds
  // no text of its own (the search's expression is the index's).
  listFilteredQuery search;
  search.search = "周报";
  withSearch(ctx, search);
  // INDEXED BY makes SQLite refuse the statement if it cannot use that index, so the walk cannot
  // pass the check by way of a different one.
  const std::string textWalk =
      "SELECT t.id FROM tasks t INDEXED BY idx_tasks_live_text WHERE t.deleted_at IS NULL AND " + search.where.text() +
      " ORDER BY t.created_at DESC, t.id DESC LIMIT 50";
  // EXPLAIN lists the compiled program, with the opcode's name in column 1. The search's own binds
  // are passed because its condition contains placeholders.
  auto opcodes = [&](const std::string& sql, const Binds& binds) {
    std::string out;
    auto rows = db->queryAll(ctx, "EXPLAIN " + sql, binds);
    if (!rows) return rows.error().message();
    for (const auto& r : *rows) out += r.text(1) + "\n";
    return out;
  };
  auto check = [&](const char* when) {
    for (const Case& c : cases) {
      const std::string got = plan(c.sql);
      EXPECT_NE(got.find(c.index), std::string::npos) << when << ": " << c.sql << "\n" << got;
    }
    const std::string program = opcodes(textWalk, search.where.args().binds());
    // Both checks are needed. An error text would contain no "Concat" either, so finding
    // "Function" first proves that a real program was compiled.
    EXPECT_NE(program.find("Function"), std::string::npos) << when << "\n" << program;
    EXPECT_EQ(program.find("Concat"), std::string::npos) << when << "\n" << program;
  };
  check("new database");

  // Rebuilds the state of an earlier version: the newer indexes go, two of them come back in an
  // older form under the same names, and versions 74 and up are forgotten so that they run again.
  for (const char* index :
       {"idx_tasks_live_due", "idx_tasks_live_start", "idx_tasks_live_completed", "idx_tasks_live_last_date",
        "idx_tasks_live_updated", "idx_tasks_live_created", "idx_tasks_live_text"})
    MustExec(*db, std::string("DROP INDEX ") + index);
  MustExec(*db, "CREATE INDEX idx_tasks_live_created ON tasks(deleted_at, created_at)");
  MustExec(*db, "CREATE INDEX idx_tasks_live_updated ON tasks(deleted_at, updated_at)");
  MustExec(*db, "DELETE FROM schema_migrations WHERE version >= 74");
  // Confirms that the older index does draw the plain read to itself. Otherwise the check after
  // the migration would pass without the migration having changed anything.
  ASSERT_NE(plan(rows + "t.status = 1").find("idx_tasks_live_updated"), std::string::npos);
  Lines lines;
  ASSERT_TRUE(RunMigrate(ctx, *db, lines));
  EXPECT_EQ(lines.lines,
            (std::vector<std::string>{"Applied migration 74", "Applied migration 75", "Applied migration 76",
                                      "Applied migration 77", "Applied migration 78", "Applied migration 79",
                                      "Applied migration 80", "Applied migration 81", "Applied migration 82"}));
  check("earlier version");

  // The scripts are run directly, past the version list, so they meet a file that already has
  // their indexes and must still succeed without changing the plans.
  ASSERT_TRUE(db->execScript(ctx, migrationEntry(74)));
  ASSERT_TRUE(db->execScript(ctx, migrationEntry(75)));
  ASSERT_TRUE(db->execScript(ctx, migrationEntry(76)));
  ASSERT_TRUE(db->execScript(ctx, migrationEntry(77)));
  ASSERT_TRUE(db->execScript(ctx, migrationEntry(78)));
  ASSERT_TRUE(db->execScript(ctx, migrationEntry(79)));
  ASSERT_TRUE(db->execScript(ctx, migrationEntry(80)));
  ASSERT_TRUE(db->execScript(ctx, migrationEntry(81)));
  ASSERT_TRUE(db->execScript(ctx, migrationEntry(82)));
  check("steps run again");
}

// Indexes that another index of their table already is, or begins with, are
// dropped from new and older files alike, and each lookup they served keeps an index.
TEST(Migrate, IndexesThatRepeatAnotherAreDroppedAndTheirLookupsKeepAnIndex) {
  TempDir dir;
  FixedClock clock;
  const auto ctx = clock.ctx();
  auto db = testing::OpenOrDie(ctx, dir.file("vostrel.db"));
  Lines made;
  ASSERT_TRUE(RunMigrate(ctx, *db, made));
  struct Case {
    const char* dropped;
    const char* older;  // as files before the drop hold it
    const char* lookup;
    const char* served;
  };
  // The sqlite_autoindex names belong to indexes that SQLite makes for uniqueness constraints. The
  // last lookup also gives entity_type, because the index that remains starts with that column and
  // task_uuid comes second.
  const Case cases[] = {
      {"idx_tasks_uuid", "CREATE INDEX idx_tasks_uuid ON tasks(uuid)", "SELECT title FROM tasks WHERE uuid = 'u'",
       "USING INDEX sqlite_autoindex_tasks_1 (uuid=?)"},
      {"idx_tasks_assignee_uuid", "CREATE INDEX idx_tasks_assignee_uuid ON tasks(assignee_uuid)",
       "SELECT id, title FROM tasks WHERE assignee_uuid = 'a'", "USING INDEX idx_tasks_workload (assignee_uuid=?)"},
      {"idx_tags_name", "CREATE INDEX idx_tags_name ON tags(name)", "SELECT id, color FROM tags WHERE name = 'n'",
       "USING INDEX sqlite_autoindex_tags_2 (name=?)"},
      {"idx_task_change_logs_task_uuid", "CREATE INDEX idx_task_change_logs_task_uuid ON task_change_logs(task_uuid)",
       "SELECT changes FROM task_change_logs WHERE task_uuid = 't' AND entity_type = 'task'",
       "USING INDEX idx_task_change_logs_entity (entity_type=? AND task_uuid=?)"},
  };
  auto check = [&](const char* when) {
    for (const Case& c : cases) {
      EXPECT_EQ(Count(*db, std::string("SELECT COUNT(*) FROM sqlite_master WHERE name = '") + c.dropped + "'"), 0)
          << when << ": " << c.dropped;
      auto rows = db->queryAll(ctx, std::string("EXPLAIN QUERY PLAN ") + c.lookup);
      // An ASSERT inside a lambda leaves the lambda, not the test, so the steps after a failed
      // check still run.
      ASSERT_TRUE(rows);
      std::string plan;
      for (const auto& r : *rows) plan += r.text(3) + "\n";
      EXPECT_NE(plan.find(c.served), std::string::npos) << when << ": " << c.lookup << "\n" << plan;
    }
  };
  check("new database");

  // The older indexes are put back and versions 81 and 82 forgotten, which makes the file look
  // like one from before the drop.
  for (const Case& c : cases) MustExec(*db, c.older);
  MustExec(*db, "DELETE FROM schema_migrations WHERE version >= 81");
  Lines lines;
  ASSERT_TRUE(RunMigrate(ctx, *db, lines));
  EXPECT_EQ(lines.lines, (std::vector<std::string>{"Applied migration 81", "Applied migration 82"}));
  check("earlier version");
  // Here the indexes are already gone, so the script must accept that there is nothing to drop.
  ASSERT_TRUE(db->execScript(ctx, migrationEntry(81)));
  check("step run again");
}

// The insert is written for the schema as it stands at version 68, whose columns differ from the
// current ones.
struct RefusalCase {
  const char* table;
  const char* insert;
};

class V69Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(V69Refusal, ADatabaseThatHoldsRowsIsRefusedAndLeftAsItWas) {
  TempDir dir;
  const base::Ctx ctx;
  // The coded steps write markers into settings; left out, each checked table
  // is the only one holding a row.
  auto db = testing::OpenOrDie(ctx, dir.file("old.db"));
  {
    // The options hold a pointer to this list, so it has to live until migrate returns. An empty
    // list means that no coded step runs, unlike leaving the option unset.
    const std::vector<CodedStep> none;
    MigrateOptions opts;
    opts.limit = 68;
    opts.steps = &none;
    Lines quiet;
    opts.print = quiet.printer();
    ASSERT_TRUE(migrate(ctx, *db, opts));
  }
  MustExec(*db, GetParam().insert);

  Lines lines;
  auto st = RunMigrate(ctx, *db, lines);
  ASSERT_FALSE(st);
  // The message gives the table and its row count, 1 here. It must match exactly, so a refusal
  // caused by some other table would fail the test.
  EXPECT_EQ(st.error().message(), std::string("V69 拒绝执行：") + GetParam().table +
                                      " 还有 1 行数据。带数据的库必须走整库重建（rebuild），不能直接跑目标 DDL 迁移");
  EXPECT_EQ(*CurrentSchemaVersion(ctx, *db), 68);
  // The version stays at 68, the target schema is absent and the row is still there: the refusal
  // comes before any table is dropped for good.
  EXPECT_FALSE(targetSchemaInPlace(ctx, *db));
  EXPECT_EQ(Count(*db, std::string("SELECT COUNT(*) FROM ") + GetParam().table), 1);
}

// Each case inserts into its own table alone. The comment names task "t1", but no such task is
// inserted, so tasks stays empty and cannot be the table that causes the refusal. The table's name
// becomes the test's name; gtest accepts letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(
    CheckedTables, V69Refusal,
    ::testing::Values(
        RefusalCase{"tasks", "INSERT INTO tasks (uuid, title, created_at, updated_at) VALUES ('t1', 'x', 1, 1)"},
        RefusalCase{"chat_history",
                    "INSERT INTO chat_history (id, role, content, created_at) VALUES ('m1', 'user', 'hi', 1)"},
        RefusalCase{"settings", "INSERT INTO settings (key, value, updated_at) VALUES ('k', 'v', 1)"},
        RefusalCase{"task_comments",
                    "INSERT INTO task_comments (uuid, task_uuid, content, created_at, updated_at) VALUES "
                    "('c1', 't1', 'x', 1, 1)"},
        RefusalCase{"tags", "INSERT INTO tags (uuid, name, updated_at, created_at) VALUES ('g1', 'work', 1, 1)"}),
    [](const auto& info) { return std::string(info.param.table); });

TEST(Migrate, AnEntryThatFailsHalfWayLeavesNothingAndRunsWholeNextTime) {
  TempDir dir;
  const base::Ctx ctx;
  auto db = testing::Migrated(ctx, dir.file("v.db"), 69);
  // Version 70's second index cannot be made while a table holds its name.
  MustExec(*db, "CREATE TABLE idx_msg_box_owner_created (x)");

  Lines lines;
  auto st = RunMigrate(ctx, *db, lines);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("migration 70 failed: ")) << st.error().message();
  EXPECT_EQ(*CurrentSchemaVersion(ctx, *db), 69);
  // The table that version 70 creates ahead of its indexes is gone as well, so the version's
  // statements and its record stand or fall together.
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'msg_box'"), 0);

  MustExec(*db, "DROP TABLE idx_msg_box_owner_created");
  // The printer adds to the list, so lines from the failed run would otherwise precede the
  // expected ones.
  lines.lines.clear();
  ASSERT_TRUE(RunMigrate(ctx, *db, lines));
  EXPECT_EQ(lines.lines,
            (std::vector<std::string>{"Applied migration 70", "Applied migration 71", "Applied migration 72",
                                      "Applied migration 73", "Applied migration 74", "Applied migration 75",
                                      "Applied migration 76", "Applied migration 77", "Applied migration 78",
                                      "Applied migration 79", "Applied migration 80", "Applied migration 81",
                                      "Applied migration 82"}));
  // The count is not limited to indexes, so the blocking table would match this pattern too if it
  // had not been dropped.
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'idx_msg_box%'"), 3);
}

TEST(Migrate, RepeatedFailuresKeepTheOldestBackupUntilAMigrationSucceeds) {
  TempDir dir;
  FixedClock clock;
  const std::string path = dir.file("v.db");
  auto db = testing::Migrated(clock.ctx(), path, 69);
  // Without this the file would be too small to be copied, and there would be no backups to prune.
  Grow(*db);
  MustExec(*db, "CREATE TABLE idx_msg_box_owner_created (x)");

  std::vector<std::string> stamps;
  for (int run = 0; run < 4; ++run) {
    *clock.ms += 60000;
    Lines lines;
    ASSERT_FALSE(RunMigrate(clock.ctx(), *db, lines));
  }
  // Matching ".bak-v" leaves out unfinished copies, which are named ".bak-tmp-".
  auto backups = [&] {
    std::vector<std::string> out;
    for (const auto& n : dir.names())
      if (n.find(".bak-v") != std::string::npos) out.push_back(n);
    return out;
  };
  // The first copy of the untouched file survives beside the two newest.
  EXPECT_EQ(backups(), (std::vector<std::string>{"v.db.bak-v69-20240610-061420", "v.db.bak-v69-20240610-061620",
                                                 "v.db.bak-v69-20240610-061720"}));

  MustExec(*db, "DROP TABLE idx_msg_box_owner_created");
  *clock.ms += 60000;
  Lines lines;
  ASSERT_TRUE(RunMigrate(clock.ctx(), *db, lines));
  // The successful run adds 061820. After it the oldest copy is no longer protected, so just the
  // two newest remain.
  EXPECT_EQ(backups(), (std::vector<std::string>{"v.db.bak-v69-20240610-061720", "v.db.bak-v69-20240610-061820"}));
}

TEST(Backups, PruningKeepsTheTwoNewestAndDropsLeftoverCopies) {
  TempDir dir;
  const std::string db = dir.file("x.db");
  // The version numbers and the times are in different orders on purpose: a v40 copy is newer than
  // the oldest file but older than the v41 one. Sorting by the whole name would not give the order
  // of age. The last file belongs to another database.
  for (const char* n : {"x.db.bak-v40-20240115-100000", "x.db.bak-v41-20240315-100000", "x.db.bak-v40-20240215-100000",
                        "x.db.bak-v72-20240401-100000", "x.db.bak-tmp-20240401-100000", "y.db.bak-v40-20230101-000000"})
    std::ofstream(dir.file(n)) << "x";

  // Called with true, it keeps the two newest stamps, 0315 and 0401, and also the oldest, 0115.
  // The copy stamped 0215 and the unfinished one go. The file of y.db is older than all of them
  // and must not be touched.
  pruneMigrationBackups(base::Ctx(), db, true);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"x.db.bak-v40-20240115-100000", "x.db.bak-v41-20240315-100000",
                                                   "x.db.bak-v72-20240401-100000", "y.db.bak-v40-20230101-000000"}));
  // Called with false, the oldest copy loses its protection and the two newest are left.
  pruneMigrationBackups(base::Ctx(), db, false);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"x.db.bak-v41-20240315-100000", "x.db.bak-v72-20240401-100000",
                                                   "y.db.bak-v40-20230101-000000"}));
  // The stamp is the 15 characters at the end of the name: 8 digits, a dash and 6 digits. A
  // shorter name comes back whole.
  EXPECT_EQ(backupStamp("x.db.bak-v41-20240315-100000"), "20240315-100000");
  EXPECT_EQ(backupStamp("short"), "short");
}

TEST(Backups, ACopyOfAnOpenWalDatabaseHoldsEveryCommittedRow) {
  TempDir dir;
  FixedClock clock;
  const std::string path = dir.file("w.db");
  auto db = testing::Migrated(clock.ctx(), path);
  Grow(*db);
  MustExec(*db, "CREATE TABLE rows (v INTEGER)");
  // A reader of another process pins the log, so a checkpoint cannot empty it.
  auto reader = Db::Connect(path);
  ASSERT_TRUE(reader);
  auto pinned = (*reader)->query(base::Ctx(), "SELECT COUNT(*) FROM rows");
  ASSERT_TRUE(pinned);
  // Stepping to the first row opens the read transaction, which then lasts until close() is
  // called. The reader's snapshot is older than the 200 inserts below, so a checkpoint cannot move
  // them out of the log, and a copy of the main file alone would miss them.
  ASSERT_TRUE(*pinned->next());
  for (int i = 0; i < 200; ++i) MustExec(*db, "INSERT INTO rows VALUES (?)", {i});
  // With no busy timeout, a checkpoint blocked by the reader gives up at once, and the backup has
  // to work without it.
  MustExec(*db, "PRAGMA busy_timeout = 0");

  ASSERT_TRUE(backupBeforeMigrate(clock.ctx(), *db));
  pinned->close();
  // The clock has not moved since the start, so the name carries 06:13:20.
  auto copy = Db::Connect(path + ".bak-v82-20240610-061320", {.readOnly = true});
  ASSERT_TRUE(copy);
  EXPECT_EQ(Count(**copy, "SELECT COUNT(*) FROM rows"), 200);
}

// The copy of a file larger than the caches reads and writes it through small ones: before, the
// connection's cache and the copy's filled, and the copy's freed pages were left in the heap
// between the connection's. The connection's own size comes back after the copy, never raised.
TEST(Backups, ACopyGoesThroughSmallCachesAndTheConnectionKeepsItsOwnSize) {
  // SQLite reads a negative cache_size as KiB and a positive one as pages, so 3000 is a number of
  // pages while -16384 is 16 MB.
  struct Case {
    int64_t cacheSize;  // as PRAGMA cache_size takes it
    int maxCachedKiB;   // what the connection's cache may hold once the copy is made
  } cases[] = {
      {-16384, 2048},  // a connection's usual size, in KiB
      {3000, 2048},    // in pages
      {-256, 512},     // smaller than the copy's: kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cacheSize);
    TempDir dir;
    const std::string path = dir.file("big.db");
    auto db = Db::Connect(path);
    ASSERT_TRUE(db);
    MustExec(**db, "PRAGMA journal_mode = WAL");
    // About 8 MB: a page for each row.
    MustExec(**db,
             "CREATE TABLE rows AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
             "SELECT i, randomblob(3000) AS b FROM n");
    MustExec(**db, fmt::format("PRAGMA cache_size = {}", c.cacheSize));
    // Empties the cache that filling the table left behind, so the figure measured below comes
    // from the copy.
    MustExec(**db, "PRAGMA shrink_memory");

    ASSERT_TRUE(snapshotDatabase(base::Ctx(), **db, dir.file("tmp"), dir.file("copy.db")));
    int used = 0, highest = 0;
    // The figure is in bytes and is divided by 1024 for the comparison. With a 16 MB cache the
    // whole 8 MB file could have stayed in memory; at most 2 MB may.
    ASSERT_EQ(sqlite3_db_status((*db)->handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0), SQLITE_OK);
    EXPECT_LE(used / 1024, c.maxCachedKiB);
    // The setting must come back in the form it was given: 3000 stays a number of pages and is not
    // turned into KiB.
    EXPECT_EQ(*(*db)->scalar<int64_t>(base::Ctx(), "PRAGMA cache_size"), c.cacheSize);

    auto copy = Db::Connect(dir.file("copy.db"), {.readOnly = true});
    ASSERT_TRUE(copy);
    EXPECT_EQ(Count(**copy, "SELECT COUNT(*) FROM rows WHERE length(b) = 3000"), 2000);
    EXPECT_EQ(*(*copy)->scalar<std::string>(base::Ctx(), "PRAGMA integrity_check"), "ok");
  }
}

TEST(Backups, InMemoryDatabasesAreMigratedWithoutCopies) {
  auto db = openDB(base::Ctx(), ":memory:", true);
  ASSERT_TRUE(db);
  Lines lines;
  ASSERT_TRUE(RunMigrate(base::Ctx(), **db, lines));
  EXPECT_EQ(*CurrentSchemaVersion(base::Ctx(), **db), kSchemaVersion);
  // Asked for directly, a copy of an in-memory database fails, yet the run above succeeded. The
  // migration therefore has to pass over the copy for such a database.
  EXPECT_FALSE(backupBeforeMigrate(base::Ctx(), **db));
}

TEST(CopyFile, TheCopyIsPrivateAndComplete) {
  TempDir dir;
  std::ofstream(dir.file("src")) << "hello";
  // The old target has 16 characters and a mode others can read. The copy must cut it to the 5 of
  // "hello", or old text would follow, and must tighten the mode of a file that already exists.
  std::ofstream(dir.file("dst")) << "older and longer";
  ::chmod(dir.file("dst").c_str(), 0644);
  ASSERT_TRUE(copyFile(base::Ctx(), dir.file("src"), dir.file("dst")));
  std::ifstream in(dir.file("dst"));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "hello");
  EXPECT_EQ(ModeOf(dir.file("dst")), 0600u);
}

// A stamp is written as milliseconds, counter and node, joined by dots. "0.0." is the zero stamp
// with an empty node. It is the result for a missing, empty, malformed or non-text tag_uuids and
// for text that is not JSON, so one bad task does not stop the migration. Another field's stamp,
// such as title's, is not used.
TEST(V72, StampOfATasksTagSet) {
  struct Case {
    const char* fieldHLC;
    const char* want;
  } cases[] = {
      {"", "0.0."},
      {"{}", "0.0."},
      {R"({"title":"5.0.n"})", "0.0."},
      {R"({"tag_uuids":""})", "0.0."},
      {R"({"tag_uuids":"1700.3.node1"})", "1700.3.node1"},
      {R"({"tag_uuids":"bad"})", "0.0."},
      {R"({"tag_uuids":5})", "0.0."},
      {"not json", "0.0."},
  };
  for (const auto& c : cases) EXPECT_EQ(v72StampOf(base::Ctx(), "t", c.fieldHLC), c.want) << c.fieldHLC;
}

TEST(V72, EdgesAreCopiedPageByPageWithTheTaskStamps) {
  TempDir dir;
  const base::Ctx ctx;
  auto db = testing::Migrated(ctx, dir.file("v.db"), 71);
  // Task a has a stamp for its tag set and task b has none, so their edges must come out with
  // different clock values.
  MustExec(*db,
           "INSERT INTO tasks (uuid, title, created_at, updated_at, field_hlc) VALUES "
           "('a', 'a', 1, 1, '{\"tag_uuids\":\"900.2.nodeA\"}'), ('b', 'b', 1, 1, '{}')");
  ASSERT_TRUE(db->transaction(ctx, [&](Tx& tx) -> base::Status {
    // Indexes 0 to 699 go to a and 700 to 1199 to b, which gives 700 and 500 edges.
    for (int i = 0; i < 1200; ++i)
      MustExec(tx, "INSERT INTO task_tags (task_uuid, tag_uuid, created_at, updated_at) VALUES (?, ?, 5, 6)",
               {i < 700 ? "a" : "b", fmt::format("tag{}", i)});
    // No task "gone" exists, so this edge is left behind: 1201 rows go in and 1200 come out.
    MustExec(tx, "INSERT INTO task_tags (task_uuid, tag_uuid, created_at, updated_at) VALUES ('gone', 'x', 1, 1)");
    return {};
  }));
  Lines lines;
  ASSERT_TRUE(RunMigrate(ctx, *db, lines));
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM entity_tags"), 1200);
  EXPECT_EQ(Count(*db,
                  "SELECT COUNT(*) FROM entity_tags WHERE entity_uuid = 'a' AND hlc_ms = 900 AND "
                  "hlc_counter = 2 AND hlc_node = 'nodeA' AND entity_type = 'task' AND sync_state = 0"),
            700);
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM entity_tags WHERE entity_uuid = 'b' AND hlc_ms = 0 AND hlc_node = ''"),
            500);
  // The edges keep their own times, 5 and 6, and do not take the time of the migration.
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM entity_tags WHERE created_at = 5 AND updated_at = 6"), 1200);
}

TEST(V11, TheUuidConversionNumbersTreesAndMapsPrerequisites) {
  TempDir dir;
  const base::Ctx ctx;
  auto db = testing::OpenOrDie(ctx, dir.file("v10.db"));
  // Builds a version-10 file by hand, scripts and records together, because migrateV11 is called
  // directly here and not through the runner.
  MustExec(*db, "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at INTEGER NOT NULL)");
  for (int v = 1; v <= 10; ++v) {
    ASSERT_TRUE(db->execScript(ctx, migrationEntry(v)));
    ASSERT_TRUE(recordMigration(ctx, *db, v));
  }
  // Prerequisites are stored as text at this version. '4' names task C, while '99' names no task
  // and must become null.
  const char* tasks =
      "INSERT INTO tasks (id, title, description, prerequisite, created_at, updated_at) VALUES "
      "(1, 'root', '', NULL, 1, 1), (2, 'A', '', '4', 1, 1), (3, 'B', '', '99', 1, 1), (4, 'C', '', NULL, 1, 1),"
      "(5, 'root2', '', NULL, 1, 1), (6, 'D', '', NULL, 1, 1)";
  MustExec(*db, tasks);
  // Two trees: root has A and C as children and B under A; root2 has D.
  MustExec(*db,
           "INSERT INTO task_tree (task_id, root_task_id, parent_task_id, depth, sort_order) VALUES "
           "(1, 1, NULL, 0, 0), (2, 1, 1, 1, 0), (3, 1, 2, 2, 0), (4, 1, 1, 1, 1), (5, 5, NULL, 0, 0), "
           "(6, 5, 5, 1, 0)");
  // log-b goes in first although its id and its time both sort after log-a's. The expected
  // numbering, log-b 1 and log-a 2, therefore follows the order of insertion.
  MustExec(*db,
           "INSERT INTO task_change_logs (id, task_id, changes, created_at) VALUES ('log-b', 3, '[]', 2), "
           "('log-a', 2, '[]', 1)");

  Lines lines;
  ASSERT_TRUE(migrateV11(ctx, *db, lines.printer()));
  ASSERT_EQ(lines.lines.size(), 2u);
  // This context has no fixed clock, so the time at the end of the name is not compared.
  EXPECT_TRUE(lines.lines[0].starts_with("Database backed up to " + dir.file("v10.db") + ".v10-backup-"));
  EXPECT_EQ(lines.lines[1], "Applied migration 11 (UUID schema)");

  auto display = [&](const char* title) {
    // A failed query gives -1, so it cannot be mistaken for the null that a root is expected to
    // have.
    auto v = db->scalar<std::optional<int64_t>>(
        ctx, "SELECT tt.display_id FROM task_tree tt JOIN tasks t ON t.uuid = tt.task_uuid WHERE t.title = ?", {title});
    return v ? *v : std::optional<int64_t>(-1);
  };
  EXPECT_EQ(display("root"), std::nullopt);
  EXPECT_EQ(display("A"), 1);
  // B, one level below A, is numbered before A's sibling C, so the numbers do not go level by
  // level. Roots get none, and D gets 1 because each tree counts from the start.
  EXPECT_EQ(display("B"), 2);
  EXPECT_EQ(display("C"), 3);
  EXPECT_EQ(display("D"), 1);
  EXPECT_EQ(Count(*db,
                  "SELECT COUNT(*) FROM tasks a JOIN tasks c ON a.prerequisite_uuid = c.uuid WHERE a.title = "
                  "'A' AND c.title = 'C'"),
            1);
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM tasks WHERE title = 'B' AND prerequisite_uuid IS NULL"), 1);
  // The numeric id survives beside the new uuid, which is 21 characters long.
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM tasks WHERE id = 6 AND length(uuid) = 21"), 1);
  EXPECT_EQ(Count(*db,
                  "SELECT group_concat(uuid || ':' || local_id) = 'log-b:1,log-a:2' FROM "
                  "(SELECT * FROM task_change_logs ORDER BY local_id)"),
            1);
  // migrateV11 records its own version; the test never calls recordMigration for 11.
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM schema_migrations WHERE version = 11"), 1);

  // A converted file is left alone.
  lines.lines.clear();
  // The second call returns success without printing, so it made neither another backup nor
  // another conversion.
  ASSERT_TRUE(migrateV11(ctx, *db, lines.printer()));
  EXPECT_TRUE(lines.lines.empty());
}

}  // namespace
}  // namespace vostrel::sqlite
