/*
 * Checks the conversion between tasks and the JSON values exchanged by sync, and the merge that
 * works on those values. TaskToSyncValues writes a task out, while ApplySyncValues and
 * ApplySyncTreeValues write the listed keys back into a task or its tree position. MergeFields
 * decides each field by its stamp, so the stamp order and the equality of values are tested here
 * as well. The tests use plain values in memory and need no database.
 */
#include "core/sync/field_codec.h"

#include <gtest/gtest.h>

#include "core/base/ctx.h"
#include "core/sync/sync_service.h"

namespace vostrel::sync {
namespace {

using model::Json;

base::Ctx ctx() { return base::Ctx::Background(); }

TEST(SyncFieldCodec, TaskWithoutDatesGivesNullsAndPlainValues) {
  domain::Task t;
  t.Star = true;
  const Json v = TaskToSyncValues(t);
  // Unset times are written as null, not left out, while an unset assignee is an empty string and
  // the star a number.
  for (const char* k : {"start_date_ms", "due_date_ms", "completed_at_ms", "deleted_at_ms"}) EXPECT_TRUE(v[k].is_null()) << k;
  EXPECT_EQ(v["assignee_uuid"], "");
  EXPECT_EQ(v["star"], 1);
  // Parent and tags are not part of what a task alone yields.
  EXPECT_FALSE(v.contains("parent_uuid"));
  EXPECT_FALSE(v.contains("tag_uuids"));
}

TEST(SyncFieldCodec, ApplySyncValuesReadsEachForm) {
  domain::Task t;
  // Set beforehand so that the null below is seen to clear it.
  t.DeletedAt = model::NullUnixTime::FromMillis(1718000000000);
  // The due date 1718000000 is below 1e11 and is multiplied by 1000. The 250 hundredths also set
  // Points to 2.5, and a star of 2 counts as true because it is not zero.
  const Json v = {{"due_date_ms", 1718000000}, {"points_centi", 250}, {"deleted_at_ms", nullptr}, {"star", 2},
                  {"assignee_uuid", nullptr}, {"title", "x"}};
  ASSERT_TRUE(ApplySyncValues(ctx(), &t, v, {"due_date_ms", "points_centi", "deleted_at_ms", "star", "assignee_uuid", "title"}));
  EXPECT_EQ(t.DueDate.UnixMilli(), 1718000000000) << "a number below 1e11 is seconds";
  EXPECT_EQ(t.PointsCenti, 250);
  EXPECT_DOUBLE_EQ(t.Points, 2.5);
  EXPECT_FALSE(t.DeletedAt.IsSet());
  EXPECT_TRUE(t.Star);
  EXPECT_EQ(t.Title, "x");
}

TEST(SyncFieldCodec, ApplySyncValuesFailures) {
  domain::Task t;
  // Keys are applied in the order of the list, so the title is already written when "colour"
  // fails. A caller that needs all or nothing has to work on a copy.
  auto unknown = ApplySyncValues(ctx(), &t, {{"title", "kept"}, {"colour", 1}}, {"title", "colour"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "ApplySyncValues: 未知字段 colour");
  EXPECT_EQ(t.Title, "kept") << "keys before the failure stay written";
  auto bad = ApplySyncValues(ctx(), &t, {{"status", "1"}}, {"status"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "status: sync value: 期望数字，得到 string");
  EXPECT_FALSE(ApplySyncValues(ctx(), nullptr, Json::object(), {}));
}

TEST(SyncFieldCodec, ApplySyncTreeValues) {
  domain::TaskTreeInfo tree;
  tree.ParentTaskUUID = "p";
  // An empty parent clears the parent, and 7.9 is cut to 7. The title is no tree field and is
  // passed over, even with a value of the wrong type.
  ASSERT_TRUE(ApplySyncTreeValues(&tree, {{"parent_uuid", ""}, {"sort_order", 7.9}, {"title", 3}},
                                  {"parent_uuid", "sort_order", "title"}));
  EXPECT_FALSE(tree.ParentTaskUUID);
  EXPECT_EQ(tree.SortOrder, 7);
  ASSERT_TRUE(ApplySyncTreeValues(&tree, {{"parent_uuid", "q"}}, {"parent_uuid"}));
  EXPECT_EQ(tree.ParentTaskUUID, "q");
}

TEST(SyncFieldCodec, TagLists) {
  // Blanks and duplicates go and the rest is sorted, so equal sets of tags give equal lists.
  EXPECT_EQ(normalizeTagUUIDs({"b", "", "a", "b"}), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(normalizeTagUUIDs({}).empty());
  // The number 3 is skipped. A missing or null key below gives no list at all, which differs from
  // an empty list.
  EXPECT_EQ(tagUUIDsFromMerged({{"tag_uuids", {"x", 3, "x"}}}), (std::vector<std::string>{"x"}));
  EXPECT_FALSE(tagUUIDsFromMerged(Json::object()));
  EXPECT_FALSE(tagUUIDsFromMerged({{"tag_uuids", nullptr}}));
}

TEST(SyncFieldCodec, CompareStampsAndSameValue) {
  struct Case {
    std::string a;
    bool ap;
    std::string b;
    bool bp;
    int want;
  };
  // A missing stamp is older than a present one. The leading numbers compare as numbers: 100 is
  // later than 99, though as text it would sort first. The last part breaks a tie, and stamps that
  // cannot be parsed compare as text.
  for (const Case& c : std::vector<Case>{{"", false, "", false, 0},
                                         {"", false, "1.0.n", true, -1},
                                         {"1.0.n", true, "", false, 1},
                                         {"100.0.a", true, "99.5.z", true, 1},
                                         {"5.1.a", true, "5.1.b", true, -1},
                                         {"bad", true, "bad", true, 0},
                                         {"bad-b", true, "bad-a", true, 1}})
    EXPECT_EQ(compareStamps(ctx(), c.a, c.ap, c.b, c.bp), c.want) << c.a << " vs " << c.b;
  // Numbers are equal by value whatever their type, but a string never equals a number, and null
  // equals neither 0 nor a missing match.
  EXPECT_TRUE(sameValue(Json(3), Json(3.0)));
  EXPECT_FALSE(sameValue(Json("1"), Json(1)));
  EXPECT_TRUE(sameValue(Json(nullptr), Json(nullptr)));
  EXPECT_FALSE(sameValue(Json(nullptr), Json(0)));
  EXPECT_TRUE(sameValue(Json::array({"a"}), Json::array({"a"})));
}

TEST(SyncFieldMerge, TiesFollowTheFlagAndOnlyRemoteKeysChange) {
  const Json local = {{"title", "mine"}, {"local_only", 1}};
  const Json remote = {{"title", "theirs"}, {"remote_only", nullptr}};
  const SyncStamps stamps = {{"title", "10.0.a"}};
  // Equal stamps leave the choice to the last argument, and true takes the remote value. A remote
  // key that is absent locally counts as changed even when it is null, and the changed keys come
  // out sorted.
  auto tie = MergeFields(ctx(), local, stamps, remote, stamps, true);
  EXPECT_EQ(tie.values["title"], "theirs");
  EXPECT_EQ(tie.changed, (std::vector<std::string>{"remote_only", "title"}));
  EXPECT_TRUE(tie.values["remote_only"].is_null());
  EXPECT_EQ(tie.values["local_only"], 1);
  auto keep = MergeFields(ctx(), local, stamps, remote, stamps, false);
  EXPECT_EQ(keep.values["title"], "mine");
  EXPECT_EQ(keep.changed, (std::vector<std::string>{"remote_only"}));
}

TEST(SyncFieldMerge, TheKeptStampFollowsTheKeptValue) {
  // A newer remote stamp without its value must not land on the local value,
  // or the next merge would take the local title for the remote one.
  const Json local = {{"title", "mine"}, {"status", 1}};
  const SyncStamps ls = {{"title", "10.0.a"}, {"status", "30.0.a"}};
  const Json remote = {{"status", 2}};
  const SyncStamps rs = {{"title", "20.0.b"}, {"status", "20.0.b"}};
  auto m = MergeFields(ctx(), local, ls, remote, rs, true);
  EXPECT_EQ(m.values["title"], "mine");
  EXPECT_EQ(m.stamps["title"], "10.0.a");
  EXPECT_EQ(m.values["status"], 1) << "the local status is newer";
  EXPECT_EQ(m.stamps["status"], "30.0.a");
  EXPECT_TRUE(m.changed.empty());

  // Now the title value comes with its stamp, so 20.0.b beats 10.0.a and both move together.
  auto won = MergeFields(ctx(), local, ls, {{"title", "theirs"}}, rs, true);
  EXPECT_EQ(won.values["title"], "theirs");
  EXPECT_EQ(won.stamps["title"], "20.0.b");
}

}  // namespace
}  // namespace vostrel::sync
