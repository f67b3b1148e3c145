/*
 * Checks the service's read side: single tasks, flat and nested lists, filtered subtrees, overdue
 * tasks, task detail and history. The tests share one small tree and add tags, comments, dates or
 * renames where needed, then compare the order, nesting and extra data that come back. Several
 * break one store on purpose to show which reads carry on with less data and which fail. Results
 * are mostly matched by uuid or title.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "core/domain/apptime.h"
#include "core/repository/errors.h"
#include "tests/core/service/read/read_fixture.h"

namespace vostrel::service::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Needs nothing but a `Title` on the elements, so it serves plain tasks and tree nodes alike.
std::vector<std::string> titles(const auto& list) {
  std::vector<std::string> out;
  for (const auto& t : list) out.push_back(t.Title);
  return out;
}

class ReadTest : public TaskServiceTest {
 protected:
  // root > a > a1, root > b; a done task elsewhere.
  void SetUp() override {
    TaskServiceTest::SetUp();
    root_ = addTask(aTask("root"));
    a_ = addTask(aTask("alpha").under(root_, root_, 1).numbered(1));
    a1_ = addTask(aTask("alpha one").under(a_, root_, 2).numbered(2));
    b_ = addTask(aTask("beta").under(root_, root_, 1).numbered(3));
  }
  std::string tagTask(const std::string& uuid, const std::string& name) {
    auto tag = tagRepo_->CreateTag(ctx(), name, "#ff0000");
    EXPECT_TRUE(tag);
    // The tag list is given by uuid, so the tag has to be created before it can be attached.
    MustOk(tagRepo_->SetTaskTags(ctx(), uuid, {tag->UUID}));
    return tag->UUID;
  }

  std::string root_, a_, a1_, b_;
};

TEST_F(ReadTest, MissingTaskIsReportedInTheUsersTextWhileTheTreeRowKeepsNotFound) {
  auto gone = addTask(aTask("gone").deleted());
  // A deleted task and one that never existed must be reported in the same way.
  for (const auto& uuid : {gone, std::string("absent")}) {
    auto r = svc_->GetByUUID(ctx(), uuid);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "task not found: " + uuid);
    // The service replaces the repository's not-found error with its own text, so callers cannot
    // match it by kind here; `GetTreeInfo` below passes that kind through.
    EXPECT_FALSE(r.error().is(repository::ErrNotFound));
  }
  EXPECT_EQ(svc_->GetByID(ctx(), 999999).error().message(), "task not found: 999999");
  auto tree = svc_->GetTreeInfo(ctx(), "absent");
  ASSERT_FALSE(tree);
  EXPECT_TRUE(tree.error().is(repository::ErrNotFound));
  // A missing task is an ordinary answer and must not be logged as a failed read.
  EXPECT_TRUE(logs_->with("task_service get by uuid failed").empty());
}

TEST_F(ReadTest, FlatListPlacesEachSubtreeRightAfterItsTaskWithoutChildren) {
  auto flat = Must(svc_->ListFlat(ctx(), {}));
  ASSERT_EQ(flat.size(), 4u);
  EXPECT_EQ(flat[0].UUID, root_);
  std::map<std::string, size_t> pos;
  for (size_t i = 0; i < flat.size(); ++i) {
    pos[flat[i].UUID] = i;
    EXPECT_THAT(flat[i].Children, IsEmpty());
  }
  // Only the child's place right after its parent is fixed. Both root, alpha, alpha one, beta and
  // root, beta, alpha, alpha one would pass.
  EXPECT_EQ(pos[a1_], pos[a_] + 1);
  EXPECT_GT(pos[b_], pos[root_]);
}

TEST_F(ReadTest, TagsAndEmojisGoOnTheNodeForTreesAndOnTheTaskForThePlainList) {
  tagTask(a_, "urgent");
  MustOk(tagRepo_->SetTaskEmojis(ctx(), a_, {"🔥", "✅"}));

  auto flat = Must(svc_->ListFlat(ctx(), {}));
  auto node = std::find_if(flat.begin(), flat.end(), [&](const auto& n) { return n.UUID == a_; });
  ASSERT_NE(node, flat.end());
  ASSERT_EQ(node->Tags.size(), 1u);
  EXPECT_EQ(node->Tags[0].Name, "urgent");
  ASSERT_EQ(node->Emojis.size(), 2u);
  EXPECT_EQ(node->Emojis[0].Emoji, "🔥");
  // The node has its own `Tags`, which hides the field of the same name in its base; the cast
  // reaches the base field, which stays empty for tree results.
  EXPECT_THAT(static_cast<const domain::Task&>(*node).Tags, IsEmpty());

  auto list = Must(svc_->List(ctx(), {}));
  auto task = std::find_if(list.begin(), list.end(), [&](const auto& t) { return t.UUID == a_; });
  ASSERT_NE(task, list.end());
  ASSERT_EQ(task->Tags.size(), 1u);
  // On a plain task the emojis are bare strings, whereas a node holds objects with an `Emoji`
  // field.
  EXPECT_THAT(task->Emojis, ElementsAre("🔥", "✅"));

  auto sub = Must(svc_->GetSubtree(ctx(), a_));
  ASSERT_EQ(sub.size(), 2u);
  EXPECT_EQ(sub[0].UUID, a_);
  EXPECT_EQ(sub[0].Tags.size(), 1u);
}

TEST_F(ReadTest, ATagStoreFailureEmptiesTheListsTagsButFailsTheSubtree) {
  tagTask(a_, "urgent");
  // Renaming the table makes tag queries fail while the tasks themselves stay readable.
  exec("ALTER TABLE entity_tags RENAME TO entity_tags_away");
  auto flat = svc_->ListFlat(ctx(), {});
  ASSERT_TRUE(flat) << flat.error().message();
  EXPECT_EQ(flat->size(), 4u);
  // The list degrades: all four tasks arrive without tags, and the failure shows only in the log.
  // The subtree read returns the error instead.
  for (const auto& n : *flat) EXPECT_THAT(n.Tags, IsEmpty());
  EXPECT_EQ(logs_->with("task_service list flat get tags for tasks failed").size(), 1u);
  EXPECT_FALSE(svc_->GetSubtree(ctx(), root_));
  exec("ALTER TABLE entity_tags_away RENAME TO entity_tags");
}

TEST_F(ReadTest, TreeListingNestsEveryTaskUnderItsParent) {
  auto roots = Must(svc_->ListTree(ctx()));
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0].UUID, root_);
  ASSERT_EQ(roots[0].Children.size(), 2u);
  // Picks the expected count by uuid, so the order of the two siblings does not matter: alpha has
  // one child and beta none.
  for (const auto& c : roots[0].Children) EXPECT_EQ(c.Children.size(), c.UUID == a_ ? 1u : 0u) << c.Title;
}

TEST_F(ReadTest, FilteredSubtreeIsFlatWithoutSearchAndPrunedWithOne) {
  auto plain = Must(svc_->GetSubtree(ctx(), root_));
  // An empty search gives the same titles in the same order as the plain subtree.
  auto unfiltered = Must(svc_->GetSubtreeFiltered(ctx(), root_, ""));
  EXPECT_EQ(titles(unfiltered), titles(plain));

  // With no match the requested root is still returned, stripped of its children.
  auto none = Must(svc_->GetSubtreeFiltered(ctx(), root_, "no such words"));
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].UUID, root_);
  EXPECT_THAT(none[0].Children, IsEmpty());

  // The match lies two levels down, so the path root, alpha, alpha one is kept as a nested tree
  // and beta is pruned.
  auto one = Must(svc_->GetSubtreeFiltered(ctx(), root_, "alpha one"));
  ASSERT_EQ(one.size(), 1u);
  ASSERT_EQ(one[0].Children.size(), 1u);
  EXPECT_EQ(one[0].Children[0].UUID, a_);
  ASSERT_EQ(one[0].Children[0].Children.size(), 1u);
  EXPECT_EQ(one[0].Children[0].Children[0].UUID, a1_);

  // An unknown root gives an empty list, not an error as `GetByUUID` does.
  EXPECT_THAT(Must(svc_->GetSubtree(ctx(), "absent")), IsEmpty());
}

TEST_F(ReadTest, ActiveListWithoutLimitHoldsEveryStatus) {
  addTask(aTask("finished").withStatus(2));
  // A limit of 0 means no limit: the four tasks of the fixture plus the finished one make 5.
  EXPECT_EQ(Must(svc_->ListActive(ctx(), 0)).size(), 5u);
  EXPECT_EQ(Must(svc_->ListActive(ctx(), 2)).size(), 2u);
}

TEST_F(ReadTest, OverdueListsOpenTasksWhoseDayHasEnded) {
  const int64_t day = 86400000;
  auto today = addTask(aTask("due today"));
  auto done = addTask(aTask("done late").withStatus(2));
  auto started = addTask(aTask("started yesterday").withStatus(1));
  // Due at the current time means that the day has not ended yet, so neither task is listed at
  // first; `done` shares the date to show that its status keeps it out later too.
  exec("UPDATE tasks SET due_date = ? WHERE uuid IN (?, ?)", {now(), today, done});
  // This one is given a start date a day back and no due date here, and it is still expected as
  // overdue.
  exec("UPDATE tasks SET start_date = ? WHERE uuid = ?", {now() - day, started});

  EXPECT_THAT(titles(Must(svc_->ListOverdue(ctx()))), ElementsAre("started yesterday"));
  // One day later the open task due today has joined the list, while the done one is still absent.
  advance(day);
  auto later = titles(Must(svc_->ListOverdue(ctx())));
  EXPECT_THAT(later, ::testing::UnorderedElementsAre("due today", "started yesterday"));
}

TEST_F(ReadTest, TaskDetailFillsWhatItsOptionsAskFor) {
  addComment(a_, "first note");
  UpdateOptions o;
  o.Title = "alpha renamed";
  // The rename writes the change log entry that the full detail below is expected to contain.
  ASSERT_TRUE(svc_->UpdateByUUID(ctx(), a_, o));

  domain::TaskDetail bare;
  // Without options only the task itself is filled, although a child, a comment and a change log
  // exist for it.
  ASSERT_TRUE(svc_->GetTaskDetail(ctx(), a_, bare));
  ASSERT_TRUE(bare.Task);
  EXPECT_EQ(bare.Task->Title, "alpha renamed");
  EXPECT_THAT(bare.Children, IsEmpty());
  EXPECT_THAT(bare.Comments, IsEmpty());
  EXPECT_THAT(bare.ChangeLogs, IsEmpty());

  domain::TaskDetail full;
  ASSERT_TRUE(
      svc_->GetTaskDetail(ctx(), a_, full, {domain::WithChildren(), domain::WithComments(), domain::WithChangelogs()}));
  EXPECT_THAT(titles(full.Children), ElementsAre("alpha one"));
  ASSERT_EQ(full.Comments.size(), 1u);
  EXPECT_EQ(full.Comments[0].Content, "first note");
  ASSERT_EQ(full.ChangeLogs.size(), 1u);
  EXPECT_EQ(full.ChangeLogs[0].Changes[0].Field, "title");

  domain::TaskDetail missing;
  auto st = svc_->GetTaskDetail(ctx(), "absent", missing, {domain::WithChildren()});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "task not found: absent");
  // On failure the output object is left without a task, so callers can tell that nothing was
  // loaded.
  EXPECT_FALSE(missing.Task);
}

// Comments that cannot be read.
class UnreadableComments final : public repository::CommentRepository {
 public:
  // Every override returns the same failure, so the test does not depend on which of them the
  // service calls.
  base::Status InsertComment(const base::Ctx&, domain::TaskComment&) override { return base::Fail("disk I/O error"); }
  base::Result<domain::TaskComment> GetCommentByID(const base::Ctx&, std::string_view) override {
    return base::Fail("disk I/O error");
  }
  base::Result<std::vector<domain::TaskComment>> GetComments(const base::Ctx&, std::string_view, std::string_view,
                                                             int) override {
    return base::Fail("disk I/O error");
  }
  base::Status UpdateComment(const base::Ctx&, const domain::TaskComment&) override {
    return base::Fail("disk I/O error");
  }
  base::Result<int64_t> DeleteComment(const base::Ctx&, std::string_view) override {
    return base::Fail("disk I/O error");
  }
  base::Result<bool> TaskIsLive(const base::Ctx&, std::string_view) override { return base::Fail("disk I/O error"); }
};

TEST_F(ReadTest, TaskDetailSurvivesUnreadableComments) {
  // Replaces the comment service wired by the fixture; the other stores keep working.
  svc_->SetCommentService(ctx(), std::make_shared<CommentService>(std::make_shared<UnreadableComments>(), nullptr));
  domain::TaskDetail d;
  EXPECT_TRUE(
      svc_->GetTaskDetail(ctx(), a_, d, {domain::WithChildren(), domain::WithComments(), domain::WithChangelogs()}));
  EXPECT_TRUE(d.Task);
  EXPECT_THAT(titles(d.Children), ElementsAre("alpha one"));
  // The detail call still succeeds with the task and its children. The lost comments show up as an
  // empty list and one log line.
  EXPECT_THAT(d.Comments, IsEmpty());
  EXPECT_EQ(logs_->with("get task detail: comments failed").size(), 1u);
}

TEST_F(ReadTest, HistoryHoldsTheTaskAndItsChangesNewestFirst) {
  for (const char* title : {"one", "two"}) {
    // Moves the clock between the two renames so that their log entries get different times and
    // the order is definite.
    advance(1000);
    UpdateOptions o;
    o.Title = title;
    ASSERT_TRUE(svc_->UpdateByUUID(ctx(), b_, o));
  }
  auto h = Must(svc_->GetTaskHistory(ctx(), b_));
  EXPECT_EQ(h.Task.Title, "two");
  ASSERT_EQ(h.ChangeLogs.size(), 2u);
  // The later rename comes first, so index 0 holds the change to "two".
  EXPECT_EQ(h.ChangeLogs[0].Changes[0].New, "two");
  EXPECT_EQ(svc_->GetTaskHistory(ctx(), "absent").error().message(), "task not found: absent");
}

}  // namespace
}  // namespace vostrel::service::testing
