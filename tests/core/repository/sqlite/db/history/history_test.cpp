// Files left at old schema versions, with data, brought to the current
// schema: rebuilt (normalised in place first), migrated, and repaired.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "core/crypto/secretbox.h"
#include "core/repository/sqlite/db/migrate_versions.h"
#include "core/repository/sqlite/db/rebuild.h"
#include "core/repository/sqlite/db/schema.h"
#include "tests/core/repository/sqlite/db/history/fixtures.h"
#include "tests/core/repository/sqlite/db/history/common.h"

namespace vostrel::sqlite::history {
namespace {


// What one upgrade leaves behind for the checks. The lines gather the output of the rebuild and
// then of the final migrate run, so a search in them does not tell which of the two printed a
// line.
struct Upgraded {
  std::shared_ptr<Db> db;
  Lines lines;
};

// Rebuilds the file and opens it at the current version.
void Upgrade(const base::Ctx& ctx, const std::string& path, const std::string& keyPath, Upgraded& out) {
  // The result goes out through a parameter because the ASSERT macros need a function returning
  // void. They leave only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE;
  // otherwise the test would go on and dereference a null db. Callers close their own handle to
  // the file first.
  RebuildOptions opts;
  opts.box = std::make_shared<crypto::SecretBox>(keyPath);
  // Must be set before the rebuild: the steps that convert the old file run inside it, and their
  // "Applied migration" lines are what the tests look for later.
  opts.print = out.lines.printer();
  auto st = rebuildIfNeeded(ctx, path, opts);
  ASSERT_TRUE(st) << st.error().message();
  out.db = testing::OpenOrDie(ctx, path);
  ASSERT_TRUE(Migrate(ctx, *out.db, out.lines));
  // The version number alone would only show what was recorded, so the next check looks at the
  // schema itself as well.
  ASSERT_EQ(*CurrentSchemaVersion(ctx, *out.db), kSchemaVersion);
  ASSERT_TRUE(targetSchemaInPlace(ctx, *out.db));
}

// Matches a whole line, not a part of it, so an expected line that ends in "backfilled=18)" also
// pins the number of rows the step handled.
bool HasLine(const Lines& l, const std::string& line) {
  return std::find(l.lines.begin(), l.lines.end(), line) != l.lines.end();
}

// The checks every upgraded file passes: unique numbers, consistent depths,
// mirrored tag edges, stamped rows and pending parents.
void ExpectRepairedTree(Db& db) {
  // Counts the groups that share a number within one root, not the rows. NULL numbers are left out
  // first because GROUP BY treats NULLs as equal and would report several unnumbered rows of one
  // root as a clash.
  EXPECT_EQ(Count(db,
                  "SELECT COUNT(*) FROM (SELECT root_task_uuid, display_id FROM task_tree WHERE display_id IS NOT "
                  "NULL GROUP BY 1, 2 HAVING COUNT(*) > 1)"),
            0);
  // Only a row at depth 0 may lack a number.
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM task_tree WHERE display_id IS NULL AND depth > 0"), 0);
  // Together with the next check this fixes the whole depth chain: a row without a parent is at 0,
  // and each child is one deeper than its parent, so a grandchild of a root must be at 2.
  EXPECT_EQ(Count(db,
                  "SELECT COUNT(*) FROM task_tree c JOIN task_tree p ON p.task_uuid = c.parent_task_uuid WHERE "
                  "c.depth != p.depth + 1"),
            0);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM task_tree WHERE parent_task_uuid IS NULL AND depth != 0"), 0);
  // Compares totals only: each row of task_tags needs a live counterpart in entity_tags, and
  // tombstoned edges there do not count.
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM entity_tags WHERE entity_type = 'task' AND deleted_at IS NULL"),
            Count(db, "SELECT COUNT(*) FROM task_tags"));
  // The stored counter must equal a fresh count over live tasks. A deleted task may keep its tag
  // rows, but they must not add to task_count.
  EXPECT_EQ(Count(db,
                  "SELECT COUNT(*) FROM tags g WHERE task_count != (SELECT COUNT(DISTINCT tt.task_uuid) FROM "
                  "task_tags tt JOIN tasks t ON t.uuid = tt.task_uuid WHERE tt.tag_uuid = g.uuid AND t.deleted_at IS "
                  "NULL)"),
            0);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM tasks WHERE hlc_ms = 0 OR sync_change_id = ''"), 0);
  // The bound tells seconds from milliseconds. A 2024 time in seconds, such as 1717977600, lies
  // far below it, while the same time in milliseconds, 1717977600000, lies above.
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM tasks WHERE created_at < 100000000000 OR updated_at < 100000000000"), 0);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM task_change_logs WHERE entity_type != 'task'"), 0);
}

