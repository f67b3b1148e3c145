#include "app/ui/app_bar.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "app/ui/icons.h"
#include "app/ui/navigator.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"

namespace vostrel::app {

QToolButton* makeBackButton(QWidget* parent) {
  auto* back = new QToolButton(parent);
  back->setObjectName(AppBar::kBackName);
  back->setIcon(icons::icon(icons::Icon::back, QColor::fromRgba(theme::kTextPrimary)));
  back->setIconSize(QSize(theme::kIconSize + 4, theme::kIconSize + 4));
  back->setAutoRaise(true);
  back->setCursor(Qt::PointingHandCursor);
  back->setFixedSize(theme::kControlHeight, theme::kControlHeight);
  back->setToolTip(QStringLiteral("返回"));
  back->setAccessibleName(QStringLiteral("返回"));
  QObject::connect(back, &QToolButton::clicked, back, [back] {
    if (Navigator* nav = Navigator::of(back)) {
      nav->maybePop();
    } else if (auto* dialog = qobject_cast<QDialog*>(back->window())) {
      // A page shown in a dialog of its own (a policy over the consent question) closes it.
      dialog->reject();
    }
  });
  return back;
}

AppBar::AppBar(const QString& title, QWidget* parent) : QWidget(parent) {
  setObjectName("appBar");
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(theme::kSpaceS, theme::kSpaceS, theme::kSpaceL, theme::kSpaceS);
  row_->setSpacing(theme::kSpaceXS);
  back_ = makeBackButton(this);
  row_->addWidget(back_);
  title_ = plainLabel(title, this);
  title_->setObjectName("pageTitle");
  title_->setFont(theme::font(theme::Type::title, 600));
  row_->addWidget(title_, 1);
}

}  // namespace vostrel::app
