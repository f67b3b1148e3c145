/*
 * Gives the detail page tests real tasks on the core together with a page state whose every
 * outward effect lands in plain vectors. A test makes tasks, takes the recording seams, swaps
 * single ones if it needs to, and opens a state, with or without waiting for its loads. The state
 * and the facades share one core, so a change made through a facade is what the state finds at its
 * next load. Delays run on manual timers, while answers of the core are waited for in real time.
 */
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/batch_facade.h"
#include "app/core_bridge/history_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/screens/task_detail/task_detail_state.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/task_widgets/views_core.h"

namespace vostrel::app::detail_test {

using testing::ViewsCore;
using testing::waitUntil;

// A promise the test settles when it likes: a load still on its way.
template <class T>
struct Held {
  Promise<T> promise;
  int calls = 0;
};

// Tasks on the real core, and a detail state whose screens are recorded.
class DetailFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ViewsCore::clearSent();
    // The writer is set for the whole process and captures this fixture, so TearDown must remove
    // it before logLines is gone.
    AppLogger::setConsoleWriter([this](const std::string& l) { logLines.push_back(l); });
  }
  void TearDown() override { AppLogger::setConsoleWriter(nullptr); }

  Task made(const std::string& title, std::optional<std::string> parent = std::nullopt) {
    NewTask t;
    t.title = title;
    t.parentUUID = parent;
    return ViewsCore::value(tasks.createTask(TraceContext::create(), t));
  }
  Task reread(const std::string& uuid) { return *ViewsCore::value(tasks.getTask(TraceContext::create(), uuid)); }
  void depend(const Task& waiting, const Task& on) {
    ViewsCore::value(batch.addDependency(TraceContext::create(), waiting.uuid(), on.uuid()));
  }

  // The recording seams; tests replace single members before `open`.
  TaskDetailUi recordingUi() {
    TaskDetailUi ui;
    ui.notice = [this](const Notice& n) { notices.push_back(n); };
    // The text is recorded even when the copy is told to fail, so a filled clipboard member
    // doesn't prove success.
    ui.setClipboard = [this](const QString& t) {
      clipboard = t;
      return clipboardWorks;
    };
    ui.closePage = [this](bool r) { closedWith.push_back(r); };
    ui.openTask = [this](const Task& t) { opened.push_back(t.uuid()); };
    ui.openEditTask = [this](const Task& t) { edited.push_back(t); };
    // Read at the moment of the call, so a test can change devMode, like clipboardWorks, after the
    // state was opened.
    ui.devMode = [this] { return devMode; };
    ui.deepRefs = [] { return false; };
    ui.goToTasksTab = [this](const TabFilterRequest& r, std::function<Future<Unit>()> exit) {
      drills.push_back(r);
      if (exit) exitAnimations.push_back(exit());
    };
    return ui;
  }

  std::unique_ptr<TaskDetailState> open(const Task& task, TaskDetailUi ui, std::optional<TaskDetailApi> api = {},
                                        std::shared_ptr<DrillExitRoute> route = nullptr) {
    // Nothing is loaded here. The caller has to call start(), which leaves room to look at the
    // state before the first answer.
    auto s = std::make_unique<TaskDetailState>(task, api ? *api : TaskDetailApi::of(core), std::move(ui), timers,
                                               std::move(route));
    return s;
  }
  // Starts the loads and waits until all three have answered.
  std::unique_ptr<TaskDetailState> openLoaded(const Task& task, TaskDetailUi ui, std::optional<TaskDetailApi> api = {},
                                              std::shared_ptr<DrillExitRoute> route = nullptr) {
    auto s = open(task, std::move(ui), std::move(api), std::move(route));
    s->start();
    // This is an EXPECT, so on a timeout the test is marked failed but still gets its state back.
    EXPECT_TRUE(waitUntil([&] { return !s->pathLoading() && !s->dependenciesLoading() && !s->referencesLoading(); }));
    return s;
  }
  template <class T>
  static void settle(Future<T> f) {
    // Waits until the future has an answer, be it a value or an error, and doesn't say which. On a
    // timeout the ASSERT leaves this helper, not the test.
    ASSERT_TRUE(waitUntil([&] { return f.ready(); }));
  }
  bool logged(const std::string& part) const {
    for (const auto& l : logLines) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<QString> noticeTexts() const {
    std::vector<QString> out;
    for (const auto& n : notices) out.push_back(n.text);
    return out;
  }

  // Declared ahead of the facades, which are initialised from it in order of declaration.
  CoreService& core = ViewsCore::get().core();
  TaskFacade tasks{core};
  BatchFacade batch{core};
  HistoryFacade history{core};
  testing::ManualTimers timers;
  std::vector<Notice> notices;
  std::vector<bool> closedWith;
  std::vector<std::string> opened;
  std::vector<Task> edited;
  std::vector<TabFilterRequest> drills;
  std::vector<Future<Unit>> exitAnimations;
  std::vector<std::string> logLines;
  QString clipboard;
  bool clipboardWorks = true;
  bool devMode = false;
};

}  // namespace vostrel::app::detail_test
