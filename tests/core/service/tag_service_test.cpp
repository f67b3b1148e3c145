// Tags and the tags of tasks over the real tag store: list limits, rename
// rules, change-log entries, cloud pushes, batch edits and tag suggestions.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/domain/comment.h"
#include "core/model/json.h"
#include "core/repository/errors.h"
#include "core/service/tag_service.h"
#include "tests/core/service/support/service_db.h"

namespace vostrel::service {
namespace {

using testing::aTask;
using testing::Must;
using testing::MustOk;

// Runs TagService over the real repositories, with a counter in place of the cloud push. changeLog
// is null, yet the tests find entries through taskRepo_ right after a call, so they need no
// waiting.
class TagServiceTest : public testing::ServiceDb {
 protected:
  void SetUp() override {
    // Comes first, as it creates settings_ and the repositories used below.
    ServiceDb::SetUp();
    auto cloud = std::make_shared<CloudPush>(settings_);
    cloud->Set(push_);
    setSetting("sync_db_cloud_mode", "1");
    svc_ = std::make_unique<TagService>(TagService::Deps{
        .tasks = taskRepo_, .tags = tagRepo_, .settings = settings_, .changeLog = nullptr, .cloudPush = cloud});
  }
  // Creates the tag in the repository, past the service, so it adds no change entry and no push
  // request. Tests can therefore count both from zero.
  domain::Tag tag(const std::string& name) { return Must(tagRepo_->CreateTag(ctx(), name, "#111111")); }
  // The change entries stored for the entity, oldest first.
  std::vector<domain::TaskChangeLog> entries(const std::string& type, const std::string& uuid) {
    auto logs = Must(taskRepo_->GetChangeLogs(ctx(), type, uuid, 0));
    // The store returns the newest entry first.
    std::reverse(logs.begin(), logs.end());
    return logs;
  }