// The two settings have to name the same root: one holds the bare uuid, the other the same uuid
// behind the "claimed:" prefix.
void ExpectClaimedInbox(Db& db, const std::string& root) {
  EXPECT_EQ(Text(db, "SELECT value FROM settings WHERE key = 'inbox_task_uuid'"), root);
  EXPECT_EQ(Text(db, "SELECT value FROM settings WHERE key = 'inbox_identity_source'"), "claimed:" + root);
}

// The parameter is the schema version the file has when the upgrade starts. Both cases begin with
// the same version-10 rows.
class IntegerKeyedFile : public ::testing::TestWithParam<int> {};

TEST_P(IntegerKeyedFile, ComesThroughWithItsDataConvertedAndRepaired) {
  // 480 minutes is UTC+8, the source of the 8 * 3600 in the expected dates below. The old offset
  // comes back when the test's scope ends, also after a failed ASSERT.
  AppOffset zone(480);
  TempDir dir;
  FixedClock clock;
  const auto ctx = clock.ctx();
  const std::string path = dir.file("vostrel.db");
  V10Data data;
  {
    auto db = BuildAt(ctx, path, 10);
    data = FillV10(*db);
    // The rows are written at 10 and then migrated, so here they get their uuid keys before the
    // upgrade. The output goes to a local Lines, which is why the line of migration 11 is missing
    // from up.lines in this case.
    if (GetParam() == 13) {
      Lines lines;
      // Despite its name this holds the coded steps up to 13; it is passed along with the limit so
      // the runner knows of no later ones.
      const auto none = StepsUpTo(13);
      ASSERT_TRUE(Migrate(ctx, *db, lines, 13, &none));
      ASSERT_EQ(*CurrentSchemaVersion(ctx, *db), 13);
    }
    ASSERT_TRUE(db->close());
  }
  Upgraded up;
  ASSERT_NO_FATAL_FAILURE(Upgrade(ctx, path, dir.file("keys/secrets.key"), up));
  Db& db = *up.db;

  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM tasks"), data.tasks);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM task_tree"), data.trees);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM tags"), data.tags);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM task_tags"), data.taskTags);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM task_emojis"), data.emojis);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM task_change_logs"), data.changeLogs) << "the change history travels";
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM task_comments"), data.comments);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM chat_history"), data.chats);
  EXPECT_EQ(Count(db,
                  "SELECT COUNT(*) FROM chat_history WHERE session_id = (SELECT id FROM chat_session WHERE "
                  "title = '历史会话')"),
            data.chats);
  ExpectRepairedTree(db);

  // The uuids are made during the migration and cannot be known beforehand. The title carries the
  // old integer id, so it is the link from an old row to its new key.
  auto uuidOf = [&](int oldID) {
    return Text(db, "SELECT uuid FROM tasks WHERE title = ?", {base::Sprintf("需求评审 %d", oldID)});
  };
  // NULLs the early layout allowed read as the column's empty value or default.
  EXPECT_EQ(Text(db, "SELECT description FROM tasks WHERE uuid = ?", {uuidOf(2)}), "");
  EXPECT_EQ(Count(db, "SELECT points_centi FROM tasks WHERE title = '需求评审 5'"), 10);
  EXPECT_EQ(Count(db,
                  "SELECT sort_order FROM task_tree WHERE task_uuid = (SELECT uuid FROM tasks WHERE title = "
                  "'需求评审 4')"),
            0);
  // Prerequisites, digits stored as text included, became dependency edges.
  auto edge = [&](int task) {
    return Text(db, "SELECT depends_on_uuid FROM task_dependencies WHERE task_uuid = ?", {uuidOf(task)});
  };
  EXPECT_EQ(edge(5), uuidOf(2));
  EXPECT_EQ(edge(6), uuidOf(3));
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM task_dependencies"), 2) << "names of no task give no edge";
  // Day dates in seconds on a UTC midnight moved to the app zone's midnight, then into milliseconds.
  EXPECT_EQ(Count(db, "SELECT start_date FROM tasks WHERE title = '需求评审 14'"), (1717977600 - 8 * 3600) * 1000LL);
  // 1718064000 is a UTC midnight. Less 28800 seconds it is 1718035200, midnight at UTC+8, stored
  // as 1718035200000. The LL factor keeps the product in 64 bits.
  EXPECT_EQ(Count(db, "SELECT due_date FROM tasks WHERE title = '需求评审 5'"), (1718064000 - 8 * 3600) * 1000LL);
  // One hour past UTC midnight is a real time of day, not a day date, so it is only scaled, to
  // 1718067600000, and not shifted.
  EXPECT_EQ(Count(db, "SELECT due_date FROM tasks WHERE title = '需求评审 11'"), (1718064000 + 3600) * 1000LL);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM tasks WHERE deleted_at IS NOT NULL"), 1);
  // Comments deleted in the old layout (every eighth task's) stay deleted.
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM task_comments WHERE deleted_at = " + std::to_string(kNow)), 204 / 8);
  EXPECT_EQ(Text(db, "SELECT value FROM settings WHERE key = 'max_task_depth'"), "6");
  EXPECT_EQ(Text(db, "SELECT value FROM settings WHERE key = 'theme'"), "dark");
  ExpectClaimedInbox(db, uuidOf(1));
  // The file of version 13 had its uuid keys already.
  EXPECT_EQ(HasLine(up.lines, "Applied migration 11 (UUID schema)"), GetParam() < 11);
  // Both starting versions lie below 18, so unlike migration 11 these two must show up in each
  // case.
  EXPECT_TRUE(HasLine(up.lines, "Applied migration 18 (task_tree depth 16)"));
  EXPECT_TRUE(HasLine(up.lines, "Applied migration 20 (remove task_tree depth CHECK)"));
}

