/*
 * Paints one task as a row of fixed height, and finds tasks by the leading digits of their display
 * number. The row has no child widgets: painting, the star's hit area and the size hint all derive
 * from the same line heights, so those must change together. A press only notes where it began,
 * and the release decides between the star and onTap_. A star toggle goes through the core, whose
 * reply replaces task_ before the owner is told.
 */
#include "app/widgets/task_candidate_row.h"
#include "app/support/user_facing_message.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

#include "app/core_bridge/ffi_activity.h"
#include "app/core_bridge/task_facade.h"
#include "app/services/list_actions.h"
#include "app/ui/icons.h"
#include "app/ui/sheet.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/task_views_context.h"
#include "app/widgets/task_widgets_style.h"

namespace vostrel::app {

namespace {
constexpr double kRowPad = 10;  // beside the lines
constexpr double kTitleLine = 22;
const BreadcrumbLook kRowCrumb{};
const BadgeLook kRowBadge{.column = true};

// A picker's row, less the divider under it: with or without a path line, every row is as tall.
constexpr int kRowHeight = kPickerRowHeight - theme::kDividerWidth;

double pathLine(const Task& task) {
  return hasBreadcrumb(task) ? breadcrumbHeight(kRowCrumb) : 0;
}

// The lines stand in the middle of the row's height.
double linesTop(const Task& task) {
  // Shares the spare height equally above and below. When the lines need more than the row has,
  // the floor of 0 keeps them from starting above the widget, and sizeHint grows to hold them.
  return std::max(0.0, (kRowHeight - pathLine(task) - kTitleLine) / 2);
}
}  // namespace

std::vector<Task> findByDisplayIdPrefix(const std::vector<Task>& tasks, const QString& digits, int limit) {
  std::vector<Task> out;
  if (digits.isEmpty()) return out;
  for (QChar c : digits) {
    // isDigit also accepts digits of other scripts, so the second test keeps to ASCII. One bad
    // character gives an empty result, not a partial search.
    if (!c.isDigit() || c.unicode() > 127) return out;
  }
  // The digits are a number: "012" is 12, so its decimal form drops the leading zeros.
  std::string prefix = digits.toStdString();
  const std::size_t first = prefix.find_first_not_of('0');
  // "007" becomes "7" and matches 7, 70 and 712. "000" has no other digit and becomes "0", which
  // matches only the number 0, as no other decimal form begins with a zero.
  prefix = first == std::string::npos ? std::string("0") : prefix.substr(first);
  for (const Task& t : tasks) {
    // Tested before a task is added, so a limit of 0 or less returns nothing.
    if (int(out.size()) >= limit) break;
    if (!t.displayId()) continue;
    if (std::to_string(*t.displayId()).starts_with(prefix)) out.push_back(t);
  }
  return out;
}

TaskCandidateRow::TaskCandidateRow(Task task, std::function<void()> onTap,
                                   std::function<void(const Task&)> onStarChanged, const TaskViewsContext* context,
                                   QWidget* parent)
    : QWidget(parent),
      task_(std::move(task)),
      onTap_(std::move(onTap)),
      onStarChanged_(std::move(onStarChanged)),
      context_(context),
      badge_(new DisplayIdBadgeModel(context ? context->numbers : nullptr, context ? context->sync : nullptr,
                                     context ? context->timers : nullptr, this)) {
  setObjectName("taskCandidateRow");
  // Every row is as tall as its lines: a list never stretches one row and not the next.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setAccessibleName(shownTitle());
  badge_->setInputs({task_.uuid(), task_.displayId(), task_.didOffline(), true});
  // The badge's text and width are read afresh in paintEvent, so a repaint is enough.
  connect(badge_, &DisplayIdBadgeModel::changed, this, qOverload<>(&QWidget::update));
  if (onTap_) setCursor(Qt::PointingHandCursor);
}

QString TaskCandidateRow::shownTitle() const {
  return task_.title().empty() ? QStringLiteral("（无标题）") : QString::fromStdString(task_.title());
}

QSize TaskCandidateRow::sizeHint() const {
  return {320, std::max(kRowHeight, int(std::ceil(pathLine(task_) + kTitleLine)))};
}

// The star stands on the title's line, at its right end.
QRectF TaskCandidateRow::starRect() const {
  // The path line, if there is one, pushes the star down with the title. The offset of 1 centres a
  // 20 pixel star in the 22 pixel line.
  const double line = linesTop(task_) + pathLine(task_);
  return QRectF(width() - kRowPad - 20, line + 1, 20, 20);
}

void TaskCandidateRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  double y = linesTop(task_);
  if (hasBreadcrumb(task_)) {
    const double h = pathLine(task_);
    paintBreadcrumb(p, QRectF(kRowPad, y, width() - 2 * kRowPad, h), task_, kRowCrumb);
    y += h;
  }
  const double lineH = kTitleLine;
  const QString badge = badge_->text();
  const QSizeF bs = badgeSize(badge, kRowBadge);
  double x = kRowPad;
  paintBadge(p, QPointF(x, y + (lineH - bs.height()) / 2), badge, badge_->background(), kRowBadge);
  // From here x runs on past each part drawn, so the title starts wherever the badge and the
  // optional child count end.
  x += badgeSlotWidth(badge, kRowBadge) + 6;
  if (task_.childrenCount() > 0) {
    icons::paint(p, icons::Icon::arrowDownRight, QRectF(x, y + 4, 14, 14), QColor::fromRgba(task_style::kIconGrey));
    x += 16;
    p.setFont(theme::font(11));
    p.setPen(QColor::fromRgba(task_style::kIconGrey));
    const QString n = QString::number(task_.childrenCount());
    p.drawText(QRectF(x, y, 40, lineH), Qt::AlignVCenter | Qt::AlignLeft, n);
    x += QFontMetricsF(p.font()).horizontalAdvance(n) + 6;
  }
  const QRectF star = starRect();
  p.setFont(theme::font(13, 500));
  p.setPen(QColor::fromRgba(theme::kTextPrimary));
  // The title gets what is left up to 6 pixels before the star, and is elided to that width.
  const QRectF tr(x, y, star.left() - 6 - x, lineH);
  p.drawText(tr, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
             QFontMetricsF(p.font()).elidedText(shownTitle(), Qt::ElideRight, tr.width()));
  paintStar(p, star.adjusted(2, 2, -2, -2), task_.star());
}

