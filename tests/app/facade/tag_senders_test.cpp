// Tag, emoji, teammate, batch, dependency and archive senders against the fake core.
#include <gtest/gtest.h>

#include "app/core_bridge/batch_facade.h"
#include "app/core_bridge/tag_facade.h"
#include "tests/app/facade/facade_fixture.h"

namespace vostrel::app::tag_sender_test {

using nlohmann::json;

json tagJson(const std::string& name) {
  return json{{"id", 1}, {"uuid", "t-" + name}, {"name", name}, {"created_at", 1}, {"updated_at", 1}};
}

// The nickname is fixed, so a test that reads displayId() can expect "Ann" whatever uuid it passes
// in.
json teammateJson(const std::string& uuid) {
  return json{{"uuid", uuid}, {"nickname", "Ann"}, {"created_at", 1}, {"updated_at", 1}};
}

// Fixture with both facades built on one fake core, so calls(), sent() and reply() work the same
// way whichever facade made the request. A test scripts a reply, awaits the sender, then checks
// the decoded value, the journaled params or the log line.
class TagSenders : public testing::FacadeFixture {
 protected:
  // The base SetUp() runs first because the facades are built from *core, which belongs to the
  // base fixture.
  void SetUp() override {
    FacadeFixture::SetUp();
    tags.emplace(*core);
    batch.emplace(*core);
  }
  // Held as optional because a facade needs the core at construction, and that is first used in
  // SetUp(), not when the fixture object is made.
  std::optional<TagFacade> tags;
  std::optional<BatchFacade> batch;
};

// One row of the sender table: a call to make, the core method it must reach and the complete
// params it must send.
struct SenderCase {
  const char* name;
  // Takes both facades so a single table covers the two of them; each lambda leaves the one it
  // does not use unnamed. The void return drops the sender's result, since the table judges the
  // request alone.
  std::function<void(TagFacade&, BatchFacade&, const TraceContext&)> call;
  const char* method;
  // Compared for equality as a whole, so an extra key fails the row just as a missing or changed
  // one does.
  json params;
};

// Kept apart from TagSenders so that the TEST_F cases below can use the plain fixture, which has
// no row to read through GetParam().
class TagSenderTable : public TagSenders, public ::testing::WithParamInterface<SenderCase> {};

// Scripts no reply and looks at none: a row proves what goes out. What the senders make of the
// answers is left to the TEST_F cases.
TEST_P(TagSenderTable, SendsExactlyTheseParams) {
  const auto& c = GetParam();
  c.call(*tags, *batch, ctx);
  // The sender may return before the fake core has journaled the request, so the test polls for
  // it. Reading sent() straight away would race with the call.
  ASSERT_TRUE(testing::waitUntil([&] { return calls(c.method) == 1; }));
  // The result was dropped, so there is nothing to await. Waiting for zero outstanding calls keeps
  // the test from ending with its own request still in flight.
  ASSERT_TRUE(testing::waitUntil([&] { return testing::fakeCoreCount("outstanding") == 0; }));
  EXPECT_EQ(sent(c.method), c.params);
}

using V = std::vector<std::string>;

// Several rows pin what goes out for an argument that is left out or empty: no colour sends
// "#1976D2", no limit sends 0, no assignee sends null, and missing batch dates send 0 rather than
// dropping the key. An empty list is spelled json::array() because bare braces would make a null.
// The last lambda turns the row's name into the test's name, so names must be unique and hold just
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Params, TagSenderTable,
    ::testing::Values(
        SenderCase{"createTagDefaultColor", [](auto& t, auto&, auto& c) { t.createTag(c, "work"); }, "Tag.Create",
                   json{{"name", "work"}, {"color", "#1976D2"}}},
        SenderCase{"recentTags", [](auto& t, auto&, auto& c) { t.listRecentTags(c); }, "Tag.ListRecent",
                   json{{"limit", 0}}},
        SenderCase{"recentEmojis", [](auto& t, auto&, auto& c) { t.listRecentEmojis(c); }, "Task.ListRecentEmojis",
                   json{{"limit", 0}}},
        SenderCase{"updateTag", [](auto& t, auto&, auto& c) { t.updateTag(c, "u", "#fff", "n"); }, "Tag.Update",
                   json{{"uuid", "u"}, {"name", "n"}, {"color", "#fff"}}},
        SenderCase{"deleteTag", [](auto& t, auto&, auto& c) { t.deleteTag(c, 7); }, "Tag.Delete", json{{"id", 7}}},
        SenderCase{"entityTags", [](auto& t, auto&, auto& c) { t.setEntityTags(c, "m", V{"t1"}); },
                   "Tag.SetForEntity",
                   json{{"entity_type", "teammate"}, {"entity_uuid", "m"}, {"tag_uuids", {"t1"}}}},
        SenderCase{"taggedEntities", [](auto& t, auto&, auto& c) { t.listTaggedEntityUUIDs(c, "t1"); },
                   "Tag.ListTaggedEntityUUIDs", json{{"entity_type", "teammate"}, {"tag_uuid", "t1"}}},
        SenderCase{"taskEmojis", [](auto& t, auto&, auto& c) { t.setTaskEmojis(c, "k", V{"🔥", "✅"}); },
                   "Task.SetEmojis", json{{"task_uuid", "k"}, {"emojis", {"🔥", "✅"}}}},
        SenderCase{"createTeammate", [](auto& t, auto&, auto& c) { t.createTeammate(c, "Ann"); }, "Teammate.Create",
                   json{{"nickname", "Ann"}, {"email", ""}, {"account_id", ""}}},
        SenderCase{"clearAssignee", [](auto& t, auto&, auto& c) { t.setTaskAssignee(c, "k", std::nullopt); },
                   "Teammate.SetAssignee", json{{"task_uuid", "k"}, {"assignee_uuid", nullptr}}},
        SenderCase{"batchAssign", [](auto& t, auto&, auto& c) { t.batchSetAssignee(c, V{"k"}, "m"); },
                   "Teammate.BatchSetAssignee", json{{"task_uuids", {"k"}}, {"assignee_uuid", "m"}}},
        SenderCase{"moveDefault", [](auto&, auto& b, auto& c) { b.batchChangeParent(c, "p", V{"k"}); },
                   "Task.BatchChangeParent",
                   json{{"target_parent_uuid", "p"}, {"task_uuids", {"k"}}, {"release_target_deps", false}}},
        SenderCase{"datesZero",
                   [](auto&, auto& b, auto& c) { b.batchUpdateDate(c, V{"k"}, std::nullopt, std::nullopt); },
                   "Task.BatchUpdateDate", json{{"task_uuids", {"k"}}, {"start_date", 0}, {"due_date", 0}}},
        SenderCase{"tagBatch", [](auto&, auto& b, auto& c) { b.batchUpdateTaskTags(c, V{"k"}, V{"a"}, V{}); },
                   "Task.BatchUpdateTags",
                   json{{"task_uuids", {"k"}}, {"add_tag_uuids", {"a"}}, {"remove_tag_uuids", json::array()}}},
        SenderCase{"dependency", [](auto&, auto& b, auto& c) { b.addDependency(c, "k", "first"); },
                   "Task.AddDependency", json{{"task_uuid", "k"}, {"depends_on_uuid", "first"}}},
        SenderCase{"recompute", [](auto&, auto& b, auto& c) { b.recomputeArchiveStates(c); },
                   "Task.RecomputeArchiveStates", json::object()}),
    [](const auto& info) { return std::string(info.param.name); });

