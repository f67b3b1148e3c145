// The order in which navigation rows go to the core: the fake core's journal keeps the calls in
// the order they were handed over (the real core stores them in the background).
#include <gtest/gtest.h>

#include <QStackedWidget>

#include "app/nav/task_detail_nav.h"
#include "tests/app/core_bridge/core_fixture.h"

namespace vostrel::app {
namespace {

// Runs each test on a started fake core with navigation tracking attached, so that page changes in
// a Navigator end up in the core's journal.
class NavOrderTest : public testing::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    startCore();
    // Attaching needs the core pointer, so it has to follow startCore().
    NavTracking::attach(core.get(), &timers);
  }
  void TearDown() override {
    // The tracking is attached through a static call and was given pointers into this fixture. It
    // is detached before the base class tears down, so that it doesn't keep them beyond the test.
    NavTracking::attach(nullptr, nullptr);
    CoreFixture::TearDown();
  }
  // Picks the navigation rows out of the journal, which also holds other calls, and shortens each
  // to "event page" in journal order.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const auto& e : testing::fakeCoreJournal()) {
      if (e.value("method", "") == "NavLog.Log") {
        out.push_back(e["params"]["event_type"].get<std::string>() + " " + e["params"]["page_name"].get<std::string>());
      }
    }
    return out;
  }
};

TEST_F(NavOrderTest, AReplaceLeavesTheOldPageBeforeItEntersTheNewOne) {
  QStackedWidget w;
  Navigator nav(&w, [](const Route&) { return new QWidget; });
  AppNavigatorObserver tracking;
  nav.addObserver(&tracking);
  (void)nav.pushNamed("/tasks");
  (void)nav.replace(trackedRoute(NavPages::about));
  // The rows may reach the journal after replace() has returned, so the test waits for three
  // before it compares their order.
  ASSERT_TRUE(testing::waitUntil([&] { return sent().size() >= 3; }));
  EXPECT_EQ(sent(), (std::vector<std::string>{"page_enter 任务", "page_leave 任务", "page_enter 关于"}));
}

Task detailTask(const std::string& uuid) {
  return Task::fromJson(nlohmann::json{
      {"id", 1}, {"uuid", uuid}, {"title", uuid}, {"created_at", 1741327509000}, {"updated_at", 1741327509000}});
}

// A detail page is found again by its task's uuid. Opening u1 a second time pops the two pages
// above it, which leaves /tasks and the u1 detail page, a depth of 2.
TEST(TaskDetailNavTest, AnOpenDetailPageIsReturnedToInsteadOfPushedAgain) {
  QStackedWidget w;
  Navigator nav(&w, [](const Route&) { return new QWidget; });
  EnhancedRouteObserver observer;
  nav.addObserver(&observer);
  (void)nav.pushNamed("/tasks");
  Future<bool> first = openTaskDetail(nav, detailTask("u1"), observer);
  EXPECT_EQ(nav.top().name, "/task-detail");
  EXPECT_EQ(nav.top().navPage, "page-Gs7qT4bUzX8rV1wP");
  (void)nav.pushNamed("/edit-task");
  (void)nav.pushNamed("/settings");
  Future<bool> again = openTaskDetail(nav, detailTask("u1"), observer);
  ASSERT_TRUE(again.ready());
  // Nothing was pushed, so there is no page whose closing could be awaited: the future is ready at
  // once and holds false. A pushed page gives a future that stays open until that page is popped
  // and then holds true, as for u2 below.
  EXPECT_FALSE(*again.result());
  EXPECT_EQ(nav.depth(), 2);
  // The route carries the Task by value in a std::any; the cast would throw if the argument held
  // another type.
  EXPECT_EQ(std::any_cast<Task>(nav.top().argument).uuid(), "u1");

  // u2 has no open page, so this reports false and leaves the stack as it is, and the open call
  // below pushes a third page.
  EXPECT_FALSE(popToTaskDetailIfOpen(nav, "u2", observer));
  Future<bool> other = openTaskDetail(nav, detailTask("u2"), observer);
  EXPECT_EQ(nav.depth(), 3);
  EXPECT_FALSE(other.ready());
  nav.pop();
  ASSERT_TRUE(other.ready());
  EXPECT_TRUE(*other.result());
  nav.pop();
  EXPECT_TRUE(*first.result());
  // Popping a page also takes its uuid out of the observer. A uuid left behind would make a later
  // open look for a page that is gone.
  EXPECT_TRUE(observer.activeTaskDetailUuids().empty());
}

TEST(TaskDetailNavTest, TheDrillExitShortensThePop) {
  DrillExitRoute route(detailTask("u1"));
  EXPECT_EQ(route.reverseTransitionDurationMs(), DrillExitRoute::kStandardReverseMs);
  // Starting the drill exit sets the observable flag and switches the reverse transition from the
  // standard duration to 220 ms, so it has to come before the pop that should use it.
  route.beginDrillExit();
  EXPECT_TRUE(route.exiting().value());
  EXPECT_EQ(route.reverseTransitionDurationMs(), 220);
  // Compares addresses, so the route has to return the shared NavPages entry itself and not an
  // equal copy.
  EXPECT_EQ(&route.navPage(), &NavPages::taskDetail);
}

}  // namespace
}  // namespace vostrel::app
