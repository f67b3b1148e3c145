#include "app/selftest/self_test.h"

#include "app/selftest/crawl.h"

#include "app/screens/task_edit/edit_task_screen.h"
#include "app/ui/app_bar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace vostrel::app::selftest {
namespace {

constexpr int kPollMs = 50;
// Every wait ends here; a loaded machine with sanitizers may take long, but never this long.
constexpr qint64 kWaitMs = 60'000;
constexpr qint64 kTitleHoldMs = 2300;
const char* const kCockpitTitle = "ctl-CC9W7bo5zqlhonyR";
const char* const kCockpitTabButton = "ctl-UFtIQ9FjXvXnKVXU";
const char* const kTodayRowPrefix = "today-open-";

void say(const QString& line) {
  std::fprintf(stderr, "[SelfTest] %s\n", line.toUtf8().constData());
  std::fflush(stderr);
}

bool exposed(const QWidget* w) {
  const QWindow* handle = w ? w->window()->windowHandle() : nullptr;
  return handle && handle->isExposed();
}

// The first widget of that name on screen, in a window the server shows.
template <typename W = QWidget>
W* shown(const QString& name) {
  for (QWidget* w : QApplication::allWidgets()) {
    if (w->objectName() != name || !w->isVisible() || !exposed(w)) continue;
    if (auto* typed = qobject_cast<W*>(w)) return typed;
  }
  return nullptr;
}

QPoint centre(const QWidget* w) { return w->rect().center(); }

// One action of a numbered step of the check: true once done; a text in `why` fails it outright.
struct Action {
  int step;
  QString waitingFor;
  std::function<bool(QString& why)> run;
};

class Run final : public QObject {
 public:
  Run(QString name, std::vector<Action> actions, std::shared_ptr<const QString> result)
      : name_(std::move(name)), actions_(std::move(actions)), result_(std::move(result)) {
    connect(&poll_, &QTimer::timeout, this, &Run::poll);
    poll_.start(kPollMs);
    clock_.start();
  }
 private:
  void poll() {
    if (index_ >= actions_.size()) return;
    const Action& a = actions_[index_];
    QString why;
    const bool done = a.run(why);
    if (!why.isEmpty()) return fail(a.step, why);
    if (done) {
      ++index_;
      clock_.restart();
      if (index_ == actions_.size()) {
        poll_.stop();
        say(name_ + " done " + *result_);
      }
      return;
    }
    if (clock_.elapsed() > kWaitMs) fail(a.step, "no " + a.waitingFor + " within 60 s");
  }
  void fail(int step, const QString& why) {
    poll_.stop();
    index_ = actions_.size();
    say(QStringLiteral("%1 failed step=%2: %3").arg(name_).arg(step).arg(why));
    QCoreApplication::exit(2);
  }

