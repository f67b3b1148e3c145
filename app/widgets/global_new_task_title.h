#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "app/models/task.h"
#include "app/nav/nav_registry.h"
#include "app/support/future.h"
#include "app/support/timers.h"
#include "app/widgets/sections/section_notice.h"

class QHBoxLayout;

// A page title that doubles as a shortcut: held two seconds, it creates "新任务" in the inbox and
// opens it for editing.
namespace vostrel::app {

class CoreService;
class CountdownController;
class LongPressCountdown;

struct InboxTaskSeams {
  std::function<Future<Task>(const std::string& title)> create;
  // Pushes "/edit-task" with the task; not awaited.
  std::function<void(const Task&)> openEdit;
  NoticeSink notice;
};

// One creation at a time in the whole process; a press completed meanwhile only records its tap.
Future<Unit> createInboxTaskAndEdit(const NavPage& page, const InboxTaskSeams& seams);
bool inboxTaskCreationRunning();

class GlobalNewTaskTitle final : public QWidget {
  Q_OBJECT
 public:
  // Takes `title` over.
  GlobalNewTaskTitle(QWidget* title, const NavPage& page, Timers& timers, InboxTaskSeams seams,
                     QWidget* parent = nullptr);
  ~GlobalNewTaskTitle() override;
  LongPressCountdown* hold() const { return hold_; }
  // The ring while a press is held, else null.
  QWidget* ring() const { return ring_; }

 private:
  void onCountdownChanged(bool running, CountdownController& controller);

  const NavPage& page_;
  InboxTaskSeams seams_;
  LongPressCountdown* hold_;
  QHBoxLayout* row_;
  QPointer<QWidget> ring_;
};

// The title over `core`: "新任务" is created through the task facade and opened on the navigator
// that holds the title, a failure shown as a snack bar over it.
GlobalNewTaskTitle* newTaskTitleOn(QWidget* title, const NavPage& page, Timers& timers, CoreService& core,
                                   QWidget* parent = nullptr);

}  // namespace vostrel::app
