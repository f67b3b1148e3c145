/*
 * Paints three small controls by hand and reports taps through callbacks given at construction.
 * The message row owns an unread dot as a child widget, switches it on or off by count and places
 * it while painting. The panel button leaves input handling to QAbstractButton and picks its
 * colours from its enabled and primary state.
 */
#include "app/widgets/small_tiles.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include "app/ui/icons.h"
#include "app/ui/theme.h"
#include "app/widgets/widget_paint.h"

namespace vostrel::app {

UnreadDot::UnreadDot(int size, QWidget* parent) : QWidget(parent) {
  setObjectName("unreadDot");
  setFixedSize(size, size);
}

void UnreadDot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(theme::kRed));
  p.drawEllipse(rect());
}

MsgBoxEntryTile::MsgBoxEntryTile(int unreadCount, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), dot_(new UnreadDot(8, this)), onTap_(std::move(onTap)) {
  setObjectName("msgBoxEntryTile");
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(48);
  setUnreadCount(unreadCount);
}

void MsgBoxEntryTile::setUnreadCount(int count) {
  // Zero and negative counts hide the dot. The constructor calls this too, so the dot's state is
  // settled before the row is first shown.
  dot_->setVisible(count > 0);
  update();
}

bool MsgBoxEntryTile::dotShown() const {
  // isHidden() reads the dot's own flag, so the answer is right even while the row is not on
  // screen, when isVisible() would be false.
  return !dot_->isHidden();
}

void MsgBoxEntryTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int pad = theme::kSpaceL;
  const double mid = height() / 2.0;
  icons::paint(p, icons::Icon::bell, QRectF(pad, mid - 11, 22, 22), QColor::fromRgba(theme::kTextPrimary));
  p.setFont(paint::pixelFont(15));
  p.setPen(QColor::fromRgba(theme::kTextPrimary));
  // The text starts 12 px after the 22 px bell and ends 6 px before the dot, so a wider label
  // would need these offsets reworked.
  p.drawText(QRectF(pad + 34, 0, width() - pad * 2 - 70, height()), Qt::AlignVCenter | Qt::AlignLeft,
             QStringLiteral("消息"));
  const double chevron = width() - pad - 18;
  icons::paint(p, icons::Icon::chevronRight, QRectF(chevron, mid - 9, 18, 18), QColor::fromRgba(theme::kGrey500));
  // The dot follows the row's size on each paint. It sits 4 px left of the chevron, and at height
  // 48 its top is at 20, which centres its 8 px.
  dot_->move(static_cast<int>(chevron) - 12, static_cast<int>(mid) - 4);
}

void MsgBoxEntryTile::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing outside the row cancels the tap. The callback is tested because calling an empty
  // std::function throws.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

PanelActionButton::PanelActionButton(const QString& label, std::function<void()> onTap, bool primary, bool enabled,
                                      QWidget* parent)
    : QAbstractButton(parent), onTap_(std::move(onTap)), primary_(primary) {
  setObjectName("panelActionButton");
  setText(label);
  setEnabled(enabled);
  setCursor(Qt::PointingHandCursor);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (isEnabled() && onTap_) onTap_();
  });
}

void PanelActionButton::setPrimary(bool primary) {
  primary_ = primary;
  update();
}

QSize PanelActionButton::sizeHint() const {
  // Must be the font paintEvent() uses, or the label may not fit. A 40 px label gives a width of
  // 68, 14 px of room on each side.
  const QFontMetrics fm(paint::pixelFont(13, 500));
  return {fm.horizontalAdvance(text()) + 28, fm.height() + 12};
}

void PanelActionButton::changeEvent(QEvent* event) {
  // The colours depend on the enabled state, so a change of it needs a repaint.
  if (event->type() == QEvent::EnabledChange) update();
  QAbstractButton::changeEvent(event);
}

void PanelActionButton::paintEvent(QPaintEvent*) {
  // Starts from the disabled greys, so a disabled button looks the same whether primary or not.
  QRgb bg = theme::kGrey300, border = theme::kGrey300, fg = theme::kGrey500;
  if (isEnabled() && primary_) {
    bg = border = theme::kGreen;
    fg = 0xFFFFFFFF;
  } else if (isEnabled()) {
    bg = 0xFFFFFFFF;
    border = theme::kOutlineVariant;
    fg = theme::kRed;
  }
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor::fromRgba(border), 1));
  p.setBrush(QColor::fromRgba(bg));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  p.setPen(QColor::fromRgba(fg));
  p.setFont(paint::pixelFont(13, 500));
  p.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace vostrel::app