// The list replies differ in strictness, and callers see the difference: null is an empty list for
// Tag.List but a failure for Tag.ListRecent.
TEST_F(TagSenders, ListRepliesAndTheirStrictness) {
  reply("Tag.List", nullptr);
  EXPECT_TRUE(await(tags->getTags(ctx)).value().empty());
  reply("Tag.ListRecent", nullptr);
  EXPECT_FALSE(await(tags->listRecentTags(ctx)));
  // A search hit needs no id, colour or timestamps. The missing colour becomes the same "#1976D2"
  // that createTag() sends by default, and the fractional count 2.7 is cut to 2, not rounded to 3.
  reply("Tag.Search", json::array({{{"name", "w"}, {"uuid", "x"}, {"task_count", 2.7}}}));
  auto hits = await(tags->searchTags(ctx, "w")).value();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].color, "#1976D2");
  EXPECT_EQ(hits[0].taskCount, 2);
  // Neither uuid nor name is in this record. The core call itself succeeds, so the failure must
  // come from decoding and be of kind parse.
  reply("Tag.Create", json{{"id", 1}, {"created_at", 1}, {"updated_at", 1}});
  auto bad = await(tags->createTag(ctx, "x"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, CoreError::Kind::parse);
  // One number among the uuids fails the whole list; it is neither skipped nor turned into text.
  reply("Tag.ListTaggedEntityUUIDs", json::array({"m1", 2}));
  EXPECT_FALSE(await(tags->listTaggedEntityUUIDs(ctx, "t")));
}

