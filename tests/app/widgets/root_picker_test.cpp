/*
 * Drives the root picker sheet and the repair gate around it through real dialogs, with a scripted
 * core behind them. A test sets the core's answers, starts a flow, clicks buttons in the dialogs
 * found under the fixture's window, then checks the future and the recorded order of calls. The
 * scripted futures are already done when handed out, so a flow advances within the click itself
 * and the tests check results without running an event loop.
 */
#include "app/widgets/root_picker.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <deque>

#include "app/ui/snackbar.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app {
namespace {

// Each root gets the same id, so only the uuid tells two of them apart. Without a number the
// "display_id" key is left out rather than set to null.
Task root(const char* uuid, const char* title, std::optional<int> number) {
  nlohmann::json j{{"uuid", uuid}, {"title", title}, {"id", 1}, {"created_at", 1740787200000}, {"updated_at", 1740787200000}};
  if (number) j["display_id"] = *number;
  return Task::fromJson(j);
}

// The core's four answers, scripted; the calls are recorded.
struct Script {
  Result<std::vector<Task>> roots = std::vector<Task>{root("r1", "收件箱", 1), root("r2", "工作", std::nullopt)};
  Result<Unit> setIdentity = ok();
  // Answers for successive state calls, used up from the front; once empty, each further call
  // reports "r1" as "ok". A test that needs a bad identity must therefore fill this again before
  // each flow.
  std::deque<Result<InboxIdentityState>> states;
  Result<Unit> reset = ok();
  std::vector<std::string> calls;

  // The callbacks hold this script by pointer and read its fields when called, so it must outlive
  // the flow, and an answer changed later still counts.
  RootTreeApi api() {
    return {
        [this](const TraceContext&) {
          calls.push_back("list");
          return Future<std::vector<Task>>::done(roots);
        },
        [this](const TraceContext&, const std::string& uuid) {
          calls.push_back("set " + uuid);
          return Future<Unit>::done(setIdentity);
        },
        [this](const TraceContext&) {
          calls.push_back("state");
          Result<InboxIdentityState> next = states.empty() ? Result<InboxIdentityState>(InboxIdentityState{"r1", "ok"})
                                                           : states.front();
          if (!states.empty()) states.pop_front();
          return Future<InboxIdentityState>::done(next);
        },
        [this](const TraceContext&) {
          calls.push_back("reset");
          return Future<Unit>::done(reset);
        },
    };
  }
};

class RootPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(400, 600);
    window.show();
    // The timers are set for the whole host, not for one window, so TearDown must unset them
    // before the fixture that owns them goes.
    SnackBarHost::setTimers(&timers);
  }
  void TearDown() override { SnackBarHost::setTimers(nullptr); }
  QDialog* dialog(const char* name) {
    // Dialogs closed by an earlier step may still await deletion; flushing those deletions, and
    // skipping hidden ones below, keeps a finished dialog from being taken for the current one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QDialog* d : window.findChildren<QDialog*>(name)) {
      if (d->isVisible()) return d;
    }
    return nullptr;
  }
  // A failed ASSERT here leaves only this helper; the calling test carries on.
  void pick(const char* uuid) {
    QDialog* d = dialog("rootPicker");
    ASSERT_NE(d, nullptr);
    d->findChild<QAbstractButton*>(QStringLiteral("root-%1").arg(uuid))->click();
  }
  void answerRepairDialog(bool confirm, const QString& expectedAction) {
    QDialog* d = dialog("inboxRepairDialog");
    ASSERT_NE(d, nullptr);
    auto* button = d->findChild<QPushButton*>("confirm");
    EXPECT_EQ(button->text(), expectedAction);
    (confirm ? button : d->findChild<QPushButton*>("cancel"))->click();
  }
  // An action that fails with the given errors in turn, then succeeds.
  std::function<Future<Unit>()> action(std::deque<std::string> failures) {
    // The queue is shared because a std::function may be copied: every copy takes from the same
    // list. With {"first", "second"} the first run fails with "first", the retry with "second",
    // and a third would succeed.
    return [this, failures = std::make_shared<std::deque<std::string>>(std::move(failures))] {
      ++actionRuns;
      if (failures->empty()) return Future<Unit>::done(ok());
      std::string e = failures->front();
      failures->pop_front();
      return Future<Unit>::done(fail(CoreError::plain(e)));
    };
  }

  testing::ManualTimers timers;
  QWidget window;
  Script core;
  int actionRuns = 0;
};

