// The live database's raw reads for merge planning.
#include <gtest/gtest.h>

#include "core/repository/sqlite/offline/online_reader.h"
#include "tests/core/repository/sqlite/db_fixture.h"

namespace vostrel::sqlite {
namespace {

using testing::DbFixture;
using testing::MustExec;

// Checks that the reader returns stored rows as they are, deleted ones included where merging
// needs them, and that its generic row reads accept only certain tables.
class OnlineReaderTest : public DbFixture {
 protected:
  // The base SetUp has to run first, because the reader is built on the fixture's database.
  void SetUp() override {
    DbFixture::SetUp();
    reader = std::make_unique<OnlineReader>(db);
    // Four tasks with distinct roles: root is a parent, a is a live child, gone is deleted at 99,
    // and bare gets no tree row below.
    MustExec(*db,
             "INSERT INTO tasks (uuid, title, created_at, updated_at, deleted_at, sync_state) VALUES "
             "('root', 'R', 10, 10, NULL, 0), ('a', 'A', 11, 11, NULL, 1), ('gone', 'G', 12, 12, 99, 0), "
             "('bare', '', 13, 13, NULL, 0)");
    // The deleted child has the highest sort order (9) and display number (2), so a read that
    // skipped deleted tasks would give visibly different results.
    MustExec(*db,
             "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, sort_order, display_id) "
             "VALUES ('root', 'root', 'root', NULL, 0, 1, NULL), ('a', 'a', 'root', 'root', 1, 5, 1), "
             "('gone', 'gone', 'root', 'root', 1, 9, 2)");
  }
  std::unique_ptr<OnlineReader> reader;
};

TEST_F(OnlineReaderTest, TasksTreeAndNumbers) {
  auto exists = reader->TaskExists(ctx, "gone");
  ASSERT_TRUE(exists.has_value());
  EXPECT_TRUE(*exists) << "a deleted task exists";
  auto row = reader->TaskRow(ctx, "gone");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->at("deleted_at"), model::DbValue{int64_t{99}});
  auto missing = reader->TaskRow(ctx, "nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "task not found: nope");

  auto ids = reader->DisplayIDs(ctx, "root");
  ASSERT_TRUE(ids.has_value());
  // Sorted so that the comparison does not depend on the order in which the reader returns the
  // numbers.
  std::sort(ids->begin(), ids->end());
  EXPECT_EQ(*ids, (std::vector<int64_t>{1, 2})) << "the deleted task's number counts, the root's NULL does not";
  // Children of root have orders 5 and 9, and the deleted one's 9 wins.
  EXPECT_EQ(reader->MaxSortOrder(ctx, "root").value_or(-1), 9);
  // A task without children gives 0. A failed read would show as -1, so the two cannot be
  // confused.
  EXPECT_EQ(reader->MaxSortOrder(ctx, "a").value_or(-1), 0);

  auto live = reader->LiveTasks(ctx);
  ASSERT_TRUE(live.has_value());
  // Indexed by uuid because the order of the list is not part of this check. Reading a missing key
  // with [] would insert an empty task, hence the contains checks before bare is read.
  std::map<std::string, domain::LiveTask> byUUID;
  for (auto& t : *live) byUUID[t.UUID] = t;
  EXPECT_FALSE(byUUID.contains("gone"));
  ASSERT_TRUE(byUUID.contains("bare"));
  EXPECT_EQ(byUUID["bare"].RootUUID, "bare") << "no tree row: its own root";
  EXPECT_EQ(byUUID["bare"].ParentUUID, "");
  EXPECT_EQ(byUUID["bare"].Title, "");
  EXPECT_EQ(byUUID["a"].ParentUUID, "root");
  EXPECT_EQ(byUUID["a"].SortOrder, 5);
  EXPECT_EQ(byUUID["a"].DisplayID, 1);
  EXPECT_EQ(byUUID["a"].SyncState, 1);
  EXPECT_EQ(byUUID["a"].CreatedAt, 11);
}

// Lookups that may find nothing return a pair whose second part says whether a row was found,
// which keeps "absent" apart from "present but empty" and from an error.
TEST_F(OnlineReaderTest, SettingsTagsAndWhitelistedRows) {
  MustExec(*db, "INSERT INTO settings (key, value, updated_at) VALUES ('empty_one', '', 1)");
  auto empty = reader->Setting(ctx, "empty_one");
  ASSERT_TRUE(empty.has_value());
  // A setting stored as empty text is found; the flag, not the text, tells it from a missing key.
  EXPECT_EQ(*empty, (std::pair<std::string, bool>("", true)));
  auto absent = reader->Setting(ctx, "no_such_key");
  ASSERT_TRUE(absent.has_value());
  EXPECT_FALSE(absent->second);
  auto keys = reader->SettingKeys(ctx);
  ASSERT_TRUE(keys.has_value());
  EXPECT_TRUE(keys->contains("empty_one"));

  MustExec(*db, "INSERT INTO tags (uuid, name, created_at, updated_at, deleted_at) VALUES ('tg', '工作', 1, 1, 5)");
  auto tag = reader->TagUUIDByName(ctx, "工作");
  ASSERT_TRUE(tag.has_value());
  EXPECT_EQ(*tag, (std::pair<std::string, bool>("tg", true))) << "a deleted tag is found too";

  MustExec(*db, "INSERT INTO task_emojis (task_uuid, emoji, sort_order) VALUES ('a', '🔥', 3)");
  auto emoji = reader->RowBy(ctx, "task_emojis", {{"task_uuid", "a"}, {"emoji", "🔥"}});
  ASSERT_TRUE(emoji.has_value()) << emoji.error().message();
  ASSERT_TRUE(emoji->second);
  EXPECT_EQ(emoji->first.at("sort_order"), model::DbValue{int64_t{3}});
  // No matching row in a permitted table is a success with a false flag, unlike the refused table
  // below, which is an error.
  auto none = reader->RowBy(ctx, "task_drafts", {{"task_uuid", "a"}});
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->second);

  auto refused = reader->RowBy(ctx, "tasks", {{"uuid", "a"}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "RowBy 不允许查表 \"tasks\"");
  // RowBy and ChildRows each refuse a table by name, with an error that quotes it.
  auto child = reader->ChildRows(ctx, "settings");
  ASSERT_FALSE(child.has_value());
  EXPECT_EQ(child.error().message(), "ChildRows: 表 \"settings\" 不在白名单");
  auto rows = reader->ChildRows(ctx, "task_emojis");
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(rows->size(), 1u);

  // An unknown table has an empty column list and is not an error, so callers must check for
  // emptiness.
  auto cols = reader->TableColumns(ctx, "no_such_table");
  ASSERT_TRUE(cols.has_value());
  EXPECT_TRUE(cols->empty());
}

}  // namespace
}  // namespace vostrel::sqlite
