/*
 * Checks how the description of the current page is kept, sent, read from JSON and printed, and
 * how a request for the tasks tab travels. The notifier keeps the page state and passes a message
 * to a sender, which the first test replaces with a recording one. The JSON and printing tests
 * work on plain values without a notifier. The last test joins a container's request node with a
 * navigator and uses a promise as the exit animation, so the order of steps can be seen.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/state/page_context.h"
#include "app/ui/navigator.h"

#include <QLabel>
#include <QStackedWidget>

namespace vostrel::app {
namespace {

using nlohmann::json;

struct Sent {
  std::string route, title;
  std::optional<std::string> task;
  std::optional<std::int64_t> displayId;
};

TEST(PageContextTest, ATabAfterADetailKeepsTheTaskHereButSendsOnlyRouteAndTitle) {
  std::vector<Sent> sent;
  CurrentPageContextNotifier ctx({[&](const std::string& r, const std::string& t, const std::optional<std::string>& u,
                                      std::optional<std::int64_t> d) { sent.push_back({r, t, u, d}); },
                                  nullptr});
  ctx.setPage("/task-detail", "任务详情", "U", 7);
  // Leaves out the task and the display id. The local state keeps "U" and 7 from the call before,
  // while the message sent carries only what this call was given.
  ctx.setPage("/cockpit", "面板");
  EXPECT_EQ(ctx.state().route, "/cockpit");
  EXPECT_EQ(ctx.state().title, "面板");
  EXPECT_EQ(ctx.state().taskUuid, "U");
  EXPECT_EQ(ctx.state().displayId, 7);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].route, "/cockpit");
  EXPECT_FALSE(sent[1].task);
  EXPECT_FALSE(sent[1].displayId);
}

TEST(PageContextTest, JsonReadingTable) {
  struct Case {
    const char* name;
    json in;
    std::optional<CurrentPageOverlay> overlay;
    std::optional<std::int64_t> displayId;
  };
  const Case cases[] = {
      {"float display id", json{{"route", "/x"}, {"display_id", 12.0}}, std::nullopt, 12},
      {"no overlay", json{{"route", "/x"}}, std::nullopt, std::nullopt},
      {"overlay as a list", json{{"overlay", json::array({1})}}, std::nullopt, std::nullopt},
      {"overlay with defaults", json{{"overlay", {{"name", "tag-sheet"}}}}, CurrentPageOverlay{"tag-sheet", "", "", 0},
       std::nullopt},
      {"overlay whole", json{{"overlay", {{"name", "n"}, {"state", "s"}, {"input", "i"}, {"result", 3.0}}}},
       CurrentPageOverlay{"n", "s", "i", 3}, std::nullopt},
  };
  // Reading is lenient about the optional parts: 12.0 becomes 12, an overlay that is no object is
  // dropped, and its missing fields become empty or 0.
  for (const Case& c : cases) {
    const CurrentPageContext ctx = CurrentPageContext::fromJson(c.in);
    EXPECT_EQ(ctx.overlay, c.overlay) << c.name;
    EXPECT_EQ(ctx.displayId, c.displayId) << c.name;
  }
  // The route is not read that way: a wrong type throws and is not replaced by a default.
  EXPECT_THROW(CurrentPageContext::fromJson(json{{"route", 5}}), json::type_error);
}

TEST(PageContextTest, WritingAndPrinting) {
  CurrentPageContext initial;
  // Whitespace at the very end is trimmed, so the empty title leaves no space after its colon,
  // while the empty route on the line before keeps its own.
  EXPECT_EQ(initial.toPrettyString(), "路由路径: \n页面标题:");
  EXPECT_EQ(initial.toJson(), (json{{"route", ""}, {"title", ""}}));

  CurrentPageContext full;
  full.route = "/tasks";
  full.title = "任务";
  full.overlay = CurrentPageOverlay{"search", "", "", 0};
  full.taskUuid = "U";
  full.displayId = 3;
  full.extra = std::make_shared<std::vector<std::pair<std::string, std::string>>>(
      std::vector<std::pair<std::string, std::string>>{{"filter", "today"}});
  EXPECT_EQ(full.toPrettyString(), "路由路径: /tasks\n页面标题: 任务\n▸ search\n任务UUID: U\ndisplayId: 3\nfilter: today");
  const json j = full.toJson();
  EXPECT_EQ(j["filter"], "today");
  // The extra pairs become top-level keys of the object and are not nested under a name of their
  // own.
  EXPECT_FALSE(j.contains("extra"));
  full.overlay = CurrentPageOverlay{"search", "typing", "abc", 4};
  // The overlay's state, input and count get lines only when they are set, which is why the first
  // print above shows just its name.
  EXPECT_NE(full.toPrettyString().find("▸ search\n  ▸ 状态: typing\n  ▸ 输入: \"abc\"\n  ▸ 候选数: 4"), std::string::npos);
}

TEST(TabRequestTest, EveryAssignmentNotifiesAndGoToTasksTabPopsToTheFirstRoute) {
  ProviderContainer c;
  int notified = 0;
  QObject::connect(&tabSwitchRequest(c), &StateNode::changed, [&] { ++notified; });
  TabFilterRequest r;
  r.filter = "today";
  // Setting an equal value must notify too, or asking twice for the same filter would do nothing
  // the second time. Two equal requests and two empties make four.
  tabSwitchRequest(c).set(r);
  tabSwitchRequest(c).set(r);
  tabSwitchRequest(c).set(std::nullopt);
  tabSwitchRequest(c).set(std::nullopt);
  EXPECT_EQ(notified, 4);

  QStackedWidget stack;
  Navigator nav(&stack, [](const Route&) { return new QLabel; });
  for (const char* n : {"/", "/task-detail", "/edit-task"}) nav.pushNamed(n);
  Promise<Unit> animation;
  goToTasksTab(c, &nav, r, [&] { return animation.future(); });
  EXPECT_EQ(nav.depth(), 3) << "waits for the exit animation";
  // A failed animation must not swallow the request: the pages are popped from depth 3 to 1 and
  // the tab request is set all the same.
  animation.reject(CoreError::plain("animation broke"));
  EXPECT_EQ(nav.depth(), 1);
  EXPECT_EQ(tabSwitchRequest(c).value()->filter, "today");
}

}  // namespace
}  // namespace vostrel::app
