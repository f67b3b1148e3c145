// The task list's rows in the started application (the real core on a temporary database, the
// fake cloud on loopback, the planner on the tasks tab), at window widths from a phone's to a wide
// screen's: a swipe is measured against the card it starts on, wherever the list's column stands;
// a hold still opens the action sheet and a click the edit page. The edit page shows what was
// typed: "-->" in a code or diagram block is three characters in the editor and the preview.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QGlyphRun>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <optional>
#include <string>
#include <vector>

#include "app/core_bridge/task_facade.h"
#include "app/root/root_app.h"
#include "app/screens/task_edit/edit_task_screen.h"
#include "app/screens/tasks/task_list_view.h"
#include "app/screens/tasks/tasks_screen.h"
#include "app/services/privacy_gate.h"
#include "app/startup/startup.h"
#include "app/startup/tabs_window.h"
#include "app/ui/navigator.h"
#include "app/ui/sheet.h"
#include "app/ui/theme.h"
#include "app/widgets/description/description_editor.h"
#include "app/widgets/markdown/description_preview.h"
#include "app/widgets/mention/mention_text_field.h"
#include "app/widgets/swipeable_task_item.h"
#include "app/widgets/task_card.h"
#include "tests/app/startup/started_app.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/support/test_support.h"
#include "tests/fakes/cloud/fake_cloud.h"

