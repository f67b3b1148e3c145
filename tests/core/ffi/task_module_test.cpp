// The task module driven through envelopes on a started core over a fresh database.
#include <gtest/gtest.h>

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
