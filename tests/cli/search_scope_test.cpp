// One fixture searched through the tool and through the core call the window's root page makes
// (the tasks tab's search filter on the Inbox level, with and without its expand switch): the
// search language answers the same tasks on both sides, as the tool's help promises. Bare words
// are the tool's own: one substring of titles and descriptions over the whole library.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ffi/core.h"
#include "core/ffi/rpc.h"
#include "core/ffi/task_group.h"
#include "tests/cli/support.h"

namespace vostrel::cli::testing {
namespace {

using nlohmann::json;

class SearchScopeTest : public CliTest {
 protected:
  std::set<std::string> toolFinds(std::vector<std::string> args) {
    args.insert(args.begin(), {"task", "search"});
    args.insert(args.end(), {"--limit", "0"});
    auto r = cli(args, true);
    EXPECT_EQ(r.code, 0) << r.err;
    const json doc = r.json();
    std::set<std::string> out;
    for (const auto& t : doc["tasks"]) out.insert(t.value("uuid", ""));
    return out;
  }
  // The window's root page: the search filter of the tasks tab on the Inbox level.
  std::set<std::string> windowFinds(ffi::Dispatcher& rpc, const std::string& inbox, const std::string& query,
                                    bool expand) {
    json p = {{"period", "all"},          {"show_todo", true},         {"show_in_progress", true},
              {"show_done", true},        {"show_discard", false},     {"star", false},
              {"has_tag", false},         {"has_emoji", false},        {"show_parent_tasks", true},
              {"show_child_tasks", true}, {"search", query},           {"parent_uuid", inbox},
              {"limit", 0},               {"offset", 0},               {"sort_by", "createdAt"},
              {"sort_asc", false}};
    if (expand) p["include_all_descendants"] = true;
    const json reply = json::parse(rpc.RPCCall(ctx_, json{{"module", "Task"}, {"method", "ListFiltered"},
                                                          {"params", p}}.dump()));
    EXPECT_TRUE(reply.contains("data")) << reply.dump();
    std::set<std::string> out;
    for (const auto& t : reply.value("data", json::array())) out.insert(t.value("uuid", ""));
    return out;
  }
  base::Ctx ctx_;
};

TEST_F(SearchScopeTest, TheSearchLanguageFindsWhatTheWindowsRootPageFinds) {
  initDb();
  // Under the Inbox, one level down, and two: tagged, abandoned, done, in words and descriptions.
  const std::string a = createTask("项目一 周报", {"--tag", "工作"});
  const std::string b = createTask("项目二", {"--tag", "家"});
  const std::string c = createTask("子任务 周报", {"--parent", a, "--tag", "工作"});
  createTask("孙任务 周报", {"--parent", c});
  const std::string d = createTask("放弃的周报", {"--tag", "工作"});
  cli({"task", "update", d, "--status", "discard", "--no-sync"});
  const std::string e = createTask("做完的周报");
  cli({"task", "update", e, "--status", "done", "--no-sync"});
  createTask("描述里有", {"--desc", "写周报", "--parent", b});

  const std::string inbox = cli({"task", "list", "--limit", "0"}, true).json()["tasks"].back().value("uuid", "");
  ASSERT_FALSE(inbox.empty());
  ffi::Registry registry;
  ffi::TaskGroup tasks;
  ffi::Dispatcher rpc(registry, tasks, [](const base::Ctx&, std::string_view, std::string_view) {
    return base::Status{};
  });
  auto core = ffi::StartCore(ctx_, db(), registry, rpc);
  ASSERT_TRUE(core) << core.error().error.message();
  ASSERT_TRUE((*core)->tasks->Wait(std::chrono::seconds(20)));

  for (const char* query : {"TAG:工作", "周报 OR 项目二", "周报 AND NOT 子任务", "TAG:不存在的标签", "tag:家 OR 描述"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(toolFinds({query}), windowFinds(rpc, inbox, query, false)) << "the Inbox level";
    EXPECT_EQ(toolFinds({query, "--all-levels"}), windowFinds(rpc, inbox, query, true)) << "the whole tree";
  }
  EXPECT_FALSE(toolFinds({"TAG:工作"}).contains(d)) << "abandoned tasks stay out on both sides";
  ASSERT_TRUE(ffi::StopCore(ctx_, **core, rpc));
  tasks.Drain(std::chrono::seconds(20));
}

}  // namespace
}  // namespace vostrel::cli::testing
