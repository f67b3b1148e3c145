// Applying pulled tasks: the row, comments of a deleted task, tags, and a
// pulled display number that another local task holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/domain/hlc.h"
#include "core/repository/errors.h"
#include "tests/core/repository/sqlite/task/fixture.h"

namespace vostrel::sqlite::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Bundles from pulled() name R as parent and root, so R is in place before each test. TagUUIDs is
// left unset there, which means the bundle says nothing about tags, and not that the task has
// none.
class ApplyRemoteTaskTest : public TaskRepoTest {
 protected:
  // A pulled bundle of a task under root R at depth 1.
  domain::SyncTaskBundle pulled(std::string uuid, std::optional<int64_t> number) {
    domain::SyncTaskBundle b;
    b.Task.UUID = uuid;
    b.Task.Title = "pulled " + uuid;
    b.Task.PointsCenti = 10;
    b.Task.CreatedAt = 1;
    b.Task.UpdatedAt = 2;
    b.Tree.TaskUUID = uuid;
    b.Tree.RootTaskUUID = "R";
    b.Tree.ParentTaskUUID = "R";
    b.Tree.Depth = 1;
    b.Tree.DisplayID = number;
    // The row stamp is deliberately older than the title's field stamp, so a test can tell which
    // one was stored. The status stamp cannot be parsed and must not stop the bundle from being
    // applied.
    b.Meta.HLC = {now() - 1000, 0, "srv"};
    b.Meta.FieldHLC = {{"title", std::to_string(now() - 500) + ".2.srv"}, {"status", "garbage"}};
    b.Meta.ChangeID = "bundle-cid";
    return b;
  }
  void addTag(std::string_view uuid) {
    exec("INSERT INTO tags (uuid, name, created_at, updated_at) VALUES (?, ?, 1, 1)", {uuid, uuid});
  }
  // A tag edge lives in two tables, and both are filled as for an existing link. The edge stamp is
  // a low 1, so a later stamp from a pulled bundle is recognisable.
  void tagTask(std::string_view task, std::string_view tag) {
    exec("INSERT INTO task_tags (task_uuid, tag_uuid, created_at) VALUES (?, ?, 1)", {task, tag});
    exec("INSERT INTO entity_tags (entity_type, entity_uuid, tag_uuid, hlc_ms, created_at, updated_at) "
         "VALUES ('task', ?, ?, 1, 1, 1)",
         {task, tag});  // the file's triggers count the edge
  }
  void SetUp() override {
    TaskRepoTest::SetUp();
    add(aTask("R"));
  }
};

TEST_F(ApplyRemoteTaskTest, ANewTaskIsInsertedSyncedUnderTheLatestParsableStamp) {
  Must(repo_->ApplyRemoteTask(ctx(), pulled("N", 3)));
  const OwnedRow r =
      row("SELECT sync_state, sync_change_id, hlc_ms, hlc_counter, title FROM tasks WHERE uuid = 'N'");
  EXPECT_EQ(r.int64(0), 0);
  EXPECT_EQ(r.text(1), "bundle-cid");
  // The bundle carries now - 1000 for the row and now - 500 with counter 2 for the title; the
  // later one becomes the stamp of the stored row.
  EXPECT_EQ(r.int64(2), now() - 500) << "the title stamp is the latest; the garbage one is ignored";
  EXPECT_EQ(r.int64(3), 2);
  EXPECT_EQ(r.text(4), "pulled N");
  EXPECT_EQ(integer("SELECT display_id FROM task_tree WHERE task_uuid = 'N'"), 3);
  EXPECT_EQ(logs_->with("task_repo apply remote task parse field hlc failed").size(), 1u);

  // The same task again, from a pending local row: the state and change id stay.
  exec("UPDATE tasks SET sync_state = 1, sync_change_id = 'local' WHERE uuid = 'N'");
  // The clock has not moved, so this bundle has the same stamps as the first. Were the state reset
  // here, the local change would never be pushed.
  Must(repo_->ApplyRemoteTask(ctx(), pulled("N", 3)));
  EXPECT_EQ(text("SELECT sync_change_id FROM tasks WHERE uuid = 'N'"), "local");
  EXPECT_EQ(integer("SELECT sync_state FROM tasks WHERE uuid = 'N'"), 1);
}

