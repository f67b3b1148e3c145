// Every sheet with a search field, opened from its own control in the started application (the
// real core on a temporary database, the fake cloud on loopback, the planner on the tasks tab),
// typed into as a user types, and left alone past the field's quiet period: the sheet must still
// stand, and the task searches must have found what was typed.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core_bridge/core_bindings.h"
#include "app/core_bridge/task_facade.h"
#include "app/nav/nav_registry.h"
#include "app/nav/nav_tracking.h"
#include "app/nav/task_detail_nav.h"
#include "app/platform/platform_shim.h"
#include "app/root/root_app.h"
#include "app/screens/account/account_routes.h"
#include "app/screens/task_detail/dependency_picker.h"
#include "app/screens/task_edit/edit_task_screen.h"
#include "app/screens/tasks/tasks_screen.h"
#include "app/services/privacy_gate.h"
#include "app/startup/startup.h"
#include "app/startup/tabs_window.h"
#include "app/state/sync_client.h"
#include "app/sync/controller.h"
#include "app/ui/navigator.h"
#include "app/ui/sheet.h"
#include "app/widgets/super_search_bar.h"
#include "app/widgets/task_picker.h"
#include "tests/app/support/fake_engine.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/support/test_support.h"
#include "tests/app/startup/started_app.h"
#include "tests/fakes/cloud/fake_cloud.h"

namespace vostrel::testing {
namespace {

using app::Startup;

class TypedPickers : public ::testing::Test, public StartedApp<ManualTimers> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cloud.start());
    useHome(cloud.url());
    engine.prefs->bools[app::ConsentService::kPrefKey] = true;
    start({.tab = "tasks"});
    ASSERT_TRUE(waitUntil([&] { return startup->outcome() != Startup::Outcome::pending && root(); }, 60000));
    ASSERT_NE(startup->tabsWindow(), nullptr);
    startup->tabsWindow()->widget()->resize(1100, 720);
    app::TaskFacade tasks(*startup->core());
    auto make = [&](const std::string& title, std::optional<std::string> parent = std::nullopt) {
      app::NewTask t;
      t.title = title;
      t.parentUUID = parent;
      auto made = waitFor(tasks.createTask(app::TraceContext::create(), t));
      EXPECT_TRUE(made) << made.error().text();
      return made ? *made : app::Task();
    };
    project = make("项目一");
    moved = make("要移动的任务", project.uuid());
    found = make("第5号目标");
  }
  void TearDown() override {
    closeSheets();
    stop();
  }

  template <class T>
  app::Result<T> waitFor(app::Future<T> f) {
    if (!waitUntil([&] { return f.ready(); }, 30000)) return app::fail(app::CoreError::plain("never answered"));
    return f.result();
  }

  app::RootApp* root() const { return startup->rootApp(); }
  app::Navigator& nav() { return root()->navigator(); }
  static void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
  // The visible widget of that name on the planner's page on top.
  template <class W = QWidget>
  W* shown(const char* name) {
    settle();
    for (W* w : startup->tabsWindow()->widget()->findChildren<W*>(name)) {
      if (w->isVisible()) return w;
    }
    return nullptr;
  }
  // The content of the sheet that is open, or null.
  static QWidget* openSheet() {
    settle();
    for (QWidget* top : QApplication::topLevelWidgets()) {
      for (app::Sheet* s : top->findChildren<app::Sheet*>()) {
        if (s->isVisible() && s->content()) return s->content();
      }
    }
    return nullptr;
  }
  static void closeSheets() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      for (app::Sheet* s : top->findChildren<app::Sheet*>()) {
        if (s->isVisible()) s->close();
      }
    }
    settle();
  }
  // The first text field of the sheet a user would type into.
  static QWidget* searchInput(QWidget* sheet) {
    for (QWidget* w : sheet->findChildren<QWidget*>()) {
      if (!w->isVisible() || !w->isEnabled()) continue;
      if (auto* line = qobject_cast<QLineEdit*>(w); line && !line->isReadOnly()) return w;
      if (auto* plain = qobject_cast<QPlainTextEdit*>(w); plain && !plain->isReadOnly()) return w;
      if (auto* rich = qobject_cast<QTextEdit*>(w); rich && !rich->isReadOnly()) return w;
    }
    return nullptr;
  }
  // Types key by key into the sheet's field, then lets the quiet period pass and the answers
  // come; the sheet must survive all of it.
  void typeInto(QWidget* sheet, const QString& text) {
    QPointer<QWidget> alive(sheet);
    QWidget* input = searchInput(sheet);
    ASSERT_NE(input, nullptr) << sheet->objectName().toStdString();
    input->setFocus();
    for (const QChar c : text) {
      if (c.unicode() < 0x80) {
        QTest::keyClicks(input, QString(c));
      } else {
        // Chinese comes from the input method, committed one character at a time.
        QInputMethodEvent commit;
        commit.setCommitString(QString(c));
        QApplication::sendEvent(input, &commit);
      }
      timers.advance(50);
      settle();
    }
    timers.advance(app::SuperSearchBar::kDebounceMs + 50);
    settle();
    ASSERT_TRUE(alive) << "the sheet went away while typing";
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(typed(input).trimmed(), text) << "the keys reached another field";
  }
  static QString typed(QWidget* input) {
    if (auto* line = qobject_cast<QLineEdit*>(input)) return line->text();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(input)) return plain->toPlainText();
    if (auto* rich = qobject_cast<QTextEdit*>(input)) return rich->toPlainText();
    return {};
  }
  // A task picker's answer to what was typed names the fixture's task.
  void expectFound(QWidget* sheet) {
    auto* picker = qobject_cast<app::TaskPickerSheet*>(sheet);
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !picker->searching(); }, 30000));
    const auto& c = picker->candidates();
    EXPECT_TRUE(std::any_of(c.begin(), c.end(), [&](const app::Task& t) { return t.uuid() == found.uuid(); }))
        << "candidates: " << c.size();
  }
  template <class W>
  W* pushed(app::Route route) {
    (void)nav().push(std::move(route));
    W* page = nullptr;
    EXPECT_TRUE(waitUntil(
        [&] {
          page = qobject_cast<W*>(nav().topWidget());
          return page != nullptr;
        },
        10000));
    settle();
    return page;
  }
  QWidget* click(const char* name) {
    QWidget* w = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (w = shown(name)) != nullptr; }, 10000)) << name;
    if (!w) return nullptr;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      b->click();
    } else {
      QTest::mouseClick(w, Qt::LeftButton);
    }
    QWidget* sheet = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (sheet = openSheet()) != nullptr; }, 10000)) << "no sheet after " << name;
    return sheet;
  }

  fakes::FakeCloud cloud;
  app::Task project, moved, found;
};

