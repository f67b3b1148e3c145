#pragma once

#include <QWidget>

#include <functional>

#include "app/models/task.h"
#include "app/widgets/task_row_parts.h"

// One candidate task in pickers and search suggestions: its path, number badge, child count,
// title (or "（无标题）") and a star that toggles through the core.
namespace vostrel::app {

struct TaskViewsContext;

class TaskCandidateRow final : public QWidget {
  Q_OBJECT
 public:
  TaskCandidateRow(Task task, std::function<void()> onTap, std::function<void(const Task&)> onStarChanged,
                   const TaskViewsContext* context, QWidget* parent = nullptr);
  const Task& task() const { return task_; }
  QString shownTitle() const;
  QRectF starRect() const;
  void tapStar();
  QSize sizeHint() const override;
  // A painted row: a scrolling list must not squeeze it below its lines.
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Task task_;
  std::function<void()> onTap_;
  std::function<void(const Task&)> onStarChanged_;
  const TaskViewsContext* context_;
  DisplayIdBadgeModel* badge_;
  QPoint pressAt_;
};

// The first `limit` tasks, in list order, whose display number in decimal starts with the number
// `digits` reads as ("012" is 12); none when `digits` is not a number.
std::vector<Task> findByDisplayIdPrefix(const std::vector<Task>& tasks, const QString& digits, int limit = 10);

}  // namespace vostrel::app
