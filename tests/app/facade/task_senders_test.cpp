// The task senders: the params they journal at the fake core and how they read its replies.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

#include "app/core_bridge/task_facade.h"
#include "tests/app/facade/facade_fixture.h"

namespace vostrel::app::task_sender_test {

using nlohmann::json;

// Builds the time in the machine's local zone, so the instant it stands for depends on the zone
// the tests run in. The expected millisecond values below hold for Asia/Shanghai.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
}

// Fixture for TaskFacade on the fake core. A test scripts replies with reply(), replyError() or
// script(), awaits a sender, and then reads the params or the log. The facade's two static hooks
// are process-wide state, so the fixture resets them after each test.
class TaskSenders : public testing::FacadeFixture {
 protected:
  // The hooks are static and would carry over into the next test. One test installs a lambda that
  // holds a reference to its own local vector, which would dangle if the hook stayed set.
  void TearDown() override {
    TaskFacade::syncModeProbe = nullptr;
    TaskFacade::cloudNumberWatch = nullptr;
    FacadeFixture::TearDown();
  }
  // The params without the time anchors, which change with the clock.
  json sentWithoutTime(const std::string& method) {
    json p = sent(method);
    // The anchors are counted before they are dropped, so leaving them out of a request still
    // fails the test. On a request without the key, p["time_context"] yields a null of size 0,
    // which shows up as a failed expectation.
    EXPECT_EQ(p["time_context"].size(), 11u) << method;
    p.erase("time_context");
    return p;
  }
  // The facade is built from *core, which belongs to the base fixture, so the base SetUp() has to
  // come first.
  void SetUp() override {
    FacadeFixture::SetUp();
    tasks.emplace(*core);
  }
  // Filled in SetUp(), because the facade cannot be constructed without the core.
  std::optional<TaskFacade> tasks;
};

// One row of the table below: the sender to call, the core method it must reach and the whole
// params object it must send.
struct SenderCase {
  const char* name;
  // Drops what the sender returns; the row is about the request, so a reply that does not suit the
  // method does no harm here.
  std::function<void(TaskFacade&, const TraceContext&)> call;
  const char* method;
  json params;
};

// Adds the row parameter to the fixture for the table alone, leaving TaskSenders usable by the
// TEST_F cases.
class TaskSenderTable : public TaskSenders, public ::testing::WithParamInterface<SenderCase> {};

// Checks that the sender makes exactly one call to the named method and that its params equal the
// row's, with no key more or less.
TEST_P(TaskSenderTable, SendsExactlyTheseParams) {
  const auto& c = GetParam();
  // Each row gets the same single task as its answer, also rows such as "recent" that ask for a
  // list. The decoded result is not looked at.
  reply(c.method, testing::taskJson("u1"));
  c.call(*tasks, ctx);
  // The request is journaled some time after the sender returns, so the count is polled. The
  // second wait lets the dropped call finish before the test ends.
  ASSERT_TRUE(testing::waitUntil([&] { return calls(c.method) == 1; }));
  ASSERT_TRUE(testing::waitUntil([&] { return testing::fakeCoreCount("outstanding") == 0; }));
  EXPECT_EQ(sent(c.method), c.params);
}

// A due date at 18:30 goes as that day's local midnight (Asia/Shanghai in the tests).
const std::int64_t kMar7 = 1741276800000;

