// Planning an import of an offline database against the live one.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/core/service/offline/fixture.h"

namespace vostrel::service {
namespace {

using testing::AddTask;
using testing::MergeFixture;
using testing::MustExec;
using testing::SetSetting;
using testing::TaskRow;

// These tests stop at the plan: they seed both databases, call mustPlan() or plan(), and inspect
// Inserts, Updates, RowUpdates, Remap and Counts. planned() looks up one planned insert by a
// column value and gives nullptr when there is none, so a nullptr check says that a row is not
// inserted. num() reads a number from such a row.
class MergePlanTest : public MergeFixture {};

// Works on a copy and leaves the plan untouched; used where a test cares about the members of a
// list and not their order.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(MergePlanTest, NewTasksTakeTheFreeNumbersOfTheirLiveRootInOfflineOrder) {
  // The same root on both sides (same uuid and creation time).
  AddTask(*live, {.uuid = "R"});
  // The live children take 1, 2, 3 and 5, leaving a gap at 4. Their common sort order of 4 is the
  // highest one under R.
  for (int64_t n : {1, 2, 3, 5}) AddTask(*live, {.uuid = fmt::format("l{}", n), .root = "R", .parent = "R",
                                                 .depth = 1, .display = n, .sortOrder = 4});
  AddTask(*offline, {.uuid = "R"});
  // o-b is stored first but has the higher offline number, so a plan that followed insertion order
  // would swap the results of o-b and o-a.
  AddTask(*offline, {.uuid = "o-b", .root = "R", .parent = "R", .depth = 1, .display = 7, .sortOrder = 2});
  AddTask(*offline, {.uuid = "o-a", .root = "R", .parent = "R", .depth = 1, .display = 3, .sortOrder = 1});
  // A task without a number ranks after the numbered ones.
  AddTask(*offline, {.uuid = "o-c", .root = "R", .parent = "R", .depth = 1, .display = std::nullopt});