  std::shared_ptr<testing::FakeCloudPush> push_ = std::make_shared<testing::FakeCloudPush>();
  std::unique_ptr<TagService> svc_;
};

TEST_F(TagServiceTest, RecentListLimitComesFromTheSettingWithinBounds) {
  struct Case {
    std::optional<std::string> setting;
    int64_t limit;
  };
  // The two bounds act differently: a value above 32 is cut to 32, while one below 8 falls back to
  // the default 16, so 40 gives 32 but 7 gives 16. Text that is not wholly a number, such as 12x,
  // also gives 16, though a leading plus is accepted.
  const Case cases[] = {{std::nullopt, 16}, {"40", 32},  {"32", 32},  {"8", 8},    {"7", 16},
                        {"0", 16},          {"abc", 16}, {"12x", 16}, {"+10", 10}, {"", 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting.value_or("<missing>"));
    // Clears the previous case's value, which the missing-setting case would otherwise read.
    exec("DELETE FROM settings WHERE key = 'recent_tag_count'");
    if (c.setting) setSetting("recent_tag_count", *c.setting);
    EXPECT_EQ(RecentTagLimit(ctx(), settings_.get()), c.limit);
  }
  EXPECT_EQ(RecentTagLimit(ctx(), nullptr), 16);
  EXPECT_EQ(logs_->with("GP-DEBUG-2973 getRecentTagLimit settingRepo is nil, using default 16").size(), 1u);
}

TEST_F(TagServiceTest, ClientLimitOverridesOnlyWithinOneToFifty) {
  // Marking each tag as used puts it among the recent ones. 45 lies between 32 and 50, so the
  // results tell the limits apart: a client limit of 50 lists all 45, the setting's limit only 32.
  for (int i = 0; i < 45; ++i) MustOk(tagRepo_->UpdateTagsLastUsed(ctx(), {tag(fmt::format("t{}", i)).UUID}));
  setSetting("recent_tag_count", "40");
  struct Case {
    std::optional<int64_t> client;
    size_t listed;
  };
  // A client limit outside 1 to 50 is ignored, not clamped: 51, 0 and -3 all give the setting's
  // 40, cut to 32.
  const Case cases[] = {{std::nullopt, 32}, {50, 45}, {10, 10}, {1, 1}, {51, 32}, {0, 32}, {-3, 32}};
  for (const auto& c : cases) {
    // -999 only labels the case without a client limit.
    SCOPED_TRACE(c.client.value_or(-999));
    EXPECT_EQ(Must(svc_->ListRecentTags(ctx(), c.client)).size(), c.listed);
    EXPECT_EQ(Must(svc_->SearchTags(ctx(), "", c.client)).size(), c.listed);
  }
}

TEST_F(TagServiceTest, RenameConflictsIgnoreCaseButNotTheTagItself) {
  auto work = tag("work");
  auto home = tag("home");
  struct Case {
    std::string name, uuid, newName, error;
  };
  // The name is trimmed but keeps its typed case in the message, and it is matched without regard
  // to case: "  Work " is reported as "Work" and collides with the stored "work".
  const Case cases[] = {
      {"another tag's name in other case", home.UUID, "  Work ", "tag name \"Work\" is already used by " + work.UUID},
      {"empty name first", home.UUID, "  ", "tag name is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = svc_->UpdateTag(ctx(), c.uuid, c.newName, "#222222");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.error);
  }
  // Neither refused rename reached the store.
  EXPECT_EQ(Must(tagRepo_->GetTagByUUID(ctx(), home.UUID)).Name, "home");

  // The only tag matching "Work" is the one being renamed, so this passes. The colour is sent
  // unchanged, which is why the entry below lists the name alone.
  auto renamed = Must(svc_->UpdateTag(ctx(), work.UUID, "Work", "#111111"));
  EXPECT_EQ(renamed.Name, "Work");
  auto logs = entries("tag", work.UUID);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].Changes, (std::vector<domain::ChangeEntry>{{.Field = "name", .Old = "work", .New = "Work"}}));
  EXPECT_EQ(logs[0].Source, "manual");
}

TEST_F(TagServiceTest, BlankColourIsRefusedAndChangesNothing) {
  auto t = tag("work");
  // The new name is valid, so finding the old one still stored shows that a blank colour stops the
  // whole update, not just the colour part.
  auto r = svc_->UpdateTag(ctx(), t.UUID, "new name", " \t");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "tag color is empty");
  EXPECT_EQ(Must(tagRepo_->GetTagByUUID(ctx(), t.UUID)).Name, "work");
  EXPECT_EQ(push_->requests(), 0);
}

TEST_F(TagServiceTest, UpdateOfAnUnknownTagKeepsNotFound) {
  auto r = svc_->UpdateTag(ctx(), "ghost", "x", "#1");
  ASSERT_FALSE(r);
  // Checks the kind of error, not its text, since callers tell a missing tag by ErrNotFound.
  EXPECT_TRUE(r.error().is(repository::ErrNotFound));
}

TEST_F(TagServiceTest, CreatingRecordsTheNewTagOnlyOnce) {
  auto created = Must(svc_->CreateTag(ctx(), "urgent", "#ff0000"));
  auto logs = entries("tag", created.UUID);
  ASSERT_EQ(logs.size(), 1u);
  // Vectors compare in order, so name has to come before color.
  EXPECT_EQ(logs[0].Changes, (std::vector<domain::ChangeEntry>{{.Field = "name", .New = "urgent"},
                                                               {.Field = "color", .New = "#ff0000"}}));
  EXPECT_EQ(push_->requests(), 1);

  // A known name returns the existing tag even with another colour. No second change entry is
  // written, but a push is requested again, hence 2.
  auto again = Must(svc_->CreateTag(ctx(), "urgent", "#00ff00"));
  EXPECT_EQ(again.UUID, created.UUID);
  EXPECT_EQ(entries("tag", created.UUID).size(), 1u);
  EXPECT_EQ(push_->requests(), 2);

  auto found = Must(svc_->GetOrCreateTagByName(ctx(), "urgent", "#000000"));
  EXPECT_FALSE(found.Created);
  auto fresh = Must(svc_->GetOrCreateTagByName(ctx(), "new", "#000000"));
  EXPECT_TRUE(fresh.Created);
  EXPECT_EQ(entries("tag", fresh.Tag.UUID).size(), 1u);
}

