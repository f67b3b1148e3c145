// Tag counts against a full recount after every kind of write that moves them:
// the repositories' own writes, pulled rows in any order, and writes of a
// build that knows nothing of the counts.
#include <gtest/gtest.h>

#include <functional>

#include "core/repository/sqlite/tag/entity_tag_repo.h"
#include "core/repository/sqlite/tag/tag_repo.h"
#include "core/repository/sqlite/tag/tag_set.h"
#include "tests/core/repository/sqlite/task/fixture.h"

namespace vostrel::sqlite::testing {
namespace {

// Starts from a root task R and three tags with no edges, and judges the stored counts by a
// recount made in plain SQL. Tags go by short keys in tag_, which maps them to the uuids CreateTag
// gave out, so a key still finds its tag after a rename.
class TagCountsTest : public TaskRepoTest {
 protected:
  void SetUp() override {
    TaskRepoTest::SetUp();
    add(aTask("R"));
    tags_ = std::make_shared<TagRepo>(db_);
    edges_ = std::make_shared<EntityTagRepo>(db_, tags_);
    for (const char* n : {"a", "b", "c"}) tag_[n] = Must(tags_->CreateTag(ctx(), n, "")).UUID;
  }
  // edges_ was built over tags_, and both over db_, so they are released in that order before the
  // base fixture tears down.
  void TearDown() override {
    edges_.reset();
    tags_.reset();
    TaskRepoTest::TearDown();
  }

  // A pulled task under R carrying the named tags, stamped after everything before it.
  domain::SyncTaskBundle pulled(const std::string& uuid, const std::vector<std::string>& names, bool deleted = false) {
    // The clock moves before the stamps are taken. Without it, two bundles for one task would
    // carry equal stamps and the second would not be the newer.
    advance(10);
    domain::SyncTaskBundle b;
    b.Task.UUID = uuid;
    b.Task.Title = "pulled " + uuid;
    b.Task.CreatedAt = 1;
    b.Task.UpdatedAt = 2;
    if (deleted) b.Task.DeletedAt = model::NullUnixTime::FromMillis(now());
    b.Tree.TaskUUID = uuid;
    b.Tree.RootTaskUUID = "R";
    b.Tree.ParentTaskUUID = "R";
    b.Tree.Depth = 1;
    b.Meta.HLC = {now(), 0, "srv"};
    const std::string stamp = std::to_string(now()) + ".0.srv";
    // deleted_at is stamped on a live bundle too: a restore is a null deletion time with a newer
    // stamp than the deletion it undoes.
    b.Meta.FieldHLC = {{"title", stamp}, {"deleted_at", stamp}, {"tag_uuids", stamp}};
    std::vector<std::string> uuids;
    // at() throws on an unknown key, where operator[] would quietly add it with an empty uuid.
    for (const auto& n : names) uuids.push_back(tag_.at(n));
    b.TagUUIDs = uuids;
    return b;
  }
  void setTags(const std::string& task, const std::vector<std::string>& names) {
    std::vector<std::string> uuids;
    for (const auto& n : names) uuids.push_back(tag_.at(n));
    // The list replaces the task's whole tag set: {"c"} given to a task holding a, b and c drops a
    // and b.
    Must(tags_->SetTaskTags(ctx(), task, uuids));
  }
  // Takes a tag uuid, not a key of tag_, so an edge can name a tag that has no row yet. The task
  // may be absent as well.
  domain::SyncEntityTagSnapshot edge(const std::string& task, const std::string& tagUUID, bool deleted = false) {
    advance(10);
    domain::SyncEntityTagSnapshot e{"task", task, tagUUID, {now(), 0, "srv"}, now(), std::nullopt};
    if (deleted) e.DeletedAtMS = now();
    return e;
  }

  // "name stored/recounted" of every tag whose stored count is not the recount.
  std::string wrongCounts() {
    // The join to live tasks means an edge counts for nothing while its task is deleted or has not
    // arrived. Deleted tags are not filtered out, so their stored counts have to agree too.
    auto rows = db_->queryAll(base::Ctx::Background(),
                              "SELECT name || ' ' || task_count || '/' || (SELECT COUNT(DISTINCT et.entity_uuid) "
                              "FROM entity_tags et JOIN tasks t ON t.uuid = et.entity_uuid WHERE et.tag_uuid = "
                              "tags.uuid AND et.entity_type = 'task' AND et.deleted_at IS NULL AND t.deleted_at IS "
                              "NULL) AS c FROM tags WHERE task_count <> (SELECT COUNT(DISTINCT et.entity_uuid) FROM "
                              "entity_tags et JOIN tasks t ON t.uuid = et.entity_uuid WHERE et.tag_uuid = tags.uuid "
                              "AND et.entity_type = 'task' AND et.deleted_at IS NULL AND t.deleted_at IS NULL) "
                              "ORDER BY name");
    // A failed query leaves the text empty, which callers read as agreement, so the failure must
    // be recorded here.
    EXPECT_TRUE(rows.has_value());
    std::string out;
    if (rows)
      for (const auto& r : *rows) out += r.text(0) + "; ";
    return out;
  }
  int64_t countOf(const std::string& name) {
    return integer("SELECT task_count FROM tags WHERE uuid = ?", {tag_.at(name)});
  }
  int64_t triggers() {
    return count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'trg_tag_counts_%'");
  }