namespace vostrel::testing {
namespace {

using app::Startup;
using app::TaskStatus;

class TasksTab : public ::testing::Test, public StartedApp<ManualTimers> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cloud.start());
    useHome(cloud.url());
    engine.prefs->bools[app::ConsentService::kPrefKey] = true;
    // The theme the application's root puts on before it starts, with its fonts.
    app::theme::apply(*qApp);
    start({.tab = "tasks"});
    ASSERT_TRUE(waitUntil([&] { return startup->outcome() != Startup::Outcome::pending && root(); }, 60000));
    ASSERT_NE(startup->tabsWindow(), nullptr);
    app::NewTask t;
    t.title = "滑动的那一行";
    auto made = waitFor(facade().createTask(app::TraceContext::create(), t));
    ASSERT_TRUE(made) << made.error().text();
    task = *made;
    screen = startup->tabsWindow()->widget()->findChild<app::TasksScreen*>();
    ASSERT_NE(screen, nullptr);
  }
  void TearDown() override { stop(); }

  app::TaskFacade facade() { return app::TaskFacade(*startup->core()); }
  app::RootApp* root() const { return startup->rootApp(); }
  app::Navigator& nav() { return root()->navigator(); }
  template <class T>
  app::Result<T> waitFor(app::Future<T> f) {
    if (!waitUntil([&] { return f.ready(); }, 30000)) return app::fail(app::CoreError::plain("never answered"));
    return f.result();
  }
  static void settle() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  TaskStatus stored() {
    auto t = waitFor(facade().getTask(app::TraceContext::create(), task.uuid()));
    return t && *t ? (*t)->status() : TaskStatus::discard;
  }
  // The window at `width`, the task back to to-do, and its card as the list now shows it.
  app::TaskCard* cardAt(int width) {
    startup->tabsWindow()->widget()->resize(width, 720);
    EXPECT_TRUE(waitFor(facade().updateTaskStatus(app::TraceContext::create(), task.uuid(), TaskStatus::todo)));
    EXPECT_TRUE(waitFor(screen->state().refreshTasks()));
    settle();
    const auto& rows = screen->state().tasks();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
      if (rows[static_cast<std::size_t>(i)].uuid() != task.uuid()) continue;
      app::TaskCard* card = screen->list()->cardAt(i);
      if (card && card->inputs().task.status() == TaskStatus::todo) return card;
    }
    ADD_FAILURE() << "no card of the task at " << width;
    return nullptr;
  }
  // A mouse event at `at` on the card's face; the screen position is taken from the card, which
  // stays put while its face follows the swipe.
  static void send(app::TaskCard* card, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QWidget* face = card->face();
    QMouseEvent e(type, QPointF(at), QPointF(card->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(face, &e);
  }

  fakes::FakeCloud cloud;
  app::Task task;
  QPointer<app::TasksScreen> screen;
};

// Where a drag starts and how far it goes, as parts of the card's width: the card is narrower
// than the window wherever the list stands in the centred column.
TEST_F(TasksTab, ASwipeIsMeasuredAgainstTheCardItStartsOn) {
  struct Case {
    const char* what;
    double from;    // the press, from the card's left edge
    double extent;  // how far the pointer then moves (negative: to the left)
    app::SwipeDirection direction;
    std::optional<TaskStatus> reached;  // a right swipe's status after the release
  };
  const Case cases[] = {
      {"right, a fifth across", 0.1, 0.2, app::SwipeDirection::right, TaskStatus::inProgress},
      {"right, almost half across", 0.1, 0.4, app::SwipeDirection::right, TaskStatus::done},
      {"right, a tenth across", 0.05, 0.1, app::SwipeDirection::right, TaskStatus::todo},
      {"right from past the first quarter", 0.3, 0.3, app::SwipeDirection::none, TaskStatus::todo},
      {"left from the last third", 0.7, -0.2, app::SwipeDirection::left, std::nullopt},
      {"left from the middle", 0.5, -0.2, app::SwipeDirection::none, TaskStatus::todo},
  };
  for (const int width : {420, 1100, 1600, 2400}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(width) + " px, " + c.what);
      app::TaskCard* card = cardAt(width);
      ASSERT_NE(card, nullptr);
      QWidget* face = card->face();
      const double w = card->swipeRow()->width();
      ASSERT_EQ(w, card->width());
      const int y = face->height() / 2;
      const QPoint from(int(c.from * w), y);
      const int depth = screen->state().depth();
      send(card, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
      QPoint at = from;
      for (int step = 1; step <= 8; ++step) {
        at = from + QPoint(int(c.extent * w * step / 8), 0);
        send(card, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
      }
      EXPECT_EQ(card->swipeRow()->direction(), c.direction);
      EXPECT_EQ(card->swipeRow()->extent() != 0, c.direction != app::SwipeDirection::none);
      send(card, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
      timers.advance(app::SwipeableTaskItem::kReleaseMs);
      settle();
      if (c.reached) {
        EXPECT_TRUE(waitUntil([&] { return stored() == *c.reached; }, 10000)) << "stored " << app::toString(stored());
        EXPECT_EQ(screen->state().depth(), depth);
      } else {
        ASSERT_TRUE(waitUntil([&] { return screen->state().depth() == depth + 1; }, 10000)) << "no drill-down";
        const auto& parent = screen->state().currentPage().parentFilter;
        EXPECT_EQ(parent ? parent->parentUUID : std::string(), task.uuid());
        ASSERT_TRUE(waitFor(screen->state().popPage()));
        settle();
      }
    }
  }
}

// The hold and the click a swipe must not take over: a hold opens the action sheet, a click the
// task's edit page, and neither moves the row.
TEST_F(TasksTab, AHoldOpensTheActionSheetAndAClickTheEditPageAtEveryWidth) {
  for (const int width : {420, 1100, 1600, 2400}) {
    SCOPED_TRACE(width);
    app::TaskCard* card = cardAt(width);
    ASSERT_NE(card, nullptr);
    QWidget* face = card->face();
    const QPoint middle(face->width() / 2, face->height() / 2);
    send(card, QEvent::MouseButtonPress, middle, Qt::LeftButton, Qt::LeftButton);
    timers.advance(2000);
    settle();
    app::Sheet* sheet = nullptr;
    for (app::Sheet* s : startup->tabsWindow()->widget()->window()->findChildren<app::Sheet*>()) {
      if (s->isVisible() && s->content() && s->content()->objectName() == "taskActionSheet") sheet = s;
    }
    send(card, QEvent::MouseButtonRelease, middle, Qt::LeftButton, Qt::NoButton);
    ASSERT_NE(sheet, nullptr) << "the hold opened no action sheet";
    EXPECT_EQ(card->swipeRow()->extent(), 0);
    sheet->close();
    settle();

    card = cardAt(width);
    ASSERT_NE(card, nullptr);
    const QPoint title = card->face()->mapFrom(card, card->areaRect(app::TaskCard::Area::title).center().toPoint());
    send(card, QEvent::MouseButtonPress, title, Qt::LeftButton, Qt::LeftButton);
    send(card, QEvent::MouseButtonRelease, title, Qt::LeftButton, Qt::NoButton);
    app::EditTaskScreen* edit = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (edit = qobject_cast<app::EditTaskScreen*>(nav().topWidget())) != nullptr; }, 10000))
        << "the click opened no edit page";
    EXPECT_EQ(stored(), TaskStatus::todo);
    nav().pop();
    settle();
  }
}