TEST_F(TagServiceTest, DeletingRecordsTheNameOfAnExistingTagOnly) {
  auto t = tag("old");
  // Deletion goes by numeric id, while the entry is filed under the uuid and carries the old name.
  MustOk(svc_->DeleteTag(ctx(), t.ID));
  auto logs = entries("tag", t.UUID);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].Changes, (std::vector<domain::ChangeEntry>{{.Field = "deleted", .Old = "old"}}));

  // An unknown id is a success that records nothing; the count covers the whole table, so the 1 is
  // the entry from the first deletion.
  MustOk(svc_->DeleteTag(ctx(), 987654));
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_change_logs"), 1);
}

TEST_F(TagServiceTest, TaskTagChangesAreRecordedAsSortedNames) {
  auto task = addTask(aTask("report"));
  auto b = tag("b"), a = tag("a");
  // Set as b then a, logged as "a, b": the names are sorted, not kept in call order. The second
  // call passes the same set in another order and adds no entry.
  MustOk(svc_->SetTaskTags(ctx(), task, {b.UUID, a.UUID}));
  MustOk(svc_->SetTaskTags(ctx(), task, {a.UUID, b.UUID}));  // the same set

  auto logs = entries("task", task);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].Changes, (std::vector<domain::ChangeEntry>{{.Field = "tags", .Old = "", .New = "a, b"}}));
  EXPECT_EQ(JoinTagNames({}), "");
}

TEST_F(TagServiceTest, BatchAddsAndRemovesPerTaskWithRemovalWinning) {
  auto t1 = addTask(aTask("one")), t2 = addTask(aTask("two"));
  auto x = tag("x"), y = tag("y"), z = tag("z");
  // Gives the two tasks different starting points: t1 has x, t2 has nothing.
  MustOk(svc_->SetTaskTags(ctx(), t1, {x.UUID}));

  // z is in both lists and removal wins. t1 goes from {x} to {y}, and t2 from {} to {y}; removing
  // x from t2, which never had it, is no failure.
  auto out = svc_->BatchUpdateTaskTags(ctx(), {t1, t2}, {y.UUID, z.UUID}, {x.UUID, z.UUID});
  EXPECT_EQ(out.Updated, 2);
  EXPECT_TRUE(out.Failures.empty());
  for (const auto& t : {t1, t2}) {
    auto tags = Must(svc_->GetTaskTags(ctx(), t));
    ASSERT_EQ(tags.size(), 1u) << t;
    EXPECT_EQ(tags[0].UUID, y.UUID);
  }
}

TEST_F(TagServiceTest, BatchWithNothingToAddOrRemoveTouchesNoTask) {
  // These ids match no task, yet Skipped stays empty: with both lists empty the tasks are not
  // looked up at all.
  auto out = svc_->BatchUpdateTaskTags(ctx(), {"a", "b"}, {}, {});
  EXPECT_EQ(out.Updated, 0);
  EXPECT_TRUE(out.Failures.empty());
  EXPECT_TRUE(out.Skipped.empty());
  EXPECT_TRUE(logs_->with("BatchUpdateTaskTags done").empty());
}