// Three tasks hold a number that a pulled task brings along, and each gives way by its own state.
// One waiting to be pushed moves to the smallest free number, one that was never stamped loses its
// number and becomes pending, and a synced and stamped one moves as well and is logged.
TEST_F(ApplyRemoteTaskTest, APulledNumberIsFreedByItsHolder) {
  add(aTask("pend").under("R", "R", 1).numbered(5).pending());
  add(aTask("legacy").under("R", "R", 1).numbered(6));  // synced, never stamped
  add(aTask("clean").under("R", "R", 1).numbered(7).stamped(10, 0, "n", R"({"title":"10.0.n"})"));
  exec("UPDATE tasks SET sync_change_id = 'seeded-once' WHERE uuid = 'legacy'");
  // Written directly so that the field stamp exists while the row itself stays without a stamp;
  // the test later checks that this text is unchanged.
  exec("UPDATE tasks SET field_hlc = '{\"title\":\"9.0.\"}' WHERE uuid = 'legacy'");

  Must(repo_->ApplyRemoteTask(ctx(), pulled("P5", 5)));
  const OwnedRow p = row("SELECT display_id, did_offline FROM task_tree WHERE task_uuid = 'pend'");
  // 5, 6 and 7 are taken at this point, so 1 is the first gap.
  EXPECT_EQ(p.int64(0), 1) << "the smallest free number";
  EXPECT_EQ(p.int64(1), 1);
  EXPECT_EQ(integer("SELECT display_id FROM task_tree WHERE task_uuid = 'P5'"), 5);

  Must(repo_->ApplyRemoteTask(ctx(), pulled("P6", 6)));
  const OwnedRow l = row(
      "SELECT tt.display_id, t.sync_state, t.hlc_ms, t.hlc_node, t.sync_change_id, t.field_hlc FROM tasks t "
      "JOIN task_tree tt ON tt.task_uuid = t.uuid WHERE t.uuid = 'legacy'");
  // The number is cleared and not replaced, and the row is marked pending with a fresh stamp and
  // change id.
  EXPECT_TRUE(l.isNull(0));
  EXPECT_EQ(l.int64(1), 1);
  EXPECT_GT(l.int64(2), 0) << "a row stamp the push accepts";
  EXPECT_EQ(l.text(3).size(), 8u);
  EXPECT_NE(l.text(4), "seeded-once") << "a new change id: the old one is the server's already";
  EXPECT_EQ(l.text(5), "{\"title\":\"9.0.\"}") << "field stamps stay";

  Must(repo_->ApplyRemoteTask(ctx(), pulled("P7", 7)));
  const OwnedRow c = row("SELECT display_id, did_offline FROM task_tree WHERE task_uuid = 'clean'");
  // 1 went to the first task that gave way, so the next free number is 2.
  EXPECT_EQ(c.int64(0), 2);
  EXPECT_EQ(c.int64(1), 1);
  EXPECT_EQ(logs_->with("task_repo apply remote task moved clean occupant display id").size(), 1u);
}

// A root does not give up its number as other holders do. The whole bundle is refused, and the tag
// it carries shows that no part of it is left behind.
TEST_F(ApplyRemoteTaskTest, ANumberHeldByARootIsRefusedWithoutATrace) {
  exec("UPDATE task_tree SET display_id = 4 WHERE task_uuid = 'R'");
  auto b = pulled("X", 4);
  b.TagUUIDs = std::vector<std::string>{"g1"};
  addTag("g1");
  auto r = repo_->ApplyRemoteTask(ctx(), b);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(repository::ErrRemoteDisplayConflict));
  EXPECT_THAT(r.error().message(), HasSubstr("root=R display_id=4 占用者是根行=R 远端行=X"));
  // The task and both tag tables are checked, since a partly applied bundle would leave rows in
  // one of them.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE uuid = 'X'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tags"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM entity_tags"), 0);
}

