// The task module through envelopes on a started core: dependencies, comments,
// tags and emojis, batches, the archive, params decoding, unknown tasks, list
// limits and the dates of the node form.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "tests/core/ffi/support/started_core.h"

namespace vostrel::ffi {
namespace {

using nlohmann::json;

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}
constexpr int64_t kDayMs = 86'400'000;

std::set<std::string> uuidsOf(const json& list, const char* key = "uuid") {
  std::set<std::string> out;
  for (const auto& item : list) out.insert(item.value(key, ""));
  return out;
}

class TaskModuleMoreTest : public testing::StartedCore {
 protected:
  // A list node by uuid out of a flat node list, or null.
  json nodeIn(const json& list, const std::string& uuid) {
    for (const auto& n : list)
      if (n.value("uuid", "") == uuid) return n;
    return nullptr;
  }
  json everyTask() {
    return data("ListFiltered", {{"show_todo", true},
                                 {"show_in_progress", true},
                                 {"show_done", true},
                                 {"show_discard", true},
                                 {"show_parent_tasks", true},
                                 {"show_child_tasks", true},
                                 {"limit", 200}});
  }
  std::string errorOf(const std::string& method, const json& params) {
    const json r = call(method, params);
    EXPECT_TRUE(r.contains("error")) << method << " " << params.dump() << " -> " << last_;
    EXPECT_EQ(r.value("code", ""), "RPC_ERROR") << last_;
    return r.value("error", "");
  }
};

TEST_F(TaskModuleMoreTest, DependencyIsListedOnBothEndsRefusesCyclesAndRemoves) {
  ASSERT_TRUE(core_);
  const std::string first = createUUID("先做");
  const std::string then = createUUID("后做");
  const std::string last = createUUID("最后");

  EXPECT_EQ(data("AddDependency", {{"task_uuid", then}, {"depends_on_uuid", first}}), json::object());
  data("AddDependency", {{"task_uuid", last}, {"depends_on_uuid", then}});

  const json up = data("ListDependencies", {{"task_uuid", then}});
  ASSERT_TRUE(up.is_array()) << last_;
  ASSERT_EQ(up.size(), 2u) << last_;
  std::map<std::string, std::string> direction;
  for (const auto& d : up) direction[d.value("task_uuid", "")] = d.value("direction", "");
  EXPECT_EQ(direction[first], "up");
  EXPECT_EQ(direction[last], "down");

  EXPECT_EQ(errorOf("AddDependency", {{"task_uuid", first}, {"depends_on_uuid", last}}), "该依赖会形成循环，已拒绝");
  EXPECT_EQ(errorOf("AddDependency", {{"task_uuid", first}, {"depends_on_uuid", first}}), "任务不能依赖自己");
  EXPECT_EQ(data("ListDependencies", {{"task_uuid", first}}).size(), 1u) << "a refused edge leaves nothing behind";

  EXPECT_EQ(data("RemoveDependency", {{"task_uuid", then}, {"depends_on_uuid", first}}), json::object());
  EXPECT_EQ(data("ListDependencies", {{"task_uuid", first}}), json::array());
  const json rest = data("ListDependencies", {{"task_uuid", then}});
  ASSERT_EQ(rest.size(), 1u) << last_;
  EXPECT_EQ(rest[0].value("task_uuid", ""), last);
  // With the first link gone the former cycle is allowed.
  data("AddDependency", {{"task_uuid", first}, {"depends_on_uuid", last}});
}

TEST_F(TaskModuleMoreTest, CommentsAreAddedEditedListedAndDeleted) {
  ASSERT_TRUE(core_);
  const std::string task = createUUID("评论任务");
  const json added = data("AddComment", {{"task_uuid", task}, {"content", "第一条"}});
  const std::string id = added.value("id", "");
  ASSERT_FALSE(id.empty()) << last_;
  EXPECT_EQ(added.value("task_uuid", ""), task);
  EXPECT_EQ(added.value("content", ""), "第一条");
  data("AddComment", {{"task_uuid", task}, {"content", "第二条"}});

  const json edited = data("EditComment", {{"id", id}, {"content", "改过了"}});
  EXPECT_EQ(edited.value("content", ""), "改过了");
  EXPECT_EQ(edited.value("edit_count", 0), 1);

  json listed = data("GetComments", {{"task_uuid", task}});
  ASSERT_EQ(listed.size(), 2u) << last_;
  EXPECT_EQ(uuidsOf(listed, "id").count(id), 1u);
  EXPECT_EQ(data("Get", {{"uuid", task}}).value("comment_count", -1), 2);

  EXPECT_EQ(data("DeleteComment", {{"id", id}}), json::object());
  listed = data("GetComments", {{"task_uuid", task}});
  ASSERT_EQ(listed.size(), 1u) << last_;
  EXPECT_EQ(listed[0].value("content", ""), "第二条");

  EXPECT_FALSE(errorOf("AddComment", {{"task_uuid", task}, {"content", std::string(4097, 'x')}}).empty());
  EXPECT_EQ(data("GetComments", {{"task_uuid", task}}).size(), 1u) << "a refused comment is not stored";
}

TEST_F(TaskModuleMoreTest, CommentsOnAMissingOrDeletedTaskAreRefusedAndNotStored) {
  ASSERT_TRUE(core_);
  const std::string gone = createUUID("删掉的任务");
  data("Delete", {{"uuid", gone}});
  for (const std::string& uuid : {std::string("nobody-has-this"), gone}) {
    SCOPED_TRACE(uuid);
    const std::string want = "任务不存在或已删除，不能评论: " + uuid;
    EXPECT_EQ(errorOf("AddComment", {{"task_uuid", uuid}, {"content", "x"}}), want);
    const json viaComment =
        callIn("Comment", "Add", {{"entity_type", "task"}, {"entity_uuid", uuid}, {"content", "x"}});
    EXPECT_EQ(viaComment.value("error", ""), want) << last_;
    EXPECT_EQ(viaComment.value("code", ""), "RPC_ERROR") << last_;
    EXPECT_EQ(dataIn("Comment", "List", {{"entity_type", "task"}, {"entity_uuid", uuid}}), nullptr) << last_;
  }
}

TEST_F(TaskModuleMoreTest, TagsAndEmojisReachTheTaskAndItsReads) {
  ASSERT_TRUE(core_);
  const std::string a = createUUID("标签一");
  const std::string b = createUUID("标签二");
  const std::string work = dataIn("Tag", "Create", {{"name", "工作"}, {"color", "#ff0000"}}).value("uuid", "");
  const std::string home = dataIn("Tag", "Create", {{"name", "家里"}, {"color", "#00ff00"}}).value("uuid", "");
  ASSERT_FALSE(work.empty() || home.empty()) << last_;

  EXPECT_EQ(data("SetTags", {{"task_uuid", a}, {"tag_uuids", {work, home}}}), json::object());
  EXPECT_EQ(uuidsOf(data("Get", {{"uuid", a}})["tags"]), (std::set<std::string>{work, home}));

  const json batch =
      data("BatchUpdateTags", {{"task_uuids", {a, b}}, {"add_tag_uuids", {work}}, {"remove_tag_uuids", {home}}});
  EXPECT_EQ(batch.value("updated", 0), 2) << last_;
  EXPECT_TRUE(batch["results"].is_null()) << "no failures: " << last_;
  EXPECT_EQ(uuidsOf(data("Get", {{"uuid", a}})["tags"]), std::set<std::string>{work});
  EXPECT_EQ(uuidsOf(data("Get", {{"uuid", b}})["tags"]), std::set<std::string>{work});
  const json tagged = everyTask();
  EXPECT_EQ(uuidsOf(nodeIn(tagged, b)["tags"]), std::set<std::string>{work}) << "the node form carries tags";

  EXPECT_EQ(data("SetEmojis", {{"task_uuid", a}, {"emojis", {"🔥", "✅"}}}), json::object());
  EXPECT_EQ(data("Get", {{"uuid", a}})["emojis"], json({"🔥", "✅"}));
  const json emojiNode = nodeIn(everyTask(), a);
  ASSERT_TRUE(emojiNode.is_object()) << last_;
  ASSERT_EQ(emojiNode["emojis"].size(), 2u) << emojiNode.dump();
  EXPECT_EQ(emojiNode["emojis"][0].value("emoji", ""), "🔥");

  const json emojiBatch =
      data("BatchUpdateEmojis", {{"task_uuids", {a, b}}, {"add_emojis", {"⭐"}}, {"remove_emojis", {"🔥"}}});
  EXPECT_EQ(emojiBatch.value("updated", 0), 2) << last_;
  EXPECT_EQ(data("Get", {{"uuid", a}})["emojis"], json({"✅", "⭐"}));
  EXPECT_EQ(data("Get", {{"uuid", b}})["emojis"], json({"⭐"}));

  EXPECT_EQ(data("RecordEmojiUsage", {{"emojis", {"🎯"}}}), json::object());
  const json recent = data("ListRecentEmojis", {{"limit", 5}});
  ASSERT_TRUE(recent.is_array()) << last_;
  EXPECT_NE(std::find(recent.begin(), recent.end(), "🎯"), recent.end()) << last_;
}

TEST_F(TaskModuleMoreTest, BatchesAnswerWithDataForEmptyMixedAndSubtreeInput) {
  ASSERT_TRUE(core_);
  const std::string target = createUUID("目标");
  EXPECT_EQ(data("BatchChangeParent", {{"task_uuids", json::array()}, {"target_parent_uuid", target}}),
            json({{"success", true}, {"moved", 0}, {"errors", json::array()}}));
  EXPECT_EQ(data("BatchDelete", {{"task_uuids", json::array()}}),
            json({{"success", true}, {"deleted", 0}, {"results", nullptr}}));

  const std::string a = createUUID("移动甲");
  const std::string b = createUUID("移动乙");
  const json moved = data("BatchChangeParent", {{"task_uuids", {a, b}}, {"target_parent_uuid", target}});
  EXPECT_EQ(moved, json({{"success", true}, {"moved", 2}, {"errors", json::array()}})) << last_;
  EXPECT_EQ(data("Get", {{"uuid", a}}).value("parent_task_uuid", ""), target);

  const json refused = data("BatchChangeParent", {{"task_uuids", {target}}, {"target_parent_uuid", a}});
  EXPECT_FALSE(refused.value("success", true)) << "a task cannot move under its own child: " << last_;
  EXPECT_EQ(refused.value("moved", -1), 0);
  EXPECT_FALSE(refused["errors"].empty());

  const int64_t start = nowMs() + 2 * kDayMs, due = nowMs() + 4 * kDayMs;
  const json dated =
      data("BatchUpdateDate", {{"task_uuids", {a, "no-such-task"}}, {"start_date", start}, {"due_date", due}});
  EXPECT_EQ(dated.value("updated", 0), 1) << last_;
  ASSERT_TRUE(dated["errors"].is_array()) << last_;
  ASSERT_EQ(dated["errors"].size(), 1u) << last_;
  EXPECT_EQ(dated["errors"][0].value("uuid", ""), "no-such-task");
  EXPECT_EQ(dated["errors"][0].value("status", ""), "failed");

  // The parent's deletion takes its children with it; they come back as skipped.
  const json deleted = data("BatchDelete", {{"task_uuids", {target, a}}});
  EXPECT_TRUE(deleted.value("success", false)) << last_;
  EXPECT_EQ(deleted.value("deleted", 0), 2);
  ASSERT_EQ(deleted["results"].size(), 2u) << last_;
  EXPECT_EQ(deleted["results"][1].value("uuid", ""), a);
  EXPECT_TRUE(deleted["results"][1].value("skipped", false)) << last_;
  for (const auto& gone : {target, a, b}) EXPECT_TRUE(call("Get", {{"uuid", gone}}).contains("error")) << gone;
}

TEST_F(TaskModuleMoreTest, ArchiveTakesTheSubtreeAndUnarchiveWaitsForTheAncestor) {
  ASSERT_TRUE(core_);
  const std::string parent = createUUID("归档父");
  const std::string child = createUUID("归档子", {{"parent_uuid", parent}});

  const json archived = data("ArchiveSubtree", {{"task_uuid", parent}});
  EXPECT_EQ(archived.value("affected_count", 0), 2) << last_;
  EXPECT_FALSE(archived.value("blocked", true));
  const json archivedList = data("ListArchivedTaskUUIDs", json::object());
  EXPECT_EQ(std::set<std::string>(archivedList.begin(), archivedList.end()), (std::set<std::string>{parent, child}));
  EXPECT_TRUE(data("GetArchiveContext", {{"task_uuid", parent}}).value("self_archived", false)) << last_;

  const json blocked = data("UnarchiveSubtree", {{"task_uuid", child}});
  EXPECT_TRUE(blocked.value("blocked", false)) << last_;
  EXPECT_EQ(blocked.value("blocked_by_uuid", ""), parent);
  EXPECT_EQ(blocked.value("affected_count", -1), 0);

  EXPECT_EQ(data("UnarchiveSubtree", {{"task_uuid", parent}}).value("affected_count", 0), 2) << last_;
  EXPECT_EQ(data("ListArchivedTaskUUIDs", json::object()), json::array());
  EXPECT_EQ(data("RecomputeArchiveStates", json::object()), json({{"updated", 0}}));
}

// Wrong JSON types fail before the module runs and change nothing.
TEST_F(TaskModuleMoreTest, WrongParamTypesAreInvalidParams) {
  ASSERT_TRUE(core_);
  const std::string task = createUUID("类型");
  const size_t logsBefore = data("GetChangeLogs", {{"uuid", task}}).size();
  struct Case {
    const char* method;
    json params;
  } cases[] = {
      {"Get", {{"uuid", 5}}},
      {"Get", "x"},
      {"Get", json::array()},
      {"ListRecent", {{"limit", 1.5}}},
      {"ListRecent", {{"limit", true}}},
      {"ListRecent", {{"exclude_uuids", "a"}}},
      {"Create", {{"title", json::array({"a"})}}},
      {"Create", {{"title", "x"}, {"points", "1"}}},
      {"Create", {{"title", "x"}, {"due_date", "2030-01-01"}}},
      {"Update", {{"uuid", task}, {"title", "新"}, {"status", "2"}}},
      {"Update", {{"uuid", task}, {"title", "新"}, {"star", 1}}},
      {"SetTags", {{"task_uuid", task}, {"tag_uuids", "a"}}},
      {"SetEmojis", {{"task_uuid", task}, {"emojis", {1, 2}}}},
      {"List", {{"filter", {{"Limit", "5"}}}}},
      {"List", {{"filter", {{"StartAfter", "昨天"}}}}},
      {"ListFiltered", {{"time_context", 5}}},
      {"CockpitStats", {{"now_unix", "now"}}},
      {"BatchDelete", {{"task_uuids", {task, 7}}}},
      {"AddChangeLog", {{"task_uuid", task}, {"changes", {{{"field", "title"}, {"new_segments", {"x"}}}}}}},
  };
  for (const auto& c : cases) {
    const json r = call(c.method, c.params);
    EXPECT_EQ(r.value("code", ""), "INVALID_PARAMS") << c.method << " " << c.params.dump() << " -> " << last_;
  }
  const json still = data("Get", {{"uuid", task}});
  EXPECT_EQ(still.value("title", ""), "类型");
  EXPECT_EQ(still.value("status", -1), 0);
  EXPECT_EQ(data("GetChangeLogs", {{"uuid", task}}).size(), logsBefore) << last_;

  // Unknown keys are ignored, and keys match without case after the exact match.
  EXPECT_EQ(data("Get", {{"uuid", task}, {"no_such_key", {1, 2}}}).value("uuid", ""), task);
  EXPECT_EQ(data("Get", {{"UUID", task}}).value("uuid", ""), task);
}

TEST_F(TaskModuleMoreTest, UnknownTaskFailsAsAnRpcErrorAndWritesNothing) {
  ASSERT_TRUE(core_);
  const std::string ghost = "00000000-0000-4000-8000-000000000000";
  EXPECT_EQ(errorOf("Get", {{"uuid", ghost}}), "task not found: " + ghost);
  EXPECT_EQ(errorOf("Get", {{"uuid", ghost}, {"search", "x"}}), "task not found: " + ghost);
  const std::string real = createUUID("真实");
  struct Case {
    const char* method;
    json params;
  } cases[] = {
      {"Update", {{"uuid", ghost}, {"title", "新"}}},
      {"Update", {{"id", 987654}, {"title", "新"}}},
      {"SetDateLock", {{"uuid", ghost}, {"date_lock", 1}}},
      {"Delete", {{"uuid", ghost}}},
      {"PromoteToRoot", {{"uuid", ghost}}},
      {"SyncFromChildren", {{"uuid", ghost}}},
      {"Create", {{"title", "孤儿"}, {"parent_uuid", ghost}}},
      {"Create", {{"title", "后继"}, {"predecessor_uuid", ghost}}},
      {"AddDependency", {{"task_uuid", real}, {"depends_on_uuid", ghost}}},
      {"AddDependency", {{"task_uuid", ghost}, {"depends_on_uuid", real}}},
      {"EditComment", {{"id", ghost}, {"content", "你好"}}},
      {"DeleteComment", {{"id", ghost}}},
  };
  for (const auto& c : cases) errorOf(c.method, c.params);
  EXPECT_EQ(data("ListDependencies", {{"task_uuid", real}}), json::array());
  const json all = everyTask();
  ASSERT_EQ(all.size(), 1u) << "the one real task: " << last_;
  EXPECT_EQ(all[0].value("uuid", ""), real);
  EXPECT_EQ(all[0].value("title", ""), "真实");
}

TEST_F(TaskModuleMoreTest, SetDateLockAndDeleteChangeLogCheckTheirParamsFirst) {
  ASSERT_TRUE(core_);
  const std::string task = createUUID("锁定");
  EXPECT_EQ(errorOf("SetDateLock", {{"uuid", task}}), "Task.SetDateLock: date_lock 缺失");
  EXPECT_EQ(errorOf("SetDateLock", {{"uuid", task}, {"date_lock", nullptr}}), "Task.SetDateLock: date_lock 缺失");
  EXPECT_EQ(errorOf("SetDateLock", {{"date_lock", 1}}), "Task.SetDateLock: uuid 为空");
  EXPECT_EQ(errorOf("DeleteChangeLog", {{"id", ""}}), "DeleteChangeLog: empty id");
  EXPECT_EQ(data("Get", {{"uuid", task}}).value("date_lock", -1), 0);
  EXPECT_EQ(data("SetDateLock", {{"uuid", task}, {"date_lock", 2}}).value("date_lock", -1), 2);
}

TEST_F(TaskModuleMoreTest, RecentListsApplyTheirLimitRules) {
  ASSERT_TRUE(core_);
  for (int i = 0; i < 12; ++i) create(fmt::format("近期{}", i));
  struct Case {
    json limit;
    size_t expected;
  } cases[] = {{0, 10}, {-3, 10}, {51, 10}, {nullptr, 10}, {3, 3}, {50, 12}};
  for (const auto& c : cases) {
    const json list = data("ListRecent", {{"limit", c.limit}, {"search", "近期"}});
    EXPECT_EQ(list.size(), c.expected) << "limit " << c.limit.dump() << " -> " << last_;
    const json grouped = data("ListRecentGrouped", {{"limit", c.limit}, {"search", "近期"}});
    EXPECT_EQ(grouped["undiscarded"].size(), c.expected) << "limit " << c.limit.dump() << " -> " << last_;
    EXPECT_EQ(grouped["discard"], json::array()) << last_;
  }
  EXPECT_EQ(data("SearchRecent", {{"keyword", "近期"}, {"limit", 0}}).size(), 5u) << last_;
  EXPECT_EQ(data("SearchRecent", {{"keyword", "近期"}, {"limit", 7}}).size(), 7u) << last_;
  EXPECT_EQ(data("ListRecent", {{"search", "没有这种任务"}}), json::array());
  EXPECT_EQ(data("ListFiltered", json::object()), json::array()) << "no status shown, nothing matches";
  EXPECT_EQ(data("CountMatching", {{"search", "没有这种任务"}, {"show_todo", true}}), json({{"count", 0}}));
}

TEST_F(TaskModuleMoreTest, ChangeLogsAndCommentsAreReadAtMost128) {
  ASSERT_TRUE(core_);
  const std::string task = createUUID("很多记录");
  for (int i = 0; i < 130; ++i) {
    data("AddChangeLog",
         {{"task_uuid", task},
          {"changes", {{{"field", "title"}, {"old", std::to_string(i)}, {"new", std::to_string(i + 1)}}}}});
    data("AddComment", {{"task_uuid", task}, {"content", fmt::format("第{}条", i)}});
  }
  const json logs = data("GetChangeLogs", {{"uuid", task}});
  EXPECT_EQ(logs.size(), 128u);
  EXPECT_EQ(data("GetComments", {{"task_uuid", task}}).size(), 128u);
  EXPECT_EQ(data("AddChangeLog", {{"task_uuid", task}, {"changes", json::array()}}), json({{"uuid", ""}}));
}

TEST_F(TaskModuleMoreTest, NodeFormWritesDatesAndExpiryFromTheStatus) {
  ASSERT_TRUE(core_);
  const int64_t start = nowMs() - 4 * kDayMs, due = nowMs() - 3 * kDayMs;
  const json dates = {{"start_date", start}, {"due_date", due}};
  const std::string doing = createUUID("进行中", dates);
  const std::string done = createUUID("已完成", dates);
  const std::string dropped = createUUID("已放弃", dates);
  const std::string future = createUUID("将来", {{"start_date", nowMs() + kDayMs}, {"due_date", nowMs() + 2 * kDayMs}});
  data("Update", {{"uuid", doing}, {"status", 1}});
  data("Update", {{"uuid", done}, {"status", 2}});
  data("Update", {{"uuid", dropped}, {"status", 3}});

  const json all = everyTask();
  struct Case {
    const std::string& uuid;
    bool expired;
  } cases[] = {{doing, true}, {done, false}, {dropped, true}, {future, false}};
  for (const auto& c : cases) {
    const json n = nodeIn(all, c.uuid);
    ASSERT_TRUE(n.is_object()) << c.uuid << " in " << last_;
    EXPECT_EQ(n.value("is_date_expired", !c.expired), c.expired) << n.dump();
    // RFC 3339 text in the machine's zone, not the stored epoch number.
    ASSERT_TRUE(n["due_date"].is_string()) << n.dump();
    EXPECT_TRUE(n["due_date"].get<std::string>().ends_with("+08:00")) << n.dump();
    ASSERT_TRUE(n["created_at"].is_string()) << n.dump();
    EXPECT_FALSE(n.contains("root_task_id") || n.contains("parent_task_id") || n.contains("deleted_at")) << n.dump();
  }
  EXPECT_TRUE(nodeIn(all, done).contains("completed_at")) << "a done task carries its completion time";
  EXPECT_FALSE(nodeIn(all, doing).contains("completed_at"));

  // A single task is sent as a task record: epoch numbers for its own times.
  const json record = data("Get", {{"uuid", doing}});
  EXPECT_TRUE(record["created_at"].is_number()) << record.dump();
  EXPECT_TRUE(record["due_date"].is_string()) << record.dump();
  EXPECT_FALSE(record.contains("is_date_expired"));
}

TEST_F(TaskModuleMoreTest, TreeNestsChildrenWhileGetAnswersTheTaskAlone) {
  ASSERT_TRUE(core_);
  const std::string root = createUUID("根");
  const std::string child = createUUID("子", {{"parent_uuid", root}});
  const std::string grandchild = createUUID("孙", {{"parent_uuid", child}});

  const json tree = data("ListTree", json::object());
  const json inbox = nodeIn(tree, data("Get", {{"uuid", root}}).value("parent_task_uuid", ""));
  ASSERT_TRUE(inbox.is_object()) << last_;
  EXPECT_FALSE(inbox.contains("parent_task_uuid")) << "a root has no parent key";
  const json rootNode = nodeIn(inbox["children"], root);
  ASSERT_TRUE(rootNode.is_object()) << inbox.dump();
  ASSERT_EQ(rootNode["children"].size(), 1u) << rootNode.dump();
  const json childNode = rootNode["children"][0];
  EXPECT_EQ(childNode.value("uuid", ""), child);
  ASSERT_EQ(childNode["children"].size(), 1u);
  EXPECT_EQ(childNode["children"][0].value("uuid", ""), grandchild);
  EXPECT_TRUE(childNode["children"][0]["created_at"].is_string()) << "nested nodes take the same form";
  EXPECT_FALSE(childNode["children"][0].contains("children")) << "a leaf has no children key";

  const json got = data("Get", {{"uuid", root}});
  EXPECT_EQ(got.value("children_count", 0), 1) << got.dump();
  EXPECT_FALSE(got.contains("children"));
  EXPECT_EQ(data("Get", {{"uuid", root}, {"search", "不会匹配的词"}}), got);
}

TEST_F(TaskModuleMoreTest, CreateMapsPointsDatesPredecessorAndIgnoredKeys) {
  ASSERT_TRUE(core_);
  const json plain = create("默认分值", {{"emojis", {"🔥"}}, {"project_id", "p-1"}});
  EXPECT_DOUBLE_EQ(plain.value("points", -1.0), 0.1) << plain.dump();
  EXPECT_FALSE(plain.contains("project_id")) << plain.dump();
  EXPECT_FALSE(data("Get", {{"uuid", plain.value("uuid", "")}}).contains("emojis")) << last_;
  EXPECT_FALSE(plain["start_date"].get<std::string>().starts_with("0001-")) << "the service sets default dates";

  EXPECT_DOUBLE_EQ(create("空分值", {{"points", nullptr}}).value("points", -1.0), 0.1) << last_;
  const json zero = create("零分值", {{"points", 0}});
  EXPECT_EQ(zero.value("points", -1.0), 0) << "a 0 given is kept: " << last_;
  EXPECT_EQ(data("Get", {{"uuid", zero.value("uuid", "")}}).value("points", -1.0), 0) << last_;

  const std::string parent = createUUID("上级");
  const std::string before = createUUID("前一个", {{"parent_uuid", parent}});
  const json next = create("后一个", {{"predecessor_uuid", before}});
  EXPECT_EQ(next.value("parent_task_uuid", ""), parent) << "beside its predecessor, not in the Inbox: " << last_;
  bool linked = false;
  for (const auto& d : data("ListDependencies", {{"task_uuid", next.value("uuid", "")}}))
    linked = linked || d.value("task_uuid", "") == before;
  EXPECT_TRUE(linked) << last_;

  EXPECT_EQ(errorOf("Create", {{"title", "  "}}), "title is required");
  EXPECT_TRUE(errorOf("Create", {{"title", "倒序"}, {"start_date", nowMs() + 5 * kDayMs}, {"due_date", nowMs()}})
                  .starts_with("due_date "))
      << last_;
}

TEST_F(TaskModuleMoreTest, UpdateAppliesOnlyTheGivenFields) {
  ASSERT_TRUE(core_);
  const std::string other = createUUID("另一个");
  const std::string uuid = createUUID("原标题");
  const json made = data("Get", {{"uuid", uuid}});
  data("Update", {{"uuid", uuid}, {"description", "说明"}});

  const json cleared = data("Update", {{"uuid", uuid}, {"title", ""}, {"description", ""}});
  EXPECT_EQ(cleared.value("title", ""), "原标题");
  EXPECT_EQ(cleared.value("description", "?"), "");

  const json kept = data("Update", {{"uuid", uuid}, {"start_date", 0}, {"due_date", -1}, {"priority", 0}});
  EXPECT_EQ(kept["start_date"], made["start_date"]);
  EXPECT_EQ(kept["due_date"], made["due_date"]);

  const json moved = data("Update", {{"uuid", uuid}, {"parent_task_uuid", other}, {"title", "新标题"}});
  EXPECT_EQ(moved.value("parent_task_uuid", ""), made.value("parent_task_uuid", "?")) << "the parent stays";
  EXPECT_EQ(moved.value("title", ""), "新标题") << "the other fields still apply";

  const int64_t otherID = data("Get", {{"uuid", other}}).value("id", int64_t{0});
  const json byUUID = data("Update", {{"uuid", uuid}, {"id", otherID}, {"title", "按uuid"}});
  EXPECT_EQ(byUUID.value("uuid", ""), uuid);
  EXPECT_EQ(data("Get", {{"uuid", other}}).value("title", ""), "另一个");
  EXPECT_EQ(data("Update", {{"id", otherID}, {"title", "按编号"}}).value("uuid", ""), other);

  EXPECT_FALSE(errorOf("Update", {{"uuid", uuid}, {"title", std::string(26, 'x')}}).empty());
  EXPECT_EQ(data("Get", {{"uuid", uuid}}).value("title", ""), "按uuid");
}

// A date of 0 never clears (above); a clear key does, and a date given beside it wins.
TEST_F(TaskModuleMoreTest, ADateIsClearedOnlyByItsOwnClearKey) {
  ASSERT_TRUE(core_);
  const int64_t start = nowMs() + kDayMs, due = nowMs() + 3 * kDayMs;
  const std::string uuid = createUUID("清日期", {{"start_date", start}, {"due_date", due}});
  const json made = data("Get", {{"uuid", uuid}});
  const json noStart = data("Update", {{"uuid", uuid}, {"clear_start_date", true}});
  EXPECT_TRUE(noStart.value("start_date", "").starts_with("0001-")) << last_;
  EXPECT_EQ(noStart["due_date"], made["due_date"]);
  EXPECT_TRUE(data("Get", {{"uuid", uuid}}).value("start_date", "").starts_with("0001-")) << last_;

  const json given = data("Update", {{"uuid", uuid}, {"due_date", due + kDayMs}, {"clear_due_date", true}});
  EXPECT_FALSE(given.value("due_date", "").starts_with("0001-")) << last_;
  EXPECT_NE(given["due_date"], made["due_date"]);
  EXPECT_TRUE(data("Update", {{"uuid", uuid}, {"clear_due_date", true}}).value("due_date", "").starts_with("0001-"));
}

TEST_F(TaskModuleMoreTest, BatchDateChangeKeepsADateItIsNotGiven) {
  ASSERT_TRUE(core_);
  const int64_t start = nowMs() + kDayMs, due = nowMs() + 3 * kDayMs;
  const std::string a = createUUID("批量甲", {{"start_date", start}, {"due_date", due}});
  const std::string b = createUUID("批量乙", {{"start_date", start + kDayMs}, {"due_date", due}});
  const json before = data("Get", {{"uuid", b}});
  const json dated = data("BatchUpdateDate", {{"task_uuids", {a, b}}, {"due_date", due + 2 * kDayMs}});
  EXPECT_EQ(dated.value("updated", 0), 2) << last_;
  EXPECT_EQ(data("Get", {{"uuid", b}})["start_date"], before["start_date"]) << "each task keeps its own start";
  EXPECT_NE(data("Get", {{"uuid", b}})["due_date"], before["due_date"]);
  // 0 still clears.
  EXPECT_EQ(data("BatchUpdateDate", {{"task_uuids", {a}}, {"start_date", 0}}).value("updated", 0), 1) << last_;
  EXPECT_TRUE(data("Get", {{"uuid", a}}).value("start_date", "").starts_with("0001-")) << last_;
  EXPECT_FALSE(data("Get", {{"uuid", a}}).value("due_date", "").starts_with("0001-")) << last_;
}

TEST_F(TaskModuleMoreTest, StatsCountWorkloadAndCockpitAnswerObjects) {
  ASSERT_TRUE(core_);
  const int statuses[] = {0, 0, 1, 2, 3};
  for (int s : statuses) {
    const std::string uuid = createUUID(fmt::format("状态{}", s));
    if (s != 0) data("Update", {{"uuid", uuid}, {"status", s}});
  }
  const json stats = data("Stats", json::object());
  // The Inbox root counts too, in progress as its children roll up; the abandoned task does not.
  EXPECT_EQ(stats.value("total", -1), 5) << last_;
  EXPECT_EQ(stats.value("todo", 0) + stats.value("progress", 0) + stats.value("done", 0), 5) << last_;
  EXPECT_EQ(stats.value("done", -1), 1);

  EXPECT_EQ(data("OwnerWorkload", {{"assignee_uuid", "nobody"}, {"monday_start", nowMs()}}), json::object());
  const json cockpit = data("CockpitStats", {{"now_unix", nowMs()}, {"start_of_today", nowMs() - kDayMs / 2}});
  ASSERT_TRUE(cockpit.is_object()) << last_;
  EXPECT_EQ(cockpit.size(), 14u) << cockpit.dump();
}

}  // namespace
}  // namespace vostrel::ffi
