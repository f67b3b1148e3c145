// The card-swipe fetchers on the real core: what the review parent, the review query and the
// overdue queue bring back from a small tree with dates, a tag and finished work.
#include <gtest/gtest.h>

#include <QDateTime>

#include <algorithm>
#include <set>

#include "app/core_bridge/tag_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/state/cockpit_providers.h"
#include "app/state/settings_store.h"
#include "tests/app/started/started_core.h"

namespace vostrel::app::review_fetchers_test {

using testing::StartedCore;

class StartedReviewFetchersTest : public ::testing::Test {
 protected:
  Task made(const std::string& title, std::optional<std::string> parent, std::optional<int> dueInDays) {
    NewTask t;
    t.title = title;
    t.parentUUID = std::move(parent);
    if (dueInDays) {
      // A past due date comes with its start: a lone one would start today, after it.
      t.dueDate = QDateTime::currentDateTime().addDays(*dueInDays);
      t.startDate = QDateTime::currentDateTime().addDays(std::min(0, *dueInDays));
    }
    return StartedCore::value(tasks.createTask(TraceContext::create(), t));
  }
  std::set<std::string> titles(Future<std::vector<Task>> queue) {
    std::set<std::string> out;
    for (const Task& t : StartedCore::value(std::move(queue))) out.insert(t.title());
    return out;
  }
  void store(const char* key, const std::string& value) { StartedCore::value(settings.set(key, value)); }

  CoreService& core = StartedCore::get();
  TaskFacade tasks{core};
  TagFacade tags{core};
  CoreSettingsBackend backend{core};
  SettingsStore settings{backend, [this] { return core.settingsGeneration(); }};
};

TEST_F(StartedReviewFetchersTest, QueuesHoldTheOpenLeavesOfTheParentTheQueryAndThePastDueDates) {
  const Task parent = made("复盘父任务", std::nullopt, std::nullopt);
  made("已逾期的子任务", parent.uuid(), -3);
  const Task tagged = made("带标签的子任务", parent.uuid(), 5);
  const Task finished = made("已完成的逾期子任务", parent.uuid(), -3);
  StartedCore::value(tasks.updateTaskStatus(TraceContext::create(), finished.uuid(), TaskStatus::done));
  const Task middle = made("中间层", parent.uuid(), -2);
  made("孙任务", middle.uuid(), std::nullopt);
  const Tag tag = StartedCore::value(tags.createTag(TraceContext::create(), "周复盘甲"));
  StartedCore::value(tags.setTaskTags(TraceContext::create(), tagged.uuid(), {tag.uuid()}));

  // Nothing chosen (an empty setting counts as none): empty queues.
  store(kReviewParentKey, "");
  store(kReviewTagQueryKey, "");
  EXPECT_TRUE(titles(fetchReviewQueue(core, settings, TraceContext::create())).empty());
  EXPECT_TRUE(titles(fetchReviewTagQueue(core, settings, TraceContext::create())).empty());

  store(kReviewParentKey, parent.uuid());
  EXPECT_EQ(titles(fetchReviewQueue(core, settings, TraceContext::create())),
            (std::set<std::string>{"已逾期的子任务", "带标签的子任务", "孙任务"}))
      << "open leaves at every depth; the finished task and the parent in between stay out";
  EXPECT_EQ(StartedCore::value(fetchReviewCountFor(core, TraceContext::create(), parent.uuid())), 3);

  StartedCore::value(saveReviewTagQuery(settings, "  TAG:周复盘甲 "));
  EXPECT_EQ(titles(fetchReviewTagQueue(core, settings, TraceContext::create())),
            std::set<std::string>{"带标签的子任务"});
  EXPECT_EQ(StartedCore::value(fetchReviewTagCountFor(core, TraceContext::create(), "TAG:周复盘甲")), 1);

  const std::set<std::string> overdue = titles(fetchOverdueQueue(core, TraceContext::create()));
  EXPECT_TRUE(overdue.contains("已逾期的子任务"));
  for (const char* out : {"带标签的子任务", "已完成的逾期子任务", "中间层", "孙任务", "复盘父任务"}) {
    EXPECT_FALSE(overdue.contains(out)) << out;
  }

  // The fetchers read the setting when called: a new parent is followed without any provider.
  store(kReviewParentKey, middle.uuid());
  EXPECT_EQ(titles(fetchReviewQueue(core, settings, TraceContext::create())), std::set<std::string>{"孙任务"});
}

}  // namespace vostrel::app::review_fetchers_test