// The rows show which unset values travel. createTask() leaves out unset fields but sends its two
// flags as false, and updateTaskDates() leaves out a missing start date, so the request says
// nothing about it. An empty description is a value, not an absence, and is sent as "".
// listRecentTasks() instead fills in each key: limit 10 and empty strings.
INSTANTIATE_TEST_SUITE_P(
    Params, TaskSenderTable,
    ::testing::Values(
        SenderCase{"createTitleOnly", [](TaskFacade& f, auto& c) { f.createTask(c, NewTask{.title = "A"}); },
                   "Task.Create", json{{"title", "A"}, {"force_create", false}, {"release_parent_deps", false}}},
        SenderCase{"createEverything",
                   [](TaskFacade& f, auto& c) {
                     // Start at 09:00 and due at 18:30 both become 1741276800000, which is 16:00
                     // UTC on 6 March and so midnight on 7 March at UTC+8. The time of day is lost
                     // on purpose of the format: two times on one day send equal numbers. Note
                     // that projectUUID travels as "project_id".
                     f.createTask(c, NewTask{.title = "A",
                                             .description = "",
                                             .startDate = local(2025, 3, 7, 9),
                                             .dueDate = local(2025, 3, 7, 18, 30),
                                             .projectUUID = "pr",
                                             .parentUUID = "p",
                                             .predecessorUUID = "q",
                                             .points = 2.5,
                                             .forceCreate = true,
                                             .releaseParentDeps = true});
                   },
                   "Task.Create",
                   json{{"title", "A"},
                        {"description", ""},
                        {"start_date", kMar7},
                        {"due_date", kMar7},
                        {"project_id", "pr"},
                        {"parent_uuid", "p"},
                        {"predecessor_uuid", "q"},
                        {"points", 2.5},
                        {"force_create", true},
                        {"release_parent_deps", true}}},
        SenderCase{"datesDueOnly",
                   [](TaskFacade& f, auto& c) { f.updateTaskDates(c, "u1", std::nullopt, local(2025, 3, 7, 18, 30)); },
                   "Task.Update", json{{"uuid", "u1"}, {"due_date", kMar7}}},
        SenderCase{"status", [](TaskFacade& f, auto& c) { f.updateTaskStatus(c, "u1", TaskStatus::done); },
                   "Task.Update", json{{"uuid", "u1"}, {"status", 2}}},
        SenderCase{"title", [](TaskFacade& f, auto& c) { f.updateTaskTitle(c, "u1", "T"); }, "Task.Update",
                   json{{"uuid", "u1"}, {"title", "T"}}},
        SenderCase{"description", [](TaskFacade& f, auto& c) { f.updateTaskDescription(c, "u1", ""); },
                   "Task.Update", json{{"uuid", "u1"}, {"description", ""}}},
        SenderCase{"dateLock", [](TaskFacade& f, auto& c) { f.updateTaskDateLock(c, "u1", 2); }, "Task.SetDateLock",
                   json{{"uuid", "u1"}, {"date_lock", 2}}},
        SenderCase{"rollUp", [](TaskFacade& f, auto& c) { f.syncFromChildren(c, "u1"); }, "Task.SyncFromChildren",
                   json{{"uuid", "u1"}}},
        SenderCase{"recent", [](TaskFacade& f, auto& c) { f.listRecentTasks(c, {"x"}); }, "Task.ListRecent",
                   json{{"limit", 10}, {"exclude_uuids", {"x"}}, {"assignee_uuid", ""}, {"search", ""}, {"tag_uuid", ""}}},
        SenderCase{"tags", [](TaskFacade& f, auto& c) { f.generateTaskTags(c, "u1", true); }, "Task.GenerateTags",
                   json{{"task_uuid", "u1"}, {"regenerate", true}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The same filter is written differently for the two methods. The count request spells out its
// flags even when false, whereas the list request leaves out include_all_descendants until it is
// true. A change to the shared filter code therefore has to hold for both shapes.
TEST_F(TaskSenders, CountSendsEveryKeyWhileTheListLeavesOutDefaults) {
  reply("Task.CountMatching", json{{"count", 3}});
  reply("Task.ListFiltered", nullptr);
  TaskFilter f;
  f.period = "today";
  // An empty search or tag is treated as no filter: neither "search" nor "tag_uuid" appears in the
  // requests below, though both fields are set.
  f.searchQuery = "";
  f.tagUUID = "";
  f.assigneeUUID = "a1";
  EXPECT_EQ(await(tasks->countMatchingTasks(ctx, f)).value(), 3);
  EXPECT_EQ(sentWithoutTime("Task.CountMatching"),
            (json{{"period", "today"},
                  {"star", false},
                  {"has_tag", false},
                  {"has_emoji", false},
                  {"show_todo", true},
                  {"show_in_progress", true},
                  {"show_done", true},
                  {"show_discard", false},
                  {"show_parent_tasks", true},
                  {"show_child_tasks", true},
                  {"include_all_descendants", false},
                  {"assignee_uuid", "a1"}}));

  // The null scripted for Task.ListFiltered reads as no tasks, not as a failure.
  EXPECT_TRUE(await(tasks->getFilteredTasks(ctx, f)).value().empty());
  json list = sentWithoutTime("Task.ListFiltered");
  EXPECT_FALSE(list.contains("include_all_descendants"));
  // Without a TaskPage the paging and sorting keys are absent, rather than sent as zeros or empty
  // text.
  EXPECT_FALSE(list.contains("limit") || list.contains("offset") || list.contains("sort_by") ||
               list.contains("sort_asc") || list.contains("search") || list.contains("tag_uuid"));
  EXPECT_EQ(list["assignee_uuid"], "a1");

  f.includeAllDescendants = true;
  // The result is not needed, but the await is: sent() gives the latest call's params, so this
  // request must have been made before it is read. sortAsc=false must still be sent, because an
  // explicit false differs from leaving the order unset.
  await(tasks->getFilteredTasks(ctx, f, TaskPage{.limit = 50, .offset = 100, .sortBy = "due", .sortAsc = false}));
  list = sent("Task.ListFiltered");
  EXPECT_EQ(list["include_all_descendants"], true);
  EXPECT_EQ(list["limit"], 50);
  EXPECT_EQ(list["offset"], 100);
  EXPECT_EQ(list["sort_by"], "due");
  EXPECT_EQ(list["sort_asc"], false);
}

// The request has four date keys, and the filter's type picks the one that carries the day while
// the others hold 0. The same day has two forms: toJson() writes it as "2025-03-07", and the
// request sends local midnight in milliseconds.
TEST_F(TaskSenders, DateFilterCarriesTheDayInItsOwnKeyAndZeroInTheOthers) {
  reply("Task.CountMatching", json{{"count", 0}});
  TaskFilter f;
  f.period = "all";
  f.dateFilter = DateFilter{"created_on", local(2025, 3, 7)};
  EXPECT_EQ(f.dateFilter->toJson().dump(), R"({"type":"created_on","date":"2025-03-07"})");
  await(tasks->countMatchingTasks(ctx, f));
  json p = sent("Task.CountMatching");
  EXPECT_EQ(p["created_on_date"], kMar7);
  EXPECT_EQ(p["completed_on_date"], 0);
  EXPECT_EQ(p["span_contains_date"], 0);
  EXPECT_EQ(p["start_date_on_date"], 0);

  // A type that matches none of the four keys is no error: the request still goes out, with 0 in
  // each date key, so the filter has no effect on them.
  f.dateFilter = DateFilter{"someday", local(2025, 3, 7)};
  await(tasks->countMatchingTasks(ctx, f));
  p = sent("Task.CountMatching");
  for (const char* key : {"created_on_date", "completed_on_date", "span_contains_date", "start_date_on_date"}) {
    EXPECT_EQ(p[key], 0) << key;
  }
}

// 1.5 is refused with a parse error instead of being cut to 1, so a malformed count never reaches
// the caller as a number.
TEST_F(TaskSenders, CountMustBeAnInteger) {
  reply("Task.CountMatching", json{{"count", 1.5}});
  auto r = await(tasks->countMatchingTasks(ctx, TaskFilter{.period = "all"}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::parse);
}

// Search widens the filter compared with the defaults seen in the count test: discarded tasks are
// shown and descendants are included. The query text is passed on unparsed under "search",
// operators such as "due<3d" included.
TEST_F(TaskSenders, SearchAsksForEverythingMatchingTheQuery) {
  reply("Task.ListFiltered", json::array({testing::taskJson("u1"), testing::taskJson("u2")}));
  auto r = await(tasks->searchTasks(ctx, "tag:work due<3d"));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->size(), 2u);
  EXPECT_EQ(sentWithoutTime("Task.ListFiltered"), (json{{"period", "all"},
                                                         {"show_todo", true},
                                                         {"show_in_progress", true},
                                                         {"show_done", true},
                                                         {"show_discard", true},
                                                         {"star", false},
                                                         {"has_tag", false},
                                                         {"has_emoji", false},
                                                         {"show_parent_tasks", true},
                                                         {"show_child_tasks", true},
                                                         {"search", "tag:work due<3d"},
                                                         {"include_all_descendants", true}}));
}

TEST_F(TaskSenders, OneBadTaskFailsTheWholeList) {
  // The second record has just an id. Its missing date is what the message reports as Null, and
  // the good task u1 is not returned on its own: the list decodes completely or not at all.
  reply("Task.List", json::array({testing::taskJson("u1"), json{{"id", 2}}}));
  auto r = await(tasks->getTasks(ctx));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::parse);
  EXPECT_EQ(r.error().message, "Expected int or String for date, got Null");
}

// The list of every task is read from its text one task at a time; it must give what the whole
// document gives, and refuse every other shape as the document reading does.
TEST_F(TaskSenders, TheTaskListReadFromItsTextGivesTheTasksOrTheReplysFault) {
  // This task has a description, so the two forms must differ on it, and a child, so nested tasks
  // are decoded too.
  json withText = testing::taskJson("u1", {{"title", "写周报"}});
  withText["description"] = "## 长说明\n正文";
  withText["children"] = json::array({testing::taskJson("c1")});
  const json list = json::array({withText, testing::taskJson("u2")});
  // One reply text and its expected outcome: a task count when it decodes, or a piece of the error
  // text when it does not.
  struct Case {
    const char* name;
    std::string reply;
    std::optional<std::size_t> count;  // none: fails
    const char* error = "";
  };
  // The shapes fall in three groups. Missing or null data is an empty list, and a null error is
  // ignored. A real error is reported with its code in front, as in "[DB_ERROR] database is
  // locked". Data of the wrong shape is reported as a "Task list" fault, while text that is no
  // complete object is "not a JSON object", even when it was cut off after a first list element.
  const Case cases[] = {
      {"two tasks with nested fields", json{{"data", list}}.dump(), 2},
      {"an empty list", R"({"data":[]})", 0},
      {"no data", R"({})", 0},
      {"null data", R"({"data":null})", 0},
      {"a null error beside the list", json{{"error", nullptr}, {"data", list}}.dump(), 2},
      {"the core's error", R"({"error":"database is locked","code":"DB_ERROR"})", std::nullopt,
       "[DB_ERROR] database is locked"},
      {"a map for data", R"({"data":{"tasks":[]}})", std::nullopt, "Task list"},
      {"a list of numbers", R"({"data":[1,2]})", std::nullopt, "Task list"},
      {"a nested list", json{{"data", json::array({list})}}.dump(), std::nullopt, "Task list"},
      {"not an object", list.dump(), std::nullopt, "not a JSON object"},
      {"cut off", R"({"data":[{"id":1},)", std::nullopt, "not a JSON object"},
      {"a task that does not decode", R"({"data":[{"id":2}]})", std::nullopt, "Expected int or String"},
  };
  for (const Case& c : cases) {
    // Both forms must agree on each outcome; dropping descriptions may not change which replies
    // are accepted or how a fault is worded.
    for (auto form : {TaskFacade::TaskListForm::whole, TaskFacade::TaskListForm::withoutDescriptions}) {
      Result<std::vector<Task>> r = TaskFacade::decodeTaskListReply(c.reply, form);
      if (c.count) {
        ASSERT_TRUE(r) << c.name << ": " << r.error().text();
        EXPECT_EQ(r->size(), *c.count) << c.name;
      } else {
        ASSERT_FALSE(r) << c.name;
        // Looks for the expected text anywhere in the message, so details around it may change
        // without breaking the case.
        EXPECT_NE(r.error().text().find(c.error), std::string::npos) << c.name << ": " << r.error().text();
      }
    }
  }
  // Read whole, a task is what the document gives; without descriptions, only the text is gone.
  const std::string text = json{{"data", list}}.dump();
  // The reference result, decoded from the parsed document instead of from the text.
  const std::vector<Task> document = TaskFacade::parseTaskNodeList(list);
  // The results are dereferenced unchecked, which rests on the loop above: its first case is this
  // same text in both forms, and an ASSERT there ends the test if it fails.
  const std::vector<Task> whole = *TaskFacade::decodeTaskListReply(text, TaskFacade::TaskListForm::whole);
  const std::vector<Task> lean = *TaskFacade::decodeTaskListReply(text, TaskFacade::TaskListForm::withoutDescriptions);
  ASSERT_EQ(whole.size(), 2u);
  ASSERT_EQ(lean.size(), 2u);
  EXPECT_EQ(whole[0].toJson(), document[0].toJson());
  EXPECT_EQ(whole[1].toJson(), document[1].toJson());
  EXPECT_EQ(whole[0].description(), std::optional<std::string>("## 长说明\n正文"));
  EXPECT_EQ(lean[0].description(), std::nullopt);
  // Removes the one field that is meant to differ, so the comparison covers the rest of the task.
  auto withoutText = [](const Task& t) {
    auto j = t.toJson();
    j.erase("description");
    return j;
  };
  EXPECT_EQ(withoutText(lean[0]), withoutText(document[0]));
  // The lean form still keeps the nested tasks; it is the description that goes, not the subtree.
  ASSERT_EQ(lean[0].children().size(), 1u);
  EXPECT_EQ(lean[0].children()[0].uuid(), "c1");
}

// Without descriptions a reply's tasks are decoded a batch at a time once read: the tasks come in
// the reply's order whatever the batch edges, a tag is shared across them, and a bad task or a
// cut-off reply past the first batch fails the list as before.
TEST_F(TaskSenders, ALongReplyIsDecodedInItsOrderAcrossTheBatches) {
  // The sizes below are derived from the facade's own constant, so the tests stay on the batch
  // edges if that constant changes.
  constexpr std::size_t batch = TaskFacade::kDecodeBatch;
  const json tag{{"id", 1},           {"uuid", "t1"},       {"name", "工作"}, {"color", "#388E3C"},
                 {"task_count", 3},   {"last_used_at", nullptr},
                 {"sync_status", "synced"}, {"sort_key", "gongzuo"}, {"created_at", 1741327509000},
                 {"updated_at", 1741327509000}};
  // Makes n tasks named u0, u1 and so on, which lets the order be checked by index. Each one
  // carries an identical copy of the tag, so there is something to share between batches.
  auto tasksOf = [&](std::size_t n) {
    json list = json::array();
    for (std::size_t i = 0; i < n; ++i) {
      json t = testing::taskJson("u" + std::to_string(i));
      t["tags"] = json::array({tag});
      list.push_back(std::move(t));
    }
    return list;
  };
  constexpr auto lean = TaskFacade::TaskListForm::withoutDescriptions;
  // One short of a batch, exactly one, one task spilling into a second, and two full batches
  // followed by a partial one of three.
  for (std::size_t n : {batch - 1, batch, batch + 1, 2 * batch + 3}) {
    // A new pool for each size, so the sharing seen at the end comes from this reply and not from
    // an earlier round.
    TagPool pool;
    auto r = TaskFacade::decodeTaskListReply(json{{"data", tasksOf(n)}}.dump(), lean, &pool);
    ASSERT_TRUE(r) << n << ": " << r.error().text();
    ASSERT_EQ(r->size(), n);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ((*r)[i].uuid(), "u" + std::to_string(i)) << n;
    // For sizes above one batch the first and last task lie in different batches, so this holds
    // only if the pool is used across the batch edge.
    EXPECT_TRUE(r->back().tags()[0].sharesFieldsWith(r->front().tags()[0])) << n;
  }

  // A reply that must fail, with a piece of the message it must fail with.
  struct Case {
    const char* name;
    std::string reply;
    const char* error;
  };
  json badLate = tasksOf(batch + 2);
  // Index batch + 1 is the last of batch + 2 tasks and lies in the second batch. The first batch
  // is complete and valid by then, yet none of its tasks may be returned.
  badLate[batch + 1] = json{{"id", 2}};
  std::string cutLate = json{{"data", tasksOf(batch + 2)}}.dump();
  // Taking 20 bytes off the end removes the closing "]}" and the tail of the last task, leaving
  // everything before it well formed. The damage is therefore found only at the very end of the
  // text.
  cutLate.resize(cutLate.size() - 20);
  json badThenCut = tasksOf(batch + 2);
  // Here the undecodable task is in the first batch and the cut comes after it. The expected
  // message is the one about the JSON, so a fault in the text takes precedence over a fault in a
  // task, even one that stands earlier. Reporting the first decode error at once would break this.
  badThenCut[1] = json{{"id", 2}};
  std::string badThenCutText = json{{"data", badThenCut}}.dump();
  badThenCutText.resize(badThenCutText.size() - 20);
  const Case cases[] = {
      {"a task past the first batch that does not decode", json{{"data", badLate}}.dump(), "Expected int or String"},
      {"cut off past the first batch", cutLate, "not a JSON object"},
      {"cut off after a task that does not decode", badThenCutText, "not a JSON object"},
  };
  for (const Case& c : cases) {
    // No pool is passed: the argument is optional, and failures must be reported the same way
    // without it.
    auto r = TaskFacade::decodeTaskListReply(c.reply, lean);
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.error().text().find(c.error), std::string::npos) << c.name << ": " << r.error().text();
  }
}

// The list of every task shares a tag met again with the same fields, across the replies of one
// load; the tasks are the same as read without sharing, and a tag that changed between two reads
// keeps its own fields.
TEST_F(TaskSenders, AListReadWithATagPoolHoldsEachTagOnceAndGivesTheSameTasks) {
  // The id is the same for each tag, so tags are told apart by uuid and name. The count is a
  // parameter to let one tag appear with changed fields.
  auto tag = [](const char* uuid, const char* name, std::int64_t count) {
    return json{{"id", 1},
                {"uuid", uuid},
                {"name", name},
                {"color", "#388E3C"},
                {"task_count", count},
                {"last_used_at", nullptr},
                {"sync_status", "synced"},
                {"sort_key", "gongzuo"},
                {"created_at", 1741327509000},
                {"updated_at", 1741327509000}};
  };
  // Wraps the standard task record and replaces its tags; the rest stays the same between tasks.
  auto taskWith = [](const char* uuid, json tags) {
    json j = testing::taskJson(uuid);
    j["tags"] = std::move(tags);
    return j;
  };
  // Within the first reply t1 appears twice, in task a and in task b, which tests sharing inside a
  // single reply.
  const std::string first = json{{"data", json::array({taskWith("a", {tag("t1", "工作", 3), tag("t2", "家", 1)}),
                                                       taskWith("b", {tag("t1", "工作", 3)})})}}
                                .dump();
  // The second reply: t1 again as it was, t2 changed since the first.
  const std::string second =
      json{{"data", json::array({taskWith("c", {tag("t2", "家", 2), tag("t1", "工作", 3)})})}}.dump();
  constexpr auto lean = TaskFacade::TaskListForm::withoutDescriptions;
  // The one pool is handed to both decodes; that is what lets a tag from the second reply share
  // with one from the first.
  TagPool pool;
  std::vector<Task> shared = *TaskFacade::decodeTaskListReply(first, lean, &pool);
  const std::vector<Task> sharedLater = *TaskFacade::decodeTaskListReply(second, lean, &pool);
  // After joining, index 0 is a, 1 is b and 2 is c. The plain list is joined in the same way, so
  // the two can be compared index by index.
  shared.insert(shared.end(), sharedLater.begin(), sharedLater.end());
  // The same two texts decoded without a pool serve as the reference: sharing may save memory but
  // must not change a task's contents.
  std::vector<Task> plain = *TaskFacade::decodeTaskListReply(first, lean);
  const std::vector<Task> plainLater = *TaskFacade::decodeTaskListReply(second, lean);
  plain.insert(plain.end(), plainLater.begin(), plainLater.end());
  ASSERT_EQ(shared.size(), 3u);
  ASSERT_EQ(plain.size(), 3u);
  for (std::size_t i = 0; i < shared.size(); ++i) EXPECT_EQ(shared[i].toJson(), plain[i].toJson()) << i;
  const Tag& t1 = shared[0].tags()[0];
  EXPECT_TRUE(shared[1].tags()[0].sharesFieldsWith(t1));
  // Task c lists its tags in the other order, so its t1 is at index 1 and its t2 at index 0.
  EXPECT_TRUE(shared[2].tags()[1].sharesFieldsWith(t1));
  // t2 had a count of 1 in the first reply and has 2 in the second. A match on uuid alone would
  // share the old fields here and show a stale count, so the whole set of fields has to match.
  EXPECT_FALSE(shared[2].tags()[0].sharesFieldsWith(shared[0].tags()[1]));
  EXPECT_EQ(shared[2].tags()[0].taskCount(), 2);
  // Without a pool two equal tags hold separate fields. This shows that sharesFieldsWith() tests
  // for common storage and sameFields() for equal content, so the checks above are not passing on
  // equality.
  EXPECT_FALSE(plain[1].tags()[0].sharesFieldsWith(plain[0].tags()[0]));
  EXPECT_TRUE(plain[1].tags()[0].sameFields(plain[0].tags()[0]));
}

// Every task is listed a chunk at a time, each chunk its own call, and the chunks are joined in
// the tree order; a chunk that brings nothing new ends the list even when the core does not page.
TEST_F(TaskSenders, EveryTaskIsListedAChunkAtATimeAndJoinedInTreeOrder) {
  // The fake core gives this same pair whatever offset is asked for, which stands for a core that
  // does not page. The child comes first, so returning the reply's own order would fail.
  reply("Task.List", json::array({testing::taskJson("child", {{"parent_task_uuid", "parent"}, {"created_at", 3000}}),
                                  testing::taskJson("parent", {{"created_at", 1000}})}));
  // The template argument is the type the callback makes from the joined tasks; here the callback
  // hands the list back unchanged. The final 2 is the chunk size.
  auto r = await(tasks->getTasksInChunksOffThread<std::vector<Task>>(
      ctx, [](std::vector<Task> all) { return all; }, 2));
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].uuid(), "parent");
  EXPECT_EQ((*r)[1].uuid(), "child");
  std::vector<json> filters;
  // sent() shows just the latest call, so the journal is walked to collect the filter of each one.
  for (const auto& e : testing::fakeCoreJournal()) {
    if (e["call"] == "RPCCall" && e["method"] == "Task.List") filters.push_back(e["params"]["filter"]);
  }
  // The first chunk is full, with 2 tasks for a limit of 2, so a second is asked for at offset 2.
  // It repeats the known tasks and the listing stops after two calls. Ending on a short chunk
  // alone would loop for ever here, and adding without checking for repeats would give four tasks.
  EXPECT_EQ(filters, (std::vector<json>{{{"Limit", 2}, {"Offset", 0}}, {{"Limit", 2}, {"Offset", 2}}}));

  // An error for a chunk fails the whole load and keeps the core's code and message.
  replyError("Task.List", "database is locked", "DB_ERROR");
  auto failed = await(tasks->getTasksInChunksOffThread<std::vector<Task>>(
      ctx, [](std::vector<Task> all) { return all; }, 2));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "[DB_ERROR] database is locked");
}

