#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <array>
#include <memory>
#include <utility>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/models/task.h"
#include "app/support/timers.h"
#include "app/widgets/swipeable_task_item.h"
#include "app/widgets/task_row_parts.h"
#include "app/widgets/task_views_context.h"

// One task as a compact card: its meta row, path, title, emojis and tags, dates, assignee,
// progress and timeline bar. Its changes go to the core and end in `onChanged`; the owner reloads.
namespace vostrel::app {

class SwipeableTaskItem;
struct DateRangeResult;

// The core's timeline bar of one task.
struct GanttBar {
  std::string barType = "none";  // "none", "bar", "diamond"
  double leftRatio = 0;
  double widthRatio = 0;
  static GanttBar fromJson(const nlohmann::json& map);
  bool operator==(const GanttBar&) const = default;
};

// "截止 2025.03.07", "2025.03.01 ~ 2025.03.07", "开始 …", "创建于 …".
QString taskCardDateRange(const Task& task);
// Truncated toward zero.
int progressPercent(double progress);
QRgb progressColor(double progress);
// Where the percentage stands: outside the fill, inside at its left end, inside at its right end.
enum class ProgressLabelPlace { outside, insideLeft, insideRight };
ProgressLabelPlace progressLabelPlace(double progress);

struct TaskCardInputs {
  Task task;
  int index = 1;
  std::function<void()> onChanged;
  bool isSelectionMode = false;
  bool isSelected = false;
  bool isSelectionLocked = false;
  std::function<void()> onToggleSelection;
  std::function<void()> onLongPress;
  std::optional<GanttBar> ganttBar;
  bool showAncestorPath = true;
  std::function<void()> onEnterSubtask;
  bool watchCloud = true;
};

class TaskCardFace;

class TaskCard final : public QWidget {
  Q_OBJECT
 public:
  // `context` may be null: the card then only draws.
  TaskCard(TaskCardInputs inputs, const TaskViewsContext* context, QWidget* parent = nullptr);
  ~TaskCard() override;

  // Binds the card to another task (lists recycle cards).
  void setInputs(TaskCardInputs inputs);
  const TaskCardInputs& inputs() const { return inputs_; }

  enum class Area { card, radio, badgeGroup, star, title, tags, date, assignee, progress };
  // In the card's coordinates; empty when the card does not show that area.
  QRectF areaRect(Area area) const;
  SwipeableTaskItem* swipeRow() const { return row_; }
  TaskCardFace* face() const { return face_; }
  const DisplayIdBadgeModel& badge() const;
  // The emojis and tags shown, with "+N" last when some are left out.
  QStringList shownTagTexts() const;
  static QRgb radioColor(bool selected, bool locked);

  // The actions, as taps and swipes run them.
  void changeStatus(TaskStatus status);
  void toggleStar();
  void showDateSheet();
  // What the date sheet answered: due before start saves nothing.
  void applyDateResult(const std::optional<DateRangeResult>& result);
  void showAssigneeSheet();
  void openEdit();
  void openDetail();
  void longPress();

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class TaskCardFace;
  void tapAt(QPointF at);
  void fail(const QString& prefix, const CoreError& error);
  void changed();

  TaskCardInputs inputs_;
  const TaskViewsContext* context_;
  std::unique_ptr<Timers> ownTimers_;
  TaskCardFace* face_;
  SwipeableTaskItem* row_;
};

// The painted body of the card.
class TaskCardFace final : public QWidget {
  Q_OBJECT
 public:
  TaskCardFace(TaskCard* card, const TaskViewsContext* context);
  void rebind();
  // Forgets the press: no hold and no tap follows it.
  void cancelPress();
  DisplayIdBadgeModel& badge() { return *badge_; }

  struct Layout {
    double height = 0;
    QRectF radio, content, title, tags, date, assignee, progress, breadcrumb;
    MetaRowLayout meta;
    QPointF metaOrigin;
    struct TagItem {
      QRectF rect;
      QString text;
      bool emoji = false;
      std::string color;
    };
    std::vector<TagItem> tagItems;
    QString dateText;
  };
  Layout layoutFor(double width) const;
  const Layout& layout() const { return layout_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void relayout();
  void paintProgress(QPainter& p, const QRectF& box) const;
  void paintGantt(QPainter& p) const;

  TaskCard* card_;
  const TaskViewsContext* context_;
  DisplayIdBadgeModel* badge_;
  Layout layout_;
  // Heights asked for widths (the hint's and the layout's): layouts ask several times a pass. A
  // relayout renews them.
  mutable std::array<std::pair<int, int>, 3> heightFor_{{{-1, 0}, {-1, 0}, {-1, 0}}};
  QPointF pressAt_;
  bool pressed_ = false;
  bool held_ = false;
  std::unique_ptr<TimerHandle> hold_;
  std::string boundUuid_;
  QMetaObject::Connection aiWatch_;
};

}  // namespace vostrel::app
