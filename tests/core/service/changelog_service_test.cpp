// Change-log reads, additions and deletions over the real task store, with
// and without the background writer, and the member references filled into
// old assignee entries.
#include <gtest/gtest.h>

#include "core/domain/comment.h"
#include "core/service/changelog_service.h"
#include "core/service/comment_service.h"
#include "tests/core/service/support/fake_changelog_store.h"
#include "tests/core/service/support/service_db.h"
#include "tests/core/tclog/fakes.h"

namespace vostrel::service {
namespace {

using testing::aTask;
using testing::Must;
using testing::MustOk;

// Runs the service over the real repositories. The service and the tests share one writer: until
// useSink() is called it has no sink and inserts directly, afterwards entries wait in the sink's
// queue.
class ChangeLogServiceTest : public testing::ServiceDb {
 protected:
  void SetUp() override {
    ServiceDb::SetUp();
    writer_ = std::make_shared<ChangeLogWriter>(taskRepo_, "task_service");
    svc_ = std::make_unique<ChangeLogService>(taskRepo_, teammateRepo_, writer_);
  }
  void TearDown() override {
    // The sink writes through taskRepo_, so it has to finish before the base fixture is torn down.
    // Tests that never started one have a null sink_.
    if (sink_) sink_->Stop(ctx());
    ServiceDb::TearDown();
  }
  // A background writer whose timer never runs out: entries stay queued
  // until something flushes them.
  void useSink() {
    // No test moves this fake clock, so the timed write never happens and the tests decide when
    // the queue is written.
    sink_ = ChangeLogSink::Start(ctx(), taskRepo_, std::make_shared<tclog::testing::FakeWaitClock>());
    writer_->SetSink(sink_);
  }
  // Counts rows by primary id, so it tells whether one particular entry reached the table.
  int64_t stored(const std::string& id) { return count("SELECT COUNT(*) FROM task_change_logs WHERE uuid = ?", {id}); }
  // An old-style assignee entry, without segments.
  domain::TaskChangeLog assigneeEntry(std::string task, std::string oldText, std::string newText) {
    return domain::NewEntityChangeLog(ctx(), "task", std::move(task),
                                      {{.Field = "assignee", .Old = std::move(oldText), .New = std::move(newText)}},
                                      "app", "user");
  }

  std::shared_ptr<ChangeLogWriter> writer_;
  std::shared_ptr<ChangeLogSink> sink_;
  std::unique_ptr<ChangeLogService> svc_;
};

// A read has to flush the queue first, or the user would miss a change just made. The count of 0
// before the read proves that the entry was still queued. The test also pins two defaults: an
// empty operator is stored as "user", and an empty entity type reads as "task".
TEST_F(ChangeLogServiceTest, ReadsAnEntryTheWriterStillHolds) {
  useSink();
  MustOk(svc_->AddChangeLog(ctx(), "task", "t1", {{.Field = "title", .Old = "a", .New = "b"}}, "app", ""));
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_change_logs"), 0);

  auto logs = Must(svc_->GetChangeLogs(ctx(), "", "t1"));
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].Operator, "user");
  EXPECT_EQ(logs[0].Source, "app");
  EXPECT_EQ(logs[0].EntityType, "task");
  EXPECT_EQ(logs[0].Changes, (std::vector<domain::ChangeEntry>{{.Field = "title", .Old = "a", .New = "b"}}));
}

TEST_F(ChangeLogServiceTest, DeletingAQueuedEntryKeepsItFromBeingWrittenLater) {
  useSink();
  auto e = domain::NewEntityChangeLog(ctx(), "task", "t1", {{.Field = "title", .New = "x"}}, "app", "user");
  // The id is copied before the entry is moved into the writer.
  const std::string id = e.ID;
  writer_->Log(ctx(), std::move(e));

  MustOk(svc_->DeleteChangeLog(ctx(), id));
  // Stopping writes out whatever is still queued. If the delete had looked at the table alone, the
  // entry would appear there now.
  sink_->Stop(ctx());
  EXPECT_EQ(stored(id), 0);
}

TEST_F(ChangeLogServiceTest, WithoutWriterEntriesAreInsertedAtOnce) {
  MustOk(svc_->AddChangeLog(ctx(), "teammate", "tm", {{.Field = "remark", .New = "x"}}, "manual", "system"));
  // A limit of 0 does not mean an empty list: the entry is still returned.
  auto logs = Must(svc_->GetChangeLogsLimited(ctx(), "teammate", "tm", 0));
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].Operator, "system");
  MustOk(svc_->DeleteChangeLog(ctx(), logs[0].ID));
  EXPECT_EQ(stored(logs[0].ID), 0);
  // Deleting an id that does not exist succeeds, so a delete may be repeated.
  MustOk(svc_->DeleteChangeLog(ctx(), "never-was"));
}

TEST_F(ChangeLogServiceTest, AFailedFlushIsLoggedAndTheStoredEntriesAreStillRead) {
  // Goes straight into the real table, because no sink is attached yet.
  MustOk(svc_->AddChangeLog(ctx(), "task", "t1", {{.Field = "title", .New = "stored"}}, "app", "user"));
  // GIVEN a writer whose next batch fails, holding a queued entry
  auto failing = std::make_shared<testing::FakeChangeLogStore>();
  // Set before the sink starts; the first batch this store receives fails, and that is the one the
  // read below sets off.
  failing->failNext(1);
  sink_ = ChangeLogSink::Start(ctx(), failing, std::make_shared<tclog::testing::FakeWaitClock>());
  writer_->SetSink(sink_);
  MustOk(svc_->AddChangeLog(ctx(), "task", "t1", {{.Field = "title", .New = "lost"}}, "app", "user"));

  // The flush fails inside this read. The error goes to the log and the read carries on with what
  // the table holds: a lost history entry must not hide the others.
  auto logs = Must(svc_->GetChangeLogs(ctx(), "task", "t1"));
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].Changes[0].New, "stored");
  EXPECT_EQ(logs_->with("task_service flush change log sink failed").size(), 1u);
}

