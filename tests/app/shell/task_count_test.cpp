#include "app/shell/task_count.h"

#include <gtest/gtest.h>

namespace vostrel::app {
namespace {

TEST(TaskCountTest, TheReplysListIsCountedAndEveryOtherShapeIsAnError) {
  struct Case {
    const char* name;
    const char* reply;
    std::optional<std::int64_t> count;  // none: fails
    const char* error = "";
  };
  const Case cases[] = {
      {"two tasks with nested fields", R"({"data":[{"id":1,"tags":[{"n":"a"}],"children":[{"id":3}]},{"id":2}]})", 2},
      {"an empty list", R"({"data":[]})", 0},
      {"no data", R"({})", 0},
      {"null data", R"({"data":null})", 0},
      {"a null error beside the list", R"({"error":null,"data":[{"id":1}]})", 1},
      {"the core's error", R"({"error":"database is locked","code":"DB_ERROR"})", std::nullopt,
       "[DB_ERROR] database is locked"},
      {"a map for data", R"({"data":{"tasks":[]}})", std::nullopt, "Task list"},
      {"a list of numbers", R"({"data":[1,2]})", std::nullopt, "Task list"},
      {"a nested list", R"({"data":[[{"id":1}]]})", std::nullopt, "Task list"},
      {"not an object", R"([{"id":1}])", std::nullopt, "not a JSON object"},
      {"cut off", R"({"data":[{"id":1},)", std::nullopt, "not a JSON object"},
  };
  for (const Case& c : cases) {
    Result<std::int64_t> r = countTasksInReply(c.reply);
    if (c.count) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().text();
      EXPECT_EQ(*r, *c.count) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_NE(r.error().text().find(c.error), std::string::npos) << c.name << ": " << r.error().text();
    }
  }
}

}  // namespace
}  // namespace vostrel::app
