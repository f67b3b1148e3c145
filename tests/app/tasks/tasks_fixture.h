/*
 * Lets tests drive the tasks tab's state over the real core, while the interface, the timers and
 * the sync client are doubles that the test scripts and reads back. makeState() hands a new
 * TasksScreenState pointers to the fixture's own members, so a test sets handlers on ui or flags
 * on sync, acts on the state, and then looks at ui.calls, ui.snacks, fullScreenCalls or the stored
 * tasks. Core answers and timer steps need a push to land, which is why frame(), quiet(),
 * settled() and settle() stand between an action and its check.
 */
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core_bridge/assistant_facade.h"
#include "app/core_bridge/batch_facade.h"
#include "app/core_bridge/ffi_activity.h"
#include "app/core_bridge/history_facade.h"
#include "app/core_bridge/system_facade.h"
#include "app/core_bridge/tag_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/screens/tasks/tasks_screen_state.h"
#include "app/state/settings_store.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/support/sync_client_stub.h"
#include "tests/app/task_widgets/views_core.h"

namespace vostrel::testing {

// The tab's interface as a test scripts it: every call is written down, and each answer comes
// from a handler the test may replace (by default: dismissed, nothing chosen).
class ScriptedUi final : public app::TasksScreenUi {
 public:
  using B = bool;
  // One entry per recorded call, in call order: a tag, often with the telling arguments after a
  // colon, so confirmBatchDelete(3, 1, ...) reads "delete:3/1". The entry is written before the
  // handler runs, so a handler that looks here already finds its own call.
  std::vector<std::string> calls;
  // Kept apart from calls, so the order of snacks among themselves can be read back, but not their
  // order relative to other calls.
  std::vector<app::SnackRequest> snacks;
  // What listScrollOffset() reports. With nullopt here, jumpListTo() still records the jump but
  // leaves the offset empty.
  std::optional<double> scrollOffset = 0.0;
  std::vector<double> jumps;

  std::function<app::Future<bool>(std::int64_t)> onOrphan = [](std::int64_t) { return done(false); };
  // The default answers false without running the retry function it is given; a test that wants
  // the repair tried again installs a handler that calls it.
  std::function<app::Future<bool>(std::function<app::Future<std::int64_t>()>)> onGuard =
      [](std::function<app::Future<std::int64_t>()>) { return done(false); };
  std::function<app::Future<std::optional<app::FilterState>>(const app::FilterState&)> onFilterSheet =
      [](const app::FilterState&) { return done(std::optional<app::FilterState>{}); };
  std::function<app::Future<std::optional<app::Task>>(const std::string&)> onPickRoot = [](const std::string&) {
    return done(std::optional<app::Task>{});
  };
  std::function<app::Future<app::Unit>(const app::Task&)> onDetail = [](const app::Task&) {
    return done(app::Unit{});
  };
  // The default finishes without calling the pick callback, which leaves the caller with nobody
  // picked.
  std::function<app::Future<app::Unit>(std::function<void(const app::Teammate&)>)> onTeammates =
      [](std::function<void(const app::Teammate&)>) { return done(app::Unit{}); };
  std::function<app::Future<std::optional<app::TagEmojiChoice>>(const std::vector<app::Tag>&,
                                                                 const std::vector<std::string>&)>
      onTags = [](const std::vector<app::Tag>&, const std::vector<std::string>&) {
        return done(std::optional<app::TagEmojiChoice>{});
      };
  std::function<app::Future<std::optional<app::DateRangeChoice>>()> onDates = [] {
    return done(std::optional<app::DateRangeChoice>{});
  };
  std::function<app::Future<std::optional<app::Task>>(const std::vector<std::string>&)> onMoveTarget =
      [](const std::vector<std::string>&) { return done(std::optional<app::Task>{}); };
  std::function<app::Future<bool>(std::int64_t, std::int64_t, const std::vector<app::TaskWithChildCount>&)> onDelete =
      [](std::int64_t, std::int64_t, const std::vector<app::TaskWithChildCount>&) { return done(false); };
  std::function<app::Future<app::DependencyPromotionOutcome>()> onPromotion = [] {
    return done(app::DependencyPromotionOutcome::cancelled);
  };
  std::function<app::Future<app::DepthDialogChoice>(const std::string&, const std::string&, bool)> onDepth =
      [](const std::string&, const std::string&, bool) { return done(app::DepthDialogChoice::cancel); };
  // Unlike the dismissing defaults, this one reports work done: the number of uuids goes into the
  // first field and the rest stay zero or empty, so sharing 3 tasks answers {3, 0, {}, 0}.
  std::function<app::Future<app::BatchShareResult>(const std::vector<std::string>&)> onShare =
      [](const std::vector<std::string>& u) {
        return done(app::BatchShareResult{static_cast<std::int64_t>(u.size()), 0, {}, 0});
      };
  // The default calls ok before it returns, so the caller's callback has already run when
  // uploadPackage() hands back its future. Replace it to try a callback that comes late or not at
  // all.
  std::function<app::Future<app::Unit>(const std::string&, std::function<void(const std::string&)>)> onUpload =
      [](const std::string&, std::function<void(const std::string&)> ok) {
        ok("key");
        return done(app::Unit{});
      };
  // Echoes the number of requested rows together with true; no image is drawn.
  std::function<app::Future<ListImageOutcome>(const app::ListImageRequest&)> onListImage =
      [](const app::ListImageRequest& r) { return done(ListImageOutcome{static_cast<int>(r.rows.size()), true}); };
  bool detailOpen = false;
  // The dates the date sheet last opened with.
  app::DateRangeChoice datesOpenedWith;