// The name generator gives the cases the suffixes V10 and V13 instead of bare indexes, so a
// failure names the version.
INSTANTIATE_TEST_SUITE_P(Versions, IntegerKeyedFile, ::testing::Values(10, 13),
                         [](const auto& info) { return "V" + std::to_string(info.param); });

TEST(Version40File, ComesThroughWithNumbersDepthsRoutesPointsTimesAndStampsRepaired) {
  AppOffset zone(480);
  TempDir dir;
  FixedClock clock;
  const auto ctx = clock.ctx();
  const std::string path = dir.file("vostrel.db");
  V40Data data;
  {
    auto db = BuildAt(ctx, path, 40);
    data = FillV40(*db);
    ASSERT_TRUE(db->close());
  }
  Upgraded up;
  const std::string keyPath = dir.file("keys/secrets.key");
  ASSERT_NO_FATAL_FAILURE(Upgrade(ctx, path, keyPath, up));
  Db& db = *up.db;

  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM tasks"), data.tasks);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM task_tree"), data.trees);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM task_change_logs"), data.changeLogs);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM task_comments"), data.comments);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM task_drafts"), data.drafts);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM teammates"), data.teammates);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM chat_session"), 2);
  ExpectRepairedTree(db);

  auto number = [&](int n) { return Int(db, "SELECT display_id FROM task_tree WHERE task_uuid = ?", {TaskID(n)}); };
  // The lower row id keeps a shared number, the other gets the root's next.
  EXPECT_EQ(number(4), 3);
  // Numbers are counted per root, so 49 can be handed out again in another tree, as for T60 below.
  EXPECT_EQ(number(6), 49);
  EXPECT_EQ(number(57), 7);
  EXPECT_EQ(number(60), 49);
  // Which of the two gets 49 is left open. Were both given the same number, the set would shrink
  // to one element and the comparison would fail.
  EXPECT_EQ((std::set<int64_t>{number(140), number(141)}), (std::set<int64_t>{49, 50}));
  EXPECT_EQ(Int(db, "SELECT depth FROM task_tree WHERE task_uuid = ?", {TaskID(151)}), 3)
      << "a great-grandchild stored one level off";
  EXPECT_EQ(Text(db, "SELECT value FROM settings WHERE key = 'max_task_depth'"), "6");

  // Legacy prerequisites (not the self, empty or dangling ones) and links in descriptions.
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM task_dependencies"), 18);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM task_references"), 15);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM task_references WHERE referrer_uuid = referenced_uuid"), 0);
  EXPECT_TRUE(HasLine(up.lines, "Applied migration v42 (task_dependencies table, backfilled=18)"));
  EXPECT_TRUE(HasLine(up.lines, "Applied migration v59 (task_references table, backfilled=15)"));
  EXPECT_TRUE(HasLine(up.lines, "Applied migration v41 (display_id unique index, repaired=2)"));

  // Deleted rows stay deleted, whatever form their time had.
  EXPECT_EQ(Int(db, "SELECT deleted_at FROM tasks WHERE uuid = ?", {TaskID(200)}), 1717000000000);
  // This is 1 January 2024, 00:00 UTC, in milliseconds: a deletion time keeps its instant and does
  // not take the zone shift that day dates get.
  EXPECT_EQ(Int(db, "SELECT deleted_at FROM tasks WHERE uuid = ?", {TaskID(210)}), 1704067200000);
  EXPECT_EQ(Int(db, "SELECT deleted_at FROM tasks WHERE uuid = ?", {TaskID(220)}), kNow);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM tasks WHERE deleted_at IS NOT NULL"), 3);

  // Points in hundredths, times in milliseconds, day dates on the app zone's midnight.
  EXPECT_EQ(Count(db,
                  "SELECT COUNT(*) FROM tasks t WHERE points_centi != 25 AND NOT EXISTS (SELECT 1 FROM "
                  "task_tree c WHERE c.parent_task_uuid = t.uuid)"),
            0);
  EXPECT_EQ(Int(db, "SELECT start_date FROM tasks WHERE uuid = ?", {TaskID(7)}), (1717977600 - 8 * 3600) * 1000LL);

  // Roll-ups from the children: T2 has one done child (T5), T7 in progress
  // and T3, itself a parent, in progress: 4 × 25 points, a quarter done.
  EXPECT_EQ(Int(db, "SELECT points_centi FROM tasks WHERE uuid = ?", {TaskID(2)}), 100);
  // Of T2's 100 hundredths only the 25 of T5 are done, and 25 / 100 gives 0.25. The value is read
  // as text, so the comparison is exact.
  EXPECT_EQ(Text(db, "SELECT progress FROM tasks WHERE uuid = ?", {TaskID(2)}), "0.25");
  EXPECT_EQ(Int(db, "SELECT status FROM tasks WHERE uuid = ?", {TaskID(2)}), 1);
  // Every live parent below a root waits for upload with its roll-up stamped.
  EXPECT_EQ(Count(db,
                  "SELECT COUNT(*) FROM tasks t JOIN task_tree tt ON tt.task_uuid = t.uuid WHERE "
                  "tt.parent_task_uuid IS NOT NULL AND t.deleted_at IS NULL AND EXISTS (SELECT 1 FROM task_tree c "
                  "JOIN tasks ct ON ct.uuid = c.task_uuid WHERE c.parent_task_uuid = t.uuid AND ct.deleted_at IS "
                  "NULL) AND (t.sync_state != 1 OR json_extract(t.field_hlc, '$.completed_at_ms') IS NULL)"),
            0);
  ExpectClaimedInbox(db, data.roots[0]);

  // The assistant's old configuration became settings, its key sealed.
  EXPECT_EQ(Text(db, "SELECT value FROM settings WHERE key = 'ai.provider'"), "deepseek");
  EXPECT_EQ(Text(db, "SELECT value FROM settings WHERE key = 'ai.model'"), "deepseek-chat");
  const std::string sealed = Text(db, "SELECT value FROM settings WHERE key = 'ai.api_key'");
  EXPECT_TRUE(crypto::SecretBox::IsSealed(sealed)) << sealed;
  // A second box built from the same path can open the value only if the upgrade left its key on
  // disk there. Open takes the setting's name along with the sealed text.
  crypto::SecretBox box(keyPath);
  auto opened = box.Open("ai.api_key", sealed);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->value, "sk-old-secret");

  // The old file stays beside it, normalised, readable by its owner only;
  // the navigation log was rewritten there (log tables are not carried over).
  const std::string bak = PreRebuildBackupPath(path);
  EXPECT_EQ(ModeOf(bak), 0600u);
  EXPECT_EQ(ModeOf(path + ".v51-backup"), 0600u);
  // Opened read-only so that looking at the backup cannot change it.
  auto old = Db::Connect(bak, {.readOnly = true});
  ASSERT_TRUE(old);
  // The normalisation in place stops at 66; the later versions are reached by the rebuild, since
  // step 69 refuses a file that holds tasks.
  EXPECT_EQ(Int(**old, "SELECT MAX(version) FROM schema_migrations"), 66);
  EXPECT_EQ(Int(**old, "SELECT COUNT(*) FROM navigation_logs WHERE route = 'page-Ck2mP9xQvT4nR7sL'"), 2);
  EXPECT_EQ(Int(**old, "SELECT COUNT(*) FROM navigation_logs WHERE route = '/unknown'"), 1);
  // The old points column is gone from the backup too, so the change to hundredths happened before
  // the rows were copied over.
  EXPECT_EQ(Int(**old, "SELECT COUNT(*) FROM pragma_table_info('tasks') WHERE name = 'points'"), 0);
  int preMigration = 0;
  for (const auto& name : dir.names()) {
    // Adds 1 for each file name with this prefix. The other checks in the loop cover the whole
    // directory: no working file of the rebuild is left, and each backup, whatever its name, has
    // mode 0600.
    preMigration += name.starts_with("vostrel.db.bak-v40-");
    EXPECT_EQ(name.find(".rebuild"), std::string::npos) << name;
    if (name.find("backup") != std::string::npos || name.find(".bak") != std::string::npos) {
      EXPECT_EQ(ModeOf(dir.file(name)), 0600u) << name;
    }
  }
  EXPECT_EQ(preMigration, 1) << "the normalisation copied the untouched version-40 file first";
}