  std::shared_ptr<TagRepo> tags_;
  std::shared_ptr<EntityTagRepo> edges_;
  std::map<std::string, std::string> tag_;
};

// One library taken through every kind of change in turn; after each the
// stored counts are the recount, and the named tag has the count the change gives it.
TEST_F(TagCountsTest, CountsEqualAFullRecountAfterEveryKindOfChange) {
  // The tag is a key of tag_ looked up after run, so a step may add the key itself. A null tag
  // leaves just the recount check, for steps that remove the tag.
  struct Step {
    const char* name;
    std::function<void()> run;
    const char* tag;
    int64_t expected;
  };
  // The steps share one database, so order matters and each expected number builds on the steps
  // before. After the first, a is on A, B and C (3), b on A and C (2), c on C (1). Giving c to B
  // makes it 2, and cutting C down to c leaves a on A and B.
  const std::vector<Step> steps = {
      {"tasks pulled with their tags",
       [&] {
         Must(repo_->ApplyRemoteTask(ctx(), pulled("A", {"a", "b"})));
         Must(repo_->ApplyRemoteTask(ctx(), pulled("B", {"a"})));
         Must(repo_->ApplyRemoteTask(ctx(), pulled("C", {"a", "b", "c"})));
       },
       "a", 3},
      {"tag added",
       [&] {
         setTags("B", {"a", "c"});
       },
       "c", 2},
      {"tag removed", [&] { setTags("C", {"c"}); }, "a", 2},
      {"a pulled deletion",
       [&] {
         Must(repo_->ApplyRemoteTask(ctx(), pulled("A", {"a", "b"}, true)));
       },
       "a", 1},
      {"a pulled restore",
       [&] {
         Must(repo_->ApplyRemoteTask(ctx(), pulled("A", {"a", "b"})));
       },
       "a", 2},
      {"task deleted", [&] { Must(repo_->DeleteByUUID(ctx(), "B")); }, "c", 1},
      {"a pulled edge of a task", [&] { Must(edges_->ApplyEntityTagSnapshot(ctx(), {edge("C", tag_["b"])})); }, "b", 2},
      {"a pulled edge deletion", [&] { Must(edges_->ApplyEntityTagSnapshot(ctx(), {edge("C", tag_["b"], true)})); },
       "b", 1},
      {"edges pulled before their task",
       [&] {
         // No task D exists when this edge lands, so it adds nothing yet. The pull of D makes it
         // count, taking c from 1 (C) to 2 (C and D).
         Must(edges_->ApplyEntityTagSnapshot(ctx(), {edge("D", tag_["c"])}));
         Must(repo_->ApplyRemoteTask(ctx(), pulled("D", {"c"})));
       },
       "c", 2},
      {"a tag pulled after edges that name it",
       [&] {
         tag_["d"] = "cloud-d";
         // Neither edge has a tag row to hold its count. The row made by the snapshot below must
         // therefore come up with 2, for A and D, not 0.
         Must(edges_->ApplyEntityTagSnapshot(ctx(), {edge("A", "cloud-d"), edge("D", "cloud-d")}));
         Must(
             tags_->ApplyTagSnapshot(ctx(), {{"cloud-d", "d", "#AAAAAA", std::nullopt, {now() + 5, 0, "srv"}, now()}}));
       },
       "d", 2},
      {"tag renamed", [&] { Must(tags_->UpdateTag(ctx(), tag_["a"], "a2", "#123456")); }, "a", 1},
      {"tag merged into a pulled one of the same name",
       [&] {
         // Same name, other uuid. The expected 2 (C and D) is read under the uuid the tag had
         // before this pull; the key c2 keeps the pulled uuid for the last step.
         Must(tags_->ApplyTagSnapshot(ctx(),
                                      {{"cloud-c", "c", "#AAAAAA", std::nullopt, {now() + 50, 0, "srv"}, now()}}));
         tag_["c2"] = "cloud-c";
       },
       "c", 2},
      {"tag deleted",
       [&] { Must(tags_->DeleteTag(ctx(), integer("SELECT id FROM tags WHERE uuid = ?", {tag_["b"]}))); }, nullptr, 0},
      {"a tag tombstone pulled",
       [&] {
         Must(tags_->ApplyTagSnapshot(ctx(), {{tag_["d"], "d", "#AAAAAA", now(), {now() + 500, 0, "srv"}, now()}}));
       },
       nullptr, 0},
      {"task purged", [&] { Must(repo_->PurgeLocalTask(ctx(), "D")); }, "c", 1},
      {"writes of a build that does not count",
       [&] {
         // Plain SQL goes round the repositories, so just the triggers can move the counts. C's
         // edge to a has been soft deleted since the "tag removed" step; reviving it puts a on A
         // and C, and deleting A below brings it back to 1.
         exec("UPDATE entity_tags SET deleted_at = NULL WHERE entity_uuid = 'C' AND tag_uuid = ?", {tag_["a"]});
         exec(
             "INSERT INTO entity_tags (entity_type, entity_uuid, tag_uuid, hlc_ms, created_at, updated_at) "
             "VALUES ('task', 'A', ?, 1, 1, 1)",
             {tag_["c2"]});
         exec("UPDATE tasks SET deleted_at = 9 WHERE uuid = 'A'");
         // Changes the edge's task in place: c loses C and gains A, which is already deleted and
         // so adds nothing.
         exec("UPDATE entity_tags SET entity_uuid = 'A' WHERE entity_uuid = 'C' AND tag_uuid = ?", {tag_["c"]});
       },
       "a", 1},
  };
  ASSERT_EQ(triggers(), 8) << "a migrated library keeps its counts";
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.run();
    EXPECT_EQ(wrongCounts(), "");
    if (s.tag) {
      EXPECT_EQ(countOf(s.tag), s.expected);
    }
  }
}

// A file whose triggers are missing or of another shape (an older build's
// file, a table rebuilt) is recounted whole at the open, once, and a refresh
// without the triggers still counts.
TEST_F(TagCountsTest, AnOpenWithoutTheTriggersRecountsOnceAndMakesThem) {
  Must(repo_->ApplyRemoteTask(ctx(), pulled("A", {"a", "b"})));
  Must(repo_->ApplyRemoteTask(ctx(), pulled("B", {"a"})));
  // The cases leave 7, 8 and 9 triggers. The second has the right number and names, so only a
  // comparison of the trigger's body can tell it apart.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"no trigger", "DROP TRIGGER trg_tag_counts_task_update"},
      {"a trigger of another shape",
       "DROP TRIGGER trg_tag_counts_edge_insert; CREATE TRIGGER trg_tag_counts_edge_insert AFTER INSERT ON "
       "entity_tags BEGIN SELECT 1; END"},
      {"a trigger too many", "CREATE TRIGGER trg_tag_counts_extra AFTER INSERT ON tags BEGIN SELECT 1; END"},
  };
  for (const auto& [name, sql] : cases) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(db_->execScript(ctx(), sql));
    // 40 is wrong for all the tags here, so a count still at 40 is one that nothing refreshed.
    exec("UPDATE tags SET task_count = 40");
    setTags("B", {"b"});  // counted without the triggers
    EXPECT_EQ(countOf("b"), 2);
    EXPECT_EQ(countOf("c"), 40) << "a refresh counts only the tags it names";

