/*
 * Queues short messages per window and shows them one after another as floating bars. show()
 * appends a message and starts next() only when no bar is up; from then on each bar's timer calls
 * next(), until the queue is empty. place() positions the bar when it appears and again whenever
 * the window resizes. The host is a child of its window, which therefore owns it.
 */
#include "app/ui/snackbar.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QWidget>

#include <algorithm>

#include "app/ui/content_column.h"
#include "app/ui/icons.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"

namespace vostrel::app {

namespace {
Timers* gTimers = nullptr;
constexpr const char* kHostName = "snackBarHost";
constexpr const char* kFloorProperty = "snackBarFloor";
}  // namespace

QFont snackBarFont() {
  return theme::font(theme::Type::body, 500);
}

void styleSnackBar(QWidget* bar, const QColor& background) {
  bar->setAttribute(Qt::WA_StyledBackground);
  // The rule selects by object name, so the name must be set before this call, and child widgets
  // don't take the fill.
  bar->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: %3px; }")
                         .arg(bar->objectName(), background.name(QColor::HexArgb))
                         .arg(theme::kRadiusControl));
  bar->setMinimumHeight(kSnackBarHeight);
  // Padding reaches only a layout that already exists, which is why next() creates the row before
  // styling the frame.
  if (QLayout* row = bar->layout()) row->setContentsMargins(theme::kSpaceL, theme::kSpaceS, theme::kSpaceL, theme::kSpaceS);
}

void SnackBarHost::setTimers(Timers* timers) {
  gTimers = timers;
}

SnackBarHost& SnackBarHost::of(QWidget* widget) {
  QWidget* window = widget->window();
  if (auto* host = window->findChild<SnackBarHost*>(kHostName, Qt::FindDirectChildrenOnly)) return *host;
  // A host keeps the timers set at its creation; a later setTimers() reaches only new hosts. With
  // null timers a bar gets no timeout and stays up.
  return *new SnackBarHost(window, gTimers);
}

SnackBarHost::SnackBarHost(QWidget* window, Timers* timers) : QObject(window), window_(window), timers_(timers) {
  setObjectName(kHostName);
  window->installEventFilter(this);
}

void SnackBarHost::keepAbove(QWidget* floor) {
  // The mark is read only in place(), so a bar already on screen heeds it at the next placing.
  floor->setProperty(kFloorProperty, true);
}

QLabel* SnackBarHost::current() const {
  return bar_ ? label_.data() : nullptr;
}

QWidget* SnackBarHost::bar() const {
  return bar_.data();
}

void SnackBarHost::show(SnackBar bar) {
  queue_.push_back(std::move(bar));
  if (!bar_) next();
}

namespace {

icons::Icon roleIcon(SnackRole role) {
  switch (role) {
    case SnackRole::success: return icons::Icon::check;
    case SnackRole::error: return icons::Icon::warning;  // a line icon, readable in the bar's text colour
    case SnackRole::plain: break;
  }
  return icons::Icon::info;
}

}  // namespace

void SnackBarHost::next() {
  timer_.reset();
  if (bar_) bar_->deleteLater();
  // Cleared at once, though the old frame lives until the event loop deletes it: with an empty
  // queue, the next show() then sees no bar and starts a new one.
  bar_ = nullptr;
  label_ = nullptr;
  if (queue_.empty() || !window_) return;
  SnackBar bar = std::move(queue_.front());
  queue_.pop_front();
  const QColor bg = bar.background.value_or(QColor::fromRgba(kSnackBarFill));
  // Derived from the final fill, so a bar that names only a background still gets a text colour
  // matched to it.
  const QColor fg = bar.foreground.value_or(QColor::fromRgba(theme::textOnFill(bg.rgba())));
  auto* frame = new QFrame(window_);
  frame->setObjectName("snackBar");
  auto* row = new QHBoxLayout(frame);
  row->setSpacing(theme::kSpaceS);
  styleSnackBar(frame, bg);
  // The icon in the bar's own text colour, which each role keeps readable on its fill.
  QWidget* icon = icons::view(roleIcon(bar.role), fg, theme::kIconSize, frame);
  icon->setObjectName("snackBarIcon");
  row->addWidget(icon, 0, Qt::AlignVCenter);
  auto* label = plainLabel(bar.text, frame);
  label->setObjectName("snackBarText");
  label->setWordWrap(true);
  // One type whatever the window's own font is.
  label->setFont(snackBarFont());
  label->setMinimumHeight(theme::kIconSize);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(fg.name(QColor::HexArgb)));
  row->addWidget(label, 1);
  bar_ = frame;
  label_ = label;
  margin_ = bar.margin;
  place();
  frame->show();
  frame->raise();
  // The bar is already recorded here, so a slot that calls show() queues its message instead of
  // replacing this one.
  emit shown(bar.text);
  if (timers_) {
    timer_ = timers_->start(bar.durationMs, [this] { next(); });
  }
}

void SnackBarHost::place() {
  if (!bar_ || !window_) return;
  // On a wide window the bar stands in the pages' column, as the sheets do.
  const QRect column = contentColumn(window_->rect());
  const int side = theme::kSpaceL + margin_;
  // With a side of 24, a column of 600 gives 552; one of 150 would give 102 and takes 120 instead.
  const int width = std::max(120, column.width() - 2 * side);
  // The lowest the bar reaches: the window's bottom, or the top of a tab bar shown there.
  int floor = window_->height();
  // The search covers nested widgets and the highest visible floor wins: in a window 800 high with
  // a tab bar starting at 740, the bar is placed up from 740.
  for (QWidget* w : window_->findChildren<QWidget*>()) {
    if (w == bar_ || !w->property(kFloorProperty).toBool() || !w->isVisible()) continue;
    floor = std::min(floor, w->mapTo(window_.data(), QPoint(0, 0)).y());
  }
  // The width comes first because the wrapped text's height depends on it, and the move needs that
  // height.
  bar_->setFixedWidth(width);
  bar_->adjustSize();
  bar_->move(column.left() + side, floor - bar_->height() - theme::kSpaceL - margin_);
}

bool SnackBarHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Resize) place();
  return QObject::eventFilter(watched, event);
}

}  // namespace vostrel::app