void TaskCandidateRow::tapStar() {
  if (!context_ || !context_->canAct()) return;
  QPointer<TaskCandidateRow> self(this);
  // The reply may come after the row is deleted, so it goes through a guarded pointer.
  toggleTaskStar(*context_->activity, *context_->tasks, TraceContext::create(), task_).then([self](const Result<Task>& r) {
    if (!self) return;
    if (!r) {
      showErrorSnackBar(self, QStringLiteral("更新失败: ") + QString::fromStdString(userText(r.error())));
      return;
    }
    // Keeps the core's version, so the next tap toggles from the new star value and not from the
    // old one.
    self->task_ = *r;
    self->update();
    if (self->onStarChanged_) self->onStarChanged_(*r);
  });
}

void TaskCandidateRow::mousePressEvent(QMouseEvent* e) {
  pressAt_ = e->position().toPoint();
}

void TaskCandidateRow::mouseReleaseEvent(QMouseEvent* e) {
  // A release too far from its press was a drag, such as a scroll, and must not count as a tap.
  if ((e->position().toPoint() - pressAt_).manhattanLength() > QApplication::styleHints()->startDragDistance()) return;
  // The star's hit area is 4 pixels larger on each side, 28 by 28. It is tested first, so a tap
  // there does not also pick the row.
  if (starRect().adjusted(-4, -4, 4, 4).contains(e->position())) return tapStar();
  if (onTap_) onTap_();
}

}  // namespace vostrel::app