TEST_F(TaskSenders, TheTreeOrderPutsEachTaskBeforeItsSubtreeAndSiblingsNewestFirst) {
  // The three fields the order depends on, so a case can be read at a glance.
  struct Row {
    const char* uuid;
    const char* parent;  // "" for none
    std::int64_t created;
  };
  // Rows in the order the core might list them, and the uuids in the order expected back.
  struct Case {
    const char* name;
    std::vector<Row> rows;
    std::vector<std::string> order;
  };
  // Siblings are sorted by creation time, but a subtree stays together: newKid follows its parent
  // new and comes before old. A task whose parent is not in the list is ranked among the roots, so
  // b (2) precedes a (1). In the cycle x and y name each other and have no root above them, yet
  // each is listed exactly once. In "every task one place on" k1, k2 and k3 each move down by one
  // while k0 goes from index 3 to 0, which exercises a long chain of moves.
  const Case cases[] = {
      {"a child listed before its parent", {{"c", "p", 2}, {"p", "", 1}}, {"p", "c"}},
      {"siblings newest first, each with its subtree",
       {{"old", "root", 1}, {"new", "root", 3}, {"root", "", 0}, {"newKid", "new", 4}},
       {"root", "new", "newKid", "old"}},
      {"a parent not listed makes a root", {{"a", "gone", 1}, {"b", "", 2}}, {"b", "a"}},
      {"a parent cycle still lists both", {{"x", "y", 1}, {"y", "x", 2}, {"z", "", 3}}, {"z", "y", "x"}},
      {"a chain listed deepest first",
       {{"d4", "d3", 5}, {"d3", "d2", 4}, {"d2", "d1", 3}, {"d1", "r", 2}, {"r", "", 1}},
       {"r", "d1", "d2", "d3", "d4"}},
      {"every task one place on",
       {{"k1", "k0", 2}, {"k2", "k1", 3}, {"k3", "k2", 4}, {"k0", "", 1}, {"solo", "", 0}},
       {"k0", "k1", "k2", "k3", "solo"}},
      {"ties by the higher id, already in order", {{"s2", "", 1}, {"s1", "", 1}}, {"s2", "s1"}},
  };
  for (const Case& c : cases) {
    std::vector<Task> tasks;
    for (const Row& r : c.rows) {
      json j = testing::taskJson(r.uuid, {{"created_at", r.created}});
      // Tests the first character: for "" that is the terminating zero, so a root gets no parent
      // value from its row.
      if (*r.parent) j["parent_task_uuid"] = r.parent;
      tasks.push_back(Task::fromJson(j));
    }
    std::vector<std::string> got;
    for (const Task& t : TaskFacade::inTreeOrder(std::move(tasks))) got.push_back(t.uuid());
    EXPECT_EQ(got, c.order) << c.name;
  }
}

