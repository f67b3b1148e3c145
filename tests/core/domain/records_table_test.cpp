/*
 * Checks how domain records map to table columns, without opening a database. PrepareCreate and
 * PrepareUpdate run the hooks and defaults that come before a save and change the record in place;
 * ValueOf then shows what a column would store. ScanInto and a column's set go the other way, from
 * stored values to a record. The tests pass the save time in as a fixed number, so the stamps can
 * be compared exactly.
 */
#include <gtest/gtest.h>

#include "core/domain/chat.h"
#include "core/domain/comment.h"
#include "core/domain/logs.h"
#include "core/domain/tag.h"
#include "core/domain/task.h"
#include "core/domain/teammate.h"
#include "core/domain/user.h"
#include "core/model/table.h"
#include "tests/core/domain/common.h"

namespace vostrel::domain {
namespace {

using model::DbValue;

// Ends in 123 milliseconds, so a stamp cut to whole seconds would fail the comparisons.
constexpr int64_t kNow = 1710028800123;

template <class T>
DbValue ValueOf(const T& rec, std::string_view column) {
  // An unknown column gives a null pointer. That is recorded as a failure and a default value is
  // returned, because gtest's ASSERT macros cannot be used in a function that returns a value.
  const auto* c = model::FindColumn<T>(column);
  EXPECT_NE(c, nullptr) << column;
  return c ? c->get(kCtx, rec) : DbValue{};
}

TEST(TaskTable, StoresTheRecordsColumnsOnly) {
  // Order counts as well as content, since whole vectors are compared. The list has points_centi
  // but no points, and it includes deleted_at, which the JSON form hides.
  const std::vector<std::string_view> want = {"id",
                                              "uuid",
                                              "created_at",
                                              "updated_at",
                                              "title",
                                              "description",
                                              "prerequisite_uuid",
                                              "planned_start",
                                              "planned_end",
                                              "start_date",
                                              "due_date",
                                              "priority",
                                              "actual_effort",
                                              "assignee",
                                              "creator_uuid",
                                              "assignee_uuid",
                                              "status",
                                              "star",
                                              "starred_at",
                                              "date_lock",
                                              "points_centi",
                                              "completed_at",
                                              "deleted_at",
                                              "progress"};
  EXPECT_EQ(model::ColumnNames<Task>(), want);
  EXPECT_EQ(model::Table<Task>::kName, "tasks");
  EXPECT_EQ(model::Table<TaskTreeInfo>::kName, "task_tree");
}

TEST(TaskTable, PointsBecomeCentiPointsBeforeEverySave) {
  struct Case {
    double points;
    int64_t onInsert;
    int64_t onUpdate;
  };
  // Points are multiplied by 100 and rounded with halves going away from zero: 0.125 gives 12.5
  // and then 13, and -0.125 gives -13.
  const Case cases[] = {
      {0.125, 13, 13}, {-0.125, -13, -13}, {1.5, 150, 150},
      {0.1, 10, 10},   {1.005, 100, 100},  // 100.49999... in floating point
      {0, 10, 0},                          // an insert stores the default for zero points; an update stores zero
  };
  for (const auto& c : cases) {
    Task inserted;
    inserted.Points = c.points;
    model::PrepareCreate(kCtx, inserted, kNow);
    EXPECT_EQ(inserted.PointsCenti, c.onInsert) << c.points;
    EXPECT_EQ(std::get<int64_t>(ValueOf(inserted, "points_centi")), c.onInsert);

    Task updated;
    updated.Points = c.points;
    // A stale value that the update must overwrite from Points. For zero points the result has to
    // be 0, not 777 and not the insert default of 10.
    updated.PointsCenti = 777;
    model::PrepareUpdate(kCtx, updated, kNow);
    EXPECT_EQ(updated.PointsCenti, c.onUpdate) << c.points;
  }
}

TEST(TaskTable, InsertFillsTimesAndStoresUnsetDatesAsNull) {
  Task t;
  t.Star = true;
  t.Status = Status::Done;
  t.DueDate = UnixTime::FromMillis(kNow);
  model::PrepareCreate(kCtx, t, kNow);
  EXPECT_EQ(t.CreatedAt, kNow);
  EXPECT_EQ(t.UpdatedAt, kNow);
  // A date that was never set is stored as NULL, not as the year 1 value used in JSON.
  EXPECT_TRUE(model::IsNull(ValueOf(t, "start_date")));
  EXPECT_EQ(std::get<int64_t>(ValueOf(t, "due_date")), kNow);
  EXPECT_EQ(std::get<int64_t>(ValueOf(t, "star")), 1);
  // Enums are stored by number, so Done becomes 2, just as the star flag becomes 1.
  EXPECT_EQ(std::get<int64_t>(ValueOf(t, "status")), 2);
  EXPECT_TRUE(model::IsNull(ValueOf(t, "deleted_at")));

  // An update moves UpdatedAt forward by 5 ms and must leave CreatedAt alone.
  model::PrepareUpdate(kCtx, t, kNow + 5);
  EXPECT_EQ(t.CreatedAt, kNow);
  EXPECT_EQ(t.UpdatedAt, kNow + 5);
}

TEST(TaskTable, ReadsOldRowsWithSecondsAndTextTimes) {
  Task t;
  // Names and values are matched by position, so both lists must stay in step.
  const std::vector<std::string> names = {"uuid", "start_date", "due_date", "star", "points_centi", "status"};
  // The same instant in two stored forms: 1710028800 is in seconds and must be scaled by 1000,
  // while 08:00 at +08:00 is midnight UTC. Both must read as 1710028800000 ms.
  const std::vector<DbValue> values = {std::string("t"), int64_t{1710028800}, std::string("2024-03-10 08:00:00+08:00"),
                                       int64_t{1},       int64_t{250},        int64_t{7}};
  ASSERT_TRUE(model::ScanInto(kCtx, t, names, values));
  EXPECT_EQ(t.StartDate.UnixMilli(), 1710028800000);
  EXPECT_EQ(t.DueDate.UnixMilli(), 1710028800000);
  EXPECT_TRUE(t.Star);
  EXPECT_EQ(t.PointsCenti, 250);
  // The unnamed status 7 does not make the scan fail; it is turned into the text for unknown
  // values.
  EXPECT_EQ(String(t.Status), "未知");
}

TEST(TreeTable, EmptyUuidBecomesTheTaskUuidOnInsertOnly) {
  TaskTreeInfo row;
  row.TaskUUID = "task-1";
  model::PrepareCreate(kCtx, row, kNow);
  EXPECT_EQ(row.UUID, "task-1");
  // An unset display number is stored as NULL, while the explicit 0 further down is stored as 0.
  EXPECT_TRUE(model::IsNull(ValueOf(row, "display_id")));
  EXPECT_TRUE(model::IsNull(ValueOf(row, "parent_task_uuid")));

  // A uuid that is already present must survive the insert and not be replaced by the task's.
  TaskTreeInfo kept;
  kept.UUID = "own";
  kept.TaskUUID = "task-2";
  kept.DisplayID = 0;
  model::PrepareCreate(kCtx, kept, kNow);
  EXPECT_EQ(kept.UUID, "own");
  EXPECT_EQ(std::get<int64_t>(ValueOf(kept, "display_id")), 0);
}

TEST(RecordDefaults, InsertStoresDeclaredDefaultsInPlaceOfZeroValues) {
  Tag tag;
  model::PrepareCreate(kCtx, tag, kNow);
  EXPECT_EQ(tag.Color, "#1976D2");
  EXPECT_EQ(tag.SyncStatus, "synced");
  // Defaults fill in for empty fields alone; values chosen by the caller stay as they are.
  Tag red;
  red.Color = "#FF0000";
  red.SyncStatus = "pending";
  model::PrepareCreate(kCtx, red, kNow);
  EXPECT_EQ(red.Color, "#FF0000");
  EXPECT_EQ(red.SyncStatus, "pending");

  TaskChangeLog log;
  model::PrepareCreate(kCtx, log, kNow);
  EXPECT_EQ(log.Source, "manual");
  EXPECT_EQ(log.EntityType, "task");
  EXPECT_EQ(log.CreatedAt, kNow);
  // An empty change list is stored as the text of an empty array, not as NULL.
  EXPECT_EQ(std::get<std::string>(ValueOf(log, "changes")), "[]");
  EXPECT_EQ(std::get<int64_t>(ValueOf(log, "pushed_at_ms")), 0);

  User user;
  model::PrepareCreate(kCtx, user, kNow);
  EXPECT_EQ(user.AccountType, "local");
  BalanceSnapshot balance;
  model::PrepareCreate(kCtx, balance, kNow);
  EXPECT_EQ(balance.Currency, "CNY");
  Teammate mate;
  model::PrepareCreate(kCtx, mate, kNow);
  EXPECT_TRUE(model::IsNull(ValueOf(mate, "account_id")));  // no account id: NULL, so many may lack one
}

TEST(CommentTable, SaveHookStampsDeletionAndEntityTypeAndReadSetsDeleted) {
  TaskComment c;
  // Marked as deleted but without a time, so the hook has to supply the save time.
  c.Deleted = 1;
  model::PrepareUpdate(kCtx, c, kNow);
  EXPECT_EQ(c.DeletedAt.Millis(), kNow);
  EXPECT_EQ(c.EntityType, "task");

  TaskComment already;
  already.Deleted = 1;
  already.EntityType = "tag";
  // A deletion time that is already there must be kept: 5000 stays and is not replaced by kNow.
  already.DeletedAt = NullUnixTime::FromMillis(5000);
  model::PrepareCreate(kCtx, already, kNow);
  EXPECT_EQ(already.DeletedAt.Millis(), 5000);
  EXPECT_EQ(already.EntityType, "tag");

  // In the reading direction Deleted is derived from deleted_at: a stored time gives 1, and NULL
  // gives 0.
  TaskComment read;
  const std::vector<std::string> names = {"uuid", "deleted_at"};
  ASSERT_TRUE(model::ScanInto(kCtx, read, names, std::vector<DbValue>{std::string("c"), int64_t{kNow}}));
  EXPECT_EQ(read.Deleted, 1);
  TaskComment live;
  ASSERT_TRUE(model::ScanInto(kCtx, live, names, std::vector<DbValue>{std::string("c"), std::monostate{}}));
  EXPECT_EQ(live.Deleted, 0);
  EXPECT_TRUE(model::FindColumn<TaskComment>("uuid")->Has(model::kPrimaryKey));
}

TEST(ChangeLogTable, ChangesRoundTripThroughTheJsonColumn) {
  TaskChangeLog log;
  // The old value has no segments and the one new segment has no text, so both keys are missing
  // from the stored JSON. Reading it back must still give an equal list.
  log.Changes = {{"title", "旧", "新", {}, {{"task_ref", "", "t2", "别的", 4}}}};
  const DbValue stored = ValueOf(log, "changes");
  EXPECT_EQ(
      std::get<std::string>(stored),
      R"([{"field":"title","old":"旧","new":"新","new_segments":[{"type":"task_ref","task_uuid":"t2","title":"别的","display_id":4}]}])");
  TaskChangeLog back;
  ASSERT_TRUE(model::FindColumn<TaskChangeLog>("changes")->set(back, stored));
  EXPECT_EQ(back.Changes, log.Changes);
}

TEST(ChatTables, ListsAreStoredAsJsonAndNoSessionAsNull) {
  ChatMessage m;
  m.MessageID = "m";
  model::PrepareCreate(kCtx, m, kNow);
  EXPECT_EQ(std::get<std::string>(ValueOf(m, "segments")), "[]");
  EXPECT_EQ(std::get<std::string>(ValueOf(m, "actions")), "[]");
  EXPECT_EQ(std::get<std::string>(ValueOf(m, "metadata")), "{}");
  // Session id 0 stands for "no session" and is stored as NULL; the 4 set next is stored as it is.
  EXPECT_TRUE(model::IsNull(ValueOf(m, "session_id")));
  m.SessionID = 4;
  EXPECT_EQ(std::get<int64_t>(ValueOf(m, "session_id")), 4);

  ChatMessage read;
  const std::vector<std::string> names = {"segments", "actions", "metadata", "session_id"};
  // The list columns must accept the text "null" and an empty string as empty lists, although
  // saving writes "[]". A NULL session reads back as 0.
  ASSERT_TRUE(model::ScanInto(
      kCtx, read, names,
      std::vector<DbValue>{std::string("null"), std::string(""), std::string(R"({"model":"x"})"), std::monostate{}}));
  EXPECT_TRUE(read.Segments.empty());
  EXPECT_TRUE(read.Actions.empty());
  EXPECT_EQ(read.Metadata.Model, "x");
  EXPECT_EQ(read.SessionID, 0);

  ChatSession s;
  // Without a card the column is NULL; with one it holds the card's JSON, which must read back as
  // an equal card.
  EXPECT_TRUE(model::IsNull(ValueOf(s, "share_card")));
  s.ShareCard = ShareCard{"t", "ok"};
  const DbValue card = ValueOf(s, "share_card");
  EXPECT_EQ(std::get<std::string>(card), R"({"text":"t","status":"ok"})");
  ChatSession back;
  ASSERT_TRUE(model::FindColumn<ChatSession>("share_card")->set(back, card));
  EXPECT_EQ(back.ShareCard, s.ShareCard);
}

}  // namespace
}  // namespace vostrel::domain
