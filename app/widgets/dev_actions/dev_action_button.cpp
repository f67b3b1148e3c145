/*
 * Paints a developer action as a rounded button with icon and label, and keeps an optional switch
 * and corner widget in place on it. Setters change the busy and active flags and ask for a
 * repaint; paintEvent derives colour, icon, text and layout from those flags and the action. For a
 * toggle action, a press on the switch is passed on as the button's own click, and the switch then
 * follows the action's StateNode. Label cut and label width are cached between paints.
 */
#include "app/widgets/dev_actions/dev_action_button.h"

#include <QCheckBox>
#include <QPainter>
#include <QPainterPath>

#include "app/ui/icons.h"
#include "app/ui/theme.h"

namespace vostrel::app {
namespace {
// Widths taken off the label's right edge when a corner widget or a switch is there.
constexpr int kTrailingRoom = 28;
constexpr int kSwitchRoom = 44;

constexpr int kIconSide = 18;
}  // namespace

// Keeps a reference to the action, not a copy, so the action must outlive the button. The entries
// of devActions() do, being held in a static table.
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
      // The click has already flipped the box, so it is put back to the stored value first. With a
      // value of false the box goes on, then off here, and on again only when the action sets the
      // node and `changed` arrives. setChecked emits no clicked signal, so this does not loop.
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
    // setParent hides a widget, which is why show() has to follow it.
    trailing->setParent(this);
    trailing->show();
  }
  // The button's size has not changed, so no resize event would come to place the new widget. The
  // handler ignores its argument, so null will do.
  resizeEvent(nullptr);
}

// An action with a toggle keeps its base colour even while active.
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
    // The corner widget gets at least 32 by 32 pixels, flush with the top and right edges.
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
  // The half-pixel inset keeps the antialiased edge within the widget.
  box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::kRadiusControl, theme::kRadiusControl);
  p.fillPath(box, colour);
  // The fills are the table's own colours; the label and icon are white only where white reads.
  const QColor ink = QColor::fromRgba(theme::textOnFill(fill().rgb()));
  p.setPen(ink);
  int right = width() - theme::kSpaceM;
  if (switch_) right -= kSwitchRoom;
  if (trailing_) right -= kTrailingRoom;
  int left = theme::kSpaceM;
  QRect textBox(left, 4, right - left, height() - 8);
  const icons::Icon icon = busy_ ? icons::Icon::hourglass : action_.icon;
  const int iconW = kIconSide;
  const int iconH = kIconSide;
  auto drawIcon = [&](QPoint at) { icons::paint(p, icon, QRectF(at, QSizeF(iconW, iconH)), ink); };
  // The label's cut is kept until the size or the text changes.
  const QString shown = shownLabel();
  if (elidedFor_ != std::pair(shown, textBox.width())) {
    elidedFor_ = {shown, textBox.width()};
    // The label may wrap onto two lines, so the cut allows twice the box width less the icon: a
    // box 200 wide gives 200 * 2 - 18 = 382 pixels.
    elided_ = QFontMetrics(font()).elidedText(shown, Qt::ElideRight, textBox.width() * 2 - iconW);
  }
  p.setFont(font());
  if (switch_) {
    // The icon is centred in a 24-pixel column, (24 - 18) / 2 = 3 from its left, and the text
    // starts at 28.
    drawIcon(QPoint(left + (24 - iconW) / 2, (height() - iconH) / 2));
    p.drawText(textBox.adjusted(28, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, elided_);
    return;
  }
  const int iconRoom = iconW + theme::kSpaceXS;
  if (labelWidthFor_ != elided_) {
    labelWidthFor_ = elided_;
    labelWidth_ = QFontMetrics(font()).horizontalAdvance(elided_);
  }
  // Icon and label are centred as one group. With 178 pixels left for text and a label 100 wide,
  // the group starts (178 - 100) / 2 = 39 in; a label that wraps takes the full room and starts at
  // the left edge.
  const int labelW = std::min(labelWidth_, textBox.width() - iconRoom);
  const int start = textBox.left() + std::max(0, (textBox.width() - iconRoom - labelW) / 2);
  drawIcon(QPoint(start, (height() - iconH) / 2));
  p.drawText(QRect(start + iconRoom, textBox.top(), textBox.right() - start - iconRoom, textBox.height()),
             Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, elided_);
}

}  // namespace vostrel::app