TEST_F(TypedPickers, EverySheetWithASearchFieldTakesTypingPastItsQuietPeriod) {
  // The detail page: the move target and a predecessor.
  ASSERT_NE(pushed<QWidget>(app::taskDetailRoute(moved)), nullptr);
  {
    SCOPED_TRACE("move");
    QWidget* sheet = click("detailMove");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->objectName(), "taskPicker");
    typeInto(sheet, "5");
    expectFound(sheet);
    closeSheets();
  }
  {
    SCOPED_TRACE("predecessor");
    QWidget* sheet = click("addPredecessor");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->objectName(), "dependencyPickerSheet");
    typeInto(sheet, "5");
    closeSheets();
  }
  nav().pop();

  // The edit page: tags and the assignee.
  auto* edit = pushed<app::EditTaskScreen>(app::trackedRoute(app::NavPages::editTask, moved));
  ASSERT_NE(edit, nullptr);
  {
    SCOPED_TRACE("tags");
    edit->openTagSheet(1);
    QWidget* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = openSheet()) != nullptr; }, 10000));
    typeInto(sheet, "工作");
    closeSheets();
  }
  {
    SCOPED_TRACE("assignee");
    edit->openAssigneePicker();
    QWidget* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = openSheet()) != nullptr; }, 10000));
    typeInto(sheet, "张三");
    closeSheets();
  }
  nav().pop();

  // The settings page: the review parent, and the review condition in save mode.
  ASSERT_NE(pushed<QWidget>(app::trackedRoute(app::NavPages::settings)), nullptr);
  {
    SCOPED_TRACE("review parent");
    QWidget* sheet = click("row-reviewParent");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->objectName(), "taskPicker");
    typeInto(sheet, "5");
    expectFound(sheet);
    closeSheets();
  }
  {
    SCOPED_TRACE("review condition");
    QWidget* sheet = click("row-reviewTagQuery");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->objectName(), "taskPicker");
    typeInto(sheet, "5");
    closeSheets();
  }
  nav().pop();

  // The tasks tab: the batch move's target.
  auto* tasks = startup->tabsWindow()->widget()->findChild<app::TasksScreen*>();
  ASSERT_NE(tasks, nullptr);
  {
    SCOPED_TRACE("batch move");
    (void)tasks->pickMoveTarget({moved.uuid()}, std::nullopt);
    QWidget* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = openSheet()) != nullptr; }, 10000));
    typeInto(sheet, "5");
    expectFound(sheet);
    closeSheets();
  }
}

}  // namespace
}  // namespace vostrel::testing
