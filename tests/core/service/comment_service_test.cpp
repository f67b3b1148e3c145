// Comments on tasks, tags and teammates over the real comment store.
#include <gtest/gtest.h>

#include "core/service/comment_service.h"
#include "tests/core/service/support/service_db.h"

namespace vostrel::service {
namespace {

using testing::aTask;
using testing::Must;
using testing::MustOk;

// Runs the service over the real comment store with a fake push. Cloud mode is switched on, since
// without it no push would be asked for, and two live tasks are added, because a comment on a task
// needs one that exists.
class CommentServiceTest : public testing::ServiceDb {
 protected:
  void SetUp() override {
    ServiceDb::SetUp();
    cloud_ = std::make_shared<CloudPush>(settings_);
    cloud_->Set(push_);
    setSetting("sync_db_cloud_mode", "1");
    svc_ = std::make_unique<CommentService>(commentRepo_, cloud_);
    for (const char* uuid : {"t1", "u"}) addTask(aTask(uuid).withUUID(uuid));
  }

  std::shared_ptr<testing::FakeCloudPush> push_ = std::make_shared<testing::FakeCloudPush>();
  std::shared_ptr<CloudPush> cloud_;
  std::unique_ptr<CommentService> svc_;
};

// Returns n copies of a character that takes three bytes in UTF-8, so the string is 3n bytes long.
std::string chinese(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "评";
  return s;
}

TEST_F(CommentServiceTest, ContentLimitIsCountedInBytes) {
  struct Case {
    std::string name;
    std::string content;
    bool accepted;
  };
  // The limit is inclusive: 4096 bytes pass, 4097 do not. In Chinese, 1365 * 3 = 4095 fits and
  // 1366 * 3 = 4098 does not, which is where the message gets its "about 1365 characters". Empty
  // content is accepted.
  const Case cases[] = {
      {"4096 bytes", std::string(4096, 'a'), true},
      {"4097 bytes", std::string(4097, 'a'), false},
      {"1365 Chinese characters", chinese(1365), true},
      {"1366 Chinese characters", chinese(1366), false},
      {"empty", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = svc_->AddComment(ctx(), "task", "t1", c.content);
    EXPECT_EQ(r.has_value(), c.accepted);
    if (!r) {
      EXPECT_TRUE(r.error().is(ErrCommentTooLong));
      EXPECT_EQ(r.error().message(), "评论不能超过 4096 字节（约 1365 个汉字）");
    }
  }
  // The three accepted cases; a refused comment leaves no row behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_comments"), 3);
}

TEST_F(CommentServiceTest, EditRefusesOversizedContentBeforeReading) {
  // The comment does not exist, yet the error is about the length, so the size is checked before
  // the lookup.
  auto r = svc_->EditComment(ctx(), "no-such-comment", std::string(4097, 'a'));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrCommentTooLong));
}

TEST_F(CommentServiceTest, EntityTypesAreExactWords) {
  struct Case {
    std::string type;
    std::string normalised;  // empty: refused
  };
  // Nothing is trimmed or lower-cased: "tag " and "Task" are refused. The one leniency is the
  // empty string, which stands for "task".
  const Case cases[] = {{"", "task"}, {"task", "task"}, {"tag", "tag"}, {"teammate", "teammate"},
                        {"Task", ""}, {"project", ""},  {"tag ", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto r = NormalizeEntityType(c.type);
    if (c.normalised.empty()) {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().is(ErrUnknownEntityType));
      EXPECT_EQ(r.error().message(), "未知的实体类型：只认 task / tag / teammate: \"" + c.type + "\"");
    } else {
      // A wrongly refused type yields an empty string here, so the check fails with a readable
      // message instead of reading a missing value.
      EXPECT_EQ(r.value_or(""), c.normalised);
    }
  }
  // The same check guards the service: a refused type is neither stored nor pushed.
  auto add = svc_->AddComment(ctx(), "Task", "t1", "x");
  ASSERT_FALSE(add);
  EXPECT_EQ(add.error().message(), "未知的实体类型：只认 task / tag / teammate: \"Task\"");
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_comments"), 0);
  EXPECT_EQ(push_->requests(), 0);
}

TEST_F(CommentServiceTest, AddStoresTheCommentAndAsksForAPush) {
  auto c = Must(svc_->AddComment(ctx(), "", "t1", "你好"));
  EXPECT_FALSE(c.ID.empty());
  EXPECT_EQ(c.EntityType, "task");
  EXPECT_EQ(c.EditCount, 0);
  // The test clock moves only when told to, so the times can be compared exactly.
  EXPECT_EQ(c.CreatedAt, now());
  EXPECT_EQ(push_->requests(), 1);
  EXPECT_EQ(logs_->with("add comment", "commentID=" + c.ID).size(), 1u);
  // Tags and teammates are not looked up.
  EXPECT_TRUE(svc_->AddComment(ctx(), "tag", "nobody-has-this", "x"));
}

TEST_F(CommentServiceTest, AddRefusesATaskThatIsMissingOrDeletedAndStoresNothing) {
  const std::string gone = addTask(aTask("gone").deleted());
  // An id that never existed, a deleted task and an empty id are refused alike, and the message
  // ends with the id. Each is tried under both spellings of the task type, so the default cannot
  // slip past the check.
  for (const std::string& uuid : {std::string("nobody-has-this"), gone, std::string()}) {
    SCOPED_TRACE(uuid);
    for (const char* type : {"", "task"}) {
      auto r = svc_->AddComment(ctx(), type, uuid, "你好");
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().is(ErrCommentTaskGone));
      EXPECT_EQ(r.error().message(), "任务不存在或已删除，不能评论: " + uuid);
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_comments"), 0);
  EXPECT_EQ(push_->requests(), 0);
}

TEST_F(CommentServiceTest, NoPushOutsideCloudMode) {
  // Undoes the setting made in SetUp after the service was built: the mode is read at the time of
  // the push, so a change takes effect without a restart.
  setSetting("sync_db_cloud_mode", "0");
  (void)Must(svc_->AddComment(ctx(), "task", "t1", "x"));
  EXPECT_EQ(push_->requests(), 0);
}

TEST_F(CommentServiceTest, ListingsAreNewestFirstPerEntityType) {
  (void)Must(svc_->AddComment(ctx(), "task", "u", "first"));
  // Puts a second between the two task comments, so that newest first has a definite answer.
  advance(1000);
  (void)Must(svc_->AddComment(ctx(), "task", "u", "second"));
  (void)Must(svc_->AddComment(ctx(), "tag", "u", "on the tag"));

  auto tasks = Must(svc_->GetComments(ctx(), "", "u"));
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0].Content, "second");
  EXPECT_EQ(tasks[1].Content, "first");
  auto one = Must(svc_->GetCommentsLimited(ctx(), "task", "u", 1));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].Content, "second");
  auto tags = Must(svc_->GetComments(ctx(), "tag", "u"));
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0].Content, "on the tag");
  EXPECT_FALSE(svc_->GetComments(ctx(), "project", "u"));
}

