// Teammates, assignments and tags on teammates over the real stores.
#include <gtest/gtest.h>

#include "core/repository/errors.h"
#include "core/service/tag_entity_service.h"
#include "core/service/teammate_service.h"
#include "tests/core/service/support/service_db.h"
#include "tests/core/tclog/fakes.h"

namespace vostrel::service {
namespace {

using testing::aTask;
using testing::Must;
using testing::MustOk;

// Runs the teammate service over the real repositories with cloud mode on and a push that only
// counts requests. Each test gets a new fixture object, so the push count starts at zero.
class TeammateServiceTest : public testing::ServiceDb {
 protected:
  void SetUp() override {
    ServiceDb::SetUp();
    // The fake reads the same user repository as the tests, so its user can be compared with the
    // stored one.
    users_ = std::make_shared<testing::FakeCurrentUser>(userRepo_);
    svc_ = std::make_unique<TeammateService>(
        TeammateService::Deps{.teammates = teammateRepo_, .users = users_, .tasks = taskRepo_, .settings = settings_});
    svc_->SetCloudPush(push_);
    setSetting("sync_db_cloud_mode", "1");
  }
  // The stored change entries of the entity, oldest first.
  std::vector<domain::TaskChangeLog> entries(const std::string& type, const std::string& uuid) {
    // The repository lists the newest entry first, and the reversal lets tests index entries in
    // the order they were written.
    auto logs = Must(taskRepo_->GetChangeLogs(ctx(), type, uuid, 0));
    std::reverse(logs.begin(), logs.end());
    return logs;
  }
  // Stores through the repository and not the service, so no change entry is written and no push
  // is requested. Tests can therefore count both from zero.
  domain::Teammate teammate(const std::string& nick, const std::string& email = "", const std::string& account = "") {
    auto tm = Must(teammateRepo_->CreateTeammate(ctx(), nick, email, account, ""));
    return tm;
  }

  std::shared_ptr<testing::FakeCurrentUser> users_;
  // Created with the fixture, since SetUp already hands it to the service.
  std::shared_ptr<testing::FakeCloudPush> push_ = std::make_shared<testing::FakeCloudPush>();
  std::unique_ptr<TeammateService> svc_;
};

// The teammate takes over the user's UUID, which is how a second call finds it again. That call
// adds no row and asks for no push, and neither call writes a change entry.
TEST_F(TeammateServiceTest, CurrentUserGetsATeammateOfItsOwnOnce) {
  auto me = Must(svc_->EnsureCurrentTeammate(ctx()));
  auto user = Must(userRepo_->GetFirst(ctx()));
  EXPECT_EQ(me.UUID, user.UUID);
  EXPECT_EQ(me.Nickname, user.Name);
  EXPECT_EQ(push_->requests(), 1);

  auto again = Must(svc_->EnsureCurrentTeammate(ctx()));
  EXPECT_EQ(again.UUID, me.UUID);
  EXPECT_EQ(push_->requests(), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM teammates"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_change_logs"), 0);
}

TEST_F(TeammateServiceTest, ListingGoesOnWhenTheCurrentUserCannotBeEnsured) {
  teammate("小李");
  // Only the next call fails. The first listing therefore returns just the stored teammate, and
  // the second one ensures the current user and returns two.
  users_->failNext("user store unavailable");
  auto list = Must(svc_->ListTeammates(ctx()));
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(logs_->with("list teammates ensure current failed (non-fatal)").size(), 1u);
  EXPECT_EQ(Must(svc_->ListTeammates(ctx())).size(), 2u);
}

TEST_F(TeammateServiceTest, CreateTrimsChecksAndRecordsTheNickname) {
  // Nickname and account id are trimmed before they are stored, and the change entry holds the
  // trimmed nickname.
  auto tm = Must(svc_->CreateTeammate(ctx(), "  小王  ", "used@example.com", " wang "));
  EXPECT_EQ(tm.Nickname, "小王");
  EXPECT_EQ(tm.AccountID.value_or(""), "wang");
  auto logs = entries("teammate", tm.UUID);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].Changes, (std::vector<domain::ChangeEntry>{{.Field = "nickname", .Old = "", .New = "小王"}}));
  EXPECT_EQ(logs[0].Source, "manual");
  EXPECT_EQ(push_->requests(), 1);

  // E-mail form and owner are not checked on creation.
  (void)Must(svc_->CreateTeammate(ctx(), "其他", "USED@example.com", ""));
  (void)Must(svc_->CreateTeammate(ctx(), "无邮箱", "no-at-sign", ""));

  // Blanks alone trim to nothing and meet the same refusal as an empty nickname.
  auto bad = svc_->CreateTeammate(ctx(), "   ", "", "");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "teammate nickname is empty");
}