  const MergePlan p = mustPlan();
  // Ranked by offline number the tasks are o-a (3), o-b (7) and o-c (none). The free live numbers
  // are 4, 6 and 7, handed out in that order; 5 is skipped because it is taken.
  EXPECT_EQ(num(planned(p, "task_tree", "task_uuid", "o-a"), "display_id"), 4);
  EXPECT_EQ(num(planned(p, "task_tree", "task_uuid", "o-b"), "display_id"), 6);
  EXPECT_EQ(num(planned(p, "task_tree", "task_uuid", "o-c"), "display_id"), 7);
  // Placed after the live children.
  EXPECT_EQ(num(planned(p, "task_tree", "task_uuid", "o-a"), "sort_order"), 5);
  // Offline sort orders are shifted by the live maximum of 4, so 1 becomes 5 and 2 becomes 6,
  // which keeps their order among themselves.
  EXPECT_EQ(num(planned(p, "task_tree", "task_uuid", "o-b"), "sort_order"), 6);
  EXPECT_EQ(p.Counts.New, 3);
  EXPECT_EQ(p.Counts.SameUUID, 1);
  // All three new tasks end with another number than they had offline: 3 to 4, 7 to 6, and none to
  // 7.
  EXPECT_EQ(p.Counts.Renumbered, 3);
  // R counts as a source task as well, though it is matched and not inserted.
  EXPECT_EQ(p.Counts.SourceTasks, 4);
  EXPECT_EQ(planned(p, "tasks", "uuid", "R"), nullptr);
  EXPECT_FALSE(planned(p, "tasks", "uuid", "o-a")->contains("id")) << "ids are the live database's own";
}

TEST_F(MergePlanTest, DeletedAncestorsBecomeTombstonesNumberedAboveTheRanks) {
  AddTask(*live, {.uuid = "R"});
  for (int64_t n = 1; n <= 9; ++n)
    AddTask(*live, {.uuid = fmt::format("l{}", n), .root = "R", .parent = "R", .depth = 1, .display = n});
  AddTask(*offline, {.uuid = "R"});
  // Four ranked (alive) tasks; x hangs below three deleted ancestors.
  AddTask(*offline, {.uuid = "d1", .root = "R", .parent = "R", .depth = 1, .display = 1, .deleted = 50});
  AddTask(*offline, {.uuid = "d2", .root = "R", .parent = "d1", .depth = 2, .display = 2, .deleted = 50});
  AddTask(*offline, {.uuid = "d3", .root = "R", .parent = "d2", .depth = 3, .display = 3, .deleted = 50});
  // x is alive, so its whole chain of ancestors must come along; otherwise its parent would name a
  // task that is absent from the live database.
  AddTask(*offline, {.uuid = "x", .root = "R", .parent = "d3", .depth = 4, .display = 4});
  for (const char* u : {"y1", "y2", "y3"}) AddTask(*offline, {.uuid = u, .root = "R", .parent = "R", .depth = 1});

  const MergePlan p = mustPlan();
  std::vector<int64_t> tomb;
  // The tombstones are read from the nearest ancestor of x upwards, which is the order in which
  // they are numbered.
  for (const char* u : {"d3", "d2", "d1"}) tomb.push_back(num(planned(p, "task_tree", "task_uuid", u), "display_id"));
  // Live children hold 1 to 9 and the four alive tasks take 10 to 13, so the tombstones start at
  // 14. They come last so that deleted tasks do not use up numbers ahead of visible ones.
  EXPECT_EQ(tomb, (std::vector<int64_t>{14, 15, 16}));
  EXPECT_EQ(p.Counts.MaterializedTombstones, 3);
  // Every deleted task here is needed as an ancestor, so none is skipped.
  EXPECT_EQ(p.Counts.SkippedDeleted, 0);
  // Tombstones count as new: four alive tasks and three ancestors.
  EXPECT_EQ(p.Counts.New, 7);
  // The tombstone keeps its offline deletion time and so stays deleted in the live database.
  EXPECT_EQ(num(planned(p, "tasks", "uuid", "d1"), "deleted_at"), 50);
}

TEST_F(MergePlanTest, TheOfflineInboxFoldsIntoTheLiveInbox) {
  AddTask(*live, {.uuid = "L", .created = 1});
  SetSetting(*live, "inbox_task_uuid", "L");
  // This child occupies number 1 and sort order 7 in the live Inbox, which the folded task has to
  // work around.
  AddTask(*live, {.uuid = "l1", .root = "L", .parent = "L", .depth = 1, .display = 1, .sortOrder = 7});
  AddTask(*offline, {.uuid = "A", .created = 2});
  SetSetting(*offline, "inbox_task_uuid", "A");
  AddTask(*offline, {.uuid = "c", .root = "A", .parent = "A", .depth = 1, .display = 1, .sortOrder = 3});
  // P is an ordinary root and must keep its own tree, unlike A.
  AddTask(*offline, {.uuid = "P", .created = 3});
  AddTask(*offline, {.uuid = "p1", .root = "P", .parent = "P", .depth = 1, .display = 1});

  const MergePlan p = mustPlan();
  EXPECT_EQ(planned(p, "tasks", "uuid", "A"), nullptr) << "the offline Inbox container is dropped";
  const domain::Row* c = planned(p, "task_tree", "task_uuid", "c");
  ASSERT_NE(c, nullptr);
  // c hung directly below A, so both its root and its parent have to be redirected. Changing only
  // one would leave a reference to the dropped container.
  EXPECT_EQ(c->Str(ctx, "root_task_uuid").first, "L");
  EXPECT_EQ(c->Str(ctx, "parent_task_uuid").first, "L");
  // Number 1 belongs to l1, so c takes 2. Its sort order is 3 plus the live maximum of 7.
  EXPECT_EQ(num(c, "display_id"), 2);
  EXPECT_EQ(num(c, "sort_order"), 10);
  // The two lists divide the inserted tasks: those folded into the Inbox here, the others, with
  // the root P itself, in OtherUUIDs.
  EXPECT_EQ(p.InboxUUIDs, (std::vector<std::string>{"c"}));
  EXPECT_EQ(sorted(p.OtherUUIDs), (std::vector<std::string>{"P", "p1"}));
}

TEST_F(MergePlanTest, TwoOfflineRootsEndingInOneLiveRootAreRankedTogether) {
  // The offline file has its own Inbox A and also the live Inbox L as a root.
  AddTask(*live, {.uuid = "L", .created = 1});
  SetSetting(*live, "inbox_task_uuid", "L");
  // L has the same uuid and creation time as the live Inbox, so it is the same task even though
  // the offline settings name A as the Inbox.
  AddTask(*offline, {.uuid = "L", .created = 1});
  AddTask(*offline, {.uuid = "A", .created = 0});
  SetSetting(*offline, "inbox_task_uuid", "A");
  AddTask(*offline, {.uuid = "a1", .root = "A", .parent = "A", .depth = 1, .display = 1});
  AddTask(*offline, {.uuid = "a2", .root = "A", .parent = "A", .depth = 1, .display = 2});
  AddTask(*offline, {.uuid = "l1", .root = "L", .parent = "L", .depth = 1, .display = 1});

  const MergePlan p = mustPlan();
  std::vector<int64_t> ids;
  for (const char* u : {"a1", "a2", "l1"}) ids.push_back(num(planned(p, "task_tree", "task_uuid", u), "display_id"));
  // Which root comes first is left open. What matters is that three tasks share one sequence
  // without gaps; ranked per offline root, a1 and l1 would both have received 1.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 2, 3}));
}

TEST_F(MergePlanTest, ACollidingUuidIsMintedAfreshAndReferencesFollow) {
  AddTask(*live, {.uuid = "R"});
  // Same uuid but another creation time, 555 against 777 offline, means two different tasks that
  // happen to share an identifier.
  AddTask(*live, {.uuid = "X", .root = "R", .parent = "R", .depth = 1, .display = 1, .created = 555});
  AddTask(*live, {.uuid = "Z", .root = "R", .parent = "R", .depth = 1, .display = 2, .created = 556});
  AddTask(*offline, {.uuid = "R"});
  AddTask(*offline, {.uuid = "X", .root = "R", .parent = "R", .depth = 1, .display = 1, .created = 777});
  AddTask(*offline, {.uuid = "kid", .root = "R", .parent = "X", .depth = 2, .display = 2});
  // Z collides in the same way but is deleted offline and has no children to carry, so it needs no
  // fresh uuid.
  AddTask(*offline, {.uuid = "Z", .root = "R", .parent = "R", .depth = 1, .display = 3, .created = 778,
                     .deleted = 9});
  // The edge refers to X by uuid and must follow the new one, or it would point at the unrelated
  // live X.
  MustExec(*offline,
           "INSERT INTO task_dependencies (uuid, task_uuid, depends_on_uuid, created_at, updated_at) "
           "VALUES ('dep', 'kid', 'X', 1, 1)");

  const MergePlan p = mustPlan();
  // Only X is remapped. Z is skipped, and R and kid keep their uuids.
  ASSERT_EQ(p.Remap.size(), 1u);
  const std::string minted = p.Remap.at("X");
  // The length checked is that of a minted identifier, which also shows that X itself was not
  // kept.
  EXPECT_EQ(minted.size(), 21u);
  EXPECT_NE(planned(p, "tasks", "uuid", minted), nullptr);
  EXPECT_EQ(planned(p, "task_tree", "task_uuid", "kid")->Str(ctx, "parent_task_uuid").first, minted);
  EXPECT_EQ(planned(p, "task_dependencies", "uuid", "dep")->Str(ctx, "depends_on_uuid").first, minted);
  EXPECT_EQ(planned(p, "tasks", "uuid", "Z"), nullptr) << "a deleted collision is only skipped";
  EXPECT_EQ(p.Counts.SkippedDeleted, 1);
  // The two new tasks are the reminted X and kid.
  EXPECT_EQ(p.Counts.New, 2);
}

TEST_F(MergePlanTest, SameSourceFieldsMergeByStampThenByPrimarySide) {
  AddTask(*live, {.uuid = "R"});
  AddTask(*offline, {.uuid = "R"});
  // Neither side of t has a field stamp, so only the choice of primary side can settle its title.
  AddTask(*live, {.uuid = "t", .root = "R", .parent = "R", .depth = 1, .display = 1, .title = "live title"});
  AddTask(*offline, {.uuid = "t", .root = "R", .parent = "R", .depth = 1, .display = 1, .title = "offline title"});
  // Both sides of s are stamped, and 200 offline beats 100 live whichever side is primary.
  AddTask(*live, {.uuid = "s", .root = "R", .parent = "R", .depth = 1, .display = 2, .title = "live",
                  .fieldHLC = R"({"title":"100.0.a"})"});
  AddTask(*offline, {.uuid = "s", .root = "R", .parent = "R", .depth = 1, .display = 2, .title = "offline newer",
                     .fieldHLC = R"({"title":"200.0.b"})"});
  // Equal rows must give no update at all.
  AddTask(*live, {.uuid = "same", .root = "R", .parent = "R", .depth = 1, .display = 3});
  AddTask(*offline, {.uuid = "same", .root = "R", .parent = "R", .depth = 1, .display = 3});

  struct Case {
    std::string_view primary;
    std::map<std::string, std::string> titles;  // uuid -> planned title; absent: no update
  };
  const Case cases[] = {
      {kPrimaryLocal, {{"t", "offline title"}, {"s", "offline newer"}}},
      {kPrimaryCloud, {{"s", "offline newer"}}},
  };
  // The same two databases are planned once per primary side. With the cloud side primary, t keeps
  // its live title and so drops out of the updates.
  for (const auto& tc : cases) {
    const MergePlan p = mustPlan(tc.primary);
    std::map<std::string, std::string> got;
    for (const auto& u : p.Updates) {
      EXPECT_EQ(u.Values.size(), 1u) << u.UUID << " only the changed field";
      got[u.UUID] = std::get<std::string>(u.Values.at("title"));
    }
    // Comparing the whole map also catches an unwanted update, such as one for R or same.
    EXPECT_EQ(got, tc.titles) << tc.primary;
    // Matched on both sides are R, t, s and same, whether or not anything changed in them.
    EXPECT_EQ(p.Counts.SameUUID, 4) << tc.primary;
    EXPECT_EQ(p.Counts.SameUUIDChanged, static_cast<int64_t>(tc.titles.size())) << tc.primary;
    EXPECT_EQ(p.Counts.New, 0) << tc.primary;
  }
}

TEST_F(MergePlanTest, AnIncrementalMergeLooksOnlyAtTasksChangedSince) {
  AddTask(*live, {.uuid = "R", .updated = 100});
  AddTask(*offline, {.uuid = "R", .updated = 100});
  // An unchanged ancestor missing live comes along with its changed child.
  AddTask(*offline, {.uuid = "anc", .root = "R", .parent = "R", .depth = 1, .display = 1, .updated = 100});
  // kid changed after 500, but its parent anc did not and is absent live, so the plan must reach
  // beyond the time filter to fetch it.
  AddTask(*offline, {.uuid = "kid", .root = "R", .parent = "anc", .depth = 2, .display = 2, .updated = 600});
  // Updated at exactly 500, which the strict comparison leaves out.
  AddTask(*offline, {.uuid = "edge", .root = "R", .parent = "R", .depth = 1, .display = 3, .updated = 500});
  AddTask(*live, {.uuid = "gone", .root = "R", .parent = "R", .depth = 1, .display = 1, .updated = 100});
  // Deleted offline while still alive live: the deletion has to travel as an update of the
  // existing row, not as an insert.
  AddTask(*offline, {.uuid = "gone", .root = "R", .parent = "R", .depth = 1, .display = 4, .updated = 700,
                     .deleted = 650});
  AddTask(*live, {.uuid = "edit", .root = "R", .parent = "R", .depth = 1, .display = 2, .updated = 100});
  // The live copy has not changed since 500 but differs in title, and the plan counts it as a
  // conflict settled by the primary side.
  AddTask(*offline, {.uuid = "edit", .root = "R", .parent = "R", .depth = 1, .display = 5, .updated = 800,
                     .title = "edited offline"});

  const MergePlan local = mustPlan(kPrimaryLocal, 500);
  EXPECT_NE(planned(local, "tasks", "uuid", "anc"), nullptr);
  EXPECT_NE(planned(local, "tasks", "uuid", "kid"), nullptr);
  EXPECT_EQ(planned(local, "tasks", "uuid", "edge"), nullptr) << "updated exactly at since";
  EXPECT_EQ(local.Counts.Tombstones, 1);
  EXPECT_EQ(local.Counts.ConflictLocal, 1);
  // Indexed by uuid so that the checks do not depend on the order of the updates.
  std::map<std::string, TaskUpdate> byUUID;
  for (const auto& u : local.Updates) byUUID[u.UUID] = u;
  ASSERT_TRUE(byUUID.contains("gone"));
  // The deletion goes out as two columns, and the rest of the live row stays as it is.
  EXPECT_EQ(byUUID["gone"].Values.size(), 2u);
  EXPECT_EQ(byUUID["gone"].Values.at("deleted_at"), model::DbValue{int64_t{650}});
  ASSERT_TRUE(byUUID.contains("edit"));
  EXPECT_EQ(byUUID["edit"].Values.at("title"), model::DbValue{std::string("edited offline")});
  // sync_state is bookkeeping of each database and is not carried over as a merged field.
  EXPECT_FALSE(byUUID["edit"].Values.contains("sync_state"));

  const MergePlan cloud = mustPlan(kPrimaryCloud, 500);
  EXPECT_EQ(cloud.Counts.ConflictCloud, 1);
  // With the cloud side primary the live title stays, so the conflict is counted but writes
  // nothing for edit.
  for (const auto& u : cloud.Updates) EXPECT_NE(u.UUID, "edit");
}

TEST_F(MergePlanTest, TagsByNameDraftsAndIdsOfTheOtherFile) {
  AddTask(*live, {.uuid = "R"});
  AddTask(*offline, {.uuid = "R"});
  AddTask(*live, {.uuid = "t", .root = "R", .parent = "R", .depth = 1, .display = 1});
  AddTask(*offline, {.uuid = "t", .root = "R", .parent = "R", .depth = 1, .display = 1});
  // The stamp on tag_uuids is the one the mirrored tag edge should inherit below.
  AddTask(*offline, {.uuid = "n", .root = "R", .parent = "R", .depth = 1, .display = 2,
                     .fieldHLC = R"({"tag_uuids":"900.2.nd"})"});
  // Both sides have a tag of the same name under different uuids. Tags are matched by name, so
  // off-tag must resolve to live-tag, while off-new has no live partner.
  MustExec(*live, "INSERT INTO tags (uuid, name, created_at, updated_at) VALUES ('live-tag', '工作', 1, 1)");
  MustExec(*offline, "INSERT INTO tags (uuid, name, created_at, updated_at) VALUES ('off-tag', '工作', 1, 1), "
                     "('off-new', '家', 1, 1)");
  // The offline edge's id is taken live by an unrelated edge.
  MustExec(*live, "INSERT INTO task_tags (id, task_uuid, tag_uuid, created_at) VALUES (1, 't', 'live-tag', 1)");
  // The first edge has updated_at 0 and the second 6, so the fallback to created_at can be told
  // from a copied value.
  MustExec(*offline, "INSERT INTO task_tags (id, task_uuid, tag_uuid, created_at, updated_at) VALUES "
                     "(1, 'n', 'off-tag', 5, 0), (2, 'n', 'off-new', 5, 6)");
  MustExec(*live, "INSERT INTO task_drafts (uuid, task_uuid, description, created_at, updated_at) "
                  "VALUES ('live-draft', 't', 'live text', 1, 1)");
  // The drafts have different uuids but belong to the same task, which is what pairs them.
  MustExec(*offline, "INSERT INTO task_drafts (uuid, task_uuid, description, created_at, updated_at) "
                     "VALUES ('off-draft', 't', 'offline text', 1, 2)");

  const MergePlan p = mustPlan(kPrimaryLocal);
  const auto& edges = p.Inserts.at("task_tags").Rows;
  ASSERT_EQ(edges.size(), 2u);
  // off-tag has been replaced by its live partner in the edge as well; with the old uuid the edge
  // would name a tag that is not inserted.
  EXPECT_EQ(edges[0].Str(ctx, "tag_uuid").first, "live-tag");
  // The id is dropped so that the live database assigns its own. Keeping 1 would clash with the
  // unrelated live edge.
  EXPECT_FALSE(edges[0].contains("id"));
  EXPECT_EQ(planned(p, "tags", "uuid", "off-tag"), nullptr);
  EXPECT_NE(planned(p, "tags", "uuid", "off-new"), nullptr);
  const domain::Row* mirror = planned(p, "entity_tags", "tag_uuid", "live-tag");
  ASSERT_NE(mirror, nullptr);
  EXPECT_EQ(mirror->Str(ctx, "entity_type").first, "task");
  // The stamp 900.2.nd on the task's tag_uuids is split into 900 milliseconds and counter 2.
  EXPECT_EQ(num(mirror, "hlc_ms"), 900);
  EXPECT_EQ(num(mirror, "hlc_counter"), 2);
  EXPECT_EQ(num(mirror, "updated_at"), 5) << "updated_at 0 takes created_at";

  ASSERT_EQ(p.RowUpdates.count("task_drafts"), 1u);
  const RowUpdate& d = p.RowUpdates.at("task_drafts")[0];
  // The update is addressed by task_uuid, the one value both drafts share.
  EXPECT_EQ(d.Key, (std::map<std::string, model::DbValue>{{"task_uuid", std::string("t")}}));
  // The live draft keeps its own uuid, and the key column is not written again as a value.
  EXPECT_FALSE(d.Values.contains("uuid"));
  EXPECT_FALSE(d.Values.contains("task_uuid"));
  EXPECT_EQ(d.Values.at("description"), model::DbValue{std::string("offline text")});
  // With the cloud side primary the live draft wins, and the table has no entry at all.
  EXPECT_EQ(mustPlan(kPrimaryCloud).RowUpdates.count("task_drafts"), 0u);
}

TEST_F(MergePlanTest, SettingsOfAnotherFileAreLimitedToUserPreferences) {
  // This key is set on both sides, so the live 16 must survive and the offline 32 must not be
  // planned.
  SetSetting(*live, "recent_tag_count", "16");
  for (const auto& [k, v] : std::map<std::string, std::string>{{"inbox_task_uuid", "x"},
                                                                {"migration_v9_done", "1"},
                                                                {"ai.api_key", "sk-secret"},
                                                                {"fence_custom_words", "x"},
                                                                {"max_task_depth", "6"},
                                                                {"recent_tag_count", "32"},
                                                                {"cockpit_show_trend", "false"}})
    SetSetting(*offline, k, v);
  const MergePlan p = mustPlan();
  std::vector<std::string> keys;
  for (const auto& r : p.Inserts.at("settings").Rows) keys.push_back(r.Str(ctx, "key").first);
  // Of the seven offline keys three are user preferences, and recent_tag_count falls away because
  // it is already set live.
  EXPECT_EQ(sorted(keys), (std::vector<std::string>{"cockpit_show_trend", "max_task_depth"}));
}

TEST_F(MergePlanTest, BrokenOfflineFilesFailThePlan) {
  // A raw insert leaves out the task_tree row that goes with the task, giving a file whose two
  // tables disagree. The plan must fail as a whole rather than skip the row.
  MustExec(*offline, "INSERT INTO tasks (uuid, title, created_at, updated_at) VALUES ('orphan', 'x', 1, 1)");
  auto p = plan();
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().message(), "离线库坏库：tasks 行 orphan 没有对应的 task_tree 行");
  sqlite::OnlineReader reader(live);
  // BuildMergePlan is called directly here to pass a null snapshot, which has to come back as an
  // error and not crash.
  auto none = BuildMergePlan(ctx, nullptr, reader, kPrimaryLocal, 0, "", false, false, 0);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "离线快照为 nil");
}

TEST_F(MergePlanTest, TheColumnCacheGivesTheSamePlan) {
  AddTask(*offline, {.uuid = "R"});
  // With R this makes 21 tasks, so the column lists are needed many times over and a cached list
  // gets reused.
  for (int i = 0; i < 20; ++i)
    AddTask(*offline, {.uuid = fmt::format("k{}", i), .root = "R", .parent = "R", .depth = 1, .display = i + 1});
  auto cached = plan(kPrimaryLocal, 0, PlanTuning{.cacheColumns = true});
  auto uncached = plan(kPrimaryLocal, 0, PlanTuning{.cacheColumns = false});
  ASSERT_TRUE(cached && uncached);
  EXPECT_EQ(cached->Inserts.at("tasks").Rows, uncached->Inserts.at("tasks").Rows);
  EXPECT_EQ(cached->Inserts.at("task_tree").Rows, uncached->Inserts.at("task_tree").Rows);
  // The column order is compared as well, since a list that differed only in order would still
  // give equal rows.
  EXPECT_EQ(cached->Inserts.at("task_tree").Columns, uncached->Inserts.at("task_tree").Columns);
}

}  // namespace
}  // namespace vostrel::service