TEST_F(TagServiceTest, BatchSkipsMissingTasksAndReportsOtherErrorsAsFailures) {
  auto one = addTask(aTask("one")), bad = addTask(aTask("bad")), two = addTask(aTask("two"));
  // The row stays in the table with deleted_at set, so this covers a task that exists but no
  // longer counts.
  auto gone = addTask(aTask("gone").deleted());
  auto x = tag("x");
  // The tag store's write fails for one task.
  exec("CREATE TEMP TRIGGER fail_bad BEFORE INSERT ON task_tags WHEN NEW.task_uuid = '" + bad +
       "' BEGIN SELECT RAISE(ABORT, 'disk is full'); END");

  // The failing task sits in the middle, so the update of the last one shows that an error does
  // not stop the batch.
  auto out = svc_->BatchUpdateTaskTags(ctx(), {one, "never-existed", bad, gone, two}, {x.UUID}, {});

  EXPECT_EQ(out.Updated, 2);
  // Skipped ids keep their input order, and a deleted task is treated like one that never existed.
  EXPECT_EQ(out.Skipped, (std::vector<std::string>{"never-existed", gone}));
  ASSERT_EQ(out.Failures.size(), 1u);
  EXPECT_EQ(out.Failures[0].UUID, bad);
  EXPECT_NE(out.Failures[0].Error.find("disk is full"), std::string::npos) << out.Failures[0].Error;
  model::OJson j = out.Failures[0];
  // The message is pasted in unescaped, so this comparison holds only while the text has no
  // character that JSON must escape, such as a quote.
  EXPECT_EQ(j.dump(), R"({"error":")" + out.Failures[0].Error + R"(","uuid":")" + bad + R"("})");
  EXPECT_EQ(Must(svc_->GetTaskTags(ctx(), two)).size(), 1u);
  // Counts failures only; the two skipped tasks are not errors.
  EXPECT_EQ(logs_->with("BatchUpdateTaskTags done", "errors=1").size(), 1u);
}

TEST_F(TagServiceTest, GenerateNeedsAnAssistantAndALiveTask) {
  auto live = addTask(aTask("写周报").describedAs("周五前"));
  auto gone = addTask(aTask("old").deleted());

  // The task is live, so only the absent suggester can cause this refusal.
  auto none = svc_->GenerateTaskTags(ctx(), live, false);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "ai service not configured");

  auto ai = std::make_shared<testing::FakeTagSuggester>();
  svc_->SetTagSuggester(ai);
  auto missing = svc_->GenerateTaskTags(ctx(), gone, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "task not found");
  // The deleted task is refused before the suggester is asked.
  EXPECT_TRUE(ai->calls().empty());

  // Created as work then home, but expected below as home then work: the suggester does not get
  // the names in creation order.
  tag("work"), tag("home");
  ai->answer({"写作", "工作"}, "m1");
  auto r = Must(svc_->GenerateTaskTags(ctx(), live, true));
  EXPECT_EQ(r.Tags, (std::vector<std::string>{"写作", "工作"}));
  EXPECT_EQ(r.Model, "m1");
  ASSERT_EQ(ai->calls().size(), 1u);
  EXPECT_EQ(ai->calls()[0].title, "写周报");
  EXPECT_EQ(ai->calls()[0].description, "周五前");
  EXPECT_EQ(ai->calls()[0].existing, (std::vector<std::string>{"home", "work"}));
  EXPECT_TRUE(ai->calls()[0].regenerate);
  // Suggestions are only returned; no tag is attached to the task.
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tags"), 0);
  model::OJson j = r;
  // Compared as text, so the key order, tags before model, is part of the expectation.
  EXPECT_EQ(j.dump(), R"({"tags":["写作","工作"],"model":"m1"})");
}

TEST_F(TagServiceTest, AssistantErrorsReachTheCallerUnchanged) {
  auto live = addTask(aTask("x"));
  auto ai = std::make_shared<testing::FakeTagSuggester>();
  svc_->SetTagSuggester(ai);
  for (const std::string text :
       {"AI API key not configured", "title and description are empty", "AI returned empty response"}) {
    // Replaces the previous text, so one suggester serves all the cases.
    ai->failWith(text);
    auto r = svc_->GenerateTaskTags(ctx(), live, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), text);
  }
  // One line for each of the three failed calls.
  EXPECT_EQ(logs_->with("task_service generate task tags ai failed").size(), 3u);
}

}  // namespace
}  // namespace vostrel::service