    ASSERT_TRUE(keepTagCounts(ctx(), *db_));
    EXPECT_EQ(wrongCounts(), "");
    EXPECT_EQ(triggers(), 8);
    // total_changes() sums the rows inserted, updated or deleted on the connection, so an equal
    // value rules out even an update that rewrites the same count.
    const int64_t before = integer("SELECT total_changes()");
    ASSERT_TRUE(keepTagCounts(ctx(), *db_));
    EXPECT_EQ(integer("SELECT total_changes()"), before) << "an open of a file in step writes nothing";
    // Puts B back on a alone, so the next case's setTags is again a real change that takes b from
    // 1 to 2.
    setTags("B", {"a"});
  }
}

// The open's repair of edges out of step with the mirror moves the counts with them.
TEST_F(TagCountsTest, EdgesRepairedAtTheOpenCarryTheirCounts) {
  Must(repo_->ApplyRemoteTask(ctx(), pulled("A", {"a", "b"})));
  // Brings edges and mirror into step first, so the result checked below comes from the two writes
  // that follow.
  ASSERT_TRUE(reconcileTaskTagEdges(ctx(), *db_));
  exec("DELETE FROM task_tags WHERE task_uuid = 'A' AND tag_uuid = ?", {tag_["b"]});
  exec("INSERT INTO task_tags (task_uuid, tag_uuid, created_at) VALUES ('A', ?, 1)", {tag_["c"]});
  // The mirror now gives A the tags a and c while the edges still say a and b. Two edges of one
  // task differ, yet the result is 1. The edges follow the mirror, so b falls to 0 and c rises to
  // 1.
  ASSERT_EQ(Must(reconcileTaskTagEdges(ctx(), *db_)), 1);
  EXPECT_EQ(wrongCounts(), "");
  EXPECT_EQ(countOf("b"), 0);
  EXPECT_EQ(countOf("c"), 1);
}

}  // namespace
}  // namespace vostrel::sqlite::testing