TEST_F(TeammateServiceTest, CreateWithATakenAccountIdReturnsThatTeammateUnrecorded) {
  auto first = Must(svc_->CreateTeammate(ctx(), "小王", "", "wang"));
  // Drops the request made by the first creation, so the count of 1 below belongs to the second
  // call, which asks for a push although it creates nobody.
  push_->reset();
  auto second = Must(svc_->CreateTeammate(ctx(), "王二", "", "wang"));
  EXPECT_EQ(second.UUID, first.UUID);
  // The one entry is from the first creation; the nickname given the second time is not recorded.
  EXPECT_EQ(entries("teammate", first.UUID).size(), 1u);
  EXPECT_EQ(push_->requests(), 1);
}

TEST_F(TeammateServiceTest, EditRefusesAnEmailAnotherTeammateHas) {
  auto a = teammate("甲", "a@example.com");
  auto b = teammate("乙", "b@example.com", "bee");
  auto r = svc_->UpdateTeammate(ctx(), a.UUID, "甲", "B@Example.com", "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "email B@Example.com is already used by bee");

  // A teammate's own address is no conflict, even in another case. It is trimmed, but the typed
  // case is kept.
  auto own = Must(svc_->UpdateTeammate(ctx(), a.UUID, "甲", " A@example.com ", "+86 10 1234"));
  EXPECT_EQ(own.Email, "A@example.com");
  EXPECT_EQ(own.Phone, "+86 10 1234");
  // State 1 marks the row as waiting for upload, so the edit still reaches the cloud although it
  // leaves no entry.
  EXPECT_EQ(count("SELECT sync_state FROM teammates WHERE uuid = ?", {a.UUID}), 1);
  EXPECT_TRUE(entries("teammate", a.UUID).empty()) << "an e-mail or phone edit leaves no entry";

  // An empty e-mail is accepted, so this call gets as far as the phone check.
  auto phone = svc_->UpdateTeammate(ctx(), a.UUID, "甲", "", "1234");
  ASSERT_FALSE(phone);
  EXPECT_EQ(phone.error().message(), "invalid phone \"1234\"");
}

TEST_F(TeammateServiceTest, NicknameAndRemarkEditsAreRecorded) {
  auto a = teammate("甲");
  (void)Must(svc_->UpdateTeammate(ctx(), a.UUID, "甲乙", "", ""));
  (void)Must(svc_->UpdateTeammateRemark(ctx(), a.UUID, "  负责前端 "));
  (void)Must(svc_->UpdateTeammateRemark(ctx(), a.UUID, "  负责前端 "));
  auto logs = entries("teammate", a.UUID);
  // Three edits leave two entries, because setting the same remark again changes nothing. The
  // remark keeps its blanks, unlike a nickname.
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].Changes, (std::vector<domain::ChangeEntry>{{.Field = "nickname", .Old = "甲", .New = "甲乙"}}));
  EXPECT_EQ(logs[1].Changes, (std::vector<domain::ChangeEntry>{{.Field = "remark", .Old = "", .New = "  负责前端 "}}));

  auto missing = svc_->UpdateTeammate(ctx(), "ghost", "x", "", "");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(repository::ErrNotFound));
}

TEST_F(TeammateServiceTest, AssigningRecordsMemberReferencesAndAsksForAPush) {
  auto tm = teammate("小王", "", "wang");
  auto task = addTask(aTask("report").numbered(7));

  // The member reference carries the UUID beside the name, and the name shown is the account id
  // "wang", not the nickname. The unassigned side is plain text without segments.
  MustOk(svc_->SetTaskAssignee(ctx(), task, tm.UUID));
  EXPECT_EQ(Must(taskRepo_->GetByUUID(ctx(), task)).AssigneeUUID, tm.UUID);
  EXPECT_EQ(push_->requests(), 1);
  auto logs = entries("task", task);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].Source, "app");
  const auto& c = logs[0].Changes.at(0);
  EXPECT_EQ(c.Field, "assignee");
  EXPECT_EQ(c.Old, "未指派");
  EXPECT_TRUE(c.OldSegments.empty());
  EXPECT_EQ(c.New, "wang");
  EXPECT_EQ(c.NewSegments,
            (std::vector<domain::Segment>{{.Type = "member_ref", .MemberUUID = tm.UUID, .Name = "wang"}}));
  EXPECT_EQ(logs_->with("[OP-LOG]", "segs=member_ref").size(), 1u);

  MustOk(svc_->SetTaskAssignee(ctx(), task, std::nullopt));
  // Copied and not bound by reference, because the list returned by entries is gone at the end of
  // this statement.
  const auto off = entries("task", task).at(1).Changes.at(0);
  EXPECT_EQ(off.Old, "wang");
  EXPECT_EQ(off.New, "未指派");
  EXPECT_TRUE(off.NewSegments.empty());
  EXPECT_EQ(logs_->with("[OP-LOG]", "segs=none").size(), 1u);
  EXPECT_EQ(push_->requests(), 2);

  MustOk(svc_->SetTaskAssignee(ctx(), task, std::string()));  // already unassigned
  // An empty string means unassigned just as nullopt does, so the last call neither adds an entry
  // nor asks for a push.
  EXPECT_EQ(entries("task", task).size(), 2u);
  EXPECT_EQ(push_->requests(), 2);
}