TEST_F(RootPickerTest, PickerListsRootsMarksTheCurrentOneAndPromotes) {
  auto chosen = showRootPickerSheet(&window, core.api(), true, "r2");
  QDialog* d = dialog("rootPicker");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->windowTitle(), QStringLiteral("选择本机根任务"));
  auto* first = d->findChild<QAbstractButton*>("root-r1");
  auto* second = d->findChild<QAbstractButton*>("root-r2");
  EXPECT_TRUE(first->accessibleDescription().isEmpty());
  EXPECT_EQ(second->accessibleDescription(), "current");
  second->click();
  ASSERT_TRUE(chosen.ready());
  ASSERT_TRUE(chosen.result()->has_value());
  EXPECT_EQ((*chosen.result())->uuid(), "r2");
  EXPECT_EQ(core.calls, (std::vector<std::string>{"list", "set r2"}));

  // A failed promotion answers nothing and says so.
  core.setIdentity = fail(CoreError::plain("busy"));
  chosen = showRootPickerSheet(&window, core.api(), true);
  pick("r1");
  // The future holds an empty optional, not an error: the failure reaches the user through the
  // snack bar alone.
  EXPECT_FALSE(chosen.result()->has_value());
  EXPECT_EQ(SnackBarHost::of(&window).current()->text(), QStringLiteral("确立根身份失败，请重试或看日志"));

  // No roots, or no listing: no dialog at all.
  for (Result<std::vector<Task>> listed : {Result<std::vector<Task>>(std::vector<Task>{}),
                                           Result<std::vector<Task>>(fail(CoreError::plain("down")))}) {
    core.roots = listed;
    chosen = showRootPickerSheet(&window, core.api(), false);
    ASSERT_TRUE(chosen.ready());
    EXPECT_FALSE(chosen.result()->has_value());
    EXPECT_EQ(dialog("rootPicker"), nullptr);
  }
}

TEST_F(RootPickerTest, RepairGateRethrowsTrustedFailuresAndFixesUntrustedIdentities) {
  // Succeeds at once: the identity is never asked for.
  auto done = guardRepairAction(&window, core.api(), action({}));
  EXPECT_TRUE(*done.result());
  EXPECT_TRUE(core.calls.empty());

  // Trusted identity: the action's own error comes back, or false when it had failed before.
  done = guardRepairAction(&window, core.api(), action({"tree broken"}));
  ASSERT_FALSE(done.result());
  EXPECT_EQ(done.result().error().text(), "tree broken");
  // The action has no failure scripted, so the false comes from the last argument together with
  // the default "ok" state.
  done = guardRepairAction(&window, core.api(), action({}), true);
  EXPECT_FALSE(*done.result());

  // Missing identity: the user picks a root, it is recorded and the action runs once more.
  core.calls.clear();
  // The counter runs on across all actions of a test, so it is cleared before a count is checked.
  actionRuns = 0;
  core.states = {InboxIdentityState{"", "missing"}};
  done = guardRepairAction(&window, core.api(), action({"no inbox"}));
  answerRepairDialog(true, QStringLiteral("选择本机根任务"));
  pick("r2");
  ASSERT_TRUE(done.ready());
  EXPECT_TRUE(*done.result());
  EXPECT_EQ(actionRuns, 2);
  // The state is read once, before the dialog; after the pick the action is retried without asking
  // for it again.
  EXPECT_EQ(core.calls, (std::vector<std::string>{"state", "list", "set r2"}));

  // The retry fails too: its error comes back.
  core.states = {InboxIdentityState{"", "missing"}};
  // The earlier flow used up its state, so "missing" had to be queued again; with the default "ok"
  // no dialog would open and "first" would come back.
  done = guardRepairAction(&window, core.api(), action({"first", "second"}));
  answerRepairDialog(true, QStringLiteral("选择本机根任务"));
  pick("r1");
  EXPECT_EQ(done.result().error().text(), "second");

  // Declined: false, no retry.
  actionRuns = 0;
  core.states = {InboxIdentityState{"", "missing"}};
  done = guardRepairAction(&window, core.api(), action({"first"}));
  answerRepairDialog(false, QStringLiteral("选择本机根任务"));
  EXPECT_FALSE(*done.result());
  EXPECT_EQ(actionRuns, 1);
}

TEST_F(RootPickerTest, NotLiveRootResetsFirstAndPicksOnlyWhenThatFails) {
  // The first state opens the repair dialog; the second is read after the reset and, being "ok",
  // lets the action run again without a picker.
  core.states = {InboxIdentityState{"r9", "not_live_root"}, InboxIdentityState{"r1", "ok"}};
  auto done = guardRepairAction(&window, core.api(), action({"moved"}));
  answerRepairDialog(true, QStringLiteral("复位根节点"));
  ASSERT_TRUE(done.ready());
  EXPECT_TRUE(*done.result());
  EXPECT_EQ(core.calls, (std::vector<std::string>{"state", "reset", "state"}));
  EXPECT_EQ(dialog("rootPicker"), nullptr);

  core.calls.clear();
  core.reset = fail(CoreError::plain("gone"));
  // The state is read again even though the reset failed, and it is still "not_live_root", so the
  // picker opens and the future stays pending until a root is picked.
  core.states = {InboxIdentityState{"r9", "not_live_root"}, InboxIdentityState{"r9", "not_live_root"}};
  done = guardRepairAction(&window, core.api(), action({"moved"}));
  answerRepairDialog(true, QStringLiteral("复位根节点"));
  EXPECT_FALSE(done.ready());
  pick("r1");
  EXPECT_TRUE(*done.result());
  EXPECT_EQ(core.calls, (std::vector<std::string>{"state", "reset", "state", "list", "set r1"}));
}

}  // namespace
}  // namespace vostrel::app