  QString name_;
  std::vector<Action> actions_;
  // Filled by the last action.
  std::shared_ptr<const QString> result_;
  std::size_t index_ = 0;
  QTimer poll_;
  QElapsedTimer clock_;
};

struct Seen {
  QPointer<QWidget> title;
  QElapsedTimer held;
  QPointer<QLineEdit> field;
};

// From start-up to a new task's edit screen: the consent, then the cockpit's title held past its
// countdown; ends with the title field focused and its text selected.
void openNewTaskEditScreen(std::vector<Action>& a, const std::shared_ptr<Seen>& seen) {
  a.push_back({1, "exposed planner window", [](QString&) { return shown("tabsWindow") != nullptr; }});
  a.push_back({1, "consent dialog", [](QString& why) {
                 auto* agree = shown<QCheckBox>("consentAgree");
                 if (!agree) return false;
                 QStyleOptionButton option;
                 option.initFrom(agree);
                 const QRect box = agree->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, agree);
                 QTest::mouseClick(agree, Qt::LeftButton, {}, box.isValid() ? box.center() : centre(agree));
                 if (!agree->isChecked()) why = "consentAgree is not ticked after a click";
                 return true;
               }});
  a.push_back({1, "enabled consentAccept", [](QString&) {
                 auto* accept = shown<QAbstractButton>("consentAccept");
                 if (!accept || !accept->isEnabled()) return false;
                 QTest::mouseClick(accept, Qt::LeftButton, {}, centre(accept));
                 return true;
               }});
  a.push_back({1, "closed consent dialog", [](QString&) { return shown("consentAccept") == nullptr; }});
  a.push_back({2, "cockpit title", [seen](QString&) {
                 QWidget* title = shown(kCockpitTitle);
                 if (!title) return false;
                 seen->title = title;
                 QTest::mouseMove(title, centre(title));
                 QTest::mousePress(title, Qt::LeftButton, {}, centre(title));
                 return true;
               }});
  // The countdown starts once the press counts as held; the hold then lasts past its two seconds.
  a.push_back({2, "countdown ring beside the held title", [seen](QString& why) {
                 if (!seen->title) {
                   why = "the cockpit title went away while held";
                   return false;
                 }
                 if (!shown("titleRing")) return false;
                 seen->held.start();
                 return true;
               }});
  a.push_back({2, "end of the hold", [seen](QString& why) {
                 if (seen->held.elapsed() < kTitleHoldMs) return false;
                 if (seen->title) QTest::mouseRelease(seen->title, Qt::LeftButton, {}, centre(seen->title));
                 (void)why;
                 return true;
               }});
  a.push_back({3, "\"/edit-task\" with the field holding \"新任务\"", [seen](QString&) {
                 auto* field = shown<QLineEdit>("title-field");
                 if (!field || field->text() != QStringLiteral("新任务")) return false;
                 seen->field = field;
                 QTest::mouseClick(field, Qt::LeftButton, {}, centre(field));
                 QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
                 return true;
               }});
}

// Each character as a key whose text it is, as an input method hands it over.
void typeText(QWidget* field, const QString& text) {
  for (QChar c : text) QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), {});
}

// Creates a task from the cockpit's title hold, names it on the edit screen, and finds it in the
// cockpit's today section.
std::vector<Action> createTask(const std::shared_ptr<QString>& result) {
  auto seen = std::make_shared<Seen>();
  const QString name = QStringLiteral("端到端建的任务");
  std::vector<Action> a;
  openNewTaskEditScreen(a, seen);
  a.push_back({3, "typed title", [seen, name](QString& why) {
                 if (!seen->field) {
                   why = "the title field went away";
                   return false;
                 }
                 typeText(seen->field, name);
                 if (seen->field->text() != name) {
                   why = "the field holds \"" + seen->field->text() + "\" after typing";
                   return false;
                 }
                 QTest::keyClick(seen->field, Qt::Key_Return);
                 return true;
               }});
  a.push_back({3, "back control of the edit screen", [](QString&) {
                 QWidget* back = shown(AppBar::kBackName);
                 if (!back) return false;
                 QTest::mouseClick(back, Qt::LeftButton, {}, centre(back));
                 return true;
               }});
  a.push_back({3, "return from the edit screen", [](QString&) { return shown("title-field") == nullptr; }});
  a.push_back({4, "cockpit tab button", [](QString&) {
                 QWidget* tab = shown(kCockpitTabButton);
                 if (!tab) return false;
                 QTest::mouseClick(tab, Qt::LeftButton, {}, centre(tab));
                 return true;
               }});
  a.push_back({4, "today row of \"" + name + "\"", [name, result](QString&) {
                 for (QWidget* w : QApplication::allWidgets()) {
                   if (!w->objectName().startsWith(kTodayRowPrefix) || !w->isVisible() || w->toolTip() != name) continue;
                   *result = "uuid=" + w->objectName().mid(int(std::strlen(kTodayRowPrefix)));
                   return true;
                 }
                 return false;
               }});
  return a;
}

