/*
 * Gives the dashboard tests a started core, the facades and settings store over it, and a clock
 * that moves only when told. SetUp writes known settings before each test. Tests then create tasks
 * with made(), let the code under test change them, and read them back from the core with
 * reread(). The core is obtained from StartedCore and not built here, so tests must not count on
 * it being empty.
 */
#pragma once

#include <gtest/gtest.h>

#include <QDateTime>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core_bridge/batch_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/core_bridge/trace_context.h"
#include "app/state/cockpit_providers.h"
#include "app/state/settings_store.h"
#include "tests/app/started/started_core.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/support/test_support.h"

namespace vostrel::app::dashboard_test {

using testing::StartedCore;
using testing::waitUntil;

// The real core, a settings store over it, manual timers, and task builders.
class DashboardFixture : public ::testing::Test {
 protected:
  // The settings are stored through the core, so values written by an earlier test could still
  // stand.
  void SetUp() override {
    store(kReviewParentKey, "");
    store(kReviewTagQueryKey, "");
    for (const char* key : {"cockpit_show_today_tasks", "cockpit_show_tag_dist", "cockpit_show_trend",
                            "cockpit_show_ai_calls", "cockpit_show_workload"}) {
      store(key, "true");
    }
  }

  void store(const char* key, const std::string& value) { StartedCore::value(settings.set(key, value)); }

  Task made(const std::string& title, std::optional<std::string> parent = std::nullopt,
            std::optional<QDateTime> due = std::nullopt, std::optional<QDateTime> start = std::nullopt) {
    NewTask t;
    t.title = title;
    t.parentUUID = std::move(parent);
    t.dueDate = due;
    t.startDate = start;
    // A lone past due date would start today, after it: such a task starts on its due day.
    if (due && !start && *due < QDateTime::currentDateTime()) t.startDate = due;
    return StartedCore::value(tasks.createTask(TraceContext::create(), t));
  }
  Task reread(const Task& t) {
    auto fresh = StartedCore::value(tasks.getTask(TraceContext::create(), t.uuid()));
    // Throwing lets callers use the task directly; gtest reports the exception as a failure of
    // that test.
    if (!fresh) throw std::runtime_error("task gone: " + t.uuid());
    return *fresh;
  }
  static QDateTime at(int daysFromToday, int hour = 18) {
    return QDateTime(QDate::currentDate().addDays(daysFromToday), QTime(hour, 0));
  }

  // Declared first because members are initialised in this order: the facades and the backend take
  // the core, and the settings store takes the backend.
  CoreService& core = StartedCore::get();
  TaskFacade tasks{core};
  BatchFacade batch{core};
  CoreSettingsBackend backend{core};
  SettingsStore settings{backend, [this] { return core.settingsGeneration(); }};
  testing::ManualTimers timers;
};

}  // namespace vostrel::app::dashboard_test
