/*
 * Pins the JSON form of the domain records: key order, which keys are left out, which fields stay
 * private, and how times and unset values are written. Records are built in memory, turned into
 * text with ToJsonText and compared with exact strings, so a reordered or renamed key fails a
 * test. The reading direction goes through FromJsonText, which yields either a record or an error
 * and must be checked before it is dereferenced. Task has the most rules and gets its own tests;
 * the other kinds share one large table.
 */
#include <functional>

#include <gtest/gtest.h>

#include "core/domain/assistant.h"
#include "core/domain/chat.h"
#include "core/domain/comment.h"
#include "core/domain/logs.h"
#include "core/domain/logstats.h"
#include "core/domain/pagectx.h"
#include "core/domain/results.h"
#include "core/domain/secrets.h"
#include "core/domain/task.h"
#include "core/domain/teammate.h"
#include "core/domain/user.h"
#include "tests/core/domain/common.h"

namespace vostrel::domain {
namespace {

using model::ToJsonText;


// Base record for the task tests. PointsCenti and DeletedAt are set to non-zero values so that
// their absence from the JSON shows they are held back, not merely empty.
Task MinimalTask() {
  Task t;
  t.ID = 1;
  t.UUID = "t1";
  t.CreatedAt = 100;
  t.UpdatedAt = 200;
  t.Title = "写代码";
  t.Status = Status::InProgress;
  t.Points = 0.5;
  t.PointsCenti = 50;
  t.DeletedAt = model::NullUnixTime::FromMillis(5);
  return t;
}

// Lists the top-level keys in the order they stand in the text. This depends on OJson keeping
// insertion order; with a sorting JSON type the order checks below would be meaningless.
std::vector<std::string> Keys(const std::string& text) {
  std::vector<std::string> out;
  const model::OJson j = model::OJson::parse(text);
  for (const auto& [k, v] : j.items()) out.push_back(k);
  return out;
}

TEST(TaskJson, WritesEveryKeyInOrderAndNeverTheStoredForms) {
  // Unset times take two forms here: plain dates are written as year 1 in UTC, while starred_at
  // and completed_at become null. Points appears as 0.5, with no trace of the 50 centi-points, and
  // the optional keys such as display_id are absent.
  EXPECT_EQ(ToJsonText(MinimalTask()),
            R"({"id":1,"uuid":"t1","created_at":100,"updated_at":200,"title":"写代码","description":"",)"
            R"("planned_start":"0001-01-01T00:00:00Z","planned_end":"0001-01-01T00:00:00Z",)"
            R"("start_date":"0001-01-01T00:00:00Z","due_date":"0001-01-01T00:00:00Z","priority":0,)"
            R"("actual_effort":0,"status":1,"star":false,"starred_at":null,"date_lock":0,"points":0.5,)"
            R"("completed_at":null,"root_task_id":0,"depth":0,"sort_order":0,"root_task_uuid":"",)"
            R"("did_offline":0,"children_count":0,"comment_count":0,"dependency_count":0,"has_anomaly":false,)"
            R"("dependency_up_count":0,"dependency_down_count":0,"progress":0,"parent_title":"",)"
            R"("parent_display_id":0,"grandparent_title":"","grandparent_display_id":0})");
}

// Each case changes one thing in a fresh task and looks at one key. A number that was set to 0
// differs from one that was never set: DisplayID = 0 writes "0", while an untouched DisplayID
// writes no key.
TEST(TaskJson, OmitRules) {
  struct Case {
    const char* name;
    std::function<void(Task&)> change;
    const char* key;
    const char* want;  // null: key absent
  };
  // Time fields differ in form for the same instant: completed_at is written as the number
  // 1710028800000, and start_date as RFC 3339 text at +08:00, which is 08:00 on the clock for
  // midnight UTC.
  const Case cases[] = {
      {"no display number", [](Task&) {}, "display_id", nullptr},
      {"display number 0 is written", [](Task& t) { t.DisplayID = 0; }, "display_id", "0"},
      {"root has no parent key", [](Task&) {}, "parent_task_uuid", nullptr},
      {"child names its parent", [](Task& t) { t.ParentTaskUUID = "p"; }, "parent_task_uuid", "\"p\""},
      {"parent task id never filled", [](Task&) {}, "parent_task_id", nullptr},
      {"project id when set", [](Task& t) { t.ProjectID = "x"; }, "project_id", "\"x\""},
      {"empty assignee left out", [](Task&) {}, "assignee_uuid", nullptr},
      {"tags when present", [](Task& t) { t.Tags.push_back(Tag{}); }, "tags", nullptr},
      {"emojis when present", [](Task& t) { t.Emojis = {"🔥"}; }, "emojis", "[\"🔥\"]"},
      {"match reasons when present", [](Task& t) { t.MatchReasons = {"title"}; }, "match_reasons", "[\"title\"]"},
      {"completion time as millis", [](Task& t) { t.CompletedAt = NullUnixTime::FromMillis(kMar10Utc); },
       "completed_at", "1710028800000"},
      {"start date as local RFC 3339", [](Task& t) { t.StartDate = UnixTime::FromMillis(kMar10Utc); }, "start_date",
       "\"2024-03-10T08:00:00+08:00\""},
      {"centi-points never", [](Task& t) { t.PointsCenti = 999; }, "points_centi", nullptr},
      {"deletion time never", [](Task&) {}, "deleted_at", nullptr},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so that one change cannot leak into the next.
    Task t = MinimalTask();
    c.change(t);
    model::OJson j = t;
    // This case is picked out by its name, because its null want does not mean "absent" here: the
    // key must exist, and its content is not compared. Renaming the case sends it to the absence
    // check below, where it fails.
    if (std::string_view(c.name) == "tags when present") {
      EXPECT_TRUE(j.contains("tags")) << c.name;
      continue;
    }
    if (!c.want) {
      EXPECT_FALSE(j.contains(c.key)) << c.name;
    } else {
      // Must stop the test when the key is missing, since the next line indexes the object with
      // it.
      ASSERT_TRUE(j.contains(c.key)) << c.name;
      EXPECT_EQ(base::GoJson(j[c.key]), c.want) << c.name;
    }
  }
}

// Writes a task, reads it back and checks the fields that are easy to lose: an explicit 0, an
// unset date, an unset completion time and nested lists.
TEST(TaskJson, ReadsBackWhatItWrites) {
  Task t = MinimalTask();
  // An explicit 0 must return as 0 and not as "no number".
  t.DisplayID = 0;
  t.ParentTaskUUID = "p";
  t.StartDate = UnixTime::FromMillis(kMar10Utc);
  // The extra millisecond shows that the time is not rounded to whole seconds on the way.
  t.StarredAt = NullUnixTime::FromMillis(kMar10Utc + 1);
  t.Tags.push_back([] {
    Tag g;
    g.UUID = "g";
    g.Name = "工作";
    return g;
  }());
  t.Ancestors = {{3, "祖"}};
  auto back = model::FromJsonText<Task>(ToJsonText(t));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->Title, t.Title);
  EXPECT_EQ(back->Status, Status::InProgress);
  EXPECT_EQ(back->DisplayID, 0);
  EXPECT_EQ(back->ParentTaskUUID, "p");
  EXPECT_EQ(back->StartDate.UnixMilli(), kMar10Utc);
  // The due date was never set, so it travels as the year 1 text and must be recognised as zero
  // again.
  EXPECT_TRUE(back->DueDate.IsZero());
  EXPECT_EQ(back->StarredAt.Millis(), kMar10Utc + 1);
  EXPECT_FALSE(back->CompletedAt.IsSet());
  ASSERT_EQ(back->Tags.size(), 1u);
  EXPECT_EQ(back->Tags[0].Name, "工作");
  EXPECT_EQ(back->Ancestors, t.Ancestors);
  EXPECT_EQ(back->PointsCenti, 0);  // never travels in JSON