// A list of every task is a long load: it goes to the worker of its own and is decoded off the
// interface thread, so a page asked meanwhile is answered first.
TEST_F(TaskSenders, AListOfEveryTaskNeverStandsBeforeAPage) {
  // Both methods are scripted at once. The answer to Task.List is held behind the gate "slow",
  // while Task.ListFiltered answers immediately.
  testing::fakeCoreScript({{"methods",
                            {{"Task.List", {{"gate", "slow"}, {"reply", {{"data", json::array()}}}}},
                             {"Task.ListFiltered", {{"reply", {{"data", json::array({testing::taskJson("p1")})}}}}}}}});
  auto all = tasks->getTasks(ctx);
  // Makes sure the long load has reached the core before the page is asked for. Without this wait
  // the page might just have been first, and the test would prove nothing.
  ASSERT_TRUE(testing::waitUntil([&] { return calls("Task.List") == 1; }));
  auto page = await(tasks->getFilteredTasks(ctx, TaskFilter{}, TaskPage{50, 0, {}, {}}));
  ASSERT_TRUE(page) << page.error().text();
  EXPECT_EQ(page->size(), 1u);
  // The page has been answered and the long list is still waiting, so the two did not queue behind
  // each other.
  EXPECT_FALSE(all.ready());
  // The gate has to be opened before the await, since the held reply cannot arrive until then.
  FakeCore_OpenGate("slow");
  auto r = await(all);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(r->empty());
}