  // Wraps a value in a future that already holds its answer, so the defaults answer as soon as the
  // call returns. It is public, so handlers installed by tests can use it too.
  template <class T>
  static app::Future<T> done(T v) {
    return app::Future<T>::done(std::move(v));
  }

  app::Future<bool> askOrphanRepair(std::int64_t count) override {
    calls.push_back("orphan:" + std::to_string(count));
    return onOrphan(count);
  }
  void showProgress(const std::string& title, const std::string& text) override {
    calls.push_back("progress:" + title + text);
  }
  void closeProgress() override { calls.push_back("closeProgress"); }
  app::Future<app::Unit> showRepaired(const std::string& text) override {
    calls.push_back("repaired:" + text);
    return done(app::Unit{});
  }
  app::Future<bool> guardRepair(std::function<app::Future<std::int64_t>()> retry) override {
    calls.push_back("guard");
    return onGuard(std::move(retry));
  }
  void snack(const app::SnackRequest& r) override { snacks.push_back(r); }
  app::Future<std::optional<app::FilterState>> openFilterSheet(const app::FilterState& f) override {
    calls.push_back("filterSheet");
    return onFilterSheet(f);
  }
  app::Future<std::optional<app::Task>> pickRoot(const std::string& current) override {
    calls.push_back("pickRoot:" + current);
    return onPickRoot(current);
  }
  // No handler stands behind this call: the answer is fixed to no action and calls gets no entry.
  // popToTaskDetailIfOpen() and dropFocus() are just as silent, so a test cannot look for them
  // with called().
  app::Future<std::optional<app::TaskSheetAction>> taskActionSheet(const app::Task&) override {
    return done(std::optional<app::TaskSheetAction>{});
  }
  bool popToTaskDetailIfOpen(const std::string&) override { return false; }
  app::Future<app::Unit> openTaskDetail(const app::Task& t) override {
    calls.push_back("detail:" + t.uuid());
    return onDetail(t);
  }
  void openSettings() override { calls.push_back("settings"); }
  std::optional<double> listScrollOffset() const override { return scrollOffset; }
  // Carries the scripted offset along, so a later listScrollOffset() answers with the place last
  // jumped to.
  void jumpListTo(double offset) override {
    jumps.push_back(offset);
    if (scrollOffset) scrollOffset = offset;
  }
  void dropFocus() override {}
  app::Future<app::Unit> pickTeammates(std::function<void(const app::Teammate&)> onPick) override {
    calls.push_back("teammates");
    return onTeammates(std::move(onPick));
  }
  app::Future<std::optional<app::TagEmojiChoice>> pickTagsEmojis(const std::vector<std::string>&,
                                                                 const std::vector<app::Tag>& tags,
                                                                 const std::vector<std::string>& emojis) override {
    calls.push_back("tags");
    return onTags(tags, emojis);
  }
  app::Future<std::optional<app::DateRangeChoice>> pickDateRange(std::optional<QDateTime> start,
                                                                 std::optional<QDateTime> due) override {
    calls.push_back("dates");
    // Stored before onDates() runs, so a replaced handler can already read the dates the sheet was
    // opened with.
    datesOpenedWith = app::DateRangeChoice{std::move(start), std::move(due)};
    return onDates();
  }
  app::Future<std::optional<app::Task>> pickMoveTarget(const std::vector<std::string>& excluded,
                                                       std::optional<std::string>) override {
    calls.push_back("moveTarget");
    return onMoveTarget(excluded);
  }
  app::Future<bool> confirmBatchDelete(std::int64_t n, std::int64_t m,
                                       const std::vector<app::TaskWithChildCount>& parents) override {
    calls.push_back("delete:" + std::to_string(n) + "/" + std::to_string(m));
    return onDelete(n, m, parents);
  }
  // Only the label is kept. onPromotion takes no arguments, so a test tells one prompt from
  // another by the recorded entry.
  app::Future<app::DependencyPromotionOutcome> handleDependencyPromotion(const std::string& label,
                                                                         const std::string&,
                                                                         const std::string&) override {
    calls.push_back("promotion:" + label);
    return onPromotion();
  }
  app::Future<app::DepthDialogChoice> depthDialog(const std::string& title, const std::string& message,
                                                  bool offerContinue) override {
    calls.push_back("depth:" + title + (offerContinue ? "+continue" : ""));
    return onDepth(title, message, offerContinue);
  }
  app::Future<app::BatchShareResult> shareTasks(const std::vector<std::string>& uuids) override {
    calls.push_back("share:" + std::to_string(uuids.size()));
    return onShare(uuids);
  }
  app::Future<app::Unit> uploadPackage(const std::string& path,
                                       std::function<void(const std::string&)> onUploaded) override {
    calls.push_back("upload");
    return onUpload(path, std::move(onUploaded));
  }
  app::Future<ListImageOutcome> shareListImage(const app::ListImageRequest& r) override {
    calls.push_back("image:" + std::to_string(r.rows.size()));
    return onListImage(r);
  }

