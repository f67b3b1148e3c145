/*
 * Stacks an error mark, a sentence and a retry button in one centred column, all built in the
 * constructor, and runs the caller's callback on each click of the button.
 */
#include "app/ui/error_line.h"

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "app/ui/icons.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"

namespace vostrel::app {

ErrorLine::ErrorLine(const QString& text, std::function<void()> retry, const char* textName, const char* retryName,
                     QWidget* parent)
    : QWidget(parent) {
  setObjectName("errorLine");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(theme::kSpaceL, 0, theme::kSpaceL, 0);
  col->setSpacing(theme::kSpaceS);
  col->addWidget(icons::view(icons::Icon::errorOutline, QColor::fromRgba(theme::kDanger), 32, this), 0,
                 Qt::AlignHCenter);
  text_ = plainLabel(text, this);
  text_->setObjectName(textName);
  text_->setAlignment(Qt::AlignCenter);
  text_->setWordWrap(true);
  text_->setFont(theme::font(theme::kBodyPx));
  theme::setTextRole(text_, theme::TextRole::secondary);
  col->addWidget(text_);
  retry_ = new QPushButton(QStringLiteral("重试"), this);
  retry_->setObjectName(retryName);
  theme::setButtonKind(retry_, theme::ButtonKind::outlined);
  // The callback moves into the connection, so it lives as long as the button and this widget do.
  // An empty one is allowed and makes the click do nothing; calling it unchecked would throw.
  connect(retry_, &QPushButton::clicked, this, [retry = std::move(retry)] {
    if (retry) retry();
  });
  // Comes on top of the column's own spacing, so the button stands a little further off than the
  // sentence does from the mark.
  col->addSpacing(theme::kSpaceXS);
  col->addWidget(retry_, 0, Qt::AlignHCenter);
}

}  // namespace vostrel::app