// A core error and an undecodable record both end as a successful result holding no task, so a
// caller cannot tell them apart from the value. The log is where a bad record shows.
TEST_F(TaskSenders, GetTaskAnswersNoneOnAnyFailureAndLogsTheShapeOfABadRecord) {
  replyError("Task.Get", "task not found: x");
  EXPECT_EQ(await(tasks->getTask(ctx, "x")).value(), std::nullopt);

  // The record has no dates, a map in place of the tag list and a word in place of the status
  // number. The logged line describes that shape: the keys in sorted order, then the type found
  // for each suspect field, with the absent children reported as null.
  reply("Task.Get", json{{"id", 1}, {"uuid", "x"}, {"tags", json::object()}, {"status", "done"}});
  EXPECT_EQ(await(tasks->getTask(ctx, "x")).value(), std::nullopt);
  EXPECT_TRUE(logged("TASK-FROMJSON: getTask(uuid=x) failed field-level: Expected int or String for date, got Null"
                     " | keys=id,status,tags,uuid | tags_type=Map tags_null=false children_type=null "
                     "children_null=true star_type=null status=\"done\" status_type=String"));
}

TEST_F(TaskSenders, AncestorPathWalksUpAndStopsAtALoop) {
  // c -> b -> a -> b again: the walk stops before the repeated task. Each level's answer waits
  // behind its own gate, so the next level's answer can be scripted while it is held.
  auto level = [&](const json& task, const std::string& gate) {
    // Replaces the script for Task.Get, so it decides the answer to the next call; a call already
    // held at its gate keeps the answer it was given.
    script("Task.Get", {{"reply", {{"data", task}}}, {"gate", gate}});
  };
  // The first level must be scripted before the walk starts, because the walk asks for c straight
  // away.
  level(testing::taskJson("c", {{"parent_task_uuid", "b"}}), "g1");
  auto walk = tasks->getAncestorPath(ctx, "c");
  const std::vector<std::pair<json, std::string>> levels = {{testing::taskJson("b", {{"parent_task_uuid", "a"}}), "g2"},
                                                            {testing::taskJson("a", {{"parent_task_uuid", "b"}}), "g3"},
                                                            {testing::taskJson("b", {{"parent_task_uuid", "a"}}), "g4"}};
  // Counts the calls expected so far, and so also names the gate that the current call is held at.
  int asked = 1;
  for (const auto& [task, gate] : levels) {
    // The order of the three steps matters. Wait for the current call, so it has taken its own
    // script; then script the next level; then open the current gate. In the first round call 1 is
    // held at g1, b is scripted with g2, and opening g1 makes the walk ask for b. Opening the gate
    // before scripting would let the next call pick up the old answer.
    ASSERT_TRUE(testing::waitUntil([&] { return calls("Task.Get") == asked; }));
    level(task, gate);
    FakeCore_OpenGate(fmt::format("g{}", asked).c_str());
    ++asked;
  }
  // Releases the fourth answer, the repeated b, which the loop scripted but did not open.
  FakeCore_OpenGate("g4");
  auto r = await(walk);
  ASSERT_TRUE(r);
  std::vector<std::string> uuids;
  for (const auto& t : *r) uuids.push_back(t.uuid());
  EXPECT_EQ(uuids, (std::vector<std::string>{"c", "b", "a"}));
  // Four calls for three tasks: b is fetched a second time and then left out of the path, and the
  // walk goes no further.
  EXPECT_EQ(calls("Task.Get"), 4);
  EXPECT_EQ(sent("Task.Get"), (json{{"uuid", "b"}}));

  // A task without a parent is its own whole path, found with one task. If the very first task
  // cannot be fetched the path is empty, and that is still a successful result.
  reply("Task.Get", testing::taskJson("root"));
  EXPECT_EQ(await(tasks->getAncestorPath(ctx, "root")).value().size(), 1u);
  replyError("Task.Get", "task not found: z");
  EXPECT_TRUE(await(tasks->getAncestorPath(ctx, "z")).value().empty());
}

