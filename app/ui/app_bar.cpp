/*
 * Builds the bar on top of a page out of free functions that pages with hand-made headers can call
 * too, so both end up with the same parts. The AppBar constructor runs them in order: surface, row
 * layout, back control, then a title whose stretch takes the spare width and so pushes actions to
 * the right end. The "more" control does not exist until it is first asked for, and from then on
 * new actions are slotted in before it.
 */
#include "app/ui/app_bar.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include <utility>

#include "app/ui/icons.h"
#include "app/ui/navigator.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"

namespace vostrel::app {

QToolButton* makeBackButton(QWidget* parent, std::function<void()> onBack) {
  auto* back = new QToolButton(parent);
  back->setObjectName(AppBar::kBackName);
  back->setIcon(icons::icon(icons::Icon::back, QColor::fromRgba(theme::kTextPrimary)));
  back->setIconSize(QSize(theme::kIconSize + 4, theme::kIconSize + 4));
  back->setAutoRaise(true);
  back->setCursor(Qt::PointingHandCursor);
  back->setFixedSize(theme::kControlHeight, theme::kControlHeight);
  back->setToolTip(QStringLiteral("返回"));
  back->setAccessibleName(QStringLiteral("返回"));
  // The button is also the connection's context, so the lambda goes with it and its raw `back`
  // cannot dangle. The navigator and window are looked up at click time, so the button can be made
  // before its page is in place.
  QObject::connect(back, &QToolButton::clicked, back, [back, onBack = std::move(onBack)] {
    if (onBack) {
      onBack();
    } else if (Navigator* nav = Navigator::of(back)) {
      nav->maybePop();
    } else if (auto* dialog = qobject_cast<QDialog*>(back->window())) {
      // A page shown in a dialog of its own (a policy over the consent question) closes it.
      dialog->reject();
    }
  });
  return back;
}

QToolButton* makeMoreButton(QWidget* parent) {
  auto* more = new QToolButton(parent);
  more->setObjectName(AppBar::kMoreName);
  more->setText(QString::fromUtf8(AppBar::kMoreGlyph));
  more->setFont(theme::font(theme::Type::title, 700));
  more->setAutoRaise(true);
  more->setCursor(Qt::PointingHandCursor);
  more->setFixedSize(theme::kControlHeight, theme::kControlHeight);
  more->setToolTip(QStringLiteral("更多"));
  more->setAccessibleName(QStringLiteral("更多"));
  return more;
}

QLabel* makeBarTitle(const QString& title, QWidget* parent) {
  QLabel* label = plainLabel(title, parent);
  label->setObjectName("pageTitle");
  label->setFont(theme::font(theme::Type::title, 600));
  return label;
}

void styleBarRow(QHBoxLayout* row) {
  row->setContentsMargins(theme::kSpaceS, theme::kSpaceS, theme::kSpaceL, theme::kSpaceS);
  row->setSpacing(theme::kSpaceXS);
}

void styleBar(QWidget* bar) {
  bar->setProperty(kBarProperty, true);
  bar->setFixedHeight(kBarHeight);
  // A plain child widget paints no background of its own, so the surface palette shows only with
  // this on.
  bar->setAutoFillBackground(true);
  bar->setPalette(theme::surfacePalette(bar->palette()));
}

AppBar::AppBar(const QString& title, QWidget* parent) : QWidget(parent) {
  setObjectName("appBar");
  styleBar(this);
  row_ = new QHBoxLayout(this);
  styleBarRow(row_);
  back_ = makeBackButton(this);
  row_->addWidget(back_);
  title_ = makeBarTitle(title, this);
  row_->addWidget(title_, 1);
}

void AppBar::addAction(QWidget* action) {
  action->setParent(this);
  // Without a "more" control the index equals the count, which appends. With back, title and
  // "more" in the row it is 2, so the action lands there and "more" moves to 3.
  const int at = more_ ? row_->indexOf(more_) : row_->count();
  row_->insertWidget(at, action);
}

QToolButton* AppBar::more() {
  if (!more_) {
    more_ = makeMoreButton(this);
    row_->addWidget(more_);
  }
  return more_;
}

}  // namespace vostrel::app
