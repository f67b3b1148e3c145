/*
 * Runs task edits through the service and checks both the returned value and what the edit left in
 * the database. Two plain tests cover the mapping from changed fields to stamp keys and the JSON
 * of batch results; the rest use the fixture. Those seed rows with addTask or raw SQL, call svc_,
 * then read back the columns, the per-field stamps, the sync state, the change logs and the number
 * of push requests. The fixture's clock moves only where a test advances it, so times derived from
 * now() can be compared exactly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/domain/apptime.h"
#include "core/repository/errors.h"
#include "tests/core/service/read/read_fixture.h"

namespace vostrel::service::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Only the field name is filled in, the rest keeps its defaults: the expected keys below follow
// from names and their order alone.
domain::ChangeEntry entry(std::string field) {
  domain::ChangeEntry e;
  e.Field = std::move(field);
  return e;
}

// One field can give one key, several or none. With status, status, priority, description the
// first status yields status and completed_at_ms, the second adds nothing, and the other two
// follow in the order they came.
TEST(StampKeysFor, MapsChangedFieldsToStampKeysOnceInFirstSeenOrder) {
  struct Case {
    std::vector<std::string> fields;
    std::vector<std::string> keys;
  };
  // The planned dates map to no key at all, so an edit of them alone leaves nothing to stamp.
  // Status brings completed_at_ms along because a status change can set or clear the completion
  // time.
  const std::vector<Case> cases = {
      {{"status", "title"}, {"status", "completed_at_ms", "title"}},
      {{"title", "title"}, {"title"}},
      {{"plannedStart", "plannedEnd"}, {}},
      {{"startDate", "dueDate", "points"}, {"start_date_ms", "due_date_ms", "points_centi"}},
      {{"parentTaskUUID", "sortOrder", "dateLock", "star"}, {"parent_uuid", "sort_order", "date_lock", "star"}},
      {{"status", "status", "priority", "description"}, {"status", "completed_at_ms", "priority", "description"}},
  };
  for (const auto& c : cases) {
    std::vector<domain::ChangeEntry> entries;
    for (const auto& f : c.fields) entries.push_back(entry(f));
    EXPECT_EQ(StampKeysFor(entries), c.keys) << ::testing::PrintToString(c.fields);
  }
}

// The whole dumped string is compared, so key order and absent keys count too. An unset error and
// a false skipped are left out rather than written as null or false, while an empty title is still
// written.
TEST(BatchItems, WriteTheirKeysAsTheInterfaceReadsThem) {
  model::OJson j = BatchDeleteItem{"u1", "deleted", "t", std::nullopt, true};
  EXPECT_EQ(j.dump(), R"({"skipped":true,"status":"deleted","title":"t","uuid":"u1"})");
  j = BatchDeleteItem{"u2", "failed", "t", std::string("boom"), false};
  EXPECT_EQ(j.dump(), R"({"error":"boom","status":"failed","title":"t","uuid":"u2"})");
  j = BatchDateFailure{"u3", "", "task not found: u3"};
  EXPECT_EQ(j.dump(), R"({"error":"task not found: u3","status":"failed","title":"","uuid":"u3"})");
}

class UpdateTest : public TaskServiceTest {
 protected:
  // The day count is widened to 64 bits before the multiplication: in 32-bit milliseconds anything
  // past 24 days would overflow.
  model::Time day(int d) { return domain::TimeOf(ctx(), now() + int64_t(d) * 86400000); }
};

TEST_F(UpdateTest, MissingTaskIsReportedByUUIDAndIsNotTheStorageNotFound) {
  UpdateOptions o;
  o.Title = "x";
  auto r = svc_->UpdateByUUID(ctx(), "nope", o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "task not found: nope");
  // A caller that tests for the repository's not-found error will not match this one; the message
  // names the uuid or the id that was asked for.
  EXPECT_FALSE(r.error().is(repository::ErrNotFound));
  auto byID = svc_->Update(ctx(), 987654, o);
  ASSERT_FALSE(byID);
  EXPECT_EQ(byID.error().message(), "task not found: 987654");
}

TEST_F(UpdateTest, ChangedFieldsAreStampedMarkedPendingLoggedAndPushed) {
  auto t = addTask(aTask("draft"));
  UpdateOptions o;
  o.Title = "final";
  o.Status = domain::Status::Done;
  auto r = svc_->UpdateByUUID(ctx(), t, o);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->Title, "final");
  EXPECT_TRUE(r->CompletedAt.IsSet());

  // The status edit also stamps completed_at_ms, though the caller never set it. A field outside
  // the call, such as the due date, must get no stamp.
  auto stamps = nlohmann::json::parse(fieldHLC(t));
  for (const char* key : {"title", "status", "completed_at_ms"}) EXPECT_TRUE(stamps.contains(key)) << key;
  EXPECT_FALSE(stamps.contains("due_date_ms"));
  EXPECT_EQ(syncState(t), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_change_logs WHERE task_uuid = ? AND source = 'manual' AND "
                  "operator = 'user'",
                  {t}),
            1);
  // Two fields changed in one call still make one push request and one event, and seeding the task
  // added none of its own.
  EXPECT_EQ(push_->requests(), 1);
  EXPECT_THAT(events(), ElementsAre("task_changed " + t));
  EXPECT_EQ(logs_->with("update task by uuid", "title,status").size(), 1u);
}

// The form that takes an id leaves the parent alone: the uuid given here names no task, yet the
// call succeeds, logs one change for the priority and keeps the tree row without a parent.
TEST_F(UpdateTest, UpdateByIDStampsAndPushesLikeTheUUIDForm) {
  auto t = addTask(aTask("by id"));
  const int64_t id = count("SELECT id FROM tasks WHERE uuid = ?", {t});
  UpdateOptions o;
  o.Priority = 3;
  o.ParentTaskUUID = "ignored";
  auto r = svc_->Update(ctx(), id, o);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(nlohmann::json::parse(fieldHLC(t)).contains("priority"));
  EXPECT_EQ(syncState(t), 1);
  EXPECT_EQ(changeLogs(t), 1);
  EXPECT_EQ(push_->requests(), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tree WHERE task_uuid = ? AND parent_task_uuid IS NULL", {t}), 1);
}

// Three levels of bookkeeping meet here. A planned date is logged but stays out of sync, so its
// state remains 0; a prerequisite is neither logged nor marked, although its column is written.
TEST_F(UpdateTest, PlannedDatesAreLoggedWithoutStampAndPrerequisiteAloneWritesNeither) {
  auto planned = addTask(aTask("planned"));
  UpdateOptions o;
  o.PlannedStart = day(1);
  ASSERT_TRUE(svc_->UpdateByUUID(ctx(), planned, o));
  EXPECT_EQ(changeLogs(planned), 1);
  EXPECT_EQ(syncState(planned), 0);

  auto pre = addTask(aTask("prerequisite"));
  UpdateOptions p;
  p.PrerequisiteUUID = planned;
  ASSERT_TRUE(svc_->UpdateByUUID(ctx(), pre, p));
  EXPECT_EQ(changeLogs(pre), 0);
  EXPECT_EQ(syncState(pre), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE uuid = ? AND prerequisite_uuid = ?", {pre, planned}), 1);
}

// The refusal covers the whole call: the new title sent along with the status must not be stored
// either, and nothing is logged or pushed.
TEST_F(UpdateTest, StatusOfAParentIsRefusedAndNothingIsStored) {
  auto parent = addTask(aTask("parent"));
  addTask(aTask("child").under(parent, parent, 1));
  for (auto status : {domain::Status::Done, domain::Status::Todo}) {
    UpdateOptions o;
    o.Title = "renamed";
    o.Status = status;
    auto r = svc_->UpdateByUUID(ctx(), parent, o);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(ErrParentStatusImmutable));
    EXPECT_EQ(r.error().message(), "不允许修改，父任务的状态由子任务自动计算同步");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE uuid = ? AND title = 'parent'", {parent}), 1);
  EXPECT_EQ(changeLogs(parent), 0);
  EXPECT_EQ(push_->requests(), 0);
}

// The steps run on one task and each starts from the status the previous one left, so their order
// matters.
TEST_F(UpdateTest, CompletionTimeFollowsOpenAndClosedTransitions) {
  struct Step {
    domain::Status to;
    bool completedSet;
    bool sameTimeAsBefore;
  };
  auto t = addTask(aTask("steps"));
  const std::vector<Step> steps = {
      {domain::Status::Done, true, false},         // open -> closed sets it
      {domain::Status::Abandoned, true, true},     // closed -> closed keeps it
      {domain::Status::InProgress, false, false},  // closed -> open clears it
      {domain::Status::Todo, false, false},        // open -> open leaves it unset
  };
  std::optional<int64_t> last;
  for (const auto& s : steps) {
    // Without moving the clock, a completion time that was kept could not be told from one set
    // anew.
    advance(60000);
    UpdateOptions o;
    o.Status = s.to;
    auto r = svc_->UpdateByUUID(ctx(), t, o);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->CompletedAt.IsSet(), s.completedSet) << domain::String(s.to);
    if (s.sameTimeAsBefore) {
      EXPECT_EQ(r->CompletedAt.Millis(), last);
    }
    last = r->CompletedAt.Millis();
  }
}

// The check works on the dates as they would stand after the edit. Equal dates pass. With a stored
// start five days ahead, a call giving only a due date two days ahead is refused, since the stored
// start takes part.
TEST_F(UpdateTest, DateOrderIsCheckedOnlyWhenADateIsPartOfTheCall) {
  auto t = addTask(aTask("dates"));
  UpdateOptions bad;
  bad.StartDate = day(3);
  bad.DueDate = day(1);
  auto r = svc_->UpdateByUUID(ctx(), t, bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "invalid date range: due_date is before start_date");

  UpdateOptions same;
  same.StartDate = day(2);
  same.DueDate = day(2);
  EXPECT_TRUE(svc_->UpdateByUUID(ctx(), t, same));

  // Stored dates already out of order: an edit of the title alone still passes.
  exec("UPDATE tasks SET start_date = ?, due_date = ? WHERE uuid = ?", {now() + 5 * 86400000, now() + 86400000, t});
  UpdateOptions title;
  title.Title = "still fine";
  EXPECT_TRUE(svc_->UpdateByUUID(ctx(), t, title));
  UpdateOptions dueOnly;
  dueOnly.DueDate = day(2);
  EXPECT_FALSE(svc_->UpdateByUUID(ctx(), t, dueOnly));
}

TEST_F(UpdateTest, LongTitleIsAcceptedOnlyWhenUnchangedOrAllowed) {
  const std::string longTitle(26 * 3, 'x');  // plain ASCII, 78 characters
  auto t = addTask(aTask(longTitle));
  UpdateOptions same;
  // The padding shows that surrounding spaces do not make it a different title; otherwise the 78
  // characters would be refused like the 26 below.
  same.Title = "  " + longTitle + " ";
  EXPECT_TRUE(svc_->UpdateByUUID(ctx(), t, same));

  UpdateOptions other;
  other.Title = std::string(26, 'y');
  auto r = svc_->UpdateByUUID(ctx(), t, other);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().message(), HasSubstr("标题过长"));
  other.AllowLongTitle = true;
  EXPECT_TRUE(svc_->UpdateByUUID(ctx(), t, other));
}

TEST_F(UpdateTest, StarTimeIsKeptGivenOrCleared) {
  auto t = addTask(aTask("star"));
  UpdateOptions on;
  on.Star = true;
  auto first = svc_->UpdateByUUID(ctx(), t, on);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->StarredAt.Millis(), now());

  // The clock moves so that starring again with a fresh time would show. A task already starred
  // keeps its first time.
  advance(1000);
  auto again = svc_->UpdateByUUID(ctx(), t, on);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->StarredAt.Millis(), first->StarredAt.Millis());

  UpdateOptions off;
  off.Star = false;
  // Clearing the star wins over a time given in the same call.
  off.StarredAt = day(1);
  auto cleared = svc_->UpdateByUUID(ctx(), t, off);
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(cleared->StarredAt.IsSet());
}

// An unset parent leaves the task where it is, while an empty string makes it a root with depth 0
// and display id 0. Naming the current parent again counts as no change and logs nothing. The
// cycle is tried first, while b still sits below a.
TEST_F(UpdateTest, ParentChangeRefusesCyclesAndMakesARootWithEmptyParent) {
  auto root = addTask(aTask("root"));
  auto a = addTask(aTask("a").under(root, root, 1).numbered(1));
  auto b = addTask(aTask("b").under(a, root, 2).numbered(2));

  UpdateOptions cycle;
  cycle.ParentTaskUUID = b;
  auto r = svc_->UpdateByUUID(ctx(), a, cycle);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "cannot move task under its own descendant");

  UpdateOptions same;
  same.ParentTaskUUID = root;
  ASSERT_TRUE(svc_->UpdateByUUID(ctx(), a, same));
  EXPECT_EQ(changeLogs(a), 0);

  UpdateOptions toRoot;
  toRoot.ParentTaskUUID = "";
  ASSERT_TRUE(svc_->UpdateByUUID(ctx(), b, toRoot));
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tree WHERE task_uuid = ? AND parent_task_uuid IS NULL AND depth = 0 "
                  "AND display_id = 0",
                  {b}),
            1);
  EXPECT_TRUE(nlohmann::json::parse(fieldHLC(b)).contains("parent_uuid"));
}

// The depth of the whole moved branch counts, not just the task named in the call. Roots have
// depth 0 and stand on level 1, so the child alone would just fit on level 16; its grandchild is
// what breaks the limit.
TEST_F(UpdateTest, ParentChangeRefusesASubtreeThatWouldPassTheLastLevel) {
  auto root = addTask(aTask("root"));
  std::string parent = root;
  for (int d = 1; d <= 14; ++d) parent = addTask(aTask("deep").under(parent, root, d));
  auto other = addTask(aTask("other"));
  auto child = addTask(aTask("child").under(other, other, 1));
  UpdateOptions o;
  o.ParentTaskUUID = parent;  // depth 14: the child would land on level 16, its own child on 17
  addTask(aTask("grandchild").under(child, other, 2));
  auto r = svc_->UpdateByUUID(ctx(), child, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "移动后超过最高层级限制（16 层）");
}

// A zero clears the date, unlike an absent value, which keeps it. The missing task stands between
// two good ones to show that a failure does not stop those after it.
TEST_F(UpdateTest, BatchDateChangeClearsWithZeroAndReportsEachFailure) {
  auto a = addTask(aTask("a"));
  auto b = addTask(aTask("b"));
  exec("UPDATE tasks SET start_date = ? WHERE uuid IN (?, ?)", {now(), a, b});
  // The stored value is compared in milliseconds below, which works only while now() falls on a
  // whole second: the division would drop any remainder.
  const int64_t dueSeconds = (now() + 86400000) / 1000;  // seconds: below 100000000000
  auto res = svc_->BatchUpdateDate(ctx(), {a, "gone", b}, 0, dueSeconds);
  EXPECT_EQ(res.Updated, 2);
  ASSERT_EQ(res.Failures.size(), 1u);
  EXPECT_EQ(res.Failures[0].UUID, "gone");
  EXPECT_EQ(res.Failures[0].Error, "task not found: gone");
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE start_date IS NULL AND due_date = ?", {now() + 86400000}), 2);

  // These are passed in milliseconds, so the same parameters take both units.
  const int64_t start = now() + 3 * 86400000, due = now() + 86400000;
  auto bad = svc_->BatchUpdateDate(ctx(), {a}, start, due);
  EXPECT_EQ(bad.Updated, 0);
  ASSERT_EQ(bad.Failures.size(), 1u);
  EXPECT_EQ(bad.Failures[0].Title, "a");
  EXPECT_EQ(bad.Failures[0].Error, "invalid date range: due_date is before start_date");
}

// A cleared date is an edit of that field alone: logged, stamped and pushed like any other.
TEST_F(UpdateTest, AClearedDateIsStampedAloneAndMarkedPendingForUpload) {
  struct Case {
    const char* name;
    bool clearStart, clearDue;
    std::vector<std::string> stamped;
  };
  const Case cases[] = {
      {"start", true, false, {"start_date_ms"}},
      {"due", false, true, {"due_date_ms"}},
      {"both", true, true, {"start_date_ms", "due_date_ms"}},
  };
  for (const auto& c : cases) {
    // Each case gets its own task, so stamps and logs start empty, but the push counter runs on
    // across the cases and is compared with its value before the call.
    SCOPED_TRACE(c.name);
    auto t = addTask(aTask(c.name));
    const int64_t start = now() + 86400000, due = now() + 3 * 86400000;
    exec("UPDATE tasks SET start_date = ?, due_date = ? WHERE uuid = ?", {start, due, t});
    const int pushes = push_->requests();
    // An empty optional means leave the date as it is. An optional holding an unset Time means
    // clear it, so the two must not be swapped for one another.
    const auto keep = std::optional<model::Time>();
    ASSERT_TRUE(
        svc_->UpdateTaskDates(ctx(), t, c.clearStart ? model::Time() : keep, c.clearDue ? model::Time() : keep));

    auto stored = [](bool cleared, int64_t ms) { return cleared ? std::optional<int64_t>() : ms; };
    // IS rather than = because a cleared date is bound as NULL, and in SQL an = against NULL
    // matches no row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE uuid = ? AND start_date IS ? AND due_date IS ?",
                    {t, stored(c.clearStart, start), stored(c.clearDue, due)}),
              1);
    auto stamps = nlohmann::json::parse(fieldHLC(t));
    for (const char* key : {"start_date_ms", "due_date_ms"}) {
      const bool want = std::find(c.stamped.begin(), c.stamped.end(), key) != c.stamped.end();
      EXPECT_EQ(stamps.contains(key), want) << key;
    }
    // Together with the loop above, the equal size rules out a stamp for anything besides the
    // cleared dates.
    EXPECT_EQ(stamps.size(), c.stamped.size()) << stamps.dump();
    EXPECT_EQ(syncState(t), 1);
    EXPECT_EQ(changeLogs(t), 1);
    EXPECT_EQ(push_->requests(), pushes + 1);

    // Clearing what is already empty changes nothing and logs nothing.
    ASSERT_TRUE(
        svc_->UpdateTaskDates(ctx(), t, c.clearStart ? model::Time() : keep, c.clearDue ? model::Time() : keep));
    EXPECT_EQ(changeLogs(t), 1);
  }
}

// With no start given, each task's due date is checked against its own stored start. Due on day 5
// fits the starts on day -2 and day 1 but not day 9, so the late task fails alone and keeps its
// empty due date.
TEST_F(UpdateTest, BatchDateChangeWithoutAStartKeepsEachTasksOwn) {
  auto a = addTask(aTask("own start a"));
  auto b = addTask(aTask("own start b"));
  auto late = addTask(aTask("starts late"));
  const int64_t day = 86400000;
  exec("UPDATE tasks SET start_date = ? WHERE uuid = ?", {now() - 2 * day, a});
  exec("UPDATE tasks SET start_date = ? WHERE uuid = ?", {now() + day, b});
  exec("UPDATE tasks SET start_date = ? WHERE uuid = ?", {now() + 9 * day, late});
  auto res = svc_->BatchUpdateDate(ctx(), {a, b, late}, std::nullopt, now() + 5 * day);
  EXPECT_EQ(res.Updated, 2);
  ASSERT_EQ(res.Failures.size(), 1u);
  EXPECT_EQ(res.Failures[0].UUID, late);
  EXPECT_EQ(res.Failures[0].Error, "invalid date range: due_date is before start_date");
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE uuid = ? AND start_date = ? AND due_date = ?",
                  {a, now() - 2 * day, now() + 5 * day}),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE uuid = ? AND start_date = ? AND due_date = ?",
                  {b, now() + day, now() + 5 * day}),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE uuid = ? AND start_date = ? AND due_date IS NULL",
                  {late, now() + 9 * day}),
            1);
  // The start was kept, not rewritten with the same value, so it must carry no stamp.
  for (const auto& t : {a, b}) {
    auto stamps = nlohmann::json::parse(fieldHLC(t));
    EXPECT_TRUE(stamps.contains("due_date_ms")) << t;
    EXPECT_FALSE(stamps.contains("start_date_ms")) << t;
  }
}

// A service built from just these three parts refuses both the edit and the delete. The row is
// read back to show that the refusal comes before anything is stored, not after.
TEST_F(UpdateTest, WithoutStampedWritesAnEditIsRefusedRatherThanLeftUnsynced) {
  auto t = addTask(aTask("t"));
  TaskService bare(taskRepo_, tagRepo_, settings_);
  UpdateOptions o;
  o.Title = "changed";
  EXPECT_FALSE(bare.UpdateByUUID(ctx(), t, o));
  EXPECT_FALSE(bare.DeleteByUUID(ctx(), t));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE uuid = ? AND title = 't' AND deleted_at IS NULL", {t}), 1);
}

}  // namespace
}  // namespace vostrel::service::testing
