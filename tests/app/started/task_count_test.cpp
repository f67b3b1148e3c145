// The settings tab's task count on the real core: the core's count agrees with the task list,
// whose roots (the Inbox) are no tasks of the user's.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QWidget>

#include <filesystem>

#include "app/core_bridge/task_facade.h"
#include "app/shell/settings_tab.h"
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

// Tasks just written wait in the write-ahead log: the settings tab's figures are the file and its
// log together, and the count is what the core sees, not the main file alone.
TEST(StartedTaskCountTest, TheSettingsFiguresCountWhatWaitsInTheWriteAheadLog) {
  CoreService& core = StartedCore::get();
  TaskFacade tasks(core);
  for (const char* title : {"日志里的一", "日志里的二", "日志里的三"}) {
    NewTask n;
    n.title = title;
    (void)StartedCore::value(tasks.createTask(TraceContext::create(), n));
  }
  const std::string db = core.dbPath();
  const std::string wal = db + "-wal";
  ASSERT_TRUE(std::filesystem::exists(wal)) << "no write-ahead log beside " << db;
  const auto walBytes = static_cast<std::int64_t>(std::filesystem::file_size(wal));
  ASSERT_GT(walBytes, 0) << "the writes were already moved into the file";

  SettingsTabDeps d;
  d.dbPath = db;
  d.countTasks = [&core] { return countListedTasks(core, TraceContext::create()); };
  QWidget window;
  auto* model = new SettingsTabModel(std::move(d));
  QWidget* tab = makeSettingsTab(model, &window);
  // The core writes on its own now and then (repairs, logs): the files only grow meanwhile, so
  // the reading lies between what they held before it and after it.
  auto bytesNow = [&] {
    return static_cast<std::int64_t>(std::filesystem::file_size(db) + std::filesystem::file_size(wal));
  };
  const std::int64_t before = bytesNow();
  (void)StartedCore::wait(model->loadReadings());
  const std::int64_t after = bytesNow();
  ASSERT_TRUE(model->state().dbSize.has_value());
  EXPECT_GE(*model->state().dbSize, before) << "the size left the log out";
  EXPECT_LE(*model->state().dbSize, after);
  const std::int64_t expected = StartedCore::value(countListedTasks(core, TraceContext::create()));
  ASSERT_GE(expected, 3);
  EXPECT_EQ(model->state().taskCount, expected);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  auto* figures = tab->findChild<QLabel*>("dbFigures");
  ASSERT_NE(figures, nullptr);
  EXPECT_EQ(figures->text().toStdString(),
            dbSizeText(model->state().dbSize) + " · " + std::to_string(expected) + " 个任务");
}

}  // namespace vostrel::app::task_count_test