// The type is checked before anything else, for reads as well as writes. The message repeats the
// refused word in quotes.
TEST_F(ChangeLogServiceTest, RefusesUnknownEntityTypesWithoutReadingOrWriting) {
  auto add = svc_->AddChangeLog(ctx(), "project", "p", {{.Field = "x"}}, "app", "user");
  ASSERT_FALSE(add);
  EXPECT_TRUE(add.error().is(ErrUnknownEntityType));
  auto get = svc_->GetChangeLogs(ctx(), "project", "p");
  ASSERT_FALSE(get);
  EXPECT_EQ(get.error().message(), "未知的实体类型：只认 task / tag / teammate: \"project\"");
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_change_logs"), 0);
}

TEST_F(ChangeLogServiceTest, LimitsAndOrdersNewestFirst) {
  for (int i = 0; i < 3; ++i) {
    MustOk(svc_->AddChangeLog(ctx(), "task", "t", {{.Field = "n", .New = std::to_string(i)}}, "app", "user"));
    // Each entry gets its own timestamp, one second apart; with equal times the order would not be
    // defined by time.
    advance(1000);
  }
  // Of the entries 0, 1 and 2 the limit keeps 2 and 1: it cuts after sorting, so the oldest one
  // falls away.
  auto two = Must(svc_->GetChangeLogsLimited(ctx(), "task", "t", 2));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].Changes[0].New, "2");
  EXPECT_EQ(two[1].Changes[0].New, "1");
}

// The reference is worked out on each read by matching the stored text to a teammate. The segment
// keeps the name as it was written, "wang", not the nickname. The word for "unassigned" names
// nobody: it gets no segment and is not counted as a miss either.
TEST_F(ChangeLogServiceTest, OldAssigneeEntriesGainMemberReferences) {
  auto tm = Must(teammateRepo_->CreateTeammate(ctx(), "小王", "", "wang", ""));
  writer_->Log(ctx(), assigneeEntry("t1", "wang", "未指派"));

  auto logs = Must(svc_->GetChangeLogs(ctx(), "task", "t1"));
  ASSERT_EQ(logs.size(), 1u);
  const auto& c = logs[0].Changes[0];
  ASSERT_EQ(c.OldSegments.size(), 1u);
  EXPECT_EQ(c.OldSegments[0].Type, "member_ref");
  EXPECT_EQ(c.OldSegments[0].MemberUUID, tm.UUID);
  EXPECT_EQ(c.OldSegments[0].Name, "wang");
  EXPECT_TRUE(c.NewSegments.empty());
  EXPECT_EQ(logs_->with("[ChangeLog] backfill", "hit=1").size(), 1u);
  EXPECT_EQ(logs_->with("[ChangeLog] backfill", "miss=0").size(), 1u);

  // Nothing is written back.
  auto raw = count("SELECT COUNT(*) FROM task_change_logs WHERE changes LIKE '%member_ref%'");
  EXPECT_EQ(raw, 0);
}

TEST_F(ChangeLogServiceTest, SharedNicknameRefersToTheTeammateUsedLast) {
  auto older = Must(teammateRepo_->CreateTeammate(ctx(), "阿明", "", "", ""));
  auto recent = Must(teammateRepo_->CreateTeammate(ctx(), "阿明", "", "", ""));
  // Both teammates were created at the same clock time, so it takes the later use to tell them
  // apart.
  advance(1000);
  MustOk(teammateRepo_->UpdateLastUsed(ctx(), recent.UUID));
  writer_->Log(ctx(), assigneeEntry("t1", "阿明", "陌生人"));

  auto logs = Must(svc_->GetChangeLogs(ctx(), "task", "t1"));
  const auto& c = logs.at(0).Changes.at(0);
  ASSERT_EQ(c.OldSegments.size(), 1u);
  EXPECT_EQ(c.OldSegments[0].MemberUUID, recent.UUID);
  EXPECT_NE(c.OldSegments[0].MemberUUID, older.UUID);
  // No teammate bears this name, so the entry keeps its plain text and the log counts one miss.
  EXPECT_TRUE(c.NewSegments.empty());
  EXPECT_EQ(logs_->with("[ChangeLog] backfill", "miss=1").size(), 1u);
}

TEST_F(ChangeLogServiceTest, OnlyTaskEntriesAreBackfilled) {
  (void)Must(teammateRepo_->CreateTeammate(ctx(), "小王", "", "wang", ""));
  // The entry is built as a task entry and then relabelled, so its text would match the teammate.
  // The entity type alone keeps it from being filled in, and no backfill line is logged.
  auto e = assigneeEntry("x", "wang", "未指派");
  e.EntityType = "teammate";
  writer_->Log(ctx(), std::move(e));
  auto logs = Must(svc_->GetChangeLogs(ctx(), "teammate", "x"));
  EXPECT_TRUE(logs.at(0).Changes.at(0).OldSegments.empty());
  EXPECT_TRUE(logs_->with("[ChangeLog] backfill").empty());
}

}  // namespace
}  // namespace vostrel::service