  std::vector<std::string> snackTexts() const {
    std::vector<std::string> out;
    for (const auto& s : snacks) out.push_back(s.text);
    return out;
  }
  // The prefix must match from the first character: called("delete:") finds "delete:3/1", while
  // called("3/1") does not.
  bool called(const std::string& prefix) const {
    for (const auto& c : calls) {
      if (c.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
};

// Does the same as ScriptedUi::done() for code that would rather not name the class.
template <class T>
app::Future<T> ScriptedUiDone(T v) {
  return app::Future<T>::done(std::move(v));
}

// A sync client whose automatic slot and mode the test sets.
class ScriptedSync final : public SyncClientStub {
 public:
  bool on = false;
  bool slot = false;
  // Goes up by one with each runOnce(), whatever the trigger was.
  int rounds = 0;
  bool enabled() const override { return on; }
  app::Future<bool> enterAccount(const std::string&, const std::string&) override {
    return app::Future<bool>::done(true);
  }
  app::Future<app::Unit> leaveAccount() override { return app::Future<app::Unit>::done(app::ok()); }
  app::Future<app::SyncRunSummary> runOnce(app::SyncRoundTrigger) override {
    ++rounds;
    return app::Future<app::SyncRunSummary>::done(app::SyncRunSummary{});
  }
  // The order of the two operands matters: while on is false the slot is not touched, so it is
  // still there once sync is turned on. With both true, the first call answers true and uses the
  // slot up, and the second answers false.
  bool consumeAutoSyncSlot() override { return on && std::exchange(slot, false); }
};

// The tab's state over the real core with a scripted interface; each test works under a root
// branch of its own, so the shared database does not leak between tests.
class TasksOnCore : public ::testing::Test {
 protected:
  // The core comes from the shared ViewsCore, while the facades, timers and settings are made
  // anew, as gtest builds one fixture object per test. The callback handed to settings answers 0
  // on every call.
  TasksOnCore()
      : core(ViewsCore::get().core()),
        tasks(core),
        batch(core),
        system(core),
        people(core),
        history(core),
        assistant(core),
        activity(timers),
        backend(core),
        settings(backend, [] { return 0; }) {}

  void SetUp() override {
    // Filter changes are stored as they are made: each test starts from the default filters,
    // whatever the one before it left.
    for (const char* key : {"filter_state_tasks", "filter_state_tasks_sub"}) {
      (void)ViewsCore::value(settings.set(key, app::FilterState{}.toJson().dump()));
    }
    // Runs after the two writes above, so that whatever they left in the sent record is cleared as
    // well.
    ViewsCore::clearSent();
  }

  // The state receives raw pointers to fixture members and a callback that captures the fixture,
  // so it must be gone before the fixture is. A unique_ptr local to the test body meets that.
  // States made in the same test share the same facades, settings and ui.
  std::unique_ptr<app::TasksScreenState> makeState() {
    app::TasksScreenDeps d;
    d.core = &core;
    d.tasks = &tasks;
    d.batch = &batch;
    d.system = &system;
    d.people = &people;
    d.history = &history;
    d.assistant = &assistant;
    d.activity = &activity;
    d.settings = &settings;
    d.sync = &sync;
    d.timers = &timers;
    d.tabRequests = &requests;
    d.onboardingTick = &onboarding;
    return std::make_unique<app::TasksScreenState>(d, ui, [this](bool on) { fullScreenCalls.push_back(on); });
  }

  // Creates a task that starts and is due at midnight today. A status is applied by a second call
  // on the created uuid, and the task returned is then the answer to that update. Pass the uuid of
  // an earlier task as parent to keep new tasks inside the test's own branch.
  app::Task made(const std::string& title, std::optional<std::string> parent = std::nullopt,
                 std::optional<app::TaskStatus> status = std::nullopt) {
    app::NewTask t;
    t.title = title;
    t.parentUUID = parent;
    t.startDate = QDateTime(QDate::currentDate(), QTime(0, 0));
    t.dueDate = t.startDate;
    app::Task created = ViewsCore::value(tasks.createTask(app::TraceContext::create(), t));
    if (status) created = ViewsCore::value(tasks.updateTaskStatus(app::TraceContext::create(), created.uuid(), *status));
    return created;
  }
  // Asks the core again instead of relying on a Task obtained before an action. The uuid must name
  // a stored task, because the optional answer is dereferenced directly.
  app::Task reread(const std::string& uuid) {
    return *ViewsCore::value(tasks.getTask(app::TraceContext::create(), uuid));
  }

  // Hands back the value the future settles on; settle() below is the form for a Unit answer,
  // which carries nothing worth keeping.
  template <class T>
  static T settled(app::Future<T> f) {
    return ViewsCore::value(std::move(f));
  }
  static void settle(app::Future<app::Unit> f) { (void)ViewsCore::value(std::move(f)); }
  // Runs after-frame steps and lets pending core answers land.
  void frame() {
    // Timers due now fire first, so events they post can be delivered by processEvents() in the
    // same frame.
    timers.advance(0);
    QApplication::processEvents();
  }
  // Waits until no list request is in flight: the row count stays put for a few passes.
  void quiet() {
    // A fixed five passes: each handles events for at most 20 ms and then fires the timers due
    // now, so what a timer posts in one pass is delivered in the next.
    for (int i = 0; i < 5; ++i) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      timers.advance(0);
    }
  }

  // Members are built in the order they are declared here. The facades take core, activity takes
  // timers and settings takes backend, so each has to stay below what it is built from.
  app::CoreService& core;
  app::TaskFacade tasks;
  app::BatchFacade batch;
  app::SystemFacade system;
  app::TagFacade people;
  app::HistoryFacade history;
  app::AssistantFacade assistant;
  ManualTimers timers;
  app::FfiActivity activity;
  app::CoreSettingsBackend backend;
  app::SettingsStore settings;
  ScriptedSync sync;
  app::TabSwitchRequest requests;
  app::Observable<std::int64_t> onboarding{0};
  ScriptedUi ui;
  std::vector<bool> fullScreenCalls;
};

}  // namespace vostrel::testing