// The count rises by one with each edit, starting from 0. Editing a deleted comment still succeeds
// and counts, 2 becoming 3, but it does not bring the comment back: the mark stays and the listing
// is empty.
TEST_F(CommentServiceTest, EditsCountUpAndADeletedCommentStaysDeleted) {
  auto c = Must(svc_->AddComment(ctx(), "task", "u", "v0"));
  advance(10);
  (void)Must(svc_->EditComment(ctx(), c.ID, "v1"));
  auto e = Must(svc_->EditComment(ctx(), c.ID, "v2"));
  EXPECT_EQ(e.EditCount, 2);
  EXPECT_EQ(e.Content, "v2");
  EXPECT_EQ(e.UpdatedAt, now());

  MustOk(svc_->DeleteComment(ctx(), c.ID));
  auto d = Must(svc_->EditComment(ctx(), c.ID, "v3"));
  EXPECT_EQ(d.EditCount, 3);
  EXPECT_EQ(d.Deleted, 1);
  EXPECT_TRUE(Must(svc_->GetComments(ctx(), "task", "u")).empty());
}

TEST_F(CommentServiceTest, MissingCommentsAreReportedByUuid) {
  auto e = svc_->EditComment(ctx(), "ghost", "x");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "comment not found: ghost");

  // Clears the counter, so that the check below sees just the requests of the failed delete.
  push_->reset();
  auto d = svc_->DeleteComment(ctx(), "ghost");
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().message(), "comment not found: ghost");
  EXPECT_EQ(logs_->with("task_service delete comment not found", "id=ghost").size(), 1u);
  EXPECT_EQ(push_->requests(), 0);

  auto empty = svc_->DeleteComment(ctx(), "");
  ASSERT_FALSE(empty);
  // An empty id has its own message, so it can be told from an id that was not found.
  EXPECT_EQ(empty.error().message(), "delete comment: empty id");
}

// The second delete is no error, unlike one for an id that never existed. It stamps the row again,
// here 5000 ms later, so the stored time is that of the latest delete.
TEST_F(CommentServiceTest, DeletingTwiceSucceedsAndMovesTheDeletionTime) {
  auto c = Must(svc_->AddComment(ctx(), "task", "u", "x"));
  MustOk(svc_->DeleteComment(ctx(), c.ID));
  const int64_t first = count("SELECT deleted_at FROM task_comments WHERE uuid = ?", {c.ID});
  advance(5000);
  MustOk(svc_->DeleteComment(ctx(), c.ID));
  EXPECT_GT(count("SELECT deleted_at FROM task_comments WHERE uuid = ?", {c.ID}), first);
}

}  // namespace
}  // namespace vostrel::service
