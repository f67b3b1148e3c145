#include "app/widgets/dev_actions/dev_action_button.h"

#include <QCheckBox>
#include <QPainter>
#include <QPainterPath>

#include "app/ui/theme.h"

namespace vostrel::app {
namespace {
constexpr int kTrailingRoom = 28;
constexpr int kSwitchRoom = 44;
}  // namespace

DevActionButton::DevActionButton(const DevAction& action, QWidget* parent) : QAbstractButton(parent), action_(action) {
  setText(action.label);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFont(theme::font(theme::kBodyPx, 600));
  if (action.toggle) {
    switch_ = new QCheckBox(this);
    switch_->setObjectName("devActionSwitch");
    switch_->setChecked(action.toggle->value());
    // The switch shows the value; moving it runs the action, which flips the value.
    connect(switch_, &QCheckBox::clicked, this, [this] {
      switch_->setChecked(action_.toggle->value());
      if (!busy_) emit clicked();
    });
    connect(action.toggle, &StateNode::changed, this, [this] {
      switch_->setChecked(action_.toggle->value());
      update();
    });
  }
}

void DevActionButton::setBusy(bool busy) {
  busy_ = busy;
  setEnabled(!busy);
  if (switch_) switch_->setEnabled(!busy);
  update();
}

void DevActionButton::setActive(bool active) {
  active_ = active;
  update();
}

void DevActionButton::setTrailing(QWidget* trailing) {
  if (trailing_) trailing_->deleteLater();
  trailing_ = trailing;
  if (trailing) {
    trailing->setParent(this);
    trailing->show();
  }
  resizeEvent(nullptr);
}

QColor DevActionButton::fill() const {
  if (!action_.toggle && active_ && action_.activeColor) return *action_.activeColor;
  return action_.color;
}

QString DevActionButton::shownLabel() const { return busy_ ? action_.label + QStringLiteral("中...") : action_.label; }

QSize DevActionButton::sizeHint() const { return {160, kMinHeight}; }
QSize DevActionButton::minimumSizeHint() const { return {80, kMinHeight}; }

void DevActionButton::resizeEvent(QResizeEvent*) {
  if (switch_) {
    QSize s = switch_->sizeHint();
    switch_->setGeometry(width() - s.width() - theme::kSpaceM, (height() - s.height()) / 2, s.width(), s.height());
  }
  if (trailing_) {
    QSize s = trailing_->sizeHint().expandedTo({32, 32});
    trailing_->setGeometry(width() - s.width(), 0, s.width(), s.height());
  }
}

void DevActionButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor colour = fill();
  if (busy_) colour.setAlphaF(0.7);
  if (isDown()) colour = colour.darker(112);
  QPainterPath box;
  box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::kRadiusControl, theme::kRadiusControl);
  p.fillPath(box, colour);
  const QColor white = QColor::fromRgba(theme::kOnPrimary);
  p.setPen(white);
  int right = width() - theme::kSpaceM;
  if (switch_) right -= kSwitchRoom;
  if (trailing_) right -= kTrailingRoom;
  int left = theme::kSpaceM;
  QRect textBox(left, 4, right - left, height() - 8);
  const QString glyph = busy_ ? QStringLiteral("⏳") : action_.icon;
  QFont iconFont = theme::font(theme::kTitlePx);
  QFont labelFont = font();
  QFontMetrics fm(labelFont);
  const QString label = fm.elidedText(shownLabel(), Qt::ElideRight, textBox.width() * 2 - QFontMetrics(iconFont).horizontalAdvance(glyph));
  if (switch_) {
    p.setFont(iconFont);
    p.drawText(QRect(left, 0, 24, height()), Qt::AlignCenter, glyph);
    p.setFont(labelFont);
    p.drawText(textBox.adjusted(28, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, label);
    return;
  }
  p.setFont(iconFont);
  const int iconW = QFontMetrics(iconFont).horizontalAdvance(glyph) + theme::kSpaceXS;
  const int labelW = std::min(fm.horizontalAdvance(label), textBox.width() - iconW);
  const int start = textBox.left() + std::max(0, (textBox.width() - iconW - labelW) / 2);
  p.drawText(QRect(start, 0, iconW, height()), Qt::AlignVCenter | Qt::AlignLeft, glyph);
  p.setFont(labelFont);
  p.drawText(QRect(start + iconW, textBox.top(), textBox.right() - start - iconW, textBox.height()),
             Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, label);
}

}  // namespace vostrel::app