// Leaves a new task's edit screen with a changed title (its save bar up) and description text typed
// a moment ago, says the task's uuid, then ends the program the way `way` names: "tray" (the
// tray's 退出 Vostrel), "close" (the planner window's close button, which without a tray ends the
// program) or anything else (the caller sends the signal).
std::vector<Action> quitWithEdit(const std::shared_ptr<QString>& result, const QString& way) {
  auto seen = std::make_shared<Seen>();
  std::vector<Action> a;
  openNewTaskEditScreen(a, seen);
  a.push_back({4, "typed title", [seen](QString& why) {
                 if (!seen->field) {
                   why = "the title field went away";
                   return false;
                 }
                 typeText(seen->field, QStringLiteral("退出前改的名字"));
                 return true;
               }});
  a.push_back({4, "save bar under the changed title", [](QString&) {
                 QWidget* bar = shown("title-save-bar");
                 return bar && bar->height() > 0;
               }});
  // Typed a moment before the exit, with the field still focused: the autosave has not run.
  a.push_back({4, "description field", [](QString& why) {
                 auto* field = shown<QPlainTextEdit>("descriptionField");
                 if (!field) return false;
                 field->setFocus(Qt::MouseFocusReason);
                 typeText(field, QStringLiteral("退出前写的描述"));
                 if (!field->toPlainText().contains(QStringLiteral("退出前写的描述"))) {
                   why = "the description field holds \"" + field->toPlainText() + "\" after typing";
                 }
                 return true;
               }});
  a.push_back({5, "the edit screen's task", [result, way](QString& why) {
                 EditTaskScreen* screen = nullptr;
                 for (QWidget* w : QApplication::allWidgets()) {
                   if (auto* s = qobject_cast<EditTaskScreen*>(w); s && s->isVisible()) screen = s;
                 }
                 if (!screen) return false;
                 if (!screen->state().titleModified()) {
                   why = "the title reads as saved before the exit";
                   return false;
                 }
                 *result = "uuid=" + QString::fromStdString(screen->state().task().uuid());
                 say("quit-with-edit ready " + *result);
                 if (way == QStringLiteral("tray")) {
                   QMenu* menu = nullptr;
                   for (QWidget* top : QApplication::topLevelWidgets()) {
                     if (auto* m = qobject_cast<QMenu*>(top); m && m->objectName() == "trayMenu") menu = m;
                   }
                   QAction* quit = nullptr;
                   for (QAction* action : menu ? menu->actions() : QList<QAction*>{}) {
                     if (action->text().startsWith(QStringLiteral("退出 Vostrel"))) quit = action;
                   }
                   if (!quit) {
                     why = "no 退出 Vostrel in the tray's menu";
                     return false;
                   }
                   quit->trigger();
                 } else if (way == QStringLiteral("close")) {
                   screen->window()->close();
                 }
                 return true;
               }});
  return a;
}

}  // namespace

void start(const std::string& name) {
  const QString n = QString::fromStdString(name).trimmed();
  if (n == QStringLiteral("crawl")) return startCrawl();
  if (n.startsWith(QStringLiteral("quit-with-edit"))) {
    // "quit-with-edit:<way>"
    auto result = std::make_shared<QString>();
    auto* run = new Run(QStringLiteral("quit-with-edit"), quitWithEdit(result, n.section(':', 1)), result);
    run->setParent(QCoreApplication::instance());
    return;
  }
  if (n != QStringLiteral("create-task")) {
    say(n + " failed step=0: no self-test of that name");
    QTimer::singleShot(0, [] { QCoreApplication::exit(2); });
    return;
  }
  auto result = std::make_shared<QString>();
  // The run lives as long as the application.
  auto* run = new Run(n, createTask(result), result);
  run->setParent(QCoreApplication::instance());
}

}  // namespace vostrel::app::selftest