TEST_F(TeammateServiceTest, ReassigningTheSameTeammateOnlyMarksItUsed) {
  auto tm = teammate("小王");
  auto task = addTask(aTask("report").assignedTo(tm.UUID));
  // Moves the clock by a minute so that a fresh last_used_at can be told from the time the
  // teammate was created.
  advance(60000);
  MustOk(svc_->SetTaskAssignee(ctx(), task, tm.UUID));
  EXPECT_EQ(count("SELECT last_used_at FROM teammates WHERE uuid = ?", {tm.UUID}), now());
  EXPECT_TRUE(entries("task", task).empty());
  EXPECT_EQ(push_->requests(), 0);
  // State 0 shows that the task row was not touched for upload; only the teammate's time of use
  // changed.
  EXPECT_EQ(count("SELECT sync_state FROM tasks WHERE uuid = ?", {task}), 0);
}

TEST_F(TeammateServiceTest, BatchAssignmentReportsTheTaskThatDoesNotExist) {
  auto tm = teammate("小王");
  auto a = addTask(aTask("a")), b = addTask(aTask("b"));
  // The unknown UUID stands between two real ones to show that a failure does not stop the tasks
  // after it. The whole batch asks for one push, not one per task.
  auto out = svc_->BatchSetAssignee(ctx(), {a, "ghost", b}, tm.UUID);
  EXPECT_EQ(out.Updated, 2);
  ASSERT_EQ(out.Failures.size(), 1u);
  EXPECT_EQ(out.Failures[0].UUID, "ghost");
  EXPECT_EQ(out.Failures[0].Error, "not found");
  EXPECT_EQ(push_->requests(), 1);
  EXPECT_EQ(entries("task", a).size(), 1u);
  EXPECT_EQ(entries("task", b).size(), 1u);
}

TEST_F(TeammateServiceTest, EntriesWaitInTheSharedWriterUntilItStops) {
  // A writer whose timer never runs out: only the stop writes the queue.
  auto sink = ChangeLogSink::Start(ctx(), taskRepo_, std::make_shared<tclog::testing::FakeWaitClock>());
  // Once a sink is set, the service queues its entries there. The other tests set none and can
  // read an entry right after the call.
  svc_->SetChangeLogSink(sink);
  auto tm = Must(svc_->CreateTeammate(ctx(), "小王", "", ""));
  EXPECT_TRUE(entries("teammate", tm.UUID).empty());
  sink->Stop(ctx());
  EXPECT_EQ(entries("teammate", tm.UUID).size(), 1u);
}

TEST_F(TeammateServiceTest, EntityTagsAreWrittenForTeammatesOnly) {
  EntityTagService tags(entityTagRepo_);
  auto tm = teammate("小王");
  auto t = Must(tagRepo_->CreateTag(ctx(), "前端", "#111111"));

  // Writing is refused for both types, but with different messages: tasks are sent to their own
  // method, while "tag" is an unknown type.
  auto onTask = tags.SetEntityTags(ctx(), "task", "x", {t.UUID});
  ASSERT_FALSE(onTask);
  EXPECT_EQ(onTask.error().message(), "entity tag: task 请走 Task.SetTags");
  auto onTag = tags.SetEntityTags(ctx(), "tag", "x", {t.UUID});
  ASSERT_FALSE(onTag);
  EXPECT_EQ(onTag.error().message(), "entity tag: 未知实体类型 \"tag\"");

  MustOk(tags.SetEntityTags(ctx(), "teammate", tm.UUID, {t.UUID}));
  EXPECT_EQ(Must(tags.GetEntityTags(ctx(), "teammate", tm.UUID)).size(), 1u);
  EXPECT_EQ(Must(tags.ListTaggedEntityUUIDs(ctx(), "teammate", t.UUID)), std::vector<std::string>{tm.UUID});
  // A UUID without tags gets no item in the result, so two requested teammates give one.
  EXPECT_EQ(Must(tags.GetTagsForEntities(ctx(), "teammate", {tm.UUID, "other"})).size(), 1u);
  // Reading is more lenient than writing: an unknown type gives an empty list and no error.
  EXPECT_TRUE(Must(tags.GetEntityTags(ctx(), "tag", tm.UUID)).empty());
}

}  // namespace
}  // namespace vostrel::service