struct LateCase {
  int version;
  bool restamped;  // the version-67 repair had not run on this file yet
};

// The version picks the file to build, and the flag picks the stamps to expect from it.
class LateFile : public ::testing::TestWithParam<LateCase> {};

TEST_P(LateFile, IsRebuiltWithItsSyncStateAndChangeHistory) {
  AppOffset zone(480);
  TempDir dir;
  FixedClock clock;
  const auto ctx = clock.ctx();
  const std::string path = dir.file("vostrel.db");
  V66Data data;
  {
    auto db = BuildAt(ctx, path, GetParam().version);
    data = FillV66(*db);
    ASSERT_TRUE(db->close());
  }
  Upgraded up;
  ASSERT_NO_FATAL_FAILURE(Upgrade(ctx, path, dir.file("keys/secrets.key"), up));
  Db& db = *up.db;

  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM tasks"), data.tasks);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM task_change_logs"), data.changeLogs);
  // The fixture leaves one change log in three unpushed. Had the rebuild filled in a push time,
  // these changes would no longer count as waiting for upload.
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM task_change_logs WHERE pushed_at_ms = 0"), data.changeLogs / 3)
      << "unpushed change logs stay unpushed";
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM task_references"), data.references);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM task_dependencies"), data.dependencies);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM user_bindings"), 1);
  // Not a row count: the query yields the truth value of the comparison, 1 when both times were
  // taken from deleted_at.
  EXPECT_EQ(Count(db, "SELECT created_at = deleted_at AND updated_at = deleted_at FROM tag_tombstones"), 1);
  ExpectRepairedTree(db);
  // Teammates got the sync columns, stamped at 1 (both times were 0) and pending.
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM teammates WHERE hlc_ms = 1 AND sync_state = 1"), data.teammates);
  // The recorded inbox was a deleted root claimed here: the oldest live root takes over.
  ExpectClaimedInbox(db, TaskID(20));

  const int64_t laggingMs = Int(db, "SELECT hlc_ms FROM tasks WHERE uuid = ?", {data.laggingTask});
  const int64_t parentState = Int(db, "SELECT sync_state FROM tasks WHERE uuid = ?", {data.parentTask});
  // A file at 66 still has step 67 ahead of it, which moves the lagging stamp to kNow and marks
  // the parent as pending. Files at 67 and 68 have that step behind them, so the old values 1000
  // and 0 must come through unchanged.
  if (GetParam().restamped) {
    EXPECT_EQ(laggingMs, kNow) << "restamped past its field stamp";
    EXPECT_EQ(parentState, 1);
  } else {
    EXPECT_EQ(laggingMs, 1000);
    EXPECT_EQ(parentState, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, LateFile,
                         ::testing::Values(LateCase{66, true}, LateCase{67, false}, LateCase{68, false}),
                         [](const auto& info) { return "V" + std::to_string(info.param.version); });

TEST(Version69, RefusesAMigratedFileThatHoldsDataUnlessItIsRebuilt) {
  TempDir dir;
  FixedClock clock;
  const auto ctx = clock.ctx();
  auto db = BuildAt(ctx, dir.file("vostrel.db"), 40);
  const V40Data data = FillV40(*db);
  Lines lines;
  // Stops short of 67 on purpose, so the next call has steps that succeed before it meets the one
  // that refuses.
  ASSERT_TRUE(Migrate(ctx, *db, lines, 66));
  ASSERT_EQ(*CurrentSchemaVersion(ctx, *db), 66);

  auto st = Migrate(ctx, *db, lines);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            base::Sprintf("V69 拒绝执行：tasks 还有 %d 行数据。带数据的库必须走整库重建（rebuild），"
                          "不能直接跑目标 DDL 迁移",
                          data.tasks));
  // Steps 67 and 68 stay applied and only 69 is turned down. The row count below shows that the
  // refusal comes before any task is removed.
  EXPECT_EQ(*CurrentSchemaVersion(ctx, *db), 68);
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM tasks"), data.tasks);
}

