// The settings tab's task count on the real core: it reads the same list the task facade decodes.
#include <gtest/gtest.h>

#include "app/core_bridge/task_facade.h"
#include "app/shell/task_count.h"
#include "tests/app/started/started_core.h"

namespace vostrel::app::task_count_test {

using testing::StartedCore;

TEST(StartedTaskCountTest, TheCountIsTheLengthOfTheTaskListWhateverTheTasksState) {
  CoreService& core = StartedCore::get();
  TaskFacade tasks(core);
  const auto before = StartedCore::value(countListedTasks(core, TraceContext::create()));
  EXPECT_EQ(before, static_cast<std::int64_t>(StartedCore::value(tasks.getTasks(TraceContext::create())).size()));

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
  EXPECT_EQ(after, static_cast<std::int64_t>(StartedCore::value(tasks.getTasks(TraceContext::create())).size()));
}

}  // namespace vostrel::app::task_count_test
