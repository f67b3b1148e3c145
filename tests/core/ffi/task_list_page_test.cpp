// A page of the filtered list through the dispatcher against the plain way of
// making it: the service's tasks written as a JSON tree, with each task's
// tags and emojis read on their own. The tasks tie in every sort key and
// carry tags, emojis, children, comments and dependencies.
#include <gtest/gtest.h>

#include "core/ffi/nodeform.h"
#include "core/ffi/task_module.h"
#include "core/repository/sqlite/tag/tag_repo.h"
#include "core/service/task_service.h"
#include "tests/core/ffi/support/started_core.h"

namespace vostrel::ffi {
namespace {

using nlohmann::json;

class TaskListPageTest : public testing::StartedCore {
 protected:
  // In the Inbox: three parents of four children, a grandchild below each
  // first child; creation and change times, points, statuses, dates and the star
  // each take two or three values only.
  void SetUp() override {
    ASSERT_TRUE(core_);
    root_ = create("父 0").value("parent_task_uuid", "");
    ASSERT_FALSE(root_.empty()) << last_;
    const std::string work =
        dataIn("Tag", "Create", {{"name", "工作 & <周报>"}, {"color", "#ff0000"}}).value("uuid", "");
    const std::string home = dataIn("Tag", "Create", {{"name", "家里"}, {"color", "#00ff00"}}).value("uuid", "");
    std::vector<std::string> all, leaves;
    for (int p = 0; p < 3; ++p) {
      const std::string parent = createUUID("父 " + std::to_string(p));
      all.push_back(parent);
      std::string first;
      for (int c = 0; c < 4; ++c) {
        const std::string child =
            createUUID("子 \"" + std::to_string(c) + "\"", {{"parent_uuid", parent}, {"description", "说明 <b>"}});
        if (c == 0)
          first = child;
        else
          leaves.push_back(child);
        all.push_back(child);
      }
      all.push_back(createUUID("孙", {{"parent_uuid", first}}));
      leaves.push_back(all.back());
    }
    for (size_t i = 0; i < all.size(); ++i) {
      const std::string& u = all[i];
      ASSERT_TRUE(core_->mainDB->exec(
          ctx_,
          "UPDATE tasks SET created_at = ?, updated_at = ?, points_centi = ?, status = ?, start_date = ?, due_date = "
          "?, "
          "star = ? WHERE uuid = ?",
          {int64_t{1718000000000} + static_cast<int64_t>(i % 3) * 1000,
           int64_t{1718100000000} + static_cast<int64_t>(i % 2), static_cast<int64_t>(i % 3) * 50,
           static_cast<int64_t>(i % 4), i % 2 ? sqlite::Value{int64_t{1717948800000}} : sqlite::Value{},
           i % 3 ? sqlite::Value{int64_t{1717948800000} + static_cast<int64_t>(i % 2) * 86400000} : sqlite::Value{},
           static_cast<int64_t>(i % 5 == 0), u}));
      if (i % 3 == 0) data("SetTags", {{"task_uuid", u}, {"tag_uuids", {home, work}}});
      if (i % 4 == 1) data("SetTags", {{"task_uuid", u}, {"tag_uuids", {work}}});
      if (i % 2 == 0) data("SetEmojis", {{"task_uuid", u}, {"emojis", {"🔥", "✅"}}});
      if (i % 5 == 2) callIn("Comment", "Add", {{"entity_type", "task"}, {"entity_uuid", u}, {"content", "评论"}});
    }
    // Open leaves wait on the leaf before them.
    for (size_t i = 1; i < leaves.size(); i += 2)
      data("AddDependency", {{"task_uuid", leaves[i]}, {"depends_on_uuid", leaves[i - 1]}});
  }

  // The page the service gives, decorated task by task, as the tree writer
  // writes it.
  std::string plainReply(const json& params) {
    TaskFilteredParams p;
    EXPECT_TRUE(DecodeRecord(params, p, {}));
    auto tasks = core_->taskSvc->ListFilteredTasks(ctx_, p.TimeContext.ToContext(), p.ToFilter());
    EXPECT_TRUE(tasks) << tasks.error().message();
    if (!tasks) return "";
    for (auto& t : *tasks) {
      auto tags = core_->tagRepo->GetTaskTags(ctx_, t.UUID);
      auto emojis = core_->tagRepo->GetTaskEmojis(ctx_, t.UUID);
      EXPECT_TRUE(tags && emojis);
      if (!tags || !emojis) continue;
      EXPECT_EQ(tags->size(), t.Tags.size()) << t.UUID;
      t.Tags = *tags;
      t.Emojis.clear();
      for (const auto& e : *emojis) t.Emojis.push_back(e.Emoji);
    }
    return DataReply(EncodeData(ctx_, *tasks));
  }

  std::string root_;
};

TEST_F(TaskListPageTest, APageIsTheTextOfThePlainPageInEveryOrderAndMode) {
  const std::vector<std::pair<std::string, bool>> orders = {
      {"", false},          {"points", false},    {"status", true},       {"createdAt", true},
      {"updatedAt", false}, {"plannedEnd", true}, {"plannedStart", false}};
  const json anchors = {{"now_unix", 1718006400}, {"start_of_today", 1717948800000}, {"end_of_today", 1718035200000}};
  int nonEmpty = 0;
  for (const auto& [sortBy, asc] : orders) {
    for (const bool descendants : {false, true}) {
      for (const std::string search : {"", "子", "#3"}) {
        for (const auto& [limit, offset] : std::vector<std::pair<int, int>>{{50, 0}, {4, 3}, {0, 0}}) {
          json params = {{"show_todo", true},
                         {"show_in_progress", true},
                         {"show_done", true},
                         {"show_discard", true},
                         {"show_parent_tasks", true},
                         {"show_child_tasks", true},
                         {"sort_by", sortBy},
                         {"sort_asc", asc},
                         {"include_all_descendants", descendants},
                         {"search", search},
                         {"limit", limit},
                         {"offset", offset},
                         {"parent_uuid", root_},
                         {"time_context", anchors}};
          SCOPED_TRACE(params.dump());
          const json reply = call("ListFiltered", params);
          ASSERT_TRUE(reply.contains("data")) << last_;
          if (!reply["data"].empty()) ++nonEmpty;
          EXPECT_EQ(last_, plainReply(params));
        }
      }
    }
  }
  EXPECT_GT(nonEmpty, 60);
}

}  // namespace
}  // namespace vostrel::ffi
