// A click on a task pill: the detail page of a task that exists, a notice for one that does not.
#include "app/widgets/task_ref.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QLabel>
#include <QStackedWidget>

#include "app/nav/task_detail_nav.h"
#include "app/ui/navigator.h"
#include "app/ui/snackbar.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app::task_ref_test {

TEST(TaskRefTest, OpensTheDetailOnceOrSaysTheTaskIsGone) {
  testing::ManualTimers timers;
  SnackBarHost::setTimers(&timers);
  QStackedWidget stack;
  stack.resize(400, 600);
  Navigator nav(&stack, [](const Route&) { return new QWidget; });
  // The app watches its routes with this observer; it is what tells an open detail page.
  nav.addObserver(&enhancedRouteObserver());
  (void)nav.pushNamed("/home");
  stack.show();
  const Task t = Task::fromJson(nlohmann::json{{"id", 1}, {"uuid", "t1"}, {"title", "计划"}, {"display_id", 12},
                                               {"created_at", 1741327509000}, {"updated_at", 1741327509000}});
  std::vector<std::string> asked;
  TaskFetcher fetch = [&](const TraceContext&, const std::string& uuid) {
    asked.push_back(uuid);
    return Future<std::optional<Task>>::done(uuid == "t1" ? std::optional(t) : std::nullopt);
  };
  QWidget* page = nav.topWidget();
  (void)openTaskRef(page, "t1", fetch, &nav);
  EXPECT_EQ(nav.names(), (std::vector<QString>{"/home", "/task-detail"}));
  // A second click brings the open page back rather than stacking another.
  (void)openTaskRef(page, "t1", fetch, &nav);
  EXPECT_EQ(nav.depth(), 2);

  (void)openTaskRef(nav.topWidget(), "gone", fetch, &nav);
  EXPECT_EQ(nav.depth(), 2);
  QLabel* bar = SnackBarHost::of(nav.topWidget()).current();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->text(), QStringLiteral("引用的任务不存在或尚未同步"));
  // A failed load reads the same.
  timers.advance(4000);
  TaskFetcher failing = [](const TraceContext&, const std::string&) {
    return Future<std::optional<Task>>::done(fail(CoreError::plain("busy")));
  };
  (void)openTaskRef(nav.topWidget(), "t1", failing, &nav);
  EXPECT_EQ(nav.depth(), 2);
  EXPECT_EQ(asked, (std::vector<std::string>{"t1", "t1", "gone"}));
  nav.popUntilFirst();
  nav.removeObserver(&enhancedRouteObserver());
  SnackBarHost::setTimers(nullptr);
}

}  // namespace vostrel::app::task_ref_test