TEST_F(ApplyRemoteTaskTest, AnAbsentTagListLeavesTagsAloneAndAnEmptyOneRemovesThem) {
  addTag("g1");
  addTag("g2");
  Must(repo_->ApplyRemoteTask(ctx(), pulled("T", std::nullopt)));
  tagTask("T", "g1");
  tagTask("T", "g2");

  // An unset list leaves both edges and the tag counts as they were. This differs from the empty
  // list further down, which removes every tag.
  Must(repo_->ApplyRemoteTask(ctx(), pulled("T", std::nullopt)));  // TagUUIDs absent
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tags WHERE task_uuid = 'T'"), 2);
  EXPECT_EQ(integer("SELECT task_count FROM tags WHERE uuid = 'g1'"), 1);

  auto b = pulled("T", std::nullopt);
  // The blank entry is ignored and the repeated one counts once, so g2 stays as a single edge and
  // g1 loses its own.
  b.TagUUIDs = std::vector<std::string>{"g2", "", "g2"};
  b.Meta.FieldHLC["tag_uuids"] = "77.0.srv";
  Must(repo_->ApplyRemoteTask(ctx(), b));
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tags WHERE task_uuid = 'T'"), 1);
  EXPECT_EQ(integer("SELECT task_count FROM tags WHERE uuid = 'g1'"), 0);
  // The existing edge had stamp 1 and now carries the bundle's tag_uuids stamp.
  EXPECT_EQ(integer("SELECT hlc_ms FROM entity_tags WHERE tag_uuid = 'g2' AND deleted_at IS NULL"), 77);

  b.TagUUIDs = std::vector<std::string>{};
  Must(repo_->ApplyRemoteTask(ctx(), b));
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tags WHERE task_uuid = 'T'"), 0);
  // Looks at live edges only, so an edge that is kept but marked deleted passes.
  EXPECT_EQ(count("SELECT COUNT(*) FROM entity_tags WHERE entity_uuid = 'T' AND deleted_at IS NULL"), 0);
  EXPECT_EQ(integer("SELECT task_count FROM tags WHERE uuid = 'g2'"), 0);
}

TEST_F(ApplyRemoteTaskTest, APulledDeletionTakesTheLiveCommentsOnce) {
  Must(repo_->ApplyRemoteTask(ctx(), pulled("T", std::nullopt)));
  for (const char* c : {"c1", "c2", "c3"})
    exec("INSERT INTO task_comments (uuid, task_uuid, content, created_at, updated_at) VALUES (?, 'T', 'x', 1, 1)",
         {c});
  // Deleted earlier and with its own change id, which must survive: the cascade takes live
  // comments alone.
  exec("INSERT INTO task_comments (uuid, task_uuid, content, created_at, updated_at, deleted_at, sync_change_id) "
       "VALUES ('old', 'T', 'x', 1, 1, 5, 'kept')");
  // Names the same T but has another entity type, so deleting the task must not take it along.
  exec("INSERT INTO task_comments (uuid, entity_type, task_uuid, content, created_at, updated_at) "
       "VALUES ('mate', 'teammate', 'T', 'x', 1, 1)");
  auto b = pulled("T", std::nullopt);
  b.Task.DeletedAt = model::NullUnixTime::FromMillis(now());
  Must(repo_->ApplyRemoteTask(ctx(), b));
  // The comments take the task's deletion time and the bundle's row stamp, now - 1000, and not the
  // later title stamp. They are marked pending, so their deletion is pushed in turn.
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_comments WHERE deleted_at = " + std::to_string(now()) +
                  " AND sync_state = 1 AND hlc_ms = " + std::to_string(b.Meta.HLC.MS)),
            3);
  // Each comment needs a change id of its own, because a push is confirmed per comment by that id.
  EXPECT_EQ(count("SELECT COUNT(DISTINCT sync_change_id) FROM task_comments WHERE sync_state = 1"), 3);
  EXPECT_EQ(text("SELECT sync_change_id FROM task_comments WHERE uuid = 'old'"), "kept");
  EXPECT_TRUE(row("SELECT deleted_at FROM task_comments WHERE uuid = 'mate'").isNull(0));

  exec("UPDATE task_comments SET sync_state = 0");
  exec("UPDATE task_comments SET deleted_at = NULL WHERE uuid = 'c1'");  // revived locally
  // The same deletion arrives again. Only the step from live to deleted takes the comments along,
  // so the revived c1 stays live.
  Must(repo_->ApplyRemoteTask(ctx(), b));
  EXPECT_TRUE(row("SELECT deleted_at FROM task_comments WHERE uuid = 'c1'").isNull(0))
      << "a task deleted here already does not cascade again";
}

}  // namespace
}  // namespace vostrel::sqlite::testing
