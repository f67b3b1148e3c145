// The settings tab's task count on the real core: the core's count agrees with the task list,
// whose roots (the Inbox) are no tasks of the user's.
#include <gtest/gtest.h>

#include "app/core_bridge/task_facade.h"
#include "app/shell/task_count.h"
#include "tests/app/started/started_core.h"

namespace vostrel::app::task_count_test {

using testing::StartedCore;

std::int64_t listedBelowRoots(TaskFacade& tasks) {
  std::int64_t n = 0;
  for (const Task& t : StartedCore::value(tasks.getTasks(TraceContext::create()))) {
    if (t.parentTaskUuid() && !t.parentTaskUuid()->empty()) ++n;
  }
  return n;
}

TEST(StartedTaskCountTest, TheCountIsTheTaskListBelowItsRootsWhateverTheTasksStateOrLevel) {
  CoreService& core = StartedCore::get();
  TaskFacade tasks(core);
  const auto before = StartedCore::value(countListedTasks(core, TraceContext::create()));
  EXPECT_EQ(before, listedBelowRoots(tasks));

  NewTask parent;
  parent.title = "数一数";
  const Task p = StartedCore::value(tasks.createTask(TraceContext::create(), parent));
  NewTask child;
  child.title = "子任务一";
  child.parentUUID = p.uuid();
  const Task c = StartedCore::value(tasks.createTask(TraceContext::create(), child));
  NewTask other;
  other.title = "放弃的";
  const Task o = StartedCore::value(tasks.createTask(TraceContext::create(), other));
  (void)StartedCore::value(tasks.updateTaskStatus(TraceContext::create(), o.uuid(), TaskStatus::discard));
  (void)StartedCore::value(tasks.updateTaskStatus(TraceContext::create(), c.uuid(), TaskStatus::done));

  const auto after = StartedCore::value(countListedTasks(core, TraceContext::create()));
  EXPECT_EQ(after, before + 3);
  EXPECT_EQ(after, listedBelowRoots(tasks));
}

}  // namespace vostrel::app::task_count_test