// Screens call the walk on a facade of their own that is gone long before the core answers.
TEST_F(TaskSenders, TheAncestorWalkOutlivesTheFacadeThatStartedIt) {
  // The first answer is held at w1, so the walk is certain to be unfinished when the facade goes
  // away.
  script("Task.Get", {{"reply", {{"data", testing::taskJson("c", {{"parent_task_uuid", "b"}})}}}, {"gate", "w1"}});
  auto facade = std::make_unique<TaskFacade>(*core);
  auto walk = facade->getAncestorPath(ctx, "c");
  // From here the walk must live on what it holds itself. The call for the parent b is made after
  // this point, so a walk that went back to the facade object would use a destroyed one.
  facade.reset();
  ASSERT_TRUE(testing::waitUntil([&] { return calls("Task.Get") == 1; }));
  // Scripted while the first answer is still held, so the second call gets b. This task has no
  // parent, which ends the walk at two.
  script("Task.Get", {{"reply", {{"data", testing::taskJson("b")}}}, {"gate", "w2"}});
  FakeCore_OpenGate("w1");
  ASSERT_TRUE(testing::waitUntil([&] { return calls("Task.Get") == 2; }));
  FakeCore_OpenGate("w2");
  auto r = await(walk);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ(r->back().uuid(), "b");
}

