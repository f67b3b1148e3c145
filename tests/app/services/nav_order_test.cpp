// The order in which navigation rows go to the core: the fake core's journal keeps the calls in
// the order they were handed over (the real core stores them in the background).
#include <gtest/gtest.h>

#include <QStackedWidget>

#include "app/nav/nav_tracking.h"
#include "tests/app/core_bridge/core_fixture.h"

namespace vostrel::app {
namespace {

class NavOrderTest : public testing::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    startCore();
    NavTracking::attach(core.get(), &timers);
  }
  void TearDown() override {
    NavTracking::attach(nullptr, nullptr);
    CoreFixture::TearDown();
  }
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
  ASSERT_TRUE(testing::waitUntil([&] { return sent().size() >= 3; }));
  EXPECT_EQ(sent(), (std::vector<std::string>{"page_enter 任务", "page_leave 任务", "page_enter 关于"}));
}

}  // namespace
}  // namespace vostrel::app
