// Deletions stamped inside the caller's transaction.
#include <gtest/gtest.h>

#include "core/repository/sqlite/offline/deletion_stamp.h"
#include "tests/core/repository/sqlite/db_fixture.h"

namespace vostrel::sqlite {
namespace {

using testing::Count;
using testing::DbFixture;
using testing::MustExec;

class DeletionStampTest : public DbFixture {
 protected:
  // An error returned by fn rolls the whole transaction back; the tests below rely on that when
  // they look at rows after a failure.
  base::Status inTx(const std::function<base::Status(Tx&)>& fn) { return db->transaction(ctx, fn); }
  // Hides the fixture's text(). A failed query comes back as its message in angle brackets, so it
  // shows up in the comparison that uses it and is not reported on its own.
  std::string text(const std::string& sql) {
    auto v = db->scalar<std::string>(ctx, sql);
    return v ? *v : "<" + v.error().message() + ">";
  }
};

TEST_F(DeletionStampTest, EmptyListsTouchNothing) {
  // Making a stamp needs the node id and would store it again. With the row removed first, its
  // absence at the end shows that none of the four calls got as far as a stamp.
  MustExec(*db, "DELETE FROM settings WHERE key = 'sync_node_id'");
  ASSERT_TRUE(inTx([&](Tx& tx) -> base::Status {
                if (auto s = stampDeletionTx(ctx, tx, {}, now()); !s) return s;
                if (auto s = StampDependencyDeletionTx(ctx, tx, {}, now()); !s) return s;
                if (auto s = StampCommentDeletionTx(ctx, tx, {}); !s) return s;
                return StampTagDeletionTx(ctx, tx, {}, now());
              }).has_value());
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM settings WHERE key = 'sync_node_id'"), 0);
}

TEST_F(DeletionStampTest, TaskDeletionStampsAboveEveryStoredStamp) {
  MustExec(*db, "DELETE FROM settings WHERE key = 'sync_node_id'");
  // The stored stamp lies ahead of the wall clock: the new one follows it.
  const int64_t ahead = now() + 60000;
  MustExec(*db,
           "INSERT INTO tasks (uuid, title, created_at, updated_at, field_hlc, hlc_ms, hlc_counter) VALUES "
           "('a', 'A', 1, 1, '{\"title\":\"5.0.x\"}', 5, 0), ('b', 'B', 1, 1, '', 0, 0), "
           "('bad', 'C', 1, 1, 'not json', 0, 0)");
  // The highest stamp sits on a comment, not on a task, so a search through tasks alone would miss
  // it and produce a stamp that is too low.
  MustExec(*db,
           "INSERT INTO task_comments (uuid, task_uuid, content, created_at, updated_at, hlc_ms, hlc_counter) "
           "VALUES ('c', 'a', 'x', 1, 1, ?, 3)",
           {ahead});
  ASSERT_TRUE(inTx([&](Tx& tx) { return stampDeletionTx(ctx, tx, {"a", "b"}, now()); }).has_value());
  const std::string node = text("SELECT value FROM settings WHERE key = 'sync_node_id'");
  EXPECT_EQ(node.size(), 8u);
  // The form is time, counter, node. The stored pair (ahead, 3) is later than now(), so the time
  // part stays at ahead and the counter goes from 3 to 4.
  const std::string stamp = std::to_string(ahead) + ".4." + node;
  // The stamp of title is kept and the deletion is added beside it; replacing the whole object
  // would lose when the title last changed.
  EXPECT_EQ(text("SELECT field_hlc FROM tasks WHERE uuid = 'a'"),
            "{\"deleted_at_ms\":\"" + stamp + "\",\"title\":\"5.0.x\"}");
  EXPECT_EQ(text("SELECT field_hlc FROM tasks WHERE uuid = 'b'"), "{\"deleted_at_ms\":\"" + stamp + "\"}");
  // Both tasks of one call share a single stamp, while deleted_at takes the time passed in, not
  // the later time inside the stamp.
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM tasks WHERE deleted_at = " + std::to_string(now()) +
                           " AND sync_state = 1 AND hlc_ms = " + std::to_string(ahead) + " AND hlc_counter = 4"),
            2);
  // The stamp is shared but the change ids are not: each row gets its own.
  EXPECT_NE(text("SELECT sync_change_id FROM tasks WHERE uuid = 'a'"),
            text("SELECT sync_change_id FROM tasks WHERE uuid = 'b'"));

  // No time brings the task back, still stamped for upload.
  ASSERT_TRUE(inTx([&](Tx& tx) { return stampDeletionTx(ctx, tx, {"a"}, std::nullopt); }).has_value());
  // The highest stamp is now (ahead, 4), so bringing the task back takes counter 5. The node id
  // must be the one made by the first call.
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM tasks WHERE uuid = 'a' AND deleted_at IS NULL AND hlc_counter = 5"), 1);
  EXPECT_EQ(text("SELECT value FROM settings WHERE key = 'sync_node_id'"), node);

  struct Case {
    std::string uuid;
    std::string want;
  };
  // An unknown uuid fails on the read and a field_hlc that is not JSON fails on the parse. Only
  // the start of each message is compared, as more text may follow it.
  for (const Case& tc : {Case{"nope", "read field_hlc nope: "}, Case{"bad", "parse field_hlc \"not json\": "}}) {
    auto s = inTx([&](Tx& tx) { return stampDeletionTx(ctx, tx, {tc.uuid}, now()); });
    ASSERT_FALSE(s.has_value()) << tc.uuid;
    EXPECT_TRUE(s.error().message().starts_with(tc.want)) << s.error().message();
  }
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM tasks WHERE uuid = 'bad' AND deleted_at IS NULL"), 1) << "rolled back";
}

