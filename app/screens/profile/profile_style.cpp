/*
 * Supplies the shared pieces of the profile and settings pages: tappable rows, cards, dividers,
 * page colour, elided labels and the title bar. In a TapRow, mouse and keys both end in tap(),
 * which alone decides whether the action runs. holdingTitle and pageTitleBar work in sequence: the
 * first makes the title widget, the second takes it over as a child of the bar.
 */
#include "app/screens/profile/profile_style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "app/core_bridge/task_facade.h"
#include "app/core_bridge/trace_context.h"
#include "app/nav/nav_tracking.h"
#include "app/ui/icons.h"
#include "app/ui/navigator.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"
#include "app/widgets/global_new_task_title.h"
#include "app/widgets/sections/section_notice.h"
#include "app/ui/app_bar.h"

namespace vostrel::app {

// Focus comes by Tab and not by click, so a mouse tap does not move the keyboard focus to the row.
TapRow::TapRow(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_StyledBackground, false);
}

// The enabled check sits here so that it also covers direct calls, not just input events.
void TapRow::tap() {
  if (isEnabled() && onTap_) onTap_();
}

// Another button pressed during a left press clears the mark, and the tap is dropped. Accepting
// the event keeps it from the parent widget.
void TapRow::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  event->accept();
}

// A tap needs press and release on the same row: press, slide off and let go does nothing. The row
// is written to after the action returns, so an action must not delete it directly; deleteLater is
// the way.
void TapRow::mouseReleaseEvent(QMouseEvent* event) {
  const bool inside = rect().contains(event->position().toPoint());
  if (pressed_ && inside && event->button() == Qt::LeftButton) tap();
  pressed_ = false;
  event->accept();
}

void TapRow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    tap();
    return;
  }
  QWidget::keyPressEvent(event);
}

Card::Card(QWidget* parent) : QWidget(parent) { setObjectName("card"); }

void Card::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor::fromRgb(theme::kOutlineVariant), theme::kDividerWidth));
  p.setBrush(QColor::fromRgb(theme::kSurface));
  // The inset of half a pixel centres a one-pixel outline on whole pixels: a width of 100 is drawn
  // from 0.5 to 99.5, so the edge is not cut off.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::kRadiusControl, theme::kRadiusControl);
}

QWidget* chevron(QWidget* parent) {
  QWidget* v = icons::view(icons::Icon::chevronRight, QColor::fromRgb(theme::kTextDisabled), theme::kIconSize, parent);
  v->setObjectName("chevron");
  return v;
}

QWidget* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setObjectName("divider");
  line->setFixedHeight(theme::kDividerWidth);
  // The line is the frame's own background, filled from the palette, so the fixed height is its
  // thickness.
  line->setAutoFillBackground(true);
  line->setPalette(theme::dividerPalette(line->palette()));
  line->setContentsMargins(theme::kSpaceL, 0, 0, 0);
  return line;
}

void paintPage(QWidget* page) {
  // A plain child widget does not fill its background by itself; without this flag the palette
  // colour below would not show.
  page->setAutoFillBackground(true);
  QPalette pal = page->palette();
  pal.setColor(QPalette::Window, QColor::fromRgb(theme::kBackground));
  page->setPalette(pal);
}

void setElided(QLabel* label, const QString& text) {
  // Uses the maximum width, not the current one, which is not settled before layout. A label
  // capped at 200 is cut at 200; one without a cap is cut at 240.
  const int width = label->maximumWidth() < QWIDGETSIZE_MAX ? label->maximumWidth() : 240;
  label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, width));
  label->setToolTip(text);
}

QWidget* holdingTitle(QLabel* title, const NavPage& page, CoreService* core, Timers* timers, QWidget* parent) {
  if (!core || !timers) {
    title->setParent(parent);
    return title;
  }
  InboxTaskSeams seams;
  // The core is captured as a plain pointer and must outlive the title. Each task is created under
  // a trace of its own.
  seams.create = [core](const std::string& t) {
    NewTask n;
    n.title = t;
    return TaskFacade(*core).createTask(TraceContext::create(), n);
  };
  // The task may be ready after the page has closed; the guard then skips the push.
  QPointer<QWidget> anchor(parent);
  seams.openEdit = [anchor](const Task& t) {
    if (Navigator* nav = anchor ? Navigator::of(anchor) : nullptr) (void)nav->push(trackedRoute(NavPages::editTask, t));
  };
  seams.notice = snackBarNotices(parent);
  return new GlobalNewTaskTitle(title, page, *timers, std::move(seams), parent);
}

QWidget* pageTitleBar(const QString& title, const std::function<QWidget*(QWidget*)>& statusSlot, QWidget* parent,
                      QWidget* titleWidget, bool withBack) {
  auto* bar = new QWidget(parent);
  bar->setObjectName("titleBar");
  styleBar(bar);
  auto* h = new QHBoxLayout(bar);
  h->setContentsMargins(withBack ? theme::kSpaceS : theme::kSpaceXL, 0, theme::kSpaceL, 0);
  if (withBack) h->addWidget(makeBackButton(bar));
  // A given titleWidget replaces the text, so `title` is unused in that case.
  if (!titleWidget) {
    auto* label = plainLabel(title, bar);
    label->setObjectName("pageTitle");
    label->setFont(theme::font(theme::Type::headline, QFont::Bold));
    titleWidget = label;
  }
  titleWidget->setParent(bar);
  h->addWidget(titleWidget);
  h->addStretch(1);
  if (statusSlot) {
    // The slot may be empty or may return null; either way the bar simply has none.
    if (QWidget* slot = statusSlot(bar)) h->addWidget(slot);
  }
  return bar;
}

}  // namespace vostrel::app
