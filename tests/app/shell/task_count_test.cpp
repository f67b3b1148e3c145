/*
 * Runs countListedTasks against a scripted fake core and checks both the figure it returns and the
 * calls it made. Each case scripts one reply to Task.CountMatching, awaits the result and reads
 * the fake's journal; the parameters are checked once, after the loop.
 */
#include "app/shell/task_count.h"

#include <gtest/gtest.h>

#include "tests/app/core_bridge/core_fixture.h"

namespace vostrel::app {
namespace {

using testing::fakeCoreCount;
using testing::fakeCoreJournal;
using testing::fakeCoreScript;

class TaskCountTest : public testing::CoreFixture {};

// The tab's figure is the core's count over every task of every status and level: one counting
// call, never a list of every task to be sent across and read.
TEST_F(TaskCountTest, TheCountIsOneCountingCallOverEveryTaskNeverTheList) {
  struct Case {
    const char* name;
    json reply;
    std::optional<std::int64_t> count;  // none: fails
    const char* error = "";
  };
  // A "not found" reply counts as zero tasks, while the database error and a count of the wrong
  // type both have to fail.
  const Case cases[] = {
      {"a count", {{"data", {{"count", 100001}}}}, 100001},
      {"no tasks", {{"data", {{"count", 0}}}}, 0},
      {"no Inbox yet", {{"error", "not found"}, {"code", "RPC_ERROR"}}, 0},
      {"the core's error", {{"error", "database is locked"}, {"code", "DB_ERROR"}}, std::nullopt,
       "[DB_ERROR] database is locked"},
      {"a count that is no integer", {{"data", {{"count", "many"}}}}, std::nullopt, "count"},
  };
  for (const Case& c : cases) {
    // The journal is emptied for each case; otherwise the single counting call expected below
    // would be two in the second case.
    FakeCore_Reset();
    fakeCoreScript({{"methods", {{"Task.CountMatching", {{"reply", c.reply}}}}}});
    Result<std::int64_t> r = await(countListedTasks(*core, TraceContext::create()));
    if (c.count) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().text();
      EXPECT_EQ(*r, *c.count) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_NE(r.error().text().find(c.error), std::string::npos) << c.name << ": " << r.error().text();
    }
    EXPECT_EQ(fakeCoreCount("RPCCall:Task.List"), 0) << c.name;
    ASSERT_EQ(fakeCoreCount("RPCCall:Task.CountMatching"), 1) << c.name;
  }
  // The journal still holds the last case: its reply was refused, but the request was recorded.
  json params;
  for (const auto& e : fakeCoreJournal()) {
    if (e.value("method", "") == "Task.CountMatching") params = e["params"];
  }
  EXPECT_EQ(params["period"], "all");
  for (const char* key : {"show_todo", "show_in_progress", "show_done", "show_discard", "show_parent_tasks",
                          "show_child_tasks", "include_all_descendants"}) {
    EXPECT_EQ(params[key], true) << key;
  }
  // Filters have to be absent, not null or empty.
  for (const char* key : {"search", "parent_uuid", "tag_uuid", "assignee_uuid", "mention_uuid"}) {
    EXPECT_FALSE(params.contains(key)) << key;
  }
}

}  // namespace
}  // namespace vostrel::app
