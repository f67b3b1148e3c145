/*
 * Draws the frame, small buttons and divider of the description editors, and keeps the pointer off
 * a covered widget. The box and the button paint themselves from their current state, so a change
 * of colour or focus needs only a repaint. The shield paints nothing of its own: it works by lying
 * on top, and an event filter on the covered widget keeps the two geometries equal.
 */
#include "app/widgets/description/description_chrome.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QPainter>
#include <QPainterPath>

#include "app/ui/theme.h"
#include "app/ui/theme_style.h"

namespace vostrel::app {

FramedBox::FramedBox(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("descriptionBox"));
  // The field inside is bare: the box shows where the keyboard is.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    // Either side counts: focus leaving must clear the ring, focus arriving must draw it.
    if ((old && isAncestorOf(old)) || (now && isAncestorOf(now))) update();
  });
}

bool FramedBox::focusInside() const {
  const QWidget* f = QApplication::focusWidget();
  return f && isAncestorOf(f) && f->hasFocus();
}

void FramedBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A 1 px pen is centred on its path, so the half-pixel inset keeps the line whole: a 100 px wide
  // box is outlined from 0.5 to 99.5.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(QColor::fromRgba(theme::kOutlineVariant), 1));
  p.setBrush(QColor::fromRgba(theme::kSurface));
  p.drawRoundedRect(r, theme::kRadiusControl, theme::kRadiusControl);
  if (focusInside()) theme::paintFocusRing(p, QRectF(rect()), theme::kRadiusControl);
}

FramedTextButton::FramedTextButton(const QString& text, QColor color, QWidget* parent)
    : QAbstractButton(parent), color_(color) {
  setText(text);
  setFont(theme::font(theme::Type::caption, 500));
  setCursor(Qt::PointingHandCursor);
  // A click must not take the keyboard from the field being edited.
  setFocusPolicy(Qt::NoFocus);
}

void FramedTextButton::setColor(QColor color) {
  color_ = color;
  update();
}

void FramedTextButton::setSquare(int side) {
  square_ = side;
  // The size hint changes, so the layout has to ask again; a repaint would not do.
  updateGeometry();
}

void FramedTextButton::setFill(QColor fill) {
  fill_ = fill;
  update();
}

QSize FramedTextButton::sizeHint() const {
  if (square_ > 0) return {square_, square_};
  const QFontMetrics m(font());
  return {std::max(24, m.horizontalAdvance(text()) + 2 * theme::kSpaceS), std::max(22, m.height() + theme::kSpaceXS)};
}

void FramedTextButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink = isEnabled() ? color_ : QColor::fromRgba(theme::kTextDisabled);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // With a fill the outline takes its colour too, so no grey frame shows around the tint.
  p.setPen(QPen(fill_.isValid() ? fill_ : QColor::fromRgba(theme::kOutlineVariant), 1));
  p.setBrush(fill_.isValid() ? QBrush(fill_) : QBrush(Qt::NoBrush));
  p.drawRoundedRect(r, theme::kRadiusIndicator, theme::kRadiusIndicator);
  p.setPen(ink);
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter, text());
}

QWidget* thinRule(QWidget* parent) {
  auto* rule = new QFrame(parent);
  rule->setFrameShape(QFrame::HLine);
  rule->setFixedHeight(theme::kDividerWidth);
  rule->setPalette(theme::dividerPalette(rule->palette()));
  return rule;
}

PointerShield::PointerShield(QWidget* covered, QWidget* parent) : QWidget(parent), covered_(covered) {
  setObjectName(QStringLiteral("pointerShield"));
  covered_->installEventFilter(this);
  follow();
}

// The geometry is in parent coordinates, so both widgets need the same parent.
void PointerShield::follow() {
  setGeometry(covered_->geometry());
  raise();
}

bool PointerShield::eventFilter(QObject* watched, QEvent* event) {
  if (watched == covered_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) follow();
  return false;
}

// Accepting and returning true also stops the event from going on to the parent. Keys go to the
// focus widget and are not held back here.
bool PointerShield::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
      event->accept();
      return true;
    default: return QWidget::event(event);
  }
}

}  // namespace vostrel::app