TEST_F(DeletionStampTest, PlainDeletionNeedsItsRow) {
  MustExec(*db, "INSERT INTO tasks (uuid, title, created_at, updated_at) VALUES ('a', 'A', 1, 1)");
  ASSERT_TRUE(inTx([&](Tx& tx) { return SetDeletionTx(ctx, tx, {"a"}, 77); }).has_value());
  // The plain variant writes the time exactly as given and leaves sync_state at 0, so this
  // deletion is not marked for upload.
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM tasks WHERE uuid = 'a' AND deleted_at = 77 AND sync_state = 0"), 1);
  auto s = inTx([&](Tx& tx) { return SetDeletionTx(ctx, tx, {"a", "nope"}, std::nullopt); });
  ASSERT_FALSE(s.has_value());
  // The message says that 0 rows were updated and that the plan is out of step with the live
  // database.
  EXPECT_EQ(s.error().message(), "set deletion nope：更新了 0 行（计划与在线库脱节）");
  // The failure on "nope" also undoes the clearing of "a" from the same call, so 77 is still
  // there.
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM tasks WHERE uuid = 'a' AND deleted_at = 77"), 1);
}

TEST_F(DeletionStampTest, DependenciesCommentsAndTags) {
  MustExec(*db,
           "INSERT INTO task_dependencies (uuid, task_uuid, depends_on_uuid, created_at, updated_at, deleted_at_ms, "
           "sync_state, sync_block_reason) VALUES ('d1', 'a', 'b', 1, 1, NULL, 0, ''), "
           "('d2', 'b', 'c', 1, 1, 50, 0, ''), ('d3', 'c', 'e', 1, 1, NULL, 2, 'cycle')");
  // Only already-deleted edges: nothing changes, the blocked edge stays blocked.
  ASSERT_TRUE(inTx([&](Tx& tx) { return StampDependencyDeletionTx(ctx, tx, {{"d2", "", ""}}, now()); }).has_value());
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM task_dependencies WHERE uuid = 'd3' AND sync_state = 2"), 1);
  // d1 is a live edge, so this call does change something, and then d3 is released as well
  // although it is not in the list: its state goes from 2 to 1 and its reason is cleared. Removing
  // an edge can open the cycle that blocked another.
  ASSERT_TRUE(inTx([&](Tx& tx) { return StampDependencyDeletionTx(ctx, tx, {{"d1", "", ""}}, now()); }).has_value());
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM task_dependencies WHERE uuid = 'd1' AND deleted_at_ms = " +
                           std::to_string(now()) + " AND sync_state = 1 AND hlc_ms > 0"),
            1);
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM task_dependencies WHERE uuid = 'd3' AND sync_state = 1 AND "
                       "sync_block_reason = ''"),
            1);

  MustExec(*db,
           "INSERT INTO task_comments (uuid, task_uuid, content, created_at, updated_at, deleted_at) VALUES "
           "('live', 'a', 'x', 1, 1, NULL), ('old', 'a', 'y', 1, 1, 5)");
  // No time is passed here, yet deleted_at must equal now(). The comment deleted earlier keeps its
  // time 5 and state 0: deleting again must not move the first deletion or send it out anew.
  ASSERT_TRUE(inTx([&](Tx& tx) { return StampCommentDeletionTx(ctx, tx, {"live", "old"}); }).has_value());
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM task_comments WHERE uuid = 'live' AND deleted_at = " +
                           std::to_string(now()) + " AND sync_state = 1"),
            1);
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM task_comments WHERE uuid = 'old' AND deleted_at = 5 AND sync_state = 0"),
            1);

  // The tag's own stamp, one second ahead with counter 7, is the highest in the database; the
  // stamps made above lie at now(). The tombstone must therefore carry the same time with counter
  // 8.
  MustExec(*db,
           "INSERT INTO tags (uuid, name, color, created_at, updated_at, hlc_ms, hlc_counter) VALUES "
           "('tg', '家', '#f00', 1, 1, ?, 7)",
           {now() + 1000});
  MustExec(*db, "INSERT INTO task_tags (task_uuid, tag_uuid, created_at) VALUES ('a', 'tg', 1)");
  // A tombstone for this uuid already exists, so the deletion has to overwrite its name, colour
  // and stamp and not fail on the duplicate.
  MustExec(*db, "INSERT INTO tag_tombstones (uuid, name, deleted_at, hlc_ms) VALUES ('tg', 'old', 1, 1)");
  // Unlike with tasks, an unknown uuid is passed over without an error.
  ASSERT_TRUE(inTx([&](Tx& tx) { return StampTagDeletionTx(ctx, tx, {"tg", "nope"}, now()); }).has_value());
  // Tags are really removed, together with their links to tasks; the tombstone is what remains to
  // carry the deletion.
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM tags WHERE uuid = 'tg'"), 0);
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM task_tags WHERE tag_uuid = 'tg'"), 0);
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM tag_tombstones WHERE uuid = 'tg' AND name = '家' AND color = '#f00' AND "
                       "sync_state = 1 AND hlc_ms = " +
                           std::to_string(now() + 1000) + " AND hlc_counter = 8"),
            1);
}

}  // namespace
}  // namespace vostrel::sqlite