// An empty list succeeds without reaching the core, which is why the first half scripts no reply
// and then counts zero calls.
TEST_F(TagSenders, EmptyLastUsedListMakesNoCall) {
  EXPECT_TRUE(await(tags->updateTagsLastUsed(ctx, {})));
  EXPECT_EQ(calls("Tag.UpdateLastUsed"), 0);
  reply("Tag.UpdateLastUsed", json::object());
  EXPECT_TRUE(await(tags->updateTagsLastUsed(ctx, {"t1"})));
  // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
  // commas inside would split the macro's arguments.
  EXPECT_EQ(sent("Tag.UpdateLastUsed"), (json{{"tag_uuids", {"t1"}}}));
}

// The parser is static and takes the reply's value directly, so no core call is involved. It is
// lenient: the number 5 inside a list becomes the text "5", while a bare number, or a wrapper
// whose "emojis" is not a list, gives an empty result instead of an error.
TEST_F(TagSenders, RecentEmojisReadAListOrItsWrapper) {
  EXPECT_EQ(TagFacade::parseRecentEmojis(json::array({"🔥", 5})), (V{"🔥", "5"}));
  EXPECT_EQ(TagFacade::parseRecentEmojis(json{{"emojis", {"✅"}}}), V{"✅"});
  EXPECT_TRUE(TagFacade::parseRecentEmojis(5).empty());
  EXPECT_TRUE(TagFacade::parseRecentEmojis(json{{"emojis", "x"}}).empty());
}

TEST_F(TagSenders, TeammatesAndAssignment) {
  reply("Teammate.List", json::array({teammateJson("m1")}));
  auto list = await(tags->listTeammates(ctx)).value();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].displayId(), "Ann");
  // The record has no nickname and no created_at, so creating fails even though the core answered
  // without an error.
  reply("Teammate.Create", json{{"uuid", "m2"}, {"updated_at", 1}});
  EXPECT_FALSE(await(tags->createTeammate(ctx, "Bo")));
  reply("Teammate.BatchSetAssignee", json{{"updated", 3}});
  EXPECT_EQ(await(tags->batchSetAssignee(ctx, {"a", "b", "c"}, std::nullopt)).value(), 3);
  EXPECT_TRUE(sent("Teammate.BatchSetAssignee")["assignee_uuid"].is_null());
  // A reply without "updated" counts as 0 tasks changed, not as a failure.
  reply("Teammate.BatchSetAssignee", json::object());
  EXPECT_EQ(await(tags->batchSetAssignee(ctx, {"a"}, "m")).value(), 0);
}