  // Decoding fails as a whole for a status given as text, a date that cannot be parsed, and an
  // array where an object is expected.
  EXPECT_FALSE(model::FromJsonText<Task>(R"({"status":"done"})"));
  EXPECT_FALSE(model::FromJsonText<Task>(R"({"start_date":"yesterday"})"));
  EXPECT_FALSE(model::FromJsonText<Task>(R"([1])"));
}

// TaskNode has its own Tags and Emojis, which hide the lists of the same name in the Task it
// derives from. Only the node's own lists may reach the JSON.
TEST(TaskNodeJson, OwnListsTakeTheKeysAfterTheChildren) {
  TaskNode node;
  // Assigns just the Task part of the node; the children and the node's own lists stay empty.
  static_cast<Task&>(node) = MinimalTask();
  node.Task::Tags.push_back(Tag{});  // the embedded task's list is never written
  Tag own;
  own.UUID = "own";
  node.Tags.push_back(own);
  TaskEmoji e;
  e.TaskUUID = "t1";
  e.Emoji = "🔥";
  node.Emojis.push_back(e);
  TaskNode child;
  child.UUID = "c1";
  node.Children.push_back(child);

  const std::string text = ToJsonText(node);
  const auto keys = Keys(text);
  ASSERT_GE(keys.size(), 4u);
  // Looks at the last four keys: the final key of the plain task, then the three that the node
  // adds. The extra parentheses keep the commas of the braced list from splitting the macro's
  // arguments.
  EXPECT_EQ(std::vector<std::string>(keys.end() - 4, keys.end()),
            (std::vector<std::string>{"grandparent_display_id", "children", "tags", "emojis"}));
  auto j = model::OJson::parse(text);
  // Two tags were added, one to each list. A size of 1 together with the uuid "own" shows that the
  // inherited list was dropped, not merged.
  ASSERT_EQ(j["tags"].size(), 1u);
  EXPECT_EQ(j["tags"][0]["uuid"], "own");
  EXPECT_EQ(j["emojis"][0]["emoji"], "🔥");
  EXPECT_EQ(j["children"][0]["uuid"], "c1");
  // A leaf has no children key at all, rather than an empty array.
  EXPECT_FALSE(j["children"][0].contains("children"));
}

// Builds one record of each kind, with some fields set purely to show that they do not appear, and
// then compares all texts in a table.
TEST(RecordJson, KeyOrderOmitsAndDefaultsOfEveryRecordKind) {
  Tag tag;
  tag.ID = 3;
  tag.UUID = "g";
  tag.CreatedAt = 1;
  tag.UpdatedAt = 2;
  tag.Name = "工作";
  tag.Color = "#1976D2";
  tag.TaskCount = 4;
  tag.SyncStatus = "synced";
  // Neither this stamp nor SyncState below may show up in the tag's JSON.
  tag.HLCMs = 99;
  tag.SyncState = 1;

  Teammate mate;
  mate.ID = 1;
  mate.UUID = "m";
  mate.Nickname = "小王";
  mate.LastUsedAt = NullUnixTime::FromMillis(5000);
  // Copied before the account id is set, so the pair differs in that one field: the first leaves
  // account_id out, the second writes it.
  Teammate withAccount = mate;
  withAccount.AccountID = "wang.x";

  TaskComment comment;
  comment.ID = "c";
  comment.EntityType = "task";
  comment.TaskUUID = "t";
  comment.Content = "hi";

  TaskChangeLog log;
  log.ID = "l";
  log.EntityType = "task";
  log.TaskUUID = "t";
  log.Changes = {{"title", "a", "b", {}, {}}};
  log.Source = "manual";
  // Set to a non-zero value to show that the push time is held back even when there is one.
  log.PushedAt = 5;
  // Adds an operator and a platform to the same entry; in the plain one both keys are left out
  // because they are empty.
  TaskChangeLog cliLog = log;
  cliLog.Operator = "ai";
  cliLog.Platform = "cli";

  TaskDraft draft;
  // The row id 9 is not written; a draft is identified in JSON by its uuid.
  draft.ID = 9;
  draft.UUID = "d";
  draft.TaskUUID = "t";
  draft.Description = "x";
  draft.CreatedAt = 1;
  draft.UpdatedAt = 2;

  Segment ref;
  ref.Type = "task_ref";
  ref.TaskUUID = "t";
  ref.DisplayId = 3;

  ChatMessage msg;
  // The JSON key "id" carries MessageID, so the expected text has "m" there and the 5 is nowhere
  // to be seen.
  msg.ID = 5;
  msg.MessageID = "m";
  msg.Role = "user";
  msg.Content = "hi";

  ChatSession session;
  session.ID = 2;
  session.UUID = "s";
  session.Title = "t";
  ChatSession shared = session;
  shared.ShareCard = ShareCard{"a", "b"};

  RpcCallLog rpc;
  // No duration is set, and the expected text has null for it rather than leaving the key out.
  rpc.ID = 1;
  rpc.UUID = "r";
  rpc.Module = "Task";
  rpc.Method = "Create";
  rpc.CreatedAt = 7;

  CosUploadLog upload;
  upload.ID = 1;
  upload.UUID = "u";
  upload.CreatedAt = 7;
  upload.Source = "diag";
  upload.DurationMs = 3;
  upload.Status = "ok";

  AICallLog ai;
  // Another row id that stays out of the JSON.
  ai.ID = 4;
  ai.UUID = "a";
  ai.Model = "m";
  ai.Scene = "s";
  ai.Success = 1;

  TaskTreeInfo root;
  root.ID = 1;
  root.UUID = root.TaskUUID = root.RootTaskUUID = "t";
  // An explicit 0 is written as display_id 0. No parent is set, so the expected text has no parent
  // key.
  root.DisplayID = 0;

  TaskEmoji emoji;
  emoji.TaskUUID = "t";
  emoji.Emoji = "🔥";
  emoji.SortOrder = 1;
  emoji.UpdatedAt = UnixTime::FromMillis(kMar10Utc);

  ChatResponse reply;
  reply.Message = "ok";
  // Held back from the JSON although it is set.
  reply.Source = "api";

  Action action;
  action.Type = "create_task";
  // Given with title first, but the params object comes out sorted by key, so after precedes
  // title.
  action.Params = model::Json{{"title", "x"}, {"after", 1}};

  User user;
  user.ID = 1;
  user.UUID = "u";
  user.CreatedAt = 2;
  user.UpdatedAt = 3;
  user.Name = "李明远";
  user.AccountType = "local";

  // The records have different types, so each is turned into text while the table is being built.
  // A change made to a record after that point has no effect on its case.
  struct Case {
    const char* name;
    std::string got;
    const char* want;
  };
  const Case cases[] = {
      {"tag without stamps", ToJsonText(tag),
       R"({"id":3,"uuid":"g","created_at":1,"updated_at":2,"name":"工作","color":"#1976D2","task_count":4,"last_used_at":null,"sync_status":"synced"})"},
      {"teammate without account", ToJsonText(mate),
       R"({"id":1,"uuid":"m","created_at":0,"updated_at":0,"nickname":"小王","email":"","phone":"","remark":"","last_used_at":5000,"task_count":0,"workload_points":0})"},
      {"teammate with account", ToJsonText(withAccount),
       R"({"id":1,"uuid":"m","created_at":0,"updated_at":0,"nickname":"小王","email":"","phone":"","remark":"","account_id":"wang.x","last_used_at":5000,"task_count":0,"workload_points":0})"},
      {"comment", ToJsonText(comment),
       R"({"id":"c","entity_type":"task","task_uuid":"t","content":"hi","edit_count":0,"deleted":0,"deleted_at":null,"created_at":0,"updated_at":0})"},
      {"change log never shows its push time", ToJsonText(log),
       R"({"id":"l","entity_type":"task","task_uuid":"t","changes":[{"field":"title","old":"a","new":"b"}],"source":"manual","created_at":0})"},
      {"change log with operator and platform", ToJsonText(cliLog),
       R"({"id":"l","entity_type":"task","task_uuid":"t","changes":[{"field":"title","old":"a","new":"b"}],"source":"manual","operator":"ai","platform":"cli","created_at":0})"},
      {"draft in lower camel case", ToJsonText(draft),
       R"({"uuid":"d","taskUUID":"t","description":"x","createdAt":1,"updatedAt":2})"},
      {"segment omits empties", ToJsonText(ref), R"({"type":"task_ref","task_uuid":"t","display_id":3})"},
      {"segment always has a type", ToJsonText(Segment{}), R"({"type":""})"},
      {"message with empty metadata", ToJsonText(msg),
       R"({"id":"m","role":"user","content":"hi","segments":[],"metadata":{},"compressed":false,"created_at":0,"updated_at":0})"},
      {"session", ToJsonText(session), R"({"id":2,"uuid":"s","title":"t","created_at":0,"updated_at":0})"},
      {"session with share card", ToJsonText(shared),
       R"({"id":2,"uuid":"s","title":"t","share_card":{"text":"a","status":"b"},"created_at":0,"updated_at":0})"},
      {"rpc log with null duration", ToJsonText(rpc),
       R"({"id":1,"uuid":"r","module":"Task","method":"Create","created_at":7,"duration_ms":null})"},
      {"upload log nulls", ToJsonText(upload),
       R"({"id":1,"uuid":"u","created_at":7,"source":"diag","size_bytes":null,"duration_ms":3,"status":"ok","error":null,"object_key":null,"trace_id":null})"},
      {"ai call log without row id", ToJsonText(ai),
       R"({"uuid":"a","model":"m","scene":"s","success":1,"prompt_tokens":0,"completion_tokens":0,"estimated":0,"created_at":0})"},
      {"root tree row", ToJsonText(root),
       R"({"id":1,"uuid":"t","task_uuid":"t","root_task_uuid":"t","depth":0,"sort_order":0,"display_id":0,"did_offline":0})"},
      {"emoji", ToJsonText(emoji),
       R"({"task_uuid":"t","emoji":"🔥","sort_order":1,"updated_at":"2024-03-10T08:00:00+08:00"})"},
      {"empty detail", ToJsonText(TaskDetail{}), R"({"task":null})"},
      {"chat reply never shows its source", ToJsonText(reply), R"({"message":"ok","segments":[],"done":false})"},
      {"action params sorted, no execution time", ToJsonText(action),
       R"({"type":"create_task","description":"","params":{"after":1,"title":"x"},"confirmed":false})"},
      {"max level", ToJsonText(MaxLevelInfo{}), R"({"max_level":0,"deepest_leaves":[]})"},
      {"rpc top row", ToJsonText(RpcFunctionCount{"Task", "Get", 3, std::nullopt}),
       R"({"module":"Task","method":"Get","count":3,"avg_duration_ms":null})"},
      {"page context before anything is set", ToJsonText(PageContext{}), R"({"route":"","title":""})"},
      {"user", ToJsonText(user),
       R"({"id":1,"uuid":"u","created_at":2,"updated_at":3,"name":"李明远","account_type":"local"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(RecordJson, DetailWithTaskOnlyCarriesTheTaskKeyAlone) {
  // Starts with no lists, where task must be the sole key, then adds one default comment. Even a
  // blank comment makes the list non-empty, and its key then follows task.
  TaskDetail d;
  d.Task = MinimalTask();
  EXPECT_EQ(Keys(ToJsonText(d)), std::vector<std::string>{"task"});
  d.Comments.push_back(TaskComment{});
  EXPECT_EQ(Keys(ToJsonText(d)), (std::vector<std::string>{"task", "comments"}));
}

TEST(RecordJson, ReadsNestedAssistantRecords) {
  // The input leaves out content and both times, so reading a message must tolerate missing keys.
  auto msg = model::FromJsonText<ChatMessage>(
      R"({"id":"m","role":"assistant","segments":[{"type":"text","text":"好"}],"metadata":{"tokens_used":12,"card_tags":["a"]},)"
      R"("actions":[{"type":"t","params":{"n":[1,2]},"confirmed":true,"executed_at":9}],"session_id":3})");
  ASSERT_TRUE(msg) << msg.error().message();
  EXPECT_EQ(msg->Segments.at(0).Text, "好");
  EXPECT_EQ(msg->Metadata.TokensUsed, 12);
  EXPECT_EQ(msg->Metadata.CardTags, std::vector<std::string>{"a"});
  EXPECT_TRUE(msg->Actions.at(0).Confirmed);
  // Params keeps free-form JSON, so a nested array can be indexed directly; element 1 of [1,2] is
  // 2.
  EXPECT_EQ(msg->Actions.at(0).Params["n"][1], 2);
  EXPECT_EQ(msg->SessionID, 3);
  // Params must be an object; an array in its place fails the read.
  EXPECT_FALSE(model::FromJsonText<Action>(R"({"params":[1]})"));

  auto intent =
      model::FromJsonText<ParseIntent>(R"({"intent":"create","due_date":"2024-03-10T00:00:00Z","points":1.5})");
  ASSERT_TRUE(intent);
  ASSERT_TRUE(intent->DueDate.has_value());
  // Midnight UTC on that day is the same instant as kMar10Utc.
  EXPECT_EQ(intent->DueDate->UnixMilli(), kMar10Utc);
  // The due date goes out with the "Z" it came in with, whereas a time made by FromMillis is
  // written at +08:00 in the tests above. The description was missing in the input and is written
  // as an empty string.
  EXPECT_EQ(ToJsonText(*intent),
            R"({"intent":"create","description":"","due_date":"2024-03-10T00:00:00Z","points":1.5})");
}

}  // namespace
}  // namespace vostrel::domain