// The glyphs each "-->" of the document is drawn with, as its blocks are laid out to be painted.
std::vector<int> arrowGlyphs(QTextDocument& doc) {
  std::vector<int> out;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    (void)doc.documentLayout()->blockBoundingRect(b);  // lays the block out
    for (int at = b.text().indexOf("-->"); at >= 0; at = b.text().indexOf("-->", at + 3)) {
      int n = 0;
      for (const QGlyphRun& run : b.layout()->glyphRuns(at, 3)) n += int(run.glyphIndexes().size());
      out.push_back(n);
    }
  }
  return out;
}

// The interface's Latin face joins "-->" into one arrow; an editor and a code block show the
// characters the user typed.
TEST_F(TasksTab, TheEditPageShowsArrowsInCodeAndDiagramsAsTyped) {
  {
    // The interface's own face joins them, else this test shows nothing.
    QTextDocument plain;
    plain.setDefaultFont(QApplication::font());
    plain.setPlainText("A --> B");
    ASSERT_LT(arrowGlyphs(plain), (std::vector<int>{3})) << QApplication::font().toString().toStdString();
  }
  ASSERT_TRUE(waitFor(facade().updateTaskDescription(app::TraceContext::create(), task.uuid(),
                                                     "```mermaid\ngraph TD\nA --> B\n```\n\n```\nx --> y\n```")));
  auto reread = waitFor(facade().getTask(app::TraceContext::create(), task.uuid()));
  ASSERT_TRUE(reread && *reread);
  (void)nav().pushNamed(QStringLiteral("/edit-task"), **reread);
  app::EditTaskScreen* edit = nullptr;
  ASSERT_TRUE(
      waitUntil([&] { return (edit = qobject_cast<app::EditTaskScreen*>(nav().topWidget())) != nullptr; }, 10000));
  settle();
  auto* editor = edit->findChild<app::DescriptionEditor*>();
  ASSERT_NE(editor, nullptr);
  if (editor->tabIndex() != 0) editor->toggleTab();
  settle();
  ASSERT_NE(editor->field(), nullptr);
  EXPECT_EQ(arrowGlyphs(*editor->field()->document()), (std::vector<int>{3, 3})) << "the editor";
  editor->toggleTab();
  ASSERT_TRUE(waitUntil([&] { return editor->preview() != nullptr; }, 10000));
  settle();
  EXPECT_EQ(arrowGlyphs(editor->preview()->renderedDocument()), (std::vector<int>{3})) << "the preview's code block";
  // Every other editor of the page too.
  for (QPlainTextEdit* field : edit->findChildren<QPlainTextEdit*>()) {
    const QString was = field->toPlainText();
    field->setPlainText("A --> B");
    EXPECT_EQ(arrowGlyphs(*field->document()), (std::vector<int>{3})) << field->objectName().toStdString();
    field->setPlainText(was);
  }
  nav().pop();
  settle();
}

}  // namespace
}  // namespace vostrel::testing
