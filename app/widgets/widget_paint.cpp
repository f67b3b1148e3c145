#include "app/widgets/widget_paint.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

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
  line->setFrameShadow(QFrame::Plain);
  line->setPalette(theme::dividerPalette(line->palette()));
  return line;
}

void haloText(QPainter& p, const QRectF& box, Qt::Alignment align, const QFont& font, const QString& text, QColor color,
              QColor halo) {
  const QFontMetricsF fm(font);
  const double width = fm.horizontalAdvance(text);
  double x = box.left();
  if (align & Qt::AlignRight) x = box.right() - width;
  if (align & Qt::AlignHCenter) x = box.center().x() - width / 2;
  const double baseline = box.center().y() + (fm.ascent() - fm.descent()) / 2;
  QPainterPath path;
  path.addText(QPointF(x, baseline), font, text);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.strokePath(path, QPen(halo, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.fillPath(path, color);
  p.restore();
}

TextCapsule::TextCapsule(int fontPx, QWidget* parent) : QWidget(parent) {
  setFont(pixelFont(fontPx));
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