// Creates three tasks under three settings of the probe: unset, false and true. An unset probe
// counts as sync being off, so the watch is called for the third task alone and receives the uuid
// from the core's reply.
TEST_F(TaskSenders, CreateHandsTheNewTaskToTheCloudNumberWatchOnlyWhenSyncIsOn) {
  reply("Task.Create", testing::taskJson("n1"));
  std::vector<std::string> watched;
  // Captures the local vector by reference. That is sound because the fixture's TearDown() clears
  // the hook before another test can trigger it.
  TaskFacade::cloudNumberWatch = [&](const std::string& uuid) { watched.push_back(uuid); };
  ASSERT_TRUE(await(tasks->createTask(ctx, NewTask{.title = "A"})));
  TaskFacade::syncModeProbe = [] { return false; };
  ASSERT_TRUE(await(tasks->createTask(ctx, NewTask{.title = "A"})));
  // Checked once after two creates, since the vector would hold an entry if either of them had
  // called the watch.
  EXPECT_TRUE(watched.empty());
  TaskFacade::syncModeProbe = [] { return true; };
  ASSERT_TRUE(await(tasks->createTask(ctx, NewTask{.title = "A"})));
  EXPECT_EQ(watched, std::vector<std::string>{"n1"});
}

// The first half covers what updateTask() puts in its payload, the second what happens when the
// core refuses a status change.
TEST_F(TaskSenders, UpdateSendsThePayloadAndARefusedParentStatusIsLogged) {
  reply("Task.Update", testing::taskJson("u1", {{"title", "T"}, {"description", "D"}, {"parent_task_uuid", "p"}}));
  Task t = await(tasks->updateTaskTitle(ctx, "u1", "T")).value();
  // The list names fields to leave out. points is absent because it is named here, but description
  // and parent_task_uuid are absent without being named, although the task read above holds both.
  // A caller cannot change those two through this payload.
  await(tasks->updateTask(ctx, t, {"points"}));
  json p = sent("Task.Update");
  EXPECT_EQ(p["title"], "T");
  EXPECT_FALSE(p.contains("description") || p.contains("parent_task_uuid") || p.contains("points"));
  // Pins the number of keys, so a field that is added to or lost from the payload is noticed even
  // though no line here names it.
  EXPECT_EQ(p.size(), 23u);

  // The core's text says that a parent's status is decided by its subtasks. The refusal is logged
  // and also returned to the caller as an error of kind rpc; logging does not swallow it.
  replyError("Task.Update", "父任务状态由子任务决定，不允许修改");
  auto r = await(tasks->updateTaskStatus(ctx, "u1", TaskStatus::done));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::rpc);
  EXPECT_TRUE(logged("Parent status change rejected: [RPC_ERROR] 父任务状态由子任务决定，不允许修改"));
}

