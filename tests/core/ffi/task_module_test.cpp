// The task module driven through envelopes on a started core over a fresh database.
#include <gtest/gtest.h>

#include "core/domain/appenv.h"
#include "tests/core/ffi/support/started_core.h"

namespace vostrel::ffi {
namespace {

using nlohmann::json;
using TaskModuleTest = testing::StartedCore;

TEST_F(TaskModuleTest, CreateFilesUnderTheInboxAndReadsBack) {
  ASSERT_TRUE(core_);
  const json made = create("写周报");
  ASSERT_TRUE(made.is_object()) << last_;
  const std::string uuid = made.value("uuid", "");
  ASSERT_FALSE(uuid.empty()) << last_;
  EXPECT_EQ(made.value("title", ""), "写周报");

  const json got = data("Get", {{"uuid", uuid}});
  EXPECT_EQ(got.value("uuid", ""), uuid);
  EXPECT_EQ(got.value("title", ""), "写周报");

  const json list = data("List", {{"filter", json::object()}});
  ASSERT_TRUE(list.is_array() && !list.empty()) << last_;
  EXPECT_EQ(list[0].value("title", ""), "Inbox");
  EXPECT_EQ(made.value("parent_task_uuid", ""), list[0].value("uuid", "?"));
}

// The reply of a creation and the reads write each date alike, default dates
// (today in the app zone, here apart from the machine's) and given ones.
TEST_F(TaskModuleTest, CreateAnswersItsDatesAsTheReadsWriteThem) {
  ASSERT_TRUE(core_);
  struct AppOffset {
    int saved = domain::AppOffsetMinutes();
    AppOffset() { domain::SetAppOffsetMinutes(-300); }
    ~AppOffset() { domain::SetAppOffsetMinutes(saved); }
  } offset;
  const json made[] = {create("默认日期"),
                       create("给了日期", {{"start_date", 1718000000}, {"due_date", 1718100000000}})};
  const json list = data("List", {{"filter", json::object()}});
  for (const json& m : made) {
    SCOPED_TRACE(m.value("title", ""));
    const std::string uuid = m.value("uuid", "");
    const json got = data("Get", {{"uuid", uuid}});
    json node;
    for (const auto& n : list)
      if (n.value("uuid", "") == uuid) node = n;
    ASSERT_TRUE(node.is_object()) << uuid << " in " << list.dump();
    for (const char* key : {"start_date", "due_date"}) {
      ASSERT_TRUE(m[key].is_string()) << m.dump();
      EXPECT_EQ(m[key], got[key]) << key;
      EXPECT_EQ(m[key], node[key]) << key;
    }
    EXPECT_EQ(m["planned_start"], got["planned_start"]) << "an unset date is the zero time both ways";
  }
}

// Edits and deletions need the core's stamped writes; without them they refuse.
TEST_F(TaskModuleTest, UpdatesAndDeletesThroughTheStartedCore) {
  ASSERT_TRUE(core_);
  const std::string uuid = create("旧标题").value("uuid", "");
  ASSERT_FALSE(uuid.empty()) << last_;

  data("Update", {{"uuid", uuid}, {"title", "新标题"}});
  EXPECT_EQ(data("Get", {{"uuid", uuid}}).value("title", ""), "新标题");

  data("Delete", {{"uuid", uuid}});
  const json gone = call("Get", {{"uuid", uuid}});
  EXPECT_TRUE(gone.contains("error")) << last_;
}

}  // namespace
}  // namespace vostrel::ffi
