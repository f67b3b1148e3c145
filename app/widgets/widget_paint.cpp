/*
 * Builds small themed pieces, a heading and a divider, and paints outlined text and a text
 * capsule. The capsule's setters store their value and ask for a repaint; its text and look also
 * change its size hint, while the shown fraction affects painting alone.
 */
#include "app/widgets/widget_paint.h"

#include <algorithm>

#include <QFrame>
#include <QLabel>
#include <QPainter>

#include "app/ui/plain_label.h"
#include "app/ui/theme.h"

namespace vostrel::app::paint {

QFont pixelFont(int pixelSize, int weight) {
  return theme::font(pixelSize, weight);
}

QLabel* sectionTitle(const QString& text, QWidget* parent) {
  auto* l = plainLabel(text, parent);
  l->setFont(pixelFont(13, 600));
  theme::setTextRole(l, theme::TextRole::tertiary);
  return l;
}

QFrame* hairline(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  // A plain frame is drawn flat in a palette colour, so the divider palette set next decides how
  // the line looks.
  line->setFrameShadow(QFrame::Plain);
  line->setPalette(theme::dividerPalette(line->palette()));
  return line;
}

void haloText(QPainter& p, const QRectF& box, Qt::Alignment align, const QFont& font, const QString& text, QColor color,
              QColor halo) {
  // The halo is the text itself drawn a pixel off in every direction, through the same glyph cache as
  // every other text, so two pictures of it come out alike to the byte.
  const int flags = int(align | Qt::TextSingleLine);
  p.save();
  p.setFont(font);
  p.setPen(halo);
  for (const QPointF d : {QPointF(-1, -1), QPointF(0, -1), QPointF(1, -1), QPointF(-1, 0), QPointF(1, 0),
                          QPointF(-1, 1), QPointF(0, 1), QPointF(1, 1)})
    p.drawText(box.translated(d), flags, text);
  // The text's own colour goes last, over the eight offset copies, or the halo would cover the
  // glyphs.
  p.setPen(color);
  p.drawText(box, flags, text);
  p.restore();
}

TextCapsule::TextCapsule(int fontPx, QWidget* parent) : QWidget(parent) {
  setFont(pixelFont(fontPx));
  // Clicks pass through to whatever lies beneath the capsule.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TextCapsule::setLook(const Look& look) {
  look_ = look;
  updateGeometry();
  update();
}

void TextCapsule::setText(const QString& text) {
  text_ = text;
  setAccessibleName(text);
  updateGeometry();
  update();
}

void TextCapsule::setShown(double shown) {
  // Clamped because the value serves directly as opacity and sets the scale in paintEvent.
  shown_ = std::clamp(shown, 0.0, 1.0);
  update();
}

QSize TextCapsule::sizeHint() const {
  const QFontMetrics fm(font());
  return {fm.horizontalAdvance(text_) + 2 * look_.padX, fm.height() + 2 * look_.padY};
}

void TextCapsule::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(shown_);
  const double scale = 0.8 + 0.2 * shown_;
  // Moving the origin to the centre and back makes the capsule grow from its middle. At 0.5 it is
  // half opaque and drawn at 0.8 + 0.1 = 0.9 of its size, while the widget's geometry stays the
  // same.
  p.translate(width() / 2.0, height() / 2.0);
  p.scale(scale, scale);
  p.translate(-width() / 2.0, -height() / 2.0);
  p.setPen(Qt::NoPen);
  p.setBrush(look_.back);
  p.drawRoundedRect(QRectF(rect()), look_.radius, look_.radius);
  p.setPen(look_.text);
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter, text_);
}

}  // namespace vostrel::app::paint