TEST_F(TaskSenders, GanttBarsSendZeroForMissingDatesAndReadNullAsNoBars) {
  // The start is one hour past midnight, yet the request below carries kMar7 itself: dates are cut
  // to the local day here as they are in createTask().
  Task dated = Task::fromJson(testing::taskJson("d", {{"start_date", kMar7 + 3600000}}));
  Task bare = Task::fromJson(testing::taskJson("b"));
  // One bar for two tasks is a valid answer, so bars must be matched to tasks by task_uuid and not
  // by position.
  reply("Gantt.ComputeBars", json::array({{{"task_uuid", "d"}, {"bar_type", "bar"}}}));
  auto bars = await(tasks->computeGanttBars(ctx, {dated, bare}));
  ASSERT_TRUE(bars);
  EXPECT_EQ(bars->size(), 1u);
  // Each task is reduced to its uuid and two dates, and a missing date is sent as 0 so that the
  // keys are present for both tasks.
  EXPECT_EQ(sent("Gantt.ComputeBars"),
            (json{{"tasks", {{{"uuid", "d"}, {"start_date", kMar7}, {"due_date", 0}},
                             {{"uuid", "b"}, {"start_date", 0}, {"due_date", 0}}}}}));
  EXPECT_TRUE(logged("[Perf] computeGanttBars start: task_count=2"));
  // The elapsed time varies from run to run, so the expected text stops before the number.
  EXPECT_TRUE(logged("[Perf] computeGanttBars done: elapsed_ms="));

  // Null means there are no bars, but an object is a reply of the wrong shape and fails the call.
  reply("Gantt.ComputeBars", nullptr);
  EXPECT_TRUE(await(tasks->computeGanttBars(ctx, {})).value().empty());
  reply("Gantt.ComputeBars", json::object());
  EXPECT_FALSE(await(tasks->computeGanttBars(ctx, {})));
}

TEST_F(TaskSenders, CockpitWorkloadAndTagSuggestionReplies) {
  // The statistics are handed on as the JSON object the core sent, without being decoded into a
  // type. An array is refused.
  reply("Task.CockpitStats", json{{"done_today", 4}});
  EXPECT_EQ(await(tasks->getCockpitStats(ctx)).value(), (json{{"done_today", 4}}));
  // Eleven keys at the top level, the same number that sentWithoutTime() expects inside
  // time_context for the filter requests.
  EXPECT_EQ(sent("Task.CockpitStats").size(), 11u);
  reply("Task.CockpitStats", json::array());
  EXPECT_FALSE(await(tasks->getCockpitStats(ctx)));

  // JSON object keys are text, so "0" and "8" are parsed into integer map keys, and whole and
  // fractional values both become doubles.
  reply("Task.OwnerWorkload", json{{"0", 2}, {"8", 1.5}});
  auto w = await(tasks->getOwnerWorkload(ctx, "a1")).value();
  EXPECT_EQ(w, (std::map<std::int64_t, double>{{0, 2.0}, {8, 1.5}}));
  EXPECT_EQ(sent("Task.OwnerWorkload")["monday_start"], TimeContext::now().mondayStart);
  // Null is an empty workload. A key that is not a number, such as "x", fails the whole reply
  // instead of being skipped.
  reply("Task.OwnerWorkload", nullptr);
  EXPECT_TRUE(await(tasks->getOwnerWorkload(ctx, "a1")).value().empty());
  reply("Task.OwnerWorkload", json{{"x", 1}});
  EXPECT_FALSE(await(tasks->getOwnerWorkload(ctx, "a1")));

  // The reply may leave out the model, which then gets a default name. The tags are required: a
  // reply with just a model is a failure, not an empty suggestion.
  reply("Task.GenerateTags", json{{"tags", {"工作"}}});
  auto g = await(tasks->generateTaskTags(ctx, "u1", false)).value();
  EXPECT_EQ(g.tags, std::vector<std::string>{"工作"});
  EXPECT_EQ(g.model, "deepseek-flash");
  reply("Task.GenerateTags", json{{"model", "m"}});
  EXPECT_FALSE(await(tasks->generateTaskTags(ctx, "u1", false)));
}

}  // namespace vostrel::app::task_sender_test