// A partly failed batch is still a successful result. Of k1 and k2 one was updated, and the row
// for k2 adds its error text to the errors list, so callers must look at errors as well as at the
// result itself.
TEST_F(TagSenders, TagBatchFailuresAreCountedFromTheResultRows) {
  reply("Task.BatchUpdateTags", json{{"updated", 1}, {"results", {{{"uuid", "k2"}, {"error", "task not found"}}}}});
  auto r = await(batch->batchUpdateTaskTags(ctx, {"k1", "k2"}, {"a"}, {})).value();
  EXPECT_EQ(r.updated, 1);
  EXPECT_EQ(r.errors, V{"task not found"});
}

TEST_F(TagSenders, MoveResultIsLoggedAndArchiveCallsLogTheirOutcome) {
  // A refused move comes back as a value with success=false, not as an error, so its reasons reach
  // the caller through errors. The log line prints that list as JSON, quotes included.
  reply("Task.BatchChangeParent", json{{"success", false}, {"moved", 0}, {"errors", {"DEP_PROMOTE:p"}}});
  auto moved = await(batch->batchChangeParent(ctx, "p", {"k"})).value();
  EXPECT_EQ(moved.errors, V{"DEP_PROMOTE:p"});
  EXPECT_TRUE(logged("[MOVE-RESULT] success=false moved=0 errors=[\"DEP_PROMOTE:p\"]"));

  reply("Task.ArchiveSubtree", json{{"affected_count", 3}, {"blocked", false}});
  EXPECT_EQ(await(batch->archiveSubtree(ctx, "k")).value().affectedCount, 3);
  // The reply names no blocker, so the expected text ends right after "by=".
  EXPECT_TRUE(logged("[Archive] archiveSubtree task=k affected=3 blocked=false by="));
  // The chain mixes a number, an object and a null. Just the object is kept, hence a size of 1,
  // and the log counts the chain after that filtering.
  reply("Task.GetArchiveContext", json{{"self_archived", true}, {"chain", {1, {{"uuid", "r"}}, nullptr}}});
  EXPECT_EQ(await(batch->getArchiveContext(ctx, "k")).value().chain.size(), 1u);
  EXPECT_TRUE(logged("[Archive] getArchiveContext task=k self=true chain=1 blockedBy="));
  reply("Task.RecomputeArchiveStates", json{{"updated", 0}});
  EXPECT_EQ(await(batch->recomputeArchiveStates(ctx)).value(), 0);
  EXPECT_TRUE(logged("[Archive] recomputeArchiveStates updated=0"));
  // A count of 0 is a valid outcome, but a null reply is not read as 0: it fails the call.
  reply("Task.RecomputeArchiveStates", nullptr);
  EXPECT_FALSE(await(batch->recomputeArchiveStates(ctx)));
  reply("Task.UnarchiveSubtree", nullptr);
  EXPECT_FALSE(await(batch->unarchiveSubtree(ctx, "k")));
}

// Null means different things at different depths: a null dependency list and null blockers are
// empty, while a null in place of the whole conflict answer is a failure.
TEST_F(TagSenders, DependencyAndReferenceLists) {
  reply("Task.ListDependencies", nullptr);
  EXPECT_TRUE(await(batch->listDependencies(ctx, "k")).value().empty());
  // A display_id of 0 stands for having none, so the decoded reference leaves displayId unset
  // instead of holding 0.
  reply("Task.ListReferences", json::array({{{"task_uuid", "r"}, {"display_id", 0}}}));
  auto refs = await(batch->listReferences(ctx, "k")).value();
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_FALSE(refs[0].displayId);
  reply("Task.CheckStartDateConflict", json{{"has_conflict", false}, {"blockers", nullptr}});
  auto c = await(batch->checkStartDateConflict(ctx, "k")).value();
  EXPECT_FALSE(c.hasConflict);
  EXPECT_TRUE(c.blockers.empty());
  reply("Task.CheckStartDateConflict", nullptr);
  EXPECT_FALSE(await(batch->checkStartDateConflict(ctx, "k")));
}

}  // namespace vostrel::app::tag_sender_test
