// The task module driven through envelopes on a started core over a fresh database.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/base/ids.h"
#include "core/ffi/core.h"
#include "core/ffi/rpc.h"
#include "core/ffi/task_group.h"

namespace vostrel::ffi {
namespace {

using nlohmann::json;

class TaskModuleTest : public ::testing::Test {
 protected:
  TaskModuleTest()
      : dir_(std::filesystem::temp_directory_path() / ("vostrel-taskmod-" + base::UuidV4Hex())),
        dispatcher_(registry_, tasks_,
                    [](const base::Ctx&, std::string_view, std::string_view) { return base::Status{}; }) {
    std::filesystem::create_directories(dir_);
    auto core = StartCore(ctx_, (dir_ / "vostrel.db").string(), registry_, dispatcher_);
    if (!core)
      ADD_FAILURE() << core.error().code << ": " << core.error().error.message();
    else
      core_ = *core;
  }
  ~TaskModuleTest() override {
    if (core_) (void)StopCore(ctx_, *core_, dispatcher_);
    tasks_.Drain(std::chrono::seconds(20));
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  json call(const std::string& method, const json& params) {
    const json env = {{"module", "Task"}, {"method", method}, {"params", params}};
    const std::string reply = dispatcher_.RPCCall(ctx_, env.dump());
    last_ = reply;
    return json::parse(reply);
  }
  json data(const std::string& method, const json& params) {
    json r = call(method, params);
    EXPECT_TRUE(r.contains("data") && !r.contains("error")) << method << " " << params.dump() << " -> " << last_;
    return r.value("data", json());
  }
  json create(const std::string& title, const json& extra = json::object()) {
    json p = {{"title", title}};
    p.update(extra);
    return data("Create", p);
  }

  base::Ctx ctx_;
  std::filesystem::path dir_;
  Registry registry_;
  TaskGroup tasks_;
  Dispatcher dispatcher_;
  std::shared_ptr<CoreInstance> core_;
  std::string last_;
};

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