// Every coded step run a second time over a file the first pass brought up
// to date changes nothing; only the steps that print on every pass print.
class SecondPass : public ::testing::TestWithParam<int> {};

TEST_P(SecondPass, ChangesNothing) {
  AppOffset zone(480);
  TempDir dir;
  FixedClock clock;
  const auto ctx = clock.ctx();
  const std::string path = dir.file("vostrel.db");
  auto db = BuildFilled(ctx, path, GetParam());
  Lines first;
  // Brings the fixture to 66, the version at which the rebuild also leaves the normalised old
  // file.
  ASSERT_TRUE(Migrate(ctx, *db, first, 66));

  Lines again;
  // The steps are called directly, not through the runner, so nothing skips those already
  // recorded, and the printer has to reach them through the context.
  const base::Ctx stepCtx = WithMigrationPrinter(ctx, again.printer());
  for (const auto& step : codedMigrationSteps()) {
    // Taken anew before each step, so a difference is pinned on the step that made it and not on
    // the pass as a whole.
    const std::string before = Dump(*db);
    auto st = step.run(stepCtx, *db);
    ASSERT_TRUE(st) << step.version << ": " << st.error().message();
    EXPECT_EQ(Dump(*db), before) << "step " << step.version;
  }
  std::set<std::string> versions;
  for (const auto& l : again.lines) {
    auto open = l.find("migration ");
    ASSERT_NE(open, std::string::npos) << l;
    // Ten is the length of "migration ". Lines come with and without a "v" before the number:
    // "migration v42 (..." and "migration 42 (..." both yield "42".
    std::string rest = l.substr(open + 10);
    if (rest.starts_with("v")) rest = rest.substr(1);
    versions.insert(rest.substr(0, rest.find_first_not_of("0123456789")));
  }
  EXPECT_EQ(versions, (std::set<std::string>{"19", "31", "36", "37", "38", "39", "54", "55", "56", "60", "61", "63",
                                             "64", "65", "66", "68"}));
  // The set hides repeats, so the equal sizes add that each of these steps prints exactly one
  // line.
  EXPECT_EQ(again.lines.size(), versions.size());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SecondPass, ::testing::Values(10, 13, 40, 66),
                         [](const auto& info) { return "V" + std::to_string(info.param); });

}  // namespace
}  // namespace vostrel::sqlite::history
